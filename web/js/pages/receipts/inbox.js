// The watched inbox folders: checking them now, and the copies left behind in them.
//   inboxView()               the card's markup
//   wireInbox(root, {onScanned})  wires it; onScanned(result) runs after a check that added
//                             receipts. Returns {refresh()} to list the left-behind copies again.
// A copy is left in an inbox when the same content was already filed; it can be removed here,
// after a confirmation, and only such exact copies are ever removed (the server checks each
// file's content again before it deletes it).

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { busyButton } from '../../ui/busy.js';
import { confirmDialog } from '../../ui/dialog.js';
import { toast, toastError } from '../../ui/toast.js';
import { plural } from '../../ui/format.js';

export function inboxView() {
  return html`
    <section class="card rc-inbox" aria-labelledby="rc-inbox-title">
      <div class="card-head"><h2 id="rc-inbox-title">Inbox folders</h2></div>
      <p class="muted">Files saved into a Receipts Inbox folder are filed when the folders are checked, and wait above like any other.</p>
      <p><button type="button" class="btn" data-scan>Check the inbox folders</button></p>
      <div data-scan-result aria-live="polite"></div>
      <div data-leftovers></div>
    </section>`;
}

function scanResult(r) {
  const added = Number(r.added) || 0;
  const dup = Number(r.duplicates) || 0;
  const found = Number(r.found) || 0;
  const lines = [];
  if (!found) lines.push('No receipts were waiting in the inbox folders. Nothing changed.');
  else {
    lines.push(`${plural(found, 'file', 'files')} found: ${plural(added, 'new receipt', 'new receipts')} filed for review${dup ? `, ${plural(dup, 'copy of a receipt', 'copies of receipts')} already filed left in place` : ''}. Your books are unchanged until you approve them.`);
  }
  const errors = Array.isArray(r.errors) ? r.errors : [];
  const folders = Array.isArray(r.folders) ? r.folders : [];
  return html`
    <div class="callout ${errors.length ? 'callout-warn' : 'callout-ok'}" role="status">
      ${lines.map((l) => html`<p>${l}</p>`)}
      ${errors.length ? html`<p>These could not be filed:</p><ul>${errors.map((e) => html`<li>${e}</li>`)}</ul>` : ''}
      ${folders.length ? html`<p class="small muted">Folders checked: ${folders.join('; ')}</p>` : ''}
    </div>`;
}

function leftoversView(reply) {
  const files = (reply && reply.files) || [];
  if (!files.length) return '';
  return html`
    <div class="rc-leftovers">
      <h3>Copies left in the inbox</h3>
      <p class="muted">These files are exact copies of receipts already filed, so they were not filed again. Removing them deletes only these copies.</p>
      <ul class="rc-leftover-list">
        ${files.map((f) => html`<li><span class="rc-leftover-name">${f.name}</span> <span class="muted small">in ${f.folder}${f.saved_in ? `; filed as ${f.saved_in}` : '; waiting for review'}</span></li>`)}
      </ul>
      <button type="button" class="btn btn-danger" data-remove-copies>Remove ${plural(files.length, 'copy', 'copies')}…</button>
    </div>`;
}

export function wireInbox(root, { onScanned }) {
  const card = root.querySelector('.rc-inbox');
  let leftovers = null;

  async function refresh() {
    try {
      leftovers = await api.get('/receipts/inbox-leftovers');
      render(card.querySelector('[data-leftovers]'), leftoversView(leftovers));
    } catch (err) {
      render(card.querySelector('[data-leftovers]'), html`<p class="muted small">The copies left in the inbox could not be listed: ${err.message}</p>`);
    }
  }

  async function scan(button) {
    await busyButton(button, async () => {
      try {
        const result = await api.post('/receipts/scan-inbox');
        render(card.querySelector('[data-scan-result]'), scanResult(result || {}));
        if (result && Number(result.added) && onScanned) onScanned(result);
        await refresh();
      } catch (err) {
        render(card.querySelector('[data-scan-result]'), html`<div class="callout callout-error" role="alert"><p>${err.message}</p></div>`);
      }
    }, 'Checking the inbox folders…');
  }

  async function removeCopies(button) {
    const files = (leftovers && leftovers.files) || [];
    if (!files.length) return;
    const sure = await confirmDialog({
      title: `Remove ${plural(files.length, 'copy', 'copies')} from the inbox?`,
      message: html`<p>Each file is checked again first: only exact copies of receipts already filed are deleted. The filed receipts and your books are not touched.</p>`,
      confirmLabel: 'Remove the copies',
      danger: true,
    });
    if (!sure) return;
    await busyButton(button, async () => {
      try {
        const reply = await api.post('/receipts/inbox-remove', { files: files.map((f) => ({ name: f.name, folder: f.folder })) });
        const skipped = Number(reply.skipped) || 0;
        toast(`${plural(Number(reply.removed) || 0, 'copy', 'copies')} removed from the inbox.${skipped ? ` ${plural(skipped, 'file was', 'files were')} left alone because ${skipped === 1 ? 'it' : 'they'} changed or could not be checked.` : ''}`, { kind: skipped ? 'warn' : 'success' });
      } catch (err) {
        toastError(err, 'Nothing was removed');
      }
      await refresh();
    }, 'Removing the copies…');
  }

  card.addEventListener('click', (e) => {
    const b = e.target.closest('button');
    if (!b || b.disabled) return;
    if (b.matches('[data-scan]')) scan(b);
    else if (b.matches('[data-remove-copies]')) removeCopies(b);
  });
  refresh();
  return { refresh };
}
