// The bulk re-file panel: runs the rules again over many entries at once. The person picks
// the options, sees a preview of exactly what would move (nothing is changed yet), and only
// then presses "Apply these changes" to do it for real.
//   recategorisePanel(root, {onChanged}) -> {}; onChanged() is called after a real run.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { busyButton } from '../../ui/busy.js';
import { count } from './words.js';

// The years the books hold, newest first; an empty list when they cannot be read, and
// the year is then typed in.
async function knownYears() {
  try {
    const reply = await api.get('/stats/years', { include_archived: true });
    const years = (reply && reply.years ? reply.years : []).map((y) => y.fy).filter(Boolean);
    return [...new Set(years)].sort().reverse();
  } catch {
    return [];
  }
}

function yearField(years) {
  if (!years.length) {
    return html`
      <div class="field">
        <label for="rc-fy">Year</label>
        <input id="rc-fy" name="fy" type="text" class="input" placeholder="Every year" autocomplete="off"
          aria-describedby="rc-fy-hint">
        <span class="hint" id="rc-fy-hint">A year as the books label it, such as 2025-26. Leave empty for every year.</span>
      </div>`;
  }
  return html`
    <div class="field">
      <label for="rc-fy">Year</label>
      <select id="rc-fy" name="fy" class="select">
        <option value="">Every year</option>
        ${years.map((fy) => html`<option value="${fy}">${fy}</option>`)}
      </select>
    </div>`;
}

function formView(years) {
  return html`
    <section class="stack" aria-labelledby="rc-title">
      <div class="card-head rl-head">
        <div>
          <h2 id="rc-title">Re-file entries in bulk</h2>
          <p class="muted rl-lead">Runs your rules again over entries already in the books, for example after
            adding rules for purchases that an import left in a broad category. You see what would change
            before anything is changed.</p>
        </div>
      </div>
      <form class="card rc-options" data-options>
        <div class="rc-grid">
          ${yearField(years)}
          <fieldset class="rc-checks">
            <legend class="label">Which entries</legend>
            <label class="check"><input type="checkbox" name="only_flagged">
              Only entries marked as needing review</label>
            <label class="check"><input type="checkbox" name="only_broad" checked>
              Only entries in broad categories (postage, fees, subscriptions, other expenses and the like)</label>
          </fieldset>
        </div>
        <div class="card-foot">
          <button type="submit" class="btn btn-primary" data-preview>Preview the changes</button>
        </div>
      </form>
      <div data-report aria-live="polite"></div>
    </section>`;
}

function movesTable(moves, realRun) {
  const rows = Object.entries(moves || {});
  if (!rows.length) return '';
  return html`
    <div class="table-wrap">
      <table class="table rc-moves">
        <caption class="visually-hidden">Entries by the category they ${realRun ? 'moved' : 'would move'} to</caption>
        <thead><tr>
          <th scope="col">${realRun ? 'Moved to' : 'Would move to'}</th>
          <th scope="col" class="num">Entries</th>
        </tr></thead>
        <tbody>${rows.map(([name, n]) => html`
          <tr><td>${name}</td><td class="num">${(Number(n) || 0).toLocaleString()}</td></tr>`)}</tbody>
      </table>
    </div>`;
}

function figures(report, realRun) {
  return html`
    <div class="rc-figures">
      <div class="stat"><span class="stat-label">Entries looked at</span>
        <span class="stat-value">${(Number(report.considered) || 0).toLocaleString()}</span></div>
      <div class="stat"><span class="stat-label">${realRun ? 'Changed' : 'Would change'}</span>
        <span class="stat-value">${(Number(report.changed) || 0).toLocaleString()}</span></div>
      <div class="stat"><span class="stat-label">Left as they are</span>
        <span class="stat-value">${(Number(report.unchanged) || 0).toLocaleString()}</span></div>
    </div>`;
}

function previewView(report, stale) {
  const changed = Number(report.changed) || 0;
  return html`
    <div class="card stack">
      <div class="card-head"><h3>Preview — nothing has been changed yet</h3></div>
      ${figures(report, false)}
      ${movesTable(report.moves, false)}
      ${report.direction_note && html`<div class="callout callout-warn" role="status"><p>${report.direction_note}</p></div>`}
      ${!changed && html`<p class="muted">No rule would file any of these entries somewhere new.</p>`}
      ${stale && html`
        <div class="callout callout-warn" role="status">
          <p>The options have changed since this preview. Preview again before applying.</p>
        </div>`}
      ${changed > 0 && !stale && html`
        <div class="card-foot">
          <button type="button" class="btn btn-primary" data-apply>Apply these changes</button>
          <span class="muted rc-note">${count(changed, 'entry', 'entries')} will be filed under a new category.</span>
        </div>`}
    </div>`;
}

function doneView(report) {
  const changed = Number(report.changed) || 0;
  return html`
    <div class="card stack">
      <div class="callout callout-ok" role="status">
        <div class="callout-title">Done: ${count(changed, 'entry was', 'entries were')} filed under a new category.</div>
        <p>Each change is recorded in the books’ history.</p>
      </div>
      ${figures(report, true)}
      ${movesTable(report.moves, true)}
      ${report.direction_note && html`<p>${report.direction_note}</p>`}
    </div>`;
}

function errorView(title, err) {
  return html`
    <div class="callout callout-error" role="alert">
      <div class="callout-title">${title}</div>
      <p>${err.message}</p>
    </div>`;
}

export async function recategorisePanel(root, { onChanged } = {}) {
  render(root, html`<p class="loading">Loading…</p>`);
  render(root, formView(await knownYears()));

  const form = root.querySelector('[data-options]');
  const reportSlot = root.querySelector('[data-report]');
  let preview = null; // {options, report} of the last dry run

  const readOptions = () => ({
    fy: form.elements.fy.value.trim() || undefined, // left out for every year
    only_flagged: form.elements.only_flagged.checked,
    only_broad: form.elements.only_broad.checked,
  });
  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const options = readOptions();
    await busyButton(form.querySelector('[data-preview]'), async () => {
      try {
        const report = await api.post('/tools/recategorise', { ...options, dry_run: true });
        preview = { options, report };
        render(reportSlot, previewView(report, false));
        const apply = reportSlot.querySelector('[data-apply]');
        if (apply) apply.focus();
      } catch (err) {
        preview = null;
        render(reportSlot, errorView('The preview could not be made', err));
      }
    }, 'Working out what would change…');
  });

  // A preview only stands for the options it was made with.
  const markStale = () => {
    if (preview) render(reportSlot, previewView(preview.report, !same(preview.options, readOptions())));
  };
  form.addEventListener('change', markStale);
  form.addEventListener('input', markStale);

  reportSlot.addEventListener('click', async (e) => {
    const button = e.target.closest('[data-apply]');
    if (!button || !preview) return;
    const { options } = preview;
    await busyButton(button, async () => {
      try {
        const report = await api.post('/tools/recategorise', { ...options, dry_run: false });
        preview = null;
        render(reportSlot, doneView(report));
        if (onChanged) onChanged(report);
      } catch (err) {
        // Entries re-filed before the failure stay re-filed, so the old preview no longer holds.
        preview = null;
        render(reportSlot, html`
          ${errorView('The changes were not all applied', err)}
          <p class="muted">Some entries may already have moved. Preview again to see what is left.</p>`);
      }
    }, 'Filing the entries…');
  });

  return {};
}
