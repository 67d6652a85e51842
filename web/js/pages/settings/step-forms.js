// The forms for the settings a person chooses, used by both the set-up guide and the
// settings screen: the business's details, sales tax, the distance unit, and preferences.
// Each draws itself into an element and saves through PUT /api/settings.
//   businessForm(el, opts)   salesTaxForm(el, opts)   travelForm(el, opts)   preferencesForm(el, opts)
// opts: {settings (the GET /api/settings reply), submitLabel, before (buttons drawn before
// the save button), onSaved(reply)}; the reply is the full settings as the API sends them.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { field, formErrorSlot, failIfAny } from '../../ui/form.js';
import { wireSave, isOn, onUnlessOff, textOf, keepStored } from './shared.js';
import { COUNTRIES } from './choices.js';

const NUMBER_NAMES = ['ABN', 'ACN', 'EIN', 'VAT number', 'Company number', 'NZBN', 'GST number', 'Business number'];
// The countries whose dates and year start Ledgerwick reads the country for come first.
const REGIONAL = ['United States', 'Philippines'];
const OTHER = '*other';
const COUNTRY_OPTIONS = [
  { value: '', label: 'Not chosen yet' },
  { group: 'Dates written month first', options: REGIONAL },
  { group: 'Other countries', options: COUNTRIES.filter((c) => !REGIONAL.includes(c)) },
  { value: OTHER, label: 'Somewhere else: type its name' },
];
const TAX_NAMES = ['GST', 'VAT', 'HST', 'Sales tax'];

function dataList(id, values) {
  return html`<datalist id="${id}">${values.map((v) => html`<option value="${v}"></option>`)}</datalist>`;
}

function formShell(name, body, { submitLabel, before }) {
  return html`
    <form class="form settings-form" data-form="${name}" novalidate>
      ${formErrorSlot()}
      ${body}
      <div class="settings-actions">
        ${before || ''}
        <button type="submit" class="btn btn-primary">${submitLabel}</button>
      </div>
    </form>`;
}

function save(body) {
  return api.put('/settings', body);
}

// ---------- Your business ----------

export function businessForm(el, { settings, submitLabel = 'Save', before = '', onSaved }) {
  const label = textOf(settings.business_number_label).trim() || 'Business number';
  render(el, formShell('business', html`
    <div class="form-grid">
      ${field({
        name: 'business_name', label: 'Business name', value: textOf(settings.business_name), required: true,
        className: 'field-wide', hint: 'As it should appear on your reports.', attrs: { autocomplete: 'organization', maxlength: 120 },
      })}
      <div>
        ${field({
          name: 'country', label: 'Country', type: 'select', value: textOf(settings.country).trim(),
          options: keepStored(COUNTRY_OPTIONS, textOf(settings.country).trim()),
          hint: 'Used to suggest when your year starts and which way round dates are written.',
          attrs: { autocomplete: 'country-name' },
        })}
        <div class="field-other" data-country-other hidden>
          ${field({ name: 'country_other', label: 'Country name', attrs: { maxlength: 80, autocomplete: 'country-name' } })}
        </div>
      </div>
      ${field({
        name: 'business_number_label', label: 'What your business number is called', value: label,
        hint: 'Such as ABN, EIN, VAT number or company number.', attrs: { list: 'settings-number-names', maxlength: 40, autocomplete: 'off' },
      })}
      ${field({
        name: 'business_number', label, value: textOf(settings.business_number),
        hint: 'Leave it empty if you do not have one.', attrs: { autocomplete: 'off', maxlength: 40 }, id: 'settings-business-number',
      })}
    </div>
    ${dataList('settings-number-names', NUMBER_NAMES)}`, { submitLabel, before }));

  const form = el.querySelector('form');
  // The number's label follows what the person calls it.
  const numberLabel = form.querySelector('label[for="settings-business-number"]');
  form.elements.business_number_label.addEventListener('input', (e) => {
    numberLabel.textContent = e.target.value.trim() || 'Business number';
  });
  // "Somewhere else" opens a box for the country's name.
  const other = form.querySelector('[data-country-other]');
  form.elements.country.addEventListener('change', (e) => {
    other.hidden = e.target.value !== OTHER;
    if (!other.hidden) form.elements.country_other.focus();
  });

  wireSave(form, {
    busyLabel: 'Saving your business details…',
    save(v) {
      const name = v.business_name.trim();
      const country = v.country === OTHER ? v.country_other.trim() : v.country.trim();
      failIfAny({
        business_name: !name && 'Type the name of your business. It goes on your reports.',
        country_other: v.country === OTHER && !country && 'Type the name of your country, or choose one from the list.',
      });
      return save({
        business_name: name,
        country,
        business_number_label: v.business_number_label.trim() || 'Business number',
        business_number: v.business_number.trim(),
      });
    },
    done: onSaved,
  });
}

// ---------- Sales tax ----------

function rateText(value) {
  if (value === null || value === undefined || value === '') return '';
  return String(value);
}

// The rate typed, or null when it is not a percentage from 0 to 100.
function readRate(text) {
  const t = String(text ?? '').replace('%', '').trim();
  const n = t === '' ? NaN : Number(t);
  return Number.isFinite(n) && n >= 0 && n <= 100 ? n : null;
}

