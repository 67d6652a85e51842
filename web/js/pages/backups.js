// Backups: how the backups stand, "Back up now", the list of files that can be restored
// (each can be inspected without touching the books, or restored after an explicit
// confirmation), and taking in a backup file from this computer.
// Every figure comes from the API as it is; refusals show the API's own sentence.

import { api } from '../api.js';
import { html, render } from '../ui/html.js';
import { toast, toastError } from '../ui/toast.js';
import { openDialog, confirmDialog } from '../ui/dialog.js';
import { busyButton } from '../ui/busy.js';
import { createTable } from '../ui/table.js';
import { formatDate, formatDateTime } from '../ui/format.js';

// ---------- Formatting ----------

// "1 Mar 2025, 14:05" for a moment, "1 Mar 2025" for a calendar day.
const dateTime = formatDateTime;
const day = formatDate;

function size(bytes) {
  const n = Number(bytes) || 0;
  if (n < 1024) return `${n.toLocaleString()} bytes`;
  if (n < 1024 * 1024) return `${(n / 1024).toLocaleString(undefined, { maximumFractionDigits: 0 })} KB`;
  if (n < 1024 ** 3) return `${(n / 1024 ** 2).toLocaleString(undefined, { maximumFractionDigits: 1 })} MB`;
  return `${(n / 1024 ** 3).toLocaleString(undefined, { maximumFractionDigits: 2 })} GB`;
}

function sizeKb(kb) {
  return size((Number(kb) || 0) * 1024);
}

const num = (n) => (Number(n) || 0).toLocaleString();
const plural = (n, one, many) => `${num(n)} ${Number(n) === 1 ? one : many}`;

// A file path that may wrap after each separator rather than in the middle of a name.
function pathText(text) {
  const parts = String(text ?? '').split(/(?<=[\\/])/);
  return html`<span class="path">${parts.map((part, i) => html`${part}${i < parts.length - 1 ? html`<wbr>` : ''}`)}</span>`;
}

// ---------- Status ----------

function statusView(s) {
  return html`<div class="stack">
    ${!s.docs_available && html`
      <div class="callout callout-warn" role="status">
        <div class="callout-title">The documents folder cannot be reached</div>
        <p>Backing up now writes a copy on this computer only. Plug in the drive or reconnect the folder
          to have copies kept in ${pathText(s.backup_dir)} as well.</p>
      </div>`}
    <div class="bk-status">
      <section class="card stat" aria-labelledby="bk-last">
        <h2 id="bk-last" class="stat-label">Last backup</h2>
        <div class="stat-value bk-when">${s.last_backup_at ? dateTime(s.last_backup_at) : 'Never'}</div>
        ${!s.last_backup_at && html`<div class="muted">Back up now to keep a copy of your books.</div>`}
      </section>
      <section class="card" aria-labelledby="bk-where">
        <div class="card-head"><h2 id="bk-where">Copies kept</h2></div>
        <dl class="facts">
          <dt>On this computer</dt>
          <dd>${plural(s.local_count, 'backup', 'backups')}${s.local_latest && html`<br><span class="muted">Latest: ${s.local_latest}</span>`}</dd>
          <dt>In your documents folder</dt>
          <dd>
            ${s.docs_available
              ? html`${plural(s.docs_count, 'backup', 'backups')}${s.docs_latest && html`<br><span class="muted">Latest: ${s.docs_latest}</span>`}`
              : html`<span class="badge badge-warn">Cannot be reached</span>`}
          </dd>
          <dt>Documents backups folder</dt>
          <dd>${pathText(s.backup_dir)}</dd>
          <dt>Size of your books</dt>
          <dd>${sizeKb(s.database_size_kb)}</dd>
        </dl>
      </section>
    </div>
  </div>`;
}

function backupResultView(r) {
  const warnings = Array.isArray(r.warnings) ? r.warnings : [];
  return html`
    <div class="callout ${warnings.length ? 'callout-warn' : 'callout-ok'}" role="status">
      <div class="callout-title">${warnings.length ? 'Backed up, with a warning' : 'Backed up'}</div>
      ${warnings.map((w) => html`<p>${w}</p>`)}
      <dl class="facts bk-result">
        <dt>On this computer</dt><dd>${r.local ? pathText(r.local) : html`<span class="muted">Not written</span>`}</dd>
        <dt>In your documents folder</dt><dd>${r.docs ? pathText(r.docs) : html`<span class="muted">Not written</span>`}</dd>
        <dt>Spreadsheet copy</dt><dd>${r.xlsx ? pathText(r.xlsx) : html`<span class="muted">Not written</span>`}</dd>
        ${Number(r.pruned) > 0 && html`<dt>Old backups removed</dt><dd>${num(r.pruned)}</dd>`}
      </dl>
    </div>`;
}

// ---------- The restorable list ----------

