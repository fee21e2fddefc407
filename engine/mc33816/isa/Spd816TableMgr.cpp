/*
 * Checks a set of opcode tables once, when the manager is constructed, and afterwards only answers
 * lookups on it. Pin and field lookups index directly, which is right because CheckCrackTable has
 * compared every id with its position. Lookups by opcode, node or sub-instruction scan for the
 * first match instead. The manager's views and the row pointers it returns refer to the tables
 * themselves, so those must outlive it.
 */
#include "Spd816Tables.h"
#include "common/Screen.h"

#include <cstdio>
#include <memory>

Spd816TableSet Spd816TableSet::Standard() {
    return Spd816TableSet{g_spd816OpcodeCrackList, g_spd816BitPostionTable, g_spd816SubInstrOrderTable,
                          g_spd816PinToNodeTable,  g_spd816ConditionTable,  conditionListSize};
}

// The function-local static is built on the first call, so code that runs earlier in start-up than
// the reference below still gets a checked manager.
const Spd816TableMgr& TheSpd816Tables() {
    static const Spd816TableMgr tables(Spd816TableSet::Standard());
    return tables;
}

namespace {
// Checked before the program's main entry, before any target exists.
[[maybe_unused]] const Spd816TableMgr& g_spd816TablesAtStart = TheSpd816Tables();
} // namespace

Spd816TableMgr::Spd816TableMgr(const Spd816TableSet& set) : m_set(set) {
    CheckCrackTable();
}

// The bit-position checks have to come before the opcode rows, which use field numbers as indexes
// into that table.
void Spd816TableMgr::CheckCrackTable() {
    Screen& screen = TheScreen();
    const std::span<const Spd816PinToNode> pins = m_set.pins;
    for (size_t n = 0; n < pins.size(); ++n) {
        if (pins[n].pin != static_cast<int32_t>(n)) {
            screen.FatalInternalError("Out of order entry, g_spd816PinToNodeTable", "");
        }
    }
    if (pins.size() != static_cast<size_t>(kSpd816PinRows)) {
        screen.FatalInternalError("Missing/extra entries in the g_spd816PinToNodeTable", "");
    }
    const std::span<const Spd816BitPosition> bits = m_set.bitPositions;
    for (size_t n = 0; n < bits.size(); ++n) {
        if (bits[n].id != static_cast<int32_t>(n)) {
            screen.FatalInternalError("Out of order entry, g_spd816BitPostionTable", "");
        }
    }
    if (bits.size() != static_cast<size_t>(kSpd816BitPositionRows)) {
        screen.FatalInternalError("Missing/extra entries in the g_spd816BitPostionTable", "");
    }
    // Conditions carry no id, so only their number can be checked here; a swapped pair of rows
    // would pass.
    if (m_set.conditionCount != kSpd816ConditionRows ||
        m_set.conditions.size() != static_cast<size_t>(kSpd816ConditionRows)) {
        screen.FatalInternalError("Missing/extra entries in the conditionListSize", "");
    }

    m_tally = 0;
    for (const Spd816OpcodeCrack& row : m_set.crackList) {
        if (row.tally) {
            ++m_tally;
        }
        // A value bit outside the mask could never match, since opcode & mask clears it, and the
        // row would decode nothing.
        if ((row.value | row.mask) != row.mask) {
            screen.FatalInternalError(
                "A bit set in the VAL is not set in the MASK, Spd816TableMgr::CheckCrackTable()", "");
        }
        // Mask and fields together must claim each of the 16 bits once. For `add`, 0xFC40 plus
        // fields 2, 5 and 6 (0x0007, 0x0038 and 0x0380) makes 0xFFFF.
        uint32_t covered = row.mask;
        for (int32_t f = 0; f < kSpd816MaxFields && row.fields[f] != 0; ++f) {
            const int32_t field = row.fields[f];
            // A field marked as sharing bits would trip the overlap test against its partner. An
            // id outside the table adds nothing either, so its bits stay uncovered.
            if (field < 0 || field >= static_cast<int32_t>(bits.size()) || bits[field].sharesBits) {
                continue;
            }
            const uint32_t opcodeBits =
                (static_cast<uint32_t>(bits[field].mask) << bits[field].bit) & 0xFFFFu;
            if (opcodeBits & covered) {
                screen.FatalInternalError("Overlapping mask bits, Spd816TableMgr::CheckCrackTable(); ",
                                          row.mnemonic);
            }
            covered |= opcodeBits;
        }
        if (covered != 0xFFFFu) {
            screen.FatalInternalError("missing mask bits, Spd816TableMgr::CheckCrackTable();", "");
        }
    }

    // One decoder per opcode; a second row decoding the same opcode is a table fault worth naming.
    auto decoders = std::make_unique<const Spd816OpcodeCrack*[]>(65536);
    // Trying every opcode finds overlaps that comparing mask and value pairs for equality would
    // miss. On a clash the earlier row stays the decoder, which agrees with FindCrackRow.
    for (uint32_t opcode = 0; opcode < 65536; ++opcode) {
        for (const Spd816OpcodeCrack& row : m_set.crackList) {
            if ((opcode & row.mask) != row.value) {
                continue;
            }
            if (decoders[opcode]) {
                char pair[160];
                std::snprintf(pair, sizeof pair, "opcode %04X resolved by both %s and %s", opcode,
                              decoders[opcode]->mnemonic, row.mnemonic);
                char text[256];
                std::snprintf(text, sizeof text, "Duplicate masks/value pair in g_spd816OpcodeCrackList\n%s",
                              pair);
                screen.InternalError(text, "");
            } else {
                decoders[opcode] = &row;
            }
        }
    }
    // Both special opcodes must stay undecoded, or a real instruction would be taken for a
    // breakpoint or for unloaded memory.
    if (const Spd816OpcodeCrack* row = decoders[kSpd816BreakpointOpcode]) {
        screen.FatalInternalError("The MC33816 breakpoint is actually an opcode", row->mnemonic);
    }
    if (const Spd816OpcodeCrack* row = decoders[kSpd816UnloadedOpcode]) {
        screen.FatalInternalError("The MC33816 invalid opcode val is actually valid", row->mnemonic);
    }
    int32_t decoded = 0;
    int32_t undecoded = 0;
    for (uint32_t opcode = 0; opcode < 65536; ++opcode) {
        if (decoders[opcode]) {
            ++decoded;
        } else {
            ++undecoded;
        }
    }
    m_decoded = decoded;
    // Whole percent, rounded down: 60000 decoded opcodes give 91. The product stays below 6.6
    // million, well within 32 bits.
    m_coverage = decoded * 100 / 65536;
    if (decoded + undecoded != 65536) {
        screen.InternalError("Bad coverage algorithm", "");
    }
}

