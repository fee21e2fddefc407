#pragma once
// The linker's image of the executable: the code blocks of the filled code image (and the data block
// the ELF writer adds), the symbol tables, the entry-table record and the header words. The executable
// writers read it through their save interface, where the simulator hands them its target.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/Code_Save_Target.h"

class SymbolTableManager;

inline constexpr int32_t kAddressSpaceData = 5;
inline constexpr int32_t kAddressSpaceProgram = 6;
inline constexpr int32_t kLinkTargetType = 3; // the eTPU simulator's row of the target-type table

struct Code_Block {
    int32_t space = kAddressSpaceProgram;
    int32_t kind = LOAD_KIND_OPCODES;
    uint32_t start = 0;
    int32_t length = 0;
    uint8_t flags = 0;
    uint32_t loadAddress = 0;
    std::vector<uint8_t> bytes;
};

class LinkImage : public Code_Save_Target {
public:
    explicit LinkImage(SymbolTableManager& tables) : symbols(tables) {}

    // The block's bytes are copied from the image at its start.
    void AppendBlock(int32_t space, int32_t kind, uint32_t start, int32_t length, const uint8_t* image);
    // The entry-table record: the base and, per channel-function number, -1 (none), 0 standard, 1 other.
    void ResetEntryTableRecord(int32_t base);

    int32_t GetTargetType() override { return kLinkTargetType; }
    SymbolTableManager& GetSymbolTables() override { return symbols; }
    const char* GetFileType() const override { return "ZELT_link"; }
    // Byte order 0: the image is most significant byte first.
    int32_t GetDataEncoding() const override { return byteOrder == 0 ? 2 : 1; }
    uint32_t GetElfFlags() override { return elfFlags; }
    uint32_t GetCodeSignature() const override { return signature; }
    int32_t GetSaveBlock(int32_t n, const uint8_t*& bytes, uint32_t& address, int32_t& length,
                         int32_t& kind) const override;
    int32_t GetEntryTableType(int32_t function) const override;
    // The effective address: a symbol inside an enclosing one (a scratchpad local in its frame variable)
    // lies at its offset from that symbol.
    uint32_t GetSymbolAddress(const Symbol& symbol) const override;
    Bool_Bit_Offset GetBoolBitOffsetForm() const override { return Bool_Bit_Offset::FROM_LOW_BIT; }

    SymbolTableManager& symbols;
    std::vector<Code_Block> blocks;
    int32_t entryTableBase = 0;
    std::array<int32_t, 32> entryTableKinds = [] {
        std::array<int32_t, 32> kinds{};
        kinds.fill(-1);
        return kinds;
    }();
    int32_t byteOrder = 0;
    uint32_t signature = 0;
    uint32_t elfFlags = 0; // 2 for eTPU2
};
