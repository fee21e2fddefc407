#pragma once
// Disassembly lines of the cross tools' objdump and of our own disassembler, both brought to one form so
// that they compare line by line: the mnemonic with its size, and each operand as its mode, registers and
// value (branch and PC-relative targets as addresses, register lists as sets).

#include <cstdint>
#include <string>
#include <vector>

namespace cpu32_listing {

// One instruction line of an objdump -d listing.
struct Objdump_Line {
    uint32_t address = 0;
    int32_t length = 0; // bytes, continuation lines included
    std::string bytes;
    std::string text; // mnemonic and operands
};

// The instruction lines of a listing, in order.
std::vector<Objdump_Line> ParseObjdump(const std::string& listing);

// Our line's text at the address; pcBase is where a PC-relative operand of the source (first) and of the
// destination (second) counts from.
std::string NormaliseOurs(const std::string& text, uint32_t address, uint32_t sourcePcBase,
                          uint32_t destinationPcBase);
std::string NormaliseObjdump(const std::string& text);

} // namespace cpu32_listing
