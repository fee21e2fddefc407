/*
 * Moves the memory-tool request to and from the project as id, index and value settings.
 * SaveSettings writes the saved fields in a fixed order; LoadU32 and LoadString take one setting
 * at a time, in whatever order they arrive, and report whether the id was theirs. A field whose
 * setting is absent keeps its current value. The tool kind, the append flag, the two extra image
 * options and the find result are not saved.
 */
#include "engine/framework/memory/Mem_Tool_Data.h"

#include "engine/scripting/Project_Section.h"

#include <cstring>

namespace {

namespace pf = project_file;

// Byte flags go out as their signed byte value.
uint32_t FlagValue(uint8_t flag) {
    // The cast through int8_t sign-extends: 1 goes out as 1, but 0xFF becomes -1 and goes out as
    // 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(flag)));
}

// Folds any nonzero value to 1, so a flag of 0xFF that was saved as 0xFFFFFFFF comes back as 1.
uint8_t FlagOf(uint32_t value) {
    return value != 0 ? 1 : 0;
}

} // namespace

void Mem_Tool_Data::SaveSettings(Project_Section_Writer& writer) const {
    writer.WriteU32(pf::INDEX, 0, pageIndex);
    writer.WriteU32(pf::MT_FUNC_CODE, 0, space);
    writer.WriteU32(pf::ENDIAN, 0, lsbFirst);
    writer.WriteU32(pf::ADDRESS, 0, start);
    writer.WriteU32(pf::SIZE, 0, length);
    writer.WriteU32(pf::IS_ADDRESS, 0, FlagValue(showAddress));
    writer.WriteU32(pf::IS_BYTES, 0, FlagValue(showBytes));
    writer.WriteU32(pf::IS_MODE, 0, FlagValue(showMode));
    writer.WriteU32(pf::IS_SYM, 0, FlagValue(showSymbols));
    writer.WriteU32(pf::IS_PRAGMA, 0, FlagValue(pragma));
    writer.WriteU32(pf::IS_BLANKS, 0, FlagValue(blankLines));
    writer.WriteU32(pf::IMAGE_OPTION, 0, imageWidth);
    writer.WriteU32(pf::C_STRUCT_OPTION, 0, cStructWidth);
    writer.WriteU32(pf::C_STRUCT_ADDR, 0, FlagValue(cStructAddress));
    writer.WriteU32(pf::C_STRUCT_HEX, 0, FlagValue(cStructHex));
    writer.WriteU32(pf::FIND_OPTION, 0, findOption);
    // The text is copied whole and its last byte forced to zero, so WriteString gets a terminated
    // string even if findText has lost its terminator.
    char text[FIND_TEXT_SIZE];
    std::memcpy(text, findText, sizeof text);
    text[FIND_TEXT_SIZE - 1] = '\0';
    writer.WriteString(pf::FIND_STRING, 0, text);
    for (int32_t i = 0; i < 8; ++i) {
        writer.WriteU32(pf::FIND_BYTE, i, findBytes[i]);
    }
    writer.WriteU32(pf::IS_IGNORE_CASE, 0, FlagValue(ignoreCase));
    writer.WriteU32(pf::FILL_OPTION, 0, fillOption);
    // The three fill values share one id and are told apart by index, 0 for 8-bit, 1 for 16-bit
    // and 2 for 32-bit; LoadU32 relies on the same numbering.
    writer.WriteU32(pf::VALUE, 0, fill8);
    writer.WriteU32(pf::VALUE, 1, fill16);
    writer.WriteU32(pf::VALUE, 2, fill32);
    writer.WriteU32(pf::IS_VERIFY, 0, FlagValue(verify));
}

bool Mem_Tool_Data::LoadU32(int32_t settingId, int32_t n, uint32_t value) {
    switch (settingId) {
    case pf::INDEX:
        pageIndex = value;
        return true;
    case pf::MT_FUNC_CODE:
        space = value;
        return true;
    case pf::ENDIAN:
        lsbFirst = value;
        return true;
    case pf::ADDRESS:
        start = value;
        return true;
    case pf::SIZE:
        length = value;
        return true;
    case pf::IS_ADDRESS:
        showAddress = FlagOf(value);
        return true;
    case pf::IS_BYTES:
        showBytes = FlagOf(value);
        return true;
    case pf::IS_MODE:
        showMode = FlagOf(value);
        return true;
    case pf::IS_SYM:
        showSymbols = FlagOf(value);
        return true;
    case pf::IS_PRAGMA:
        pragma = FlagOf(value);
        return true;
    case pf::IS_BLANKS:
        blankLines = FlagOf(value);
        return true;
    case pf::IMAGE_OPTION:
        imageWidth = value;
        return true;
    case pf::C_STRUCT_OPTION:
        cStructWidth = value;
        return true;
    case pf::C_STRUCT_ADDR:
        cStructAddress = FlagOf(value);
        return true;
    case pf::C_STRUCT_HEX:
        cStructHex = FlagOf(value);
        return true;
    case pf::FIND_OPTION:
        findOption = value;
        return true;
    case pf::FIND_BYTE:
        // An index outside 0..7 is dropped to stay inside findBytes, yet the result is still true
        // because the id itself belongs to the request.
        if (n >= 0 && n < 8) {
            findBytes[n] = static_cast<uint8_t>(value);
        }
        return true;
    case pf::IS_IGNORE_CASE:
        ignoreCase = FlagOf(value);
        return true;
    case pf::FILL_OPTION:
        fillOption = value;
        return true;
    case pf::VALUE:
        if (n == 0) {
            // The narrower fills keep only the low bits: 0x1234 restored at index 0 gives 0x34.
            fill8 = static_cast<uint8_t>(value);
        } else if (n == 1) {
            fill16 = static_cast<uint16_t>(value);
        } else if (n == 2) {
            fill32 = value;
        }
        return true;
    case pf::IS_VERIFY:
        verify = FlagOf(value);
        return true;
    default:
        return false;
    }
}

bool Mem_Tool_Data::LoadString(int32_t settingId, const char* text) {
    if (settingId != pf::FIND_STRING) {
        return false;
    }
    // A null text counts as empty and clears findText. Longer texts are cut to 99 characters,
    // which puts the terminator at index 99 at most, inside the 101-byte array.
    size_t n = text ? std::strlen(text) : 0;
    if (n > FIND_TEXT_KEPT) {
        n = FIND_TEXT_KEPT;
    }
    if (n > 0) {
        std::memcpy(findText, text, n);
    }
    findText[n] = '\0';
    return true;
}
