// Import: bring a bank, card or payment-service export (CSV or xlsx) into the books.
// The file is read first (POST /api/import/csv/preview): its first rows, the heading row the
// server found, a suggested column mapping (or the one remembered for files with these
// headings), the verdict on how its dates are written, and, for an eBay or PayPal export,
// what it is. The person matches the columns, picks the account and options, checks first
// (a dry run that writes nothing) and imports (POST /api/import/csv). Past imports are
// listed below with an Undo each. Every figure and refusal is the server's.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { toast } from '../../ui/toast.js';
import { startBusy } from '../../ui/busy.js';
import { optionList } from '../../ui/form.js';
import { pickerView, fileBarView, wirePicker } from './picker.js';
import { previewTableView } from './preview-table.js';
import { dateOrderView, initialOrder } from './date-order.js';
import { checkView, importedView } from './result.js';
import { mountBatches } from './batches.js';
import { loadProfiles, profileNames, profileBarView, deleteProfile } from './profiles.js';
import { tidy, cutToHeadings, assign } from './mapping.js';
import { columnsCard, runCard, accountOptions, sourceNoteView, needsView, progressView, stepTitle } from './work-view.js';
import { baseName, plural, problem } from './words.js';

function shell() {
  return html`
    <div class="imp-page">
      <div class="page-head">
        <div>
          <h1>Import</h1>
          <p>Bring entries in from a bank, card or payment-service export. eBay reports and PayPal activity files are recognised.</p>
        </div>
      </div>
      <div class="stack">
        <section class="card imp-step" aria-labelledby="imp-step-file">
          <div class="card-head">${stepTitle(1, 'Choose a file', 'imp-step-file')}</div>
          <div data-filebar></div>
          <div data-picker>${pickerView()}</div>
          <div data-preview-problem></div>
        </section>
        <div class="stack imp-work" data-work></div>
        <section class="card" aria-labelledby="imp-batches-title">
          <div class="card-head">
            <h2 id="imp-batches-title">Past imports</h2>
            <button type="button" class="btn btn-sm" data-reload-batches>Refresh</button>
          </div>
          <p class="muted">Undo takes every entry of one import back out of your books.</p>
          <div data-batches></div>
        </section>
      </div>
    </div>`;
}

// The heading row's place in the file (0 = the first row); null for an empty file.
function headingRowOf(preview) {
  return Number.isInteger(preview.header_row) ? preview.header_row : null;
}

