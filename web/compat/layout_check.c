/* The JavaScript layer (npm/api.js) writes and reads the C interface's
 * structs at fixed offsets: these hold them against the header, so that a
 * change of a struct stops the build instead of misreading memory. */
#include <stddef.h>

#include "quendle/quendle.h"

/* Checked while compiling, so it adds nothing to the module. The # operator turns both names into
   the message: if rate moved away from 12, the build would stop with "quendle_options.rate". */
#define AT(type, field, offset) _Static_assert(offsetof(type, field) == (offset), #type "." #field)

AT(quendle_options, kind, 0);
AT(quendle_options, order, 4);
AT(quendle_options, arith, 8);
AT(quendle_options, rate, 12);
AT(quendle_options, bits, 16);
/* The size holds what the offsets cannot: bits starts at 16 and the struct ends at 20, so a 4-byte
   field added after bits stops the build. */
_Static_assert(sizeof(quendle_options) == 20, "quendle_options");

AT(quendle_report, kind, 0);
AT(quendle_report, rate_hint, 12);
AT(quendle_report, sample_count, 16);

AT(quendle_analysis, kind, 0);
AT(quendle_analysis, order, 4);
AT(quendle_analysis, arith, 8);
AT(quendle_analysis, rate, 12);
AT(quendle_analysis, kind_margin, 16);
AT(quendle_analysis, order_margin, 24);
AT(quendle_analysis, arith_margin, 32);
AT(quendle_analysis, band_margin, 40);
AT(quendle_analysis, skipped_bytes, 48);
_Static_assert(sizeof(quendle_analysis) == 56, "quendle_analysis");

AT(quendle_convert_options, to, 0);
AT(quendle_convert_options, rate, 4);
AT(quendle_convert_options, in_rate, 8);
AT(quendle_convert_options, set_level, 12);
AT(quendle_convert_options, level_db, 16);
AT(quendle_convert_options, trim, 24);
AT(quendle_convert_options, pad_ms, 28);
AT(quendle_convert_options, telephone, 32);
AT(quendle_convert_options, arith, 36);
AT(quendle_convert_options, strict, 40);
_Static_assert(sizeof(quendle_convert_options) == 48, "quendle_convert_options");
/* A macro leaves no symbol in a compiled module, so JavaScript can hold this value only as a
   number of its own. */
_Static_assert(QUENDLE_PAD_NONE == -1, "QUENDLE_PAD_NONE");

AT(quendle_convert_report, input, 0);
AT(quendle_convert_report, reading, 8);
AT(quendle_convert_report, rate, 32);
AT(quendle_convert_report, sample_count, 40);
AT(quendle_convert_report, level_before, 48);
AT(quendle_convert_report, level_after, 56);
/* Only 4 bytes lie between notes and note_count, and between warnings and warning_count: a pointer
   of 32-bit WebAssembly fits there, an 8-byte one would not. */
AT(quendle_convert_report, notes, 64);
AT(quendle_convert_report, note_count, 68);
AT(quendle_convert_report, warnings, 72);
AT(quendle_convert_report, warning_count, 76);
_Static_assert(sizeof(quendle_convert_report) == 80, "quendle_convert_report");
