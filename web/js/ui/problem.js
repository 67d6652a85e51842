// The block a screen shows when what it needs could not be fetched: a title, the reason, and
// a button that tries again.
//   showLoadProblem(slot, title, error, retry, {heading, label, primary})
//     replaces what `slot` holds with the block and returns its button; pressing the button
//     calls `retry()`.
//     heading  a page title (h1) drawn above the block, for screens that have nothing else
//     label    the button's text, 'Try again' unless told
//     primary  draw the button as the main one on the screen
// The button is wired here, so a page must not also catch [data-retry] clicks itself.
// When the keyboard was on the button of an earlier block in the same slot (trying again
// failed again), it is put on the new button rather than dropped on the page.

import { html, render } from './html.js';

export function showLoadProblem(slot, title, error, retry, { heading = '', label = 'Try again', primary = false } = {}) {
  const focused = document.activeElement;
  const keepFocus = Boolean(focused && focused.matches('[data-retry]') && slot.contains(focused));
  render(slot, html`
    ${heading && html`<div class="page-head"><h1>${heading}</h1></div>`}
    <div class="callout callout-error" role="alert">
      <div class="callout-title">${title}</div>
      <p>${error && error.message}</p>
      <button type="button" class="btn${primary ? ' btn-primary' : ''}" data-retry>${label}</button>
    </div>`);
  const button = slot.querySelector('[data-retry]');
  button.addEventListener('click', () => { retry(); });
  if (keepFocus) button.focus();
  return button;
}
