// Forms: fields drawn the same way everywhere, their values read back, and refusals shown
// next to the form they belong to.
//   field({name, label, type, value, ...})  a labelled input, select, textarea or checkbox
//   optionList(options, selected)           <option>s (and <optgroup>s) for a select
//   formErrorSlot()                          where a form's refusal sentence appears
//   readForm(form)                           {name: text, or true/false for a checkbox}
//   showFormError(form, error, {fieldFor})   every complaint at once, each beside its field
//                                            (a 422 reply's items, a FieldError or FieldErrors,
//                                            a refusal's sentence that names a field); what
//                                            belongs to no field goes in the slot; the first
//                                            field marked gets the focus
//   setFieldError(form, name, message), clearFieldError(form, name), clearFormErrors(form)
//   FieldError                               throw one from a submit handler to point at a field
//   FieldErrors, failIfAny({name: message})  several fields' complaints thrown together
//   formDialog({title, body, submitLabel, onSubmit, setup, wide, fieldFor})
//                                            a modal form that stays open until its save works;
//                                            resolves to onSubmit's result, or null when cancelled
// fieldFor(message) names the field a refusal's sentence is about, or returns '' for none.
// Every field's markup escapes its values; attribute names come only from the program itself.

import { html, raw, render, escapeHtml } from './html.js';
import { busyButton } from './busy.js';
import { dialogFinisher } from './dialog.js';
import { dateControl } from './date-input.js';

let seq = 0;
const nextId = (prefix) => { seq += 1; return `${prefix}-${seq}`; };

export class FieldError extends Error {
  constructor(name, message) {
    super(message);
    this.name = 'FieldError';
    this.field = name;
  }
}

// fields: {name: message}, in the order the form shows them.
export class FieldErrors extends Error {
  constructor(fields) {
    const list = Object.values(fields);
    super(list.length === 1 ? list[0] : `Nothing was saved. Fix the ${list.length} marked fields, then try again.`);
    this.name = 'FieldErrors';
    this.fields = fields;
  }
}

// Throws every complaint found at once: problems maps field names to a message, or to ''
// (or nothing) when that field is fine.
export function failIfAny(problems) {
  const found = Object.fromEntries(Object.entries(problems).filter(([, message]) => message));
  if (Object.keys(found).length) throw new FieldErrors(found);
}

function attrText(attrs) {
  return raw(Object.entries(attrs || {})
    .filter(([, v]) => v !== undefined && v !== null && v !== false)
    .map(([k, v]) => (v === true ? ` ${k}` : ` ${k}="${escapeHtml(v)}"`))
    .join(''));
}

function isGroup(item) {
  return item && Array.isArray(item.options);
}

// options: [{value, label, disabled}] or [{group, options: [...]}]; plain strings are their own label.
export function optionList(options, selected) {
  const want = selected === null || selected === undefined ? '' : String(selected);
  const one = (o) => {
    const item = typeof o === 'object' && o !== null ? o : { value: o, label: o };
    const value = item.value === null || item.value === undefined ? '' : String(item.value);
    return html`<option value="${value}"${raw(value === want ? ' selected' : '')}${raw(item.disabled ? ' disabled' : '')}>${item.label ?? value}</option>`;
  };
  return (options || []).map((o) => (isGroup(o)
    ? html`<optgroup label="${o.group}">${o.options.map(one)}</optgroup>`
    : one(o)));
}

/**
 * One labelled control.
 *   type: text (default), number, date (see date-input.js), email, search, textarea, select, checkbox
 *   options: for a select (see optionList)
 *   hint: a line of help under the control
 *   attrs: any further attributes ({inputmode: 'decimal', maxlength: 80, list: 'x'})
 *   className: classes for the wrapper (e.g. "field-wide")
 */
export function field({
  name, label, type = 'text', value = '', required = false, hint = '', options = [],
  placeholder = '', attrs = {}, className = '', id = '', hidden = false, checked = false,
}) {
  const controlId = id || nextId(`f-${name}`);
  const hintId = hint ? `${controlId}-hint` : '';
  const errorId = `${controlId}-error`;
  const described = [hintId, errorId].filter(Boolean).join(' ');
  const common = attrText({
    id: controlId, name, required, placeholder: placeholder || undefined, 'aria-describedby': described, ...attrs,
  });
  const mark = required ? html`<span class="required-mark" aria-hidden="true">*</span>` : '';
  const hintLine = hint ? html`<div class="hint" id="${hintId}">${hint}</div>` : '';
  const errorLine = html`<div class="field-error" id="${errorId}" data-error-for="${name}" hidden></div>`;

  if (type === 'checkbox') {
    return html`
      <div class="field field-check ${className}"${raw(hidden ? ' hidden' : '')}>
        <label class="check"><input type="checkbox"${common}${raw(checked ? ' checked' : '')}> <span>${label}</span></label>
        ${hintLine}${errorLine}
      </div>`;
  }

  let control;
  if (type === 'select') {
    control = html`<select class="select"${common}>${optionList(options, value)}</select>`;
  } else if (type === 'textarea') {
    control = html`<textarea class="textarea" rows="3"${common}>${value ?? ''}</textarea>`;
  } else if (type === 'date') {
    // Written day first whatever the browser's language; the form reads yyyy-mm-dd (date-input.js).
    control = dateControl({ id: controlId, name, value, required, placeholder, described, attrs });
  } else {
    control = html`<input class="input" type="${type}" value="${value ?? ''}"${common}>`;
  }
  return html`
    <div class="field ${className}"${raw(hidden ? ' hidden' : '')}>
      <label for="${controlId}">${label}${mark}</label>
      ${control}
      ${hintLine}${errorLine}
    </div>`;
}

