/* The interface between kelm and an ISAM library (libRDXisam.so), for the
 * writer of such a library. kelm loads it by absolute path (KELMNTRDXISAM, else
 * libRDXisam.so beside the kelm program) when BBRDX=Y, binds the 17 entry
 * points below by name in this order, and keeps the files of channels that the
 * library opens in it. All calls come from one thread.
 *
 * Conventions: a result of 0 (a handle >= 0 for isopen) is success, a negative
 * result failure, whose number is_errno(handle) then gives. Record buffers hold
 * a whole record: its data, then 4 bytes kelm fills before every write. */
#ifndef KELM_RDXISAM_H
#define KELM_RDXISAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Modes of isopen, isread and isstart. */
enum {
    RDX_OPEN_INOUT = 2,       /* isopen: read and write */
    RDX_READ_NEXT = 2,        /* isread: the record after the current one in the current order */
    RDX_READ_PREVIOUS = 3,    /* isread: the record before it */
    RDX_READ_EQUAL = 5,       /* isread: the record at the number of is_setrecnum (record-number order) */
    RDX_READ_GTEQ = 7,        /* isread: the first record whose key 1 is >= the key bytes of the buffer */
    RDX_START_LAST = 1,       /* isstart: the record of the highest number */
    RDX_START_EQUAL = 5       /* isstart: the record at the number of is_setrecnum */
};

/* Error numbers kelm knows (is_errno); any other number is kelm's error 13000. */
enum {
    RDX_EDUPL = 100,      /* duplicate key */
    RDX_ENOTOPEN = 101,   /* file not open */
    RDX_EBADARG = 102,    /* bad argument */
    RDX_EBADKEY = 103,    /* bad key description */
    RDX_ETOOMANY = 104,   /* too many files open */
    RDX_EBADFILE = 105,   /* not a file of the library, or damaged */
    RDX_ENOTEXCL = 106,   /* cannot have the file exclusively */
    RDX_ELOCKED = 107,    /* record locked */
    RDX_EKEXISTS = 108,   /* key exists */
    RDX_EPRIMKEY = 109,   /* primary key */
    RDX_EENDFILE = 110,   /* no record before the first or after the last */
    RDX_ENOREC = 111,     /* no such record */
    RDX_ENOCURR = 112,    /* no current record */
    RDX_EFLOCKED = 113,   /* file locked */
    RDX_EFNAME = 114,     /* name too long */
    RDX_ENOMEM = 116      /* no memory; 114 to 134 are further failures of the library */
};

/* Sizes of the isindexinfo buffers kelm passes. */
enum { RDX_FILE_INFO_SIZE = 16, RDX_KEY_INFO_SIZE = 128 };

/* isindexinfo(h, buffer, 0), RDX_FILE_INFO_SIZE bytes in the machine's byte
 * order: 16-bit fields at 0 (number of keys) and 2 (record size, the 4 bytes
 * kelm fills included: above 4, at most 8192), 32-bit words at 4 (index size)
 * and 8 (the record count: the highest record number in use).
 * isindexinfo(h, buffer, 1), RDX_KEY_INFO_SIZE bytes: the description of key
 * 1: the 16-bit key flags first (RDX_KEY_LARGE_VALUES: records may carry a
 * large value), and the signed 16-bit offset of the large-value marker within
 * a record at byte RDX_KEY_MARKER_OFFSET. A record with a large value holds at
 * that offset the text "%01%", a 4-byte big-endian name length n, the n name
 * bytes, a 4-byte big-endian size s and the s value bytes. */
enum { RDX_KEY_LARGE_VALUES = 0x40, RDX_KEY_MARKER_OFFSET = 64 };

/* A key description as kelm passes it to isstart: the key flags and no key
 * parts select record-number order. */
typedef struct RdxKeyDescription {
    int16_t flags;
    int16_t parts;    /* 0 */
    uint8_t rest[RDX_KEY_INFO_SIZE - 4];
} RdxKeyDescription;

int32_t isopen(const char* name, int32_t mode);             /* the Linux path; a file not the library's: < 0 */
int32_t isclose(int32_t h);
int32_t isread(int32_t h, char* record, int32_t mode);      /* sets the current record and is_recnum */
int32_t iswrite(int32_t h, char* record);                   /* bound, not called */
int32_t isrewrite(int32_t h, char* record);                 /* bound, not called */
int32_t isdelete(int32_t h, char* record);                  /* bound, not called */
/* Writes record recnum (>= 1); a record that does not exist yet is made. */
int32_t isrewrec(int32_t h, int32_t recnum, char* record);
int32_t isdelrec(int32_t h, int32_t recnum);                /* 111 when there is no such record */
int32_t isindexinfo(int32_t h, void* buffer, int32_t which);
int32_t isdelcurr(int32_t h);                               /* deletes the current record */
/* key may be NULL (the current order kept), length is 0, record may be NULL.
 * RDX_START_LAST makes the record of the highest number current (is_recnum
 * its number; an empty file fails with 110 or 111): GETREC hands out the
 * number after it.
 * RDX_START_EQUAL makes the record at is_setrecnum current. */
int32_t isstart(int32_t h, void* key, int32_t length, char* record, int32_t mode);
int32_t is_recnum(int32_t h);                               /* the current record number */
int32_t is_errno(int32_t h);                                /* the last error of the handle */
int32_t is_setrecnum(int32_t h, int32_t recnum);            /* the number the next equal positioning uses */
int32_t is_rdx_use_altquery(int32_t h, const char* query);  /* NUL-terminated, at most 64 characters */
int32_t is_rdx_disuse_altquery(int32_t h, const char* query);
int32_t is_rdx_set_file_opt2(int32_t h, char c1, char c2);

#ifdef __cplusplus
}
#endif

#endif /* KELM_RDXISAM_H */
