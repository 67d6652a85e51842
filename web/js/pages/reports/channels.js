// Sales by channel (GET /api/stats/channels): goods sold ex tax through each marketplace or
// shop, with the orders, items and postage the order connectors recorded for BrickLink and
// Brick Owl.

import { api } from '../../api.js';
import { html } from '../../ui/html.js';
import { shareBars } from '../../ui/chart.js';
import { formatCount } from '../../ui/format.js';
import { money, moneyCsv, listOf, swatch, colourOf, tableSection, NONE } from './parts.js';

const orderFigure = (r, text) => (r.order_count ? text : html`<span class="muted">${NONE}</span>`);

const COLUMNS = [
  { key: 'channel', label: 'Channel', cardTitle: true, cell: (r) => html`<span class="rp-name">${swatch(r.colour)}${r.channel}</span>` },
  { key: 'code', label: 'Category code', csvOnly: true },
  { key: 'goods_cents', label: 'Goods ex tax', num: true, cell: (r) => money(r.goods_cents), csv: (r) => moneyCsv(r.goods_cents) },
  { key: 'line_count', label: 'Entries', num: true, cell: (r) => formatCount(r.line_count) },
  { key: 'order_count', label: 'Orders', num: true, cell: (r) => orderFigure(r, formatCount(r.order_count)) },
  { key: 'item_count', label: 'Items', num: true, cell: (r) => orderFigure(r, formatCount(r.item_count)) },
  {
    key: 'shipping_collected_cents', label: 'Postage collected', num: true,
    cell: (r) => orderFigure(r, money(r.shipping_collected_cents)), csv: (r) => moneyCsv(r.shipping_collected_cents),
  },
  { key: 'avg_order_cents', label: 'Average order', num: true, cell: (r) => money(r.avg_order_cents), csv: (r) => moneyCsv(r.avg_order_cents) },
];

export async function show(slot, { fy, signal }) {
  const rows = listOf(await api.get('/stats/channels', { fy }, { signal }));
  tableSection(slot, {
    title: 'Sales channels',
    lead: `Goods sold in ${fy} through each channel, ex tax. Orders, items and postage come from the orders BrickLink and Brick Owl sent.`,
    columns: COLUMNS,
    rows,
    fileName: `channels-${fy}`,
    empty: `No sales filed under a channel in ${fy}.`,
    before: rows.length ? html`<div class="rp-chart">${shareBars({
      title: `Goods sold by channel, ${fy}`,
      rows: rows.map((r) => ({ label: r.channel, value: r.goods_cents, colour: colourOf(r.colour) })),
      valueName: 'Goods ex tax',
    })}</div>` : '',
  });
}
