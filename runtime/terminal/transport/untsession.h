// Several runtime sessions on one line, the logon of each through the terminal,
// and the user's own settings: the multiple-session table (a shared segment keyed
// by the line's session id), the flip key that hands the terminal to the next
// live session, the resume callback of the transport, the logon dialogue (PAM,
// then the identity change) and the user's registry environment.
#pragma once

#include <string>

struct TermIOContext;

// KELMNTMAXSESSIONS (default 1) and KELMNTCURSESSION (default 0, written back).
void uNT_read_session_settings();
// Joins the line's session table (nothing to join with one session): 1, or 0
// when it failed (the process then goes on as a single session).
int uNT_join_sessions(TermIOContext* ctx);

int uNT_session_count();
int uNT_session_number();
bool uNT_is_inactive();
int uNT_shown_session();     // -1 without a table
int uNT_live_sessions();
bool uNT_flip_session();
// The suspend callback of the session's transport: 1 taken away, 0 given back.
// A terminal given back to a logged-on session asks for a repaint, made on the
// interpreter thread (below).
void uNT_resume_callback(int flag);
// Readable while a repaint after a resume is asked for (-1 before the session
// table is joined); the input waits watch it.
int uNT_repaint_event();
// On the interpreter thread: when a repaint is asked for, takes the request and
// runs the screen's repaint hook.
void uNT_repaint_if_asked();

// The logon dialogue on the transport: true when the user was logged on and the
// process now runs as that user. The whole start-up ends with exit code 10 when
// the logon is aborted.
bool uNT_logon();
// After the last refused attempt: the reply has been given; ends the process
// with exit code 10.
[[noreturn]] void uNT_logon_refused();
// Logon attempts a line gets before the process ends.
inline constexpr int kLogonAttempts = 4;

// USERNAME, the home directory and the Environment values of the user's key:
// 1, 0 when the ENVSAMEAS user's key is missing.
int uNT_load_user_settings(const std::string& user);

// The texts of the logon prompts and of the flip key with their escapes decoded:
// prompts know \\ \b \n \r \xHH (any other escaped character is dropped with
// its backslash), the flip key \\ and \HH.
std::string uNT_decode_prompt(const std::string& text);
std::string uNT_decode_flip_key(const std::string& text);
