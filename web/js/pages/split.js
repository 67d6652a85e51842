// Splitting an entry: one purchase shared out over lines, each with its own category, tax and
// business use (GET and POST /api/transactions/{id}/split). Save is offered only once the
// lines add up to the purchase exactly; a purchase already split can be merged back into one
// entry. Totals and tax come from the API; this screen only adds up the amounts typed, in cents.

import { api } from '../api.js';
import { html, render } from '../ui/html.js';
import { toastError } from '../ui/toast.js';
import { toastUndo } from '../ui/undo.js';
import { confirmDialog } from '../ui/dialog.js';
import { busyButton } from '../ui/busy.js';
import { field, formErrorSlot, showFormError, clearFormErrors } from '../ui/form.js';
import { formatMoney, centsToText, parseMoneyText } from '../ui/money.js';
import { categoryOptions } from './entries/lookups.js';
import { enhanceCategorySelect } from '../ui/category-picker.js';
import { formatDate, formatPct, statusBadge } from '../ui/format.js';

const SPENDING_KINDS = ['cogs', 'asset', 'expense', 'drawings'];
const MAX_LINES = 30;
// The API's own sentences for an entry that cannot be split, shown before anything is typed.
const CANNOT_SPLIT = {
  income: 'Only money going out can be split across categories.',
  order: 'Marketplace orders already arrive split into goods, postage and fees.',
  void: 'A voided entry cannot be split.',
};

// Cents from a typed amount: null when blank, NaN when unreadable.
function textToCents(text) {
  const value = parseMoneyText(text);
  if (value === null || Number.isNaN(value)) return value;
  return Math.round(Number((value * 100).toFixed(4)));
}

// A tax's name inside a sentence: "GST" stays as it is, "Sales tax" becomes "sales tax".
function midSentence(name) {
  return name === name.toUpperCase() ? name : name.toLowerCase();
}

const blankIfNull = (v) => (v === null || v === undefined ? '' : String(v));

// A line as the screen keeps it: what is in each box, as text. A tax or business use that came
// from the books is "loaded"; it gives way to the worked-out figure once the line changes.
function lineFromView(l, key) {
  return {
    key,
    category: blankIfNull(l.category_id),
    amount: centsToText(l.amount_cents),
    tax: l.gst_cents === null || l.gst_cents === undefined ? '' : centsToText(l.gst_cents),
    use: blankIfNull(l.business_use_pct),
    description: l.description || '',
    taxLoaded: true,
    useLoaded: true,
  };
}

// What the API is sent for a line. Anything unreadable goes as typed, so that the refusal
// the person sees is the API's own sentence naming the line.
function linePayload(l) {
  const cents = textToCents(l.amount);
  const tax = textToCents(l.tax);
  const use = l.use.trim() === '' ? null : Number(l.use.trim());
  return {
    category_id: l.category === '' ? null : Number(l.category),
    amount_cents: Number.isFinite(cents) ? cents : null,
    gst_cents: tax === null || Number.isFinite(tax) ? tax : l.tax,
    description: l.description.trim() || null,
    business_use_pct: use === null || Number.isFinite(use) ? use : l.use,
  };
}

function shell() {
  return html`
    <div class="split-page">
      <div class="page-head">
        <div>
          <h1>Split an entry</h1>
          <p>Share one purchase across categories. The lines must add up to the purchase exactly.</p>
        </div>
        <a class="btn" href="#/entries">Back to entries</a>
      </div>
      <div class="stack">
        <div data-summary></div>
        <div data-editor><p class="loading">Loading the entry…</p></div>
      </div>
    </div>`;
}

