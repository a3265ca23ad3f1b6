// The page's work, off its main thread: the library (quendle.mjs) reads,
// analyses and converts; fflate makes the zip. Each message asks one thing
// and gets one answer with the same id.
import * as quendle from './quendle.mjs';
import {zipSync} from './fflate.mjs';

const outputs = new Map(); // output name -> bytes, for "Download all"

function failure(error) {
    return {code: error.code ?? 0, message: error.message || String(error)};
}

// Samples to show and play: the same conversion into 16-bit WAVE, whatever
// the output format, read back as floats.
async function preview(bytes, options) {
    const wav = options.to === 'wav' ? bytes : await quendle.convert(bytes, {...options, to: 'wav'});
    const view = new DataView(wav.buffer, wav.byteOffset, wav.byteLength);
    // convert writes wav as a plain 44-byte header (RIFF, fmt, data) and
    // 16-bit mono samples.
    const rate = view.getUint32(24, true);
    const count = Math.floor((wav.length - 44) / 2);
    const samples = new Float32Array(count);
    for (let i = 0; i < count; ++i) samples[i] = view.getInt16(44 + 2 * i, true) / 32768;
    return {rate, samples};
}

const handlers = {
    async formats() {
        return {formats: await quendle.formats()};
    },
    async analyse({bytes}) {
        try {
            return {found: await quendle.describe(bytes)};
        } catch (error) {
            return {found: null, error: failure(error)};
        }
    },
    // The batch as quendle-cli plans one: which inputs it would not convert.
    async plan({names, to}) {
        return {planned: await quendle.plan(names, {to})};
    },
    // name: the file's own, for the output's; libraryName: what convert is told.
    async convert({name, libraryName, bytes, options}) {
        const outputName = await quendle.outputName(name, options.to);
        const {bytes: output, notes, warnings} = await quendle.convertReport(bytes, {...options, name: libraryName});
        outputs.set(outputName, output);
        const shown = await preview(options.to === 'wav' ? output : bytes, {...options, name: libraryName});
        return {outputName, output, shown, notes, warnings};
    },
    forget() {
        outputs.clear();
        return {};
    },
    zip() {
        const files = {};
        for (const [name, bytes] of outputs) files[name] = [bytes, {level: 0}];
        return {zip: zipSync(files)};
    },
};

self.onmessage = async ({data}) => {
    const {id, type} = data;
    try {
        const answer = await handlers[type](data);
        const transfer = [answer.zip?.buffer, answer.shown?.samples.buffer].filter(Boolean);
        self.postMessage({id, ok: true, ...answer}, transfer);
    } catch (error) {
        self.postMessage({id, ok: false, error: failure(error)});
    }
};
