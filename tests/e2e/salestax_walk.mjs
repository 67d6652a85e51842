// The Sales tax screen in the browser. On fresh books (not registered) it says so with the
// service's own note and the way to Set-up. Then the business registers part-way through a
// year, a few sales, a refund and purchases are put in through the API, and the walk checks
// the summary and every quarter and month row (with their total lines) against the API,
// downloads the quarters as CSV, follows an untaxed sale to its entry on the Entries screen,
// changes the year from the picker, prints without the program around the figures, and fits
// a phone's width.
// Usage: node salestax_walk.mjs path/to/ledgerwick
// Prints "1 passed, 0 failed" or "0 passed, 1 failed" last; exits non-zero on a failure.

import { check, downloadText, getJson, runWalk, send } from './lib.mjs';
import { formatMoney } from '../../web/js/ui/money.js';

const FY = '2024-25';

// Registered at 10% from 1 October 2024: the August sale carries no tax and is listed as
// untaxed. Charged 30.00 - 2.00 = 28.00, paid 40.00 + 5.00 = 45.00, difference -17.00.
const ENTRIES = [
  { code: 'INC-BL', txn_date: '2024-08-03', description: 'BrickLink order 1001', amount_dollars: 1100 },
  { code: 'INC-EB', txn_date: '2024-11-05', description: 'eBay sale 2-2010', amount_dollars: 330 },
  { code: 'COGS-INV', txn_date: '2024-11-20', description: 'Sealed sets', amount_dollars: 440 },
  { code: 'INC-REFUND', txn_date: '2025-01-15', description: 'Refund, eBay sale 2-2010', amount_dollars: 22 },
  { code: 'EXP-POST-AP', txn_date: '2025-04-02', description: 'Postage', amount_dollars: 55 },
];

async function fillBooks(page, base) {
  await send(page, base, 'PUT', '/api/settings', {
    tax_registered: true, tax_name: 'GST', tax_rate_pct: 10, tax_registered_from: '2024-10-01',
  });
  const categories = await getJson(base, '/api/categories');
  for (const { code, ...entry } of ENTRIES) {
    const category = categories.find((c) => c.code === code);
    check(category, `the chart of accounts has no ${code}`);
    await send(page, base, 'POST', '/api/transactions', { ...entry, category_id: category.id });
  }
}

// A period table's rows as shown: the period, then charged, paid and difference.
async function shownRows(page, section) {
  return page.locator(`.st-${section} tbody tr`).evaluateAll((rows) => rows.map((tr) => [...tr.querySelectorAll('td')]
    .slice(0, 4).map((td) => td.innerText.trim())));
}

function expectedRows(list, total, label) {
  return [...list, { ...total, period: 'Total' }].map((p) => [label(p.period), formatMoney(p.charged_cents),
    formatMoney(p.paid_cents), formatMoney(p.difference_cents)]);
}

const MONTH = { '2024-11': 'November 2024', '2025-01': 'January 2025', '2025-04': 'April 2025' };

