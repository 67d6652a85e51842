// The Review screen by keyboard alone: entries waiting for review are put in through the API,
// then confirmed as they are with Enter, moved between with J and K, re-filed through the
// category picker (typed into, chosen with Enter), a change of direction declined, and one
// turned into a rule with R. After
// each confirm the API says the entry is confirmed, the count on screen and the number beside
// Review in the navigation go down; at phone size the buttons finish the queue.
// Usage: node review_walk.mjs path/to/ledgerwick   (LWK_SHOTS=folder keeps screenshots)

import path from 'node:path';
import { check, getJson, runWalk, send } from './lib.mjs';

const ENTRIES = [
  { txn_date: '2025-08-01', description: 'Corner Post Office stamps 12', amount_dollars: 18.4, code: 'EXP-OTHER' },
  { txn_date: '2025-08-02', description: 'Officeworks Perth WA 123', amount_dollars: 42.95, code: 'EXP-OTHER' },
  { txn_date: '2025-08-03', description: 'Sticky tape roll', amount_dollars: 6.5, code: 'EXP-OTHER' },
  { txn_date: '2025-08-04', description: 'Bubble wrap bulk pack', amount_dollars: 31, code: 'EXP-OTHER' },
];

async function shot(page, name) {
  if (process.env.LWK_SHOTS) await page.screenshot({ path: path.join(process.env.LWK_SHOTS, `${name}.png`), fullPage: true });
}

async function expectCount(page, n) {
  const line = page.locator('[data-count]');
  if (n) await line.filter({ hasText: `${n} ${n === 1 ? 'entry' : 'entries'} left to review` }).waitFor();
  const link = page.locator('a[data-path="/review"]');
  if (n) {
    await page.locator(`a[data-path="/review"][aria-label="Review, ${n} ${n === 1 ? 'entry' : 'entries'} waiting"]`).waitFor();
    check((await link.locator('.nav-count').textContent()) === String(n), `the navigation does not show ${n} beside Review`);
  } else {
    await page.locator('a[data-path="/review"][data-review-count="0"]:not([aria-label])').waitFor({ state: 'attached' });
    check(!(await link.locator('.nav-count').isVisible()), 'the navigation still shows a number beside Review');
  }
}

async function showing(page, description) {
  await page.locator('#review-desc', { hasText: description }).waitFor();
}

async function entry(base, id) {
  return getJson(base, `/api/transactions/${id}`);
}

