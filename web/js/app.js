// The shell: builds the navigation from the route table, follows the address's hash
// ("#/" and friends), and mounts one page at a time into the main container.
//
// A page is a module in js/pages/ that exports
//   mount(container, {params, query, path}) -> optional cleanup function (or a promise of one)
// It renders into `container`, a fresh element of its own, and returns anything that must be
// stopped when the person leaves (timers, listeners on window). A page that is left while
// still loading keeps writing into its own detached element, so it can never overwrite the next.

import { api } from './api.js';
import { html, render } from './ui/html.js';
import { toastError } from './ui/toast.js';
import { ROUTES, match } from './routes.js';
import { loadVoice } from './ui/voice.js';
import { wireTheme } from './ui/theme.js';
import { wireShortcuts } from './ui/shortcuts.js';
import { watchReviewCount } from './pages/review/count.js';

const HOME = ROUTES[0];

const main = document.getElementById('main');
const header = document.querySelector('.app-header');
const navList = document.querySelector('#app-nav ul');
const navToggle = document.querySelector('.nav-toggle');

let current = { view: null, cleanup: null, token: 0 };

// ---------- Routing ----------

function parseHash() {
  const hash = location.hash || '';
  const body = hash.startsWith('#') ? hash.slice(1) : hash;
  const cut = body.indexOf('?');
  const pathPart = cut < 0 ? body : body.slice(0, cut);
  const queryPart = cut < 0 ? '' : body.slice(cut + 1);
  let path = pathPart || '/';
  if (!path.startsWith('/')) path = `/${path}`;
  if (path.length > 1 && path.endsWith('/')) path = path.slice(0, -1);
  return { path, query: Object.fromEntries(new URLSearchParams(queryPart)) };
}

async function navigate({ focus }) {
  const { path, query } = parseHash();
  let found = match(path);
  if (!found) {
    // Unknown address: show Home, and say so in the address bar too.
    history.replaceState(null, '', '#/');
    found = { route: HOME, params: {} };
  }
  const { route, params } = found;

  const token = current.token + 1;
  runCleanup(current.cleanup);
  current = { view: null, cleanup: null, token };

  const view = document.createElement('div');
  view.className = 'page';
  main.replaceChildren(view);
  current.view = view;
  render(view, html`<p class="loading">Loading…</p>`);

  document.title = route.title === HOME.title ? 'Ledgerwick' : `${route.title} · Ledgerwick`;
  markNav(route);
  closeMenu();
  if (focus) main.focus({ preventScroll: false });
  window.scrollTo(0, 0);

  try {
    const page = await route.load();
    if (current.token !== token) return;
    const cleanup = await page.mount(view, { params, query, path });
    if (current.token !== token) runCleanup(cleanup);
    else current.cleanup = cleanup;
  } catch (err) {
    if (current.token !== token) return;
    render(view, html`
      <div class="callout callout-error" role="alert">
        <div class="callout-title">This screen could not be opened</div>
        <p>${err && err.message ? err.message : String(err)}</p>
        <button type="button" class="btn" data-reload>Reload the page</button>
      </div>`);
    view.querySelector('[data-reload]').addEventListener('click', () => location.reload());
  }
}

function runCleanup(cleanup) {
  if (typeof cleanup !== 'function') return;
  try { cleanup(); } catch (err) { console.error(err); }
}

// ---------- Navigation bar ----------

function buildNav() {
  const items = [];
  const groups = new Map();
  for (const route of ROUTES.filter((r) => r.nav)) {
    if (!route.group) { items.push(route); continue; }
    let group = groups.get(route.group);
    if (!group) {
      group = { label: route.group, routes: [] };
      groups.set(route.group, group);
      items.push(group);
    }
    group.routes.push(route);
  }
  const link = (r) => html`<li><a href="#${r.path}" data-path="${r.path}">${r.nav}</a></li>`;
  render(navList, items.map((item, i) => (item.routes ? html`
    <li class="nav-group">
      <button type="button" class="nav-group-toggle" aria-expanded="false" aria-controls="nav-group-${i}">${item.label}</button>
      <ul id="nav-group-${i}" class="nav-group-list">${item.routes.map(link)}</ul>
    </li>` : link(item))));
}

