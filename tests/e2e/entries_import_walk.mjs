// Direction questions, split lines and the import screen, from an empty book. On Entries:
// changing one entry's category to one that turns its money around asks first, "Go back"
// leaves the entry as it was and "Change it" saves it; a bulk change that turns some around
// says how many and asks first; the lines of a split purchase carry one shared mark. On
// Import: a 50-row file reads as about 50 rows; a profile saved with an account brings the
// account back with the next file laid out the same; an undone import stays listed as
// undone. Desktop and phone sizes, with no sideways scroll on the phone.
// Usage: node entries_import_walk.mjs path/to/ledgerwick   (LWK_SHOTS=folder keeps screenshots)
// Prints "1 passed, 0 failed" or "0 passed, 1 failed" last; exits non-zero on a failure.

import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { check, chooseCategory, getJson, runWalk, send } from './lib.mjs';

async function shot(page, name) {
  if (process.env.LWK_SHOTS) await page.screenshot({ path: path.join(process.env.LWK_SHOTS, `${name}.png`) });
}

const entry = async (base, id) => {
  const reply = await getJson(base, `/api/transactions/${id}`);
  return reply.transaction || reply;
};

async function noSidewaysScroll(page, where) {
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  check(width <= 390, `${where} scrolls sideways on a phone (${width}px wide)`);
}

async function directionQuestions(page, base, ids, byCode) {
  await page.goto(`${base}/#/entries`);
  const list = page.locator('[data-list]');
  await list.locator(`[data-edit="${ids.sale}"]`).click();
  const form = page.getByRole('dialog', { name: 'Edit entry' });
  await chooseCategory(form, byCode['EXP-OTHER'].name);
  await form.getByRole('button', { name: 'Save changes' }).click();
  const ask = page.getByRole('dialog', { name: 'Make this money out?' });
  await ask.getByText('This makes it money out: -$212.40. Change it?', { exact: true }).waitFor();
  await shot(page, 'direction-question');
  await ask.getByRole('button', { name: 'Go back' }).click();
  await form.waitFor();
  const kept = await entry(base, ids.sale);
  check(kept.amount_cents === 21240 && kept.category_id === byCode['INC-OTHER'].id,
    `"Go back" still changed the entry: ${JSON.stringify([kept.amount_cents, kept.category_id])}`);
  await form.getByRole('button', { name: 'Save changes' }).click();
  await page.getByRole('dialog', { name: 'Make this money out?' }).getByRole('button', { name: 'Change it' }).click();
  await form.waitFor({ state: 'detached' });
  const changed = await entry(base, ids.sale);
  check(changed.amount_cents === -21240 && changed.category_id === byCode['EXP-OTHER'].id,
    `"Change it" did not store the entry as money out: ${JSON.stringify([changed.amount_cents, changed.category_id])}`);

  // Both bought items moved to an income category: both would turn around.
  for (const id of [ids.tape, ids.boxes]) {
    await list.locator('tbody tr', { has: page.locator(`[data-edit="${id}"]`) }).locator('input[type="checkbox"]').check();
  }
  await page.locator('[data-bulk-edit]').click();
  const bulk = page.getByRole('dialog', { name: /^Change 2 entries/ });
  await chooseCategory(bulk, byCode['INC-OTHER'].name);
  await bulk.getByRole('button', { name: 'Apply changes' }).click();
  const bulkAsk = page.getByRole('dialog', { name: 'Change which way the money goes?' });
  await bulkAsk.getByText(/^2 of these entries would change direction/).waitFor();
  await shot(page, 'bulk-direction-question');
  await bulkAsk.getByRole('button', { name: 'Go back' }).click();
  await bulk.waitFor();
  for (const id of [ids.tape, ids.boxes]) {
    const row = await entry(base, id);
    check(row.amount_cents < 0 && row.category_id === byCode['EXP-OTHER'].id, `"Go back" still changed entry ${id}`);
  }
  await bulk.getByRole('button', { name: 'Cancel' }).click();
}

