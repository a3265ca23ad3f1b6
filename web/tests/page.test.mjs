// The page in Debian's headless chromium, driven by puppeteer-core, served
// from a subfolder of a static server on 127.0.0.1, found by its controls'
// accessible names: add files, convert, download the zip and compare its
// files with quendle-cli's; play; a failure's text in its row; inputs whose
// outputs collide refused as quendle-cli refuses them; and no request to
// any other origin.
//   QUENDLE_CLI=... QUENDLE_CORPUS=... QUENDLE_PAGE=build-web/page \
//   QUENDLE_NODE_MODULES=build-web/node/node_modules node --test web/tests/page.test.mjs
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {copyFileSync, createReadStream, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync} from 'node:fs';
import {createServer} from 'node:http';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import {basename, extname, join, normalize} from 'node:path';
import {after, before, test} from 'node:test';

import {cli, differsBeyondOneLsb} from './native.mjs';

const pageDir = process.env.QUENDLE_PAGE;
const corpus = process.env.QUENDLE_CORPUS;
const require = createRequire(join(process.env.QUENDLE_NODE_MODULES, 'x.js'));
const puppeteer = require('puppeteer-core');
const {unzipSync} = require('fflate');

const work = mkdtempSync(join(tmpdir(), 'quendle-page-'));
const types = {'.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript',
               '.css': 'text/css', '.wasm': 'application/wasm'};
const folder = '/tools/quendle/'; // not the server's root: the page must use relative URLs
let server;
let origin;
let browser;

before(async () => {
    if (!existsSync(join(pageDir, 'index.html'))) throw new Error(`no page in ${pageDir}: run make web first`);
    server = createServer((request, response) => {
        const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
        const file = path.startsWith(folder) ? normalize(join(pageDir, path.slice(folder.length) || 'index.html')) : null;
        if (!file || !file.startsWith(normalize(pageDir)) || !existsSync(file) || !statSync(file).isFile()) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, {'Content-Type': types[extname(file)] ?? 'application/octet-stream'});
        createReadStream(file).pipe(response);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    origin = `http://127.0.0.1:${server.address().port}`;
    browser = await puppeteer.launch({
        executablePath: process.env.QUENDLE_CHROMIUM || '/usr/bin/chromium',
        headless: true,
        args: ['--no-sandbox', '--disable-gpu', '--autoplay-policy=no-user-gesture-required',
               '--no-first-run', '--disable-background-networking', '--disable-component-update',
               '--disable-sync', '--disable-default-apps'],
    });
});

after(async () => {
    await browser?.close();
    server?.close();
    rmSync(work, {recursive: true, force: true});
});

async function openPage() {
    const page = await browser.newPage();
    const requests = [];
    const problems = [];
    page.on('request', (request) => requests.push(request.url()));
    page.on('pageerror', (error) => problems.push(String(error)));
    page.on('console', (message) => message.type() === 'error' && problems.push(`${message.text()} ${message.location()?.url ?? ''}`));
    await page.goto(`${origin}${folder}`, {waitUntil: 'load'});
    await page.waitForSelector('body[data-ready="true"]', {timeout: 30000});
    return {page, requests, problems};
}

const aria = (name) => `::-p-aria(${name})`;

// The file chooser by its accessible name: chromium answers the aria query
// for an <input type=file> with the button inside it, which puppeteer hides.
async function chooser(page, name) {
    for (const input of await page.$$('input[type=file]')) {
        const node = await page.accessibility.snapshot({root: input, interestingOnly: false});
        if (node?.name === name) return input;
    }
    return null;
}

async function convertThrough(page, paths, settings) {
    const input = await chooser(page, 'Add files');
    assert.ok(input, 'no file chooser named "Add files"');
    await input.uploadFile(...paths);
    await page.waitForFunction((n) => document.querySelectorAll('#rows li').length >= n, {}, paths.length);
    await (await page.$(aria('Output format'))).select(settings.to);
    for (const [name, value] of [['Rate', settings.rate], ['VOX rate', settings.inRate],
                                 ['Speech level (dBov)', settings.level]]) {
        if (value === undefined) continue;
        const field = await page.$(aria(name));
        await field.click({clickCount: 3});
        await field.type(String(value));
    }
    if (settings.trim) await (await page.$(aria('Trim silence'))).click();
    if (settings.telephone) await (await page.$(aria('Telephone band'))).click();
    await page.waitForFunction(() => !document.getElementById('convert').disabled);
    await (await page.$(aria('Convert'))).click();
    await page.waitForFunction(() => / converted/.test(document.getElementById('status').textContent),
                               {timeout: 120000});
}

async function downloadZip(page) {
    const folder = mkdtempSync(join(work, 'download-'));
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder});
    await (await page.$(aria('Download all'))).click();
    const zip = join(folder, 'quendle.zip');
    for (let i = 0; i < 200 && !existsSync(zip); ++i) await new Promise((r) => setTimeout(r, 100));
    assert.ok(existsSync(zip), 'no zip was downloaded');
    return unzipSync(new Uint8Array(readFileSync(zip)));
}

