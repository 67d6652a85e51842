// Categories: the chart entries are filed under (GET /api/categories/editable), grouped by
// kind with each one's live entry count and a mark on the codes Ledgerwick files into.
// Adding, editing (name, code, colour and the rest), switching off and on, and deleting with
// the entries moved to another category of the same kind (never offered on the ones
// Ledgerwick files into, and always asked first). Refusals show the API's sentence.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { toast, toastError } from '../../ui/toast.js';
import { startBusy, busyButton } from '../../ui/busy.js';
import { createTable } from '../../ui/table.js';
import { showLoadProblem } from '../../ui/problem.js';
import { KIND_LABELS, TREATMENT_LABELS, formatCount, formatPct, labelFor, plural, safeColour } from '../../ui/format.js';
import { taxName } from '../../ui/voice.js';
import { KIND_ORDER, addCategory, editCategory, deleteCategory } from './forms.js';

const KIND_NOTES = {
  income: 'Money in from sales and other earnings.',
  contribution: 'Money the owner puts into the business.',
  cogs: 'What the stock you sell cost you.',
  expense: 'The costs of running the business.',
  asset: 'Larger purchases kept and used over years.',
  drawings: 'Money and goods taken out for personal use.',
  transfer: 'Money moving between your own accounts.',
};

function protectedMark(c) {
  if (!c.protected) return '';
  const why = `Ledgerwick uses this code for ${c.protected_reason}: it cannot be changed or deleted. The name and colour can.`;
  return html`<span class="badge badge-info" title="${why}">Used by Ledgerwick</span>`;
}

function nameCell(c) {
  return html`
    <div class="cat-name-line">
      <span class="cat-dot" style="background:${safeColour(c.colour)}" aria-hidden="true"></span>
      <button type="button" class="row-open" data-edit="${c.id}" data-focus-key="edit:${c.id}"
        title="Open this category to change it">${c.name}</button>
    </div>
    <div class="cat-meta">
      <span class="mono cat-code">${c.code}</span>
      ${protectedMark(c)}
      ${c.is_active ? '' : html`<span class="badge">Switched off</span>`}
      ${c.is_contra ? html`<span class="badge badge-violet" title="Entries here run against the kind, as refunds do.">Contra</span>` : ''}
    </div>
    ${c.protected && html`<div class="muted small cat-reason">For ${c.protected_reason}</div>`}`;
}

function countCell(c) {
  const n = Number(c.entry_count) || 0;
  if (!n) return html`<span class="muted">0</span>`;
  return html`<a href="#/entries?category_id=${c.id}" title="Show the entries in ${c.name}">${formatCount(n)}</a>`;
}

function actionsCell(c) {
  return html`
    <div class="row-actions">
      <button type="button" class="btn btn-sm" data-edit="${c.id}" data-focus-key="edit-btn:${c.id}" aria-label="Edit ${c.name}">Edit</button>
      <button type="button" class="btn btn-sm" data-toggle="${c.id}" data-focus-key="toggle:${c.id}"
        aria-label="${c.is_active ? 'Switch off' : 'Switch on'} ${c.name}">${c.is_active ? 'Switch off' : 'Switch on'}</button>
      ${!c.protected && html`
        <button type="button" class="btn btn-sm btn-ghost btn-danger-text" data-delete="${c.id}" data-focus-key="delete:${c.id}"
          aria-label="Delete ${c.name}">Delete</button>`}
    </div>`;
}

const COLUMNS = [
  { key: 'name', label: 'Category', cardTitle: true, className: 'cat-col-name', cell: nameCell },
  { key: 'entry_count', label: 'Entries', num: true, className: 'cat-col-count', cell: countCell },
  { key: 'gst_treatment', get label() { return taxName(); }, className: 'cat-col-tax', cell: (c) => labelFor(TREATMENT_LABELS, c.gst_treatment) },
  { key: 'use', label: 'Business use', num: true, className: 'cat-col-use', cell: (c) => formatPct(c.default_business_use_pct) },
  { key: 'report_group', label: 'Report group', className: 'cat-col-group', cell: (c) => c.report_group || '' },
  { key: 'actions', label: 'Actions', className: 'col-actions cat-col-actions', cardLabel: false, cell: actionsCell },
];

function matches(c, words) {
  if (!words) return true;
  const hay = `${c.name} ${c.code} ${c.report_group || ''}`.toLowerCase();
  return words.split(/\s+/).every((w) => hay.includes(w));
}

function groupsOf(list) {
  const known = KIND_ORDER.filter((k) => list.some((c) => c.kind === k));
  const others = [...new Set(list.map((c) => c.kind))].filter((k) => !KIND_ORDER.includes(k));
  return [...known, ...others].map((kind) => ({ kind, rows: list.filter((c) => c.kind === kind) }));
}

