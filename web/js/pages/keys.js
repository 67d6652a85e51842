// API keys (under Data & Imports): one card per outside service with what it does, where to
// get its key, what it costs and any warning; a password box per key showing only whether
// it is set and its masked hint; Save and Clear per service; "Test connection" for the
// connectors. Optional services sit folded under a disclosure. "#/keys?service=brickowl"
// opens at that service's card with the keyboard in its first box.
// A key typed here goes to the server once and is never put back into the page: the
// boxes are emptied after every save, and the server only ever sends a masked hint.

import { api } from '../api.js';
import { html, render } from '../ui/html.js';
import { toast } from '../ui/toast.js';
import { confirmDialog } from '../ui/dialog.js';
import { busyButton } from '../ui/busy.js';
import { showLoadProblem } from '../ui/problem.js';
import { formErrorSlot, showFormError, clearFormErrors, clearFieldError } from '../ui/form.js';

// Services whose connection can be tried from here (POST /api/connectors/{key}/test).
const CONNECTORS = new Set(['bricklink', 'brickowl', 'stripe', 'paypal', 'square']);

const NOTHING_TYPED = 'Type or paste a key into one of the boxes first.';

// "https://host/path → steps": the address becomes a link that opens in a new tab.
function whereView(where) {
  const text = String(where ?? '');
  const cut = text.indexOf(' → ');
  const head = cut < 0 ? text : text.slice(0, cut);
  const rest = cut < 0 ? '' : text.slice(cut);
  if (!/^https:\/\/[A-Za-z0-9.-]+(\/[A-Za-z0-9._~\/#-]*)?$/.test(head)) return text;
  const shown = head.replace(/^https:\/\//, '').replace(/\/$/, '');
  return html`<a href="${head}" target="_blank" rel="noopener noreferrer">${shown}</a>${rest}`;
}

const inputId = (env) => `key-${env}`;

function fieldView(f) {
  const id = inputId(f.env);
  return html`
    <div class="field">
      <label for="${id}">${f.label}</label>
      <input class="input mono" type="password" id="${id}" name="${f.env}" autocomplete="off"
        autocapitalize="off" spellcheck="false" data-lpignore="true"
        placeholder="${f.set ? f.hint : 'Not set'}" aria-describedby="${id}-state ${id}-error">
      <div class="hint" id="${id}-state">${f.set
        ? 'Set. Leave this empty to keep the saved key.'
        : 'Not set.'}</div>
      <div class="field-error" id="${id}-error" data-error-for="${f.env}" hidden></div>
    </div>`;
}

// The fields shown: every main field, and each extra one that is set or was asked for.
function shownFields(service, revealed) {
  return service.fields.filter((f) => !f.extra || f.set || revealed.has(f.env));
}

function nextHidden(service, revealed) {
  return service.fields.find((f) => f.extra && !f.set && !revealed.has(f.env)) || null;
}

function cardView(s, revealed) {
  const anySet = s.fields.some((f) => f.set);
  const more = s.add_label ? nextHidden(s, revealed) : null;
  const head = `keys-${s.key}-name`;
  return html`
    <section class="card keys-card" id="keys-${s.key}" aria-labelledby="${head}">
      <div class="card-head">
        <h2 id="${head}">${s.name}</h2>
        ${s.configured
          ? html`<span class="badge badge-ok">Set up</span>`
          : html`<span class="badge">${anySet ? 'Partly set up' : 'Not set up'}</span>`}
      </div>
      <p>${s.blurb}</p>
      <dl class="facts">
        <dt>Where to get ${s.fields.length > 1 ? 'them' : 'it'}</dt><dd>${whereView(s.where)}</dd>
        <dt>Cost</dt><dd>${s.cost}</dd>
      </dl>
      ${s.warning && html`
        <div class="callout callout-warn settings-after">
          <div class="callout-title">Before you start</div>
          <p>${s.warning}</p>
        </div>`}
      <form class="form settings-after" data-service="${s.key}" novalidate autocomplete="off">
        ${formErrorSlot()}
        <div class="form-grid">${shownFields(s, revealed).map(fieldView)}</div>
        ${more && html`<div><button type="button" class="btn btn-ghost" data-add>${s.add_label}</button></div>`}
        <div class="card-foot">
          <button type="submit" class="btn btn-primary">Save<span class="visually-hidden"> ${s.name} keys</span></button>
          ${CONNECTORS.has(s.key) && html`
            <button type="button" class="btn" data-test>Test connection<span class="visually-hidden"> to ${s.name}</span></button>`}
          ${anySet && html`
            <button type="button" class="btn btn-ghost btn-danger-text" data-clear>Clear<span class="visually-hidden"> ${s.name} keys</span></button>`}
        </div>
        <div data-test-result aria-live="polite"></div>
      </form>
    </section>`;
}

function fileView(status) {
  return html`
    <dl class="facts">
      <dt>Key file</dt>
      <dd><span class="mono path">${status.env_path}</span>
        ${status.env_exists ? '' : html`<div class="muted small">Not made yet: saving a key makes it.</div>`}</dd>
    </dl>`;
}

function pageView(status, revealed, foldedOpen) {
  const main = status.services.filter((s) => !s.optional && !s.advanced);
  const folded = status.services.filter((s) => s.optional || s.advanced);
  return html`
    <div class="keys-page">
      <div class="page-head">
        <div>
          <h1>API keys</h1>
          <p>Keys for the services Ledgerwick connects to. They are kept in a file on this computer,
            never in your books or in a backup, and Ledgerwick never shows a saved key again.</p>
        </div>
      </div>
      <div class="card" data-file>${fileView(status)}</div>
      <div class="stack settings-after">
        ${main.map((s) => html`<div data-card="${s.key}">${cardView(s, revealed)}</div>`)}
      </div>
      ${folded.length > 0 && html`
        <details class="filters-more settings-after" data-folded${foldedOpen ? html` open` : ''}>
          <summary>Optional services</summary>
          <div class="stack settings-after">
            ${folded.map((s) => html`<div data-card="${s.key}">${cardView(s, revealed)}</div>`)}
          </div>
        </details>`}
    </div>`;
}

export async function mount(container, { query = {} } = {}) {
  let status;
  let left = false;
  const revealed = new Set(); // extra fields shown by "Add another", by environment name

  try {
    status = await api.get('/credentials');
  } catch (err) {
    showLoadProblem(container, 'The keys could not be read', err, () => location.reload(),
      { heading: 'API keys', primary: true });
    return undefined;
  }

  const serviceOf = (key) => status.services.find((s) => s.key === key);
  const foldedOpen = status.services.some((s) => (s.optional || s.advanced) && s.fields.some((f) => f.set));
  render(container, pageView(status, revealed, foldedOpen));

  const asked = serviceOf(query.service);
  if (asked) {
    const card = container.querySelector(`#keys-${CSS.escape(asked.key)}`);
    const folded = card.closest('details');
    if (folded) folded.open = true;
    card.scrollIntoView({ block: 'start' });
    const first = card.querySelector('input[type="password"]');
    if (first) first.focus({ preventScroll: true });
  }

  // Draws one service's card again (its boxes empty), leaving the others as they are.
  function redraw(key, focusSelector) {
    const slot = container.querySelector(`[data-card="${key}"]`);
    render(slot, cardView(serviceOf(key), revealed));
    render(container.querySelector('[data-file]'), fileView(status));
    const target = focusSelector && slot.querySelector(focusSelector);
    if (target) target.focus();
  }

  async function save(form, key) {
    const s = serviceOf(key);
    const values = {};
    for (const input of form.querySelectorAll('input[type="password"]')) {
      if (input.value.trim()) values[input.name] = input.value;
    }
    if (!Object.keys(values).length) {
      showFormError(form, new Error(NOTHING_TYPED));
      const first = form.querySelector('input[type="password"]');
      if (first) first.focus();
      return;
    }
    const reply = await api.put('/credentials', { values });
    // Only the names come back; the typed keys leave the page with the redraw.
    status = reply;
    if (left) return;
    redraw(key, '[type="submit"]');
    toast(reply.count > 0 ? `${s.name}: saved.` : 'Nothing was saved.', { kind: reply.count > 0 ? 'success' : 'info' });
  }

  async function clearKeys(button, key) {
    const s = serviceOf(key);
    const ok = await confirmDialog({
      title: `Clear the ${s.name} keys?`,
      message: `Ledgerwick stops using them at once and removes them from the key file on this computer. `
        + `To use ${s.name} again you will need to enter the keys again.`,
      confirmLabel: 'Clear keys',
      danger: true,
    });
    if (!ok || left) return;
    const reply = await busyButton(button, () => api.post('/credentials/clear', { names: s.fields.map((f) => f.env) }));
    status = reply;
    if (left) return;
    redraw(key, '[type="submit"]');
    toast(reply.cleared.length ? `${s.name}: keys cleared.` : `${s.name} had no keys in the key file.`,
      { kind: reply.cleared.length ? 'success' : 'info' });
  }

  async function testConnection(button, form, key) {
    const slot = form.querySelector('[data-test-result]');
    render(slot, '');
    let result;
    try {
      result = await busyButton(button, () => api.post(`/connectors/${encodeURIComponent(key)}/test`));
    } catch (err) {
      result = { ok: false, detail: err.message };
    }
    if (left) return;
    const ok = Boolean(result && result.ok);
    render(slot, html`
      <div class="callout ${ok ? 'callout-ok' : 'callout-error'} settings-after" role="status">
        <div class="callout-title">${ok ? 'Connected' : 'Not connected'}</div>
        <p>${(result && result.detail) || ''}</p>
      </div>`);
  }

  container.addEventListener('submit', async (e) => {
    const form = e.target.closest('form[data-service]');
    if (!form) return;
    e.preventDefault();
    const button = form.querySelector('[type="submit"]');
    clearFormErrors(form);
    try {
      await busyButton(button, () => save(form, form.dataset.service), 'Saving…');
    } catch (err) {
      if (left) return;
      showFormError(form, err);
      button.focus();
    }
  });

  container.addEventListener('input', (e) => {
    const form = e.target.closest('form[data-service]');
    if (form && e.target.name) clearFieldError(form, e.target.name);
  });

  container.addEventListener('click', async (e) => {
    const form = e.target.closest('form[data-service]');
    if (!form) return;
    const key = form.dataset.service;
    const add = e.target.closest('[data-add]');
    const clear = e.target.closest('[data-clear]');
    const test = e.target.closest('[data-test]');
    if (add) {
      const next = nextHidden(serviceOf(key), revealed);
      if (!next) return;
      // Keep what was typed in the boxes already shown while the card is drawn again.
      const typed = [...form.querySelectorAll('input[type="password"]')].map((i) => [i.name, i.value]);
      revealed.add(next.env);
      redraw(key);
      const slot = container.querySelector(`[data-card="${key}"]`);
      for (const [name, value] of typed) {
        const input = slot.querySelector(`input[name="${CSS.escape(name)}"]`);
        if (input) input.value = value;
      }
      const input = slot.querySelector(`#${CSS.escape(inputId(next.env))}`);
      if (input) input.focus();
    } else if (clear) {
      clearFormErrors(form);
      try {
        await clearKeys(clear, key);
      } catch (err) {
        if (!left) showFormError(form, err);
      }
    } else if (test) {
      await testConnection(test, form, key);
    }
  });

  return () => { left = true; };
}
