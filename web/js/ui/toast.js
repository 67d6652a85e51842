// Short messages in the corner of the screen.
//   toast(message, {kind: 'info'|'success'|'warn'|'error', title, timeout, action})
//     action: {label, run: async () => …, busyLabel}  one button beside the message; pressing it
//     runs `run` (the message stays while it runs) and then closes the message.
//     Answers a function that closes the message.
//   toastError(error, title)  shows an error's own sentence (an ApiError's is the API's)
// Errors stay until closed; other kinds fade after a few seconds, and hovering or focusing a
// message holds it. At most three show at once: older ones fold into a "+N more" button that
// opens the whole stack, and come back into view as newer ones go. Escape closes the message
// the keyboard is in. A message never takes the focus by itself; when it closes with the focus
// inside it, the focus goes back to where it came from.
// Safe to call before the page has a toast region: one is made on first use.

import { html, render } from './html.js';
import { busyButton } from './busy.js';

const TIMEOUTS = { info: 5000, success: 4000, warn: 8000, error: 0 };
const MAX_SHOWN = 3;

let expanded = false;
let seq = 0;

function region() {
  let el = document.getElementById('toasts');
  if (!el) {
    el = document.createElement('div');
    el.id = 'toasts';
    el.className = 'toast-region';
    document.body.append(el);
  }
  if (!el.querySelector(':scope > .toast-more')) {
    const more = document.createElement('button');
    more.type = 'button';
    more.className = 'toast-more';
    more.hidden = true;
    more.setAttribute('aria-expanded', 'false');
    more.setAttribute('aria-controls', 'toasts');
    more.addEventListener('click', () => {
      expanded = !expanded;
      arrange(el);
      more.focus();
    });
    el.prepend(more);
  }
  return el;
}

// Shows the newest three (or all of them while the stack is opened) and says how many wait.
function arrange(el) {
  const all = [...el.querySelectorAll(':scope > .toast')];
  const more = el.querySelector(':scope > .toast-more');
  const folded = Math.max(0, all.length - MAX_SHOWN);
  if (!folded) expanded = false;
  all.forEach((t, i) => { t.hidden = !expanded && i < folded; });
  el.classList.toggle('is-expanded', expanded);
  if (more) {
    more.hidden = folded === 0;
    more.setAttribute('aria-expanded', expanded ? 'true' : 'false');
    more.textContent = expanded ? 'Show only the newest' : `+${folded} more ${folded === 1 ? 'message' : 'messages'}`;
  }
}

export function toast(message, { kind = 'info', title = '', timeout, action = null } = {}) {
  const el = document.createElement('div');
  el.className = `toast toast-${kind}`;
  // Errors interrupt a screen reader; the rest wait their turn.
  el.setAttribute('role', kind === 'error' ? 'alert' : 'status');
  seq += 1;
  const textId = `toast-text-${seq}`;
  render(el, html`
    <div class="toast-body">
      ${title && html`<div class="toast-title">${title}</div>`}
      <div class="toast-text" id="${textId}">${message}</div>
    </div>
    ${action && html`<button type="button" class="btn btn-sm toast-action" aria-describedby="${textId}">${action.label}</button>`}
    <button type="button" class="toast-close" aria-label="Close message">&times;</button>`);

  const home = region();
  let timer = 0;
  let closed = false;
  let running = false;
  let cameFrom = null;

  const close = () => {
    if (closed) return;
    closed = true;
    clearTimeout(timer);
    const hadFocus = el.contains(document.activeElement);
    el.remove();
    arrange(home);
    if (hadFocus && cameFrom && cameFrom.isConnected) cameFrom.focus();
  };
  el.querySelector('.toast-close').addEventListener('click', close);
  el.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    e.stopPropagation(); // the message closes, not the dialog or screen behind it
    close();
  });
  el.addEventListener('focusin', (e) => {
    if (!cameFrom && e.relatedTarget && !el.contains(e.relatedTarget)) cameFrom = e.relatedTarget;
  });

  if (action) {
    const button = el.querySelector('.toast-action');
    button.addEventListener('click', async () => {
      if (running) return;
      running = true;
      clearTimeout(timer);
      try {
        await busyButton(button, () => action.run(), action.busyLabel || `${action.label}…`);
      } catch (err) {
        toastError(err);
      } finally {
        running = false;
        close();
      }
    });
  }

  const wait = timeout ?? TIMEOUTS[kind] ?? 5000;
  if (wait > 0) {
    const arm = () => {
      clearTimeout(timer);
      if (!running && !closed) timer = setTimeout(close, wait);
    };
    // Hovering or focusing a message keeps it on screen.
    el.addEventListener('mouseenter', () => clearTimeout(timer));
    el.addEventListener('mouseleave', () => { if (!el.contains(document.activeElement)) arm(); });
    el.addEventListener('focusin', () => clearTimeout(timer));
    el.addEventListener('focusout', (e) => { if (!el.contains(e.relatedTarget) && !el.matches(':hover')) arm(); });
    arm();
  }
  home.append(el);
  arrange(home);
  return close;
}

export function toastError(error, title = '') {
  const message = (error && error.message) || String(error || 'Something went wrong.');
  return toast(message, { kind: 'error', title });
}
