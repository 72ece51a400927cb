// Fixture of the component-side tests: the framework fixture's private
// stores and event file, plus a project P1 whose temp directory lies in the
// test's directory, and a stand-in control area for it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "framework_fixture.h"
#include "plx_component.h"

namespace fwtest {

class ComponentTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        temp_ = dir_ + "/tmp/";
        ::mkdir(temp_.c_str(), 0700);
        ::setenv("PLX_PROJ", "P1", 1);
        project("Proj", "P1");
        project("TMPDIR", temp_);
        project("LanguageServerTimeOut", "1");
    }
    void TearDown() override {
        server_.reset();
        ::unsetenv("PLX_PROJ");
        FrameworkTest::TearDown();
    }
    void project(const std::string& name, const std::string& value) {
        setting("machine", "Software\\Morvath\\PLX_Server\\P1", name, value);
    }
    plx::ComponentServer& server(const std::vector<plx::AreaService>& services) {
        server_ = std::make_unique<plx::ComponentServer>("P1", temp_, services);
        EXPECT_TRUE(server_->ok());
        return *server_;
    }
    std::string temp_;
    std::unique_ptr<plx::ComponentServer> server_;
};

inline plx::AreaItem item(const char* name, int type, int length, int direction, int scale = 0) {
    return plx::AreaItem{name, type, length, scale, direction};
}

}  // namespace fwtest
