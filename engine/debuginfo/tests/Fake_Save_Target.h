/*
 * Supplies the writers with a program built by hand in public members. A test fills the symbol
 * tables, with NewType and NewGlobal as shortcuts, adds code blocks and sets the header values,
 * then passes the target to a writer. The getters return those members as they stand at the time
 * of the call, so everything has to be set before writing starts.
 */
#pragma once
// A program record of the tests' own for the writers: what they read is set by the tests.
#include "common/Target_Type.h"
#include "engine/debuginfo/Code_Save_Target.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fake_save {

// A type of the model a test writes, held by the table.
inline SymbolType* NewType(SymbolTable* table, uint32_t kind, int32_t size, const char* name = nullptr) {
    auto* type = new SymbolType(kind);
    type->m_size = size;
    type->m_name = name;
    table->AddType(type);
    return type;
}

// An absolute variable of the table's outer list.
inline Symbol* NewGlobal(SymbolTable* table, const char* name, SymbolType* type, int32_t location) {
    auto* s = new Symbol(name, 0);
    s->m_type = type;
    s->m_location = location;
    s->m_isAbsolute = 1;
    table->AddSymbol(s);
    // The pointer is returned so that a test can adjust further fields after the symbol is in the
    // table.
    return s;
}

struct Block {
    std::vector<uint8_t> bytes;
    uint32_t address;
    int32_t kind;
};

class Fake_Save_Target : public Code_Save_Target {
public:
    Fake_Save_Target() {
        // -1 means that a function has no entry table, so a test sets only the functions it needs.
        for (int32_t& t : entryTypes)
            t = -1;
    }
    int32_t GetTargetType() override { return type; }
    SymbolTableManager& GetSymbolTables() override { return symbols; }
    const char* GetFileType() const override { return fileType.c_str(); }
    int32_t GetDataEncoding() const override { return encoding; }
    uint32_t GetElfFlags() override { return flags; }
    uint32_t GetCodeSignature() const override { return signature; }
    int32_t GetSaveBlock(int32_t n, const uint8_t*& bytes, uint32_t& address, int32_t& length,
                         int32_t& kind) const override {
        // Past the last block the result is 1 and the outputs stay unchanged, so a caller can
        // count n up from 0 until that happens.
        if (n < 0 || static_cast<size_t>(n) >= blocks.size())
            return 1;
        const Block& b = blocks[static_cast<size_t>(n)];
        // The pointer refers to the block's own storage and holds only while the test leaves the
        // blocks alone.
        bytes = b.bytes.data();
        address = b.address;
        length = static_cast<int32_t>(b.bytes.size());
        kind = b.kind;
        return 0;
    }
    int32_t GetEntryTableType(int32_t function) const override {
        // Numbers outside 0 to 31 get the same -1 as a function without a table, which also keeps
        // the array access in range.
        return function >= 0 && function < 32 ? entryTypes[function] : -1;
    }
    Bool_Bit_Offset GetBoolBitOffsetForm() const override { return boolForm; }

    int32_t type = target_type::ETPU_SIM;
    SymbolTableManager symbols;
    std::string fileType = "Test tools";
    int32_t encoding = 2;
    uint32_t flags = 0;
    uint32_t signature = 0;
    std::vector<Block> blocks;
    int32_t entryTypes[32];
    Bool_Bit_Offset boolForm = Bool_Bit_Offset::AS_DWARF;
};

} // namespace fake_save
