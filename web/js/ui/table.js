// A table of rows with sortable column headers and, when asked, a checkbox column.
//   const table = createTable(container, {columns, rowKey, selectable, onSort, onSelect, ...})
//   table.update({rows, sort: {key, direction}, empty})  draws the rows; `empty` is the text
//                                                        shown when there are none
//   table.selected()  -> the keys of the ticked rows (as strings), in row order
//   table.clearSelection()
// A column is {key, label, sort (the sort key it stands for, if any), firstDirection
// ('asc' unless given), num (right-aligned figures), className, cell(row) -> text or html``,
// cardLabel (false to show no label in card view), cardTitle (the card's heading: no label,
// room left for the checkbox), cardHide (left out of card view)}.
// Sorting is the caller's business: a header click calls onSort({key, direction}) with the
// direction flipped when the column is already the sort, or its first direction otherwise.
// Selection is per page: rows that are no longer shown drop out of it. Shift+click ticks a range.
// With cards: true, a narrow screen shows each row as a card and the headers as sort buttons.

import { html, raw, render } from './html.js';

let seq = 0;

function sortIcon(direction) {
  if (direction === 'asc') return raw('<span class="sort-icon" aria-hidden="true">▲</span>');
  if (direction === 'desc') return raw('<span class="sort-icon" aria-hidden="true">▼</span>');
  return raw('<span class="sort-icon sort-icon-off" aria-hidden="true">↕</span>');
}

function cellClass(col) {
  return [col.num ? 'num' : '', col.className || '', col.cardHide ? 'card-hide' : '', col.cardTitle ? 'card-title' : '']
    .filter(Boolean).join(' ');
}

