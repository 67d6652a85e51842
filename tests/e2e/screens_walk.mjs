// Every screen, at desktop and phone size, on books with a few entries (added through the API):
// each one opens with no console error, no page error, no failed request it did not expect, and
// nothing wider than the window (no sideways scroll). Then the keyboard: Ctrl+K opens the
// palette, typing narrows it, Enter goes to the screen chosen and Esc puts the focus back; "?"
// lists the shortcuts; "/" finds the search box; "n" opens the add form from another screen;
// and none of the single keys act while typing in a field.
// Usage: node screens_walk.mjs path/to/ledgerwick   (LWK_SHOTS=folder keeps screenshots)
// Prints "1 passed, 0 failed" or "0 passed, 1 failed" last; exits non-zero on a failure.

import path from 'node:path';
import { check, getJson, runWalk, send } from './lib.mjs';

const SIZES = [
  { name: 'desktop', width: 1280, height: 800 },
  { name: 'phone', width: 390, height: 844 },
];

const ENTRIES = [
  { txn_date: '2025-08-01', description: 'Stamps', amount_dollars: -12.5, code: 'EXP-POSTAGE' },
  { txn_date: '2025-08-03', description: 'Brick fair table, a long description that has to wrap on a phone', amount_dollars: -85 },
  { txn_date: '2025-09-10', description: 'Satchels, 50 pack', amount_dollars: -30, code: 'EXP-POSTAGE' },
  { txn_date: '2025-09-12', description: 'Lot of mixed bricks sold', amount_dollars: 120 },
];

// Requests a screen makes knowing they may be refused, by screen path: [method, API path pattern, status].
const EXPECTED_FAILURES = {};

async function shot(page, name) {
  if (process.env.LWK_SHOTS) await page.screenshot({ path: path.join(process.env.LWK_SHOTS, `${name}.png`) });
}

// Watches the page's console and requests; `take()` hands over what went wrong since last asked.
function watch(page) {
  let problems = [];
  let inFlight = 0;
  let lastChange = Date.now();
  const moved = () => { lastChange = Date.now(); };
  page.on('console', (m) => {
    // A refused request also shows as "Failed to load resource"; the request check judges those.
    if (m.type() === 'error' && !/Failed to load resource/.test(m.text())) problems.push(`console error: ${m.text()}`);
  });
  page.on('pageerror', (err) => problems.push(`page error: ${err.message}`));
  page.on('request', () => { inFlight += 1; moved(); });
  page.on('requestfinished', () => { inFlight = Math.max(0, inFlight - 1); moved(); });
  page.on('requestfailed', (r) => {
    inFlight = Math.max(0, inFlight - 1);
    moved();
    const why = r.failure() ? r.failure().errorText : '';
    // A screen left while loading cancels its requests on purpose.
    if (!/ERR_ABORTED/.test(why)) problems.push(`${r.method()} ${new URL(r.url()).pathname} failed: ${why}`);
  });
  page.on('response', (r) => {
    const url = new URL(r.url());
    const status = r.status();
    const fromApi = url.pathname.startsWith('/api/');
    if (status < 400 || (!fromApi && status < 500)) return;
    const screen = (new URL(page.url()).hash.slice(1).split('?')[0]) || '/';
    const allowed = (EXPECTED_FAILURES[screen] || [])
      .some(([method, pattern, code]) => method === r.request().method() && pattern.test(url.pathname) && code === status);
    if (!allowed) problems.push(`${r.request().method()} ${url.pathname} answered ${status}`);
  });
  return {
    take() { const got = problems; problems = []; return got; },
    // Resolves once no request has been open for a moment (the screen has what it asked for).
    async quiet(ms = 400) {
      const deadline = Date.now() + 15000;
      while (Date.now() < deadline) {
        if (inFlight === 0 && Date.now() - lastChange >= ms) return;
        await new Promise((r) => setTimeout(r, 50));
      }
    },
  };
}

