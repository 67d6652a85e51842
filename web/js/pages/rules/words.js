// Words and small formatters shared by the rules, suppliers and bulk re-file panels:
// how a rule's settings read in plain English, counts with the right plural, and the
// category list every rule form picks from (read once per visit to the screen).

import { api } from '../../api.js';
import { html } from '../../ui/html.js';

export const MATCH_FIELDS = [
  { value: 'any', label: 'Anywhere' },
  { value: 'description', label: 'Description' },
  { value: 'reference', label: 'Reference' },
  { value: 'vendor', label: 'Supplier' },
];

export const MATCH_TYPES = [
  { value: 'contains', label: 'Contains' },
  { value: 'starts', label: 'Starts with' },
  { value: 'equals', label: 'Is exactly' },
  { value: 'regex', label: 'Matches the expression' },
];

export const TAX_TREATMENTS = [
  { value: 'standard', label: 'Standard (tax worked out)' },
  { value: 'input_taxed', label: 'Input taxed (no tax)' },
  { value: 'no_gst', label: 'No tax' },
];

function labelOf(list, value) {
  const found = list.find((item) => item.value === value);
  return found ? found.label : (value || '');
}

export const fieldLabel = (value) => labelOf(MATCH_FIELDS, value);
export const typeLabel = (value) => labelOf(MATCH_TYPES, value);
export const taxLabel = (value) => labelOf(TAX_TREATMENTS, value);

// "1 entry", "3 entries", "1,204 entries".
export function count(n, one, many) {
  const value = Number(n) || 0;
  return `${value.toLocaleString()} ${value === 1 ? one : many}`;
}

export function percent(value) {
  if (value === null || value === undefined || value === '') return '';
  const n = Number(value);
  return Number.isFinite(n) ? `${n.toLocaleString(undefined, { maximumFractionDigits: 2 })}%` : String(value);
}

// A category colour from the API, used only when it is a plain hex colour.
export function swatch(colour) {
  if (typeof colour !== 'string' || !/^#[0-9a-f]{3,8}$/i.test(colour)) return '';
  return html`<span class="rl-swatch" style="background:${colour}" aria-hidden="true"></span>`;
}

const KIND_ORDER = ['income', 'cogs', 'expense', 'asset', 'drawings', 'contribution', 'transfer'];
const KIND_LABELS = {
  income: 'Income', cogs: 'Cost of goods sold', expense: 'Expenses', asset: 'Assets',
  drawings: 'Personal spending', contribution: 'Money put in', transfer: 'Transfers',
};

// The category picker's options for optionList(), grouped by kind. Categories that are
// switched off are left out, except the one already chosen.
export function categoryChoices(categories, currentId) {
  const off = (c) => c.is_active === 0 || c.is_active === false;
  const wanted = categories.filter((c) => !off(c) || String(c.id) === String(currentId ?? ''));
  const kinds = [...new Set(wanted.map((c) => c.kind))]
    .sort((a, b) => rank(a) - rank(b) || String(a).localeCompare(String(b)));
  return kinds.map((kind) => ({
    group: KIND_LABELS[kind] || kind || 'Other',
    options: wanted.filter((c) => c.kind === kind)
      .sort((a, b) => String(a.name).localeCompare(String(b.name)))
      .map((c) => ({ value: c.id, label: `${c.name} (${c.code})${off(c) ? ' — switched off' : ''}` })),
  }));
}

function rank(kind) {
  const i = KIND_ORDER.indexOf(kind);
  return i < 0 ? KIND_ORDER.length : i;
}

// The category list, read once and shared by every form on the screen.
export function categoryLoader() {
  let pending = null;
  return () => {
    if (!pending) {
      pending = api.get('/categories').then((reply) => (Array.isArray(reply) ? reply : reply.categories || []));
      pending.catch(() => { pending = null; }); // a failed read is tried again next time
    }
    return pending;
  };
}

// Text a filter box can search: every value joined, lower-cased.
export function haystack(...values) {
  return values.filter((v) => v !== null && v !== undefined).join(' ').toLowerCase();
}

