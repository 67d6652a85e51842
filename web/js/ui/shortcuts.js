// Keyboard shortcuts and the command palette.
//   /        puts the cursor in the screen's search box (one marked data-search, or the first
//            search box on the screen)
//   n        adds an entry (opens the Entries screen's add form)
//   ?        lists these shortcuts
//   Ctrl+K   (⌘K on a Mac) opens the palette: type part of a screen's or an action's name,
//            arrows choose, Enter goes, Esc closes and puts the focus back.
// The single keys never act while a person is typing in a field, and nothing acts while a
// dialog is open. J, K, R and Enter are left to the screens that use them (Review).

import { html, render } from './html.js';
import { openDialog, dialogFinisher } from './dialog.js';
import { toast } from './toast.js';
import { ROUTES } from '../routes.js';

const IS_MAC = /Mac|iPhone|iPad/.test(navigator.platform || navigator.userAgent || '');
const PALETTE_KEY = IS_MAC ? '⌘K' : 'Ctrl+K';
const WAIT_FOR_SCREEN_MS = 10000;

// Things to do, beyond going to a screen. `path` is the screen it happens on; `then` is what
// happens there once the screen is ready: a control to press, or one to put the cursor in.
const ACTIONS = [
  { label: 'Add an entry', path: '/entries', then: { click: '[data-add]' }, words: 'new entry transaction record' },
  { label: 'Search the entries', path: '/entries', then: { focus: 'input[type="search"]' }, words: 'find filter' },
  { label: 'Review entries that need it', path: '/review', words: 'inbox categorise check' },
  { label: 'Import a file', path: '/import', then: { focus: '[data-file-input]' }, words: 'bank csv xlsx statement upload' },
  { label: 'Take a backup', path: '/backups', then: { click: '[data-backup]' }, words: 'back up now save copy' },
  { label: 'Add an account', path: '/accounts', then: { click: '[data-add]' }, words: 'new bank card' },
  { label: 'Add a category', path: '/categories', then: { click: '[data-add]' }, words: 'new' },
  { label: 'Add a rule', path: '/rules', then: { click: '[data-add]' }, words: 'new automatic' },
  { label: 'Show the keyboard shortcuts', run: () => showShortcuts(), words: 'keys help' },
];

// Every screen that can be reached without naming an entry, under its own title.
function screens() {
  return ROUTES
    .filter((r) => !r.path.includes(':') && (r.nav || r.title))
    .map((r) => ({ label: r.title, path: r.path, kind: 'Screen', words: [r.nav, r.group].filter(Boolean).join(' ') }));
}

function choices() {
  const known = new Set(ROUTES.map((r) => r.path));
  const actions = ACTIONS
    .filter((a) => !a.path || known.has(a.path))
    .map((a) => ({ ...a, kind: 'Action' }));
  return [...screens(), ...actions];
}

// How well the typed text fits a choice: 0 for not at all; higher is better. Every word typed
// must start a word of the choice's name or keywords, or appear inside its name.
export function score(choice, typed) {
  const query = typed.trim().toLowerCase();
  if (!query) return 1;
  const label = choice.label.toLowerCase();
  const words = `${label} ${(choice.words || '').toLowerCase()}`.split(/[^a-z0-9]+/).filter(Boolean);
  let total = 0;
  for (const part of query.split(/\s+/)) {
    if (words.some((w) => w.startsWith(part))) total += label.split(/[^a-z0-9]+/).some((w) => w.startsWith(part)) ? 3 : 2;
    else if (label.includes(part)) total += 1;
    else return 0;
  }
  if (label.startsWith(query)) total += 5;
  return total;
}

export function rank(list, typed) {
  return list
    .map((choice, i) => ({ choice, i, s: score(choice, typed) }))
    .filter((x) => x.s > 0)
    .sort((a, b) => b.s - a.s || a.i - b.i)
    .map((x) => x.choice);
}

// ---------- Where the keys come from ----------

