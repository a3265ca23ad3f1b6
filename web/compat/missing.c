/* What emscripten's libc declares but does not define. */
#define _GNU_SOURCE
#include <fcntl.h>

/* Files live in memory: there is nothing to start writing back. */
int sync_file_range(int handle, off_t offset, off_t byte_count, unsigned flags) {
    (void)handle;
    (void)offset;
    (void)byte_count;
    (void)flags;
    return 0;
}
