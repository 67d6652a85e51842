// Rules and suppliers: three panels behind tabs — the rules that file entries, the
// suppliers entries are labelled with, and the bulk re-file tool. Each panel is built the
// first time it is shown; the rules and suppliers are read again whenever their tab comes
// back, since the other panels change hit counts and entries. The open tab is kept in the
// address ("#/rules?tab=suppliers") so a reload comes back to it.

import { html, render } from '../../ui/html.js';
import { rulesPanel } from './rules-list.js';
import { suppliersPanel } from './suppliers.js';
import { recategorisePanel } from './recategorise.js';
import { categoryLoader } from './words.js';

const TABS = [
  { key: 'rules', label: 'Rules' },
  { key: 'suppliers', label: 'Suppliers' },
  { key: 'refile', label: 'Re-file in bulk' },
];

function pageView(active) {
  return html`
    <div class="page-head">
      <div>
        <h1>Rules and suppliers</h1>
        <p>Rules file entries under a category for you; suppliers group entries by who was paid.</p>
      </div>
    </div>
    <div class="rl-tabs" role="tablist" aria-label="Rules and suppliers">
      ${TABS.map((t) => html`
        <button type="button" role="tab" class="rl-tab" id="rl-tab-${t.key}" data-tab="${t.key}"
          aria-controls="rl-panel-${t.key}" aria-selected="${t.key === active ? 'true' : 'false'}"
          tabindex="${t.key === active ? '0' : '-1'}">${t.label}</button>`)}
    </div>
    ${TABS.map((t) => html`
      <div class="rl-panel" role="tabpanel" id="rl-panel-${t.key}" aria-labelledby="rl-tab-${t.key}"
        ${t.key === active ? '' : 'hidden'}></div>`)}`;
}

export function mount(container, { query = {} } = {}) {
  const first = TABS.some((t) => t.key === query.tab) ? query.tab : 'rules';
  render(container, pageView(first));

  const categories = categoryLoader();
  const panels = {}; // key -> {refresh?}
  let rulesStale = false;

  const build = {
    rules: (el) => rulesPanel(el, { categories }),
    suppliers: (el) => suppliersPanel(el),
    refile: (el) => {
      recategorisePanel(el, { onChanged: () => { rulesStale = true; } });
      return {};
    },
  };

  function show(key, { focus = false } = {}) {
    for (const tab of container.querySelectorAll('[role="tab"]')) {
      const on = tab.dataset.tab === key;
      tab.setAttribute('aria-selected', on ? 'true' : 'false');
      tab.tabIndex = on ? 0 : -1;
      if (on && focus) tab.focus();
    }
    for (const t of TABS) container.querySelector(`#rl-panel-${t.key}`).hidden = t.key !== key;

    const el = container.querySelector(`#rl-panel-${key}`);
    if (!panels[key]) {
      panels[key] = build[key](el);
    } else if (key === 'suppliers' || (key === 'rules' && rulesStale)) {
      panels[key].refresh();
    }
    if (key === 'rules') rulesStale = false;

    // Keep the tab in the address without making the router open the screen again.
    const address = key === 'rules' ? '#/rules' : `#/rules?tab=${key}`;
    if (location.hash !== address) history.replaceState(null, '', address);
  }

  const tablist = container.querySelector('[role="tablist"]');
  tablist.addEventListener('click', (e) => {
    const tab = e.target.closest('[role="tab"]');
    if (tab) show(tab.dataset.tab);
  });
  // Arrow keys, Home and End move between tabs, as in any tab strip.
  tablist.addEventListener('keydown', (e) => {
    const keys = TABS.map((t) => t.key);
    const now = keys.indexOf(document.activeElement && document.activeElement.dataset.tab);
    if (now < 0) return;
    let next = -1;
    if (e.key === 'ArrowRight') next = (now + 1) % keys.length;
    else if (e.key === 'ArrowLeft') next = (now - 1 + keys.length) % keys.length;
    else if (e.key === 'Home') next = 0;
    else if (e.key === 'End') next = keys.length - 1;
    if (next < 0) return;
    e.preventDefault();
    show(keys[next], { focus: true });
  });

  show(first);
}
