// The Suppliers panel: every supplier with its entries and spending, and rename, merge
// (into a supplier the person picks) and delete, each reporting what it did.
//   suppliersPanel(root) -> {refresh()}

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { toast, toastError } from '../../ui/toast.js';
import { toastUndo } from '../../ui/undo.js';
import { confirmDialog } from '../../ui/dialog.js';
import { busyButton } from '../../ui/busy.js';
import { FieldError, field, formDialog } from '../../ui/form.js';
import { formatMoney } from '../../ui/money.js';
import { createTable } from '../../ui/table.js';
import { showLoadProblem } from '../../ui/problem.js';
import { count, haystack } from './words.js';

const COLUMNS = [
  { key: 'name', label: 'Supplier', sort: 'name', className: 'rl-name', cardTitle: true },
  { key: 'entries', label: 'Entries', sort: 'entries', num: true, firstDirection: 'desc',
    cell: (s) => (Number(s.entries) || 0).toLocaleString() },
  { key: 'spent_cents', label: 'Spent', sort: 'spent_cents', num: true, firstDirection: 'desc',
    cell: (s) => formatMoney(s.spent_cents) },
  {
    key: 'actions',
    label: 'Actions',
    cardLabel: false,
    className: 'col-actions',
    cell: (s) => html`
      <div class="row-actions">
        <button type="button" class="btn btn-sm" data-rename="${s.id}">Rename<span class="visually-hidden"> ${s.name}</span></button>
        <button type="button" class="btn btn-sm" data-merge="${s.id}">Merge<span class="visually-hidden"> ${s.name}</span></button>
        <button type="button" class="btn btn-sm btn-ghost btn-danger-text" data-delete="${s.id}">Delete<span class="visually-hidden"> ${s.name}</span></button>
      </div>`,
  },
];

// The list arrives ordered by name; the other orders are only a different view of it.
function sorted(list, { key, direction }) {
  const out = [...list];
  const dir = direction === 'desc' ? -1 : 1;
  if (key === 'name') {
    out.sort((a, b) => dir * String(a.name).localeCompare(String(b.name), undefined, { sensitivity: 'base' }));
  } else {
    out.sort((a, b) => dir * ((Number(a[key]) || 0) - (Number(b[key]) || 0))
      || String(a.name).localeCompare(String(b.name), undefined, { sensitivity: 'base' }));
  }
  return out;
}

function frame() {
  return html`
    <section class="stack" aria-labelledby="rl-suppliers-title">
      <div class="card-head rl-head">
        <div>
          <h2 id="rl-suppliers-title">Suppliers</h2>
          <p class="muted rl-lead">A supplier is the payee of an entry, so purchases worded differently still count
            as one supplier. Merge two names that are really the same business.</p>
        </div>
      </div>
      <div class="rl-toolbar">
        <label class="visually-hidden" for="rl-supplier-filter">Filter suppliers</label>
        <input id="rl-supplier-filter" class="input rl-search" type="search" placeholder="Filter by name"
          autocomplete="off" data-filter>
      </div>
      <div data-outcome></div>
      <div data-problem></div>
      <div data-table></div>
    </section>`;
}

function renameDialog(supplier) {
  return formDialog({
    title: 'Rename the supplier',
    body: field({
      name: 'name', label: 'New name', value: supplier.name, attrs: { autocomplete: 'off', autofocus: true },
    }),
    submitLabel: 'Rename',
    busyLabel: 'Renaming…',
    onSubmit: (v) => api.put(`/contacts/${supplier.id}`, { name: v.name }),
  });
}

function mergeDialog(supplier, suppliers) {
  const others = suppliers.filter((s) => s.id !== supplier.id);
  return formDialog({
    title: `Merge “${supplier.name}”`,
    body: html`
      <p>Every entry and rule that names <strong>“${supplier.name}”</strong> will name the supplier you pick
        instead, and “${supplier.name}” will be removed.</p>
      ${field({
        name: 'into_id', label: 'Merge into', type: 'select', value: '',
        options: [
          { value: '', label: 'Choose a supplier…' },
          ...others.map((s) => ({ value: s.id, label: `${s.name} (${count(s.entries, 'entry', 'entries')})` })),
        ],
      })}`,
    submitLabel: 'Merge',
    busyLabel: 'Merging…',
    onSubmit: (v) => {
      const into = v.into_id;
      if (!into) throw new FieldError('into_id', 'Choose the supplier to merge into.');
      return api.post(`/contacts/${supplier.id}/merge`, { into_id: Number(into) });
    },
  });
}

