// A category picker you can type into: the categories grouped by kind in the chart's order,
// narrowed as you type a name or a code, chosen with the arrows and Enter, a tap or a click.
// Screen readers meet it as a combobox with a listbox of options.
//
//   createCategoryPicker(host, {categories, choices, value, label, id, placeholder})
//     draws the picker into `host` and returns it:
//       picker.value            the chosen value as text ('' for a "none" choice); setting it
//                               shows that choice without sending a change event
//       picker.input            the text box (focus it, label it)
//       picker.focus(), picker.open(), picker.close(), picker.setChoices(choices, value)
//       picker.addEventListener('change', (e) => e.detail.value)   when the person chooses
//     `choices` are option lists as form.js's optionList takes them ([{value, label}] and
//     [{group, options}]); without them the active categories are offered, grouped by kind.
//   enhanceCategorySelect(select, {categories})
//     puts a picker in place of a category <select> that a form already draws. The select
//     stays in the form, hidden, holding the value, so reading the form and its own change
//     listeners work as before; focusing the select focuses the picker.
//   categoryGroups(categories, {keepId}) -> [{group, options}] grouped by kind, chart order,
//     switched-off categories left out unless `keepId` is one.

import { html, render } from './html.js';
import { KIND_LABELS } from './format.js';

const KIND_ORDER = ['income', 'cogs', 'expense', 'asset', 'drawings', 'contribution', 'transfer'];

let seq = 0;

const isOff = (c) => c.is_active === 0 || c.is_active === false;

export function categoryGroups(categories, { keepId = null } = {}) {
  const rank = (kind) => { const i = KIND_ORDER.indexOf(kind); return i < 0 ? KIND_ORDER.length : i; };
  const wanted = (categories || []).filter((c) => !isOff(c) || String(c.id) === String(keepId ?? ''));
  const kinds = [...new Set(wanted.map((c) => c.kind))].sort((a, b) => rank(a) - rank(b));
  return kinds.map((kind) => ({
    group: KIND_LABELS[kind] || kind || 'Other',
    options: wanted.filter((c) => c.kind === kind)
      .map((c) => ({ value: c.id, label: isOff(c) ? `${c.name} (switched off)` : c.name })),
  }));
}

// Choices as one flat list of {value, label, code, group}, in the order they are shown.
// Within a kind, categories follow the chart's order when the categories are known.
function flatten(choices, categories) {
  const byId = new Map((categories || []).map((c, i) => [String(c.id), { c, i }]));
  const item = (o, group) => {
    const plain = typeof o === 'object' && o !== null ? o : { value: o, label: o };
    const value = plain.value === null || plain.value === undefined ? '' : String(plain.value);
    const known = byId.get(value);
    const label = String(plain.label ?? value);
    const code = known && known.c.code ? String(known.c.code) : '';
    return {
      value, label, code, showCode: Boolean(code) && !label.includes(code), group, order: known ? known.i : -1, disabled: Boolean(plain.disabled),
    };
  };
  const out = [];
  for (const entry of choices || []) {
    if (entry && Array.isArray(entry.options)) {
      const members = entry.options.map((o) => item(o, entry.group));
      if (members.every((m) => m.order >= 0)) members.sort((a, b) => a.order - b.order);
      out.push(...members);
    } else {
      out.push(item(entry, ''));
    }
  }
  return out.filter((o) => !o.disabled);
}

const fold = (text) => String(text || '').toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '');

// Every typed word must begin a word of the name, or appear in the code. `loose` also lets a
// word of three letters or more match inside the name (asked for only when nothing else does).
export function matchesQuery(choice, query, { loose = false } = {}) {
  const terms = fold(query).split(/\s+/).filter(Boolean);
  if (!terms.length) return true;
  const words = fold(choice.label).split(/[^a-z0-9]+/).filter(Boolean);
  const name = fold(choice.label);
  const code = fold(choice.code);
  return terms.every((t) => words.some((w) => w.startsWith(t)) || name.startsWith(t)
    || (code && code.includes(t)) || (loose && t.length > 2 && name.includes(t)));
}

