// Review: the entries an import or a connector was unsure about (status "needs review"), one
// at a time. The person checks the category (the one the entry was filed under is the
// suggestion), changes it in the picker if need be, and confirms; the next entry is already
// here, because the queue is read ahead a page at a time.
// Keys: Enter confirms, J or ↓ moves on, K or ↑ goes back, R confirms and makes a rule from
// the entry's first words, C goes to the category. On a phone the buttons do the same.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { confirmDialog } from '../../ui/dialog.js';
import { showLoadProblem } from '../../ui/problem.js';
import { formatMoney, moneyClass } from '../../ui/money.js';
import { formatDate, plural, SOURCE_LABELS, labelFor } from '../../ui/format.js';
import { createCategoryPicker, categoryGroups } from '../../ui/category-picker.js';
import { REVIEW_CHANGED } from './count.js';

const PAGE = 50;
const AHEAD = 10; // read the next page once this few are left in hand

// The words a learned rule matches on: the first three of the description.
export function ruleWords(text) {
  return String(text || '').trim().split(/\s+/).slice(0, 3).join(' ');
}

function shell() {
  return html`
    <div class="review-page">
      <div class="page-head">
        <div>
          <h1>Review</h1>
          <p>Entries an import or a connector was not sure about. Check each one's category, change it if it is wrong, and confirm it.</p>
        </div>
      </div>
      <p class="review-count" data-count aria-live="polite"></p>
      <div data-body><p class="loading">Loading the entries waiting for review…</p></div>
      <p class="visually-hidden" data-said role="status" aria-live="polite"></p>
    </div>`;
}

function emptyView(doneHere) {
  return html`
    <section class="card review-done" data-empty>
      <h2>${doneHere ? 'All done: nothing is waiting for review.' : 'Nothing is waiting for review.'}</h2>
      <p>${doneHere
        ? `You confirmed ${plural(doneHere, 'entry', 'entries')}. Entries that an import or a connector is unsure about will wait here next time.`
        : 'Entries that an import or a connector is unsure about wait here until you confirm them.'}</p>
      <p><a class="btn btn-primary" href="#/import">Import a bank or card file</a>
        <a class="btn" href="#/entries">See all entries</a></p>
    </section>`;
}

function keysList() {
  return html`
    <ul class="review-keys" aria-label="Keyboard shortcuts">
      <li><kbd>Enter</kbd> confirm</li>
      <li><kbd>J</kbd> or <kbd>↓</kbd> next</li>
      <li><kbd>K</kbd> or <kbd>↑</kbd> previous</li>
      <li><kbd>R</kbd> confirm and make a rule</li>
      <li><kbd>C</kbd> change the category</li>
      <li><kbd>Esc</kbd> back from the category</li>
    </ul>`;
}

function fact(label, value) {
  return value ? html`<div><dt>${label}</dt><dd>${value}</dd></div>` : '';
}

function cardView(row, position, total, words) {
  return html`
    <div class="review-layout">
      <section class="card review-card" tabindex="-1" data-card aria-labelledby="review-desc" aria-describedby="review-position">
        <p class="muted" id="review-position">Entry ${position} of ${total}</p>
        <h2 class="review-desc" id="review-desc">${row.description || '(no description)'}</h2>
        <dl class="review-facts">
          ${fact('Date', formatDate(row.txn_date))}
          <div><dt>Amount</dt><dd class="review-amount ${moneyClass(row.amount_cents)}">${formatMoney(row.amount_cents)}</dd></div>
          ${fact('Account', row.account_name || 'No account')}
          ${fact('Supplier', row.contact_name)}
          ${fact('Reference', row.reference)}
          ${fact('From', labelFor(SOURCE_LABELS, row.source))}
        </dl>
        <p class="review-suggest" data-suggest>${row.category_name
          ? html`Suggested category: <strong>${row.category_name}</strong>`
          : 'No category suggested yet: choose one below.'}</p>
        <div class="review-choose">
          <label for="review-category">Category</label>
          <div data-picker></div>
          <div class="hint">Type a name or a code to narrow the list.</div>
        </div>
        <div class="callout callout-error" role="alert" data-problem hidden></div>
        <div class="review-actions">
          <button type="button" class="btn btn-primary" data-act="confirm" aria-keyshortcuts="Enter">Confirm</button>
          <button type="button" class="btn" data-act="rule" aria-keyshortcuts="R"
            ${words ? '' : 'disabled'} title="${words ? `Files future entries containing "${words}" under the chosen category` : ''}">Confirm and make a rule</button>
          <button type="button" class="btn btn-ghost" data-act="prev" aria-keyshortcuts="K ArrowUp">Previous</button>
          <button type="button" class="btn btn-ghost" data-act="next" aria-keyshortcuts="J ArrowDown">Next</button>
        </div>
        ${words ? html`<p class="muted small">A rule files future entries containing "${words}" under the category you choose.</p>` : ''}
      </section>
      ${keysList()}
    </div>`;
}

