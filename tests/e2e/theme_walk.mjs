// Light and dark in the browser: the theme follows the system's preference until the person
// picks one with the header's switch; the pick is kept across a reload and is in place before
// the screen's script runs (no flash of the other theme); and in each theme the colour pairs
// the screens are built from read at WCAG AA contrast (4.5:1 for text, 3:1 for rings, box
// edges and marks). Printed, a list is its table on white: headings and names in place, no
// header, navigation, filters or buttons. Usage: node theme_walk.mjs path/to/ledgerwick
// Prints "1 passed, 0 failed" or "0 passed, 1 failed" last; exits non-zero on a failure.

import { check, runWalk, send } from './lib.mjs';

const TEXT = 4.5;
const MARK = 3;
// [foreground, background, needed, what]. A background with transparency is laid over --surface.
const PAIRS = [
  ...['--ink', '--surface', '--surface2', '--surface3'].flatMap((bg) => [
    ['--text', bg, TEXT, 'text'], ['--muted', bg, TEXT, 'secondary text'], ['--link', bg, TEXT, 'a link'],
  ]),
  ...['--green', '--gold', '--cyan', '--violet', '--orange', '--danger-text', '--money-out', '--field-error']
    .flatMap((fg) => ['--surface', '--surface2'].map((bg) => [fg, bg, TEXT, 'coloured text'])),
  ['--muted', '--tint-muted', TEXT, 'a plain badge'], ['--green', '--tint-green', TEXT, 'a done badge'],
  ['--gold', '--tint-gold', TEXT, 'a warning badge'], ['--danger-text', '--tint-red', TEXT, 'a danger badge'],
  ['--cyan', '--tint-cyan', TEXT, 'an info badge'], ['--violet', '--tint-violet', TEXT, 'a violet badge'],
  ['--text', '--tint-blue', TEXT, 'a ticked row'], ['--text', '--heading-row', TEXT, 'the import heading row'],
  ['--on-accent', '--blue-deep', TEXT, 'a main button'], ['--on-accent', '--blue-hover', TEXT, 'a main button under the pointer'],
  ['--on-accent', '--red-deep', TEXT, 'a danger button'], ['--on-accent', '--red-hover', TEXT, 'a danger button under the pointer'],
  ...['--gold', '--blue', '--green', '--orange', '--muted'].map((bg) => ['--on-bright', bg, TEXT, 'text on a coloured fill']),
  ['--placeholder', '--ink', TEXT, 'an example in an empty box'],
  ...['--ink', '--surface', '--surface2'].flatMap((bg) => [
    ['--focus', bg, MARK, 'the focus ring'], ['--field-border', bg, MARK, 'a box edge'],
  ]),
  ['--gold', '--surface', MARK, 'the current-page mark'], ['--red', '--surface', MARK, 'a refused box edge'],
];

// Runs in the page: each pair's ratio from the variables as the browser resolved them.
function measure(pairs) {
  const probe = document.createElement('span');
  document.body.append(probe);
  const rgba = (name) => {
    probe.style.color = `var(${name})`;
    const m = getComputedStyle(probe).color.match(/[\d.]+/g).map(Number);
    return [m[0], m[1], m[2], m[3] ?? 1];
  };
  const over = (top, under) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat(1);
  const lum = (c) => c.slice(0, 3).map((x) => { x /= 255; return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4; })
    .reduce((sum, x, i) => sum + x * [0.2126, 0.7152, 0.0722][i], 0);
  const out = pairs.map(([fg, bg, need, what]) => {
    let back = rgba(bg);
    if (back[3] < 1) back = over(back, rgba('--surface'));
    let front = rgba(fg);
    if (front[3] < 1) front = over(front, back);
    const [a, b] = [lum(front), lum(back)].sort((x, y) => y - x);
    return { fg, bg, need, what, ratio: (a + 0.05) / (b + 0.05) };
  });
  probe.remove();
  return out;
}

async function checkContrast(page, theme) {
  const results = await page.evaluate(measure, PAIRS);
  const low = results.filter((r) => r.ratio < r.need)
    .map((r) => `${r.what} (${r.fg} on ${r.bg}) is ${r.ratio.toFixed(2)}:1, under ${r.need}:1`);
  check(!low.length, `in the ${theme} theme: ${low.join('; ')}`);
}

async function themeNow(page) {
  return page.evaluate(() => ({
    theme: document.documentElement.dataset.theme,
    scheme: document.querySelector('meta[name="color-scheme"]').content,
    background: getComputedStyle(document.body).backgroundColor,
  }));
}

