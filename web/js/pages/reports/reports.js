// Reports: one year's reports behind a list of sections — the profit and loss, breakdowns by
// category and group, sales channels, cost ratios, top suppliers, the spend calendar, the
// years side by side, the general ledger and the reconciliation. The year and the section
// live in the address (#/reports?fy=2024-25&view=pl, plus the section's own choices), so a
// reload or a bookmark opens the same report. Each section module exports
//   show(slot, {fy, query, setQuery, signal}) -> promise of an optional cleanup function
// which fetches its figures and draws them into `slot`; `query` holds the section's own keys
// from the address and `setQuery(partial)` writes them back. The cleanup runs when another
// report, another year or another screen is chosen.
// Without a year in the address the year is the one the API works on by default. On paper
// a line above the report names the business, the report, the year and the day printed.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { optionList } from '../../ui/form.js';
import { startBusy } from '../../ui/busy.js';
import { showLoadProblem } from '../../ui/problem.js';
import { formatDate } from '../../ui/format.js';
import { listYears, yearChoices } from '../../ui/years.js';
import * as pl from './pl.js';
import * as breakdown from './breakdown.js';
import * as channels from './channels.js';
import * as ratios from './ratios.js';
import * as suppliers from './suppliers.js';
import * as calendar from './calendar.js';
import * as years from './years.js';
import * as ledger from './ledger.js';
import * as reconciliation from './reconciliation.js';

const VIEWS = [
  { key: 'pl', label: 'Profit and loss', module: pl },
  { key: 'categories', label: 'Categories', module: breakdown },
  { key: 'channels', label: 'Channels', module: channels },
  { key: 'ratios', label: 'Cost ratios', module: ratios },
  { key: 'suppliers', label: 'Suppliers', module: suppliers },
  { key: 'calendar', label: 'Spend calendar', module: calendar },
  { key: 'years', label: 'Years', module: years },
  { key: 'ledger', label: 'General ledger', module: ledger },
  { key: 'reconciliation', label: 'Reconciliation', module: reconciliation },
];
const viewOf = (key) => VIEWS.find((v) => v.key === key) || VIEWS[0];

function shell(active) {
  return html`
    <div class="reports-page">
      <div class="page-head">
        <div>
          <h1>Reports</h1>
          <p>What the books say about a year. Every table can be downloaded as CSV, and every report prints.</p>
        </div>
        <div class="rp-head-tools">
          <label class="rp-year">
            <span>Year</span>
            <select class="select" data-year aria-label="Financial year" disabled><option>Loading…</option></select>
          </label>
          <button type="button" class="btn" data-print>Print</button>
        </div>
      </div>
      <p class="rp-print-title" data-print-title></p>
      <div class="rp-layout">
        <div class="rp-tabs" role="tablist" aria-label="Reports" aria-orientation="vertical">
          ${VIEWS.map((v) => html`
            <button type="button" role="tab" class="rp-tab" id="rp-tab-${v.key}" data-view="${v.key}"
              aria-controls="rp-panel" aria-selected="${v.key === active ? 'true' : 'false'}"
              tabindex="${v.key === active ? '0' : '-1'}">${v.label}</button>`)}
        </div>
        <div class="rp-panel stack" id="rp-panel" role="tabpanel" aria-labelledby="rp-tab-${active}" tabindex="-1" data-panel></div>
      </div>
    </div>`;
}