const FILE_COLUMNS = [
  { key: 'name', label: 'Name', className: 'bk-name', cardTitle: true },
  { key: 'where', label: 'Where' },
  { key: 'size_bytes', label: 'Size', num: true, cell: (f) => size(f.size_bytes) },
  { key: 'made_at', label: 'Made', cell: (f) => dateTime(f.made_at) },
  {
    key: 'actions',
    label: 'Actions',
    cardLabel: false,
    className: 'col-actions',
    cell: (f) => html`
      <div class="row-actions">
        <button type="button" class="btn btn-sm" data-inspect="${f.path}">Inspect<span class="visually-hidden"> ${f.name}</span></button>
        <button type="button" class="btn btn-sm" data-restore="${f.path}">Restore<span class="visually-hidden"> ${f.name}</span></button>
      </div>`,
  },
];

function inspectionView(x) {
  const years = Object.entries(x.by_year || {});
  return html`
    <dl class="facts bk-inspection">
      <dt>Business</dt><dd>${x.business_name || html`<span class="muted">Not named</span>`}</dd>
      <dt>Entries</dt><dd>${num(x.transactions)}</dd>
      <dt>From</dt><dd>${x.earliest ? day(x.earliest) : html`<span class="muted">No entries</span>`}</dd>
      <dt>To</dt><dd>${x.latest ? day(x.latest) : html`<span class="muted">No entries</span>`}</dd>
      <dt>Receipts</dt><dd>${num(x.receipts)}</dd>
      <dt>Trips</dt><dd>${num(x.trips)}</dd>
      <dt>Size</dt><dd>${size(x.size_bytes)}</dd>
      <dt>Made</dt><dd>${dateTime(x.made_at)}</dd>
    </dl>
    ${years.length > 0 && html`
      <div class="table-wrap bk-years">
        <table class="table table-compact">
          <caption class="visually-hidden">Entries by year</caption>
          <thead><tr><th scope="col">Year</th><th scope="col" class="num">Entries</th></tr></thead>
          <tbody>${years.map(([fy, n]) => html`<tr><td>${fy}</td><td class="num">${num(n)}</td></tr>`)}</tbody>
        </table>
      </div>`}`;
}

// ---------- The page ----------

function pageView() {
  return html`
    <div class="page-head">
      <div>
        <h1>Backups</h1>
        <p>Copies of your books, kept on this computer and in your documents folder.</p>
      </div>
      <button type="button" class="btn btn-primary" data-backup>Back up now</button>
    </div>
    <div class="stack">
      <div data-backup-result></div>
      <div data-status><p class="loading">Checking the backups…</p></div>

      <section class="card" aria-labelledby="bk-list-title">
        <div class="card-head">
          <h2 id="bk-list-title">Backups you can restore</h2>
          <button type="button" class="btn btn-sm" data-reload>Refresh</button>
        </div>
        <p class="muted">Restoring replaces your current books with the ones in the backup. Your current books
          are kept as a safety copy first, listed here as “kept before your last restore”.</p>
        <div class="bk-slot" data-restore-result></div>
        <div class="bk-slot" data-list-problem></div>
        <div data-list></div>
      </section>

      <section class="card" aria-labelledby="bk-add-title">
        <div class="card-head"><h2 id="bk-add-title">Add a backup file from this computer</h2></div>
        <p class="muted">For example a backup from a USB stick or from another computer. It is checked, then
          stored with your other backups so you can inspect or restore it. Your books are not changed.</p>
        <form class="bk-add" data-add-form>
          <div class="field">
            <label for="bk-file">Backup file</label>
            <input id="bk-file" name="file" type="file" accept=".db,.sqlite,.sqlite3,application/x-sqlite3,application/vnd.sqlite3">
          </div>
          <button type="submit" class="btn">Add this file</button>
        </form>
        <div data-add-result></div>
      </section>
    </div>`;
}

function problem(title, err, retry = false) {
  return html`
    <div class="callout callout-error" role="alert">
      <div class="callout-title">${title}</div>
      <p>${err.message}</p>
      ${retry && html`<button type="button" class="btn" data-reload>Try again</button>`}
    </div>`;
}

