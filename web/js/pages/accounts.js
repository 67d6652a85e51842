// Accounts: the places business money is held, with the balances the API works out
// (GET /api/accounts), and adding, editing, switching off and on, deleting (from the edit
// form), and setting an opening balance. Every figure is shown as the API sent it.

import { api } from '../api.js';
import { html, render } from '../ui/html.js';
import { toast, toastError } from '../ui/toast.js';
import { confirmDialog } from '../ui/dialog.js';
import { withBusy, startBusy, busyButton } from '../ui/busy.js';
import { createTable } from '../ui/table.js';
import { showLoadProblem } from '../ui/problem.js';
import { field, formDialog, FieldError } from '../ui/form.js';
import { formatMoney, moneyClass, centsToText, parseMoneyText } from '../ui/money.js';
import { formatDate, formatCount, plural, labelFor, ACCOUNT_KIND_LABELS } from '../ui/format.js';

// The kinds a person can give an account; connectors also make "clearing" and "marketplace" ones.
const ACCOUNT_KINDS = ['bank', 'savings', 'card', 'cash', 'paypal', 'stripe', 'square', 'other'];

function kindOptions(current) {
  const kinds = current && !ACCOUNT_KINDS.includes(current) ? [...ACCOUNT_KINDS, current] : ACCOUNT_KINDS;
  return kinds.map((k) => ({ value: k, label: labelFor(ACCOUNT_KIND_LABELS, k) }));
}

function trackingText(a) {
  if (!a.tracking) {
    return 'No opening date yet, so every entry counts towards this balance. Set an opening balance to track it from a date.';
  }
  const before = Number(a.historical_count) || 0;
  return `The balance is tracked from ${formatDate(a.opening_date)}: the opening balance is what the account held at the start of that day, and only entries from that day on move it.`
    + (before
      ? ` The ${plural(before, 'entry', 'entries')} dated before it ${before === 1 ? 'is' : 'are'} history: ${before === 1 ? 'it stays' : 'they stay'} in your books and reports but ${before === 1 ? 'does' : 'do'} not change this balance.`
      : ' Entries dated before it would be history: kept in your books and reports, but not counted in this balance.');
}

function trackingBadge(a) {
  const text = trackingText(a);
  return html`
    <span class="badge ${a.tracking ? 'badge-info' : 'badge-plain'}" title="${text}">${a.tracking ? `From ${formatDate(a.opening_date)}` : 'All entries'}</span>
    <span class="visually-hidden">${text}</span>`;
}

// The name opens the account for editing (where it can also be deleted).
function nameCell(a) {
  return html`
    <button type="button" class="row-open acct-name" data-edit="${a.id}" data-focus-key="edit:${a.id}"
      title="Open this account to change or delete it">${a.name}</button>
    <div class="muted small">${labelFor(ACCOUNT_KIND_LABELS, a.kind)}</div>
    <div class="acct-badges">
      ${a.is_tax_reserve ? html`<span class="badge badge-violet" title="Tax money is set aside in this account.">Tax reserve</span>` : ''}
      ${a.is_active ? '' : html`<span class="badge">Switched off</span>`}
    </div>
    ${a.notes && html`<div class="muted acct-notes">${a.notes}</div>`}`;
}

function money(cents) {
  return html`<span class="${moneyClass(cents)}">${formatMoney(cents)}</span>`;
}

function countCell(a) {
  const before = Number(a.historical_count) || 0;
  return html`${formatCount(a.txn_count)}${before ? html`<div class="muted small">${formatCount(before)} before opening</div>` : ''}`;
}

function actionsCell(a) {
  return html`
    <div class="row-actions">
      <button type="button" class="btn btn-sm" data-opening="${a.id}" data-focus-key="opening:${a.id}" aria-label="Set the opening balance of ${a.name}">Opening balance</button>
      <button type="button" class="btn btn-sm" data-toggle="${a.id}" data-focus-key="toggle:${a.id}" aria-label="${a.is_active ? 'Switch off' : 'Switch on'} ${a.name}">${a.is_active ? 'Switch off' : 'Switch on'}</button>
    </div>`;
}

const COLUMNS = [
  { key: 'name', label: 'Account', cardTitle: true, className: 'col-acct', cell: nameCell },
  {
    key: 'opening', label: 'Opening balance', num: true,
    cell: (a) => html`${money(a.opening_balance_cents)}${a.opening_date ? html`<div class="muted small">on ${formatDate(a.opening_date)}</div>` : ''}`,
  },
  { key: 'movement', label: 'Movement', num: true, cell: (a) => money(a.movement_cents) },
  { key: 'balance', label: 'Balance', num: true, className: 'col-balance', cell: (a) => money(a.balance_cents) },
  { key: 'count', label: 'Entries', num: true, cell: countCell },
  { key: 'tracking', label: 'Tracking', cell: trackingBadge },
  { key: 'actions', label: 'Actions', className: 'col-actions', cardLabel: false, cell: actionsCell },
];

