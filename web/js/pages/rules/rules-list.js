// The Rules panel: every rule in the order they are tried, a filter box, add, change and
// delete (one, or every ticked one), and "apply the rules to entries needing review".
//   rulesPanel(root, {categories}) -> {refresh()}; `categories` resolves to the category list.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { toast, toastError } from '../../ui/toast.js';
import { toastUndo } from '../../ui/undo.js';
import { confirmDialog } from '../../ui/dialog.js';
import { busyButton } from '../../ui/busy.js';
import { createTable } from '../../ui/table.js';
import { showLoadProblem } from '../../ui/problem.js';
import { taxName } from '../../ui/voice.js';
import { openRuleForm } from './rule-form.js';
import { count, fieldLabel, haystack, percent, swatch, taxLabel, typeLabel } from './words.js';

// "anywhere", "in the description", ...: the second line under how a rule compares.
function whereText(field) {
  return field === 'any' || !field ? 'anywhere' : `in the ${fieldLabel(field).toLowerCase()}`;
}

function columns(colourOf) {
  return [
    { key: 'pattern', label: 'Pattern', cardTitle: true, cell: (r) => html`<span class="mono rl-pattern">${r.pattern}</span>` },
    {
      key: 'match',
      label: 'How it matches',
      cell: (r) => html`${typeLabel(r.match_type)}<span class="muted rl-sub">${whereText(r.match_field)}</span>`,
    },
    {
      key: 'category',
      label: 'Category',
      cell: (r) => html`
        <span class="rl-category">${swatch(colourOf(r.category_id))}${r.category_name || html`<span class="muted">None</span>`}</span>
        ${r.category_code && html`<span class="muted rl-sub mono">${r.category_code}</span>`}`,
    },
    {
      key: 'business_use_pct',
      label: 'Business use',
      cell: (r) => (r.business_use_pct === null || r.business_use_pct === undefined
        ? html`<span class="muted">Entry’s own</span>` : percent(r.business_use_pct)),
    },
    {
      key: 'gst_treatment',
      get label() { return taxName(); },
      cell: (r) => (r.gst_treatment ? taxLabel(r.gst_treatment) : html`<span class="muted">Category’s</span>`),
    },
    { key: 'priority', label: 'Priority', num: true },
    { key: 'hits', label: 'Hits', num: true, cell: (r) => (Number(r.hits) || 0).toLocaleString() },
    {
      key: 'is_active',
      label: 'Active',
      cell: (r) => (r.is_active ? html`<span class="badge badge-ok">Active</span>` : html`<span class="badge">Off</span>`),
    },
    {
      key: 'actions',
      label: 'Actions',
      cardLabel: false,
      className: 'col-actions',
      cell: (r) => html`
        <div class="row-actions">
          <button type="button" class="btn btn-sm" data-edit="${r.id}">Edit<span class="visually-hidden"> the rule ${r.pattern}</span></button>
          <button type="button" class="btn btn-sm btn-ghost btn-danger-text" data-delete="${r.id}">Delete<span class="visually-hidden"> the rule ${r.pattern}</span></button>
        </div>`,
    },
  ];
}

function frame() {
  return html`
    <section class="stack" aria-labelledby="rl-rules-title">
      <div class="card-head rl-head">
        <div>
          <h2 id="rl-rules-title">Rules</h2>
          <p class="muted rl-lead">When an entry’s text matches a rule, it is filed under the rule’s category.
            Rules are tried from the lowest priority number up, and the first match wins.</p>
        </div>
        <button type="button" class="btn btn-primary" data-add>Add a rule</button>
      </div>
      <div class="rl-toolbar">
        <label class="visually-hidden" for="rl-filter">Filter rules</label>
        <input id="rl-filter" class="input rl-search" type="search" placeholder="Filter by pattern or category"
          autocomplete="off" data-filter>
        <button type="button" class="btn btn-danger" data-delete-picked hidden>Delete selected</button>
        <button type="button" class="btn rl-wrap" data-apply>Apply rules to entries needing review</button>
      </div>
      <div data-outcome></div>
      <div data-problem></div>
      <div data-table></div>
    </section>`;
}

