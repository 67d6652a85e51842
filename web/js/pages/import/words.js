// Words and small formatters the import screen shares: the importer's fields in their
// fixed order with friendly labels, counts with the right plural, times written out, the
// column separators a CSV may use, and the "something went wrong" callout.

import { html } from '../../ui/html.js';

// The importer's fields, in the order the server knows them.
export const FIELDS = [
  { value: 'date', label: 'Date' },
  { value: 'description', label: 'Description' },
  { value: 'amount', label: 'Amount' },
  { value: 'debit', label: 'Money out' },
  { value: 'credit', label: 'Money in' },
  { value: 'fee', label: 'Fee' },
  { value: 'postage', label: 'Postage' },
  { value: 'reference', label: 'Reference' },
  { value: 'notes', label: 'Notes' },
];

export const FIELD_NAMES = FIELDS.map((f) => f.value);
export const MONEY_FIELDS = ['amount', 'debit', 'credit'];

export function fieldLabel(field) {
  const found = FIELDS.find((f) => f.value === field);
  return found ? found.label : field;
}

export const DELIMITERS = [
  { value: ',', label: 'Commas' },
  { value: ';', label: 'Semicolons' },
  { value: '\t', label: 'Tabs' },
  { value: '|', label: 'Vertical bars ( | )' },
];

export function delimiterLabel(value) {
  const found = DELIMITERS.find((d) => d.value === value);
  return found ? found.label.toLowerCase() : `“${value}”`;
}

export const num = (n) => (Number(n) || 0).toLocaleString('en');

// "1 entry", "3 entries", "1,204 entries".
export function plural(n, one, many) {
  return `${num(n)} ${Number(n) === 1 ? one : many}`;
}

// "2025-03-01T14:05:09+11:00" as "1 Mar 2025, 14:05"; anything unreadable as it came.
export { formatDateTime as dateTime } from '../../ui/format.js';

// A refusal or failure, with the API's sentence as it stands.
export function problem(title, err, { retry = '' } = {}) {
  const message = (err && err.message) || String(err || '');
  return html`
    <div class="callout callout-error" role="alert">
      <div class="callout-title">${title}</div>
      <p>${message}</p>
      ${retry && html`<button type="button" class="btn btn-sm" data-retry="${retry}">Try again</button>`}
    </div>`;
}

// Only a name for display: everything after the last slash or backslash.
export function baseName(name) {
  return String(name || '').split(/[\\/]/).pop();
}

export function fileSize(bytes) {
  const n = Number(bytes) || 0;
  if (n < 1024) return `${num(n)} bytes`;
  if (n < 1024 * 1024) return `${Math.max(1, Math.round(n / 1024)).toLocaleString('en')} KB`;
  return `${(n / 1024 / 1024).toLocaleString('en', { maximumFractionDigits: 1 })} MB`;
}
