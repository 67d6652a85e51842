// The interactive API reference served at /api/docs. Reads /api/openapi.json, lists the
// endpoints grouped by tag, shows each one's parameters and payload model, and lets the person
// send a request and see the reply. An endpoint's details are drawn when it is first opened.

import { api } from './api.js';
import { makeReader, requestBody, slug } from './docs-schema.js';
import { tryForm, send, resetBody } from './docs-try.js';
import { html, render } from './ui/html.js';
import { showLoadProblem } from './ui/problem.js';

const METHODS = ['get', 'post', 'put', 'patch', 'delete'];
const root = document.getElementById('docs');

let reader = null;
let ops = [];          // {id, method, path, op, params, tag}
const byId = new Map();

// ---------- Reading the description ----------

function collectOps(doc) {
  const list = [];
  for (const [path, item] of Object.entries(doc.paths || {})) {
    const shared = item.parameters || [];
    for (const method of METHODS) {
      const op = item[method];
      if (!op) continue;
      const params = [...shared, ...(op.parameters || [])]
        .map((p) => (p.$ref ? reader.lookup(p.$ref) : p))
        .filter((p) => p && (p.in === 'path' || p.in === 'query'));
      const tag = (op.tags && op.tags[0]) || 'other';
      let id = `op-${method}-${slug(path)}`;
      while (list.some((o) => o.id === id)) id += '-';
      list.push({ id, method, path, op, params, tag });
    }
  }
  return list;
}

function groups() {
  const map = new Map();
  for (const o of ops) {
    if (!map.has(o.tag)) map.set(o.tag, []);
    map.get(o.tag).push(o);
  }
  return [...map.entries()];
}

// ---------- Drawing ----------

function methodBadge(method) {
  return html`<span class="method method-${method}">${method.toUpperCase()}</span>`;
}

function constraintText(schema, required = false) {
  const parts = [...(required ? ['required'] : []), ...reader.constraints(schema)];
  return parts.length ? html`<span class="constraint">${parts.join(' · ')}</span>` : '';
}

function paramsTable(params) {
  if (!params.length) return html`<p class="muted">No parameters.</p>`;
  return html`
    <div class="table-wrap">
      <table class="table table-compact">
        <thead><tr><th scope="col">Name</th><th scope="col">In</th><th scope="col">Type</th><th scope="col">Rules</th></tr></thead>
        <tbody>
          ${params.map((p) => html`
            <tr>
              <td><code>${p.name}</code>${p.required && html`<span class="required-mark" title="required">*</span>`}
                ${p.description && html`<div class="muted">${p.description}</div>`}</td>
              <td>${p.in}</td>
              <td><span class="type">${reader.typeLabel(p.schema || {})}</span></td>
              <td>${constraintText(p.schema || {}, p.required)}</td>
            </tr>`)}
        </tbody>
      </table>
    </div>`;
}

function fieldsTable(schema) {
  const s = reader.deref(schema).schema;
  const required = new Set(s.required || []);
  const props = Object.entries(s.properties || {});
  if (!props.length) return html`<p><span class="type">${reader.typeLabel(s)}</span></p>`;
  return html`
    <div class="table-wrap">
      <table class="table table-compact">
        <thead><tr><th scope="col">Field</th><th scope="col">Type</th><th scope="col">Rules</th></tr></thead>
        <tbody>
          ${props.map(([field, prop]) => {
            const about = reader.deref(prop).schema.description;
            return html`
              <tr>
                <td><code>${field}</code>${required.has(field) && html`<span class="required-mark" title="required">*</span>`}
                  ${about && html`<div class="muted">${about}</div>`}</td>
                <td><span class="type">${reader.typeLabel(prop)}</span></td>
                <td>${constraintText(prop, required.has(field))}</td>
              </tr>`;
          })}
        </tbody>
      </table>
    </div>`;
}

function modelTable(name) {
  const s = reader.model(name);
  return html`
    <div class="model">
      <p><span class="schema-name">${name}</span>${s.description && html` <span class="muted">— ${s.description}</span>`}</p>
      ${fieldsTable(s)}
    </div>`;
}

function bodySection(body) {
  if (!body) return '';
  // A named model is listed with every model it uses; an unnamed one is shown in place.
  const models = reader.modelsUsed(body.schema);
  return html`
    <h3>Request body${body.kind === 'form' ? ' (form upload)' : ''}</h3>
    ${models.length ? models.map(modelTable) : fieldsTable(body.schema)}`;
}

function responsesSection(op) {
  const entries = Object.entries(op.responses || {});
  if (!entries.length) return '';
  return html`
    <h3>Replies</h3>
    <div class="table-wrap">
      <table class="table table-compact">
        <thead><tr><th scope="col">Status</th><th scope="col">Meaning</th></tr></thead>
        <tbody>
          ${entries.map(([code, r]) => {
            const json = r && r.content && r.content['application/json'];
            return html`<tr>
              <td><code>${code}</code></td>
              <td>${(r && r.description) || ''}${json && json.schema && html` <span class="type">${reader.typeLabel(json.schema)}</span>`}</td>
            </tr>`;
          })}
        </tbody>
      </table>
    </div>`;
}

function opBody(o) {
  const body = requestBody(o.op);
  return html`
    ${o.op.description && html`<p class="op-description">${o.op.description}</p>`}
    <h3>Parameters</h3>
    ${paramsTable(o.params)}
    ${bodySection(body)}
    ${responsesSection(o.op)}
    ${tryForm(reader, o, body)}`;
}

