#pragma once
// What the framework's project-file sections need of the project file: a writer that emits section
// brackets and setting commands, and a reader that yields the parsed commands of a project one by one.
// The project file's own class implements both; the framework sees only these two interfaces.

#include "engine/scripting/Script_Command_Table.h"

#include <cstdint>

// Section kinds and setting keys, as the project file's enumerations give them; the command ids are the
// command table's.
namespace project_file {
constexpr int32_t WINDOW_LAYOUT = 0;
constexpr int32_t SETTINGS = 1;
constexpr int32_t IDE = 2;
constexpr int32_t MCU = 3;
constexpr int32_t TOP_TARGET = 4;
constexpr int32_t MEM_TOOL_DLG = 5;
constexpr int32_t TOP_MEMORY = 6;
constexpr int32_t BKPNT_MGR = 7;
constexpr int32_t TIME = 8;
constexpr int32_t BDM_INTERFACE = 9;
constexpr int32_t TOP_TRACE = 10;
constexpr int32_t COMPLEX_BKPNTS = 11;

constexpr int32_t VREX_BUILD_NAME = 674;
constexpr int32_t REG_VREX_BUILD_DEFINE = 677;
constexpr int32_t SEARCH_LIST = 678;
constexpr int32_t ACTIVE_TARGET = 679;
constexpr int32_t LAST_ADDR_BKPNT = 689;
constexpr int32_t GOTO_DELTA = 700;
constexpr int32_t GOTO_ABS = 701;
constexpr int32_t GOTO_OPTION = 702;
// The enabled flag of a conditional breakpoint.
constexpr int32_t XPNT_0 = 763;
// A trace record kind that is not stored.
constexpr int32_t DIS = 762;

// The memory-tool request of the TOP_MEMORY section.
constexpr int32_t INDEX = 703;
constexpr int32_t MT_FUNC_CODE = 704;
constexpr int32_t ENDIAN = 705;
constexpr int32_t ADDRESS = 706;
constexpr int32_t SIZE = 707;
constexpr int32_t IS_ADDRESS = 708;
constexpr int32_t IS_BYTES = 709;
constexpr int32_t IS_MODE = 710;
constexpr int32_t IS_SYM = 711;
constexpr int32_t IS_PRAGMA = 712;
constexpr int32_t IS_BLANKS = 713;
constexpr int32_t IMAGE_OPTION = 714;
constexpr int32_t C_STRUCT_OPTION = 715;
constexpr int32_t C_STRUCT_ADDR = 716;
constexpr int32_t C_STRUCT_HEX = 717;
constexpr int32_t FIND_OPTION = 718;
constexpr int32_t FIND_STRING = 719;
constexpr int32_t FIND_BYTE = 720;
constexpr int32_t IS_IGNORE_CASE = 721;
constexpr int32_t FILL_OPTION = 722;
constexpr int32_t VALUE = 723;
constexpr int32_t IS_VERIFY = 724;
} // namespace project_file

class Project_Section_Writer {
public:
    virtual ~Project_Section_Writer() = default;
    virtual void StartSection(int32_t kind, uint32_t n) = 0;
    virtual void EndSection(int32_t kind, uint32_t n) = 0;
    virtual void WriteU32(int32_t settingId, int32_t n, uint32_t value) = 0;
    virtual void WriteString(int32_t settingId, int32_t n, const char* text) = 0;
    // set_time_display with the unit's script name (US, NS, PS).
    virtual void WriteTimeDisplay(int32_t unit, int32_t a, int32_t b, int32_t c) = 0;
    // The breakpoint manager's set_src_bkpnt_b (kind 4, 5 or 10); a writer without breakpoints drops it.
    virtual void WriteSrcBkpntB(int32_t /*kind*/, const char* /*targetName*/, const char* /*file*/,
                                const char* /*text*/, int32_t /*a*/, int32_t /*b*/, int32_t /*c*/) {}
    // set_bkpnt_conditional with the condition type's and the comparison's script names.
    virtual void WriteBkpntConditional(int32_t condition, int32_t comparison, int32_t target, int32_t nthHit,
                                       int32_t index, uint32_t channelMask, uint32_t address, int32_t value,
                                       int32_t x, int32_t y, int32_t z) = 0;
};

class Project_Section_Reader {
public:
    virtual ~Project_Section_Reader() = default;
    // Non-zero when there is no further command; otherwise 0 and the next command is current.
    virtual int32_t NextCommand() = 0;
    virtual int32_t GetCommandId() = 0;
    // Argument n (from 0) of the current command; enumeration names come resolved to their values.
    virtual int32_t GetIntArg(int32_t n) = 0;
    virtual uint32_t GetUnsignedArg(int32_t n) = 0;
    virtual const char* GetStringArg(int32_t n) = 0;
};
