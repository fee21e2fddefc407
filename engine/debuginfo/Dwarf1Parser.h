#pragma once
// The reader of DWARF version 1.1 debug information, as older eTPU and CPU32 tool chains leave it in
// ".debug" and ".line": a chain of DIEs linked by sibling offsets, each carrying its attributes inline,
// becomes the same symbol model the DWARF 2 reader builds. The ELF reader hands it ".debug" through
// SetInfoSection, ".line" through SetLineSection and the executable's path.

#include <cstdint>

#include "engine/debuginfo/BaseDwarfParser.h"

class DwarfCursor;

class Dwarf1Parser : public BaseDwarfParser {
public:
    static constexpr int32_t FUND_TYPE_ROWS = 50;

    // Builds the fundamental-type table; its types go to the manager's global table.
    Dwarf1Parser(Code_Load_Target& target, SymbolTableManager& symbols);
    ~Dwarf1Parser() override;

    // 1 when the whole chain was read; 0 (with the load warning) when a length or offset passes its
    // section. DIEs a handler cannot take are dropped without a message.
    int32_t Parse() override;

    // The fundamental type of a code, or null.
    SymbolType* FundamentalType(uint32_t code) const;

protected:
    const char* FormatName() const override { return "DWARF 1.1"; }

private:
    struct FundRow {
        uint16_t code;
        SymbolType* type;
    };

    FundRow m_fundTypes[FUND_TYPE_ROWS] = {};
    int32_t m_fundTypeCount = 0;
    SymbolType* m_void = nullptr;
};
