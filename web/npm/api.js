// The JavaScript layer over libquendle's C interface, built into quendle.mjs
// and quendle.cjs between the emscripten glue (createQuendleCore) and the
// lines that export `api`. The module's wasm bytes come from
// loadWasmBytes(), which each of those files defines for its own kind of
// loading. Nothing here decides how audio is read or written: every answer
// is the C interface's.

/** A failure of the library: `code` is its error code, `message` the text the programs print. */
class QuendleError extends Error {
    constructor(code, message) {
        super(message);
        this.name = 'QuendleError';
        this.code = code;
    }
}

// The library's codes the layer itself raises, as quendle.h numbers them.
const OUT_OF_MEMORY = 210;
const INVALID_ARGUMENT = 212;
const INTERNAL = 213;
const FAILED_COUNT = 0xffffffff; // QUENDLE_FAILED, (size_t)-1 on wasm32

// Field offsets of the C structs on wasm32 (layout_check.c holds them
// against the header when the module is built).
const OPTIONS = {size: 20, kind: 0, order: 4, arith: 8, rate: 12, bits: 16};
const REPORT = {size: 24, kind: 0, order: 4, arith: 8, rate_hint: 12, sample_count: 16};
const ANALYSIS = {size: 56, kind: 0, order: 4, arith: 8, rate: 12, kind_margin: 16,
                  order_margin: 24, arith_margin: 32, band_margin: 40, skipped_bytes: 48};
const CONVERT_OPTIONS = {size: 48, to: 0, rate: 4, in_rate: 8, set_level: 12, level_db: 16,
                         trim: 24, pad_ms: 28, telephone: 32, arith: 36, strict: 40};
const PAD_NONE = -1;
const CONVERT_REPORT = {size: 80, input: 0, reading: 8, rate: 32, sample_count: 40, level_before: 48,
                        level_after: 56, notes: 64, note_count: 68, warnings: 72, warning_count: 76};
const ANALYSIS_MAX_BYTES = 16 * 1024 * 1024 + 320 * 1024;

let corePromise = null;

// The module, made on first use. A module that trapped (a fault inside it,
// or memory beyond what it may take) is dropped, and the next call makes
// a fresh one.
function core() {
    if (!corePromise) {
        corePromise = loadWasmBytes()
            .then((wasmBinary) => createQuendleCore({wasmBinary, print() {}, printErr() {}}))
            .catch((error) => {
                corePromise = null;
                throw new QuendleError(INTERNAL, `the WebAssembly module did not load: ${error.message}`);
            });
    }
    return corePromise;
}

// Runs work(M) against the module, turning any trap into a QuendleError.
async function withCore(work) {
    const M = await core();
    try {
        return work(M);
    } catch (error) {
        if (error instanceof QuendleError) throw error;
        corePromise = null;
        const memory = error instanceof RangeError || /memory/i.test(String(error && error.message));
        const fault = codeError(M, memory ? OUT_OF_MEMORY : INTERNAL);
        fault.message += ` (${error && error.message})`;
        throw fault;
    }
}

function bytesOf(value, what) {
    if (value instanceof Uint8Array) return value;
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    throw new TypeError(`${what} must be a Uint8Array, an ArrayBuffer or a typed array`);
}

// Memory inside the module, freed together when the call is over.
class Scope {
    constructor(M) {
        this.M = M;
        this.pointers = [];
    }
    alloc(byteCount) {
        const p = this.M._malloc(Math.max(byteCount, 1));
        if (!p) throw codeError(this.M, OUT_OF_MEMORY);
        this.pointers.push(p);
        return p;
    }
    zeroed(byteCount) {
        const p = this.alloc(byteCount);
        this.M.HEAPU8.fill(0, p, p + byteCount);
        return p;
    }
    bytes(array) {
        const p = this.alloc(array.byteLength);
        this.M.HEAPU8.set(array, p);
        return p;
    }
    string(text) {
        if (text === undefined || text === null) return 0;
        const s = String(text);
        const n = this.M.lengthBytesUTF8(s) + 1;
        const p = this.alloc(n);
        this.M.stringToUTF8(s, p, n);
        return p;
    }
    free() {
        for (const p of this.pointers) this.M._free(p);
        this.pointers = [];
    }
}

