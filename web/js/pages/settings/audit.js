// The change history: the newest records of the audit log (GET /api/audit), newest first,
// a page at a time with "Show more". Each record reads as plain sentences
// ("Amount: $12.00 → $15.00", "Category: Postage → Packaging"), never as stored JSON.
//   auditPanel(el)            -> {reload()}
//   describeChange(row, names) -> the record's details as a list of short lines
//   (names: {category, account, contact}, each a Map of id -> name; unknown ids are numbered)

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { createTable } from '../../ui/table.js';
import { busyButton } from '../../ui/busy.js';
import { formatMoney } from '../../ui/money.js';
import {
  ACCOUNT_KIND_LABELS, KIND_LABELS, SOURCE_LABELS, STATUS_LABELS, TREATMENT_LABELS,
  formatDate, formatDateTime, formatPct, labelFor, plural,
} from '../../ui/format.js';
import { taxName } from '../../ui/voice.js';

const PAGE = 50;

const ENTITY_WORDS = {
  settings: 'Settings', account: 'Account', transaction: 'Entry', rule: 'Rule', supplier: 'Supplier',
  category: 'Category', backup: 'Backup', tools: 'Tools', import_batch: 'Import', credentials: 'Service keys',
  stock_count: 'Stock count', stock_lines: 'Stock lines', sales_order: 'Sales order', undo: 'Undo',
};

const ACTION_WORDS = {
  update: 'Changed', updated: 'Changed', created: 'Added', delete: 'Deleted', deleted: 'Deleted',
  opening_balance: 'Opening balance set', fy_start_month_changed: 'Year start moved', run: 'Taken',
  restored: 'Restored', bulk_delete: 'Deleted in bulk', split: 'Split', renamed: 'Renamed', merged: 'Merged',
  recategorise: 'Re-filed in bulk', import: 'Imported', undo: 'Undone', carried_forward: 'Carried forward',
  resplit: 'Split again',
};

// What each stored field is called on screen; a field not named here is written out from its key.
const FIELD_WORDS = {
  txn_date: 'Date', amount_cents: 'Amount', gst_cents: () => taxName(), gst_treatment: () => `${taxName()} treatment`,
  category_id: 'Category', account_id: 'Account', contact_id: 'Supplier', business_use_pct: 'Business use',
  status: 'Status', description: 'Description', reference: 'Reference', notes: 'Notes', source: 'Source',
  opening_balance_cents: 'Opening balance', opening_date: 'Opening date', is_tax_reserve: 'Holds the tax money',
  is_active: 'In use', default_business_use_pct: 'Business use', report_group: 'Report group',
  is_contra: 'Counted against its kind', balance: 'Balance', as_at: 'As at', fy: 'Year', fy_start_month: 'Year starts',
  split_group: 'Split group', value_cents: 'Value', transactions_removed: 'Entries removed', undo_id: 'Undo number',
  from_fy: 'From year', match_field: 'Looks at', match_type: 'Match', tax_name: 'Tax name', tax_rate_pct: 'Tax rate',
  tax_registered: 'Registered for tax', tax_registered_from: 'Registered from', business_name: 'Business name',
  business_number: 'Business number', business_number_label: 'Business number is called',
  accounting_basis: 'Accounting basis', distance_unit: 'Distance unit', date_format: 'Date order',
  reassigned_to: 'Entries moved to', moved: 'Entries moved', ids: 'Entries',
};

// Kept by the books for their own use: never part of what a person changed.
const HIDDEN = new Set(['updated_at', 'created_at', 'dedupe_hash', 'quarter', 'fy', 'id']);

const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September',
  'October', 'November', 'December'];

function words(map, value) {
  const text = String(value ?? '');
  if (map[text]) return map[text];
  const plain = text.replace(/_/g, ' ');
  return plain.charAt(0).toUpperCase() + plain.slice(1);
}

function fieldWord(key) {
  const known = FIELD_WORDS[key];
  if (typeof known === 'function') return known();
  if (known) return known;
  return words({}, String(key).replace(/_(cents|id|pct)$/, ''));
}

