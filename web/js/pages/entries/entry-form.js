// The form for adding one entry or editing one. Adding sends every field; editing sends only
// the fields the person changed, so an untouched amount or tax is never sent back over what
// Ledgerwick worked out. Resolves to {row, changed, learned}, {deleted: true}, or null when
// cancelled.

import { api } from '../../api.js';
import { html } from '../../ui/html.js';
import { field, formDialog, FieldError } from '../../ui/form.js';
import { centsToText, parseMoneyText, formatMoney } from '../../ui/money.js';
import { confirmDialog } from '../../ui/dialog.js';
import { categoryOptions, accountOptions } from './lookups.js';
import { enhanceCategorySelect } from '../../ui/category-picker.js';
import { STATUS_LABELS, TREATMENT_LABELS, SOURCE_LABELS, labelFor, formatDate } from '../../ui/format.js';
import { toastError } from '../../ui/toast.js';
import { receiptMark } from './columns.js';

const RECEIPT_TYPES = '.pdf,.png,.jpg,.jpeg,.webp,.gif,.heic';

const TEXT_FIELDS = ['txn_date', 'description', 'amount_dollars', 'category_id', 'account_id', 'contact_name',
  'reference', 'notes', 'gst_treatment', 'gst_dollars', 'business_use_pct', 'status'];

