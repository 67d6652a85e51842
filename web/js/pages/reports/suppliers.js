// The suppliers spent with most (GET /api/stats/vendors), tax included: entries under one
// supplier, or with the same description when they have none, count together. How many are
// listed is chosen above the report and kept in the address (limit=25).

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { optionList } from '../../ui/form.js';
import { shareBars } from '../../ui/chart.js';
import { formatCount } from '../../ui/format.js';
import { money, moneyCsv, listOf, tableSection, redrawer } from './parts.js';

const LIMITS = [12, 25, 50, 100];

const COLUMNS = [
  { key: 'vendor', label: 'Supplier', cardTitle: true },
  { key: 'n', label: 'Entries', num: true, cell: (r) => formatCount(r.n) },
  { key: 'cents', label: 'Spent, tax included', num: true, cell: (r) => money(r.cents), csv: (r) => moneyCsv(r.cents) },
];

export async function show(slot, { fy, query, setQuery, signal }) {
  let limit = LIMITS.includes(Number(query.limit)) ? Number(query.limit) : LIMITS[0];
  const tools = document.createElement('div');
  tools.className = 'rp-tools';
  render(tools, html`
    <label class="rp-tool"><span>Show the top</span>
      <select class="select" data-limit>${optionList(LIMITS.map(String), String(limit))}</select></label>`);
  const body = document.createElement('div');
  slot.append(tools, body);

  async function draw(sig) {
    const rows = listOf(await api.get('/stats/vendors', { fy, limit }, { signal: sig }));
    body.replaceChildren();
    tableSection(body, {
      title: 'Top suppliers',
      lead: `Who was paid most for stock and running costs in ${fy}, tax included.`,
      columns: COLUMNS,
      rows,
      fileName: `suppliers-${fy}`,
      cards: false,
      empty: `No purchases or running costs in ${fy}.`,
      before: rows.length ? html`<div class="rp-chart">${shareBars({
        title: `Top suppliers, ${fy}`,
        rows: rows.slice(0, 12).map((r) => ({ label: r.vendor, value: r.cents, colour: 'var(--orange)' })),
        valueName: 'Spent',
      })}</div>` : '',
    });
  }

  const redraw = redrawer(body, 'The suppliers could not be loaded', draw);
  tools.addEventListener('change', (e) => {
    if (!e.target.matches('[data-limit]')) return;
    limit = Number(e.target.value);
    setQuery({ limit: limit === LIMITS[0] ? '' : limit });
    redraw();
  });

  await draw(signal);
}
