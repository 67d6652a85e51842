// One receipt under review: the picture beside the fields read from it. Enter approves it
// (POST /api/receipts/{id}/approve), which writes the entry and files the document.
//   openReview(slot, row, {lookups, position, onApproved, onAttached, onDiscard, onMove, onClose})
//     draws the view into `slot` and answers {row, update(row), stop()}:
//       update(row)  takes a fresher copy of the same receipt (its reading finished): the
//                    state line changes, and the fields the person has not touched take the
//                    values read
//     position: {index, count} in the queue, for "2 of 5" and the previous/next buttons
//     onApproved(reply), onAttached(reply), onDiscard(row), onMove(step), onClose()

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { field, formErrorSlot, readForm, showFormError, clearFormErrors, clearFieldError, FieldError } from '../../ui/form.js';
import { busyButton } from '../../ui/busy.js';
import { enhanceCategorySelect } from '../../ui/category-picker.js';
import { centsToText, parseMoneyText, formatMoney } from '../../ui/money.js';
import { formatDateTime, formatPct } from '../../ui/format.js';
import { taxName } from '../../ui/voice.js';
import { categoryOptions, accountOptions } from '../entries/lookups.js';
import { viewerView, wireViewer } from './viewer.js';
import { attachDialog } from './attach.js';
import { readingState, stateBadge, receiptTitle } from './words.js';

// The values read from a receipt, as the form's text.
function readValues(row) {
  return {
    txn_date: row.doc_date || '',
    description: row.vendor || '',
    amount_dollars: centsToText(row.total_cents),
    gst_dollars: centsToText(row.gst_cents),
    reference: row.reference || '',
    category_id: row.suggested_category_id ? String(row.suggested_category_id) : '',
  };
}

function stateLine(row) {
  const s = readingState(row);
  let text = '';
  if (row.ocr_status === 'pending' || row.ocr_status === 'running') text = 'The fields fill in by themselves when the reading is done. You can type them now if you prefer.';
  else if (row.ocr_status === 'done') text = row.confidence !== null && row.confidence !== undefined ? `Read with ${formatPct(Math.round(Number(row.confidence) * 100))} confidence. Check each field against the picture.` : 'Check each field against the picture.';
  else if (row.ocr_status === 'skipped') text = 'It was not read (no reader key is set, or it was attached without reading). Type its details from the picture.';
  return html`
    <div class="rc-state${s.busy ? ' is-busy' : ''}" data-state>
      ${stateBadge(row)}${s.busy ? html`<span class="spinner" aria-hidden="true"></span>` : ''}
      <span class="muted">${text}</span>
    </div>
    ${row.ocr_status === 'failed' && html`
      <div class="callout callout-warn rc-failed">
        <div class="callout-title">This receipt could not be read</div>
        <p>${row.ocr_error || 'The reader gave no reason.'}</p>
        <p class="muted">Read it again, or type its details from the picture.</p>
      </div>`}`;
}

