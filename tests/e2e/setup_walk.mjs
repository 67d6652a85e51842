// Set-up in the browser, from an empty book: starts the real program on a free port with
// fresh folders, walks every set-up step through the screen as a person would (typing,
// choosing, pressing buttons, answering the year-start question), then checks what the
// server stored, that the Set-up link has left the navigation, and that Settings shows the
// result. Usage: node setup_walk.mjs path/to/ledgerwick
// Prints "1 passed, 0 failed" or "0 passed, 1 failed" last; exits non-zero on a failure.

import { check, getJson, runWalk } from './lib.mjs';

// ---------- The walk ----------

async function stepHeading(page, title) {
  await page.locator('#setup-step-heading', { hasText: title }).waitFor();
}

async function walk({ page, base }) {
  const accounts = await getJson(base, '/api/accounts');
  check(accounts.length > 0, 'a new book has no starting accounts to give balances to');
  const firstAccount = accounts[0];

  await page.goto(`${base}/#/setup`);
  await stepHeading(page, 'Your Business');
  await page.getByText('These details appear on your reports and end of financial year pack.', { exact: true }).waitFor();
  check(await page.locator('a[data-path="/setup"]').isVisible(), 'the navigation does not offer Set-up on an empty book');

  // 1. The business. The number's label follows what the person calls it.
  await page.getByLabel('Business name').fill('Bricks & Pieces');
  await page.getByLabel('Country', { exact: true }).selectOption('Australia');
  await page.getByLabel('What your business number is called').fill('ABN');
  await page.getByLabel('ABN', { exact: true }).fill('12 345 678 901');
  await page.getByRole('button', { name: 'Save and continue' }).click();

  // 2. The year: a new start month shows what would move, and asks before moving it.
  await stepHeading(page, 'Your Financial Year');
  await page.getByLabel('Your financial year starts in').selectOption('1');
  await page.getByText('Your year would start in January instead of July.').waitFor();
  await page.getByLabel('Home currency').selectOption('AUD');
  await page.getByLabel('Accounting basis').selectOption('Cash');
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

  // 5. Balances: a refusal shows the API's own sentence beside its field; then a balance, a new
  // account, and a balance typed but not saved, which Continue saves rather than drops.
  await stepHeading(page, 'Where Your Money Is');
  const row = page.locator(`[data-account="${firstAccount.id}"]`);
  await row.getByLabel(`Balance of ${firstAccount.name}`, { exact: true }).fill('1,250.50');
  await row.getByLabel('At the start of').fill('');
  await row.getByRole('button', { name: 'Save balance' }).click();
  await row.locator('[data-error-for="as_at"]', { hasText: 'Unreadable date' }).waitFor();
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
  const typedOnly = accounts[1];
  await page.locator(`[data-account="${typedOnly.id}"]`).getByLabel(`Balance of ${typedOnly.name}`, { exact: true }).fill('300');
  await page.getByRole('button', { name: 'Continue' }).click();

  // 6. Travel, then the end.
  await stepHeading(page, 'Travel Log');
  await page.getByRole('status').filter({ hasText: `Saved the balance you typed for ${typedOnly.name}.` }).waitFor();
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
  const typed = after.find((a) => a.id === typedOnly.id);
  check(typed && typed.opening_balance_cents === 30000 && typed.opening_date, `the balance typed before Continue is ${JSON.stringify(typed)}`);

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

process.exitCode = await runWalk('set-up walk', walk, { program: process.argv[2] });
