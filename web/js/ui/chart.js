// Charts drawn as plain SVG. Each function returns an html`` fragment: a <figure> holding the
// drawing (role="img" with an aria-label) and the same figures as a table, which screen readers
// always read and a "Show as table" button lays open for everyone.
//   barChart({title, labels, series, stacked, format, axis, labelName, summary})
//     labels  ['Jul', 'Aug', …], one per group of bars; labelName heads their column in the table
//     series  [{name, values: [number per label], colour}]; bars side by side, or on top of
//             each other when `stacked` (negative values stack below the zero line)
//   lineChart({title, labels, series, format, axis, labelName, summary})   the same; a point per label
//   shareBars({title, rows, format, valueName, summary})
//     rows    [{label, value, share, colour, detail}]: one horizontal bar per row; its length
//             follows `share` (a fraction, as the API sends it) or else `value`; `detail` is an
//             optional note shown beside the figure
//   calendarGrid({title, days, start, end, format, valueName, colour, summary})
//     days    [{day: 'YYYY-MM-DD', value, detail}]; a row per month, a column per day of the
//             month, darker is more; start/end bound the grid (else the first and last day given)
// format(value) writes a figure in full (formatMoney unless given); axis(value) writes it on an
// axis (short money, "$1.2k", unless given). Colours are CSS colours: var(--blue) or a #hex from
// the API. The drawing scales to its box's width. Charts only draw what they are given.

import { html } from './html.js';
import { formatMoney, CURRENCY_SYMBOL } from './money.js';
import { safeColour } from './format.js';

export const SERIES_COLOURS = ['var(--blue)', 'var(--orange)', 'var(--green)', 'var(--gold)', 'var(--cyan)', 'var(--pink)', 'var(--red)'];

const WIDTH = 480; // viewBox units; text is sized so that it stays readable on a phone
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const WEEKDAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];

// "$1.2k", "-$350", "$2.5m": money in cents, short enough for an axis.
export function shortMoney(cents) {
  const n = Number(cents) || 0;
  const units = Math.abs(n) / 100;
  const sign = n < 0 ? '-' : '';
  const trim = (v) => String(Number(v.toFixed(v < 10 ? 1 : 0)));
  if (units >= 1e6) return `${sign}${CURRENCY_SYMBOL}${trim(units / 1e6)}m`;
  if (units >= 1e3) return `${sign}${CURRENCY_SYMBOL}${trim(units / 1e3)}k`;
  return `${sign}${CURRENCY_SYMBOL}${Number(units.toFixed(2))}`;
}

const r1 = (v) => Math.round(v * 10) / 10;
const num = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);

function colourOf(colour, i) {
  if (typeof colour === 'string' && /^var\(--[a-z0-9-]+\)$/.test(colour)) return colour;
  if (colour) return safeColour(colour);
  return SERIES_COLOURS[i % SERIES_COLOURS.length];
}

function shorten(text, max) {
  const t = String(text ?? '');
  return t.length > max ? `${t.slice(0, max - 1)}…` : t;
}

// Round steps (1, 2, 2.5, 5 × a power of ten) spanning the values, zero always included.
function scale(values, ticks = 4) {
  let lo = Math.min(0, ...values);
  let hi = Math.max(0, ...values);
  if (lo === hi) hi = 10000;
  const rough = (hi - lo) / ticks;
  const power = 10 ** Math.floor(Math.log10(rough));
  const step = Math.max(1, [1, 2, 2.5, 5, 10].find((m) => m * power >= rough) * power);
  lo = Math.floor(lo / step) * step;
  hi = Math.ceil(hi / step) * step;
  const steps = [];
  for (let v = lo; v <= hi + step / 2; v += step) steps.push(Math.round(v));
  return { lo, hi, steps };
}

// ---------- The parts every chart shares ----------

function legend(series) {
  if (series.length < 2) return '';
  return html`
    <ul class="chart-legend" aria-hidden="true">
      ${series.map((s, i) => html`<li><span class="chart-swatch" style="background:${colourOf(s.colour, i)}"></span>${s.name}</li>`)}
    </ul>`;
}

