// Item lists, instance operations and client contexts. Walks are bounded by
// the area's size, and every record is checked before it is read.
#include "svcinst.h"

#include <cstring>
#include <vector>

#include "svclock.h"
#include "svclog.h"
#include "svcobjects.h"

namespace {

struct ItemWalk {
    SvcControl* ctl;
    const DataItemDescriptor** items;
    int capacity;
    int count = 0;
    int steps = 0;
    void add(int32_t d) {
        if (count < capacity && ctl->area.record(d, kDescriptorSize))
            items[count++] = reinterpret_cast<const DataItemDescriptor*>(ctl->area.base + d);
    }
    bool step() { return ++steps < ctl->area.walk_limit(); }
};

int32_t next_shown(SvcArea& a, int32_t node, ItemWalk& w) {
    while (node && w.step() && a.record(node, kNodeSize) && a.get(node, 24) == 5) node = a.get(node, 0);
    return node;
}

void walk_nodes(ItemWalk& w, int32_t node, bool inputs) {
    SvcArea& a = w.ctl->area;
    while (node && w.step() && a.record(node, kNodeSize)) {
        const int dir = a.get(node, 24);
        if (a.get(node, 12) == 1) {
            if (!((dir == 2 && inputs) || (dir == 1 && !inputs))) w.add(a.get(node, 20));
        } else {
            walk_nodes(w, a.get(node, 20), inputs);
        }
        node = next_shown(a, a.get(node, 0), w);
    }
}

void walk_descriptors(ItemWalk& w, int32_t d) {
    while (d && w.step() && w.ctl->area.record(d, kDescriptorSize)) {
        w.add(d);
        d = w.ctl->area.get(d, 0);
    }
}

int description_items(SvcControl* ctl, int32_t description) {
    SvcArea& a = ctl->area;
    int n = 0;
    if (!a.record(description, 12)) return 0;
    for (int32_t d = a.get(description, 8); d && n < a.walk_limit() && a.record(d, kDescriptorSize);
         d = a.get(d, 0))
        ++n;
    return n;
}

int32_t find_context(SvcControl* ctl, int32_t description, int client) {
    SvcArea& a = ctl->area;
    int steps = 0;
    for (int32_t r = a.get(0, kHdrFirstClientContext); r && ++steps < a.walk_limit() && a.record(r, kContextRecordSize);
         r = a.get(r, 0)) {
        if (a.get(r, 12) == description && a.get(r, 8) == client) {
            a.put(r, 20, svc_elapsed_ms(ctl));
            return r;
        }
    }
    return 0;
}

void unlink_context(SvcControl* ctl, int32_t record) {
    SvcArea& a = ctl->area;
    int32_t prev = 0;
    int steps = 0;
    for (int32_t r = a.get(0, kHdrFirstClientContext); r && ++steps < a.walk_limit() && a.record(r, kContextRecordSize);
         prev = r, r = a.get(r, 0)) {
        if (r != record) continue;
        if (prev)
            a.put(prev, 0, a.get(r, 0));
        else
            a.put(0, kHdrFirstClientContext, a.get(r, 0));
        return;
    }
}

// Sets a block field to a value of length bytes: in place when the length is
// the same, else a new block.
void replace_value(SvcControl* ctl, int32_t rec, int field, const char* value, int length) {
    SvcArea& a = ctl->area;
    const int32_t old = a.get(rec, field);
    int32_t old_len = 0;
    unsigned char* data = nullptr;
    if (old && length > 0 && svc_data_block(ctl, old, &old_len, &data) && old_len == length) {
        std::memcpy(data, value, static_cast<size_t>(length));
        return;
    }
    if (old) SHM_mbfree(ctl, old);
    a.put(rec, field, 0);
    if (length <= 0) return;
    const int32_t block = svc_new_data_block(ctl, length);
    if (block && svc_data_block(ctl, block, &old_len, &data)) {
        std::memcpy(data, value, static_cast<size_t>(length));
        a.put(rec, field, block);
    }
}

void put_context(SvcControl* ctl, int32_t description, int client, const char* value, int length) {
    SvcArea& a = ctl->area;
    int32_t r = find_context(ctl, description, client);
    if (!r) {
        if (length == 0) return;
        svc_log_info(10, 1163, "", 0);
        r = svc_shm_alloc_zeroed(ctl, kContextRecordSize);
        if (!r) return;
        a.put(r, 0, a.get(0, kHdrFirstClientContext));
        a.put(0, kHdrFirstClientContext, r);
        a.put(r, 4, ctl->pid);
        a.put(r, 8, client);
        a.put(r, 12, description);
        a.put(r, 20, svc_elapsed_ms(ctl));
        svc_log_info(9, 1106, ("ctxtid " + std::to_string(r) + " clientid " + std::to_string(client)).c_str(), 0);
    }
    if (length == 0) {
        svc_log_info(9, 1109, "", r);
        unlink_context(ctl, r);
        if (a.get(r, 16)) SHM_mbfree(ctl, a.get(r, 16));
        SHM_mbfree(ctl, r);
        svc_log_info(9, 1107, "", r);
        return;
    }
    replace_value(ctl, r, 16, value, length);
    svc_log_info(9, 1109, "", r);
}

}  // namespace

