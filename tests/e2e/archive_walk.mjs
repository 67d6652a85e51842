// The Receipt archive screen by keyboard. Before there is a receipts folder, a scan says so
// with the folder's path. Then a folder of year folders is made with files named the way the
// filing names them, and entries are put in through the API so that one receipt matches one
// entry, one fits two entries and one fits none; a fourth name gives no amount. The walk scans
// on the screen, checks the summary and every list against the API, opens a file, links the
// receipt that fits two entries to the right one, records the receipt with no entry as a new
// entry (checked through the API), is told why nothing can be read without a key, backs out of
// a scan from scratch, and does it all again in a phone's width.
// Usage: node archive_walk.mjs path/to/ledgerwick   (LWK_SHOTS=folder keeps screenshots)

import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { check, chooseCategory, getJson, runWalk, send } from './lib.mjs';
import { formatMoney } from '../../web/js/ui/money.js';

const PDF = '%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n';

// Files of the archive, by the year folder they are kept in, named as the filing names them.
const FILES = {
  matched: ['FY2026-2027', '250826_A1B2C_$54.99_Printer Ink.pdf'],
  ambiguous: ['FY2026-2027', '120926_R77_$23.50_Packing tape.pdf'],
  unmatched: ['FY2026-2027', '031026_NOREF_$120.00_Storage boxes.pdf'],
  unread: ['FY2026-2027', 'Scanned 30 Oct 2026 at 1 03 04 pm.pdf'],
};

// Money-out entries: one near the printer ink, two near the packing tape, none near the boxes.
const ENTRIES = [
  { key: 'ink', txn_date: '2026-08-24', description: 'Printer ink cartridges', amount_dollars: 54.99 },
  { key: 'tape1', txn_date: '2026-09-08', description: 'Tape, early order', amount_dollars: 23.5 },
  { key: 'tape2', txn_date: '2026-09-15', description: 'Tape, second order', amount_dollars: 23.5 },
];

async function shot(page, name) {
  if (process.env.LWK_SHOTS) await page.screenshot({ path: path.join(process.env.LWK_SHOTS, `${name}.png`), fullPage: true });
}

// Presses a control from the keyboard.
async function press(locator, key = 'Enter') {
  await locator.focus();
  await locator.press(key);
}

async function summaryOf(base) {
  return getJson(base, '/api/receipt-audit');
}

async function listOf(base, status) {
  const reply = await getJson(base, `/api/receipt-audit/list?status=${status}`);
  return Array.isArray(reply) ? reply : reply.rows;
}

// The summary's figures as shown, by label.
async function shownFigures(page) {
  return page.locator('.ar-figures .stat').evaluateAll((stats) => Object.fromEntries(stats.map((s) => [
    s.querySelector('.stat-label').textContent.trim(), s.querySelector('.stat-value').textContent.trim()])));
}

async function checkSummary(page, base) {
  const s = await summaryOf(base);
  const expected = {
    Matched: String(s.by_status.matched || 0),
    'Several possible': String(s.by_status.ambiguous || 0),
    'No entry found': String(s.by_status.unmatched || 0),
    'No amount in the name': String(s.needs_reading || 0),
  };
  // The screen may still be drawing the summary of a moment ago: wait for the API's figures.
  await page.waitForFunction((want) => {
    const stats = [...document.querySelectorAll('.ar-figures .stat')];
    const shown = Object.fromEntries(stats.map((el) => [el.querySelector('.stat-label').textContent.trim(),
      el.querySelector('.stat-value').textContent.trim()]));
    return Object.entries(want).every(([k, v]) => shown[k] === v);
  }, expected).catch(async () => {
    throw new Error(`the summary shows ${JSON.stringify(await shownFigures(page))}, the API says ${JSON.stringify(expected)}`);
  });
  const value = (await page.locator('[data-unmatched-value]').textContent()).trim();
  check(value === formatMoney(s.unmatched_value_cents), `the unmatched value shows ${value}, the API says ${s.unmatched_value_cents} cents`);
  check((await page.locator('.ar-root').first().textContent()).trim() === s.root, 'the receipts folder shown is not the API\'s');
  return s;
}

