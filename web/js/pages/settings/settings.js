// Settings: everything the person chooses (each set-up step can be changed here), their
// preferences, where things are kept, who can reach the program, which service keys are
// set, and the change history. Sections are cards down the page with a list to jump between
// them; "#/settings?section=year" opens at one.

import { api } from '../../api.js';
import { html, render } from '../../ui/html.js';
import { toast } from '../../ui/toast.js';
import { showLoadProblem } from '../../ui/problem.js';
import { businessForm, salesTaxForm, travelForm, preferencesForm } from './step-forms.js';
import { yearForm, shiftSentence } from './year-form.js';
import { balancesPanel } from './balances.js';
import { documentsNotes, pathsView, networkView, keysView } from './places.js';
import { auditPanel } from './audit.js';
import { announceSetupChange, MONTHS } from './shared.js';

// The set-up steps keep the titles and reasons the API gives them.
const SECTIONS = [
  { key: 'business', step: 'business', label: 'Your business' },
  { key: 'year', step: 'year', label: 'Financial year' },
  { key: 'salestax', step: 'salestax', label: 'Sales tax' },
  { key: 'balances', step: 'balances', label: 'Where your money is' },
  { key: 'travel', step: 'travel', label: 'Travel log' },
  { key: 'preferences', label: 'Preferences', title: 'Preferences' },
  { key: 'documents', step: 'documents', label: 'Where things are kept' },
  { key: 'network', label: 'Network', title: 'Network' },
  { key: 'keys', label: 'Service keys', title: 'Service keys' },
  { key: 'history', label: 'Change history', title: 'Change history' },
];

function sectionCard(s, step) {
  const title = step ? step.title : s.title;
  return html`
    <section class="card settings-section" id="settings-${s.key}" aria-labelledby="settings-${s.key}-heading">
      <div class="card-head">
        <h2 id="settings-${s.key}-heading" tabindex="-1">${title}</h2>
        ${step && !step.complete ? html`<span class="badge badge-warn">Not set up yet</span>` : ''}
      </div>
      ${step ? html`<p class="muted">${step.why}</p>` : ''}
      <div data-section="${s.key}"></div>
    </section>`;
}

export async function mount(container, { query = {} } = {}) {
  let settings;
  let setup;
  let left = false;

  try {
    [settings, setup] = await Promise.all([api.get('/settings'), api.get('/setup')]);
  } catch (err) {
    showLoadProblem(container, 'The settings could not be read', err, () => location.reload(),
      { heading: 'Settings', primary: true });
    return undefined;
  }

  const stepOf = (key) => (setup.steps || []).find((st) => st.key === key);

  render(container, html`
    <div class="settings-page">
      <div class="page-head">
        <div>
          <h1>Settings</h1>
          <p>Your business details and preferences, where things are kept, and a record of every change.</p>
        </div>
        <a class="btn" href="#/setup">${setup.complete ? 'Open the set-up guide' : 'Continue set-up'}</a>
      </div>
      ${settings._demo ? html`
        <div class="callout callout-warn settings-demo" role="status">
          <div class="callout-title">These are demo books</div>
          <p>Try anything you like: nothing here touches real books.</p>
        </div>` : ''}
      <div class="settings-layout">
        <nav class="settings-index" aria-label="Settings sections">
          <ul>${SECTIONS.map((s) => html`<li><button type="button" data-jump="${s.key}">${s.label}</button></li>`)}</ul>
        </nav>
        <div class="settings-sections">
          ${SECTIONS.map((s) => sectionCard(s, s.step ? stepOf(s.step) : null))}
        </div>
      </div>
    </div>`);

  const slot = (key) => container.querySelector(`[data-section="${key}"]`);

  // After any save: keep the new settings, redraw what shows them, and let the shell know.
  async function afterSave(reply, message) {
    settings = reply;
    try { setup = await api.get('/setup'); } catch { /* the badges stay as they were */ }
    if (left) return;
    drawFacts();
    drawBadges();
    changes.reload();
    announceSetupChange();
    toast(message, { kind: 'success' });
  }

  function drawBadges() {
    for (const s of SECTIONS) {
      if (!s.step) continue;
      const head = container.querySelector(`#settings-${s.key} .card-head`);
      const step = stepOf(s.step);
      const badge = head.querySelector('.badge');
      if (step && !step.complete && !badge) head.insertAdjacentHTML('beforeend', '<span class="badge badge-warn">Not set up yet</span>');
      else if (step && step.complete && badge) badge.remove();
    }
  }

  function drawFacts() {
    render(slot('documents'), html`${pathsView(settings._paths)}${documentsNotes(settings._paths)}`);
    render(slot('network'), networkView(settings._network));
    render(slot('keys'), keysView(settings._credentials));
  }

  // A form drawn again after its save: the keyboard goes back to its save button.
  function refocus(key) {
    const button = slot(key).querySelector('[type="submit"]');
    if (button) button.focus();
  }

  function drawForms() {
    businessForm(slot('business'), {
      settings,
      onSaved: async (r) => {
        const month = Number(r._suggested_fy_start_month) || 0;
        const offer = month && month !== Number(r.fy_start_month)
          ? ` Your country usually starts its year in ${MONTHS[month - 1]}: the financial year section below offers it.` : '';
        await afterSave(r, `Your business details are saved.${offer}`);
        if (!left) drawYear(); // the suggested start month follows the country
      },
    });
    drawYear();
    salesTaxForm(slot('salestax'), { settings, onSaved: (r) => afterSave(r, 'Your sales tax details are saved.') });
    balancesPanel(slot('balances'), {
      accounts: setup.accounts,
      onChanged: async () => {
        try { setup = await api.get('/setup'); } catch { return; }
        if (left) return;
        drawBadges();
        changes.reload();
        announceSetupChange();
      },
    });
    travelForm(slot('travel'), { settings, onSaved: (r) => afterSave(r, 'Your travel settings are saved.') });
    drawPreferences();
  }

  function drawYear() {
    yearForm(slot('year'), {
      settings,
      onSaved: async (r) => {
        await afterSave(r, 'Your financial year is saved.');
        if (left) return;
        drawYear();
        refocus('year');
        if (r._year_shift) {
          const box = document.createElement('div');
          box.className = 'callout callout-ok settings-shift';
          box.setAttribute('role', 'status');
          render(box, html`<div class="callout-title">Year start moved</div><p>${shiftSentence(r._year_shift)}</p>`);
          slot('year').prepend(box);
        }
      },
    });
  }

  function drawPreferences() {
    preferencesForm(slot('preferences'), {
      settings,
      onSaved: async (r) => {
        await afterSave(r, 'Your preferences are saved.');
        if (left) return;
        drawPreferences();
        refocus('preferences');
      },
    });
  }

  function jump(key, { focus = true } = {}) {
    const section = container.querySelector(`#settings-${key}`);
    if (!section) return;
    history.replaceState(null, '', `#/settings?section=${encodeURIComponent(key)}`);
    section.scrollIntoView({ block: 'start' });
    if (focus) section.querySelector('h2').focus({ preventScroll: true });
  }

  container.addEventListener('click', (e) => {
    const button = e.target.closest('[data-jump]');
    if (button) jump(button.dataset.jump);
  });

  const changes = auditPanel(slot('history'));
  drawFacts();
  drawForms();
  if (query.section && SECTIONS.some((s) => s.key === query.section)) jump(query.section, { focus: false });
  return () => { left = true; };
}
