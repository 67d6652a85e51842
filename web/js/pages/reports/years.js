// The years side by side (GET /api/stats/years): sales, costs, profit and drawings of every
// year the books hold, oldest first, with the growth in sales from the year before. Years
// before a fresh start are archived and left out unless asked for (archived=1 in the address).

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { barChart } from '../../ui/chart.js';
import { formatCount } from '../../ui/format.js';
import { money, moneyCsv, ratioText, ratioCsv, listOf, tableSection, redrawer } from './parts.js';

function flags(y) {
  return html`
    ${y.is_current ? html`<span class="badge badge-info">This year</span>` : ''}
    ${y.archived ? html`<span class="badge">Archived</span>` : ''}
    ${y.suspect ? html`<span class="badge badge-warn" title="Only a few entries: their dates may be typos.">Few entries</span>` : ''}`;
}

const COLUMNS = [
  { key: 'fy', label: 'Year', cardTitle: true, cell: (y) => html`<span class="rp-year-cell">${y.fy} ${flags(y)}</span>` },
  { key: 'income_cents', label: 'Sales', num: true, cell: (y) => money(y.income_cents), csv: (y) => moneyCsv(y.income_cents) },
  { key: 'cogs_cents', label: 'Cost of goods sold', num: true, cell: (y) => money(y.cogs_cents), csv: (y) => moneyCsv(y.cogs_cents) },
  { key: 'expenses_cents', label: 'Expenses deductible', num: true, cell: (y) => money(y.expenses_cents), csv: (y) => moneyCsv(y.expenses_cents) },
  { key: 'profit_cents', label: 'Net profit', num: true, cell: (y) => money(y.profit_cents, { strong: true }), csv: (y) => moneyCsv(y.profit_cents) },
  { key: 'drawings_cents', label: 'Drawings', num: true, cell: (y) => money(y.drawings_cents), csv: (y) => moneyCsv(y.drawings_cents) },
  { key: 'txn_count', label: 'Entries', num: true, cell: (y) => formatCount(y.txn_count) },
  { key: 'income_growth', label: 'Sales growth', num: true, cell: (y) => ratioText(y.income_growth), csvLabel: 'Sales growth %', csv: (y) => ratioCsv(y.income_growth) },
  { key: 'is_current', label: 'This year', csvOnly: true, csv: (y) => (y.is_current ? 'yes' : '') },
  { key: 'archived', label: 'Archived', csvOnly: true, csv: (y) => (y.archived ? 'yes' : '') },
];

function chart(list) {
  return barChart({
    title: 'Sales and net profit by year',
    labels: list.map((y) => y.fy),
    series: [
      { name: 'Sales', values: list.map((y) => y.income_cents), colour: 'var(--blue)' },
      { name: 'Net profit', values: list.map((y) => y.profit_cents), colour: 'var(--green)' },
    ],
  });
}

export async function show(slot, { query, setQuery, signal }) {
  let archived = query.archived === '1';
  const tools = document.createElement('div');
  tools.className = 'rp-tools';
  render(tools, html`
    <label class="check rp-tool"><input type="checkbox" data-archived${archived ? ' checked' : ''}>
      <span>Include archived years</span></label>`);
  const body = document.createElement('div');
  slot.append(tools, body);

  async function draw(sig) {
    const reply = await api.get('/stats/years', { include_archived: archived }, { signal: sig });
    const list = listOf(reply, 'years');
    body.replaceChildren();
    tableSection(body, {
      title: 'Year by year',
      lead: 'Every year in your books, oldest first, ex tax and stock included. Drawings are tax included.',
      columns: COLUMNS,
      rows: list,
      fileName: 'years',
      before: list.length > 1 ? html`<div class="rp-chart">${chart(list)}</div>` : '',
    });
  }

  const redraw = redrawer(body, 'The years could not be loaded', draw);
  tools.addEventListener('change', (e) => {
    if (!e.target.matches('[data-archived]')) return;
    archived = e.target.checked;
    setQuery({ archived: archived ? '1' : '' });
    redraw();
  });

  await draw(signal);
}
