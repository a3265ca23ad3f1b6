/* What emscripten's libc declares but does not define. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <string.h>

/* Files live in memory: there is nothing to start writing back. */
int sync_file_range(int handle, off_t offset, off_t byte_count, unsigned flags) {
    (void)handle;
    (void)offset;
    (void)byte_count;
    (void)flags;
    return 0;
}

/* musl's words for an errno; NULL, as glibc gives, for a number it has none for. */
const char *strerrordesc_np(int err) {
    const char *words = strerror(err);
    return strcmp(words, "No error information") == 0 ? NULL : words;
}

/* One thread runs a WebAssembly module here: one CPU. */
int sched_getaffinity(pid_t pid, size_t set_bytes, cpu_set_t *set) {
    (void)pid;
    if (set_bytes < sizeof(cpu_set_t)) return -1;
    CPU_ZERO(set);
    CPU_SET(0, set);
    return 0;
}

int __sched_cpucount(size_t set_bytes, const cpu_set_t *set) {
    int count = 0;
    const unsigned char *bytes = (const unsigned char *)set;
    for (size_t i = 0; i < set_bytes; ++i)
        for (unsigned char b = bytes[i]; b; b &= (unsigned char)(b - 1)) ++count;
    return count;
}

int syncfs(int handle) {
    (void)handle;
    return 0;
}
