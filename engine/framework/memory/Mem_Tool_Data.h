#pragma once
// The request that drives the memory tools (disassembly, image, S-record, Intel hex and C-structure
// files, fill and find). Every memory map owns one; the tool pages and the dump_file command fill it, and
// the TOP_MEMORY section of the project keeps it from one run to the next.

#include <cstdint>

class Project_Section_Writer;

enum Mem_Tool_Kind : uint32_t {
    MEM_TOOL_DIS_ASM = 0,
    MEM_TOOL_IMAGE = 1,
    MEM_TOOL_SRECORD = 2,
    MEM_TOOL_IHEX = 3,
    MEM_TOOL_C_STRUCT = 4,
    MEM_TOOL_FILL = 5,
    MEM_TOOL_FIND = 6,
};

struct Mem_Tool_Data {
    static constexpr uint32_t FIND_TEXT_SIZE = 101;
    // What a project may restore into findText.
    static constexpr uint32_t FIND_TEXT_KEPT = 99;

    uint32_t pageIndex = 0;
    uint32_t toolKind = MEM_TOOL_FIND;
    uint32_t space = 5;
    uint32_t lsbFirst = 0; // the target sets its byte order's default
    uint32_t start = 0x100;
    uint32_t length = 0x2000;
    uint8_t append = 0;
    uint8_t showAddress = 1;
    uint8_t showBytes = 1;
    uint8_t showMode = 1;
    uint8_t showSymbols = 0;
    uint8_t pragma = 0;
    uint8_t blankLines = 0;
    uint32_t imageWidth = 0; // 0 8-bit, 1 16-bit, 2 32-bit, 3 64-bit
    uint8_t imageOption1 = 0;
    uint8_t imageOption2 = 0;
    uint32_t cStructWidth = 1;
    uint8_t cStructAddress = 1;
    uint8_t cStructHex = 1;
    uint32_t findOption = 8; // 0..7 the first 1..8 pattern bytes, 8 the text
    char findText[FIND_TEXT_SIZE] = "main";
    uint8_t findBytes[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};
    int32_t findResult = 0;
    uint8_t ignoreCase = 0;
    uint32_t fillOption = 1; // 0 8-bit, 1 16-bit, 2 32-bit
    uint8_t fill8 = 0x08;
    uint16_t fill16 = 0x16FF;
    uint32_t fill32 = 0x32000032;
    uint8_t verify = 1;

    // Initialisers: each sets the tool kind, start, length and space, and keeps what it does not name.
    void SetDisAsm(uint32_t first, uint32_t count, uint32_t addressSpace, uint8_t address, uint8_t bytes,
                   uint8_t mode, uint8_t symbols, uint8_t pragmaLines, uint8_t blanks);
    void SetSrecord(uint32_t first, uint32_t count, uint32_t addressSpace);
    void SetIntelHex(uint32_t first, uint32_t count, uint32_t addressSpace);
    void SetImage(uint32_t first, uint32_t count, uint32_t addressSpace, uint32_t width, uint8_t appendFile,
                  uint32_t lsb, uint8_t option1, uint8_t option2);
    void SetCStruct(uint32_t first, uint32_t count, uint32_t addressSpace, uint32_t width, uint32_t lsb,
                    uint8_t address, uint8_t hex, uint8_t appendFile);
    void SetFind(uint32_t first, uint32_t count, uint32_t addressSpace, uint32_t option, uint8_t noCase);
    void SetFill(uint32_t first, uint32_t count, uint32_t addressSpace, uint8_t verifyFill, uint32_t lsb);
    void SetFill8(uint32_t first, uint32_t count, uint8_t value, uint32_t addressSpace, uint8_t verifyFill);
    void SetFill16(uint32_t first, uint32_t count, uint16_t value, uint32_t addressSpace, uint8_t verifyFill);
    void SetFill32(uint32_t first, uint32_t count, uint32_t value, uint32_t addressSpace, uint8_t verifyFill);

    // The set_u32 and set_string lines of the saved fields, in field order.
    void SaveSettings(Project_Section_Writer& writer) const;
    // One set_u32 line; false when the id is not one of the request's.
    bool LoadU32(int32_t settingId, int32_t n, uint32_t value);
    // One set_string line; false when the id is not FIND_STRING.
    bool LoadString(int32_t settingId, const char* text);
};
