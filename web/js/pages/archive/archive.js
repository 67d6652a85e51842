// The receipt archive checked against the books. "Scan the archive" indexes every receipt in
// the receipts folder (POST /api/receipt-audit/scan) and matches each by the amount and date in
// its name to the money-out entries; the summary (GET /api/receipt-audit) counts what matched,
// what might be one of several entries, what has no entry and what has no amount; the lists
// (GET /api/receipt-audit/list) show the rows of one kind with their files and the buttons that
// settle them (POST .../{id}/resolve, .../{id}/record). Names that give no amount can be sent
// to the receipt reader (POST /api/receipt-audit/read), a few at a time because each costs.
// The year and the list shown live in the address (#/receipts/archive?fy=2025-26&status=ambiguous);
// without a year every year is shown. Every figure is the API's.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { optionList } from '../../ui/form.js';
import { confirmDialog } from '../../ui/dialog.js';
import { startBusy, busyButton } from '../../ui/busy.js';
import { toast, toastError } from '../../ui/toast.js';
import { showLoadProblem } from '../../ui/problem.js';
import { createTable } from '../../ui/table.js';
import { listYears, yearWords } from '../../ui/years.js';
import { formatMoney } from '../../ui/money.js';
import { formatCount, formatDateTime, plural } from '../../ui/format.js';
import { COLUMNS, LISTS, KIND_WORDS, candidatesOf, describeEntry } from './rows.js';
import { recordForm } from './record.js';

const LIST_LIMIT = 200;
const LIST_MOST = 1000;
const READ_DEFAULT = 25;
const READ_MOST = 200;

function shell() {
  return html`
    <div class="archive-page">
      <div class="page-head">
        <div>
          <h1>Receipt archive</h1>
          <p>Your receipts folder checked against your books. A receipt with no entry of its amount near its date
            may be a purchase that was never recorded.</p>
        </div>
        <div class="ar-head-tools">
          <label class="ar-year">
            <span>Year</span>
            <select class="select" data-year aria-label="Financial year"><option value="">All years</option></select>
          </label>
          <button type="button" class="btn btn-primary" data-scan>Scan the archive</button>
          <button type="button" class="btn" data-rescan>Scan from scratch</button>
        </div>
      </div>
      <div class="stack">
        <div data-notice aria-live="polite"></div>
        <div data-summary aria-live="polite"><p class="loading">Loading the archive…</p></div>
        <div data-reading></div>
        <section class="card ar-lists" aria-labelledby="ar-lists-title" data-lists hidden>
          <div class="card-head"><h2 id="ar-lists-title">Receipts</h2></div>
          <div class="ar-tabs" role="group" aria-label="Which receipts to list" data-tabs></div>
          <div data-list-problem></div>
          <div data-list></div>
          <div class="ar-list-foot" data-list-foot></div>
        </section>
      </div>
    </div>`;
}

function statLine(label, value, note = '') {
  return html`
    <div class="stat">
      <span class="stat-label">${label}</span>
      <span class="stat-value">${value}</span>
      ${note ? html`<span class="muted small">${note}</span>` : ''}
    </div>`;
}

function count(map, key) {
  return Number(map && map[key]) || 0;
}