function run(work) {
    return withCore((M) => {
        const scope = new Scope(M);
        try {
            return work(M, scope);
        } finally {
            scope.free();
        }
    });
}

// The failure of the call of the C interface that just returned code, in
// full, as the library keeps it.
function failure(M, code) {
    return new QuendleError(code, M.UTF8ToString(M._quendle_last_failure()));
}

// A code with its text only: for what fails without a call that keeps an
// account (a count or handle that came back failed, memory, a module fault).
function codeError(M, code) {
    return new QuendleError(code, M.UTF8ToString(M._quendle_strerror(code)));
}

function nameAt(M, pointer) {
    const p = M.HEAPU32[pointer >> 2];
    return p ? M.UTF8ToString(p) : null;
}

function u64At(M, pointer) {
    return M.HEAPU32[pointer >> 2] + M.HEAPU32[(pointer >> 2) + 1] * 2 ** 32;
}

function integer(value, fallback, what) {
    if (value === undefined || value === null) return fallback;
    const n = Number(value);
    if (!Number.isInteger(n) || n < -(2 ** 31) || n >= 2 ** 31) throw new TypeError(`${what} must be an integer`);
    return n;
}

// A quendle_options struct; the C side takes 0 and NULL for its defaults.
function optionsStruct(M, scope, {kind, order, arith, rate, bits} = {}) {
    const p = scope.zeroed(OPTIONS.size);
    M.HEAPU32[(p + OPTIONS.kind) >> 2] = scope.string(kind);
    M.HEAPU32[(p + OPTIONS.order) >> 2] = scope.string(order);
    M.HEAPU32[(p + OPTIONS.arith) >> 2] = scope.string(arith);
    M.HEAP32[(p + OPTIONS.rate) >> 2] = integer(rate, 0, 'rate');
    M.HEAP32[(p + OPTIONS.bits) >> 2] = integer(bits, 0, 'bits');
    return p;
}

// A sink in memory that a conversion writes into; its bytes, once it succeeded.
function intoMemory(M, scope, convert) {
    const sink = M._quendle_sink_memory();
    if (!sink) throw codeError(M, OUT_OF_MEMORY);
    try {
        const code = convert(sink);
        if (code !== 0) throw failure(M, code);
        const out = scope.zeroed(8);
        const taken = M._quendle_sink_take(sink, out, out + 4);
        if (taken !== 0) throw failure(M, taken);
        const p = M.HEAPU32[out >> 2];
        const bytes = M.HEAPU8.slice(p, p + M.HEAPU32[(out + 4) >> 2]);
        M._quendle_free(p);
        return bytes;
    } finally {
        M._quendle_sink_free(sink);
    }
}

function fromMemory(M, scope, bytes, use) {
    const source = M._quendle_source_memory(scope.bytes(bytes), bytes.byteLength);
    if (!source) throw codeError(M, OUT_OF_MEMORY);
    try {
        return use(source);
    } finally {
        M._quendle_source_free(source);
    }
}

/** What VOX bytes hold: the object `quendle-cli detect --json` prints, without "file". */
function detect(bytes) {
    const all = bytesOf(bytes, 'bytes');
    // detect reads no further than this into a file.
    const head = all.subarray(0, ANALYSIS_MAX_BYTES);
    return run((M, scope) => {
        const out = scope.zeroed(ANALYSIS.size);
        const code = M._quendle_analyse(scope.bytes(head), head.byteLength, out);
        if (code !== 0) throw failure(M, code);
        // Margins as detect --json prints them: three decimals, or null.
        const margin = (offset) => {
            const value = M.HEAPF64[(out + offset) >> 3];
            return Number.isNaN(value) ? null : Number(value.toFixed(3));
        };
        const rate = M.HEAP32[(out + ANALYSIS.rate) >> 2];
        return {
            kind: nameAt(M, out + ANALYSIS.kind),
            order: nameAt(M, out + ANALYSIS.order),
            arith: nameAt(M, out + ANALYSIS.arith),
            rate: rate === 8000 ? 8000 : rate === 6000 ? '6000-or-wideband' : null,
            margins: {
                kind: margin(ANALYSIS.kind_margin),
                order: margin(ANALYSIS.order_margin),
                arith: margin(ANALYSIS.arith_margin),
                band: margin(ANALYSIS.band_margin),
            },
            skipped_bytes: u64At(M, out + ANALYSIS.skipped_bytes),
        };
    });
}

