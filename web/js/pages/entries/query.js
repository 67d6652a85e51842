// The entry list's view (filters, sort and page) and the address that keeps it:
// #/entries?fy=2025-26&search=post&sort=amount&direction=asc&page=2. Only values that differ
// from the defaults are written, so a plain #/entries is the newest entries of every year.

export const FILTER_KEYS = ['search', 'fy', 'start', 'end', 'category_id', 'account_id', 'kind', 'status', 'source', 'uncategorised'];
export const PAGE_SIZES = [25, 50, 100, 200, 500];
export const DEFAULT_LIMIT = 50;
export const DEFAULT_SORT = { key: 'date', direction: 'desc' };
export const SORT_KEYS = ['date', 'description', 'category', 'amount', 'size', 'gst', 'use', 'source', 'account', 'status'];

const ISO_DATE = /^\d{4}-\d{2}-\d{2}$/;

function positive(value, fallback) {
  const n = Number(value);
  return Number.isInteger(n) && n > 0 ? n : fallback;
}

// Reads the address's query into a view, dropping values that could never be sent.
export function viewFromQuery(query = {}) {
  const filters = {};
  for (const key of FILTER_KEYS) {
    const v = query[key];
    if (v === undefined || v === null || String(v).trim() === '') continue;
    filters[key] = String(v);
  }
  if (filters.start && !ISO_DATE.test(filters.start)) delete filters.start;
  if (filters.end && !ISO_DATE.test(filters.end)) delete filters.end;
  for (const key of ['category_id', 'account_id']) {
    if (filters[key] && !/^\d+$/.test(filters[key])) delete filters[key];
  }
  if (filters.uncategorised) {
    if (['1', 'true', 'yes'].includes(filters.uncategorised.toLowerCase())) filters.uncategorised = '1';
    else delete filters.uncategorised;
  }
  const limit = PAGE_SIZES.includes(Number(query.limit)) ? Number(query.limit) : DEFAULT_LIMIT;
  const key = SORT_KEYS.includes(String(query.sort || '').toLowerCase()) ? String(query.sort).toLowerCase() : DEFAULT_SORT.key;
  const direction = String(query.direction || '').toLowerCase();
  return {
    filters,
    sort: {
      key,
      direction: direction === 'asc' || direction === 'desc' ? direction : (key === DEFAULT_SORT.key ? DEFAULT_SORT.direction : 'asc'),
    },
    limit,
    page: positive(query.page, 1),
  };
}

export function queryFromView(view) {
  const q = new URLSearchParams();
  for (const key of FILTER_KEYS) {
    if (view.filters[key]) q.set(key, view.filters[key]);
  }
  if (view.sort.key !== DEFAULT_SORT.key || view.sort.direction !== DEFAULT_SORT.direction) {
    q.set('sort', view.sort.key);
    q.set('direction', view.sort.direction);
  }
  if (view.limit !== DEFAULT_LIMIT) q.set('limit', String(view.limit));
  if (view.page > 1) q.set('page', String(view.page));
  return q.toString();
}

// The parameters of GET /api/transactions for a view.
export function apiParams(view) {
  const p = {};
  for (const key of FILTER_KEYS) {
    if (!view.filters[key]) continue;
    p[key] = key === 'uncategorised' ? true : view.filters[key];
  }
  p.sort = view.sort.key;
  p.direction = view.sort.direction;
  p.limit = view.limit;
  p.offset = (view.page - 1) * view.limit;
  return p;
}

export function activeFilterCount(view) {
  return FILTER_KEYS.filter((k) => k !== 'search' && view.filters[k]).length;
}
