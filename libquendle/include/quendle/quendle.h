/* libquendle: Dialogic VOX telephony audio for C programs.
 *
 * A VOX file has no header: it holds 4-bit Dialogic ADPCM (two samples per
 * byte), raw 8-bit unsigned PCM, or G.711 mu-law or A-law, and nothing in it
 * records its sample rate. ADPCM comes in two nibble orders ("high": the
 * earlier sample in the high nibble, as Dialogic writes; "low") and two
 * arithmetics ("reference": Dialogic's; "product": the common audio tools').
 *
 * Samples on the C side are 16-bit signed, the very values that
 * `quendle-cli decode --bits 16` writes, or where a call says so floats of
 * -1 to 1, a sample s being s / 32768; bytes are VOX data.
 *
 * No function prints, exits or throws. Functions that return int return 0
 * or an error code (see quendle_strerror). Functions that return a pointer
 * return NULL on failure, and those that return a count return
 * QUENDLE_FAILED; both then set errno: EINVAL for a null pointer or a name
 * that is not one of the names below, ENOMEM when memory ran out.
 *
 * A decoder or encoder may be used from one thread at a time; different ones
 * run side by side on different threads, sharing nothing.
 */
#ifndef QUENDLE_QUENDLE_H
#define QUENDLE_QUENDLE_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define QUENDLE_API __attribute__((visibility("default")))
#else
#define QUENDLE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a function that returns a count returns when it fails. */
#define QUENDLE_FAILED ((size_t)-1)

/* Error codes, the same numbers and texts as the programs'. Below 200, the
 * file layer's: 2 "File not found", 3 "Invalid filename", 4 "Too many open
 * files", 5 "File access denied", 32 (the input and the output are the same
 * file), 100 "Read beyond end of file", 101 "Disk full", 103 (file not open),
 * 106 "Invalid numeric input", and 1000 plus the Linux error number for any
 * other failure of the system ("I/O error 1005" is EIO). From 200 on, what a
 * conversion refuses or how it otherwise ended. Numbers never change
 * meaning. */
enum {
    QUENDLE_OK = 0,
    QUENDLE_ERROR_NOT_VOX = 200,            /* a RIFF file given as VOX data */
    QUENDLE_ERROR_COULD_NOT_OPEN = 201,
    QUENDLE_ERROR_NOT_WAVE = 202,
    QUENDLE_ERROR_NO_FORMAT_CHUNK = 203,
    QUENDLE_ERROR_FORMAT_CHUNK_UNREADABLE = 204,
    QUENDLE_ERROR_NO_DATA_CHUNK = 205,
    QUENDLE_ERROR_NO_DATA = 206,
    QUENDLE_ERROR_WAVE_FORMAT_UNSUPPORTED = 207,
    QUENDLE_ERROR_VOX_TOO_LARGE = 208,      /* the samples would not fit a WAVE file */
    QUENDLE_ERROR_CANNOT_RESAMPLE = 209,
    QUENDLE_ERROR_OUT_OF_MEMORY = 210,
    QUENDLE_ERROR_STOPPED = 211,
    QUENDLE_ERROR_INVALID_ARGUMENT = 212,   /* a null pointer, an unknown name */
    QUENDLE_ERROR_INTERNAL = 213,
    QUENDLE_ERROR_AUDIO_UNREADABLE = 214,   /* an audio file in another container */
    QUENDLE_ERROR_AUDIO_CUT_SHORT = 215,
    QUENDLE_ERROR_WAVE_TOO_LARGE = 216,
    QUENDLE_ERROR_SYSTEM_BASE = 1000        /* plus errno */
};

/* The library's version, such as "1.0.0". */
QUENDLE_API const char *quendle_version(void);

/* The text of an error code, as the programs print it; never NULL. The text
 * of every code listed above is the library's own, the same pointer whenever
 * and on whichever thread it is asked for; the text of a code outside the
 * table ("I/O error N") lasts until the next call on the same thread. */
