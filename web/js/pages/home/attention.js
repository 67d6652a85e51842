// Home's list of things needing attention, as the dashboard sends it, each with its link:
//   attentionHref(link)  -> the address a link goes to: a `transactions` link becomes the
//                           entry list filtered the same way, a `screen` link its own hash
//   attentionList(attention) -> the card
// Only the program's own addresses are ever linked, and only to screens that exist: an item
// about a screen this program does not have (yet) is shown without a button.

import { html } from '../../ui/html.js';
import { isScreen } from '../../routes.js';
import { viewFromQuery, queryFromView } from '../entries/query.js';

// Where the books' own wording of a place differs from where this program keeps it: backing
// up lives on the Backups screen, not a tab of Settings.
const SCREEN_FOR = { '#/settings?tab=data': '#/backups' };

export function attentionHref(link) {
  if (!link) return '';
  if (link.kind === 'transactions') {
    const query = queryFromView(viewFromQuery({ ...(link.filters || {}), ...(link.fy ? { fy: link.fy } : {}) }));
    return query ? `#/entries?${query}` : '#/entries';
  }
  const hash = SCREEN_FOR[link.hash] || link.hash;
  if (link.kind === 'screen' && /^#\/[\w\-/?=&.%]*$/.test(String(hash || '')) && isScreen(hash)) return hash;
  return '';
}

function item(it) {
  const href = attentionHref(it.link);
  const warn = it.severity === 'warn';
  return html`
    <li class="${warn ? 'is-warn' : ''}" data-attention="${it.kind}">
      <span class="visually-hidden">${warn ? 'Needs doing: ' : 'Worth knowing: '}</span>
      <p>${it.message}</p>
      ${href && html`<a class="btn btn-sm" href="${href}">${(it.link && it.link.cta) || 'Open'}</a>`}
    </li>`;
}

export function attentionList(attention) {
  const items = (attention && attention.items) || [];
  return html`
    <section class="card dash-wide" aria-labelledby="dash-attention">
      <div class="card-head"><h2 id="dash-attention">Needs your attention</h2></div>
      ${items.length
        ? html`<ul class="dash-attention">${items.map(item)}</ul>`
        : html`<p class="muted">Nothing needs your attention for this year. Well done.</p>`}
    </section>`;
}
