// Pieces every report on the Reports screen is made of.
//   money(cents), ratioText(fraction)      figures as the API sent them, written for reading
//   moneyCsv(cents), ratioCsv(fraction)    the same figures as plain numbers for a spreadsheet
//   listOf(reply, key)                     a reply's rows, whether it came as a list or inside a record
//   tableSection(slot, {...})              a report section: heading, lead, a "Download CSV"
//                                          button and the table, with optional markup above it
//   colourOf(name)                         a palette name ("blue") or a hex value, as CSS colour
//   entriesLink(fy, filters)               the Entries screen's address for a set of filters
//   redrawer(slot, title, draw)            a function that runs draw(signal) again after a
//                                          choice changed, showing a failure in `slot`
// Every section is a `.report-section`, which the print styles keep on pages of their own.

import { html, render } from '../../ui/html.js';
import { showLoadProblem } from '../../ui/problem.js';
import { createTable } from '../../ui/table.js';
import { downloadCsv } from '../../ui/csv.js';
import { formatMoney, moneyClass, centsToText } from '../../ui/money.js';
import { safeColour } from '../../ui/format.js';
import { viewFromQuery, queryFromView } from '../entries/query.js';

export const NONE = '—';

// Figures are plain text, since most are sizes (a cost, a share); `signed` colours money in
// and money out, for amounts that carry their direction (a ledger entry).
export function money(cents, { strong = false, signed = false } = {}) {
  if (cents === null || cents === undefined) return html`<span class="muted">${NONE}</span>`;
  const cls = [signed ? moneyClass(cents) : '', strong ? 'rp-strong' : ''].filter(Boolean).join(' ');
  return html`<span class="${cls}">${formatMoney(cents)}</span>`;
}

// A fraction of 0.1234 reads "12.34%"; null (no sales to divide by) reads as a dash.
export function ratioText(fraction) {
  if (fraction === null || fraction === undefined || !Number.isFinite(Number(fraction))) return NONE;
  return `${(Number(fraction) * 100).toFixed(2)}%`;
}

export function moneyCsv(cents) {
  return cents === null || cents === undefined ? '' : centsToText(cents);
}

// As a percentage with two places (12.34), the way the screen shows it.
export function ratioCsv(fraction) {
  if (fraction === null || fraction === undefined || !Number.isFinite(Number(fraction))) return '';
  return (Number(fraction) * 100).toFixed(2);
}

export function listOf(reply, key = 'rows') {
  if (Array.isArray(reply)) return reply;
  if (reply && Array.isArray(reply[key])) return reply[key];
  return [];
}

// The colours the reports service names, as the theme draws them.
const PALETTE = Object.fromEntries(['blue', 'cyan', 'green', 'gold', 'orange', 'red', 'pink', 'muted']
  .map((name) => [name, `var(--${name})`]));

export function colourOf(name) {
  const key = String(name || '').toLowerCase();
  return PALETTE[key] || safeColour(name);
}

export function swatch(colour) {
  return html`<span class="rp-swatch" style="background:${colourOf(colour)}" aria-hidden="true"></span>`;
}

// Written by the entry list's own reader and writer of its address, so the filters are
// exactly the ones it understands.
export function entriesLink(fy, filters = {}) {
  const query = queryFromView(viewFromQuery({ ...filters, ...(fy ? { fy } : {}) }));
  return query ? `#/entries?${query}` : '#/entries';
}

// A report redrawn after a choice above it (a kind, a limit) changed: an older request still
// on its way is dropped, and a failure shows its sentence with a button that tries again.
export function redrawer(slot, title, draw) {
  let controller = null;
  const run = async () => {
    if (controller) controller.abort();
    controller = new AbortController();
    const { signal } = controller;
    slot.setAttribute('aria-busy', 'true');
    try {
      await draw(signal);
    } catch (err) {
      if ((err && err.name === 'AbortError') || signal.aborted) return;
      showLoadProblem(slot, title, err, run);
    } finally {
      if (!signal.aborted) slot.setAttribute('aria-busy', 'false');
    }
  };
  return run;
}

// Columns are the table's ({key, label, num, cell}) plus, for the file, `csv(row)` (the
// cell's value; row[key] when absent), `csvLabel` (the header, the label when absent), and
// `csv: false` to leave a column out of the file. Columns with `csvOnly` are in the file only.
function csvColumns(columns) {
  return columns
    .filter((c) => c.csv !== false)
    .map((c) => ({ label: c.csvLabel || c.label, value: typeof c.csv === 'function' ? c.csv : (row) => row[c.key] }));
}

/**
 * Adds one report section to `slot`: a card with a heading, a line under it, a "Download CSV"
 * button and `body`. `download()` gives {rows, columns} (csv.js columns) when pressed; the
 * file is `fileName`.csv. Returns the section element.
 */
export function reportSection(slot, { title, lead = '', body = '', className = '', fileName, download }) {
  const element = document.createElement('section');
  element.className = `card report-section ${className}`.trim();
  render(element, html`
    <div class="card-head rp-section-head">
      <div>
        <h2>${title}</h2>
        ${lead && html`<p class="muted rp-lead">${lead}</p>`}
      </div>
      <button type="button" class="btn btn-sm rp-csv" data-csv aria-label="Download ${title} as CSV">Download CSV</button>
    </div>
    ${body}`);
  slot.append(element);
  element.querySelector('[data-csv]').addEventListener('click', () => {
    const { rows, columns } = download();
    downloadCsv(fileName, rows, columns);
  });
  return element;
}

/**
 * A report section holding a table:
 *   title, lead     the heading and a line under it
 *   columns, rows   the table (see csvColumns above)
 *   fileName        the CSV file's name, without ".csv"
 *   caption, empty  the table's caption for screen readers and its text when there are no rows
 *   before, after   markup above and below the table (a chart, a note)
 *   className       further classes for the section
 *   cards           false keeps the table a table on a phone (narrow tables of a few columns)
 *   csvRows         a function giving the rows for the file, when they are not the rows shown
 *                   (a paged table downloads every row that matches, not only one page)
 * Returns {element, setRows(rows, empty)}: draws other rows, which the button then downloads.
 */
export function tableSection(slot, {
  title, lead = '', columns, rows = [], fileName, caption = '', empty = 'Nothing to show for this year.',
  before = '', after = '', className = '', cards = true, csvRows = null,
}) {
  let current = rows;
  const element = reportSection(slot, {
    title, lead, className, fileName,
    body: html`${before}<div data-table></div>${after}`,
    download: () => ({ rows: csvRows ? csvRows() : current, columns: csvColumns(columns) }),
  });
  const table = createTable(element.querySelector('[data-table]'), {
    columns: columns.filter((c) => !c.csvOnly), cards, compact: true, caption: caption || title, rowKey: () => 'row', empty,
  });
  const setRows = (newRows, newEmpty) => {
    current = newRows || [];
    table.update({ rows: current, empty: newEmpty });
  };
  setRows(rows);
  return { element, setRows };
}
