// The general ledger (GET /api/reports/general-ledger): every entry of the year that is not
// void, in category order, as the API lists them. The screen searches and pages through them
// itself; the search and page are kept in the address (q=post&page=2). The CSV, and the
// printed ledger, hold every entry that matches the search, not only the page shown.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { optionList } from '../../ui/form.js';
import { formatMoney, centsToText } from '../../ui/money.js';
import { formatDate, formatCount, formatPct, labelFor, KIND_LABELS, SOURCE_LABELS, STATUS_LABELS } from '../../ui/format.js';
import { money, moneyCsv, listOf, tableSection } from './parts.js';

const PAGE_SIZES = [25, 50, 100, 200];
const DEFAULT_SIZE = 50;

function categoryCell(r) {
  if (!r.category_code && !r.category_name) return html`<span class="muted">No category</span>`;
  return html`${r.category_name}<span class="muted small mono rp-sub">${r.category_code}</span>`;
}

function descriptionCell(r) {
  return html`${r.description}
    ${r.reference && html`<span class="muted small rp-sub">Ref. ${r.reference}</span>`}
    ${r.notes && html`<span class="muted small rp-sub">${r.notes}</span>`}`;
}

const COLUMNS = [
  { key: 'txn_date', label: 'Date', className: 'col-date', cell: (r) => formatDate(r.txn_date) },
  { key: 'category_name', label: 'Category', cell: categoryCell },
  { key: 'category_code', label: 'Category code', csvOnly: true },
  { key: 'kind', label: 'Kind', csvOnly: true, csv: (r) => labelFor(KIND_LABELS, r.kind) },
  { key: 'report_group', label: 'Report group', csvOnly: true },
  { key: 'description', label: 'Description', cardTitle: true, className: 'col-desc', cell: descriptionCell },
  { key: 'reference', label: 'Reference', csvOnly: true },
  { key: 'account_name', label: 'Account' },
  { key: 'amount_cents', label: 'Amount', num: true, cell: (r) => money(r.amount_cents, { signed: true }), csv: (r) => moneyCsv(r.amount_cents) },
  { key: 'gst_cents', label: 'Tax', num: true, cell: (r) => money(r.gst_cents), csv: (r) => moneyCsv(r.gst_cents) },
  { key: 'business_use_pct', label: 'Business use', num: true, cell: (r) => formatPct(r.business_use_pct), csvLabel: 'Business use %' },
  { key: 'has_receipt', label: 'Receipt', cell: (r) => (r.has_receipt ? 'Yes' : html`<span class="muted">No</span>`), csv: (r) => (r.has_receipt ? 'yes' : 'no') },
  { key: 'notes', label: 'Notes', csvOnly: true },
  { key: 'source', label: 'Source', csvOnly: true, csv: (r) => labelFor(SOURCE_LABELS, r.source) },
  { key: 'status', label: 'Status', csvOnly: true, csv: (r) => labelFor(STATUS_LABELS, r.status) },
];

// Everything a person might look an entry up by, in lower case.
function searchText(r) {
  return [r.txn_date, formatDate(r.txn_date), r.description, r.reference, r.notes, r.category_name, r.category_code,
    r.report_group, r.account_name, labelFor(SOURCE_LABELS, r.source), formatMoney(r.amount_cents), centsToText(r.amount_cents)]
    .filter(Boolean).join('\n').toLowerCase();
}

function positive(value, fallback) {
  const n = Number(value);
  return Number.isInteger(n) && n > 0 ? n : fallback;
}

export async function show(slot, { fy, query, setQuery, signal }) {
  const rows = listOf(await api.get('/reports/general-ledger', { fy }, { signal }));
  const texts = rows.map(searchText);
  let search = typeof query.q === 'string' ? query.q : '';
  let size = PAGE_SIZES.includes(Number(query.size)) ? Number(query.size) : DEFAULT_SIZE;
  let page = positive(query.page, 1);
  let matching = rows;

  const tools = document.createElement('div');
  tools.className = 'rp-tools';
  render(tools, html`
    <label class="rp-tool rp-search"><span>Search</span>
      <input class="input" type="search" data-search value="${search}" placeholder="Description, category, account, amount…" autocomplete="off"></label>`);
  slot.append(tools);

  const section = tableSection(slot, {
    title: 'General ledger',
    lead: `Every entry of ${fy} that is not void, grouped by category. Download CSV saves every entry that matches the search.`,
    columns: COLUMNS,
    fileName: `general-ledger-${fy}`,
    csvRows: () => matching,
    after: html`<div class="pager rp-pager" data-pager></div>`,
  });
  const pagerSlot = section.element.querySelector('[data-pager]');

  function draw() {
    const words = search.toLowerCase().split(/\s+/).filter(Boolean);
    matching = words.length ? rows.filter((_, i) => words.every((w) => texts[i].includes(w))) : rows;
    const pages = Math.max(1, Math.ceil(matching.length / size));
    page = Math.min(page, pages);
    const from = (page - 1) * size;
    const shown = matching.slice(from, from + size);
    section.setRows(shown, rows.length
      ? 'No entry matches this search. Try fewer or other words.'
      : `No entries in ${fy} yet.`);
    render(pagerSlot, html`
      <div class="pager-info" aria-live="polite">${matching.length
        ? `Showing ${formatCount(from + 1)}–${formatCount(from + shown.length)} of ${formatCount(matching.length)}${words.length ? ` matching, ${formatCount(rows.length)} in all` : ''}`
        : ''}</div>
      <label class="pager-size"><span>Per page</span>
        <select class="select" data-size>${optionList(PAGE_SIZES.map(String), String(size))}</select></label>
      <div class="pager-buttons">
        <button type="button" class="btn btn-sm" data-page="${page - 1}"${page <= 1 ? ' disabled' : ''} aria-label="Previous page">‹ Previous</button>
        <span class="pager-page">Page ${page} of ${pages}</span>
        <button type="button" class="btn btn-sm" data-page="${page + 1}"${page >= pages ? ' disabled' : ''} aria-label="Next page">Next ›</button>
      </div>`);
    setQuery({ q: search, page: page > 1 ? page : '', size: size === DEFAULT_SIZE ? '' : size });
  }

  let timer = 0;
  tools.addEventListener('input', (e) => {
    if (!e.target.matches('[data-search]')) return;
    clearTimeout(timer);
    timer = setTimeout(() => { search = e.target.value; page = 1; draw(); }, 150);
  });
  pagerSlot.addEventListener('click', (e) => {
    const button = e.target.closest('[data-page]');
    if (!button || button.disabled) return;
    const label = button.getAttribute('aria-label');
    page = Math.max(1, Number(button.dataset.page));
    draw();
    // The keyboard stays on the same button (or the other one at the first or last page),
    // and the new page is read from its top.
    const again = pagerSlot.querySelector(`[aria-label="${label}"]:not([disabled])`) || pagerSlot.querySelector('[data-page]:not([disabled])');
    if (again) again.focus({ preventScroll: true });
    section.element.scrollIntoView({ block: 'start' });
  });
  pagerSlot.addEventListener('change', (e) => {
    if (!e.target.matches('[data-size]')) return;
    size = Number(e.target.value);
    page = 1;
    draw();
  });

  // Paper gets every matching entry; the screen goes back to its page afterwards.
  const printAll = () => section.setRows(matching);
  window.addEventListener('beforeprint', printAll);
  window.addEventListener('afterprint', draw);

  draw();
  return () => {
    clearTimeout(timer);
    window.removeEventListener('beforeprint', printAll);
    window.removeEventListener('afterprint', draw);
  };
}