const DECODE_DEFAULTS = {kind: 'adpcm', order: 'high', arith: 'reference', rate: 8000, bits: 8};

/** VOX bytes to the WAVE file `quendle-cli decode` writes with these options. */
function decode(bytes, options = {}) {
    const input = bytesOf(bytes, 'bytes');
    return run((M, scope) => {
        const o = optionsStruct(M, scope, {...DECODE_DEFAULTS, ...definedOf(options)});
        return fromMemory(M, scope, input, (source) =>
            intoMemory(M, scope, (sink) => M._quendle_decode_source(source, sink, o, 0)));
    });
}

/** WAVE bytes to the Dialogic ADPCM `quendle-cli encode` writes with these options. */
function encode(wavBytes, {rate, arith} = {}) {
    const input = bytesOf(wavBytes, 'wavBytes');
    return run((M, scope) => {
        const o = optionsStruct(M, scope, {arith, rate});
        return fromMemory(M, scope, input, (source) =>
            intoMemory(M, scope, (sink) => M._quendle_encode_source(source, sink, o)));
    });
}

function convertWith(bytes, options, withReport) {
    const input = bytesOf(bytes, 'bytes');
    const {to, rate, inRate, level, trim, pad, telephone, arith, strict, name} = options || {};
    if (typeof to !== 'string') throw new TypeError('convert needs options.to, a name of quendle-cli convert --to');
    return run((M, scope) => {
        const o = scope.zeroed(CONVERT_OPTIONS.size);
        M.HEAPU32[(o + CONVERT_OPTIONS.to) >> 2] = scope.string(to);
        M.HEAP32[(o + CONVERT_OPTIONS.rate) >> 2] = integer(rate, 0, 'rate');
        M.HEAP32[(o + CONVERT_OPTIONS.in_rate) >> 2] = integer(inRate, 0, 'inRate');
        if (level !== undefined && level !== null) {
            if (!Number.isFinite(Number(level))) throw new TypeError('level must be a number');
            M.HEAP32[(o + CONVERT_OPTIONS.set_level) >> 2] = 1;
            M.HEAPF64[(o + CONVERT_OPTIONS.level_db) >> 3] = Number(level);
        }
        M.HEAP32[(o + CONVERT_OPTIONS.trim) >> 2] = trim ? 1 : 0;
        // The C side's 0 is the default; --pad 0 is its PAD_NONE.
        const padMs = integer(pad, 0, 'pad');
        M.HEAP32[(o + CONVERT_OPTIONS.pad_ms) >> 2] = pad === undefined || pad === null ? 0 : padMs === 0 ? PAD_NONE : padMs;
        M.HEAP32[(o + CONVERT_OPTIONS.telephone) >> 2] = telephone ? 1 : 0;
        M.HEAPU32[(o + CONVERT_OPTIONS.arith) >> 2] = scope.string(arith);
        M.HEAP32[(o + CONVERT_OPTIONS.strict) >> 2] = strict ? 1 : 0;
        const r = withReport ? scope.zeroed(CONVERT_REPORT.size) : 0;
        const out = fromMemory(M, scope, input, (source) =>
            intoMemory(M, scope, (sink) =>
                M._quendle_convert(source, scope.string(name ?? 'input.vox'), sink, o, r)));
        if (!withReport) return out;
        const texts = (at, countAt) => Array.from({length: M.HEAPU32[(r + countAt) >> 2]}, (_, i) =>
            M.UTF8ToString(M.HEAPU32[(M.HEAPU32[(r + at) >> 2] >> 2) + i]));
        const levelAt = (at) => {
            const value = M.HEAPF64[(r + at) >> 3];
            return Number.isNaN(value) ? null : value;
        };
        const reading = r + CONVERT_REPORT.reading;
        return {
            bytes: out,
            input: nameAt(M, r + CONVERT_REPORT.input),
            reading: nameAt(M, reading + REPORT.kind) === null ? null : {
                kind: nameAt(M, reading + REPORT.kind),
                order: nameAt(M, reading + REPORT.order),
                arith: nameAt(M, reading + REPORT.arith),
                rateHint: M.HEAP32[(reading + REPORT.rate_hint) >> 2] || null,
            },
            rate: M.HEAP32[(r + CONVERT_REPORT.rate) >> 2],
            sampleCount: u64At(M, r + CONVERT_REPORT.sample_count),
            levelBefore: levelAt(CONVERT_REPORT.level_before),
            levelAfter: levelAt(CONVERT_REPORT.level_after),
            notes: texts(CONVERT_REPORT.notes, CONVERT_REPORT.note_count),
            warnings: texts(CONVERT_REPORT.warnings, CONVERT_REPORT.warning_count),
        };
    });
}

