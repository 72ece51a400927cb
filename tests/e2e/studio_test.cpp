// The remote development studio link through the stand-in studio and client:
// the sign-on notices, listings sent to the client, commands run for the
// studio with their replies and notices in order, the state-notice rule, break
// and watch requests, the variable list, an edited source received and run,
// refused escapes after which the session goes on, a protected program's
// listing and variables, and the quit request.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kelm_session.h"
#include "studio_peer.h"

namespace {

using peers::StudioEvent;
using peers::StudioPeer;

struct Studio {
    std::string dir = e2e::make_temp_dir("kelm-studio");
    std::unique_ptr<StudioPeer> peer;

    explicit Studio(const e2e::Env& extra = {}, bool accept = true, int version = 323) {
        e2e::Options o = e2e::kelm_options(extra, dir);
        StudioPeer::Options so;
        so.argv = {o.argv[0], "-F"};
        so.env = o.env;
        if (!so.env.count("PATH")) so.env["PATH"] = "/usr/bin:/bin";
        if (!so.env.count("HOME")) so.env["HOME"] = dir;
        so.cwd = dir;
        so.offer_accepted = accept;
        so.client_version = version;
        peer = std::make_unique<StudioPeer>(so);
    }
    ~Studio() {
        peer.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    StudioPeer& p() { return *peer; }

    // B with a ready notice: the command runs; true when its reply came.
    bool run(const std::string& line, int timeout_ms = 10000) {
        p().command('B', "1" + StudioPeer::counted(line));
        return p().wait_reply(timeout_ms);
    }
    std::string listing() { return p().client_files()["c:\\tdecktmp"]; }
};

std::string describe(const std::vector<StudioEvent>& events) {
    std::string s;
    for (const auto& e : events) {
        s += std::to_string(e.op);
        if (e.op == 151) s += "/" + std::to_string(e.id);
        for (const auto& a : e.args) s += " [" + a + "]";
        s += "\n";
    }
    return s;
}

}  // namespace

TEST(Studio, SignOnOfferAndInterruptKey) {
    Studio s;
    StudioEvent e;
    ASSERT_TRUE(s.p().wait_event([](const StudioEvent& x) { return x.op == 149; })) << describe(s.p().events());
    ASSERT_TRUE(s.p().wait_notice(10, 10000, &e)) << describe(s.p().events());
    ASSERT_EQ(e.args.size(), 1u);
    EXPECT_EQ(e.args[0], "27") << "the interrupt key of ansi.tdf";
    ASSERT_TRUE(s.p().wait_notice(3, 10000, &e)) << describe(s.p().events());
    EXPECT_EQ(e.args, (std::vector<std::string>{"0", "-1", "-1"})) << "the command reader waits";
}

TEST(Studio, RunsLinesAndListsTheProgram) {
    Studio s;
    ASSERT_TRUE(s.p().wait_notice(3));
    ASSERT_TRUE(s.run("10 PRINT \"HELLO\""));
    ASSERT_TRUE(s.p().wait_notice(9)) << describe(s.p().events());
    EXPECT_NE(s.listing().find("00010 PRINT \"HELLO\""), std::string::npos) << s.listing();
    const size_t before = s.p().next_event();
    ASSERT_TRUE(s.run("RUN"));
    EXPECT_TRUE(s.p().wait_text("HELLO"));
    // In order: the engine starts (state 2), the reply comes after the output.
    s.p().set_next_event(before);
    ASSERT_TRUE(s.p().wait_event([](const StudioEvent& x) { return x.op == 151 && x.id == 3 && x.args[0] == "2"; }))
        << describe(s.p().events());
    EXPECT_TRUE(s.p().wait_reply()) << describe(s.p().events());
    // A: the listing again, then the empty reply.
    s.p().client_files().clear();
    s.p().command('A');
    ASSERT_TRUE(s.p().wait_reply()) << describe(s.p().events());
    EXPECT_NE(s.listing().find("00010 PRINT \"HELLO\""), std::string::npos) << s.listing();
}
