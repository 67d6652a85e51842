// Where the money is: each active account with a small form for its balance on a date
// (POST /api/setup/opening-balance), and a way to add an account (POST /api/accounts).
//   balancesPanel(el, {accounts, onChanged(accounts)}) -> {update(accounts), saveTyped()}
// `accounts` is the API's account balances list; onChanged gets the list after a save.
// saveTyped() saves every balance typed but not yet saved (before the person moves on) and
// resolves to the names of the accounts saved, or null when one was refused: its form then
// shows why and has the focus.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { field, formErrorSlot, formDialog, FieldError, failIfAny, showFormError, clearFormErrors } from '../../ui/form.js';
import { formatMoney, centsToText, parseMoneyText } from '../../ui/money.js';
import { formatDate, labelFor, ACCOUNT_KIND_LABELS } from '../../ui/format.js';
import { wireSave, todayIso } from './shared.js';

const NEW_KINDS = ['bank', 'savings', 'card', 'cash', 'paypal', 'stripe', 'square', 'other'];

function statusLine(a) {
  if (!a.tracking) return html`<span class="badge badge-warn">No balance yet</span>`;
  return html`<span class="badge badge-ok">${formatMoney(a.balance_cents)} now</span>
    <span class="muted small">counted from ${formatDate(a.opening_date)}</span>`;
}

// `note`: a short word said next to the account after something changed it.
function accountRow(a, note) {
  const titleId = `balance-title-${a.id}`;
  return html`
    <li class="balance-item" data-account="${a.id}">
      <form class="balance-form" novalidate aria-labelledby="${titleId}">
        <div class="balance-head">
          <div>
            <div class="balance-name" id="${titleId}">${a.name}</div>
            <div class="muted small">${labelFor(ACCOUNT_KIND_LABELS, a.kind)}</div>
          </div>
          <div class="balance-status">
            ${statusLine(a)}
            <span class="balance-note" role="status">${note || ''}</span>
          </div>
        </div>
        ${formErrorSlot()}
        <div class="balance-fields">
          ${field({
            name: 'balance', label: 'Balance', value: a.tracking ? centsToText(a.opening_balance_cents) : '',
            placeholder: '0.00', attrs: { inputmode: 'decimal', autocomplete: 'off', 'aria-label': `Balance of ${a.name}` },
          })}
          ${field({
            name: 'as_at', label: 'At the start of', type: 'date', value: a.opening_date || todayIso(),
            attrs: { 'aria-label': `At the start of (balance of ${a.name})` },
          })}
          <button type="submit" class="btn">Save balance</button>
        </div>
      </form>
    </li>`;
}

function addAccountDialog() {
  return formDialog({
    title: 'Add an account',
    submitLabel: 'Add account',
    busyLabel: 'Adding the account…',
    body: html`
      <div class="form-grid">
        ${field({ name: 'name', label: 'Name', required: true, className: 'field-wide', attrs: { autocomplete: 'off', maxlength: 80 } })}
        ${field({
          name: 'kind', label: 'Kind', type: 'select', value: 'bank',
          options: NEW_KINDS.map((k) => ({ value: k, label: labelFor(ACCOUNT_KIND_LABELS, k) })),
        })}
      </div>
      <p class="muted small">Add its balance afterwards, in the list.</p>`,
    onSubmit(v) {
      const name = v.name.trim();
      if (!name) throw new FieldError('name', 'Type a name for the account, such as "Business bank account".');
      return api.post('/accounts', { name, kind: v.kind });
    },
  });
}