function formView(row, lookups) {
  const v = readValues(row);
  const tax = taxName();
  return html`
    <form class="form rc-form" novalidate data-review-form aria-label="What this receipt says">
      ${formErrorSlot()}
      <div class="form-grid rc-fields">
        ${field({ name: 'txn_date', label: 'Date', type: 'date', value: v.txn_date, required: true })}
        ${field({ name: 'amount_dollars', label: 'Amount', value: v.amount_dollars, required: true, placeholder: '0.00', attrs: { inputmode: 'decimal', autocomplete: 'off' }, hint: 'The total paid, tax included.' })}
        ${field({ name: 'description', label: 'Supplier', value: v.description, required: true, className: 'field-wide', attrs: { maxlength: 400, autocomplete: 'off' }, hint: "Becomes the entry's description." })}
        ${field({ name: 'gst_dollars', label: `${tax} amount`, value: v.gst_dollars, placeholder: 'Worked out for you', attrs: { inputmode: 'decimal', autocomplete: 'off' }, hint: 'Leave empty to have it worked out.' })}
        ${field({ name: 'reference', label: 'Reference', value: v.reference, attrs: { autocomplete: 'off' }, hint: 'Invoice, receipt or order number.' })}
        ${field({
          name: 'category_id', label: 'Category', type: 'select', value: v.category_id, required: true, className: 'field-wide',
          options: [{ value: '', label: 'Choose a category' }, ...categoryOptions(lookups.categories, { keepId: v.category_id })],
          hint: row.suggested_category_name ? `Suggested: ${row.suggested_category_name}.` : '',
        })}
        ${field({ name: 'account_id', label: 'Paid from', type: 'select', value: '', options: [{ value: '', label: 'No account' }, ...accountOptions(lookups.accounts)] })}
        ${field({ name: 'business_use_pct', label: 'Business use (%)', type: 'number', value: '', placeholder: "Category's usual", attrs: { min: 0, max: 100, step: 'any', inputmode: 'decimal' } })}
        ${field({ name: 'notes', label: 'Notes', value: '', className: 'field-wide', attrs: { autocomplete: 'off' } })}
        ${field({ name: 'learn_rule', label: "Remember this supplier's category", type: 'checkbox', checked: true, className: 'field-wide', hint: 'Later entries from the same supplier get the same category.' })}
      </div>
      <div class="rc-actions">
        <button type="submit" class="btn btn-primary" data-approve>Approve and record <kbd>Enter</kbd></button>
        <button type="button" class="btn" data-attach>Attach to an existing entry…</button>
        <button type="button" class="btn" data-read-again${row.ocr_status === 'pending' || row.ocr_status === 'running' ? ' hidden' : ''}>Read again</button>
        <button type="button" class="btn btn-ghost btn-danger-text" data-discard>Discard</button>
      </div>
    </form>`;
}

function headView(row, position) {
  return html`
    <div class="rc-review-head">
      <button type="button" class="btn btn-sm btn-ghost" data-close>‹ All waiting receipts</button>
      <h2 id="rc-review-title" tabindex="-1">${receiptTitle(row)}</h2>
      <p class="muted small">${row.original_name}${row.added_at ? ` · added ${formatDateTime(row.added_at)}` : ''}${row.total_cents ? ` · ${formatMoney(row.total_cents)}` : ''}</p>
      ${position.count > 1 && html`
        <div class="rc-step" role="group" aria-label="Move through the waiting receipts">
          <button type="button" class="btn btn-sm" data-move="-1"${position.index <= 0 ? ' disabled' : ''}>‹ Previous</button>
          <span>${position.index + 1} of ${position.count}</span>
          <button type="button" class="btn btn-sm" data-move="1"${position.index >= position.count - 1 ? ' disabled' : ''}>Next ›</button>
        </div>`}
    </div>`;
}

function money(form, name, { required = false, what }) {
  const value = parseMoneyText(form[name]);
  if (value === null) {
    if (required) throw new FieldError(name, `Type the ${what}.`);
    return null;
  }
  if (Number.isNaN(value)) throw new FieldError(name, `Type the ${what} as a number, such as 12.50.`);
  return value;
}

// The approval as the API takes it, or a FieldError for the first field that is missing.
function approval(values) {
  if (!values.txn_date) throw new FieldError('txn_date', 'Type the date on the receipt.');
  const amount = money(values, 'amount_dollars', { required: true, what: 'amount paid' });
  if (!values.description.trim()) throw new FieldError('description', 'Type who was paid: it becomes the description.');
  if (!values.category_id) throw new FieldError('category_id', 'Choose a category for this purchase.');
  const use = String(values.business_use_pct || '').trim();
  const pct = use === '' ? null : Number(use);
  if (pct !== null && (!Number.isFinite(pct) || pct < 0 || pct > 100)) throw new FieldError('business_use_pct', 'Business use is a percentage from 0 to 100.');
  return {
    txn_date: values.txn_date,
    description: values.description.trim(),
    amount_dollars: Math.abs(amount),
    category_id: Number(values.category_id),
    account_id: values.account_id ? Number(values.account_id) : null,
    reference: values.reference.trim() || null,
    notes: values.notes.trim() || null,
    business_use_pct: pct,
    gst_dollars: money(values, 'gst_dollars', { what: `${taxName()} amount` }),
    learn_rule: Boolean(values.learn_rule),
  };
}