function nameOf(names, kind, id) {
  if (id === null || id === undefined || id === '') return 'none';
  const found = names && names[kind] && names[kind].get(Number(id));
  return found || `${kind} ${id}`;
}

const yesNo = (v) => (v === true || v === 1 || v === '1' || v === 'true' ? 'Yes' : 'No');

// One stored value as a person reads it.
function valueText(key, v, names) {
  if (v === null || v === undefined || v === '') return 'none';
  if (key === 'category_id' || key === 'reassigned_to') return nameOf(names, 'category', v);
  if (key === 'account_id') return nameOf(names, 'account', v);
  if (key === 'contact_id') return nameOf(names, 'contact', v);
  if (key === 'status') return labelFor(STATUS_LABELS, v);
  if (key === 'source') return labelFor(SOURCE_LABELS, v);
  if (key === 'gst_treatment') return labelFor(TREATMENT_LABELS, v);
  if (key === 'kind') return labelFor({ ...ACCOUNT_KIND_LABELS, ...KIND_LABELS }, v);
  if (key === 'fy_start_month' && MONTHS[Number(v) - 1]) return MONTHS[Number(v) - 1];
  if (/_cents$/.test(key)) return formatMoney(v);
  if (key === 'balance' || /_dollars$/.test(key)) return formatMoney(Math.round(Number(v) * 100));
  if (/_pct$/.test(key)) return formatPct(v);
  if (/^is_/.test(key) || typeof v === 'boolean') return yesNo(v);
  if (/(_date|^as_at|_from)$/.test(key)) return formatDate(v);
  if (/_at$/.test(key)) return formatDateTime(v);
  if (key === 'ids' && Array.isArray(v)) return plural(v.length, 'entry', 'entries');
  if (Array.isArray(v)) return v.map((x) => valueText('', x, names)).join(', ');
  if (typeof v === 'object') return `${Object.keys(v).length} details`;
  return String(v);
}

const line = (key, v, names) => `${fieldWord(key)}: ${valueText(key, v, names)}`;
const change = (key, from, to, names) => `${fieldWord(key)}: ${valueText(key, from, names)} → ${valueText(key, to, names)}`;

// Same value, as the database and the request may write it differently (5 and 5.0, "1" and 1).
const same = (a, b) => String(a ?? '') === String(b ?? '');

// A whole stored entry (or account) in a few words: what it was, when, how much.
function summary(row, names) {
  const parts = [];
  if (row.description) parts.push(String(row.description));
  else if (row.name) parts.push(String(row.name));
  if (row.txn_date) parts.push(formatDate(row.txn_date));
  if (row.amount_cents !== undefined && row.amount_cents !== null) parts.push(formatMoney(row.amount_cents));
  if (row.category_id !== undefined && row.category_id !== null) parts.push(nameOf(names, 'category', row.category_id));
  return parts.join(', ');
}

function parsed(detail) {
  if (detail === null || detail === undefined || detail === '') return null;
  if (typeof detail !== 'string') return detail;
  try { return JSON.parse(detail); } catch { return detail; }
}

export function describeChange(row, names = {}) {
  const value = parsed(row.detail);
  if (value === null) return [];
  if (typeof value !== 'object') return [String(value)];
  // The settings keys a change wrote.
  if (Array.isArray(value)) {
    const keys = value.filter((k) => !String(k).startsWith('_'));
    return keys.length ? [`Changed: ${keys.map(fieldWord).join(', ')}`] : [];
  }
  // A change: what each field was and what it became.
  if (value.patch && typeof value.patch === 'object' && value.before && typeof value.before === 'object'
      && !Array.isArray(value.before)) {
    const out = Object.entries(value.patch)
      .filter(([k, v]) => !HIDDEN.has(k) && !same(value.before[k], v))
      .map(([k, v]) => change(k, value.before[k], v, names));
    return out.length ? out : ['Nothing that shows was changed.'];
  }
  // A rename or a merge.
  if ('from' in value && ('to' in value || 'into' in value)) {
    const out = ['to' in value ? `Name: ${valueText('', value.from, names)} → ${valueText('', value.to, names)}`
      : `${valueText('', value.from, names)} merged into ${valueText('', value.into, names)}`];
    if (value.entries !== undefined) out.push(`Entries moved: ${valueText('', value.entries, names)}`);
    return out;
  }
  // A deleted entry or account: the row as it was.
  if (row.action === 'delete' && (value.txn_date || value.name)) return [`Was: ${summary(value, names)}`];
  // A split: the purchase as it was, and how many lines it became.
  if (row.action === 'split' && Array.isArray(value.before)) {
    const first = value.before[0];
    const out = first ? [`Was: ${summary(first, names)}`] : [];
    if (value.lines !== undefined) out.push(`Now: ${plural(value.lines, 'line', 'lines')}`);
    return out;
  }
  return Object.entries(value)
    .filter(([k, v]) => !HIDDEN.has(k) && !(v && typeof v === 'object' && !Array.isArray(v)))
    .map(([k, v]) => line(k, v, names));
}