// `refusal`: why the entry cannot be split; it is then shown with its own signed amount.
function summaryCard(entry, view, taxName, refusal) {
  const count = view.lines.length;
  return html`
    <section class="card split-summary" aria-labelledby="split-summary-title">
      <div class="card-head">
        <h2 id="split-summary-title">${view.description || entry.description}</h2>
        <div class="row">
          ${statusBadge(entry.status)}
          ${view.group ? html`<span class="badge badge-info">Split into ${count} lines</span>` : ''}
        </div>
      </div>
      <dl class="facts">
        <dt>Date</dt><dd>${formatDate(view.txn_date)}</dd>
        <dt>${refusal ? 'Amount' : 'Purchase'}</dt><dd class="split-total">${formatMoney(refusal ? entry.amount_cents : view.total_cents)}</dd>
        <dt>${taxName} in it</dt><dd>${formatMoney(view.tax_cents)}</dd>
        ${entry.account_name ? html`<dt>Account</dt><dd>${entry.account_name}</dd>` : ''}
        ${entry.contact_name ? html`<dt>Supplier</dt><dd>${entry.contact_name}</dd>` : ''}
        ${entry.reference ? html`<dt>Reference</dt><dd>${entry.reference}</dd>` : ''}
        <dt>Receipt</dt><dd>${entry.receipt_original_name || (view.receipt_id ? `Receipt ${view.receipt_id}` : 'None yet')}${entry.receipt_original_name || view.receipt_id ? html`<div class="muted small">Every line keeps this receipt.</div>` : ''}</dd>
      </dl>
    </section>`;
}

function lineMarkup(l, index, state) {
  const n = index + 1;
  const chosen = state.categories.find((c) => String(c.id) === l.category);
  const usual = chosen && chosen.default_business_use_pct !== null ? formatPct(chosen.default_business_use_pct) : '';
  const only = state.lines.length === 1;
  return html`
    <fieldset class="split-line" data-line="${l.key}">
      <legend class="split-line-no">Line ${n}</legend>
      ${field({
        name: `category-${l.key}`, label: 'Category', type: 'select', value: l.category, className: 'split-cat',
        options: [{ value: '', label: 'Choose a category' }, ...state.categoryChoices], attrs: { 'data-part': 'category' },
      })}
      ${field({
        name: `amount-${l.key}`, label: 'Amount', value: l.amount, className: 'split-money', placeholder: '0.00',
        attrs: { inputmode: 'decimal', autocomplete: 'off', 'data-part': 'amount' },
      })}
      ${field({
        name: `tax-${l.key}`, label: state.taxName, value: l.tax, className: 'split-money', placeholder: 'Worked out',
        attrs: { inputmode: 'decimal', autocomplete: 'off', 'data-part': 'tax' },
      })}
      ${field({
        name: `use-${l.key}`, label: 'Business use %', value: l.use, className: 'split-use',
        placeholder: usual ? `Usual ${usual}` : 'Usual', attrs: { inputmode: 'decimal', autocomplete: 'off', 'data-part': 'use' },
      })}
      ${field({
        name: `description-${l.key}`, label: 'Description', value: l.description, className: 'split-desc',
        placeholder: 'As the entry', attrs: { maxlength: 400, autocomplete: 'off', 'data-part': 'description' },
      })}
      <div class="split-line-end">
        <button type="button" class="btn btn-sm btn-ghost" data-remove="${l.key}"${only ? ' disabled' : ''}
          aria-label="Remove line ${n}">Remove</button>
      </div>
    </fieldset>`;
}

function editorMarkup(state) {
  const full = state.lines.length >= MAX_LINES;
  return html`
    <form class="card split-editor" novalidate aria-labelledby="split-lines-title">
      <div class="card-head">
        <h2 id="split-lines-title">Lines</h2>
        ${state.view.group ? html`<button type="button" class="btn btn-sm" data-merge>Merge back into one entry</button>` : ''}
      </div>
      ${formErrorSlot()}
      <p class="muted small">Leave ${midSentence(state.taxName)} empty to have it worked out for the category, and business use empty for the category's usual share.</p>
      <div class="split-lines" data-lines>${state.lines.map((l, i) => lineMarkup(l, i, state))}</div>
      <div class="row split-add">
        <button type="button" class="btn btn-sm" data-add${full ? ' disabled' : ''}>Add a line</button>
        ${full ? html`<span class="muted small">A purchase can be split into at most 30 lines.</span>` : ''}
      </div>
      <div class="split-foot">
        <div class="split-remainder" data-remainder aria-live="polite"></div>
        <button type="submit" class="btn btn-primary" data-save disabled>Save the split</button>
      </div>
    </form>`;
}

// What is left to share out, in cents; an amount that cannot be read counts as nothing.
function remainder(state) {
  return state.lines.reduce((left, l) => {
    const cents = textToCents(l.amount);
    return Number.isFinite(cents) ? left - cents : left;
  }, state.view.total_cents);
}

