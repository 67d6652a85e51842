// The closing stock figures: one per year, as GET /api/stock lists them, and a form that
// types the chosen year's figure straight in (PUT /api/stock) for a stocktake done on paper.
//   const counts = mountCounts(element, {onSaved, onPick})
//   counts.show({fy, counts})  fy: the year the form is for; counts: the API's list
//   onSaved(count) after a figure is saved; onPick(fy) when a year in the list is opened.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { busyButton } from '../../ui/busy.js';
import { createTable } from '../../ui/table.js';
import { field, formErrorSlot, showFormError, clearFormErrors, readForm, FieldError } from '../../ui/form.js';
import { formatMoney, centsToText, parseMoneyText } from '../../ui/money.js';
import { formatDate } from '../../ui/format.js';

const METHOD_LABELS = { cost: 'At cost' };

function shell() {
  return html`
    <section class="card st-counts" aria-labelledby="st-counts-title">
      <div class="card-head"><h2 id="st-counts-title">Closing stock by year</h2></div>
      <p class="muted">The closing stock of one year is the opening stock of the next. Use the worksheet above,
        or type a figure here when the stock was counted some other way.</p>
      <form class="st-type print-hide" data-type novalidate aria-labelledby="st-type-title">
        <h3 id="st-type-title" data-type-title>Type the closing stock</h3>
        ${formErrorSlot()}
        <div class="form-grid" data-type-fields></div>
        <div class="row"><button type="submit" class="btn">Save closing stock</button></div>
      </form>
      <div data-list></div>
    </section>`;
}

function typeFields(count) {
  return html`
    ${field({
      name: 'value', label: 'Closing stock at cost', required: true, value: count ? centsToText(count.value_cents) : '',
      placeholder: '0.00', attrs: { inputmode: 'decimal', autocomplete: 'off' },
    })}
    ${field({
      name: 'as_at', label: 'Counted on', type: 'date', value: count ? count.as_at || '' : '',
      hint: "Leave empty to use the year's last day.",
    })}
    ${field({ name: 'notes', label: 'Notes', value: count ? count.notes || '' : '', className: 'st-f-wide', attrs: { maxlength: 400 } })}`;
}

function readValue(text) {
  const value = parseMoneyText(text);
  if (value === null) throw new FieldError('value', 'Type the closing stock, such as 1250.00 (0 is fine).');
  if (Number.isNaN(value)) throw new FieldError('value', 'Type the closing stock as a number, such as 1250.00.');
  return value;
}

export function mountCounts(root, { onSaved, onPick }) {
  render(root, shell());
  const $ = (sel) => root.querySelector(sel);
  const form = $('[data-type]');
  let fy = '';
  let current = null;

  const table = createTable($('[data-list]'), {
    columns: [
      {
        key: 'fy', label: 'Year', cardTitle: true,
        cell: (c) => (c.fy === fy
          ? html`<strong>${c.fy}</strong> <span class="muted small">shown above</span>`
          : html`<button type="button" class="row-open" data-pick-year="${c.fy}" title="Open the stocktake of ${c.fy}">${c.fy}</button>`),
      },
      { key: 'value', label: 'Closing stock', num: true, cell: (c) => formatMoney(c.value_cents) },
      { key: 'as_at', label: 'Counted on', cell: (c) => formatDate(c.as_at) },
      { key: 'method', label: 'Valued', cell: (c) => METHOD_LABELS[c.method] || c.method || '' },
      { key: 'notes', label: 'Notes', className: 'st-c-text', cell: (c) => c.notes || '' },
      { key: 'updated', label: 'Last changed', cell: (c) => formatDate(String(c.updated_at || '').slice(0, 10)) },
    ],
    rowKey: (c) => c.fy,
    cards: true,
    compact: true,
    caption: 'Closing stock by year',
    rowClass: (c) => (c.fy === fy ? 'st-this-year' : ''),
  });

  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const button = form.querySelector('[type="submit"]');
    if (button.disabled) return;
    clearFormErrors(form);
    const v = readForm(form);
    try {
      const saved = await busyButton(button, () => api.put('/stock', {
        fy,
        value_dollars: readValue(v.value),
        as_at: v.as_at || undefined,
        method: current && current.method ? current.method : undefined,
        notes: v.notes.trim() || undefined,
      }), 'Saving the closing stock…');
      await onSaved(saved);
    } catch (err) {
      showFormError(form, err);
    }
  });
  root.addEventListener('click', (e) => {
    const t = e.target.closest('[data-pick-year]');
    if (t) onPick(t.dataset.pickYear);
  });

  return {
    show({ fy: year, counts }) {
      const list = Array.isArray(counts) ? counts : [];
      const changedYear = year !== fy;
      fy = year;
      current = list.find((c) => c.fy === fy) || null;
      $('[data-type-title]').textContent = `Type the closing stock for ${fy}`;
      if (changedYear || !form.contains(document.activeElement)) {
        render($('[data-type-fields]'), typeFields(current));
        clearFormErrors(form);
      }
      table.update({ rows: list, empty: 'No closing stock is saved for any year yet.' });
    },
  };
}
