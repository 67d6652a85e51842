// Receipts in the browser, from an empty book with the stand-in reader: two receipts (a
// photo and a PDF made here) are dropped on the Receipts screen together, each shows its own
// progress and then its reading state as it changes; the photo is checked against its
// picture (zoomed with the keyboard), approved with Enter, and the PDF opens next at once.
// The PDF is discarded and put back with Undo, then discarded for good once the Undo has had
// its time. The approved receipt is found on its entry in Entries (the paperclip opens its
// file); a receipt is attached from the entry form and taken off again, and Home's line
// about receipts waiting leads to the Receipts screen. The same at phone size, with no
// sideways scrolling.
// Usage: node receipts_walk.mjs path/to/ledgerwick path/to/fake_services
//        (LWK_SHOTS=folder keeps screenshots)

import path from 'node:path';
import { deflateSync } from 'node:zlib';
import { check, get, getJson, runWalk, send } from './lib.mjs';

// ---------- Small files made here ----------

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// A grey-scale picture of a till slip: a white page with dark lines of "print".
function receiptPng(width = 240, height = 360) {
  const rows = [];
  for (let y = 0; y < height; y += 1) {
    const row = Buffer.alloc(width + 1, 255);
    row[0] = 0;
    const printed = y > 20 && y % 18 < 6;
    for (let x = 20; printed && x < width - 20 - ((y * 7) % 90); x += 1) row[x + 1] = 40;
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 0; // grey
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]);
}

// A one-page PDF with a line of text, its cross-reference table worked out.
function receiptPdf() {
  const text = 'BT /F1 18 Tf 40 760 Td (Tax invoice INV-2231  Total $54.99) Tj ET';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${text.length} >>\nstream\n${text}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let out = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, i) => { offsets.push(out.length); out += `${i + 1} 0 obj\n${body}\nendobj\n`; });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

const PHOTO = { name: 'officeworks-slip.png', mimeType: 'image/png', buffer: receiptPng() };
const PDF = { name: 'tax-invoice.pdf', mimeType: 'application/pdf', buffer: receiptPdf() };
const OTHER = { name: 'post-office.png', mimeType: 'image/png', buffer: receiptPng(200, 300) };

// ---------- Helpers ----------

async function shot(page, name) {
  if (process.env.LWK_SHOTS) await page.screenshot({ path: path.join(process.env.LWK_SHOTS, `${name}.png`), fullPage: true });
}

// Drops files on the drop zone the way a file manager does: one drop event carrying them all.
async function dropFiles(page, files) {
  const payload = files.map((f) => ({ name: f.name, type: f.mimeType, data: f.buffer.toString('base64') }));
  await page.locator('[data-drop]').evaluate((zone, list) => {
    const dt = new DataTransfer();
    for (const f of list) {
      const bytes = Uint8Array.from(atob(f.data), (ch) => ch.charCodeAt(0));
      dt.items.add(new File([bytes], f.name, { type: f.type }));
    }
    for (const type of ['dragenter', 'dragover', 'drop']) {
      zone.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
    }
  }, payload);
}

async function noSidewaysScroll(page, where) {
  const { scroll, client } = await page.evaluate(() => ({
    scroll: document.documentElement.scrollWidth, client: document.documentElement.clientWidth,
  }));
  check(scroll <= client + 1, `${where} scrolls sideways at phone size (${scroll} > ${client})`);
}

async function queueIds(base) {
  return (await getJson(base, '/api/receipts/queue')).map((r) => r.id);
}

// ---------- The walk ----------

