// Sales without tax while the business is registered (GET /api/sales-tax/untaxed-sales),
// largest first: each row links to its entry on the Entries screen (that day, that
// description), where it can be opened and put right. The API sends 50 unless asked for more,
// and never more than 200.
//   untaxedSection(slot, {fy, name, rows, limit, onMore, focusRow})  draws the section into
//   `slot`; the "Show up to 200" button calls onMore(button); with focusRow, the keyboard is
//   put on that row's link (the first of a longer list, after the button that asked for it)

import { html, render } from '../../ui/html.js';
import { formatDate } from '../../ui/format.js';
import { money, moneyCsv, tableSection, entriesLink } from '../reports/parts.js';
import { taxWords } from './words.js';

export const FIRST_LIMIT = 50;
export const MOST = 200;

function entryHref(fy, row) {
  return entriesLink(fy, { start: row.txn_date, end: row.txn_date, search: row.description });
}

function columns(fy) {
  return [
    { key: 'txn_date', label: 'Date', cell: (r) => formatDate(r.txn_date) },
    {
      key: 'description',
      label: 'Description',
      cardTitle: true,
      cell: (r) => html`<a class="st-entry-link" href="${entryHref(fy, r)}" title="Show this entry on the Entries screen">${r.description}</a>`,
    },
    { key: 'category', label: 'Category' },
    { key: 'amount_cents', label: 'Amount', num: true, cell: (r) => money(r.amount_cents), csv: (r) => moneyCsv(r.amount_cents) },
    { key: 'id', label: 'Entry number', csvOnly: true },
  ];
}

function footer(count, limit) {
  if (count >= limit && limit < MOST) {
    return html`<div class="st-more"><span class="muted">The ${limit} largest are shown.</span>
      <button type="button" class="btn btn-sm" data-more>Show up to ${MOST}</button></div>`;
  }
  if (count >= MOST) return html`<p class="st-more muted">The ${MOST} largest are shown.</p>`;
  return '';
}

export function untaxedSection(slot, { fy, name, rows, limit, onMore, focusRow = -1 }) {
  const { lower } = taxWords(name);
  render(slot, '');
  const { element } = tableSection(slot, {
    title: `Sales without ${lower}`,
    lead: `Sales in categories that normally carry ${lower}, recorded with none while you are registered, largest first.
      Each should be a choice you made: a sale from before your first day of registration is fine; any other may need its
      ${lower} put right. Open one to see it on the Entries screen.`,
    columns: columns(fy),
    rows,
    fileName: `sales-without-tax-${fy}`,
    caption: `Sales without ${lower}, ${fy}`,
    empty: `Every sale of ${fy} in a category that carries ${lower} has it. Nothing to check.`,
    after: footer(rows.length, limit),
    className: 'st-untaxed',
  });
  const more = element.querySelector('[data-more]');
  if (more) more.addEventListener('click', () => onMore(more));
  const link = focusRow >= 0 ? element.querySelectorAll('.st-entry-link')[focusRow] : null;
  if (link) link.focus();
}
