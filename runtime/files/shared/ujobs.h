// uJOBS, the job table: every runtime process holds one slot for its life. Offers
// the allocation at start-up (uSETjob, uDoSetJob: the dead-job cleanup found on
// the way, the job kind, the wanted slot from BBTTYNO, BBTTYS or -T, the terminal
// number), the updates of the own record during the run, the reads of other
// slots, and the removal at shut-down. Calls the shared storage, the lock and
// file control tables, the variable lookup, the start-up state and its log.
#pragma once
#include <cstdint>
#include <string>

// What the session knows of itself that the job record shows; set by the
// start-up before uSETjob (the terminal layer and the graphical client sit above
// the tables).
struct JobSessionFacts {
    std::string peer_address;        // the transport's peer, dotted ("" none)
    bool os_exclusion = false;       // the OSExclusion setting
    bool gui_session = false;        // a session of the graphical client
    int gui_client_number = -1;      // the client number it reports (-1 none)
    std::string gui_line_name;       // the line name it reports for BBTTYS
    int current_session = 0;         // further session of a multi-session process (> 0)
};
void uJOBS_set_session_facts(const JobSessionFacts& facts);

void uSETjob();
int32_t uDoSetJob();
int32_t uJOBS_own_slot();
int32_t uJOBS_slot_count();
void uJOBS_remove_own_job();

// The own record during the run.
void uJOBS_set_program_name(const std::string& name);
// The shared-library entry being run, already packed (upper case, blank-padded
// to 20 characters, radix-40 with the specials " _$#": 14 bytes), written only
// when BBSHLIBTRACE is Y or y; the packing is the caller's (it lies above).
void uJOBS_set_shlib_entry_name(const uint8_t* packed14);
void uJOBS_clear_shlib_entry_name();
void uJOBS_set_bbuser(const std::string& text);
// The user name as it was put into the record (for the save-file header).
const std::string& uJOBS_user_name();
// The live line fields: the line number being run, or (line_number 0) the
// line's position among the numbered lines of a program without numbers.
void uJOBS_update_line(int32_t line_number, int32_t position);
// Whether this process has a job record for uJOBS_update_line to write.
bool uJOBS_has_record();
// What the own record says is running: the line number and the program name.
int32_t uJOBS_current_line();
const std::string& uJOBS_program_name();

// Other slots. uJOBS_read_slot: the process id, or -70 for a number outside
// 1..J and -51 for a free slot; *status gets the status word.
int32_t uJOBS_read_slot(int32_t n, int* status);
// The same for a job that is to be reached (messages, interrupts): the process
// id only when the slot's process still lives and is the one that took the slot
// (its start stamp); a slot left by a dead job, or whose process id a later
// process now has, reads as free (-51).
int32_t uJOBS_read_live_slot(int32_t n);
// True when a slot in use holds this whole process id and its process is the
// one that took the slot (its start stamp). A 16-bit sender field is never
// enough to name a job: callers give the full id the kernel reported.
bool uJOBS_pid_has_live_slot(int32_t pid);
bool uJOBS_slot_code_valid(int32_t code);
int32_t uJOBS_slot_pid(int32_t n);          // 0 free, 1 bad number
std::string uJOBS_slot_user(int32_t n);     // "" free or bad

// The own status word (bit 0 waiting for keyboard input, bit 1 waiting for a
// record lock), in the record or, without shared storage, locally.
int uJOBS_own_status();
void uJOBS_set_status_bits(bool set, int bits);

// Kinds.
void uJOBS_set_kind(int32_t slot, uint16_t kind);
uint16_t uJOBS_own_kind();
void uJOBS_count_jobs(int* foreground, int* background);
void uJOBS_become_foreground(int32_t terminal_number);
void uJOBS_become_background();
void uJOBS_mark_service();
void uJOBS_keep_kind();

// The job table listing of the consolidated log ("Job Table - <title>").
void uJOBS_log_table(const char* title);

// The device of terminal line `line_number` in the BBTTYS file: the first line
// (comments "#" skipped, a leading "-" allowed) whose first number it is. The
// same grammar as the slot numbers of the job allocation. False when BBTTYS is
// unset or unreadable or holds no such line.
bool uJOBS_bbttys_device(int32_t line_number, std::string* device);

// Reset of the module state (tests).
// A job slot's device field as the listings print it (dotted for a network peer).
std::string uJOBS_device_text(const uint8_t* device10);
void uJOBS_reset_for_tests();
