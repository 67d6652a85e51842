// Markup from tagged templates, escaped by default.
//   html`<p>${name}</p>`  escapes every interpolated value; arrays of values or fragments are
//   joined; null, undefined and false render as nothing (so `${cond && html`...`}` works).
//   raw(text)             marks trusted markup that must not be escaped.
//   render(el, fragment)  puts a fragment into an element, replacing what was there.
// Always quote attribute values (`title="${x}"`); escaping does not make a URL safe, so
// links are only ever built from the program's own paths.

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;', '`': '&#96;' };

class Fragment {
  constructor(markup) { this.markup = markup; }
  toString() { return this.markup; }
}

export function escapeHtml(value) {
  return String(value).replace(/[&<>"'`]/g, (c) => ENTITIES[c]);
}

function piece(value) {
  if (value === null || value === undefined || value === false) return '';
  if (value instanceof Fragment) return value.markup;
  if (Array.isArray(value)) return value.map(piece).join('');
  return escapeHtml(value);
}

export function raw(markup) {
  return new Fragment(markup === null || markup === undefined ? '' : String(markup));
}

export function html(strings, ...values) {
  let out = strings[0];
  for (let i = 0; i < values.length; i += 1) out += piece(values[i]) + strings[i + 1];
  return new Fragment(out);
}

export function render(container, fragment) {
  container.innerHTML = piece(fragment);
}

export function isFragment(value) {
  return value instanceof Fragment;
}
