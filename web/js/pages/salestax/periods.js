// The year's sales tax by quarter and by month (GET /api/sales-tax/periods): signed figures
// as the API sends them, each table closed by the total line the API adds up, and each
// downloadable as CSV. Only periods holding an entry with tax are listed.
//   periodSections(slot, reply)  adds the two sections to `slot`

import { html } from '../../ui/html.js';
import { formatCount } from '../../ui/format.js';
import { money, moneyCsv, tableSection } from '../reports/parts.js';
import { taxWords, periodLabel } from './words.js';

function columns(first, { title, lower }) {
  const figure = (key, label, strong = false) => ({
    key,
    label,
    num: true,
    cell: (p) => money(p[key], { strong: strong || p.isTotal }),
    csv: (p) => moneyCsv(p[key]),
  });
  return [
    {
      key: 'period',
      label: first,
      cardTitle: true,
      cell: (p) => (p.isTotal ? html`<strong>Total</strong>` : periodLabel(p.period)),
      csv: (p) => (p.isTotal ? 'Total' : p.period),
    },
    figure('charged_cents', `${title} charged`),
    figure('paid_cents', `${title} paid`),
    figure('difference_cents', 'Difference', true),
    figure('sales_cents', 'Sales, with tax'),
    figure('purchases_cents', 'Purchases, with tax'),
    {
      key: 'entries',
      label: `Entries with ${lower}`,
      num: true,
      cell: (p) => (p.isTotal ? html`<strong>${formatCount(p.entries)}</strong>` : formatCount(p.entries)),
    },
  ];
}

// The rows shown: the periods, then the API's total of exactly those rows.
function withTotal(rows, total) {
  if (!rows.length || !total) return rows;
  return [...rows, { ...total, isTotal: true }];
}

// A listed quarter counts every sale and purchase in it, a month only when the month itself
// is listed: the two lists then show different sales or purchases totals.
function leftOut(totals) {
  const q = totals.quarters || {};
  const m = totals.months || {};
  return q.sales_cents !== m.sales_cents || q.purchases_cents !== m.purchases_cents;
}

export function periodSections(slot, reply) {
  const words = taxWords(reply.name);
  const { fy } = reply;
  const totals = reply.totals || {};
  const sections = [
    {
      key: 'quarters',
      title: 'By quarter',
      first: 'Quarter',
      lead: `Quarters of the business year: Q1 holds its first three months. Refunds count against the ${words.lower} charged,
        so a quarter with more refunds than sales shows a negative figure. Sales and purchases include their ${words.lower}.`,
      empty: `No quarter of ${fy} has an entry with ${words.lower}.`,
    },
    {
      key: 'months',
      title: 'By month',
      first: 'Month',
      lead: `The same ${words.lower}, month by month. A month is listed when it has an entry with ${words.lower}.${
        leftOut(totals) ? ` The sales and purchases of months without any are left out here, so their totals can be
        smaller than the quarters'.` : ''}`,
      empty: `No month of ${fy} has an entry with ${words.lower}.`,
    },
  ];
  for (const s of sections) {
    tableSection(slot, {
      title: s.title,
      lead: s.lead,
      columns: columns(s.first, words),
      rows: withTotal(reply[s.key] || [], totals[s.key]),
      fileName: `sales-tax-${s.key}-${fy}`,
      caption: `${words.title} ${s.title.toLowerCase()}, ${fy}`,
      empty: s.empty,
      className: `st-periods st-${s.key}`,
    });
  }
}