async function addEntries(page, base) {
  const categories = await getJson(base, '/api/categories');
  const byCode = Object.fromEntries(categories.map((c) => [c.code, c]));
  const accounts = await getJson(base, '/api/accounts');
  const ids = [];
  for (const { code, ...entry } of ENTRIES) {
    const body = { ...entry, account_id: accounts[0] && accounts[0].id };
    if (code && byCode[code]) body.category_id = byCode[code].id;
    const reply = await send(page, base, 'POST', '/api/transactions', body);
    ids.push(reply.transaction ? reply.transaction.id : reply.id);
  }
  check(ids.every((id) => Number.isInteger(id)), `adding entries gave ids ${JSON.stringify(ids)}`);
  return ids;
}

// The screen's own content is in, not the shell's "Loading…".
async function screenReady(page, watcher) {
  await page.waitForFunction(() => {
    const view = document.querySelector('#main > .page');
    return view && !view.querySelector(':scope > .loading');
  });
  await watcher.quiet();
}

async function overflow(page) {
  return page.evaluate(() => {
    const doc = document.scrollingElement || document.documentElement;
    if (doc.scrollWidth <= window.innerWidth) return null;
    // Name the widest things past the right edge, to say where to look.
    const culprits = [...document.querySelectorAll('#main *, .app-header *')]
      .filter((el) => el.getBoundingClientRect().right > window.innerWidth + 1)
      .filter((el) => !el.parentElement || el.parentElement.getBoundingClientRect().right <= window.innerWidth + 1)
      .slice(0, 4)
      .map((el) => `${el.tagName.toLowerCase()}${el.className && typeof el.className === 'string' ? `.${el.className.trim().split(/\s+/).join('.')}` : ''}`);
    return `${doc.scrollWidth}px wide in a ${window.innerWidth}px window (${culprits.join(', ') || 'no single element'})`;
  });
}

// Controls that spill out of their card: a button or a field reaching into the card's padding
// or past it is cut off or crowds the edge, even when the page itself does not scroll sideways.
async function spilled(page) {
  return page.evaluate(() => {
    const controls = [...document.querySelectorAll('#main .card :is(button, input, select, textarea, a.btn)')]
      .filter((el) => el.getClientRects().length && el.getBoundingClientRect().width > 2);
    const out = controls.filter((el) => {
      const card = el.closest('.card');
      // A box that scrolls or clips on its own (a wide table) holds its contents itself.
      for (let p = el.parentElement; p && p !== card; p = p.parentElement) {
        if (getComputedStyle(p).overflowX !== 'visible') return false;
      }
      const c = card.getBoundingClientRect();
      const style = getComputedStyle(card);
      const r = el.getBoundingClientRect();
      const right = c.right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight);
      const left = c.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft);
      return r.right > right + 1 || r.left < left - 1;
    });
    return out.slice(0, 3).map((el) => `${el.tagName.toLowerCase()} "${(el.textContent || el.name || el.id || '').trim().slice(0, 40)}"`);
  });
}

// On the split screen, with three lines (two added, never saved) scrolled behind it, the bar holding the total and Save is
// whole in the window, and Save keeps clear of the bottom edge (where a phone's home bar sits).
async function splitBarProblem(page) {
  const add = page.getByRole('button', { name: 'Add a line' });
  for (let i = 0; i < 2; i += 1) await add.click();
  return page.evaluate(() => {
    const bar = document.querySelector('.split-foot');
    const line = document.querySelector('.split-line');
    if (!bar || !line) return 'no lines or no total bar on the split screen';
    window.scrollTo(0, line.getBoundingClientRect().top + window.scrollY - 60);
    const out = [bar, ...bar.querySelectorAll('button, [data-remainder]')].filter((el) => {
      const r = el.getBoundingClientRect();
      return r.left < 0 || r.right > window.innerWidth || r.top < 0 || r.bottom > window.innerHeight;
    });
    const save = bar.querySelector('button[type="submit"]');
    if (out.length) return `the total bar is cut off at the window's edge (${out.map((el) => el.className).join(', ')})`;
    if (save && save.getBoundingClientRect().bottom > window.innerHeight - 8) return 'Save sits against the bottom edge of the window';
    return null;
  });
}

// The address for each screen in the route table; a screen about one entry gets a real one.
async function screenAddresses(page, entryId) {
  const paths = await page.evaluate(async () => (await import('/js/routes.js')).ROUTES.map((r) => r.path));
  check(paths.length > 5, `the route table lists only ${paths.length} screens`);
  return paths.map((p) => p.replace(/:[a-z_]+/gi, String(entryId)));
}

