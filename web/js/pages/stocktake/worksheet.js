// The worksheet of one year: a line per kind of stock with its count, unit, cost each and
// the line total the API works out (GET /api/stock/worksheet gives the lines; this part
// writes them with POST, PATCH and DELETE /api/stock/worksheet).
//   const sheet = mountWorksheet(element, {onChanged})
//   sheet.show(worksheet)   draws the API's worksheet record
//   onChanged() is called after every write and resolves once the fresh worksheet is drawn.
// A line is changed in place: Edit turns its row into boxes, Enter saves, Escape puts it back.
// A deleted line can be brought back with Undo (it is added again, at the end of the list).

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { busyButton, withBusy } from '../../ui/busy.js';
import { createTable } from '../../ui/table.js';
import { field, formErrorSlot, showFormError, clearFormErrors, readForm, FieldError } from '../../ui/form.js';
import { formatMoney } from '../../ui/money.js';
import { toastError } from '../../ui/toast.js';
import { costPlaces, costText, formatCost, readCost, readCount, formatCount } from './numbers.js';

const blank = (v) => (v === null || v === undefined ? '' : String(v));
const orNull = (text) => (String(text ?? '').trim() === '' ? null : String(text).trim());

function shell() {
  return html`
    <section class="card st-sheet" aria-labelledby="st-sheet-title">
      <div class="card-head">
        <h2 id="st-sheet-title">Worksheet</h2>
        <span class="muted" data-line-count></span>
      </div>
      <p class="muted">A line per kind of stock on the shelf: how many, in what unit, and what each cost you.
        Stock is counted at what you paid, never at what it might sell for.</p>
      <div class="st-notice" data-notice role="status" aria-live="polite"></div>
      <div class="callout callout-error" data-line-error role="alert" tabindex="-1" hidden></div>
      <div data-table></div>
      <form class="st-add print-hide" data-add novalidate aria-labelledby="st-add-title">
        <h3 id="st-add-title">Add a line</h3>
        <div class="st-suggest" data-suggest></div>
        ${formErrorSlot()}
        <div class="form-grid st-add-grid" data-add-fields></div>
        <div class="row">
          <button type="submit" class="btn btn-primary">Add line</button>
          <span class="muted small">Enter adds the line; Escape clears the boxes.</span>
        </div>
      </form>
      <datalist id="st-units"></datalist>
      <datalist id="st-descriptions"></datalist>
    </section>`;
}

function addFields(places) {
  return html`
    ${field({ name: 'description', label: 'What it is', required: true, className: 'st-f-desc', placeholder: 'Loose brick, sorted',
      attrs: { list: 'st-descriptions', autocomplete: 'off', maxlength: 400 } })}
    ${field({ name: 'quantity', label: 'Count', placeholder: '0', attrs: { inputmode: 'decimal', autocomplete: 'off' } })}
    ${field({ name: 'unit', label: 'Unit', placeholder: 'kg', attrs: { list: 'st-units', autocomplete: 'off', maxlength: 40 } })}
    ${field({ name: 'cost', label: 'Cost each', placeholder: places === 3 ? '0.000' : '0.00', attrs: { inputmode: 'decimal', autocomplete: 'off' } })}
    ${field({ name: 'basis', label: 'How the cost was worked out', placeholder: 'Average paid per kg', className: 'st-f-wide',
      attrs: { autocomplete: 'off', maxlength: 400 } })}
    ${field({ name: 'notes', label: 'Notes', className: 'st-f-wide', attrs: { autocomplete: 'off', maxlength: 400 } })}`;
}