export function suppliersPanel(root) {
  let suppliers = [];
  let filterText = '';
  let order = { key: 'name', direction: 'asc' };
  let loaded = false;

  render(root, frame());
  const outcome = root.querySelector('[data-outcome]');
  const problemSlot = root.querySelector('[data-problem]');

  const table = createTable(root.querySelector('[data-table]'), {
    columns: COLUMNS,
    cards: true,
    caption: 'Suppliers',
    empty: 'Loading the suppliers…',
    onSort: (next) => { order = next; paintTable(); },
  });

  const shown = () => sorted(filterText ? suppliers.filter((s) => haystack(s.name).includes(filterText)) : suppliers, order);

  function paintTable() {
    let empty = 'No suppliers yet. They appear here when an entry is given a supplier.';
    if (!loaded) empty = 'Loading the suppliers…';
    else if (filterText) empty = 'No supplier matches that filter.';
    table.update({ rows: shown(), sort: order, empty });
  }

  function say(kind, title, text) {
    render(outcome, html`
      <div class="callout callout-${kind}" role="status">
        <div class="callout-title">${title}</div>
        ${text && html`<p>${text}</p>`}
      </div>`);
  }

  async function refresh() {
    try {
      const reply = await api.get('/contacts');
      suppliers = Array.isArray(reply) ? reply : reply.contacts || [];
      loaded = true;
      render(problemSlot, '');
      table.element.hidden = false;
      paintTable();
    } catch (err) {
      table.element.hidden = true;
      showLoadProblem(problemSlot, 'The suppliers could not be read', err, refresh);
    }
  }

  async function rename(supplier) {
    const saved = await renameDialog(supplier);
    if (!saved) return;
    toast(`Renamed to “${saved.name ?? ''}”.`, { kind: 'success' });
    await refresh();
  }

  async function merge(supplier) {
    if (suppliers.length < 2) {
      say('info', 'There is no other supplier to merge into.', '');
      return;
    }
    const reply = await mergeDialog(supplier, suppliers);
    if (!reply) return;
    const merged = `“${reply.merged}” was merged into “${reply.into}”.`;
    say('ok', merged, `${count(reply.entries, 'entry', 'entries')} moved to “${reply.into}”.`);
    toastUndo(merged, reply.undo_id, {
      onUndone: async (undone) => {
        say('info', (undone && undone.message) || 'The merge was undone.', `“${reply.merged}” is back, with its entries and rules.`);
        await refresh();
      },
    });
    await refresh();
  }

  async function remove(supplier, button) {
    const entries = Number(supplier.entries) || 0;
    const ok = await confirmDialog({
      title: 'Delete this supplier?',
      message: html`
        <p><strong>“${supplier.name}”</strong> will be removed.
          ${entries ? `Its ${count(entries, 'entry keeps', 'entries keep')} everything else, but will no longer name a supplier.` : ''}
          Rules that name it will stop naming it.</p>`,
      confirmLabel: 'Delete the supplier',
      danger: true,
    });
    if (!ok) return;
    await busyButton(button, async () => {
      try {
        const reply = await api.del(`/contacts/${supplier.id}`);
        say('ok', `“${reply.deleted}” was deleted.`,
          `${count(reply.entries, 'entry', 'entries')} lost the supplier label.`);
        await refresh();
      } catch (err) {
        toastError(err, 'The supplier was not deleted');
      }
    }, 'Deleting the supplier…');
  }

  root.addEventListener('click', (e) => {
    const button = e.target.closest('button');
    if (!button) return;
    const id = button.dataset.rename || button.dataset.merge || button.dataset.delete;
    const supplier = id && suppliers.find((s) => String(s.id) === id);
    if (!supplier) return;
    if (button.dataset.rename) rename(supplier);
    else if (button.dataset.merge) merge(supplier);
    else remove(supplier, button);
  });

  root.querySelector('[data-filter]').addEventListener('input', (e) => {
    filterText = e.target.value.trim().toLowerCase();
    paintTable();
  });

  refresh();
  return { refresh };
}
