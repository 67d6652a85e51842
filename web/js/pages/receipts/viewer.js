// The receipt itself beside its fields: a picture that can be zoomed and moved about, or a
// PDF in the browser's own viewer.
//   viewerView(row)     the markup
//   wireViewer(root)    wires the zoom of a picture inside `root`; returns stop()
// A picture: a click zooms in on the spot clicked (and out again at the largest size), the
// buttons or the keys + - and 0 zoom in, out and back to the whole page, dragging or the arrow
// keys move a zoomed picture. The frame takes the keyboard's focus, so all of this works
// without a mouse.

import { html } from '../../ui/html.js';
import { fileUrl, canShowPicture, isPdf } from './words.js';

const STEPS = [1, 1.5, 2, 3, 4];

export function viewerView(row) {
  const url = fileUrl(row.id);
  const name = row.original_name || 'the receipt';
  if (isPdf(row)) {
    return html`
      <div class="rc-viewer rc-viewer-pdf">
        <iframe class="rc-pdf" src="${url}" title="The receipt ${name}"></iframe>
        <p class="small muted"><a href="${url}" target="_blank" rel="noopener">Open the PDF in a new tab</a></p>
      </div>`;
  }
  if (!canShowPicture(row)) {
    return html`
      <div class="rc-viewer rc-viewer-none">
        <p>Your browser cannot show this kind of file (${name}).</p>
        <p><a href="${url}" target="_blank" rel="noopener" download="${row.original_name || ''}">Download it</a> to look at it, then fill in the fields.</p>
      </div>`;
  }
  return html`
    <div class="rc-viewer" data-viewer>
      <div class="rc-zoom-bar" role="group" aria-label="Zoom">
        <button type="button" class="btn btn-sm" data-zoom="out" aria-label="Zoom out">−</button>
        <span class="rc-zoom-level" data-zoom-level aria-live="polite">100%</span>
        <button type="button" class="btn btn-sm" data-zoom="in" aria-label="Zoom in">+</button>
        <button type="button" class="btn btn-sm btn-ghost" data-zoom="fit">Whole page</button>
      </div>
      <div class="rc-frame" data-frame tabindex="0" role="img"
        aria-label="The receipt ${name}. Plus and minus zoom, the arrow keys move it, 0 shows the whole page.">
        <img class="rc-picture" src="${url}" alt="" draggable="false" data-picture>
      </div>
    </div>`;
}

export function wireViewer(root) {
  const box = root.querySelector('[data-viewer]');
  if (!box) return () => {};
  const frame = box.querySelector('[data-frame]');
  const picture = box.querySelector('[data-picture]');
  const level = box.querySelector('[data-zoom-level]');
  let step = 0;

  // Zooms to STEPS[next], keeping the point (x, y) of the frame (its middle unless told) still.
  function zoomTo(next, x = frame.clientWidth / 2, y = frame.clientHeight / 2) {
    next = Math.max(0, Math.min(STEPS.length - 1, next));
    const before = STEPS[step];
    const after = STEPS[next];
    const fx = (frame.scrollLeft + x) / before;
    const fy = (frame.scrollTop + y) / before;
    step = next;
    picture.style.width = `${after * 100}%`;
    frame.classList.toggle('is-zoomed', step > 0);
    level.textContent = `${Math.round(after * 100)}%`;
    frame.scrollLeft = fx * after - x;
    frame.scrollTop = fy * after - y;
  }

  let drag = null;
  let moved = false;
  const onDown = (e) => {
    if (e.button !== 0) return;
    drag = { x: e.clientX, y: e.clientY, left: frame.scrollLeft, top: frame.scrollTop };
    moved = false;
  };
  const onMove = (e) => {
    if (!drag) return;
    const dx = e.clientX - drag.x;
    const dy = e.clientY - drag.y;
    if (Math.abs(dx) + Math.abs(dy) > 4) moved = true;
    if (moved && step > 0) {
      frame.scrollLeft = drag.left - dx;
      frame.scrollTop = drag.top - dy;
    }
  };
  const onUp = () => { drag = null; };
  const onClick = (e) => {
    if (moved) return;
    const r = frame.getBoundingClientRect();
    zoomTo(step === STEPS.length - 1 ? 0 : step + 1, e.clientX - r.left, e.clientY - r.top);
  };
  const onKey = (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const by = 60;
    const keys = {
      '+': () => zoomTo(step + 1), '=': () => zoomTo(step + 1), '-': () => zoomTo(step - 1), 0: () => zoomTo(0),
      ArrowLeft: () => { frame.scrollLeft -= by; }, ArrowRight: () => { frame.scrollLeft += by; },
      ArrowUp: () => { frame.scrollTop -= by; }, ArrowDown: () => { frame.scrollTop += by; },
    };
    const act = keys[e.key];
    if (!act) return;
    e.preventDefault();
    e.stopPropagation();
    act();
  };
  const onButton = (e) => {
    const b = e.target.closest('[data-zoom]');
    if (!b) return;
    if (b.dataset.zoom === 'in') zoomTo(step + 1);
    else if (b.dataset.zoom === 'out') zoomTo(step - 1);
    else zoomTo(0);
  };

  frame.addEventListener('pointerdown', onDown);
  window.addEventListener('pointermove', onMove);
  window.addEventListener('pointerup', onUp);
  frame.addEventListener('click', onClick);
  frame.addEventListener('keydown', onKey);
  box.addEventListener('click', onButton);
  return () => {
    window.removeEventListener('pointermove', onMove);
    window.removeEventListener('pointerup', onUp);
  };
}