export function mount(container) {
  render(container, pageView());
  const slot = (name) => container.querySelector(`[data-${name}]`);
  let files = [];
  const fileTable = createTable(slot('list'), {
    columns: FILE_COLUMNS,
    rowKey: (f) => f.path,
    cards: true,
    caption: 'Backups that can be restored, newest first',
    empty: 'Loading the list…',
  });

  async function loadStatus() {
    try {
      render(slot('status'), statusView(await api.get('/backup')));
    } catch (err) {
      render(slot('status'), problem('The backup status could not be read', err, true));
    }
  }

  async function loadList() {
    try {
      const reply = await api.get('/backup/restorable');
      files = Array.isArray(reply) ? reply : reply.files || [];
      render(slot('list-problem'), '');
      fileTable.element.hidden = false;
      fileTable.update({ rows: files, empty: 'No backups yet. Back up now, or add a backup file from this computer.' });
    } catch (err) {
      files = [];
      fileTable.element.hidden = true;
      render(slot('list-problem'), problem('The list of backups could not be read', err, true));
    }
  }

  const reload = () => Promise.all([loadStatus(), loadList()]);

  async function backUp(button) {
    await busyButton(button, async () => {
      try {
        const result = await api.post('/backup');
        render(slot('backup-result'), backupResultView(result));
        await reload();
      } catch (err) {
        render(slot('backup-result'), problem('The backup was not made', err));
      }
    }, 'Backing up your books…');
  }

  async function inspect(file, button) {
    let x;
    try {
      x = await busyButton(button, () => api.get('/backup/inspect', { path: file.path }), 'Checking the backup…');
    } catch (err) {
      toastError(err, `${file.name} could not be inspected`);
      return;
    }
    if (!x) return; // already being checked
    const choice = await openDialog({
      title: file.name,
      body: html`<p class="muted">${file.where}</p>${inspectionView(x)}`,
      actions: [
        { label: 'Close', value: null, autofocus: true },
        { label: 'Restore from this backup…', value: 'restore' },
      ],
    });
    if (choice === 'restore') restore(file, button, x);
  }

  async function restore(file, button, known) {
    // Read what the file holds first, so the confirmation can say what comes back.
    let x = known;
    if (!x) {
      try {
        x = await busyButton(button, () => api.get('/backup/inspect', { path: file.path }), 'Checking the backup…');
      } catch (err) {
        render(slot('restore-result'), problem(`${file.name} cannot be restored`, err));
        return;
      }
      if (!x) return; // already being checked
    }
    const ok = await confirmDialog({
      title: 'Restore your books from this backup?',
      message: html`
        <p>Your current books will be replaced by the ones in <strong>${file.name}</strong>
          (${file.where}, made ${dateTime(file.made_at)}).</p>
        <p>It holds ${plural(x.transactions, 'entry', 'entries')}${x.earliest && x.latest
          ? ` from ${day(x.earliest)} to ${day(x.latest)}` : ''}${x.business_name ? ` for ${x.business_name}` : ''}.</p>
        <p>Before anything is replaced, your current books are kept as a safety copy. It appears in the list
          as “kept before your last restore”, so you can go back to them.</p>`,
      confirmLabel: 'Restore this backup',
      danger: true,
    });
    if (!ok) return;
    try {
      const reply = await busyButton(button,
        () => api.post('/backup/restore', { path: file.path, confirm: true }), 'Restoring your books…');
      if (!reply) return;
      render(slot('restore-result'), html`
        <div class="callout callout-ok" role="status">
          <div class="callout-title">Your books were restored from ${reply.restored_from}</div>
          <p>They hold ${plural(reply.transactions, 'entry', 'entries')}${reply.earliest && reply.latest
            ? `, from ${day(reply.earliest)} to ${day(reply.latest)}` : ''}.</p>
          <p>The books you had before were kept as ${pathText(reply.replaced_copy)}.</p>
        </div>`);
      toast('Your books were restored.', { kind: 'success' });
      await reload();
    } catch (err) {
      render(slot('restore-result'), problem('The restore did not happen', err));
    }
  }

  async function addFile(form) {
    const input = form.elements.file;
    const file = input.files && input.files[0];
    if (!file) {
      render(slot('add-result'), html`
        <div class="callout callout-warn" role="alert"><p>Choose a backup file first.</p></div>`);
      input.focus();
      return;
    }
    const data = new FormData();
    data.append('file', file, file.name);
    if (Number.isFinite(file.lastModified)) data.append('modified_ms', String(file.lastModified));
    await busyButton(form.querySelector('[type="submit"]'), async () => {
      try {
        const reply = await api.upload('/backup/add-file', data);
        render(slot('add-result'), html`
          <div class="callout callout-ok" role="status">
            <div class="callout-title">Added ${reply.from || file.name}</div>
            <p>Stored as <strong>${reply.name}</strong>, with ${plural(reply.transactions, 'entry', 'entries')}.
              It is now in the list of backups you can restore.</p>
          </div>`);
        form.reset();
        await loadList();
      } catch (err) {
        render(slot('add-result'), problem(`${file.name} was not added`, err));
      }
    }, 'Checking and storing the file…');
  }

  container.addEventListener('click', (e) => {
    const button = e.target.closest('button');
    if (!button) return;
    if (button.matches('[data-backup]')) backUp(button);
    else if (button.matches('[data-reload]')) {
      busyButton(button, reload, 'Refreshing…').catch(toastError);
    } else if (button.dataset.inspect !== undefined) {
      const file = files.find((f) => f.path === button.dataset.inspect);
      if (file) inspect(file, button);
    } else if (button.dataset.restore !== undefined) {
      const file = files.find((f) => f.path === button.dataset.restore);
      if (file) restore(file, button);
    }
  });

  slot('add-form').addEventListener('submit', (e) => {
    e.preventDefault();
    addFile(e.currentTarget);
  });

  reload();
}