export function openReview(slot, row, { lookups, position, onApproved, onAttached, onDiscard, onMove, onClose }) {
  render(slot, html`
    <section class="card rc-review" aria-labelledby="rc-review-title">
      ${headView(row, position)}
      <div class="rc-review-body">
        <div class="rc-review-picture">${viewerView(row)}</div>
        <div class="rc-review-fields">
          <div data-state-slot>${stateLine(row)}</div>
          ${formView(row, lookups)}
        </div>
      </div>
    </section>`);
  const form = slot.querySelector('[data-review-form]');
  const picker = enhanceCategorySelect(form.elements.namedItem('category_id'), { categories: lookups.categories });
  const stopViewer = wireViewer(slot);
  const touched = new Set();
  const handle = { row, update, stop };

  form.addEventListener('input', (e) => {
    if (!e.target.name) return;
    touched.add(e.target.name);
    clearFieldError(form, e.target.name);
  });
  form.addEventListener('change', (e) => { if (e.target.name) touched.add(e.target.name); });

  function fill(fresh, { all = false } = {}) {
    for (const [name, value] of Object.entries(readValues(fresh))) {
      if (!all && touched.has(name)) continue;
      if (!value && !all) continue;
      const el = form.elements.namedItem(name);
      if (!el) continue;
      if (name === 'category_id' && picker) picker.value = value;
      el.value = value;
    }
  }

  function update(fresh) {
    const was = handle.row.ocr_status;
    handle.row = fresh;
    render(slot.querySelector('[data-state-slot]'), stateLine(fresh));
    const again = form.querySelector('[data-read-again]');
    again.hidden = fresh.ocr_status === 'pending' || fresh.ocr_status === 'running';
    if (was !== fresh.ocr_status && fresh.ocr_status === 'done') fill(fresh);
  }

  async function readAgain(button) {
    clearFormErrors(form);
    await busyButton(button, async () => {
      try {
        const reply = await api.post(`/receipts/${row.id}/read`);
        const fresh = await api.get(`/receipts/${row.id}`);
        update(fresh);
        if (reply && reply.ok === false && fresh.ocr_status !== 'failed') {
          showFormError(form, new Error(reply.error || 'It could not be read.'));
        }
        if (fresh.ocr_status === 'done') fill(fresh);
      } catch (err) {
        showFormError(form, err);
      }
    }, 'Reading the receipt again…');
  }

  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const submit = form.querySelector('[data-approve]');
    if (submit.disabled) return;
    clearFormErrors(form);
    try {
      const body = approval(readForm(form));
      const reply = await busyButton(submit, () => api.post(`/receipts/${row.id}/approve`, body), 'Recording the receipt…');
      if (reply) onApproved(reply, handle.row);
    } catch (err) {
      showFormError(form, err);
    }
  });

  slot.querySelector('.rc-review').addEventListener('click', async (e) => {
    const b = e.target.closest('button');
    if (!b || b.disabled) return;
    if (b.matches('[data-close]')) onClose();
    else if (b.dataset.move) onMove(Number(b.dataset.move));
    else if (b.matches('[data-discard]')) onDiscard(handle.row);
    else if (b.matches('[data-read-again]')) readAgain(b);
    else if (b.matches('[data-attach]')) {
      const reply = await attachDialog(handle.row);
      if (reply) onAttached(reply, handle.row);
    }
  });

  function stop() { stopViewer(); }
  return handle;
}
