// Undo from the corner messages, from an empty book: entries added through the API; one is
// deleted on the Entries screen and Undo brings the row back as it was; two entries' category
// is changed together and Undo, reached with Tab and pressed with Enter, puts each back under
// its own; a change made after a bulk change makes its Undo refuse, and that refusal stays on
// screen; two entries deleted together come back with Undo after the safety backup's notice;
// the messages stack three at most with the rest folded behind "+N more"; Escape closes the
// message the keyboard is in; and on a phone the message with its Undo fits.
// Usage: node undo_walk.mjs path/to/ledgerwick   (LWK_SHOTS=folder keeps screenshots)
// Prints "1 passed, 0 failed" or "0 passed, 1 failed" last; exits non-zero on a failure.

import path from 'node:path';
import { check, chooseCategory, Failure, get, getJson, runWalk, send } from './lib.mjs';

const ENTRIES = [
  { txn_date: '2025-09-01', description: 'Satchels, 50 pack', amount_dollars: -38.5, code: 'EXP-POSTAGE' },
  { txn_date: '2025-09-02', description: 'Label printer ribbon', amount_dollars: -24.95, code: 'EXP-PRINT' },
  { txn_date: '2025-09-03', description: 'Storage unit, September', amount_dollars: -120, code: 'EXP-STORAGE' },
  { txn_date: '2025-09-04', description: 'Parking at the brick fair', amount_dollars: -12, code: 'EXP-TRAVEL' },
];

async function shot(page, name) {
  if (process.env.LWK_SHOTS) await page.screenshot({ path: path.join(process.env.LWK_SHOTS, `${name}.png`) });
}

// What an undo must restore exactly: every field a person can change.
const KEPT = ['txn_date', 'description', 'amount_cents', 'category_id', 'account_id', 'contact_name', 'status',
  'business_use_pct', 'gst_cents', 'gst_treatment', 'notes', 'reference'];
const kept = (row) => Object.fromEntries(KEPT.map((k) => [k, row[k] ?? null]));

const toasts = (page) => page.locator('#toasts > .toast');
const shownToasts = (page) => page.locator('#toasts > .toast:visible');
const toastWith = (page, text) => page.locator('#toasts > .toast', { hasText: text });
const row = (page, description) => page.locator('[data-list] tbody tr', { hasText: description });

async function closeAllToasts(page) {
  await page.evaluate(() => { for (const b of document.querySelectorAll('#toasts .toast-close')) b.click(); });
  await page.waitForFunction(() => !document.querySelector('#toasts > .toast'));
}

// The Undo in the message `text`: there, not holding the keyboard's focus, heard as a status.
async function undoIn(page, text) {
  const message = toastWith(page, text);
  const undo = message.getByRole('button', { name: 'Undo' });
  await undo.waitFor();
  check(!(await message.evaluate((el) => el.contains(document.activeElement))), `the message "${text}" took the focus`);
  check(await message.getAttribute('role') === 'status', `the message "${text}" is not a status for screen readers`);
  const described = await undo.evaluate((el) => (document.getElementById(el.getAttribute('aria-describedby')) || {}).textContent);
  check(described && described.includes(text), `the Undo button is not described by its message "${text}"`);
  return undo;
}

// Tabs along the page until `target` has the focus (a bounded number of steps), then presses Enter.
async function pressByKeyboard(page, target) {
  for (let i = 0; i < 120; i += 1) {
    if (await target.evaluate((el) => el === document.activeElement)) {
      await page.keyboard.press('Enter');
      return;
    }
    await page.keyboard.press('Tab');
  }
  throw new Failure('the Undo button could not be reached with Tab');
}

