// The profit and loss of one year (GET /api/profit-and-loss), laid out as an accountant reads
// it: sales; the cost of goods sold built from opening stock, purchases and closing stock;
// gross profit; running costs less their private part; net profit. Beside it, what is never
// deducted (capital purchases, drawings), and a line on what the figures leave out.
// Every amount is the API's own field; each figure's cell carries its field name.

import { api } from '../../api.js';
import { html } from '../../ui/html.js';
import { formatMoney } from '../../ui/money.js';
import { formatDate } from '../../ui/format.js';
import { taxNameInSentence } from '../../ui/voice.js';
import { money, moneyCsv, reportSection, entriesLink } from './parts.js';

// A line of the statement: a heading, or a figure in the detail column (indented, part of a
// subtotal) or the total column. `less` lines are taken off and shown in brackets.
function statement(pl) {
  const counted = (v) => (v === null || v === undefined ? null : v);
  return [
    { label: 'Sales', field: 'income_ex_gst_cents', col: 'total', strong: true, note: 'Ex tax; refunds are taken off.' },
    { heading: 'Cost of goods sold' },
    { label: 'Opening stock', field: 'opening_stock_cents', col: 'detail', value: counted(pl.opening_stock_cents), missing: 'Not counted' },
    { label: 'Add stock purchased', field: 'inventory_purchases_ex_gst_cents', col: 'detail', note: 'Ex tax, every cost-of-sales category.' },
    { label: 'Less closing stock', field: 'closing_stock_cents', col: 'detail', less: true, value: counted(pl.closing_stock_cents), missing: 'Not counted' },
    { label: 'Cost of goods sold', field: 'cogs_cents', col: 'total', subtotal: true },
    { label: 'Gross profit', field: 'gross_profit_cents', col: 'total', strong: true, rule: true },
    { heading: 'Expenses' },
    { label: 'Running costs', field: 'expenses_gross_ex_gst_cents', col: 'detail', note: 'Ex tax, in full.' },
    { label: 'Less private use', field: 'private_portion_cents', col: 'detail', less: true, note: 'The part of each cost that was not for the business.' },
    { label: 'Expenses deductible', field: 'expenses_deductible_cents', col: 'total', subtotal: true },
    { label: 'Net profit', field: 'net_profit_cents', col: 'total', strong: true, rule: true, net: true },
  ].map((line) => (line.heading || 'value' in line ? line : { ...line, value: pl[line.field] }));
}

function beside(pl) {
  return [
    { label: 'Capital purchases', field: 'capital_purchases_ex_cents', value: pl.capital_purchases_ex_cents, note: 'Ex tax. Equipment and other things that last; your accountant spreads their cost over the years.' },
    { label: 'Drawings', field: 'drawings_cents', value: pl.drawings_cents, note: 'Tax included. What the owner took out for personal use.' },
  ];
}

function amount(line) {
  if (line.value === null || line.value === undefined) return html`<span class="muted">${line.missing || ''}</span>`;
  if (line.less && line.value) return html`<span>(${formatMoney(line.value)})</span>`;
  return money(line.value, { strong: line.strong });
}

function lineRow(line) {
  if (line.heading) return html`<tr class="rp-st-heading"><th scope="rowgroup" colspan="3">${line.heading}</th></tr>`;
  const cls = ['rp-st-line', line.col === 'detail' ? 'rp-st-detail' : '', line.subtotal ? 'rp-st-subtotal' : '',
    line.strong ? 'rp-st-strong' : '', line.rule ? 'rp-st-rule' : ''].filter(Boolean).join(' ');
  const cell = html`<td class="num" data-field="${line.field}">${amount(line)}</td>`;
  return html`
    <tr class="${cls}">
      <th scope="row">${line.label}${line.note && html`<span class="rp-st-note">${line.note}</span>`}</th>
      ${line.col === 'detail' ? html`${cell}<td class="num"></td>` : html`<td class="num"></td>${cell}`}
    </tr>`;
}

function stockNote(pl) {
  const movement = html`<p class="muted small">Stock movement (opening less closing): <span data-field="stock_movement_cents">${formatMoney(pl.stock_movement_cents)}</span>.</p>`;
  if (pl.closing_stock_cents !== null && pl.closing_stock_cents !== undefined) return movement;
  return html`
    ${pl.stock_known && movement}
    <div class="callout callout-warn rp-stock-callout" role="note">
      <p>No closing stock value recorded for ${pl.fy}. Until there is one, inventory is treated as fully expensed and the profit is understated.</p>
      <a class="btn btn-sm" href="#/stocktake">Enter the Stocktake</a>
    </div>`;
}

function csvLines(pl) {
  const rows = [];
  let group = '';
  for (const line of statement(pl)) {
    if (line.heading) { group = line.heading; continue; }
    if (line.col === 'total' && !line.subtotal) group = '';
    rows.push({ section: group, line: line.label, cents: line.value });
  }
  rows.push({ section: '', line: 'Stock movement (opening less closing)', cents: pl.stock_movement_cents });
  for (const line of beside(pl)) rows.push({ section: 'Not deducted', line: line.label, cents: line.value });
  return rows;
}

const CSV_COLUMNS = [
  { label: 'Section', value: (r) => r.section },
  { label: 'Line', value: (r) => r.line },
  { label: 'Amount', value: (r) => moneyCsv(r.cents) },
];

export async function show(slot, { fy, signal }) {
  const pl = await api.get('/profit-and-loss', { fy }, { signal });
  const period = `${formatDate(pl.period_start)} to ${formatDate(pl.period_end)}`;

  reportSection(slot, {
    title: 'Profit and loss',
    lead: `${pl.fy}: ${period}. Amounts exclude ${taxNameInSentence()} unless a line says otherwise.`,
    className: 'rp-pl',
    fileName: `profit-and-loss-${pl.fy}`,
    download: () => ({ rows: csvLines(pl), columns: CSV_COLUMNS }),
    body: html`
      <div class="rp-pl-grid">
        <div class="rp-pl-main">
          <table class="rp-statement">
            <caption class="visually-hidden">Profit and loss for ${pl.fy}</caption>
            <colgroup><col><col class="rp-st-col"><col class="rp-st-col"></colgroup>
            <tbody>${statement(pl).map(lineRow)}</tbody>
          </table>
          ${stockNote(pl)}
        </div>
        <aside class="rp-pl-beside" aria-labelledby="rp-beside-title">
          <h3 id="rp-beside-title">Beside the profit</h3>
          <p class="muted small">Reported for your accountant, never taken off the profit.</p>
          <dl class="rp-beside-list">
            ${beside(pl).map((line) => html`
              <div>
                <dt>${line.label}</dt>
                <dd class="num" data-field="${line.field}">${money(line.value)}</dd>
                <dd class="muted small">${line.note}</dd>
              </div>`)}
          </dl>
        </aside>
      </div>
      <p class="rp-left-out muted small">
        Not in these figures: transfers between your accounts, money you put into the business,
        tax payments, entries without a category, void entries, and entries dated outside the
        year they are filed in. <a href="${entriesLink(pl.fy, { uncategorised: 1 })}">See the entries without a category</a>.
      </p>`,
  });
}
