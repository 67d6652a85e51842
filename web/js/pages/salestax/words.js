// The sales tax's name as the screens write it, and the labels of its periods.
//   taxWords(name)  -> {title, lower}: the name as the person set it ("GST", "Sales tax"), and
//                      as it reads inside a sentence (a name in capitals stays as it is)
//   periodLabel(p)  -> "Q1" as it is, a month key "2025-07" as "July 2025"

export function taxWords(name) {
  const title = String(name || '').trim() || 'Sales tax';
  const lower = title === title.toUpperCase() ? title : title.toLowerCase();
  return { title, lower };
}

export function periodLabel(period) {
  const m = /^(\d{4})-(\d{2})$/.exec(String(period || ''));
  if (!m) return String(period ?? '');
  const day = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, 1));
  return day.toLocaleString('en', { month: 'long', year: 'numeric', timeZone: 'UTC' });
}
