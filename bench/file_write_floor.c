/* The floor of writing an export's files: new files of the given sizes
 * written through the page cache in 1 MiB pwrite calls (the export's own
 * write size), each fsynced before it is closed, as closing a table file
 * does. What the system spends here (copying the bytes into the page cache,
 * allocating its pages, sending them to the disk) an export of the same
 * files spends too, whatever its own code costs. Built and run by the
 * export benchmarks, next to the bare fetch loops.
 *
 *   file_write_floor FOLDER SIZE [SIZE ...]
 *   (writes FOLDER/f1, FOLDER/f2, ...; FOLDER must exist and not hold them)
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kChunk = 1 << 20 };

static int writeFile(const char* path, unsigned long long size, const char* chunk) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        perror(path);
        return 1;
    }
    unsigned long long at = 0;
    while (at < size) {
        const size_t n = size - at < kChunk ? (size_t)(size - at) : kChunk;
        const ssize_t w = pwrite(fd, chunk, n, (off_t)at);
        if (w <= 0) {
            perror(path);
            close(fd);
            return 1;
        }
        at += (unsigned long long)w;
    }
    const int failed = fsync(fd) != 0;
    if (failed) perror(path);
    return close(fd) != 0 || failed;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s FOLDER SIZE [SIZE ...]\n", argv[0]);
        return 2;
    }
    static char chunk[kChunk];
    /* Text-like bytes: what they are does not change the cost of writing them. */
    for (size_t k = 0; k < sizeof chunk; ++k) chunk[k] = (char)(' ' + k % 64);
    char path[4096];
    for (int k = 2; k < argc; ++k) {
        snprintf(path, sizeof path, "%s/f%d", argv[1], k - 1);
        if (writeFile(path, strtoull(argv[k], NULL, 10), chunk) != 0) return 1;
    }
    return 0;
}