function dataTable(title, head, rows) {
  return html`
    <div class="chart-data visually-hidden" data-chart-data>
      <table class="table table-compact">
        <caption class="visually-hidden">${title}</caption>
        <thead><tr>${head.map((h, i) => html`<th scope="col" class="${i ? 'num' : ''}">${h}</th>`)}</tr></thead>
        <tbody>${rows.map((row) => html`<tr>${row.map((cell, i) => (i
          ? html`<td class="num">${cell}</td>`
          : html`<th scope="row">${cell}</th>`))}</tr>`)}</tbody>
      </table>
    </div>`;
}

function figure({ kind, title, summary, height, drawing, extra = '', table }) {
  const label = summary ? `${title}. ${summary}` : title;
  return html`
    <figure class="chart chart-${kind}">
      <svg viewBox="0 0 ${WIDTH} ${height}" role="img" aria-label="${label}" focusable="false">${drawing}</svg>
      ${extra}
      ${table}
      <button type="button" class="btn btn-ghost btn-sm chart-toggle" data-chart-toggle aria-expanded="false">Show as table</button>
    </figure>`;
}

// A y axis with grid lines; returns the mapping from a value to its height.
function yAxis(values, axis, { top, bottom, left }) {
  const { lo, hi, steps } = scale(values);
  const y = (v) => r1(bottom - ((v - lo) / (hi - lo)) * (bottom - top));
  const lines = steps.map((v) => html`
    <line class="${v === 0 ? 'chart-zero' : 'chart-grid'}" x1="${left}" x2="${WIDTH - 4}" y1="${y(v)}" y2="${y(v)}"></line>
    <text class="chart-tick" x="${left - 6}" y="${y(v) + 4}" text-anchor="end">${axis(v)}</text>`);
  return { y, lines };
}

function xLabels(labels, x, baseline) {
  const every = labels.length > 16 ? Math.ceil(labels.length / 12) : 1;
  return labels.map((l, i) => (i % every ? '' : html`
    <text class="chart-tick" x="${r1(x(i))}" y="${baseline}" text-anchor="middle">${shorten(l, 8)}</text>`));
}

const PLOT = { top: 10, left: 52, bottomGap: 24 };

// ---------- Bars ----------

export function barChart({ title, labels = [], series = [], stacked = false, format = formatMoney, axis = shortMoney, labelName = '', summary = '' }) {
  const height = 220;
  const bottom = height - PLOT.bottomGap;
  const all = stacked
    ? labels.flatMap((_, i) => [
      series.reduce((t, s) => t + Math.max(0, num(s.values[i])), 0),
      series.reduce((t, s) => t + Math.min(0, num(s.values[i])), 0)])
    : series.flatMap((s) => s.values.map(num));
  const { y, lines } = yAxis(all, axis, { top: PLOT.top, bottom, left: PLOT.left });
  const band = (WIDTH - PLOT.left - 4) / Math.max(1, labels.length);
  const x = (i) => PLOT.left + band * (i + 0.5);
  const inner = band * 0.72;
  const barWidth = stacked ? inner : inner / Math.max(1, series.length);

  const bars = labels.map((label, i) => {
    let up = 0;
    let down = 0;
    return series.map((s, k) => {
      const v = num(s.values[i]);
      if (!v) return '';
      let from = 0;
      if (stacked) {
        from = v > 0 ? up : down;
        if (v > 0) up += v; else down += v;
      }
      const y1 = y(from);
      const y2 = y(from + v);
      const left = stacked ? x(i) - inner / 2 : x(i) - inner / 2 + barWidth * k;
      return html`<rect x="${r1(left)}" y="${Math.min(y1, y2)}" width="${r1(Math.max(1, barWidth - 1))}"
        height="${r1(Math.max(0.5, Math.abs(y2 - y1)))}" style="fill:${colourOf(s.colour, k)}"><title>${label}, ${s.name}: ${format(v)}</title></rect>`;
    });
  });

  return figure({
    kind: 'bars',
    title,
    summary,
    height,
    drawing: html`${lines}${bars}${xLabels(labels, x, height - 6)}`,
    extra: legend(series),
    table: dataTable(title, [labelName, ...series.map((s) => s.name)], labels.map((l, i) => [l, ...series.map((s) => format(num(s.values[i])))])),
  });
}

// ---------- Lines ----------

