// The financial year form: the month the year starts in, the home currency (from the list of
// currency codes) and the accounting basis (cash or accrual). When the business's country
// suggests another start month, a sentence offers it with one button; nothing changes the
// month by itself. Picking another month shows what moving the year start would change
// (GET /api/settings/year-shift-preview) before anything is written; saving asks once more,
// then PUT /api/settings moves every dated record and the reply's `_year_shift` says what moved.
//   yearForm(el, {settings, submitLabel, before, onSaved(reply)})
//   shiftSentence(shift)  what a `_year_shift` did, in a sentence

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { field, formErrorSlot, FieldError } from '../../ui/form.js';
import { confirmDialog } from '../../ui/dialog.js';
import { withBusy } from '../../ui/busy.js';
import { formatDate, plural } from '../../ui/format.js';
import { wireSave, MONTHS, textOf, keepStored } from './shared.js';
import { CURRENCIES } from './choices.js';

const CURRENCY_OPTIONS = CURRENCIES.map(([code, name]) => ({ value: code, label: `${code} — ${name}` }));
const BASIS_OPTIONS = [
  { value: '', label: 'Not stated' },
  { value: 'Cash', label: 'Cash: income and costs count when the money moves' },
  { value: 'Accrual', label: 'Accrual: they count when invoiced or billed' },
];

const TABLE_WORDS = {
  transactions: ['entry', 'entries'],
  sales_orders: ['sales order', 'sales orders'],
  stock_counts: ['stocktake', 'stocktakes'],
  tax_payments: ['tax payment', 'tax payments'],
  trips: ['trip', 'trips'],
};

function tableCount(table, n) {
  const [one, many] = TABLE_WORDS[table] || [table.replace(/_/g, ' '), table.replace(/_/g, ' ')];
  return plural(n, one, many);
}

function movingList(plan) {
  const parts = Object.entries(plan.by_table || {}).map(([t, n]) => tableCount(t, n));
  return parts.join(', ');
}

// What the preview says, as markup.
export function planView(plan) {
  if (!plan.changing) {
    return html`<p>Your year already starts in ${plan.to_name}.</p>`;
  }
  const moving = Number(plan.entries_moving) || 0;
  return html`
    <p><strong>Your year would start in ${plan.to_name} instead of ${plan.from_name}.</strong></p>
    ${moving
      ? html`<p>${plural(moving, 'dated record moves', 'dated records move')} to a different year: ${movingList(plan)}.</p>`
      : html`<p>Nothing you have recorded moves to a different year.</p>`}
    ${(plan.left_alone || []).length ? html`
      <p>These keep the year they were entered for, so look over them afterwards:</p>
      <ul class="settings-list">${plan.left_alone.map((k) => html`<li>${k.what} (${k.rows})</li>`)}</ul>` : ''}
    ${(plan.clashes || []).map((c) => html`
      <p class="settings-clash">Stocktakes dated ${(c.rows || []).map((r) => formatDate(r.date)).join(' and ')}
        would both end up in ${c.lands_in}. A year can only have one, so this move cannot be made yet.</p>`)}`;
}

export function shiftSentence(shift) {
  const moved = Number(shift.moved) || 0;
  const start = shift.changing ? `Your year now starts in ${shift.to_name}.` : `Your year still starts in ${shift.to_name}.`;
  return `${start} ${moved ? `${plural(moved, 'dated record was', 'dated records were')} moved to the year its date belongs to.` : 'No records needed to move.'}`;
}

function readCurrency(text) {
  const currency = String(text ?? '').trim().toUpperCase();
  if (!/^[A-Z]{3}$/.test(currency)) throw new FieldError('currency', 'Choose your home currency from the list.');
  return currency;
}

// "the United States", "Australia".
function countryWords(country) {
  return /^(united |netherlands|philippines|bahamas|gambia|czech republic|dominican republic|central african)/i.test(country)
    ? `the ${country}` : country;
}

// The sentence offering the country's usual start month.
function offerText(country, month) {
  return `Businesses in ${country ? countryWords(country) : 'your country'} usually start their year in ${MONTHS[month - 1]}.`;
}

function monthOptions(suggested) {
  return MONTHS.map((name, i) => ({
    value: String(i + 1),
    label: suggested === i + 1 ? `${name} (suggested)` : name,
  }));
}

