// Set-up: the six things the books need, one step at a time, with each step's title and
// reason as the API gives them (GET /api/setup) and a tick for every step that is done.
// Saving a step moves on to the next; once every step is done the screen says so, records
// that set-up is finished, and the shell drops its Set-up link. Leaving the balances step
// (Continue, Back or another step) first saves any balance typed there and not yet saved. The step on show is kept in
// the address ("#/setup?step=year") so a reload comes back to it.

import { api } from '../api.js';
import { html, render } from '../ui/html.js';
import { showLoadProblem } from '../ui/problem.js';
import { businessForm, salesTaxForm, travelForm } from './settings/step-forms.js';
import { yearForm, shiftSentence } from './settings/year-form.js';
import { balancesPanel } from './settings/balances.js';
import { documentsView } from './settings/places.js';
import { announceSetupChange, isOn } from './settings/shared.js';

const DONE = 'done';

function stepList(steps, active) {
  return html`
    <ol class="setup-steps">
      ${steps.map((s, i) => html`
        <li>
          <button type="button" class="setup-step${s.complete ? ' is-complete' : ''}" data-step="${s.key}"
            ${s.key === active ? html`aria-current="step"` : ''}>
            <span class="setup-mark" aria-hidden="true">${s.complete ? '✓' : i + 1}</span>
            <span class="setup-step-title">${s.title}</span>
            <span class="visually-hidden">${s.complete ? ', done' : ', not done yet'}</span>
          </button>
        </li>`)}
    </ol>`;
}

function progressText(setup) {
  return `${setup.completed_count} of ${setup.total_count} steps done`;
}