class CategoryPicker extends EventTarget {
  constructor(host, { categories = [], choices = null, value = '', label = '', id = '', placeholder = '' } = {}) {
    super();
    seq += 1;
    this.categories = categories;
    this.ids = { input: id || `cp-input-${seq}`, list: `cp-list-${seq}`, live: `cp-live-${seq}` };
    this.choices = flatten(choices || categoryGroups(categories, { keepId: value }), categories);
    this.chosen = String(value ?? '');
    this.shown = [];
    this.active = -1;
    this.expanded = false;
    this.typed = false;

    render(host, html`
      <div class="cp">
        <div class="cp-box">
          <input class="input cp-input" id="${this.ids.input}" type="text" role="combobox" autocomplete="off"
            autocapitalize="off" spellcheck="false" aria-autocomplete="list" aria-expanded="false"
            aria-controls="${this.ids.list}" placeholder="${placeholder || 'Type a name or code'}"
            ${label ? html`aria-label="${label}"` : ''}>
          <button type="button" class="cp-toggle" tabindex="-1" aria-label="Show every category"
            aria-controls="${this.ids.list}">▾</button>
        </div>
        <div class="cp-list" id="${this.ids.list}" role="listbox" aria-label="${label || 'Categories'}" hidden></div>
        <div class="visually-hidden" id="${this.ids.live}" aria-live="polite"></div>
      </div>`);
    this.root = host.querySelector('.cp');
    this.input = this.root.querySelector('.cp-input');
    this.list = this.root.querySelector('.cp-list');
    this.live = this.root.querySelector(`#${this.ids.live}`);
    this.element = this.root;
    this.showChosen();
    this.wire();
  }

  get value() { return this.chosen; }

  set value(v) {
    this.chosen = v === null || v === undefined ? '' : String(v);
    this.showChosen();
  }

  get label() {
    const c = this.choices.find((o) => o.value === this.chosen);
    return c ? c.label : '';
  }

  setChoices(choices, value = this.chosen) {
    this.choices = flatten(choices, this.categories);
    this.value = value;
    if (this.expanded) this.filter(this.typed ? this.input.value : '');
  }

  focus() { this.input.focus(); }

  showChosen() {
    this.input.value = this.label;
    this.typed = false;
  }

  open(query = '') {
    this.expanded = true;
    this.list.hidden = false;
    this.input.setAttribute('aria-expanded', 'true');
    this.filter(query);
    const current = this.shown.findIndex((o) => o.value === this.chosen);
    if (!query && current >= 0) this.setActive(current);
  }

  close({ restore = true } = {}) {
    this.expanded = false;
    this.list.hidden = true;
    this.input.setAttribute('aria-expanded', 'false');
    this.input.removeAttribute('aria-activedescendant');
    this.active = -1;
    if (restore) this.showChosen();
  }

  filter(query) {
    this.shown = this.choices.filter((o) => matchesQuery(o, query));
    if (!this.shown.length) this.shown = this.choices.filter((o) => matchesQuery(o, query, { loose: true }));
    const parts = [];
    let group = null;
    let members = [];
    const flush = () => {
      if (!members.length) return;
      if (group) {
        const headId = `${this.ids.list}-g${parts.length}`;
        parts.push(html`<div role="group" aria-labelledby="${headId}" class="cp-group">
          <div class="cp-group-head" id="${headId}" role="presentation">${group}</div>${members}</div>`);
      } else {
        parts.push(members);
      }
      members = [];
    };
    this.shown.forEach((o, i) => {
      if (o.group !== group) { flush(); group = o.group; }
      members.push(html`<div role="option" class="cp-option" id="${this.ids.list}-o${i}" data-index="${i}"
        aria-selected="${o.value === this.chosen ? 'true' : 'false'}"><span class="cp-name">${o.label}</span>${o.showCode ? html`<span class="cp-code">${o.code}</span>` : ''}</div>`);
    });
    flush();
    render(this.list, this.shown.length ? parts : html`<div class="cp-empty" role="presentation">No category matches "${query}".</div>`);
    this.live.textContent = query ? (this.shown.length === 1 ? '1 category matches.' : `${this.shown.length} categories match.`) : '';
    this.setActive(query && this.shown.length ? this.firstReal(query) : -1);
  }

  // Typing prefers the category whose code is typed in full, then a category over a "none"
  // or "leave as it is" choice at the top.
  firstReal(query) {
    const typed = fold(query).trim();
    const exact = this.shown.findIndex((o) => o.code && fold(o.code) === typed);
    if (exact >= 0) return exact;
    const i = this.shown.findIndex((o) => o.group);
    return i >= 0 ? i : 0;
  }

  setActive(index) {
    for (const el of this.list.querySelectorAll('.cp-option.is-active')) el.classList.remove('is-active');
    this.active = index;
    if (index < 0 || index >= this.shown.length) {
      this.input.removeAttribute('aria-activedescendant');
      return;
    }
    const el = this.list.querySelector(`[data-index="${index}"]`);
    el.classList.add('is-active');
    this.input.setAttribute('aria-activedescendant', el.id);
    el.scrollIntoView({ block: 'nearest' });
  }

  move(step) {
    if (!this.expanded) { this.open(); if (this.active < 0 && this.shown.length) this.setActive(0); return; }
    if (!this.shown.length) return;
    const last = this.shown.length - 1;
    let next = this.active < 0 ? (step > 0 ? 0 : last) : this.active + step;
    next = Math.max(0, Math.min(last, next));
    this.setActive(next);
  }