QUENDLE_API const char *quendle_strerror(int code);

/* The outcome of this thread's last call that returns an error code (each
 * function here that returns int, but quendle_last_failure_errno): after a
 * failure, its account in full, as quendle-cli prints it after "FILE: ":
 * the code's text with what it cannot say ("WAVE format 2 is not
 * supported", "cannot write out.wav: Disk full (file too large)"), also for
 * an argument refused ("Invalid argument") and a refusal of the analysis;
 * "" after a success. Every such call sets it, so it is always the failure
 * of the call that just returned its code. Calls that return a pointer or a
 * count (and set errno) leave it as it was. It lasts until the next such
 * call on the same thread. */
QUENDLE_API const char *quendle_last_failure(void);
/* The file that failure is about: the file that could not be opened, read or
 * written, or the input whose content was refused; "" where it is about no
 * file (bad options, memory, a stop), the input has no name (memory, a
 * stream), or the call succeeded. */
QUENDLE_API const char *quendle_last_failure_file(void);
/* The errno of the system call whose failure that was, as the system gave
 * it (ENOENT for a missing file, EISDIR for a folder, whether it was to be
 * read or written, EACCES where access is denied); 0 where no call of the
 * system's failed (a refusal of the content, bad options, a success). */
QUENDLE_API int quendle_last_failure_errno(void);

/* A streaming decoder: VOX bytes in, 16-bit samples out, the codec's state
 * carried from call to call, so that a stream decoded in pieces of any sizes
 * gives the same samples as one call over all of it.
 *
 * kind: "adpcm", "pcm", "mulaw" or "alaw"; order: "high" or "low"; arith:
 * "reference" or "product" (order and arith matter for ADPCM only, but must
 * be one of the names all the same). Names are matched without regard to
 * case. */
typedef struct quendle_decoder quendle_decoder;

QUENDLE_API quendle_decoder *quendle_decoder_new(const char *kind, const char *order,
                                                 const char *arith);
/* Decodes byte_count bytes into samples, which has room for two samples a
 * byte for ADPCM and one a byte otherwise; returns the count of samples
 * written. bytes and samples may be NULL when byte_count is 0. */
QUENDLE_API size_t quendle_decode(quendle_decoder *decoder, const uint8_t *bytes,
                                  size_t byte_count, int16_t *samples);
/* As quendle_decode, the samples as floats of -1 to 1: each 16-bit sample s
 * is s / 32768, as every conversion of the library that goes through floats
 * takes it. */
QUENDLE_API size_t quendle_decode_float(quendle_decoder *decoder, const uint8_t *bytes,
                                        size_t byte_count, float *samples);
/* How many samples quendle_decode writes for byte_count bytes: the room
 * samples must have. QUENDLE_FAILED (errno EINVAL) for a null decoder, or a
 * count whose samples would not fit in memory. */
QUENDLE_API size_t quendle_decode_sample_count(const quendle_decoder *decoder, size_t byte_count);
/* Takes NULL too. */
QUENDLE_API void quendle_decoder_free(quendle_decoder *decoder);

/* A streaming encoder: 16-bit samples in, VOX bytes out. kind: "adpcm",
 * "pcm", "mulaw" or "alaw"; arith: "reference" or "product" (for ADPCM; the
 * high nibble holds the earlier sample, as Dialogic writes).
 *
 * ADPCM is written exactly as `quendle-cli encode` writes a 16-bit mono WAVE
 * file of the same samples: each sample enters the codec as its 12 upper
 * bits. ADPCM packs two samples into a byte, so an odd sample at the end of
 * a call waits for the first of the next. Raw PCM keeps a sample's upper 8
 * bits, G.711 writes the code of the nearest level; either decodes back
 * exactly to samples that it can hold. */
typedef struct quendle_encoder quendle_encoder;

