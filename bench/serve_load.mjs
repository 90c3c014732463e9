// The gallery's server under viewers, on loopback only, bounded in count and time: each viewer
// holds the live stream (/api/live) open, loads the live page once and asks /api/pictures now
// and then. Prints the server's CPU and memory and the API's latency for each phase.
//
//   node bench/serve_load.mjs DECODER RECORDING PICTURES_DIR [VIEWERS_PHASES...]
// RECORDING: decoded flat out, without viewers and then with 200 (its speed both ways);
// PICTURES_DIR: a folder of pictures served with no input, idle and with each viewer count.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [decoder, recording, picturesDir] = process.argv.slice(2);
const PHASE_S = Number(process.env.PHASE_S || 10);
const LOAD_S = Number(process.env.LOAD_S || 30);
const POLL_MS = 1000;
const MAX_VIEWERS = 200;
const TICKS = 100;  // clock ticks a second in /proc

function cpuTicks(pid) {
  const f = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(f[11]) + Number(f[12]);
}
function status(pid, key) {
  const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(key + ':\\s+(\\d+)'));
  return m ? Number(m[1]) : 0;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
function percentile(list, p) {
  if (!list.length) return NaN;
  const s = [...list].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(p / 100 * s.length))];
}

// Starts the decoder with --serve on a free port; resolves once it listens.
function start(args) {
  return new Promise((resolve, reject) => {
    const child = spawn(decoder, ['--serve=127.0.0.1:0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let err = '', lines = 0;
    const t0 = performance.now();
    const s = { child, port: 0, lines: () => lines, lastLineAt: 0, t0 };
    child.stdout.on('data', (d) => {
      lines += String(d).split('\n').length - 1;
      s.lastLineAt = performance.now();
    });
    child.stderr.on('data', (d) => {
      err += d;
      const m = err.match(/on http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m && !s.port) { s.port = Number(m[1]); resolve(s); }
    });
    child.on('exit', (code) => { if (!s.port) reject(new Error('decoder ended ' + code + ': ' + err)); });
  });
}
async function stop(s) {
  const ended = new Promise((r) => s.child.on('exit', r));
  s.child.kill('SIGINT');
  await ended;
}

const agent = new http.Agent({ keepAlive: true, maxSockets: 50 });
function get(port, p) {
  return new Promise((resolve) => {
    const t = performance.now();
    const req = http.get({ host: '127.0.0.1', port, path: p, agent }, (res) => {
      res.resume();
      res.on('end', () => resolve({ status: res.statusCode, ms: performance.now() - t }));
    });
    req.on('error', () => resolve({ status: 0, ms: performance.now() - t }));
    req.setTimeout(10000, () => req.destroy());
  });
}

// `count` viewers for `seconds`; returns the latencies seen and the live bytes taken.
async function viewers(port, count, seconds, apiPath) {
  const latencies = [], failures = [];
  let liveBytes = 0;
  const streams = [];
  const until = performance.now() + seconds * 1000;
  const one = async (i) => {
    const live = http.get({ host: '127.0.0.1', port, path: '/api/live', agent: false }, (res) => {
      res.on('data', (d) => { liveBytes += d.length; });
    });
    live.on('error', () => {});
    streams.push(live);
    await get(port, '/');
    await sleep((i * 37) % POLL_MS);  // spread the polls
    while (performance.now() < until) {
      const r = await get(port, apiPath);
      if (r.status === 200) latencies.push(r.ms); else failures.push(r.status);
      await sleep(POLL_MS);
    }
  };
  await Promise.all(Array.from({ length: count }, (_, i) => one(i)));
  for (const s of streams) s.destroy();
  return { latencies, failures, liveBytes };
}

// CPU (% of one core) and peak memory of the decoder over `work`.
async function measure(pid, work) {
  const c0 = cpuTicks(pid), t0 = performance.now();
  let peakKb = status(pid, 'VmRSS'), threads = status(pid, 'Threads');
  let done = false;
  const sampler = (async () => {
    while (!done) {
      try {
        peakKb = Math.max(peakKb, status(pid, 'VmRSS'));
        threads = Math.max(threads, status(pid, 'Threads'));
      } catch { break; }
      await sleep(200);
    }
  })();
  const result = await work();
  done = true;
  await sampler;
  const cpu = (cpuTicks(pid) - c0) / TICKS / ((performance.now() - t0) / 1000) * 100;
  return { cpu, peakKb, threads, result };
}

function row(name, m, lat) {
  const l = lat ? `p50 ${percentile(lat.latencies, 50).toFixed(1)} ms  p99 ${percentile(lat.latencies, 99).toFixed(1)} ms  ` +
                  `(${lat.latencies.length} requests, ${lat.failures.length} failed)` : '';
  console.log(`${name.padEnd(34)} CPU ${m.cpu.toFixed(1).padStart(5)} %  RSS ${(m.peakKb / 1024).toFixed(1).padStart(6)} MB  ` +
              `threads ${String(m.threads).padStart(3)}  ${l}`);
}

async function main() {
  console.log(`loopback only; phases of ${PHASE_S} s, load of ${LOAD_S} s, each viewer polling every ${POLL_MS} ms`);
  // 1. A folder of pictures, served with no input.
  {
    const t0 = performance.now();
    const s = await start(['--out', picturesDir]);
    // The start adopts the pictures the log lacks before it serves; wait until all are there.
    let count = 0;
    for (let i = 0; i < 600; i++) {
      const r = await new Promise((resolve) => http.get({ host: '127.0.0.1', port: s.port, path: '/api/pictures?limit=1' },
        (res) => { let b = ''; res.on('data', (d) => { b += d; }); res.on('end', () => resolve(b)); }));
      const m = r.match(/"id":(\d+)/);
      count = m ? Number(m[1]) : 0;
      if (count > 0 && count === Number(process.env.PICTURES || count)) break;
      await sleep(500);
    }
    console.log(`serving ${picturesDir}: ${count} pictures logged, ready in ${((performance.now() - t0) / 1000).toFixed(1)} s`);
    await sleep(1000);
    row('idle, no viewers', await measure(s.child.pid, () => sleep(PHASE_S * 1000)));
    for (const n of [10, MAX_VIEWERS]) {
      const m = await measure(s.child.pid, () => viewers(s.port, n, PHASE_S, '/api/pictures'));
      row(`${n} viewers, /api/pictures`, m, m.result);
    }
    const m = await measure(s.child.pid, () => viewers(s.port, 10, PHASE_S, '/api/pictures?since=9000&limit=100'));
    row('10 viewers, ?since=9000&limit=100', m, m.result);
    await stop(s);
  }
  // 2. A recording decoded flat out, without viewers, then with MAX_VIEWERS for LOAD_S.
  const speeds = [];
  for (const n of [0, MAX_VIEWERS]) {
    const out = mkdtempSync(path.join(os.tmpdir(), 'morvik-serve-load-'));
    const s = await start(['--out', out, recording]);
    s.t0 = performance.now();
    let pictures = 0;
    const m = await measure(s.child.pid, async () => {
      const load = n ? viewers(s.port, n, LOAD_S, '/api/pictures') : null;
      // Decoding has ended when the picture lines stop; the server stays up.
      while (s.lines() === 0 || performance.now() - s.lastLineAt < 3000) await sleep(200);
      pictures = s.lines();
      return load ? await load : null;
    });
    // The decoder's own clock: the log's end times of the first and the last picture (taken on the
    // decoding thread as each ends), not when this busy process read the report lines.
    const ends = [];
    for (const q of ['/api/pictures?since=0&limit=1', '/api/pictures?limit=1']) {
      const body = await new Promise((resolve) => http.get({ host: '127.0.0.1', port: s.port, path: q },
        (res) => { let b = ''; res.on('data', (d) => { b += d; }); res.on('end', () => resolve(b)); }));
      ends.push(Date.parse(JSON.parse(body).pictures[0].end_utc));
    }
    const decodeS = (ends[1] - ends[0]) / 1000;
    speeds.push(decodeS);
    row(`decoding, ${n} viewers (${pictures} pictures)`, m, m.result);
    console.log(`${''.padEnd(34)} first to last picture decoded in ${decodeS.toFixed(2)} s` +
                (m.result ? `, live stream ${(m.result.liveBytes / 1e6).toFixed(1)} MB to the viewers` : ''));
    await stop(s);
  }
  console.log(`decoder speed with ${MAX_VIEWERS} viewers: ${((speeds[0] / speeds[1]) * 100).toFixed(1)} % of the run without`);
  agent.destroy();
}

main().catch((e) => { console.error(e); process.exit(1); });