async function visitEveryScreen(page, base, watcher, addresses, size) {
  const found = [];
  for (const address of addresses) {
    await page.goto(`${base}/#${address}`);
    await screenReady(page, watcher);
    await page.waitForTimeout(150); // late layout (fonts, a chart drawn after its data)
    await watcher.quiet();
    const wide = await overflow(page);
    const problems = watcher.take();
    if (wide) problems.push(`scrolls sideways: ${wide}`);
    const spills = await spilled(page);
    if (spills.length) problems.push(`reaches past the edge of its card: ${spills.join(', ')}`);
    if (address.endsWith('/split')) {
      const cut = await splitBarProblem(page);
      if (cut) problems.push(cut);
    }
    const broken = await page.locator('#main .callout-error', { hasText: 'This screen could not be opened' }).count();
    if (broken) problems.push('the screen could not be opened');
    for (const p of problems) found.push(`${size.name} #${address}: ${p}`);
    await shot(page, `screen-${size.name}${address.replace(/\//g, '-') || '-home'}`);
  }
  return found;
}

const activeInfo = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return el ? { tag: el.tagName, id: el.id, label: el.getAttribute('aria-label') || el.textContent.trim().slice(0, 40) } : null;
});

async function paletteByKeyboard(page, base, watcher, size) {
  await page.goto(`${base}/#/accounts`);
  await screenReady(page, watcher);
  // Start from a known control, so we can see the focus come back to it.
  const start = page.locator('#main [data-add]').first();
  await start.focus();

  await page.keyboard.press('Control+k');
  const palette = page.getByRole('dialog', { name: 'Go to a screen or an action' });
  await palette.waitFor();
  const input = palette.getByRole('combobox');
  check(await input.evaluate((el) => el === document.activeElement), `${size.name}: the palette opened without the cursor in its box`);
  const listed = await palette.getByRole('option').allInnerTexts();
  for (const wanted of ['Entries', 'Backups', 'Settings', 'Add an entry', 'Take a backup', 'Import a file']) {
    check(listed.some((t) => t.includes(wanted)), `${size.name}: the palette does not offer "${wanted}" (it lists ${listed.length})`);
  }
  await shot(page, `palette-${size.name}`);

  // Typing narrows the list; arrows move the choice; Esc closes and gives the focus back.
  await page.keyboard.type('backu');
  const narrowed = await palette.getByRole('option').allInnerTexts();
  check(narrowed.length >= 1 && narrowed.length < listed.length && narrowed.every((t) => /back/i.test(t)),
    `${size.name}: typing "backu" left ${JSON.stringify(narrowed)}`);
  await page.keyboard.press('ArrowDown');
  check(await palette.getByRole('option', { selected: true }).count() === 1, `${size.name}: no one choice is marked after ArrowDown`);
  await page.keyboard.press('Escape');
  await palette.waitFor({ state: 'detached' });
  check(await start.evaluate((el) => el === document.activeElement),
    `${size.name}: after Esc the focus is on ${JSON.stringify(await activeInfo(page))}, not back on "Add an account"`);
  check(new URL(page.url()).hash === '#/accounts', `${size.name}: Esc in the palette still moved to ${page.url()}`);

  // Type, Enter: there.
  await page.keyboard.press('Control+k');
  await palette.waitFor();
  await page.keyboard.type('categor');
  const first = (await palette.getByRole('option', { selected: true }).innerText()).split('\n')[0];
  check(first === 'Categories', `${size.name}: typing "categor" first offers "${first}", not the Categories screen`);
  await page.keyboard.press('Enter');
  await palette.waitFor({ state: 'detached' });
  await page.waitForFunction(() => location.hash === '#/categories');
  await screenReady(page, watcher);
  check(await page.title() === 'Categories · Ledgerwick', `${size.name}: Enter on Categories opened "${await page.title()}"`);

  // An action: the Entries screen's add form, from here.
  await page.keyboard.press('Control+k');
  await palette.waitFor();
  await page.keyboard.type('add an entry');
  await page.keyboard.press('Enter');
  const form = page.getByRole('dialog', { name: 'Add an entry' });
  await form.waitFor();
  check(new URL(page.url()).hash.startsWith('#/entries'), `${size.name}: "Add an entry" opened its form at ${page.url()}`);
  // The form fits the window, with its buttons in view without scrolling.
  const outside = await form.evaluate((dialog) => [dialog, ...dialog.querySelectorAll('.dialog-actions .btn')]
    .filter((el) => {
      const r = el.getBoundingClientRect();
      return r.left < 0 || r.top < 0 || r.right > window.innerWidth || r.bottom > window.innerHeight;
    })
    .map((el) => el.textContent.trim().slice(0, 30) || el.className));
  check(!outside.length, `${size.name}: the add form does not fit the window: ${outside.join(', ')}`);
  await page.keyboard.press('Escape');
  await form.waitFor({ state: 'detached' });

  // Something that matches nothing says so.
  await page.keyboard.press('Control+k');
  await palette.waitFor();
  await page.keyboard.type('zzqx');
  check(await palette.getByRole('option').count() === 0, `${size.name}: "zzqx" still offers choices`);
  await palette.getByText('Nothing is called "zzqx".', { exact: false }).waitFor();
  await page.keyboard.press('Escape');
  await palette.waitFor({ state: 'detached' });
}