async function splitMarks(page, base, ids) {
  await page.goto(`${base}/#/entries`);
  const marks = page.locator('[data-list] .split-mark');
  await marks.first().waitFor();
  const hues = await marks.evaluateAll((els) => els.map((el) => el.style.getPropertyValue('--split-hue')));
  check(hues.length === 3 && new Set(hues).size === 1, `the split's three lines do not share one mark: ${JSON.stringify(hues)}`);
  const plain = page.locator('[data-list] tbody tr', { has: page.locator(`[data-edit="${ids.sale}"]`) });
  check(await plain.locator('.split-mark').count() === 0, 'an entry that was never split carries the split mark');
  await marks.first().click();
  await page.waitForURL(/#\/entries\/\d+\/split$/);
}

async function importScreen(page, base, file, account) {
  await page.goto(`${base}/#/import`);
  await page.locator('input[type=file]').setInputFiles(file);
  await page.getByText('about 50 rows after the headings', { exact: false }).waitFor();
  await page.locator('[data-account]').selectOption(String(account.id));
  await page.locator('[data-save-as]').fill('Everyday');
  await page.locator('[data-import]').click();
  await page.locator('[data-result]').getByText('Undo this import…').waitFor();
  const profiles = await getJson(base, '/api/import/csv/profiles');
  check(profiles.Everyday && profiles.Everyday.account_id === account.id, `the profile was saved without its account: ${JSON.stringify(profiles)}`);

  // The next file laid out the same: the profile, with its account, is taken again.
  await page.locator('input[type=file]').setInputFiles(file);
  await page.getByText('Filled in from the profile', { exact: false }).waitFor();
  check(await page.locator('[data-profile]').inputValue() === 'Everyday', 'the next file of the same layout did not take the profile');
  check(await page.locator('[data-account]').inputValue() === String(account.id), 'the profile came back without its account');

  // Undo from the list: the import stays listed as undone, and the list never says there were none.
  const batches = page.locator('[data-batches]');
  await batches.locator('[data-undo]').first().click();
  await page.getByRole('dialog', { name: 'Undo this import?' }).getByRole('button', { name: 'Undo import' }).click();
  await batches.getByText(/Undone: 50\s+entries removed/).waitFor();
  check(!(await batches.getByText(/No imports/).count()), 'the list of past imports says there are none after an undo');
  await shot(page, 'import-undone');
}

async function walk({ page, base }) {
  const categories = await getJson(base, '/api/categories');
  const byCode = Object.fromEntries(categories.map((c) => [c.code, c]));
  const [account] = await getJson(base, '/api/accounts');
  const add = async (description, dollars, code) => (await send(page, base, 'POST', '/api/transactions', {
    txn_date: '2025-09-05', description, amount_dollars: dollars, category_id: byCode[code].id,
  })).transaction.id;
  const ids = {
    sale: await add('Stall takings at the market', 212.4, 'INC-OTHER'),
    tape: await add('Packing tape', -9.5, 'EXP-OTHER'),
    boxes: await add('Boxes', -14, 'EXP-OTHER'),
  };
  const bought = await add('Officeworks run', -120, 'EXP-OTHER');
  await send(page, base, 'POST', `/api/transactions/${bought}/split`, {
    lines: [
      { category_id: byCode['EXP-EQUIP'].id, amount_cents: 7000, description: 'Printer' },
      { category_id: byCode['EXP-POST-PACK'].id, amount_cents: 3000, description: 'Mailers' },
      { category_id: byCode['DRW-PERSONAL'].id, amount_cents: 2000, description: 'Snacks' },
    ],
  });

  const folder = await mkdtemp(path.join(os.tmpdir(), 'lwk-bank-'));
  const file = path.join(folder, 'everyday.csv');
  const lines = ['Date,Description,Amount'];
  for (let i = 1; i <= 50; i += 1) lines.push(`${String((i % 28) + 1).padStart(2, '0')}/10/2025,Card purchase ${i},-${i}.25`);
  await writeFile(file, `${lines.join('\n')}\n`);
  try {
    await directionQuestions(page, base, ids, byCode);
    await splitMarks(page, base, ids);
    await importScreen(page, base, file, account);

    await page.setViewportSize({ width: 390, height: 844 });
    await page.goto(`${base}/#/entries`);
    await page.locator('[data-list] .split-mark').first().waitFor();
    await noSidewaysScroll(page, 'Entries');
    await shot(page, 'entries-phone');
    await page.goto(`${base}/#/import`);
    await page.locator('[data-batches]').getByText('No imports to show.', { exact: false }).waitFor();
    await noSidewaysScroll(page, 'Import');
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

process.exitCode = await runWalk('entries and import', walk, { program: process.argv[2] });
