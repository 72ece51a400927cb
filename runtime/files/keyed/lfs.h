// The large-file layer: 64-bit positions, sizes and whole-file locks for the
// channel code and the file engine; the 2 GB limit when large files are off;
// the LFSLOG trace. Calls posixlayer.
#pragma once
#include <cstdint>
#include <sys/stat.h>

int LFS_Init(int large_files);
int lfs_large_files();
void LFS_set_trace(bool on);
int64_t LFS_lseek(int fd, int64_t offset, int whence);
int LFS_fstat(int fd, struct stat* st);
int LFS_stat(const char* path, struct stat* st);
int LFS_open(const char* path, int flags, int mode);
int LFS_creat(const char* path, int mode);
int LFS_lockf(int fd, int function, int64_t length);
