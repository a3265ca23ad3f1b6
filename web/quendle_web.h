/* What the page asks of the library beyond libquendle's C interface: the
 * words and names quendle-cli shows, which the interface does not carry.
 * Built into the WebAssembly module only. */
#ifndef QUENDLE_WEB_H
#define QUENDLE_WEB_H

#include <stddef.h>
#include <stdint.h>

#include "quendle/quendle.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The i-th output format of `quendle-cli convert --to`, in the order its
 * --help lists them; NULL past the last. */
QUENDLE_API const char *quendle_web_format(size_t i);

/* The name quendle-cli gives the output of converting input_name --to to
 * (the extension changed as convert changes it); NULL for an unknown format.
 * Lasts until the next call. */
QUENDLE_API const char *quendle_web_output_name(const char *input_name, const char *to);

/* What `quendle-cli detect` prints after "FILE: " for a file that begins with
 * these bytes (at least QUENDLE_ANALYSIS_MAX_BYTES of it, or all); NULL when
 * detect fails on it (quendle_last_failure does not change). Lasts until the
 * next call. */
QUENDLE_API const char *quendle_web_describe(const uint8_t *bytes, size_t byte_count);

/* How quendle-cli would plan converting a batch of these inputs --to to, the
 * inputs being the page's files, known by name alone: outputs[i] receives
 * the name of the i-th input's output, refusals[i] what quendle-cli prints
 * after its name where it would not convert it ("not converted: its output
 * x.wav is also the output of x.vox"), else NULL. Returns 0, or
 * QUENDLE_ERROR_INVALID_ARGUMENT for an unknown format or a NULL pointer;
 * quendle_last_failure tells the outcome. The texts last until the next
 * call. */
QUENDLE_API int quendle_web_plan(const char *const *names, size_t count, const char *to,
                                 const char **outputs, const char **refusals);

#ifdef __cplusplus
}
#endif
#endif
