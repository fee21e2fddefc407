// Opcode cracking: a code word becomes its ranked sub-instruction ids and the operands that can be
// decoded ahead of its first run.

#include "common/Screen.h"
#include "engine/mc33816/Mc33816SimTarget.h"

// Builds the list of operations that one code word runs. CrackOpcode looks up the word's table
// row, turns its fields into register reads, writes or decoded addresses, and adds the row's
// operation; Insert keeps the entries sorted by rank, so execution order doesn't depend on field
// order. An id that finds the list full is reported and dropped.
void Mc33816Opcode::FuncList::Insert(int32_t id, const Spd816TableMgr& tables) {
    if (id == SI_NONE) {
        return;
    }
    const int32_t rank = tables.OrderRank(id);
    if (count == CAPACITY) {
        TheScreen().InternalError("Too many sub-instructions for one opcode", "");
        return;
    }
    int32_t at = count;
    // The strict comparison keeps equal ranks in insertion order: with ranks 10, 30, 30, a new 20
    // moves both 30s up and lands at index 1, while a new 30 goes last.
    while (at > 0 && ranks[static_cast<size_t>(at - 1)] > rank) {
        ids[static_cast<size_t>(at)] = ids[static_cast<size_t>(at - 1)];
        ranks[static_cast<size_t>(at)] = ranks[static_cast<size_t>(at - 1)];
        fns[static_cast<size_t>(at)] = fns[static_cast<size_t>(at - 1)];
        --at;
    }
    ids[static_cast<size_t>(at)] = static_cast<int16_t>(id);
    ranks[static_cast<size_t>(at)] = static_cast<int16_t>(rank);
    fns[static_cast<size_t>(at)] = Mc33816SimTarget::SubInstrFn(id);
    ++count;
}

// Closes the gap in all three parallel arrays, so the rank order survives; an absent id changes
// nothing.
void Mc33816Opcode::FuncList::Remove(int32_t id) {
    for (int32_t n = 0; n < count; ++n) {
        if (ids[static_cast<size_t>(n)] == id) {
            for (int32_t m = n + 1; m < count; ++m) {
                ids[static_cast<size_t>(m - 1)] = ids[static_cast<size_t>(m)];
                ranks[static_cast<size_t>(m - 1)] = ranks[static_cast<size_t>(m)];
                fns[static_cast<size_t>(m - 1)] = fns[static_cast<size_t>(m)];
            }
            --count;
            return;
        }
    }
}

int32_t Mc33816Opcode::CrackOpcode(uint16_t word, int32_t address, Mc33816SimTarget& target) {
    return CrackOpcode(word, address, target, TheSpd816Tables());
}

int32_t Mc33816Opcode::CrackOpcode(uint16_t word, int32_t address, Mc33816SimTarget& target,
                                   const Spd816TableMgr& tables) {
    // Clears what an earlier crack left, since a row sets only the operands its fields name.
    list.Clear();
    destinationAddress = -1;
    dataAddress = -1;
    destinationRegister = nullptr;
    offsetMode = 0;
    opcode = word;
    state = 0;
    const Spd816OpcodeCrack* row = tables.FindCrackRow(word);
    if (row == nullptr) {
        list.Insert(word == kSpd816UnloadedOpcode ? SI_UNLOADED_CODE : SI_UNKNOWN_OPCODE, tables);
        return 0;
    }
    for (int32_t field : row->fields) {
        // A zero field ends the row early.
        if (field == 0) {
            break;
        }
        const int32_t v = static_cast<int32_t>(tables.FieldValue(field, word));
        switch (field) {
        case 2:
        case 3:
        case 8:
        case 14:
            list.Insert(SI_READ_OP1 + v, tables);
            break;
        case 4:
            list.Insert(SI_READ_OP1 + v, tables);
            list.Insert(SI_WRITE_RESULT + v, tables);
            break;
        case 5:
            list.Insert(SI_READ_OP2 + v, tables);
            break;
        case 1:
        case 6:
        case 9:
            list.Insert(SI_WRITE_RESULT + v, tables);
            // Null for a register code without plain storage, such as 8; the write id is listed
            // either way.
            destinationRegister = target.GetRegisterPtr(v);
            break;
        case 19:
        case 20:
            // Sign-extends a five-bit word offset and doubles it to bytes: 5 gives address + 10,
            // 0x1F gives address - 2.
            destinationAddress = address + 2 * ((v & 0x10) ? v - 32 : v);
            break;
        case 10:
            // Absolute, unlike the relative case above: word 3 becomes byte address 6.
            destinationAddress = 2 * v;
            break;
        case 22:
        case 23:
        case 25:
            dataAddress = 2 * v;
            break;
        case 26:
        case 27:
            offsetMode = v != 0 ? 1 : 0;
            break;
        case 46:
            list.Insert(SI_READ_IMMEDIATE_OP2, tables);
            break;
        case 7:
            list.Insert(SI_START_SHIFT_OPERAND, tables);
            break;
        default:
            // These fields are known but add nothing to the list here; any other number reports an
            // internal error and cracking goes on.
            if ((field >= 11 && field <= 13) || (field >= 15 && field <= 18) || field == 21 || field == 24 ||
                (field >= 28 && field <= 45) || (field >= 47 && field <= 60)) {
                break;
            }
            TheScreen().InternalError("Missing 'if' subInstr Mc33816Opcode::CrackOpcode();", "");
            break;
        }
    }
    // Added last, so it follows entries of equal rank.
    list.Insert(row->operation, tables);
    return 0;
}
