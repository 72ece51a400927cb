// The path language of programs mapped to Linux paths: ":" separators relative
// to the root, "!" native names, "=" and "^" forms, the BASIC form of a path,
// BBCASE, and the program paths of LOAD, RUN and SAVE. "\" of the BASIC side is
// "/" on Linux; names with control characters are refused.
#pragma once
#include <string>

constexpr int PATH_MAX_NAME = 335;

// The root directory (BBROOT, else the directory at start-up), native.
std::string uPATH_root();
void uPATH_set_root(const std::string& native);
// The current directory, native and in BASIC form.
std::string uPATH_current_native();
std::string uIO_current_dir();

// 0, -1 (bad or too long) or -43 ("^" above the root); name is rewritten.
int uPATH_resolve_for_open(std::string& name);
int uPATH_resolve(std::string& name);
// BASIC or relative name to a full native path; -1 when too long.
int uPATH_to_full_native(const std::string& name, std::string& native);
std::string uPATH_make_absolute(const std::string& name);
std::string uPATH_to_basic_form(const std::string& native);
std::string uPATH_strip_root(const std::string& native);
bool uPATH_starts_with_root(const std::string& name);
// Takes an operand text: resolve and BBCASE; true when it had an explicit origin.
bool uPATH_normalise_operand(std::string& name, int* error);
// Program names for LOAD, RUN and SAVE; -43 above the root, -1 bad, else 0.
int uPATH_prepare_program_path(std::string& name);
std::string uPATH_to_native(const std::string& name);
// "." and ".." components of a native path resolved.
std::string uPATH_clean(const std::string& native);
std::string uIO_apply_case(const std::string& name);
// True when a name holds bytes below 32 or 127.
bool uPATH_has_control_characters(const std::string& name);
// A relative name ("A:B" or "A/B") looked for in each directory of BBSEARCH
// (";" or "," separated): true with native set to the first regular file found.
bool uPATH_search_along(const std::string& relative, std::string* native);

// The link table (BBLINK): a file of 160-byte records mapping link names to
// targets. The lookup starts after the last hit and wraps around once; the
// name is compared without regard to case. 0 with name replaced by the
// target, -1 when not found or there is no usable table.
int uPATH_link_lookup(std::string& name);
// The open-time lookup: only with link type TABLE. 0 found (name rewritten), -1 not.
int uPATH_resolve_via_table(std::string& name);
// Opens the table named by BBLINK when first needed; closing forgets it (a new
// BBLINK is taken at the next lookup).
void uPATH_init_link_file();
void uPATH_close_link_file();
// Links of the table: 0, or -1 with errno (EEXIST the name is there already,
// ENOENT not there). A table that does not exist is created empty; a short
// write raises 9147.
int uPATH_link_create(const std::string& name, const std::string& target);
int uPATH_link_remove(const std::string& name);

// Link files ("@LINK:" and the target, 128 bytes; any length with BBLINKTYPE=B).
// The chain of link files from name, followed to the first name that is none
// (at most 32 files): 0 with name rewritten (BASIC form under the root, else
// "!" and the native path), -1 when name is no link file (or the chain cycles).
int uPATH_follow_link_chain(std::string& name);
// By the link type: 0 when the name was replaced by its target (or the links
// are left to the system), -1 when it is no link.
int uPATH_follow_link(std::string& name);
// A new link file (never over an existing name), and the removal of one: 0 or -1.
int uPATH_link_file_create(const std::string& name, const std::string& target);
int uPATH_link_file_remove(const std::string& name);

// A statement's name resolved, cased, its links followed and made absolute;
// false when it cannot be resolved.
bool uIO_resolve_path(const std::string& operand, std::string* native);
int uIO_unlink(const std::string& native);

// The file statements: 0 or the BASIC error number.
// DELETE: -1 empty or bad name, -10 missing or not removed, -46 a directory.
int uPATH_delete_file(const std::string& name);
// RENAME: never replaces a file; -1, -10 old missing, -9 new exists or refused,
// -8 other; a link of the table is renamed as a link (9, -10, -8, -9, 51).
int uPATH_rename_file(const std::string& old_name, const std::string& new_name);
int uNT_rename_file(const std::string& old_native, const std::string& new_native);
// DIR with a name: resolved, BBCASE L or U applied, made the current directory; -10.
int uPATH_change_dir(const std::string& name);
// Changes to a native directory that must lie under the root (else the old one
// is kept: -1, or back at the root, in command mode); the volume file of the
// logical files is forgotten. 0, -1 or the system's error.
int uPATH_enter_directory(const std::string& native);
