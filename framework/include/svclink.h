/* The calls of libsvclink.so that language runtimes and components use beside
 * the request cycle: the zero-run text form of binary values, the checksum
 * shared with the application server, and writing a text to the framework log. */
#ifndef SVCLINK_H
#define SVCLINK_H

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
int SVCCHKSUM(const char* data, int length, unsigned int* result);
/* Writes the text to the framework log: flag 0 as an error, otherwise as
 * information when a log level is set. Answers 0. */
int SVCLOG(const char* text, int flag);

#ifdef __cplusplus
}
#endif

#endif
