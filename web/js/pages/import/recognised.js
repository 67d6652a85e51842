// A file the program knows (an eBay transaction report, a PayPal activity download): the
// columns are set for it, so in place of the column work this says which export it is, how
// to download it next time, and what the import does with it, in the server's own words.

import { html } from '../../ui/html.js';

export function recognisedView(info) {
  const steps = Array.isArray(info.steps) ? info.steps : [];
  const name = info.name || info.channel || 'this service';
  return html`
    <div class="imp-known">
      <p class="imp-known-lead">
        <span class="badge badge-ok">Recognised</span>
        This is ${/^[aeiou]/i.test(name) ? 'an' : 'a'} ${name} file. Its columns are set up for you, so there is nothing to match.
      </p>
      ${info.caveat && html`
        <div class="callout imp-caveat">
          <div class="callout-title">What the import does with it</div>
          <p>${info.caveat}</p>
        </div>`}
      ${steps.length > 0 && html`
        <details class="imp-steps" open>
          <summary>How to download this file from ${name}</summary>
          <ol>${steps.map((s) => html`<li>${s}</li>`)}</ol>
          ${info.why_no_api && html`<p class="muted small">${info.why_no_api}</p>`}
        </details>`}
    </div>`;
}
