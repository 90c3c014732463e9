// The live page: each source's picture drawn row by row from /api/live, its tuning view, and
// the newest saved pictures. Every text from the server goes in as text, never as markup.
'use strict';

const MARKS_HZ = [1200, 1500, 1900, 2300];
const WATERFALL_ROWS = 120;
const NEWEST = 12;
const sources = new Map();

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function bytes(base64) {
  const s = atob(base64);
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}

function fixed(v, digits, unit) {
  return v === null || v === undefined ? '-' : v.toFixed(digits) + unit;
}

function sourceCard(name) {
  let s = sources.get(name);
  if (s) return s;
  document.getElementById('waiting')?.remove();
  const card = el('article', 'source');
  card.dataset.source = name;
  card.append(el('h2', '', name));
  const left = el('div', 'picture');
  const status = el('p', 'figures', 'No picture yet.');
  const canvas = el('canvas');
  canvas.width = 320;
  canvas.height = 16;
  left.append(status, canvas);
  const right = el('div', 'tuning');
  const lock = el('span', 'lock', 'no lock');
  const level = el('meter');
  level.min = -60; level.max = 0; level.low = -40; level.high = -3; level.optimum = -12; level.value = -60;
  const levelText = el('span', 'figures', '');
  const waterfall = el('canvas');
  waterfall.width = 160;
  waterfall.height = WATERFALL_ROWS;
  const marks = el('div', 'marks');
  right.append(el('div', '', 'Tuning 300-2700 Hz '), waterfall, marks, lock, el('br'), level, levelText);
  card.append(left, right);
  document.getElementById('sources').append(card);
  s = { card, status, canvas, ctx: canvas.getContext('2d'), lock, level, levelText, waterfall,
        wctx: waterfall.getContext('2d'), marks, picture: null, state: 'receiving', last: null, rowsDrawn: 0 };
  sources.set(name, s);
  return s;
}

function drawMarks(s, low, high) {
  if (s.marks.childElementCount) return;
  for (const hz of MARKS_HZ) {
    const m = el('span', '', String(hz));
    m.style.left = ((hz - low) / (high - low) * 100) + '%';
    s.marks.append(m);
  }
}

function showStatus(s) {
  const p = s.picture;
  if (!p) {
    const last = s.last;
    s.status.textContent = (s.state === 'receiving' ? 'Waiting for a picture.' : 'Source ' + s.state + '.') +
      (last ? ' Last: ' + last.lines + ' lines, SNR ' + fixed(last.snr_db, 1, ' dB') +
              ', offset ' + fixed(last.offset_hz, 1, ' Hz') : '');
    return;
  }
  let left = '-';
  if (p.height > 0 && p.rows > 1) {
    const perRow = (p.lastAt - p.firstAt) / 1000 / Math.max(1, p.maxRow - p.firstRow);
    left = Math.max(0, Math.round((p.height - 1 - p.maxRow) * perRow)) + ' s';
  }
  s.status.textContent = p.mode + '  row ' + (p.maxRow + 1) + (p.height > 0 ? ' of ' + p.height : '') +
    '  time left ' + left + '  SNR ' + fixed(s.last && s.last.snr_db, 1, ' dB') +
    '  offset ' + fixed(s.last && s.last.offset_hz, 1, ' Hz');
}

function started(d) {
  const s = sourceCard(d.source);
  s.picture = { id: d.picture, mode: d.mode, width: d.width, height: d.height, channels: d.channels,
                rows: 0, maxRow: -1, firstRow: 0, firstAt: 0, lastAt: 0 };
  s.canvas.width = d.width;
  s.canvas.height = d.height > 0 ? d.height : 64;
  s.ctx.fillStyle = '#000';
  s.ctx.fillRect(0, 0, s.canvas.width, s.canvas.height);
  s.rowsDrawn = 0;
  s.card.dataset.rows = '0';
  s.card.dataset.mode = d.mode;
  showStatus(s);
}

