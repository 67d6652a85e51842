// The "Try it" part of the API reference: the form for one endpoint (path and query
// parameters, a JSON body prefilled from the model's defaults, or upload fields) and sending
// it, with the reply's status and body shown under the form. Writes ask first.

import { api, errorMessage } from './api.js';
import { slug } from './docs-schema.js';
import { html, render } from './ui/html.js';
import { confirmDialog } from './ui/dialog.js';
import { busyButton } from './ui/busy.js';

function paramInput(reader, o, p) {
  const id = `${o.id}-${p.in}-${slug(p.name)}`;
  const s = reader.deref(p.schema || {}).schema;
  const type = Array.isArray(s.type) ? s.type.find((t) => t !== 'null') : s.type;
  const placeholder = 'default' in s ? String(s.default) : '';
  let control;
  if (Array.isArray(s.enum) || type === 'boolean') {
    const choices = Array.isArray(s.enum) ? s.enum : [true, false];
    control = html`
      <select class="select" id="${id}" data-param="${p.name}" data-in="${p.in}">
        <option value="">${placeholder ? `(default: ${placeholder})` : '(not sent)'}</option>
        ${choices.map((c) => html`<option value="${c}">${String(c)}</option>`)}
      </select>`;
  } else {
    const numeric = type === 'integer' || type === 'number';
    control = html`
      <input class="input" id="${id}" data-param="${p.name}" data-in="${p.in}" autocomplete="off"
        ${numeric ? html`inputmode="decimal"` : ''} placeholder="${placeholder}">`;
  }
  return html`
    <div class="field">
      <label for="${id}"><code>${p.name}</code>${p.required && html`<span class="required-mark" aria-hidden="true">*</span>`}
        <span class="muted">(${p.in}${p.required ? ', required' : ''})</span></label>
      ${control}
      <span class="field-error" hidden></span>
    </div>`;
}

function bodyInput(reader, o, body) {
  if (!body) return '';
  const id = `${o.id}-body`;
  if (body.kind === 'json') {
    const text = JSON.stringify(reader.example(body.schema), null, 2);
    return html`
      <div class="field">
        <label for="${id}">Body (JSON)</label>
        <textarea class="textarea" id="${id}" data-body rows="${Math.min(18, Math.max(4, text.split('\n').length + 1))}"
          spellcheck="false" data-example="${text}">${text}</textarea>
        <span class="hint">Filled in from the model's defaults. <kbd>Ctrl</kbd>+<kbd>Enter</kbd> sends.</span>
        <span class="field-error" hidden></span>
      </div>`;
  }
  if (body.kind === 'form') {
    const s = reader.deref(body.schema).schema;
    return Object.entries(s.properties || {}).map(([name, prop]) => {
      const label = reader.typeLabel(prop);
      const fid = `${o.id}-form-${slug(name)}`;
      const isFile = label === 'file' || label === 'array of file';
      return html`
        <div class="field">
          <label for="${fid}"><code>${name}</code> <span class="muted">(${label})</span></label>
          ${isFile
            ? html`<input type="file" id="${fid}" data-form="${name}" ${label === 'array of file' ? html`multiple` : ''}>`
            : html`<input class="input" id="${fid}" data-form="${name}" autocomplete="off"
                placeholder="${'default' in reader.deref(prop).schema ? String(reader.deref(prop).schema.default) : ''}">`}
        </div>`;
    });
  }
  return html`<p class="muted">This page cannot send a ${body.contentType} body.</p>`;
}

export function tryForm(reader, o, body) {
  return html`
    <form class="op-try" data-try="${o.id}" novalidate>
      <h3>Try it</h3>
      <div class="stack">
        ${o.params.length ? html`<div class="form-grid">${o.params.map((p) => paramInput(reader, o, p))}</div>` : ''}
        ${bodyInput(reader, o, body)}
        <div class="row">
          <button type="submit" class="btn btn-primary">Send</button>
          ${body && body.kind === 'json' && html`<button type="button" class="btn btn-ghost" data-reset-body>Reset body</button>`}
          <code class="muted">${o.method.toUpperCase()} ${o.path}</code>
        </div>
      </div>
      <div class="op-response" aria-live="polite"></div>
    </form>`;
}

