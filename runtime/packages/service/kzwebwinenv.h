// KZWebWinEnv: the environment a service-mode session takes from the settings
// store: the machine's KELM environment, then the one kept for the request's
// user. Calls the settings store (plat) and the process environment.
#pragma once
#include <string>

// Every value of Software\Morvath\KELM\2.0\Environment, then of
// ...\USERS\<user>\Environment, as "name=value" into the process environment, in
// the store's order; each entry cut to 511 characters; a missing key is
// skipped. user must already be a checked label (kzweb_request_user).
void KZWebWinEnv_load_user_environment(const std::string& user);
