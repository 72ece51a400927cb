/* The interface between kelm and a database-integration library (libMLDBB.so),
 * for the writer of such a library. kelm loads it by absolute path
 * (KELMNTMLDBB, else libMLDBB.so beside the kelm program) when BBMLD=Y and binds
 * the two entry points below by name. Each message follows the runtime's own
 * operation, which has already happened; results are ignored. All calls come
 * from one thread; data is valid only during the call.
 *
 * Codes: MLD_WRITE_FETCHED, a record of a logical file written that GETREC
 * handed out (remembered among the last 50 fetches, forgotten at every CLOSE);
 * MLD_WRITE, a record written without such a fetch (treat it as "insert or
 * update": a fetch forgotten makes a new record arrive with this code);
 * MLD_DELETE, a record deleted, with its old contents; MLD_STREAM, bytes
 * written to a channel's file by a block, number or string write, at the
 * file position given in extra (-1 when it lies beyond 2^31-1). For the
 * record codes name is the logical file's name and data the whole record
 * (padded with zero bytes to the record length); for MLD_STREAM name is the
 * channel's file name and recno 0. */
#ifndef KELM_MLDBB_H
#define KELM_MLDBB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { MLD_WRITE_FETCHED = 2, MLD_DELETE = 4, MLD_WRITE = 8, MLD_STREAM = 4096 };

int32_t SendMLDMessage(int32_t code, const char* name, int32_t recno, const void* data, int32_t length,
                       int32_t extra);
/* The identification text (BBMLDIDSTRING) when it is set, NUL-terminated, and
 * its length; it may be a credential: keep it out of logs. */
int32_t MLD_BB_SETIDSTRING(const char* text, int32_t length);

#ifdef __cplusplus
}
#endif

#endif /* KELM_MLDBB_H */
