// Bringing receipts in: a drop zone that takes many files at once and is also a file picker,
// and one line per file with its own progress and outcome.
//   dropZoneView()                 the zone's markup
//   wireUploads(root, {onFiled})   wires the zone inside `root`; each file is sent on its own
//                                  (POST /api/receipts/upload), two at a time, with its progress
//                                  shown as it goes. onFiled(reply) runs after each file the
//                                  server stored or recognised. Returns stop().
// A file dropped anywhere on the window counts, so a near miss never makes the browser open
// the file in place of the screen.

import { html, raw, render } from '../../ui/html.js';
import { errorMessage } from '../../api.js';
import { fileSize } from '../import/words.js';
import { formatDateTime } from '../../ui/format.js';

const ACCEPT = '.pdf,.png,.jpg,.jpeg,.webp,.gif,.heic,application/pdf,image/png,image/jpeg,image/webp,image/gif,image/heic';
const AT_ONCE = 2;

export function dropZoneView() {
  return html`
    <div class="imp-drop rc-drop" data-drop>
      <input type="file" id="rc-files" class="imp-file-input" accept="${ACCEPT}" multiple data-file-input
        aria-describedby="rc-drop-hint">
      <label for="rc-files" class="imp-drop-label">
        <span class="imp-drop-icon" aria-hidden="true">${raw('&#8679;')}</span>
        <span class="imp-drop-text">
          <strong>Drop receipts here</strong>
          <span class="muted"> or <span class="imp-drop-link">choose files</span></span>
        </span>
      </label>
      <p class="imp-drop-hint muted" id="rc-drop-hint">
        Photos (JPEG, PNG, WebP, GIF, HEIC) or PDFs, as many as you like, up to 40 MB each. Each one
        waits below for you to check it; nothing is written to your books until you approve it.
      </p>
    </div>
    <ul class="rc-uploads" data-uploads aria-label="Files being sent" aria-live="polite"></ul>`;
}

// Sends one file; calls progress(fraction) while it goes; resolves to {status, body}.
function send(file, progress) {
  return new Promise((resolve) => {
    const form = new FormData();
    form.append('file', file, file.name);
    const xhr = new XMLHttpRequest();
    xhr.open('POST', '/api/receipts/upload');
    xhr.setRequestHeader('Accept', 'application/json');
    xhr.upload.addEventListener('progress', (e) => { if (e.lengthComputable) progress(e.loaded / e.total); });
    xhr.addEventListener('load', () => {
      let body = null;
      try { body = JSON.parse(xhr.responseText); } catch { body = null; }
      resolve({ status: xhr.status, body });
    });
    xhr.addEventListener('error', () => resolve({ status: 0, body: null }));
    xhr.addEventListener('abort', () => resolve({ status: 0, body: null }));
    xhr.send(form);
  });
}

// What the line under a file says once the server has answered.
export function outcome(status, body) {
  if (status >= 200 && status < 300 && body && body.receipt) {
    const r = body.receipt;
    if (body.duplicate) {
      const where = r.txn_id ? `already filed against entry #${r.txn_id}` : 'already waiting for review below';
      return {
        kind: 'warn',
        text: `Already here: this is the same file as ${r.original_name || 'one sent before'}${r.added_at ? `, added ${formatDateTime(r.added_at)}` : ''}, ${where}. Nothing new was stored.`,
      };
    }
    const reading = r.ocr_status === 'pending' || r.ocr_status === 'running';
    return {
      kind: 'ok',
      text: reading ? 'Stored. It is being read; it waits below for you to check.'
        : 'Stored. It waits below for you to check; no reader key is set, so type its details yourself.',
    };
  }
  return { kind: 'error', text: errorMessage(status, body) };
}

function lineView(item) {
  const pct = Math.round(item.fraction * 100);
  return html`
    <span class="rc-up-name">${item.file.name}</span>
    <span class="rc-up-size muted">${fileSize(item.file.size)}</span>
    ${item.done
      ? html`<span class="rc-up-result rc-up-${item.kind}" ${raw(item.kind === 'error' ? 'role="alert"' : '')}>${item.text}</span>`
      : html`<progress class="rc-up-bar" max="100" value="${pct}" aria-label="Sending ${item.file.name}"></progress>
        <span class="rc-up-result muted">${item.fraction >= 1 ? 'Filing…' : item.started ? `Sending… ${pct}%` : 'Waiting to send'}</span>`}`;
}

export function wireUploads(root, { onFiled }) {
  const list = () => root.querySelector('[data-uploads]');
  const queue = [];
  let active = 0;
  let stopped = false;

  function paint(item) {
    if (!item.el.isConnected) return;
    render(item.el, lineView(item));
    item.el.className = `rc-up${item.done ? ` is-${item.kind}` : ''}`;
  }

  async function run(item) {
    item.started = true;
    paint(item);
    const { status, body } = await send(item.file, (f) => { item.fraction = f; paint(item); });
    Object.assign(item, { done: true, ...outcome(status, body) });
    paint(item);
    if (!stopped && item.kind !== 'error' && onFiled) onFiled(body);
  }

  function pump() {
    while (active < AT_ONCE && queue.length && !stopped) {
      const item = queue.shift();
      active += 1;
      run(item).finally(() => { active -= 1; pump(); });
    }
  }

  function take(files) {
    const ul = list();
    if (!ul || !files || !files.length) return;
    // Lines of files finished earlier give way to the new ones.
    for (const old of [...ul.children]) if (old.classList.contains('is-ok')) old.remove();
    for (const file of files) {
      const el = document.createElement('li');
      ul.append(el);
      const item = { file, el, fraction: 0, started: false, done: false };
      paint(item);
      queue.push(item);
    }
    pump();
  }

  let depth = 0;
  const zone = () => root.querySelector('[data-drop]');
  const hover = (on) => { const z = zone(); if (z) z.classList.toggle('is-over', on); };
  const carriesFiles = (e) => Boolean(e.dataTransfer) && [...e.dataTransfer.types].includes('Files');

  const onChange = (e) => {
    if (!e.target.matches('[data-file-input]')) return;
    take([...(e.target.files || [])]);
    e.target.value = '';
  };
  const onEnter = (e) => { if (carriesFiles(e)) { depth += 1; hover(true); } };
  const onLeave = (e) => { if (carriesFiles(e)) { depth = Math.max(0, depth - 1); if (!depth) hover(false); } };
  const onOver = (e) => { if (carriesFiles(e)) { e.preventDefault(); e.dataTransfer.dropEffect = 'copy'; } };
  const onDrop = (e) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    depth = 0;
    hover(false);
    take([...(e.dataTransfer.files || [])]);
  };

  root.addEventListener('change', onChange);
  window.addEventListener('dragenter', onEnter);
  window.addEventListener('dragleave', onLeave);
  window.addEventListener('dragover', onOver);
  window.addEventListener('drop', onDrop);
  return () => {
    stopped = true;
    root.removeEventListener('change', onChange);
    window.removeEventListener('dragenter', onEnter);
    window.removeEventListener('dragleave', onLeave);
    window.removeEventListener('dragover', onOver);
    window.removeEventListener('drop', onDrop);
  };
}
