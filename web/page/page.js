// The page: files in, a row each, settings as quendle-cli convert takes
// them, the work in worker.js. Compressed audio is decoded here by the
// browser (workers have no decoder), at the file's own rate, and handed to
// the library as a WAVE file of 32-bit floats.
const $ = (id) => document.getElementById(id);
const worker = new Worker(new URL('./worker.js', import.meta.url), {type: 'module'});
const waiting = new Map();
let nextId = 1;

function ask(type, fields = {}, transfer = []) {
    const id = nextId++;
    return new Promise((resolve, reject) => {
        waiting.set(id, {resolve, reject});
        worker.postMessage({id, type, ...fields}, transfer);
    });
}
worker.onmessage = ({data}) => {
    const pending = waiting.get(data.id);
    waiting.delete(data.id);
    if (data.ok) pending.resolve(data);
    else pending.reject(Object.assign(new Error(data.error.message), {code: data.error.code}));
};
worker.onerror = (event) => {
    event.preventDefault();
    for (const pending of waiting.values()) pending.reject(new Error(`the worker stopped: ${event.message}`));
    waiting.clear();
};

const files = []; // {file, row, bytes}
let audio = null;
let playing = null;

// --- Reading a file ---------------------------------------------------------

const text = (bytes, at, n) => String.fromCharCode(...bytes.subarray(at, at + n));