/**
 * Any VOX or WAVE bytes to what `quendle-cli convert` writes with these
 * options; `name` is the input's file name, which tells convert a VOX file
 * (by its extension) from other audio, as on the command line.
 */
function convert(bytes, options) {
    return convertWith(bytes, options, false);
}

/** As convert, with what it found and did: the reading, rate, levels, notes and warnings. */
function convertReport(bytes, options) {
    return convertWith(bytes, options, true);
}

function definedOf(options) {
    return Object.fromEntries(Object.entries(options || {}).filter(([, v]) => v !== undefined));
}

// A C handle held by a JavaScript object: made on first use, its calls kept
// in order even when the caller does not wait for each, freed by close()
// (or when the object is collected).
const handles = typeof FinalizationRegistry === 'function'
    ? new FinalizationRegistry(({M, free, handle}) => { try { free(M, handle); } catch { /* a module dropped */ } })
    : null;

class Stream {
    constructor(make, free) {
        this.make = make;
        this.free = free;
        this.handle = 0;
        this.queue = Promise.resolve();
        this.closed = false;
    }
    call(work) {
        const next = this.queue.then(() => withCore((M) => {
            if (this.closed) throw new QuendleError(INVALID_ARGUMENT, 'the stream is closed');
            if (this.M && this.M !== M) throw new QuendleError(INTERNAL, 'the module was restarted after a fault');
            if (!this.handle) {
                this.handle = this.make(M);
                if (!this.handle) throw codeError(M, INVALID_ARGUMENT);
                this.M = M;
                if (handles) handles.register(this, {M, free: this.free, handle: this.handle}, this);
            }
            const scope = new Scope(M);
            try {
                return work(M, scope, this.handle);
            } finally {
                scope.free();
            }
        }));
        this.queue = next.catch(() => {});
        return next;
    }
    /** Frees the stream's state; later calls reject. */
    close() {
        const done = this.queue.then(() => {
            if (this.handle && this.M) {
                if (handles) handles.unregister(this);
                this.free(this.M, this.handle);
            }
            this.handle = 0;
            this.closed = true;
        });
        this.queue = done;
        return done;
    }
}

/** A streaming decoder: VOX bytes in, 16-bit samples out, in pieces of any size. */
class Decoder extends Stream {
    constructor({kind = 'adpcm', order = 'high', arith = 'reference'} = {}) {
        super((M) => {
            const scope = new Scope(M);
            try {
                return M._quendle_decoder_new(scope.string(kind), scope.string(order), scope.string(arith));
            } finally {
                scope.free();
            }
        }, (M, handle) => M._quendle_decoder_free(handle));
    }
    /** The samples of these bytes, the codec's state carried on from the last call. */
    async decode(bytes) {
        const input = bytesOf(bytes, 'bytes');
        return this.call((M, scope, handle) => {
            const out = scope.alloc(input.byteLength * 4);
            const n = M._quendle_decode(handle, scope.bytes(input), input.byteLength, out) >>> 0;
            if (n === FAILED_COUNT) throw codeError(M, INVALID_ARGUMENT);
            return M.HEAP16.slice(out >> 1, (out >> 1) + n);
        });
    }
}

