// The year picker's pieces, shared by the screens that show one business year at a time:
//   listYears()             -> the years the books hold (archived ones too), newest first,
//                              from GET /api/stats/years; [] when that cannot be read
//   yearWords(year)         -> "2025-26 (this year, archived)"
//   yearChoices(years, fy)  -> options for optionList (ui/form.js), `fy` always among them

import { api } from '../api.js';

export async function listYears() {
  try {
    const reply = await api.get('/stats/years', { include_archived: true });
    const list = Array.isArray(reply) ? reply : (reply && reply.years) || [];
    return [...list].sort((a, b) => String(b.fy).localeCompare(String(a.fy)));
  } catch {
    return [];
  }
}

export function yearWords(y) {
  const flags = [y.is_current && 'this year', y.archived && 'archived', y.suspect && 'very few entries'].filter(Boolean);
  return flags.length ? `${y.fy} (${flags.join(', ')})` : y.fy;
}

export function yearChoices(years, fy) {
  const listed = !fy || years.some((y) => y.fy === fy) ? years : [{ fy }, ...years];
  return listed.map((y) => ({ value: y.fy, label: yearWords(y) }));
}
