// Tables as CSV files a spreadsheet opens cleanly.
//   toCsv(rows, columns)                 -> the CSV text: a header row of labels, then a line per row
//   downloadCsv(fileName, rows, columns)  offers that text as a file download
// A column is {label, key} or {label, value(row)}; null and undefined cells are empty.
// Fields holding a comma, a quote or a line break are quoted, quotes doubled; lines end in
// CRLF. A text cell that a spreadsheet would run as a formula (one starting with =, +, -, @,
// a tab or a carriage return) gets a single quote in front, so a description like
// "=HYPERLINK(...)" stays text. A plain number ("-12.50", "+3") is not a formula and is left
// as it is, so money columns stay figures.

const FORMULA_START = /^[=+\-@\t\r]/;
const PLAIN_NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)$/;

function cellText(value) {
  if (value === null || value === undefined) return '';
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : '';
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  const text = String(value);
  if (FORMULA_START.test(text) && !PLAIN_NUMBER.test(text)) return `'${text}`;
  return text;
}

function field(value) {
  const text = cellText(value);
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

function valueOf(column, row) {
  return typeof column.value === 'function' ? column.value(row) : row[column.key];
}

export function toCsv(rows, columns) {
  const lines = [columns.map((c) => field(c.label)).join(',')];
  for (const row of rows || []) lines.push(columns.map((c) => field(valueOf(c, row))).join(','));
  return `${lines.join('\r\n')}\r\n`;
}

// The file starts with a byte-order mark so that spreadsheet programs read it as UTF-8.
export function downloadCsv(fileName, rows, columns) {
  const blob = new Blob(['\uFEFF', toCsv(rows, columns)], { type: 'text/csv;charset=utf-8' });
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName.endsWith('.csv') ? fileName : `${fileName}.csv`;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
