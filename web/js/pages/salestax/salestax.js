// Sales tax: a year's tax charged on sales and paid on purchases, as stored on each entry
// (GET /api/sales-tax), the same by quarter and by month (/sales-tax/periods), and the sales
// that carry no tax while the business is registered (/sales-tax/untaxed-sales), each with a
// link to its entry. The year lives in the address (#/sales-tax?fy=2025-26); without one it is
// the year the API works on by default. Years to choose come from /stats/years, or, when that
// cannot be read, the shown year alone. Every figure is shown as the API sent it.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { optionList } from '../../ui/form.js';
import { startBusy, busyButton } from '../../ui/busy.js';
import { toastError } from '../../ui/toast.js';
import { showLoadProblem } from '../../ui/problem.js';
import { listYears, yearChoices } from '../../ui/years.js';
import { summaryCard } from './summary.js';
import { periodSections } from './periods.js';
import { untaxedSection, FIRST_LIMIT, MOST } from './untaxed.js';

function shell() {
  return html`
    <div class="salestax-page">
      <div class="page-head">
        <div>
          <h1>Sales tax</h1>
          <p>The tax your entries hold for a year: charged on sales, paid on purchases, and the difference.
            A total to give whoever prepares your return, not the return itself.</p>
        </div>
        <div class="st-head-tools">
          <label class="st-year">
            <span>Year</span>
            <select class="select" data-year aria-label="Financial year" disabled><option>Loading…</option></select>
          </label>
          <button type="button" class="btn" data-print>Print</button>
        </div>
      </div>
      <p class="st-print-title" data-print-title></p>
      <div class="stack" data-body aria-live="polite"><p class="loading">Loading the sales tax…</p></div>
    </div>`;
}


export function mount(container, { query = {} } = {}) {
  let fy = typeof query.fy === 'string' && query.fy ? query.fy : '';
  let yearList = [];
  let controller = null;
  let left = false;

  render(container, shell());
  const $ = (sel) => container.querySelector(sel);
  const body = $('[data-body]');

  function writeAddress() {
    const target = fy ? `#/sales-tax?${new URLSearchParams({ fy })}` : '#/sales-tax';
    if (location.hash !== target) history.replaceState(null, '', target);
  }

  function drawYears() {
    const select = $('[data-year]');
    const choices = yearChoices(yearList, fy);
    render(select, optionList(choices, fy));
    select.disabled = choices.length < 2;
  }

  async function loadYears() {
    yearList = await listYears();  // [] when unreadable: the shown year alone
    if (!left && fy) drawYears();
  }

  function drawUntaxed(slot, summary, rows, limit, focusRow = -1) {
    untaxedSection(slot, {
      fy: summary.fy,
      name: summary.name,
      rows,
      limit,
      focusRow,
      onMore: (button) => busyButton(button, async () => {
        try {
          const more = await api.get('/sales-tax/untaxed-sales', { fy: summary.fy, limit: MOST });
          if (!left) drawUntaxed(slot, summary, Array.isArray(more) ? more : [], MOST, rows.length);
        } catch (err) {
          toastError(err, 'The longer list could not be loaded');
        }
      }, 'Loading more sales…'),
    });
  }

  function draw(summary, periods, untaxed) {
    const slot = document.createElement('div');
    slot.className = 'stack';
    render(slot, summaryCard(summary));
    const quiet = !summary.registered && !Number(summary.entries_with_tax);
    if (!quiet) periodSections(slot, periods);
    if (summary.registered) {
      const untaxedSlot = document.createElement('div');
      slot.append(untaxedSlot);
      drawUntaxed(untaxedSlot, summary, untaxed, FIRST_LIMIT);
    }
    body.replaceChildren(slot);
  }

  async function load() {
    if (controller) controller.abort();
    controller = new AbortController();
    const { signal } = controller;
    body.setAttribute('aria-busy', 'true');
    const busy = startBusy('Loading the sales tax…');
    try {
      const summary = await api.get('/sales-tax', { fy }, { signal });
      fy = summary.fy;
      writeAddress();
      drawYears();
      $('[data-print-title]').textContent = `Ledgerwick · Sales tax · ${fy}`;
      const [periods, untaxed] = await Promise.all([
        api.get('/sales-tax/periods', { fy }, { signal }),
        api.get('/sales-tax/untaxed-sales', { fy, limit: FIRST_LIMIT }, { signal }),
      ]);
      if (left || signal.aborted) return;
      draw(summary, periods, Array.isArray(untaxed) ? untaxed : []);
    } catch (err) {
      if ((err && err.name === 'AbortError') || signal.aborted || left) return;
      showLoadProblem(body, `The sales tax${fy ? ` for ${fy}` : ''} could not be loaded`, err, load);
    } finally {
      busy.done();
      if (!signal.aborted) body.setAttribute('aria-busy', 'false');
    }
  }

  $('[data-year]').addEventListener('change', (e) => {
    fy = e.target.value;
    load();
  });
  $('[data-print]').addEventListener('click', () => window.print());

  load();
  loadYears();
  return () => {
    left = true;
    if (controller) controller.abort();
  };
}
