#pragma once
// The ICOFF dialect of the Introl compiler for 68000-family targets, least significant byte first. Its
// entries carry their own type graph: type, member, literal and parameter links are entry indices,
// resolved after the walk. Line numbers are absolute, each run named by the file entry a line 0 gives.

#include "engine/debuginfo/TopCoffParser.h"

#include <cstdint>
#include <vector>

class Symbol;
class SymbolType;

class CoffFileIntrol : public TopCoffParser {
public:
    CoffFileIntrol(CoffFileParser& parser, const uint8_t* header);
    ~CoffFileIntrol() override;

    int32_t ReadStringTable(Coff_Stream& stream) override;
    int32_t ReadSymbols(Coff_Stream& stream) override;
    int32_t ReadSections(Coff_Stream& stream) override;
    int32_t MapRegister(int32_t number) const override;
    const char* GetFileTypeText() const override;

private:
    int32_t ReadLines(Coff_Stream& stream, const Section& section);
    // The name at the string-table offset; false when it lies outside the table. Offset 0: no name.
    bool NameAt(uint32_t offset, const char*& name) const;
    void BuildParameterList(SymbolType* function, const std::vector<Symbol*>& symbols,
                            const std::vector<uint32_t>& nextParameter);
};
