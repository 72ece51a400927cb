// Test support: every runtime unit-test program runs with the layers wired as
// the program wires them at start-up (error raise, output sink, hooks), before
// its first test.
#include <gtest/gtest.h>

#include "connect.h"
#include "tests/child_process.h"

namespace {

class ConnectedRuntime : public testing::Environment {
public:
    void SetUp() override { connect_layers(); }
};

testing::Environment* const g_connected = testing::AddGlobalTestEnvironment(new ConnectedRuntime);

// A child in a role runs before the environments that would wire it: wire it first.
const kelmtest::RoleSetupRegistrar g_connected_roles(connect_layers);

}  // namespace
