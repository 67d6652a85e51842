// Words and small pieces the Receipts screen shares: a receipt's reading state, its file's
// address, and whether the browser can draw it as a picture.
//   readingState(row) -> {label, kind, busy}  kind is a badge kind; busy while it is being read
//   fileUrl(id)       -> the address the file itself is served from
//   canShowPicture(row), isPdf(row)
//   receiptTitle(row) -> the supplier read from it, else its file name

import { html } from '../../ui/html.js';

const STATES = {
  pending: { label: 'Waiting to be read', kind: 'info', busy: true },
  running: { label: 'Being read…', kind: 'info', busy: true },
  done: { label: 'Read', kind: 'ok', busy: false },
  failed: { label: 'Could not be read', kind: 'danger', busy: false },
  skipped: { label: 'Not read', kind: 'plain', busy: false },
};

export function readingState(row) {
  return STATES[row && row.ocr_status] || { label: 'Not read', kind: 'plain', busy: false };
}

export function stateBadge(row) {
  const s = readingState(row);
  return html`<span class="badge badge-${s.kind}" data-reading="${(row && row.ocr_status) || ''}">${s.label}</span>`;
}

export function fileUrl(id) {
  return `/api/receipts/${encodeURIComponent(id)}/file`;
}

// HEIC is filed like any other type, but a browser cannot draw it.
const PICTURES = ['image/png', 'image/jpeg', 'image/webp', 'image/gif'];

export function canShowPicture(row) {
  return Boolean(row) && PICTURES.includes(String(row.mime || '').toLowerCase());
}

export function isPdf(row) {
  return Boolean(row) && String(row.mime || '').toLowerCase() === 'application/pdf';
}

export function receiptTitle(row) {
  return (row && (row.vendor || row.original_name)) || 'Receipt';
}

// The small picture beside a receipt in a list: the picture itself, or a sign for its type.
export function thumbnail(row) {
  if (canShowPicture(row)) {
    return html`<img class="rc-thumb" src="${`/api/receipts/${row.id}/thumbnail?v=${String(row.sha256 || '').slice(0, 16)}`}" alt="" loading="lazy" decoding="async">`;
  }
  const word = isPdf(row) ? 'PDF' : (String(row.original_name || '').split('.').pop() || 'File').toUpperCase().slice(0, 4);
  return html`<span class="rc-thumb rc-thumb-doc" aria-hidden="true"><span class="rc-doc-fold"></span>${word}</span>`;
}
