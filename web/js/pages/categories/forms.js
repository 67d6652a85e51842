// The category screen's dialogs: adding a category (its code suggested from its name and
// kind until the person types a code of their own), editing one (name, code, colour, tax,
// business use, report group, notes, switched on), and deleting one with a picker for where
// its entries go. Each sends its request and resolves to the reply, or null when cancelled;
// every complaint is shown beside its field at once, in the dialog, which stays open.
//   addCategory(all)                  -> the new row (all: the categories there are)
//   suggestCode(name, kind, taken)    -> a code for a new category, or '' for no name
//   editCategory(category)            -> the saved row ({unchanged: true} when nothing changed)
//   deleteCategory(category, all)     -> {deleted, entries_moved}

import { api } from '../../api.js';
import { html } from '../../ui/html.js';
import { field, formDialog, failIfAny } from '../../ui/form.js';
import { KIND_LABELS, TREATMENT_LABELS, labelFor, plural } from '../../ui/format.js';
import { taxName } from '../../ui/voice.js';

// The kinds in the order people think of them: money in, money out, then the rest.
export const KIND_ORDER = ['income', 'contribution', 'cogs', 'expense', 'asset', 'drawings', 'transfer'];
const DEFAULT_COLOUR = '#9a9aa7';

const kindOptions = KIND_ORDER.map((k) => ({ value: k, label: labelFor(KIND_LABELS, k) }));
const treatmentOptions = Object.entries(TREATMENT_LABELS).map(([value, label]) => ({ value, label }));