export function balancesPanel(el, { accounts = [], onChanged } = {}) {
  render(el, html`
    <div class="balances">
      <p class="muted">For each account, look up what it held at the start of a day (a statement is the easiest place)
        and enter that figure with the date. From then on Ledgerwick adds every entry from that day on.</p>
      <ul class="balance-list" data-list></ul>
      <div class="row">
        <button type="button" class="btn" data-add-account>Add an account</button>
        <a class="btn btn-ghost" href="#/accounts">Open the Accounts screen</a>
      </div>
    </div>`);
  const list = el.querySelector('[data-list]');

  // notes: {account id: a word to say next to it}
  function draw(rows, notes = {}) {
    const active = (rows || []).filter((a) => a.is_active === undefined || Number(a.is_active) !== 0);
    shown = active;
    render(list, active.length
      ? active.map((a) => accountRow(a, notes[a.id]))
      : html`<li class="muted">No accounts yet. Add the bank accounts, cards and other places your business money is kept.</li>`);
    for (const form of list.querySelectorAll('form')) wire(form, active.find((a) => String(a.id) === form.parentElement.dataset.account));
  }

  let shown = [];

  function sendBalance(a, v) {
    const amount = parseMoneyText(v.balance);
    const balance = (amount === null && 'Type the balance, such as 1250.00 (0 is fine).')
      || (Number.isNaN(amount) && 'Type the balance as a number, such as 1250.00.');
    // A missing date alone is the server's to word ("Unreadable date"); beside a bad balance
    // it is said here, so that both show at once.
    failIfAny({ balance, as_at: balance && !v.as_at && 'Unreadable date' });
    return api.post('/setup/opening-balance', { account_id: a.id, balance_dollars: amount, as_at: v.as_at });
  }

  const dateFirst = (m) => (/date/i.test(m) ? 'as_at' : '');

  function wire(form, a) {
    wireSave(form, {
      busyLabel: `Saving the balance of ${a.name}…`,
      save: (v) => sendBalance(a, v),
      fieldFor: dateFirst,
      async done(reply) {
        draw(reply.accounts, { [a.id]: 'Saved' });
        const again = list.querySelector(`[data-account="${a.id}"] [type="submit"]`);
        if (again) again.focus();
        if (onChanged) await onChanged(reply.accounts);
      },
    });
  }

  // A form whose balance was typed (or whose date was moved beside a balance) and not saved.
  function typed(form) {
    const { balance, as_at: asAt } = form.elements;
    return balance.value.trim() !== balance.defaultValue.trim()
      || (balance.value.trim() !== '' && asAt.value !== asAt.defaultValue);
  }

  async function saveTyped() {
    const saved = [];
    let reply = null;
    for (const form of list.querySelectorAll('form')) {
      if (!typed(form)) continue;
      const a = shown.find((x) => String(x.id) === form.parentElement.dataset.account);
      clearFormErrors(form);
      try {
        reply = await sendBalance(a, { balance: form.elements.balance.value, as_at: form.elements.as_at.value });
        saved.push(a);
      } catch (err) {
        showFormError(form, err, { fieldFor: dateFirst });
        if (!form.contains(document.activeElement)) form.elements.balance.focus();
        form.scrollIntoView({ block: 'center' });
        return null;
      }
    }
    if (reply) {
      draw(reply.accounts, Object.fromEntries(saved.map((a) => [a.id, 'Saved'])));
      if (onChanged) await onChanged(reply.accounts);
    }
    return saved.map((a) => a.name);
  }

  el.querySelector('[data-add-account]').addEventListener('click', async (e) => {
    const added = await addAccountDialog();
    if (!added) return;
    const rows = await api.get('/accounts');
    // Balances typed into the other accounts stay typed across the redraw.
    const kept = [...list.querySelectorAll('form')].filter(typed)
      .map((f) => [f.parentElement.dataset.account, f.elements.balance.value, f.elements.as_at.value]);
    draw(rows, { [added.id]: 'Added: enter its balance' });
    for (const [id, balance, asAt] of kept) {
      const form = list.querySelector(`[data-account="${CSS.escape(id)}"] form`);
      if (form) { form.elements.balance.value = balance; form.elements.as_at.value = asAt; }
    }
    const input = list.querySelector(`[data-account="${added.id}"] input[name="balance"]`);
    if (input) input.focus(); else e.target.focus();
    if (onChanged) await onChanged(rows);
  });

  draw(accounts);
  return { update: draw, saveTyped };
}