function summaryCard(s, fy) {
  const byStatus = s.by_status || {};
  const years = Array.isArray(s.by_fy) ? s.by_fy : [];
  const nothingYet = !Number(s.total_files) && !s.last_scan;
  if (nothingYet) {
    return html`
      <section class="card ar-summary ar-empty" aria-labelledby="ar-summary-title">
        <div class="card-head"><h2 id="ar-summary-title">Nothing indexed yet</h2></div>
        <p>No receipts have been looked at yet. Press <strong>Scan the archive</strong> to look through your receipts folder
          and match every receipt in it to your books. Scanning reads only the file names: it costs nothing and changes nothing in your books.</p>
        ${s.root ? html`<dl class="facts"><dt>Receipts folder</dt><dd class="ar-root">${s.root}</dd></dl>` : ''}
      </section>`;
  }
  return html`
    <section class="card ar-summary" aria-labelledby="ar-summary-title">
      <div class="card-head"><h2 id="ar-summary-title">${fy ? `Summary for ${fy}` : 'Summary for all years'}</h2></div>
      <div class="ar-figures">
        ${statLine('Matched', formatCount(count(byStatus, 'matched')), 'An entry of the same amount near the date.')}
        ${statLine('Several possible', formatCount(count(byStatus, 'ambiguous')), 'More than one entry fits: link the right one.')}
        ${statLine('No entry found', formatCount(count(byStatus, 'unmatched')), html`Worth <span data-unmatched-value>${formatMoney(s.unmatched_value_cents || 0)}</span>: maybe never recorded.`)}
        ${statLine('No amount in the name', formatCount(s.needs_reading), 'Read them, or settle them by hand.')}
      </div>
      <dl class="facts ar-facts">
        <dt>Receipts indexed</dt><dd>${formatCount(s.total_files)}</dd>
        <dt>Last scan</dt><dd>${s.last_scan ? formatDateTime(s.last_scan) : 'Never'}</dd>
        <dt>Receipts folder</dt><dd class="ar-root">${s.root || ''}</dd>
      </dl>
      ${years.length ? html`
        <div class="table-wrap ar-years-wrap">
          <table class="table table-compact ar-years">
            <caption class="visually-hidden">Receipts by year</caption>
            <thead><tr><th scope="col">Year</th><th scope="col" class="num">Receipts</th><th scope="col" class="num">Matched</th>
              <th scope="col" class="num">No entry found</th><th scope="col" class="num">No amount</th></tr></thead>
            <tbody>
              ${years.map((y) => html`
                <tr>
                  <th scope="row">${y.fy === 'unknown' || !y.fy
                    ? 'Year not known'
                    : html`<button type="button" class="row-open" data-pick-year="${y.fy}" aria-label="Show ${y.fy}">${y.fy}</button>`}</th>
                  <td class="num">${formatCount(y.n)}</td>
                  <td class="num">${formatCount(y.matched)}</td>
                  <td class="num">${formatCount(y.unmatched)}</td>
                  <td class="num">${formatCount(y.unreadable)}</td>
                </tr>`)}
            </tbody>
          </table>
        </div>` : ''}
    </section>`;
}

function readingCard(s) {
  const waiting = Number(s.needs_reading) || 0;
  if (!waiting) return '';
  return html`
    <section class="card ar-reading" aria-labelledby="ar-reading-title">
      <div class="card-head"><h2 id="ar-reading-title">Read the unreadable names</h2></div>
      <p>${plural(waiting, 'receipt has', 'receipts have')} no amount in ${waiting === 1 ? 'its name' : 'their names'}.
        The receipt reader can read the documents themselves for the date, the supplier and the total, and then match them.</p>
      <p class="muted small">Each reading is sent to the model service and is paid for, so only as many as you say are read at a time
        (at most ${READ_MOST}). Your books are not changed by reading.</p>
      <form class="ar-read-form" data-read-form novalidate>
        <label class="field ar-read-limit">
          <span>How many to read</span>
          <input class="input" type="number" name="limit" min="1" max="${READ_MOST}" step="1" value="${Math.min(waiting, READ_DEFAULT)}" inputmode="numeric">
        </label>
        <button type="submit" class="btn">Read the unreadable names</button>
      </form>
      <div data-read-result aria-live="polite"></div>
    </section>`;
}

function matchWords(m) {
  if (!m || typeof m !== 'object') return '';
  return `Matching: ${formatCount(m.matched)} matched, ${formatCount(m.ambiguous)} with several possible entries, `
    + `${formatCount(m.unmatched)} with no entry, ${formatCount(m.no_amount)} with no amount.`;
}

function kindWords(byKind) {
  const parts = Object.entries(byKind || {}).filter(([, n]) => Number(n))
    .map(([kind, n]) => `${KIND_WORDS[kind] || kind}: ${formatCount(n)}`);
  return parts.length ? `New names read as ${parts.join('; ')}.` : '';
}

function scanNotice(reply) {
  if (reply && reply.error) {
    return html`
      <div class="callout callout-warn" role="status">
        <div class="callout-title">${reply.error}</div>
        <p>Nothing was indexed and your books are unchanged. Make that folder and put your receipts in it
          (year folders such as FY2025-26 are fine), or choose where your documents folder is on
          <a href="#/settings">Settings</a>, then scan again.</p>
      </div>`;
  }
  return html`
    <div class="callout callout-ok" role="status" data-scan-result>
      <div class="callout-title">The archive is scanned. Your books are unchanged.</div>
      <p>${plural(reply.seen, 'file', 'files')} seen in ${reply.root || 'the receipts folder'}: ${formatCount(reply.indexed)} newly indexed,
        ${formatCount(reply.already)} indexed before. ${kindWords(reply.by_kind)}</p>
      ${reply.match ? html`<p>${matchWords(reply.match)}</p>` : ''}
    </div>`;
}