export function salesTaxForm(el, { settings, submitLabel = 'Save', before = '', onSaved }) {
  const registered = isOn(settings.tax_registered);
  render(el, formShell('salestax', html`
    ${field({
      name: 'tax_registered', label: 'I am registered for a sales tax (such as GST or VAT)', type: 'checkbox', checked: registered,
    })}
    <fieldset class="settings-group" data-tax-details${registered ? '' : ' hidden'}>
      <legend class="visually-hidden">Your sales tax</legend>
      <div class="form-grid">
        ${field({
          name: 'tax_name', label: 'What the tax is called', value: textOf(settings.tax_name) || 'Sales tax',
          attrs: { list: 'settings-tax-names', maxlength: 40, autocomplete: 'off' },
        })}
        ${field({
          name: 'tax_rate_pct', label: 'Rate (%)', value: rateText(settings.tax_rate_pct), placeholder: '10',
          attrs: { inputmode: 'decimal', autocomplete: 'off', maxlength: 12 },
        })}
        ${field({
          name: 'tax_registered_from', label: 'Registered from', type: 'date', value: textOf(settings.tax_registered_from),
          hint: 'Leave it empty if you have been registered for as long as these books go back.',
        })}
      </div>
      ${dataList('settings-tax-names', TAX_NAMES)}
    </fieldset>
    <p class="muted small" data-not-registered${registered ? ' hidden' : ''}>Not registered? Leave the box empty and save.
      You can come back here if that changes.</p>`, { submitLabel, before }));

  const form = el.querySelector('form');
  const details = form.querySelector('[data-tax-details]');
  const note = form.querySelector('[data-not-registered]');
  form.elements.tax_registered.addEventListener('change', (e) => {
    details.hidden = !e.target.checked;
    note.hidden = e.target.checked;
  });

  wireSave(form, {
    busyLabel: 'Saving your sales tax details…',
    save(v) {
      if (!v.tax_registered) return save({ tax_registered: false, setup_tax_confirmed: true });
      const name = v.tax_name.trim();
      const rate = readRate(v.tax_rate_pct);
      failIfAny({
        tax_name: !name && 'Type what the tax is called, such as GST or VAT.',
        tax_rate_pct: rate === null && 'Type the rate as a percentage from 0 to 100, such as 10.',
      });
      return save({
        tax_registered: true,
        tax_name: name,
        tax_rate_pct: rate,
        tax_registered_from: v.tax_registered_from || null,
        setup_tax_confirmed: true,
      });
    },
    done: onSaved,
  });
}

// ---------- Travel ----------

// "mi" or "miles" in any case means miles; anything else kilometres.
export function usesMiles(unit) {
  return /^(mi|miles)$/i.test(String(unit ?? '').trim());
}

export function travelForm(el, { settings, submitLabel = 'Save', before = '', onSaved }) {
  const miles = usesMiles(settings.distance_unit);
  const option = (value, label, on) => html`
    <label class="check"><input type="radio" name="distance_unit" value="${value}"${on ? ' checked' : ''}> <span>${label}</span></label>`;
  render(el, formShell('travel', html`
    <fieldset class="settings-choice">
      <legend class="label">Distances are measured in</legend>
      ${option('km', 'Kilometres (km)', !miles)}
      ${option('mi', 'Miles (mi)', miles)}
    </fieldset>
    <p class="muted small">Not driving for the business? Save anyway: this only sets how distances are written.</p>`,
  { submitLabel, before }));

  const form = el.querySelector('form');
  wireSave(form, {
    busyLabel: 'Saving your travel settings…',
    save: (v) => save({ distance_unit: v.distance_unit === 'mi' ? 'mi' : 'km', setup_travel_confirmed: true }),
    done: onSaved,
  });
}

// ---------- Preferences ----------

const ORDER_WORDS = { DMY: 'day first', MDY: 'month first' };

export function preferencesForm(el, { settings, submitLabel = 'Save preferences', onSaved }) {
  const order = String(settings.date_format ?? '').toUpperCase();
  const assumed = ORDER_WORDS[settings._date_format] || 'day first';
  render(el, formShell('preferences', html`
    <div class="settings-checks">
      ${field({
        name: 'dashboard_exclude_stock', label: 'Leave stock out of the dashboard figures', type: 'checkbox',
        checked: isOn(settings.dashboard_exclude_stock),
        hint: 'Only the dashboard changes: reports always count your stock.',
      })}
      ${field({
        name: 'auto_close_when_tabs_closed', label: 'Close Ledgerwick when all its browser tabs are closed', type: 'checkbox',
        checked: onUnlessOff(settings.auto_close_when_tabs_closed),
      })}
      ${field({
        name: 'keep_awake', label: 'Keep Ledgerwick running all the time', type: 'checkbox', checked: isOn(settings.keep_awake),
        hint: 'Useful when you reach it from your phone. It then never closes by itself.',
      })}
      ${field({
        name: 'check_for_updates', label: 'Check for a newer version once a day', type: 'checkbox',
        checked: onUnlessOff(settings.check_for_updates),
      })}
      ${field({
        name: 'stocktake_three_decimals', label: 'Offer three decimal places for unit costs in the stocktake', type: 'checkbox',
        checked: isOn(settings.stocktake_three_decimals),
      })}
    </div>
    <div class="form-grid">
      ${field({
        name: 'date_format', label: 'Dates in imported files', type: 'select', value: ORDER_WORDS[order] ? order : '',
        options: [
          { value: '', label: 'Follow my country' },
          { value: 'DMY', label: 'Day first (31/12/2025)' },
          { value: 'MDY', label: 'Month first (12/31/2025)' },
        ],
        hint: `Imports now read dates ${assumed} when a file does not make it clear.`,
      })}
    </div>`, { submitLabel }));

  const form = el.querySelector('form');
  wireSave(form, {
    busyLabel: 'Saving your preferences…',
    save: (v) => save({
      dashboard_exclude_stock: v.dashboard_exclude_stock,
      auto_close_when_tabs_closed: v.auto_close_when_tabs_closed,
      keep_awake: v.keep_awake,
      check_for_updates: v.check_for_updates,
      stocktake_three_decimals: v.stocktake_three_decimals,
      date_format: v.date_format,
    }),
    done: onSaved,
  });
}
