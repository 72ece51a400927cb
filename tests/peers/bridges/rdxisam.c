/* A stand-in ISAM library for the bridge tests, written against kelm_rdxisam.h.
 * A file is a 16-byte header ("KRDX", then big-endian 16-bit fields: record
 * size, key 1's start and length, key flags, the large-value marker offset)
 * followed by slots of one in-use byte and the record. Key 1's order is worked
 * out from the file at each call; each handle keeps its current record, its
 * order, the number of the next equal positioning and its last error.
 * RDXSTUB_LOG names a file that gets one line per call; RDXSTUB_FAIL
 * ("name:code,...") makes the named calls fail with that error number. Built a
 * second time without its last entry point (RDXSTUB_NO_OPT2). */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kelm_rdxisam.h"

#define EXPORT __attribute__((visibility("default")))
#define MAX_HANDLES 64
#define HEADER 16

typedef struct {
    int fd;
    int size, key_start, key_length, flags, marker;
    int current;      /* 0: none */
    int wanted;       /* is_setrecnum */
    int error;
    int by_number;    /* the order: record numbers, else key 1 */
} Handle;

static Handle handles[MAX_HANDLES];

static void say(const char* fmt, const char* name, long a, long b) {
    const char* path = getenv("RDXSTUB_LOG");
    if (!path) return;
    FILE* f = fopen(path, "a");
    if (!f) return;
    fprintf(f, fmt, name, a, b);
    fputc('\n', f);
    fclose(f);
}

static void say_record(const char* name, int recnum, const unsigned char* rec, int size) {
    const char* path = getenv("RDXSTUB_LOG");
    if (!path) return;
    FILE* f = fopen(path, "a");
    if (!f) return;
    fprintf(f, "%s %d ", name, recnum);
    for (int i = 0; i < size; ++i) fprintf(f, "%02X", rec[i]);
    fputc('\n', f);
    fclose(f);
}

/* The error number forced on a call, or 0. */
static int forced(const char* name) {
    const char* list = getenv("RDXSTUB_FAIL");
    size_t n = strlen(name);
    while (list && *list) {
        if (strncmp(list, name, n) == 0 && list[n] == ':') return atoi(list + n + 1);
        list = strchr(list, ',');
        if (list) ++list;
    }
    return 0;
}

static Handle* handle(int h) {
    if (h < 0 || h >= MAX_HANDLES || handles[h].fd < 0 || handles[h].size == 0) return 0;
    return &handles[h];
}

static int fail(Handle* p, int error) {
    if (p) p->error = error;
    return -1;
}

static int be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }

static long slot_at(const Handle* p, int n) { return HEADER + (long)(n - 1) * (p->size + 1); }

static int highest(const Handle* p) {
    off_t end = lseek(p->fd, 0, SEEK_END);
    if (end <= HEADER) return 0;
    return (int)((end - HEADER) / (p->size + 1));
}

/* Record n into rec when it is in use: 1, else 0. */
static int load(const Handle* p, int n, unsigned char* rec) {
    unsigned char used = 0;
    if (n < 1 || n > highest(p)) return 0;
    if (pread(p->fd, &used, 1, slot_at(p, n)) != 1 || used != 1) return 0;
    return rec ? pread(p->fd, rec, (size_t)p->size, slot_at(p, n) + 1) == p->size : 1;
}

static int compare_keys(const Handle* p, int a, int b) {
    unsigned char ra[8192], rb[8192];
    load(p, a, ra);
    load(p, b, rb);
    int c = memcmp(ra + p->key_start, rb + p->key_start, (size_t)p->key_length);
    return c != 0 ? c : a - b;
}

/* The record numbers in use, in the handle's order; the count. */
static int ordered(const Handle* p, int* out, int room) {
    int n = 0;
    for (int i = 1; i <= highest(p) && n < room; ++i)
        if (load(p, i, 0)) out[n++] = i;
    if (!p->by_number)
        for (int i = 1; i < n; ++i)
            for (int j = i; j > 0 && compare_keys(p, out[j - 1], out[j]) > 0; --j) {
                int t = out[j];
                out[j] = out[j - 1];
                out[j - 1] = t;
            }
    return n;
}

