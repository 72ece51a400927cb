// uBUILTIN: the built-in CALL package, 52 functions reached through engine
// opcode 453 and a function-number byte. Owns the name table (positions are
// compiled into programs), the registration and the dispatcher with its
// return point; the functions live in their own modules and are entered in
// the dispatcher's table as they are built. Calls the registry, the argument
// interface, the serial calls and the engine's code pointer.
#pragma once

#include <cstdint>
#include <string>

#include "ucallnew.h"

constexpr int BUILTIN_FUNCTION_COUNT = 52;

// Registers the package under opcode 453 (the first row of the registry) and
// its device open as the channel code's OPEN of mode 7.
void uBUILTIN_register();
// OPEN mode 7: a device file on the channel (kind 7), read-write, read-only
// when the device refuses writing; held exclusively in the file control table.
// 0; -10 when it cannot be opened or a number followed the name; -48 when
// another job holds it; 9137 when no channel file can be parked for it.
int uBUILTIN_open_device(int channel, const char* path, int number);
// Handler of engine opcode 453: the function number is the byte at the code pointer.
int uBUILTIN_dispatch();
int uOP_BUILTIN_CALL_GROUP();
// The function names in number order.
const char* const* uBUILTIN_names();

// EVAL runs its line through the session's translator, put in at start-up:
// the translation error, or 0 with the BASIC error in *basic_error; -2 when
// the text does not fit a line.
using EvalRunner = int (*)(const char* text, int* basic_error);
void uBUILTIN_set_eval_runner(EvalRunner runner);
void uBUILTIN_eval();

// CHFREEZE and CHREOPEN (ubuiltin_channels.cpp).
void uBUILTIN_chfreeze();
void uBUILTIN_chreopen();
// SSTORE and SLOAD (ubuiltin_screen.cpp).
void uBUILTIN_sstore();
void uBUILTIN_sload();
// MTDIO (ubuiltin_mtdio.cpp).
void uBUILTIN_mtdio();
// HANGUP, PREVPROG, FCLEAR, INTERRUPT, RAWKBD, SORVEX and _LIST (ubuiltin_misc.cpp); _&
// (ubuiltin_handles.cpp).
void uBUILTIN_hangup();
void uBUILTIN_prevprog();
void uBUILTIN_fclear();
void uBUILTIN_hot();
void uBUILTIN_handle();
void uBUILTIN_interrupt();
void uBUILTIN_rawkbd();
void uBUILTIN_sorvex();
// _LIST lists through the session's lister, put in at start-up: the text of
// the line of that number, empty when there is none.
using LineLister = std::string (*)(int32_t number);
void uBUILTIN_set_line_lister(LineLister lister);
void uBUILTIN_list();
// The keystroke journal (ubuiltin_journal.cpp); the close also at process end.
void uBUILTIN_kbdrecord();
void uBUILTIN_kbdplay();
void uBUILTIN_kbdclose();
void uBUILTIN_journal_close();
// The functions on the shared runtime tables (ubuiltin_system.cpp).
constexpr int BUILTIN_SHMREAD = 10;
constexpr int BUILTIN_SHMWRITE = 11;
constexpr int BUILTIN_SHMSIZE = 12;
void uBUILTIN_signal();
void uBUILTIN_jobcount();
void uBUILTIN_inquire();
// SHMREAD, SHMWRITE and SHMSIZE by the call's function number.
void uBUILTIN_shared_data();

// Index maintenance of keyed files (ubuiltin_index.cpp).
constexpr int BUILTIN_INDEXEXTEND = 44;
constexpr int BUILTIN_INDEXCREATE = 45;
constexpr int BUILTIN_INDEXINIT = 46;
void uBUILTIN_indexextend();
void uBUILTIN_indexcreate();
void uBUILTIN_indexinit();
// The ISAM layer's functions (ubuiltin_isam.cpp).
constexpr int BUILTIN_RDXGETREC = 47;
constexpr int BUILTIN_RDXDELREC = 48;
constexpr int BUILTIN_RDXSETFLOPT = 49;
constexpr int BUILTIN_RDXUSEAQ = 50;
constexpr int BUILTIN_RDXDISUSEAQ = 51;
void uBUILTIN_rdxgetrec();
void uBUILTIN_rdxdelrec();
void uBUILTIN_rdxsetflopt();
void uBUILTIN_rdxuseaq();
void uBUILTIN_rdxdisuseaq();
// The Sorvex calls (ubuiltin_dialect.cpp).
constexpr int BUILTIN_GETRINGBUF = 13;
constexpr int BUILTIN_SETMREC = 23;
constexpr int BUILTIN_STMA9 = 28;
void uBUILTIN_getringbuf();
void uBUILTIN_setmrec();
void uBUILTIN_stma9();
// _* and _! (ubuiltin_handles.cpp, with _&): a value stored or fetched through a handle.
void uBUILTIN_store_by_handle();
void uBUILTIN_fetch_by_handle();
// _SIZE and SECURE (ubuiltin_program.cpp). SECURE saves through the session's
// saver, put in at start-up: the current program under that name in the
// secure-key form, without variables (raises the save's BASIC errors).
using ProgramSaver = void (*)(const std::string& name);
void uBUILTIN_set_secure_saver(ProgramSaver saver);
void uBUILTIN_size();
void uBUILTIN_secure();
// GET27BUF (ubuiltin_misc.cpp).
void uBUILTIN_get27buf();

constexpr int BUILTIN_EDIT = 41;
// The module that owns a function of a higher layer puts its handler in at
// start-up (EDIT belongs to the command loop's modules).
void uBUILTIN_set_handler(int function, CallDispatcher handler);