QUENDLE_API quendle_encoder *quendle_encoder_new(const char *kind, const char *arith);
/* Encodes sample_count samples into bytes, which has room for
 * (sample_count + 1) / 2 bytes for ADPCM and sample_count otherwise; returns
 * the count of bytes written. */
QUENDLE_API size_t quendle_encode(quendle_encoder *encoder, const int16_t *samples,
                                  size_t sample_count, uint8_t *bytes);
/* As quendle_encode, for samples of -1 to 1, as `quendle-cli encode` reads a
 * 32-bit float WAVE file: for ADPCM each sample x enters the codec as
 * round(x * 2048) on the codec's 12-bit scale; for the other kinds it is
 * first made round(x * 32768), limited to 16 bits. Not-a-number is silence. */
QUENDLE_API size_t quendle_encode_float(quendle_encoder *encoder, const float *samples,
                                        size_t sample_count, uint8_t *bytes);
/* Ends the stream: a sample still waiting is left out, as `quendle-cli
 * encode` leaves out the odd last sample of a file, and nothing is written
 * (returns 0; bytes may be NULL). The encoder then starts a new stream. */
QUENDLE_API size_t quendle_encode_flush(quendle_encoder *encoder, uint8_t *bytes);
/* Takes NULL too. */
QUENDLE_API void quendle_encoder_free(quendle_encoder *encoder);

/* What VOX bytes hold, as `quendle-cli detect --json` reports it. A leading
 * run of one repeated byte (silence) is skipped, then up to 256 KiB are
 * looked at. The margins are log10 ratios; one that does not apply (the
 * order of a file that is not ADPCM, any margin but kind's of an unknown
 * one) is NaN where detect --json writes null. */
typedef struct quendle_analysis {
    const char *kind;  /* "adpcm", "pcm", "mulaw", "alaw" or "unknown" */
    const char *order; /* ADPCM: "high" or "low"; otherwise NULL */
    const char *arith; /* ADPCM: "reference", "product" or "unsure"; otherwise NULL */
    /* The rate hint: 8000 when the band just below 4 kHz is empty, as
     * telephone speech sampled at 8000 Hz leaves it; 6000 when it holds
     * signal (6000 Hz, or 8000 Hz wideband); 0 when not told. */
    int rate;
    double kind_margin;  /* how far the runner-up reading falls behind */
    double order_margin; /* how clearly the other nibble order fails */
    double arith_margin; /* above 0 leans product, below reference */
    double band_margin;  /* how far the top band rises over the noise floor */
    uint64_t skipped_bytes;
} quendle_analysis;

/* How much of a file `quendle-cli detect` reads at most: a leading run of
 * up to 16 MiB, the rest of the 64 KiB piece it ends in, and a 256 KiB
 * window. quendle_analyse over that much of the start of a file finds what
 * detect finds (a file that begins with more of one byte is "unknown"
 * either way). */
#define QUENDLE_ANALYSIS_MAX_BYTES ((size_t)16 * 1024 * 1024 + 320 * 1024)

/* Analyses byte_count bytes from the start of a VOX file into *out. Returns
 * QUENDLE_ERROR_NOT_VOX, leaving *out as it was, for bytes that begin a RIFF
 * WAVE file. */
QUENDLE_API int quendle_analyse(const uint8_t *bytes, size_t byte_count, quendle_analysis *out);

/* How a file conversion reads and writes. All zero (or NULL) asks for the
 * defaults given with each field. */
typedef struct quendle_options {
    /* Decoding: how the VOX file is read, each "auto" (or NULL) to leave it
     * to the analysis, as `quendle-cli decode --kind auto` does: a RIFF file
     * is then refused (QUENDLE_ERROR_NOT_VOX), and a file the analysis
     * cannot tell is read as ADPCM or raw PCM by its first 1024 bytes.
     * Encoding: arith alone, NULL for "reference". */
    const char *kind;
    const char *order;
    const char *arith;
    /* Decoding: the rate written into the WAVE header (0: 8000). Encoding:
     * the rate to resample to first (libsoxr), as `encode --rate`; 0 keeps
     * the WAVE file's rate. */
    int32_t rate;
    /* Decoding: bits of a WAVE sample, 8 (unsigned; 0 means 8) or 16
     * (signed, the decoder's full precision); G.711 is always written as 16. */
    int bits;
} quendle_options;