export function mountWorksheet(root, { onChanged }) {
  render(root, shell());
  const $ = (sel) => root.querySelector(sel);
  const form = $('[data-add]');
  let sheet = null;
  let editing = null; // {id, places}
  let saving = false;
  let table = null;
  let addPlaces = 0;
  let lastDeleted = null; // the line Undo would bring back

  const threeDecimals = () => Boolean(sheet && sheet.three_decimals);
  const placesOf = (row) => costPlaces(row.unit_cost_mills, threeDecimals());
  const isEditing = (row) => Boolean(editing && editing.id === row.id);

  // ---------- The table ----------

  function box(row, part, label, value, attrs = '') {
    return html`<input class="input st-in st-in-${part}" data-part="${part}" data-focus-key="${part}:${row.id}"
      aria-label="${label}" value="${value}" autocomplete="off"${attrs}>`;
  }

  const decimal = html` inputmode="decimal"`;
  const COLUMNS = [
    {
      key: 'description', label: 'What it is', cardTitle: true, className: 'st-c-desc',
      cell: (r) => (isEditing(r) ? box(r, 'description', 'What it is', r.description, html` maxlength="400"`) : r.description),
    },
    {
      key: 'quantity', label: 'Count', num: true,
      cell: (r) => (isEditing(r) ? box(r, 'quantity', 'Count', blank(r.quantity), decimal) : formatCount(r.quantity)),
    },
    {
      key: 'unit', label: 'Unit',
      cell: (r) => (isEditing(r) ? box(r, 'unit', 'Unit', blank(r.unit), html` list="st-units" maxlength="40"`) : blank(r.unit)),
    },
    {
      key: 'cost', label: 'Cost each', num: true,
      cell: (r) => (isEditing(r)
        ? box(r, 'cost', 'Cost each', costText(r.unit_cost_mills, editing.places), decimal)
        : formatCost(r.unit_cost_mills, placesOf(r))),
    },
    {
      key: 'basis', label: 'Basis', className: 'st-c-text',
      cell: (r) => (isEditing(r) ? box(r, 'basis', 'How the cost was worked out', blank(r.basis), html` maxlength="400"`) : blank(r.basis)),
    },
    {
      key: 'notes', label: 'Notes', className: 'st-c-text',
      cell: (r) => (isEditing(r) ? box(r, 'notes', 'Notes', blank(r.notes), html` maxlength="400"`) : html`<span class="muted">${blank(r.notes)}</span>`),
    },
    { key: 'total', label: 'Line total', num: true, className: 'st-c-total', cell: (r) => formatMoney(r.total_cents) },
    { key: 'actions', label: 'Actions', className: 'col-actions', cardLabel: false, cell: actions },
  ];

  function actions(r) {
    if (isEditing(r)) {
      return html`
        <div class="row-actions">
          <button type="button" class="btn btn-sm btn-primary" data-save="${r.id}">Save</button>
          <button type="button" class="btn btn-sm" data-cancel="${r.id}">Cancel</button>
        </div>`;
    }
    const off = editing ? html` disabled` : '';
    return html`
      <div class="row-actions">
        <button type="button" class="btn btn-sm" data-edit="${r.id}" data-focus-key="edit:${r.id}"
          aria-label="Change ${r.description}"${off}>Edit</button>
        <button type="button" class="btn btn-sm btn-ghost btn-danger-text" data-delete="${r.id}" data-focus-key="delete:${r.id}"
          aria-label="Delete ${r.description}"${off}>Delete</button>
      </div>`;
  }

  function draw() {
    if (!table) {
      table = createTable($('[data-table]'), {
        columns: COLUMNS, cards: true, compact: true, caption: 'Worksheet lines',
        rowClass: (r) => (isEditing(r) ? 'is-editing' : ''),
      });
    }
    table.update({ rows: sheet ? sheet.lines || [] : [], empty: 'No lines yet. Add one below, or carry last year\'s lines forward.' });
  }

  function focusOn(selector) {
    const el = root.querySelector(selector);
    if (el) el.focus();
  }

  // ---------- Messages ----------

  function lineError(error) {
    const slot = $('[data-line-error]');
    for (const el of root.querySelectorAll('.st-in[aria-invalid]')) el.removeAttribute('aria-invalid');
    if (!error) { slot.hidden = true; slot.textContent = ''; return; }
    slot.textContent = error.message;
    slot.hidden = false;
    const part = error instanceof FieldError ? root.querySelector(`.st-in[data-part="${error.field}"]`) : null;
    if (part) { part.setAttribute('aria-invalid', 'true'); part.focus(); } else slot.focus();
  }

  // notice: {text, undo: the deleted line, or null}
  function notice(n) {
    render($('[data-notice]'), n ? html`
      <div class="callout ${n.undo ? '' : 'callout-ok'} st-notice-box">
        <span>${n.text}</span>
        ${n.undo && html`<button type="button" class="btn btn-sm" data-undo>Undo</button>`}
      </div>` : '');
    lastDeleted = n && n.undo ? n.undo : null;
  }

  // ---------- Changing a line ----------

  function startEdit(id) {
    const row = (sheet.lines || []).find((l) => String(l.id) === String(id));
    if (!row) return;
    editing = { id: row.id, places: placesOf(row) };
    lineError(null);
    draw();
    const first = root.querySelector(`.st-in[data-part="description"]`);
    if (first) { first.focus(); first.select(); }
  }

  function stopEdit() {
    const id = editing && editing.id;
    editing = null;
    lineError(null);
    draw();
    if (id !== null) focusOn(`[data-edit="${id}"]`);
  }

  // Only what changed is sent; an emptied unit, basis or note is cleared.
  function patchFor(row, tr) {
    const value = (part) => tr.querySelector(`.st-in[data-part="${part}"]`).value;
    const patch = {};
    const description = value('description').trim();
    if (description !== row.description) patch.description = description;
    const quantity = readCount(value('quantity'));
    if ((quantity ?? 0) !== Number(row.quantity ?? 0)) patch.quantity = quantity ?? 0;
    for (const part of ['unit', 'basis', 'notes']) {
      if (orNull(value(part)) !== orNull(row[part])) patch[part] = orNull(value(part));
    }
    const cost = value('cost');
    if (cost.trim() !== costText(row.unit_cost_mills, editing.places)) patch.unit_cost_dollars = readCost(cost, editing.places);
    return patch;
  }

  async function saveEdit(button) {
    if (!editing || saving) return;
    const row = (sheet.lines || []).find((l) => l.id === editing.id);
    const tr = row && root.querySelector(`tr[data-key="${row.id}"]`);
    if (!tr) { stopEdit(); return; }
    try {
      const patch = patchFor(row, tr);
      if (Object.keys(patch).length) {
        saving = true;
        await busyButton(button || tr.querySelector('[data-save]'),
          () => api.patch(`/stock/worksheet/${row.id}`, patch), 'Saving the line…').finally(() => { saving = false; });
      }
      editing = null;
      lineError(null);
      notice(Object.keys(patch).length ? { text: `"${patch.description || row.description}" is saved.` } : null);
      await onChanged();
      focusOn(`[data-edit="${row.id}"]`);
    } catch (err) {
      lineError(err);
    }
  }

  // ---------- Deleting, and bringing a line back ----------

  async function remove(id) {
    const row = (sheet.lines || []).find((l) => String(l.id) === String(id));
    if (!row) return;
    try {
      await withBusy('Deleting the line…', () => api.del(`/stock/worksheet/${row.id}`));
    } catch (err) {
      toastError(err, 'The line was not deleted');
      return;
    }
    notice({ text: `"${row.description}" is deleted from the worksheet.`, undo: row });
    await onChanged();
    focusOn('[data-undo]');
  }

  async function undo(button) {
    const row = lastDeleted;
    if (!row) return;
    try {
      const back = await busyButton(button, () => api.post('/stock/worksheet', {
        fy: row.fy || sheet.fy,
        description: row.description,
        quantity: Number(row.quantity ?? 0),
        unit: orNull(row.unit) ?? undefined,
        unit_cost_dollars: Number(costText(row.unit_cost_mills, 3)),
        basis: orNull(row.basis) ?? undefined,
        notes: orNull(row.notes) ?? undefined,
      }), 'Putting the line back…');
      notice({ text: `"${row.description}" is back on the worksheet, at the end of the list.` });
      await onChanged();
      focusOn(back && back.id !== undefined ? `[data-edit="${back.id}"]` : '#st-add-title');
    } catch (err) {
      toastError(err, 'The line could not be put back');
    }
  }

  // ---------- Adding a line ----------

  function drawAddForm() {
    const places = costPlaces(0, threeDecimals());
    if (places !== addPlaces) {
      const kept = addPlaces ? readForm(form) : null;
      render($('[data-add-fields]'), addFields(places));
      if (kept) for (const [name, value] of Object.entries(kept)) form.elements.namedItem(name).value = value;
      addPlaces = places;
    }
    const have = new Set((sheet.lines || []).map((l) => l.description.trim().toLowerCase()));
    const offered = (sheet.suggested || []).filter((s) => !have.has(String(s.description).toLowerCase()));
    render($('[data-suggest]'), offered.length ? html`
      <span class="muted small" id="st-suggest-label">Suggested lines:</span>
      <ul class="st-chips" aria-labelledby="st-suggest-label">
        ${offered.map((s) => html`<li><button type="button" class="btn btn-sm st-chip" data-suggest-line="${s.description}"
          data-suggest-unit="${blank(s.unit)}">${s.description}${s.unit ? html` <span class="muted">(${s.unit})</span>` : ''}</button></li>`)}
      </ul>` : '');
    render($('#st-units'), (sheet.units || []).map((u) => html`<option value="${u}"></option>`));
    render($('#st-descriptions'), (sheet.suggested || []).map((s) => html`<option value="${s.description}"></option>`));
  }

  function suggest(description, unit) {
    form.elements.namedItem('description').value = description;
    if (unit && !form.elements.namedItem('unit').value.trim()) form.elements.namedItem('unit').value = unit;
    form.elements.namedItem('quantity').focus();
  }

  async function add(e) {
    e.preventDefault();
    const button = form.querySelector('[type="submit"]');
    if (button.disabled) return;
    clearFormErrors(form);
    const v = readForm(form);
    try {
      const body = {
        fy: sheet.fy,
        description: v.description,
        quantity: readCount(v.quantity) ?? undefined,
        unit: orNull(v.unit) ?? undefined,
        unit_cost_dollars: readCost(v.cost, addPlaces) ?? undefined,
        basis: orNull(v.basis) ?? undefined,
        notes: orNull(v.notes) ?? undefined,
      };
      await busyButton(button, () => api.post('/stock/worksheet', body), 'Adding the line…');
      form.reset();
      notice({ text: `"${v.description.trim()}" is added.` });
      await onChanged();
      form.elements.namedItem('description').focus();
    } catch (err) {
      showFormError(form, err);
    }
  }

  form.addEventListener('submit', add);
  form.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    form.reset();
    clearFormErrors(form);
  });
  form.addEventListener('change', (e) => {
    if (e.target.name !== 'description') return;
    const hit = (sheet.suggested || []).find((s) => s.description === e.target.value);
    if (hit && hit.unit && !form.elements.namedItem('unit').value.trim()) form.elements.namedItem('unit').value = hit.unit;
  });

  root.addEventListener('keydown', (e) => {
    if (!editing || !e.target.matches('.st-in')) return;
    if (e.key === 'Enter') { e.preventDefault(); saveEdit(null); }
    else if (e.key === 'Escape') { e.preventDefault(); stopEdit(); }
  });
  root.addEventListener('click', (e) => {
    const t = e.target.closest('button');
    if (!t || t.disabled) return;
    if (t.dataset.edit) startEdit(t.dataset.edit);
    else if (t.dataset.cancel) stopEdit();
    else if (t.dataset.save) saveEdit(t);
    else if (t.dataset.delete) remove(t.dataset.delete);
    else if (t.matches('[data-undo]')) undo(t);
    else if (t.dataset.suggestLine) suggest(t.dataset.suggestLine, t.dataset.suggestUnit);
  });

  return {
    show(next) {
      if (sheet && next.fy !== sheet.fy) { editing = null; notice(null); form.reset(); clearFormErrors(form); }
      sheet = next;
      if (editing && !(sheet.lines || []).some((l) => l.id === editing.id)) editing = null;
      const n = (sheet.lines || []).length;
      $('[data-line-count]').textContent = n === 1 ? '1 line' : `${n} lines`;
      draw();
      drawAddForm();
    },
  };
}