test('files added, converted and downloaded as a zip hold what quendle-cli convert writes', async () => {
    const inputs = ['c00.ref-high.vox', 'c05.mulaw.vox', 't00.pcm.vox'].map((n) => join(corpus, n));
    const flac = join(work, 'tone.flac');
    assert.equal(spawnSync('sox', ['-n', '-r', '44100', '-b', '16', flac, 'synth', '1', 'sine', '300-3000',
                                   'vol', '0.4']).status, 0);
    const settings = {to: 'wav', level: -20, trim: true, telephone: true};
    const {page, requests, problems} = await openPage();
    await convertThrough(page, [...inputs, flac], settings);
    const entries = await downloadZip(page);
    assert.deepEqual(Object.keys(entries).sort(),
                     [...inputs, flac].map((p) => basename(p).replace(/\.[^.]+$/, '.wav')).sort());
    for (const file of [...inputs, flac]) {
        const out = join(work, 'native.wav');
        cli(['convert', '-q', '-o', out, '--to', 'wav', '--level', '-20', '--trim', '--telephone', file]);
        const got = entries[basename(file).replace(/\.[^.]+$/, '.wav')];
        // The FLAC file, decoded by the browser at its own 44.1 kHz, is
        // resampled by libsoxr: 16-bit samples within one step.
        if (file === flac) assert.equal(differsBeyondOneLsb(got, new Uint8Array(readFileSync(out))), null);
        else assert.deepEqual(got, new Uint8Array(readFileSync(out)), file);
    }

    // Each VOX row says what the analysis found, as detect says it.
    const found = await page.$$eval('#rows li .found', (rows) => rows.map((r) => r.textContent));
    const line = cli(['detect', inputs[0]]).stdout.trim();
    assert.equal(found[0], `Found: ${line.slice(inputs[0].length + 2)}`);

    // And what convert said of it, as quendle-cli prints it.
    const said = await page.$$eval('#rows li:first-child .said li', (items) => items.map((i) => i.textContent));
    const printed = cli(['convert', '-o', join(work, 'said.wav'), '--to', 'wav', '--level', '-20', '--trim',
                         '--telephone', inputs[0]]).stderr.trim().split('\n');
    assert.deepEqual(said, printed.map((l) => l.replace(`quendle-cli: ${inputs[0]}`, basename(inputs[0]))));

    // Play starts.
    await (await page.$(aria(`Play ${basename(inputs[0])}`))).click();
    await page.waitForFunction(() => document.body.dataset.playing);
    assert.equal(await page.evaluate(() => document.body.dataset.playing), basename(inputs[0]));

    assert.deepEqual(problems, []);
    const elsewhere = requests.filter((url) => !url.startsWith(`${origin}${folder}`) && !/^(blob|data):/.test(url));
    assert.deepEqual(elsewhere, []);
    await page.close();
});

