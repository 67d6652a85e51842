// Words and small pieces of markup the screens share: dates written out,
// percentages, the labels of the coded values an entry carries, and badges for them.

import { html } from './html.js';

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// Every date a person reads is written day first with the month's short name, whatever the
// country ("15 Dec 2026"); the country sets the page's language (voice.js), which is what
// the browser's own date boxes follow.

// "2025-07-01" (or the date part of a timestamp) -> "1 Jul 2025"; anything else as it came.
export function formatDate(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(iso ?? ''));
  if (!m) return iso ? String(iso) : '';
  return `${Number(m[3])} ${MONTHS[Number(m[2]) - 1] || m[2]} ${m[1]}`;
}

const two = (n) => String(n).padStart(2, '0');

// A moment ("2026-12-15T14:05:09+11:00", or without an offset for local time) -> the
// person's own clock: "15 Dec 2026, 14:05". A bare date is shown as a date; anything
// unreadable as it came.
export function formatDateTime(text) {
  if (text === null || text === undefined || text === '') return '';
  const raw = String(text).trim();
  if (/^\d{4}-\d{2}-\d{2}$/.test(raw)) return formatDate(raw);
  // "2026-12-15 14:05:09" (SQLite's own form) reads as local time, like the T form.
  const d = new Date(/^\d{4}-\d{2}-\d{2} \d/.test(raw) ? raw.replace(' ', 'T') : raw);
  if (Number.isNaN(d.getTime())) return raw;
  return `${d.getDate()} ${MONTHS[d.getMonth()]} ${d.getFullYear()}, ${two(d.getHours())}:${two(d.getMinutes())}`;
}

export function formatPct(value) {
  if (value === null || value === undefined || value === '') return '';
  const n = Number(value);
  if (!Number.isFinite(n)) return String(value);
  return `${Number.isInteger(n) ? n : Number(n.toFixed(2))}%`;
}

export function formatCount(n) {
  return (Number(n) || 0).toLocaleString('en');
}

export function plural(n, one, many) {
  return `${formatCount(n)} ${Number(n) === 1 ? one : many}`;
}

export const STATUS_LABELS = {
  confirmed: 'Confirmed',
  needs_review: 'Needs review',
  void: 'Void',
};

export const KIND_LABELS = {
  income: 'Income',
  cogs: 'Cost of goods sold',
  expense: 'Expense',
  asset: 'Asset',
  drawings: 'Drawings',
  contribution: 'Contribution',
  transfer: 'Transfer',
};

export const SOURCE_LABELS = {
  manual: 'Typed in',
  csv: 'Spreadsheet import',
  excel_import: 'Older spreadsheet import',
  ocr: 'Receipt reader',
  bricklink: 'BrickLink',
  brickowl: 'Brick Owl',
  stripe: 'Stripe',
  paypal: 'PayPal',
  ebay: 'eBay',
  square: 'Square',
  lemonsqueezy: 'Lemon Squeezy',
  system: 'Ledgerwick',
};

export const TREATMENT_LABELS = {
  standard: 'Standard (tax included)',
  input_taxed: 'Input taxed',
  no_gst: 'No tax',
};

export const ACCOUNT_KIND_LABELS = {
  bank: 'Bank',
  savings: 'Savings',
  card: 'Card',
  cash: 'Cash',
  paypal: 'PayPal',
  stripe: 'Stripe',
  square: 'Square',
  other: 'Other',
  clearing: 'Clearing',
  marketplace: 'Marketplace',
};

export function labelFor(map, value) {
  if (value === null || value === undefined || value === '') return '';
  return map[value] || String(value);
}

export function statusBadge(status) {
  if (status === 'needs_review') return html`<span class="badge badge-warn">Needs review</span>`;
  if (status === 'void') return html`<span class="badge badge-danger">Void</span>`;
  if (status === 'confirmed') return html`<span class="badge badge-ok">Confirmed</span>`;
  return html`<span class="badge">${status}</span>`;
}

// A colour only ever comes from the program's own palette or a category's stored hex value.
export function safeColour(colour) {
  return /^#[0-9a-fA-F]{3,8}$/.test(String(colour || '')) ? colour : 'var(--muted)';
}
