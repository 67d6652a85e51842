// Connectors: one card per marketplace or payment service (GET /api/connectors) with how it
// stands, a connection test that shows the service's answer, and a sync with an optional start
// date (and, for the marketplaces, a limit on the orders taken). While a sync runs the busy
// indicator shows; afterwards its counts, mismatches and notes are listed as the API sent them.
// Only one sync runs at a time in the whole program: a refusal shows the API's own sentence.
// A service without its keys cannot sync: its button is off, with the reason beside it and a
// link to its card on the keys screen.

import { api } from '../api.js';
import { html, render } from '../ui/html.js';
import { toast, toastError } from '../ui/toast.js';
import { busyButton } from '../ui/busy.js';
import { field } from '../ui/form.js';
import { formatMoney } from '../ui/money.js';
import { formatDate, formatDateTime, formatCount } from '../ui/format.js';

// Marketplaces process "the first N listed orders"; payment services can also bring in gross sales.
const TAKES_LIMIT = new Set(['bricklink', 'brickowl']);
const TAKES_GROSS = new Set(['stripe', 'paypal']);
// Services that need more than one value before they can sync.
const NEEDS_KEYS = new Set(['bricklink', 'paypal']);

function keysFirst(c) {
  return `Add your ${c.label} ${NEEDS_KEYS.has(c.name) ? 'keys' : 'key'} first`;
}

const keysLink = (c) => `#/keys?service=${encodeURIComponent(c.name)}`;

const dateTime = formatDateTime;

// Result fields worth a friendlier name; any other is shown with its key written out.
const FIELD_LABELS = {
  listed: 'Orders listed',
  filed: 'Filed',
  unfiled: 'Not filed',
  new: 'New orders recorded',
  skipped_dead: 'Cancelled or dead, skipped',
  skipped_unpaid: 'Not paid yet, skipped',
  already_had: 'Already in your books',
  failed: 'Could not be read',
  now_cancelled: 'Now cancelled, flagged for review',
  unsplit: 'Recorded as one lump for review',
  resplit: 'Earlier orders split',
  income_cents: 'Income recorded',
  shipping_cents: 'Postage recorded',
  fee_cents: 'Fees recorded',
  foreign_cents: 'Charged in a foreign currency',
  accounts: 'Accounts',
  seen: 'Transactions seen',
  fees: 'Fees',
  gross: 'Gross sales recorded',
  payouts: 'Payouts',
  duplicates: 'Already in your books',
  foreign_currency: 'Charged in a foreign currency',
};

const LIST_LABELS = {
  mismatches: 'Figures that did not add up',
  notes: 'Notes',
  unpaid_examples: 'Orders not paid yet',
};

function keyWords(key) {
  const t = String(key).replace(/_cents$/, '').replace(/_/g, ' ');
  return t.charAt(0).toUpperCase() + t.slice(1);
}

function figure(key, value) {
  if (typeof value === 'boolean') return value ? 'Yes' : 'No';
  return key.endsWith('_cents') ? formatMoney(value) : formatCount(value);
}

// ---------- Views ----------

function factsView(c) {
  return html`
    <dl class="facts">
      <dt>Last sync</dt><dd>${c.last_sync_at ? dateTime(c.last_sync_at) : html`<span class="muted">Never</span>`}</dd>
      <dt>Entries</dt><dd>${formatCount(c.transaction_count)}</dd>
      ${(TAKES_LIMIT.has(c.name) || c.name === 'square' || Number(c.order_count) > 0) && html`
        <dt>Orders</dt><dd>${Number(c.order_count) > 0
          ? html`<a href="#/orders?channel=${c.name}">${formatCount(c.order_count)}</a>`
          : formatCount(c.order_count)}</dd>`}
      <dt>Latest entry</dt><dd>${c.last_transaction_date ? formatDate(c.last_transaction_date) : html`<span class="muted">None yet</span>`}</dd>
    </dl>`;
}

function syncFormView(c) {
  return html`
    <form class="cx-sync" data-sync-form="${c.name}">
      <div class="cx-sync-fields">
        ${field({
          name: 'since', label: 'Start date', type: 'date',
          hint: 'Leave empty to carry on from your newest data.',
        })}
        ${TAKES_LIMIT.has(c.name) && field({
          name: 'limit', label: 'At most this many orders', type: 'number',
          attrs: { min: 1, step: 1, inputmode: 'numeric' }, hint: 'Leave empty for all of them.',
        })}
        ${TAKES_GROSS.has(c.name) && field({
          name: 'import_gross', label: 'Also bring in gross sales, for review', type: 'checkbox',
        })}
      </div>
      <div class="row-actions cx-actions">
        <button type="button" class="btn" data-test="${c.name}">Test connection</button>
        <button type="submit" class="btn btn-primary"${c.configured ? '' : html` disabled aria-describedby="cx-${c.name}-why"`}>Sync now</button>
        ${!c.configured && html`
          <p class="cx-reason" id="cx-${c.name}-why">${keysFirst(c)}: <a href="${keysLink(c)}">open API keys</a>.</p>`}
      </div>
    </form>`;
}

