// How the file writes its dates: the server's verdict on day-first or month-first, with
// how many dates showed it, and a choice between the two whenever that verdict is not sure
// (every date could be read either way, or the dates disagree), or when the person reads
// the dates from another column than the one the verdict looked at.
//   initialOrder(verdict, remembered)  the order to start from
//   dateOrderView({...})               the card's content

import { html, raw } from '../../ui/html.js';
import { plural } from './words.js';

const ORDERS = [
  { value: 'DMY', label: 'Day first', example: '31/12/2025' },
  { value: 'MDY', label: 'Month first', example: '12/31/2025' },
];

const orderName = (order) => (order === 'MDY' ? 'month first' : 'day first');

// A remembered choice only fills a gap: evidence in the file wins.
export function initialOrder(verdict, remembered) {
  const v = verdict || {};
  const saved = remembered && ['DMY', 'MDY'].includes(remembered.date_order) ? remembered.date_order : null;
  if (v.certain && !v.irrelevant) return v.order;
  if (!v.certain && saved) return saved;
  return v.order === 'MDY' ? 'MDY' : 'DMY';
}

function verdictText(v, column) {
  const from = column ? html` in the “${column}” column` : '';
  if (v.irrelevant) {
    return {
      kind: 'ok',
      title: 'Nothing to choose',
      body: html`None of the dates${from} are written as numbers like 03/04/2025, so the order of day and month does not matter.`,
    };
  }
  if (v.certain) {
    return {
      kind: 'ok',
      title: `Dates are ${orderName(v.order)} (${v.order})`,
      body: html`${plural(v.evidence, 'date', 'dates')}${from} can only be read ${orderName(v.order)}, for example
        ${v.order === 'MDY' ? '12/31/2025' : '31/12/2025'}.`,
    };
  }
  if (v.conflicting) {
    return {
      kind: 'warn',
      title: 'The dates disagree',
      body: html`Some dates${from} can only be read day first and others only month first
        (${plural(v.evidence, 'date', 'dates')} in all). The file may mix two layouts: check it, then choose the order
        most of its dates use.`,
    };
  }
  return {
    kind: 'warn',
    title: 'Please choose the date order',
    body: html`Every date${from} in the first rows could be read either way (like 03/04/2025).
      Your settings suggest ${orderName(v.order)}; choose how this file writes them.`,
  };
}

/**
 * verdict: the preview's date_order object; choice: 'DMY' or 'MDY'; analysed: the heading
 * the verdict looked at (the suggested date column); chosen: the heading now read as the
 * date; remembered: the remembered layout (or null).
 */
export function dateOrderView({ verdict, choice, analysed, chosen, remembered }) {
  const v = verdict || { order: 'DMY', certain: false, evidence: 0 };
  const moved = Boolean(chosen) && chosen !== analysed;
  const t = verdictText(v, analysed);
  const offerChoice = moved || !v.certain;
  const savedOrder = remembered && remembered.date_order;

  return html`
    ${!chosen && html`<p class="muted">Choose the date column above first.</p>`}
    ${chosen && html`
      <div class="callout callout-${moved ? 'warn' : t.kind} imp-verdict" role="status">
        <div class="callout-title">${moved ? 'Please check the date order' : t.title}</div>
        <p>${moved
          ? (analysed
            ? html`The order was worked out from the “${analysed}” column, but the dates are now read from “${chosen}”.
                Choose how that column writes them.`
            : html`No date column was found when the file was read, so the dates in “${chosen}” were not looked at.
                Choose how that column writes them.`)
          : t.body}</p>
        ${offerChoice && !v.conflicting && savedOrder && !moved && html`
          <p class="muted">Last time you imported a file like this you chose ${orderName(savedOrder)}.</p>`}
      </div>`}
    ${chosen && offerChoice && html`
      <fieldset class="imp-order">
        <legend class="label">How are the dates written?</legend>
        ${ORDERS.map((o) => html`
          <label class="check imp-order-choice">
            <input type="radio" name="imp-date-order" value="${o.value}" data-date-order${raw(o.value === choice ? ' checked' : '')}>
            <span>${o.label} <span class="muted">(${o.example})</span></span>
          </label>`)}
      </fieldset>`}`;
}
