// Types of the quendle package: libquendle's C interface as promises.

/** A failure of the library, rejected by every function of the package. */
export class QuendleError extends Error {
    constructor(code: number, message: string);
    /** The library's error code (quendle.h), such as 202 for bytes that are no WAVE file. */
    readonly code: number;
    /** "QuendleError" */
    readonly name: 'QuendleError';
}

export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView;
export type Kind = 'adpcm' | 'pcm' | 'mulaw' | 'alaw';
export type Order = 'high' | 'low';
export type Arith = 'reference' | 'product';

/** The object of `quendle-cli detect --json`, without "file". */
export interface Analysis {
    kind: Kind | 'unknown';
    order: Order | null;
    arith: Arith | 'unsure' | null;
    rate: 8000 | '6000-or-wideband' | null;
    margins: {kind: number; order: number | null; arith: number | null; band: number | null};
    skipped_bytes: number;
}

export interface DecodeOptions {
    /** Default "adpcm"; "auto" leaves it to the analysis. */
    kind?: Kind | 'auto';
    /** Default "high". */
    order?: Order | 'auto';
    /** Default "reference". */
    arith?: Arith | 'auto';
    /** The rate written into the WAVE header, default 8000. */
    rate?: number;
    /** 8 (default) or 16; G.711 is written as 16 whatever this says. */
    bits?: 8 | 16;
}

export interface EncodeOptions {
    /** Resample to this rate first (libsoxr); default: the WAVE file's rate. */
    rate?: number;
    arith?: Arith;
}

export interface ConvertOptions {
    /** A name of `quendle-cli convert --to`, such as "wav". */
    to: string;
    /** As --rate; default: as convert decides. */
    rate?: number;
    /** As --in-rate: the rate of a VOX input, default 8000. */
    inRate?: number;
    /** As --level, in dBov. */
    level?: number;
    trim?: boolean;
    /** As --pad, in milliseconds. */
    pad?: number;
    telephone?: boolean;
    arith?: Arith;
    /** The input's file name; convert tells VOX data by its extension. Default "input.vox". */
    name?: string;
}

/** What VOX bytes hold, as `quendle-cli detect --json` says. */
export function detect(bytes: Bytes): Promise<Analysis>;
/** VOX bytes to the WAVE file `quendle-cli decode` writes. */
export function decode(bytes: Bytes, options?: DecodeOptions): Promise<Uint8Array>;
/** A WAVE file to the Dialogic ADPCM `quendle-cli encode` writes. */
export function encode(wavBytes: Bytes, options?: EncodeOptions): Promise<Uint8Array>;
/** VOX or WAVE bytes to what `quendle-cli convert` writes. */
export function convert(bytes: Bytes, options: ConvertOptions): Promise<Uint8Array>;
/** What convert found and did, beside its bytes. */
export interface ConvertReport {
    bytes: Uint8Array;
    /** What the input was taken as. */
    input: 'vox' | 'wave' | 'audio';
    /** A VOX input's reading; null for the others. */
    reading: {kind: Kind; order: Order | null; arith: Arith | null; rateHint: 8000 | 6000 | null} | null;
    /** The rate written. */
    rate: number;
    sampleCount: number;
    /** The active speech level in dBov before and after; null where not measured or silent. */
    levelBefore: number | null;
    levelAfter: number | null;
    /** The lines quendle-cli convert prints for the file: notes, and warnings (after "warning: "). */
    notes: string[];
    warnings: string[];
}
/** As convert, with its report. */
export function convertReport(bytes: Bytes, options: ConvertOptions): Promise<ConvertReport>;
/** The library's version, such as "1.0.0". */
export function version(): Promise<string>;

/** The names of `quendle-cli convert --to`, in the order its --help lists them. */
export function formats(): Promise<string[]>;
/** The name quendle-cli gives the output of converting a file of this name --to to. */
export function outputName(inputName: string, to: string): Promise<string>;
/** One input of a batch as `quendle-cli convert` plans it. */
export interface PlannedInput {
    input: string;
    /** The name of its output. */
    output: string;
    /** What quendle-cli prints after the input's name where it would not convert it, else null. */
    refusal: string | null;
}
/** How `quendle-cli convert --to` would take a batch of inputs of these names: the later of two that would write one output is refused. */
export function plan(names: string[], options: {to: string}): Promise<PlannedInput[]>;
/** What `quendle-cli detect` prints of VOX bytes after "FILE: ". */
export function describe(bytes: Bytes): Promise<string>;

/** A streaming decoder: pieces of any size give the samples of one call over all of them. */
export class Decoder {
    constructor(options?: {kind?: Kind; order?: Order; arith?: Arith});
    decode(bytes: Bytes): Promise<Int16Array>;
    close(): Promise<void>;
}

/** A streaming encoder, ADPCM exactly as `quendle-cli encode` writes the same samples. */
export class Encoder {
    constructor(options?: {kind?: Kind; arith?: Arith});
    encode(samples: Int16Array | Float32Array): Promise<Uint8Array>;
    /** Ends the stream; an odd ADPCM sample still waiting is left out. */
    flush(): Promise<Uint8Array>;
    close(): Promise<void>;
}

declare const quendle: {
    detect: typeof detect;
    decode: typeof decode;
    encode: typeof encode;
    convert: typeof convert;
    convertReport: typeof convertReport;
    version: typeof version;
    formats: typeof formats;
    outputName: typeof outputName;
    plan: typeof plan;
    describe: typeof describe;
    Decoder: typeof Decoder;
    Encoder: typeof Encoder;
    QuendleError: typeof QuendleError;
};
export default quendle;
