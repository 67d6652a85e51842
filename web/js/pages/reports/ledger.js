// The general ledger (GET /api/reports/general-ledger): every entry of the year that is not
// void, in category order, as the API lists them. The server searches (description,
// reference, notes, category, account) and gives one page at a time; the search and page are
// kept in the address (q=post&page=2). The CSV, and the printed ledger, hold every entry that
// matches the search, not only the page shown: a small year comes whole and is paged here, a
// large one is fetched whole in the background once its first page is shown.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { optionList } from '../../ui/form.js';
import { formatDate, formatCount, formatPct, labelFor, KIND_LABELS, SOURCE_LABELS, STATUS_LABELS } from '../../ui/format.js';
import { money, moneyCsv, listOf, tableSection } from './parts.js';
import { showLoadProblem } from '../../ui/problem.js';
import { taxName } from '../../ui/voice.js';

const PAGE_SIZES = [25, 50, 100, 200];
const DEFAULT_SIZE = 50;
// A year of at most this many entries comes in one reply and is paged on the screen.
const WHOLE_UP_TO = 2000;
const LEDGER = '/reports/general-ledger';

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
  { key: 'gst_cents', get label() { return taxName(); }, num: true, cell: (r) => money(r.gst_cents), csv: (r) => moneyCsv(r.gst_cents) },
  { key: 'business_use_pct', label: 'Business use', num: true, cell: (r) => formatPct(r.business_use_pct), csvLabel: 'Business use %' },
  { key: 'has_receipt', label: 'Receipt', cell: (r) => (r.has_receipt ? 'Yes' : html`<span class="muted">No</span>`), csv: (r) => (r.has_receipt ? 'yes' : 'no') },
  { key: 'notes', label: 'Notes', csvOnly: true },
  { key: 'source', label: 'Source', csvOnly: true, csv: (r) => labelFor(SOURCE_LABELS, r.source) },
  { key: 'status', label: 'Status', csvOnly: true, csv: (r) => labelFor(STATUS_LABELS, r.status) },
];

function positive(value, fallback) {
  const n = Number(value);
  return Number.isInteger(n) && n > 0 ? n : fallback;
}

export async function show(slot, { fy, query, setQuery, signal }) {
  const inYear = (await api.get(LEDGER, { fy, limit: 1 }, { signal })).total;
  const whole = inYear <= WHOLE_UP_TO;
  let search = typeof query.q === 'string' ? query.q : '';
  let size = PAGE_SIZES.includes(Number(query.size)) ? Number(query.size) : DEFAULT_SIZE;
  let page = positive(query.page, 1);
  let shown = [];
  let total = 0;
  // Every entry that matches `matchingFor` (null until it has come).
  let matching = null;
  let matchingFor = null;
  let asked = 0;

  const tools = document.createElement('div');
  tools.className = 'rp-tools';
  render(tools, html`
    <label class="rp-tool rp-search"><span>Search</span>
      <input class="input" type="search" data-search value="${search}" placeholder="Description, reference, category, account…" autocomplete="off"></label>`);
  slot.append(tools);

  const section = tableSection(slot, {
    title: 'General ledger',
    lead: `Every entry of ${fy} that is not void, grouped by category. Download CSV saves every entry that matches the search.`,
    columns: COLUMNS,
    fileName: `general-ledger-${fy}`,
    csvRows: () => (matchingFor === search && matching ? matching : shown),
    after: html`<div class="pager rp-pager" data-pager></div><div data-problem></div>`,
  });
  const pagerSlot = section.element.querySelector('[data-pager]');
  const problemSlot = section.element.querySelector('[data-problem]');

  const everyMatch = async (words) => listOf((await api.get(LEDGER, { fy, q: words, offset: 0 }, { signal })).rows);

  // The page asked for, from the whole list of matches or from the server.
  async function fetchPage() {
    if (whole) {
      if (matchingFor !== search) {
        const words = search;
        matching = await everyMatch(words);
        matchingFor = words;
      }
      total = matching.length;
      page = Math.min(page, Math.max(1, Math.ceil(total / size)));
      return matching.slice((page - 1) * size, page * size);
    }
    let reply = await api.get(LEDGER, { fy, q: search, offset: (page - 1) * size, limit: size }, { signal });
    const pages = Math.max(1, Math.ceil(reply.total / size));
    if (page > pages) {
      page = pages;
      reply = await api.get(LEDGER, { fy, q: search, offset: (page - 1) * size, limit: size }, { signal });
    }
    total = reply.total;
    if (matchingFor !== search) {
      const words = search;
      matching = null;
      matchingFor = words;
      everyMatch(words).then((rows) => { if (matchingFor === words) matching = rows; }, () => {});
    }
    return listOf(reply.rows);
  }

  function draw() {
    const searching = search.trim() !== '';
    const pages = Math.max(1, Math.ceil(total / size));
    const from = (page - 1) * size;
    section.setRows(shown, inYear
      ? 'No entry matches this search. Try fewer or other words.'
      : `No entries in ${fy} yet.`);
    render(pagerSlot, html`
      <div class="pager-info" aria-live="polite">${total
        ? `Showing ${formatCount(from + 1)}–${formatCount(from + shown.length)} of ${formatCount(total)}${searching ? ` matching, ${formatCount(inYear)} in all` : ''}`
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

  // Asks for the page and draws it, unless a later choice has been made meanwhile.
  async function refresh() {
    const ask = ++asked;
    try {
      const rows = await fetchPage();
      if (ask !== asked) return;
      shown = rows;
      render(problemSlot, html``);
      draw();
    } catch (err) {
      if (ask !== asked || (err && err.name === 'AbortError')) return;
      throw err;
    }
  }

  // A page asked for after the first: a failure shows its sentence below the pager.
  const later = (promise) => promise.catch((err) => {
    if (err && err.name === 'AbortError') return;
    showLoadProblem(problemSlot, 'This page of the general ledger could not be loaded', err, () => later(refresh()));
  });

  let timer = 0;
  tools.addEventListener('input', (e) => {
    if (!e.target.matches('[data-search]')) return;
    clearTimeout(timer);
    timer = setTimeout(() => { search = e.target.value; page = 1; later(refresh()); }, 150);
  });
  pagerSlot.addEventListener('click', async (e) => {
    const button = e.target.closest('[data-page]');
    if (!button || button.disabled) return;
    const label = button.getAttribute('aria-label');
    page = Math.max(1, Number(button.dataset.page));
    await later(refresh());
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
    later(refresh());
  });

  // Paper gets every matching entry; the screen goes back to its page afterwards.
  const printAll = () => section.setRows(matchingFor === search && matching ? matching : shown);
  const backToPage = () => section.setRows(shown);
  window.addEventListener('beforeprint', printAll);
  window.addEventListener('afterprint', backToPage);

  await refresh();
  return () => {
    clearTimeout(timer);
    asked += 1;
    window.removeEventListener('beforeprint', printAll);
    window.removeEventListener('afterprint', backToPage);
  };
}