/* What a decoding did. */
typedef struct quendle_report {
    const char *kind;  /* the reading used: "adpcm", "pcm", "mulaw" or "alaw" */
    const char *order; /* ADPCM: "high" or "low"; otherwise NULL */
    const char *arith; /* ADPCM: "reference" or "product"; otherwise NULL */
    /* The analysis's rate hint, as in quendle_analysis (0 when it did not
     * run or could not tell). */
    int rate_hint;
    uint64_t sample_count; /* samples written */
} quendle_report;

/* A VOX file to a WAVE file, exactly as `quendle-cli decode` with the same
 * options writes it. The output appears whole or not at all: it is written
 * beside its name and put in place only when complete, and a failed
 * conversion leaves an existing file of that name as it was. report may be
 * NULL. */
QUENDLE_API int quendle_decode_file(const char *vox_path, const char *wave_path,
                                    const quendle_options *options, quendle_report *report);

/* How quendle_decode_file, with the same options, reads a file that begins
 * with these bytes (the whole file, or at least its first
 * QUENDLE_ANALYSIS_MAX_BYTES): the reading into *reading, whose
 * sample_count is 0. */
QUENDLE_API int quendle_choose_reading(const uint8_t *bytes, size_t byte_count,
                                       const quendle_options *options, quendle_report *reading);

/* A WAVE file (8- to 32-bit PCM, float, G.711; any channels, mixed to mono)
 * to Dialogic ADPCM, exactly as `quendle-cli encode` with the same options
 * writes it; whole or not at all, as above. A file cut short is encoded as
 * far as it goes, without a word: quendle_encode_wave (below) reports it,
 * or refuses it with strict. */
QUENDLE_API int quendle_encode_file(const char *wave_path, const char *vox_path,
                                    const quendle_options *options);

/* Where a conversion reads from: a file by its path, bytes in memory, or a
 * caller's stream through its callbacks (as the common single-file audio
 * libraries take one). A source is accepted wherever a path or memory is.
 * A path or memory source is read from its start by each conversion given
 * it; a stream is read on from where it stands. */
typedef struct quendle_source quendle_source;

typedef struct quendle_io {
    /* Up to byte_count bytes into buffer: how many came (0 at the end), or
     * -1 with errno set. Fewer than asked is no end: it is called again. */
    int64_t (*read)(void *user, void *buffer, size_t byte_count);
    /* Optional (NULL: read once, forward, what the analysis looks at ahead
     * being held in memory): whence as SEEK_SET, SEEK_CUR or SEEK_END; the
     * new position, or -1 with errno set. A stream that can seek is left
     * where reading ended. */
    int64_t (*seek)(void *user, int64_t offset, int whence);
    void *user;
} quendle_io;

/* NULL with errno EINVAL for a null argument (or an io without read), ENOMEM
 * when memory ran out. The path's file is opened by each conversion. */
QUENDLE_API quendle_source *quendle_source_path(const char *path);
/* Views the bytes, which the caller keeps until the source is freed. */
QUENDLE_API quendle_source *quendle_source_memory(const uint8_t *bytes, size_t byte_count);
/* Copies *io; the callbacks are called on the thread of the conversion. */
QUENDLE_API quendle_source *quendle_source_io(const quendle_io *io);
/* Takes NULL too. */
QUENDLE_API void quendle_source_free(quendle_source *source);

/* Where a conversion writes: a file by its path, which appears whole or not
 * at all, or memory, which holds the bytes of the last conversion into it
 * that succeeded until they are taken. */
typedef struct quendle_sink quendle_sink;

