// Home as the dashboard, in the browser: starts the real program on a free port with fresh
// folders, checks that empty books say what to do first, puts a few entries in through the API
// (sales in two channels, stock, postage, a partly private cost, one entry to review and one with
// no category, and a sale in the year before), then checks that Home shows the figures
// /api/dashboard gives, that the attention list's links open the right screens, that the year
// picker shows another year and keeps it in the address, that a chart's figures can be laid
// open as a table, and that a phone-sized window has no sideways scroll.
// Usage: node dashboard_walk.mjs path/to/ledgerwick
// Prints "1 passed, 0 failed" or "0 passed, 1 failed" last; exits non-zero on a failure.

import http from 'node:http';
import { check, getJson, runWalk } from './lib.mjs';
import { formatMoney } from '../../web/js/ui/money.js';

// One JSON POST on a connection of its own (see lib.mjs's get for why).
function postJson(base, apiPath, body) {
  const data = Buffer.from(JSON.stringify(body));
  return new Promise((resolve, reject) => {
    const request = http.request(`${base}${apiPath}`, {
      method: 'POST',
      agent: false,
      headers: { 'Content-Type': 'application/json', 'Content-Length': data.length, Connection: 'close' },
    }, (reply) => {
      const chunks = [];
      reply.on('data', (c) => chunks.push(c));
      reply.on('end', () => {
        const text = Buffer.concat(chunks).toString();
        if (reply.statusCode !== 200) reject(new Error(`POST ${apiPath} answered ${reply.statusCode}: ${text}`));
        else resolve(JSON.parse(text));
      });
    });
    request.on('error', reject);
    request.end(data);
  });
}

// "2026-07-01" moved by whole days or years, as text.
function shifted(iso, { days = 0, years = 0 }) {
  const d = new Date(`${iso}T00:00:00Z`);
  d.setUTCFullYear(d.getUTCFullYear() + years);
  d.setUTCDate(d.getUTCDate() + days);
  return d.toISOString().slice(0, 10);
}

async function addEntries(base, yearStart) {
  const categories = await getJson(base, '/api/categories');
  const id = (code) => {
    const found = categories.find((c) => c.code === code);
    check(found, `there is no category ${code}`);
    return found.id;
  };
  const day = (n) => shifted(yearStart, { days: n });
  const entries = [
    { txn_date: day(1), description: 'BrickLink order 1001', amount_dollars: 240, category_id: id('INC-BL') },
    { txn_date: day(2), description: 'BrickLink order 1002', amount_dollars: 132.55, category_id: id('INC-BL') },
    { txn_date: day(3), description: 'eBay sale of a used set', amount_dollars: 88, category_id: id('INC-EB') },
    { txn_date: day(3), description: 'Bulk brick at auction', amount_dollars: 150, category_id: id('COGS-BULK') },
    { txn_date: day(4), description: 'Post office parcels', amount_dollars: 41.2, category_id: id('EXP-POSTAGE') },
    { txn_date: day(5), description: 'Phone and internet', amount_dollars: 99, category_id: id('EXP-UTIL-NET'), business_use_pct: 40 },
    { txn_date: day(6), description: 'Mystery card payment', amount_dollars: 19.95, category_id: id('EXP-OTHER'), status: 'needs_review' },
    { txn_date: day(7), description: 'Unsorted bank line', amount_dollars: 12 },
    { txn_date: shifted(yearStart, { years: -1, days: 10 }), description: 'Last year sale', amount_dollars: 500, category_id: id('INC-BL') },
  ];
  for (const entry of entries) await postJson(base, '/api/transactions', entry);
}

async function figureOf(page, key) {
  const value = page.locator(`[data-figure="${key}"] .stat-value`);
  return { cents: Number(await value.getAttribute('data-cents')), text: (await value.innerText()).trim() };
}

// The income, costs and profit on the screen are the API's, written as money.
async function checkFigures(page, dashboard) {
  await page.locator(`[data-dashboard][data-fy="${dashboard.fy}"]`).waitFor();
  const pl = dashboard.profit_and_loss;
  const want = { income: pl.income_ex_gst_cents, cogs: pl.cogs_cents, expenses: pl.expenses_deductible_cents, profit: pl.net_profit_cents };
  for (const [key, cents] of Object.entries(want)) {
    const shown = await figureOf(page, key);
    check(shown.cents === cents && shown.text === formatMoney(cents),
      `${key} for ${dashboard.fy} shows ${shown.text} (${shown.cents}), the API says ${formatMoney(cents)}`);
  }
}

async function noSidewaysScroll(page, where) {
  const [scroll, inner] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  check(scroll <= inner, `${where} scrolls sideways on a phone (${scroll} wide in ${inner})`);
}