async function walk({ page, base }) {
  const categories = await getJson(base, '/api/categories');
  const byCode = Object.fromEntries(categories.map((c) => [c.code, c]));
  const ids = [];
  await page.goto(`${base}/#/`);
  for (const e of ENTRIES) {
    const reply = await send(page, base, 'POST', '/api/transactions', {
      txn_date: e.txn_date, description: e.description, amount_dollars: e.amount_dollars,
      category_id: byCode[e.code].id, status: 'needs_review',
    });
    ids.push(reply.transaction.id);
  }

  // The count is shown, the oldest entry first, with its suggestion and the keys listed.
  await page.goto(`${base}/#/review`);
  await showing(page, ENTRIES[0].description);
  await expectCount(page, 4);
  await page.getByText('Suggested category: Other Expenses').waitFor();
  await page.getByRole('list', { name: 'Keyboard shortcuts' }).waitFor();
  check(await page.locator('[data-card]').evaluate((el) => el === document.activeElement), 'the entry does not have the focus');
  await shot(page, 'review-desktop');

  // Enter confirms the suggestion as it is; the next entry is there at once.
  await page.keyboard.press('Enter');
  await showing(page, ENTRIES[1].description);
  await expectCount(page, 3);
  let stored = await entry(base, ids[0]);
  check(stored.status === 'confirmed' && stored.category_id === byCode['EXP-OTHER'].id,
    `the first entry was not confirmed as it was: ${stored.status}, category ${stored.category_id}`);

  // J moves on without confirming, K comes back.
  await page.keyboard.press('j');
  await showing(page, ENTRIES[2].description);
  await page.keyboard.press('k');
  await showing(page, ENTRIES[1].description);
  check((await entry(base, ids[2])).status === 'needs_review', 'moving past an entry confirmed it');

  // C goes to the picker; a typed code narrows the list, Enter chooses, Enter confirms.
  await page.keyboard.press('c');
  const picker = page.getByRole('combobox', { name: 'Category' });
  check(await picker.evaluate((el) => el === document.activeElement), 'C did not move to the category');
  await page.keyboard.type('EXP-PRINT');
  const options = page.getByRole('option');
  await options.first().waitFor();
  // EXP-PRINT and the three printing categories under it; the one typed in full comes first.
  check(await options.count() === 4, `typing a code left ${await options.count()} choices`);
  check(await page.locator('.cp-option.is-active').textContent() === 'Printing & StationeryEXP-PRINT',
    `typing a whole code made "${await page.locator('.cp-option.is-active').textContent()}" the choice`);
  check(await picker.getAttribute('aria-expanded') === 'true', 'the picker does not say its list is open');
  check(Boolean(await picker.getAttribute('aria-activedescendant')), 'the picker does not point at the chosen option');
  await page.keyboard.press('Enter');
  check(await picker.getAttribute('aria-expanded') === 'false', 'choosing did not close the list');
  check(await picker.inputValue() === 'Printing & Stationery', `the picker shows "${await picker.inputValue()}"`);
  await page.keyboard.press('Enter');
  await showing(page, ENTRIES[2].description);
  await expectCount(page, 2);
  stored = await entry(base, ids[1]);
  check(stored.status === 'confirmed' && stored.category_id === byCode['EXP-PRINT'].id,
    `the re-filed entry is ${stored.status} in category ${stored.category_id}`);

  // Typing a name, arrows in the list, and Escape leaves the category as it was.
  await page.keyboard.press('c');
  await page.keyboard.type('post');
  await options.first().waitFor();
  check(await options.count() >= 2, 'typing "post" did not offer the postage categories');
  await page.keyboard.press('Escape');
  check(await picker.inputValue() === 'Other Expenses', 'Escape did not put the category back');
  await page.keyboard.press('Escape');
  check(await page.locator('[data-card]').evaluate((el) => el === document.activeElement), 'Escape did not go back to the entry');

  // A category that would turn money out into money in is asked about first; keeping the
  // direction changes nothing, and the entry still waits.
  await page.keyboard.press('c');
  await page.keyboard.type('INC-OTHER');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  const ask = page.getByRole('dialog', { name: 'Make this money in?' });
  await ask.getByText('This makes it money in: $6.50. Change it?').waitFor();
  await ask.getByRole('button', { name: 'Keep it as it is' }).click();
  await ask.waitFor({ state: 'detached' });
  await showing(page, ENTRIES[2].description);
  await expectCount(page, 2);
  stored = await entry(base, ids[2]);
  check(stored.status === 'needs_review' && stored.category_id === byCode['EXP-OTHER'].id && stored.amount_cents === -650,
    `keeping the direction still changed the entry: ${stored.status}, category ${stored.category_id}, ${stored.amount_cents}`);

  // R confirms and learns a rule from the first three words.
  await page.keyboard.press('c');
  await page.keyboard.type('packag');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Escape');
  await page.keyboard.press('r');
  await showing(page, ENTRIES[3].description);
  await expectCount(page, 1);
  stored = await entry(base, ids[2]);
  check(stored.status === 'confirmed' && stored.category_id === byCode['EXP-POST-PACK'].id,
    `the entry behind the rule is ${stored.status} in category ${stored.category_id}`);
  const rules = await getJson(base, '/api/rules');
  const rule = rules.find((r) => r.pattern.toLowerCase() === 'sticky tape roll');
  check(rule && rule.category_id === byCode['EXP-POST-PACK'].id, 'R did not make a rule for "Sticky tape roll" in Packaging');

  // At phone size: no sideways scroll, and the buttons finish the queue.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.reload();
  await showing(page, ENTRIES[3].description);
  const wide = await page.evaluate(() => document.documentElement.scrollWidth);
  check(wide <= 390, `the Review screen is ${wide}px wide on a 390px phone`);
  await page.locator('.cp-toggle').click();
  await page.getByRole('option', { name: /Postage & Shipping/ }).click();
  await shot(page, 'review-phone');
  await page.getByRole('button', { name: 'Confirm', exact: true }).click();
  await page.getByRole('heading', { name: 'All done: nothing is waiting for review.' }).waitFor();
  await page.getByRole('link', { name: 'Import a bank or card file' }).waitFor();
  await expectCount(page, 0);
  stored = await entry(base, ids[3]);
  check(stored.status === 'confirmed' && stored.category_id === byCode['EXP-POSTAGE'].id,
    `the last entry is ${stored.status} in category ${stored.category_id}`);
  await shot(page, 'review-phone-done');

  // The same picker in the entry form: Enter in the open list chooses without saving, Escape
  // closes the list and leaves the form open, and the entry is stored in the chosen category.
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(`${base}/#/entries`);
  await page.getByRole('button', { name: 'Add an entry' }).click();
  const form = page.getByRole('dialog', { name: 'Add an entry' });
  const formPicker = form.getByRole('combobox', { name: 'Category' });
  await formPicker.click();
  await page.keyboard.press('Escape');
  check(await form.isVisible() && await formPicker.getAttribute('aria-expanded') === 'false',
    'Escape on the open list closed the form or left the list open');
  await page.keyboard.type('stationery');
  await page.keyboard.press('Enter');
  check(await form.isVisible(), 'Enter in the open list saved the form');
  check(await form.locator('select[name="category_id"]').inputValue() === String(byCode['EXP-PRINT'].id),
    'choosing in the picker did not set the form\'s category');
  await form.locator('input[name="description"]').fill('Envelopes');
  await form.locator('input[name="amount_dollars"]').fill('4.20');
  await form.locator('input[name="amount_dollars"]').press('Enter');
  await form.waitFor({ state: 'detached' });
  const added = (await getJson(base, '/api/transactions?search=Envelopes')).rows[0];
  check(added && added.category_id === byCode['EXP-PRINT'].id && added.amount_cents === -420,
    `the entry added through the picker is ${JSON.stringify(added && [added.category_id, added.amount_cents])}`);
}

process.exitCode = await runWalk('review', walk, { program: process.argv[2] });