// Returns a pointer into the table, so callers can compare rows by address, as Spd816Encode does;
// nullptr means that no row matches.
const Spd816OpcodeCrack* Spd816TableMgr::FindCrackRow(uint16_t opcode) const {
    for (const Spd816OpcodeCrack& row : m_set.crackList) {
        if ((opcode & row.mask) == row.value) {
            return &row;
        }
    }
    return nullptr;
}

// The field number is not checked here or in the next three methods; it must be a valid row of the
// bit-position table.
int32_t Spd816TableMgr::FieldBit(int32_t field) const {
    return m_set.bitPositions[static_cast<size_t>(field)].bit;
}

uint16_t Spd816TableMgr::FieldMask(int32_t field) const {
    return m_set.bitPositions[static_cast<size_t>(field)].mask;
}

bool Spd816TableMgr::FieldSharesBits(int32_t field) const {
    return m_set.bitPositions[static_cast<size_t>(field)].sharesBits != 0;
}

uint32_t Spd816TableMgr::FieldValue(int32_t field, uint16_t opcode) const {
    const Spd816BitPosition& row = m_set.bitPositions[static_cast<size_t>(field)];
    // Field 0 has bit -1, and shifting by a negative count is undefined, so it reads as 0.
    return row.bit < 0 ? 0u : (static_cast<uint32_t>(opcode) >> row.bit) & row.mask;
}

const Spd816Condition& Spd816TableMgr::FindWaitRow(int32_t index) const {
    if (index < 0 || index >= kSpd816ConditionRows || static_cast<size_t>(index) >= m_set.conditions.size()) {
        TheScreen().FatalInternalError("Bad index, Spd816OpcodeCrack * FindWaitRow()", "");
    }
    return m_set.conditions[static_cast<size_t>(index)];
}

int32_t Spd816TableMgr::CheckPinAndWarn(int32_t pin) const {
    if (pin >= 0 && pin < kSpd816PinRows && static_cast<size_t>(pin) < m_set.pins.size()) {
        return 0;
    }
    TheScreen().InternalError("bad pin passed to Spd816TableMgr::CheckPinAndWarn()", "");
    return 1;
}

// A bad pin is reported and yields 0, which is also the node of `hs1`, so the result alone does
// not show the failure.
int32_t Spd816TableMgr::PinNode(int32_t pin) const {
    return CheckPinAndWarn(pin) == 0 ? m_set.pins[static_cast<size_t>(pin)].node : 0;
}

int32_t Spd816TableMgr::PinType(int32_t pin) const {
    return CheckPinAndWarn(pin) == 0 ? m_set.pins[static_cast<size_t>(pin)].type : 0;
}

const char* Spd816TableMgr::PinName(int32_t pin) const {
    return CheckPinAndWarn(pin) == 0 ? m_set.pins[static_cast<size_t>(pin)].name : "---";
}

// An unknown node is an ordinary answer here and reports nothing: node 32 gives pin 16, while node
// 16 gives kSpd816NoPin.
int32_t Spd816TableMgr::PinFromNode(int32_t node) const {
    for (const Spd816PinToNode& row : m_set.pins) {
        if (row.node == node) {
            return row.pin;
        }
    }
    return kSpd816NoPin;
}

// A missing id is reported and then ranks 0, level with the first op1 read.
int32_t Spd816TableMgr::OrderRank(int32_t subInstr) const {
    for (size_t n = 0; n < m_set.order.size(); ++n) {
        if (m_set.order[n] == subInstr) {
            return static_cast<int32_t>(n);
        }
    }
    TheScreen().InternalError("a simulation instruction is missing from the order table", "");
    return 0;
}