EXPORT int32_t isopen(const char* name, int32_t mode) {
    {
        const char* path = getenv("RDXSTUB_LOG");
        FILE* f = path ? fopen(path, "a") : 0;
        if (f) {
            fprintf(f, "isopen %s %d\n", name, mode);
            fclose(f);
        }
    }
    if (forced("isopen")) return -1;
    int fd = open(name, O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    unsigned char h[HEADER];
    if (read(fd, h, HEADER) != HEADER || memcmp(h, "KRDX", 4) != 0) {
        close(fd);
        return -1;   /* not a file of this library */
    }
    for (int i = 0; i < MAX_HANDLES; ++i) {
        if (handles[i].size != 0) continue;
        Handle* p = &handles[i];
        memset(p, 0, sizeof *p);
        p->fd = fd;
        p->size = be16(h + 4);
        p->key_start = be16(h + 6);
        p->key_length = be16(h + 8);
        p->flags = be16(h + 10);
        p->marker = (int16_t)be16(h + 12);
        if (p->size <= 0) p->size = 1;
        return i;
    }
    close(fd);
    return -1;
}

EXPORT int32_t isclose(int32_t h) {
    say("%s %ld", "isclose", h, 0);
    Handle* p = handle(h);
    if (!p) return -1;
    close(p->fd);
    memset(p, 0, sizeof *p);
    p->fd = -1;
    return 0;
}

EXPORT int32_t isindexinfo(int32_t h, void* buffer, int32_t which) {
    say("%s %ld", "isindexinfo", which, 0);
    Handle* p = handle(h);
    if (!p) return -1;
    int e = forced("isindexinfo");
    if (e) return fail(p, e);
    if (which == 0) {
        int16_t keys = 1, size = (int16_t)p->size;
        int32_t index_size = 0, count = highest(p);
        memset(buffer, 0, RDX_FILE_INFO_SIZE);
        memcpy((char*)buffer, &keys, 2);
        memcpy((char*)buffer + 2, &size, 2);
        memcpy((char*)buffer + 4, &index_size, 4);
        memcpy((char*)buffer + 8, &count, 4);
        return 0;
    }
    if (which == 1) {
        int16_t flags = (int16_t)p->flags, parts = 1, start = (int16_t)p->key_start, length = (int16_t)p->key_length;
        int16_t marker = (int16_t)p->marker;
        memset(buffer, 0, RDX_KEY_INFO_SIZE);
        memcpy((char*)buffer, &flags, 2);
        memcpy((char*)buffer + 2, &parts, 2);
        memcpy((char*)buffer + 4, &start, 2);
        memcpy((char*)buffer + 6, &length, 2);
        memcpy((char*)buffer + RDX_KEY_MARKER_OFFSET, &marker, 2);
        return 0;
    }
    return fail(p, RDX_EBADARG);
}

EXPORT int32_t isread(int32_t h, char* record, int32_t mode) {
    say("%s %ld %ld", "isread", mode, h >= 0 && h < MAX_HANDLES ? handles[h].wanted : 0);
    Handle* p = handle(h);
    if (!p) return -1;
    int e = forced("isread");
    if (e) return fail(p, e);
    static int order[65536];
    int n = ordered(p, order, 65536);
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (order[i] == p->current) at = i;
    int found = 0;
    if (mode == RDX_READ_EQUAL && !p->by_number) {
        /* In key order: the first record whose key 1 equals the buffer's. */
        unsigned char rec[8192];
        for (int i = 0; i < n && !found; ++i) {
            load(p, order[i], rec);
            if (memcmp(rec + p->key_start, record + p->key_start, (size_t)p->key_length) == 0) found = order[i];
        }
        if (!found) return fail(p, RDX_ENOREC);
    } else if (mode == RDX_READ_EQUAL) {
        found = load(p, p->wanted, 0) ? p->wanted : 0;
        if (!found) return fail(p, RDX_ENOREC);
    } else if (mode == RDX_READ_GTEQ) {
        p->by_number = 0;
        n = ordered(p, order, 65536);
        unsigned char rec[8192];
        for (int i = 0; i < n && !found; ++i) {
            load(p, order[i], rec);
            if (memcmp(rec + p->key_start, record + p->key_start, (size_t)p->key_length) >= 0) found = order[i];
        }
        if (!found) return fail(p, RDX_ENOREC);
    } else if (mode == RDX_READ_NEXT) {
        int i = at < 0 ? 0 : at + 1;
        if (i >= n) return fail(p, RDX_EENDFILE);
        found = order[i];
    } else if (mode == RDX_READ_PREVIOUS) {
        int i = at < 0 ? n - 1 : at - 1;
        if (i < 0) return fail(p, RDX_EENDFILE);
        found = order[i];
    } else {
        return fail(p, RDX_EBADARG);
    }
    p->current = found;
    load(p, found, (unsigned char*)record);
    return 0;
}

EXPORT int32_t isstart(int32_t h, void* key, int32_t length, char* record, int32_t mode) {
    (void)length;
    (void)record;
    const RdxKeyDescription* k = (const RdxKeyDescription*)key;
    say("%s %ld %ld", "isstart", mode, k ? k->parts : -1);
    Handle* p = handle(h);
    if (!p) return -1;
    int e = forced("isstart");
    if (e) return fail(p, e);
    if (k) p->by_number = k->parts == 0;
    if (mode == RDX_START_LAST) {
        int last = 0;
        for (int i = 1; i <= highest(p); ++i)
            if (load(p, i, 0)) last = i;
        if (!last) return fail(p, RDX_EENDFILE);
        p->current = last;
        return 0;
    }
    if (mode == RDX_START_EQUAL) {
        if (!load(p, p->wanted, 0)) return fail(p, RDX_ENOREC);
        p->current = p->wanted;
        return 0;
    }
    return fail(p, RDX_EBADARG);
}

EXPORT int32_t isrewrec(int32_t h, int32_t recnum, char* record) {
    Handle* p = handle(h);
    if (!p) return -1;
    say_record("isrewrec", recnum, (const unsigned char*)record, p->size);
    int e = forced("isrewrec");
    if (e) return fail(p, e);
    if (recnum < 1) return fail(p, RDX_EBADARG);
    /* Slots between the end and the record stay free (zero bytes). */
    unsigned char used = 1;
    if (pwrite(p->fd, &used, 1, slot_at(p, recnum)) != 1 ||
        pwrite(p->fd, record, (size_t)p->size, slot_at(p, recnum) + 1) != p->size)
        return fail(p, 117);
    p->current = recnum;
    return 0;
}

static int remove_record(Handle* p, int n) {
    unsigned char free_byte = 0;
    if (!load(p, n, 0)) return fail(p, RDX_ENOREC);
    if (pwrite(p->fd, &free_byte, 1, slot_at(p, n)) != 1) return fail(p, 117);
    return 0;
}

EXPORT int32_t isdelrec(int32_t h, int32_t recnum) {
    say("%s %ld", "isdelrec", recnum, 0);
    Handle* p = handle(h);
    if (!p) return -1;
    int e = forced("isdelrec");
    if (e) return fail(p, e);
    return remove_record(p, recnum);
}

EXPORT int32_t isdelcurr(int32_t h) {
    say("%s %ld", "isdelcurr", h >= 0 && h < MAX_HANDLES ? handles[h].current : 0, 0);
    Handle* p = handle(h);
    if (!p) return -1;
    int e = forced("isdelcurr");
    if (e) return fail(p, e);
    if (!p->current) return fail(p, RDX_ENOCURR);
    return remove_record(p, p->current);
}

EXPORT int32_t is_recnum(int32_t h) {
    Handle* p = handle(h);
    return p ? p->current : -1;
}

EXPORT int32_t is_errno(int32_t h) {
    Handle* p = handle(h);
    return p ? p->error : RDX_ENOTOPEN;
}

EXPORT int32_t is_setrecnum(int32_t h, int32_t recnum) {
    Handle* p = handle(h);
    if (!p) return -1;
    p->wanted = recnum;
    return 0;
}

static int log_text(const char* call, int32_t h, const char* text) {
    const char* path = getenv("RDXSTUB_LOG");
    FILE* f = path ? fopen(path, "a") : 0;
    if (f) {
        fprintf(f, "%s %s\n", call, text);
        fclose(f);
    }
    Handle* p = handle(h);
    if (!p) return -1;
    int e = forced(call);
    return e ? fail(p, e) : 0;
}

EXPORT int32_t is_rdx_use_altquery(int32_t h, const char* query) { return log_text("is_rdx_use_altquery", h, query); }
EXPORT int32_t is_rdx_disuse_altquery(int32_t h, const char* query) {
    return log_text("is_rdx_disuse_altquery", h, query);
}
#ifndef RDXSTUB_NO_OPT2
EXPORT int32_t is_rdx_set_file_opt2(int32_t h, char c1, char c2) {
    char text[3] = {c1, c2, 0};
    return log_text("is_rdx_set_file_opt2", h, text);
}
#endif

/* Bound by kelm, never called. */
EXPORT int32_t iswrite(int32_t h, char* record) {
    (void)record;
    return fail(handle(h), RDX_EBADARG);
}
EXPORT int32_t isrewrite(int32_t h, char* record) {
    (void)record;
    return fail(handle(h), RDX_EBADARG);
}
EXPORT int32_t isdelete(int32_t h, char* record) {
    (void)record;
    return fail(handle(h), RDX_EBADARG);
}

__attribute__((constructor)) static void start(void) {
    for (int i = 0; i < MAX_HANDLES; ++i) handles[i].fd = -1;
}