export function mount(container, { query = {} } = {}) {
  let view = viewOf(query.view);
  let fy = typeof query.fy === 'string' && query.fy ? query.fy : '';
  let extra = Object.fromEntries(Object.entries(query).filter(([k]) => k !== 'fy' && k !== 'view'));
  let yearList = [];
  let business = '';
  let controller = null;
  let cleanup = null;
  let left = false;

  render(container, shell(view.key));
  const $ = (sel) => container.querySelector(sel);
  const panel = $('[data-panel]');

  function writeAddress() {
    const q = new URLSearchParams();
    if (fy) q.set('fy', fy);
    if (view !== VIEWS[0]) q.set('view', view.key);
    for (const [k, v] of Object.entries(extra)) if (v !== undefined && v !== null && v !== '') q.set(k, String(v));
    const text = q.toString();
    const target = `#/reports${text ? `?${text}` : ''}`;
    if (location.hash !== target) history.replaceState(null, '', target);
  }

  function setQuery(partial) {
    extra = { ...extra, ...partial };
    writeAddress();
  }

  function stopView() {
    if (controller) controller.abort();
    if (typeof cleanup === 'function') cleanup();
    cleanup = null;
  }

  function printTitle() {
    const today = new Date();
    const iso = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}`;
    return `${business || 'Ledgerwick'} · ${view.label} · ${fy} · printed ${formatDate(iso)}`;
  }

  async function showView() {
    stopView();
    controller = new AbortController();
    const { signal } = controller;
    $('[data-print-title]').textContent = printTitle();
    panel.setAttribute('aria-labelledby', `rp-tab-${view.key}`);
    panel.setAttribute('aria-busy', 'true');
    render(panel, html`<p class="loading">Loading ${view.label.toLowerCase()}…</p>`);
    const busy = startBusy(`Loading ${view.label.toLowerCase()}…`);
    const slot = document.createElement('div');
    slot.className = 'stack';
    try {
      const stop = await view.module.show(slot, { fy, query: { ...extra }, setQuery, signal });
      if (signal.aborted || left) {
        if (typeof stop === 'function') stop();
        return;
      }
      cleanup = stop;
      panel.replaceChildren(slot);
    } catch (err) {
      if ((err && err.name === 'AbortError') || signal.aborted || left) return;
      showLoadProblem(panel, `The ${view.label.toLowerCase()} for ${fy} could not be loaded`, err, showView);
    } finally {
      busy.done();
      if (!signal.aborted) panel.setAttribute('aria-busy', 'false');
    }
  }

  function choose(key, { focus = false } = {}) {
    const next = viewOf(key);
    for (const tab of container.querySelectorAll('[role="tab"]')) {
      const on = tab.dataset.view === next.key;
      tab.setAttribute('aria-selected', on ? 'true' : 'false');
      tab.tabIndex = on ? 0 : -1;
      if (on && focus) tab.focus();
    }
    if (next === view) return;
    view = next;
    extra = {};
    writeAddress();
    showView();
  }

  function drawYears() {
    const select = $('[data-year]');
    const choices = yearChoices(yearList, fy);
    render(select, optionList(choices, fy));
    select.disabled = choices.length < 2;
  }

  // The default year comes from the API (the current year, or a later one a fresh start set);
  // the list offers every year the books hold, archived ones included.
  async function start() {
    const [progress, held, settings] = await Promise.allSettled([
      fy ? Promise.resolve({ fy }) : api.get('/year-progress'),
      listYears(),
      api.get('/settings'),
    ]);
    if (left) return;
    if (settings.status === 'fulfilled' && settings.value && typeof settings.value.business_name === 'string') {
      business = settings.value.business_name.trim();
    }
    yearList = held.value;
    if (!fy) {
      if (progress.status === 'fulfilled' && progress.value && progress.value.fy) fy = progress.value.fy;
      else if (yearList.length) fy = (yearList.find((y) => y.is_current) || yearList[0]).fy;
    }
    if (!fy) {
      showLoadProblem(panel, 'The years in your books could not be loaded', progress.reason, start);
      return;
    }
    drawYears();
    writeAddress();
    showView();
  }

  $('[data-year]').addEventListener('change', (e) => {
    fy = e.target.value;
    writeAddress();
    showView();
  });
  $('[data-print]').addEventListener('click', () => window.print());

  const tablist = $('[role="tablist"]');
  tablist.addEventListener('click', (e) => {
    const tab = e.target.closest('[role="tab"]');
    if (tab) choose(tab.dataset.view);
  });
  // Arrow keys, Home and End move between sections, as in any tab list.
  tablist.addEventListener('keydown', (e) => {
    const now = VIEWS.findIndex((v) => v.key === (document.activeElement && document.activeElement.dataset.view));
    if (now < 0) return;
    let next = -1;
    if (e.key === 'ArrowDown' || e.key === 'ArrowRight') next = (now + 1) % VIEWS.length;
    else if (e.key === 'ArrowUp' || e.key === 'ArrowLeft') next = (now - 1 + VIEWS.length) % VIEWS.length;
    else if (e.key === 'Home') next = 0;
    else if (e.key === 'End') next = VIEWS.length - 1;
    if (next < 0) return;
    e.preventDefault();
    choose(VIEWS[next].key, { focus: true });
  });

  start();
  return () => {
    left = true;
    stopView();
  };
}
