// kelmrdxfuncs: the ISAM bridge's operations as the channel, record, logical
// file and keyed statements call them, each mapped to the layer's file of the
// channel or logical file and its result to a BASIC error. Calls the layer
// (rdxfuncs), the path layer (the names of LOPEN) and the channel table.
#include "kelmrdxfuncs.h"

#include <string>

#include "data_bridges.h"
#include "rdxfuncs.h"
#include "uiofile.h"

namespace {

int status(int code) { return rdxfuncs_status(code); }

// The entry of a channel opened on the layer, or -1 (not handled).
int of_channel(int channel) { return rdxfuncs_channel_file(channel); }
int of_lfile(int lfile) { return rdxfuncs_logical_file(lfile); }

}  // namespace

int kelmrdxfuncs_start(bool on) { return rdxfuncs_start(on); }

int kelmrdxfuncs_open(int channel, const char* name, int* fd) {
    if (fd) *fd = -1;   // the library's handle stays the layer's own
    if (!rdxfuncs_on()) return BRIDGE_NOT_HANDLED;
    return status(rdxfuncs_open(channel, name));
}

int kelmrdxfuncs_close(int channel) {
    const int f = of_channel(channel);
    return f < 0 ? BRIDGE_NOT_HANDLED : status(rdxfuncs_close_file(f));
}

int kelmrdxfuncs_close_all() {
    if (!rdxfuncs_on()) return BRIDGE_NOT_HANDLED;
    return status(rdxfuncs_close_logical_files());
}

int kelmrdxfuncs_select_input(int channel) {
    const int f = of_channel(channel);
    return f < 0 ? BRIDGE_NOT_HANDLED : status(rdxfuncs_stream_start(f));
}

int kelmrdxfuncs_select_output(int channel) { return of_channel(channel) < 0 ? BRIDGE_NOT_HANDLED : 0; }

int kelmrdxfuncs_seek(int channel, int64_t position) {
    const int f = of_channel(channel);
    return f < 0 ? BRIDGE_NOT_HANDLED : status(rdxfuncs_stream_seek(f, position));
}

int kelmrdxfuncs_stream_read(int channel, void* buffer, int size) {
    const int f = of_channel(channel);
    return f < 0 ? BRIDGE_NOT_HANDLED : status(rdxfuncs_stream_read(f, buffer, size));
}

int kelmrdxfuncs_stream_write(int channel, const void* data, int length, int field_length) {
    const int f = of_channel(channel);
    return f < 0 ? BRIDGE_NOT_HANDLED : status(rdxfuncs_stream_write(f, data, length, field_length));
}

int kelmrdxfuncs_lopen(int lfile, const char* name) {
    if (!rdxfuncs_on()) return BRIDGE_NOT_HANDLED;
    // The name as OPEN takes it: the path language and the root.
    std::string native;
    if (!name || !uDGfile_path(name, &native)) return BRIDGE_NOT_HANDLED;
    return status(rdxfuncs_open_logical(lfile, native.c_str()));
}

int kelmrdxfuncs_lopen_args(int lfile, int channel) {
    if (of_channel(channel) < 0) return BRIDGE_NOT_HANDLED;
    return status(rdxfuncs_attach(lfile, channel));
}

int kelmrdxfuncs_getrec(int lfile, int64_t* record) {
    const int f = of_lfile(lfile);
    return f < 0 ? BRIDGE_NOT_HANDLED : status(rdxfuncs_getrec(f, record));
}

int kelmrdxfuncs_delrec(int lfile, int64_t record) {
    const int f = of_lfile(lfile);
    return f < 0 ? BRIDGE_NOT_HANDLED : status(rdxfuncs_delrec(f, record));
}

int kelmrdxfuncs_lread(int lfile, int64_t record, void* buffer, int size, int* length) {
    const int f = of_lfile(lfile);
    return f < 0 ? BRIDGE_NOT_HANDLED : status(rdxfuncs_read(f, record, buffer, size, length));
}

int kelmrdxfuncs_lwrite(int lfile, int64_t record, const void* data, int length) {
    const int f = of_lfile(lfile);
    return f < 0 ? BRIDGE_NOT_HANDLED : status(rdxfuncs_write(f, record, data, length));
}

int kelmrdxfuncs_position(int operation, int channel, int lfile, void* buffer, int* length, int size,
                          int64_t* value) {
    // A logical file's form, else the channel's.
    const int f = lfile > 0 ? of_lfile(lfile) : of_channel(channel);
    return f < 0 ? BRIDGE_NOT_HANDLED : status(rdxfuncs_position(operation, f, buffer, length, size, value));
}

int kelmrdxfuncs_set_file_option(int channel, const char* option) {
    const int f = of_channel(channel);
    return f < 0 ? BRIDGE_NOT_HANDLED : status(rdxfuncs_set_file_option(f, option));
}

int kelmrdxfuncs_use_altquery(int channel, const char* query) {
    const int f = of_channel(channel);
    return f < 0 ? BRIDGE_NOT_HANDLED : status(rdxfuncs_use_altquery(f, query, true));
}

int kelmrdxfuncs_disuse_altquery(int channel, const char* query) {
    const int f = of_channel(channel);
    return f < 0 ? BRIDGE_NOT_HANDLED : status(rdxfuncs_use_altquery(f, query, false));
}

int kelmrdxfuncs_file_recnum(int channel, int64_t* record) {
    const int f = of_channel(channel);
    return f < 0 ? BRIDGE_NOT_HANDLED : status(rdxfuncs_recnum(f, record));
}

int kelmrdxfuncs_file_delrec(int channel, int64_t record) {
    const int f = of_channel(channel);
    return f < 0 ? BRIDGE_NOT_HANDLED : status(rdxfuncs_delrec(f, record));
}

void kelmrdxfuncs_install() {
    ChannelBridge b = channel_bridge();
    b.open = kelmrdxfuncs_open;
    b.close = kelmrdxfuncs_close;
    b.close_all = kelmrdxfuncs_close_all;
    b.select_input = kelmrdxfuncs_select_input;
    b.select_output = kelmrdxfuncs_select_output;
    b.seek = kelmrdxfuncs_seek;
    b.stream_read = kelmrdxfuncs_stream_read;
    b.stream_write = kelmrdxfuncs_stream_write;
    channel_bridge_install(b);
    RecordBridge r = record_bridge();
    r.position = kelmrdxfuncs_position;
    r.lopen = kelmrdxfuncs_lopen;
    r.lopen_args = kelmrdxfuncs_lopen_args;
    r.getrec = kelmrdxfuncs_getrec;
    r.delrec = kelmrdxfuncs_delrec;
    r.lread = kelmrdxfuncs_lread;
    r.lwrite = kelmrdxfuncs_lwrite;
    record_bridge_install(r);
    IsamFileBridge f = isam_file_bridge();
    f.set_file_option = kelmrdxfuncs_set_file_option;
    f.use_altquery = kelmrdxfuncs_use_altquery;
    f.disuse_altquery = kelmrdxfuncs_disuse_altquery;
    f.file_recnum = kelmrdxfuncs_file_recnum;
    f.file_delrec = kelmrdxfuncs_file_delrec;
    isam_file_bridge_install(f);
    DataBridgeStart start = data_bridge_start();
    start.rdx_start = [] { return kelmrdxfuncs_start(true); };
    data_bridge_start_install(start);
}
