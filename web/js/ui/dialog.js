// Modal dialogs.
//   openDialog({title, body, actions})  shows a dialog; resolves to the value of the action
//                                       chosen, or null when cancelled (Esc, or a cancel action)
//   confirmDialog({title, message, confirmLabel, cancelLabel, danger})  resolves true or false
// Keyboard: Esc cancels, Tab and Shift+Tab stay inside the dialog, focus returns to where it
// was when the dialog closes. `body` is a fragment from html``; `actions` is a list of
// {label, value, kind: 'primary'|'danger'|'' , autofocus}. The head and the buttons stay in
// view on any screen; a long body scrolls between them (css/forms.css).

import { html, render } from './html.js';

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), '
  + 'select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

let counter = 0;

function trapFocus(dialog, event) {
  const items = [...dialog.querySelectorAll(FOCUSABLE)].filter((el) => el.offsetParent !== null);
  if (!items.length) { event.preventDefault(); return; }
  const first = items[0];
  const last = items[items.length - 1];
  const active = document.activeElement;
  if (event.shiftKey && (active === first || !dialog.contains(active))) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (active === last || !dialog.contains(active))) {
    event.preventDefault();
    first.focus();
  }
}

// Closes and removes a dialog once, puts the focus back where it was before the dialog
// opened, and settles the dialog's promise with the value given.
export function dialogFinisher(dialog, returnTo, resolve) {
  let settled = false;
  return (value) => {
    if (settled) return;
    settled = true;
    if (dialog.open) dialog.close();
    dialog.remove();
    if (returnTo && typeof returnTo.focus === 'function' && document.contains(returnTo)) returnTo.focus();
    resolve(value);
  };
}

export function openDialog({ title, body = '', actions = [{ label: 'OK', value: true, kind: 'primary' }] }) {
  counter += 1;
  const titleId = `dialog-title-${counter}`;
  const bodyId = `dialog-body-${counter}`;
  const dialog = document.createElement('dialog');
  dialog.className = 'dialog';
  dialog.setAttribute('aria-labelledby', titleId);
  dialog.setAttribute('aria-describedby', bodyId);

  render(dialog, html`
    <form method="dialog" class="dialog-frame">
      <div class="dialog-head"><h2 id="${titleId}">${title}</h2></div>
      <div class="dialog-body" id="${bodyId}">${body}</div>
      <div class="dialog-actions">
        ${actions.map((a, i) => html`
          <button type="button" class="btn ${a.kind ? `btn-${a.kind}` : ''}" data-action="${i}">${a.label}</button>`)}
      </div>
    </form>`);

  const returnTo = document.activeElement;
  document.body.append(dialog);

  return new Promise((resolve) => {
    const finish = dialogFinisher(dialog, returnTo, resolve);

    dialog.addEventListener('click', (e) => {
      const button = e.target.closest('[data-action]');
      if (button) finish(actions[Number(button.dataset.action)].value ?? null);
    });
    // Esc: the browser fires `cancel` on a modal dialog; handle it ourselves so the promise settles.
    dialog.addEventListener('cancel', (e) => { e.preventDefault(); finish(null); });
    dialog.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') { e.preventDefault(); finish(null); }
      else if (e.key === 'Tab') trapFocus(dialog, e);
    });
    dialog.addEventListener('submit', (e) => e.preventDefault());

    dialog.showModal();
    const preferred = actions.findIndex((a) => a.autofocus);
    const target = preferred >= 0
      ? dialog.querySelector(`[data-action="${preferred}"]`)
      : dialog.querySelector('.dialog-body').querySelector(FOCUSABLE) || dialog.querySelector('[data-action]');
    if (target) target.focus();
  });
}

export async function confirmDialog({
  title = 'Are you sure?', message = '', confirmLabel = 'OK', cancelLabel = 'Cancel', danger = false,
} = {}) {
  const body = typeof message === 'string' ? html`<p>${message}</p>` : message;
  const value = await openDialog({
    title,
    body,
    actions: [
      // Cancel first in the markup: it gets the focus, so Enter never confirms by accident.
      { label: cancelLabel, value: false, autofocus: true },
      { label: confirmLabel, value: true, kind: danger ? 'danger' : 'primary' },
    ],
  });
  return value === true;
}