/** A streaming encoder: 16-bit samples (Int16Array) or floats of -1 to 1 (Float32Array) in, VOX bytes out. */
class Encoder extends Stream {
    constructor({kind = 'adpcm', arith = 'reference'} = {}) {
        super((M) => {
            const scope = new Scope(M);
            try {
                return M._quendle_encoder_new(scope.string(kind), scope.string(arith));
            } finally {
                scope.free();
            }
        }, (M, handle) => M._quendle_encoder_free(handle));
    }
    /** The bytes of these samples; an odd ADPCM sample waits for the next call. */
    async encode(samples) {
        const floats = samples instanceof Float32Array;
        if (!floats && !(samples instanceof Int16Array)) throw new TypeError('samples must be an Int16Array or a Float32Array');
        return this.call((M, scope, handle) => {
            const p = scope.alloc(samples.byteLength);
            (floats ? M.HEAPF32 : M.HEAP16).set(samples, p / samples.BYTES_PER_ELEMENT);
            const out = scope.alloc(samples.length + 1);
            const n = (floats ? M._quendle_encode_float : M._quendle_encode)(handle, p, samples.length, out) >>> 0;
            if (n === FAILED_COUNT) throw codeError(M, INVALID_ARGUMENT);
            return M.HEAPU8.slice(out, out + n);
        });
    }
    /** Ends the stream (a sample still waiting is left out, as encode leaves out an odd last sample). */
    flush() {
        return this.call((M, scope, handle) => {
            const n = M._quendle_encode_flush(handle, 0) >>> 0;
            if (n === FAILED_COUNT) throw codeError(M, INVALID_ARGUMENT);
            return new Uint8Array(0);
        });
    }
}

/** The names of `quendle-cli convert --to`, in the order its --help lists them. */
function formats() {
    return withCore((M) => {
        const names = [];
        for (let i = 0, p; (p = M._quendle_web_format(i)) !== 0; ++i) names.push(M.UTF8ToString(p));
        return names;
    });
}

/** The name quendle-cli gives the output of converting a file of this name --to to. */
function outputName(inputName, to) {
    return run((M, scope) => {
        const p = M._quendle_web_output_name(scope.string(inputName), scope.string(to));
        if (!p) throw codeError(M, INVALID_ARGUMENT);
        return M.UTF8ToString(p);
    });
}

/**
 * How `quendle-cli convert --to` would take a batch of inputs of these
 * names: for each, in order, its output's name and why it would not be
 * converted (the later of two inputs that would write one output), or null.
 */
function plan(names, {to} = {}) {
    if (!Array.isArray(names)) throw new TypeError('names must be an array of file names');
    return run((M, scope) => {
        const count = names.length;
        const pointers = scope.zeroed(4 * count);
        names.forEach((name, i) => { M.HEAPU32[(pointers >> 2) + i] = scope.string(String(name)); });
        const outputs = scope.zeroed(4 * count);
        const refusals = scope.zeroed(4 * count);
        const code = M._quendle_web_plan(pointers, count, scope.string(to), outputs, refusals);
        if (code !== 0) throw failure(M, code);
        return names.map((name, i) => ({
            input: String(name),
            output: nameAt(M, outputs + 4 * i),
            refusal: nameAt(M, refusals + 4 * i),
        }));
    });
}

/** What `quendle-cli detect` says of VOX bytes, in words. */
function describe(bytes) {
    const head = bytesOf(bytes, 'bytes').subarray(0, ANALYSIS_MAX_BYTES);
    return run((M, scope) => {
        const p = M._quendle_web_describe(scope.bytes(head), head.byteLength);
        // detect's failure, with its text.
        if (!p) throw failure(M, M._quendle_analyse(scope.bytes(head), head.byteLength, scope.zeroed(ANALYSIS.size)));
        return M.UTF8ToString(p);
    });
}

/** The library's version, such as "1.0.0". */
function version() {
    return withCore((M) => M.UTF8ToString(M._quendle_version()));
}

function promised(fn) {
    return (...args) => {
        try {
            return Promise.resolve(fn(...args));
        } catch (error) {
            return Promise.reject(error);
        }
    };
}

const api = {
    detect: promised(detect),
    decode: promised(decode),
    encode: promised(encode),
    convert: promised(convert),
    convertReport: promised(convertReport),
    version: promised(version),
    formats: promised(formats),
    outputName: promised(outputName),
    plan: promised(plan),
    describe: promised(describe),
    Decoder,
    Encoder,
    QuendleError,
};
