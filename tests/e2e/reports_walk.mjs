// The Reports screen in the browser: a small year of entries and two stock counts are put in
// through the API, then the walk opens the profit and loss by its address and checks every
// figure shown against /api/profit-and-loss, opens every other report on the same books with
// a download button on each of its tables, downloads the profit and loss and the general
// ledger as CSV (the header rows, a figure, and a description that looks like a formula kept
// as text), moves between reports with the keyboard, checks the address keeps the year, the
// report and the search, and prints: a general ledger of more than a page prints whole, and
// with print media emulated the navigation, header and buttons are gone.
// The shared CSV writer is also run in the page on a table of awkward cells.
// Usage: node reports_walk.mjs path/to/ledgerwick
// Prints "1 passed, 0 failed" or "0 passed, 1 failed" last; exits non-zero on a failure.

import { check, downloadText, getJson, runWalk, send } from './lib.mjs';
import { formatMoney, centsToText } from '../../web/js/ui/money.js';

const FY = '2024-25';
const EARLIER_ENTRIES = 28;
const REPORTS = ['Profit and loss', 'Categories', 'Channels', 'Cost ratios', 'Suppliers', 'Spend calendar', 'Years',
  'General ledger', 'Reconciliation'];

// ---------- The books ----------

// Not registered for sales tax, so every amount is ex tax as typed. Expected profit and loss:
// sales 1,000.00 - 20.00 refund = 980.00; cost of goods sold 400.00 + (300.00 - 250.00) = 450.00;
// gross 530.00; expenses 110.00 at half + 15.50 in full = 70.50 deductible of 125.50;
// net 459.50; capital 300.00 and drawings 55.00 beside it.
const ENTRIES = [
  { code: 'INC-BL', txn_date: '2024-08-03', description: 'BrickLink order 1001', amount_dollars: 1000 },
  { code: 'INC-REFUND', txn_date: '2024-09-10', description: 'Refund, order 1001', amount_dollars: -20 },
  { code: 'COGS-INV', txn_date: '2024-08-05', description: 'Sealed sets, Toy Barn', amount_dollars: -400 },
  { code: 'EXP-POSTAGE', txn_date: '2024-10-01', description: 'Postage, shared with home', amount_dollars: -110, business_use_pct: 50 },
  { code: 'EXP-POSTAGE', txn_date: '2024-11-11', description: '=1+2 parcel "express"', amount_dollars: -15.5 },
  { code: 'AST-EQUIP', txn_date: '2025-01-20', description: 'Label printer', amount_dollars: -300 },
  { code: 'DRW-PERSONAL', txn_date: '2025-02-14', description: 'Groceries', amount_dollars: -55 },
];

async function fillBooks(page, base) {
  const categories = await getJson(base, '/api/categories');
  const accounts = await getJson(base, '/api/accounts');
  const idOf = (code) => {
    const found = categories.find((c) => c.code === code);
    check(found, `the chart of accounts has no ${code}`);
    return found.id;
  };
  for (const { code, ...entry } of ENTRIES) {
    await send(page, base, 'POST', '/api/transactions', { ...entry, category_id: idOf(code), account_id: accounts[0].id });
  }
  // A longer year before it, for a general ledger of more than one page.
  for (let i = 1; i <= EARLIER_ENTRIES; i += 1) {
    await send(page, base, 'POST', '/api/transactions', {
      txn_date: `2024-03-${String(i).padStart(2, '0')}`, description: `Parcel to buyer ${i}`, amount_dollars: -5,
      category_id: idOf('EXP-POSTAGE'), account_id: accounts[0].id,
    });
  }
  await send(page, base, 'PUT', '/api/stock', { fy: '2023-24', value_dollars: 300 });
  await send(page, base, 'PUT', '/api/stock', { fy: FY, value_dollars: 250 });
}

// ---------- Checks ----------