async function walk({ page, base }) {
  const settings = await getJson(base, '/api/settings');
  const taxWord = (typeof settings.tax_name === 'string' && settings.tax_name.trim()) || 'Sales tax';

  // 1. Two receipts dropped together, each with its own line, then each one read.
  await page.goto(`${base}/#/receipts`);
  await page.getByRole('heading', { name: 'Receipts', level: 1 }).waitFor();
  await dropFiles(page, [PHOTO, PDF]);
  const lines = page.locator('[data-uploads] li');
  await lines.filter({ hasText: PHOTO.name }).filter({ hasText: 'Stored.' }).waitFor();
  await lines.filter({ hasText: PDF.name }).filter({ hasText: 'Stored.' }).waitFor();
  check(await lines.count() === 2, `${await lines.count()} upload lines, not 2`);
  await page.locator('.rc-item [data-reading="done"]').nth(1).waitFor();
  check(await page.locator('.rc-item').count() === 2, 'the queue does not hold the two receipts');
  // The photo has its picture as its thumbnail; the PDF a sign.
  const thumbs = await page.locator('.rc-item img.rc-thumb').evaluateAll((imgs) => imgs.map((i) => i.naturalWidth));
  check(thumbs.length === 1 && thumbs[0] > 0, `the photo's thumbnail did not load: ${JSON.stringify(thumbs)}`);
  check(await page.locator('.rc-item .rc-thumb-doc').filter({ hasText: 'PDF' }).count() === 1, 'the PDF has no PDF sign');
  await shot(page, 'receipts-queue');

  // The same file again is said to be a duplicate, and nothing new is stored.
  await dropFiles(page, [PHOTO]);
  await lines.filter({ hasText: /Already here: this is the same file/ }).waitFor();
  check((await queueIds(base)).length === 2, 'dropping the same photo again stored a second receipt');

  // A type that is not a receipt is refused on its own line in the server's sentence.
  await dropFiles(page, [{ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') }]);
  await lines.filter({ hasText: '.txt is not a receipt this app accepts.' }).waitFor();

  // 2. The photo under review: the picture beside the fields read from it.
  const photoRow = (await getJson(base, '/api/receipts/queue')).find((r) => r.original_name === PHOTO.name);
  const pdfRow = (await getJson(base, '/api/receipts/queue')).find((r) => r.original_name === PDF.name);
  check(photoRow && pdfRow, 'the queue does not list both files by name');
  await page.locator(`[data-open="${photoRow.id}"]`).focus();
  await page.keyboard.press('Enter');
  const review = page.locator('.rc-review');
  await review.getByRole('heading', { name: 'Officeworks Richmond' }).waitFor();
  check(new URL(page.url()).hash === `#/receipts?receipt=${photoRow.id}`, `the address is ${page.url()}`);
  const picture = review.locator('img.rc-picture');
  await picture.waitFor();
  await page.waitForFunction(() => document.querySelector('img.rc-picture')?.naturalWidth > 0);
  const box = (name) => review.getByRole('textbox', { name, exact: true });
  const value = (name) => box(name).inputValue();
  const read = {
    date: await value('Date'), amount: await value('Amount'), supplier: await value('Supplier'),
    tax: await value(`${taxWord} amount`), reference: await value('Reference'),
    category: await review.getByRole('combobox', { name: 'Category' }).inputValue(),
  };
  check(read.date === '25 Aug 2026' && read.amount === '54.99' && read.supplier === 'Officeworks Richmond'
    && read.tax === '5.00' && read.reference === 'A1 B2C' && read.category === 'Printing & Stationery',
  `the fields read are ${JSON.stringify(read)}`);

  // Zoom by keyboard: the frame takes the focus; + zooms in, 0 shows the whole page again.
  const frame = review.locator('[data-frame]');
  const before = await picture.evaluate((i) => i.getBoundingClientRect().width);
  await frame.focus();
  await page.keyboard.press('+');
  await page.keyboard.press('+');
  await review.locator('[data-zoom-level]', { hasText: '200%' }).waitFor();
  const zoomed = await picture.evaluate((i) => i.getBoundingClientRect().width);
  check(Math.abs(zoomed - 2 * before) < 3, `zooming to 200% made the picture ${zoomed}px wide from ${before}px`);
  await page.keyboard.press('ArrowRight');
  check(await frame.evaluate((f) => f.scrollLeft) > 0, 'the arrow key did not move the zoomed picture');
  await shot(page, 'receipts-review-zoomed');
  await page.keyboard.press('0');
  await review.locator('[data-zoom-level]', { hasText: '100%' }).waitFor();
  await shot(page, 'receipts-review');

  // 3. Enter in a field approves; the PDF opens next at once, in the browser's own viewer.
  await box('Supplier').fill('Officeworks');
  await box('Supplier').press('Enter');
  await page.locator('.toast', { hasText: /Recorded as a new entry \(#\d+\) and filed as 250826_A1B2C_\$54\.99_Officeworks\.png/ }).waitFor();
  await review.locator(`iframe.rc-pdf[src="/api/receipts/${pdfRow.id}/file"]`).waitFor();
  const approved = await getJson(base, `/api/receipts/${photoRow.id}`);
  check(Number.isInteger(approved.txn_id), `the photo is not filed against an entry: ${JSON.stringify(approved)}`);
  const entry = await getJson(base, `/api/transactions/${approved.txn_id}`);
  check(entry.description === 'Officeworks' && entry.amount_cents === -5499 && entry.receipt_id === photoRow.id,
    `the entry written is ${JSON.stringify(entry)}`);
  await shot(page, 'receipts-review-pdf');

  // 4. Discard the PDF and put it back with Undo; it is still there once the Undo's time is up.
  await review.getByRole('button', { name: 'Discard' }).click();
  const undoToast = page.locator('.toast', { hasText: 'Receipt discarded' });
  await undoToast.waitFor();
  await page.locator('.rc-queue .empty').waitFor();
  await undoToast.getByRole('button', { name: 'Undo' }).click();
  await page.locator('.toast', { hasText: 'Discard undone' }).waitFor();
  await page.locator(`[data-open="${pdfRow.id}"]`).waitFor();
  await page.waitForTimeout(10500);
  check((await queueIds(base)).includes(pdfRow.id), 'the PDF was discarded although Undo was pressed');

  // Discarded and left alone, it goes once the Undo has had its time.
  await page.locator(`[data-open="${pdfRow.id}"]`).click();
  await review.getByRole('button', { name: 'Discard' }).click();
  await page.locator('.toast', { hasText: 'Receipt discarded' }).waitFor();
  check((await queueIds(base)).includes(pdfRow.id), 'the PDF was deleted before its Undo had its time');
  const until = Date.now() + 20000;
  while ((await queueIds(base)).includes(pdfRow.id) && Date.now() < until) await page.waitForTimeout(250);
  const gone = await get(`${base}/api/receipts/${pdfRow.id}`);
  check(gone.status === 404, `the discarded PDF is still a receipt: ${gone.status} ${gone.body.slice(0, 300)}`);

  // 5. The approved receipt on its entry: the paperclip opens its file.
  await page.goto(`${base}/#/entries`);
  const row = page.getByRole('row').filter({ hasText: 'Officeworks' });
  const clip = row.getByRole('link', { name: `Receipt: ${PHOTO.name}` });
  await clip.waitFor();
  const href = await clip.getAttribute('href');
  check(href === `/api/receipts/${photoRow.id}/file`, `the paperclip links to ${href}`);
  const served = await page.request.get(`${base}${href}`);
  check(served.ok() && served.headers()['content-type'].startsWith('image/png'), `the paperclip's file answered ${served.status()}`);
  check(Buffer.compare(await served.body(), PHOTO.buffer) === 0, 'the paperclip does not serve the file dropped');
  await shot(page, 'receipts-entry-paperclip');

  // 6. A receipt attached from the entry form, then taken off again.
  const categories = await getJson(base, '/api/categories');
  const postage = categories.find((c) => c.code === 'EXP-POST') || categories.find((c) => c.kind === 'expense');
  const other = await send(page, base, 'POST', '/api/transactions', {
    txn_date: '2026-09-02', description: 'Post office parcels', amount_dollars: 18.4, category_id: postage.id,
  });
  await page.reload();
  await page.getByRole('button', { name: 'Post office parcels' }).click();
  const form = page.getByRole('dialog', { name: 'Edit entry' });
  await form.getByLabel('Attach a receipt').setInputFiles(OTHER);
  await form.getByRole('button', { name: 'Save changes' }).click();
  await form.waitFor({ state: 'detached' });
  await page.getByRole('row').filter({ hasText: 'Post office parcels' }).getByRole('link', { name: `Receipt: ${OTHER.name}` }).waitFor();
  const attachedTo = await getJson(base, `/api/transactions/${other.transaction.id}`);
  check(Number.isInteger(attachedTo.receipt_id), `the form's file is not attached: ${JSON.stringify(attachedTo)}`);

  // An entry that has its receipt offers to take it off, not to attach a second.
  await page.getByRole('button', { name: 'Officeworks' }).click();
  const again = page.getByRole('dialog', { name: 'Edit entry' });
  check(await again.getByLabel('Attach a receipt').count() === 0, 'an entry with a receipt offers to attach another');
  await again.getByRole('button', { name: 'Cancel' }).click();

  await page.getByRole('button', { name: 'Post office parcels' }).click();
  const detachForm = page.getByRole('dialog', { name: 'Edit entry' });
  await detachForm.getByLabel('Take the receipt off this entry').check();
  await detachForm.getByRole('button', { name: 'Save changes' }).click();
  await detachForm.waitFor({ state: 'detached' });
  await page.getByRole('row').filter({ hasText: 'Post office parcels' }).waitFor();
  check(await page.getByRole('row').filter({ hasText: 'Post office parcels' }).getByRole('link', { name: /^Receipt:/ }).count() === 0,
    'the paperclip stays after the receipt was taken off');
  check((await queueIds(base)).includes(attachedTo.receipt_id), 'the receipt taken off is not waiting for review again');

  // 7. Home says a receipt is waiting, and its button leads to the Receipts screen.
  await page.goto(`${base}/#/`);
  const item = page.locator('[data-attention="receipts"]');
  await item.waitFor();
  await item.getByRole('link', { name: 'Go to Receipts' }).click();
  await page.getByRole('heading', { name: 'Receipts', level: 1 }).waitFor();
  check(new URL(page.url()).hash.startsWith('#/receipts'), `Home's link went to ${page.url()}`);

  // 8. A phone: the queue and the review fit, and the buttons are in reach.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.locator(`[data-open="${attachedTo.receipt_id}"]`).waitFor();
  await noSidewaysScroll(page, 'the Receipts screen');
  await shot(page, 'receipts-phone-queue');
  await page.locator(`[data-open="${attachedTo.receipt_id}"]`).click();
  await review.locator('img.rc-picture').waitFor();
  await noSidewaysScroll(page, 'the review');
  await shot(page, 'receipts-phone-review');
  await review.getByRole('button', { name: /Approve and record/ }).scrollIntoViewIfNeeded();
  const place = await review.getByRole('button', { name: /Approve and record/ }).boundingBox();
  check(place && place.x >= 0 && place.x + place.width <= 390, `the approve button sits at ${JSON.stringify(place)} on a phone`);

  // The receipt taken off goes back on its entry by Attach, found by its amount and date.
  await review.getByRole('button', { name: 'Attach to an existing entry…' }).click();
  const attach = page.getByRole('dialog', { name: 'Attach to an entry already in your books' });
  const match = attach.locator('label.rc-match').filter({ hasText: 'Post office parcels' });
  await match.waitFor();
  check(await attach.locator('label.rc-match').count() === 1, 'the search by amount and date offers other entries too');
  await noSidewaysScroll(page, 'the attach dialog');
  await shot(page, 'receipts-phone-attach');
  await attach.getByRole('button', { name: 'Attach to the chosen entry' }).click();
  await page.locator('.toast', { hasText: `Attached to entry #${other.transaction.id}` }).waitFor();
  const reattached = await getJson(base, `/api/transactions/${other.transaction.id}`);
  check(reattached.receipt_id === attachedTo.receipt_id, `attaching filed ${JSON.stringify(reattached.receipt_id)}, not the waiting receipt`);
  check(!(await queueIds(base)).includes(attachedTo.receipt_id), 'the attached receipt still waits for review');

  await page.goto(`${base}/#/entries`);
  await page.getByRole('row').filter({ hasText: 'Officeworks' }).getByRole('link', { name: /^Receipt:/ }).waitFor();
  await noSidewaysScroll(page, 'the entry list');
  await shot(page, 'receipts-phone-entries');
}

process.exitCode = await runWalk('receipts walk', walk, {
  program: process.argv[2],
  fakes: process.argv[3] || '',
  env: (where) => ({ LWK_ANTHROPIC_URL: where.anthropic_url, ANTHROPIC_API_KEY: where.anthropic_key }),
});