function queueView(queue, index) {
  const from = Math.max(0, index - 2);
  const shown = queue.slice(from, from + 8);
  if (shown.length < 2) return '';
  return html`
    <section aria-labelledby="review-queue-title">
      <h2 id="review-queue-title" class="visually-hidden">Waiting</h2>
      <ol class="review-queue" start="${from + 1}">
        ${shown.map((r, i) => html`<li aria-current="${from + i === index ? 'true' : 'false'}">
          <span>${formatDate(r.txn_date)} · ${r.description}</span>
          <span class="money ${moneyClass(r.amount_cents)}">${formatMoney(r.amount_cents)}</span></li>`)}
      </ol>
    </section>`;
}

export async function mount(container) {
  render(container, shell());
  const body = container.querySelector('[data-body]');
  const countLine = container.querySelector('[data-count]');
  const said = container.querySelector('[data-said]');

  const state = {
    categories: [], queue: [], index: 0, total: 0, done: 0, chosen: new Map(), busy: false, reading: null, left: false,
  };
  let picker = null;

  const categoryOf = (id) => state.categories.find((c) => String(c.id) === String(id)) || null;
  const say = (text) => { said.textContent = ''; said.textContent = text; };

  function showCount() {
    countLine.innerHTML = '';
    if (state.total) render(countLine, html`<strong>${state.total.toLocaleString('en')}</strong> ${state.total === 1 ? 'entry' : 'entries'} left to review`);
  }

  async function readMore() {
    if (state.reading) return state.reading;
    state.reading = (async () => {
      const reply = await api.get('/transactions', {
        status: 'needs_review', sort: 'date', direction: 'asc', limit: PAGE, offset: state.queue.length,
      });
      const have = new Set(state.queue.map((r) => r.id));
      for (const r of reply.rows || []) if (!have.has(r.id)) state.queue.push(r);
      state.total = Number(reply.total) || 0;
    })();
    try { await state.reading; } finally { state.reading = null; }
    return null;
  }

  function readAhead() {
    if (state.queue.length - state.index <= AHEAD && state.queue.length < state.total) {
      readMore().catch(() => { /* tried again on the next move */ });
    }
  }

  function problem(text) {
    const slot = body.querySelector('[data-problem]');
    if (!slot) return;
    slot.textContent = text || '';
    slot.hidden = !text;
  }

  function show({ focus = 'card' } = {}) {
    showCount();
    const row = state.queue[state.index];
    if (!row) {
      render(body, emptyView(state.done));
      picker = null;
      return;
    }
    render(body, html`${cardView(row, state.index + 1, state.total, ruleWords(row.description))}${queueView(state.queue, state.index)}`);
    const start = state.chosen.has(row.id) ? state.chosen.get(row.id) : (row.category_id ? String(row.category_id) : '');
    picker = createCategoryPicker(body.querySelector('[data-picker]'), {
      categories: state.categories,
      choices: categoryGroups(state.categories, { keepId: row.category_id }),
      value: start,
      id: 'review-category',
      label: 'Category',
    });
    picker.addEventListener('change', (e) => state.chosen.set(row.id, e.detail.value));
    if (focus === 'card') body.querySelector('[data-card]').focus({ preventScroll: true });
    else if (focus === 'picker') picker.focus();
    readAhead();
  }

  function move(step) {
    if (state.busy || !state.queue.length) return;
    const next = state.index + step;
    if (next < 0) { say('This is the first entry waiting.'); return; }
    if (next >= state.queue.length) {
      if (state.queue.length < state.total) {
        readMore().then(() => { if (next < state.queue.length) { state.index = next; show(); } }).catch((err) => problem(err.message));
      } else {
        say('This is the last entry waiting.');
      }
      return;
    }
    state.index = next;
    show();
  }

  // Asked when the chosen category would turn money in into money out, or the other way:
  // a dry run (nothing is written) says how the entry would be stored. When the dry run
  // cannot be done the confirm goes ahead, and the server has the last word.
  async function directionAgreed(row, categoryId) {
    const before = Math.sign(Number(row.amount_cents) || 0);
    if (!before) return true;
    let would;
    try {
      const reply = await api.patch(`/transactions/${row.id}`, { category_id: Number(categoryId), dry_run: true });
      would = reply && reply.transaction ? reply.transaction : reply;
    } catch {
      return true;
    }
    const after = Number(would && would.amount_cents);
    if (!after || Math.sign(after) === before) return true;
    return confirmDialog({
      title: after < 0 ? 'Make this money out?' : 'Make this money in?',
      message: `This makes it ${after < 0 ? 'money out' : 'money in'}: ${formatMoney(after)}. Change it?`,
      confirmLabel: 'Change it',
      cancelLabel: 'Keep it as it is',
    });
  }

  async function confirmOne({ learn = false } = {}) {
    if (state.busy || !picker) return;
    const row = state.queue[state.index];
    if (!row) return;
    const value = picker.value;
    if (!value) {
      problem('Choose a category first, then confirm. Nothing was changed.');
      picker.focus();
      picker.open();
      return;
    }
    const words = ruleWords(row.description);
    if (learn && !words) return;
    const moved = String(value) !== String(row.category_id ?? '');
    const category = categoryOf(value);
    const patch = { status: 'confirmed' };
    if (moved || learn) patch.category_id = Number(value);
    if (learn) patch.learn_rule = true;
    state.busy = true;
    const buttons = [...body.querySelectorAll('[data-act]')];
    const idle = () => {
      state.busy = false;
      for (const b of buttons) b.disabled = b.dataset.act === 'rule' && !words;
    };
    for (const b of buttons) b.disabled = true;
    try {
      if (moved && !(await directionAgreed(row, value))) {
        idle();
        body.querySelector('[data-card]')?.focus();
        say('Nothing was changed: the entry keeps its direction and still waits for review.');
        return;
      }
      await api.patch(`/transactions/${row.id}`, patch);
    } catch (err) {
      idle();
      problem(err && err.message ? err.message : String(err));
      return;
    }
    state.busy = false;
    state.queue.splice(state.index, 1);
    state.chosen.delete(row.id);
    state.total = Math.max(0, state.total - 1);
    state.done += 1;
    window.dispatchEvent(new CustomEvent(REVIEW_CHANGED));
    const name = category ? category.name : 'its category';
    say(learn
      ? `Confirmed under ${name}, and a rule now files entries containing "${words}" there. ${plural(state.total, 'entry', 'entries')} left.`
      : `Confirmed under ${name}. ${plural(state.total, 'entry', 'entries')} left.`);
    if (state.index >= state.queue.length && state.queue.length < state.total) {
      try { await readMore(); } catch (err) { problem(err.message); }
    }
    if (state.index >= state.queue.length) state.index = Math.max(0, state.queue.length - 1);
    if (state.left) return;
    show();
  }

  function onKey(e) {
    if (e.ctrlKey || e.metaKey || e.altKey || e.defaultPrevented) return;
    if (!picker || !body.contains(e.target) || document.querySelector('dialog[open]')) return;
    const inPicker = e.target === picker.input;
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    const act = (fn) => { e.preventDefault(); e.stopPropagation(); fn(); };
    if (inPicker) {
      // The list is closed here (an open list keeps Enter and Esc for itself).
      if (key === 'Enter') act(() => confirmOne());
      else if (key === 'Escape') act(() => body.querySelector('[data-card]').focus());
      return;
    }
    if (e.target.closest('button, a')) {
      if (key === 'Enter' || key === ' ') return; // the button's own action
    }
    if (key === 'Enter') act(() => confirmOne());
    else if (key === 'j' || key === 'ArrowDown') act(() => move(1));
    else if (key === 'k' || key === 'ArrowUp') act(() => move(-1));
    else if (key === 'r') act(() => confirmOne({ learn: true }));
    else if (key === 'c') act(() => { picker.focus(); picker.open(); });
  }

  function onClick(e) {
    const button = e.target.closest('[data-act]');
    if (!button || button.disabled) return;
    const what = button.dataset.act;
    if (what === 'confirm') confirmOne();
    else if (what === 'rule') confirmOne({ learn: true });
    else if (what === 'prev') move(-1);
    else if (what === 'next') move(1);
  }

  body.addEventListener('keydown', onKey);
  body.addEventListener('click', onClick);

  async function load() {
    render(body, html`<p class="loading">Loading the entries waiting for review…</p>`);
    try {
      const [categories] = await Promise.all([api.get('/categories', { active_only: false }), readMore()]);
      state.categories = Array.isArray(categories) ? categories : [];
      show();
    } catch (err) {
      showLoadProblem(body, 'The entries waiting for review could not be loaded', err, load);
    }
  }
  await load();

  return () => { state.left = true; };
}
