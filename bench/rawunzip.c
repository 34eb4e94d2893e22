/* rawunzip.c: the floor that extraction is measured against: raw zlib inflate plus write.
 *
 * rawunzip PKG DIR reads the end record and the central directory, and for every entry reads its
 * local header, inflates (or copies) its data with 256 KB buffers straight into the output file
 * and checks the CRC-32 with zlib's crc32. No library, no streams, no staging: what is left is
 * the unavoidable work of zlib, the CRC and the system calls. The entry count, the directory and
 * the sizes come from the ZIP64 records where an archive has them (many.zip has 101,000 entries,
 * which the classic end record cannot count). Exit 1 on any error, 2 on a CRC mismatch.
 */
#define _FILE_OFFSET_BITS 64
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

enum { kChunk = 256 * 1024 };

static unsigned le16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
static uint32_t le32(const unsigned char* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static uint64_t le64(const unsigned char* p) {
    return (uint64_t)le32(p) | ((uint64_t)le32(p + 4) << 32);
}

static void die(const char* what) {
    fprintf(stderr, "rawunzip: %s: %s\n", what, errno ? strerror(errno) : "bad archive");
    exit(1);
}

static void preadAll(int fd, void* buf, size_t n, off_t at) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = pread(fd, (char*)buf + done, n - done, at + (off_t)done);
        if (r <= 0)
            die("read");
        done += (size_t)r;
    }
}

static void writeAll(int fd, const void* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(fd, (const char*)buf + done, n - done);
        if (w < 0)
            die("write");
        done += (size_t)w;
    }
}

/* makeParents creates every folder on the way to path (path is modified and restored). The
 * folder of the previous entry is remembered, so entries of one folder cost no system call. */
static void makeParents(char* path) {
    static char last[8192];
    char* slash = strrchr(path, '/');
    size_t len = slash ? (size_t)(slash - path) : 0;
    if (len == strlen(last) && strncmp(path, last, len) == 0)
        return;
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/')
            continue;
        *p = 0;
        if (mkdir(path, 0755) != 0 && errno != EEXIST)
            die(path);
        *p = '/';
    }
    if (len < sizeof last) {
        memcpy(last, path, len);
        last[len] = 0;
    }
    errno = 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: rawunzip PKG DIR\n");
        return 1;
    }
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0)
        die(argv[1]);
    off_t size = lseek(fd, 0, SEEK_END);
    unsigned char tail[65536 + 22];
    size_t tailLen = size < (off_t)sizeof tail ? (size_t)size : sizeof tail;
    preadAll(fd, tail, tailLen, size - (off_t)tailLen);
    long ecd = -1;
    for (long i = (long)tailLen - 22; i >= 0; --i)
        if (le32(tail + i) == 0x06054b50) {
            ecd = i;
            break;
        }
    if (ecd < 0)
        die("end record");
    uint64_t count = le16(tail + ecd + 10);
    uint64_t cdSize = le32(tail + ecd + 12), cdOffset = le32(tail + ecd + 16);
    /* The ZIP64 locator, when there is one, sits just before the classic end record. */
    if (ecd >= 20 && le32(tail + ecd - 20) == 0x07064b50) {
        unsigned char z64[56];
        preadAll(fd, z64, sizeof z64, (off_t)le64(tail + ecd - 20 + 8));
        if (le32(z64) != 0x06064b50)
            die("ZIP64 end record");
        count = le64(z64 + 32);
        cdSize = le64(z64 + 40);
        cdOffset = le64(z64 + 48);
    }
    unsigned char* cd = malloc(cdSize);
    unsigned char* in = malloc(kChunk);
    unsigned char* out = malloc(kChunk);
    if (!cd || !in || !out)
        die("memory");
    preadAll(fd, cd, cdSize, cdOffset);
    mkdir(argv[2], 0755);
    size_t dirLen = strlen(argv[2]);
    char path[8192];
    int crcFailed = 0;
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK)
        die("inflateInit2");
    const unsigned char* p = cd;
    for (uint64_t e = 0; e < count; ++e) {
        if ((size_t)(p - cd) + 46 > cdSize || le32(p) != 0x02014b50)
            die("central header");
        unsigned method = le16(p + 10);
        uint32_t crc = le32(p + 16);
        uint64_t csize = le32(p + 20), usize = le32(p + 24), lho = le32(p + 42);
        unsigned nameLen = le16(p + 28), extraLen = le16(p + 30), commentLen = le16(p + 32);
        /* The ZIP64 block holds, in order, the values whose 32-bit fields are saturated. */
        for (const unsigned char* x = p + 46 + nameLen; x + 4 <= p + 46 + nameLen + extraLen;
             x += 4 + le16(x + 2)) {
            if (le16(x) != 1)
                continue;
            const unsigned char* v = x + 4;
            if (usize == 0xFFFFFFFF) { usize = le64(v); v += 8; }
            if (csize == 0xFFFFFFFF) { csize = le64(v); v += 8; }
            if (lho == 0xFFFFFFFF) { lho = le64(v); }
            break;
        }
        (void)usize;
        if (dirLen + 1 + nameLen + 1 > sizeof path)
            die("name");
        memcpy(path, argv[2], dirLen);
        path[dirLen] = '/';
        memcpy(path + dirLen + 1, p + 46, nameLen);
        path[dirLen + 1 + nameLen] = 0;
        p += 46 + nameLen + extraLen + commentLen;
        makeParents(path);
        if (nameLen && path[dirLen + nameLen] == '/') {
            mkdir(path, 0755);
            continue;
        }
        unsigned char lfh[30];
        preadAll(fd, lfh, 30, lho);
        if (le32(lfh) != 0x04034b50)
            die("local header");
        off_t at = (off_t)lho + 30 + le16(lfh + 26) + le16(lfh + 28);
        int ofd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (ofd < 0)
            die(path);
        uLong got = crc32(0, Z_NULL, 0);
        uint64_t left = csize;
        if (method == 0) {
            while (left) {
                size_t n = left < kChunk ? left : kChunk;
                preadAll(fd, in, n, at);
                at += (off_t)n;
                left -= n;
                got = crc32(got, in, (uInt)n);
                writeAll(ofd, in, n);
            }
        } else {
            inflateReset(&z);
            int status = Z_OK;
            while (status != Z_STREAM_END) {
                if (z.avail_in == 0) {
                    if (!left)
                        die("truncated data");
                    size_t n = left < kChunk ? left : kChunk;
                    preadAll(fd, in, n, at);
                    at += (off_t)n;
                    left -= n;
                    z.next_in = in;
                    z.avail_in = (uInt)n;
                }
                z.next_out = out;
                z.avail_out = kChunk;
                status = inflate(&z, Z_NO_FLUSH);
                if (status != Z_OK && status != Z_STREAM_END)
                    die("inflate");
                size_t n = kChunk - z.avail_out;
                got = crc32(got, out, (uInt)n);
                writeAll(ofd, out, n);
            }
            z.avail_in = 0;
        }
        if (close(ofd) != 0)
            die(path);
        if (got != crc)
            crcFailed = 1;
    }
    inflateEnd(&z);
    return crcFailed ? 2 : 0;
}