// Names for the ids the history carries; a list that cannot be read leaves its ids numbered.
async function loadNames() {
  const lists = await Promise.allSettled([
    api.get('/categories', { active_only: false }),
    api.get('/accounts', { include_inactive: true }),
    api.get('/contacts'),
  ]);
  const mapOf = (result) => {
    const rows = result.status === 'fulfilled' && Array.isArray(result.value) ? result.value : [];
    return new Map(rows.map((r) => [Number(r.id), r.name || r.code || `${r.id}`]));
  };
  return { category: mapOf(lists[0]), account: mapOf(lists[1]), contact: mapOf(lists[2]) };
}

function columns(names) {
  return [
    { key: 'at', label: 'When', className: 'col-date', cell: (r) => html`<time datetime="${r.at}">${formatDateTime(r.at)}</time>` },
    {
      key: 'what', label: 'What', cardTitle: true,
      cell: (r) => html`${words(ENTITY_WORDS, r.entity)}${r.entity_id !== null && r.entity_id !== undefined ? ` ${r.entity_id}` : ''}
        <div class="muted small">${words(ACTION_WORDS, r.action)}</div>`,
    },
    {
      key: 'detail', label: 'Details',
      cell: (r) => {
        const lines = describeChange(r, names.current);
        // One line each, never cut short: a change of five fields shows all five.
        return html`<div class="audit-lines">${lines.map((l) => html`<div>${l}</div>`)}</div>`;
      },
    },
  ];
}

export function auditPanel(el) {
  render(el, html`
    <div data-slot></div>
    <div data-table></div>
    <div class="row audit-foot">
      <span class="muted small" data-count></span>
      <button type="button" class="btn btn-sm" data-more hidden>Show more</button>
    </div>`);
  const names = { current: {} };
  const table = createTable(el.querySelector('[data-table]'), {
    columns: columns(names), rowKey: (r) => r.id, cards: true, compact: true, caption: 'Changes, newest first',
    empty: 'Nothing has been changed yet.',
  });
  const more = el.querySelector('[data-more]');
  let shown = PAGE;

  async function load() {
    table.setBusy(true);
    try {
      // One more than shown tells whether there is more to show.
      const [rows, known] = await Promise.all([api.get('/audit', { limit: shown + 1 }), loadNames()]);
      names.current = known;
      const list = Array.isArray(rows) ? rows : [];
      table.update({ rows: list.slice(0, shown) });
      more.hidden = list.length <= shown;
      el.querySelector('[data-count]').textContent = list.length
        ? `Showing the newest ${Math.min(list.length, shown)} ${Math.min(list.length, shown) === 1 ? 'change' : 'changes'}.`
        : '';
      render(el.querySelector('[data-slot]'), '');
    } catch (err) {
      render(el.querySelector('[data-slot]'), html`
        <div class="callout callout-error" role="alert">
          <div class="callout-title">The change history could not be read</div>
          <p>${err.message}</p>
        </div>`);
    } finally {
      table.setBusy(false);
    }
  }

  more.addEventListener('click', async () => {
    shown += PAGE;
    await busyButton(more, load, 'Loading older changes…');
    if (!more.hidden) more.focus();
  });

  load();
  return { reload: load };
}
