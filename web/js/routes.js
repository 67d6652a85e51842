// The program's screens and how an address's path finds one. Shared by the shell (app.js),
// which builds the navigation and mounts pages, and by pages that link to other screens only
// when such a screen exists.

// Screens join here, in the order the navigation shows them. `path` may hold ":name" parts
// (e.g. "/entries/:id"), handed to the page as params; `nav` is the label in the navigation
// bar, or absent for screens reached only by links; `group` gathers links under one menu.
const DATA = 'Data & Imports';
const REPORTS = 'Reports';
export const ROUTES = [
  { path: '/', title: 'Home', nav: 'Home', load: () => import('./pages/home/home.js') },
  { path: '/entries', title: 'Entries', nav: 'Entries', load: () => import('./pages/entries/entries.js') },
  { path: '/review', title: 'Review', nav: 'Review', load: () => import('./pages/review/review.js') },
  { path: '/entries/:id/split', title: 'Split an entry', load: () => import('./pages/split.js') },
  { path: '/reports', title: 'Reports', nav: 'Reports', group: REPORTS, load: () => import('./pages/reports/reports.js') },
  { path: '/stocktake', title: 'Stocktake', nav: 'Stocktake', group: REPORTS, load: () => import('./pages/stocktake/stocktake.js') },
  { path: '/sales-tax', title: 'Sales tax', nav: 'Sales tax', group: REPORTS, load: () => import('./pages/salestax/salestax.js') },
  { path: '/receipts', title: 'Receipts', nav: 'Receipts', group: DATA, load: () => import('./pages/receipts/receipts.js') },
  { path: '/receipts/archive', title: 'Receipt archive', nav: 'Receipt archive', group: DATA, load: () => import('./pages/archive/archive.js') },
  { path: '/import', title: 'Import', nav: 'Import', group: DATA, load: () => import('./pages/import/import.js') },
  { path: '/connectors', title: 'Connectors', nav: 'Connectors', group: DATA, load: () => import('./pages/connectors.js') },
  { path: '/orders', title: 'Orders', nav: 'Orders', group: DATA, load: () => import('./pages/orders.js') },
  { path: '/keys', title: 'API keys', nav: 'API keys', group: DATA, load: () => import('./pages/keys.js') },
  { path: '/backups', title: 'Backups', nav: 'Backups', group: DATA, load: () => import('./pages/backups.js') },
  { path: '/accounts', title: 'Accounts', nav: 'Accounts', load: () => import('./pages/accounts.js') },
  { path: '/categories', title: 'Categories', nav: 'Categories', load: () => import('./pages/categories/categories.js') },
  { path: '/rules', title: 'Rules and suppliers', nav: 'Rules', load: () => import('./pages/rules/rules.js') },
  { path: '/setup', title: 'Set-up', nav: 'Set-up', load: () => import('./pages/setup.js') },
  { path: '/settings', title: 'Settings', nav: 'Settings', load: () => import('./pages/settings/settings.js') },
];

export function match(path) {
  const parts = path.split('/').filter(Boolean).map(decodePart);
  for (const route of ROUTES) {
    const want = route.path.split('/').filter(Boolean);
    if (want.length !== parts.length) continue;
    const params = {};
    const ok = want.every((w, i) => {
      if (w.startsWith(':')) { params[w.slice(1)] = parts[i]; return true; }
      return w === parts[i];
    });
    if (ok) return { route, params };
  }
  return null;
}

function decodePart(part) {
  try { return decodeURIComponent(part); } catch { return part; }
}

// True when a "#/path?query" address names one of the screens above.
export function isScreen(hash) {
  const text = String(hash || '');
  if (!text.startsWith('#/')) return false;
  const cut = text.indexOf('?');
  return match(cut < 0 ? text.slice(1) : text.slice(1, cut)) !== null;
}
