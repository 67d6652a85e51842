// What an import run says it did, as the server counted it: the figures up top, then why
// rows were skipped or left out, the years the entries landed in, and any problems, word
// for word. The same view serves a check (dry run), a real import and a past batch.

import { html } from '../../ui/html.js';
import { num, plural } from './words.js';

const n = (v) => Number(v) || 0;

function figure(label, value, extra = '') {
  return html`
    <div class="stat imp-figure ${extra}">
      <span class="stat-label">${label}</span>
      <span class="stat-value">${num(value)}</span>
    </div>`;
}

// Each reason a row did not become an entry, with its count; only the ones that happened.
// A reason reads on from the count: [count, when one, when more].
function reasons(r) {
  const list = [
    [r.no_date, 'had no date that could be read', 'had no date that could be read'],
    [r.no_amount, 'had no amount (every money column was empty or zero)', 'had no amount (every money column was empty or zero)'],
    [r.payouts, 'was a payout or transfer, which only moves money between your own accounts',
      'were payouts or transfers, which only move money between your own accounts'],
  ].filter(([count]) => n(count) > 0);
  const leftOut = [
    [r.moved, 'moved money between accounts (a transfer, currency conversion, hold or payout)',
      'moved money between accounts (transfers, currency conversions, holds and payouts)'],
    [r.not_final, 'was still pending, or was refused or never completed', 'were still pending, or were refused or never completed'],
    [r.repeats, 'was a repeat listing of a payment already in the file', 'were repeat listings of payments already in the file'],
  ].filter(([count]) => n(count) > 0);
  return { list, leftOut };
}

function reasonList(items) {
  return html`<ul class="imp-reasons">${items.map(([count, one, many]) => html`
    <li><strong>${num(count)}</strong> ${n(count) === 1 ? one : many}</li>`)}</ul>`;
}

function yearsView(years) {
  const entries = Object.entries(years || {});
  if (!entries.length) return '';
  return html`
    <div class="imp-years">
      <h3 class="imp-sub">Entries by financial year</h3>
      <ul class="imp-year-list">
        ${entries.map(([label, count]) => html`<li><span>${label}</span><strong>${plural(count, 'entry', 'entries')}</strong></li>`)}
      </ul>
    </div>`;
}

/**
 * r: the import result; dryRun: a check, nothing written; compact: inside a dialog.
 */
export function resultBody(r, { dryRun = false } = {}) {
  const { list, leftOut } = reasons(r);
  const problems = Array.isArray(r.problems) ? r.problems : [];
  return html`
    <div class="imp-figures">
      ${figure(dryRun ? 'Entries to add' : 'Entries added', r.imported, 'imp-figure-main')}
      ${figure(dryRun ? 'Fee lines to add' : 'Fee lines added', r.fees)}
      ${!dryRun && figure('Already in your books', r.duplicates)}
      ${figure('Rows skipped', r.skipped)}
      ${n(r.failed) > 0 && figure('Rows that failed', r.failed, 'imp-figure-bad')}
      ${figure('Rows read', r.rows_total)}
    </div>
    ${!dryRun && n(r.duplicates) > 0 && html`
      <p class="muted">${plural(r.duplicates, 'line was', 'lines were')} already in your books from an earlier import or entry, so ${n(r.duplicates) === 1 ? 'it was' : 'they were'} not added twice.</p>`}
    ${list.length > 0 && html`
      <div>
        <h3 class="imp-sub">Skipped rows</h3>
        ${reasonList(list)}
      </div>`}
    ${leftOut.length > 0 && html`
      <div>
        <h3 class="imp-sub">Left out on purpose</h3>
        ${reasonList(leftOut)}
      </div>`}
    ${n(r.auto_categorised) > 0 && html`
      <p>${plural(r.auto_categorised, 'line was', 'lines were')} given a category by your rules.</p>`}
    ${r.direction_note && html`<p>${r.direction_note}</p>`}
    ${!dryRun && yearsView(r.years)}
    ${problems.length > 0 && html`
      <div>
        <h3 class="imp-sub">Problems</h3>
        <ul class="imp-problems">${problems.map((p) => html`<li>${p}</li>`)}</ul>
      </div>`}`;
}

export function checkView(r) {
  const nothing = n(r.imported) === 0 && n(r.fees) === 0;
  return html`
    <section class="callout ${nothing ? 'callout-warn' : 'callout-ok'} imp-result" aria-labelledby="imp-check-title" tabindex="-1" data-result-box>
      <h2 class="callout-title" id="imp-check-title">${nothing ? 'This check found nothing to add' : 'Check done: nothing has been written yet'}</h2>
      ${resultBody(r, { dryRun: true })}
      <p class="muted small">A check does not look for entries already in your books, so rows you imported before are counted here too.
        The import itself leaves them out.</p>
    </section>`;
}

export function importedView(r) {
  const added = n(r.imported) + n(r.fees);
  const bad = n(r.failed) > 0;
  return html`
    <section class="callout ${bad ? 'callout-warn' : 'callout-ok'} imp-result" aria-labelledby="imp-done-title" tabindex="-1" data-result-box>
      <h2 class="callout-title" id="imp-done-title">${added
        ? `Imported: ${plural(added, 'line', 'lines')} added to your books`
        : 'Imported, but nothing new was added'}</h2>
      ${resultBody(r)}
      <div class="row imp-result-actions">
        <a class="btn btn-sm" href="#/entries?source=csv&amp;status=needs_review">See imported entries that need a look</a>
        ${r.batch_id !== undefined && r.batch_id !== null && html`
          <button type="button" class="btn btn-sm btn-danger" data-undo="${r.batch_id}">Undo this import…</button>`}
      </div>
    </section>`;
}
