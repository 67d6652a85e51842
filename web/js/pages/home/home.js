// Home: the program's status, from GET /api/health — where the books are, whether the
// documents folder can be reached, where receipts are filed, and how many entries there are;
// and, until set-up is done (GET /api/setup), a pointer to it.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { showLoadProblem } from '../../ui/problem.js';

// A folder path that may wrap after each separator rather than in the middle of a name.
function pathText(text) {
  const parts = String(text ?? '').split(/(?<=[\\/])/);
  return html`<span class="path">${parts.map((part, i) => html`${part}${i < parts.length - 1 ? html`<wbr>` : ''}`)}</span>`;
}

function documentsBadge(available) {
  return available
    ? html`<span class="badge badge-ok">Available</span>`
    : html`<span class="badge badge-warn">Cannot be reached</span>`;
}

function documentsNotice(health) {
  if (health.docs_available) return '';
  return html`
    <div class="callout callout-warn" role="status">
      <div class="callout-title">The documents folder cannot be reached</div>
      <p>Ledgerwick keeps receipts, backups, imports and end-of-year packs in your documents folder,
        and right now it is not there. This usually means it is on a drive that is not plugged in,
        or a network or synced folder that is not connected.</p>
      <p>Your books themselves are safe: they are kept in their own file on this computer
        (${pathText(health.database)}), not in the documents folder.
        Plug the drive back in or reconnect the folder, then press Check again.</p>
    </div>`;
}

// Until set-up is done, a friendly pointer to it.
function setupBanner(setup) {
  if (!setup || setup.complete || (setup.settings && setup.settings.setup_complete === true)) return '';
  return html`
    <div class="callout setup-banner" role="status">
      <div class="callout-title">Let's get your books ready</div>
      <p>A few short questions about your business, your financial year and where your money is.
        ${setup.completed_count} of ${setup.total_count} steps are done.</p>
      <a class="btn btn-primary" href="#/setup">Continue set-up</a>
    </div>`;
}

function statusView(health, setup) {
  return html`
    <div class="page-head">
      <div>
        <h1>Home</h1>
        <p>Ledgerwick is running. Here is where everything is kept.</p>
      </div>
      <button type="button" class="btn" data-refresh>Check again</button>
    </div>
    <div class="stack">
      ${setupBanner(setup)}
      ${documentsNotice(health)}
      <div class="status-grid">
        <section class="card" aria-labelledby="status-where">
          <div class="card-head"><h2 id="status-where">Where things are</h2></div>
          <dl class="facts">
            <dt>Books (database)</dt>
            <dd>${pathText(health.database)}</dd>
            <dt>Documents folder</dt>
            <dd>${documentsBadge(health.docs_available)}</dd>
            <dt>Receipts folder</dt>
            <dd>${pathText(health.receipts_root)}</dd>
          </dl>
        </section>
        <section class="card stat" aria-labelledby="status-entries">
          <h2 id="status-entries" class="stat-label">Entries in the books</h2>
          <div class="stat-value">${(Number(health.transactions) || 0).toLocaleString()}</div>
          ${!Number(health.transactions) && html`<div class="muted">No entries yet.</div>`}
        </section>
      </div>
    </div>`;
}

export function mount(container) {
  let loading = false;

  async function load() {
    if (loading) return;
    loading = true;
    const button = container.querySelector('[data-refresh], [data-retry]');
    if (button) button.disabled = true;
    else render(container, html`<div class="page-head"><h1>Home</h1></div><p class="loading">Checking…</p>`);
    try {
      const [health, setup] = await Promise.all([api.get('/health'), api.get('/setup').catch(() => null)]);
      render(container, statusView(health, setup));
    } catch (err) {
      showLoadProblem(container, "Ledgerwick's status could not be read", err, again,
        { heading: 'Home', label: 'Retry', primary: true });
    } finally {
      loading = false;
    }
  }

  function again() {
    load().then(() => {
      // Keep the keyboard where it was after the screen is redrawn.
      const button = container.querySelector('[data-refresh], [data-retry]');
      if (button) button.focus();
    });
  }

  container.addEventListener('click', (e) => {
    if (e.target.closest('[data-refresh]')) again();
  });

  load();
}
