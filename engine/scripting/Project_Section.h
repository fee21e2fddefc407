#pragma once
// What the framework's project-file sections need of the project file: a writer that emits section
// brackets and setting commands, and a reader that yields the parsed commands of a project one by one.
// The project file's own class implements both; the framework sees only these two interfaces.

#include "engine/scripting/Script_Command_Table.h"
#include "common/Setting_Id.h"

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

using setting_id::ACTIVE_TARGET;
using setting_id::DIS;
using setting_id::GOTO_ABS;
using setting_id::GOTO_DELTA;
using setting_id::GOTO_OPTION;
using setting_id::LAST_ADDR_BKPNT;
using setting_id::REG_VREX_BUILD_DEFINE;
using setting_id::SEARCH_LIST;
using setting_id::VREX_BUILD_NAME;
using setting_id::XPNT_0;

// The memory-tool request of the TOP_MEMORY section.
using setting_id::ADDRESS;
using setting_id::C_STRUCT_ADDR;
using setting_id::C_STRUCT_HEX;
using setting_id::C_STRUCT_OPTION;
using setting_id::ENDIAN;
using setting_id::FILL_OPTION;
using setting_id::FIND_BYTE;
using setting_id::FIND_OPTION;
using setting_id::FIND_STRING;
using setting_id::IMAGE_OPTION;
using setting_id::INDEX;
using setting_id::IS_ADDRESS;
using setting_id::IS_BLANKS;
using setting_id::IS_BYTES;
using setting_id::IS_IGNORE_CASE;
using setting_id::IS_MODE;
using setting_id::IS_PRAGMA;
using setting_id::IS_SYM;
using setting_id::IS_VERIFY;
using setting_id::MT_FUNC_CODE;
using setting_id::SIZE;
using setting_id::VALUE;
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
