// Short messages in the corner of the screen.
//   toast(message, {kind: 'info'|'success'|'warn'|'error', title, timeout})
//   toastError(error, title)  shows an error's own sentence (an ApiError's is the API's)
// Errors stay until closed; other kinds fade after a few seconds. Safe to call before the
// page has a toast region: one is made on first use.

import { html, render } from './html.js';

const TIMEOUTS = { info: 5000, success: 4000, warn: 8000, error: 0 };

function region() {
  let el = document.getElementById('toasts');
  if (!el) {
    el = document.createElement('div');
    el.id = 'toasts';
    el.className = 'toast-region';
    document.body.append(el);
  }
  return el;
}

export function toast(message, { kind = 'info', title = '', timeout } = {}) {
  const el = document.createElement('div');
  el.className = `toast toast-${kind}`;
  // Errors interrupt a screen reader; the rest wait their turn.
  el.setAttribute('role', kind === 'error' ? 'alert' : 'status');
  render(el, html`
    <div class="toast-body">
      ${title && html`<div class="toast-title">${title}</div>`}
      <div>${message}</div>
    </div>
    <button type="button" class="toast-close" aria-label="Close message">&times;</button>`);

  let timer = 0;
  const close = () => {
    clearTimeout(timer);
    el.remove();
  };
  el.querySelector('.toast-close').addEventListener('click', close);
  el.addEventListener('keydown', (e) => { if (e.key === 'Escape') close(); });

  const wait = timeout ?? TIMEOUTS[kind] ?? 5000;
  if (wait > 0) {
    const arm = () => { timer = setTimeout(close, wait); };
    // Hovering or focusing a message keeps it on screen.
    el.addEventListener('mouseenter', () => clearTimeout(timer));
    el.addEventListener('mouseleave', arm);
    el.addEventListener('focusin', () => clearTimeout(timer));
    el.addEventListener('focusout', arm);
    arm();
  }
  region().append(el);
  return close;
}

export function toastError(error, title = '') {
  const message = (error && error.message) || String(error || 'Something went wrong.');
  return toast(message, { kind: 'error', title });
}
