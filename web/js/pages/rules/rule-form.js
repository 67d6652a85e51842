// The form for adding a rule or changing one, in a dialog.
//   openRuleForm({rule, categories}) resolves to the saved rule, or null when cancelled.
// A rule's place to look, way of comparing and tax treatment are set when it is made;
// after that only its pattern, category, business use and priority can change, so the
// edit form shows the other three as plain text.

import { api } from '../../api.js';
import { html } from '../../ui/html.js';
import { FieldError, field, formDialog } from '../../ui/form.js';
import {
  MATCH_FIELDS, MATCH_TYPES, TAX_TREATMENTS, categoryChoices, fieldLabel, taxLabel, typeLabel,
} from './words.js';
import { enhanceCategorySelect } from '../../ui/category-picker.js';

function fixedFacts(rule) {
  return html`
    <div class="callout rl-fixed">
      <dl class="rl-fixed-list">
        <div><dt>Looks in</dt><dd>${fieldLabel(rule.match_field)}</dd></div>
        <div><dt>Compares</dt><dd>${typeLabel(rule.match_type)}</dd></div>
        <div><dt>Tax treatment</dt><dd>${rule.gst_treatment ? taxLabel(rule.gst_treatment) : 'The category’s own'}</dd></div>
      </dl>
      <p class="muted">These three are fixed once a rule is made. To change them, delete this rule and add a new one.</p>
    </div>`;
}

function formBody(rule, categories) {
  const r = rule || {};
  return html`<div class="rl-form">
    ${field({
      name: 'pattern', label: 'Text to look for', value: r.pattern ?? '',
      hint: 'Case does not matter. For example: post office, or a supplier’s name.',
      attrs: { autocomplete: 'off', spellcheck: 'false', autofocus: true },
    })}
    ${rule ? fixedFacts(r) : html`
      <div class="rl-pair">
        ${field({ name: 'match_field', label: 'Where it looks', type: 'select', options: MATCH_FIELDS, value: 'any' })}
        ${field({
          name: 'match_type', label: 'How it compares', type: 'select', options: MATCH_TYPES, value: 'contains',
          hint: '“Matches the expression” takes a regular expression.',
        })}
      </div>`}
    ${field({
      name: 'category_id', label: 'File under category', type: 'select', value: r.category_id ?? '',
      options: [{ value: '', label: 'Choose a category…' }, ...categoryChoices(categories, r.category_id)],
    })}
    <div class="rl-pair">
      ${field({
        name: 'business_use_pct', label: 'Business use %', type: 'number', value: r.business_use_pct ?? '',
        hint: 'Leave empty to keep each entry’s own share.',
        attrs: { inputmode: 'decimal', min: 0, max: 100, step: 'any' },
      })}
      ${field({
        name: 'priority', label: 'Priority', type: 'number', value: r.priority ?? 50,
        hint: 'Lower numbers are tried first; the first rule that matches wins.',
        attrs: { inputmode: 'numeric', step: 1 },
      })}
    </div>
    ${!rule && field({
      name: 'gst_treatment', label: 'Tax treatment', type: 'select', value: '',
      options: [{ value: '', label: 'The category’s own' }, ...TAX_TREATMENTS],
    })}
  </div>`;
}

function readValues(v) {
  if (!v.category_id) throw new FieldError('category_id', 'Choose the category this rule files entries under.');
  const use = String(v.business_use_pct ?? '').trim();
  const priority = String(v.priority ?? '').trim();
  return {
    pattern: v.pattern,
    category_id: Number(v.category_id),
    business_use_pct: use === '' ? null : Number(use),
    priority: priority === '' ? 50 : Math.trunc(Number(priority)),
  };
}

// Only what changed is sent, so an edit never touches a field the person left alone.
function changes(rule, values) {
  const patch = {};
  if (values.pattern !== rule.pattern) patch.pattern = values.pattern;
  if (values.category_id !== rule.category_id) patch.category_id = values.category_id;
  const before = rule.business_use_pct === null || rule.business_use_pct === undefined ? null : Number(rule.business_use_pct);
  if (values.business_use_pct !== before) patch.business_use_pct = values.business_use_pct;
  if (values.priority !== rule.priority) patch.priority = values.priority;
  return patch;
}

export function openRuleForm({ rule = null, categories }) {
  return formDialog({
    title: rule ? 'Change the rule' : 'Add a rule',
    body: formBody(rule, categories),
    submitLabel: rule ? 'Save changes' : 'Add the rule',
    busyLabel: 'Saving the rule…',
    wide: true,
    setup: (form) => enhanceCategorySelect(form.elements.namedItem('category_id'), { categories }),
    onSubmit: async (v) => {
      const values = readValues(v);
      if (!rule) {
        return api.post('/rules', {
          ...values,
          match_field: v.match_field,
          match_type: v.match_type,
          gst_treatment: v.gst_treatment || null,
        });
      }
      const patch = changes(rule, values);
      if (!Object.keys(patch).length) return rule;
      return api.patch(`/rules/${rule.id}`, patch);
    },
  });
}