export function formErrorSlot() {
  return html`<div class="callout callout-error form-error" data-form-error role="alert" tabindex="-1" hidden></div>`;
}

export function readForm(form) {
  const out = {};
  for (const el of form.elements) {
    if (!el.name || el.disabled) continue;
    if (el.type === 'checkbox') out[el.name] = el.checked;
    else if (el.type === 'radio') { if (el.checked) out[el.name] = el.value; }
    else if (el.tagName !== 'BUTTON') out[el.name] = el.value;
  }
  return out;
}

export function clearFormErrors(form) {
  const slot = form.querySelector('[data-form-error]');
  if (slot) { slot.hidden = true; slot.textContent = ''; }
  for (const el of form.querySelectorAll('[aria-invalid="true"]')) el.removeAttribute('aria-invalid');
  for (const el of form.querySelectorAll('[data-error-for]')) { el.hidden = true; el.textContent = ''; }
}

export function clearFieldError(form, name) {
  const control = form.elements.namedItem(name);
  const line = form.querySelector(`[data-error-for="${CSS.escape(name)}"]`);
  if (control && control.removeAttribute) control.removeAttribute('aria-invalid');
  if (line) { line.hidden = true; line.textContent = ''; }
}

export function setFieldError(form, name, message) {
  const control = form.elements.namedItem(name);
  const line = form.querySelector(`[data-error-for="${CSS.escape(name)}"]`);
  if (control && control.setAttribute) control.setAttribute('aria-invalid', 'true');
  if (line) { line.textContent = message; line.hidden = false; }
  return Boolean(line);
}

// The field a 422 item points at: the last name in its `loc`.
function fieldOf(item) {
  if (!item || !Array.isArray(item.loc)) return '';
  const names = item.loc.filter((p) => typeof p === 'string' && !['body', 'query', 'path'].includes(p));
  return names.length ? names[names.length - 1] : '';
}

// A refusal's sentence that quotes a field's own name ("fy_start_month cannot be changed")
// belongs to that field. Only names in the API's own spelling (with an underscore) count:
// a plain word such as "name" or "to" also turns up in ordinary sentences.
function namedIn(form, message) {
  for (const el of form.elements) {
    if (!el.name || !/^[a-z0-9]+(_[a-z0-9]+)+$/.test(el.name)) continue;
    if (new RegExp(`(^|[^A-Za-z0-9_])${el.name}([^A-Za-z0-9_]|$)`).test(message)) return el.name;
  }
  return '';
}

// The complaints of an error as [field name or '', message] pairs.
function complaints(form, error, fieldFor) {
  const message = (error && error.message) || String(error || 'Something went wrong.');
  if (error instanceof FieldErrors) return Object.entries(error.fields);
  if (error instanceof FieldError) return [[error.field, message]];
  if (error && Array.isArray(error.detail)) {
    const items = error.detail.filter((item) => item && item.msg);
    if (items.length) return items.map((item) => [fieldOf(item), String(item.msg)]);
  }
  const named = (fieldFor && fieldFor(message)) || (error && error.status === 400 ? namedIn(form, message) : '');
  return [[named || '', message]];
}

export function showFormError(form, error, { fieldFor } = {}) {
  clearFormErrors(form);
  const loose = [];
  let placed = 0;
  for (const [name, message] of complaints(form, error, fieldFor)) {
    if (name && setFieldError(form, name, message)) placed += 1;
    else loose.push(name && !/[.!?]$/.test(message) ? `${name.replace(/_/g, ' ')}: ${message}.` : message);
  }
  const slot = form.querySelector('[data-form-error]');
  if (slot) {
    const text = loose.length ? loose.join(' ')
      : placed > 1 ? `Nothing was saved. Fix the ${placed} marked fields, then try again.` : '';
    slot.textContent = text;
    slot.hidden = !text;
  }
  // The first field marked, in the order the form shows them, takes the focus.
  const first = [...form.elements].find((el) => el.getAttribute && el.getAttribute('aria-invalid') === 'true');
  if (first && first.focus) {
    first.focus();
  } else if (slot && !slot.hidden) {
    slot.scrollIntoView({ block: 'nearest' });
  }
}

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), '
  + 'select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function keepFocusInside(dialog, event) {
  const items = [...dialog.querySelectorAll(FOCUSABLE)].filter((el) => el.offsetParent !== null);
  if (!items.length) return;
  const first = items[0];
  const last = items[items.length - 1];
  if (event.shiftKey && document.activeElement === first) { event.preventDefault(); last.focus(); }
  else if (!event.shiftKey && document.activeElement === last) { event.preventDefault(); first.focus(); }
}