  choose(index) {
    const o = this.shown[index];
    if (!o) return;
    const changed = o.value !== this.chosen;
    this.chosen = o.value;
    this.close();
    if (changed) this.dispatchEvent(new CustomEvent('change', { detail: { value: this.chosen, label: o.label } }));
  }

  wire() {
    const { input } = this;
    input.addEventListener('input', () => {
      this.typed = true;
      if (!this.expanded) this.open(input.value); else this.filter(input.value);
    });
    input.addEventListener('keydown', (e) => {
      if (e.altKey && e.key === 'ArrowDown') { e.preventDefault(); this.open(); return; }
      switch (e.key) {
        case 'ArrowDown': e.preventDefault(); this.move(1); break;
        case 'ArrowUp': e.preventDefault(); this.move(-1); break;
        case 'PageDown': if (this.expanded) { e.preventDefault(); this.move(8); } break;
        case 'PageUp': if (this.expanded) { e.preventDefault(); this.move(-8); } break;
        case 'Enter':
          // Closed, Enter belongs to the form around the picker (it saves or confirms).
          if (!this.expanded) return;
          e.preventDefault();
          e.stopPropagation();
          if (this.active >= 0) this.choose(this.active);
          break;
        case 'Escape':
          if (!this.expanded && !this.typed) return;
          e.preventDefault();
          e.stopPropagation();
          this.close();
          break;
        case 'Tab':
          if (this.expanded && this.typed && this.active >= 0) this.choose(this.active);
          else if (this.expanded) this.close();
          break;
        default:
      }
    });
    // Keep focus in the text box while an option is pressed, so the list does not close first.
    this.list.addEventListener('mousedown', (e) => e.preventDefault());
    this.list.addEventListener('click', (e) => {
      const option = e.target.closest('[data-index]');
      if (option) this.choose(Number(option.dataset.index));
    });
    this.list.addEventListener('mousemove', (e) => {
      const option = e.target.closest('[data-index]');
      if (option && Number(option.dataset.index) !== this.active) this.setActive(Number(option.dataset.index));
    });
    const toggle = this.root.querySelector('.cp-toggle');
    toggle.addEventListener('mousedown', (e) => e.preventDefault());
    toggle.addEventListener('click', () => {
      if (this.expanded) this.close();
      else { input.focus(); this.open(); }
    });
    input.addEventListener('click', () => { if (!this.expanded) this.open(); });
    input.addEventListener('focus', () => input.select());
    this.root.addEventListener('focusout', (e) => {
      if (!this.root.contains(e.relatedTarget)) this.close();
    });
  }
}

export function createCategoryPicker(host, options = {}) {
  return new CategoryPicker(host, options);
}

// The select's own options (and groups) become the picker's choices.
function choicesOf(select) {
  const one = (o) => ({ value: o.value, label: o.textContent.trim(), disabled: o.disabled });
  const out = [];
  for (const child of select.children) {
    if (child.tagName === 'OPTGROUP') out.push({ group: child.label, options: [...child.children].map(one) });
    else if (child.tagName === 'OPTION') out.push(one(child));
  }
  return out;
}

export function enhanceCategorySelect(select, { categories = [] } = {}) {
  if (!select || select.dataset.picker) return null;
  select.dataset.picker = 'on';
  const host = document.createElement('div');
  host.className = 'cp-host';
  select.after(host);
  const labelEl = select.id ? document.querySelector(`label[for="${CSS.escape(select.id)}"]`) : null;
  const picker = createCategoryPicker(host, {
    categories,
    choices: choicesOf(select),
    value: select.value,
    placeholder: select.value ? '' : 'Type a name or code',
  });
  // The label and the help lines now describe the text box.
  if (labelEl) {
    const inputId = `${select.id}-picker`;
    picker.input.id = inputId;
    labelEl.htmlFor = inputId;
  }
  const described = select.getAttribute('aria-describedby');
  if (described) picker.input.setAttribute('aria-describedby', described);
  if (select.required) picker.input.required = true;
  select.hidden = true;
  select.tabIndex = -1;
  select.focus = () => picker.focus();
  picker.addEventListener('change', (e) => {
    select.value = e.detail.value;
    select.dispatchEvent(new Event('input', { bubbles: true }));
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
  // A refusal marked on the select shows on the text box.
  new MutationObserver(() => {
    const bad = select.getAttribute('aria-invalid');
    if (bad) picker.input.setAttribute('aria-invalid', bad); else picker.input.removeAttribute('aria-invalid');
  }).observe(select, { attributes: true, attributeFilter: ['aria-invalid'] });
  return picker;
}