function opSummary(o) {
  return html`
    <details class="op${o.op.deprecated ? ' op-deprecated' : ''}" id="${o.id}" data-op="${o.id}">
      <summary>
        ${methodBadge(o.method)}
        <span class="op-path">${o.path}</span>
        <span class="op-summary">${o.op.summary || ''}</span>
      </summary>
      <div class="op-body"></div>
    </details>`;
}

function page(doc) {
  const list = groups();
  return html`
    <div class="docs-layout">
      <nav class="docs-index" aria-label="Endpoint groups">
        <h2>Groups</h2>
        <ul>
          ${list.map(([tag, items]) => html`
            <li><a href="#tag-${slug(tag)}">${tag} <span class="count">${items.length}</span></a></li>`)}
        </ul>
      </nav>
      <div>
        <div class="docs-toolbar" role="search">
          <label class="visually-hidden" for="docs-filter">Filter endpoints</label>
          <input type="search" class="input" id="docs-filter" placeholder="Filter endpoints (press /)" aria-keyshortcuts="/" autocomplete="off">
          <button type="button" class="btn btn-sm" data-collapse>Close all</button>
          <span class="muted" id="docs-count" aria-live="polite">${ops.length} endpoints</span>
        </div>
        <div id="endpoints" tabindex="-1">
          ${list.map(([tag, items]) => html`
            <section class="docs-group" data-group="${tag}" aria-labelledby="tag-${slug(tag)}">
              <h2 id="tag-${slug(tag)}">${tag} <span class="count">${items.length}</span></h2>
              ${items.map(opSummary)}
            </section>`)}
          ${!ops.length && html`<p class="empty">The API description lists no endpoints.</p>`}
        </div>
      </div>
    </div>`;
}

// ---------- Wiring ----------

function openOp(details) {
  const body = details.querySelector('.op-body');
  if (!body.dataset.drawn) {
    render(body, opBody(byId.get(details.dataset.op)));
    body.dataset.drawn = '1';
  }
}

function applyFilter(text) {
  const words = text.toLowerCase().split(/\s+/).filter(Boolean);
  let shown = 0;
  for (const details of root.querySelectorAll('details[data-op]')) {
    const o = byId.get(details.dataset.op);
    const hay = `${o.method} ${o.path} ${o.op.summary || ''} ${o.tag}`.toLowerCase();
    const match = words.every((w) => hay.includes(w));
    details.hidden = !match;
    if (match) shown += 1;
  }
  for (const section of root.querySelectorAll('[data-group]')) {
    section.hidden = !section.querySelector('details[data-op]:not([hidden])');
  }
  document.getElementById('docs-count').textContent = `${shown} of ${ops.length} endpoints`;
  if (!words.length) document.getElementById('docs-count').textContent = `${ops.length} endpoints`;
}

function wire() {
  // `toggle` does not bubble; listening while it travels down catches every endpoint.
  root.addEventListener('toggle', (e) => {
    const details = e.target;
    if (!(details instanceof HTMLDetailsElement) || !details.open) return;
    openOp(details);
    history.replaceState(null, '', `#${details.id}`);
  }, true);

  root.addEventListener('submit', (e) => {
    const form = e.target.closest('form[data-try]');
    if (!form) return;
    e.preventDefault();
    send(form, byId.get(form.dataset.try));
  });

  root.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && e.target.matches('textarea[data-body]')) {
      e.preventDefault();
      e.target.form.requestSubmit();
    }
  });

  root.addEventListener('click', (e) => {
    if (e.target.closest('[data-reset-body]')) {
      resetBody(e.target.closest('form'));
    } else if (e.target.closest('[data-collapse]')) {
      root.querySelectorAll('details[open]').forEach((d) => { d.open = false; });
    }
  });

  const filter = document.getElementById('docs-filter');
  filter.addEventListener('input', () => applyFilter(filter.value));
  document.addEventListener('keydown', (e) => {
    const typing = e.target.closest('input, textarea, select, [contenteditable="true"]');
    if (e.key === '/' && !typing && !e.ctrlKey && !e.metaKey && !e.altKey) {
      e.preventDefault();
      filter.focus();
    }
  });

  window.addEventListener('hashchange', openFromAddress);

  const skip = document.querySelector('.skip-link');
  skip.addEventListener('click', (e) => { e.preventDefault(); document.getElementById('endpoints').focus(); });
}

function openFromAddress() {
  const id = decodeURIComponent(location.hash.slice(1));
  if (!id) return;
  const target = document.getElementById(id);
  if (!target) return;
  if (target instanceof HTMLDetailsElement) target.open = true;
  target.scrollIntoView({ block: 'start' });
}

async function load() {
  render(root, html`<p class="loading">Loading the API description…</p>`);
  try {
    const doc = await api.get('/openapi.json');
    reader = makeReader(doc);
    ops = collectOps(doc);
    byId.clear();
    for (const o of ops) byId.set(o.id, o);
    const info = doc.info || {};
    if (info.title) document.title = `${info.title} API reference`;
    if (info.version) document.getElementById('app-version').textContent = `version ${info.version}`;
    render(root, page(doc));
    wire();
    openFromAddress();
  } catch (err) {
    showLoadProblem(root, 'The API description could not be read', err, load, { label: 'Retry', primary: true });
  }
}

load();
