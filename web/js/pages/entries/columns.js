// The columns of the entry list: what each shows, and the sort key its header stands for.

import { html, raw } from '../../ui/html.js';
import { formatMoney, moneyClass } from '../../ui/money.js';
import { formatDate, formatPct, labelFor, SOURCE_LABELS, statusBadge, safeColour } from '../../ui/format.js';

// One hue per split group, the same for every line of it, so neighbouring groups differ.
// No reds or greens: those stand for money out and money in.
const GROUP_HUES = [210, 265, 185, 45, 300, 235, 195, 285];

function groupHue(group) {
  let h = 0;
  for (const ch of String(group)) h = (h * 31 + ch.charCodeAt(0)) % 9973;
  return GROUP_HUES[h % GROUP_HUES.length];
}

// The lines one purchase was split into carry the same mark (its colour comes from the
// group), and the mark opens the split with all of them.
function splitMark(row) {
  if (!row.split_group) return '';
  return html`<a class="split-mark" href="#/entries/${row.id}/split" style="--split-hue:${groupHue(row.split_group)}"
    title="One line of a split purchase. Open the split to see every line of it together.">Split purchase<span
    class="visually-hidden">: open it to see every line</span></a>`;
}

const PAPERCLIP = raw('<svg viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path fill="none" stroke="currentColor" '
  + 'stroke-width="2" stroke-linecap="round" d="M20 11.5l-8.1 8.1a5 5 0 0 1-7.1-7.1l8.5-8.5a3.3 3.3 0 0 1 4.7 4.7l-8.5 8.5a1.7 1.7 0 0 1-2.4-2.4l7.8-7.8"/></svg>');

// An entry with its receipt filed carries a paperclip that opens the receipt's file.
export function receiptMark(row) {
  if (!row.receipt_id) return '';
  const name = row.receipt_original_name || 'the receipt';
  return html`<a class="receipt-mark" href="/api/receipts/${encodeURIComponent(row.receipt_id)}/file" target="_blank" rel="noopener"
    title="Open the receipt: ${name}">${PAPERCLIP}<span class="visually-hidden">Receipt: ${name}</span></a>`;
}

// The description opens the entry for editing (where it can also be deleted).
function description(row) {
  const extra = [row.contact_name, row.reference ? `Ref ${row.reference}` : ''].filter(Boolean).join(' · ');
  return html`
    ${receiptMark(row)}<button type="button" class="row-open" data-edit="${row.id}" data-focus-key="edit:${row.id}"
      title="Open this entry to change or delete it">${row.description || '(no description)'}</button>
    ${(extra || row.split_group) && html`<div class="entry-sub muted">${splitMark(row)}${extra}</div>`}`;
}

function category(row) {
  if (!row.category_id) return html`<span class="badge badge-warn">Uncategorised</span>`;
  return html`<span class="cat"><span class="cat-dot" style="background:${safeColour(row.category_colour)}" aria-hidden="true"></span>${row.category_name || `Category ${row.category_id}`}</span>`;
}

function amount(row) {
  return html`<span class="${moneyClass(row.amount_cents)}">${formatMoney(row.amount_cents)}</span>`;
}

export function entryColumns({ taxName }) {
  return [
    { key: 'txn_date', label: 'Date', sort: 'date', firstDirection: 'desc', className: 'col-date', cell: (r) => formatDate(r.txn_date) },
    { key: 'description', label: 'Description', sort: 'description', className: 'col-desc', cardTitle: true, cell: description },
    { key: 'category', label: 'Category', sort: 'category', className: 'col-cat', cell: category },
    { key: 'account', label: 'Account', sort: 'account', cell: (r) => r.account_name || html`<span class="muted">None</span>` },
    { key: 'amount', label: 'Amount', sort: 'amount', firstDirection: 'desc', num: true, className: 'col-amount', cell: amount },
    { key: 'gst', label: taxName, sort: 'gst', firstDirection: 'desc', num: true, cell: (r) => (r.gst_cents ? formatMoney(r.gst_cents) : html`<span class="muted">–</span>`) },
    { key: 'use', label: 'Business use', sort: 'use', num: true, cardHide: true, cell: (r) => formatPct(r.business_use_pct) },
    { key: 'source', label: 'Source', sort: 'source', cell: (r) => labelFor(SOURCE_LABELS, r.source) },
    { key: 'status', label: 'Status', sort: 'status', cell: (r) => statusBadge(r.status) },
  ];
}
