#pragma once
// The command table of the script language: every command of target scripts, build scripts and
// project files with its argument types and the script kinds in which it may be written. A command
// that is not allowed in a kind is simply not a command there. The parser looks names up here,
// the instruction builder checks and converts arguments against the types, and the executors switch
// on the ids.

#include <cstdint>

// Argument types. They share their numbers with the parser's token codes; an enumeration argument
// of type n has the code kEnumTypeBase + n (see Enum_Tables.h).
enum Script_Arg_Type : uint32_t {
    ARG_U1 = 267,
    ARG_U2 = 268,
    ARG_U3 = 269,
    ARG_U4 = 270,
    ARG_U0_16 = 271,
    ARG_U5 = 272,
    ARG_U7 = 273,
    ARG_U8 = 274,
    ARG_U9 = 275,
    ARG_U16 = 276,
    ARG_U24 = 277,
    ARG_U32 = 278,
    ARG_STRING = 279,
    ARG_FLOAT = 281,
};

// The ids that the readers act on themselves.
enum Script_Command_Id : int32_t {
    CMD_MODIFY_MEM_U8 = 5,
    CMD_MODIFY_MEM_U16 = 6,
    CMD_MODIFY_MEM_U24 = 7,
    CMD_MODIFY_MEM_U32 = 8,
    CMD_AT_TIME = 46,
    CMD_WAIT_TIME = 47,
    CMD_AT_CODE_TAG = 48,
    CMD_VERIFY_VERSION = 56,
    CMD_LOAD_EXECUTABLE = 59,
    CMD_DUMP_FILE = 60,
    CMD_PROJECT_FILE_VERSION = 283,
};

constexpr int32_t kCommandArgSlots = 40;
constexpr int32_t kCommandKindSlots = 13;
constexpr int32_t kScriptCommandCount = 295;

struct Script_Command_Row {
    int32_t id; // row i holds id i
    const char* name;
    // In argument order; the list ends at the first 0, so a command takes at most 39 arguments.
    uint32_t args[kCommandArgSlots];
    // The script kinds that allow the command; the list ends at the first 0.
    int32_t kinds[kCommandKindSlots];
};

extern const Script_Command_Row g_scriptCommandTable[kScriptCommandCount];
extern const int32_t g_scriptCommandCount;

bool CommandRowHasKind(const Script_Command_Row& row, int32_t kind);
// The number of argument types before the first 0.
int32_t CountCommandArgs(const Script_Command_Row& row);
