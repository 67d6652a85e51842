// Home's cards for the chosen year, drawn from what the API sends:
//   monthlyPanels(dashboard)       income and spending by month, and the profit so far
//   groupPanel(groups, dashboard)  spending by report group (GET /api/stats/categories
//                                  ?kind=spend&level=group), or by category when that is missing
//   channelPanel(dashboard)        sales by channel
//   accountsPanel(dashboard)       account balances and the tracked total

import { html } from '../../ui/html.js';
import { barChart, lineChart, shareBars } from '../../ui/chart.js';
import { formatMoney, moneyClass } from '../../ui/money.js';
import { plural } from '../../ui/format.js';
import { taxNameInSentence } from '../../ui/voice.js';

const SHOWN_ROWS = 8;
function card(id, title, body, { wide = false, more = '' } = {}) {
  return html`
    <section class="card${wide ? ' dash-wide' : ''}" aria-labelledby="${id}">
      <div class="card-head"><h2 id="${id}">${title}</h2>${more}</div>
      ${body}
    </section>`;
}

const reportsLink = html`<a class="btn btn-ghost btn-sm" href="#/reports">See Reports</a>`;

export function monthlyPanels(d) {
  const months = d.monthly || [];
  const labels = months.map((m) => m.label);
  const bars = barChart({
    title: `Income and spending by month, ${d.fy}`,
    summary: `Income, stock bought and running costs for each month, before ${taxNameInSentence()}.`,
    labels,
    labelName: 'Month',
    series: [
      { name: 'Income', values: months.map((m) => m.income_cents), colour: 'var(--green)' },
      { name: 'Stock bought', values: months.map((m) => m.cogs_cents), colour: 'var(--orange)' },
      { name: 'Running costs', values: months.map((m) => m.expenses_cents), colour: 'var(--pink)' },
    ],
  });
  const line = lineChart({
    title: `Profit so far, ${d.fy}`,
    summary: 'The running total of profit from the first month, before any stock count.',
    labels,
    labelName: 'Month',
    series: [{ name: 'Profit so far', values: months.map((m) => m.cumulative_profit_cents), colour: 'var(--blue)' }],
  });
  return html`
    ${card('dash-monthly', 'Income and spending by month', bars)}
    ${card('dash-cumulative', 'Profit so far', line)}`;
}

export function groupPanel(groups, d) {
  const byGroup = Array.isArray(groups);
  const source = byGroup ? groups : (d.expense_breakdown || []);
  const rows = source.slice(0, SHOWN_ROWS).map((r) => ({
    label: byGroup ? r.report_group : r.name,
    value: r.gross_cents,
    share: r.share,
    colour: r.colour,
    detail: plural(r.txn_count, 'entry', 'entries'),
  }));
  const rest = source.length - rows.length;
  const body = rows.length
    ? html`
      ${shareBars({ title: `Spending by ${byGroup ? 'group' : 'category'}, ${d.fy}`, rows, valueName: 'Spent', summary: `The business share, ${taxNameInSentence()} included.` })}
      ${rest > 0 && html`<p class="muted small">${plural(rest, 'more group', 'more groups')} in Reports.</p>`}`
    : html`<p class="muted">No spending recorded in ${d.fy} yet.</p>`;
  return card('dash-groups', `Spending by ${byGroup ? 'group' : 'category'}`, body, { more: reportsLink });
}

export function channelPanel(d) {
  const channels = d.channels || [];
  const rows = channels.map((c) => ({
    label: c.channel,
    value: c.goods_cents,
    colour: c.colour,
    detail: c.order_count ? plural(c.order_count, 'order', 'orders') : plural(c.line_count, 'sale', 'sales'),
  }));
  const body = rows.length
    ? shareBars({ title: `Sales by channel, ${d.fy}`, rows, valueName: 'Goods sold', summary: `Goods sold through each channel, before ${taxNameInSentence()}.` })
    : html`<p class="muted">No sales recorded in ${d.fy} yet.</p>`;
  return card('dash-channels', 'Sales by channel', body, { more: reportsLink });
}

export function accountsPanel(d) {
  const accounts = d.accounts || [];
  const total = d.balance_cents;
  const tracked = total !== null && total !== undefined;
  const body = accounts.length
    ? html`
      <table class="table table-compact dash-accounts">
        <caption class="visually-hidden">Account balances</caption>
        <thead><tr><th scope="col">Account</th><th scope="col" class="num">Balance</th></tr></thead>
        <tbody>
          ${accounts.map((a) => html`
            <tr><td>${a.name}${a.tracking === false && tracked ? html`<div class="muted small">No opening balance: not in the total</div>` : ''}</td>
              <td class="num ${moneyClass(a.balance_cents)}">${formatMoney(a.balance_cents)}</td></tr>`)}
        </tbody>
        ${tracked && html`
          <tfoot><tr class="dash-total"><td>In your accounts</td><td class="num" data-balance>${formatMoney(total)}</td></tr></tfoot>`}
      </table>
      ${!tracked && html`
        <p class="muted small">No account has an opening balance yet, so the total in your accounts cannot be worked out.
          <a href="#/accounts">Set an opening balance</a></p>`}`
    : html`<p class="muted">No accounts yet. <a href="#/accounts">Add one</a></p>`;
  return card('dash-accounts', 'Account balances', body, { more: html`<a class="btn btn-ghost btn-sm" href="#/accounts">Accounts</a>` });
}
