// Dates day first in a browser that speaks US English: the way a date may be typed, read the
// same by the field and stored as yyyy-mm-dd through the API; an impossible date refused
// beside its field with nothing saved; an entry's date shown again as it was stored; the
// Entries filter's From and To still filtering; the calendar's choice filling the box; no
// date box anywhere showing month first; and the field fitting a phone.
// Usage: node dates_walk.mjs path/to/ledgerwick   (LWK_SHOTS=folder keeps screenshots)

import path from 'node:path';
import { check, getJson, runWalk, send } from './lib.mjs';

const ADVICE = 'Write the date day first, such as 15 Dec 2026.';
const SHOWN = /^\d{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4}$/;

// What a person may type, and what the field makes of it ('' for an empty box; null: refused).
const READINGS = [
  { name: 'short month', typed: '15 Dec 2026', iso: '2026-12-15' },
  { name: 'month in full, lower case', typed: '15 december 2026', iso: '2026-12-15' },
  { name: 'slashes', typed: '15/12/2026', iso: '2026-12-15' },
  { name: 'dashes', typed: '15-12-2026', iso: '2026-12-15' },
  { name: 'dots and a two-digit year', typed: '15.12.26', iso: '2026-12-15' },
  { name: 'year first', typed: '2026-12-15', iso: '2026-12-15' },
  { name: 'single digits', typed: '1/2/2027', iso: '2027-02-01' },
  { name: 'a day ending in th, a comma', typed: '4th July, 2026', iso: '2026-07-04' },
  { name: 'spaces around', typed: '  3 sept 2026 ', iso: '2026-09-03' },
  { name: 'a leap day', typed: '29/02/2028', iso: '2028-02-29' },
  { name: 'today', typed: 'Today', iso: '2026-12-15', today: '2026-12-15' },
  { name: 'a two-digit year far ahead is last century', typed: '1/7/99', iso: '1999-07-01', today: '2026-12-15' },
  { name: 'a two-digit year twenty years ahead', typed: '1/7/46', iso: '2046-07-01', today: '2026-12-15' },
  { name: 'empty', typed: '', iso: '' },
  { name: 'no 31st of February', typed: '31/02/2026', iso: null },
  { name: 'no leap day in 2026', typed: '29 Feb 2026', iso: null },
  { name: 'month first is not read', typed: '12/15/2026', iso: null },
  { name: 'month named first is not read', typed: 'Dec 15 2026', iso: null },
  { name: 'no 13th month', typed: '2026-13-01', iso: null },
  { name: 'a word', typed: 'next week', iso: null },
  { name: 'a day and month only', typed: '15 Dec', iso: null },
  { name: 'mixed separators', typed: '15/12-2026', iso: null },
];

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const dayFirst = (iso) => `${Number(iso.slice(8))} ${MONTHS[Number(iso.slice(5, 7)) - 1]} ${iso.slice(0, 4)}`;

async function shot(page, name) {
  if (process.env.LWK_SHOTS) await page.screenshot({ path: path.join(process.env.LWK_SHOTS, `${name}.png`) });
}

// The text of every date box on the page, and its placeholder: never month first.
async function dateBoxes(page) {
  return page.locator('lw-date-input .date-text').evaluateAll((boxes) => boxes.map((b) => ({ value: b.value, placeholder: b.placeholder })));
}

async function checkNoMonthFirst(page, where) {
  const boxes = await dateBoxes(page);
  check(boxes.length > 0, `${where} has no date box`);
  for (const b of boxes) {
    check(!b.value || SHOWN.test(b.value), `a date box on ${where} shows "${b.value}"`);
    check(!/mm.?dd/i.test(b.placeholder), `a date box on ${where} suggests "${b.placeholder}"`);
  }
  const plain = await page.locator('input[type="date"]').evaluateAll((els) => els.filter((el) => {
    const r = el.getBoundingClientRect();
    return r.width > 2 || r.height > 2 || getComputedStyle(el).opacity !== '0';
  }).length);
  check(plain === 0, `${where} shows the browser's own date box ${plain} times`);
}

// The date boxes on the page too narrow for the date they show.
async function cutDates(page) {
  return page.locator('lw-date-input .date-text').evaluateAll((boxes) => boxes
    .filter((b) => b.offsetParent && b.scrollWidth > b.clientWidth).map((b) => b.value));
}