async function walk({ page, base }) {
  const categories = await getJson(base, '/api/categories');
  const byCode = Object.fromEntries(categories.map((c) => [c.code, c]));
  await page.goto(`${base}/#/`);
  const ids = [];
  for (const e of ENTRIES) {
    const reply = await send(page, base, 'POST', '/api/transactions', {
      txn_date: e.txn_date, description: e.description, amount_dollars: e.amount_dollars, category_id: byCode[e.code].id,
    });
    ids.push(reply.transaction.id);
  }
  const before = await Promise.all(ids.map((id) => getJson(base, `/api/transactions/${id}`)));

  // ---------- One entry deleted on the Entries screen, then Undo ----------
  await page.goto(`${base}/#/entries`);
  await row(page, ENTRIES[0].description).waitFor();
  await page.getByRole('button', { name: ENTRIES[0].description }).click();
  const form = page.getByRole('dialog');
  await form.getByRole('button', { name: 'Delete entry' }).click();
  await page.getByRole('dialog', { name: 'Delete this entry?' }).getByRole('button', { name: 'Delete entry' }).click();
  let undo = await undoIn(page, 'Entry deleted.');
  await row(page, ENTRIES[0].description).waitFor({ state: 'detached' });
  check((await get(`${base}/api/transactions/${ids[0]}`)).status === 404, 'the deleted entry can still be read');
  await shot(page, 'undo-delete-desktop');
  await undo.click();
  await row(page, ENTRIES[0].description).waitFor();
  await toastWith(page, 'Entry deleted.').waitFor({ state: 'detached' });
  check(await toasts(page).filter({ hasText: /back/i }).count() === 1, 'no message says the entry is back');
  const back = await getJson(base, `/api/transactions/${ids[0]}`);
  check(JSON.stringify(kept(back)) === JSON.stringify(kept(before[0])),
    `the entry brought back is ${JSON.stringify(kept(back))}, not ${JSON.stringify(kept(before[0]))}`);
  await closeAllToasts(page);

  // ---------- Two entries' category changed together, then Undo ----------
  const other = byCode['EXP-OTHER'];
  async function bulkChange() {
    for (const e of ENTRIES.slice(1, 3)) await row(page, e.description).getByRole('checkbox').check();
    await page.getByRole('button', { name: 'Change selected…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Change 2 entries' });
    await chooseCategory(dialog, other.name);
    await dialog.getByRole('button', { name: 'Apply changes' }).click();
    await dialog.waitFor({ state: 'detached' });
    const changed = await Promise.all(ids.slice(1, 3).map((id) => getJson(base, `/api/transactions/${id}`)));
    check(changed.every((r) => r.category_id === other.id), `the bulk change left ${JSON.stringify(changed.map((r) => r.category_id))}`);
    return undoIn(page, '2 entries changed.');
  }
  undo = await bulkChange();
  await pressByKeyboard(page, undo);
  await toastWith(page, '2 entries changed.').waitFor({ state: 'detached' });
  await page.waitForFunction(async (wanted) => {
    const rows = await Promise.all(wanted.map((w) => fetch(`/api/transactions/${w.id}`).then((r) => r.json())));
    return rows.every((r, i) => r.category_id === wanted[i].category_id);
  }, before.slice(1, 3).map((r) => ({ id: r.id, category_id: r.category_id })));
  for (const [i, id] of ids.slice(1, 3).entries()) {
    const now = await getJson(base, `/api/transactions/${id}`);
    check(JSON.stringify(kept(now)) === JSON.stringify(kept(before[i + 1])),
      `after Undo, entry ${id} is ${JSON.stringify(kept(now))}, not ${JSON.stringify(kept(before[i + 1]))}`);
  }
  await row(page, ENTRIES[1].description).getByText(byCode[ENTRIES[1].code].name).waitFor();
  await closeAllToasts(page);

  // ---------- A bulk change changed again since: Undo refuses, and the refusal stays ----------
  undo = await bulkChange();
  await send(page, base, 'PATCH', `/api/transactions/${ids[1]}`, { notes: 'Checked against the receipt' });
  await undo.click();
  const refusal = page.locator('#toasts > .toast-error', { hasText: 'can no longer be undone' });
  await refusal.waitFor();
  check(await refusal.getAttribute('role') === 'alert', 'the refusal is not announced as an alert');
  const stillOther = await getJson(base, `/api/transactions/${ids[2]}`);
  check(stillOther.category_id === other.id, 'a refused Undo changed an entry');
  await page.waitForTimeout(5000); // longer than a success message stays
  check(await refusal.isVisible(), 'the refusal faded without being closed');
  await shot(page, 'undo-refused-desktop');
  await refusal.getByRole('button', { name: 'Close message' }).click();
  await refusal.waitFor({ state: 'detached' });
  await closeAllToasts(page);

  // ---------- Two entries deleted together (after the backup's notice), then Undo ----------
  const beforeDelete = await Promise.all(ids.slice(1, 3).map((id) => getJson(base, `/api/transactions/${id}`)));
  for (const e of ENTRIES.slice(1, 3)) await row(page, e.description).getByRole('checkbox').check();
  await page.getByRole('button', { name: 'Delete selected…' }).click();
  await page.getByRole('dialog', { name: 'Delete 2 entries?' }).getByRole('button', { name: 'Delete them' }).click();
  const notice = page.getByRole('dialog', { name: '2 entries deleted' });
  await notice.getByText('the message in the corner offers Undo').waitFor();
  await notice.getByRole('button', { name: 'Done' }).click();
  undo = await undoIn(page, '2 entries deleted.');
  for (const e of ENTRIES.slice(1, 3)) await row(page, e.description).waitFor({ state: 'detached' });
  await undo.click();
  for (const e of ENTRIES.slice(1, 3)) await row(page, e.description).waitFor();
  for (const [i, id] of ids.slice(1, 3).entries()) {
    const now = await getJson(base, `/api/transactions/${id}`);
    check(JSON.stringify(kept(now)) === JSON.stringify(kept(beforeDelete[i])),
      `after Undo, deleted entry ${id} is ${JSON.stringify(kept(now))}, not ${JSON.stringify(kept(beforeDelete[i]))}`);
  }
  await closeAllToasts(page);

  // ---------- Three at most, the rest folded; Escape closes the one with the keyboard ----------
  await page.evaluate(async () => {
    const { toast } = await import('/js/ui/toast.js');
    for (let i = 1; i <= 5; i += 1) toast(`Message number ${i}.`, { kind: 'error' });
  });
  await toastWith(page, 'Message number 5.').waitFor();
  check(await toasts(page).count() === 5, 'not every message is kept');
  check(await shownToasts(page).count() === 3, `${await shownToasts(page).count()} messages show at once`);
  for (const n of [3, 4, 5]) check(await toastWith(page, `Message number ${n}.`).isVisible(), `the newer message ${n} is not shown`);
  const more = page.getByRole('button', { name: '+2 more messages' });
  check(await more.isVisible(), 'the folded messages are not counted');
  await shot(page, 'toasts-stacked-desktop');
  await more.click();
  check(await shownToasts(page).count() === 5, 'opening the stack does not show every message');
  await page.getByRole('button', { name: 'Show only the newest' }).click();
  check(await shownToasts(page).count() === 3, 'the stack does not fold again');
  await toastWith(page, 'Message number 5.').getByRole('button', { name: 'Close message' }).focus();
  await page.keyboard.press('Escape');
  await toastWith(page, 'Message number 5.').waitFor({ state: 'detached' });
  check(await toastWith(page, 'Message number 2.').isVisible(), 'an older message does not come back into view as a newer one goes');
  check(await page.getByRole('button', { name: '+1 more message' }).isVisible(), 'the fold does not count down');
  await closeAllToasts(page);

  // ---------- On a phone the message and its Undo fit ----------
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(`${base}/#/entries`);
  await row(page, ENTRIES[3].description).waitFor();
  await page.getByRole('button', { name: ENTRIES[3].description }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Delete entry' }).click();
  await page.getByRole('dialog', { name: 'Delete this entry?' }).getByRole('button', { name: 'Delete entry' }).click();
  undo = await undoIn(page, 'Entry deleted.');
  const box = await toastWith(page, 'Entry deleted.').boundingBox();
  check(box && box.x >= 0 && box.x + box.width <= 390 && box.y + box.height <= 844,
    `the message sits at ${JSON.stringify(box)} on a 390×844 screen`);
  const wide = await page.evaluate(() => document.documentElement.scrollWidth);
  check(wide <= 390, `the page is ${wide} px wide on a 390 px screen`);
  await shot(page, 'undo-delete-phone');
  await undo.click();
  await row(page, ENTRIES[3].description).waitFor();
  check((await get(`${base}/api/transactions/${ids[3]}`)).status === 200, 'Undo on a phone did not bring the entry back');
}

process.exitCode = await runWalk('undo', walk, { program: process.argv[2] });
