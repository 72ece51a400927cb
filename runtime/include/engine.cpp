// The engine's registers and the extended-opcode table: names from the opcode
// list of opcodes.h, handlers as their owners register them at start-up. Offers
// the registers, the registration and the lookup of engine.h; calls nothing
// outside this file.
#include "engine.h"

#include <stdexcept>

EngineRegisters uENGINE_regs;

namespace {

constexpr std::array<EngineOpcodeEntry, ENGINE_OPCODE_SLOTS> named_slots() {
    std::array<EngineOpcodeEntry, ENGINE_OPCODE_SLOTS> t{};
    for (auto& e : t) e = {nullptr, nullptr};
#define KELM_SLOT_NAME(id, code, text, a, b, c, names) t[(code) - PCODE_EXTENDED_FIRST].name = text;
    KELM_EXTENDED_OPCODES(KELM_SLOT_NAME)
#undef KELM_SLOT_NAME
    return t;
}

struct HandlerTableState {
    std::array<EngineOpcodeEntry, ENGINE_OPCODE_SLOTS> slots = named_slots();
};
HandlerTableState g;

}  // namespace

const std::array<EngineOpcodeEntry, ENGINE_OPCODE_SLOTS>& EngineOpcodeTable = g.slots;

void uENGINE_add_handlers(std::initializer_list<EngineHandlerRow> rows) {
    for (const EngineHandlerRow& row : rows) {
        const int slot = static_cast<int>(row.code) - PCODE_EXTENDED_FIRST;
        if (slot < 0 || slot >= ENGINE_OPCODE_SLOTS) throw std::invalid_argument("not an extended opcode");
        g.slots[static_cast<size_t>(slot)].handler = row.handler;
    }
}

EngineHandler uENGINE_handler(int code) {
    const int slot = code - PCODE_EXTENDED_FIRST;
    if (slot < 0 || slot >= ENGINE_OPCODE_SLOTS) return nullptr;
    return g.slots[static_cast<size_t>(slot)].handler;
}
