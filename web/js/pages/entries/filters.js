// The entry list's filter panel: the search box and the year are always in view, the other
// filters fold away until wanted. It reports every change through
// onChange(filters); typing in the search box waits a moment before it does.

import { html, render } from '../../ui/html.js';
import { field } from '../../ui/form.js';
import { categoryOptions, accountOptions } from './lookups.js';
import { KIND_LABELS, STATUS_LABELS, SOURCE_LABELS } from '../../ui/format.js';
import { FILTER_KEYS } from './query.js';

const SEARCH_WAIT_MS = 300;
const FOLDED = FILTER_KEYS.filter((k) => k !== 'search' && k !== 'fy');

function options(map, anyLabel) {
  return [{ value: '', label: anyLabel }, ...Object.entries(map).map(([value, label]) => ({ value, label }))];
}

function yearOptions(years, chosen) {
  const list = chosen && !years.includes(chosen) ? [chosen, ...years] : years;
  return [{ value: '', label: 'All years' }, ...list.map((y) => ({ value: y, label: y }))];
}

function countText(n) {
  return n ? `${n} on` : '';
}

function markup(filters, lookups) {
  const f = filters;
  return html`
    <form class="filters card" role="search" aria-label="Filter entries" novalidate>
      <div class="filters-top">
        ${field({
          name: 'search', label: 'Search', type: 'search', value: f.search || '',
          placeholder: 'Description, reference, notes or supplier', className: 'filters-search',
          attrs: { autocomplete: 'off' },
        })}
        ${field({ name: 'fy', label: 'Financial year', type: 'select', value: f.fy || '', options: yearOptions(lookups.years, f.fy), className: 'filters-year' })}
        <button type="button" class="btn btn-ghost" data-clear-filters>Clear filters</button>
      </div>
      <details class="filters-more" data-filters-more>
        <summary>More filters <span class="badge badge-info badge-plain" data-filter-count hidden></span></summary>
        <div class="form-grid filters-grid">
          ${field({ name: 'start', label: 'From', type: 'date', value: f.start || '' })}
          ${field({ name: 'end', label: 'To', type: 'date', value: f.end || '' })}
          ${field({
            name: 'category_id', label: 'Category', type: 'select', value: f.category_id || '',
            options: [{ value: '', label: 'Any category' }, ...categoryOptions(lookups.categories, { includeInactive: true })],
            attrs: { disabled: Boolean(f.uncategorised) },
          })}
          ${field({
            name: 'account_id', label: 'Account', type: 'select', value: f.account_id || '',
            options: [{ value: '', label: 'Any account' }, ...accountOptions(lookups.accounts, { includeInactive: true })],
          })}
          ${field({ name: 'kind', label: 'Kind', type: 'select', value: f.kind || '', options: options(KIND_LABELS, 'Any kind') })}
          ${field({
            name: 'status', label: 'Status', type: 'select', value: f.status || '',
            options: options(STATUS_LABELS, 'Any but void'),
          })}
          ${field({ name: 'source', label: 'Source', type: 'select', value: f.source || '', options: options(SOURCE_LABELS, 'Anywhere') })}
          ${field({
            name: 'uncategorised', label: 'Only entries without a category', type: 'checkbox',
            checked: Boolean(f.uncategorised), className: 'filters-check',
          })}
        </div>
      </details>
    </form>`;
}

export function renderFilters(container, { filters, lookups, onChange }) {
  render(container, markup(filters, lookups));
  const form = container.querySelector('form');
  const more = form.querySelector('[data-filters-more]');
  const badge = form.querySelector('[data-filter-count]');
  let timer = 0;

  // On a wide screen the folded filters open by themselves when one of them is in use; on a
  // phone they stay folded, and the count beside "More filters" says how many are on.
  if (FOLDED.some((k) => filters[k]) && window.matchMedia('(min-width: 721px)').matches) more.open = true;

  function read() {
    const out = {};
    for (const key of FILTER_KEYS) {
      const el = form.elements.namedItem(key);
      if (!el) continue;
      if (el.type === 'checkbox') { if (el.checked) out[key] = '1'; }
      else if (el.value.trim()) out[key] = el.value.trim();
    }
    if (out.uncategorised) delete out.category_id;
    return out;
  }

  function paintCount(current) {
    const n = FOLDED.filter((k) => current[k]).length;
    badge.hidden = !n;
    badge.textContent = countText(n);
  }

  function emit() {
    clearTimeout(timer);
    const current = read();
    form.elements.namedItem('category_id').disabled = Boolean(current.uncategorised);
    paintCount(current);
    onChange(current);
  }

  form.addEventListener('input', (e) => {
    if (e.target.name !== 'search') return;
    clearTimeout(timer);
    timer = setTimeout(emit, SEARCH_WAIT_MS);
  });
  form.addEventListener('change', (e) => {
    if (e.target.name === 'search') return; // typed text is handled by the input event
    emit();
  });
  form.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && e.target.name === 'search') { e.preventDefault(); emit(); }
  });
  form.addEventListener('submit', (e) => { e.preventDefault(); emit(); });
  form.querySelector('[data-clear-filters]').addEventListener('click', () => {
    for (const key of FILTER_KEYS) {
      const el = form.elements.namedItem(key);
      if (!el) continue;
      if (el.type === 'checkbox') el.checked = false;
      else el.value = '';
    }
    emit();
    form.elements.namedItem('search').focus();
  });

  paintCount(filters);
  return { stop: () => clearTimeout(timer) };
}
