// The login dialogue on a connection: the plain form (prompts for a person at a
// terminal) or the program form ("~PTR" lines), three tries, the paused server,
// the user's environment and, in the program form, the client's environment lines.
// Calls the handler, the validation and the session's user environment.
#pragma once
#include <string>

#include "ghhandler.h"
#include "ghstrings.h"

namespace gh {

constexpr size_t kUserNameMax = 128;
constexpr size_t kPasswordMax = 163;
constexpr size_t kEnvironmentLineMax = 511;

// What the dialogue ended with.
struct LoginResult {
    bool validated = false;
    std::string user;     // the validated user
};

// peer: the connection's dotted address ("" for none).
LoginResult LoginDialogue(QXIOHandler& handler, StringList& environment, bool regPassword, unsigned char terminator,
                          const std::string& peer);
void ReadClientEnvironment(QXIOHandler& handler, StringList& environment, bool override);
// Removes carriage returns and line feeds at the start and the end.
void TrimLineEnds(std::string& text);
// The status of a try from its refusal code.
int StatusFromCode(uint32_t code);

}  // namespace gh
