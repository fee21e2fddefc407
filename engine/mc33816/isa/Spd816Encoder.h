#pragma once
// Builds microcore opcodes from a mnemonic and its field values, for tests, example generators and the
// benchmark: the crack row's value with each field OR-ed in at its position.

#include "Spd816Tables.h"

#include <cstdint>
#include <initializer_list>

// The opcode, or -1 when the mnemonic has no row, a value does not fit its field, the count of values
// is not the row's count of fields, or the word does not crack back to the same row and values.
int32_t Spd816Encode(const Spd816TableMgr& tables, const char* mnemonic,
                     std::initializer_list<uint32_t> fieldValues);
inline int32_t Spd816Encode(const char* mnemonic, std::initializer_list<uint32_t> fieldValues) {
    return Spd816Encode(TheSpd816Tables(), mnemonic, fieldValues);
}
