// A column mapping is an object from importer field to the exact (trimmed) heading that
// holds it, as the server reads it. These helpers keep one in step with the file's
// headings: what each column is read as, moving a field from one column to another, and
// cutting a saved mapping down to the columns this file has.

import { FIELD_NAMES, MONEY_FIELDS } from './words.js';

const clean = (text) => String(text ?? '').trim();

// Only known fields with a non-empty heading.
export function tidy(mapping) {
  const out = {};
  for (const field of FIELD_NAMES) {
    const heading = clean(mapping && mapping[field]);
    if (heading) out[field] = heading;
  }
  return out;
}

// A saved mapping, kept only where its heading is in this file. `missing` lists the rest
// as [{field, heading}], so the screen can say which columns were not found.
export function cutToHeadings(mapping, headings) {
  const present = new Set(headings.map(clean).filter(Boolean));
  const kept = {};
  const missing = [];
  for (const [field, heading] of Object.entries(tidy(mapping))) {
    if (present.has(heading)) kept[field] = heading;
    else missing.push({ field, heading });
  }
  return { mapping: kept, missing };
}

// The column the server reads for a heading: when a heading repeats, the rightmost one.
function columnOf(headings, heading) {
  for (let i = headings.length - 1; i >= 0; i -= 1) if (clean(headings[i]) === heading) return i;
  return -1;
}

// For each column, the fields read from it (usually none or one), in field order.
export function fieldsByColumn(mapping, headings, width = headings.length) {
  const out = Array.from({ length: width }, () => []);
  for (const [field, heading] of Object.entries(tidy(mapping))) {
    const i = columnOf(headings, heading);
    if (i >= 0) out[i].push(field);
  }
  return out;
}

// Column `index` is to be read as `field` ('' to ignore it). A field lives in one column
// only, so taking it here lets it go from wherever it was.
export function assign(mapping, headings, index, field) {
  const heading = clean(headings[index]);
  const out = {};
  for (const [f, h] of Object.entries(tidy(mapping))) {
    if (h === heading && columnOf(headings, h) === index) continue; // this column's old fields
    if (f === field) continue;
    out[f] = h;
  }
  if (field && heading) out[field] = heading;
  return out;
}

// What the mapping still lacks before the server will take it.
export function needs(mapping) {
  const m = tidy(mapping);
  return { date: !m.date, money: !MONEY_FIELDS.some((f) => m[f]) };
}
