// The place a file comes in: a drop zone that is also a file picker (a real file input,
// so the keyboard and screen readers work as they always do), and the line that says which
// file is loaded, with the sheet choice for a workbook of several sheets.
//   pickerView({compact})      the drop zone; compact once a file is loaded
//   fileBarView(preview, file) the loaded file's name, kind, size and sheet choice
//   wirePicker(root, onFile)   calls onFile(File) for a chosen or dropped file; a file dropped
//                              anywhere on the window counts, so a near miss never makes the
//                              browser open the file in place of the screen. Returns stop().

import { html, raw } from '../../ui/html.js';
import { optionList } from '../../ui/form.js';
import { baseName, fileSize, num, delimiterLabel } from './words.js';

// .xls is offered too, so the person hears why it cannot be read rather than not seeing it.
const ACCEPT = '.csv,.tsv,.txt,.xlsx,.xls,text/csv,text/plain,text/tab-separated-values,'
  + 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet,application/vnd.ms-excel';

export function pickerView({ compact = false } = {}) {
  return html`
    <div class="imp-drop${compact ? ' imp-drop-compact' : ''}" data-drop>
      <input type="file" id="imp-file" class="imp-file-input" accept="${ACCEPT}" data-file-input
        aria-describedby="imp-drop-hint">
      <label for="imp-file" class="imp-drop-label">
        <span class="imp-drop-icon" aria-hidden="true">${raw('&#8679;')}</span>
        <span class="imp-drop-text">
          <strong>${compact ? 'Drop another file here' : 'Drop a CSV or Excel file here'}</strong>
          <span class="muted"> or <span class="imp-drop-link">${compact ? 'choose another file' : 'choose a file'}</span></span>
        </span>
      </label>
      <p class="imp-drop-hint muted" id="imp-drop-hint">
        ${compact
          ? 'Nothing is written to your books until you press Import.'
          : 'A bank, card or payment-service export: CSV, or an Excel workbook (.xlsx). Nothing is written until you press Import.'}
      </p>
    </div>`;
}

export function fileBarView(preview, file) {
  const sheets = Array.isArray(preview.sheets) ? preview.sheets : [];
  const kind = preview.kind === 'xlsx' ? 'Excel workbook' : 'CSV file';
  const rows = preview.row_estimate;
  return html`
    <div class="imp-filebar">
      <div class="imp-filebar-main">
        <div class="imp-filename">${baseName(preview.filename || (file && file.name) || 'upload.csv')}</div>
        <div class="imp-filefacts muted">
          ${kind}${file ? ` · ${fileSize(file.size)}` : ''}${rows !== undefined && rows !== null
            ? ` · about ${num(rows)} ${Number(rows) === 1 ? 'row' : 'rows'} after the headings` : ''}${preview.kind !== 'xlsx' && preview.delimiter
            ? ` · columns separated by ${delimiterLabel(preview.delimiter)}` : ''}
        </div>
      </div>
      ${sheets.length > 1 && html`
        <div class="field imp-sheet">
          <label for="imp-sheet">Sheet</label>
          <select id="imp-sheet" class="select" data-sheet aria-describedby="imp-sheet-hint">${optionList(sheets, preview.sheet || sheets[0])}</select>
          <div class="hint" id="imp-sheet-hint">${num(sheets.length)} sheets in this workbook</div>
        </div>`}
    </div>`;
}

function firstFile(dataTransfer) {
  if (!dataTransfer) return null;
  const files = dataTransfer.files;
  return files && files.length ? files[0] : null;
}

function carriesFiles(e) {
  const types = e.dataTransfer ? [...e.dataTransfer.types] : [];
  return types.includes('Files');
}

export function wirePicker(root, onFile) {
  let depth = 0;

  const zone = () => root.querySelector('[data-drop]');
  const setHover = (on) => { const z = zone(); if (z) z.classList.toggle('is-over', on); };

  const onChange = (e) => {
    if (!e.target.matches('[data-file-input]')) return;
    const file = e.target.files && e.target.files[0];
    if (file) onFile(file);
    // Choosing the same file again must count as a change.
    e.target.value = '';
  };

  const onEnter = (e) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    depth += 1;
    setHover(true);
  };
  const onOver = (e) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  };
  const onLeave = (e) => {
    if (!carriesFiles(e)) return;
    depth = Math.max(0, depth - 1);
    if (!depth) setHover(false);
  };
  const onDrop = (e) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    depth = 0;
    setHover(false);
    const file = firstFile(e.dataTransfer);
    if (file) onFile(file);
  };

  root.addEventListener('change', onChange);
  window.addEventListener('dragenter', onEnter);
  window.addEventListener('dragover', onOver);
  window.addEventListener('dragleave', onLeave);
  window.addEventListener('drop', onDrop);
  return () => {
    root.removeEventListener('change', onChange);
    window.removeEventListener('dragenter', onEnter);
    window.removeEventListener('dragover', onOver);
    window.removeEventListener('dragleave', onLeave);
    window.removeEventListener('drop', onDrop);
  };
}
