// The Receipts screen: files waiting for review, and filing them.
import { html, render } from '../../ui/html.js';

export function mount(container) {
  render(container, html`<h1>Receipts</h1><p class="muted">Nothing here yet.</p>`);
}