export function lineChart({ title, labels = [], series = [], format = formatMoney, axis = shortMoney, labelName = '', summary = '' }) {
  const height = 200;
  const bottom = height - PLOT.bottomGap;
  const { y, lines } = yAxis(series.flatMap((s) => s.values.map(num)), axis, { top: PLOT.top, bottom, left: PLOT.left });
  const band = (WIDTH - PLOT.left - 4) / Math.max(1, labels.length);
  const x = (i) => PLOT.left + band * (i + 0.5);

  const paths = series.map((s, k) => {
    const colour = colourOf(s.colour, k);
    const points = labels.map((_, i) => `${r1(x(i))},${y(num(s.values[i]))}`).join(' ');
    return html`
      <polyline class="chart-line" points="${points}" style="stroke:${colour}"></polyline>
      ${labels.map((label, i) => html`<circle class="chart-point" cx="${r1(x(i))}" cy="${y(num(s.values[i]))}" r="3"
        style="fill:${colour}"><title>${label}, ${s.name}: ${format(num(s.values[i]))}</title></circle>`)}`;
  });

  return figure({
    kind: 'lines',
    title,
    summary,
    height,
    drawing: html`${lines}${paths}${xLabels(labels, x, height - 6)}`,
    extra: legend(series),
    table: dataTable(title, [labelName, ...series.map((s) => s.name)], labels.map((l, i) => [l, ...series.map((s) => format(num(s.values[i])))])),
  });
}

// ---------- Horizontal share bars ----------

function percent(share) {
  if (share === null || share === undefined || share === '') return '';
  return `${Number((Number(share) * 100).toFixed(1))}%`;
}

export function shareBars({ title, rows = [], format = formatMoney, valueName = 'Amount', summary = '' }) {
  const rowHeight = 26;
  const height = Math.max(1, rows.length) * rowHeight + 4;
  const labelWidth = 150;
  const valueWidth = 118;
  const barSpace = WIDTH - labelWidth - valueWidth - 8;
  const useShare = rows.some((r) => r.share !== null && r.share !== undefined);
  const size = (r) => Math.abs(num(useShare ? r.share : r.value));
  const biggest = Math.max(0, ...rows.map(size)) || 1;

  const drawn = rows.map((r, i) => {
    const top = i * rowHeight + 4;
    const length = r1((size(r) / biggest) * barSpace);
    const figureText = useShare ? `${format(r.value)} · ${percent(r.share)}` : format(r.value);
    return html`
      <g>
        <title>${r.label}: ${figureText}</title>
        <text class="chart-label" x="0" y="${top + 15}">${shorten(r.label, 20)}</text>
        <rect class="chart-track" x="${labelWidth}" y="${top + 4}" width="${barSpace}" height="14" rx="3"></rect>
        <rect x="${labelWidth}" y="${top + 4}" width="${Math.max(length, size(r) ? 2 : 0)}" height="14" rx="3"
          style="fill:${colourOf(r.colour, i)}"></rect>
        <text class="chart-value" x="${WIDTH - 2}" y="${top + 15}" text-anchor="end">${format(r.value)}</text>
      </g>`;
  });

  const head = ['', valueName, ...(useShare ? ['Share'] : []), ...(rows.some((r) => r.detail) ? [''] : [])];
  const tableRows = rows.map((r) => [r.label, format(r.value), ...(useShare ? [percent(r.share)] : []),
    ...(head.length > (useShare ? 3 : 2) ? [r.detail || ''] : [])]);
  return figure({
    kind: 'shares',
    title,
    summary,
    height,
    drawing: rows.length ? drawn : html`<text class="chart-label" x="0" y="18">Nothing to show yet.</text>`,
    table: dataTable(title, head, tableRows),
  });
}

// ---------- Calendar grid ----------

const DAY_MS = 86400000;

function dayNumber(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(iso ?? ''));
  return m ? Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) / DAY_MS : null;
}

function spelledDay(n) {
  const d = new Date(n * DAY_MS);
  return `${WEEKDAYS[(d.getUTCDay() + 6) % 7]} ${d.getUTCDate()} ${MONTHS[d.getUTCMonth()]} ${d.getUTCFullYear()}`;
}