function row(d) {
  const s = sourceCard(d.source);
  const p = s.picture;
  if (!p || p.id !== d.picture) return;
  const px = bytes(d.pixels);
  if (d.row >= s.canvas.height) {  // an open-ended chart grows
    const keep = s.ctx.getImageData(0, 0, s.canvas.width, s.canvas.height);
    s.canvas.height = Math.max(d.row + 1, s.canvas.height * 2);
    s.ctx.putImageData(keep, 0, 0);
  }
  const img = s.ctx.createImageData(p.width, 1);
  for (let x = 0; x < p.width; x++) {
    const o = x * 4;
    if (p.channels === 1) {
      img.data[o] = img.data[o + 1] = img.data[o + 2] = px[x];
    } else {
      img.data[o] = px[x * 3]; img.data[o + 1] = px[x * 3 + 1]; img.data[o + 2] = px[x * 3 + 2];
    }
    img.data[o + 3] = 255;
  }
  s.ctx.putImageData(img, 0, d.row);
  const now = Date.now();
  if (p.rows === 0) { p.firstRow = d.row; p.firstAt = now; }
  p.rows++;
  p.lastAt = now;
  p.maxRow = Math.max(p.maxRow, d.row);
  s.rowsDrawn++;
  s.card.dataset.rows = String(s.rowsDrawn);
  showStatus(s);
}

function ended(d) {
  const s = sourceCard(d.source);
  s.last = d;
  if (s.picture && s.picture.id === d.picture) s.picture = null;
  s.card.dataset.ended = String((Number(s.card.dataset.ended) || 0) + 1);
  showStatus(s);
}

function tuning(d) {
  const s = sourceCard(d.source);
  drawMarks(s, d.low_hz, d.high_hz);
  const bins = bytes(d.bins);
  const w = s.waterfall;
  if (w.width !== bins.length) w.width = bins.length;
  s.wctx.drawImage(w, 0, 1);  // older rows move down
  const img = s.wctx.createImageData(bins.length, 1);
  for (let i = 0; i < bins.length; i++) {
    const v = bins[i], o = i * 4;
    img.data[o] = Math.min(255, v * 2 - 128 > 0 ? v * 2 - 128 : 0);
    img.data[o + 1] = v;
    img.data[o + 2] = Math.min(255, 255 - Math.abs(v - 128) * 2 + (v < 128 ? v : 0));
    img.data[o + 3] = 255;
  }
  s.wctx.putImageData(img, 0, 0);
  s.wctx.fillStyle = 'rgba(255,255,255,.6)';
  for (const hz of MARKS_HZ) {
    const x = Math.round((hz - d.low_hz) / (d.high_hz - d.low_hz) * bins.length);
    s.wctx.fillRect(x, 0, 1, 1);
  }
  s.level.value = Math.max(-60, d.level_dbfs);
  s.levelText.textContent = ' level ' + fixed(d.level_dbfs, 1, ' dBFS') + ', peak ' + fixed(d.peak_dbfs, 1, ' dBFS') +
    (d.peak_dbfs > -0.5 ? ' (clipping)' : '');
  s.lock.textContent = d.lock ? 'locked: ' + d.mode : 'no lock';
  s.lock.classList.toggle('on', !!d.lock);
}

function state(d) {
  const s = sourceCard(d.source);
  s.state = d.state;
  s.card.dataset.state = d.state;
  showStatus(s);
}

// The stream starts over from the whole state (on joining, or after falling behind).
function sync() {
  for (const s of sources.values()) s.picture = null;
  loadNewest();
}

function newestItem(p) {
  const li = el('li');
  li.dataset.id = String(p.id);
  const a = el('a');
  a.href = p.page_url;
  if (p.thumb_url) {
    const img = el('img');
    img.src = p.thumb_url;
    img.alt = p.mode;
    img.loading = 'lazy';
    a.append(img);
  } else {
    a.textContent = p.mode;
  }
  li.append(a, el('div', 'caption', p.mode + ' ' + p.start_utc.slice(0, 19).replace('T', ' ') + ' UTC'),
            el('div', 'caption muted', p.source));
  return li;
}

async function loadNewest() {
  try {
    const r = await fetch('/api/pictures?limit=' + NEWEST);
    if (!r.ok) return;
    const list = (await r.json()).pictures;
    document.getElementById('newest').replaceChildren(...list.map(newestItem));
  } catch (e) {
    // the next saved picture tries again
  }
}

function saved(p) {
  const ul = document.getElementById('newest');
  if (ul.querySelector('li[data-id="' + Number(p.id) + '"]')) return;
  ul.prepend(newestItem(p));
  while (ul.childElementCount > NEWEST) ul.lastElementChild.remove();
}

function connect() {
  const status = document.getElementById('connection');
  const feed = new EventSource('/api/live');
  const on = (name, handler) => feed.addEventListener(name, (e) => handler(JSON.parse(e.data)));
  on('started', started);
  on('row', row);
  on('ended', ended);
  on('tuning', tuning);
  on('state', state);
  on('saved', saved);
  on('sync', sync);
  feed.onopen = () => { status.textContent = 'Live.'; };
  feed.onerror = () => { status.textContent = 'Connection lost; trying again.'; };
}

loadNewest();
connect();