// Opens a list from its button and checks the files shown are the API's, in its order.
async function checkList(page, base, status) {
  await press(page.locator(`[data-list-status="${status}"]`));
  await page.locator(`[data-list-status="${status}"][aria-pressed="true"]`).waitFor();
  const rows = await listOf(base, status);
  const want = rows.map((r) => r.filename);
  await page.waitForFunction((names) => {
    const list = document.querySelector('[data-list]');
    if (!list || list.getAttribute('aria-busy') === 'true') return false;
    const shown = [...list.querySelectorAll('.ar-file')].map((a) => a.textContent.trim());
    return shown.length === names.length && shown.every((n, i) => n === names[i]);
  }, want).catch(async () => {
    const shown = await page.locator('[data-list] .ar-file').allTextContents();
    throw new Error(`the ${status} list shows ${JSON.stringify(shown)}, the API says ${JSON.stringify(want)}`);
  });
  if (!want.length) await page.locator('[data-list] .empty, [data-list] .empty-row').first().waitFor();
  return rows;
}

async function checkFits(page, where) {
  const over = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  check(over <= 0, `${where}: the page scrolls sideways by ${over}px`);
}

async function walk({ page, base, work }) {
  const root = path.join(work, 'docs', 'Receipts');
  const categories = await getJson(base, '/api/categories');
  const other = categories.find((c) => c.code === 'EXP-OTHER');
  check(other, 'the chart of accounts has no EXP-OTHER');

  // No receipts folder yet: the screen says what to do, and a scan names the missing folder.
  // (The program makes the folder as it starts and the screens load: it goes once they have.)
  await page.goto(`${base}/#/receipts/archive`);
  await page.locator('.ar-empty').waitFor();
  await page.waitForLoadState('networkidle');
  rmSync(root, { recursive: true, force: true });
  check(await page.locator('[data-lists]').isHidden(), 'lists are shown before anything is indexed');
  await press(page.getByRole('button', { name: 'Scan the archive' }));
  const missing = page.locator('[data-notice] .callout');
  await missing.waitFor();
  const said = (await missing.locator('.callout-title').textContent()).trim();
  check(said === `Receipts folder not found: ${root}`, `the missing folder is told as "${said}"`);
  await shot(page, 'archive-no-folder');

  // The archive and the books.
  for (const [folder, name] of Object.values(FILES)) {
    mkdirSync(path.join(root, folder), { recursive: true });
    writeFileSync(path.join(root, folder, name), PDF);
  }
  const ids = {};
  for (const { key, ...entry } of ENTRIES) {
    const reply = await send(page, base, 'POST', '/api/transactions', { ...entry, category_id: other.id });
    ids[key] = reply.transaction.id;
  }

  // Scanning on the screen: the statistics, then the summary and each list as the API has them.
  await press(page.getByRole('button', { name: 'Scan the archive' }));
  const result = page.locator('[data-scan-result]');
  await result.waitFor();
  check((await result.textContent()).includes('4 files seen'), `the scan says: ${(await result.textContent()).trim()}`);
  const before = await checkSummary(page, base);
  check(before.by_status.matched === 1 && before.by_status.ambiguous === 1 && before.by_status.unmatched === 1,
    `the archive matched as ${JSON.stringify(before.by_status)}`);
  check(before.unmatched_value_cents === 12000, `the unmatched value is ${before.unmatched_value_cents} cents`);
  await shot(page, 'archive-scanned');
  for (const status of ['matched', 'needs_reading', 'all', 'ignored', 'ambiguous', 'unmatched']) await checkList(page, base, status);

  // A row's file opens from its name.
  const unmatched = (await listOf(base, 'unmatched'))[0];
  const link = page.locator('[data-list] .ar-file', { hasText: unmatched.filename });
  const href = await link.getAttribute('href');
  check(href === `/api/receipt-audit/${unmatched.id}/file`, `the file link is ${href}`);
  check(await link.getAttribute('target') === '_blank', 'the file does not open beside the screen');
  const file = await page.request.get(`${base}${href}`);
  check(file.status() === 200 && (await file.text()).startsWith('%PDF'), `the file answered ${file.status()}`);

  // The receipt that fits two entries is linked to the second.
  await checkList(page, base, 'ambiguous');
  const candidates = page.locator('[data-list] .ar-candidates li');
  check(await candidates.count() === 2, `the receipt that fits two entries shows ${await candidates.count()} candidates`);
  await press(page.locator(`[data-link="${ids.tape2}"]`));
  await page.locator('.toast-success', { hasText: 'is matched to the entry of' }).first().waitFor();
  const linked = (await listOf(base, 'matched')).find((r) => r.filename === FILES.ambiguous[1]);
  check(linked && Number(linked.matched_txn_id) === ids.tape2, 'the receipt was not linked to the entry chosen');
  await checkSummary(page, base);
  await checkList(page, base, 'ambiguous');

  // The receipt with no entry is recorded as one, from a form that starts from its name.
  await checkList(page, base, 'unmatched');
  await press(page.getByRole('button', { name: `Record the missing entry of ${unmatched.filename}` }));
  const dialog = page.getByRole('dialog', { name: 'Record the missing entry' });
  await dialog.waitFor();
  const amount = dialog.getByLabel('Amount paid');
  check(await amount.inputValue() === '120.00', `the amount starts as ${await amount.inputValue()}`);
  check(await dialog.getByLabel('Description').inputValue() === 'Storage boxes', 'the description does not start from the name');
  await shot(page, 'archive-record');
  await chooseCategory(dialog, other.name);
  await amount.focus();
  await amount.press('Enter');
  await dialog.waitFor({ state: 'detached' });
  const recorded = (await listOf(base, 'matched')).find((r) => r.id === unmatched.id);
  check(recorded && recorded.matched_txn_id, 'the recorded receipt is not matched to its new entry');
  const entry = await getJson(base, `/api/transactions/${recorded.matched_txn_id}`);
  const txn = entry.transaction || entry;
  check(txn.amount_cents === -12000 && txn.txn_date === '2026-10-03' && txn.status === 'needs_review'
    && txn.description === 'Storage boxes' && Number(txn.category_id) === other.id,
  `the new entry is ${JSON.stringify({ amount: txn.amount_cents, date: txn.txn_date, status: txn.status, desc: txn.description })}`);
  await checkList(page, base, 'unmatched');
  const after = await checkSummary(page, base);
  check(after.by_status.matched === 3 && !after.by_status.unmatched && !after.unmatched_value_cents,
    `after linking and recording: ${JSON.stringify(after.by_status)}`);

  // The name with no amount cannot be read without a key: the screen says so.
  await press(page.getByRole('button', { name: 'Read the unreadable names' }));
  const refused = page.locator('[data-read-result] .callout-warn, [data-notice] .callout-warn');
  await refused.waitFor();
  check((await refused.locator('.callout-title').textContent()).trim() === 'No ANTHROPIC_API_KEY configured, so nothing can be read.',
    `reading without a key says: ${(await refused.textContent()).trim()}`);

  // A scan from scratch warns that the settled receipts are forgotten; backing out keeps them.
  await press(page.getByRole('button', { name: 'Scan from scratch' }));
  const sure = page.getByRole('dialog', { name: 'Scan the archive from scratch?' });
  await sure.waitFor();
  check((await sure.textContent()).includes('forgotten'), 'the warning does not say the settled receipts are forgotten');
  await page.keyboard.press('Escape');
  await sure.waitFor({ state: 'detached' });
  check((await summaryOf(base)).by_status.matched === 3, 'backing out of a scan from scratch changed the archive');
  await shot(page, 'archive-desktop');

  // One year at a time: the year is kept in the address and the figures are that year's.
  await page.locator('[data-year]').selectOption('2026-27');
  await page.locator('#ar-summary-title', { hasText: 'Summary for 2026-27' }).waitFor();
  check(page.url().includes('fy=2026-27'), `the year is not in the address: ${page.url()}`);
  const year = await getJson(base, '/api/receipt-audit?fy=2026-27');
  const shownYear = await shownFigures(page);
  check(shownYear.Matched === String(year.by_status.matched) && shownYear['No amount in the name'] === String(year.needs_reading),
    `the year's figures show ${JSON.stringify(shownYear)}, the API says ${JSON.stringify(year.by_status)}`);

  // A phone: the same screen fits, and the lists still work.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(`${base}/#/receipts/archive?status=all`);
  await page.locator('.ar-figures').waitFor();
  await checkList(page, base, 'all');
  await checkFits(page, 'the archive on a phone');
  await shot(page, 'archive-phone');
  await checkList(page, base, 'matched');
  await checkFits(page, 'the matched list on a phone');
  await shot(page, 'archive-phone-matched');
}

process.exitCode = await runWalk('archive', walk, { program: process.argv[2] });