// A colour input only takes #rrggbb; a stored #rgb is widened, anything else starts grey.
export function colourValue(colour) {
  const c = String(colour || '');
  if (/^#[0-9a-f]{6}$/i.test(c)) return c.toLowerCase();
  if (/^#[0-9a-f]{3}$/i.test(c)) return `#${[...c.slice(1)].map((d) => d + d).join('')}`.toLowerCase();
  return DEFAULT_COLOUR;
}

// What a person typed as a percentage: a number, or undefined when blank.
function percent(text) {
  const t = String(text ?? '').trim();
  return t === '' ? undefined : Number(t);
}

const CODE_HINT = '2 to 24 capitals, numbers and dashes, such as EXP-PACKAGING.';
const CODE_PATTERN = /^[A-Z0-9][A-Z0-9-]{1,23}$/;
const CODE_MESSAGE = 'A code must be 2-24 characters, capitals, numbers and dashes only - for example EXP-PACKAGING.';
const USE_MESSAGE = 'Type the business use as a percentage from 0 to 100.';

// The start of the codes of each kind, as in the chart Ledgerwick comes with.
const KIND_PREFIX = {
  income: 'INC', contribution: 'CON', cogs: 'COGS', expense: 'EXP', asset: 'AST', drawings: 'DRW', transfer: 'TRF',
};
const SMALL_WORDS = new Set(['A', 'AN', 'AND', 'THE', 'OF', 'FOR', 'TO', 'IN', 'ON', 'OR']);

// "Packaging & postage bags" (expense) gives EXP-PACKAGING-POSTAGE: small words left out,
// cut to whole words within 24 characters, with -2, -3... added when another category has that code.
export function suggestCode(name, kind, taken = []) {
  const words = String(name ?? '').normalize('NFD').replace(/[\u0300-\u036f]/g, '').toUpperCase()
    .split(/[^A-Z0-9]+/).filter(Boolean);
  const kept = words.filter((w) => !SMALL_WORDS.has(w));
  const parts = kept.length ? kept : words;
  if (!parts.length) return '';
  const fit = (room) => {
    let out = '';
    for (const w of parts) {
      const next = out ? `${out}-${w}` : w;
      if (next.length > room) break;
      out = next;
    }
    return out || parts[0].slice(0, room);
  };
  const prefix = KIND_PREFIX[kind] || 'CAT';
  const used = new Set(taken.map((c) => String(c).toUpperCase()));
  for (let n = 1; n < 1000; n += 1) {
    const tail = n === 1 ? '' : `-${n}`;
    const code = `${prefix}-${fit(24 - prefix.length - 1 - tail.length)}${tail}`;
    if (!used.has(code)) return code;
  }
  return '';
}

// What the server's refusals are about.
function categoryField(message) {
  if (/\bcode\b/i.test(message)) return 'code';
  if (/\bkind\b/i.test(message)) return 'kind';
  if (/\bname\b/i.test(message)) return 'name';
  return '';
}

// Every complaint about the typed values at once.
function checkCategory(v, { checkCode = true } = {}) {
  const use = percent(v.default_business_use_pct);
  failIfAny({
    name: !v.name.trim() && 'Give the category a name.',
    code: checkCode && !CODE_PATTERN.test(v.code.trim().toUpperCase()) && CODE_MESSAGE,
    default_business_use_pct: use !== undefined && !(use >= 0 && use <= 100) && USE_MESSAGE,
  });
}

export function addCategory(all = []) {
  const taken = all.map((c) => c.code);
  return formDialog({
    title: 'Add a category',
    submitLabel: 'Add category',
    busyLabel: 'Adding the category…',
    fieldFor: categoryField,
    setup(form) {
      // The code follows the name and kind until the person types one of their own.
      const { name, code, kind } = form.elements;
      let suggested = '';
      const follow = () => {
        if (code.value.trim() !== suggested && code.value.trim() !== '') return;
        suggested = suggestCode(name.value, kind.value, taken);
        code.value = suggested;
      };
      name.addEventListener('input', follow);
      kind.addEventListener('change', follow);
      code.addEventListener('input', () => { if (code.value.trim() === '') suggested = ''; });
    },
    body: html`
      <div class="form-grid">
        ${field({ name: 'name', label: 'Name', required: true, className: 'field-wide', attrs: { autocomplete: 'off', maxlength: 80 } })}
        ${field({
          name: 'code', label: 'Code', required: true, hint: `Suggested from the name; change it if you like. ${CODE_HINT}`,
          className: 'cat-code-field', attrs: { autocomplete: 'off', maxlength: 40, spellcheck: 'false', autocapitalize: 'characters' },
        })}
        ${field({
          name: 'kind', label: 'Kind', type: 'select', value: 'expense', options: kindOptions,
          hint: 'The kind sets whether entries are money in or out. It cannot be changed later.',
        })}
        ${field({ name: 'gst_treatment', label: taxName(), type: 'select', value: 'standard', options: treatmentOptions })}
        ${field({
          name: 'default_business_use_pct', label: 'Business use (%)', type: 'number', value: '100',
          attrs: { min: 0, max: 100, step: 'any', inputmode: 'decimal' },
        })}
        ${field({ name: 'colour', label: 'Colour', type: 'color', value: DEFAULT_COLOUR, className: 'cat-colour-field' })}
        ${field({
          name: 'is_contra', label: 'Runs against its kind (like refunds to customers)', type: 'checkbox', className: 'field-wide',
        })}
      </div>`,
    onSubmit(v) {
      checkCategory(v);
      return api.post('/categories', {
        code: v.code,
        name: v.name,
        kind: v.kind,
        gst_treatment: v.gst_treatment,
        default_business_use_pct: percent(v.default_business_use_pct),
        colour: v.colour,
        is_contra: v.is_contra,
      });
    },
  });
}

function protectedNote(c) {
  if (!c.protected) return '';
  return html`
    <div class="callout cat-protected-note field-wide">
      Ledgerwick files into the code <span class="mono">${c.code}</span> for ${c.protected_reason}.
      Its name, colour and the rest can change.
    </div>`;
}

export function editCategory(c) {
  const start = {
    name: c.name || '',
    code: c.code || '',
    colour: colourValue(c.colour),
    gst_treatment: c.gst_treatment || 'standard',
    default_business_use_pct: c.default_business_use_pct ?? 100,
    report_group: c.report_group || '',
    notes: c.notes || '',
    is_active: Boolean(c.is_active),
  };
  return formDialog({
    title: `Edit ${c.name}`,
    submitLabel: 'Save changes',
    busyLabel: 'Saving the category…',
    wide: true,
    fieldFor: categoryField,
    body: html`
      <div class="form-grid">
        ${protectedNote(c)}
        ${field({ name: 'name', label: 'Name', value: start.name, required: true, className: 'field-wide', attrs: { autocomplete: 'off', maxlength: 80 } })}
        ${field({
          name: 'code', label: 'Code', value: start.code, required: !c.protected,
          hint: c.protected ? 'Fixed: Ledgerwick files into this exact code.' : CODE_HINT,
          className: 'cat-code-field',
          attrs: { autocomplete: 'off', maxlength: 40, spellcheck: 'false', autocapitalize: 'characters', readonly: Boolean(c.protected) },
        })}
        <div class="field">
          <span class="label">Kind</span>
          <div class="cat-fixed">${labelFor(KIND_LABELS, c.kind)}</div>
          <div class="hint">Fixed: the entries' signs depend on it.</div>
        </div>
        ${field({ name: 'colour', label: 'Colour', type: 'color', value: start.colour, className: 'cat-colour-field' })}
        ${field({ name: 'gst_treatment', label: taxName(), type: 'select', value: start.gst_treatment, options: treatmentOptions,
          hint: 'For new entries; entries already filed keep their tax.' })}
        ${field({
          name: 'default_business_use_pct', label: 'Business use (%)', type: 'number', value: String(start.default_business_use_pct),
          attrs: { min: 0, max: 100, step: 'any', inputmode: 'decimal' },
        })}
        ${field({ name: 'report_group', label: 'Report group', value: start.report_group, attrs: { autocomplete: 'off', maxlength: 80 },
          hint: 'The line it adds to in the accountant’s summary.' })}
        ${field({
          name: 'is_active', label: 'Switched on', type: 'checkbox', checked: start.is_active, className: 'field-wide',
          hint: 'A switched-off category is left out of the pickers. Its entries stay where they are.',
        })}
        ${field({ name: 'notes', label: 'Notes', type: 'textarea', value: start.notes, className: 'field-wide' })}
      </div>`,
    onSubmit(v) {
      checkCategory(v, { checkCode: v.code.trim().toUpperCase() !== start.code });
      const patch = {};
      if (v.name.trim() !== start.name) patch.name = v.name;
      if (v.code.trim().toUpperCase() !== start.code) patch.code = v.code;
      if (v.colour !== start.colour) patch.colour = v.colour;
      if (v.gst_treatment !== start.gst_treatment) patch.gst_treatment = v.gst_treatment;
      const use = percent(v.default_business_use_pct);
      if (use !== undefined && use !== Number(start.default_business_use_pct)) patch.default_business_use_pct = use;
      if (v.report_group.trim() !== start.report_group.trim()) patch.report_group = v.report_group.trim() || null;
      if (v.notes.trim() !== start.notes.trim()) patch.notes = v.notes.trim() || null;
      if (v.is_active !== start.is_active) patch.is_active = v.is_active;
      if (!Object.keys(patch).length) return { unchanged: true };
      return api.patch(`/categories/${c.id}`, patch);
    },
  });
}

// Where the entries can go: the other categories of the same kind, switched-off ones last.
function targetOptions(c, all) {
  const same = all.filter((o) => o.kind === c.kind && o.id !== c.id);
  const on = same.filter((o) => o.is_active);
  const off = same.filter((o) => !o.is_active);
  const option = (o) => ({ value: o.id, label: `${o.name} (${o.code})` });
  const groups = [{ value: '', label: 'Choose a category…' }, ...on.map(option)];
  if (off.length) groups.push({ group: 'Switched off', options: off.map(option) });
  return { options: groups, any: same.length > 0 };
}

// Always asked first, naming the category by its name: one with no live entries goes after
// a plain question; one with entries needs a target of the same kind. (The screen offers no
// Delete on the categories Ledgerwick files into; the API refuses them with its own sentence.)
export async function deleteCategory(c, all) {
  const count = Number(c.entry_count) || 0;
  const { options, any } = targetOptions(c, all);
  const body = count === 0
    ? html`<p>${c.name} (<span class="mono">${c.code}</span>) has no entries, so nothing moves. Its rules are deleted with it.</p>`
    : html`
      <p>${c.name} has ${plural(count, 'entry', 'entries')}. They move to the category you pick, and its rules are deleted with it.</p>
      ${any
        ? field({
          name: 'reassign_to', label: `Move the entries to (${labelFor(KIND_LABELS, c.kind).toLowerCase()} categories only)`,
          type: 'select', required: true, options,
        })
        : html`<p class="callout callout-warn">There is no other ${labelFor(KIND_LABELS, c.kind).toLowerCase()} category to move them to. Add one first, or switch this one off instead.</p>`}`;
  return formDialog({
    title: `Delete ${c.name}?`,
    submitLabel: 'Delete category',
    busyLabel: 'Deleting the category…',
    danger: true,
    body,
    onSubmit(v) {
      const params = v.reassign_to ? { reassign_to: v.reassign_to } : undefined;
      return api.del(`/categories/${c.id}`, params);
    },
  });
}
