// Reconciliation (GET /api/reports/reconciliation): where the year's entries came from (typed,
// imported, each connector) with their income and spending, the lines an older spreadsheet
// had filed in another year's register, and the most recent imports.

import { api } from '../../api.js';
import { html } from '../../ui/html.js';
import { formatDate, formatCount, labelFor, SOURCE_LABELS } from '../../ui/format.js';
import { money, moneyCsv, tableSection } from './parts.js';

const count = (key, label) => ({ key, label, num: true, cell: (r) => formatCount(r[key]) });

const SOURCE_COLUMNS = [
  { key: 'source', label: 'Came from', cardTitle: true, cell: (r) => labelFor(SOURCE_LABELS, r.source) || 'Not recorded', csv: (r) => labelFor(SOURCE_LABELS, r.source) },
  { key: 'source_code', label: 'Source code', csvOnly: true, csv: (r) => r.source },
  count('n', 'Entries'),
  { key: 'income', label: 'Income, tax included', num: true, cell: (r) => money(r.income), csv: (r) => moneyCsv(r.income) },
  { key: 'spend', label: 'Spending, tax included', num: true, cell: (r) => money(r.spend), csv: (r) => moneyCsv(r.spend) },
];

const MOVED_COLUMNS = [
  { key: 'txn_date', label: 'Date', className: 'col-date', cell: (r) => formatDate(r.txn_date) },
  { key: 'description', label: 'Description', cardTitle: true, className: 'col-desc' },
  { key: 'amount_cents', label: 'Amount', num: true, cell: (r) => money(r.amount_cents, { signed: true }), csv: (r) => moneyCsv(r.amount_cents) },
  { key: 'notes', label: 'Notes' },
];

// "2025-07-03T10:15:00+10:00" as "3 Jul 2025 10:15".
function moment(text) {
  const m = /^(\d{4}-\d{2}-\d{2})[T ](\d{2}:\d{2})/.exec(String(text || ''));
  return m ? `${formatDate(m[1])} ${m[2]}` : (text || '');
}

const BATCH_COLUMNS = [
  { key: 'started_at', label: 'Started', cell: (r) => moment(r.started_at) },
  { key: 'filename', label: 'File', cardTitle: true, cell: (r) => html`<span class="rp-file">${r.filename || 'No file name'}</span>` },
  { key: 'source', label: 'Kind', cell: (r) => labelFor(SOURCE_LABELS, r.source) },
  count('rows_total', 'Rows'),
  count('rows_imported', 'Imported'),
  count('rows_skipped', 'Skipped'),
  count('rows_failed', 'Failed'),
  { key: 'finished_at', label: 'Finished', csvOnly: true },
  { key: 'id', label: 'Import number', csvOnly: true },
];

export async function show(slot, { fy, signal }) {
  const reply = await api.get('/reports/reconciliation', { fy }, { signal });
  const year = reply.fy || fy;
  tableSection(slot, {
    title: 'Where the entries came from',
    lead: `Entries of ${year} that are not void, by how they reached the books.`,
    columns: SOURCE_COLUMNS,
    rows: reply.by_source || [],
    fileName: `entries-by-source-${year}`,
    empty: `No entries in ${year} yet.`,
  });
  tableSection(slot, {
    title: 'Filed in another register',
    lead: `Entries of ${year} whose notes say an older spreadsheet recorded them in another year's register. Void ones are listed too.`,
    columns: MOVED_COLUMNS,
    rows: reply.moved_between_registers || [],
    fileName: `moved-between-registers-${year}`,
    empty: 'None: no entry of this year was recorded in another register.',
  });
  tableSection(slot, {
    title: 'Recent imports',
    lead: 'The 20 most recent spreadsheet imports, of any year, newest first.',
    columns: BATCH_COLUMNS,
    rows: reply.batches || [],
    fileName: 'recent-imports',
    empty: 'No spreadsheet has been imported yet.',
  });
}