export function showError(field, message) {
  const slot = field.closest('.field').querySelector('.field-error');
  field.setAttribute('aria-invalid', message ? 'true' : 'false');
  slot.textContent = message;
  slot.hidden = !message;
}

function replyView(method, url, result) {
  let shown;
  let download = '';
  if (result.body instanceof Blob) {
    shown = `(${result.contentType || 'file'}, ${result.body.size.toLocaleString()} bytes)`;
    download = html`<a class="btn btn-sm" href="${URL.createObjectURL(result.body)}" download>Save the reply</a>`;
  } else if (result.body === null || result.body === '') {
    shown = '(empty reply)';
  } else {
    shown = typeof result.body === 'string' ? result.body : JSON.stringify(result.body, null, 2);
  }
  const kind = result.status < 300 ? 'ok' : result.status < 500 ? 'warn' : 'danger';
  return html`
    <h3>Reply</h3>
    <div class="row reply-head">
      <span class="badge badge-${kind}">${result.status} ${result.statusText}</span>
      <span class="muted">${result.ms} ms</span>
      <code class="muted">${method} ${url}</code>
      ${download}
    </div>
    ${!result.ok && html`<p>${errorMessage(result.status, result.body)}</p>`}
    <pre tabindex="0" aria-label="Reply body">${shown}</pre>`;
}

export async function send(form, o) {
  const out = form.querySelector('.op-response');
  let path = o.path;
  const params = {};
  let invalid = null;

  for (const input of form.querySelectorAll('[data-param]')) {
    const value = input.value.trim();
    showError(input, '');
    if (input.dataset.in === 'path') {
      if (!value) {
        showError(input, 'Fill this in: it is part of the address.');
        invalid = invalid || input;
      }
      path = path.replace(`{${input.dataset.param}}`, encodeURIComponent(value));
    } else if (value !== '') {
      params[input.dataset.param] = value;
    }
  }

  const options = { params, raw: true };
  const textarea = form.querySelector('[data-body]');
  if (textarea) {
    showError(textarea, '');
    const text = textarea.value.trim();
    if (text) {
      try {
        options.body = JSON.parse(text);
      } catch (err) {
        showError(textarea, `The body is not valid JSON: ${err.message}`);
        invalid = invalid || textarea;
      }
    }
  }
  const formInputs = form.querySelectorAll('[data-form]');
  if (formInputs.length) {
    const data = new FormData();
    for (const input of formInputs) {
      if (input.type === 'file') for (const file of input.files) data.append(input.dataset.form, file);
      else if (input.value !== '') data.append(input.dataset.form, input.value);
    }
    options.form = data;
  }
  if (invalid) { invalid.focus(); return; }

  const method = o.method.toUpperCase();
  const url = api.url(path, params);
  if (method !== 'GET') {
    const ok = await confirmDialog({
      title: `Send this ${method}?`,
      message: html`<p><code>${method} ${url}</code></p><p>It acts on your real books, just as the screens do.</p>`,
      confirmLabel: 'Send',
      danger: method === 'DELETE',
    });
    if (!ok) return;
  }

  const button = form.querySelector('button[type="submit"]');
  await busyButton(button, async () => {
    try {
      const result = await api.request(method, path, options);
      render(out, replyView(method, url, result));
    } catch (err) {
      render(out, html`<div class="callout callout-error" role="alert"><p>${err.message}</p></div>`);
    }
  }, `Sending ${method} ${o.path}…`);
}

export function resetBody(form) {
  const textarea = form.querySelector('[data-body]');
  if (!textarea) return;
  textarea.value = textarea.dataset.example;
  showError(textarea, '');
  textarea.focus();
}