function openingOrThrow(text, name = 'opening_balance_dollars', required = false) {
  const value = parseMoneyText(text);
  if (value === null && required) throw new FieldError(name, 'Type the balance, such as 1250.00 (0 is fine).');
  if (Number.isNaN(value)) throw new FieldError(name, 'Type the balance as a number, such as 1250.00.');
  return value;
}

function addForm() {
  return formDialog({
    title: 'Add an account',
    submitLabel: 'Add account',
    busyLabel: 'Adding the account…',
    body: html`
      <div class="form-grid">
        ${field({ name: 'name', label: 'Name', required: true, className: 'field-wide', attrs: { autocomplete: 'off', maxlength: 80 } })}
        ${field({ name: 'kind', label: 'Kind', type: 'select', value: 'bank', options: kindOptions() })}
        ${field({
          name: 'opening_balance_dollars', label: 'Opening balance', placeholder: '0.00', attrs: { inputmode: 'decimal', autocomplete: 'off' },
        })}
        ${field({
          name: 'opening_date', label: 'Opening date', type: 'date',
          hint: 'The balance is what the account held at the start of this day. Leave empty to count every entry.',
        })}
        ${field({ name: 'is_tax_reserve', label: 'Tax money is set aside in this account', type: 'checkbox', className: 'field-wide' })}
        ${field({ name: 'notes', label: 'Notes', type: 'textarea', className: 'field-wide' })}
      </div>`,
    async onSubmit(v) {
      return api.post('/accounts', {
        name: v.name,
        kind: v.kind,
        opening_balance_dollars: openingOrThrow(v.opening_balance_dollars),
        opening_date: v.opening_date || null,
        is_tax_reserve: v.is_tax_reserve,
        notes: v.notes.trim() || null,
      });
    },
  });
}

// onDelete(a) asks and deletes; it resolves true once the account is gone.
function editForm(a, onDelete) {
  const start = {
    name: a.name || '', kind: a.kind || 'bank', notes: a.notes || '',
    is_tax_reserve: Boolean(a.is_tax_reserve), is_active: Boolean(a.is_active),
  };
  return formDialog({
    title: `Edit ${a.name}`,
    submitLabel: 'Save changes',
    busyLabel: 'Saving the account…',
    extraActions: [{
      label: 'Delete account', kind: 'ghost btn-danger-text',
      run: async () => ((await onDelete(a)) ? { deleted: true } : undefined),
    }],
    body: html`
      <div class="form-grid">
        ${field({ name: 'name', label: 'Name', value: start.name, required: true, className: 'field-wide', attrs: { autocomplete: 'off', maxlength: 80 } })}
        ${field({ name: 'kind', label: 'Kind', type: 'select', value: start.kind, options: kindOptions(start.kind) })}
        ${field({
          name: 'is_tax_reserve', label: 'Tax money is set aside in this account', type: 'checkbox', checked: start.is_tax_reserve,
          className: 'field-wide', hint: 'Only one account can hold the tax money; ticking this one unticks any other.',
        })}
        ${field({
          name: 'is_active', label: 'Switched on', type: 'checkbox', checked: start.is_active, className: 'field-wide',
          hint: 'A switched-off account is left out of the pickers. Its entries and history stay.',
        })}
        ${field({ name: 'notes', label: 'Notes', type: 'textarea', value: start.notes, className: 'field-wide' })}
      </div>`,
    async onSubmit(v) {
      const patch = {};
      if (v.name.trim() !== start.name) patch.name = v.name.trim();
      if (v.kind !== start.kind) patch.kind = v.kind;
      if (v.is_tax_reserve !== start.is_tax_reserve) patch.is_tax_reserve = v.is_tax_reserve;
      if (v.is_active !== start.is_active) patch.is_active = v.is_active;
      if (v.notes.trim() !== start.notes.trim()) patch.notes = v.notes.trim() || null;
      if (!Object.keys(patch).length) return null;
      return api.patch(`/accounts/${a.id}`, patch);
    },
  });
}

