// Filing a waiting receipt against an entry that is already in the books, in place of
// approving it into a new one: find the entry by amount and date, choose it, attach.
//   attachDialog(row) -> resolves to the server's reply ({receipt_id, txn_id, filed_to, ...})
//                        once attached, or null when cancelled
// Attaching sends the file's own bytes (POST /api/transactions/{id}/document); the server files
// by content, so it finds this same receipt and files it rather than storing a second copy.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { field, formDialog, FieldError } from '../../ui/form.js';
import { centsToText, parseMoneyText, formatMoney } from '../../ui/money.js';
import { formatDate } from '../../ui/format.js';
import { fileUrl } from './words.js';

const DAYS_EITHER_SIDE = 10;
const SHOWN = 25;

function shiftDate(iso, days) {
  const d = new Date(`${iso}T12:00:00Z`);
  if (Number.isNaN(d.getTime())) return '';
  d.setUTCDate(d.getUTCDate() + days);
  return d.toISOString().slice(0, 10);
}

// The entries worth offering: those near the date whose amount matches, whichever way the
// money went.
function matching(rows, cents) {
  return rows.filter((r) => cents === null || Math.abs(Number(r.amount_cents)) === Math.abs(cents));
}

function resultsView(rows, { cents, date }) {
  if (!rows.length) {
    const what = [cents !== null ? formatMoney(Math.abs(cents)) : '', date ? `within ${DAYS_EITHER_SIDE} days of ${formatDate(date)}` : '']
      .filter(Boolean).join(' ');
    return html`<p class="muted" role="status">No entry found${what ? ` of ${what}` : ''}. Clear the amount or change the date, then press Find entries again.</p>`;
  }
  return html`
    <fieldset class="rc-matches">
      <legend>Choose the entry (${rows.length === 1 ? 'one found' : `${rows.length} found`})</legend>
      ${rows.slice(0, SHOWN).map((r, i) => html`
        <label class="rc-match${r.receipt_id ? ' is-taken' : ''}">
          <input type="radio" name="txn_id" value="${r.id}"${r.receipt_id ? ' disabled' : ''}${i === 0 && !r.receipt_id ? ' checked' : ''}>
          <span class="rc-match-date">${formatDate(r.txn_date)}</span>
          <span class="rc-match-desc">${r.description || '(no description)'}${r.receipt_id ? html` <span class="badge badge-plain">has a receipt</span>` : ''}</span>
          <span class="rc-match-amount num">${formatMoney(r.amount_cents)}</span>
        </label>`)}
      ${rows.length > SHOWN ? html`<p class="small muted">The first ${SHOWN} are shown; type words from the description to narrow them.</p>` : ''}
    </fieldset>`;
}

export function attachDialog(row) {
  let found = false;
  return formDialog({
    title: 'Attach to an entry already in your books',
    submitLabel: 'Attach to the chosen entry',
    busyLabel: 'Attaching the receipt…',
    wide: true,
    body: html`
      <p class="muted">Find the entry this receipt belongs to. It is filed with that entry's date, description and amount; no new entry is made.</p>
      <div class="form-grid rc-find">
        ${field({ name: 'find_amount', label: 'Amount', value: centsToText(row.total_cents), attrs: { inputmode: 'decimal', autocomplete: 'off' } })}
        ${field({ name: 'find_date', label: 'Date', type: 'date', value: row.doc_date || '', hint: `Entries within ${DAYS_EITHER_SIDE} days either side.` })}
        ${field({ name: 'find_text', label: 'Words in the description', value: '', attrs: { autocomplete: 'off' } })}
      </div>
      <p><button type="button" class="btn" data-find>Find entries</button></p>
      <div data-matches aria-live="polite"></div>`,
    setup(form) {
      const slot = form.querySelector('[data-matches]');
      async function find() {
        const amount = parseMoneyText(form.elements.namedItem('find_amount').value);
        if (Number.isNaN(amount)) {
          render(slot, html`<p class="field-error" role="alert">Type the amount as a number, such as 12.50, or leave it empty.</p>`);
          return;
        }
        const cents = amount === null ? null : Math.round(Math.abs(amount) * 100);
        const date = form.elements.namedItem('find_date').value;
        const params = { search: form.elements.namedItem('find_text').value.trim(), limit: 200, sort: 'date', direction: 'desc' };
        if (date) { params.start = shiftDate(date, -DAYS_EITHER_SIDE); params.end = shiftDate(date, DAYS_EITHER_SIDE); }
        render(slot, html`<p class="loading">Looking…</p>`);
        try {
          const reply = await api.get('/transactions', params);
          render(slot, resultsView(matching((reply && reply.rows) || [], cents), { cents, date }));
          found = true;
        } catch (err) {
          render(slot, html`<p class="field-error" role="alert">${err.message}</p>`);
        }
      }
      form.querySelector('[data-find]').addEventListener('click', find);
      // Enter in a search box looks; it does not attach.
      form.querySelector('.rc-find').addEventListener('keydown', (e) => {
        if (e.key === 'Enter' && e.target.matches('input')) { e.preventDefault(); find(); }
      });
      if (row.total_cents || row.doc_date) find();
    },
    async onSubmit(values) {
      if (!values.txn_id) {
        throw new FieldError('', found ? 'Choose the entry to attach it to, or find others.' : 'Press Find entries, then choose the entry to attach it to.');
      }
      const bytes = await api.get(fileUrl(row.id));
      if (!(bytes instanceof Blob)) throw new Error("The receipt's file could not be read, so nothing was attached. Try again, or discard it and drop the file again.");
      const form = new FormData();
      form.append('file', bytes, row.original_name || 'receipt');
      return api.upload(`/transactions/${encodeURIComponent(values.txn_id)}/document`, form);
    },
  });
}
