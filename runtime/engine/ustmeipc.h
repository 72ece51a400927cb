// uSTMEipc, the message ports of STME: the per-process table of 128 ports, each
// a posixlayer queue whose key is the process id + port x 65536, the private
// queue, the 12/20-byte control block, send (20), receive (21), send and wait
// (22), published queues (23 create, 25 open) and the start-up and exit steps
// and reports. Calls posixlayer's queues, the path layer, the signal poll and
// the escape state.
#pragma once
#include <cstdint>
#include <string>

constexpr int kPortCount = 128;
constexpr int kPortTextMax = 8190;
constexpr int32_t kQueueFileMagic = 7777;

// The key of a port of a process.
int32_t uSTMEipc_key(int32_t pid, int32_t port);

// The control block as read from its string (missing bytes are zero).
struct PortControl {
    uint16_t flags = 0;
    uint8_t tag[2] = {};
    int32_t key = 0;     // send: the target's key; receive: the type wanted
    int32_t port = 0;
};
PortControl uSTMEipc_read_control(const uint8_t* data, int32_t length);

// The results of a receive.
struct PortReceived {
    int64_t result = 0;           // -1, 7 (cut), 44, 42, 47 or the system error number
    uint8_t tag[2] = {};
    int32_t type = 0;
    int32_t half_length = 0;
    int32_t copied = 0;           // bytes written into the buffer
};

// STME 20: -1, 45 (full, no-wait), 47 (no queue), 46 (bad port) or the error.
int64_t uSTMEipc_send(const PortControl& c, const uint8_t* text, int32_t length);
// STME 21: into buffer (room bytes).
PortReceived uSTMEipc_receive(const PortControl& c, uint8_t* buffer, int32_t room);
// STME 22: the own queue of the port made when missing, the send, then the
// waiting receive on that port of the type the send addressed.
PortReceived uSTMEipc_send_and_wait(const PortControl& c, const uint8_t* text, int32_t length, uint8_t* buffer,
                                    int32_t room);
// STME 23: -1, 22 (the file exists), -10 (it cannot be created), 46 (bad port),
// or the system error number.
int64_t uSTMEipc_publish(int32_t port, const std::string& path);
// STME 25: -1 with *key, 10 (cannot be opened) or 68 (not a queue file).
int64_t uSTMEipc_open_published(const std::string& path, int32_t* key);

// Start-up (every entry empty) and exit (the queues this job made removed and
// their published files deleted).
void uSTMEipc_clear_table();
void uSTMEipc_remove_all();
// The debugger's reports and the MEMORY report's count.
std::string uSTMEipc_list_ports();
std::string uSTMEipc_queue_report(int queue_id);
int uSTMEipc_queue_count();
