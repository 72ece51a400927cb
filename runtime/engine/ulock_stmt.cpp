// uLOCK, the statements: LOCK, LOCKT, LOCKL, LOCKLT, UNLOCK, UNLKALL and DELAY.
// Their operands come in the engine's registers (id in the accumulator, name in
// string register 2, start, length and time-out in numeric registers 2 to 4, the
// logical file and record of LOCKL in 2 and 3); LOCKT and LOCKLT leave their
// result in the accumulator. Calls the lock table (files/shared), the job
// record's status bits, the program's LFTABL$ and the terminal flush.
#include "ulock_stmt.h"

#include <cstring>
#include <string>

#include "basic_errors.h"
#include "engine.h"
#include "kelm_control.h"
#include "pxbase.h"
#include "uconfig.h"
#include "uexcep.h"
#include "ujobs.h"
#include "ulf.h"
#include "ulock.h"
#include "untinput.h"
#include "ushm_layout.h"

namespace {

constexpr size_t kNameOperandMax = 19;

// The waiting loop of all four LOCK forms. timeout < 0: wait without end.
// Returns -1 granted, 56 the id is already the job's, 57 timed out.
int lock_wait(int64_t id, const std::string& name, int64_t start, int32_t length, int64_t timeout, bool timed) {
    if (!uLOCK_statement_id_valid(id)) uEXCEP_raise_error(ERR_34_ARGUMENT_RANGE);
    uJOBS_set_status_bits(true, JOBSTAT_LOCK);
    // A wait without end wakes when a lock is released, at the latest after a
    // second; a timed wait counts whole seconds.
    if (!timed) uLOCK_release_wakeups();
    for (;;) {
        const uint32_t seen = uLOCK_release_seen();
        const int r = drask_lock_timed(static_cast<int32_t>(id), name.data(), name.size(), start, length, 0);
        if (r >= 0 || r == -2) {
            uJOBS_set_status_bits(false, JOBSTAT_LOCK);
            return r >= 0 ? -1 : ERR_56_RECORD_LOCKED;
        }
        if (timed) px::sleep(1);
        else uLOCK_wait_release(seen, 1000);
        if (timed) {
            timeout -= 10;
            if (timeout <= 0) {
                uJOBS_set_status_bits(false, JOBSTAT_LOCK);
                return ERR_57_LOCK_TIMED_OUT;
            }
        }
        // An escape (the interrupt key, a hang-up) is acted on between tries, as
        // at a line start: a wait without end must stay interruptible.
        if (uEXCEP_hangup_is_pending()) uEXCEP_handle_hangup();
        uNT_scan_interrupt_keys();
        if (uEXCEP_escape_pending()) {
            uJOBS_set_status_bits(false, JOBSTAT_LOCK);
            if (uEXCEP_check_interrupt(0) == 1) UNITRAN_resume_execution(RESUME_STORED_AS_10);
            uJOBS_set_status_bits(true, JOBSTAT_LOCK);
        }
    }
}

std::string name_operand(const StringOperand& s) {
    const int32_t n = s.length < 0 ? 0 : s.length;
    return std::string(reinterpret_cast<const char*>(s.data), s.data ? (static_cast<size_t>(n) < kNameOperandMax ? n : kNameOperandMax) : 0);
}

// The logical file's name and record length from its record in LFTABL$ (error
// 9068 for a number of 0 or less, 86 when LFTABL$ is missing or too short).
void logical_file(int64_t number, std::string* name, int32_t* record_length) {
    *name = uLF_name(number);
    *record_length = uLF_record_length(number);
}

int lock_by_name(bool timed) {
    EngineRegisters& r = uENGINE_registers();
    const int result = lock_wait(r.a, name_operand(r.sarg[2]), r.arg[2], static_cast<int32_t>(r.arg[3]),
                                 timed ? r.arg[4] : -1, timed);
    if (!timed && result == ERR_56_RECORD_LOCKED) uEXCEP_raise_error(ERR_56_RECORD_LOCKED);
    if (timed) r.a = result == -1 ? uCONFIG_settings().lock_dg : result;
    return 0;
}

int lock_by_record(bool timed) {
    EngineRegisters& r = uENGINE_registers();
    const int64_t id = r.a;
    if (!uLOCK_statement_id_valid(id)) uEXCEP_raise_error(ERR_34_ARGUMENT_RANGE);
    std::string name;
    int32_t record_length = 0;
    logical_file(r.arg[2], &name, &record_length);
    const int64_t start = static_cast<int64_t>(static_cast<uint64_t>(r.arg[3]) * static_cast<uint64_t>(record_length));
    const int result = lock_wait(id, name, start, record_length, timed ? r.arg[4] : -1, timed);
    if (!timed && result == ERR_56_RECORD_LOCKED) uEXCEP_raise_error(ERR_56_RECORD_LOCKED);
    if (timed) r.a = result == -1 ? uCONFIG_settings().lock_dg : result;
    return 0;
}

}  // namespace

int uOP_LOCK() { return lock_by_name(false); }
int uOP_LOCKT() { return lock_by_name(true); }
int uOP_LOCKL() { return lock_by_record(false); }
int uOP_LOCKLT() { return lock_by_record(true); }

int uOP_UNLOCK() {
    const int64_t id = uENGINE_registers().a;
    if (id == 0) {
        uLOCK_remove_all();
        return 0;
    }
    if (id < 0 || id > 32767) uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW);
    uLOCK_remove(static_cast<int32_t>(id));
    return 0;
}

int uOP_UNLKALL() {
    uLOCK_remove_all();
    return 0;
}

int uOP_DELAY() {
    const int64_t tenths = uENGINE_registers().a;
    uNT_flush_terminal();
    if (tenths <= 0) return 0;
    if (uCONFIG_settings().lock_delay && tenths < 5) return 0;
    const int64_t whole = tenths / 10;
    px::sleep(whole < 1 ? 1 : whole > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(whole));
    return 0;
}

void uLOCK_register_handlers() {
    uENGINE_add_handlers({ENGINE_HANDLER(LOCK), ENGINE_HANDLER(LOCKT), ENGINE_HANDLER(LOCKL), ENGINE_HANDLER(LOCKLT),
                          ENGINE_HANDLER(UNLOCK), ENGINE_HANDLER(UNLKALL), ENGINE_HANDLER(DELAY)});
}
