// Entries: the list of every entry in the books, filtered, sorted and paged by the API
// (GET /api/transactions), with adding, editing and deleting one entry, and changing or
// deleting many at once. The view (filters, sort, page) lives in the address, so a reload
// or a bookmark opens the same list. Totals come from the API as they are.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { toast, toastError } from '../../ui/toast.js';
import { toastUndo } from '../../ui/undo.js';
import { confirmDialog } from '../../ui/dialog.js';
import { startBusy, withBusy } from '../../ui/busy.js';
import { createTable } from '../../ui/table.js';
import { showLoadProblem } from '../../ui/problem.js';
import { formatMoney } from '../../ui/money.js';
import { optionList } from '../../ui/form.js';
import { loadLookups } from './lookups.js';
import { viewFromQuery, queryFromView, apiParams, PAGE_SIZES } from './query.js';
import { renderFilters } from './filters.js';
import { entryColumns } from './columns.js';
import { openEntryForm } from './entry-form.js';
import { openBulkEdit, bulkDelete } from './bulk.js';
import { formatCount, formatDate, plural } from '../../ui/format.js';

function shell() {
  return html`
    <div class="entries-page">
      <div class="page-head">
        <div>
          <h1>Entries</h1>
          <p>Every dated amount in your books. Open an entry to change or delete it; tick several to change them together.</p>
        </div>
        <button type="button" class="btn btn-primary" data-add disabled>Add an entry</button>
      </div>
      <div class="stack">
        <div data-problems></div>
        <div data-filters></div>
        <div class="summary-strip" data-summary aria-live="polite"></div>
        <div class="bulk-bar" data-bulk role="region" aria-label="Selected entries" hidden></div>
        <div data-list><p class="loading">Loading entries…</p></div>
        <div class="pager" data-pager></div>
      </div>
    </div>`;
}

function problemsNotice(problems) {
  if (!problems.length) return '';
  return html`
    <div class="callout callout-warn" role="status">
      <div class="callout-title">Some lists could not be loaded</div>
      ${problems.map((p) => html`<p>The ${p.what}: ${p.message}</p>`)}
      <p class="muted">The entries still show; pickers for these may be empty until the screen is opened again.</p>
    </div>`;
}

function summary(reply) {
  return html`
    <div class="summary-item"><span class="summary-label">Entries</span><span class="summary-value">${formatCount(reply.total)}</span></div>
    <div class="summary-item"><span class="summary-label">Money in</span><span class="summary-value money-in">${formatMoney(reply.total_in_cents)}</span></div>
    <div class="summary-item"><span class="summary-label">Money out</span><span class="summary-value money-out">${formatMoney(reply.total_out_cents)}</span></div>
    <p class="summary-note muted">Totals cover every matching entry, not only this page. Void entries are never counted.</p>`;
}

function pager(reply, view) {
  const total = Number(reply.total) || 0;
  const pages = Math.max(1, Math.ceil(total / view.limit));
  const first = total ? (view.page - 1) * view.limit + 1 : 0;
  const last = Math.min(total, (view.page - 1) * view.limit + (reply.rows || []).length);
  return html`
    <div class="pager-info">${total ? `Showing ${formatCount(first)}–${formatCount(last)} of ${formatCount(total)}` : ''}</div>
    <label class="pager-size">
      <span>Per page</span>
      <select class="select" data-page-size>${optionList(PAGE_SIZES.map(String), String(view.limit))}</select>
    </label>
    <div class="pager-buttons">
      <button type="button" class="btn btn-sm" data-page="${view.page - 1}"${view.page <= 1 ? ' disabled' : ''} aria-label="Previous page">‹ Previous</button>
      <span class="pager-page">Page ${view.page} of ${pages}</span>
      <button type="button" class="btn btn-sm" data-page="${view.page + 1}"${view.page >= pages ? ' disabled' : ''} aria-label="Next page">Next ›</button>
    </div>`;
}

function emptyText(view) {
  const filtered = Object.keys(view.filters).length > 0;
  return filtered
    ? 'No entries match these filters. Try clearing some of them.'
    : 'No entries yet. Add one with "Add an entry", or bring them in with an import.';
}

