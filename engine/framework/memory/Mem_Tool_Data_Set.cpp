// The initialisers of the memory-tool request.

#include "engine/framework/memory/Mem_Tool_Data.h"

namespace {

// The part common to the initialisers. Nothing is checked here, so an empty range or an odd
// address space is stored as given.
void SetRange(Mem_Tool_Data& request, uint32_t kind, uint32_t first, uint32_t count, uint32_t addressSpace) {
    request.toolKind = kind;
    request.start = first;
    request.length = count;
    request.space = addressSpace;
}

} // namespace

void Mem_Tool_Data::SetDisAsm(uint32_t first, uint32_t count, uint32_t addressSpace, uint8_t address,
                              uint8_t bytes, uint8_t mode, uint8_t symbols, uint8_t pragmaLines,
                              uint8_t blanks) {
    // The byte order, the append flag and the widths of the other tools keep their earlier values.
    SetRange(*this, MEM_TOOL_DIS_ASM, first, count, addressSpace);
    showAddress = address;
    showBytes = bytes;
    showMode = mode;
    showSymbols = symbols;
    pragma = pragmaLines;
    blankLines = blanks;
}

void Mem_Tool_Data::SetSrecord(uint32_t first, uint32_t count, uint32_t addressSpace) {
    // Only the common part is set, so whatever an earlier image or C-structure request left in
    // append and lsbFirst stays there.
    SetRange(*this, MEM_TOOL_SRECORD, first, count, addressSpace);
}

void Mem_Tool_Data::SetIntelHex(uint32_t first, uint32_t count, uint32_t addressSpace) {
    SetRange(*this, MEM_TOOL_IHEX, first, count, addressSpace);
}

void Mem_Tool_Data::SetImage(uint32_t first, uint32_t count, uint32_t addressSpace, uint32_t width,
                             uint8_t appendFile, uint32_t lsb, uint8_t option1, uint8_t option2) {
    // Replaces the append flag and byte order that SetCStruct also uses; the two tools share those
    // fields but each has its own width.
    SetRange(*this, MEM_TOOL_IMAGE, first, count, addressSpace);
    imageWidth = width;
    append = appendFile;
    lsbFirst = lsb;
    imageOption1 = option1;
    imageOption2 = option2;
}

void Mem_Tool_Data::SetCStruct(uint32_t first, uint32_t count, uint32_t addressSpace, uint32_t width,
                               uint32_t lsb, uint8_t address, uint8_t hex, uint8_t appendFile) {
    // The width goes to cStructWidth, so an image width chosen earlier survives this call.
    SetRange(*this, MEM_TOOL_C_STRUCT, first, count, addressSpace);
    cStructWidth = width;
    lsbFirst = lsb;
    cStructAddress = address;
    cStructHex = hex;
    append = appendFile;
}

void Mem_Tool_Data::SetFind(uint32_t first, uint32_t count, uint32_t addressSpace, uint32_t option,
                            uint8_t noCase) {
    // The option says which pattern counts, but the pattern itself is not set here: findText and
    // findBytes must be filled separately, or the previous pattern remains.
    SetRange(*this, MEM_TOOL_FIND, first, count, addressSpace);
    findOption = option;
    ignoreCase = noCase;
}

void Mem_Tool_Data::SetFill(uint32_t first, uint32_t count, uint32_t addressSpace, uint8_t verifyFill,
                            uint32_t lsb) {
    // Neither the fill width nor the fill values are touched, so this form reuses those already in
    // the request, while SetFill8, SetFill16 and SetFill32 set both.
    SetRange(*this, MEM_TOOL_FILL, first, count, addressSpace);
    verify = verifyFill;
    lsbFirst = lsb;
}

void Mem_Tool_Data::SetFill8(uint32_t first, uint32_t count, uint8_t value, uint32_t addressSpace,
                             uint8_t verifyFill) {
    SetRange(*this, MEM_TOOL_FILL, first, count, addressSpace);
    fill8 = value;
    // The option must match the field just written, 0 with fill8, since it tells which of the
    // three values is meant. The other two values and the byte order are kept.
    fillOption = 0;
    verify = verifyFill;
}

void Mem_Tool_Data::SetFill16(uint32_t first, uint32_t count, uint16_t value, uint32_t addressSpace,
                              uint8_t verifyFill) {
    SetRange(*this, MEM_TOOL_FILL, first, count, addressSpace);
    fill16 = value;
    fillOption = 1;
    verify = verifyFill;
}

void Mem_Tool_Data::SetFill32(uint32_t first, uint32_t count, uint32_t value, uint32_t addressSpace,
                              uint8_t verifyFill) {
    SetRange(*this, MEM_TOOL_FILL, first, count, addressSpace);
    fill32 = value;
    // Option 2 goes with fill32; fill8 and fill16 keep their values for a later request.
    fillOption = 2;
    verify = verifyFill;
}
