// The change history: the newest records of the audit log (GET /api/audit), newest first,
// a page at a time with "Show more".
//   auditPanel(el) -> {reload()}

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { createTable } from '../../ui/table.js';
import { busyButton } from '../../ui/busy.js';

const PAGE = 50;

const ENTITY_WORDS = {
  settings: 'Settings', account: 'Account', transaction: 'Entry', rule: 'Rule', supplier: 'Supplier',
  category: 'Category', backup: 'Backup', tools: 'Tools',
};

const ACTION_WORDS = {
  update: 'Changed', updated: 'Changed', created: 'Added', delete: 'Deleted', deleted: 'Deleted',
  opening_balance: 'Opening balance set', fy_start_month_changed: 'Year start moved', run: 'Taken',
  restored: 'Restored', bulk_delete: 'Deleted in bulk', split: 'Split', renamed: 'Renamed', merged: 'Merged',
  recategorise: 'Re-filed in bulk',
};

function words(map, value) {
  const text = String(value ?? '');
  if (map[text]) return map[text];
  const plain = text.replace(/_/g, ' ');
  return plain.charAt(0).toUpperCase() + plain.slice(1);
}

function when(at) {
  const d = new Date(at);
  if (Number.isNaN(d.getTime())) return String(at ?? '');
  return d.toLocaleString(undefined, { day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit' });
}

function scalar(v) {
  if (v === null || v === undefined) return '—';
  if (typeof v === 'object') return JSON.stringify(v);
  return String(v);
}

// The stored detail (JSON text) as one readable line.
export function detailText(detail) {
  if (detail === null || detail === undefined || detail === '') return '';
  let value = detail;
  if (typeof detail === 'string') {
    try { value = JSON.parse(detail); } catch { return detail; }
  }
  if (Array.isArray(value)) return value.map(scalar).join(', ');
  if (value && typeof value === 'object') {
    return Object.entries(value).map(([k, v]) => `${k.replace(/_/g, ' ')}: ${scalar(v)}`).join('; ');
  }
  return scalar(value);
}

const COLUMNS = [
  { key: 'at', label: 'When', className: 'col-date', cell: (r) => html`<time datetime="${r.at}">${when(r.at)}</time>` },
  {
    key: 'what', label: 'What', cardTitle: true,
    cell: (r) => html`${words(ENTITY_WORDS, r.entity)}${r.entity_id !== null && r.entity_id !== undefined ? ` ${r.entity_id}` : ''}
      <div class="muted small">${words(ACTION_WORDS, r.action)}</div>`,
  },
  {
    key: 'detail', label: 'Details',
    cell: (r) => {
      const text = detailText(r.detail);
      return html`<span class="audit-detail" title="${text}">${text}</span>`;
    },
  },
];

export function auditPanel(el) {
  render(el, html`
    <div data-slot></div>
    <div data-table></div>
    <div class="row audit-foot">
      <span class="muted small" data-count></span>
      <button type="button" class="btn btn-sm" data-more hidden>Show more</button>
    </div>`);
  const table = createTable(el.querySelector('[data-table]'), {
    columns: COLUMNS, rowKey: (r) => r.id, cards: true, compact: true, caption: 'Changes, newest first',
    empty: 'Nothing has been changed yet.',
  });
  const more = el.querySelector('[data-more]');
  let shown = PAGE;

  async function load() {
    table.setBusy(true);
    try {
      // One more than shown tells whether there is more to show.
      const rows = await api.get('/audit', { limit: shown + 1 });
      const list = Array.isArray(rows) ? rows : [];
      table.update({ rows: list.slice(0, shown) });
      more.hidden = list.length <= shown;
      el.querySelector('[data-count]').textContent = list.length
        ? `Showing the newest ${Math.min(list.length, shown)} ${Math.min(list.length, shown) === 1 ? 'change' : 'changes'}.`
        : '';
      render(el.querySelector('[data-slot]'), '');
    } catch (err) {
      render(el.querySelector('[data-slot]'), html`
        <div class="callout callout-error" role="alert">
          <div class="callout-title">The change history could not be read</div>
          <p>${err.message}</p>
        </div>`);
    } finally {
      table.setBusy(false);
    }
  }

  more.addEventListener('click', async () => {
    shown += PAGE;
    await busyButton(more, load, 'Loading older changes…');
    if (!more.hidden) more.focus();
  });

  load();
  return { reload: load };
}