export function mount(container, { query }) {
  render(container, shell());
  const $ = (sel) => container.querySelector(sel);
  let view = viewFromQuery(query);
  let lookups = null;
  let reply = null;
  let rowsById = new Map();
  let token = 0;
  let controller = null;
  let filtersHandle = null;
  let table = null;
  let left = false;
  let deletedUndo = null; // the undo number of the entry last deleted from its form

  function makeTable() {
    render($('[data-list]'), '');
    table = createTable($('[data-list]'), {
      columns: entryColumns({ taxName: lookups.taxName }),
      selectable: true,
      cards: true,
      compact: true,
      caption: 'Entries',
      onSort: (sort) => change({ sort, page: 1 }),
      onSelect: paintBulk,
      rowClass: (row) => (row.status === 'void' ? 'is-void' : ''),
      selectLabel: (row) => `Select ${row.description} on ${formatDate(row.txn_date)}`,
    });
  }

  function drawRows() {
    if (table && reply) table.update({ rows: reply.rows || [], sort: view.sort, empty: emptyText(view) });
  }

  function writeAddress() {
    const q = queryFromView(view);
    const target = `#/entries${q ? `?${q}` : ''}`;
    if (location.hash !== target) history.replaceState(null, '', target);
  }

  function change(partial) {
    view = { ...view, ...partial };
    writeAddress();
    load();
  }

  function paintBulk(ids) {
    const bar = $('[data-bulk]');
    if (!ids.length) { bar.hidden = true; render(bar, ''); return; }
    bar.hidden = false;
    render(bar, html`
      <strong>${plural(ids.length, 'entry', 'entries')} selected</strong>
      <button type="button" class="btn btn-sm" data-bulk-edit>Change selected…</button>
      <button type="button" class="btn btn-sm btn-danger" data-bulk-delete>Delete selected…</button>
      <button type="button" class="btn btn-sm btn-ghost" data-bulk-clear>Clear selection</button>`);
  }

  async function load() {
    token += 1;
    const mine = token;
    if (controller) controller.abort();
    controller = new AbortController();
    if (table) table.setBusy(true);
    const busy = startBusy('Loading entries…');
    try {
      const got = await api.get('/transactions', apiParams(view), { signal: controller.signal });
      if (mine !== token || left) return;
      const total = Number(got.total) || 0;
      const pages = Math.max(1, Math.ceil(total / view.limit));
      if (view.page > pages) { change({ page: pages }); return; }
      reply = got;
      rowsById = new Map((got.rows || []).map((r) => [String(r.id), r]));
      render($('[data-summary]'), summary(got));
      render($('[data-pager]'), pager(got, view));
      drawRows();
    } catch (err) {
      if (err && err.name === 'AbortError') return;
      if (mine !== token || left) return;
      reply = null;
      rowsById = new Map();
      if (table) table.update({ rows: [], sort: view.sort, empty: 'Nothing to show until the entries load.' });
      render($('[data-pager]'), '');
      showLoadProblem($('[data-summary]'), 'The entries could not be loaded', err, load);
    } finally {
      busy.done();
      if (mine === token && table) table.setBusy(false);
    }
  }

  async function refreshSuppliers() {
    try {
      const list = await api.get('/contacts');
      if (Array.isArray(list) && lookups) lookups.contacts = list;
    } catch { /* the old list still serves as suggestions */ }
  }

  async function addEntry() {
    const result = await openEntryForm({ lookups });
    if (!result) return;
    await load();
    const shown = result.row && rowsById.has(String(result.row.id));
    toast(shown ? 'Entry added.' : 'Entry added. It is not on this page of the list, or the filters leave it out.', { kind: 'success' });
    refreshSuppliers();
  }

  async function editEntry(id) {
    const row = rowsById.get(String(id));
    if (!row) return;
    const result = await openEntryForm({ row, lookups, onDelete: confirmAndDelete });
    if (!result) return;
    if (result.deleted) {
      await load();
      toastUndo('Entry deleted.', deletedUndo, { onUndone: load });
      $('[data-add]').focus();
      return;
    }
    if (!result.changed) return;
    await load();
    toast(result.learned ? 'Entry saved, and a rule was learned from it.' : 'Entry saved.', { kind: 'success' });
    refreshSuppliers();
  }

  // Asks first; resolves true once the entry is gone. A refusal is thrown for the form to show.
  async function confirmAndDelete(row) {
    const sure = await confirmDialog({
      title: 'Delete this entry?',
      message: html`
        <p><strong>${row.description}</strong><br>
          ${formatDate(row.txn_date)} · ${formatMoney(row.amount_cents)}${row.category_name ? ` · ${row.category_name}` : ''}</p>
        <p class="muted">It is removed from your books and every total.</p>`,
      confirmLabel: 'Delete entry',
      danger: true,
    });
    if (!sure) return false;
    const reply = await withBusy('Deleting the entry…', () => api.del(`/transactions/${row.id}`));
    deletedUndo = reply ? reply.undo_id : null;
    return true;
  }

  async function editSelected() {
    const ids = table ? table.selected() : [];
    if (!ids.length) return;
    const reply = await openBulkEdit(ids, lookups);
    if (!reply) return;
    table.clearSelection();
    await load();
    toastUndo(`${plural(Number(reply.changed) || 0, 'entry', 'entries')} changed.`, reply.undo_id, { onUndone: load });
    refreshSuppliers();
  }

  async function deleteSelected() {
    const ids = table ? table.selected() : [];
    if (!ids.length) return;
    try {
      const done = await bulkDelete(ids);
      if (!done) return;
      table.clearSelection();
      toastUndo(`${plural(Number(done.deleted) || 0, 'entry', 'entries')} deleted.`, done.undo_id, { onUndone: load });
    } catch (err) {
      toastError(err, 'Nothing was deleted');
    }
    await load();
    $('[data-add]').focus();
  }

  container.addEventListener('click', (e) => {
    const t = e.target.closest('button');
    if (!t || t.disabled) return;
    if (t.matches('[data-add]')) addEntry();
    else if (t.dataset.edit) editEntry(t.dataset.edit);
    else if (t.matches('[data-bulk-edit]')) editSelected();
    else if (t.matches('[data-bulk-delete]')) deleteSelected();
    else if (t.matches('[data-bulk-clear]')) table.clearSelection();
    else if (t.dataset.page) change({ page: Math.max(1, Number(t.dataset.page)) });
  });
  container.addEventListener('change', (e) => {
    if (e.target.matches('[data-page-size]')) change({ limit: Number(e.target.value), page: 1 });
  });

  async function start() {
    load();
    lookups = await loadLookups();
    if (left) return;
    render($('[data-problems]'), problemsNotice(lookups.problems));
    filtersHandle = renderFilters($('[data-filters]'), {
      filters: view.filters,
      lookups,
      onChange: (filters) => change({ filters, page: 1 }),
    });
    makeTable();
    drawRows();
    $('[data-add]').disabled = false;
  }

  writeAddress();
  start();
  return () => {
    left = true;
    if (controller) controller.abort();
    if (filtersHandle) filtersHandle.stop();
  };
}
