// The ISAM bridge while the ISAM layer is not started: every operation is left
// to the runtime's own file code. Installs itself as the channel code's bridge.
#include "kelmrdxfuncs.h"

int kelmrdxfuncs_close(int) { return BRIDGE_NOT_HANDLED; }
int kelmrdxfuncs_close_all() { return BRIDGE_NOT_HANDLED; }
int kelmrdxfuncs_delrec(int, int64_t) { return BRIDGE_NOT_HANDLED; }
int kelmrdxfuncs_getrec(int, int64_t*) { return BRIDGE_NOT_HANDLED; }
int kelmrdxfuncs_lopen(int, const char*) { return BRIDGE_NOT_HANDLED; }
int kelmrdxfuncs_lopen_args(int, int) { return BRIDGE_NOT_HANDLED; }
int kelmrdxfuncs_lread(int, int64_t, void*, int) { return BRIDGE_NOT_HANDLED; }
int kelmrdxfuncs_lwrite(int, int64_t, const void*, int) { return BRIDGE_NOT_HANDLED; }
int kelmrdxfuncs_open(int, const char*, int*) { return BRIDGE_NOT_HANDLED; }
int kelmrdxfuncs_position(int, int, int, const void*, int, int64_t*) { return BRIDGE_NOT_HANDLED; }
int kelmrdxfuncs_seek(int, int64_t) { return BRIDGE_NOT_HANDLED; }
int kelmrdxfuncs_select_input(int) { return BRIDGE_NOT_HANDLED; }
int kelmrdxfuncs_select_output(int) { return BRIDGE_NOT_HANDLED; }
int kelmrdxfuncs_stream_read(int, void*, int) { return BRIDGE_NOT_HANDLED; }
int kelmrdxfuncs_stream_write(int, const void*, int, int) { return BRIDGE_NOT_HANDLED; }
int kelmrdxfuncs_set_file_option(int, const char*) { return BRIDGE_NOT_HANDLED; }
int kelmrdxfuncs_use_altquery(int, const char*) { return BRIDGE_NOT_HANDLED; }
int kelmrdxfuncs_disuse_altquery(int, const char*) { return BRIDGE_NOT_HANDLED; }
int kelmrdxfuncs_file_recnum(int, int64_t*) { return BRIDGE_NOT_HANDLED; }
int kelmrdxfuncs_file_delrec(int, int64_t) { return BRIDGE_NOT_HANDLED; }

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
}