export function createTable(container, {
  columns, rowKey = (row) => row.id, selectable = false, caption = '', empty = 'Nothing to show.',
  cards = false, compact = false, onSort = null, onSelect = null, rowClass = null,
  selectLabel = () => 'Select this row',
}) {
  seq += 1;
  const name = `table-${seq}`;
  let rows = [];
  let keys = [];
  let sort = { key: '', direction: '' };
  let lastClicked = -1;
  let emptyText = empty;
  const chosen = new Set();

  const wrap = document.createElement('div');
  wrap.className = `table-wrap${cards ? ' table-wrap-cards' : ''}`;
  container.append(wrap);

  function header(col) {
    const cls = [col.num ? 'num' : '', col.className || '', col.sort ? 'sortable' : '', col.cardHide ? 'card-hide' : '']
      .filter(Boolean).join(' ');
    if (!col.sort) return html`<th scope="col" class="${cls}">${col.label}</th>`;
    const active = sort.key === col.sort;
    const ariaSort = active ? (sort.direction === 'asc' ? 'ascending' : 'descending') : 'none';
    const hint = active
      ? `Sorted by ${col.label.toLowerCase()}, ${sort.direction === 'asc' ? 'ascending' : 'descending'}. Press to reverse.`
      : `Sort by ${col.label.toLowerCase()}`;
    return html`
      <th scope="col" class="${cls}" aria-sort="${ariaSort}">
        <button type="button" class="th-sort${active ? ' is-active' : ''}" data-sort="${col.sort}"
          data-focus-key="sort:${col.sort}" title="${hint}">${col.label}${sortIcon(active ? sort.direction : '')}</button>
      </th>`;
  }

  function selectAllCell() {
    return html`
      <th scope="col" class="col-select">
        <label class="check select-all">
          <input type="checkbox" data-select-all data-focus-key="select-all" aria-label="Select every row on this page">
          <span class="select-all-text">Select all</span>
        </label>
      </th>`;
  }

  function rowMarkup(row, i) {
    const key = keys[i];
    const ticked = chosen.has(key);
    const extra = rowClass ? rowClass(row) : '';
    return html`
      <tr data-key="${key}" class="${[extra, ticked ? 'is-selected' : ''].filter(Boolean).join(' ')}">
        ${selectable && html`
          <td class="col-select" data-label="">
            <input type="checkbox" data-select="${key}" data-focus-key="select:${key}" aria-label="${selectLabel(row)}"${raw(ticked ? ' checked' : '')}>
          </td>`}
        ${columns.map((col) => html`
          <td class="${cellClass(col)}" data-label="${col.cardLabel === false || col.cardTitle ? '' : col.label}"><div class="cell">${col.cell ? col.cell(row) : row[col.key]}</div></td>`)}
      </tr>`;
  }

  function draw() {
    const focusKey = document.activeElement && wrap.contains(document.activeElement)
      ? document.activeElement.getAttribute('data-focus-key') : null;
    const span = columns.length + (selectable ? 1 : 0);
    render(wrap, html`
      <table class="table${compact ? ' table-compact' : ''}${cards ? ' table-cards' : ''}" id="${name}">
        ${caption && html`<caption class="visually-hidden">${caption}</caption>`}
        <thead><tr>${selectable && selectAllCell()}${columns.map(header)}</tr></thead>
        <tbody>
          ${rows.length
            ? rows.map(rowMarkup)
            : html`<tr class="empty-row"><td colspan="${span}" class="empty">${emptyText}</td></tr>`}
        </tbody>
      </table>`);
    paintSelectAll();
    if (focusKey) {
      const again = wrap.querySelector(`[data-focus-key="${CSS.escape(focusKey)}"]`);
      if (again) again.focus();
    }
  }

  function paintSelectAll() {
    const box = wrap.querySelector('[data-select-all]');
    if (!box) return;
    const count = keys.filter((k) => chosen.has(k)).length;
    box.checked = count > 0 && count === keys.length;
    box.indeterminate = count > 0 && count < keys.length;
    box.disabled = keys.length === 0;
  }

  function paintRow(key) {
    const tr = wrap.querySelector(`tr[data-key="${CSS.escape(key)}"]`);
    if (!tr) return;
    tr.classList.toggle('is-selected', chosen.has(key));
    const box = tr.querySelector('[data-select]');
    if (box) box.checked = chosen.has(key);
  }

  function changed() {
    paintSelectAll();
    if (onSelect) onSelect(self.selected());
  }

  wrap.addEventListener('click', (e) => {
    const button = e.target.closest('[data-sort]');
    if (button && onSort) {
      const col = columns.find((c) => c.sort === button.dataset.sort);
      const direction = sort.key === col.sort
        ? (sort.direction === 'asc' ? 'desc' : 'asc')
        : (col.firstDirection || 'asc');
      onSort({ key: col.sort, direction });
      return;
    }
    const box = e.target.closest('[data-select]');
    if (box) {
      const key = box.dataset.select;
      const index = keys.indexOf(key);
      if (e.shiftKey && lastClicked >= 0 && lastClicked !== index) {
        const [from, to] = lastClicked < index ? [lastClicked, index] : [index, lastClicked];
        for (let i = from; i <= to; i += 1) {
          if (box.checked) chosen.add(keys[i]); else chosen.delete(keys[i]);
          paintRow(keys[i]);
        }
      } else if (box.checked) chosen.add(key);
      else chosen.delete(key);
      paintRow(key);
      lastClicked = index;
      changed();
    }
  });

  wrap.addEventListener('change', (e) => {
    if (!e.target.matches('[data-select-all]')) return;
    const all = e.target.checked;
    for (const k of keys) { if (all) chosen.add(k); else chosen.delete(k); paintRow(k); }
    lastClicked = -1;
    changed();
  });

  const self = {
    element: wrap,
    update({ rows: newRows = rows, sort: newSort = sort, empty: newEmpty } = {}) {
      if (newEmpty !== undefined) emptyText = newEmpty;
      rows = newRows || [];
      keys = rows.map((r) => String(rowKey(r)));
      sort = newSort || { key: '', direction: '' };
      const before = chosen.size;
      for (const k of [...chosen]) if (!keys.includes(k)) chosen.delete(k);
      lastClicked = -1;
      draw();
      if (chosen.size !== before && onSelect) onSelect(self.selected());
    },
    selected() {
      return keys.filter((k) => chosen.has(k));
    },
    clearSelection() {
      if (!chosen.size) return;
      chosen.clear();
      for (const k of keys) paintRow(k);
      changed();
    },
    setBusy(busy) {
      wrap.classList.toggle('is-loading', Boolean(busy));
      wrap.setAttribute('aria-busy', busy ? 'true' : 'false');
    },
  };
  draw();
  return self;
}
