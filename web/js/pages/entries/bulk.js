// Changing or deleting many entries at once. A bulk edit sends only the fields the person
// chose to change; a bulk delete asks first, and afterwards says where the safety backup
// that Ledgerwick takes before deleting was saved.

import { api } from '../../api.js';
import { html } from '../../ui/html.js';
import { field, formDialog, FieldError } from '../../ui/form.js';
import { confirmDialog, openDialog } from '../../ui/dialog.js';
import { withBusy } from '../../ui/busy.js';
import { categoryOptions } from './lookups.js';
import { enhanceCategorySelect } from '../../ui/category-picker.js';
import { plural } from '../../ui/format.js';

const KEEP = '__keep__';

function bulkBody(count, lookups) {
  return html`
    <p>Changes apply to the ${plural(count, 'selected entry', 'selected entries')}. Anything left as it is stays as each entry has it.</p>
    <div class="form-grid">
      ${field({
        name: 'category_id', label: 'Category', type: 'select', value: KEEP,
        options: [
          { value: KEEP, label: 'Leave as it is' },
          { value: '', label: 'No category (uncategorised)' },
          ...categoryOptions(lookups.categories),
        ],
      })}
      ${field({
        name: 'status', label: 'Status', type: 'select', value: KEEP,
        options: [
          { value: KEEP, label: 'Leave as it is' },
          { value: 'confirmed', label: 'Confirmed' },
          { value: 'needs_review', label: 'Needs review' },
        ],
      })}
      ${field({
        name: 'business_use_pct', label: 'Business use (%)', type: 'number', placeholder: 'Leave as it is',
        attrs: { min: 0, max: 100, step: 'any', inputmode: 'decimal' },
      })}
      ${field({ name: 'change_supplier', label: 'Change the supplier', type: 'checkbox', className: 'field-wide' })}
      ${field({
        name: 'contact_name', label: 'Supplier', className: 'field-wide', attrs: { list: 'bulk-suppliers', maxlength: 80, autocomplete: 'off', disabled: true },
        hint: 'Leave it empty to take the supplier off the selected entries.',
      })}
    </div>
    <datalist id="bulk-suppliers">
      ${lookups.contacts.map((c) => html`<option value="${c.name}"></option>`)}
    </datalist>`;
}

function bulkPatch(ids, values) {
  const body = { ids: ids.map(Number) };
  if (values.category_id !== KEEP) body.category_id = values.category_id ? Number(values.category_id) : null;
  if (values.status !== KEEP) body.status = values.status;
  const use = String(values.business_use_pct ?? '').trim();
  if (use) {
    const n = Number(use);
    if (!Number.isFinite(n) || n < 0 || n > 100) throw new FieldError('business_use_pct', 'Business use is a percentage from 0 to 100.');
    body.business_use_pct = n;
  }
  if (values.change_supplier) body.contact_name = String(values.contact_name ?? '').trim();
  return body;
}

// Before a category change: a dry run counts the entries whose money would turn around, and
// when there are any the person is asked first. Throws an AbortError to keep the form open on
// "no"; when the dry run cannot be done, the change goes ahead and the server has the last word.
async function confirmDirections(body) {
  if (!('category_id' in body)) return;
  let counted;
  try {
    counted = await api.post('/transactions/bulk', { ...body, dry_run: true });
  } catch {
    return;
  }
  const flips = Number(counted && counted.changed_direction) || 0;
  if (!flips) return;
  const ok = await confirmDialog({
    title: 'Change which way the money goes?',
    message: `${flips === 1 ? 'One of these entries would' : `${flips} of these entries would`} change direction with this category: money in would become money out, or money out money in. Nothing has changed yet. Change them?`,
    confirmLabel: 'Change them',
    cancelLabel: 'Go back',
  });
  if (!ok) throw new DOMException('The change of direction was not confirmed.', 'AbortError');
}

// Resolves to the reply ({changed, undo_id, …}), or null when cancelled.
export function openBulkEdit(ids, lookups) {
  return formDialog({
    title: `Change ${plural(ids.length, 'entry', 'entries')}`,
    body: bulkBody(ids.length, lookups),
    submitLabel: 'Apply changes',
    busyLabel: 'Changing the entries…',
    setup(form) {
      enhanceCategorySelect(form.elements.namedItem('category_id'), { categories: lookups.categories });
      const box = form.elements.namedItem('change_supplier');
      const name = form.elements.namedItem('contact_name');
      box.addEventListener('change', () => {
        name.disabled = !box.checked;
        if (box.checked) name.focus();
      });
    },
    async onSubmit(values) {
      const body = bulkPatch(ids, values);
      await confirmDirections(body);
      return api.post('/transactions/bulk', body);
    },
  });
}

// Resolves to the reply ({deleted, backup}), or null when the person said no.
export async function bulkDelete(ids) {
  const sure = await confirmDialog({
    title: `Delete ${plural(ids.length, 'entry', 'entries')}?`,
    message: html`
      <p>The ${plural(ids.length, 'selected entry', 'selected entries')} will be removed from your books.</p>
      <p class="muted">Ledgerwick takes a full backup first, so this can be undone by restoring that backup.</p>`,
    confirmLabel: 'Delete them',
    danger: true,
  });
  if (!sure) return null;
  const reply = await withBusy('Taking a backup, then deleting…', () => api.post('/transactions/bulk-delete', { ids: ids.map(Number) }));
  await openDialog({
    title: `${plural(reply.deleted, 'entry', 'entries')} deleted`,
    body: html`
      <p>A safety backup was taken just before, and saved here:</p>
      <p class="path backup-path">${reply.backup || 'No location was given.'}</p>
      <p class="muted">${reply.undo_id ? 'For a few seconds after you close this, the message in the corner offers Undo to put them back. After that, restore that backup from the Backups screen.' : 'To get the entries back, restore that backup from the Backups screen.'}</p>`,
    actions: [{ label: 'Done', value: true, kind: 'primary', autofocus: true }],
  });
  return reply;
}
