// A date field written day first ("15 Dec 2026") whatever language the browser speaks.
//   dateControl({id, name, value, required, placeholder, described, attrs})
//                          the markup field({type: 'date'}) draws: a text box (the tab stop,
//                          labelled by the field's label), a "Choose a date" button that opens
//                          the browser's calendar, and a hidden date input that carries the
//                          field's name and its value as yyyy-mm-dd (or '') for the form code
//   readDate(text, {min, max, today})
//                          typed text -> {iso} ('' when empty) or {error: a sentence}
// The text box takes "15 Dec 2026", "15 december 2026", "15/12/2026", "15-12-2026",
// "15.12.26", "2026-12-15" and "today", and is written out again as "15 Dec 2026" when the
// person leaves it. A date that cannot be read is refused beside the field, and the form it
// belongs to is not sent until it is fixed. Code reads and sets the named input's value as
// before, min and max limit both the typing and the calendar, and the named input sends
// input and change events when the date changes.

import { html, raw, escapeHtml } from './html.js';
import { formatDate } from './format.js';
import { setFieldError, clearFieldError } from './form.js';

export const DATE_ADVICE = 'Write the date day first, such as 15 Dec 2026.';

const MONTH_NAMES = ['january', 'february', 'march', 'april', 'may', 'june', 'july', 'august',
  'september', 'october', 'november', 'december'];

const two = (n) => String(n).padStart(2, '0');
const isoOf = (y, m, d) => `${y}-${two(m)}-${two(d)}`;

function localToday() {
  const d = new Date();
  return isoOf(d.getFullYear(), d.getMonth() + 1, d.getDate());
}

// "dec", "december", "sept" -> 12, 12, 9; anything else -> 0.
function monthNamed(word) {
  const w = word.toLowerCase().replace(/\.$/, '');
  if (w.length < 3) return 0;
  const i = MONTH_NAMES.findIndex((name) => name.startsWith(w));
  return i + 1;
}

// A two-digit year is this century's, unless that is more than twenty years ahead ("99" is 1999).
function yearOf(text, today) {
  if (text.length !== 2) return Number(text);
  const year = 2000 + Number(text);
  return year > Number(today.slice(0, 4)) + 20 ? year - 100 : year;
}

// {y, m, d} as typed, day first; null when the text is not a date written that way.
function pieces(text, today) {
  let m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(text);
  if (m) return { y: Number(m[1]), m: Number(m[2]), d: Number(m[3]) };
  m = /^(\d{1,2})\s*([/.-])\s*(\d{1,2})\s*\2\s*(\d{4}|\d{2})$/.exec(text)
    || /^(\d{1,2})\s+()(\d{1,2})\s+(\d{4}|\d{2})$/.exec(text);
  if (m) return { y: yearOf(m[4], today), m: Number(m[3]), d: Number(m[1]) };
  m = /^(\d{1,2})(?:st|nd|rd|th)?[\s/.,-]*([A-Za-z]+\.?)[\s/.,-]*(\d{4}|\d{2})$/.exec(text);
  if (m) {
    const month = monthNamed(m[2]);
    return month ? { y: yearOf(m[3], today), m: month, d: Number(m[1]) } : null;
  }
  return null;
}

function realDay({ y, m, d }) {
  if (y < 1900 || y > 2199 || m < 1 || m > 12 || d < 1) return false;
  return d <= new Date(Date.UTC(y, m, 0)).getUTCDate();
}

const isIso = (v) => /^\d{4}-\d{2}-\d{2}$/.test(String(v || ''));

export function readDate(text, { min = '', max = '', today = localToday() } = {}) {
  const t = String(text ?? '').trim().replace(/\s+/g, ' ');
  if (!t) return { iso: '' };
  let iso = '';
  if (/^today$/i.test(t)) {
    iso = today;
  } else {
    const p = pieces(t, today);
    if (!p || !realDay(p)) return { error: DATE_ADVICE };
    iso = isoOf(p.y, p.m, p.d);
  }
  const low = isIso(min) ? min : '';
  const high = isIso(max) ? max : '';
  if ((low && iso < low) || (high && iso > high)) {
    if (low && high) return { error: `Choose a date from ${formatDate(low)} to ${formatDate(high)}.` };
    return { error: low ? `Choose a date on or after ${formatDate(low)}.` : `Choose a date on or before ${formatDate(high)}.` };
  }
  return { iso };
}

const CALENDAR_ICON = raw('<svg viewBox="0 0 20 20" width="18" height="18" aria-hidden="true" focusable="false">'
  + '<rect x="2.5" y="4" width="15" height="13.5" rx="2" fill="none" stroke="currentColor" stroke-width="1.6"/>'
  + '<path d="M2.5 8.5h15M6.5 2v4M13.5 2v4" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round"/>'
  + '<rect x="5.5" y="11" width="3" height="3" rx="0.5" fill="currentColor"/></svg>');

// The limits belong to the named input (the calendar keeps to them); every other attribute
// describes the text box the person types in.
const NATIVE_ATTRS = new Set(['min', 'max']);

function attrText(attrs) {
  return raw(Object.entries(attrs)
    .filter(([, v]) => v !== undefined && v !== null && v !== false)
    .map(([k, v]) => (v === true ? ` ${k}` : ` ${k}="${escapeHtml(v)}"`))
    .join(''));
}

