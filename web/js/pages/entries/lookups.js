// What the entry screen needs besides the entries themselves: categories, accounts,
// suppliers, the name of the sales tax and the financial years worth offering. Each list is
// fetched on its own, so one that cannot be read leaves the others working; its sentence is
// kept in `problems` for the screen to show.

import { api } from '../../api.js';
import { KIND_LABELS } from '../../ui/format.js';

const KIND_ORDER = ['income', 'cogs', 'expense', 'asset', 'drawings', 'contribution', 'transfer'];

function asList(value) {
  if (Array.isArray(value)) return value;
  if (value && Array.isArray(value.rows)) return value.rows;
  if (value && Array.isArray(value.items)) return value.items;
  return [];
}

// Year labels read "2025-26" or "2025"; both begin with the start year.
function startYear(label) {
  const m = /^(\d{4})/.exec(String(label || ''));
  return m ? Number(m[1]) : null;
}

function labelOf(year, dashed) {
  return dashed ? `${year}-${String((year + 1) % 100).padStart(2, '0')}` : String(year);
}

// Every year from the oldest to the newest label given, newest first.
export function yearRange(labels) {
  const known = labels.filter(Boolean);
  const years = known.map(startYear).filter((y) => y !== null);
  if (!years.length) return [];
  const dashed = known.some((l) => String(l).includes('-'));
  const out = [];
  for (let y = Math.max(...years); y >= Math.min(...years) && out.length < 40; y -= 1) out.push(labelOf(y, dashed));
  return out;
}

function taxLabel(name) {
  const t = String(name || '').trim();
  if (!t) return 'Sales tax';
  if (t === t.toUpperCase()) return t;
  return t[0].toUpperCase() + t.slice(1).toLowerCase();
}

export async function loadLookups() {
  const [categories, accounts, contacts, settings, newest, oldest] = await Promise.allSettled([
    api.get('/categories', { active_only: false }),
    api.get('/accounts', { include_inactive: true }),
    api.get('/contacts'),
    api.get('/settings'),
    api.get('/transactions', { limit: 1, sort: 'date', direction: 'desc' }),
    api.get('/transactions', { limit: 1, sort: 'date', direction: 'asc' }),
  ]);
  const problems = [];
  const take = (result, what) => {
    if (result.status === 'fulfilled') return result.value;
    problems.push({ what, message: result.reason && result.reason.message ? result.reason.message : String(result.reason) });
    return null;
  };
  const settingsValue = settings.status === 'fulfilled' ? settings.value || {} : {};
  const firstFy = (r) => (r.status === 'fulfilled' && r.value && r.value.rows && r.value.rows[0] ? r.value.rows[0].fy : null);
  const currentFy = settingsValue._current_fy || settingsValue.current_fy || null;

  return {
    categories: asList(take(categories, 'categories')),
    accounts: asList(take(accounts, 'accounts')),
    contacts: asList(take(contacts, 'suppliers')),
    taxName: taxLabel(settingsValue.tax_name),
    currentFy,
    years: yearRange([currentFy, firstFy(newest), firstFy(oldest)]),
    problems,
  };
}

// Categories for a select, grouped by kind. Inactive ones are left out unless `keepId` is one.
export function categoryOptions(categories, { includeInactive = false, keepId = null } = {}) {
  const groups = new Map();
  for (const c of categories) {
    if (!includeInactive && !c.is_active && String(c.id) !== String(keepId)) continue;
    if (!groups.has(c.kind)) groups.set(c.kind, []);
    groups.get(c.kind).push({ value: c.id, label: c.is_active ? c.name : `${c.name} (switched off)` });
  }
  const kinds = [...groups.keys()].sort((a, b) => {
    const ia = KIND_ORDER.indexOf(a);
    const ib = KIND_ORDER.indexOf(b);
    return (ia < 0 ? 99 : ia) - (ib < 0 ? 99 : ib);
  });
  return kinds.map((kind) => ({ group: KIND_LABELS[kind] || kind, options: groups.get(kind) }));
}

export function accountOptions(accounts, { includeInactive = false, keepId = null } = {}) {
  return accounts
    .filter((a) => includeInactive || a.is_active || String(a.id) === String(keepId))
    .map((a) => ({ value: a.id, label: a.is_active ? a.name : `${a.name} (switched off)` }));
}

export function categoryById(lookups, id) {
  return lookups.categories.find((c) => String(c.id) === String(id)) || null;
}
