// The rows of the receipt archive as the screen lists them: what each file's name gave, what
// the reader gave, the entry it matched or the entries it might be, and the buttons that
// settle it. Every figure is the API's; nothing is worked out here.

import { html } from '../../ui/html.js';
import { formatMoney } from '../../ui/money.js';
import { formatDate, plural } from '../../ui/format.js';

// The lists, in the order of their buttons, with what an empty one says.
export const LISTS = [
  { status: 'unmatched', label: 'No entry found', empty: 'No receipt is waiting for an entry. Every receipt with an amount has an entry of that amount near its date, or has been settled by hand.' },
  { status: 'ambiguous', label: 'Several possible', empty: 'No receipt has several possible entries. When one does, it is listed here so you can link the right one.' },
  { status: 'matched', label: 'Matched', empty: 'No receipt is matched to an entry yet. Scan the archive to match the receipts to your books.' },
  { status: 'needs_reading', label: 'No amount in the name', empty: 'Every indexed receipt has an amount, from its name or from a reading.' },
  { status: 'ignored', label: 'Ignored', empty: 'No receipt has been ignored.' },
  { status: 'logged', label: 'Already recorded', empty: 'No receipt has been marked as already recorded.' },
  { status: 'all', label: 'All', empty: 'No receipts are indexed yet. Scan the archive to list the receipts in your receipts folder.' },
];

export const STATUS_WORDS = {
  unknown: 'Not matched yet',
  matched: 'Matched',
  ambiguous: 'Several possible',
  unmatched: 'No entry found',
  ignored: 'Ignored',
  logged: 'Already recorded',
};

const STATUS_BADGES = {
  matched: 'badge-ok', ambiguous: 'badge-warn', unmatched: 'badge-danger', ignored: 'badge-plain', logged: 'badge-info',
};

// How a file's name was read.
export const KIND_WORDS = {
  convention: 'Filing name',
  name_date_amount: 'Name, date and amount',
  isodate_desc: 'Date and description',
  loose: 'A date and an amount',
  amount_only: 'An amount only',
  date_only: 'A date only',
  unparseable: 'Nothing readable',
};

// The candidate entries of a row: stored as JSON text, or sent already read.
export function candidatesOf(row) {
  const value = row.candidates ?? row.candidates_json;
  if (Array.isArray(value)) return value;
  if (typeof value === 'string' && value.trim()) {
    try {
      const list = JSON.parse(value);
      return Array.isArray(list) ? list : [];
    } catch {
      return [];
    }
  }
  return [];
}

const known = (v) => v !== null && v !== undefined && v !== '';

// The amount and date a row stands for: the name's, else the reader's (the record form starts from these).
export function amountOf(row) {
  if (known(row.parsed_amount_cents)) return Number(row.parsed_amount_cents);
  if (known(row.read_amount_cents)) return Number(row.read_amount_cents);
  return null;
}

export function dateOf(row) {
  return row.parsed_date || row.read_date || '';
}

export function describeEntry(c) {
  return [formatDate(c.txn_date), c.description, c.category_name, formatMoney(c.amount_cents)].filter(Boolean).join(' · ');
}

function fileCell(row) {
  const folder = row.folder && row.folder !== '.' ? row.folder : 'the receipts folder itself';
  return html`
    <a class="ar-file" href="/api/receipt-audit/${row.id}/file" target="_blank" rel="noopener"
      data-focus-key="file:${row.id}" title="Open ${row.filename} in a new tab">${row.filename}</a>
    <div class="muted small ar-folder">In ${folder}${row.fy_guess ? html` · year ${row.fy_guess}` : ''}</div>`;
}

function nameCell(row) {
  const parts = [
    known(row.parsed_date) ? formatDate(row.parsed_date) : '',
    known(row.parsed_amount_cents) ? formatMoney(row.parsed_amount_cents) : '',
    row.parsed_ref ? `ref ${row.parsed_ref}` : '',
  ].filter(Boolean);
  const stem = String(row.filename || '').replace(/\.[^.]*$/, '');
  const described = row.parsed_desc && row.parsed_desc !== row.filename && row.parsed_desc !== stem ? row.parsed_desc : '';
  return html`
    <div class="ar-gave">${parts.length ? parts.join(' · ') : html`<span class="muted">No date or amount</span>`}</div>
    ${described ? html`<div class="ar-desc">${described}</div>` : ''}
    <div class="muted small">${KIND_WORDS[row.parse_kind] || row.parse_kind || ''}</div>
    ${readLine(row)}`;
}

