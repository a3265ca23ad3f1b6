// The WebAssembly part against the native library and program, measured in
// the same run (make bench, after make web):
//   - the module's block decoding against the native library's (the Python
//     package's Decoder, over the same C call), target at least 0.6x;
//   - the page's weight, gzipped, everything it loads, target at most 300 KB;
//   - a 60-minute VOX file converted in the page (headless chromium) against
//     quendle-cli convert of the same file, target at most 3x the time.
// Each prints its figure, the baseline and whether the target is met.
import {spawnSync} from 'node:child_process';
import {createReadStream, existsSync, mkdtempSync, readFileSync, rmSync, statSync} from 'node:fs';
import {createServer} from 'node:http';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import {extname, join, normalize} from 'node:path';
import {gzipSync} from 'node:zlib';

const root = new URL('..', import.meta.url).pathname;
const build = process.env.QUENDLE_BUILD ?? join(root, 'build');
const web = process.env.QUENDLE_WEB ?? join(root, 'build-web');
const cli = join(build, 'cli/quendle-cli');
const require = createRequire(join(web, 'node/node_modules/x.js'));
const q = await import(join(web, 'package/quendle.mjs'));
const work = mkdtempSync(join(tmpdir(), 'quendle-bench-web-'));
const results = [];

function run(program, args, options = {}) {
    const result = spawnSync(program, args, {encoding: 'utf8', maxBuffer: 1 << 26, ...options});
    if (result.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${result.stderr}`);
    return result;
}

function best(times) {
    return Math.min(...times);
}

// --- Decoding blocks ---------------------------------------------------------

// 32 KiB of ADPCM speech-like material, cycled, as the native codec bench does.
const speech = join(work, 'speech.wav');
run('sox', ['-n', '-r', '8000', '-b', '16', speech, 'synth', '8.2', 'sine', '200-900', 'sine', '750',
            'pinknoise', 'vol', '0.4', 'tremolo', '3', '60']);
run(cli, ['encode', '-q', '-o', join(work, 'speech.vox'), speech]);
const block = new Uint8Array(readFileSync(join(work, 'speech.vox'))).subarray(0, 32768);
const rounds = 400;

// The native figure before and after the module's, each the best of its
// trials, so that a busy moment of the machine counts against neither.
const nativeScript = `
import sys, time, quendle
block = open(sys.argv[1], 'rb').read()[:32768]
d = quendle.Decoder()
d.decode(block)
times = []
for trial in range(10):
    start = time.perf_counter()
    for i in range(${rounds}):
        d.decode(block)
    times.append(time.perf_counter() - start)
print(${rounds} * len(block) * 2 / min(times))
`;
const nativeDecode = () => Number(run('/usr/bin/python3', ['-c', nativeScript, join(work, 'speech.vox')],
                                      {env: {...process.env, PYTHONPATH: join(build, 'python')}}).stdout);
const nativeBefore = nativeDecode();
const decoder = new q.Decoder();
await decoder.decode(block); // the module loaded and warm
const moduleTimes = [];
for (let trial = 0; trial < 10; ++trial) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < rounds; ++i) await decoder.decode(block);
    moduleTimes.push(Number(process.hrtime.bigint() - start) / 1e9);
}
await decoder.close();
const moduleRate = (rounds * block.length * 2) / best(moduleTimes);

const nativeRate = Math.max(nativeBefore, nativeDecode());
results.push({what: 'module decode, 32 KiB blocks (samples/s) vs native library', value: moduleRate,
              baseline: nativeRate, ratio: moduleRate / nativeRate, target: '>= 0.6', met: moduleRate / nativeRate >= 0.6});

// --- The page ------------------------------------------------------------------

const puppeteer = require('puppeteer-core');
const pageDir = join(web, 'page');
const types = {'.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript',
               '.css': 'text/css', '.wasm': 'application/wasm', '.svg': 'image/svg+xml'};
const server = createServer((request, response) => {
    const file = normalize(join(pageDir, decodeURIComponent(new URL(request.url, 'http://x').pathname)));
    const path = file.endsWith('/') ? join(file, 'index.html') : file;
    if (!path.startsWith(normalize(pageDir)) || !existsSync(path) || !statSync(path).isFile()) {
        response.writeHead(404).end();
        return;
    }
    response.writeHead(200, {'Content-Type': types[extname(path)] ?? 'application/octet-stream'});
    createReadStream(path).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await puppeteer.launch({
    executablePath: process.env.QUENDLE_CHROMIUM || '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
    protocolTimeout: 600000,
});
try {
    const page = await browser.newPage();
    const loaded = new Set();
    page.on('request', (request) => loaded.add(new URL(request.url()).pathname));
    await page.goto(`${origin}/`, {waitUntil: 'networkidle0'});
    await page.waitForSelector('body[data-ready="true"]');
    let gzipped = 0;
    for (const path of loaded) {
        const file = join(pageDir, path === '/' ? 'index.html' : path);
        gzipped += gzipSync(readFileSync(file), {level: 9}).length;
    }
    results.push({what: `page weight, ${loaded.size} files, gzipped (bytes)`, value: gzipped,
                  baseline: 32e6, ratio: gzipped / 32e6, target: '<= 300000', met: gzipped <= 300000,
                  note: 'baseline: @ffmpeg/core 0.12.10, 32 MB'});

    // A 60-minute VOX file: an hour of noise shaped like speech, encoded.
    const hourWav = join(work, 'hour.wav');
    const hour = join(work, 'hour.vox');
    run('sox', ['-n', '-r', '8000', '-b', '16', hourWav, 'synth', '3600', 'pinknoise', 'vol', '0.3',
                'tremolo', '2', '80']);
    run(cli, ['encode', '-q', '-o', hour, hourWav]);
    rmSync(hourWav);

    const nativeTimes = [];
    for (let trial = 0; trial < 3; ++trial) {
        const start = process.hrtime.bigint();
        run(cli, ['convert', '-q', '--to', 'wav', '-o', join(work, 'hour.wav'), hour]);
        nativeTimes.push(Number(process.hrtime.bigint() - start) / 1e9);
    }

    const pageTimes = [];
    for (let trial = 0; trial < 2; ++trial) {
        const tab = await browser.newPage();
        await tab.goto(`${origin}/`, {waitUntil: 'load'});
        await tab.waitForSelector('body[data-ready="true"]');
        await (await tab.$('#files')).uploadFile(hour);
        await tab.waitForFunction(() => !document.getElementById('convert').disabled, {timeout: 120000});
        const start = process.hrtime.bigint();
        await tab.click('#convert');
        await tab.waitForFunction(() => / converted/.test(document.getElementById('status').textContent),
                                  {timeout: 600000, polling: 50});
        pageTimes.push(Number(process.hrtime.bigint() - start) / 1e9);
        const status = await tab.$eval('#status', (e) => e.textContent);
        if (status !== '1 of 1 converted') throw new Error(`the page said: ${status}`);
        await tab.close();
    }
    const ratio = best(pageTimes) / best(nativeTimes);
    results.push({what: '60-minute VOX to wav in the page (s) vs quendle-cli convert', value: best(pageTimes),
                  baseline: best(nativeTimes), ratio, target: '<= 3', met: ratio <= 3});
} finally {
    await browser.close();
    server.close();
    rmSync(work, {recursive: true, force: true});
}

console.log(`\n${'the WebAssembly part (same run)'.padEnd(62)} ${'value'.padStart(12)} ${'baseline'.padStart(12)} ${'ratio'.padStart(8)}  target`);
for (const r of results) {
    const figure = (x) => (x >= 1000 ? x.toExponential(3) : x.toFixed(3)).padStart(12);
    console.log(`${r.what.padEnd(62)} ${figure(r.value)} ${figure(r.baseline)} ${r.ratio.toFixed(3).padStart(8)}  ${r.target} ${r.met ? 'met' : 'MISSED'}${r.note ? `  (${r.note})` : ''}`);
}
process.exitCode = results.every((r) => r.met) ? 0 : 1;