async function walk({ page, base }) {
  // Empty books: what to do first.
  await page.goto(`${base}/#/`);
  const first = page.locator('.dash-first');
  await first.waitFor();
  for (const name of ['Import a spreadsheet', 'Add an entry']) {
    check(await first.getByRole('link', { name }).isVisible(), `empty books do not offer "${name}"`);
  }
  await page.locator('.status-grid').waitFor();

  const before = await getJson(base, '/api/dashboard');
  const thisYear = before.fy;
  await addEntries(base, before.profit_and_loss.period_start);
  const dashboard = await getJson(base, '/api/dashboard');
  check(dashboard.fy === thisYear && dashboard.profit_and_loss.income_ex_gst_cents > 0,
    `the entries did not reach ${thisYear}'s income: ${JSON.stringify(dashboard.profit_and_loss)}`);
  const lastYear = dashboard.years.map((y) => y.fy).find((fy) => fy < thisYear && dashboard.years.find((y) => y.fy === fy).txn_count > 0);
  check(lastYear, `the year list has no earlier year with entries: ${JSON.stringify(dashboard.years)}`);

  // The year's figures, with the stock note while no stock count is known.
  await page.reload();
  await checkFigures(page, dashboard);
  check(!(await first.isVisible()), 'Home still says the books are empty');
  check(!dashboard.profit_and_loss.stock_known, 'a new book already knows its stock');
  const note = page.locator('[data-stock-note]');
  check(await note.isVisible(), 'no note says that the stock is not counted');
  check(await note.getByRole('link', { name: 'Enter the Stocktake' }).getAttribute('href') === '#/stocktake',
    'the stock note does not lead to the Stocktake');

  // Every attention item is listed with its sentence, and its link goes where it should.
  const wantLinks = {
    review: `#/entries?fy=${encodeURIComponent(thisYear)}&status=needs_review`,
    uncategorised: '#/entries?uncategorised=1',
    setup: '#/setup',
    balances: '#/setup',
  };
  for (const item of dashboard.attention.items) {
    const shown = page.locator(`[data-attention="${item.kind}"]`);
    check((await shown.innerText()).includes(item.message), `the ${item.kind} item does not say "${item.message}"`);
    const link = shown.getByRole('link', { name: item.link.cta });
    if (wantLinks[item.kind]) {
      const href = await link.getAttribute('href');
      check(href === wantLinks[item.kind], `the ${item.kind} item links to ${href}, not ${wantLinks[item.kind]}`);
    }
  }
  check(Object.keys(wantLinks).every((kind) => dashboard.attention.items.some((i) => i.kind === kind)),
    `the attention list lacks an expected item: ${dashboard.attention.items.map((i) => i.kind).join(', ')}`);

  // The review link opens the entry list on the entry to review, and the Stocktake link its screen.
  await page.locator('[data-attention="review"]').getByRole('link').click();
  await page.getByText('Mystery card payment').first().waitFor();
  check(!(await page.getByText('BrickLink order 1001').count()), 'the review link lists entries that are not flagged');
  await page.goBack();
  await page.locator('[data-attention="uncategorised"]').getByRole('link').click();
  await page.getByText('Unsorted bank line').first().waitFor();
  await page.goBack();
  await checkFigures(page, dashboard);

  // A chart's figures laid open as a table: the month of the sales shows their income.
  const monthly = page.locator('.chart').first();
  const toggle = monthly.locator('[data-chart-toggle]');
  check(await toggle.innerText() === 'Show as table', 'a chart offers no "Show as table" button');
  await toggle.click();
  check(await toggle.getAttribute('aria-expanded') === 'true', 'the chart toggle does not say it is open');
  const month = dashboard.monthly.find((m) => m.income_cents);
  const row = monthly.locator('table tbody tr', { hasText: month.label }).first();
  await row.waitFor();
  check((await row.innerText()).includes(formatMoney(month.income_cents)), `the table of ${month.label} does not show its income`);

  // The year picker: another year, kept in the address, and still there after a reload.
  const earlier = await getJson(base, `/api/dashboard?fy=${encodeURIComponent(lastYear)}`);
  const picker = page.getByLabel('Year', { exact: true });
  await picker.focus();
  await picker.selectOption(lastYear);
  await checkFigures(page, earlier);
  check(decodeURIComponent(new URL(page.url()).hash) === `#/?fy=${lastYear}`, `the address does not keep the year: ${page.url()}`);
  check(await picker.evaluate((el) => document.activeElement === el), 'the year picker lost the keyboard');
  await page.reload();
  await checkFigures(page, earlier);

  // A phone: everything fits its width.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(`${base}/#/`);
  await checkFigures(page, dashboard);
  await noSidewaysScroll(page, 'Home');
}

process.exitCode = await runWalk('dashboard walk', walk, { program: process.argv[2] });