QUENDLE_API quendle_sink *quendle_sink_path(const char *path);
QUENDLE_API quendle_sink *quendle_sink_memory(void);
/* After a conversion into a memory sink succeeded: hands its bytes over
 * (*bytes, never NULL, to be freed with quendle_free; *byte_count), the sink
 * then empty. QUENDLE_ERROR_INVALID_ARGUMENT for a path sink, or one that
 * holds nothing to take. */
QUENDLE_API int quendle_sink_take(quendle_sink *sink, uint8_t **bytes, size_t *byte_count);
/* Takes NULL too. */
QUENDLE_API void quendle_sink_free(quendle_sink *sink);

/* quendle_decode_file, quendle_encode_file and quendle_analyse over a
 * source and a sink: the same reading, the same bytes. quendle_analyse_source
 * reads what `quendle-cli detect` reads of a file; a stream that cannot seek
 * is left read past what it looked at. */
QUENDLE_API int quendle_decode_source(quendle_source *in, quendle_sink *out,
                                      const quendle_options *options, quendle_report *report);
QUENDLE_API int quendle_encode_source(quendle_source *in, quendle_sink *out,
                                      const quendle_options *options);
QUENDLE_API int quendle_analyse_source(quendle_source *in, quendle_analysis *out);

/* How quendle_encode_wave encodes, as `quendle-cli encode` takes it. All
 * zero (or NULL) asks for encode's defaults given with each field. */
typedef struct quendle_encode_options {
    const char *arith; /* "reference" (also NULL) or "product" */
    /* The rate to resample to first (libsoxr), as --rate; 0 keeps the WAVE
     * file's. */
    int32_t rate;
    /* Non-zero: as --strict, a WAVE file with no samples, or one cut short,
     * fails (QUENDLE_ERROR_NO_DATA, QUENDLE_ERROR_AUDIO_CUT_SHORT). */
    int strict;
} quendle_encode_options;

/* What an encoding found and did. The texts last until the next
 * quendle_encode_wave on the same thread. */
typedef struct quendle_encode_report {
    int32_t rate;          /* of the samples encoded (after any resampling) */
    uint64_t sample_count; /* samples encoded */
    /* A WAVE file cut short (its data chunk declares more bytes than follow,
     * by a size neither 0 nor 0xFFFFFFFF, which streams write for "to the
     * end"), encoded as far as it goes: the bytes of samples that never
     * came; 0 otherwise. */
    uint64_t missing_bytes;
    /* The warnings `quendle-cli encode` prints for the file (a rate VOX
     * equipment does not play, a file cut short), each as it prints it after
     * "FILE: warning: ". */
    const char *const *warnings;
    size_t warning_count;
} quendle_encode_report;

/* A WAVE file to Dialogic ADPCM, exactly as `quendle-cli encode` with the
 * same options writes it and with the same warnings; quendle_encode_file and
 * quendle_encode_source encode as this does without strict, their warnings
 * going nowhere. report may be NULL; on failure it is left as it was. */
QUENDLE_API int quendle_encode_wave(quendle_source *in, quendle_sink *out,
                                    const quendle_encode_options *options,
                                    quendle_encode_report *report);

/* The samples of a VOX source, read as quendle_decode_source reads it with
 * the same options, as 16-bit samples (the values --bits 16 writes) or as
 * floats, piece by piece into the caller's memory. */
typedef struct quendle_reader quendle_reader;

/* Chooses the reading (into *reading, whose sample_count is 0) and opens
 * *reader; *sample_count, where not NULL, is the count of samples the
 * source holds, or UINT64_MAX where it has no size (a stream that cannot
 * seek). Fails as quendle_decode_source does, *reader then NULL. */
QUENDLE_API int quendle_reader_open(quendle_source *in, const quendle_options *options,
                                    quendle_report *reading, uint64_t *sample_count,
                                    quendle_reader **reader);
/* Up to room samples into samples (room at least 2); *sample_count is how
 * many came, 0 at the end of the source. */