/**
 * A modal form. Enter submits, Esc cancels, focus returns where it was.
 *   body: the fields (from html``); setup(form): wire live behaviour once it is shown;
 *   onSubmit(values, form): do the work and return a result to close with, or throw
 *   (an ApiError's sentence or a FieldError is shown in the form, which stays open).
 *   extraActions: [{label, kind, run(form)}] further buttons (such as Delete), drawn before
 *   Cancel; run's result closes the dialog with that value unless it is undefined.
 *   fieldFor(message): the field a refusal's sentence belongs beside (see showFormError).
 * The head and the buttons stay in view; only the fields scroll.
 */
export function formDialog({
  title, body, submitLabel = 'Save', cancelLabel = 'Cancel', busyLabel = '', onSubmit, setup, wide = false,
  danger = false, extraActions = [], fieldFor,
}) {
  const titleId = nextId('form-dialog-title');
  const dialog = document.createElement('dialog');
  dialog.className = `dialog${wide ? ' dialog-wide' : ''}`;
  dialog.setAttribute('aria-labelledby', titleId);
  render(dialog, html`
    <form class="form dialog-form dialog-frame" novalidate>
      <div class="dialog-head"><h2 id="${titleId}">${title}</h2></div>
      <div class="dialog-body">
        ${formErrorSlot()}
        ${body}
      </div>
      <div class="dialog-actions">
        ${extraActions.map((a, i) => html`
          <button type="button" class="btn ${a.kind ? `btn-${a.kind}` : ''} dialog-extra" data-extra="${i}">${a.label}</button>`)}
        <button type="button" class="btn" data-cancel>${cancelLabel}</button>
        <button type="submit" class="btn ${danger ? 'btn-danger' : 'btn-primary'}">${submitLabel}</button>
      </div>
    </form>`);

  const form = dialog.querySelector('form');
  const submit = form.querySelector('[type="submit"]');
  const returnTo = document.activeElement;
  document.body.append(dialog);

  return new Promise((resolve) => {
    const finish = dialogFinisher(dialog, returnTo, resolve);

    form.querySelector('[data-cancel]').addEventListener('click', () => finish(null));
    // A field's own complaint goes once the person changes it.
    form.addEventListener('input', (e) => { if (e.target.name) clearFieldError(form, e.target.name); });
    form.addEventListener('click', async (e) => {
      const button = e.target.closest('[data-extra]');
      if (!button || button.disabled) return;
      clearFormErrors(form);
      try {
        const result = await extraActions[Number(button.dataset.extra)].run(form);
        if (result !== undefined) finish(result);
      } catch (err) {
        showFormError(form, err, { fieldFor });
      }
    });
    dialog.addEventListener('cancel', (e) => { e.preventDefault(); finish(null); });
    dialog.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') { e.preventDefault(); finish(null); }
      else if (e.key === 'Tab') keepFocusInside(dialog, e);
    });
    form.addEventListener('submit', async (e) => {
      e.preventDefault();
      if (submit.disabled) return;
      clearFormErrors(form);
      try {
        const result = await busyButton(submit, () => onSubmit(readForm(form), form), busyLabel || 'Saving…');
        finish(result === undefined ? true : result);
      } catch (err) {
        if (err && err.name === 'AbortError') return;
        showFormError(form, err, { fieldFor });
        // A disabled button drops the focus; keep the keyboard in the form, on the message.
        if (!dialog.contains(document.activeElement) || document.activeElement === dialog) {
          const slot = form.querySelector('[data-form-error]');
          if (slot && !slot.hidden) slot.focus(); else submit.focus();
        }
      }
    });

    dialog.showModal();
    if (setup) setup(form);
    const first = form.querySelector('[autofocus]')
      || form.querySelector('.dialog-body').querySelector('input:not([type="hidden"]):not([disabled]), select:not([disabled]), textarea:not([disabled])');
    // A dangerous form with nothing to fill in starts on Cancel, so Enter never confirms by accident.
    (first || (danger ? form.querySelector('[data-cancel]') : submit)).focus();
  });
}