test('offline, a file that fails shows the programs\' text in its row, and the others go on', async () => {
    const bad = join(work, 'broken.wav');
    writeFileSync(bad, Buffer.concat([Buffer.from('RIFF\x24\x00\x00\x00WAVEfmt ', 'latin1'), Buffer.alloc(6)]));
    const good = join(corpus, 'c00.ref-low.vox');
    const {page, problems} = await openPage();
    // Once loaded, the page needs no network.
    await page.setOfflineMode(true);
    await convertThrough(page, [bad, good], {to: 'vox'});
    const native = cli(['convert', '-q', '-o', join(work, 'x.vox'), '--to', 'vox', bad], {check: false});
    assert.notEqual(native.status, 0);
    const text = await page.$eval('#rows li .error', (e) => e.textContent);
    assert.equal(text, native.stderr.trim().replace(/^quendle-cli: /, '').replace(bad, basename(bad)));
    assert.equal(await page.evaluate(() => document.getElementById('status').textContent), '1 of 2 converted, 1 failed');
    assert.ok(await page.$(aria(`Download ${basename(good)}`)));
    assert.deepEqual(problems, []);
    await page.close();
});

test('of two inputs that would give one output, the later fails as quendle-cli refuses it', async () => {
    // x.wav is x.vox's output, and the second x.vox, another file of that
    // name, would write it again.
    const here = mkdtempSync(join(work, 'clash-'));
    const other = mkdtempSync(join(work, 'clash-'));
    copyFileSync(join(corpus, 'c00.ref-high.vox'), join(here, 'x.vox'));
    copyFileSync(join(corpus, 't00.pcm.vox'), join(other, 'x.vox'));
    copyFileSync(join(corpus, 'c05.mulaw.vox'), join(here, 'y.vox'));
    assert.equal(spawnSync('sox', ['-n', '-r', '8000', '-b', '16', join(here, 'x.wav'),
                                   'synth', '0.5', 'sine', '440']).status, 0);
    // quendle-cli over the same names in one folder (a copy, which it
    // writes into), x.vox named twice.
    const copy = mkdtempSync(join(work, 'clash-cli-'));
    for (const name of ['x.vox', 'x.wav', 'y.vox']) copyFileSync(join(here, name), join(copy, name));
    const native = cli(['convert', '-q', '--to', 'wav', 'x.vox', 'x.wav', 'x.vox', 'y.vox'], {cwd: copy, check: false});
    const refused = native.stderr.trim().split('\n').map((line) => line.replace(/^quendle-cli: /, ''));
    assert.equal(refused.length, 2, native.stderr);

    const {page, problems} = await openPage();
    await convertThrough(page, [join(here, 'x.vox'), join(here, 'x.wav'), join(other, 'x.vox'), join(here, 'y.vox')],
                         {to: 'wav'});
    const errors = await page.$$eval('#rows li .error', (all) => all.map((e) => (e.hidden ? null : e.textContent)));
    // Each row's text begins with its file's name; quendle-cli prints them in no fixed order.
    assert.deepEqual([errors[0], errors[3]], [null, null]);
    assert.deepEqual([errors[1], errors[2]].sort(), refused.sort());
    assert.ok(errors[1].startsWith('x.wav: '));
    assert.equal(await page.evaluate(() => document.getElementById('status').textContent), '2 of 4 converted, 2 failed');
    const entries = await downloadZip(page);
    assert.deepEqual(Object.keys(entries).sort(), ['x.wav', 'y.wav']);
    for (const name of ['x', 'y']) {
        const out = join(work, 'clash.wav');
        cli(['convert', '-q', '-o', out, '--to', 'wav', join(here, `${name}.vox`)]);
        assert.deepEqual(entries[`${name}.wav`], new Uint8Array(readFileSync(out)), name);
    }
    assert.deepEqual(problems, []);
    await page.close();
});