int svc_list_items(SvcControl* ctl, int32_t service, const DataItemDescriptor** items, int capacity, int type) {
    ItemWalk w{ctl, items, capacity < kMaxItems ? capacity : kMaxItems};
    SvcArea& a = ctl->area;
    if (!a.record(service, kServiceSize)) return 0;
    if (type == 2) {
        walk_descriptors(w, a.get(service, 16));
    } else if (type == 3) {
        return svc_list_context_items(ctl, a.get(service, 4), items, capacity);
    } else {
        walk_nodes(w, next_shown(a, a.get(service, 12), w), type == 0);
    }
    return w.count;
}

int svc_list_context_items(SvcControl* ctl, int32_t server, const DataItemDescriptor** items, int capacity) {
    ItemWalk w{ctl, items, capacity < kMaxItems ? capacity : kMaxItems};
    SvcArea& a = ctl->area;
    if (!a.record(server, kServerSize)) return 0;
    for (int32_t e = a.get(server, 64); e && w.step() && a.record(e, 8); e = a.get(e, 0)) {
        const int32_t desc = a.get(e, 4);
        if (a.record(desc, 12)) walk_descriptors(w, a.get(desc, 8));
    }
    return w.count;
}

int32_t svc_descriptor_offset(SvcControl* ctl, const DataItemDescriptor* d) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(d);
    if (!ctl || !p || p < ctl->area.base || p + kDescriptorSize > ctl->area.base + ctl->area.size) return 0;
    return static_cast<int32_t>(p - ctl->area.base);
}

int SVI_State(SvcControl* ctl, int32_t instance) {
    return ctl->area.get(instance, kInstState);
}

int SVI_Wait(SvcControl*, int32_t instance) {
    return svc_wait_wakeup(instance);
}

void SVI_SlaveFinished(SvcControl* ctl, int32_t instance) {
    SvcArea& a = ctl->area;
    svc_log_info(4, 1089, "Start", 0);
    svc_lock_status(ctl, instance);
    a.put(instance, kInstState, kStateFinished);
    a.put(instance, kInstFinishTime, svc_elapsed_ms(ctl));
    svc_log_info(5, 1088, "SVI_SlaveFinished", kStateFinished);
    a.put(instance, kInstBatonTaken, a.get(instance, kInstBatonOffered));
    a.put(instance, kInstBatonAck, 0);
    svc_unlock_status(ctl, instance);
    svc_signal_finished(a.get(instance, kInstFinishedEvent));
    svc_lock_status(ctl, instance);
    a.put(instance, kInstBatonAck, a.get(instance, kInstBatonTaken));
    svc_unlock_status(ctl, instance);
    const int baton = a.get(instance, kInstBatonTaken);
    svc_lock_exit(ctl, instance, baton);
    svc_unlock_exit(ctl, instance, baton);
    svc_log_info(4, 1089, "End", 0);
}

void svc_drop_instance_block(SvcControl* ctl, int32_t instance) {
    const int32_t b = ctl->area.get(instance, kInstBlock);
    if (b) SHM_mbfree(ctl, b);
    ctl->area.put(instance, kInstBlock, 0);
}

int32_t svc_set_instance_block(SvcControl* ctl, int32_t instance, int length) {
    svc_drop_instance_block(ctl, instance);
    const int32_t b = svc_new_data_block(ctl, length);
    ctl->area.put(instance, kInstBlock, b);
    return b;
}

void svc_put_contexts(SvcControl* ctl, int32_t instance, int client, const char* values) {
    SvcArea& a = ctl->area;
    const int32_t server = a.get(instance, kInstServer);
    if (!values || !a.record(server, kServerSize) || a.get(server, 64) == 0) return;
    svc_lock_contexts(ctl);
    const char* v = values;
    int steps = 0;
    for (int32_t e = a.get(server, 64); e && ++steps < a.walk_limit() && a.record(e, 8); e = a.get(e, 0)) {
        const int32_t desc = a.get(e, 4);
        const int n = description_items(ctl, desc);
        const char* start = v;
        bool all_empty = true;
        for (int i = 0; i < n; ++i) {
            if (*v) all_empty = false;
            v += std::strlen(v) + 1;
        }
        const int length = all_empty ? 0 : static_cast<int>(v - start);
        if (desc == a.get(server, 68)) replace_value(ctl, instance, kInstOwnContext, start, length);
        put_context(ctl, desc, client, start, length);
    }
    svc_unlock_contexts(ctl);
}

int svc_get_contexts(SvcControl* ctl, int32_t server, int client, char* buffer, int capacity) {
    SvcArea& a = ctl->area;
    if (!buffer || !a.record(server, kServerSize) || a.get(server, 64) == 0) return 0;
    svc_lock_contexts(ctl);
    int written = 0, steps = 0;
    for (int32_t e = a.get(server, 64); e && ++steps < a.walk_limit() && a.record(e, 8); e = a.get(e, 0)) {
        const int32_t desc = a.get(e, 4);
        const int32_t r = find_context(ctl, desc, client);
        int32_t len = 0;
        unsigned char* data = nullptr;
        std::vector<char> empty;
        const char* piece;
        if (r && a.get(r, 16) && svc_data_block(ctl, a.get(r, 16), &len, &data)) {
            piece = reinterpret_cast<const char*>(data);
        } else {
            empty.assign(static_cast<size_t>(description_items(ctl, desc)), '\0');
            piece = empty.data();
            len = static_cast<int32_t>(empty.size());
        }
        if (capacity >= 0 && len > capacity - written) len = capacity - written;
        if (len > 0) std::memcpy(buffer + written, piece, static_cast<size_t>(len));
        written += len;
        if (capacity >= 0 && written >= capacity) break;
    }
    svc_unlock_contexts(ctl);
    return written;
}