QUENDLE_API int quendle_reader_read(quendle_reader *reader, int16_t *samples, size_t room,
                                    size_t *sample_count);
/* The same as floats of -1 to 1, s / 32768 as quendle_decode_float gives
 * them. */
QUENDLE_API int quendle_reader_read_float(quendle_reader *reader, float *samples, size_t room,
                                          size_t *sample_count);
/* Takes NULL too. */
QUENDLE_API void quendle_reader_free(quendle_reader *reader);

/* How quendle_convert converts, as `quendle-cli convert` takes it. All zero
 * (or NULL) asks for convert's defaults given with each field. */
typedef struct quendle_convert_options {
    /* The output format: "vox" (Dialogic ADPCM; also for NULL), "vox-pcm",
     * "vox-mulaw", "vox-alaw", "wav" (16-bit), "wav8", "wav-mulaw" or
     * "wav-alaw", matched without regard to case. */
    const char *to;
    int32_t rate;    /* the output's, 1000 to 384000 (0: a VOX input's own, else 8000) */
    int32_t in_rate; /* what a VOX input was recorded at (0: 8000) */
    int set_level;   /* non-zero: set the active speech level to level_db */
    double level_db; /* dBov, -60 to 0 */
    int trim;        /* non-zero: trim the silence at either end */
    /* Silence kept at each end by trim, 0 to 10000 ms; 0 means 200, and
     * QUENDLE_PAD_NONE keeps none. */
    int32_t pad_ms;
    int telephone;     /* non-zero: filter to the 300-3400 Hz band */
    const char *arith; /* of "vox": "reference" (also NULL) or "product" */
    int strict;        /* non-zero: refuse a VOX input the analysis cannot read */
} quendle_convert_options;

#define QUENDLE_PAD_NONE (-1)

/* What a conversion found and did. The texts last until the next
 * quendle_convert on the same thread. */
typedef struct quendle_convert_report {
    const char *input; /* what the input was taken as: "vox", "wave" or "audio" */
    /* A VOX input's reading (as in quendle_decode_source); kind NULL for the
     * others. */
    quendle_report reading;
    int32_t rate;          /* the rate written */
    uint64_t sample_count; /* samples written */
    /* The active speech level in dBov before and after the gain; NaN where
     * it was not measured or the signal is silent. */
    double level_before;
    double level_after;
    /* The lines `quendle-cli convert` prints for the file: notes (what a VOX
     * input was read as) and warnings. */
    const char *const *notes;
    size_t note_count;
    const char *const *warnings;
    size_t warning_count;
} quendle_convert_report;

/* Any audio file to a telephone format, exactly as `quendle-cli convert`
 * with the same options writes it. name: the input's file name, for the
 * rule that takes a name ending in .mp3 as audio (NULL: a path source's
 * path, else none). report may be NULL. */
QUENDLE_API int quendle_convert(quendle_source *in, const char *name, quendle_sink *out,
                                const quendle_convert_options *options,
                                quendle_convert_report *report);

/* Whether quendle_convert, quendle_run_planned and `quendle-cli convert`
 * take these options, before anything is read: 0, or
 * QUENDLE_ERROR_INVALID_ARGUMENT with quendle_last_failure naming the option
 * as quendle-cli does and why it is refused ("Invalid argument: convert's
 * options: --rate: 50 is not in 1000 to 384000"). Those calls refuse such
 * options with the same text. */
QUENDLE_API int quendle_convert_check(const quendle_convert_options *options);

/* The output formats of convert (the `to` of its options and of a plan), in
 * the order quendle-cli lists them: the name at index, NULL past the last. */
QUENDLE_API const char *quendle_output_format(size_t index);

/* Samples to be written as VOX: one channel, either 16-bit (int16) or
 * floats of -1 to 1 (float32; the other NULL), at rate Hz. */
typedef struct quendle_samples {
    const int16_t *int16;
    const float *float32;
    size_t count;
    int32_t rate;
} quendle_samples;