function readLine(row) {
  if (row.read_status === 'read') {
    const parts = [
      row.read_vendor || '',
      known(row.read_date) ? formatDate(row.read_date) : '',
      known(row.read_amount_cents) ? formatMoney(row.read_amount_cents) : 'no total',
    ].filter(Boolean);
    return html`<div class="small ar-read">Read: ${parts.join(' · ')}</div>`;
  }
  if (row.read_status === 'failed') {
    let why = '';
    try { why = JSON.parse(row.read_json || '{}').error || ''; } catch { why = ''; }
    return html`<div class="small ar-read-failed">The reading failed${why ? html`: ${why}` : '.'}</div>`;
  }
  return '';
}

function statusCell(row) {
  const status = row.match_status || 'unknown';
  return html`<span class="badge ${STATUS_BADGES[status] || ''}">${STATUS_WORDS[status] || status}</span>`;
}

function entryCell(row) {
  const list = candidatesOf(row);
  const status = row.match_status;
  if (status === 'matched' && known(row.matched_txn_id)) {
    const entry = list.find((c) => String(c.id) === String(row.matched_txn_id));
    return html`<div class="ar-entry">${entry ? describeEntry(entry) : `Entry ${row.matched_txn_id}`}</div>`;
  }
  if (status === 'ambiguous' && list.length) {
    return html`
      <div class="muted small">${plural(list.length, 'entry has', 'entries have')} this amount near this date. Link the right one.</div>
      <ul class="ar-candidates">
        ${list.map((c) => html`
          <li>
            <span class="ar-candidate">${describeEntry(c)}</span>
            <button type="button" class="btn btn-sm" data-link="${c.id}" data-row="${row.id}" data-focus-key="link:${row.id}:${c.id}"
              aria-label="Link ${row.filename} to the entry of ${describeEntry(c)}">Link</button>
          </li>`)}
      </ul>`;
  }
  if (status === 'unmatched') return html`<span class="muted small">No money-out entry of this amount within 10 days.</span>`;
  if (amountOf(row) === null) return html`<span class="muted small">Nothing to match until an amount is known.</span>`;
  return '';
}

function actionsCell(row) {
  const status = row.match_status || 'unknown';
  const settled = ['matched', 'ignored', 'logged'].includes(status);
  const button = (action, label, hint) => html`
    <button type="button" class="btn btn-sm" data-resolve="${action}" data-row="${row.id}" data-focus-key="${action}:${row.id}"
      aria-label="${label}: ${row.filename}" title="${hint}">${label}</button>`;
  return html`
    <div class="row-actions ar-actions">
      ${settled ? '' : html`
        <button type="button" class="btn btn-sm btn-primary" data-record="${row.id}" data-focus-key="record:${row.id}"
          aria-label="Record the missing entry of ${row.filename}">Record the missing entry</button>
        ${button('logged', 'Already recorded', 'The purchase is in your books in another form: stop listing it.')}
        ${button('ignore', 'Ignore', 'Not a business purchase, or not a receipt: stop listing it.')}`}
      ${settled ? button('reset', 'Reset', 'Forget how this receipt was settled and match it again.') : ''}
    </div>`;
}

export const COLUMNS = [
  { key: 'file', label: 'File', cardTitle: true, className: 'ar-col-file', cell: fileCell },
  { key: 'name', label: 'From the name', className: 'ar-col-name', cell: nameCell },
  { key: 'status', label: 'Status', cell: statusCell },
  { key: 'entry', label: 'Entry', className: 'ar-col-entry', cell: entryCell },
  { key: 'actions', label: 'Actions', cardLabel: false, className: 'col-actions', cell: actionsCell },
];
