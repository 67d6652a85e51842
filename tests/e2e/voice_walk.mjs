// One voice in the browser: with the business in the United Kingdom and the tax called VAT, the
// page's language is en-GB, Categories calls the tax VAT, dates and times read day first with
// the month's short name, and the change history tells an entry's changes as sentences
// (amount as money, category by name, status in words), never as stored JSON. A change of
// country is picked up when the settings say they changed, and when saved on Settings.
// Usage: node voice_walk.mjs path/to/ledgerwick [folder for screenshots]
// Prints "1 passed, 0 failed" or "0 passed, 1 failed" last; exits non-zero on a failure.

import path from 'node:path';
import { check, getJson, runWalk, send } from './lib.mjs';

const shots = process.argv[3] || '';

async function shoot(page, name, what) {
  if (!shots) return;
  for (const [size, viewport] of [['desktop', { width: 1280, height: 800 }], ['phone', { width: 390, height: 844 }]]) {
    await page.setViewportSize(viewport);
    await what.scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(shots, `${name}-${size}.png`), fullPage: false });
  }
  await page.setViewportSize({ width: 1280, height: 800 });
}

// Day first, short month, four-digit year, and a 24-hour time where there is one.
const DATE = /^\d{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4}(, \d{2}:\d{2})?$/;

async function walk({ page, base }) {
  await send(page, base, 'PUT', '/api/settings', { country: 'United Kingdom', tax_name: 'VAT', tax_registered: true });
  const categories = await getJson(base, '/api/categories?active_only=false');
  const code = (c) => categories.find((x) => x.code === c);
  const [postage, packaging, brickOwl] = [code('EXP-POST-AP'), code('EXP-POST-PACK'), code('INC-BO')];
  check(postage && packaging && brickOwl, 'the seeded categories are missing');
  check(brickOwl.name === 'Brick Owl Sales', `the Brick Owl sales category is named "${brickOwl.name}"`);

  const { transaction: entry } = await send(page, base, 'POST', '/api/transactions', {
    txn_date: '2026-12-03', description: 'Satchels from the post office', amount_dollars: -12,
    category_id: postage.id, status: 'needs_review',
  });
  await send(page, base, 'PATCH', `/api/transactions/${entry.id}`, {
    amount_dollars: -15, category_id: packaging.id, status: 'confirmed',
  });

  // The language follows the country.
  await page.goto(`${base}/#/categories`);
  await page.locator('table').first().waitFor();
  const lang = await page.evaluate(() => document.documentElement.lang);
  check(lang === 'en-GB', `the page's language is "${lang}" for the United Kingdom`);
  const headings = await page.locator('thead th').allTextContents();
  check(headings.some((h) => h.trim() === 'VAT'), `Categories does not call the tax VAT: ${headings.join(' | ')}`);
  check(!headings.some((h) => /sales tax/i.test(h)), `Categories still says sales tax: ${headings.join(' | ')}`);
  await shoot(page, 'categories', page.locator('thead').first());

  // The change history: the entry's change, one field a line.
  await page.goto(`${base}/#/settings?section=history`);
  const row = page.locator('tr', { hasText: 'Amount:' }).first();
  await row.waitFor();
  const detail = (await row.locator('.audit-lines').innerText()).trim();
  for (const want of ['Amount: -$12.00 → -$15.00', `Category: ${postage.name} → ${packaging.name}`,
    'Status: Needs review → Confirmed']) {
    check(detail.includes(want), `the history does not say "${want}": ${detail}`);
  }
  const all = await page.locator('.audit-lines').allInnerTexts();
  check(!all.some((t) => /[{}"]/.test(t)), `the history shows stored JSON: ${all.find((t) => /[{}"]/.test(t))}`);
  const times = await page.locator('table time').allInnerTexts();
  check(times.length && times.every((t) => DATE.test(t.trim())), `a time is written another way: ${times.join(' | ')}`);
  await shoot(page, 'history', row);

  // The entry's date on Entries reads the same way.
  await page.goto(`${base}/#/entries`);
  const cell = page.locator('tr', { hasText: 'Satchels from the post office' }).first();
  await cell.waitFor();
  check((await cell.innerText()).includes('3 Dec 2026'), `Entries writes the date another way: ${await cell.innerText()}`);

  // Changed elsewhere: the settings say so and the language follows.
  await send(page, base, 'PUT', '/api/settings', { country: 'United States' });
  await page.evaluate(() => document.dispatchEvent(new CustomEvent('ledgerwick:settings-changed')));
  await page.waitForFunction(() => document.documentElement.lang === 'en-US');

  // Saved on the Settings screen: the language follows without a reload.
  await page.goto(`${base}/#/settings?section=business`);
  const country = page.getByLabel('Country', { exact: true });
  await page.getByLabel('Business name').fill('Brick Corner');
  await country.selectOption('New Zealand');
  await page.locator('form', { has: country }).getByRole('button', { name: 'Save' }).click();
  await page.waitForFunction(() => document.documentElement.lang === 'en-NZ');
}

process.exitCode = await runWalk('dates, the tax name and the change history speak one way', walk,
  { program: process.argv[2] });
