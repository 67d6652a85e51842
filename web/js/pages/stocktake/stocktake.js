// Stocktake: the closing stock of a year, worked out on a worksheet of lines or typed
// straight in. For the chosen year it shows the worksheet (GET /api/stock/worksheet), its
// total beside the saved figure, and every year's saved figure (GET /api/stock); it carries
// last year's lines forward with their counts at zero, applies the worksheet total as the
// year's closing stock, and repeats the attention list's stock reminder when there is one.
// The year lives in the address (#/stocktake?fy=2025-26). Every figure is the API's.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { toast } from '../../ui/toast.js';
import { confirmDialog } from '../../ui/dialog.js';
import { busyButton, startBusy } from '../../ui/busy.js';
import { showLoadProblem } from '../../ui/problem.js';
import { listYears } from '../../ui/years.js';
import { formatMoney } from '../../ui/money.js';
import { formatDate, plural } from '../../ui/format.js';
import { mountWorksheet } from './worksheet.js';
import { mountCounts } from './counts.js';
import { priorYear } from './numbers.js';

function shell() {
  return html`
    <div class="stocktake-page">
      <div class="page-head">
        <div>
          <h1>Stocktake</h1>
          <p>What your unsold stock cost you at the end of the year. It is taken off the year's purchases,
            so the profit counts only the stock you sold.</p>
        </div>
        <div class="field st-year">
          <label for="st-year">Year</label>
          <select id="st-year" class="select" data-year disabled><option>Loading…</option></select>
        </div>
      </div>
      <div class="stack">
        <div data-problem></div>
        <div data-reminder></div>
        <div data-summary><p class="loading">Loading the stocktake…</p></div>
        <div data-sheet></div>
        <div data-counts></div>
      </div>
    </div>`;
}

function matchLine(sheet) {
  if (sheet.saved_cents === null || sheet.saved_cents === undefined) {
    return html`<span class="badge badge-warn">Nothing saved yet</span>`;
  }
  if (sheet.matches) return html`<span class="badge badge-ok">The saved figure matches the worksheet</span>`;
  const diff = Number(sheet.difference_cents) || 0;
  return html`
    <span class="badge badge-warn">Different from the worksheet</span>
    <p class="small st-diff">The worksheet comes to ${formatMoney(Math.abs(diff))} ${diff > 0 ? 'more' : 'less'} than the saved figure.</p>`;
}

function summaryView(sheet) {
  const lines = (sheet.lines || []).length;
  const saved = sheet.saved_cents !== null && sheet.saved_cents !== undefined;
  const from = priorYear(sheet.fy);
  return html`
    <section class="card st-summary" aria-labelledby="st-summary-title">
      <div class="card-head"><h2 id="st-summary-title">Closing stock for ${sheet.fy}</h2></div>
      <div class="st-figures">
        <div class="stat">
          <span class="stat-label">Worksheet total</span>
          <span class="stat-value" data-sheet-total>${formatMoney(sheet.total_cents)}</span>
          <span class="muted small">${plural(lines, 'line', 'lines')}</span>
        </div>
        <div class="stat">
          <span class="stat-label">Saved closing stock</span>
          <span class="stat-value" data-saved-total>${saved ? formatMoney(sheet.saved_cents) : '—'}</span>
          <span class="muted small">${saved ? `Counted on ${formatDate(sheet.as_at)}` : 'No figure for this year yet'}</span>
        </div>
        <div class="st-match" data-match>${matchLine(sheet)}</div>
      </div>
      <div class="row st-actions">
        <button type="button" class="btn ${lines && !sheet.matches ? 'btn-primary' : ''}" data-apply>Use this total as the closing stock</button>
        ${from && html`<button type="button" class="btn" data-carry="${from}">Carry forward from ${from}</button>`}
      </div>
      <div class="st-action-msg" data-action-msg aria-live="polite"></div>
    </section>`;
}

function reminderView(item) {
  if (!item) return '';
  return html`
    <div class="callout callout-warn" role="status">
      <div class="callout-title">No closing stock yet</div>
      <p>${item.message}</p>
    </div>`;
}

// The years offered: those the books hold, the default year and the one before it (whose
// stock is often counted after it has ended), the years with a saved figure, and the year shown.
function yearChoices({ known, counts, fy, defaultFy }) {
  const all = new Set([...known, ...counts.map((c) => c.fy), fy, defaultFy, priorYear(defaultFy)].filter(Boolean));
  return [...all].sort().reverse();
}

