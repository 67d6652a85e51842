// Set-up in the browser, from an empty book: starts the real program on a free port with
// fresh folders, walks every set-up step through the screen as a person would (typing,
// choosing, pressing buttons, answering the year-start question), then checks what the
// server stored, that the Set-up link has left the navigation, and that Settings shows the
// result. Usage: node setup_walk.mjs path/to/ledgerwick
// Prints "1 passed, 0 failed" or "0 passed, 1 failed" last; exits non-zero on a failure.

import { spawn } from 'node:child_process';
import { rmSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const WAIT_MS = 30000; // per step; generous for a busy machine, and never waited out when things work

class Failure extends Error {}

function check(condition, message) {
  if (!condition) throw new Failure(message);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The program, started with nothing of the caller's LWK_ settings.
function startProgram(program, work, port) {
  const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith('LWK_')));
  Object.assign(env, {
    LWK_STATE_DIR: path.join(work, 'state'),
    LWK_DOCS_ROOT: path.join(work, 'docs'),
    LWK_PORT: String(port),
  });
  const child = spawn(program, ['--no-browser'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = [];
  child.stdout.on('data', (d) => output.push(d));
  child.stderr.on('data', (d) => output.push(d));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  child.on('error', (err) => output.push(Buffer.from(`could not start: ${err.message}\n`)));
  return { child, exited, output: () => Buffer.concat(output).toString() };
}

async function waitForHealth(base, server) {
  let stopped = null;
  server.exited.then((how) => { stopped = how; });
  const deadline = Date.now() + WAIT_MS;
  while (Date.now() < deadline) {
    if (stopped) throw new Failure(`the program stopped before it was ready (${JSON.stringify(stopped)})`);
    try {
      if ((await get(`${base}/api/health`)).status === 200) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Failure('the program did not answer /api/health in time');
}

// One GET on a connection of its own, closed afterwards: the server has a small pool of
// workers, and a connection kept open for reuse holds one of them that the browser needs.
function get(url) {
  return new Promise((resolve, reject) => {
    const request = http.get(url, { agent: false, headers: { Connection: 'close' } }, (reply) => {
      const chunks = [];
      reply.on('data', (c) => chunks.push(c));
      reply.on('end', () => resolve({ status: reply.statusCode, body: Buffer.concat(chunks).toString() }));
      reply.on('error', reject);
    });
    request.on('error', reject);
  });
}

async function getJson(base, apiPath) {
  const reply = await get(`${base}${apiPath}`);
  check(reply.status === 200, `GET ${apiPath} answered ${reply.status}`);
  return JSON.parse(reply.body);
}

async function stopProgram(server) {
  if (server.child.exitCode !== null || server.child.signalCode !== null) return;
  server.child.kill('SIGINT');
  const timer = setTimeout(() => server.child.kill('SIGKILL'), 10000);
  await server.exited;
  clearTimeout(timer);
}

// ---------- The walk ----------

async function stepHeading(page, title) {
  await page.locator('#setup-step-heading', { hasText: title }).waitFor();
}

async function walk(page, base) {
  const accounts = await getJson(base, '/api/accounts');
  check(accounts.length > 0, 'a new book has no starting accounts to give balances to');
  const firstAccount = accounts[0];

  await page.goto(`${base}/#/setup`);
  await stepHeading(page, 'Your Business');
  await page.getByText('These details appear on your reports and end of financial year pack.', { exact: true }).waitFor();
  check(await page.locator('a[data-path="/setup"]').isVisible(), 'the navigation does not offer Set-up on an empty book');

  // 1. The business. The number's label follows what the person calls it.
  await page.getByLabel('Business name').fill('Bricks & Pieces');
  await page.getByLabel('Country').fill('Australia');
  await page.getByLabel('What your business number is called').fill('ABN');
  await page.getByLabel('ABN', { exact: true }).fill('12 345 678 901');
  await page.getByRole('button', { name: 'Save and continue' }).click();

  // 2. The year: a new start month shows what would move, and asks before moving it.
  await stepHeading(page, 'Your Financial Year');
  await page.getByLabel('Your financial year starts in').selectOption('1');
  await page.getByText('Your year would start in January instead of July.').waitFor();
  await page.getByLabel('Home currency').fill('aud');
  await page.getByLabel('Accounting basis').fill('Cash');
  await page.getByRole('button', { name: 'Save and continue' }).click();
  const dialog = page.getByRole('dialog', { name: 'Start your year in January?' });
  await dialog.waitFor();
  await dialog.getByRole('button', { name: 'Start in January' }).click();
  await page.getByRole('status').filter({ hasText: 'Your year now starts in January.' }).waitFor();

  // 3. Sales tax.
  await stepHeading(page, 'Sales Tax');
  await page.getByLabel('I am registered for a sales tax (such as GST or VAT)').check();
  await page.getByLabel('What the tax is called').fill('GST');
  await page.getByLabel('Rate (%)').fill('10');
  await page.getByLabel('Registered from').fill('2024-07-01');
  await page.getByRole('button', { name: 'Save and continue' }).click();

  // 4. The documents folder in use.
  await stepHeading(page, 'Where Your Documents Go');
  await page.locator('.setup-panel .path').first().waitFor();
  await page.getByRole('button', { name: 'Continue' }).click();

  // 5. Balances: a refusal shows the API's own sentence; then a balance, and a new account.
  await stepHeading(page, 'Where Your Money Is');
  const row = page.locator(`[data-account="${firstAccount.id}"]`);
  await row.getByLabel(`Balance of ${firstAccount.name}`, { exact: true }).fill('1,250.50');
  await row.getByLabel('At the start of').fill('');
  await row.getByRole('button', { name: 'Save balance' }).click();
  await row.getByRole('alert').filter({ hasText: 'Unreadable date' }).waitFor();
  await row.getByLabel('At the start of').fill('2025-07-01');
  await row.getByRole('button', { name: 'Save balance' }).click();
  await row.getByText('$1,250.50 now').waitFor();

  await page.getByRole('button', { name: 'Add an account' }).click();
  const add = page.getByRole('dialog', { name: 'Add an account' });
  await add.getByLabel('Name').fill('Market stall float');
  await add.getByLabel('Kind').selectOption('cash');
  await add.getByRole('button', { name: 'Add account' }).click();
  await add.waitFor({ state: 'detached' });
  const stall = page.locator('.balance-item', { hasText: 'Market stall float' });
  await stall.getByLabel('Balance of Market stall float', { exact: true }).fill('80');
  await stall.getByLabel('At the start of').fill('2025-07-01');
  await stall.getByRole('button', { name: 'Save balance' }).click();
  await stall.getByText('$80.00 now').waitFor();
  await page.getByRole('button', { name: 'Continue' }).click();

  // 6. Travel, then the end.
  await stepHeading(page, 'Travel Log');
  await page.getByLabel('Miles (mi)').check();
  await page.getByRole('button', { name: 'Save and continue' }).click();
  await stepHeading(page, 'You are all set');

  // The Set-up link leaves the navigation; Settings stays.
  await page.locator('a[data-path="/setup"]').waitFor({ state: 'hidden' });
  check(await page.locator('a[data-path="/settings"]').isVisible(), 'the navigation lost its Settings link');

  // What the server stored.
  const setup = await getJson(base, '/api/setup');
  check(setup.complete === true && setup.completed_count === 6,
    `set-up is not complete: ${setup.steps.filter((s) => !s.complete).map((s) => s.key).join(', ')}`);
  const s = await getJson(base, '/api/settings');
  const want = {
    business_name: 'Bricks & Pieces', country: 'Australia', business_number_label: 'ABN', business_number: '12 345 678 901',
    fy_start_month: 1, currency: 'AUD', accounting_basis: 'Cash',
    tax_registered: true, tax_name: 'GST', tax_rate_pct: 10, tax_registered_from: '2024-07-01',
    distance_unit: 'mi', setup_complete: true,
  };
  for (const [key, value] of Object.entries(want)) {
    check(JSON.stringify(s[key]) === JSON.stringify(value), `setting ${key} is ${JSON.stringify(s[key])}, not ${JSON.stringify(value)}`);
  }
  const after = await getJson(base, '/api/accounts');
  const first = after.find((a) => a.id === firstAccount.id);
  check(first && first.opening_balance_cents === 125050 && first.opening_date === '2025-07-01',
    `the first account's opening balance is ${JSON.stringify(first)}`);
  const added = after.find((a) => a.name === 'Market stall float');
  check(added && added.kind === 'cash' && added.opening_balance_cents === 8000, `the added account is ${JSON.stringify(added)}`);

  // Home no longer asks for set-up; Settings shows what was entered and the history of it.
  await page.goto(`${base}/#/`);
  await page.getByRole('heading', { name: 'Home', exact: true }).waitFor();
  await page.locator('.status-grid').waitFor();
  check(!(await page.getByRole('link', { name: 'Continue set-up' }).isVisible()), 'Home still asks for set-up');
  await page.goto(`${base}/#/settings`);
  const name = page.locator('#settings-business').getByLabel('Business name');
  await name.waitFor();
  check(await name.inputValue() === 'Bricks & Pieces', 'Settings does not show the business name');
  await page.locator('#settings-history').getByText('Year start moved').first().waitFor();
}

// ---------- Run ----------

async function main() {
  const program = process.argv[2];
  if (!program) {
    console.error('usage: node setup_walk.mjs path/to/ledgerwick');
    return 2;
  }
  const work = await mkdtemp(path.join(os.tmpdir(), 'lwk-e2e-'));
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const server = startProgram(path.resolve(program), work, port);
  // Whatever ends this script (a time-out's signal, a closed output pipe), the program goes too.
  process.on('exit', () => {
    if (server.child.exitCode === null) server.child.kill('SIGKILL');
    rmSync(work, { recursive: true, force: true });
  });
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => process.exit(1));
  let context = null;
  const pageErrors = [];
  let failed = null;
  try {
    await waitForHealth(base, server);
    context = await chromium.launchPersistentContext(path.join(work, 'browser'), {
      executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS, viewport: { width: 1280, height: 800 },
    });
    const page = context.pages()[0] || await context.newPage();
    page.setDefaultTimeout(WAIT_MS);
    page.on('pageerror', (err) => pageErrors.push(err.message));
    await walk(page, base);
    check(!pageErrors.length, `the page threw: ${pageErrors.join(' | ')}`);
  } catch (err) {
    failed = err;
  } finally {
    if (context) await context.close().catch(() => {});
    await stopProgram(server);
    await rm(work, { recursive: true, force: true }).catch(() => {});
  }

  if (failed) {
    console.log(`FAILED: set-up walk: ${failed instanceof Failure ? failed.message : failed.stack || failed}`);
    if (pageErrors.length) console.log(`page errors: ${pageErrors.join(' | ')}`);
    const log = server.output().trim();
    if (log) console.log(`program output:\n${log.split('\n').slice(-30).join('\n')}`);
    console.log('0 passed, 1 failed');
    return 1;
  }
  console.log('ok: set-up walk');
  console.log('1 passed, 0 failed');
  return 0;
}

process.exitCode = await main();
