// Test support: every runtime unit-test program runs with the layers wired as
// the program wires them at start-up (error raise, output sink, hooks), before
// its first test.
#include <gtest/gtest.h>

#include "connect.h"

namespace {

class ConnectedRuntime : public testing::Environment {
public:
    void SetUp() override { connect_layers(); }
};

testing::Environment* const g_connected = testing::AddGlobalTestEnvironment(new ConnectedRuntime);

}  // namespace