// The sample rate a compressed file's header gives, so that the browser
// decodes at that rate and the only rate change is the library's. null
// where the header tells none that is known here.
function headerRate(b) {
    if (text(b, 0, 4) === 'fLaC') return (b[18] << 12) | (b[19] << 4) | (b[20] >> 4);
    if (text(b, 0, 4) === 'OggS') {
        const at = 28; // the first page's first packet, after a one-segment table
        if (text(b, at + 1, 6) === 'vorbis') return new DataView(b.buffer, b.byteOffset).getUint32(at + 12, true);
        if (text(b, at, 8) === 'OpusHead') return 48000; // Opus decodes at 48 kHz
        if (text(b, at + 1, 4) === 'FLAC') return (b[at + 27] << 12) | (b[at + 28] << 4) | (b[at + 29] >> 4);
        return null;
    }
    // MP3: past an ID3v2 tag, the first frame header's version and rate index.
    let at = 0;
    if (text(b, 0, 3) === 'ID3') at = 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]);
    for (const end = Math.min(b.length - 4, at + 65536); at < end; ++at) {
        if (b[at] !== 0xff || (b[at + 1] & 0xe0) !== 0xe0) continue;
        const version = (b[at + 1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        const index = (b[at + 2] >> 2) & 3;
        if (version === 1 || index === 3) continue;
        return [44100, 48000, 32000][index] / (version === 3 ? 1 : version === 2 ? 2 : 4);
    }
    return null;
}

// Samples of any channels as a WAVE file of 32-bit floats.
function floatWave(buffer) {
    const channels = buffer.numberOfChannels;
    const frames = buffer.length;
    const out = new ArrayBuffer(44 + frames * channels * 4);
    const v = new DataView(out);
    const tag = (at, s) => [...s].forEach((c, i) => v.setUint8(at + i, c.charCodeAt(0)));
    tag(0, 'RIFF'); v.setUint32(4, 36 + frames * channels * 4, true); tag(8, 'WAVEfmt ');
    v.setUint32(16, 16, true); v.setUint16(20, 3, true); v.setUint16(22, channels, true);
    v.setUint32(24, buffer.sampleRate, true); v.setUint32(28, buffer.sampleRate * channels * 4, true);
    v.setUint16(32, channels * 4, true); v.setUint16(34, 32, true);
    tag(36, 'data'); v.setUint32(40, frames * channels * 4, true);
    const samples = new Float32Array(out, 44);
    for (let c = 0; c < channels; ++c) {
        const data = buffer.getChannelData(c);
        for (let f = 0; f < frames; ++f) samples[f * channels + c] = data[f];
    }
    return new Uint8Array(out);
}

// What the library reads itself: WAVE, and anything the browser cannot
// decode (which is how VOX data, having no header, looks to it).
async function libraryBytes(bytes) {
    if (text(bytes, 0, 4) === 'RIFF') return {bytes, vox: false};
    const rate = headerRate(bytes);
    if (rate) {
        try {
            const context = new OfflineAudioContext(1, 1, rate);
            const buffer = await context.decodeAudioData(bytes.slice().buffer);
            return {bytes: floatWave(buffer), vox: false, decoded: true};
        } catch {
            // not audio the browser reads: left to the library
        }
    }
    return {bytes, vox: true};
}

// --- Rows -------------------------------------------------------------------

function element(tag, props = {}, ...children) {
    const e = Object.assign(document.createElement(tag), props);
    for (const [k, v] of Object.entries(props.attrs || {})) e.setAttribute(k, v);
    e.append(...children);
    return e;
}

function addRow(file) {
    const entry = {file};
    entry.found = element('p', {className: 'found'});
    entry.said = element('ul', {className: 'said'});
    entry.error = element('p', {className: 'error', attrs: {role: 'alert'}});
    entry.error.hidden = true;
    entry.canvas = element('canvas', {attrs: {role: 'img', 'aria-label': `Waveform of ${file.name}`}});
    entry.canvas.hidden = true; // until there is an output to draw
    entry.play = element('button', {type: 'button', className: 'quiet', textContent: 'Play',
                                   disabled: true, attrs: {'aria-label': `Play ${file.name}`}});
    entry.download = element('a', {className: 'button', textContent: 'Download',
                                   attrs: {'aria-label': `Download ${file.name}`, 'aria-disabled': 'true'}});
    entry.download.hidden = true;
    entry.row = element('li', {className: 'row'},
                        element('span', {className: 'name', textContent: file.name}),
                        element('div', {className: 'actions'}, entry.play, entry.download),
                        entry.found, entry.canvas, entry.said, entry.error);
    entry.play.addEventListener('click', () => play(entry));
    $('rows').append(entry.row);
    files.push(entry);
    return entry;
}

function showError(entry, error) {
    entry.error.textContent = `${entry.file.name}: ${error.message}`;
    entry.error.hidden = false;
}

function draw(canvas, samples) {
    const width = (canvas.width = canvas.clientWidth * devicePixelRatio || 600);
    const height = (canvas.height = canvas.clientHeight * devicePixelRatio || 64);
    const g = canvas.getContext('2d');
    g.clearRect(0, 0, width, height);
    g.fillStyle = getComputedStyle(document.documentElement).getPropertyValue('--accent') || '#2f6db5';
    const step = samples.length / width;
    for (let x = 0; x < width; ++x) {
        let low = 0;
        let high = 0;
        for (let i = Math.floor(x * step), end = Math.floor((x + 1) * step); i < end; ++i) {
            if (samples[i] < low) low = samples[i];
            if (samples[i] > high) high = samples[i];
        }
        const top = (1 - high) * height / 2;
        g.fillRect(x, top, 1, Math.max(1, (high - low) * height / 2));
    }
}

function play(entry) {
    if (!entry.shown) return;
    audio ??= new AudioContext();
    if (playing) playing.source.stop();
    const buffer = audio.createBuffer(1, Math.max(entry.shown.samples.length, 1), entry.shown.rate);
    buffer.copyToChannel(entry.shown.samples, 0);
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(audio.destination);
    playing = {source, entry};
    entry.play.setAttribute('aria-pressed', 'true');
    document.body.dataset.playing = entry.file.name;
    source.onended = () => {
        entry.play.setAttribute('aria-pressed', 'false');
        if (document.body.dataset.playing === entry.file.name) delete document.body.dataset.playing;
        if (playing?.source === source) playing = null;
    };
    audio.resume();
    source.start();
}

// --- Settings and the batch -------------------------------------------------

function settings() {
    const number = (id) => ($(id).value.trim() === '' ? undefined : Number($(id).value));
    return {
        to: $('format').value,
        rate: number('rate'),
        inRate: number('in-rate'),
        level: number('level'),
        trim: $('trim').checked,
        telephone: $('telephone').checked,
    };
}

async function add(list) {
    for (const file of list) {
        const entry = addRow(file);
        try {
            entry.bytes = new Uint8Array(await file.arrayBuffer());
            entry.input = await libraryBytes(entry.bytes);
            if (entry.input.vox) {
                const {found, error} = await ask('analyse', {bytes: entry.bytes});
                entry.found.textContent = found ? `Found: ${found}` : error.message;
            } else {
                entry.found.textContent = entry.input.decoded ? 'Audio, decoded by the browser' : 'WAVE';
            }
        } catch (error) {
            showError(entry, error);
        }
    }
    $('convert').disabled = files.length === 0;
}

async function convertAll(event) {
    event.preventDefault();
    const options = settings();
    const todo = files.filter((entry) => entry.input);
    $('convert').disabled = true;
    $('download-all').disabled = true;
    $('progress').hidden = false;
    $('progress').max = todo.length;
    // One file: the library tells no progress inside it, so the bar only moves.
    if (todo.length === 1) $('progress').removeAttribute('value');
    else $('progress').value = 0;
    await ask('forget');
    const {planned} = await ask('plan', {names: todo.map((entry) => entry.file.name), to: options.to});
    let done = 0;
    let failed = 0;
    for (const [i, entry] of todo.entries()) {
        entry.error.hidden = true;
        entry.download.hidden = true;
        entry.said.replaceChildren();
        if (planned[i].refusal) {
            failed += 1;
            showError(entry, {message: planned[i].refusal});
            $('progress').value = ++done;
            continue;
        }
        $('status').textContent = `Converting ${entry.file.name} (${done + 1} of ${todo.length})`;
        // A compressed file reaches the library as WAVE: name it so.
        const name = entry.file.name;
        const libraryName = entry.input.decoded ? `${name}.wav` : name;
        try {
            const answer = await ask('convert', {name, libraryName, bytes: entry.input.bytes, options});
            const {outputName} = answer;
            // The lines quendle-cli prints for the file; a warning stands out, since it
            // is what tells a junk file from a recording.
            entry.said.replaceChildren(
                ...answer.notes.map((line) => element('li', {textContent: `${name}: ${line}`})),
                ...answer.warnings.map((line) => element('li', {className: 'warning', textContent: `${name}: warning: ${line}`})));
            entry.shown = answer.shown;
            entry.canvas.hidden = false;
            draw(entry.canvas, answer.shown.samples);
            entry.play.disabled = false;
            if (entry.download.href) URL.revokeObjectURL(entry.download.href);
            entry.download.href = URL.createObjectURL(new Blob([answer.output]));
            entry.download.download = outputName;
            entry.download.hidden = false;
            entry.download.removeAttribute('aria-disabled');
        } catch (error) {
            failed += 1;
            showError(entry, error);
        }
        $('progress').value = ++done;
    }
    $('status').textContent = `${done - failed} of ${done} converted` + (failed ? `, ${failed} failed` : '');
    $('progress').hidden = true;
    $('convert').disabled = false;
    $('download-all').disabled = done === failed;
}

async function downloadAll() {
    const {zip} = await ask('zip');
    const link = element('a', {href: URL.createObjectURL(new Blob([zip], {type: 'application/zip'})),
                               download: 'quendle.zip'});
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// --- Start --------------------------------------------------------------------

$('files').addEventListener('change', () => {
    add([...$('files').files]);
    $('files').value = '';
});
const drop = $('drop');
drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    add([...event.dataTransfer.files]);
});
$('settings').addEventListener('submit', convertAll);
$('download-all').addEventListener('click', downloadAll);

ask('formats').then(({formats}) => {
    // wav first, then the others as convert lists them.
    for (const name of ['wav', ...formats.filter((f) => f !== 'wav')])
        $('format').append(element('option', {value: name, textContent: name}));
    document.body.dataset.ready = 'true';
}, (error) => {
    $('status').textContent = `The converter did not start: ${error.message}`;
});