/* Non-zero where VOX equipment plays samples at rate Hz (6000 or 8000):
 * without a rate to resample to, `quendle-cli encode` warns of any other. */
QUENDLE_API int quendle_is_telephone_rate(int32_t rate);

/* Samples to a VOX file, whole or not at all. options: kind ("adpcm",
 * "pcm", "mulaw" or "alaw"; NULL for "adpcm"), arith (NULL for
 * "reference"), rate (0 keeps the samples' rate; another is resampled to
 * first, with libsoxr). ADPCM comes out exactly as `quendle-cli encode`, with
 * the same --arith and --rate, writes a WAVE file of the same samples (16-bit
 * or 32-bit float); an odd last sample is left out, as there. */
QUENDLE_API int quendle_write_file(const char *vox_path, const quendle_samples *samples,
                                   const quendle_options *options);
/* The same into memory: *bytes (free it with quendle_free) and
 * *byte_count; nothing is handed over when it fails. */
QUENDLE_API int quendle_write_memory(const quendle_samples *samples, const quendle_options *options,
                                     uint8_t **bytes, size_t *byte_count);
QUENDLE_API void quendle_free(void *bytes);

/* ---------------------------------------------------------------------
 * Runs of many files, as quendle-cli runs them.
 *
 * A run is planned first: which files are its inputs (the files named and,
 * with recursive, every file under a folder named, hidden ones and links to
 * folders left out), where each output goes, which inputs are refused
 * before anything is written (two inputs sharing an output, an output that
 * is another input, a folder that cannot be read) and which need not be
 * converted (skip_existing). The plan's entries can then be run here, all
 * at once or in pieces on other machines that see the same files, each
 * piece giving the manifest lines quendle-cli's --manifest writes.
 */
typedef struct quendle_plan_options {
    /* "convert" (also NULL), "decode" or "encode": how outputs are named
     * (encode takes only the WAVE files under a folder). */
    const char *command;
    const char *to;      /* convert's output format, as --to names it (NULL: "vox") */
    const char *out_dir; /* every output under this folder, the tree mirrored (NULL: beside) */
    int recursive;       /* non-zero: a folder named stands for the files under it */
    int skip_existing;   /* non-zero: an input whose output is at least as new is skipped */
    const char *manifest; /* the run's manifest, which is then no input (NULL: none) */
} quendle_plan_options;

/* One entry of a plan. */
typedef struct quendle_planned {
    const char *input;
    const char *output;  /* NULL for a folder that could not be read */
    const char *refusal; /* why it is not converted, NULL when it is to be */
    uint64_t byte_count; /* the input's size */
    int skip;            /* non-zero: its output exists and is at least as new */
} quendle_planned;

typedef struct quendle_plan quendle_plan;

/* Plans a run of file_count files into *plan (free it with
 * quendle_plan_free). Looks at the file system only: nothing is written.
 * The manifest, where given, is left out of the inputs wherever it lies in
 * the walked tree, as quendle-cli's --manifest is. Returns
 * QUENDLE_ERROR_INVALID_ARGUMENT for an unknown command or format
 * (quendle_last_failure says which). */
QUENDLE_API int quendle_plan_run(const char *const *files, size_t file_count,
                                 const quendle_plan_options *options, quendle_plan **plan);
QUENDLE_API size_t quendle_plan_size(const quendle_plan *plan);
/* The entry at index, in the order quendle-cli takes them; NULL past the
 * end. It lasts as long as the plan. */
QUENDLE_API const quendle_planned *quendle_plan_entry(const quendle_plan *plan, size_t index);
/* Takes NULL too. */
QUENDLE_API void quendle_plan_free(quendle_plan *plan);

/* How planned entries are converted. */
typedef struct quendle_run_options {
    const char *command; /* "convert" (also NULL), the one command run here */
    /* As `quendle-cli convert` with the same options converts a file (all
     * zero: its defaults, --to vox). */
    quendle_convert_options convert;
    unsigned jobs; /* conversions at once (0: one per CPU the process may use) */
} quendle_run_options;

