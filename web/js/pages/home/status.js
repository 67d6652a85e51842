// Home's status pieces, from GET /api/health and GET /api/setup: the set-up banner until set-up
// is done, the notice when the documents folder cannot be reached, and where things are kept.
//   setupBanner(setup), documentsNotice(health), statusCard(health), setupDone(setup)

import { html } from '../../ui/html.js';
import { formatCount } from '../../ui/format.js';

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

export function setupDone(setup) {
  return Boolean(setup && (setup.complete || (setup.settings && setup.settings.setup_complete === true)));
}

export function documentsNotice(health) {
  if (!health || health.docs_available) return '';
  return html`
    <div class="callout callout-warn" role="status">
      <div class="callout-title">The documents folder cannot be reached</div>
      <p>Ledgerwick keeps your backups and imported files in your documents folder,
        and right now it is not there. This usually means it is on a drive that is not plugged in,
        or a network or synced folder that is not connected.</p>
      <p>Your books themselves are safe: they are kept in their own file on this computer
        (${pathText(health.database)}), not in the documents folder.
        Plug the drive back in or reconnect the folder, then press Check again.</p>
      <button type="button" class="btn" data-refresh>Check again</button>
    </div>`;
}

// Until set-up is done, a friendly pointer to it.
export function setupBanner(setup) {
  if (!setup || setupDone(setup)) return '';
  return html`
    <div class="callout setup-banner" role="status">
      <div class="callout-title">Let's get your books ready</div>
      <p>A few short questions about your business, your financial year and where your money is.
        ${setup.completed_count} of ${setup.total_count} steps are done.</p>
      <a class="btn btn-primary" href="#/setup">Continue set-up</a>
    </div>`;
}

export function statusCard(health) {
  if (!health) return '';
  return html`
    <div class="status-grid dash-status">
      <section class="card" aria-labelledby="status-where">
        <div class="card-head">
          <h2 id="status-where">Where things are</h2>
          <button type="button" class="btn btn-sm" data-refresh>Check again</button>
        </div>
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
        <div class="stat-value">${formatCount(health.transactions)}</div>
        ${!Number(health.transactions) && html`<div class="muted">No entries yet.</div>`}
      </section>
    </div>`;
}
