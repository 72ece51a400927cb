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

#ifdef __cplusplus
}
#endif

#endif
