// The stocktake's small pieces of wording and typing: a cost each written from its mills
// (thousandths of the currency unit), a typed cost each or count read back for the API,
// and the label of the year before a year. The API works out every total; nothing here adds.
//   costPlaces(mills, threeDecimals)  2 or 3: how many places a cost each is shown and typed with
//   formatCost(mills, places)         "$0.054", "$1,250.00"
//   costText(mills, places)           "0.054": the same, plain, to put back into an input
//   readCost(text, places)            a number of currency units for `unit_cost_dollars`, null
//                                     when blank; throws FieldError('cost') when unreadable
//   readCount(text)                   a number for `quantity`, null when blank; throws
//                                     FieldError('quantity') when unreadable
//   formatCount(quantity)             "1,000", "2.5"
//   priorYear(fy)                     "2025-26" -> "2024-25", "2025" -> "2024"

import { FieldError } from '../../ui/form.js';
import { parseMoneyText, CURRENCY_SYMBOL } from '../../ui/money.js';

const MILLS_PER_UNIT = 1000;

export function costPlaces(mills, threeDecimals) {
  // A cost already kept to a tenth of a cent is always shown whole, whatever the setting says.
  return threeDecimals || Math.abs(Number(mills) || 0) % 10 !== 0 ? 3 : 2;
}

export function costText(mills, places = 3) {
  if (mills === null || mills === undefined) return '';
  const n = Math.round(Number(mills));
  const abs = Math.abs(n);
  const units = Math.floor(abs / MILLS_PER_UNIT);
  let rest = String(abs % MILLS_PER_UNIT).padStart(3, '0');
  if (places === 2 && rest.endsWith('0')) rest = rest.slice(0, 2);
  return `${n < 0 ? '-' : ''}${units}.${rest}`;
}

export function formatCost(mills, places = 3) {
  const text = costText(mills, places);
  if (!text) return '';
  const negative = text.startsWith('-');
  const [units, rest] = text.replace('-', '').split('.');
  return `${negative ? '-' : ''}${CURRENCY_SYMBOL}${units.replace(/\B(?=(\d{3})+(?!\d))/g, ',')}.${rest}`;
}

export function readCost(text, places) {
  const value = parseMoneyText(text);
  if (value === null) return null;
  const example = places === 3 ? '0.054' : '0.25';
  if (Number.isNaN(value)) throw new FieldError('cost', `Type the cost each as a number, such as ${example}.`);
  const fraction = /\.(\d+)\s*\)?\s*$/.exec(String(text).trim());
  if (fraction && fraction[1].length > places) {
    throw new FieldError('cost', places === 3
      ? 'Type the cost each with at most three decimal places, such as 0.054.'
      : 'Type the cost each in whole cents, such as 0.25. Three decimal places can be switched on under Preferences in Settings.');
  }
  return value;
}

export function readCount(text) {
  const t = String(text ?? '').trim().replace(/[,\s]/g, '');
  if (!t) return null;
  if (!/^[-+]?(\d+\.?\d*|\.\d+)$/.test(t)) {
    throw new FieldError('quantity', 'Type the count as a number, such as 12 or 2.5.');
  }
  return Number(t);
}

export function formatCount(quantity) {
  const n = Number(quantity);
  if (quantity === null || quantity === undefined || !Number.isFinite(n)) return '0';
  return n.toLocaleString('en', { maximumFractionDigits: 6 });
}

export function priorYear(fy) {
  const m = /^(\d{4})(?:-(\d{2}))?$/.exec(String(fy ?? ''));
  if (!m) return '';
  const start = Number(m[1]) - 1;
  return m[2] ? `${start}-${String((start + 1) % 100).padStart(2, '0')}` : String(start);
}
