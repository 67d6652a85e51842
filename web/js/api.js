// The front end's only door to the server: every call to the JSON API goes through here.
// Exports `api` (get, post, put, patch, del, upload, request) and `ApiError`, whose message
// is always a sentence fit to show the person as it stands.
// Paths are relative to /api ("/health"); a path that already starts with "/api/" is used as is.

const GENERIC = {
  0: 'Ledgerwick could not be reached. Check that it is still running, then try again.',
  404: 'Ledgerwick could not find what was asked for (status 404).',
  500: 'Something went wrong inside Ledgerwick (status 500).',
};

export class ApiError extends Error {
  constructor(message, { status = 0, detail = null, body = null, method = '', url = '' } = {}) {
    super(message);
    this.name = 'ApiError';
    this.status = status;   // HTTP status, 0 when the server could not be reached
    this.detail = detail;   // the reply's `detail`, as sent
    this.body = body;       // the whole reply, parsed when it was JSON
    this.method = method;
    this.url = url;
  }
}

// One item of a 422 reply, e.g. {loc: ["body", "amount_dollars"], msg: "Field required"},
// as "amount_dollars: Field required".
function describeProblem(item) {
  if (typeof item === 'string') return item;
  if (!item || typeof item !== 'object') return String(item);
  const loc = Array.isArray(item.loc) ? [...item.loc] : [];
  if (loc.length > 1 && ['body', 'query', 'path', 'header', 'form'].includes(loc[0])) loc.shift();
  let where = '';
  for (const part of loc) {
    if (typeof part === 'number') where += `[${part}]`;
    else where += (where ? '.' : '') + part;
  }
  if (['body', 'query', 'path', 'form'].includes(where)) where = '';
  const msg = String(item.msg ?? item.message ?? 'is not valid');
  return where ? `${where}: ${msg}` : msg;
}

function asSentence(text) {
  const t = text.trim();
  return /[.!?]$/.test(t) ? t : `${t}.`;
}

// The readable message for a failed reply.
export function errorMessage(status, body) {
  const detail = body && typeof body === 'object' ? body.detail : undefined;
  if (typeof detail === 'string' && detail.trim()) return detail;
  if (Array.isArray(detail) && detail.length) {
    return detail.map((item) => asSentence(describeProblem(item))).join(' ');
  }
  if (GENERIC[status]) return GENERIC[status];
  if (status === 422) return 'Some of the values sent were not accepted (status 422).';
  if (status >= 500) return `Ledgerwick could not finish this (status ${status}). Try again in a moment.`;
  return `Ledgerwick refused the request (status ${status}).`;
}

function urlFor(path, params) {
  let p = String(path);
  if (!p.startsWith('/')) p = `/${p}`;
  if (p !== '/api' && !p.startsWith('/api/')) p = `/api${p}`;
  if (!params) return p;
  const query = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) {
    if (value === undefined || value === null || value === '') continue;
    if (Array.isArray(value)) value.forEach((v) => query.append(key, String(v)));
    else query.append(key, String(value));
  }
  const qs = query.toString();
  return qs ? `${p}${p.includes('?') ? '&' : '?'}${qs}` : p;
}

async function readBody(response) {
  if (response.status === 204 || response.status === 205) return null;
  const type = response.headers.get('Content-Type') || '';
  if (type.includes('json')) {
    const text = await response.text();
    if (!text) return null;
    try { return JSON.parse(text); } catch { return text; }
  }
  if (type.startsWith('text/') || type === '') return response.text();
  return response.blob();
}

/**
 * Sends one request.
 *   method: GET, POST, PUT, PATCH or DELETE
 *   options.params: query parameters (empty values are left out)
 *   options.body:   a value sent as JSON
 *   options.form:   a FormData sent as multipart
 *   options.signal: an AbortSignal
 *   options.raw:    when true, resolves to {ok, status, statusText, contentType, body, ms}
 *                   whatever the status, instead of throwing on a failure status
 * Resolves to the parsed reply (JSON as a value, text as a string, anything else as a Blob).
 * Throws ApiError when the server cannot be reached, and (unless raw) when the reply is not ok.
 */
async function request(method, path, options = {}) {
  const { params, body, form, signal, raw = false } = options;
  const url = urlFor(path, params);
  const init = { method, headers: { Accept: 'application/json' }, signal, credentials: 'same-origin' };
  if (form !== undefined) {
    init.body = form; // the browser sets the multipart boundary itself
  } else if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }

  const started = performance.now();
  let response;
  try {
    response = await fetch(url, init);
  } catch (err) {
    if (err && err.name === 'AbortError') throw err;
    throw new ApiError(GENERIC[0], { status: 0, method, url });
  }

  let parsed = null;
  try {
    parsed = await readBody(response);
  } catch {
    parsed = null;
  }

  if (raw) {
    return {
      ok: response.ok,
      status: response.status,
      statusText: response.statusText,
      contentType: response.headers.get('Content-Type') || '',
      body: parsed,
      ms: Math.round(performance.now() - started),
    };
  }
  if (!response.ok) {
    const detail = parsed && typeof parsed === 'object' ? parsed.detail ?? null : null;
    throw new ApiError(errorMessage(response.status, parsed), {
      status: response.status, detail, body: parsed, method, url,
    });
  }
  return parsed;
}

export const api = {
  get: (path, params, opts) => request('GET', path, { ...opts, params }),
  post: (path, body, opts) => request('POST', path, { ...opts, body }),
  put: (path, body, opts) => request('PUT', path, { ...opts, body }),
  patch: (path, body, opts) => request('PATCH', path, { ...opts, body }),
  del: (path, params, opts) => request('DELETE', path, { ...opts, params }),
  upload: (path, formData, opts) => request('POST', path, { ...opts, form: formData }),
  request,
  url: urlFor,
};

export default api;
