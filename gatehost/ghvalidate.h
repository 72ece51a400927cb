// User validation of the session server: a local account that PAM accepts and
// that belongs to the group of runtime users (kelm), or the stored password form
// of the user's record (KELMNTREGPASSWORD=Y). Names that cannot be a record's
// key are refused before any lookup; failed logins are slowed per peer address.
// Calls plat's logon and settings store and common's PBKDF2.
#pragma once
#include <cstdint>
#include <string>

namespace gh {

// The Unix group of the runtime users.
inline constexpr const char* kUsersGroup = "kelm";

// Codes of a refusal.
constexpr int kCodeLogonFailure = 1326;   // unknown user or wrong password (PAM way)
constexpr int kCodeNotMember = 1321;      // right password, not in the group
constexpr int kCodeStoredWrong = 1323;    // unknown user or wrong password (stored way)
constexpr int kCodePaused = 65281;

void InitializeValidate(int level);

// Validates; *code 0 on success, else the refusal's code. peer: the dotted
// address of the connection ("" for none), for PAM and the failure count;
// abort_fd (-1: none) ends the delay of a failure early.
bool ValidateUser(const std::string& user, const char* password, int* code, bool regPassword,
                  const std::string& peer, int abort_fd);

// The stored form "iterations$salt$digest" checked against a password (an
// empty or absent form: only the empty password).
bool CheckStoredPassword(const std::string& stored, const char* password);
// A stored form of the password with the given 16 salt bytes and iterations.
std::string MakeStoredPassword(const char* password, const uint8_t salt[16], uint32_t iterations);

// The delay before the reply to a failed login from the peer: the count of
// failures from that address within the window decides it. Counts the failure.
int FailureDelayMs(const std::string& peer);
// Forgets every count (tests).
void ResetFailureCounts();

}  // namespace gh