function cardView(c) {
  const headId = `cx-${c.name}`;
  return html`
    <section class="card cx-card" aria-labelledby="${headId}">
      <div class="card-head">
        <h2 id="${headId}">${c.label}</h2>
        ${c.configured
          ? html`<span class="badge badge-ok">Set up</span>`
          : html`<span class="badge badge-warn">Not set up</span>`}
      </div>
      ${factsView(c)}
      ${syncFormView(c)}
      <div class="cx-slot" data-test-result="${c.name}" aria-live="polite"></div>
      <div class="cx-slot" data-sync-result="${c.name}" aria-live="polite"></div>
    </section>`;
}

function testResultView(answer) {
  return html`
    <div class="callout ${answer.ok ? 'callout-ok' : 'callout-error'}" role="status">
      <div class="callout-title">${answer.ok ? 'Connected' : 'Not connected'}</div>
      <p>${answer.detail}</p>
    </div>`;
}

function listView(title, items) {
  return html`
    <div class="cx-list">
      <h3>${title}</h3>
      <ul>${items.map((item) => html`<li>${item}</li>`)}</ul>
    </div>`;
}

function syncResultView(label, r) {
  const numbers = Object.entries(r).filter(([, v]) => typeof v === 'number' || typeof v === 'boolean');
  const lists = Object.entries(r).filter(([, v]) => Array.isArray(v) && v.length);
  const tallies = Object.entries(r).filter(([, v]) => v && typeof v === 'object' && !Array.isArray(v));
  return html`
    <div class="callout callout-ok" role="status">
      <div class="callout-title">${label} is up to date${r.since ? ` from ${formatDate(r.since)}` : ''}</div>
      <dl class="facts cx-counts">
        ${numbers.map(([k, v]) => html`<dt>${FIELD_LABELS[k] || keyWords(k)}</dt><dd>${figure(k, v)}</dd>`)}
      </dl>
      ${tallies.map(([k, v]) => listView(keyWords(k), Object.entries(v).map(([name, n]) => `${name}: ${formatCount(n)}`)))}
      ${lists.map(([k, v]) => listView(LIST_LABELS[k] || keyWords(k), v.map(String)))}
    </div>`;
}

function problemView(title, err) {
  return html`
    <div class="callout ${err.status === 409 ? 'callout-warn' : 'callout-error'}" role="alert">
      <div class="callout-title">${title}</div>
      <p>${err.message}</p>
    </div>`;
}

function pageView() {
  return html`
    <div class="page-head">
      <div>
        <h1>Connectors</h1>
        <p>Bring orders and payments in from the services you sell through. Ledgerwick only reads from
          them; nothing is changed there.</p>
      </div>
      <button type="button" class="btn" data-reload>Refresh</button>
    </div>
    <div data-list><p class="loading">Reading how each connector stands…</p></div>`;
}

// ---------- The page ----------

export function mount(container) {
  render(container, pageView());
  const slot = (name, value) => container.querySelector(`[data-${name}="${value}"]`);
  let connectors = [];

  async function load() {
    try {
      connectors = await api.get('/connectors');
      render(container.querySelector('[data-list]'), html`<div class="grid cx-grid">${connectors.map(cardView)}</div>`);
    } catch (err) {
      render(container.querySelector('[data-list]'), html`
        <div class="callout callout-error" role="alert">
          <div class="callout-title">The connectors could not be read</div>
          <p>${err.message}</p>
          <button type="button" class="btn" data-reload>Try again</button>
        </div>`);
    }
  }

  // A new card list replaces the old one; the latest answers are put back into it.
  async function reloadKeeping(name, kind, view) {
    await load();
    const target = slot(kind, name);
    if (target) render(target, view);
  }

  async function test(name, button) {
    const c = connectors.find((x) => x.name === name);
    if (!c) return;
    try {
      const answer = await busyButton(button, () => api.post(`/connectors/${name}/test`), `Asking ${c.label}…`);
      if (answer) render(slot('test-result', name), testResultView(answer));
    } catch (err) {
      render(slot('test-result', name), problemView(`${c.label} could not be tested`, err));
    }
  }

  async function sync(form) {
    const name = form.dataset.syncForm;
    const c = connectors.find((x) => x.name === name);
    if (!c || !c.configured) return;
    const body = {};
    const since = form.elements.since.value.trim();
    if (since) body.since = since;
    if (form.elements.limit && form.elements.limit.value.trim()) body.limit = Number(form.elements.limit.value);
    if (form.elements.import_gross) body.import_gross = form.elements.import_gross.checked;
    render(slot('sync-result', name), '');
    let result;
    try {
      result = await busyButton(form.querySelector('[type="submit"]'),
        () => api.post(`/connectors/${name}/sync`, body), `Syncing ${c.label}… this can take a few minutes`);
    } catch (err) {
      if (err.status === 409) toast(err.message, { kind: 'warn', title: 'A sync is already running' });
      render(slot('sync-result', name), problemView(`${c.label} was not synced`, err));
      return;
    }
    if (!result) return;
    toast(`${c.label} is up to date.`, { kind: 'success' });
    await reloadKeeping(name, 'sync-result', syncResultView(c.label, result));
  }

  container.addEventListener('click', (e) => {
    const button = e.target.closest('button');
    if (!button) return;
    if (button.matches('[data-reload]')) busyButton(button, load, 'Refreshing…').catch(toastError);
    else if (button.dataset.test) test(button.dataset.test, button);
  });

  container.addEventListener('submit', (e) => {
    const form = e.target.closest('[data-sync-form]');
    if (!form) return;
    e.preventDefault();
    sync(form);
  });

  load();
}
