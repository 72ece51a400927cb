// Mutated control areas under AddressSanitizer: the attach walk, the item
// lists, the contexts and the heap read only inside the mapping, whatever the
// records say (bounded number of rounds).
#include <random>
#include <vector>

#include "svcarea.h"
#include "svcinst.h"
#include "svclink.h"
#include "svclink_fixture.h"

namespace fwtest {
namespace {

TEST_F(ComponentTest, MutatedAreasStayInsideTheMapping) {
    plx::ComponentServer& srv = server(
        {{"ADD", {item("A", 1, 9, 1), item("B", 1, 9, 1), item("SUM", 1, 10, 2)}, {}},
         {"LIST", {}, {item("K", 1, 5, 0), item("V", 5, 5, 0)}}});
    srv.add_instance(::getpid());
    SvcControl* ctl = static_cast<SvcControl*>(SVCCTRL());
    ASSERT_NE(ctl, nullptr);
    const int32_t heap = srv.get(16);
    // The records and the first heap blocks, as laid out.
    const std::vector<unsigned char> pristine(srv.base(), srv.base() + heap + 4096);
    std::mt19937 random(77);
    int broken = 0;
    for (int round = 0; round < 300; ++round) {
        std::copy(pristine.begin(), pristine.end(), srv.base());
        ctl->area.broken = false;
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            const size_t at = (random() % (pristine.size() / 4)) * 4;
            int32_t value;
            switch (random() % 4) {
                case 0: value = static_cast<int32_t>(random()); break;
                case 1: value = static_cast<int32_t>(random() % (srv.size() + 4096)); break;
                case 2: value = -static_cast<int32_t>(random() % 4096); break;
                default: value = static_cast<int32_t>(at);  // a loop onto itself
            }
            srv.put(static_cast<int32_t>(at), value);
        }
        SVCSetCtrl(ctl);  // the attach walk over servers and instances
        // The test's own walk reads the mutated records only inside the mapping.
        auto word = [&](int64_t at) -> int32_t {
            return at >= 0 && at + 4 <= static_cast<int64_t>(srv.size()) ? srv.get(static_cast<int32_t>(at)) : -1;
        };
        const DataItemDescriptor* items[1024];
        for (int32_t s = word(int64_t{word(4)} + 20), steps = 0; s > 0 && steps < 8 && ctl->area.record(s, 20);
             s = word(s), ++steps)
            for (int type = 0; type < 4; ++type) svc_list_items(ctl, s, items, 1024, type);
        char ctx[8192];
        svc_get_contexts(ctl, word(4), 1, ctx, sizeof ctx);
        const int32_t a = SHM_mballoc(ctl, static_cast<int>(random() % 2000));
        SHM_mbfree(ctl, a);
        std::string name;
        svc_item_name(ctl, static_cast<int32_t>(random() % 4096), name);
        if (ctl->area.broken) ++broken;
    }
    std::copy(pristine.begin(), pristine.end(), srv.base());
    // Both kinds of rounds happen: areas refused as broken and areas walked.
    EXPECT_GT(broken, 10);
    EXPECT_LT(broken, 300);
}

}  // namespace
}  // namespace fwtest