const TEXT_INPUTS = new Set(['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'file', 'color', 'image']);

function typingIn(target) {
  if (!target || !(target instanceof Element)) return false;
  if (target.isContentEditable) return true;
  if (target.matches('textarea, select')) return true;
  return target.matches('input') && !TEXT_INPUTS.has((target.type || '').toLowerCase());
}

function dialogOpen() {
  return Boolean(document.querySelector('dialog[open]'));
}

function currentPath() {
  const body = (location.hash || '').replace(/^#/, '');
  const path = body.split('?')[0] || '/';
  return path.length > 1 && path.endsWith('/') ? path.slice(0, -1) : path;
}

// ---------- Doing things ----------

function visible(el) {
  return el && el.getClientRects().length > 0;
}

function focusSearch() {
  const main = document.getElementById('main');
  const boxes = [...main.querySelectorAll('[data-search], input[type="search"]')].filter(visible);
  const box = boxes.find((b) => b.matches('[data-search]')) || boxes[0];
  if (!box) {
    toast('This screen has no search box.', { kind: 'info' });
    return;
  }
  box.focus();
  if (typeof box.select === 'function') box.select();
}

// Goes to a screen (unless already there) and, once the new screen has drawn the control the
// action needs, presses it or puts the cursor in it. Gives up quietly if the person moves on
// or the screen never offers it.
function go(path, then) {
  const main = document.getElementById('main');
  const before = main.firstElementChild;
  const here = currentPath() === path;
  if (!here) location.hash = `#${path}`;
  if (!then) return;
  const selector = then.click || then.focus;
  const started = Date.now();
  const look = () => {
    // Moved on, or something else (the same action asked twice) already opened a dialog.
    if (currentPath() !== path || dialogOpen()) return;
    const view = main.firstElementChild;
    if (view && (here || view !== before)) {
      const el = [...view.querySelectorAll(selector)].find((x) => !x.disabled);
      if (el) {
        if (then.click) el.click();
        else el.focus();
        return;
      }
    }
    if (Date.now() - started < WAIT_FOR_SCREEN_MS) setTimeout(look, 50);
  };
  look();
}

function runChoice(choice) {
  if (choice.run) choice.run();
  else go(choice.path, choice.then);
}

// ---------- The shortcuts list ----------

const SHORTCUTS = [
  ['/', 'Search this screen'],
  ['n', 'Add an entry'],
  [PALETTE_KEY, 'Go to a screen or an action by typing its name'],
  ['?', 'Show these shortcuts'],
  ['Esc', 'Close a dialog or the palette'],
];

export function showShortcuts() {
  return openDialog({
    title: 'Keyboard shortcuts',
    body: html`
      <dl class="shortcut-list">
        ${SHORTCUTS.map(([key, what]) => html`<div><dt><kbd>${key}</kbd></dt><dd>${what}</dd></div>`)}
      </dl>
      <p class="muted">The single keys work when the cursor is not in a field.</p>`,
    actions: [{ label: 'Close', value: true, kind: 'primary', autofocus: true }],
  });
}

// ---------- The palette ----------

let paletteCounter = 0;

export function openPalette() {
  paletteCounter += 1;
  const id = `palette-${paletteCounter}`;
  const all = choices();
  const dialog = document.createElement('dialog');
  dialog.className = 'dialog palette';
  dialog.setAttribute('aria-label', 'Go to a screen or an action');
  render(dialog, html`
    <div class="palette-search">
      <label class="visually-hidden" for="${id}-input">Go to a screen or an action</label>
      <input id="${id}-input" class="input palette-input" type="text" autocomplete="off" spellcheck="false"
        role="combobox" aria-expanded="true" aria-autocomplete="list" aria-controls="${id}-list"
        placeholder="Type a screen or an action…">
    </div>
    <ul id="${id}-list" class="palette-list" role="listbox" aria-label="Screens and actions"></ul>
    <p class="palette-empty muted" role="status" hidden></p>
    <p class="palette-hint muted" aria-hidden="true"><kbd>↑</kbd> <kbd>↓</kbd> to choose · <kbd>Enter</kbd> to go · <kbd>Esc</kbd> to close</p>`);

  const input = dialog.querySelector('input');
  const list = dialog.querySelector('ul');
  const empty = dialog.querySelector('.palette-empty');
  let shown = all;
  let active = 0;

  const returnTo = document.activeElement;
  document.body.append(dialog);

  function paint() {
    render(list, shown.map((c, i) => html`
      <li id="${id}-opt-${i}" role="option" class="palette-option" data-index="${i}" aria-selected="${i === active ? 'true' : 'false'}">
        <span class="palette-label">${c.label}</span>
        <span class="palette-kind">${c.kind}</span>
      </li>`));
    const typed = input.value.trim();
    empty.hidden = shown.length > 0;
    empty.textContent = shown.length ? '' : `Nothing is called "${typed}". Try another word, such as "entries" or "backup".`;
    if (shown.length) {
      input.setAttribute('aria-activedescendant', `${id}-opt-${active}`);
      const el = list.children[active];
      if (el) el.scrollIntoView({ block: 'nearest' });
    } else {
      input.removeAttribute('aria-activedescendant');
    }
  }

  return new Promise((resolve) => {
    const finish = dialogFinisher(dialog, returnTo, resolve);
    const choose = (i) => {
      const choice = shown[i];
      if (!choice) return;
      finish(choice);
      runChoice(choice);
    };

    input.addEventListener('input', () => {
      shown = rank(all, input.value);
      active = 0;
      paint();
    });
    dialog.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') { e.preventDefault(); finish(null); return; }
      if (e.key === 'Tab') { e.preventDefault(); input.focus(); return; } // the input is the only stop
      if (!shown.length) return;
      if (e.key === 'ArrowDown') { e.preventDefault(); active = (active + 1) % shown.length; paint(); }
      else if (e.key === 'ArrowUp') { e.preventDefault(); active = (active - 1 + shown.length) % shown.length; paint(); }
      else if (e.key === 'Home' && e.ctrlKey) { e.preventDefault(); active = 0; paint(); }
      else if (e.key === 'End' && e.ctrlKey) { e.preventDefault(); active = shown.length - 1; paint(); }
      else if (e.key === 'Enter') { e.preventDefault(); choose(active); }
    });
    list.addEventListener('click', (e) => {
      const option = e.target.closest('[data-index]');
      if (option) choose(Number(option.dataset.index));
    });
    list.addEventListener('mousemove', (e) => {
      const option = e.target.closest('[data-index]');
      if (!option || Number(option.dataset.index) === active) return;
      active = Number(option.dataset.index);
      paint();
    });
    // A click on the backdrop closes it, as Esc does.
    dialog.addEventListener('click', (e) => { if (e.target === dialog) finish(null); });
    dialog.addEventListener('cancel', (e) => { e.preventDefault(); finish(null); });

    paint();
    dialog.showModal();
    input.focus();
  });
}

// ---------- Wiring ----------

export function wireShortcuts() {
  document.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || e.isComposing || dialogOpen()) return;
    const key = e.key;
    // The palette's key works from inside a field too: it types nothing there.
    if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && (key === 'k' || key === 'K')) {
      e.preventDefault();
      openPalette();
      return;
    }
    if (e.ctrlKey || e.metaKey || e.altKey || typingIn(e.target)) return;
    if (key === '/') { e.preventDefault(); focusSearch(); }
    else if (key === '?') { e.preventDefault(); showShortcuts(); }
    else if (key === 'n' && !e.shiftKey) { e.preventDefault(); go('/entries', { click: '[data-add]' }); }
  });
}
