/*
 * Fixed answers in place of libsndfile: opening gives NULL, and the error calls then explain that
 * NULL.
 */
#include "sndfile.h"

#include <stddef.h>

SNDFILE *sf_open_virtual(SF_VIRTUAL_IO *sfvirtual, int mode, SF_INFO *sfinfo, void *user_data) {
    (void)sfvirtual;
    (void)mode;
    (void)sfinfo;
    (void)user_data;
    return NULL;
}

const char *sf_strerror(SNDFILE *sndfile) {
    (void)sndfile;
    return "this build reads VOX and WAVE only (a browser decodes other audio first)";
}

/* A failed open leaves only NULL to ask about, so NULL itself means the unrecognised format. */
int sf_error(SNDFILE *sndfile) { return sndfile ? SF_ERR_NO_ERROR : SF_ERR_UNRECOGNISED_FORMAT; }

sf_count_t sf_readf_float(SNDFILE *sndfile, float *ptr, sf_count_t frames) {
    (void)sndfile;
    (void)ptr;
    (void)frames;
    /* No frames delivered; ptr stays unwritten. */
    return 0;
}

int sf_close(SNDFILE *sndfile) {
    (void)sndfile;
    return 0;
}
