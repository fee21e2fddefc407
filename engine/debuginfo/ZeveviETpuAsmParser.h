#pragma once
// The reader of the memory images of the BSTC eTPU assembler (and of files in its form): a ".mem"
// text beside the ".asm" listing, of address lines, one hexadecimal byte per line, and comments that
// name the source line of the code word before them. Four bytes make a code word, two an entry-table
// word. Lines and file names are read whole, of any length.

#include "engine/debuginfo/Top_File_Parser.h"

#include <cstdint>
#include <cstdio>
#include <string>

class ZeveviETpuAsmParser : public Top_File_Parser {
public:
    explicit ZeveviETpuAsmParser(Code_Load_Target& target);
    int32_t ParseFile(const char* path, int32_t mode, int32_t& asmRowsPerLine) override;

private:
    bool Load(FILE* file);
    bool AddSourceLine(const std::string& line);
    // Hands the pending bytes to the memory map; false when they would run past the address space.
    bool HandOver();

    uint32_t m_address = 0xFFFFFFFF;
    bool m_addressSet = false;
    uint32_t m_lastWord = 0xFFFFFFFF;
    uint8_t m_pending[4] = {};
    int32_t m_count = 0;
};