async function walk({ page, base }) {
  await send(page, base, 'PUT', '/api/settings', { country: 'Australia' });
  await page.goto(`${base}/#/entries`);
  check(await page.evaluate(() => navigator.language) === 'en-US', 'the browser was not started in US English');

  // Each reading, straight from the field's own reader.
  const results = await page.evaluate(async (cases) => {
    const { readDate } = await import('/js/ui/date-input.js');
    return cases.map((c) => readDate(c.typed, c.today ? { today: c.today } : {}));
  }, READINGS);
  READINGS.forEach((c, i) => {
    const got = results[i];
    if (c.iso === null) check(got.error === ADVICE, `${c.name}: "${c.typed}" was read as ${JSON.stringify(got)}`);
    else check(got.iso === c.iso && !got.error, `${c.name}: "${c.typed}" was read as ${JSON.stringify(got)}, not ${c.iso}`);
  });
  const limits = await page.evaluate(async () => {
    const { readDate } = await import('/js/ui/date-input.js');
    return [readDate('30/6/2024', { min: '2024-07-01' }), readDate('1/7/2025', { min: '2024-07-01', max: '2025-06-30' }),
      readDate('1/7/2024', { min: '2024-07-01', max: '2025-06-30' })];
  });
  check(limits[0].error === 'Choose a date on or after 1 Jul 2024.', `a date before min: ${JSON.stringify(limits[0])}`);
  check(limits[1].error === 'Choose a date from 1 Jul 2024 to 30 Jun 2025.', `a date after max: ${JSON.stringify(limits[1])}`);
  check(limits[2].iso === '2024-07-01', `min itself: ${JSON.stringify(limits[2])}`);

  // Typed into the entry form: written out again on leaving the box, read by the form as
  // yyyy-mm-dd, and stored so.
  await page.getByRole('button', { name: 'Add an entry' }).click();
  const add = page.getByRole('dialog', { name: 'Add an entry' });
  const date = add.getByRole('textbox', { name: 'Date', exact: true });
  await date.waitFor();
  check(await page.evaluate(() => document.activeElement.classList.contains('date-text')), 'the form does not start on the date box');
  await checkNoMonthFirst(page, 'the entry form');
  const stored = add.locator('input[name="txn_date"]');
  for (const c of READINGS.filter((r) => r.iso && !r.today)) {
    await date.fill(c.typed);
    await date.press('Tab');
    check(await date.inputValue() === dayFirst(c.iso), `${c.name}: "${c.typed}" shows as "${await date.inputValue()}"`);
    check(await stored.inputValue() === c.iso, `${c.name}: the form reads "${await stored.inputValue()}" for "${c.typed}"`);
  }
  // Tab went from the box to its button, which says what it does.
  await date.fill('15.12.26');
  await date.press('Tab');
  check(await page.evaluate(() => document.activeElement.getAttribute('aria-label')) === 'Choose a date', 'Tab from the date box does not reach "Choose a date"');
  const described = await date.evaluate((el) => el.getAttribute('aria-describedby').split(' ')
    .map((id) => document.getElementById(id)?.textContent.trim()).join(' | '));
  check(described.includes('Day, month, year'), `the date box is described as "${described}"`);
  await add.getByRole('textbox', { name: 'Description', exact: true }).fill('Stamps for the December parcels');
  await add.getByRole('textbox', { name: 'Amount', exact: true }).fill('-12.40');
  await shot(page, 'dates-entry-desktop');
  await add.getByRole('button', { name: 'Add entry' }).click();
  await add.waitFor({ state: 'detached' });
  const { rows } = await getJson(base, '/api/transactions?search=Stamps%20for%20the%20December');
  check(rows.length === 1 && rows[0].txn_date === '2026-12-15', `the entry was stored as ${JSON.stringify(rows.map((r) => r.txn_date))}`);
  const entryId = rows[0].id;

  // An impossible date: refused beside the field, the box marked and focused, nothing saved.
  const before = (await getJson(base, '/api/transactions?limit=500')).total;
  await page.getByRole('button', { name: 'Add an entry' }).click();
  await add.getByRole('textbox', { name: 'Date', exact: true }).fill('31/02/2026');
  await add.getByRole('textbox', { name: 'Description', exact: true }).fill('A day that never was');
  await add.getByRole('textbox', { name: 'Amount', exact: true }).fill('-5');
  await add.getByRole('button', { name: 'Add entry' }).click();
  await add.locator('[data-error-for="txn_date"]', { hasText: ADVICE }).waitFor();
  check(await date.getAttribute('aria-invalid') === 'true', 'the refused date box is not marked');
  check(await page.evaluate(() => document.activeElement.classList.contains('date-text')), 'the refused date box does not have the focus');
  // Enter in the box does not send it either.
  await date.press('Enter');
  await shot(page, 'dates-refused-desktop');
  const after = (await getJson(base, '/api/transactions?limit=500')).total;
  check(after === before, `an entry was saved with an impossible date (${before} -> ${after})`);
  // Fixed, the complaint goes and the entry saves.
  await date.fill('28/02/2026');
  check(!(await add.locator('[data-error-for="txn_date"]').isVisible()), 'the complaint stays while the date is typed again');
  await add.getByRole('button', { name: 'Add entry' }).click();
  await add.waitFor({ state: 'detached' });

  // Opened again, the stored date reads day first; the calendar's choice fills the box.
  await send(page, base, 'POST', '/api/transactions', { txn_date: '2026-11-03', description: 'November satchels', amount_dollars: -9 });
  await page.goto(`${base}/#/entries`);
  await page.locator('tr', { hasText: 'Stamps for the December parcels' }).first().waitFor();
  await page.locator(`[data-edit="${entryId}"]`).first().click();
  const edit = page.getByRole('dialog', { name: 'Edit entry' });
  await edit.waitFor();
  const editDate = edit.getByRole('textbox', { name: 'Date', exact: true });
  check(await editDate.inputValue() === '15 Dec 2026', `the stored date shows as "${await editDate.inputValue()}"`);
  // The calendar opens on the box's date; five days on, Enter chooses.
  await edit.getByRole('button', { name: 'Choose a date' }).click();
  for (let i = 0; i < 5; i += 1) await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('dialog[open] .date-text')?.value === '20 Dec 2026', null, { timeout: 5000 })
    .catch(() => {});
  check(await editDate.inputValue() === '20 Dec 2026', `the calendar's choice shows as "${await editDate.inputValue()}"`);
  await edit.getByRole('button', { name: 'Save changes' }).click();
  await edit.waitFor({ state: 'detached' });
  check((await getJson(base, `/api/transactions/${entryId}`)).txn_date === '2026-12-20', 'the calendar\'s choice was not saved');

  // The Entries filter: From and To typed day first still filter; Clear empties the boxes.
  await page.goto(`${base}/#/entries`);
  await page.locator('tr', { hasText: 'November satchels' }).first().waitFor();
  await page.locator('[data-filters-more] summary').click();
  await checkNoMonthFirst(page, 'the Entries filters');
  await page.getByLabel('From', { exact: true }).fill('1/12/2026');
  await page.getByLabel('To', { exact: true }).fill('31 dec 2026');
  await page.getByLabel('To', { exact: true }).press('Tab');
  await page.locator('tr', { hasText: 'November satchels' }).waitFor({ state: 'detached' });
  await page.locator('tr', { hasText: 'Stamps for the December parcels' }).first().waitFor();
  check(await page.getByLabel('From', { exact: true }).inputValue() === '1 Dec 2026', 'From was not written out day first');
  await page.getByRole('button', { name: 'Clear filters' }).click();
  await page.locator('tr', { hasText: 'November satchels' }).first().waitFor();
  check(await page.getByLabel('From', { exact: true }).inputValue() === '', 'Clear filters left the From box filled');

  // Other screens with date boxes: none shows month first.
  for (const [route, where, open] of [
    ['#/connectors', 'Connectors', null],
    ['#/settings?section=tax', 'the tax settings', null],
    ['#/accounts', 'Accounts', 'Add an account'],
  ]) {
    await page.goto(`${base}/${route}`);
    if (open) await page.getByRole('button', { name: open }).first().click();
    await page.locator('lw-date-input').first().waitFor({ state: 'attached' });
    await checkNoMonthFirst(page, where);
    if (open) await page.keyboard.press('Escape');
  }

  // On a phone the box and its button fit the form, with no sideways scroll.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(`${base}/#/entries`);
  await page.getByRole('button', { name: 'Add an entry' }).click();
  await add.getByRole('textbox', { name: 'Date', exact: true }).fill('31/02/2026');
  await add.getByRole('textbox', { name: 'Date', exact: true }).press('Tab');
  await add.locator('[data-error-for="txn_date"]', { hasText: ADVICE }).waitFor();
  const fit = await add.locator('lw-date-input').evaluate((el) => {
    const body = el.closest('.dialog-body').getBoundingClientRect();
    const box = el.getBoundingClientRect();
    const button = el.querySelector('.date-pick').getBoundingClientRect();
    return { inside: box.left >= body.left - 0.5 && box.right <= body.right + 0.5 && button.right <= box.right + 0.5,
      sideways: document.documentElement.scrollWidth > window.innerWidth, width: box.width };
  });
  check(fit.inside && !fit.sideways && fit.width > 150, `the date field does not fit a phone: ${JSON.stringify(fit)}`);
  await shot(page, 'dates-entry-phone');
  await page.keyboard.press('Escape');

  // Two date boxes side by side on a phone (the filters, a balance and its date) show a wide
  // date whole.
  await page.goto(`${base}/#/entries`);
  await page.locator('[data-filters-more] summary').click();
  await page.getByLabel('From', { exact: true }).fill('30 May 2026');
  await page.getByLabel('To', { exact: true }).fill('28 Nov 2026');
  await page.getByLabel('To', { exact: true }).press('Tab');
  await shot(page, 'dates-filters-phone');
  check(!(await cutDates(page)).length, `a filter's date is cut off on a phone: ${(await cutDates(page)).join(' | ')}`);
  await page.goto(`${base}/#/settings?section=balances`);
  await page.locator('.balance-item lw-date-input').first().waitFor();
  await page.locator('.balance-item .date-text').first().fill('30 May 2026');
  await page.locator('.balance-item .date-text').first().press('Tab');
  await shot(page, 'dates-balances-phone');
  check(!(await cutDates(page)).length, `a balance's date is cut off on a phone: ${(await cutDates(page)).join(' | ')}`);
}

process.exitCode = await runWalk('dates are typed, read, stored and shown day first', walk,
  { program: process.argv[2], browser: { locale: 'en-US' } });
