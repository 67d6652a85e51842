// Past imports (GET /api/import/batches), newest first, each with what it brought in and an
// Undo that removes every entry of that run after asking first, then says how many went.
// An import undone here stays listed, marked "Undone", until the page is left.
//   const list = mountBatches(element, {onUndone})
//   list.load()         reads the list again
//   list.undo(id, btn)  the same Undo, for the button under a fresh import's result

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { toast } from '../../ui/toast.js';
import { openDialog, confirmDialog } from '../../ui/dialog.js';
import { busyButton } from '../../ui/busy.js';
import { createTable } from '../../ui/table.js';
import { baseName, dateTime, num, plural, problem } from './words.js';
import { resultBody } from './result.js';

function readLog(batch) {
  if (!batch || !batch.log_json) return null;
  if (typeof batch.log_json === 'object') return batch.log_json;
  try { return JSON.parse(batch.log_json); } catch { return null; }
}

function nameOf(batch) {
  return baseName(batch.filename) || 'upload.csv';
}

const COLUMNS = [
  {
    key: 'filename',
    label: 'File',
    cardTitle: true,
    className: 'imp-batch-file',
    cell: (b) => html`
      <span class="imp-batch-name">${nameOf(b)}</span>
      ${b.undone ? html` <span class="badge badge-plain">Undone</span>`
        : !b.finished_at && html` <span class="badge badge-warn">Did not finish</span>`}`,
  },
  { key: 'started_at', label: 'When', className: 'imp-batch-when', cell: (b) => dateTime(b.started_at) },
  { key: 'rows_total', label: 'Rows read', num: true, cell: (b) => num(b.rows_total) },
  { key: 'rows_imported', label: 'Lines added', num: true, cell: (b) => num(b.rows_imported) },
  { key: 'rows_skipped', label: 'Skipped', num: true, cell: (b) => num(b.rows_skipped) },
  { key: 'rows_failed', label: 'Failed', num: true, cell: (b) => num(b.rows_failed) },
  {
    key: 'actions',
    label: 'Actions',
    cardLabel: false,
    className: 'col-actions',
    cell: (b) => (b.undone ? html`<span class="muted">Undone: ${plural(b.removed, 'entry', 'entries')} removed</span>` : html`
      <div class="row-actions">
        ${readLog(b) && html`<button type="button" class="btn btn-sm" data-batch-details="${b.id}">Details<span class="visually-hidden"> of ${nameOf(b)}</span></button>`}
        <button type="button" class="btn btn-sm btn-danger" data-undo="${b.id}">Undo…<span class="visually-hidden"> the import of ${nameOf(b)}</span></button>
      </div>`),
  },
];

export function mountBatches(root, { onUndone = () => {} } = {}) {
  render(root, html`<div data-batch-note></div><div data-batch-problem></div><div data-batch-list></div>`);
  const slot = (name) => root.querySelector(`[data-${name}]`);
  let batches = [];
  // Imports undone on this visit stay in the list, marked, so it agrees with the note above
  // it (the server no longer lists them).
  const undoneHere = [];
  const table = createTable(slot('batch-list'), {
    columns: COLUMNS,
    rowKey: (b) => b.id,
    cards: true,
    compact: true,
    caption: 'Past imports, newest first',
    empty: 'Loading…',
  });

  async function load() {
    try {
      const reply = await api.get('/import/batches', { limit: 50 });
      batches = Array.isArray(reply) ? reply : (reply && (reply.rows || reply.batches)) || [];
      render(slot('batch-problem'), '');
      table.element.hidden = false;
      const gone = undoneHere.filter((u) => !batches.some((b) => String(b.id) === String(u.id)));
      const rows = [...batches, ...gone].sort((a, b) => Number(b.id) - Number(a.id));
      table.update({ rows, empty: 'No imports to show. Each file you import is listed here until it is undone.' });
    } catch (err) {
      batches = [];
      table.element.hidden = true;
      render(slot('batch-problem'), problem('The list of past imports could not be read', err, { retry: 'batches' }));
    }
  }

  function details(id) {
    const batch = batches.find((b) => String(b.id) === String(id));
    const log = readLog(batch);
    if (!log) return;
    openDialog({
      title: `Import of ${nameOf(batch)}`,
      body: html`
        <p class="muted">${dateTime(batch.started_at)}${batch.finished_at ? '' : ' · this import did not finish'}</p>
        <div class="imp-dialog-result">${resultBody(log)}</div>`,
      actions: [{ label: 'Close', value: null, autofocus: true }],
    });
  }

  async function undo(id, button) {
    const batch = batches.find((b) => String(b.id) === String(id));
    const what = batch ? html`<strong>${nameOf(batch)}</strong> (${dateTime(batch.started_at)})` : 'this import';
    const ok = await confirmDialog({
      title: 'Undo this import?',
      message: html`
        <p>Every entry that the import of ${what} brought in is removed from your books${batch
          ? html`: it added ${plural(batch.rows_imported, 'line', 'lines')}` : ''}.
          Entries you split from them go too.</p>
        <p class="muted">Receipts and orders linked to those entries are kept, just no longer linked.
          You can import the file again afterwards.</p>`,
      confirmLabel: 'Undo import',
      danger: true,
    });
    if (!ok) return;
    try {
      const reply = await busyButton(button, () => api.del(`/import/batches/${encodeURIComponent(id)}`), 'Undoing the import…');
      if (!reply) return;
      const removed = Number(reply.transactions_removed) || 0;
      const sentence = `Import undone: ${plural(removed, 'entry', 'entries')} removed from your books.`;
      render(slot('batch-note'), html`
        <div class="callout callout-ok imp-batch-note" role="status">
          <p>${sentence}${batch ? ` (${nameOf(batch)})` : ''}</p>
        </div>`);
      toast(sentence, { kind: 'success' });
      if (batch) undoneHere.push({ ...batch, undone: true, removed });
      onUndone(id, removed);
      await load();
    } catch (err) {
      render(slot('batch-note'), problem('The import was not undone', err));
    }
  }

  root.addEventListener('click', (e) => {
    const button = e.target.closest('button');
    if (!button || button.disabled) return;
    if (button.dataset.batchDetails) details(button.dataset.batchDetails);
    else if (button.dataset.undo) undo(button.dataset.undo, button);
    else if (button.dataset.retry === 'batches') load();
  });

  return { load, undo };
}
