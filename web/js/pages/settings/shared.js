// Small pieces the set-up and settings screens share: month names, a folder path that wraps
// well, today's date, reading a stored flag, a list of choices that keeps a stored value
// that is not among them, wiring a form's save, and telling the shell that set-up may have
// moved on (so it can hide its Set-up link).

import { html } from '../../ui/html.js';
import { readForm, showFormError, clearFormErrors, clearFieldError } from '../../ui/form.js';
import { busyButton } from '../../ui/busy.js';

export const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August',
  'September', 'October', 'November', 'December'];

export const SETUP_CHANGED = 'ledgerwick:setup-changed';

// The shell listens for this and asks the server again whether set-up is done.
export function announceSetupChange() {
  window.dispatchEvent(new CustomEvent(SETUP_CHANGED));
}

// A folder path that may wrap after each separator rather than in the middle of a name.
export function pathText(text) {
  const parts = String(text ?? '').split(/(?<=[\\/])/);
  return html`<span class="path">${parts.map((part, i) => html`${part}${i < parts.length - 1 ? html`<wbr>` : ''}`)}</span>`;
}

export function todayIso() {
  const d = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// A stored flag read as the server reads it: true, a non-zero number, or "true", "1", "yes".
export function isOn(value) {
  if (typeof value === 'boolean') return value;
  if (typeof value === 'number') return value !== 0;
  if (typeof value === 'string') return ['true', 'True', '1', 'yes'].includes(value);
  return false;
}

// A flag that counts as on unless it is stored as false.
export function onUnlessOff(value) {
  return value === undefined || value === null ? true : isOn(value);
}

export function textOf(value) {
  return value === null || value === undefined ? '' : String(value);
}

// Options for a select, with a stored value that is none of them put first under its own
// words (so nothing saved earlier disappears from view).
//   options: [{value, label}] or groups (see optionList); storedLabel(value) words it
export function keepStored(options, stored, storedLabel = (v) => v) {
  const value = textOf(stored);
  const flat = options.flatMap((o) => (Array.isArray(o.options) ? o.options : [o]));
  if (!value || flat.some((o) => String(o.value) === value)) return options;
  return [{ value, label: storedLabel(value) }, ...options];
}

/**
 * Saves a form through `save(values, form)` when it is submitted, with progress on the
 * button and any refusal (the API's sentence, or a FieldError) shown in the form.
 *   ask(values, form):  optional; runs first, outside the busy state (a confirmation);
 *                       resolving to false stops the save
 *   done(result):       called with what `save` returned, unless that was null or undefined
 *   fieldFor(message):  the field a refusal's sentence belongs beside (see showFormError)
 */
export function wireSave(form, { busyLabel = 'Saving…', ask, save, done, fieldFor }) {
  const submit = form.querySelector('[type="submit"]');
  form.addEventListener('input', (e) => { if (e.target.name) clearFieldError(form, e.target.name); });
  form.addEventListener('change', (e) => { if (e.target.name) clearFieldError(form, e.target.name); });
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    if (submit.disabled) return;
    clearFormErrors(form);
    let result;
    try {
      const values = readForm(form);
      if (ask && (await ask(values, form)) === false) return;
      result = await busyButton(submit, () => save(values, form), busyLabel);
    } catch (err) {
      if (err && err.name === 'AbortError') return;
      showFormError(form, err, { fieldFor });
      // The button was disabled while it worked; keep the keyboard in the form.
      if (!form.contains(document.activeElement)) {
        const slot = form.querySelector('[data-form-error]');
        if (slot && !slot.hidden) slot.focus(); else submit.focus();
      }
      return;
    }
    if (result !== null && result !== undefined && done) await done(result);
  });
}
