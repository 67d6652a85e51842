// Stocktake.

import { html, render } from '../../ui/html.js';

export function mount(container) {
  render(container, html`<div class="page-head"><div><h1>Stocktake</h1></div></div>`);
}
