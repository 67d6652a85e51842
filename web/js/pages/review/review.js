// The Review screen: entries that need review, one at a time.
import { html, render } from '../../ui/html.js';

export function mount(container) {
  render(container, html`<h1>Review</h1><p class="muted">Nothing to review yet.</p>`);
}
