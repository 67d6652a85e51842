// Home: the dashboard of one financial year (GET /api/dashboard?fy=…) — its income, costs and
// profit, how far through the year we are, income and spending by month, spending by group,
// sales by channel, account balances and what needs attention, with a picker for the year —
// above the program's status (GET /api/health): where the books are and whether the documents
// folder can be reached; until set-up is done (GET /api/setup), a pointer to it. With empty
// books it says what to do first. Every figure is shown as the API sent it.
// The year shown is kept in the address: #/?fy=2024-25.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { showLoadProblem } from '../../ui/problem.js';
import { optionList } from '../../ui/form.js';
import { yearChoices } from '../../ui/years.js';
import { setupBanner, documentsNotice, statusCard, setupDone } from './status.js';
import { yearFigures } from './figures.js';
import { monthlyPanels, groupPanel, channelPanel, accountsPanel } from './panels.js';
import { attentionList } from './attention.js';

const FY_LABEL = /^\d{4}(-\d{2})?$/;

function yearPicker(d) {
  const years = d.years || [];
  if (!years.length) return '';
  return html`
    <div class="dash-year">
      <label for="dash-year">Year</label>
      <select id="dash-year" class="select" data-year>
        ${optionList(yearChoices(years, d.fy), d.fy)}
      </select>
    </div>`;
}

// With nothing in the books, the first steps, in order.
function firstSteps(health, setup) {
  if (!health || Number(health.transactions)) return '';
  return html`
    <section class="card dash-first" aria-labelledby="dash-first">
      <h2 id="dash-first">Your books are empty</h2>
      <p>Once entries are in, this page shows the year's income, costs and profit, where the money went
        and what sells where. To begin:</p>
      <ol>
        ${!setupDone(setup) && html`<li><a href="#/setup">Finish set-up</a>: your business, your financial year and where your money is.</li>`}
        <li><a href="#/import">Import a spreadsheet</a> from your bank, card, PayPal or eBay.</li>
        <li><a href="#/connectors">Connect BrickLink, Brick Owl, Stripe, PayPal or Square</a> to bring in sales as they happen.</li>
        <li><a href="#/entries">Add an entry</a> by hand.</li>
      </ol>
    </section>`;
}

// A year with no entries has nothing to chart, and no stock to count yet.
function emptyYear(d) {
  const row = (d.years || []).find((y) => y.fy === d.fy);
  return Boolean(row) && !Number(row.txn_count);
}

function dashboardView(d, groups, progress) {
  const empty = emptyYear(d);
  return html`
    <div class="stack" data-dashboard data-fy="${d.fy}">
      ${yearFigures(d, progress, { stockNote: !empty })}
      <div class="dash-grid">
        ${attentionList(d.attention)}
        ${empty
          ? html`<section class="card dash-wide"><p class="muted">No entries in ${d.fy} yet, so there is nothing to chart.
              ${(d.years || []).length > 1 ? 'Pick another year above, or add entries to this one.' : ''}</p></section>`
          : monthlyPanels(d)}
        ${groupPanel(groups, d)}
        ${channelPanel(d)}
        ${accountsPanel(d)}
      </div>
    </div>`;
}

function pageView({ health, setup, dashboard, groups, progress }) {
  return html`
    <div class="page-head dash-head">
      <div>
        <h1>Home</h1>
        <p>${dashboard ? `Your business in ${dashboard.fy}, as your books stand now.` : 'Ledgerwick is running.'}</p>
      </div>
      ${dashboard && yearPicker(dashboard)}
    </div>
    <div class="stack">
      ${setupBanner(setup)}
      ${documentsNotice(health)}
      ${firstSteps(health, setup)}
      ${dashboard ? dashboardView(dashboard, groups, progress) : html`<div data-dashboard-problem></div>`}
      ${statusCard(health)}
    </div>`;
}

export function mount(container, { query = {} } = {}) {
  let fy = FY_LABEL.test(String(query.fy || '')) ? String(query.fy) : '';
  let loading = false;

  async function read() {
    const params = fy ? { fy } : undefined;
    const optional = (p) => p.catch(() => null);
    const [health, setup, dashboard, groups, progress] = await Promise.all([
      optional(api.get('/health')),
      optional(api.get('/setup')),
      api.get('/dashboard', params).catch((err) => ({ failed: err })),
      optional(api.get('/stats/categories', { ...params, kind: 'spend', level: 'group' })),
      optional(api.get('/year-progress', params)),
    ]);
    return { health, setup, dashboard, groups, progress };
  }

  async function load() {
    if (loading) return;
    loading = true;
    const busy = container.querySelectorAll('[data-refresh], [data-year]');
    busy.forEach((el) => { el.disabled = true; });
    if (!busy.length) render(container, html`<div class="page-head"><h1>Home</h1></div><p class="loading">Reading your books…</p>`);
    try {
      const got = await read();
      const failed = got.dashboard && got.dashboard.failed;
      if (failed && !got.health) throw failed;
      const view = { ...got, dashboard: failed ? null : got.dashboard };
      render(container, pageView(view));
      if (failed) {
        showLoadProblem(container.querySelector('[data-dashboard-problem]'),
          "This year's figures could not be read", failed, again);
      }
    } catch (err) {
      showLoadProblem(container, 'Your books could not be read', err, again,
        { heading: 'Home', label: 'Retry', primary: true });
    } finally {
      loading = false;
    }
  }

  // Reloads and puts the keyboard back where it was (the year picker, or a Check again button).
  function again() {
    const active = document.activeElement;
    const where = active && container.contains(active)
      ? (active.matches('[data-year]') ? '[data-year]' : '[data-refresh], [data-retry]') : null;
    load().then(() => {
      const target = where && container.querySelector(where);
      if (target) target.focus();
    });
  }

  container.addEventListener('click', (e) => {
    if (e.target.closest('[data-refresh]')) again();
  });
  container.addEventListener('change', (e) => {
    const picker = e.target.closest('[data-year]');
    if (!picker || !FY_LABEL.test(picker.value)) return;
    fy = picker.value;
    // The address keeps the year without the router redrawing the page.
    history.replaceState(null, '', `#/?fy=${encodeURIComponent(fy)}`);
    again();
  });

  load();
}
