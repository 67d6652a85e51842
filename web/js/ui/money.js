// Money for display and for typing. The API sends integer cents and works every figure out;
// this file only writes cents as text and reads what a person typed into a money field.
//   formatMoney(cents, {symbol, plus})  -> "-$1,234.56" ("" when there is no number)
//   centsToText(cents)                  -> "-1234.56", plain, to put back into an input
//   parseMoneyText(text)                -> a number of currency units, null when blank,
//                                          NaN when it cannot be read
//   moneyClass(cents)                   -> "money-in", "money-out" or ""

export const CURRENCY_SYMBOL = '$';

function wholeCents(cents) {
  if (cents === null || cents === undefined || cents === '') return null;
  const n = Number(cents);
  return Number.isFinite(n) ? Math.round(n) : null;
}

function split(n) {
  const abs = Math.abs(n);
  return { units: Math.floor(abs / 100), rest: String(abs % 100).padStart(2, '0') };
}

function grouped(units) {
  return String(units).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

export function formatMoney(cents, { symbol = CURRENCY_SYMBOL, plus = false } = {}) {
  const n = wholeCents(cents);
  if (n === null) return '';
  const { units, rest } = split(n);
  const sign = n < 0 ? '-' : (plus && n > 0 ? '+' : '');
  return `${sign}${symbol}${grouped(units)}.${rest}`;
}

export function centsToText(cents) {
  const n = wholeCents(cents);
  if (n === null) return '';
  const { units, rest } = split(n);
  return `${n < 0 ? '-' : ''}${units}.${rest}`;
}

export function parseMoneyText(text) {
  let t = String(text ?? '').trim();
  if (!t) return null;
  let negative = false;
  if (/^\(.*\)$/.test(t)) { negative = true; t = t.slice(1, -1).trim(); }
  if (t.startsWith('-') || t.startsWith('+')) { negative = negative || t[0] === '-'; t = t.slice(1).trim(); }
  if (t.startsWith(CURRENCY_SYMBOL)) t = t.slice(CURRENCY_SYMBOL.length).trim();
  if (t.startsWith('-')) { negative = true; t = t.slice(1).trim(); }
  t = t.replace(/[,\s]/g, '');
  if (!/^(\d+\.?\d*|\.\d+)$/.test(t)) return NaN;
  const value = Number(t);
  return negative ? -value : value;
}

export function moneyClass(cents) {
  const n = wholeCents(cents);
  if (!n) return '';
  return n > 0 ? 'money-in' : 'money-out';
}