export function mount(container) {
  render(container, shell());
  const $ = (sel) => container.querySelector(sel);
  const slot = (name) => container.querySelector(`[data-${name}]`);

  let left = false;
  let file = null;            // the File being worked on
  let preview = null;         // the server's reading of it
  let mapping = {};           // field -> heading
  let start = { mapping: {}, source: null }; // what the columns were filled with at first
  let source = null;          // where the current choices came from
  let dateOrder = 'DMY';
  let profiles = {};          // the whole saved-profiles object
  let chosenProfile = '';
  let accounts = [];
  let accountProblem = '';
  let running = false;
  let resultKind = '';        // 'check' or 'import': what the result slot shows
  let previewToken = 0;

  const batches = mountBatches(slot('batches'), { onUndone: undone });

  // ---------- Reading the file ----------

  async function readFile(chosen, { sheet = null, keepFocus = null } = {}) {
    if (running) {
      toast('An import is running. Wait for it to finish before choosing another file.', { kind: 'warn' });
      return;
    }
    previewToken += 1;
    const mine = previewToken;
    render(slot('preview-problem'), '');
    const data = new FormData();
    data.append('file', chosen, chosen.name);
    if (sheet) data.append('sheet', sheet);
    const busy = startBusy(`Reading ${baseName(chosen.name)}…`);
    render(slot('filebar'), html`<p class="imp-reading">${progressView(`Reading ${baseName(chosen.name)}…`)}</p>`);
    try {
      const reply = await api.upload('/import/csv/preview', data);
      if (left || mine !== previewToken) return;
      file = chosen;
      preview = reply;
      begin();
      if (keepFocus) {
        const again = container.querySelector(keepFocus);
        if (again) again.focus();
      } else {
        const heading = $('#imp-step-cols');
        if (heading) heading.focus();
      }
    } catch (err) {
      if (left || mine !== previewToken) return;
      if (sheet && preview && file === chosen) {
        // Another sheet of the same workbook would not do: keep the one that was showing.
        render(slot('filebar'), fileBarView(preview, file));
        render(slot('preview-problem'), problem(`The sheet “${sheet}” could not be used`, err));
        const select = $('[data-sheet]');
        if (select) select.focus();
        return;
      }
      file = null;
      preview = null;
      render(slot('filebar'), '');
      render(slot('picker'), pickerView());
      render(slot('work'), '');
      render(slot('preview-problem'), problem(`${baseName(chosen.name)} could not be read`, err));
    } finally {
      busy.done();
    }
  }

  // A freshly read file: fill the columns from the best source and draw everything.
  function begin() {
    const headers = preview.headers || [];
    const remembered = preview.remembered && preview.remembered.mapping ? preview.remembered : null;
    if (preview.recognised) {
      start = { mapping: tidy(preview.suggested), source: { kind: 'suggested' } };
    } else if (remembered && Object.keys(tidy(remembered.mapping)).length) {
      const cut = cutToHeadings(remembered.mapping, headers);
      start = { mapping: cut.mapping, source: { kind: 'remembered', remembered, missing: cut.missing } };
    } else {
      start = { mapping: tidy(preview.suggested), source: { kind: 'suggested' } };
    }
    mapping = { ...start.mapping };
    source = start.source;
    chosenProfile = '';
    dateOrder = initialOrder(preview.date_order, preview.recognised ? null : remembered);
    resultKind = '';

    render(slot('filebar'), fileBarView(preview, file));
    render(slot('picker'), pickerView({ compact: true }));
    if (!headers.length) {
      render(slot('work'), html`
        <div class="callout callout-warn" role="status" tabindex="-1" id="imp-step-cols">
          <div class="callout-title">This file is empty</div>
          <p>There are no headings or rows in it to import. Check that you exported the right file, then choose it again.</p>
        </div>`);
      return;
    }
    render(slot('work'), html`
      ${columnsCard(preview)}
      ${runCard({ preview, accounts, accountProblem, delimiter: preview.delimiter || ',' })}`);
    drawColumns();
    drawDates();
    if (!preview.recognised && remembered) takeProfileOf(remembered);
  }

  // The remembered layout keeps only the columns; when it is a saved profile's mapping (the
  // run that saved the profile also remembered the layout), that profile is taken as well, so
  // its account, separator and sign choice come back with it.
  async function takeProfileOf(remembered) {
    const shown = preview;
    const key = (m) => JSON.stringify(Object.entries(tidy(m)).sort());
    const wanted = key(remembered.mapping);
    const names = Array.isArray(preview.profiles) ? preview.profiles : [];
    if (names.some((n) => !profiles[n])) await refreshProfiles();
    if (left || shown !== preview || chosenProfile) return;
    const headers = preview.headers || [];
    const name = names.find((n) => {
      const p = profiles[n];
      return p && p.mapping && key(p.mapping) === wanted && !cutToHeadings(p.mapping, headers).missing.length;
    });
    if (name) await useProfile(name);
  }

  // ---------- Columns ----------

  function drawColumns() {
    if (!preview) return;
    const focusId = document.activeElement && container.contains(document.activeElement) ? document.activeElement.id : '';
    if (!preview.recognised) {
      render(slot('profiles'), profileBarView({ names: profileNames(profiles, preview.profiles), chosen: chosenProfile }));
      render(slot('source-note'), sourceNoteView(source));
      render(slot('needs'), needsView(mapping));
    }
    render(slot('table'), previewTableView({
      headers: preview.headers || [],
      rows: preview.rows || [],
      mapping,
      headerRow: headingRowOf(preview),
      readOnly: Boolean(preview.recognised),
    }));
    if (focusId) {
      const again = container.querySelector(`#${CSS.escape(focusId)}`);
      if (again && again !== document.activeElement) again.focus();
    }
  }

  function drawDates() {
    if (!preview) return;
    const suggested = preview.suggested || {};
    render(slot('dates'), dateOrderView({
      verdict: preview.date_order,
      choice: dateOrder,
      analysed: suggested.date || '',
      chosen: mapping.date || '',
      remembered: preview.recognised ? null : preview.remembered,
    }));
  }

  function changeColumn(index, field) {
    mapping = assign(mapping, preview.headers || [], index, field);
    source = { kind: 'changed' };
    drawColumns();
    drawDates();
  }

  function resetColumns() {
    mapping = tidy(preview.suggested);
    source = { kind: 'suggested' };
    chosenProfile = '';
    drawColumns();
    drawDates();
    const first = container.querySelector('[data-map-col]:not([disabled])');
    if (first) first.focus();
  }

  // ---------- Profiles ----------

  async function refreshProfiles() {
    try {
      profiles = await loadProfiles();
    } catch {
      profiles = profiles || {}; // the names from the preview still show
    }
  }

  function setControl(sel, value) {
    const el = $(sel);
    if (!el) return;
    if (el.type === 'checkbox') el.checked = Boolean(value);
    else el.value = value;
  }

  async function useProfile(name) {
    chosenProfile = name;
    if (!name) {
      mapping = { ...start.mapping };
      source = start.source;
    } else {
      if (!profiles[name]) await refreshProfiles();
      const p = profiles[name];
      if (!p) {
        toast(`The profile “${name}” could not be found. It may have been deleted.`, { kind: 'warn' });
        chosenProfile = '';
      } else {
        const cut = cutToHeadings(p.mapping, preview.headers || []);
        mapping = cut.mapping;
        source = { kind: 'profile', name, missing: cut.missing };
        if (p.delimiter && preview.kind !== 'xlsx') setControl('[data-delimiter]', p.delimiter);
        const known = accounts.some((a) => String(a.id) === String(p.account_id));
        setControl('[data-account]', known ? String(p.account_id) : '');
        setControl('[data-invert]', p.invert === true);
      }
    }
    drawColumns();
    drawDates();
  }

  async function removeProfile() {
    const name = chosenProfile;
    if (!name) return;
    try {
      const remaining = await deleteProfile(name);
      if (remaining === null) return;
      profiles = remaining;
      if (preview && Array.isArray(preview.profiles)) preview.profiles = preview.profiles.filter((n) => n !== name);
      chosenProfile = '';
      drawColumns();
      toast(`Profile “${name}” deleted.`, { kind: 'success' });
      const select = $('[data-profile]');
      if (select) select.focus();
    } catch (err) {
      render(slot('source-note'), problem('The profile was not deleted', err));
    }
  }

  // ---------- Running ----------

  function formFor(dryRun) {
    const data = new FormData();
    data.append('file', file, file.name);
    data.append('mapping', JSON.stringify(tidy(mapping)));
    const delimiter = $('[data-delimiter]');
    if (delimiter && delimiter.value) data.append('delimiter', delimiter.value);
    const account = $('[data-account]');
    if (account && account.value) data.append('account_id', account.value);
    const invert = $('[data-invert]');
    data.append('invert', invert && invert.checked ? 'true' : 'false');
    data.append('dry_run', dryRun ? 'true' : 'false');
    const saveAs = $('[data-save-as]');
    if (!dryRun && saveAs && saveAs.value.trim()) data.append('save_as', saveAs.value.trim());
    if (preview.sheet) data.append('sheet', preview.sheet);
    if (dateOrder) data.append('date_order', dateOrder);
    return data;
  }

  function setRunning(on, text = '') {
    running = on;
    for (const b of container.querySelectorAll('[data-check], [data-import]')) {
      b.disabled = on;
      if (on) b.setAttribute('aria-busy', 'true'); else b.removeAttribute('aria-busy');
    }
    const sheet = $('[data-sheet]');
    if (sheet) sheet.disabled = on;
    render(slot('progress'), progressView(text));
  }

  async function run(dryRun) {
    if (running || !file || !preview) return;
    const rows = preview.row_estimate;
    const about = rows !== undefined && rows !== null ? ` about ${plural(rows, 'row', 'rows')}` : '';
    const text = dryRun ? `Checking${about}…` : `Importing${about}…`;
    const saveAs = $('[data-save-as]');
    const savedName = !dryRun && saveAs ? saveAs.value.trim() : '';
    render(slot('run-problem'), '');
    render(slot('result'), '');
    resultKind = '';
    setRunning(true, text);
    const busy = startBusy(`${text.replace(/…$/, '')} from ${baseName(file.name)}…`);
    try {
      const result = await api.upload('/import/csv', formFor(dryRun));
      if (left) return;
      resultKind = dryRun ? 'check' : 'import';
      render(slot('result'), dryRun ? checkView(result) : importedView(result));
      if (!dryRun) {
        const added = (Number(result.imported) || 0) + (Number(result.fees) || 0);
        toast(added ? `Imported ${plural(added, 'line', 'lines')}.` : 'Imported: nothing new to add.', { kind: 'success' });
        batches.load();
        if (savedName) {
          await refreshProfiles();
          chosenProfile = savedName;
          source = { kind: 'saved', name: savedName };
          saveAs.value = '';
          drawColumns();
        }
      }
      const box = slot('result-box');
      if (box) box.focus();
    } catch (err) {
      if (left) return;
      render(slot('run-problem'), problem(dryRun ? 'The check could not be done' : 'Nothing was imported', err));
    } finally {
      busy.done();
      if (!left) setRunning(false);
    }
  }

  // An Undo from the list (or under a fresh result) may take away what the result shows.
  function undone(id, removed) {
    const box = container.querySelector(`[data-result] [data-undo="${CSS.escape(String(id))}"]`);
    if (box && resultKind === 'import') {
      resultKind = '';
      render(slot('result'), html`
        <div class="callout imp-result" role="status">
          <p>That import was undone: ${plural(removed, 'entry', 'entries')} removed from your books. You can import the file again.</p>
        </div>`);
    }
  }

  // A check counts what the settings were at the time; once they change, it no longer applies.
  function settingsChanged() {
    if (resultKind === 'check') {
      resultKind = '';
      render(slot('result'), html`<p class="muted imp-stale">The settings changed since the check. Check again to see the new counts.</p>`);
    }
  }

  // ---------- Events ----------

  container.addEventListener('change', (e) => {
    const t = e.target;
    if (t.matches('[data-map-col]')) { changeColumn(Number(t.dataset.mapCol), t.value); settingsChanged(); }
    else if (t.matches('[data-date-order]')) { dateOrder = t.value; settingsChanged(); }
    else if (t.matches('[data-profile]')) { useProfile(t.value); settingsChanged(); }
    else if (t.matches('[data-sheet]') && file) readFile(file, { sheet: t.value, keepFocus: '[data-sheet]' });
    else if (t.matches('[data-account], [data-delimiter], [data-invert]')) settingsChanged();
  });

  container.addEventListener('click', (e) => {
    const b = e.target.closest('button');
    if (!b || b.disabled) return;
    if (b.matches('[data-check]')) run(true);
    else if (b.matches('[data-import]')) run(false);
    else if (b.matches('[data-reset-mapping]')) { resetColumns(); settingsChanged(); }
    else if (b.matches('[data-delete-profile]')) removeProfile();
    else if (b.matches('[data-reload-batches]')) batches.load();
    else if (b.dataset.undo && b.closest('[data-result]')) batches.undo(b.dataset.undo, b);
  });

  const stopPicker = wirePicker(container, (chosen) => readFile(chosen));

  async function loadAccounts() {
    try {
      const reply = await api.get('/accounts');
      accounts = Array.isArray(reply) ? reply : (reply && reply.rows) || [];
      accountProblem = '';
    } catch (err) {
      accounts = [];
      accountProblem = err.message;
    }
    // A file read before the accounts arrived gets them now.
    const select = left ? null : $('[data-account]');
    if (select) {
      const chosen = select.value;
      render(select, optionList(accountOptions(accounts), chosen));
      const hint = $('#imp-account-hint');
      if (hint && accountProblem) hint.textContent = `The accounts could not be loaded: ${accountProblem}`;
    }
  }

  loadAccounts();
  refreshProfiles();
  batches.load();

  return () => {
    left = true;
    stopPicker();
  };
}

