// The npm package in node against the native programs: the same bytes for
// the same input and options, and a result or a QuendleError for any bytes.
//   QUENDLE_CLI=build/cli/quendle-cli QUENDLE_CORPUS=build/tests/corpus \
//   QUENDLE_PACKAGE=build-web/package node --test web/tests/module.test.mjs
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {createRequire} from 'node:module';
import {existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {basename, join} from 'node:path';
import {after, describe, test} from 'node:test';

import {cli, differsBeyondOneLsb, wave} from './native.mjs';

const packageDir = process.env.QUENDLE_PACKAGE;
const corpus = process.env.QUENDLE_CORPUS;
const fuzzCorpus = process.env.QUENDLE_FUZZ_CORPUS;
if (!existsSync(join(packageDir, 'quendle.mjs'))) throw new Error(`no package in ${packageDir}: run make web first`);
const q = await import(join(packageDir, 'quendle.mjs'));
const work = mkdtempSync(join(tmpdir(), 'quendle-web-'));
after(() => rmSync(work, {recursive: true, force: true}));

// A speech clip at each rate, a tone and noise, in every kind the corpus holds.
const clips = ['c00', 'c05', 't00', 't02'];
const voxFiles = readdirSync(corpus)
    .filter((name) => clips.some((clip) => name.startsWith(`${clip}.`)) && name.endsWith('.vox'))
    .filter((name) => !/8bit-p(10|15|20|3)/.test(name))
    .map((name) => join(corpus, name));

// WAVE inputs of several layouts and rates, made by sox.
function sox(name, args) {
    const path = join(work, name);
    const effects = args.indexOf('synth');
    const run = spawnSync('sox', [...args.slice(0, effects), path, ...args.slice(effects)], {encoding: 'utf8'});
    assert.equal(run.status, 0, run.stderr);
    return path;
}
const waveFiles = [
    sox('float-16k-stereo.wav', ['-n', '-r', '16000', '-c', '2', '-e', 'floating-point', '-b', '32',
                                 'synth', '1.5', 'sine', '300-3000', 'sine', '440', 'vol', '0.5']),
    sox('pcm24-44k.wav', ['-n', '-r', '44100', '-b', '24', 'synth', '1', 'pinknoise', 'vol', '0.2']),
    sox('pcm16-8k.wav', ['-n', '-r', '8000', '-b', '16', 'synth', '2', 'sine', '200-2000', 'vol', '0.3',
                         'pad', '0.5', '0.7']),
    sox('ulaw-8k.wav', ['-n', '-r', '8000', '-e', 'u-law', 'synth', '1', 'sine', '1000', 'vol', '0.4']),
    sox('pcm8-6k.wav', ['-n', '-r', '6000', '-b', '8', 'synth', '1', 'square', '500', 'vol', '0.3']),
];

const read = (path) => new Uint8Array(readFileSync(path));

test('detect gives the object of detect --json', async () => {
    const lines = cli(['detect', '--json', ...voxFiles]).stdout.trim().split('\n');
    assert.equal(lines.length, voxFiles.length);
    for (const [i, line] of lines.entries()) {
        const {file, ...expected} = JSON.parse(line);
        assert.deepEqual(await q.detect(read(voxFiles[i])), expected, file);
    }
});

test('describe gives the sentence of detect', async () => {
    for (const file of voxFiles.slice(0, 6)) {
        const line = cli(['detect', file]).stdout.trim();
        assert.equal(await q.describe(read(file)), line.slice(file.length + 2));
    }
});

const readings = [
    {kind: 'adpcm', order: 'high', arith: 'reference'},
    {kind: 'adpcm', order: 'high', arith: 'product'},
    {kind: 'adpcm', order: 'low', arith: 'reference'},
    {kind: 'adpcm', order: 'low', arith: 'product'},
    {kind: 'adpcm', order: 'auto', arith: 'auto'},
    {kind: 'pcm'},
    {kind: 'mulaw'},
    {kind: 'alaw'},
    {kind: 'auto', order: 'auto', arith: 'auto'},
    {},
];

describe('decode writes the bytes of quendle-cli decode', () => {
    for (const reading of readings) {
        for (const bits of [8, 16]) {
            const options = {...reading, bits, ...(reading.kind === 'pcm' ? {rate: 6000} : {})};
            test(JSON.stringify(options), async () => {
                const out = join(work, `decode-${Object.values(options).join('-')}`);
                const args = Object.entries(options).flatMap(([k, v]) => [`--${k}`, String(v)]);
                cli(['decode', '-q', '-j', '4', '--out-dir', out, ...args, ...voxFiles]);
                for (const file of voxFiles) {
                    const expected = read(join(out, basename(file).replace(/\.vox$/, '.wav')));
                    assert.deepEqual(await q.decode(read(file), options), expected, file);
                }
            });
        }
    }
});

describe('encode writes the bytes of quendle-cli encode', () => {
    for (const options of [{}, {arith: 'product'}, {rate: 8000}, {rate: 6000, arith: 'product'}]) {
        test(JSON.stringify(options), async () => {
            const out = join(work, `encode-${Object.values(options).join('-')}`);
            const args = Object.entries(options).flatMap(([k, v]) => [`--${k}`, String(v)]);
            cli(['encode', '-q', '--out-dir', out, ...args, ...waveFiles]);
            for (const file of waveFiles) {
                const expected = read(join(out, basename(file).replace(/\.wav$/, '.vox')));
                const got = await q.encode(read(file), options);
                // A rate change runs through libsoxr, built here without
                // its SIMD engine: its samples may differ by one step, and
                // ADPCM carries that on. The lengths stay.
                const resampled = options.rate && wave(read(file)).rate !== options.rate;
                if (resampled) assert.equal(got.length, expected.length, file);
                else assert.deepEqual(got, expected, file);
            }
        });
    }
});

describe('convert writes the bytes of quendle-cli convert', async () => {
    const formats = await q.formats();
    const changes = [{}, {level: -20}, {trim: true}, {telephone: true},
                     {level: -26, trim: true, pad: 50, telephone: true}, {trim: true, pad: 0}];
    const inputs = [join(corpus, 'c00.ref-high.vox'), join(corpus, 'c05.mulaw.vox'), waveFiles[0], waveFiles[2]];
    for (const to of formats) {
        for (const change of changes) {
            for (const rate of [undefined, 11025]) {
                const options = {to, ...change, ...(rate ? {rate} : {})};
                test(JSON.stringify(options), async () => {
                    for (const file of inputs) {
                        const vox = file.endsWith('.vox');
                        const opts = {...options, name: basename(file), ...(vox && file.includes('c05') ? {inRate: 6000} : {})};
                        const out = join(work, `convert.out`);
                        const args = ['convert', '-q', '-o', out, '--to', to];
                        if (opts.rate) args.push('--rate', String(opts.rate));
                        if (opts.inRate) args.push('--in-rate', String(opts.inRate));
                        if (opts.level !== undefined) args.push('--level', String(opts.level));
                        if (opts.trim) args.push('--trim');
                        if (opts.pad !== undefined) args.push('--pad', String(opts.pad));
                        if (opts.telephone) args.push('--telephone');
                        cli([...args, file]);
                        const expected = read(out);
                        const got = await q.convert(read(file), opts);
                        const inRate = vox ? opts.inRate ?? 8000 : wave(read(file)).rate;
                        const outRate = opts.rate ?? (vox ? inRate : 8000);
                        if (inRate === outRate) {
                            assert.deepEqual(got, expected, file);
                        } else if (to === 'wav') {
                            const problem = differsBeyondOneLsb(got, expected);
                            assert.equal(problem, null, `${file}: ${problem}`);
                        } else {
                            assert.equal(got.length, expected.length, file);
                        }
                    }
                });
            }
        }
    }
});

test('convertReport says what quendle-cli convert prints for the file', async () => {
    const silent = sox('silent.wav', ['-n', '-r', '8000', '-b', '16', 'synth', '1', 'sine', '0', 'vol', '0']);
    for (const [file, options] of [[join(corpus, 'c00.ref-high.vox'), {to: 'wav'}],
                                   [join(corpus, 'c05.dith.vox'), {to: 'vox', level: -20}],
                                   [silent, {to: 'vox', level: -20}]]) {
        const args = ['convert', '-o', join(work, 'said.out'), '--to', options.to];
        if (options.level !== undefined) args.push('--level', String(options.level));
        const native = cli([...args, file]);
        const lines = native.stderr.trim().split('\n').filter(Boolean).map((l) => l.replace(`quendle-cli: ${file}: `, ''));
        const report = await q.convertReport(read(file), {...options, name: basename(file)});
        assert.deepEqual([...report.notes, ...report.warnings.map((w) => `warning: ${w}`)], lines, file);
        assert.deepEqual(report.bytes, read(join(work, 'said.out')));
        assert.equal(report.input, file.endsWith('.vox') ? 'vox' : 'wave');
    }
});

test('a conversion longer than convert keeps in memory gives the same bytes', async () => {
    // Past 2^20 samples convert spools them to a temporary file (here in the
    // module's memory file system).
    const wav = sox('long.wav', ['-n', '-r', '8000', '-b', '16', 'synth', '200', 'pinknoise', 'vol', '0.3',
                                 'tremolo', '2', '80']);
    const vox = join(work, 'long.vox');
    cli(['encode', '-q', '-o', vox, wav]);
    const out = join(work, 'long.out.wav');
    cli(['convert', '-q', '-o', out, '--to', 'wav', '--level', '-26', '--trim', vox]);
    assert.deepEqual(await q.convert(read(vox), {to: 'wav', level: -26, trim: true, name: 'long.vox'}), read(out));
});

test('Decoder and Encoder in pieces of any size give what one call gives', async () => {
    const vox = read(join(corpus, 'c00.ref-low.vox'));
    const whole = await new q.Decoder({order: 'low'}).decode(vox);
    const decoder = new q.Decoder({order: 'low'});
    const pieces = [];
    for (let at = 0, size = 0; at < vox.length; at += size, size = (size * 7 + 3) % 41) {
        pieces.push(decoder.decode(vox.subarray(at, at + size))); // not awaited: order kept
    }
    const joined = Int16Array.from((await Promise.all(pieces)).flatMap((p) => [...p]));
    await decoder.close();
    assert.deepEqual(joined, whole);

    // Samples of a 16-bit WAVE file, encoded in pieces: encode's bytes.
    const file = waveFiles[2];
    const {samples} = wave(read(file));
    const encoder = new q.Encoder();
    const parts = [];
    for (let at = 0, size = 1; at < samples.length; at += size, size = (size * 5 + 1) % 37)
        parts.push(...await encoder.encode(samples.subarray(at, at + size)));
    await encoder.flush();
    const out = join(work, 'stream.vox');
    cli(['encode', '-q', '-o', out, file]);
    assert.deepEqual(Uint8Array.from(parts), read(out));
});

test('Decoder and Encoder refuse names they do not know, as a QuendleError', async () => {
    await assert.rejects(new q.Decoder({kind: 'gsm'}).decode(new Uint8Array(4)), {name: 'QuendleError', code: 212});
    await assert.rejects(new q.Encoder({arith: 'x'}).encode(new Int16Array(4)), {name: 'QuendleError', code: 212});
    await assert.rejects(new q.Decoder().decode('text'), TypeError);
    const closed = new q.Decoder();
    await closed.close();
    await assert.rejects(closed.decode(new Uint8Array(1)), {name: 'QuendleError'});
});

// Bytes no function should trip on.
function riff(dataBytes, claimed) {
    const b = new Uint8Array(44 + dataBytes);
    const v = new DataView(b.buffer);
    b.set([...'RIFF'].map((c) => c.charCodeAt(0)), 0);
    v.setUint32(4, claimed ?? 36 + dataBytes, true);
    b.set([...'WAVEfmt '].map((c) => c.charCodeAt(0)), 8);
    v.setUint32(16, 16, true);
    v.setUint16(20, 1, true);
    v.setUint16(22, 1, true);
    v.setUint32(24, 8000, true);
    v.setUint32(28, 16000, true);
    v.setUint16(32, 2, true);
    v.setUint16(34, 16, true);
    b.set([...'data'].map((c) => c.charCodeAt(0)), 36);
    v.setUint32(40, claimed ?? dataBytes, true);
    for (let i = 44; i < b.length; ++i) b[i] = (i * 37) & 0xff;
    return b;
}
let seed = 12345;
const random = (n) => Uint8Array.from({length: n}, () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24);
const hostile = {
    'empty': new Uint8Array(0),
    'one byte': new Uint8Array([0x52]),
    'a truncated WAVE file': riff(1000).subarray(0, 30),
    'a WAVE file cut inside its data': riff(1000).subarray(0, 500),
    'a RIFF header claiming 4 GiB': riff(64, 0xffffffff),
    'random bytes': random(5000),
    'random bytes after RIFF': Uint8Array.from([...riff(0).subarray(0, 12), ...random(300)]),
};
const calls = {
    detect: (b) => q.detect(b),
    describe: (b) => q.describe(b),
    decode: (b) => q.decode(b, {kind: 'auto', order: 'auto', arith: 'auto'}),
    encode: (b) => q.encode(b, {rate: 6000}),
    convert: (b) => q.convert(b, {to: 'wav', level: -20, trim: true, name: 'x.wav'}),
    stream: async (b) => new q.Decoder().decode(b),
};

async function outcome(promise) {
    try {
        return {bytes: await promise};
    } catch (error) {
        assert.equal(error.name, 'QuendleError', String(error && error.stack));
        assert.equal(typeof error.code, 'number');
        assert.ok(error.message.length > 0);
        return {code: error.code, message: error.message};
    }
}

test('plan refuses what quendle-cli convert refuses of a batch of the same names', async () => {
    const folder = mkdtempSync(join(work, 'batch-'));
    const names = ['x.vox', 'x.wav', 'x.vox', 'y.vox', 'y.VOX'];
    for (const name of new Set(names)) writeFileSync(join(folder, name), random(2000));
    const refused = cli(['convert', '-q', '--to', 'wav', ...names], {cwd: folder, check: false})
        .stderr.split('\n').map((line) => line.replace(/^quendle-cli: /, ''))
        .filter((line) => line.includes(': not converted: ')).sort();
    assert.equal(refused.length, 3);
    const planned = await q.plan(names, {to: 'wav'});
    assert.deepEqual(planned.map(({output}) => output), ['x.wav', 'x.wav', 'x.wav', 'y.wav', 'y.wav']);
    assert.deepEqual(planned.filter(({refusal}) => refusal).map(({input, refusal}) => `${input}: ${refusal}`).sort(), refused);
    assert.equal(planned[0].refusal, null);
    assert.deepEqual(await q.plan([], {to: 'wav'}), []);
    await assert.rejects(q.plan(names, {to: 'mp3'}), {name: 'QuendleError', code: 212, message: 'Invalid argument'});
    await assert.rejects(q.plan('x.vox', {to: 'wav'}), TypeError);
});

test('a failure tells its own call, whatever failed before it', async () => {
    // A refusal with more to say than its code's text, then calls that fail
    // with the same code and less, or succeed.
    const noise = random(5000);
    const strict = () => q.convert(noise, {to: 'wav', strict: true, name: 'noise.vox'});
    const noiseFile = join(work, 'noise.vox');
    writeFileSync(noiseFile, noise);
    const native = cli(['convert', '--strict', '--to', 'wav', '-o', join(work, 'noise.wav'), noiseFile], {check: false});
    await assert.rejects(strict(), (error) =>
        `${noiseFile}: ${error.message}` === native.stderr.trim().replace(/^quendle-cli: /, ''));
    for (const after of [() => q.detect(riff(1000)), () => q.describe(riff(1000)),
                         () => q.decode(riff(1000), {kind: 'auto'})]) {
        await assert.rejects(strict(), {code: 200});
        await assert.rejects(after(), {name: 'QuendleError', code: 200, message: 'Input file is not a dialogic kind VOX'});
    }
});

describe('hostile bytes give a result or a QuendleError, as the programs do', () => {
    for (const [name, bytes] of Object.entries(hostile)) {
        test(name, async () => {
            for (const [call, fn] of Object.entries(calls)) await outcome(fn(bytes));
            // The same outcome as the native programs, and the same text.
            const file = join(work, 'hostile.in');
            writeFileSync(file, bytes);
            for (const [command, run, args] of [
                ['decode', calls.decode, ['--kind', 'auto', '--order', 'auto', '--arith', 'auto']],
                ['encode', calls.encode, ['--rate', '6000']],
            ]) {
                const out = join(work, 'hostile.out');
                rmSync(out, {force: true});
                const native = cli([command, '-q', '-o', out, ...args, file], {check: false});
                const got = await outcome(run(bytes));
                if (native.status === 0) assert.deepEqual(got.bytes, read(out), `${command} ${name}`);
                else assert.equal(`${file}: ${got.message}`, native.stderr.trim().replace(/^quendle-cli: /, ''), `${command} ${name}`);
            }
            const detected = cli(['detect', '--json', file], {check: false});
            const got = await outcome(q.detect(bytes));
            if (detected.status === 0) {
                const {file: _, ...expected} = JSON.parse(detected.stdout);
                assert.deepEqual(got.bytes, expected, `detect ${name}`);
            } else {
                assert.equal(`${file}: ${got.message}`, detected.stderr.trim().replace(/^quendle-cli: /, ''), `detect ${name}`);
            }
            // And the module still works.
            assert.equal((await q.detect(read(voxFiles[0]))).kind !== undefined, true);
        });
    }
});

test('the libFuzzer corpus replays through the module', {skip: !fuzzCorpus && 'QUENDLE_FUZZ_CORPUS not set'}, async () => {
    let count = 0;
    for (const target of readdirSync(fuzzCorpus)) {
        for (const name of readdirSync(join(fuzzCorpus, target))) {
            const bytes = read(join(fuzzCorpus, target, name));
            for (const fn of Object.values(calls)) await outcome(fn(bytes));
            ++count;
        }
    }
    assert.ok(count > 0);
    assert.equal((await q.detect(read(voxFiles[0]))).kind !== undefined, true);
});

test('the npm package holds both entries, the declarations and the module', () => {
    const {version} = JSON.parse(readFileSync(join(packageDir, 'package.json'), 'utf8'));
    const tarball = join(packageDir, '..', `quendle-${version}.tgz`);
    const listed = spawnSync('tar', ['-tzf', tarball], {encoding: 'utf8'}).stdout.trim().split('\n').sort();
    assert.deepEqual(listed, ['LICENSE', 'README.md', 'package.json', 'quendle-core.wasm', 'quendle.cjs',
                              'quendle.d.cts', 'quendle.d.ts', 'quendle.mjs'].map((f) => `package/${f}`).sort());
});

test('the CommonJS entry gives the same functions', async () => {
    const require = createRequire(import.meta.url);
    const cjs = require(join(packageDir, 'quendle.cjs'));
    const vox = read(voxFiles[0]);
    assert.deepEqual(await cjs.decode(vox), await q.decode(vox));
    assert.ok(new cjs.QuendleError(1, 'x') instanceof Error);
    assert.ok(existsSync(join(packageDir, 'quendle.d.ts')));
});
