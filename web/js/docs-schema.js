// Reading the API description (/api/openapi.json) for the docs page: following "$ref"s,
// naming a schema's type, listing its bounds, and building an example value from its defaults.
// Pure functions over the description object; nothing here touches the page.

export function slug(text) {
  return String(text).toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '') || 'x';
}

// The request body's kind and schema: {kind: 'json'|'form'|'other', schema, contentType}.
export function requestBody(op) {
  const content = op.requestBody && op.requestBody.content;
  if (!content) return null;
  if (content['application/json']) return { kind: 'json', schema: content['application/json'].schema || {} };
  if (content['multipart/form-data']) return { kind: 'form', schema: content['multipart/form-data'].schema || {} };
  const [type, entry] = Object.entries(content)[0] || [];
  return type ? { kind: 'other', schema: (entry && entry.schema) || {}, contentType: type } : null;
}

export function makeReader(doc) {
  // "#/components/schemas/TxnIn" -> the object it points at (null when it points nowhere)
  function lookup(ref) {
    if (typeof ref !== 'string' || !ref.startsWith('#/')) return null;
    let node = doc;
    for (const key of ref.slice(2).split('/')) {
      const k = key.replace(/~1/g, '/').replace(/~0/g, '~');
      if (!node || typeof node !== 'object' || !(k in node)) return null;
      node = node[k];
    }
    return node;
  }

  function refName(ref) {
    return String(ref).split('/').pop();
  }

  // A schema with a single-branch allOf (a common way to put a default beside a $ref) read as one.
  function flatten(schema) {
    if (!schema || typeof schema !== 'object') return {};
    if (Array.isArray(schema.allOf) && schema.allOf.length === 1) {
      const { allOf, ...rest } = schema;
      return { ...flatten(allOf[0]), ...rest };
    }
    return schema;
  }

  // The schema itself, with its $ref followed; `name` is the model's name when it had one.
  function deref(schema) {
    const s = flatten(schema);
    if (s.$ref) {
      const { $ref, ...rest } = s;
      const target = flatten(lookup($ref) || {});
      return { name: refName($ref), schema: { ...target, ...rest } };
    }
    return { name: '', schema: s };
  }

  function typeLabel(schema, depth = 0) {
    const s = flatten(schema);
    if (depth > 4) return 'object';
    if (s.$ref) return refName(s.$ref);
    const branches = s.anyOf || s.oneOf;
    if (Array.isArray(branches)) {
      return [...new Set(branches.map((b) => typeLabel(b, depth + 1)))].join(' | ');
    }
    let label;
    const type = Array.isArray(s.type) ? s.type.join(' | ') : s.type;
    if (type === 'array') label = `array of ${typeLabel(s.items || {}, depth + 1)}`;
    else if (type === 'string' && s.format === 'binary') label = 'file';
    else if (type) label = s.format ? `${type} (${s.format})` : type;
    else if (s.properties) label = 'object';
    else if (s.enum) label = typeof s.enum[0];
    else label = 'any';
    return s.nullable ? `${label} | null` : label;
  }

  // Bounds and choices as short phrases: ["default 7", "1 to 12", "one of: a, b"].
  function constraints(schema) {
    const { schema: s } = deref(schema);
    const out = [];
    if ('default' in s) out.push(`default ${JSON.stringify(s.default)}`);
    const lo = s.minimum ?? s.exclusiveMinimum;
    const hi = s.maximum ?? s.exclusiveMaximum;
    const loText = lo === undefined ? '' : `${s.minimum === undefined ? '>' : '≥'} ${lo}`;
    const hiText = hi === undefined ? '' : `${s.maximum === undefined ? '<' : '≤'} ${hi}`;
    if (loText && hiText) out.push(`${loText}, ${hiText}`);
    else if (loText || hiText) out.push(loText || hiText);
    if (s.minLength !== undefined && s.maxLength !== undefined) out.push(`length ${s.minLength} to ${s.maxLength}`);
    else if (s.minLength !== undefined) out.push(`at least ${s.minLength} characters`);
    else if (s.maxLength !== undefined) out.push(`at most ${s.maxLength} characters`);
    if (s.minItems !== undefined) out.push(`at least ${s.minItems} items`);
    if (s.maxItems !== undefined) out.push(`at most ${s.maxItems} items`);
    if (s.pattern) out.push(`pattern ${s.pattern}`);
    if (Array.isArray(s.enum)) out.push(`one of: ${s.enum.map((v) => JSON.stringify(v)).join(', ')}`);
    return out;
  }

  function today() {
    const d = new Date();
    const pad = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  }

  // An example value: the default where there is one, else the first choice, else a plain
  // value of the right type. Objects carry their required fields and those with defaults.
  function example(schema, depth = 0) {
    const { schema: s } = deref(schema);
    if (depth > 6) return null;
    if ('example' in s) return s.example;
    if ('default' in s) return s.default;
    if (Array.isArray(s.enum) && s.enum.length) return s.enum[0];
    const branches = s.anyOf || s.oneOf;
    if (Array.isArray(branches)) {
      const first = branches.find((b) => flatten(b).type !== 'null') || branches[0];
      return example(first, depth + 1);
    }
    const type = Array.isArray(s.type) ? s.type.find((t) => t !== 'null') : s.type;
    if (type === 'object' || (!type && s.properties)) {
      const required = new Set(s.required || []);
      const out = {};
      for (const [name, prop] of Object.entries(s.properties || {})) {
        const p = deref(prop).schema;
        if (required.has(name) || 'default' in p) out[name] = example(prop, depth + 1);
      }
      return out;
    }
    if (type === 'array') {
      return s.minItems > 0 ? [example(s.items || {}, depth + 1)] : [];
    }
    if (type === 'integer' || type === 'number') {
      if (s.minimum !== undefined) return s.minimum;
      if (s.exclusiveMinimum !== undefined) return type === 'integer' ? s.exclusiveMinimum + 1 : s.exclusiveMinimum + 0.01;
      return 0;
    }
    if (type === 'boolean') return false;
    if (type === 'string') {
      if (s.format === 'date') return today();
      if (s.format === 'date-time') return new Date().toISOString().slice(0, 19);
      return '';
    }
    if (type === 'null') return null;
    return null;
  }

  // Names of the models a schema uses, itself first, each once.
  function modelsUsed(schema) {
    const names = [];
    const visit = (node, depth) => {
      if (!node || typeof node !== 'object' || depth > 12) return;
      if (Array.isArray(node)) { node.forEach((n) => visit(n, depth + 1)); return; }
      if (typeof node.$ref === 'string') {
        const name = refName(node.$ref);
        if (!names.includes(name)) {
          names.push(name);
          visit(lookup(node.$ref), depth + 1);
        }
      }
      for (const [key, value] of Object.entries(node)) {
        if (key !== '$ref' && value && typeof value === 'object') visit(value, depth + 1);
      }
    };
    visit(schema, 0);
    return names;
  }

  function model(name) {
    return flatten((doc.components && doc.components.schemas && doc.components.schemas[name]) || {});
  }

  return { lookup, flatten, deref, typeLabel, constraints, example, modelsUsed, model };
}
