/* The service kit (libsvckit.so): the ezo calls through which a component
 * without pointers serves framework requests over svclink's SVC calls. Texts
 * are blank-padded fields unless ezoSetNullTerm was called; binary values are
 * the C forms of the items (int16, int32, double, one byte, bytes, UTF-16). */
#ifndef SVCKIT_H
#define SVCKIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void ezoInit(const char* language, int startup);
void ezoSetNullTerm(void);
int ezoNextService(char* name);
int ezoInParamLen(void);
int ezoGetInParams(char* buffer, int size);
int ezoGetParam(char* field);
int ezoGetParamLen(char* field, int* length);
int ezoGetBinParam(void* value);
int ezoSetReturnBuff(char* buffer, int size);
int ezoStoreParam(const char* value);
int ezoStoreParamLen(const char* value, int length);
int ezoStoreBinParam(const void* value);
int ezoReturnParams(int code);
int ezoReturnRset(void);
int ezoWait(void);
int ezoEndFetch(int code);
int ezoReturnError(const char* text, int fatal);
int ezoContextBuffer(char* buffer, int size);
int ezoContextStart(void);
int ezoContextGet(void);
int ezoContextPut(void);
void ezoLockService(void);
void ezoUnlockService(void);
int ezoCancelled(void);
int ezoDebugFile(const char* name);
int ezoDebugIO(void* output, void* input);
void ezoLogErrMsg(const char* text);
void ezoLogInfoMsg(const char* text);
int ezoLastParamError(void);
int ezoLastParamNumber(void);
int ezoParamCurrent(void);
int ezoReturnCount(void);
int ezoGetRevision(void);
int ezoGetChecksum(const char* data, int length, uint32_t* result);
void ezoTraceStore(int flag);
void ezoTraceGet(int flag);
int ezoGetLenParams(int list);
int ezoParamCount(int list);
int ezoParamType(int list, int item);
int ezoParamLength(int list, int item);
int ezoParamPrecision(int list, int item);
int ezoParamInfo(int list, int item, int* length, int* scale, int* type);
int ezoCType(int list, int item);

/* The client calls on kit handles (one table of 100 unless set first).
 * Names and types are fields of 80 characters, error texts 512. */
int kzacConnect(const char* type, char* error);
int kzacConnectC(const char* type, char* error);
int kzacConnectTestData(const char* type, char* error);
int kzacConnectHost(const char* host, int port, int timeout_seconds, int test_data, char* error);
int kzacDisconnect(int handle);
int kzacApplicationError(int handle, char* text);
int kzacService(int handle, const char* name, char* error);
int kzacServiceError(int handle, char* text);
int kzacRelease(int handle);
int kzacFindService(int handle, const char* name);
int kzacNumParam(int handle);
int kzacNumCols(int handle);
int kzacSet(int handle, int input, const char* value, int length);
int kzacSetBin(int handle, int input, const void* value);
int kzacSetByName(int handle, const char* name, const char* value, int length);
int kzacSetByNameBin(int handle, const char* name, const void* value);
int kzacGet(int handle, int index, char* field, int length);
int kzacGetBin(int handle, int output, void* value);
int kzacGetByName(int handle, const char* name, char* field, int length);
int kzacGetByNameBin(int handle, const char* name, void* value);
int kzacGetCol(int handle, int index, char* field, int length);
int kzacGetColBin(int handle, int index, void* value);
int kzacGetColByName(int handle, const char* name, char* field, int length);
int kzacExecute(int handle);
int kzacExecuteCtxt(int handle);
int kzacExecAsync(int handle);
/* -17 finished, -16 still running, -1 failure. */
int kzacPoll(int handle);
int kzacCancel(int handle);
/* 0 a row, -13 no more rows, -1 failure. */
int kzacFetch(int handle);
int kzacStartGetSetError(int handle);
int kzacCheckGetSetError(int handle);
void kzacNullTerm(void);
int kzacSetMaxHandles(int count);
int kzacGetParamInfo(int handle, unsigned char* info, int which);
int kzacParamType(const unsigned char* info, int index);
int kzacParamScale(const unsigned char* info, int index);
int kzacParamPrecision(const unsigned char* info, int index);
int kzacParamInfoSize(int count);

#ifdef __cplusplus
}
#endif

#endif
