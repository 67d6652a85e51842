// Receipts: files brought in (dropped here or into an inbox folder) wait in a queue, each
// read by the reader when a key is set, until the person checks one against its picture and
// approves it into an entry, attaches it to an entry already in the books, or discards it.
// The queue is read from GET /api/receipts/queue, and read again every moment while any
// receipt in it is still being read, so each one's state changes on screen by itself. The
// receipt under review is in the address (#/receipts?receipt=12), so a reload reopens it.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { toast, toastError } from '../../ui/toast.js';
import { showLoadProblem } from '../../ui/problem.js';
import { formatDate, formatDateTime, plural } from '../../ui/format.js';
import { formatMoney } from '../../ui/money.js';
import { UNDO_MS } from '../../ui/undo.js';
import { loadLookups } from '../entries/lookups.js';
import { dropZoneView, wireUploads } from './upload.js';
import { inboxView, wireInbox } from './inbox.js';
import { openReview } from './review.js';
import { readingState, stateBadge, thumbnail, receiptTitle } from './words.js';

const POLL_MS = 1500;

// Discards wait out their Undo before the server is told, and outlive the screen: leaving
// it does not cancel one. id -> {timer, close}
const discarding = new Map();

function shell() {
  return html`
    <div class="receipts-page">
      <div class="page-head">
        <div>
          <h1>Receipts</h1>
          <p>Bring in receipts, check what was read from each against its picture, and approve it into an entry. Nothing is written to your books until you approve.</p>
        </div>
        <a class="btn" href="#/receipts/archive">Receipt archive</a>
      </div>
      <div class="stack">
        <section class="card" data-intake aria-label="Bring in receipts">${dropZoneView()}</section>
        <div data-review></div>
        <section class="card rc-queue" data-queue-card aria-labelledby="rc-queue-title">
          <div class="card-head"><h2 id="rc-queue-title">Waiting for review</h2><span class="muted" data-queue-count aria-live="polite"></span></div>
          <div data-queue><p class="loading">Loading the receipts…</p></div>
        </section>
        <div data-inbox-slot data-intake>${inboxView()}</div>
      </div>
    </div>`;
}

function queueItem(row) {
  const facts = [row.doc_date ? formatDate(row.doc_date) : '', row.total_cents ? formatMoney(row.total_cents) : '',
    row.suggested_category_name || ''].filter(Boolean).join(' · ');
  return html`
    <li class="rc-item" data-receipt="${row.id}">
      <button type="button" class="rc-open" data-open="${row.id}" data-focus-key="open:${row.id}">
        ${thumbnail(row)}
        <span class="rc-item-text">
          <span class="rc-item-title">${receiptTitle(row)}</span>
          <span class="rc-item-facts muted">${facts || row.original_name}</span>
          <span class="rc-item-when muted small">Added ${formatDateTime(row.added_at)}</span>
        </span>
        ${stateBadge(row)}
      </button>
    </li>`;
}

function queueView(rows) {
  if (!rows.length) {
    return html`<p class="empty">No receipts are waiting. Drop some above, or save them into a Receipts Inbox folder and check the folders below.</p>`;
  }
  return html`<ul class="rc-list" aria-label="Receipts waiting for review">${rows.map(queueItem)}</ul>`;
}

function baseName(path) {
  return String(path || '').split(/[\\/]/).pop();
}

