// The first rows of the file as a table: a row of choices on top (what each column is read
// as), then the heading row the server found, marked as such, then the rows under it.
// Columns that are read are lit; ignored ones are dimmed. A column with no heading cannot be
// read (a mapping names columns by heading), so its choice is switched off.

import { html, raw } from '../../ui/html.js';
import { FIELDS, fieldLabel, num } from './words.js';
import { fieldsByColumn } from './mapping.js';

function widthOf(headers, rows) {
  let width = headers.length;
  for (const row of rows) if (Array.isArray(row) && row.length > width) width = row.length;
  return width;
}

function columnName(headers, i) {
  const h = String(headers[i] ?? '').trim();
  return h ? `“${h}”` : `column ${i + 1} (no heading)`;
}

function choiceCell(headers, i, fields) {
  const heading = String(headers[i] ?? '').trim();
  const current = fields[0] || '';
  const id = `imp-map-${i}`;
  return html`
    <th scope="col" class="imp-map-cell${current ? ' is-mapped' : ''}">
      <label class="visually-hidden" for="${id}">Read ${columnName(headers, i)} as</label>
      <select class="select imp-map-select" id="${id}" data-map-col="${i}"${raw(heading ? '' : ' disabled')}>
        <option value=""${raw(current ? '' : ' selected')}>Ignore</option>
        ${FIELDS.map((f) => html`<option value="${f.value}"${raw(f.value === current ? ' selected' : '')}>${f.label}</option>`)}
      </select>
      ${fields.length > 1 && html`<div class="imp-map-also">Also ${fields.slice(1).map(fieldLabel).join(', ')}</div>`}
    </th>`;
}

function cellText(value) {
  const text = String(value ?? '');
  return text.length > 80 ? `${text.slice(0, 79)}…` : text;
}

/**
 * headers: the heading row; rows: up to 10 rows under it (arrays of cells);
 * mapping: field -> heading; headerRow: the heading row's index in the file (0 = first),
 * or null when the server does not say; readOnly: no choices, only what is read (a
 * recognised file, whose columns are set for it).
 */
export function previewTableView({ headers, rows, mapping, headerRow = null, readOnly = false }) {
  const list = Array.isArray(rows) ? rows : [];
  const width = Math.max(1, widthOf(headers, list));
  const fields = fieldsByColumn(mapping, headers, width);
  const cols = Array.from({ length: width }, (_, i) => i);
  const colClass = (i) => (fields[i].length ? 'is-mapped' : 'is-ignored');
  // File row numbers, counting from 1 as a spreadsheet does.
  const headingLine = Number.isInteger(headerRow) ? headerRow + 1 : null;
  const lineOf = (k) => (headingLine === null ? k + 1 : headingLine + k + 1);

  return html`
    <div class="table-wrap imp-preview-wrap" tabindex="0" role="region" aria-label="The first rows of the file">
      <table class="table table-compact imp-preview">
        <caption class="visually-hidden">The first rows of the file, under the heading row, with what each column is read as</caption>
        <thead>
          <tr class="imp-map-row">
            <th scope="row" class="imp-gutter">${readOnly ? 'Read as' : html`<span aria-hidden="true">Read as</span>`}</th>
            ${cols.map((i) => (readOnly
              ? html`<th scope="col" class="imp-map-cell ${fields[i].length ? 'is-mapped' : ''}">
                  ${fields[i].length ? fields[i].map(fieldLabel).join(', ') : html`<span class="muted">Ignored</span>`}</th>`
              : choiceCell(headers, i, fields[i])))}
          </tr>
          <tr class="imp-heading-row">
            <th scope="row" class="imp-gutter">
              <span class="badge badge-info imp-heading-badge">Headings</span>
              ${headingLine !== null && html`<span class="imp-line">row ${num(headingLine)}</span>`}
            </th>
            ${cols.map((i) => html`<th scope="col" class="${colClass(i)}">${String(headers[i] ?? '').trim() || html`<span class="muted">(no heading)</span>`}</th>`)}
          </tr>
        </thead>
        <tbody>
          ${list.length
            ? list.map((row, k) => html`
              <tr>
                <th scope="row" class="imp-gutter imp-line">${headingLine === null ? num(k + 1) : `row ${num(lineOf(k))}`}</th>
                ${cols.map((i) => html`<td class="${colClass(i)}"><div class="cell">${cellText(Array.isArray(row) ? row[i] : '')}</div></td>`)}
              </tr>`)
            : html`<tr class="empty-row"><td colspan="${width + 1}" class="empty">There are no rows under the headings.</td></tr>`}
        </tbody>
      </table>
    </div>`;
}
