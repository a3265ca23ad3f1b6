// What the web tests share: the native program, and reading a WAVE file's
// layout to compare samples.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';

const program = process.env.QUENDLE_CLI;

/** Runs quendle-cli (in cwd, where given); unless check is false, it must succeed. */
export function cli(args, {check = true, cwd} = {}) {
    const run = spawnSync(program, args, {cwd, encoding: 'utf8', maxBuffer: 1 << 28});
    if (check) assert.equal(run.status, 0, `quendle-cli ${args.join(' ')}: ${run.stderr}`);
    return run;
}

/** The rate, format and data of a WAVE file; samples for 16-bit PCM. */
export function wave(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const tag = (at) => String.fromCharCode(...bytes.subarray(at, at + 4));
    assert.equal(tag(0), 'RIFF');
    let format = null;
    for (let at = 12; at + 8 <= bytes.length;) {
        const size = view.getUint32(at + 4, true);
        if (tag(at) === 'fmt ') {
            format = {tag: view.getUint16(at + 8, true), channels: view.getUint16(at + 10, true),
                      rate: view.getUint32(at + 12, true), bits: view.getUint16(at + 22, true)};
        } else if (tag(at) === 'data') {
            const data = bytes.subarray(at + 8, at + 8 + size);
            const samples = format.bits === 16 && format.tag === 1
                ? new Int16Array(data.slice().buffer) : null;
            return {...format, headerBytes: at + 8, data, samples};
        }
        at += 8 + size + (size & 1);
    }
    throw new Error('no data chunk');
}

/** null when two 16-bit WAVE files differ only by samples one step apart, else how they differ. */
export function differsBeyondOneLsb(got, expected) {
    const a = wave(got);
    const b = wave(expected);
    if (a.headerBytes !== b.headerBytes || a.data.length !== b.data.length) return 'the layouts differ';
    if (!a.samples) return 'not 16-bit PCM';
    for (let i = 0; i < a.samples.length; ++i) {
        if (Math.abs(a.samples[i] - b.samples[i]) > 1) return `sample ${i}: ${a.samples[i]}, not ${b.samples[i]}`;
    }
    return null;
}
