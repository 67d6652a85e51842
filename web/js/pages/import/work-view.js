// The markup of the import screen once a file is read: the columns card (or, for a file
// the program recognises, what it is and how to get it) and the card that checks and runs
// the import with its options. Pure views; the page keeps the state and wires the events.

import { html } from '../../ui/html.js';
import { optionList } from '../../ui/form.js';
import { DELIMITERS, dateTime, baseName, fieldLabel } from './words.js';
import { needs } from './mapping.js';
import { recognisedView } from './recognised.js';

export function stepTitle(no, text, id) {
  return html`<h2 id="${id}" tabindex="-1"><span class="imp-step-no" aria-hidden="true">${no}</span> ${text}</h2>`;
}

// Where the column choices came from, in a sentence (or two).
export function sourceNoteView(source) {
  if (!source) return '';
  let text;
  if (source.kind === 'remembered') {
    const r = source.remembered || {};
    text = html`Filled in the way you set up ${r.filename ? html`<strong>${baseName(r.filename)}</strong>` : 'a file'}${r.used_at
      ? ` on ${dateTime(r.used_at)}` : ''}, which had the same headings.`;
  } else if (source.kind === 'profile') {
    text = html`Filled in from the profile <strong>${source.name}</strong>.`;
  } else if (source.kind === 'saved') {
    text = html`Saved as the profile <strong>${source.name}</strong>, ready for the next file like this.`;
  } else if (source.kind === 'changed') {
    text = html`Set by you.`;
  } else {
    text = html`Suggested from the column headings. Check each column and change any that are wrong.`;
  }
  const missing = source.missing || [];
  return html`
    <div class="imp-source" role="status">
      <p>${text}${source.kind !== 'suggested' && html`
        <button type="button" class="btn btn-ghost btn-sm imp-reset" data-reset-mapping>Start again from the suggestion</button>`}</p>
      ${missing.length > 0 && html`
        <p class="imp-missing">Not in this file, so left empty:
          ${missing.map((m, i) => html`${i ? ', ' : ''}“${m.heading}” (${fieldLabel(m.field)})`)}.</p>`}
    </div>`;
}

// What the server will still ask for, in plain words, before it is asked.
export function needsView(mapping) {
  const lack = needs(mapping);
  if (!lack.date && !lack.money) {
    return html`<p class="imp-needs is-ready"><span class="badge badge-ok">Ready</span> A date and an amount are chosen.</p>`;
  }
  const parts = [];
  if (lack.date) parts.push('the date column');
  if (lack.money) parts.push('an amount column, or money-out and money-in columns');
  return html`<p class="imp-needs"><span class="badge badge-warn">Still to choose</span> ${parts.join('; and ')}.</p>`;
}

// A workbook whose chosen sheet shows nothing that looks like transactions.
function otherSheetHint(preview) {
  const sheets = Array.isArray(preview.sheets) ? preview.sheets : [];
  const found = preview.suggested && Object.keys(preview.suggested).length > 0;
  if (sheets.length < 2 || found) return '';
  return html`
    <div class="callout callout-warn imp-sheet-hint" role="status">
      <p>Nothing on the sheet “${preview.sheet || sheets[0]}” looks like a list of transactions. If they are on another sheet,
        choose it under “Sheet” above.</p>
    </div>`;
}

export function columnsCard(preview) {
  const known = preview.recognised;
  return html`
    <section class="card imp-step" aria-labelledby="imp-step-cols">
      <div class="card-head">${stepTitle(2, known ? 'What this file is' : 'Match the columns', 'imp-step-cols')}</div>
      ${known
        ? html`
          ${recognisedView(known)}
          <details class="imp-peek">
            <summary>Look at the first rows</summary>
            <div data-table></div>
          </details>`
        : html`
          <p class="muted imp-intro">Tell Ledgerwick what each column holds. You need a date, and either one amount column
            (money in positive, money out negative) or separate money-out (debit) and money-in (credit) columns. Fees and postage in their own
            columns become their own lines.</p>
          ${otherSheetHint(preview)}
          <div data-profiles></div>
          <div data-source-note></div>
          <div data-table></div>
          <div data-needs></div>`}
    </section>`;
}

export function accountOptions(accounts) {
  const active = accounts.filter((a) => a.is_active !== 0 && a.is_active !== false);
  return [{ value: '', label: 'No account' }, ...active.map((a) => ({ value: a.id, label: a.name }))];
}

export function runCard({ preview, accounts, accountProblem, delimiter }) {
  const known = preview.recognised;
  const csv = preview.kind !== 'xlsx';
  return html`
    <section class="card imp-step" aria-labelledby="imp-step-go">
      <div class="card-head">${stepTitle(3, 'Check and import', 'imp-step-go')}</div>
      <h3 class="imp-sub">Dates</h3>
      <div data-dates></div>
      <h3 class="imp-sub">Options</h3>
      <div class="form-grid imp-options">
        <div class="field">
          <label for="imp-account">File every line under</label>
          <select id="imp-account" class="select" data-account aria-describedby="imp-account-hint">${optionList(accountOptions(accounts), '')}</select>
          <div class="hint" id="imp-account-hint">${accountProblem
            ? html`The accounts could not be loaded: ${accountProblem}`
            : 'The bank, card or payment account this file came from.'}</div>
        </div>
        ${csv && html`
          <div class="field">
            <label for="imp-delimiter">Columns separated by</label>
            <select id="imp-delimiter" class="select" data-delimiter aria-describedby="imp-delimiter-hint">${optionList(DELIMITERS, delimiter)}</select>
            <div class="hint" id="imp-delimiter-hint">Worked out from the file; change it only if the columns look wrong.</div>
          </div>`}
        ${!known && html`
          <div class="field">
            <label for="imp-save-as">Save these settings as a profile</label>
            <input id="imp-save-as" class="input" type="text" maxlength="80" data-save-as autocomplete="off"
              placeholder="For example: Everyday account" aria-describedby="imp-save-hint">
            <div class="hint" id="imp-save-hint">Optional. Saved when the import runs, with the same name replacing an older profile.</div>
          </div>`}
        ${!known && html`
          <div class="field field-check imp-invert">
            <label class="check"><input type="checkbox" data-invert aria-describedby="imp-invert-hint"> <span>Flip the signs of the amounts</span></label>
            <div class="hint" id="imp-invert-hint">For files that show spending as positive numbers. Fees and postage are not flipped.</div>
          </div>`}
      </div>
      <div class="imp-actions">
        <button type="button" class="btn" data-check>Check first</button>
        <button type="button" class="btn btn-primary" data-import>Import</button>
        <span class="imp-progress" data-progress role="status" aria-live="polite"></span>
      </div>
      <p class="muted small imp-actions-note">“Check first” reads the whole file and counts what would happen, without writing anything.</p>
      <div data-run-problem></div>
      <div data-result></div>
    </section>`;
}

export function progressView(text) {
  if (!text) return '';
  return html`<span class="spinner" aria-hidden="true"></span> <span>${text}</span>`;
}