// Every figure of the statement and beside it, as the screen writes it.
async function checkStatement(page, pl) {
  const shown = (field) => page.locator(`.rp-pl [data-field="${field}"]`).innerText();
  const fields = ['income_ex_gst_cents', 'opening_stock_cents', 'inventory_purchases_ex_gst_cents', 'cogs_cents',
    'gross_profit_cents', 'expenses_gross_ex_gst_cents', 'expenses_deductible_cents', 'net_profit_cents',
    'capital_purchases_ex_cents', 'drawings_cents', 'stock_movement_cents'];
  for (const field of fields) {
    const text = (await shown(field)).trim();
    check(text === formatMoney(pl[field]), `${field}: the screen shows ${text}, the API says ${formatMoney(pl[field])}`);
  }
  // Lines taken off are written in brackets.
  for (const field of ['closing_stock_cents', 'private_portion_cents']) {
    const text = (await shown(field)).trim();
    check(text === `(${formatMoney(pl[field])})`, `${field}: the screen shows ${text}, the API says ${formatMoney(pl[field])}`);
  }
}

// The CSV writer on cells a spreadsheet would misread: each case is one row of one column.
const CSV_CASES = [
  { name: 'plain text', cell: 'Toy Barn', line: 'Toy Barn' },
  { name: 'a comma is quoted', cell: 'Sets, sealed', line: '"Sets, sealed"' },
  { name: 'quotes are doubled', cell: 'the "big" tub', line: '"the ""big"" tub"' },
  { name: 'a line break is quoted', cell: 'two\nlines', line: '"two\nlines"' },
  { name: 'a formula is kept as text', cell: '=SUM(A1:A9)', line: "'=SUM(A1:A9)" },
  { name: 'a plus formula is kept as text', cell: '+1+2', line: "'+1+2" },
  { name: 'a minus formula is kept as text', cell: '-2+3', line: "'-2+3" },
  { name: 'an at sign is kept as text', cell: '@cmd', line: "'@cmd" },
  { name: 'a guarded cell is still quoted', cell: '=A1,"x"', line: '"\'=A1,""x"""' },
  { name: 'a negative amount stays a number', cell: '-12.50', line: '-12.50' },
  { name: 'a number value', cell: -1250, line: '-1250' },
  { name: 'an empty value', cell: null, line: '' },
];

async function checkCsvWriter(page) {
  const lines = await page.evaluate(async (cases) => {
    const { toCsv } = await import('/js/ui/csv.js');
    return cases.map((c) => toCsv([{ v: c.cell }], [{ label: 'Value', key: 'v' }]));
  }, CSV_CASES);
  CSV_CASES.forEach((c, i) => {
    check(lines[i] === `Value\r\n${c.line}\r\n`, `CSV writer, ${c.name}: got ${JSON.stringify(lines[i])}`);
  });
}

// ---------- The walk ----------

