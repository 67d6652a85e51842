// Cost ratios (GET /api/stats/ratios): what each kind of cost takes out of every dollar of
// sales — margins, postage both ways, packaging, marketplace and payment fees, subscriptions.
// A ratio the API leaves empty (no sales to divide by) shows as a dash.

import { api } from '../../api.js';
import { html } from '../../ui/html.js';
import { money, moneyCsv, ratioText, ratioCsv, tableSection } from './parts.js';

function lines(r) {
  return [
    { label: 'Sales', note: 'Ex tax, the base of every ratio.', cents: r.revenue_ex_gst_cents },
    { label: 'Cost of goods sold', note: 'Purchases of stock with the stock movement.', cents: r.cogs_cents },
    { label: 'Gross margin', note: 'What is left of sales after the goods sold.', ratio: r.gross_margin },
    { label: 'Postage out', note: 'Postage paid to send orders.', cents: r.postage_out_cents, ratio: r.postage_ratio },
    { label: 'Postage in', note: 'Postage buyers paid.', cents: r.postage_in_cents },
    { label: 'Postage, net', note: 'Postage out less postage in.', cents: r.postage_net_cents },
    { label: 'Packaging', cents: r.packaging_cents, ratio: r.packaging_ratio },
    { label: 'Marketplace fees', cents: r.marketplace_fee_cents, ratio: r.marketplace_fee_ratio },
    { label: 'Payment fees', cents: r.payment_fee_cents, ratio: r.payment_fee_ratio },
    { label: 'Subscriptions', cents: r.subscriptions_cents, ratio: r.subscription_ratio },
    { label: 'All costs', note: 'Cost of goods sold and the deductible expenses.', ratio: r.total_cost_ratio },
    { label: 'Net margin', note: 'The net profit out of sales.', ratio: r.net_margin },
  ];
}

const has = (v) => v !== undefined;

const COLUMNS = [
  {
    key: 'label', label: 'Figure', cardTitle: true,
    cell: (l) => html`${l.label}${l.note && html`<span class="rp-st-note">${l.note}</span>`}`,
  },
  { key: 'cents', label: 'Amount', num: true, cell: (l) => (has(l.cents) ? money(l.cents) : ''), csv: (l) => (has(l.cents) ? moneyCsv(l.cents) : '') },
  { key: 'ratio', label: 'Of sales', num: true, cell: (l) => (has(l.ratio) ? ratioText(l.ratio) : ''), csvLabel: 'Of sales %', csv: (l) => (has(l.ratio) ? ratioCsv(l.ratio) : '') },
];

export async function show(slot, { fy, signal }) {
  const reply = await api.get('/stats/ratios', { fy }, { signal });
  const year = reply.fy || fy;
  const noSales = reply.revenue_ex_gst_cents === 0 ? ` There are no sales in ${year}, so no share of sales can be worked out.` : '';
  tableSection(slot, {
    title: 'Cost ratios',
    lead: `${year}, ex tax, stock included. Each cost is the full amount, before any private-use share.${noSales}`,
    cards: false,
    columns: COLUMNS,
    rows: lines(reply),
    fileName: `cost-ratios-${year}`,
  });
}
