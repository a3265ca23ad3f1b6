/* The WebAssembly build leaves libsndfile out: a page hands compressed audio
 * to the browser's own decoder and gives the library WAVE bytes. This header
 * declares the few names the converter calls, and sndfile.c opens nothing,
 * so that any audio other than VOX and WAVE gets the converter's usual
 * "unreadable" failure with the reason below. */
#ifndef QUENDLE_WEB_SNDFILE_H
#define QUENDLE_WEB_SNDFILE_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int64_t sf_count_t;
#define SF_COUNT_MAX INT64_MAX

typedef struct SNDFILE_tag SNDFILE;

typedef struct SF_INFO {
    sf_count_t frames;
    int samplerate;
    int channels;
    int format;
    int sections;
    int seekable;
} SF_INFO;

typedef sf_count_t (*sf_vio_get_filelen)(void *user_data);
typedef sf_count_t (*sf_vio_seek)(sf_count_t offset, int whence, void *user_data);
typedef sf_count_t (*sf_vio_read)(void *ptr, sf_count_t count, void *user_data);
typedef sf_count_t (*sf_vio_write)(const void *ptr, sf_count_t count, void *user_data);
typedef sf_count_t (*sf_vio_tell)(void *user_data);

typedef struct SF_VIRTUAL_IO {
    sf_vio_get_filelen get_filelen;
    sf_vio_seek seek;
    sf_vio_read read;
    sf_vio_write write;
    sf_vio_tell tell;
} SF_VIRTUAL_IO;

enum { SFM_READ = 0x10 };
enum { SF_ERR_NO_ERROR = 0, SF_ERR_UNRECOGNISED_FORMAT = 1 };

SNDFILE *sf_open_virtual(SF_VIRTUAL_IO *sfvirtual, int mode, SF_INFO *sfinfo, void *user_data);
const char *sf_strerror(SNDFILE *sndfile);
int sf_error(SNDFILE *sndfile);
sf_count_t sf_readf_float(SNDFILE *sndfile, float *ptr, sf_count_t frames);
int sf_close(SNDFILE *sndfile);

#ifdef __cplusplus
}
#endif
#endif