async function singleKeys(page, base, watcher, size) {
  // "?" lists the shortcuts, and Esc closes the list.
  await page.goto(`${base}/#/entries`);
  await screenReady(page, watcher);
  await page.locator('#main [data-add]:not([disabled])').waitFor();
  await page.locator('#main h1').first().click(); // nowhere in particular: not a field
  await page.keyboard.press('Shift+Slash');
  const list = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
  await list.waitFor();
  const text = await list.innerText();
  for (const key of ['/', 'n', '?', 'Ctrl+K']) check(text.includes(key), `${size.name}: the shortcuts list leaves out ${key}`);
  await shot(page, `shortcuts-${size.name}`);
  // No shortcut acts while a dialog is open: "n" here opens nothing more.
  await page.keyboard.press('n');
  check(await page.getByRole('dialog').count() === 1, `${size.name}: "n" acted behind the open shortcuts list`);
  await page.keyboard.press('Escape');
  await list.waitFor({ state: 'detached' });

  // "/" puts the cursor in the search box; "n" typed there is just a letter.
  await page.keyboard.press('/');
  const search = page.getByRole('searchbox').first();
  check(await search.evaluate((el) => el === document.activeElement), `${size.name}: "/" did not reach the entries search box`);
  await page.keyboard.type('n?');
  check(await search.inputValue() === 'n?', `${size.name}: typing "n?" in the search box gave "${await search.inputValue()}"`);
  check(await page.getByRole('dialog').count() === 0, `${size.name}: a shortcut acted while typing in the search box`);

  // "n" from another screen: the Entries screen's add form.
  await page.goto(`${base}/#/backups`);
  await screenReady(page, watcher);
  await page.locator('#main h1').first().click();
  await page.keyboard.press('n');
  const form = page.getByRole('dialog', { name: 'Add an entry' });
  await form.waitFor();
  check(new URL(page.url()).hash.startsWith('#/entries'), `${size.name}: "n" opened the add form at ${page.url()}`);
  await page.keyboard.press('Escape');
  await form.waitFor({ state: 'detached' });
  const problems = watcher.take();
  check(!problems.length, `${size.name}: while using the keys: ${problems.join(' | ')}`);
}

async function walk({ page, base }) {
  const watcher = watch(page);
  const ids = await addEntries(page, base);
  await page.goto(`${base}/`);
  await screenReady(page, watcher);
  const addresses = await screenAddresses(page, ids[0]);
  watcher.take();

  const found = [];
  for (const size of SIZES) {
    await page.setViewportSize({ width: size.width, height: size.height });
    found.push(...await visitEveryScreen(page, base, watcher, addresses, size));
  }

  // The keys are tried even when a screen has a fault, so one run tells of both.
  try {
    for (const size of SIZES) {
      await page.setViewportSize({ width: size.width, height: size.height });
      await paletteByKeyboard(page, base, watcher, size);
      await singleKeys(page, base, watcher, size);
    }
  } catch (err) {
    found.push(`keyboard: ${err.message}`);
  }
  check(!found.length, `${found.length} problems:\n  ${found.join('\n  ')}`);
}

process.exitCode = await runWalk('screens', walk, { program: process.argv[2] });
