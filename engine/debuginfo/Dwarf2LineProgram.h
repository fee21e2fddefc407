#pragma once
// The DWARF 2 line-number program of one compile unit: it names the unit's source files (filling the
// reader's file-number map) and gives each file's line map its (line, address, column) rows. A row whose
// address lies in a loaded block of entries goes to the map's entry list.

#include <cstdint>

class BaseDwarfParser;

class Dwarf2LineProgram {
public:
    static constexpr uint32_t MAX_NAMES = 99;

    explicit Dwarf2LineProgram(BaseDwarfParser& parser) : m_parser(parser) {}

    // The program at that offset of ".debug_line" for the unit whose DIE is at unitDie. False (with the
    // reader's load warning) when it cannot be read; rows added before the failure stay.
    bool Read(uint32_t offset, const char* compDir, uint32_t unitDie);

private:
    BaseDwarfParser& m_parser;
};
