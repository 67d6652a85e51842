// The spend calendar (GET /api/stats/calendar): every day of the year as a square, darker the
// more was spent on stock and running costs that day; the day's income and entries are in its
// note. The grid spans the year's own first and last day (GET /api/year-progress).

import { api } from '../../api.js';
import { html } from '../../ui/html.js';
import { calendarGrid } from '../../ui/chart.js';
import { formatMoney } from '../../ui/money.js';
import { plural } from '../../ui/format.js';
import { moneyCsv, listOf, reportSection } from './parts.js';

const CSV_COLUMNS = [
  { label: 'Day', value: (d) => d.day },
  { label: 'Spend', value: (d) => moneyCsv(d.spend) },
  { label: 'Income', value: (d) => moneyCsv(d.income) },
  { label: 'Entries', value: (d) => d.n },
];

export async function show(slot, { fy, signal }) {
  const [reply, bounds] = await Promise.all([
    api.get('/stats/calendar', { fy }, { signal }),
    api.get('/year-progress', { fy }, { signal }),
  ]);
  const days = listOf(reply);
  reportSection(slot, {
    title: 'Spend calendar',
    lead: `Each square is a day of ${fy}; the darker it is, the more was spent on stock and running costs that day, tax included.`,
    fileName: `spend-calendar-${fy}`,
    className: 'rp-calendar',
    download: () => ({ rows: days, columns: CSV_COLUMNS }),
    body: days.length
      ? html`<div class="rp-chart">${calendarGrid({
        title: `Spending by day, ${fy}`,
        days: days.map((d) => ({
          day: d.day,
          value: d.spend,
          detail: `income ${formatMoney(d.income)}, ${plural(d.n, 'entry', 'entries')}`,
        })),
        start: bounds.start,
        end: bounds.end,
        valueName: 'Spend',
        summary: 'Darker days had more spending.',
      })}</div>`
      : html`<p class="empty">No entries in ${fy} yet.</p>`,
  });
}
