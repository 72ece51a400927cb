/* The client calls of the framework driver (libwireclient.so): connect to the
 * application server, request services, set parameters, execute, read outputs
 * and fetch result rows. Every call answers 0 on success and -1 on failure
 * unless its comment says otherwise; the reason is the connection's error
 * text (KZG_ConnectError, KZG_ErrorMsg; buffers of 8192 characters).
 *
 * The wire protocol has no authentication and no encryption: values, results
 * and the user name cross the network in clear. */
#ifndef KZG_H
#define KZG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KzgConnection KzgConnection;
typedef struct KzgService KzgService;

/* One parameter or result column, 12 bytes. For the driver's copies "next"
 * is 0 and "name" is the item's index in its list (parameters or columns). */
typedef struct DataItemDescriptor {
    int32_t next;
    int32_t name;
    int8_t type;   /* 1 text, 2 and 3 numeric, 4 boolean, 5 binary, 6 wide text */
    int8_t scale;  /* digits after the decimal point */
    int16_t length; /* declared length; 0 for a text or binary blob */
} DataItemDescriptor;

/* Connections. A type length of 0 means a NUL-terminated type text. Once the
 * connection record exists it is stored in *out even when the call answers
 * -1: read the reason with KZG_ConnectError and free it with KZG_Disconnect. */
int KZG_Connect(KzgConnection** out, const char* type, int type_length);
int KZG_ConnectType(KzgConnection** out, const char* type, int type_length, int caller_kind);
int KZG_CT_ConnectType(KzgConnection** out, const char* type, int type_length, int caller_kind,
                       int client_id);
int KZG_ConnectHost(KzgConnection** out, const char* host, int port, int timeout_seconds, int test_data);
int KZG_ConnectHostType(KzgConnection** out, const char* host, int port, int timeout_seconds,
                        int test_data, int caller_kind);
int KZG_CT_ConnectHost(KzgConnection** out, const char* host, int port, int timeout_seconds,
                       int test_data, int client_id);
int KZG_CT_ConnectHostType(KzgConnection** out, const char* host, int port, int timeout_seconds,
                           int test_data, int caller_kind, int client_id);
int KZG_Disconnect(KzgConnection* connection);
int KZG_DisconnectFatal(KzgConnection* connection);
/* Always 0; length may be null. */
int KZG_ConnectError(KzgConnection* connection, char* text, int* length);
char* KZG_Services(KzgConnection* connection);
/* Always 1. */
int KZG_CheckCompleted(KzgService* service);
void LogClientCall(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KZG_LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* Services. The text is a service name or a whole description; a length of 0
 * means NUL-terminated. */
int KZG_Service(KzgConnection* connection, KzgService** out, const char* name, int length);
int KZG_Release(KzgService* service);
char* KZG_Name(KzgService* service);
KzgService* KZG_Facilities(KzgConnection* connection);
KzgService* KZG_FacilityNext(KzgService* service);
char* KZG_FacilityName(KzgService* service);
int KZG_NumParam(KzgService* service);
int KZG_NumCols(KzgService* service);
/* which 0: parameters (null for output-only ones), 1: parameters (null for
 * input-only ones), 2: columns. Answers the number of entries written. */
int KZG_GetDataItems(KzgService* service, const DataItemDescriptor** items, int which);
const DataItemDescriptor* KZG_DescribeParam(KzgService* service, int n, int* direction);
const DataItemDescriptor* KZG_DescribeCol(KzgService* service, int n);
int KZG_GetParamNum(KzgService* service, const char* name);
int KZG_GetColNum(KzgService* service, const char* name);
int KZG_ParamNum(KzgService* service, int k, int direction);
int KZG_Set(KzgService* service, int n, const char* value, int length);
int KZG_SetByName(KzgService* service, const char* name, const char* value);
int KZG_Get(KzgService* service, int n, char* buffer, int* length);
int KZG_GetByNameEx(KzgService* service, const char* name, char* buffer, int* length);
char* KZG_GetByName(KzgService* service, const char* name);
int KZG_GetCol(KzgService* service, int n, char* buffer, int* length);
char* KZG_GetColByName(KzgService* service, const char* name);
int KZG_SetAsync(KzgService* service, int flag);
int KZG_Execute(KzgService* service);
int KZG_ExecAsync(KzgService* service);
int KZG_CT_Execute(KzgService* service);
int KZG_CT_ExecAsync(KzgService* service);
/* 0 finished, another value still running (the server's), -1 failure. */
int KZG_Poll(KzgService* service);
int KZG_Cancel(KzgService* service);
/* 0 a row is in the column buffers, 1 no more rows, -1 failure. */
int KZG_Fetch(KzgService* service);
/* Always 0; length may be null. */
int KZG_ErrorMsg(KzgService* service, char* text, int* length);

#ifdef __cplusplus
}
#endif

#endif