function markNav(route) {
  for (const link of navList.querySelectorAll('a')) {
    if (link.dataset.path === route.path) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
  }
  for (const group of navList.querySelectorAll('.nav-group')) {
    group.classList.toggle('nav-group-current', Boolean(group.querySelector('a[aria-current]')));
  }
  closeGroups();
}

// A group's menu opens from its button and closes on a choice, Escape or a click elsewhere.
function closeGroups(except = null) {
  let closed = null;
  for (const toggle of navList.querySelectorAll('.nav-group-toggle[aria-expanded="true"]')) {
    if (toggle === except) continue;
    toggle.setAttribute('aria-expanded', 'false');
    closed = toggle;
  }
  return closed;
}

function openMenu() {
  header.classList.add('nav-open');
  navToggle.setAttribute('aria-expanded', 'true');
  const first = navList.querySelector('a');
  if (first) first.focus();
}

function closeMenu() {
  if (!header.classList.contains('nav-open')) return false;
  header.classList.remove('nav-open');
  navToggle.setAttribute('aria-expanded', 'false');
  return true;
}

function wireMenu() {
  navToggle.addEventListener('click', () => {
    if (header.classList.contains('nav-open')) closeMenu();
    else openMenu();
  });
  navList.addEventListener('click', (e) => {
    const toggle = e.target.closest('.nav-group-toggle');
    if (!toggle) return;
    const open = toggle.getAttribute('aria-expanded') !== 'true';
    closeGroups(toggle);
    toggle.setAttribute('aria-expanded', String(open));
    if (open) {
      const first = toggle.nextElementSibling.querySelector('a');
      if (first && e.detail === 0) first.focus(); // opened from the keyboard
    }
  });
  header.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    const group = closeGroups();
    if (group) group.focus();
    else if (closeMenu()) navToggle.focus();
  });
  document.addEventListener('click', (e) => {
    if (!header.contains(e.target)) { closeMenu(); closeGroups(); }
  });
}

// ---------- Set-up link ----------

// The Set-up item stays in the navigation until set-up is done. Pages that change what
// set-up depends on send a "ledgerwick:setup-changed" event, and the server is asked again.
let setupAsked = 0;

async function showSetupLink() {
  const link = navList.querySelector('a[data-path="/setup"]');
  if (!link) return;
  setupAsked += 1;
  const mine = setupAsked; // only the newest answer counts
  try {
    const setup = await api.get('/setup');
    if (mine !== setupAsked) return;
    const done = Boolean(setup.complete) || (setup.settings && setup.settings.setup_complete === true);
    link.parentElement.hidden = done;
  } catch {
    // Not known: leave it as it is.
  }
}

// ---------- Footer ----------

async function showVersion() {
  const slot = document.getElementById('app-version');
  if (!slot) return;
  let version = '';
  try {
    version = (await api.get('/support/version')).version;
  } catch {
    try {
      version = (await api.get('/openapi.json')).info.version;
    } catch {
      version = '';
    }
  }
  if (version) slot.textContent = `version ${version}`;
}

// ---------- Start ----------

async function start() {
  buildNav();
  wireMenu();
  wireTheme();
  wireShortcuts();
  watchReviewCount(navList);

  // The skip link moves focus without touching the hash, which belongs to the router.
  const skip = document.querySelector('.skip-link');
  if (skip) skip.addEventListener('click', (e) => { e.preventDefault(); main.focus(); });

  // A failure a page did not catch still reaches the person, with the API's sentence.
  window.addEventListener('unhandledrejection', (e) => {
    const reason = e.reason;
    if (reason && reason.name === 'AbortError') return;
    toastError(reason);
  });

  window.addEventListener('hashchange', () => navigate({ focus: true }));
  // The tax's name and the date style are known before the first screen speaks.
  try { await loadVoice(); } catch (err) { console.error(err); }
  navigate({ focus: false });
  showVersion();
  window.addEventListener('ledgerwick:setup-changed', showSetupLink);
  showSetupLink();
}

start();
