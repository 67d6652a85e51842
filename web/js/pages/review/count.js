// The number of entries waiting for review, shown beside Review in the navigation.
//   watchReviewCount(navList) -> nothing; asks again on every move between screens and
//   whenever a screen sends a "ledgerwick:review-changed" event (after it confirmed entries).
// The question is cheap: one entry's worth of the list, of which only the total is read.

import { api } from '../../api.js';
import { formatCount, plural } from '../../ui/format.js';

export const REVIEW_CHANGED = 'ledgerwick:review-changed';

let asked = 0;

function badgeFor(link) {
  let badge = link.querySelector('.nav-count');
  if (!badge) {
    badge = document.createElement('span');
    badge.className = 'nav-count';
    badge.hidden = true;
    link.append(badge);
  }
  return badge;
}

async function refresh(navList) {
  const link = navList.querySelector('a[data-path="/review"]');
  if (!link) return;
  asked += 1;
  const mine = asked; // only the newest answer counts
  let total;
  try {
    const reply = await api.get('/transactions', { status: 'needs_review', limit: 1 });
    total = Number(reply && reply.total) || 0;
  } catch {
    return; // not known: leave the number as it was
  }
  if (mine !== asked) return;
  const badge = badgeFor(link);
  badge.hidden = total === 0;
  badge.textContent = total ? formatCount(total) : '';
  // The link reads "Review, 12 entries waiting"; the bare number is for the eye.
  badge.setAttribute('aria-hidden', 'true');
  if (total) link.setAttribute('aria-label', `Review, ${plural(total, 'entry', 'entries')} waiting`);
  else link.removeAttribute('aria-label');
  link.dataset.reviewCount = String(total);
}

export function watchReviewCount(navList) {
  if (!navList) return;
  const again = () => refresh(navList);
  window.addEventListener('hashchange', again);
  window.addEventListener(REVIEW_CHANGED, again);
  again();
}