export function calendarGrid({ title, days = [], start = '', end = '', format = formatMoney, valueName = 'Amount', colour = 'var(--orange)', summary = '' }) {
  const byDay = new Map();
  for (const d of days) {
    const n = dayNumber(d.day);
    if (n !== null) byDay.set(n, d);
  }
  const known = [...byDay.keys()].sort((a, b) => a - b);
  const first = dayNumber(start) ?? known[0] ?? dayNumber(new Date().toISOString());
  const last = Math.max(first, dayNumber(end) ?? known[known.length - 1] ?? first);
  const fill = colourOf(colour, 1);
  const biggest = Math.max(0, ...days.map((d) => Math.abs(num(d.value)))) || 1;

  // A row per month, a column per day of the month.
  const months = [];
  for (let n = first; n <= last;) {
    const d = new Date(n * DAY_MS);
    const row = { year: d.getUTCFullYear(), month: d.getUTCMonth(), from: n };
    const monthEnd = Date.UTC(row.year, row.month + 1, 1) / DAY_MS - 1;
    row.to = Math.min(last, monthEnd);
    months.push(row);
    n = monthEnd + 1;
  }
  const left = 64;
  const top = 16;
  const cell = (WIDTH - left) / 31;
  const rowHeight = Math.max(cell, 17); // room for the month's name
  const height = top + rowHeight * months.length + 22;

  const rows = months.map((m, r) => {
    const y = r1(top + r * rowHeight);
    const name = `${MONTHS[m.month]}${r === 0 || m.month === 0 ? ` ${m.year}` : ''}`;
    const cells = [];
    for (let n = m.from; n <= m.to; n += 1) {
      const col = new Date(n * DAY_MS).getUTCDate() - 1;
      const d = byDay.get(n);
      const v = d ? Math.abs(num(d.value)) : 0;
      const level = v ? Math.min(4, Math.ceil((v / biggest) * 4)) : 0;
      const tip = d ? `${spelledDay(n)}: ${format(num(d.value))}${d.detail ? `, ${d.detail}` : ''}` : `${spelledDay(n)}: nothing`;
      cells.push(html`<rect class="chart-day chart-level-${level}" x="${r1(left + col * cell)}" y="${y}"
        width="${r1(cell - 2)}" height="${r1(cell - 2)}" rx="2" style="${level ? `fill:${fill}` : ''}"><title>${tip}</title></rect>`);
    }
    return html`<text class="chart-tick" x="0" y="${r1(y + cell * 0.72)}">${name}</text>${cells}`;
  });
  const dayMarks = [1, 5, 10, 15, 20, 25, 31].map((day) => html`
    <text class="chart-tick" x="${r1(left + (day - 1) * cell + (cell - 2) / 2)}" y="${top - 5}" text-anchor="middle">${day}</text>`);
  const key = [0, 1, 2, 3, 4].map((level, i) => html`<rect class="chart-day chart-level-${level}"
    x="${WIDTH - 92 + i * 13}" y="${height - 13}" width="11" height="11" rx="2" style="${level ? `fill:${fill}` : ''}"></rect>`);

  const listed = known.filter((n) => n >= first && n <= last).map((n) => byDay.get(n));
  const withDetail = listed.some((d) => d.detail);
  return figure({
    kind: 'calendar',
    title,
    summary,
    height,
    drawing: html`${dayMarks}${rows}
      <text class="chart-tick" x="${WIDTH - 98}" y="${height - 3}" text-anchor="end">Less</text>${key}
      <text class="chart-tick" x="${WIDTH - 24}" y="${height - 3}">More</text>`,
    table: dataTable(title, ['Day', valueName, ...(withDetail ? [''] : [])],
      listed.map((d) => [spelledDay(dayNumber(d.day)), format(num(d.value)), ...(withDetail ? [d.detail || ''] : [])])),
  });
}

// ---------- "Show as table" ----------

// One listener for every chart on every screen: the button lays the figures open, or folds them
// back into the screen-reader-only table.
function toggleTable(e) {
  const button = e.target.closest && e.target.closest('[data-chart-toggle]');
  if (!button) return;
  const data = button.closest('.chart').querySelector('[data-chart-data]');
  const open = button.getAttribute('aria-expanded') !== 'true';
  data.classList.toggle('visually-hidden', !open);
  button.setAttribute('aria-expanded', String(open));
  button.textContent = open ? 'Hide the table' : 'Show as table';
}

if (typeof document !== 'undefined' && !document.documentElement.dataset.chartToggles) {
  document.documentElement.dataset.chartToggles = 'on';
  document.addEventListener('click', toggleTable);
}