function pageView() {
  return html`
    <div class="categories-page">
      <div class="page-head">
        <div>
          <h1>Categories</h1>
          <p>What entries are filed under. Codes marked “Used by Ledgerwick” are ones it files into itself: rename and recolour them freely, but they keep their code.</p>
        </div>
        <button type="button" class="btn btn-primary" data-add>Add a category</button>
      </div>
      <div class="stack">
        <div class="cat-toolbar">
          <label class="visually-hidden" for="cat-search">Find a category</label>
          <input id="cat-search" class="input cat-search" type="search" placeholder="Find by name, code or report group" autocomplete="off">
          <span class="muted small" data-summary></span>
        </div>
        <div data-status></div>
        <div data-groups><p class="loading">Loading categories…</p></div>
      </div>
    </div>`;
}

export function mount(container) {
  render(container, pageView());
  const $ = (sel) => container.querySelector(sel);
  let all = [];
  let left = false;

  const byId = (id) => all.find((c) => String(c.id) === String(id));

  function draw() {
    const words = $('#cat-search').value.trim().toLowerCase();
    const shown = all.filter((c) => matches(c, words));
    const off = all.filter((c) => !c.is_active).length;
    $('[data-summary]').textContent = `${plural(all.length, 'category', 'categories')}${off ? `, ${formatCount(off)} switched off` : ''}`;
    const slot = $('[data-groups]');
    const focusKey = document.activeElement && slot.contains(document.activeElement)
      ? document.activeElement.getAttribute('data-focus-key') : null;
    render(slot, shown.length ? '' : html`<p class="empty card">No category matches “${words}”.</p>`);
    for (const { kind, rows } of groupsOf(shown)) {
      const section = document.createElement('section');
      section.className = 'cat-group';
      section.setAttribute('aria-labelledby', `cat-kind-${kind}`);
      render(section, html`
        <div class="cat-group-head">
          <h2 id="cat-kind-${kind}">${labelFor(KIND_LABELS, kind)} <span class="muted cat-group-count">${formatCount(rows.length)}</span></h2>
          ${KIND_NOTES[kind] && html`<p class="muted small">${KIND_NOTES[kind]}</p>`}
        </div>`);
      slot.append(section);
      const table = createTable(section, {
        columns: COLUMNS, cards: true, compact: true, caption: `${labelFor(KIND_LABELS, kind)} categories`,
        rowClass: (c) => (c.is_active ? '' : 'is-inactive'),
      });
      table.update({ rows });
    }
    if (focusKey) {
      const again = slot.querySelector(`[data-focus-key="${CSS.escape(focusKey)}"]`);
      if (again) again.focus();
    }
  }

  async function load() {
    const busy = startBusy('Loading categories…');
    try {
      const list = await api.get('/categories/editable');
      if (left) return;
      all = Array.isArray(list) ? list : [];
      render($('[data-status]'), '');
      draw();
    } catch (err) {
      if (left) return;
      showLoadProblem($('[data-status]'), 'The categories could not be loaded', err, load);
      render($('[data-groups]'), '');
    } finally {
      busy.done();
    }
  }

  async function toggle(c, button) {
    const on = !c.is_active;
    try {
      await busyButton(button, () => api.patch(`/categories/${c.id}`, { is_active: on }),
        on ? 'Switching the category on…' : 'Switching the category off…');
      await load();
      toast(on ? `${c.name} is switched on again.` : `${c.name} is switched off. Its entries stay where they are.`, { kind: 'success' });
    } catch (err) {
      toastError(err, 'Nothing was changed');
    }
  }

  async function edit(c) {
    const saved = await editCategory(c);
    if (!saved || saved.unchanged) return;
    await load();
    toast(`${saved.name} is saved.`, { kind: 'success' });
  }

  async function remove(c) {
    try {
      const done = await deleteCategory(c, all);
      if (!done) return;
      await load();
      const moved = Number(done.entries_moved) || 0;
      toast(`${c.name} is deleted${moved ? `; ${plural(moved, 'entry', 'entries')} moved` : ''}.`, { kind: 'success' });
      $('[data-add]').focus();
    } catch (err) {
      toastError(err, 'Nothing was deleted');
    }
  }

  container.addEventListener('click', async (e) => {
    const t = e.target.closest('button');
    if (!t || t.disabled) return;
    if (t.matches('[data-add]')) {
      const made = await addCategory(all);
      if (!made) return;
      await load();
      toast(`${made.name} (${made.code}) is added.`, { kind: 'success' });
      return;
    }
    const c = byId(t.dataset.edit || t.dataset.toggle || t.dataset.delete);
    if (!c) return;
    if (t.dataset.edit) await edit(c);
    else if (t.dataset.toggle) await toggle(c, t);
    else if (t.dataset.delete) await remove(c);
  });
  $('#cat-search').addEventListener('input', draw);

  load();
  return () => { left = true; };
}