function paintRemainder(state, form) {
  const left = remainder(state);
  const shared = state.view.total_cents - left;
  const slot = form.querySelector('[data-remainder]');
  const status = left === 0
    ? html`<strong class="split-even">Shared out exactly</strong>`
    : left > 0
      ? html`<strong class="split-short">Still to share out: ${formatMoney(left)}</strong>`
      : html`<strong class="split-over">Too much: ${formatMoney(-left)}</strong>`;
  render(slot, html`${status}<span class="muted">Lines ${formatMoney(shared)} of ${formatMoney(state.view.total_cents)}</span>`);
  form.querySelector('[data-save]').disabled = left !== 0 || state.lines.length === 0;
}

// The line a refusal names ("Line 2 …", "… for line 2."), marked and given the focus.
function pointAtLine(form, message) {
  const m = /\b[Ll]ine (\d+)\b/.exec(message || '');
  const fieldset = m ? form.querySelectorAll('.split-line')[Number(m[1]) - 1] : null;
  if (!fieldset) return;
  fieldset.classList.add('is-refused');
  const first = fieldset.querySelector('select, input');
  if (first) first.focus();
}

export async function mount(container, { params }) {
  render(container, shell());
  const summarySlot = container.querySelector('[data-summary]');
  const editorSlot = container.querySelector('[data-editor]');
  const state = { view: null, entry: null, categories: [], categoryChoices: [], lines: [], nextKey: 1, taxName: 'Sales tax' };

  const failed = (err) => render(editorSlot, html`
    <div class="callout callout-error" role="alert"><p>${err && err.message ? err.message : String(err)}</p>
    <p><a href="#/entries">Back to entries</a></p></div>`);

  function takeView(view) {
    state.view = view;
    state.lines = view.lines.map((l) => lineFromView(l, state.nextKey++));
    const used = new Set(state.lines.map((l) => l.category));
    const offered = state.categories.filter((c) => used.has(String(c.id))
      || (c.is_active && !c.is_contra && SPENDING_KINDS.includes(c.kind)));
    state.categoryChoices = categoryOptions(offered, { includeInactive: true });
    if (`#/entries/${view.first_id}/split` !== location.hash) history.replaceState(null, '', `#/entries/${view.first_id}/split`);
  }

  function cannotSplit(entry) {
    if (entry.status === 'void') return CANNOT_SPLIT.void;
    if (entry.order_id !== null && entry.order_id !== undefined) return CANNOT_SPLIT.order;
    if (Number(entry.amount_cents) >= 0) return CANNOT_SPLIT.income;
    return '';
  }

  function draw(focusSelector) {
    const refusal = cannotSplit(state.entry);
    render(summarySlot, summaryCard(state.entry, state.view, state.taxName, refusal));
    if (refusal) {
      render(editorSlot, html`<div class="callout callout-warn" role="status"><p>${refusal}</p></div>`);
      return;
    }
    render(editorSlot, editorMarkup(state));
    const form = editorSlot.querySelector('form');
    for (const select of form.querySelectorAll('select[data-part="category"]')) enhanceCategorySelect(select, { categories: state.categories });
    paintRemainder(state, form);
    if (focusSelector) {
      const target = form.querySelector(focusSelector);
      if (target) target.focus();
    }
  }

  async function load(id) {
    const view = await api.get(`/transactions/${encodeURIComponent(id)}/split`);
    const [entry, categories, settings] = await Promise.allSettled([
      api.get(`/transactions/${view.first_id}`),
      api.get('/categories', { active_only: false }),
      api.get('/settings'),
    ]);
    if (entry.status !== 'fulfilled') throw entry.reason;
    if (categories.status !== 'fulfilled') throw categories.reason;
    state.entry = entry.value;
    state.categories = Array.isArray(categories.value) ? categories.value : [];
    const taxName = settings.status === 'fulfilled' && settings.value ? String(settings.value.tax_name || '').trim() : '';
    if (taxName) state.taxName = taxName === taxName.toUpperCase() ? taxName : taxName[0].toUpperCase() + taxName.slice(1);
    takeView(view);
  }

  async function save(form, lines, done) {
    clearFormErrors(form);
    try {
      const view = await api.post(`/transactions/${state.view.first_id}/split`, { lines });
      state.entry = await api.get(`/transactions/${view.first_id}`);
      takeView(view);
      draw('[data-save], [data-add]');
      toastUndo(done, view.undo_id, { onUndone: reread });
    } catch (err) {
      if (!form.isConnected) { toastError(err); return; }
      showFormError(form, err);
      pointAtLine(form, err && err.message);
    }
  }

  function lineOf(el) {
    const box = el.closest('[data-line]');
    return box ? state.lines.find((l) => String(l.key) === box.dataset.line) : null;
  }

  // Typing changes the line it belongs to; a new amount or category lets a loaded tax (and a
  // new category a loaded business use) give way to what Ledgerwick works out.
  function typed(e) {
    const part = e.target.dataset.part;
    const line = part ? lineOf(e.target) : null;
    if (!line) return;
    const box = e.target.closest('[data-line]');
    line[part] = e.target.value;
    if (part === 'tax') line.taxLoaded = false;
    if (part === 'use') line.useLoaded = false;
    if ((part === 'amount' || part === 'category') && line.taxLoaded) {
      line.taxLoaded = false;
      line.tax = '';
      box.querySelector('[data-part="tax"]').value = '';
    }
    if (part === 'category') {
      if (line.useLoaded) { line.useLoaded = false; line.use = ''; box.querySelector('[data-part="use"]').value = ''; }
      const chosen = state.categories.find((c) => String(c.id) === line.category);
      const usual = chosen && chosen.default_business_use_pct !== null ? formatPct(chosen.default_business_use_pct) : '';
      box.querySelector('[data-part="use"]').placeholder = usual ? `Usual ${usual}` : 'Usual';
    }
    box.classList.remove('is-refused');
    paintRemainder(state, e.target.form);
  }

  async function clicked(e) {
    const form = e.target.form || e.target.closest('form');
    if (e.target.closest('[data-add]')) {
      const left = remainder(state);
      const line = lineFromView({ amount_cents: left > 0 ? left : null }, state.nextKey++);
      Object.assign(line, { category: '', description: '', use: '', taxLoaded: false, useLoaded: false });
      state.lines.push(line);
      draw(`[data-line="${line.key}"] select`);
      return;
    }
    const remove = e.target.closest('[data-remove]');
    if (remove) {
      const index = state.lines.findIndex((l) => String(l.key) === remove.dataset.remove);
      if (index < 0 || state.lines.length === 1) return;
      state.lines.splice(index, 1);
      const next = state.lines[Math.min(index, state.lines.length - 1)];
      draw(`[data-line="${next.key}"] select`);
      return;
    }
    const merge = e.target.closest('[data-merge]');
    if (merge) await mergeBack(form, merge);
  }

  async function mergeBack(form, button) {
    const first = state.view.lines[0];
    const category = state.categories.find((c) => String(c.id) === String(first.category_id));
    const ok = await confirmDialog({
      title: 'Merge back into one entry',
      message: `The ${state.view.lines.length} lines become one entry of ${formatMoney(state.view.total_cents)}`
        + `${category ? ` in ${category.name}` : ''}, keeping the first line's business use. The other lines are deleted.`,
      confirmLabel: 'Merge back',
      danger: true,
    });
    if (!ok) return;
    const line = {
      category_id: first.category_id,
      amount_cents: state.view.total_cents,
      gst_cents: state.view.tax_cents,
      description: null,
      business_use_pct: first.business_use_pct,
    };
    await busyButton(button, () => save(form, [line], 'Merged back into one entry.'), 'Merging…');
  }

  // After an undo the purchase is read again, as it now stands.
  async function reread() {
    try {
      await load(params.id);
      draw();
    } catch (err) {
      failed(err);
    }
  }

  async function submitted(e) {
    e.preventDefault();
    const form = e.target;
    const button = form.querySelector('[data-save]');
    if (button.disabled) return;
    const lines = state.lines.map(linePayload);
    await busyButton(button, () => save(form, lines, 'The split is saved.'), 'Saving the split…');
  }

  editorSlot.addEventListener('input', typed);
  editorSlot.addEventListener('change', typed);
  editorSlot.addEventListener('click', clicked);
  editorSlot.addEventListener('submit', submitted);

  try {
    await load(params.id);
    draw();
  } catch (err) {
    failed(err);
  }
}
