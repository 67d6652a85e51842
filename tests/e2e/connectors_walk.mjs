// Brick Owl in the browser, from an empty book and no keys: starts the stand-in services and
// the real program pointed at them, enters the Brick Owl key on the API keys screen, tests the
// connection, syncs from the Connectors screen, and checks the counts shown, what the server
// recorded, the key file on disk, and the orders listed on the Orders screen.
// Usage: node connectors_walk.mjs path/to/ledgerwick path/to/fake_services
// Prints "1 passed, 0 failed" or "0 passed, 1 failed" last; exits non-zero on a failure.

import { stat, readFile } from 'node:fs/promises';
import path from 'node:path';
import { check, getJson, runWalk } from './lib.mjs';

// The stand-in Brick Owl's orders: two paid, one awaiting payment, one cancelled.
const PAID = ['BO-51001', 'BO-51002'];
const NOT_PAID = 'BO-51003';
const CANCELLED = 'BO-51004';

// The figure shown next to a label in a list of counts.
async function countShown(scope, label) {
  const term = scope.locator('dt', { hasText: label });
  await term.waitFor();
  return (await term.locator('xpath=following-sibling::dd[1]').innerText()).trim();
}

async function walk({ page, base, work, where }) {
  const key = where.brickowl_key;
  check(key && key.length > 8, `the fake Brick Owl gave no usable key: ${JSON.stringify(where)}`);

  // 1. The key, typed once and never shown again.
  await page.goto(`${base}/#/keys`);
  const keyCard = page.getByRole('region', { name: 'Brick Owl', exact: true });
  await keyCard.getByText('Not set up', { exact: true }).waitFor();
  await keyCard.getByLabel('API key', { exact: true }).fill(key);
  await keyCard.getByRole('button', { name: 'Save Brick Owl keys' }).click();
  await keyCard.getByText('Set. Leave this empty to keep the saved key.').waitFor();
  await keyCard.getByText('Set up', { exact: true }).waitFor();
  const box = keyCard.getByLabel('API key', { exact: true });
  check(await box.inputValue() === '', 'the key box still holds the key after saving');
  const hint = await box.getAttribute('placeholder');
  check(/^•+/.test(hint) && hint.endsWith(key.slice(-4)) && !hint.includes(key.slice(0, 6)),
    `the saved key's hint is ${JSON.stringify(hint)}`);
  check(!(await page.content()).includes(key), 'the saved key is in the page');

  const envFile = path.join(work, 'state', '.env');
  const envText = await readFile(envFile, 'utf8');
  check(new RegExp(`^BRICKOWL_API_KEY=.*${key}`, 'm').test(envText), 'the key file does not hold BRICKOWL_API_KEY');
  const mode = (await stat(envFile)).mode & 0o777;
  check(mode === 0o600, `the key file's mode is ${mode.toString(8)}, not 600`);

  await keyCard.getByRole('button', { name: 'Test connection to Brick Owl' }).click();
  await keyCard.getByText(/^Authenticated\. Order list reachable/).waitFor();
  await keyCard.getByText('Connected', { exact: true }).waitFor();

  // 2. The sync, from the start it chooses itself.
  await page.goto(`${base}/#/connectors`);
  const card = page.getByRole('region', { name: 'Brick Owl', exact: true });
  await card.getByText('Set up', { exact: true }).waitFor();
  check(await card.getByLabel('Start date').inputValue() === '', 'the start date is not empty to begin with');
  // A service without its keys cannot start a sync, and says what to do.
  const stripe = page.getByRole('region', { name: 'Stripe', exact: true });
  check(await stripe.getByRole('button', { name: 'Sync now' }).isDisabled(), 'Stripe without a key offers Sync now');
  await stripe.getByText('Add your Stripe key first').waitFor();
  check(await stripe.getByRole('link', { name: 'open API keys' }).getAttribute('href') === '#/keys?service=stripe',
    'the reason does not link to the Stripe keys');
  await card.getByRole('button', { name: 'Sync now' }).click();
  const result = card.getByRole('status').filter({ hasText: 'Brick Owl is up to date' });
  await result.waitFor();
  const shown = {
    new: await countShown(result, 'New orders recorded'),
    unpaid: await countShown(result, 'Not paid yet, skipped'),
    dead: await countShown(result, 'Cancelled or dead, skipped'),
  };
  check(shown.new === '2' && shown.unpaid === '1' && shown.dead === '1',
    `the sync showed ${JSON.stringify(shown)}, not 2 new, 1 unpaid and 1 cancelled`);
  check(await countShown(card.locator('dl.facts').first(), 'Entries') === '4', 'the card does not show 4 entries after the sync');

  // What the server recorded: goods and postage for each paid order.
  const connectors = await getJson(base, '/api/connectors');
  const owl = connectors.find((c) => c.name === 'brickowl');
  check(owl && owl.configured === true, `Brick Owl is not configured: ${JSON.stringify(owl)}`);
  check(owl.transaction_count === 4, `Brick Owl has ${owl.transaction_count} entries, not 4`);
  check(owl.order_count === 2, `Brick Owl has ${owl.order_count} orders, not 2`);
  check(typeof owl.last_sync_at === 'string' && !Number.isNaN(Date.parse(owl.last_sync_at)),
    `Brick Owl's last sync is ${JSON.stringify(owl.last_sync_at)}`);

  // 3. The orders screen lists the paid orders only.
  await page.goto(`${base}/#/orders`);
  const table = page.getByRole('table', { name: 'Orders, newest first' });
  for (const id of PAID) {
    const row = table.getByRole('row').filter({ hasText: `#${id}` });
    await row.waitFor();
    check((await row.innerText()).includes('Brick Owl'), `order ${id} is not shown as a Brick Owl order`);
  }
  const listed = await table.innerText();
  check(!listed.includes(NOT_PAID) && !listed.includes(CANCELLED), 'the unpaid or cancelled order is listed');
}

process.exitCode = await runWalk('connectors walk', walk, {
  program: process.argv[2],
  fakes: process.argv[3] || '',
  env: (where) => ({ LWK_BRICKOWL_URL: where.brickowl_url }),
});
