// The year's summary as GET /api/sales-tax sends it: tax charged on sales, tax paid on
// purchases, the difference and the entries that carry tax, the registration as set up, and
// the service's own note. When the business is not registered and nothing carries tax, the
// card is the empty state: the note and the way to Set-up.
//   summaryCard(s) -> the card

import { html } from '../../ui/html.js';
import { formatMoney } from '../../ui/money.js';
import { formatDate, formatPct, formatCount } from '../../ui/format.js';
import { taxWords } from './words.js';

function figure(key, label, value, sub = '') {
  return html`
    <div class="card stat st-figure" data-figure="${key}">
      <h3 class="stat-label">${label}</h3>
      <div class="stat-value">${value}</div>
      ${sub && html`<div class="st-sub muted">${sub}</div>`}
    </div>`;
}

function differenceWords(cents) {
  if (cents > 0) return 'More charged than paid';
  if (cents < 0) return 'More paid than charged';
  return 'Charged and paid are the same';
}

function registration(s) {
  if (!s.registered) return 'Not registered.';
  const from = s.registered_from ? ` from ${formatDate(s.registered_from)}` : '';
  return `Registered${from}, at ${formatPct(s.rate_pct)}.`;
}

const setupLink = (label) => html`<a class="btn btn-sm" href="#/setup">${label}</a>`;

export function summaryCard(s) {
  const { title, lower } = taxWords(s.name);
  const withTax = Number(s.entries_with_tax) || 0;
  if (!s.registered && !withTax) {
    return html`
      <section class="card st-empty" data-summary aria-labelledby="st-summary-title">
        <h2 id="st-summary-title">${title} in ${s.fy}</h2>
        <p data-note>${s.note}</p>
        <p class="muted">Set-up asks whether you are registered, the rate and the first day of registration.
          From then on each entry in a category that carries ${lower} has it worked out as the entry is added.</p>
        <a class="btn btn-primary" href="#/setup">Go to Set-up</a>
      </section>`;
  }
  const difference = Number(s.difference_cents) || 0;
  return html`
    <section class="card report-section st-summary" data-summary aria-labelledby="st-summary-title">
      <div class="card-head">
        <div>
          <h2 id="st-summary-title">${title} in ${s.fy}</h2>
          <p class="muted st-registration">${registration(s)}</p>
        </div>
        ${setupLink('Change in Set-up')}
      </div>
      <div class="st-figures">
        ${figure('charged', `${title} charged on sales`, formatMoney(s.charged_on_sales_cents))}
        ${figure('paid', `${title} paid on purchases`, formatMoney(s.paid_on_purchases_cents))}
        ${figure('difference', 'Difference', formatMoney(difference), differenceWords(difference))}
        ${figure('entries', `Entries with ${lower}`, formatCount(withTax))}
      </div>
      <div class="callout ${s.registered ? '' : 'callout-warn'} st-note" data-note>${s.note}</div>
      ${s.registered && !withTax && html`
        <p class="st-hint" data-hint>No entry in ${s.fy} carries ${lower} yet. It is worked out when an entry is
          added in a category that carries ${lower}, dated on or after the first day of registration.
          <a href="#/entries">Add an entry</a> or <a href="#/import">import a statement</a>.</p>`}
    </section>`;
}
