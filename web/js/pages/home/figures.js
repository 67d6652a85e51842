// Home's headline figures for the chosen year, exactly as the dashboard sends them: income,
// cost of goods sold, running costs and profit (with a note when no stock count is known),
// and how far through the year we are.
//   yearFigures(dashboard, progress) -> the row of figure cards, the year's progress last, and
//                                       the stock note under them; `progress` is
//                                       GET /api/year-progress, or null when it could not be read;
//                                       {stockNote: false} leaves the note out

import { html } from '../../ui/html.js';
import { formatMoney, moneyClass } from '../../ui/money.js';
import { formatDate, plural } from '../../ui/format.js';
import { taxNameInSentence } from '../../ui/voice.js';

function card(key, label, cents, notes = '', signed = false) {
  return html`
    <section class="card stat" data-figure="${key}" aria-labelledby="dash-fig-${key}">
      <h2 id="dash-fig-${key}" class="stat-label">${label}</h2>
      <div class="stat-value ${signed ? moneyClass(cents) : ''}" data-cents="${cents ?? ''}">${formatMoney(cents ?? 0)}</div>
      ${notes}
    </section>`;
}

function stockNote(pl, excluded) {
  if (excluded) {
    return html`<p class="dash-note muted">Stock is left off these figures, as chosen in Settings.</p>`;
  }
  if (pl.stock_known) return '';
  return html`
    <div class="callout callout-warn dash-note" data-stock-note>
      No stock count for ${pl.fy} yet, so every stock purchase counts as a cost of this year and the
      profit may be understated. <a href="#/stocktake">Enter the Stocktake</a></div>`;
}

export function yearFigures(d, progress, { stockNote: withNote = true } = {}) {
  const pl = d.profit_and_loss || {};
  const sub = (text) => html`<div class="dash-sub">${text}</div>`;
  return html`
    <div class="dash-figures">
      ${card('income', 'Income', pl.income_ex_gst_cents, sub(`Sales, before ${taxNameInSentence()}`))}
      ${card('cogs', 'Cost of goods sold', pl.cogs_cents,
        sub(pl.stock_known ? 'Stock bought, with the change in stock on hand' : 'Stock bought'))}
      ${card('expenses', 'Running costs', pl.expenses_deductible_cents, html`
        ${sub(`The business share, before ${taxNameInSentence()}`)}
        ${Number(pl.private_portion_cents) ? sub(`${formatMoney(pl.private_portion_cents)} private share left out`) : ''}`)}
      ${card('profit', 'Profit', pl.net_profit_cents, html`
        ${Number(pl.drawings_cents) ? sub(`Drawings ${formatMoney(pl.drawings_cents)}, not deducted`) : ''}
        ${Number(pl.capital_purchases_ex_cents) ? sub(`Equipment bought ${formatMoney(pl.capital_purchases_ex_cents)}, not deducted`) : ''}`, true)}
      ${yearProgress(d, progress)}
    </div>
    ${withNote && stockNote(pl, d.stock_excluded)}`;
}

function yearProgress(d, progress) {
  const fraction = Math.min(1, Math.max(0, Number(d.progress) || 0));
  const percent = Math.round(fraction * 100);
  let words;
  if (fraction >= 1) words = `${d.fy} has ended.`;
  else if (fraction <= 0 && progress && progress.start && progress.days_left >= progress.days_total) words = `${d.fy} has not started yet.`;
  else words = progress ? `${percent}% of ${d.fy} has gone, ${plural(progress.days_left, 'day', 'days')} left.` : `${percent}% of ${d.fy} has gone.`;
  return html`
    <section class="card stat dash-progress" aria-labelledby="dash-progress">
      <h2 id="dash-progress" class="stat-label">Year progress</h2>
      <div class="dash-progress-bar" role="progressbar" aria-labelledby="dash-progress" aria-valuemin="0"
        aria-valuemax="100" aria-valuenow="${percent}" aria-valuetext="${words}">
        <div class="dash-progress-fill" style="width:${percent}%"></div>
      </div>
      <div class="dash-sub">${words}</div>
      ${progress && progress.start && html`<div class="dash-sub">${formatDate(progress.start)} to ${formatDate(progress.end)}</div>`}
    </section>`;
}
