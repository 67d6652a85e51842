// The category screen's dialogs: adding a category, editing one (name, code, colour, tax,
// business use, report group, notes, switched on), and deleting one with a picker for where
// its entries go. Each sends its request and resolves to the reply, or null when cancelled;
// a refusal's sentence from the API is shown in the dialog, which stays open.
//   addCategory()                     -> the new row
//   editCategory(category)            -> the saved row ({unchanged: true} when nothing changed)
//   deleteCategory(category, all)     -> {deleted, entries_moved}

import { api } from '../../api.js';
import { html } from '../../ui/html.js';
import { field, formDialog } from '../../ui/form.js';
import { withBusy } from '../../ui/busy.js';
import { KIND_LABELS, TREATMENT_LABELS, labelFor, plural } from '../../ui/format.js';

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

export function addCategory() {
  return formDialog({
    title: 'Add a category',
    submitLabel: 'Add category',
    busyLabel: 'Adding the category…',
    body: html`
      <div class="form-grid">
        ${field({ name: 'name', label: 'Name', required: true, className: 'field-wide', attrs: { autocomplete: 'off', maxlength: 80 } })}
        ${field({
          name: 'code', label: 'Code', required: true, hint: CODE_HINT,
          className: 'cat-code-field', attrs: { autocomplete: 'off', maxlength: 40, spellcheck: 'false', autocapitalize: 'characters' },
        })}
        ${field({
          name: 'kind', label: 'Kind', type: 'select', value: 'expense', options: kindOptions,
          hint: 'The kind sets whether entries are money in or out. It cannot be changed later.',
        })}
        ${field({ name: 'gst_treatment', label: 'Sales tax', type: 'select', value: 'standard', options: treatmentOptions })}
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
    body: html`
      <div class="form-grid">
        ${protectedNote(c)}
        ${field({ name: 'name', label: 'Name', value: start.name, required: true, className: 'field-wide', attrs: { autocomplete: 'off', maxlength: 80 } })}
        ${field({
          name: 'code', label: 'Code', value: start.code, required: true, hint: CODE_HINT,
          className: 'cat-code-field', attrs: { autocomplete: 'off', maxlength: 40, spellcheck: 'false', autocapitalize: 'characters' },
        })}
        <div class="field">
          <span class="label">Kind</span>
          <div class="cat-fixed">${labelFor(KIND_LABELS, c.kind)}</div>
          <div class="hint">Fixed: the entries' signs depend on it.</div>
        </div>
        ${field({ name: 'colour', label: 'Colour', type: 'color', value: start.colour, className: 'cat-colour-field' })}
        ${field({ name: 'gst_treatment', label: 'Sales tax', type: 'select', value: start.gst_treatment, options: treatmentOptions,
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

// A category with no live entries goes after a plain question; one with entries needs a
// target of the same kind. Protected ones are sent straight on, so the API's own sentence
// says why they stay.
export async function deleteCategory(c, all) {
  if (c.protected) return withBusy('Deleting the category…', () => api.del(`/categories/${c.id}`));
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
