// Forms that cannot be typed wrong, in the browser: a new category's code follows its name
// until the person types their own; every complaint shows beside its field at once (the
// screen's own and the server's); the categories Ledgerwick files into offer no Delete, and
// Delete asks first by name with Cancel in focus; the country's usual year start is offered
// with one press and never taken silently; a stored currency that is no currency code still
// shows, and the list replaces it; at phone size dialogs keep their buttons in view, set-up's
// steps keep their titles, and the screens do not scroll sideways.
// Usage: node forms_walk.mjs path/to/ledgerwick

import { check, getJson, runWalk, send } from './lib.mjs';

const PHONE = { width: 390, height: 844 };

async function shownErrors(scope) {
  return scope.locator('[data-error-for]:not([hidden])').evaluateAll(
    (els) => Object.fromEntries(els.map((e) => [e.dataset.errorFor, e.textContent.trim()])));
}

async function categories({ page, base }) {
  await page.goto(`${base}/#/categories`);
  await page.getByRole('button', { name: 'Add a category' }).click();
  const add = page.getByRole('dialog', { name: 'Add a category' });
  const name = add.locator('input[name="name"]');
  const code = add.locator('input[name="code"]');
  await name.pressSequentially('Packaging & postage bags');
  check(await code.inputValue() === 'EXP-PACKAGING-POSTAGE', `the code suggested is ${await code.inputValue()}`);
  await add.getByLabel('Kind', { exact: true }).selectOption('cogs');
  check(await code.inputValue() === 'COGS-PACKAGING-POSTAGE', `after the kind the code is ${await code.inputValue()}`);
  await code.fill('PACK-OWN');
  await name.fill('Packaging');
  check(await code.inputValue() === 'PACK-OWN', 'the code typed was replaced when the name changed');

  // Three things wrong: all three said at once, each beside its field, the first in focus.
  await name.fill('');
  await code.fill('x');
  await add.getByLabel('Business use (%)').fill('150');
  await add.getByRole('button', { name: 'Add category' }).click();
  await add.locator('[data-error-for="default_business_use_pct"]:not([hidden])').waitFor();
  const errors = await shownErrors(add);
  check(errors.name === 'Give the category a name.' && /^A code must be 2-24 characters/.test(errors.code || '')
    && Boolean(errors.default_business_use_pct), `the complaints shown are ${JSON.stringify(errors)}`);
  check(await name.evaluate((el) => el === document.activeElement), 'the first field complained of does not have the focus');

  // The server's refusal goes beside the field it is about.
  await name.fill('Subs');
  await code.fill('EXP-SUBS');
  await add.getByLabel('Business use (%)').fill('100');
  await add.getByRole('button', { name: 'Add category' }).click();
  await add.locator('[data-error-for="code"]', { hasText: 'The code EXP-SUBS is already used by' }).waitFor();
  await page.keyboard.press('Escape');
  await add.waitFor({ state: 'detached' });

  const list = await getJson(base, '/api/categories/editable');
  const guarded = list.find((c) => c.code === 'INC-BL');
  check(await page.locator(`[data-delete="${guarded.id}"]`).count() === 0, 'a category Ledgerwick files into offers Delete');
  const plain = list.find((c) => !c.protected && Number(c.entry_count) === 0);
  await page.locator(`[data-delete="${plain.id}"]`).click();
  const ask = page.getByRole('dialog', { name: `Delete ${plain.name}?` });
  await ask.waitFor();
  check(await ask.getByRole('button', { name: 'Cancel' }).evaluate((el) => el === document.activeElement),
    'Delete does not start on Cancel');
  await page.keyboard.press('Escape');
  await ask.waitFor({ state: 'detached' });
  const again = await getJson(base, '/api/categories/editable');
  check(again.some((c) => c.id === plain.id), 'the category went without being confirmed');
}

async function yearAndCurrency({ page, base }) {
  await send(page, base, 'PUT', '/api/settings', { country: 'United States', currency: 'DOL' });
  await page.goto(`${base}/#/settings?section=year`);
  const form = page.locator('form[data-form="year"]');
  await form.getByText('Businesses in the United States usually start their year in January.').waitFor();
  const month = form.getByLabel('Your financial year starts in');
  check(await month.inputValue() === '7', 'the suggested month was taken without asking');
  const currency = form.getByLabel('Home currency');
  check((await currency.locator('option:checked').textContent()) === 'DOL (not a currency code)',
    'the stored currency does not show');

  await form.getByRole('button', { name: 'Use January' }).click();
  check(await month.inputValue() === '1', 'Use January did not choose January');
  await form.getByText('Your year would start in January instead of July.').waitFor();
  check((await getJson(base, '/api/settings')).fy_start_month === 7, 'choosing the month saved it');

  await month.selectOption('7');
  await currency.selectOption('GBP');
  await form.getByRole('button', { name: 'Save', exact: true }).click();
  await page.getByText('Your financial year is saved.').waitFor();
  const saved = await getJson(base, '/api/settings');
  check(saved.currency === 'GBP' && saved.fy_start_month === 7, `saved ${saved.currency}, month ${saved.fy_start_month}`);
}

async function phone({ page, base }) {
  await page.setViewportSize(PHONE);
  for (const screen of ['setup', 'keys', 'connectors', 'categories', 'settings']) {
    await page.goto(`${base}/#/${screen}`);
    await page.locator('h1').first().waitFor();
    await page.waitForLoadState('networkidle');
    const wide = await page.evaluate(() => document.documentElement.scrollWidth);
    check(wide <= PHONE.width, `#/${screen} is ${wide} px wide on a ${PHONE.width} px phone`);
  }

  await page.goto(`${base}/#/setup`);
  const title = page.locator('.setup-step-title', { hasText: 'Where Your Money Is' });
  await title.waitFor({ state: 'attached' });
  check(await title.isVisible(), 'set-up shows its steps without their titles on a phone');

  await page.goto(`${base}/#/categories`);
  await page.locator('[data-edit]').first().click();
  const edit = page.locator('dialog[open]');
  const save = edit.getByRole('button', { name: 'Save changes' });
  await save.waitFor();
  const box = await save.boundingBox();
  check(box && box.y >= 0 && box.y + box.height <= PHONE.height, `Save sits at ${JSON.stringify(box)} on a phone`);
  await page.keyboard.press('Escape');
}

async function walk(ctx) {
  await categories(ctx);
  await yearAndCurrency(ctx);
  await phone(ctx);
}

process.exitCode = await runWalk('forms walk', walk, { program: process.argv[2] });