function readNotice(reply) {
  if (reply && reply.error) {
    return html`
      <div class="callout callout-warn" role="status">
        <div class="callout-title">${reply.error}</div>
        <p>Nothing was read or sent, and your books are unchanged. Add a key for the model service on
          <a href="#/keys">API keys</a>, then read again.</p>
      </div>`;
  }
  const errors = Array.isArray(reply.errors) ? reply.errors : [];
  return html`
    <div class="callout ${Number(reply.failed) ? 'callout-warn' : 'callout-ok'}" role="status" data-read-done>
      <div class="callout-title">${formatCount(reply.read)} of ${plural(reply.attempted, 'receipt', 'receipts')} read${Number(reply.failed) ? `, ${formatCount(reply.failed)} failed` : ''}. Your books are unchanged.</div>
      ${reply.match ? html`<p>${matchWords(reply.match)}</p>` : ''}
      ${errors.length ? html`<ul class="ar-errors">${errors.map((e) => html`<li>${e}</li>`)}</ul>
        <p>A receipt that failed stays in the list and can be read again.</p>` : ''}
    </div>`;
}

export function mount(container, { query = {} } = {}) {
  let fy = typeof query.fy === 'string' ? query.fy : '';
  let status = LISTS.some((l) => l.status === query.status) ? query.status : 'unmatched';
  let limit = LIST_LIMIT;
  let summary = null;
  let rows = [];
  let bookYears = [];
  let categories = null;
  let table = null;
  let left = false;
  let summaryCall = null;
  let listCall = null;

  render(container, shell());
  const $ = (sel) => container.querySelector(sel);

  function writeAddress() {
    const q = new URLSearchParams();
    if (fy) q.set('fy', fy);
    if (status !== 'unmatched') q.set('status', status);
    const target = `#/receipts/archive${q.toString() ? `?${q}` : ''}`;
    if (location.hash !== target) history.replaceState(null, '', target);
  }

  function drawYears() {
    const seen = new Set(bookYears.map((y) => y.fy));
    const archiveYears = (summary && Array.isArray(summary.by_fy) ? summary.by_fy : [])
      .map((y) => y.fy).filter((y) => y && y !== 'unknown' && !seen.has(y));
    const all = [...bookYears.map((y) => ({ value: y.fy, label: yearWords(y) })), ...archiveYears.map((y) => ({ value: y, label: y }))];
    if (fy && !all.some((o) => o.value === fy)) all.push({ value: fy, label: fy });
    all.sort((a, b) => String(b.value).localeCompare(String(a.value)));
    render($('[data-year]'), optionList([{ value: '', label: 'All years' }, ...all], fy));
  }

  function countFor(list) {
    if (!summary) return null;
    if (list.status === 'all') return Number(summary.total_files) || 0;
    if (list.status === 'needs_reading') return Number(summary.needs_reading) || 0;
    return count(summary.by_status, list.status);
  }

  function drawTabs() {
    render($('[data-tabs]'), LISTS.map((l) => {
      const n = countFor(l);
      return html`
        <button type="button" class="btn btn-sm ar-tab${l.status === status ? ' is-active' : ''}" data-list-status="${l.status}"
          aria-pressed="${l.status === status ? 'true' : 'false'}">${l.label}${n === null ? '' : html` <span class="ar-tab-count">${formatCount(n)}</span>`}</button>`;
    }));
  }

  function drawSummary() {
    render($('[data-summary]'), summaryCard(summary, fy));
    render($('[data-reading]'), readingCard(summary));
    const hasRows = Number(summary.total_files) > 0 || Boolean(summary.last_scan);
    $('[data-lists]').hidden = !hasRows;
    drawTabs();
    drawYears();
  }

  async function loadSummary() {
    if (summaryCall) summaryCall.abort();
    summaryCall = new AbortController();
    const { signal } = summaryCall;
    try {
      const s = await api.get('/receipt-audit', { fy }, { signal });
      if (left || signal.aborted) return false;
      summary = s || {};
      drawSummary();
      return true;
    } catch (err) {
      if ((err && err.name === 'AbortError') || left || signal.aborted) return false;
      showLoadProblem($('[data-summary]'), 'The receipt archive could not be loaded', err, refresh);
      render($('[data-reading]'), '');
      $('[data-lists]').hidden = true;
      return false;
    }
  }

  function emptyText() {
    const list = LISTS.find((l) => l.status === status);
    return list ? list.empty : 'Nothing to show.';
  }

  async function loadList() {
    if (listCall) listCall.abort();
    listCall = new AbortController();
    const { signal } = listCall;
    $('[data-list]').setAttribute('aria-busy', 'true');
    try {
      const reply = await api.get('/receipt-audit/list', { fy, status, limit }, { signal });
      if (left || signal.aborted) return;
      rows = Array.isArray(reply) ? reply : (reply && Array.isArray(reply.rows) ? reply.rows : []);
      render($('[data-list-problem]'), '');
      if (!table) {
        table = createTable($('[data-list]'), {
          columns: COLUMNS, cards: true, compact: true, caption: 'Receipts in the archive',
          rowClass: (r) => `ar-row ar-${r.match_status || 'unknown'}`,
        });
      }
      table.update({ rows, empty: emptyText() });
      drawFoot();
    } catch (err) {
      if ((err && err.name === 'AbortError') || left || signal.aborted) return;
      showLoadProblem($('[data-list-problem]'), 'The list of receipts could not be loaded', err, loadList);
    } finally {
      if (!signal.aborted) $('[data-list]').setAttribute('aria-busy', 'false');
    }
  }

  function drawFoot() {
    const more = rows.length >= limit && limit < LIST_MOST;
    render($('[data-list-foot]'), rows.length >= limit ? html`
      <p class="muted small">The first ${formatCount(rows.length)} are shown, newest first.</p>
      ${more ? html`<button type="button" class="btn btn-sm" data-more>Show up to ${formatCount(LIST_MOST)}</button>` : ''}` : '');
  }

  async function refresh() {
    const busy = startBusy('Loading the archive…');
    try {
      writeAddress();
      const ok = await loadSummary();
      if (ok && !$('[data-lists]').hidden) await loadList();
    } finally {
      busy.done();
    }
  }

  // After a row is settled it may leave the list: the keyboard goes to the row that took its place.
  async function refreshKeepingPlace(rowId) {
    const index = rows.findIndex((r) => String(r.id) === String(rowId));
    await refresh();
    if (left) return;
    const active = document.activeElement;
    if (active && container.contains(active) && active !== document.body) return;
    const rowEls = $('[data-list]').querySelectorAll('tbody tr');
    const next = rowEls[Math.min(Math.max(index, 0), rowEls.length - 1)];
    const target = (next && next.querySelector('a, button')) || $(`[data-list-status="${status}"]`);
    if (target) target.focus();
  }

  async function scan(rescan, button) {
    if (rescan) {
      const sure = await confirmDialog({
        title: 'Scan the archive from scratch?',
        message: 'Every receipt is indexed and matched again as if for the first time. What you settled here is forgotten: '
          + 'the entries you linked, the receipts you ignored or marked as already recorded, and the readings already paid for. '
          + 'Your books are unchanged.',
        confirmLabel: 'Scan from scratch',
        danger: true,
      });
      if (!sure) return;
    }
    try {
      const reply = await busyButton(button,
        () => api.request('POST', '/receipt-audit/scan', { params: { rescan: rescan ? 'true' : undefined } }),
        rescan ? 'Scanning the archive from scratch…' : 'Scanning the archive…');
      if (left) return;
      render($('[data-notice]'), scanNotice(reply || {}));
      await refresh();
      if (!left) button.focus();
    } catch (err) {
      toastError(err, 'The archive could not be scanned. Your books are unchanged');
    }
  }

  async function readNames(form) {
    const input = form.elements.namedItem('limit');
    const wanted = Math.round(Number(input.value));
    if (!Number.isFinite(wanted) || wanted < 1 || wanted > READ_MOST) {
      render(form.parentElement.querySelector('[data-read-result]'), html`
        <p class="field-error" role="alert">Type how many to read, from 1 to ${READ_MOST}.</p>`);
      input.focus();
      return;
    }
    const button = form.querySelector('[type="submit"]');
    try {
      const reply = await busyButton(button, () => api.post('/receipt-audit/read', { limit: wanted, fy: fy || null }),
        `Reading up to ${plural(wanted, 'receipt', 'receipts')}…`);
      if (left) return;
      const notice = readNotice(reply || {});
      await refresh();
      // The reading card is drawn afresh (or goes, once nothing waits): the result stays in view.
      const slot = container.querySelector('[data-read-result]');
      if (slot) {
        render(slot, notice);
        const again = container.querySelector('[data-read-form] [type="submit"]');
        if (again) again.focus();
      } else {
        render($('[data-notice]'), notice);
      }
    } catch (err) {
      toastError(err, 'The receipts could not be read. Your books are unchanged');
    }
  }

  async function resolve(row, action, button, txnId = null) {
    const labels = {
      link: 'Linking the entry…', ignore: 'Ignoring the receipt…', logged: 'Marking the receipt…', reset: 'Resetting the receipt…',
    };
    try {
      await busyButton(button, async () => {
        await api.post(`/receipt-audit/${row.id}/resolve`, { action, txn_id: txnId });
        // A reset receipt is matched again at once, so it lands in its list rather than in limbo.
        if (action === 'reset') await api.request('POST', '/receipt-audit/match', { params: { fy: row.fy_guess || fy || undefined } });
      }, labels[action]);
      if (left) return;
      const entry = txnId ? candidatesOf(row).find((c) => String(c.id) === String(txnId)) : null;
      const said = {
        link: `${row.filename} is matched to the entry of ${entry ? describeEntry(entry) : `entry ${txnId}`}.`,
        ignore: `${row.filename} is ignored: it is no longer listed as missing.`,
        logged: `${row.filename} is marked as already recorded.`,
        reset: `${row.filename} is reset and matched again.`,
      };
      toast(`${said[action]} Your books are unchanged.`, { kind: 'success' });
      await refreshKeepingPlace(row.id);
    } catch (err) {
      toastError(err, 'Nothing was changed');
    }
  }

  async function record(row) {
    if (!categories) {
      try {
        const list = await api.get('/categories');
        categories = Array.isArray(list) ? list : [];
      } catch (err) {
        toastError(err, 'The categories could not be loaded, so no entry was added');
        return;
      }
    }
    const reply = await recordForm(row, categories);
    if (!reply || left) return;
    toast(`An entry for ${row.filename} is added to your books, marked as needing review, and the receipt is matched to it.`,
      {
        kind: 'success',
        action: { label: 'Open Review', run: async () => { location.hash = '#/review'; } },
      });
    await refreshKeepingPlace(row.id);
  }

  $('[data-year]').addEventListener('change', (e) => {
    fy = e.target.value;
    limit = LIST_LIMIT;
    render($('[data-notice]'), '');
    refresh();
  });

  container.addEventListener('submit', (e) => {
    const form = e.target.closest('[data-read-form]');
    if (!form) return;
    e.preventDefault();
    readNames(form);
  });

  container.addEventListener('click', async (e) => {
    const t = e.target.closest('button');
    if (!t || t.disabled) return;
    if (t.matches('[data-scan]')) { await scan(false, t); return; }
    if (t.matches('[data-rescan]')) { await scan(true, t); return; }
    if (t.dataset.pickYear) {
      fy = t.dataset.pickYear;
      limit = LIST_LIMIT;
      await refresh();
      $('[data-year]').focus();
      return;
    }
    if (t.dataset.listStatus) {
      status = t.dataset.listStatus;
      limit = LIST_LIMIT;
      writeAddress();
      drawTabs();
      await loadList();
      const tab = $(`[data-list-status="${status}"]`);
      if (tab) tab.focus();
      return;
    }
    if (t.matches('[data-more]')) {
      limit = LIST_MOST;
      await busyButton(t, loadList, 'Loading more receipts…');
      return;
    }
    const row = rows.find((r) => String(r.id) === String(t.dataset.row || t.dataset.record));
    if (!row) return;
    if (t.dataset.record) await record(row);
    else if (t.dataset.link) await resolve(row, 'link', t, Number(t.dataset.link));
    else if (t.dataset.resolve) await resolve(row, t.dataset.resolve, t);
  });

  refresh();
  listYears().then((years) => {
    if (left) return;
    bookYears = years;
    drawYears();
  });
  return () => {
    left = true;
    if (summaryCall) summaryCall.abort();
    if (listCall) listCall.abort();
  };
}

