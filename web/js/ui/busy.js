// Progress for long work (imports, syncs, backups, reading receipts).
//   startBusy(label, fraction?)  shows a bar across the top and a small panel with the label
//                                and the seconds gone; returns {update(label, fraction?), done()}
//   withBusy(label, work)        runs `work()` (a function returning a promise) under startBusy
//   busyButton(button, work)     the same, and disables the button meanwhile (no double sends)
// A fraction from 0 to 1 draws a filling bar; without one the bar moves to show work goes on.
// Several jobs may run at once: the newest one's label is shown until it ends.

const SHOW_AFTER_MS = 300; // quick calls finish before anything flashes up

const jobs = [];
let bar = null;
let panel = null;
let ticker = 0;
let showTimer = 0;

function ensureElements() {
  if (bar) return;
  bar = document.createElement('div');
  bar.className = 'busy-bar indeterminate';
  bar.hidden = true;
  bar.setAttribute('aria-hidden', 'true');
  bar.innerHTML = '<div class="busy-bar-fill"></div>';

  panel = document.createElement('div');
  panel.className = 'busy-panel';
  panel.hidden = true;
  panel.setAttribute('role', 'status');
  panel.innerHTML = '<span class="spinner" aria-hidden="true"></span>'
    + '<span class="busy-label"></span><span class="busy-time" aria-hidden="true"></span>';
  document.body.append(bar, panel);
}

function elapsed(job) {
  const s = Math.floor((Date.now() - job.started) / 1000);
  if (s < 60) return `${s} s`;
  return `${Math.floor(s / 60)} min ${String(s % 60).padStart(2, '0')} s`;
}

function paint() {
  const job = jobs[jobs.length - 1];
  if (!job) return;
  panel.querySelector('.busy-label').textContent = job.label;
  panel.querySelector('.busy-time').textContent = elapsed(job);
  const fill = bar.querySelector('.busy-bar-fill');
  if (typeof job.fraction === 'number') {
    bar.classList.remove('indeterminate');
    fill.style.width = `${Math.round(Math.min(1, Math.max(0, job.fraction)) * 100)}%`;
  } else {
    bar.classList.add('indeterminate');
    fill.style.width = '';
  }
}

function show() {
  if (!jobs.length) return;
  bar.hidden = false;
  panel.hidden = false;
  document.body.setAttribute('aria-busy', 'true');
  paint();
  clearInterval(ticker);
  ticker = setInterval(paint, 1000);
}

function hide() {
  clearTimeout(showTimer);
  clearInterval(ticker);
  showTimer = 0;
  bar.hidden = true;
  panel.hidden = true;
  document.body.removeAttribute('aria-busy');
}

export function startBusy(label, fraction) {
  ensureElements();
  const job = { label: label || 'Working…', fraction, started: Date.now() };
  jobs.push(job);
  if (!bar.hidden) paint();
  else if (!showTimer) showTimer = setTimeout(() => { showTimer = 0; show(); }, SHOW_AFTER_MS);

  return {
    update(newLabel, newFraction) {
      if (newLabel) job.label = newLabel;
      job.fraction = newFraction;
      if (!bar.hidden) paint();
    },
    done() {
      const i = jobs.indexOf(job);
      if (i < 0) return;
      jobs.splice(i, 1);
      if (jobs.length) paint();
      else hide();
    },
  };
}

export async function withBusy(label, work) {
  const handle = startBusy(label);
  try {
    return await work(handle);
  } finally {
    handle.done();
  }
}

export async function busyButton(button, work, label) {
  if (button.disabled) return undefined;
  button.disabled = true;
  button.setAttribute('aria-busy', 'true');
  try {
    return await withBusy(label || button.textContent.trim(), work);
  } finally {
    button.disabled = false;
    button.removeAttribute('aria-busy');
  }
}
