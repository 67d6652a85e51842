// The receipt archive matched against the books.
import { html, render } from '../../ui/html.js';

export function mount(container) {
  render(container, html`<h1>Receipt archive</h1><p class="muted">Nothing here yet.</p>`);
}
