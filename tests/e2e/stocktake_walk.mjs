// The stocktake in the browser, from an empty book: last year's worksheet gets two lines (one
// from a suggestion, one typed), its total is applied as the closing stock and then matches the
// saved figure; this year carries those lines forward with every count at zero, a count is
// typed in place (Enter saves, Escape puts a line back), a deleted line comes back with Undo,
// and a cost each takes a third decimal place only while the setting offers one.
// The figures on the screen are checked against what the API answers.
// Usage: node stocktake_walk.mjs path/to/ledgerwick
// Prints "1 passed, 0 failed" or "0 passed, 1 failed" last; exits non-zero on a failure.

import { check, getJson, runWalk } from './lib.mjs';

const money = (cents) => `$${Math.floor(cents / 100).toLocaleString('en')}.${String(cents % 100).padStart(2, '0')}`;

async function pickYear(page, fy) {
  await page.getByLabel('Year', { exact: true }).selectOption(fy);
  await page.getByRole('heading', { name: `Closing stock for ${fy}`, exact: true }).waitFor();
}

async function figure(page, which) {
  return (await page.locator(`[data-${which}-total]`).textContent()).trim();
}

const lineRow = (page, description) => page.locator('.st-sheet tbody tr', { hasText: description });

async function walk({ page, base }) {
  const thisYear = (await getJson(base, '/api/stock/worksheet')).fy;
  await page.goto(`${base}/#/stocktake`);
  await page.getByRole('heading', { name: `Closing stock for ${thisYear}`, exact: true }).waitFor();
  const lastYear = await page.locator('[data-carry]').getAttribute('data-carry');
  check(lastYear, 'the screen offers no year to carry forward from');

  // Last year: two lines, one from a suggestion and one typed, each added with Enter.
  await pickYear(page, lastYear);
  const add = page.locator('form[data-add]');
  await add.getByRole('button', { name: /^Loose brick, sorted/ }).click();
  check(await add.getByLabel('Unit').inputValue() === 'kg', 'a suggested line did not bring its unit');
  await add.getByLabel('Count').fill('12.5');
  await add.getByLabel('Cost each').fill('8.40');
  await add.getByLabel('Cost each').press('Enter');
  await lineRow(page, 'Loose brick, sorted').waitFor();
  await add.getByLabel('What it is').fill('Sealed sets');
  await add.getByLabel('Count').fill('4');
  await add.getByLabel('Unit').fill('sets');
  await add.getByLabel('Cost each').fill('49.99');
  await add.getByLabel('Cost each').press('Enter');
  await lineRow(page, 'Sealed sets').waitFor();

  // 12.5 × 8.40 + 4 × 49.99 = 105.00 + 199.96
  const sheet = await getJson(base, `/api/stock/worksheet?fy=${lastYear}`);
  check(sheet.total_cents === 30496, `the worksheet total is ${sheet.total_cents} cents, not 30496`);
  await page.locator('[data-sheet-total]', { hasText: money(30496) }).waitFor();
  check(await lineRow(page, 'Loose brick, sorted').getByText('$105.00').isVisible(), 'a line total is not shown');
  check(await figure(page, 'saved') === '—', 'a saved figure shows before anything was saved');

  // Applied, the saved figure matches the worksheet.
  await page.getByRole('button', { name: 'Use this total as the closing stock' }).click();
  await page.getByText(`The closing stock for ${lastYear} is now ${money(30496)}, from 2 lines of the worksheet.`).waitFor();
  await page.getByText('The saved figure matches the worksheet').waitFor();
  check(await figure(page, 'saved') === money(30496), `the saved figure shows ${await figure(page, 'saved')}`);
  const counts = await getJson(base, '/api/stock');
  const saved = counts.find((c) => c.fy === lastYear);
  check(saved && saved.value_cents === 30496, `the stored closing stock is ${JSON.stringify(saved)}`);
  await page.locator('.st-counts tbody tr', { hasText: money(30496) }).waitFor();

  // This year: the lines carried forward, every count at zero.
  await pickYear(page, thisYear);
  await page.getByRole('button', { name: `Carry forward from ${lastYear}` }).click();
  await page.getByText(`Copied 2 lines from ${lastYear}, each with a count of 0.`, { exact: false }).waitFor();
  const carried = await getJson(base, `/api/stock/worksheet?fy=${thisYear}`);
  check(carried.lines.length === 2 && carried.lines.every((l) => l.quantity === 0) && carried.total_cents === 0,
    `the carried worksheet is ${JSON.stringify(carried.lines.map((l) => [l.description, l.quantity]))}, total ${carried.total_cents}`);
  check(await figure(page, 'sheet') === money(0), `the carried worksheet shows a total of ${await figure(page, 'sheet')}`);
  check(await lineRow(page, 'Sealed sets').getByText('$49.99').isVisible(), 'a carried line lost its cost each');

  // Carried twice: the API's refusal is shown as it is.
  await page.getByRole('button', { name: `Carry forward from ${lastYear}` }).click();
  await page.getByText("This year already has a worksheet. Clear it first if you want to start again from last year's.", { exact: false }).waitFor();

  // A count typed in place: Escape puts the line back, Enter saves it.
  const change = page.getByRole('button', { name: 'Change Sealed sets' });
  const editing = page.locator('.st-sheet tr.is-editing');
  await change.click();
  await editing.getByLabel('Count').fill('99');
  await editing.getByLabel('Count').press('Escape');
  await change.waitFor();
  check(await figure(page, 'sheet') === money(0), 'Escape did not leave the line as it was');
  await change.click();
  await editing.getByLabel('Count').fill('3');
  await editing.getByLabel('Count').press('Enter');
  await page.locator('[data-sheet-total]', { hasText: money(14997) }).waitFor();
  check(await change.evaluate((b) => b === document.activeElement), 'the keyboard is not back on the line after saving it');

  // Deleted, then brought back with Undo.
  await lineRow(page, 'Loose brick, sorted').getByRole('button', { name: 'Delete Loose brick, sorted' }).click();
  await page.getByText('"Loose brick, sorted" is deleted from the worksheet.').waitFor();
  // The notice comes as soon as the line is deleted; the table follows when the worksheet is read again.
  await lineRow(page, 'Loose brick, sorted').waitFor({ state: 'detached' }).catch(() => {});
  check(await lineRow(page, 'Loose brick, sorted').count() === 0, 'the deleted line is still listed');
  await page.getByRole('button', { name: 'Undo' }).click();
  await lineRow(page, 'Loose brick, sorted').waitFor();
  const back = (await getJson(base, `/api/stock/worksheet?fy=${thisYear}`)).lines.find((l) => l.description === 'Loose brick, sorted');
  check(back && back.unit === 'kg' && back.unit_cost_mills === 8400 && back.quantity === 0,
    `the line brought back is ${JSON.stringify(back)}`);

  // Costs to a tenth of a cent: typed when the setting offers them, shown whole even after it is off.
  const setThreeDecimals = (on) => page.evaluate((value) => fetch('/api/settings', {
    method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ stocktake_three_decimals: value }),
  }).then((r) => r.status), on);
  check(await setThreeDecimals(true) === 200, 'the three-decimal setting could not be switched on');
  await page.reload();
  await add.getByLabel('What it is').fill('Loose brick, unsorted');
  await add.getByLabel('Count').fill('1000');
  await add.getByLabel('Cost each').fill('0.054');
  await add.getByLabel('Cost each').press('Enter');
  const loose = lineRow(page, 'Loose brick, unsorted');
  await loose.getByText('$0.054').waitFor();
  check(await loose.getByText('$54.00').isVisible(), 'a line at 0.054 each does not total $54.00');
  check(await setThreeDecimals(false) === 200, 'the three-decimal setting could not be switched off');
  await page.reload();
  await loose.getByText('$0.054').waitFor();
  await add.getByLabel('What it is').fill('Minifigures');
  await add.getByLabel('Cost each').fill('0.125');
  await add.getByLabel('Cost each').press('Enter');
  await add.getByText('Type the cost each in whole cents, such as 0.25.', { exact: false }).waitFor();
  check(await lineRow(page, 'Minifigures').count() === 0, 'a cost in tenths of a cent was sent while the setting is off');
}

process.exitCode = await runWalk('stocktake walk', walk, { program: process.argv[2] });