function today() {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

// The words a learned rule matches on: the first three of the description before the edit.
function firstWords(text) {
  return String(text || '').trim().split(/\s+/).slice(0, 3).join(' ');
}

function pairs(map) {
  return Object.entries(map).map(([value, label]) => ({ value, label }));
}

// The form's starting values, all as text.
function startValues(row) {
  if (!row) {
    return {
      txn_date: today(), description: '', amount_dollars: '', category_id: '', account_id: '', contact_name: '',
      reference: '', notes: '', gst_treatment: '', gst_dollars: '', business_use_pct: '', status: 'confirmed',
    };
  }
  const tax = row.gst_cents === null || row.gst_cents === undefined ? '' : centsToText(Math.abs(row.gst_cents));
  return {
    txn_date: row.txn_date || '',
    description: row.description || '',
    amount_dollars: centsToText(row.amount_cents),
    category_id: row.category_id ? String(row.category_id) : '',
    account_id: row.account_id ? String(row.account_id) : '',
    contact_name: row.contact_name || '',
    reference: row.reference || '',
    notes: row.notes || '',
    gst_treatment: row.gst_treatment || 'standard',
    gst_dollars: tax,
    business_use_pct: row.business_use_pct === null || row.business_use_pct === undefined ? '' : String(row.business_use_pct),
    status: row.status || 'confirmed',
  };
}

function formBody(start, row, lookups) {
  const editing = Boolean(row);
  const treatments = editing
    ? pairs(TREATMENT_LABELS)
    : [{ value: '', label: "The category's usual" }, ...pairs(TREATMENT_LABELS)];
  return html`
    ${editing && html`<p class="muted entry-origin">Source: ${labelFor(SOURCE_LABELS, row.source) || 'unknown'}${row.fy ? html` · financial year ${row.fy}` : ''}${row.created_at ? html` · added ${formatDate(row.created_at)}` : ''}</p>`}
    <div class="form-grid entry-grid">
      ${field({ name: 'txn_date', label: 'Date', type: 'date', value: start.txn_date, required: true })}
      ${field({
        name: 'amount_dollars', label: 'Amount', value: start.amount_dollars, required: !editing,
        placeholder: '0.00', attrs: { inputmode: 'decimal', autocomplete: 'off' },
        hint: 'The category sets money in or out; otherwise a minus sign means out.',
      })}
      ${field({ name: 'status', label: 'Status', type: 'select', value: start.status, options: pairs(STATUS_LABELS) })}
      ${field({
        name: 'description', label: 'Description', value: start.description, required: true, className: 'field-wide',
        attrs: { maxlength: 400, autocomplete: 'off' },
      })}
      ${field({
        name: 'category_id', label: 'Category', type: 'select', value: start.category_id,
        options: [{ value: '', label: 'No category yet' }, ...categoryOptions(lookups.categories, { keepId: start.category_id })],
      })}
      ${field({
        name: 'account_id', label: 'Account', type: 'select', value: start.account_id,
        options: [{ value: '', label: 'No account' }, ...accountOptions(lookups.accounts, { keepId: start.account_id })],
      })}
      ${field({
        name: 'contact_name', label: 'Supplier', value: start.contact_name,
        attrs: { list: 'entry-suppliers', maxlength: 80, autocomplete: 'off' },
        hint: editing ? 'Clear it to take the supplier off.' : 'A new name joins your suppliers.',
      })}
      ${editing && firstWords(row.description) && field({
        name: 'learn_rule', label: 'Learn a rule from this', type: 'checkbox', hidden: true, className: 'field-wide',
        hint: `Ledgerwick remembers "${firstWords(row.description)}" and files future entries that contain those words under the new category.`,
      })}
      ${field({ name: 'gst_treatment', label: `${lookups.taxName} treatment`, type: 'select', value: start.gst_treatment, options: treatments })}
      ${field({
        name: 'gst_dollars', label: `${lookups.taxName} amount`, value: start.gst_dollars, placeholder: editing ? '' : 'Worked out for you',
        attrs: { inputmode: 'decimal', autocomplete: 'off' },
        hint: editing ? 'Worked out again if the amount or category changes.' : 'Leave empty to have it worked out.',
      })}
      ${field({
        name: 'business_use_pct', label: 'Business use (%)', type: 'number', value: start.business_use_pct,
        placeholder: editing ? '' : "Category's usual", attrs: { min: 0, max: 100, step: 'any', inputmode: 'decimal' },
      })}
      ${field({ name: 'reference', label: 'Reference', value: start.reference, attrs: { autocomplete: 'off' } })}
      ${field({ name: 'notes', label: 'Notes', type: 'textarea', value: start.notes, className: 'field-wide' })}
      ${receiptField(row)}
    </div>
    <datalist id="entry-suppliers">
      ${lookups.contacts.map((c) => html`<option value="${c.name}"></option>`)}
    </datalist>`;
}

// The entry's document: the one filed against it (open it, or take it off on saving), or a
// file to file against it on saving.
function receiptField(row) {
  if (row && row.receipt_id) {
    return html`
      <div class="field-wide entry-receipt">
        <span>Receipt: ${receiptMark(row)}<a href="/api/receipts/${encodeURIComponent(row.receipt_id)}/file" target="_blank" rel="noopener">${row.receipt_original_name || 'open it'}</a></span>
        ${field({
          name: 'detach_receipt', label: 'Take the receipt off this entry', type: 'checkbox',
          hint: 'The file stays where it is filed, and the receipt waits on the Receipts screen again.',
        })}
      </div>`;
  }
  return field({
    name: 'receipt_file', label: 'Attach a receipt', type: 'file', className: 'field-wide',
    attrs: { accept: RECEIPT_TYPES }, hint: 'A photo or PDF, filed with this entry when you save.',
  });
}

function chosenFile(form) {
  const input = form.elements.namedItem('receipt_file');
  return input && input.files && input.files.length ? input.files[0] : null;
}

function attachFile(id, file) {
  const data = new FormData();
  data.append('file', file, file.name);
  return api.upload(`/transactions/${encodeURIComponent(id)}/document`, data);
}

function moneyOrThrow(name, text, { required = false, what = 'amount' } = {}) {
  const value = parseMoneyText(text);
  if (value === null) {
    if (required) throw new FieldError(name, `Type the ${what}.`);
    return null;
  }
  if (Number.isNaN(value)) throw new FieldError(name, `Type the ${what} as a number, such as 12.50.`);
  return value;
}

function percentOrThrow(text) {
  const t = String(text ?? '').trim();
  if (!t) return null;
  const n = Number(t);
  if (!Number.isFinite(n) || n < 0 || n > 100) throw new FieldError('business_use_pct', 'Business use is a percentage from 0 to 100.');
  return n;
}

function idOrNull(text) {
  return text ? Number(text) : null;
}

function check(values, editing) {
  if (!values.txn_date) throw new FieldError('txn_date', 'Pick the date of the entry.');
  if (!values.description.trim()) throw new FieldError('description', 'Give the entry a description.');
  return {
    amount: moneyOrThrow('amount_dollars', values.amount_dollars, { required: !editing }),
    tax: moneyOrThrow('gst_dollars', values.gst_dollars, { what: 'tax amount' }),
    use: percentOrThrow(values.business_use_pct),
  };
}

function newEntry(values) {
  const { amount, tax, use } = check(values, false);
  const body = {
    txn_date: values.txn_date,
    description: values.description.trim(),
    amount_dollars: amount,
    category_id: idOrNull(values.category_id),
    account_id: idOrNull(values.account_id),
    reference: values.reference.trim() || null,
    notes: values.notes.trim() || null,
    gst_treatment: values.gst_treatment || null,
    gst_dollars: tax,
    business_use_pct: use,
    status: values.status,
  };
  if (values.contact_name.trim()) body.contact_name = values.contact_name.trim();
  return body;
}

function changedFields(values, start) {
  const { amount, tax, use } = check(values, true);
  const patch = {};
  for (const key of TEXT_FIELDS) {
    const now = String(values[key] ?? '').trim();
    if (now === String(start[key] ?? '').trim()) continue;
    switch (key) {
      case 'amount_dollars': if (amount !== null) patch[key] = amount; break;
      case 'gst_dollars': if (tax !== null) patch[key] = tax; break;
      case 'business_use_pct': if (use !== null) patch[key] = use; break;
      case 'category_id': case 'account_id': patch[key] = idOrNull(now); break;
      case 'reference': case 'notes': patch[key] = now || null; break;
      default: patch[key] = now;
    }
  }
  if (values.learn_rule && patch.category_id) patch.learn_rule = true;
  return patch;
}

// A new category can turn money in into money out (or back). Before saving such a change,
// ask the server what it would store (a dry run writes nothing) and, when the direction
// flips, ask the person first. Throws an AbortError to keep the form open on "no"; when the
// dry run itself cannot be done, the save goes ahead and the server has the last word.
async function confirmDirection(row, patch) {
  if (!('category_id' in patch) || !Number(row.amount_cents)) return;
  let would;
  try {
    const reply = await api.patch(`/transactions/${row.id}`, { ...patch, learn_rule: undefined, dry_run: true });
    would = reply && reply.transaction ? reply.transaction : reply;
  } catch {
    return;
  }
  const after = Number(would && would.amount_cents);
  if (!after || Math.sign(after) === Math.sign(Number(row.amount_cents))) return;
  const ok = await confirmDialog({
    title: after < 0 ? 'Make this money out?' : 'Make this money in?',
    message: `This makes it ${after < 0 ? 'money out' : 'money in'}: ${formatMoney(after)}. Change it?`,
    confirmLabel: 'Change it',
    cancelLabel: 'Go back',
  });
  if (!ok) throw new DOMException('The category change was not confirmed.', 'AbortError');
}

// onDelete(row), when given for an edit, asks and deletes; it resolves true once deleted.
export async function openEntryForm({ row = null, lookups, onDelete = null }) {
  const start = startValues(row);
  let documentDone = false; // the receipt was attached or taken off by an earlier try of this save
  return formDialog({
    title: row ? 'Edit entry' : 'Add an entry',
    body: formBody(start, row, lookups),
    submitLabel: row ? 'Save changes' : 'Add entry',
    busyLabel: 'Saving the entry…',
    wide: true,
    extraActions: row
      ? [
        // Splitting has its own screen; leaving the form unchanged closes it.
        { label: 'Split…', kind: 'ghost', run: () => { location.hash = `#/entries/${row.id}/split`; return { row, changed: false }; } },
        ...(onDelete
          ? [{ label: 'Delete entry', kind: 'ghost btn-danger-text', run: async () => ((await onDelete(row)) ? { deleted: true } : undefined) }]
          : []),
      ]
      : [],
    setup(form) {
      enhanceCategorySelect(form.elements.namedItem('category_id'), { categories: lookups.categories });
      const learn = form.querySelector('[name="learn_rule"]');
      if (!learn) return;
      const wrapper = learn.closest('.field');
      form.elements.namedItem('category_id').addEventListener('change', (e) => {
        const moved = e.target.value && e.target.value !== start.category_id;
        wrapper.hidden = !moved;
        if (!moved) learn.checked = false;
      });
    },
    async onSubmit(values, form) {
      const file = chosenFile(form);
      if (!row) {
        const reply = await api.post('/transactions', newEntry(values));
        if (file) {
          try {
            await attachFile(reply.transaction.id, file);
          } catch (err) {
            toastError(err, 'The entry was added, but its receipt was not attached');
          }
        }
        return { row: reply.transaction, changed: true };
      }
      const patch = changedFields(values, start);
      // The document first: when it is refused, nothing else has changed.
      if (!documentDone && values.detach_receipt && row.receipt_id) {
        await api.del(`/transactions/${row.id}/document`);
        documentDone = true;
      } else if (!documentDone && file) {
        await attachFile(row.id, file);
        documentDone = true;
      }
      if (!Object.keys(patch).length) return { row, changed: documentDone };
      await confirmDirection(row, patch);
      const reply = await api.patch(`/transactions/${row.id}`, patch);
      return { row: reply.transaction, changed: true, learned: Boolean(patch.learn_rule) };
    },
  });
}
