// The live page and the gallery in a real headless chromium: a recording fed through standard
// input at several times real time shows its rows arriving before it ends, then the picture in
// the gallery; the filters; a recording named like markup shows its name as text and runs
// nothing. Screenshots go to the folder given.
//
//   node live_gallery.mjs DECODER LIVE.wav HOSTILE.wav OUT_DIR SHOT_DIR
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { strict as assert } from 'node:assert';
import { test } from 'node:test';
import path from 'node:path';
import { chromium } from 'playwright-core';

const [decoder, liveWav, hostileWav, outDir, shotDir] = process.argv.slice(2);
const SPEED = 4;  // times real time
const HOSTILE = '<img src=x onerror=alert(1)>';
const rowsBeforeShot = Number(process.env.SHOT_ROWS || 40);  // rows drawn when the live page is shot

function run(args, options = {}) {
  return new Promise((resolve) => {
    const child = spawn(decoder, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
    let output = '';
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    child.on('close', (code) => resolve({ code, output }));
  });
}

// Starts the serving decoder on standard input (`-`, named "iss"), fed with `wav` from the
// start; resolves with it, the feeding and its URL once it listens.
function serve(wav) {
  return new Promise((resolve, reject) => {
    const child = spawn(decoder, ['--serve=127.0.0.1:0', '--out', outDir, '-', '--name', 'iss'],
                        { stdio: ['pipe', 'pipe', 'pipe'] });
    let err = '';
    let fed = false;
    const stream = child.stdin;
    stream.on('error', () => {});  // the decoder gone first: the test fails on its own account
    const feeding = feed(stream, wav).then(() => { fed = true; });
    child.stderr.on('data', (d) => {
      err += d;
      const m = err.match(/on (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (m) resolve({ child, stream, feeding, fed: () => fed, url: m[1], stderr: () => err });
    });
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error('the decoder ended (' + code + '): ' + err)));
  });
}

// Writes the WAV to the decoder's standard input at SPEED times real time.
async function feed(stdin, file) {
  const bytes = readFileSync(file);
  const rate = bytes.readUInt32LE(24), blockAlign = bytes.readUInt16LE(32);
  const perSecond = rate * blockAlign * SPEED;
  const chunk = Math.floor(perSecond / 20);
  for (let at = 0; at < bytes.length && !stdin.destroyed; at += chunk) {
    if (!stdin.write(bytes.subarray(at, at + chunk))) await new Promise((r) => stdin.once('drain', r));
    await new Promise((r) => setTimeout(r, 50));
  }
  stdin.end();
}

test('live rows, then the gallery, filters and a hostile name shown as text', { timeout: 120000 }, async () => {
  // The hostile recording first, decoded into the same folder, so the gallery holds two modes.
  const first = await run(['--out', outDir, hostileWav]);
  assert.equal(first.code, 0, first.output);

  const server = await serve(liveWav);
  const executablePath = spawnSync('sh', ['-c', 'command -v chromium']).stdout.toString().trim();
  const browser = await chromium.launch({ executablePath, args: ['--no-sandbox'] });
  const dialogs = [];
  try {
    const page = await browser.newPage({ viewport: { width: 1000, height: 900 } });
    page.on('dialog', async (d) => { dialogs.push(d.message()); await d.dismiss(); });
    const scriptErrors = [];
    page.on('pageerror', (e) => scriptErrors.push(String(e)));
    await page.goto(server.url);

    // Rows arrive in the live view while the recording is still being read.
    await page.waitForFunction((rowsBeforeShot) => {
      const card = document.querySelector('article.source');
      return card && Number(card.dataset.rows) >= rowsBeforeShot;
    }, rowsBeforeShot, { timeout: 60000 });
    assert.equal(server.fed(), false, 'the rows came only after the whole recording was read');
    await page.waitForFunction(() => document.querySelector('.tuning .lock.on'), null, { timeout: 20000 });
    await page.screenshot({ path: path.join(shotDir, 'live.png') });

    await server.feeding;
    // The picture, once saved, heads the newest pictures under the live view.
    await page.waitForFunction(() => document.querySelectorAll('#newest li').length >= 2, null, { timeout: 60000 });
    const newest = await page.locator('#newest li .caption').first().textContent();
    assert.match(newest, /robot36/);

    await page.goto(server.url + 'gallery');
    assert.equal(await page.locator('#pictures li').count(), 2);
    const text = await page.locator('main').textContent();
    assert.ok(text.includes(HOSTILE + '.wav'), 'the hostile name is shown as text');
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    for (const img of await page.locator('#pictures img').all())
      assert.ok(await img.evaluate((e) => e.complete && e.naturalWidth > 0), 'a thumbnail did not load');
    await page.screenshot({ path: path.join(shotDir, 'gallery.png'), fullPage: true });

    // On a phone held upright: nothing wider than the screen.
    await page.setViewportSize({ width: 390, height: 844 });
    for (const url of [server.url + 'gallery', server.url]) {
      await page.goto(url);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
                url + ' is wider than a phone');
    }
    await page.setViewportSize({ width: 1000, height: 900 });
    await page.goto(server.url + 'gallery');

    await page.selectOption('select[name="mode"]', 'robot36');
    await Promise.all([page.waitForURL(/mode=robot36/), page.click('button[type="submit"]')]);
    assert.equal(await page.locator('#pictures li').count(), 1);
    await page.selectOption('select[name="mode"]', '');
    await page.selectOption('select[name="source"]', HOSTILE + '.wav');
    await Promise.all([page.waitForURL(/source=/), page.click('button[type="submit"]')]);
    assert.equal(await page.locator('#pictures li').count(), 1);
    assert.ok((await page.locator('#pictures .caption').allTextContents()).some((t) => t.includes(HOSTILE)));

    await page.click('#pictures li a');
    await page.waitForURL(/\/picture\/\d+$/);
    assert.ok((await page.locator('table.figures').textContent()).includes(HOSTILE + '.wav'));
    assert.ok(await page.locator('.full img').evaluate((e) => e.complete && e.naturalWidth > 0));
    await page.screenshot({ path: path.join(shotDir, 'picture.png'), fullPage: true });

    assert.deepEqual(dialogs, [], 'a script ran from text off the air');
    assert.deepEqual(scriptErrors, []);
  } finally {
    server.stream.destroy();
    await browser.close();
    server.child.removeAllListeners('exit');
    const ended = new Promise((r) => server.child.on('exit', (code) => r(code)));
    server.child.kill('SIGINT');
    assert.equal(await ended, 0, server.stderr());
  }
});