export function dateControl({
  id, name, value = '', required = false, placeholder = '', described = '', attrs = {},
}) {
  const formatId = `${id}-format`;
  const own = {};
  const limits = {};
  for (const [k, v] of Object.entries(attrs || {})) (NATIVE_ATTRS.has(k) ? limits : own)[k] = v;
  const iso = value ?? '';
  return html`<lw-date-input class="date-input">
    <input class="input date-text"${attrText({
      type: 'text', id, value: isIso(iso) ? formatDate(iso) : iso, autocomplete: 'off', spellcheck: 'false',
      placeholder: placeholder || 'dd mmm yyyy', 'aria-required': required ? 'true' : undefined,
      'aria-describedby': [formatId, described].filter(Boolean).join(' '), ...own,
    })}>
    <span class="visually-hidden" id="${formatId}">Day, month, year</span>
    <button type="button" class="btn date-pick" aria-label="Choose a date" title="Choose a date">${CALENDAR_ICON}</button>
    <input class="date-native"${attrText({
      type: 'date', name, value: iso, required, tabindex: '-1', 'aria-hidden': 'true', ...limits,
    })}>
  </lw-date-input>`;
}

const VALUE = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');

class DateInput extends HTMLElement {
  connectedCallback() {
    if (this.wired) return;
    this.text = this.querySelector('.date-text');
    this.native = this.querySelector('.date-native');
    this.button = this.querySelector('.date-pick');
    if (!this.text || !this.native) return;
    this.wired = true;
    this.bad = false;
    const self = this;
    const { native, text } = this;

    // A value set by code shows in the text box at once.
    Object.defineProperty(native, 'value', {
      configurable: true,
      get() { return VALUE.get.call(this); },
      set(v) { VALUE.set.call(this, v); self.show(); },
    });

    text.addEventListener('input', () => { if (this.form()) clearFieldError(this.form(), native.name); });
    // The text box's own change stays here: the named input says when the date changed.
    text.addEventListener('change', (e) => { e.stopPropagation(); this.commit(); });
    text.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') this.commit();
      // Alt+Down opens the calendar, as it does on a list of choices.
      else if (e.key === 'ArrowDown' && e.altKey) { e.preventDefault(); this.commit(); this.pick(); }
    });

    this.button.addEventListener('click', () => this.pick());
    // The calendar's choice (or a value typed into the named input by a test or a tool).
    native.addEventListener('input', () => this.show());
    native.addEventListener('change', () => { this.show(); if (this.form()) clearFieldError(this.form(), native.name); });
    // The form's own error display marks and focuses the named input: the text box takes both.
    native.addEventListener('focus', () => { if (!this.picking) text.focus(); });
    native.addEventListener('blur', () => { this.picking = false; });
    this.mirror = new MutationObserver(() => this.mirrorState());
    this.mirror.observe(native, { attributes: true, attributeFilter: ['aria-invalid', 'disabled'] });
    this.mirrorState();
  }

  form() {
    return this.native.form;
  }

  mirrorState() {
    const invalid = this.native.getAttribute('aria-invalid');
    if (invalid) this.text.setAttribute('aria-invalid', invalid); else this.text.removeAttribute('aria-invalid');
    this.text.disabled = this.native.disabled;
    this.button.disabled = this.native.disabled;
  }

  // The stored date written out, unless the person's unreadable text is waiting to be fixed.
  show() {
    const v = VALUE.get.call(this.native);
    this.bad = false;
    this.text.value = isIso(v) ? formatDate(v) : v;
  }

  setStored(iso) {
    VALUE.set.call(this.native, iso);
  }

  // Reads the typed text into the named input; false (with the reason beside the field) when
  // it is not a date. Says input and change on the named input when the date moved.
  commit() {
    if (this.native.disabled) return true;
    const before = VALUE.get.call(this.native);
    const read = readDate(this.text.value, { min: this.native.min, max: this.native.max });
    const form = this.form();
    if (read.error) {
      this.bad = true;
      this.setStored('');
      if (form) setFieldError(form, this.native.name, read.error);
      else this.text.setAttribute('aria-invalid', 'true');
      return false;
    }
    const wasBad = this.bad;
    this.setStored(read.iso);
    this.show();
    if (wasBad && form) clearFieldError(form, this.native.name);
    if (read.iso !== before) {
      this.native.dispatchEvent(new Event('input', { bubbles: true }));
      this.native.dispatchEvent(new Event('change', { bubbles: true }));
    }
    return true;
  }

  pick() {
    const { native } = this;
    if (native.disabled) return;
    // The calendar opens on the typed date when there is one.
    const read = readDate(this.text.value, { min: native.min, max: native.max });
    if (!read.error) this.setStored(read.iso);
    this.picking = true;
    try {
      native.showPicker();
    } catch {
      this.picking = false;
      this.text.focus();
    }
  }
}

if (!customElements.get('lw-date-input')) customElements.define('lw-date-input', DateInput);

// A form is not sent while one of its dates cannot be read: the first such box takes the focus.
document.addEventListener('submit', (e) => {
  const form = e.target;
  if (!(form instanceof HTMLFormElement)) return;
  const refused = [...form.querySelectorAll('lw-date-input')].filter((el) => el.wired && !el.commit());
  if (!refused.length) return;
  e.preventDefault();
  e.stopImmediatePropagation();
  refused[0].text.focus();
}, true);
