// Orders: the marketplace orders the connectors have stored (GET /api/orders), newest first,
// filtered by financial year and channel. Amounts are shown as the API sent them; an order in
// another currency shows that currency's code in place of the symbol.

import { api } from '../api.js';
import { html, render } from '../ui/html.js';
import { toastError } from '../ui/toast.js';
import { busyButton } from '../ui/busy.js';
import { createTable } from '../ui/table.js';
import { field } from '../ui/form.js';
import { formatMoney, CURRENCY_SYMBOL } from '../ui/money.js';
import { formatDate, formatCount, SOURCE_LABELS } from '../ui/format.js';
import { yearRange } from './entries/lookups.js';

const CHANNELS = ['bricklink', 'brickowl', 'square'];
const LIMITS = [200, 1000, 5000];

function channelOptions() {
  return [{ value: '', label: 'All channels' }, ...CHANNELS.map((c) => ({ value: c, label: SOURCE_LABELS[c] || c }))];
}

function yearOptions(years, chosen) {
  const list = chosen && !years.includes(chosen) ? [chosen, ...years] : years;
  return [{ value: '', label: 'All years' }, ...list.map((y) => ({ value: y, label: y }))];
}

function limitOptions(chosen) {
  const list = LIMITS.includes(chosen) ? LIMITS : [...LIMITS, chosen].sort((a, b) => a - b);
  return list.map((n) => ({ value: String(n), label: `Newest ${formatCount(n)}` }));
}

// `books.home` is read when a row is drawn, so it can arrive after the table is made.
function columns(books) {
  const money = (key) => (o) => formatMoney(o[key], {
    symbol: !o.currency || o.currency === books.home ? CURRENCY_SYMBOL : `${o.currency} `,
  });
  return [
    { key: 'order_date', label: 'Date', cell: (o) => formatDate(o.order_date) },
    { key: 'external_order_id', label: 'Order', cardTitle: true,
      cell: (o) => html`${SOURCE_LABELS[o.channel] || o.channel} <span class="muted">#${o.external_order_id}</span>` },
    { key: 'buyer', label: 'Buyer', cell: (o) => o.buyer || html`<span class="muted">Not given</span>` },
    { key: 'status', label: 'Status', cell: (o) => o.status || '' },
    { key: 'item_count', label: 'Items', num: true,
      cell: (o) => (o.item_count === null || o.item_count === undefined ? '' : formatCount(o.item_count)) },
    { key: 'items_cents', label: 'Goods', num: true, cell: money('items_cents') },
    { key: 'shipping_cents', label: 'Postage', num: true, cell: money('shipping_cents') },
    { key: 'fee_cents', label: 'Fees', num: true, cell: money('fee_cents') },
    { key: 'grand_total_cents', label: 'Order total', num: true, cell: money('grand_total_cents') },
    { key: 'fy', label: 'Year', cardHide: true },
  ];
}

// The years worth offering: from the newest data back to the oldest entry.
async function loadYears() {
  const [settings, newest, oldest, newestOrder] = await Promise.allSettled([
    api.get('/settings'),
    api.get('/transactions', { limit: 1, sort: 'date', direction: 'desc' }),
    api.get('/transactions', { limit: 1, sort: 'date', direction: 'asc' }),
    api.get('/orders', { limit: 1 }),
  ]);
  const value = (r) => (r.status === 'fulfilled' ? r.value : null);
  const s = value(settings) || {};
  const firstFy = (r) => {
    const v = value(r);
    return v && v.rows && v.rows[0] ? v.rows[0].fy : null;
  };
  const order = value(newestOrder);
  return {
    home: String(s.currency || 'AUD').toUpperCase(),
    years: yearRange([s._current_fy || s.current_fy, order && order[0] ? order[0].fy : null, firstFy(newest), firstFy(oldest)]),
  };
}

export function mount(container, { query = {} } = {}) {
  const filters = {
    fy: query.fy || '',
    channel: CHANNELS.includes(query.channel) ? query.channel : '',
    limit: LIMITS.includes(Number(query.limit)) ? Number(query.limit) : 200,
  };
  render(container, html`
    <div class="page-head">
      <div>
        <h1>Orders</h1>
        <p>Orders brought in from your marketplaces, newest first. Each one is recorded as entries once it is paid.</p>
      </div>
      <a class="btn" href="#/connectors">Connectors</a>
    </div>
    <div class="stack">
      <form class="card filters" data-filters>
        <div class="filters-top" data-filter-fields></div>
      </form>
      <div data-problem></div>
      <section class="card" aria-label="Orders">
        <div data-table></div>
      </section>
    </div>`);
  const slot = (name) => container.querySelector(`[data-${name}]`);
  const books = { home: 'AUD' };
  let years = [];
  let rows = [];
  let empty = '';

  const table = createTable(slot('table'), {
    columns: columns(books),
    cards: true,
    caption: 'Orders, newest first',
    empty: 'Loading the orders…',
  });

  function drawFilters() {
    render(slot('filter-fields'), html`
      ${field({ name: 'fy', label: 'Financial year', type: 'select', value: filters.fy, options: yearOptions(years, filters.fy), className: 'filters-year' })}
      ${field({ name: 'channel', label: 'Channel', type: 'select', value: filters.channel, options: channelOptions() })}
      ${field({ name: 'limit', label: 'How many', type: 'select', value: String(filters.limit), options: limitOptions(filters.limit) })}
      <button type="button" class="btn" data-reload>Refresh</button>`);
  }

  // Keeps the address in step with the filters, without reloading the page.
  function remember() {
    const q = new URLSearchParams();
    if (filters.fy) q.set('fy', filters.fy);
    if (filters.channel) q.set('channel', filters.channel);
    if (filters.limit !== 200) q.set('limit', String(filters.limit));
    const qs = q.toString();
    history.replaceState(null, '', `#/orders${qs ? `?${qs}` : ''}`);
  }

  async function loadOrders() {
    try {
      rows = await api.get('/orders', filters);
      render(slot('problem'), '');
      const what = [filters.channel && (SOURCE_LABELS[filters.channel] || filters.channel), filters.fy && `in ${filters.fy}`]
        .filter(Boolean).join(' ');
      empty = what ? `No ${what} orders.` : 'No orders yet. Sync a marketplace under Connectors to bring them in.';
      table.update({ rows, empty });
    } catch (err) {
      table.update({ rows: [], empty: 'The orders could not be read.' });
      render(slot('problem'), html`
        <div class="callout callout-error" role="alert">
          <div class="callout-title">The orders could not be read</div>
          <p>${err.message}</p>
        </div>`);
    }
  }

  slot('filters').addEventListener('change', (e) => {
    const { name, value } = e.target;
    if (!(name in filters)) return;
    filters[name] = name === 'limit' ? Number(value) : value;
    remember();
    loadOrders();
  });
  slot('filters').addEventListener('submit', (e) => e.preventDefault());
  container.addEventListener('click', (e) => {
    const button = e.target.closest('[data-reload]');
    if (button) busyButton(button, loadOrders, 'Refreshing…').catch(toastError);
  });

  drawFilters();
  loadOrders();
  loadYears().then((found) => {
    years = found.years;
    const changed = found.home !== books.home;
    books.home = found.home;
    if (changed && rows.length) table.update({ rows, empty });
    drawFilters();
  });
}