/* What became of one entry. The texts last until the callback returns. */
typedef struct quendle_run_result {
    size_t index;        /* of the entry, in the entries run */
    const char *status;  /* "converted", "skipped" or "failed" */
    /* Of one that failed, the text quendle-cli prints after "FILE: ";
     * NULL otherwise. */
    const char *failure;
    /* The line --manifest writes for it (JSON, no newline). */
    const char *manifest_line;
    const char *const *warnings; /* the warnings about it */
    size_t warning_count;
    const char *const *notes; /* what was done ("read as ..."), in order */
    size_t note_count;
} quendle_run_result;

/* Called once for each entry that ended, one call at a time but from any
 * of the run's threads; non-zero breaks the run off (no entry begins
 * after it). */
typedef int (*quendle_run_callback)(void *user, const quendle_run_result *result);

/* Converts entry_count planned entries, options->jobs at a time, each
 * output put in place (synced, renamed, its folder synced) as soon as it is
 * finished and its folder made where missing; callback (which may be NULL)
 * hears of each entry once its output is in place, or at its failure.
 * Returns once every output is in place: 0, also when some entries failed
 * (each says so), or QUENDLE_ERROR_INVALID_ARGUMENT for options that
 * quendle-cli convert would refuse (as quendle_convert_check says) and a NULL
 * entries with a count (quendle_last_failure says which). */
QUENDLE_API int quendle_run_planned(const quendle_planned *entries, size_t entry_count,
                                    const quendle_run_options *options,
                                    quendle_run_callback callback, void *user);

/* Makes folder and its missing parents, each one's entry synced, as
 * quendle-cli makes its --out-dir before a run (so that a manifest may go
 * inside it); quendle_run_planned makes the folders of the outputs itself.
 * Returns 0, or the code of the system's failure (quendle_last_failure:
 * "cannot make the folder: ...", quendle_last_failure_errno its errno). */
QUENDLE_API int quendle_make_folder(const char *folder);

/* A run's manifest as quendle-cli's --manifest writes it: opened for
 * appending, so that a run started again adds its lines to those of the run
 * before, each line written with one write(2), so that it is whole even
 * when the process is killed, and a line the file took only in part (a full
 * disk) taken back. "-" is standard output. Threads may write lines to
 * one manifest at once: each line lands whole. */
typedef struct quendle_manifest quendle_manifest;

/* Opens the manifest name into *manifest (close it with
 * quendle_manifest_close). Returns 0, or the code of the system's failure
 * (quendle_last_failure: "cannot write the manifest: ...",
 * quendle_last_failure_file the name, quendle_last_failure_errno its
 * errno). */
QUENDLE_API int quendle_manifest_open(const char *name, quendle_manifest **manifest);
/* Appends line (without its newline, as quendle_run_result's
 * manifest_line) and its newline. Returns 0, or the code of the system's
 * failure, accounted for as the open's; nothing of the line is left in a
 * file then (a pipe keeps what it took). */
QUENDLE_API int quendle_manifest_write(quendle_manifest *manifest, const char *line);
/* Takes NULL too. */
QUENDLE_API void quendle_manifest_close(quendle_manifest *manifest);

/* The manifest line of a planned entry that failed without being run (its
 * piece lost on another machine, say), failure being the text printed after
 * "FILE: ": into *line (free it with quendle_free), the line
 * quendle_run_planned gives for an entry that failed so, its error the line
 * program (NULL: "quendle-cli") prints, "PROGRAM: INPUT: FAILURE". Only
 * the entry's input and output matter. Returns
 * QUENDLE_ERROR_INVALID_ARGUMENT for a NULL entry, input, failure or line. */
QUENDLE_API int quendle_failed_line(const quendle_planned *entry, const char *failure,
                                    const char *program, char **line);

#ifdef __cplusplus
}
#endif

#endif /* QUENDLE_QUENDLE_H */