async function walk({ page, base }) {
  // Not registered: the note and the way to Set-up, and no tables.
  await page.goto(`${base}/#/sales-tax`);
  await page.locator('[data-summary] [data-note]').waitFor();
  const unregistered = await getJson(base, '/api/sales-tax');
  check((await page.locator('[data-summary] [data-note]').innerText()).trim() === unregistered.note,
    'the screen does not show the note of the unregistered books');
  check(await page.getByRole('link', { name: 'Go to Set-up' }).getAttribute('href') === '#/setup', 'no way to Set-up');
  check(!(await page.locator('.st-periods').count()), 'tables are shown while nothing is recorded');

  await fillBooks(page, base);
  const summary = await getJson(base, `/api/sales-tax?fy=${FY}`);
  const periods = await getJson(base, `/api/sales-tax/periods?fy=${FY}`);
  check(summary.charged_on_sales_cents === 2800 && summary.paid_on_purchases_cents === 4500,
    `the walk's books are not what it expects: charged ${summary.charged_on_sales_cents}, paid ${summary.paid_on_purchases_cents}`);

  await page.goto(`${base}/#/sales-tax?fy=${FY}`);
  await page.locator('.st-untaxed').waitFor();
  check(await page.locator('[data-year]').inputValue() === FY, 'the year picker does not show the year in the address');
  for (const [figure, cents] of [['charged', summary.charged_on_sales_cents], ['paid', summary.paid_on_purchases_cents],
    ['difference', summary.difference_cents]]) {
    const text = (await page.locator(`[data-figure="${figure}"] .stat-value`).innerText()).trim();
    check(text === formatMoney(cents), `${figure}: the screen shows ${text}, the API says ${formatMoney(cents)}`);
  }
  check((await page.locator('[data-summary] [data-note]').innerText()).trim() === summary.note, 'the note is not the API\'s');

  const quarters = JSON.stringify(await shownRows(page, 'quarters'));
  const wantQuarters = JSON.stringify(expectedRows(periods.quarters, periods.totals.quarters, (p) => p));
  check(quarters === wantQuarters, `the quarters show ${quarters}, the API says ${wantQuarters}`);
  const months = JSON.stringify(await shownRows(page, 'months'));
  const wantMonths = JSON.stringify(expectedRows(periods.months, periods.totals.months, (p) => MONTH[p] || p));
  check(months === wantMonths, `the months show ${months}, the API says ${wantMonths}`);

  const csv = await downloadText(page, page.getByRole('button', { name: 'Download By quarter as CSV' }));
  check(csv.name === `sales-tax-quarters-${FY}.csv`, `the quarters download as ${csv.name}`);
  const lines = csv.text.split('\r\n');
  check(lines[0] === 'Quarter,GST charged,GST paid,Difference,"Sales, with tax","Purchases, with tax",Entries with GST',
    `the quarters CSV starts ${JSON.stringify(lines[0])}`);
  check(lines.includes('Q3,-2.00,0.00,-2.00,-22.00,0.00,1'), 'the refund\'s quarter is not negative in the CSV');
  check(lines.includes('Total,28.00,45.00,-17.00,308.00,495.00,4'), 'the quarters CSV has no total line');

  // On paper: the figures without the program around them.
  await page.emulateMedia({ media: 'print' });
  for (const [what, selector] of [['the navigation', '#app-nav'], ['the header', '.app-header'],
    ['the year picker', '[data-year]'], ['a download button', '.rp-csv'], ['the footer', '.app-footer']]) {
    check(!(await page.locator(selector).first().isVisible()), `${what} is printed`);
  }
  check((await page.locator('[data-print-title]').innerText()).includes(FY), 'the printout does not name the year');
  check(await page.locator('.st-months table').isVisible(), 'the months are not printed');
  await page.emulateMedia({ media: 'screen' });

  // A phone: nothing wider than the screen.
  await page.setViewportSize({ width: 390, height: 844 });
  const wider = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  check(wider <= 0, `on a phone the page scrolls sideways by ${wider}px`);
  await page.setViewportSize({ width: 1280, height: 800 });

  // The untaxed sale leads to its entry.
  const link = page.locator('.st-untaxed a', { hasText: 'BrickLink order 1001' });
  check(await link.count() === 1, 'the August sale is not listed as untaxed');
  await link.click();
  await page.waitForURL(/#\/entries\?/);
  await page.locator('main table tbody tr', { hasText: 'BrickLink order 1001' }).waitFor();
  check(await page.locator('main table tbody tr:not(.empty-row)').count() === 1, 'the link shows other entries too');

  // Another year from the picker: the address follows.
  await page.goto(`${base}/#/sales-tax?fy=${FY}`);
  await page.locator('.st-untaxed').waitFor();
  const other = (await page.locator('[data-year] option').evaluateAll((o) => o.map((x) => x.value))).find((v) => v !== FY);
  check(other, 'the year picker offers no other year');
  await page.locator('[data-year]').selectOption(other);
  await page.locator('#st-summary-title', { hasText: other }).waitFor();
  check(page.url().endsWith(`#/sales-tax?fy=${other}`), `the address does not follow the year: ${page.url()}`);
}

process.exitCode = await runWalk('Sales tax: the figures as the API gives them, the untaxed sales, printing', walk, { program: process.argv[2] });
