/* The calls of libsvclink.so that language runtimes and components use beside
 * the request cycle: the zero-run text form of binary values, the checksum
 * shared with the application server, and writing a text to the framework log. */
#ifndef SVCLINK_H
#define SVCLINK_H

#include <stdint.h>

#include "kzg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Encodes length bytes as zero-run text with its NUL; out needs 2 * length + 1
 * bytes. */
void BinToStr(const char* data, int length, char* out);
/* Decodes zero-run text into buffer (capacity bytes, cleared first); answers the
 * decoded length, which can exceed the capacity (nothing is written past it). */
int StrToBin(const char* text, char* buffer, int capacity);
/* The framework's checksum of length bytes; answers 0. */
int SVCCHKSUM(const char* data, int length, uint32_t* result);
/* Writes the text to the framework log: flag 0 as an error, otherwise as
 * information when a log level is set. Answers 0. */
int SVCLOG(const char* text, int flag);

/* The component's request cycle. A component process started by the
 * application server calls SVCNEXT for each request, takes its input with
 * SVCGET/SVCGETLEN, returns outputs with SVCRTN (then rows with SVCRTN and
 * SVCWAIT, ended by SVCEND) or an error with SVCERR. Context buffers must hold
 * 8192 bytes; service-name buffers 80 (at most 79 characters and a NUL are
 * written). */
int SVCINIT(const char* language, int startup, int version);
int SVCSETVER(int version);
int svcebcdic(void);
/* The client id (0 or more), or -1, -2 (wake-up failed), -3 (server gone),
 * -4 (stop), -5 (early error / no service), -1002 (no area), -1003 (no
 * instance). */
int SVCNEXT(char* name, char* context);
int SVCGETLEN(char* buffer, int capacity);
int SVCGET(char* buffer);
int SVCPARAMLEN(void);
void* SVCGETBLOB(int index, int* length);
int SVCSETBLOB(int index, void* data, int length);
int SVCRTNCTXT(const void* data, int length, int code, char* context);
int SVCRTN(const void* data, int length, int code);
int SVCWAIT(void);
int SVCEND(int code);
int SVCERR(int fatal, const char* text);
int SVCRTNFETCH(void);
int SVCGETCONTEXT(char* buffer);
void SVCPUTCONTEXT(const char* buffer);
int SVCCONTEXTDATA(const DataItemDescriptor** items);
int SVCDITEM(const DataItemDescriptor** items, int type);
int SVCDINFO(const DataItemDescriptor* item, int* length, int* scale);
char* SVCDNAME(const DataItemDescriptor* item);
int SVCCANCELLED(void);
int SVCCLIENTID(void);
int SVCLOCK(void);
int SVCUNLOCK(void);
void* SVCSERVER(void);
void* SVCCTRL(void);
int SVCSetCtrl(void* control);

/* Client calls on connection slots 0..99 (one current) with service handles.
 * Error buffers must hold 8192 characters. */
int SVCSETCONN(int slot);
int SVCGETFREECONN(void);
/* Port 0: host is a connection type. */
int SVCCONNECT(const char* host, int port, int timeout_seconds, char* error);
int SVCSETSVR(const char* type);
int SVCSERVICE(const char* name, char* error);
int SVCSERVICE_C(const char* name, char* error);
int SVCDATAS(int handle, const DataItemDescriptor** items, int which);
int SVCSETPARAM(int handle, int n, const char* value);
int SVCSETPARAMEx(int handle, int n, const char* value, int length);
int SVCGETPARAM(int handle, int n, char* buffer);
int SVCGETPARAMEx(int handle, int n, char* buffer, int* length);
int SVCGETRESULT(int handle, int n, char* buffer);
int SVCGETRESULTEx(int handle, int n, char* buffer, int* length);
int SVCEXEC(int handle, char* error);
int SVCEXECASYNC(int handle, char* error);
int SVCEXECCTXT(int handle, char* error, int context);
int SVCEXECASYNCCTXT(int handle, char* error, int context);
/* 0 finished, positive still running, -1 failure. */
int SVCPOLL(int handle, char* error);
int SVCCANCEL(int handle, char* error);
/* 0 a row, 1 no more rows, -1 failure. */
int SVCFETCH(int handle, char* error);
int SVCDROP(int handle, char* error);
int SVCDISCONNECT(void);
int SVCDISCONNECTFATAL(void);
int SVCEXIT(void);
void LogClientCall(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* Plain HTTP/1.0 (no TLS: everything travels in clear). 0 when a response
 * was read, 1 on failure with status "400", "500", "501" or "502". The
 * status buffer holds 4 characters, the content type 256; *length is the body
 * buffer's size in, the bytes delivered out. Each call waits at most 30 s. */
int SVCHTTPGET(const char* url, char* status, char* type, int* length, char* body);
int SVCHTTPPOST(const char* url, char* status, const char* request_type, const char* request_body, char* type,
                int* length, char* body);

/* Debug mode: the requests come from a description file (the control area
 * must exist); 0, 1 when the file cannot be opened, 2 without a control area.
 * SVCDBG_IO installs an output routine (called with each text) and an input
 * routine (called with a 256-byte buffer); it answers the first. */
int SVCDBG(const char* path);
void* SVCDBG_IO(void* output, void* input);

#ifdef __cplusplus
}
#endif

#endif
