// The user records of the store (Software\Morvath\KELM\2.0\USERS\<user>): written,
// read and deleted by the administrator, read by the session server at every login.
// A name is checked before any key is formed from it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "accountdesk.h"

namespace desk {

// The user name check of the tool: the server's check, then 2 to 20 characters once
// trailing blanks are removed, and no ":", "," or leading "-" (they would break the
// account files or read as an option). The name without its trailing blanks, or none.
std::optional<std::string> CheckedUserName(const std::string& typed);

struct UserRecord {
    std::string full_name, description, home;
    std::optional<std::string> env_same_as;
    bool admin = false;
    bool has_password = false;
};

std::string RecordKey(const std::string& user);
bool RecordExists(const std::string& user);
std::optional<UserRecord> ReadUserKey(const std::string& user);
// always false and the record there: message 102, nothing written, false.
bool WriteUserKey(const DeskState& s, const std::string& user, const std::string& home, const std::string& password,
                  const std::string& full, const std::string& description, bool always);
bool DeleteUserKey(const DeskState& s, const std::string& user);
// 0, or an error code (1010 for an empty or missing name).
int DeleteKeyTree(const std::string& parent, const std::string& name);
// The users whose ENVSAMEAS names user (without regard to case), joined by ",".
int FindTemplateUsers(const DeskState& s, const std::string& user, std::string& list);
// 0 or an error code; deleting an absent value gives 2.
int SetUserValue(const std::string& user, const std::string& name, const std::string& text);
int DeleteUserValue(const std::string& user, const std::string& name);
int SetUserEnvironmentValue(const std::string& user, const std::string& name, const std::string& value);
int DeleteUserEnvironmentValue(const std::string& user, const std::string& name);
// The variables of the record's Environment ("NAME=VALUE" lines).
std::vector<std::string> UserEnvironment(const std::string& user);
// The users that have records, in key order.
std::vector<std::string> RecordUsers();

}  // namespace desk
