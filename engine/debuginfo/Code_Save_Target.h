#pragma once
// What the executable writers read of the program they write: the target's type, its symbol tables,
// its load list and the words of the file header. The simulator's targets implement it over what a
// load left on them; the linker implements it over the image it built.

#include <cstdint>

class Symbol;
class SymbolTableManager;

// The two forms in which a model may hold a boolean's bit offset (a kind 3 type's m_offset): as the
// DWARF bit offset itself (what the readers leave), or as the bit's position from the low end of its
// storage (what the linker's symbols carry).
enum class Bool_Bit_Offset : int32_t { AS_DWARF = 0, FROM_LOW_BIT = 1 };

class Code_Save_Target {
public:
    virtual ~Code_Save_Target() = default;

    // The row of the target-type table (3, 4 and 12 the eTPU types, 6, 8 and 10 the CPU32 types).
    virtual int32_t GetTargetType() = 0;
    virtual SymbolTableManager& GetSymbolTables() = 0;
    // The producer text of tables that carry none.
    virtual const char* GetFileType() const = 0;
    // 1 host order, 2 most significant byte first.
    virtual int32_t GetDataEncoding() const = 0;
    virtual uint32_t GetElfFlags() = 0;
    // The word after the standard header of an eTPU file.
    virtual uint32_t GetCodeSignature() const = 0;
    // Block n of the load list (0 while there is one), with its content kind (LOAD_KIND_*).
    virtual int32_t GetSaveBlock(int32_t n, const uint8_t*& bytes, uint32_t& address, int32_t& length,
                                 int32_t& kind) const = 0;
    // 0 standard, 1 alternate, -1 when none is recorded for the function.
    virtual int32_t GetEntryTableType(int32_t function) const = 0;
    // The address a symbol's location is written with.
    virtual uint32_t GetSymbolAddress(const Symbol& symbol) const;
    virtual Bool_Bit_Offset GetBoolBitOffsetForm() const = 0;
};