export function mount(container, { query }) {
  render(container, shell());
  const $ = (sel) => container.querySelector(sel);
  let rows = [];
  let lookups = null;
  let review = null;      // the open review's handle
  let openId = query && query.receipt ? String(query.receipt) : '';
  let timer = 0;
  let left = false;
  let loading = null;

  const visible = (list) => list.filter((r) => !discarding.has(String(r.id)));

  function writeAddress() {
    const target = openId ? `#/receipts?receipt=${encodeURIComponent(openId)}` : '#/receipts';
    if (location.hash !== target) history.replaceState(null, '', target);
  }

  function drawQueue() {
    const shown = visible(rows);
    const focusKey = document.activeElement && container.contains(document.activeElement) ? document.activeElement.dataset.focusKey : '';
    render($('[data-queue]'), queueView(shown));
    const reading = shown.filter((r) => readingState(r).busy).length;
    $('[data-queue-count]').textContent = shown.length
      ? `${plural(shown.length, 'receipt', 'receipts')}${reading ? `, ${reading} being read` : ''}` : '';
    if (focusKey) { const again = container.querySelector(`[data-focus-key="${CSS.escape(focusKey)}"]`); if (again) again.focus(); }
  }

  function schedule() {
    clearTimeout(timer);
    timer = 0;
    if (left) return;
    const busy = rows.some((r) => readingState(r).busy) || (review && readingState(review.row).busy);
    if (busy) timer = setTimeout(load, POLL_MS);
  }

  // Reads the queue; resolves once drawn. Calls made while one runs share it.
  function load() {
    if (loading) return loading;
    loading = (async () => {
      try {
        const got = await api.get('/receipts/queue');
        if (left) return;
        rows = Array.isArray(got) ? got : (got && got.rows) || [];
        drawQueue();
        await keepReviewFresh();
      } catch (err) {
        if (left) return;
        showLoadProblem($('[data-queue]'), 'The receipts waiting for review could not be loaded', err, load);
      } finally {
        loading = null;
        schedule();
      }
    })();
    return loading;
  }

  async function keepReviewFresh() {
    if (!review) {
      if (openId) await openReceipt(openId, { focus: false });
      return;
    }
    const fresh = rows.find((r) => String(r.id) === String(review.row.id));
    if (fresh) review.update(fresh);
    else if (readingState(review.row).busy) {
      try { review.update(await api.get(`/receipts/${review.row.id}`)); } catch { /* the next round tries again */ }
    }
  }

  function closeReview({ focusId = '' } = {}) {
    if (review) review.stop();
    review = null;
    openId = '';
    writeAddress();
    render($('[data-review]'), '');
    container.querySelector('.receipts-page').classList.remove('is-reviewing');
    $('[data-queue-card]').hidden = false;
    const back = focusId && container.querySelector(`[data-open="${CSS.escape(String(focusId))}"]`);
    (back || container.querySelector('[data-open]') || $('#rc-queue-title')).focus?.();
  }

  async function openReceipt(id, { focus = true } = {}) {
    let row = visible(rows).find((r) => String(r.id) === String(id));
    if (!row) {
      try { row = await api.get(`/receipts/${encodeURIComponent(id)}`); } catch { row = null; }
      if (left) return;
      if (!row || row.txn_id) {
        openId = '';
        writeAddress();
        if (row && row.txn_id) toast(`That receipt is already recorded, against entry #${row.txn_id}.`, { kind: 'info' });
        return;
      }
    }
    if (!lookups) lookups = await loadLookups();
    if (left) return;
    if (review) review.stop();
    openId = String(row.id);
    writeAddress();
    const shown = visible(rows);
    const index = shown.findIndex((r) => String(r.id) === openId);
    container.querySelector('.receipts-page').classList.add('is-reviewing');
    $('[data-queue-card]').hidden = true;
    review = openReview($('[data-review]'), row, {
      lookups,
      position: { index: Math.max(0, index), count: shown.length },
      onApproved: approved,
      onAttached: attached,
      onDiscard: discard,
      onMove: (step) => { const next = shown[index + step]; if (next) openReceipt(next.id); },
      onClose: () => closeReview({ focusId: row.id }),
    });
    schedule();
    if (focus) {
      const first = $('[data-review]').querySelector('.rc-form input:not([type="hidden"]):not([tabindex="-1"])');
      (first || $('#rc-review-title')).focus();
    }
  }

  // After one is done with: the next waiting receipt opens at once, or the list comes back.
  async function moveOn(doneId) {
    const before = visible(rows);
    const at = before.findIndex((r) => String(r.id) === String(doneId));
    await load();
    const after = visible(rows).filter((r) => String(r.id) !== String(doneId));
    const next = after.find((r) => before.findIndex((b) => String(b.id) === String(r.id)) > at) || after[0];
    if (next) await openReceipt(next.id);
    else closeReview();
  }

  async function approved(reply, row) {
    toast(`Recorded as a new entry (#${reply.txn_id}) and filed as ${baseName(reply.filed_to)}.`, { kind: 'success', title: receiptTitle(row) });
    await moveOn(row.id);
  }

  async function attached(reply, row) {
    toast(`Attached to entry #${reply.txn_id} and filed as ${reply.filed_name || baseName(reply.filed_to)}. No new entry was made.`, { kind: 'success', title: receiptTitle(row) });
    await moveOn(row.id);
  }

  // Taken off the list at once; the server is told only when the Undo has had its time.
  async function discard(row) {
    const id = String(row.id);
    const wasOpen = review && String(review.row.id) === id;
    const stillHere = () => discarding.get(id);
    const entry = { timer: 0, close: null };
    discarding.set(id, entry);
    entry.close = toast('Receipt discarded: it no longer waits for review. Your books are unchanged.', {
      kind: 'info',
      title: receiptTitle(row),
      timeout: UNDO_MS,
      action: {
        label: 'Undo',
        run: async () => {
          if (stillHere() !== entry) return;
          clearTimeout(entry.timer);
          discarding.delete(id);
          toast('Discard undone: the receipt is waiting for review again.', { kind: 'success' });
          if (!left) await load();
        },
      },
    });
    entry.timer = setTimeout(async () => {
      if (stillHere() !== entry) return;
      entry.close();
      try {
        await api.del(`/receipts/${encodeURIComponent(id)}`);
      } catch (err) {
        if (!(err && err.status === 404)) toastError(err, 'The receipt was not discarded');
      } finally {
        discarding.delete(id);
        if (!left) load();
      }
    }, UNDO_MS);
    if (wasOpen) await moveOn(id);
    else drawQueue();
  }

  container.addEventListener('click', (e) => {
    const b = e.target.closest('[data-open]');
    if (b) openReceipt(b.dataset.open);
  });

  const stopUploads = wireUploads(container, { onFiled: () => load() });
  wireInbox(container, { onScanned: () => load() });

  writeAddress();
  load();
  return () => {
    left = true;
    clearTimeout(timer);
    stopUploads();
    if (review) review.stop();
  };
}