async function walk({ page, base }) {
  await fillBooks(page, base);
  const pl = await getJson(base, `/api/profit-and-loss?fy=${FY}`);
  check(pl.net_profit_cents === 45950 && pl.cogs_cents === 45000,
    `the walk's books are not what it expects: net ${pl.net_profit_cents}, cost of goods sold ${pl.cogs_cents}`);

  // The profit and loss, opened by its address.
  await page.goto(`${base}/#/reports?fy=${FY}&view=pl`);
  await page.locator('.rp-pl [data-field="net_profit_cents"]').waitFor();
  check(await page.locator('[data-year]').inputValue() === FY, 'the year picker does not show the year in the address');
  await checkStatement(page, pl);

  const plCsv = await downloadText(page, page.locator('.rp-pl').getByRole('button', { name: /Download/ }));
  check(plCsv.name === `profit-and-loss-${FY}.csv`, `the profit and loss downloads as ${plCsv.name}`);
  const plLines = plCsv.text.split('\r\n');
  check(plLines[0] === 'Section,Line,Amount', `the profit and loss CSV starts ${JSON.stringify(plLines[0])}`);
  check(plLines.includes(`,Net profit,${centsToText(pl.net_profit_cents)}`), 'the profit and loss CSV has no net profit line');
  check(plLines.includes(`Cost of goods sold,Less closing stock,${centsToText(pl.closing_stock_cents)}`),
    'the profit and loss CSV has no closing stock line');

  // Every report opens on these books, and each of its tables can be downloaded.
  for (const name of REPORTS) {
    await page.getByRole('tab', { name, exact: true }).click();
    const panel = page.locator('#rp-panel[aria-busy="false"]');
    await panel.locator('.report-section, [role="alert"]').first().waitFor();
    const problem = panel.locator('[role="alert"]');
    if (await problem.count()) check(false, `the ${name} report did not open: ${await problem.first().innerText()}`);
    const sections = await panel.locator('.report-section').count();
    const buttons = await panel.locator('.report-section [data-csv]').count();
    check(sections > 0 && buttons === sections, `the ${name} report has ${sections} sections and ${buttons} download buttons`);
  }

  // To the general ledger with the keyboard; the address follows.
  await page.getByRole('tab', { name: 'Profit and loss' }).focus();
  await page.keyboard.press('End');
  await page.keyboard.press('ArrowUp');
  const tab = page.getByRole('tab', { name: 'General ledger' });
  check(await tab.getAttribute('aria-selected') === 'true', 'End then Up does not choose the general ledger');
  await page.locator('.report-section h2', { hasText: 'General ledger' }).waitFor();
  check(page.url().endsWith(`#/reports?fy=${FY}&view=ledger`), `the address does not follow: ${page.url()}`);

  const ledger = await getJson(base, `/api/reports/general-ledger?fy=${FY}`);
  const rows = Array.isArray(ledger) ? ledger : ledger.rows;
  check(rows.length === ENTRIES.length, `the general ledger lists ${rows.length} entries, not ${ENTRIES.length}`);
  await page.getByLabel('Search').fill('parcel');
  await page.locator('.pager-info', { hasText: 'Showing 1–1 of 1 matching' }).waitFor();
  check(page.url().includes('q=parcel'), 'the search is not kept in the address');
  const glCsv = await downloadText(page, page.getByRole('button', { name: /Download General ledger/ }));
  const glLines = glCsv.text.split('\r\n');
  check(glLines[0].startsWith('Date,Category,Category code,'), `the general ledger CSV starts ${JSON.stringify(glLines[0])}`);
  check(glLines.length === 3 && glLines[2] === '', `the general ledger CSV holds other than the one match: ${glLines.length - 2} rows`);
  check(glLines[1].includes(`"'=1+2 parcel ""express"""`), `the formula-like description is not kept as text: ${glLines[1]}`);
  check(glLines[1].includes(',-15.50,'), `the amount is not a plain number: ${glLines[1]}`);

  // A reload comes back to the same report, search and year.
  await page.reload();
  await page.locator('.pager-info', { hasText: 'of 1 matching' }).waitFor();
  check(await page.getByLabel('Search').inputValue() === 'parcel', 'the search is lost on a reload');

  // A printed general ledger holds every entry, not the page on the screen.
  await page.goto(`${base}/#/reports?fy=2023-24&view=ledger&size=25`);
  await page.locator('.pager-info', { hasText: `Showing 1–25 of ${EARLIER_ENTRIES}` }).waitFor();
  const shownRows = () => page.locator('.report-section tbody tr').count();
  await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
  check(await shownRows() === EARLIER_ENTRIES, `the printed ledger holds ${await shownRows()} entries, not ${EARLIER_ENTRIES}`);
  await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
  check(await shownRows() === 25, `after printing the ledger shows ${await shownRows()} entries, not its page of 25`);

  // On paper: the report without the program around it.
  await page.goto(`${base}/#/reports?fy=${FY}`);
  await page.locator('.rp-pl [data-field="net_profit_cents"]').waitFor();
  await page.emulateMedia({ media: 'print' });
  for (const [what, selector] of [['the navigation', '#app-nav'], ['the header', '.app-header'], ['the report list', '.rp-tabs'],
    ['the download button', '.rp-csv'], ['the footer', '.app-footer']]) {
    check(!(await page.locator(selector).first().isVisible()), `${what} is printed`);
  }
  check(await page.locator('.rp-pl .rp-statement').isVisible(), 'the profit and loss is not printed');
  const colours = await page.evaluate(() => [getComputedStyle(document.body).backgroundColor,
    getComputedStyle(document.querySelector('.rp-statement th')).color]);
  check(colours[0] === 'rgb(255, 255, 255)' && colours[1] === 'rgb(0, 0, 0)', `the print is not black on white: ${colours.join(' on ')}`);
  await page.emulateMedia({ media: 'screen' });

  await checkCsvWriter(page);
}

process.exitCode = await runWalk('Reports: the profit and loss as the API gives it, CSV downloads, printing', walk, { program: process.argv[2] });
