#pragma once
// The little-endian base-128 encodings of 32-bit values that DWARF uses, shared by the DWARF readers
// and the DWARF writer. Readers stop at the end of their data: a value whose last byte lies past it
// reads as false with the position left at the end. Bits above bit 31 are dropped.

#include <cstdint>

// The value and the position just past its last byte (the byte whose bit 7 is clear).
bool ReadULEB128(const uint8_t*& position, const uint8_t* end, uint32_t& value);
// Sign-extended from bit 6 of its last byte when fewer than 32 bits were read.
bool ReadSLEB128(const uint8_t*& position, const uint8_t* end, int32_t& value);

// Write the fewest bytes at the position, advance it and return how many were written (at most 5).
int32_t WriteULEB128(uint8_t*& position, uint32_t value);
int32_t WriteSLEB128(uint8_t*& position, int32_t value);