export function yearForm(el, { settings, submitLabel = 'Save', before = '', onSaved }) {
  const stored = Number(settings.fy_start_month) || 7;
  const suggested = Number(settings._suggested_fy_start_month) || null;
  const country = textOf(settings.country).trim();
  const currency = textOf(settings.currency).trim() || 'AUD';

  render(el, html`
    <form class="form settings-form" data-form="year" novalidate>
      ${formErrorSlot()}
      <div class="form-grid">
        <div>
          ${field({
            name: 'fy_start_month', label: 'Your financial year starts in', type: 'select', value: String(stored),
            options: monthOptions(suggested), hint: `The current financial year is ${textOf(settings._current_fy)}.`,
          })}
          <div class="field-offer" data-offer hidden>
            <span>${suggested ? offerText(country, suggested) : ''}</span>
            <button type="button" class="btn btn-sm" data-use-suggested>${suggested ? `Use ${MONTHS[suggested - 1]}` : ''}</button>
          </div>
        </div>
        ${field({
          name: 'currency', label: 'Home currency', type: 'select', value: currency,
          options: keepStored(CURRENCY_OPTIONS, currency, (v) => `${v} (not a currency code)`),
          hint: 'Amounts in your books are in this currency.',
        })}
        ${field({
          name: 'accounting_basis', label: 'Accounting basis', type: 'select', value: textOf(settings.accounting_basis),
          options: keepStored(BASIS_OPTIONS, settings.accounting_basis, (v) => `${v} (as saved earlier)`),
          hint: 'As you or your accountant keep the books.',
        })}
      </div>
      <div class="callout settings-preview" data-preview aria-live="polite" hidden></div>
      <div class="settings-actions">
        ${before || ''}
        <button type="submit" class="btn btn-primary">${submitLabel}</button>
      </div>
    </form>`);

  const form = el.querySelector('form');
  const box = form.querySelector('[data-preview]');
  const plans = new Map(); // month -> the preview reply
  let asked = 0;

  async function planFor(month) {
    if (!plans.has(month)) plans.set(month, await api.get('/settings/year-shift-preview', { month }));
    return plans.get(month);
  }

  async function showPreview() {
    const month = Number(form.elements.fy_start_month.value);
    asked += 1;
    const mine = asked;
    if (month === stored) { box.hidden = true; render(box, ''); return; }
    box.hidden = false;
    box.className = 'callout settings-preview';
    render(box, html`<p class="muted"><span class="spinner" aria-hidden="true"></span> Working out what would change…</p>`);
    try {
      const plan = await planFor(month);
      if (mine !== asked) return;
      box.classList.toggle('callout-warn', !plan.safe);
      render(box, html`<div class="callout-title">Before you save</div>${planView(plan)}`);
    } catch (err) {
      if (mine !== asked) return;
      box.classList.add('callout-error');
      render(box, html`<p>${err.message}</p>`);
    }
  }

  // The country's usual month is offered while another one is chosen; taking it is one press.
  const offer = form.querySelector('[data-offer]');
  function drawOffer() {
    offer.hidden = !suggested || Number(form.elements.fy_start_month.value) === suggested;
  }
  offer.querySelector('[data-use-suggested]').addEventListener('click', () => {
    form.elements.fy_start_month.value = String(suggested);
    drawOffer();
    showPreview();
    form.elements.fy_start_month.focus();
  });

  form.elements.fy_start_month.addEventListener('change', () => { drawOffer(); showPreview(); });
  drawOffer();

  wireSave(form, {
    busyLabel: 'Saving your financial year…',
    async ask(v) {
      readCurrency(v.currency); // a mistake is pointed out before any question is asked
      const month = Number(v.fy_start_month);
      if (month === stored) return true;
      const plan = await withBusy('Working out what would change…', () => planFor(month));
      if (!plan.safe) return true; // the server refuses it with its own sentence
      return confirmDialog({
        title: `Start your year in ${plan.to_name}?`,
        message: html`${planView(plan)}<p>Every dated record is filed again under the new year.</p>`,
        confirmLabel: `Start in ${plan.to_name}`,
      });
    },
    save(v) {
      const body = { currency: readCurrency(v.currency), accounting_basis: v.accounting_basis.trim() || null, setup_year_confirmed: true };
      const month = Number(v.fy_start_month);
      if (month !== stored) body.fy_start_month = month;
      return api.put('/settings', body);
    },
    fieldFor: (message) => (/month|year start/i.test(message) ? 'fy_start_month' : ''),
    done: onSaved,
  });
}
