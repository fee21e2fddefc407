/*
 * Finds the row by mnemonic, ORs each value in at its field's position, then decodes the finished
 * word again to prove that it still means the same.
 */
#include "Spd816Encoder.h"

#include <cstring>

int32_t Spd816Encode(const Spd816TableMgr& tables, const char* mnemonic,
                     std::initializer_list<uint32_t> fieldValues) {
    if (!mnemonic) {
        return -1;
    }
    const Spd816OpcodeCrack* row = nullptr;
    for (const Spd816OpcodeCrack& candidate : tables.Tables().crackList) {
        if (std::strcmp(candidate.mnemonic, mnemonic) == 0) {
            row = &candidate;
            break;
        }
    }
    if (!row) {
        return -1;
    }
    int32_t fieldCount = 0;
    while (fieldCount < kSpd816MaxFields && row->fields[fieldCount] != 0) {
        ++fieldCount;
    }
    if (static_cast<int32_t>(fieldValues.size()) != fieldCount) {
        return -1;
    }
    uint32_t opcode = row->value;
    const uint32_t* value = fieldValues.begin();
    for (int32_t n = 0; n < fieldCount; ++n, ++value) {
        const int32_t field = row->fields[n];
        if (*value > tables.FieldMask(field)) {
            return -1;
        }
        opcode |= *value << tables.FieldBit(field);
    }
    if (opcode > 0xFFFF) {
        return -1;
    }
    // A value that spills into the row's fixed bits, or a field whose shared bits disagree, cracks as
    // something else.
    if (tables.FindCrackRow(static_cast<uint16_t>(opcode)) != row) {
        return -1;
    }
    // The row check can't see two fields that share bits. For `and` with values 2 and 3, fields 2
    // and 1 both sit at bit 0, so the OR gives 3; the word still cracks as `and`, but field 2 now
    // reads 3 instead of 2 and the result is -1.
    value = fieldValues.begin();
    for (int32_t n = 0; n < fieldCount; ++n, ++value) {
        if (tables.FieldValue(row->fields[n], static_cast<uint16_t>(opcode)) != *value) {
            return -1;
        }
    }
    return static_cast<int32_t>(opcode);
}