export async function mount(container, { query = {} } = {}) {
  let setup;
  let settings;
  let left = false;

  async function fetchState() {
    [setup, settings] = await Promise.all([api.get('/setup'), api.get('/settings')]);
  }

  try {
    await fetchState();
  } catch (err) {
    showLoadProblem(container, 'The set-up steps could not be read', err, () => location.reload(),
      { heading: 'Set-up', primary: true });
    return undefined;
  }

  const keys = () => setup.steps.map((s) => s.key);
  const firstOpen = () => (setup.steps.find((s) => !s.complete) || { key: DONE }).key;
  let active = keys().includes(query.step) || query.step === DONE ? query.step : firstOpen();

  render(container, html`
    <div class="setup-page">
      <div class="page-head">
        <div>
          <h1>Set-up</h1>
          <p>Six short steps get your books ready. You can change any of it later in Settings.</p>
        </div>
        <div class="setup-progress" data-progress aria-live="polite"></div>
      </div>
      <div class="setup-layout">
        <nav class="setup-nav" aria-label="Set-up steps" data-nav></nav>
        <section class="card setup-panel" data-panel aria-labelledby="setup-step-heading"></section>
      </div>
    </div>`);
  const nav = container.querySelector('[data-nav]');
  const panel = container.querySelector('[data-panel]');

  function drawNav() {
    render(nav, stepList(setup.steps, active));
    render(container.querySelector('[data-progress]'), html`
      <span class="badge ${setup.complete ? 'badge-ok' : 'badge-info'}">${progressText(setup)}</span>`);
  }

  async function refresh() {
    await fetchState();
    drawNav();
    announceSetupChange();
    // Every step done: remember that the person finished set-up.
    if (setup.complete && !isOn(settings.setup_complete)) {
      settings = await api.put('/settings', { setup_complete: true });
      announceSetupChange();
    }
  }

  function go(key, { focus = true } = {}) {
    active = key;
    history.replaceState(null, '', `#/setup?step=${encodeURIComponent(key)}`);
    drawNav();
    drawPanel();
    if (focus) {
      const heading = panel.querySelector('#setup-step-heading');
      if (heading) heading.focus();
    }
  }

  function next(key) {
    const i = keys().indexOf(key);
    return i >= 0 && i < keys().length - 1 ? keys()[i + 1] : DONE;
  }

  function prev(key) {
    const i = keys().indexOf(key);
    return i > 0 ? keys()[i - 1] : null;
  }

  // Back and Skip, drawn before a step's save button.
  function moveButtons(key, { skip = true } = {}) {
    return html`
      ${prev(key) ? html`<button type="button" class="btn btn-ghost" data-go="${prev(key)}">Back</button>` : ''}
      ${skip ? html`<button type="button" class="btn" data-go="${next(key)}">Skip for now</button>` : ''}`;
  }

  // A sentence about what the last save did, shown at the top of the next step.
  let note = '';
  // The balances step's panel while it is on show.
  let balances = null;

  // Saves what was typed on the step being left; false when that was refused (the step stays).
  async function leaving() {
    if (active !== 'balances' || !balances) return true;
    const names = await balances.saveTyped();
    if (names === null) return false;
    if (names.length) note = `Saved the balance you typed for ${names.join(', ')}.`;
    return true;
  }

  async function saved(key, message) {
    await refresh();
    if (left) return;
    note = message || '';
    go(next(key));
  }

  function drawDone() {
    const open = setup.steps.filter((s) => !s.complete);
    render(panel, html`
      <h2 id="setup-step-heading" tabindex="-1">${open.length ? 'Nearly there' : 'You are all set'}</h2>
      ${open.length ? html`
        <p>${open.length === 1 ? 'One step still needs' : `${open.length} steps still need`} doing before your books are ready:</p>
        <ul class="setup-todo">
          ${open.map((s) => html`<li><button type="button" class="btn btn-sm" data-go="${s.key}">${s.title}</button></li>`)}
        </ul>` : html`
        <p>Every step is done and your books are ready to use. Everything you entered here can be changed later in Settings.</p>
        <div class="row">
          <a class="btn btn-primary" href="#/">Go to Home</a>
          <a class="btn" href="#/settings">Open Settings</a>
        </div>`}`);
  }

  function drawPanel() {
    const said = note;
    note = '';
    balances = null;
    if (active === DONE) { drawDone(); showNote(said); return; }
    const index = keys().indexOf(active);
    const step = setup.steps[index];
    render(panel, html`
      <div class="setup-eyebrow">Step ${index + 1} of ${setup.total_count}</div>
      <div class="setup-title-row">
        <h2 id="setup-step-heading" tabindex="-1">${step.title}</h2>
        ${step.complete ? html`<span class="badge badge-ok">Done</span>` : html`<span class="badge">Not done yet</span>`}
      </div>
      <p class="setup-why">${step.why}</p>
      <div data-step-body></div>`);
    showNote(said);
    const body = panel.querySelector('[data-step-body]');
    const opts = { settings, submitLabel: 'Save and continue', before: moveButtons(step.key) };

    if (step.key === 'business') {
      businessForm(body, { ...opts, onSaved: () => saved('business') });
    } else if (step.key === 'year') {
      yearForm(body, {
        ...opts,
        onSaved: (reply) => saved('year', reply._year_shift ? shiftSentence(reply._year_shift) : ''),
      });
    } else if (step.key === 'salestax') {
      salesTaxForm(body, { ...opts, onSaved: () => saved('salestax') });
    } else if (step.key === 'documents') {
      render(body, html`
        ${documentsView(settings._paths)}
        <div class="settings-actions">
          ${moveButtons('documents', { skip: false })}
          ${settings._paths && !settings._paths.docs_available
            ? html`<button type="button" class="btn" data-recheck>Check again</button>` : ''}
          <button type="button" class="btn btn-primary" data-go="${next('documents')}">Continue</button>
        </div>`);
    } else if (step.key === 'balances') {
      const holder = document.createElement('div');
      body.append(holder);
      balances = balancesPanel(holder, {
        accounts: setup.accounts,
        onChanged: async () => { await refresh(); if (!left) drawStepBadge(); },
      });
      const actions = document.createElement('div');
      actions.className = 'settings-actions';
      body.append(actions);
      render(actions, html`
        ${moveButtons('balances', { skip: false })}
        <button type="button" class="btn btn-primary" data-go="${next('balances')}">Continue</button>`);
    } else if (step.key === 'travel') {
      travelForm(body, { ...opts, onSaved: () => saved('travel') });
    } else {
      render(body, html`
        <div class="settings-actions">${moveButtons(step.key)}</div>`);
    }
  }

  function showNote(text) {
    if (!text) return;
    const box = document.createElement('div');
    box.className = 'callout callout-ok setup-note';
    box.setAttribute('role', 'status');
    box.textContent = text;
    panel.prepend(box);
  }

  // The Done badge of the step on show, after a change that did not redraw the panel.
  function drawStepBadge() {
    const step = setup.steps.find((s) => s.key === active);
    const badge = panel.querySelector('.setup-title-row .badge');
    if (!step || !badge) return;
    badge.className = step.complete ? 'badge badge-ok' : 'badge';
    badge.textContent = step.complete ? 'Done' : 'Not done yet';
  }

  container.addEventListener('click', async (e) => {
    const button = e.target.closest('button, a');
    if (!button || button.disabled) return;
    const to = button.dataset.step || button.dataset.go;
    if (to) {
      if (button.dataset.leaving) return;
      button.dataset.leaving = '1';
      try {
        if (!(await leaving()) || left) return;
      } finally {
        delete button.dataset.leaving;
      }
      go(to);
      return;
    }
    if (button.matches('[data-recheck]')) {
      button.disabled = true;
      try { await refresh(); } finally { button.disabled = false; }
      if (!left) go('documents');
    }
  });

  drawNav();
  drawPanel();
  if (active !== (query.step || '')) history.replaceState(null, '', `#/setup?step=${encodeURIComponent(active)}`);
  // Opening the screen on a finished set-up still records it as finished.
  if (setup.complete && !isOn(settings.setup_complete)) refresh().catch(() => {});
  return () => { left = true; };
}