async function walk({ page, base }) {
  // Held back, the screen's script cannot have set the theme: the page's head did.
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/js/app.js', async (route) => { await held; await route.continue(); });
  await page.emulateMedia({ colorScheme: 'light' });
  await page.goto(`${base}/#/entries`, { waitUntil: 'commit' });
  await page.locator('.app-footer').waitFor({ state: 'attached' });
  await page.waitForFunction(() => getComputedStyle(document.body).backgroundColor !== 'rgba(0, 0, 0, 0)');
  const early = await themeNow(page);
  check(early.theme === 'light' && early.scheme === 'light',
    `with the system set to light and nothing chosen, the page starts as ${early.theme} (color-scheme ${early.scheme})`);
  check(early.background === 'rgb(243, 244, 247)', `the light page starts on ${early.background}, not its light background`);
  release();
  await page.getByRole('heading', { name: 'Entries', level: 1 }).waitFor();
  await page.unroute('**/js/app.js');
  await checkContrast(page, 'light');

  // The switch shows the theme in use and changes it; the choice outlives a reload.
  const toggle = page.getByRole('button', { name: 'Dark theme' });
  check(await toggle.getAttribute('aria-pressed') === 'false', 'the switch says the dark theme is on while the page is light');
  await toggle.click();
  check(await toggle.getAttribute('aria-pressed') === 'true', 'the switch does not show the dark theme as on after pressing it');
  const dark = await themeNow(page);
  check(dark.theme === 'dark' && dark.scheme === 'dark', `after the switch the page is ${dark.theme} (color-scheme ${dark.scheme})`);
  await checkContrast(page, 'dark');
  await page.reload();
  await page.getByRole('heading', { name: 'Entries', level: 1 }).waitFor();
  check((await themeNow(page)).theme === 'dark', 'the dark theme chosen with the switch is forgotten on reload while the system prefers light');

  // Chosen, the theme no longer follows the system; unchosen, a dark system gives dark.
  await page.emulateMedia({ colorScheme: 'dark' });
  await toggle.click();
  check((await themeNow(page)).theme === 'light', 'the switch does not go back to light');
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.getByRole('heading', { name: 'Entries', level: 1 }).waitFor();
  check((await themeNow(page)).theme === 'dark', 'with nothing chosen and the system set to dark, the page is not dark');

  // The API reference has no switch but follows the choice made on the screens.
  await page.evaluate(() => localStorage.setItem('ledgerwick-theme', 'light'));
  await page.goto(`${base}/api/docs`);
  const docs = await themeNow(page);
  check(docs.theme === 'light' && docs.scheme === 'light', `the API reference is ${docs.theme} after the light theme was chosen`);
  await page.evaluate(() => localStorage.clear());

  await checkPrintedList(page, base);
}

// The entry list on paper, printed from the dark theme.
async function checkPrintedList(page, base) {
  const today = new Date().toISOString().slice(0, 10);
  await send(page, base, 'POST', '/api/transactions', { txn_date: today, description: 'Printer paper', amount_dollars: -12.5 });
  await page.goto(`${base}/#/entries`);
  await page.reload(); // already on the list: a fresh read shows the new entry
  await page.getByRole('button', { name: 'Printer paper' }).waitFor();
  await page.emulateMedia({ media: 'print' });
  for (const [what, locator] of [
    ['the header', page.locator('.app-header')], ['the footer', page.locator('.app-footer')],
    ['the search and filters', page.getByRole('search')], ['the add button', page.getByRole('button', { name: 'Add an entry' })],
    ['the theme switch', page.locator('[data-theme-toggle]')],
  ]) check(!(await locator.isVisible()), `a printed list shows ${what}`);
  for (const [what, locator] of [
    ["the entry's description", page.getByText('Printer paper', { exact: true })],
    ['the Description heading', page.locator('thead .th-sort', { hasText: 'Description' })],
  ]) check(await locator.isVisible(), `a printed list leaves out ${what}`);
  const ink = await page.evaluate(() => [document.body, document.querySelector('tbody td')]
    .map((el) => [getComputedStyle(el).color, getComputedStyle(document.body).backgroundColor]));
  for (const [color, background] of ink) {
    check(color === 'rgb(0, 0, 0)' && ['rgb(255, 255, 255)', 'rgba(0, 0, 0, 0)'].includes(background),
      `a printed list is ${color} on ${background}, not black on white`);
  }
  await page.emulateMedia({ media: 'screen' });
}

process.exitCode = await runWalk('light and dark themes, printed lists', walk, { program: process.argv[2] });