function openingForm(a) {
  return formDialog({
    title: `Opening balance of ${a.name}`,
    submitLabel: 'Set opening balance',
    busyLabel: 'Saving the opening balance…',
    body: html`
      <p class="muted">Look up what the account held at the start of a day (a statement is the easiest place).
        From then on its balance is that figure plus every entry dated on or after that day;
        older entries stay in your books as history.</p>
      <div class="form-grid">
        ${field({
          name: 'opening_balance_dollars', label: 'Balance', required: true, value: a.opening_date ? centsToText(a.opening_balance_cents) : '',
          placeholder: '0.00', attrs: { inputmode: 'decimal', autocomplete: 'off' },
        })}
        ${field({ name: 'opening_date', label: 'At the start of', type: 'date', required: true, value: a.opening_date || '' })}
      </div>`,
    async onSubmit(v) {
      const amount = openingOrThrow(v.opening_balance_dollars, 'opening_balance_dollars', true);
      if (!v.opening_date) throw new FieldError('opening_date', 'Pick the day the balance applies from.');
      return api.patch(`/accounts/${a.id}`, { opening_balance_dollars: amount, opening_date: v.opening_date });
    },
  });
}

export function mount(container) {
  render(container, html`
    <div class="accounts-page">
      <div class="page-head">
        <div>
          <h1>Accounts</h1>
          <p>Where your business money is held. A balance is the opening balance plus every entry from the opening date on.</p>
        </div>
        <button type="button" class="btn btn-primary" data-add>Add an account</button>
      </div>
      <div class="stack">
        <div data-status></div>
        <div data-list><p class="loading">Loading accounts…</p></div>
        <p class="muted small acct-legend">Tracking: an account with an opening date counts only the entries from that date on.
          Entries dated before it are history. They stay in your books and reports, but do not change the balance.</p>
      </div>
    </div>`);
  const $ = (sel) => container.querySelector(sel);
  let accounts = [];
  let table = null;
  let left = false;

  const byId = (id) => accounts.find((a) => String(a.id) === String(id));

  async function load() {
    const busy = startBusy('Loading accounts…');
    try {
      const list = await api.get('/accounts', { include_inactive: true });
      if (left) return;
      accounts = Array.isArray(list) ? list : [];
      render($('[data-status]'), '');
      if (!table) {
        render($('[data-list]'), '');
        table = createTable($('[data-list]'), {
          columns: COLUMNS, cards: true, compact: true, caption: 'Accounts and balances',
          rowClass: (a) => (a.is_active ? '' : 'is-inactive'),
        });
      }
      table.update({ rows: accounts, empty: 'No accounts yet. Add the bank accounts, cards and other places your business money is kept.' });
    } catch (err) {
      if (left) return;
      showLoadProblem($('[data-status]'), 'The accounts could not be loaded', err, load);
      if (!table) render($('[data-list]'), '');
    } finally {
      busy.done();
    }
  }

  async function afterSave(saved, message) {
    if (!saved) return;
    await load();
    toast(message, { kind: 'success' });
  }

  async function toggle(a, button) {
    const on = !a.is_active;
    try {
      await busyButton(button, () => api.patch(`/accounts/${a.id}`, { is_active: on }),
        on ? 'Switching the account on…' : 'Switching the account off…');
      await load();
      // The button was disabled while it worked, which takes the keyboard off it: put it back.
      const again = container.querySelector(`[data-toggle="${a.id}"]`);
      if (again) again.focus();
      toast(on ? `${a.name} is switched on again.` : `${a.name} is switched off. Its entries stay in your books.`, { kind: 'success' });
    } catch (err) {
      toastError(err, 'Nothing was changed');
    }
  }

  // Asks first; resolves true once the account is gone. A refusal (such as an account that
  // still has entries) is thrown, and the edit form shows its sentence.
  async function confirmAndDelete(a) {
    const sure = await confirmDialog({
      title: `Delete ${a.name}?`,
      message: 'The account is removed for good. An account that has entries cannot be deleted; switch it off instead.',
      confirmLabel: 'Delete account',
      danger: true,
    });
    if (!sure) return false;
    await withBusy('Deleting the account…', () => api.del(`/accounts/${a.id}`));
    return true;
  }

  async function edit(a) {
    const result = await editForm(a, confirmAndDelete);
    if (!result) return;
    await load();
    if (result.deleted) {
      toast(`${a.name} is deleted.`, { kind: 'success' });
      $('[data-add]').focus();
    } else {
      toast('Account saved.', { kind: 'success' });
    }
  }

  container.addEventListener('click', async (e) => {
    const t = e.target.closest('button');
    if (!t || t.disabled) return;
    if (t.matches('[data-add]')) {
      const saved = await addForm();
      await afterSave(saved, saved ? `${saved.name} is added.` : '');
      return;
    }
    const a = byId(t.dataset.edit || t.dataset.opening || t.dataset.toggle);
    if (!a) return;
    if (t.dataset.edit) await edit(a);
    else if (t.dataset.opening) await afterSave(await openingForm(a), `The opening balance of ${a.name} is set.`);
    else if (t.dataset.toggle) await toggle(a, t);
  });

  load();
  return () => { left = true; };
}
