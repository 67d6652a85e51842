// Light and dark: the person's choice, else the system's preference.
//
// theme-early.js, a blocking script in each page's head, sets <html data-theme> before the first
// paint, so a page never flashes the other theme; this module keeps it up to date afterwards:
// the header's switch, a change of the system's preference while no choice is kept, and a
// choice made in another tab. The choice is kept in localStorage under STORAGE_KEY.

const STORAGE_KEY = 'ledgerwick-theme';
const THEMES = ['light', 'dark'];
// The header's colour, for the browser's own bar on a phone.
const BAR_COLOUR = { light: '#ffffff', dark: '#0e0e13' };

const systemLight = () => window.matchMedia?.('(prefers-color-scheme: light)').matches ?? false;

function keptChoice() {
  try {
    const kept = localStorage.getItem(STORAGE_KEY);
    return THEMES.includes(kept) ? kept : null;
  } catch {
    return null; // storage turned off: follow the system
  }
}

export function currentTheme() {
  const set = document.documentElement.dataset.theme;
  return THEMES.includes(set) ? set : 'dark';
}

function apply(theme) {
  document.documentElement.dataset.theme = theme;
  document.querySelector('meta[name="color-scheme"]')?.setAttribute('content', theme);
  document.querySelector('meta[name="theme-color"]')?.setAttribute('content', BAR_COLOUR[theme]);
  for (const button of document.querySelectorAll('[data-theme-toggle]')) {
    button.setAttribute('aria-pressed', String(theme === 'dark'));
    button.title = theme === 'dark' ? 'Switch to the light theme' : 'Switch to the dark theme';
  }
}

// Shows `theme` and keeps it as the person's choice.
export function setTheme(theme) {
  if (!THEMES.includes(theme)) return;
  try { localStorage.setItem(STORAGE_KEY, theme); } catch { /* kept for this page only */ }
  apply(theme);
}

export function toggleTheme() {
  setTheme(currentTheme() === 'dark' ? 'light' : 'dark');
}

export function wireTheme() {
  apply(keptChoice() ?? (systemLight() ? 'light' : 'dark'));
  for (const button of document.querySelectorAll('[data-theme-toggle]')) {
    button.addEventListener('click', toggleTheme);
  }
  window.matchMedia?.('(prefers-color-scheme: light)').addEventListener?.('change', (e) => {
    if (!keptChoice()) apply(e.matches ? 'light' : 'dark');
  });
  window.addEventListener('storage', (e) => {
    if (e.key === STORAGE_KEY) apply(keptChoice() ?? (systemLight() ? 'light' : 'dark'));
  });
}
