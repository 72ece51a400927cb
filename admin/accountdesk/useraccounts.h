// The accounts of the system and the group of its users. "WinNT://<host>" names
// this machine's Unix accounts; "LDAP://..." paths are read-only here. KELM_USERS is
// the Unix group kelm: its members are the group's member list and the accounts
// whose primary group it is. Changes run the standard account commands without a
// shell; a password goes only to chpasswd's standard input.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "accountdesk.h"

namespace desk {

// One line of a user list: user name, name as the directory gives it, full name
// (main list) or full name and home (accounts to add), and the account's path.
struct UserEntry {
    std::string user, directory_name, full_name, home, path;
    std::string display;
};

struct Account {
    std::string name, full_name, home;
    unsigned uid = 0;
};

// What the tool needs of the accounts; the real one runs the commands, the tests'
// one keeps a table. Change results: 0, EACCES (not root, or refused for
// permission), EEXIST, ENOENT, or the command's exit status + 1000.
class AccountBackend {
public:
    virtual ~AccountBackend() = default;
    virtual std::string HostName() = 0;
    virtual bool GroupExists(const std::string& group) = 0;
    virtual int CreateGroup(const std::string& group) = 0;
    virtual std::vector<std::string> GroupMembers(const std::string& group) = 0;
    // Accounts of people: UID_MIN <= uid <= UID_MAX of /etc/login.defs.
    virtual std::vector<Account> Accounts() = 0;
    virtual std::optional<Account> FindAccount(const std::string& name) = 0;
    virtual int AddToGroup(const std::string& user, const std::string& group) = 0;
    virtual int RemoveFromGroup(const std::string& user, const std::string& group) = 0;
    virtual int CreateAccount(const std::string& name, const std::string& full, const std::string& description,
                              const std::string& home, std::string& password) = 0;
};

class UnixAccounts : public AccountBackend {
public:
    std::string HostName() override;
    bool GroupExists(const std::string& group) override;
    int CreateGroup(const std::string& group) override;
    std::vector<std::string> GroupMembers(const std::string& group) override;
    std::vector<Account> Accounts() override;
    std::optional<Account> FindAccount(const std::string& name) override;
    int AddToGroup(const std::string& user, const std::string& group) override;
    int RemoveFromGroup(const std::string& user, const std::string& group) override;
    int CreateAccount(const std::string& name, const std::string& full, const std::string& description,
                      const std::string& home, std::string& password) override;
};

// The UID range of people's accounts from a login.defs text (1000..60000 by default).
void UidRange(const std::string& login_defs, unsigned& low, unsigned& high);

Provider ProviderOf(const std::string& path);
const char* UsersGroupName(Provider p);
bool SetAuthenticatorPath(DeskState& s, AccountBackend& a, const std::string& path, bool force);
// 1 group there (or made), 2 declined, 0 failure.
int EnsureUsersGroup(DeskState& s, AccountBackend& a, Provider p);
std::vector<UserEntry> ListGroupMembers(DeskState& s, AccountBackend& a);
std::vector<UserEntry> ListRegistryUsers(DeskState& s);
std::vector<UserEntry> ListNonMembers(DeskState& s, AccountBackend& a);
bool AddMember(DeskState& s, AccountBackend& a, const UserEntry& e);
// The direct dialog's add: false keeps the dialog open (messages 156, 157, 158).
bool AddByName(DeskState& s, AccountBackend& a, const std::string& typed, bool& closes);
enum class RemoveResult { removed, group_failed, record_failed };
RemoveResult RemoveMember(DeskState& s, AccountBackend& a, const UserEntry& e);
// false: nothing made (message 159 when the account exists).
bool CreateAccount(DeskState& s, AccountBackend& a, const std::string& user, const std::string& full,
                   const std::string& description, const std::string& home, std::string& password);

}  // namespace desk
