// drask_ic: the CALL package "ICOBOL", read access for BASIC programs to the
// keyed files of ICOBOL, C-ISAM, Thoroughbred, BBx and ACUCOBOL through the
// foreign file readers. Calls the CALL argument interface and the readers.
#pragma once

#include <string>

// The search along the BBSEARCH directories (the session's program search):
// true, with name replaced by the full path, when a directory holds the file.
using DraskIcPathFinder = bool (*)(std::string& name);

// Registers the package name, its dispatcher and its 31 function names; the
// finder serves OPEN's look-up of a file that does not exist as named.
void drask_ic_register_package(DraskIcPathFinder finder);
void drask_ic_dispatch();

// The operation handlers; reader 0 ICOBOL, 1 C-ISAM, 2 Thoroughbred, 3 BBx, 4 ACUCOBOL.
void drask_ic_init(int reader);
void drask_ic_open(int reader);
void drask_ic_close(int reader);
void drask_ic_get(int reader);
void drask_ic_start(int reader);
void drask_ic_next(int reader);

// The name OPEN tests for existence: the path with ".xd"/".XD" (ICOBOL, by the
// reader's own rule) or ".idx"/".IDX" (C-ISAM, by the first character after the
// last "/"); the path itself for the other readers.
std::string drask_ic_existence_name(int reader, const std::string& path);
