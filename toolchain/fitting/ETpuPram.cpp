/*
 * Fills in the parameter-RAM operand of an opcode and judges whether its address suits the access
 * size. The size goes in first, then the alignment of base plus byte offset is checked, and only
 * then is the address field replaced. Rules that the input can break come back as 1 with a text,
 * while bad arguments from the caller go to the fatal error screen.
 */
#include "toolchain/fitting/ETpuPram.h"

#include <memory>

#include "common/Screen.h"

namespace etpu_fit {

const char* PramAlignmentText(int32_t size, int32_t byteAddress) {
    if (size != EIV_RSIZ_INT32 && size != EIV_RSIZ_INT24 && size != EIV_RSIZ_INT8)
        TheScreen().FatalInternalError("Invalid PRAM size field encountered, BisonHelper::SetPram()", "");
    // The remainder is negative for a negative address, so it is brought into 0 to 3: -3 % 4 is
    // -3, and (-3 + 4) % 4 gives 1.
    const int32_t e = (byteAddress % 4 + 4) % 4;
    if (size == EIV_RSIZ_INT24 && e != 1)
        return PRAM_ALIGN_24;
    if (size == EIV_RSIZ_INT32 && e != 0)
        return PRAM_ALIGN_32;
    if (size == EIV_RSIZ_INT8 && e != 0)
        return PRAM_ALIGN_8;
    return nullptr;
}

int32_t SetPram(ETpuOpcode& op, const char*& text, int32_t base, int32_t size, int32_t field, int32_t address,
                std::string_view cls, std::string_view name, int32_t byteOffset) {
    if (size != EIV_RSIZ_INT32 && size != EIV_RSIZ_INT24 && size != EIV_RSIZ_INT8)
        TheScreen().FatalInternalError("Invalid PRAM size field encountered, BisonHelper::SetPram()", "");
    // A different size is cleared first. The new size stays in the opcode even when the alignment
    // check below returns 1.
    if (!op.HasValue(size)) {
        op.ClearField(EIF_RSIZ);
        if (op.SetFieldValue(size, text) != 0)
            return 1;
    }
    if (const char* misaligned = PramAlignmentText(size, base + byteOffset)) {
        text = misaligned;
        return 1;
    }
    if (field != EIF_AID_7_0 && field != EIF_AID_6_0 && field != EIF_AID_2_0 && field != EIF_AID_6_0_ENGINE)
        TheScreen().FatalInternalError(
            "Invalid PRAM type (channel/global/engine) field encountered, BisonHelper::SetPram()", "");
    // The assembler's addresses are base plus the low bits, so the checks above make these hold.
    const int32_t m = ((address % 4) + 4) % 4;
    if (size == EIV_RSIZ_INT24 && m != 1)
        TheScreen().FatalInternalError("24-bit accesses must be on a single-odd boundary.", "");
    if (size == EIV_RSIZ_INT32 && m != 0)
        TheScreen().FatalInternalError("32-bit accesses must be on a double-even boundary.", "");
    if (size == EIV_RSIZ_INT8 && m != 0)
        TheScreen().FatalInternalError("8-bit accesses must be on a double-even boundary.", "");
    op.ClearField(field);
    // The field counts 32-bit words, so byte address 9 of a 24-bit access is stored as 2.
    if (op.SetFieldConst(field, static_cast<uint32_t>(address / 4), text) != 0)
        return 1;
    auto symbol = std::make_unique<ETpuSymbolRef>();
    symbol->scope = cls;
    symbol->name = name;
    symbol->offset = base;
    op.SetFieldSymbol(field, std::move(symbol));
    return 0;
}

} // namespace etpu_fit