export function rulesPanel(root, { categories }) {
  let rules = [];
  let filterText = '';
  let colours = new Map(); // category id -> colour, for the small swatch beside each category
  let loaded = false;

  render(root, frame());
  const outcome = root.querySelector('[data-outcome]');
  const problemSlot = root.querySelector('[data-problem]');
  const deletePicked = root.querySelector('[data-delete-picked]');

  const emptyText = () => {
    if (!loaded) return 'Loading the rules…';
    return filterText ? 'No rule matches that filter.' : 'There are no rules yet. Add one to have new entries filed for you.';
  };

  const table = createTable(root.querySelector('[data-table]'), {
    columns: columns((id) => colours.get(id)),
    selectable: true,
    cards: true,
    caption: 'Rules, in the order they are tried',
    empty: 'Loading the rules…',
    rowClass: (r) => (r.is_active ? '' : 'is-inactive'),
    selectLabel: (r) => `Select the rule ${r.pattern}`,
    onSelect: (keys) => paintSelection(keys.length),
  });

  const shown = () => {
    if (!filterText) return rules;
    return rules.filter((r) => haystack(r.pattern, r.category_name, r.category_code, fieldLabel(r.match_field),
      typeLabel(r.match_type)).includes(filterText));
  };

  function paintSelection(n) {
    deletePicked.hidden = n === 0;
    deletePicked.textContent = n ? `Delete selected (${n})` : 'Delete selected';
  }

  function paintTable() {
    table.update({ rows: shown(), empty: emptyText() });
    paintSelection(table.selected().length);
  }

  function say(kind, title, text) {
    render(outcome, html`
      <div class="callout callout-${kind}" role="status">
        <div class="callout-title">${title}</div>
        ${text && html`<p>${text}</p>`}
      </div>`);
  }

  async function refresh() {
    try {
      const [list, cats] = await Promise.all([api.get('/rules'), categories().catch(() => [])]);
      rules = Array.isArray(list) ? list : [];
      colours = new Map(cats.map((c) => [c.id, c.colour]));
      loaded = true;
      render(problemSlot, '');
      table.element.hidden = false;
      paintTable();
    } catch (err) {
      table.element.hidden = true;
      showLoadProblem(problemSlot, 'The rules could not be read', err, refresh);
    }
  }

  async function addOrEdit(rule) {
    let list;
    try {
      list = await categories();
    } catch (err) {
      toastError(err, 'The categories could not be read');
      return;
    }
    const saved = await openRuleForm({ rule, categories: list });
    if (!saved) return;
    toast(rule ? `The rule “${saved.pattern}” was saved.` : `The rule “${saved.pattern}” was added.`, { kind: 'success' });
    await refresh();
  }

  async function deleteOne(rule, button) {
    const ok = await confirmDialog({
      title: 'Delete this rule?',
      message: html`<p>The rule <strong>“${rule.pattern}”</strong> will be removed.
        Entries it has already filed stay where they are.</p>`,
      confirmLabel: 'Delete the rule',
      danger: true,
    });
    if (!ok) return;
    await busyButton(button, async () => {
      try {
        await api.del(`/rules/${rule.id}`);
        toast(`The rule “${rule.pattern}” was deleted.`, { kind: 'success' });
        await refresh();
      } catch (err) {
        toastError(err, 'The rule was not deleted');
      }
    }, 'Deleting the rule…');
  }

  async function deleteMany() {
    const ids = table.selected().map(Number);
    if (!ids.length) return;
    const ok = await confirmDialog({
      title: `Delete ${count(ids.length, 'rule', 'rules')}?`,
      message: `The ${ids.length === 1 ? 'selected rule' : 'selected rules'} will be removed. Entries already filed stay where they are.`,
      confirmLabel: ids.length === 1 ? 'Delete it' : 'Delete them',
      danger: true,
    });
    if (!ok) return;
    await busyButton(deletePicked, async () => {
      try {
        const reply = await api.post('/rules/delete', { ids });
        table.clearSelection();
        say('ok', `${count(reply.deleted, 'rule was', 'rules were')} deleted.`, '');
        await refresh();
      } catch (err) {
        toastError(err, 'The rules were not deleted');
      }
    }, 'Deleting the rules…');
  }

  async function apply(button) {
    await busyButton(button, async () => {
      try {
        const reply = await api.post('/rules/apply');
        const changed = Number(reply.changed) || 0;
        const kept = reply.direction_note ? ` ${reply.direction_note}` : '';
        if (changed) {
          const filed = `${count(changed, 'entry was', 'entries were')} filed under a new category.`;
          say('ok', filed,
            (changed === 1 ? 'It is still marked as needing review, so you can check it.'
              : 'They are still marked as needing review, so you can check them.') + kept);
          toastUndo(filed, reply.undo_id, {
            onUndone: async (undone) => {
              say('info', (undone && undone.message) || 'The rules were undone.', 'Each entry is back under the category it had before.');
              await refresh();
            },
          });
        } else {
          say('info', 'No entries were changed.',
            kept ? kept.trim() : 'None of the entries needing review matched a rule that would file them somewhere new.');
        }
        await refresh(); // hit counts moved
      } catch (err) {
        say('error', 'The rules were not applied', err.message);
      }
    }, 'Applying the rules…');
  }

  root.addEventListener('click', (e) => {
    const target = e.target.closest('button');
    if (!target) return;
    if (target.matches('[data-add]')) addOrEdit(null);
    else if (target.matches('[data-apply]')) apply(target);
    else if (target.matches('[data-delete-picked]')) deleteMany();
    else if (target.dataset.edit) {
      const rule = rules.find((r) => String(r.id) === target.dataset.edit);
      if (rule) addOrEdit(rule);
    } else if (target.dataset.delete) {
      const rule = rules.find((r) => String(r.id) === target.dataset.delete);
      if (rule) deleteOne(rule, target);
    }
  });

  root.querySelector('[data-filter]').addEventListener('input', (e) => {
    filterText = e.target.value.trim().toLowerCase();
    paintTable();
  });

  refresh();
  return { refresh };
}