export function mount(container, { query }) {
  render(container, shell());
  const $ = (sel) => container.querySelector(sel);
  let fy = query.fy || '';
  let defaultFy = '';
  let known = [];
  let counts = [];
  let sheet = null;
  let token = 0;
  let left = false;

  const worksheet = mountWorksheet($('[data-sheet]'), { onChanged: () => load() });
  const countsPart = mountCounts($('[data-counts]'), {
    onSaved: async (saved) => {
      await load();
      toast(`The closing stock for ${saved.fy} is saved: ${formatMoney(saved.value_cents)}.`, { kind: 'success' });
    },
    onPick: (year) => pick(year, true),
  });
  $('[data-sheet]').hidden = true;
  $('[data-counts]').hidden = true;

  function drawYears() {
    const select = $('[data-year]');
    const years = yearChoices({ known, counts, fy, defaultFy });
    render(select, years.map((y) => html`<option value="${y}"${y === fy ? html` selected` : ''}>${y}</option>`));
    select.disabled = false;
  }

  function actionMessage(text, kind) {
    render($('[data-action-msg]'), text ? html`<div class="callout callout-${kind}" role="${kind === 'error' ? 'alert' : 'status'}">${text}</div>` : '');
  }

  // The stock item of the attention list, when the year has one; nothing when it cannot be read.
  async function reminder(year) {
    try {
      const reply = await api.get('/stats/attention', { fy: year });
      return ((reply && reply.items) || []).find((i) => i.kind === 'stock') || null;
    } catch {
      return null;
    }
  }

  async function load() {
    token += 1;
    const mine = token;
    const busy = startBusy('Loading the stocktake…');
    try {
      const [got, list, item] = await Promise.all([
        api.get('/stock/worksheet', { fy }), api.get('/stock'), reminder(fy),
      ]);
      if (left || mine !== token) return;
      sheet = got;
      fy = got.fy;
      counts = Array.isArray(list) ? list : [];
      render($('[data-problem]'), '');
      render($('[data-reminder]'), reminderView(item));
      render($('[data-summary]'), summaryView(sheet));
      $('[data-sheet]').hidden = false;
      $('[data-counts]').hidden = false;
      worksheet.show(sheet);
      countsPart.show({ fy, counts });
      drawYears();
    } catch (err) {
      if (left || mine !== token) return;
      render($('[data-summary]'), '');
      showLoadProblem($('[data-problem]'), 'The stocktake could not be loaded', err, load);
    } finally {
      busy.done();
    }
  }

  function pick(year, focusPicker = false) {
    if (!year || year === fy) return;
    fy = year;
    history.replaceState(null, '', `#/stocktake?fy=${encodeURIComponent(fy)}`);
    load().then(() => { if (focusPicker && !left) $('[data-year]').focus(); });
  }

  async function apply(button) {
    actionMessage('');
    const lines = (sheet.lines || []).length;
    const replacing = lines && sheet.saved_cents !== null && sheet.saved_cents !== undefined && !sheet.matches;
    if (replacing && !(await confirmDialog({
      title: `Replace the closing stock for ${sheet.fy}?`,
      message: `The saved figure is ${formatMoney(sheet.saved_cents)}. The worksheet total of ${formatMoney(sheet.total_cents)} takes its place, and the year's profit changes with it.`,
      confirmLabel: 'Use the worksheet total',
    }))) return;
    try {
      const r = await busyButton(button, () => api.post('/stock/worksheet/apply', { fy: sheet.fy }), 'Saving the worksheet total…');
      await load();
      $('[data-apply]').focus();
      actionMessage(`The closing stock for ${r.fy} is now ${formatMoney(r.value_cents)}, from ${plural(r.lines, 'line', 'lines')} of the worksheet.`, 'ok');
    } catch (err) {
      actionMessage(`${err.message} The closing stock is unchanged.`, 'error');
    }
  }

  async function carry(button, from) {
    actionMessage('');
    try {
      const r = await busyButton(button, () => api.post('/stock/worksheet/carry-forward', { fy: sheet.fy, from_fy: from }),
        `Copying the lines of ${from}…`);
      const copied = Number(r && r.copied) || 0;
      await load();
      $('[data-carry]')?.focus();
      actionMessage(copied
        ? `Copied ${plural(copied, 'line', 'lines')} from ${from}, each with a count of 0. Count what is on the shelf and fill the counts in.`
        : `${from} has no worksheet lines, so nothing was copied.`, copied ? 'ok' : 'warn');
    } catch (err) {
      actionMessage(`${err.message} Nothing was copied.`, 'error');
    }
  }

  container.addEventListener('change', (e) => {
    if (e.target.matches('[data-year]')) pick(e.target.value);
  });
  container.addEventListener('click', (e) => {
    const t = e.target.closest('button');
    if (!t || t.disabled || !sheet) return;
    if (t.matches('[data-apply]')) apply(t);
    else if (t.dataset.carry) carry(t, t.dataset.carry);
  });

  async function start() {
    try {
      defaultFy = (await api.get('/stock/worksheet')).fy || '';
    } catch { /* the load below says what went wrong */ }
    if (left) return;
    if (!fy) fy = defaultFy;
    // When unreadable, the default year and the one before it are still offered.
    known = (await listYears()).map((y) => y.fy).filter(Boolean);
    if (left) return;
    await load();
  }

  start();
  return () => { left = true; };
}
