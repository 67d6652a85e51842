// "Record the missing entry": a receipt in the archive with no entry in the books becomes one
// (POST /api/receipt-audit/{id}/record), marked as needing review. The form starts from what
// the file's name (or its reading) gave; the person picks the category and may correct the rest.

import { api } from '../../api.js';
import { html } from '../../ui/html.js';
import { field, formDialog, failIfAny } from '../../ui/form.js';
import { categoryGroups, enhanceCategorySelect } from '../../ui/category-picker.js';
import { centsToText, parseMoneyText } from '../../ui/money.js';
import { amountOf, dateOf } from './rows.js';

// A receipt is money going out: these are the kinds offered.
const MONEY_OUT = ['cogs', 'expense', 'asset', 'drawings'];

function startingDescription(row) {
  return row.read_vendor || row.parsed_desc || row.filename || '';
}

// Resolves to the reply ({index_id, txn_id, outcome}) once the entry is written, or null.
export function recordForm(row, categories) {
  const offered = categories.filter((c) => MONEY_OUT.includes(c.kind));
  const amount = amountOf(row);
  return formDialog({
    title: 'Record the missing entry',
    submitLabel: 'Add the entry',
    busyLabel: 'Adding the entry…',
    body: html`
      <p class="muted">From <strong>${row.filename}</strong>. The entry is added as money out, marked as needing review,
        and this receipt is matched to it.</p>
      <div class="form-grid">
        ${field({
          name: 'category_id', label: 'Category', type: 'select', required: true, className: 'field-wide',
          options: [{ value: '', label: 'Choose a category' }, ...categoryGroups(offered)],
        })}
        ${field({
          name: 'description', label: 'Description', value: startingDescription(row), className: 'field-wide',
          attrs: { maxlength: 200, autocomplete: 'off' },
        })}
        ${field({ name: 'txn_date', label: 'Date', type: 'date', value: dateOf(row), required: true })}
        ${field({
          name: 'amount_dollars', label: 'Amount paid', value: amount === null ? '' : centsToText(Math.abs(amount)), required: true,
          placeholder: '0.00', attrs: { inputmode: 'decimal', autocomplete: 'off' },
        })}
      </div>`,
    setup: (form) => enhanceCategorySelect(form.elements.namedItem('category_id'), { categories: offered }),
    async onSubmit(v) {
      const dollars = parseMoneyText(v.amount_dollars);
      failIfAny({
        category_id: v.category_id ? '' : 'Choose the category the purchase belongs to.',
        txn_date: v.txn_date ? '' : 'Type the date on the receipt.',
        amount_dollars: dollars === null || Number.isNaN(dollars) || dollars <= 0
          ? 'Type the amount paid, such as 54.99.' : '',
      });
      return api.post(`/receipt-audit/${row.id}/record`, {
        category_id: Number(v.category_id),
        description: v.description.trim() || null,
        txn_date: v.txn_date,
        amount_dollars: dollars,
      });
    },
  });
}
