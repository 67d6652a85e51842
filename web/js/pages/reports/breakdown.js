// Where the money went or came from, by category or by report group
// (GET /api/stats/categories?kind=…&level=…), as share bars and a table. The kind and the
// level are chosen above the report and kept in the address (kind=income&level=group).

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { optionList } from '../../ui/form.js';
import { shareBars } from '../../ui/chart.js';
import { formatCount, labelFor, KIND_LABELS } from '../../ui/format.js';
import { taxName } from '../../ui/voice.js';
import { money, moneyCsv, ratioText, ratioCsv, listOf, swatch, colourOf, entriesLink, tableSection, redrawer } from './parts.js';

const KINDS = [
  { value: 'spend', label: 'Spending: expenses, cost of sales and capital' },
  { value: 'expense', label: 'Expenses' },
  { value: 'cogs', label: 'Cost of goods sold' },
  { value: 'asset', label: 'Capital purchases' },
  { value: 'income', label: 'Income' },
  { value: 'drawings', label: 'Drawings' },
  { value: 'all', label: 'Everything' },
];
const LEVELS = [
  { value: 'detail', label: 'By category' },
  { value: 'group', label: 'By report group' },
];
const CHART_ROWS = 10;

const figures = [
  { key: 'txn_count', label: 'Entries', num: true, cell: (r) => formatCount(r.txn_count) },
  { key: 'gross_cents', label: 'Gross', num: true, cell: (r) => money(r.gross_cents), csv: (r) => moneyCsv(r.gross_cents) },
  { key: 'ex_gst_cents', label: 'Ex tax', num: true, cell: (r) => money(r.ex_gst_cents), csv: (r) => moneyCsv(r.ex_gst_cents) },
  { key: 'gst_cents', get label() { return taxName(); }, num: true, cell: (r) => money(r.gst_cents), csv: (r) => moneyCsv(r.gst_cents) },
  { key: 'net_ex_gst_cents', label: 'Net ex tax', csvOnly: true, csv: (r) => moneyCsv(r.net_ex_gst_cents) },
  { key: 'net_gst_cents', label: 'Net tax', csvOnly: true, csv: (r) => moneyCsv(r.net_gst_cents) },
  { key: 'share', label: 'Share', num: true, cell: (r) => ratioText(r.share), csvLabel: 'Share %', csv: (r) => ratioCsv(r.share) },
];

function categoryColumns(fy) {
  return [
    {
      key: 'name', label: 'Category', cardTitle: true,
      cell: (r) => html`<span class="rp-name">${swatch(r.colour)}<a href="${entriesLink(fy, { category_id: r.id })}">${r.name}</a></span>
        <span class="muted small mono">${r.code}</span>`,
    },
    { key: 'code', label: 'Code', csvOnly: true },
    { key: 'kind', label: 'Kind', cell: (r) => labelFor(KIND_LABELS, r.kind), csv: (r) => labelFor(KIND_LABELS, r.kind) },
    ...figures,
  ];
}

function groupColumns() {
  return [
    {
      key: 'report_group', label: 'Group', cardTitle: true,
      cell: (r) => html`<span class="rp-name">${swatch(r.colour)}${r.report_group}</span>
        ${(r.categories || []).length > 0 && html`<span class="muted small rp-sublist">${r.categories.map((c) => c.name).join(', ')}</span>`}`,
    },
    { key: 'kind', label: 'Kind', cell: (r) => labelFor(KIND_LABELS, r.kind), csv: (r) => labelFor(KIND_LABELS, r.kind) },
    { key: 'category_count', label: 'Categories', num: true, cell: (r) => formatCount(r.category_count) },
    ...figures,
    { key: 'categories', label: 'Categories in the group', csvOnly: true, csv: (r) => (r.categories || []).map((c) => c.name).join('; ') },
  ];
}

function chart(rows, level, kindLabel) {
  const top = rows.slice(0, CHART_ROWS);
  return shareBars({
    title: `${kindLabel}, ${level === 'group' ? 'by report group' : 'by category'}`,
    rows: top.map((r) => ({ label: level === 'group' ? r.report_group : r.name, value: r.gross_cents, share: r.share, colour: colourOf(r.colour) })),
    valueName: 'Gross',
    summary: rows.length > CHART_ROWS ? `The ${CHART_ROWS} largest of ${rows.length}; the table lists them all.` : '',
  });
}

export async function show(slot, { fy, query, setQuery, signal }) {
  let kind = KINDS.some((k) => k.value === query.kind) ? query.kind : 'spend';
  let level = LEVELS.some((l) => l.value === query.level) ? query.level : 'detail';

  const tools = document.createElement('div');
  tools.className = 'rp-tools';
  render(tools, html`
    <label class="rp-tool"><span>Show</span><select class="select" data-kind>${optionList(KINDS, kind)}</select></label>
    <label class="rp-tool"><span>Grouped</span><select class="select" data-level>${optionList(LEVELS, level)}</select></label>`);
  const body = document.createElement('div');
  slot.append(tools, body);

  async function draw(sig) {
    const reply = await api.get('/stats/categories', { fy, kind, level }, { signal: sig });
    const rows = listOf(reply);
    const kindLabel = KINDS.find((k) => k.value === kind).label;
    body.replaceChildren();
    tableSection(body, {
      title: level === 'group' ? 'By report group' : 'By category',
      lead: `${kindLabel}, ${fy}. Gross includes tax; expenses count only their business share.`,
      columns: level === 'group' ? groupColumns() : categoryColumns(fy),
      rows,
      fileName: `${level === 'group' ? 'groups' : 'categories'}-${kind}-${fy}`,
      before: rows.length ? html`<div class="rp-chart">${chart(rows, level, kindLabel)}</div>` : '',
      empty: `Nothing of this kind in ${fy}.`,
    });
  }

  const redraw = redrawer(body, 'This breakdown could not be loaded', draw);
  tools.addEventListener('change', (e) => {
    if (e.target.matches('[data-kind]')) kind = e.target.value;
    else if (e.target.matches('[data-level]')) level = e.target.value;
    else return;
    setQuery({ kind: kind === 'spend' ? '' : kind, level: level === 'detail' ? '' : level });
    redraw();
  });

  await draw(signal);
}
