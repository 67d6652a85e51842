// Facts about where things are and who can reach the program, from the computed values of
// GET /api/settings: `_paths`, `_network` and `_credentials` (only whether keys are set).
//   documentsView(paths)   the documents folder, whether it can be reached, and its folders
//   documentsNotes(paths)  what to do when it cannot be reached, and what can be changed
//   pathsView(paths)       every place the program keeps something
//   networkView(network)   the address and whether only this computer can reach it
//   keysView(credentials)  which services have their keys set

import { html } from '../../ui/html.js';
import { pathText } from './shared.js';

function reachBadge(available) {
  return available
    ? html`<span class="badge badge-ok">Available</span>`
    : html`<span class="badge badge-warn">Cannot be reached</span>`;
}

// What to do when the documents folder is missing, and what can be changed about it.
export function documentsNotes(paths = {}) {
  return html`
    ${paths.docs_available ? '' : html`
      <div class="callout callout-warn settings-after" role="status">
        <div class="callout-title">The documents folder cannot be reached</div>
        <p>It may be on a drive that is not plugged in, or a network or synced folder that is not connected.
          Once it is connected again, Ledgerwick finds it by itself. Your books are safe: they are kept in their own file, not in this folder.</p>
      </div>`}
    <p class="muted small settings-after">For now Ledgerwick keeps your documents in this folder.
      Choosing a different folder will come in a later version.</p>`;
}

export function documentsView(paths = {}) {
  return html`
    <dl class="facts">
      <dt>Documents folder</dt>
      <dd>${pathText(paths.docs_root)} <div>${reachBadge(paths.docs_available)}</div></dd>
      <dt>Receipts</dt>
      <dd>${pathText(paths.receipts_root)}</dd>
      <dt>Imports</dt>
      <dd>${pathText(paths.registers_root)}</dd>
      <dt>Backups</dt>
      <dd>${pathText(paths.backup_dir)}</dd>
    </dl>
    ${documentsNotes(paths)}`;
}

export function pathsView(paths = {}) {
  return html`
    <dl class="facts">
      <dt>Books (database)</dt>
      <dd>${pathText(paths.database)}</dd>
      <dt>Documents folder</dt>
      <dd>${pathText(paths.docs_root)} <div>${reachBadge(paths.docs_available)}</div></dd>
      <dt>Receipts</dt>
      <dd>${pathText(paths.receipts_root)}</dd>
      <dt>Imports</dt>
      <dd>${pathText(paths.registers_root)}</dd>
      <dt>Backups</dt>
      <dd>${pathText(paths.backup_dir)}</dd>
      <dt>Receipts inbox on this computer</dt>
      <dd>${pathText(paths.local_inbox)}</dd>
    </dl>`;
}

export function networkView(network = {}) {
  const address = `http://${String(network.host ?? '').includes(':') ? `[${network.host}]` : network.host}:${network.port}/`;
  return html`
    <dl class="facts">
      <dt>Address</dt>
      <dd><span class="mono">${address}</span></dd>
      <dt>Who can reach it</dt>
      <dd>${network.local_only
        ? html`<span class="badge badge-ok">Only this computer</span>`
        : html`<span class="badge badge-warn">Other devices on your network too</span>`}</dd>
    </dl>`;
}

const SERVICES = [
  { key: 'bricklink', label: 'BrickLink' },
  { key: 'brickowl', label: 'Brick Owl' },
  { key: 'stripe', label: 'Stripe' },
  { key: 'paypal', label: 'PayPal' },
  { key: 'square', label: 'Square' },
  { key: 'anthropic', label: 'Receipt reading (Anthropic)' },
];

export function keysView(credentials = {}) {
  const known = SERVICES.filter((s) => s.key in credentials);
  const others = Object.keys(credentials).filter((k) => !SERVICES.some((s) => s.key === k))
    .map((k) => ({ key: k, label: k }));
  return html`
    <ul class="keys-list">
      ${[...known, ...others].map((s) => html`
        <li>
          <span>${s.label}</span>
          ${credentials[s.key] === true
            ? html`<span class="badge badge-ok">Keys set</span>`
            : html`<span class="badge">Not set</span>`}
        </li>`)}
    </ul>
    <p class="muted small">Keys are kept in a file beside the program's own settings, never in your books or in a backup.
      Ledgerwick only ever shows whether a key is set, never the key itself.</p>`;
}
