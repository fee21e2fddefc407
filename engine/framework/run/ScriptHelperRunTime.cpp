/*
 * Turns a block in a simulated target's memory into one checked script command and has the
 * destination target carry it out. DoOneScript copies the block, checks its markers, resolves the
 * target and command names, then opens the command, and AddArgs fills in its arguments by the
 * types in the command table. EndFunction closes the instruction, which goes to the destination
 * target unless it is a time command, whose result goes back through the caller's time. ReadData
 * and ReadText do the memory reads, and both report functions format through Show.
 */
#include "engine/framework/run/ScriptHelperRunTime.h"

#include "common/Screen.h"
#include "engine/framework/memory/Big_Endian.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Run_Time_Script_Header.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Enum_Tables.h"
#include "engine/scripting/Script_Command_Table.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kHeaderSize = RTS_HEADER_SIZE;
// The four fixed words take 16 bytes and the 28 argument words 112, which makes 128. DoOneScript
// reads by offset rather than through the struct, so the two layouts must stay equal.
static_assert(sizeof(Rts_Header) == RTS_HEADER_SIZE, "the block and its struct disagree");

// The commands besides at_time and wait_time that a block may ask for.
constexpr int32_t kRunnable[] = {250, 249, 252, 255, 174, 9, 10, 11, 12, 44, 53, 55};

// Shared by the command name in DoOneScript and the string arguments in AddArgs.
constexpr const char* kUnreadable =
    "A Backdoor Script could not be executed\nbecause the memory could not be read";

// Assembles the word byte by byte, so neither the host's byte order nor alignment matters: bytes
// 01 00 00 00 give 1 when little is set and 0x01000000 otherwise. The casts come before the shifts
// because a byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t Word(const uint8_t* block, uint32_t offset, bool little) {
    const uint8_t* p = block + offset;
    if (!little) {
        return big_endian::Load32(p);
    }
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool IsRunnable(int32_t commandId) {
    return std::find(std::begin(kRunnable), std::end(kRunnable), commandId) != std::end(kRunnable);
}

} // namespace

// The manager and the map are held by reference, so both must outlive this object.
ScriptHelperRunTime::ScriptHelperRunTime(Top_Obj_Mgr& manager, Top_Mem_Map& map, int32_t destination,
                                         int32_t scriptKind, int32_t defaultTarget)
    : TopScriptHelper(scriptKind, defaultTarget), m_manager(manager), m_map(map), m_destination(destination) {
}

// A result of 1 covers unreadable memory, bad markers, and names or commands that cannot be
// resolved or opened; a refusal after that gives 0. timeSet is set to 1 here but not cleared, so
// the caller must zero it first.
int32_t ScriptHelperRunTime::DoOneScript(int32_t littleEndian, uint32_t header, Time96& time,
                                         uint8_t& timeSet) {
    Clear();
    Screen& screen = TheScreen();
    const bool little = littleEndian != 0;

    // The highest header address accepted is 0xFFFFFF80, whose last byte is 0xFFFFFFFF; one more
    // and the addition would wrap to 0.
    uint8_t block[kHeaderSize] = {};
    // A block that would run past the top of the address space is not read from its bottom.
    if (header > UINT32_MAX - (kHeaderSize - 1) || ReadData(header, kHeaderSize, block) != 0) {
        screen.Warning("A Backdoor Script could not be executed because the memory could not be read", "");
        return 1;
    }
    // Both markers are compared before any address in the block is followed, since the trap may
    // have passed something that is not a block.
    if (Word(block, RTS_OFFSET_MARKER_1, little) != RTS_MARKER_1 ||
        Word(block, RTS_OFFSET_MARKER_2, little) != RTS_MARKER_2) {
        screen.Warning(
            "A Backdoor Script Exception has been detected\nBut a signature in the script header is "
            "invalid.\nThe probable cause of this error\nis an overloaded trap,\na incorrectly created "
            "script header,\nor corrupted script header.\n\nThe backdoor script command cannot be "
            "executed and will be ignored.",
            "");
        return 1;
    }

    int32_t destination = m_destination;
    // An address of 0 keeps the configured destination. An unreadable name and a name no target
    // has both end as NO_TARGET and share one warning.
    if (const uint32_t nameAddress = Word(block, RTS_OFFSET_TARGET_NAME, little); nameAddress != 0) {
        char name[RTS_TARGET_NAME_MAX + 1];
        destination = ReadText(nameAddress, RTS_TARGET_NAME_MAX, name) == 0 ? m_manager.FindTargetByName(name)
                                                                            : NO_TARGET;
        if (destination == NO_TARGET) {
            screen.Warning(
                "A Backdoor Script could not be executed because destination target name could not be read.",
                "");
            return 1;
        }
    }

    char command[RTS_TEXT_MAX + 1];
    if (ReadText(Word(block, RTS_OFFSET_COMMAND_NAME, little), RTS_TEXT_MAX, command) != 0) {
        screen.Warning(kUnreadable, "");
        return 1;
    }
    int32_t commandId = 0;
    if (LookupCommand(command, commandId) != 0) {
        screen.Warning(
            "A Backdoor Script could not be executed\nbecause this script command is not allowed for "
            "this target.\n",
            command);
        return 1;
    }
    // The command must be open before AddArgs, which picks its row of argument types by
    // GetOpenCommand.
    if (OpenFunction(commandId, destination) != 0) {
        screen.InternalError("Unable to open function", "");
        return 1;
    }

    bool failed = false;
    if (AddArgs(block, little, failed) != 0) {
        return 1;
    }
    // The double's high word comes first even on a little-endian target; only the bytes within
    // each word follow the target's order. With time at 100 microseconds and an argument of 25,
    // at_time gives 25 and wait_time gives 125.
    if (!failed && (commandId == CMD_AT_TIME || commandId == CMD_WAIT_TIME)) {
        const uint32_t high = Word(block, RTS_OFFSET_ARGS, little);
        const uint32_t low = Word(block, RTS_OFFSET_ARGS + 4, little);
        const Time96 given =
            Time96::FromMicroseconds(std::bit_cast<double>((static_cast<uint64_t>(high) << 32) | low));
        time = commandId == CMD_AT_TIME ? given : Time96::Add(time, given);
        timeSet = 1;
    } else if (!failed && !IsRunnable(commandId)) {
        screen.InternalError("ScriptHelperRunTime::DoOneScript(), Unsupported function", "");
        failed = true;
    }
    // A refused command still returns 0. When the cause was a bad enumeration value, ReportError
    // has already shown its own message, so this warning is the second.
    if (failed) {
        ResetCommand();
        screen.Warning(
            "A Backdoor Script could not be executed\nbecause, ... because, ... because, ...\nOh crap.  "
            "I have no idea why not.\nMaybe you should talk to my lawyer.\n",
            command);
        return 0;
    }

    if (EndFunction() != 0) {
        return 0;
    }
    // The finished instruction is fetched from the list again. Time commands stop here, because
    // their effect is the time already handed back.
    Rewind();
    const Script_Instruction* instruction = GetFirstInstruction();
    if (!instruction || instruction->GetId() == CMD_AT_TIME || instruction->GetId() == CMD_WAIT_TIME) {
        return 0;
    }
    m_manager.GetTarget(destination)->DoScriptCommand(*this, instruction->GetId());
    return 0;
}

// Walks the row's argument types up to the first 0 and keeps offset on the next unread word. A
// refusal returns 0 with failed set, and only an unreadable string returns 1, so the caller must
// test both.
int32_t ScriptHelperRunTime::AddArgs(const uint8_t* block, bool little, bool& failed) {
    const Script_Command_Row& row = g_scriptCommandTable[GetOpenCommand()];
    uint32_t offset = RTS_OFFSET_ARGS;
    for (int32_t n = 0; n < kCommandArgSlots && row.args[n] != 0; ++n) {
        const uint32_t type = row.args[n];
        const uint32_t words = type == ARG_FLOAT ? 2 : 1;
        // No command that may run this way reaches past the block; one that would is refused below.
        if (offset + 4 * words > kHeaderSize) {
            failed = true;
            return 0;
        }
        const uint32_t word = Word(block, offset, little);
        int32_t rc = 0;
        if (type >= ARG_U1 && type <= ARG_U32) {
            rc = AddIntArg(word);
        } else if (type >= kEnumTypeBase && type <= kEnumTypeLast) {
            // The value is looked up for the effective script kind, so a number valid for one kind
            // can be refused for another.
            if (!FindEnumStr(type, word, EffectiveKind())) {
                ReportError("Incorrect or unrecognized enumerated data type", "", n);
                rc = 1;
            } else {
                rc = AddEnumArg(word);
            }
        } else if (type == ARG_STRING) {
            char text[RTS_TEXT_MAX + 1];
            if (ReadText(word, RTS_TEXT_MAX, text) != 0) {
                TheScreen().Warning(kUnreadable, "");
                return 1;
            }
            rc = AddStringArg(text);
        } else if (type == ARG_FLOAT) {
            const uint64_t bits = (static_cast<uint64_t>(word) << 32) | Word(block, offset + 4, little);
            rc = AddFloatArg(std::bit_cast<double>(bits));
        } else {
            TheScreen().InternalError(
                "ScriptHelperRunTime::DoOneScript(), Unsupported function argument (==bug)", "");
            rc = 1;
        }
        if (rc != 0) {
            failed = true;
            return 0;
        }
        // Arguments are packed without padding: a string at 16 puts a following double at 20 and
        // the next argument at 28.
        offset += 4 * words;
    }
    return 0;
}

int32_t ScriptHelperRunTime::ReadData(uint32_t address, uint32_t count, uint8_t* bytes) {
    uint8_t faults[kHeaderSize];
    if (count > kHeaderSize) {
        return 1;
    }
    // Each flag starts as a fault, so a byte counts as read only if the map clears its flag. The
    // count is limited to 128 by the size of this array.
    std::memset(faults, 1, count);
    if (m_map.vmm_ReadImage(address, count, RTS_DATA_SPACE, bytes, faults) != 0) {
        return 1;
    }
    return std::any_of(faults, faults + count, [](uint8_t f) { return f != 0; }) ? 1 : 0;
}

// The buffer must hold maxLength + 1 bytes, the last one for the terminator of a cut text.
int32_t ScriptHelperRunTime::ReadText(uint32_t address, uint32_t maxLength, char* text) {
    auto* bytes = reinterpret_cast<uint8_t*>(text);
    uint32_t length = 0;
    while (length < maxLength) {
        // Chunks end on word boundaries, so an address that wraps lands exactly on 0: from
        // 0xFFFFFFFE the first chunk is 2 bytes and the next address is 0. A text that starts at 0
        // is allowed because length is still 0 then.
        const uint32_t at = address + length;
        if (length != 0 && at == 0) {
            return 1; // the text runs past the top of the address space
        }
        // Memory blocks begin and end on whole words, so a word is read whole or not at all; only a
        // block forwarded into another target may hold readable bytes in a failing word.
        const uint32_t chunk = std::min(4 - (at & 3), maxLength - length);
        if (ReadData(at, chunk, bytes + length) != 0) {
            if (chunk == 1) {
                return 1;
            }
            // After a failed word the bytes are tried singly, so a terminator ahead of the
            // unreadable byte still completes the text.
            for (uint32_t i = 0; i < chunk; ++i) {
                if (ReadData(at + i, 1, bytes + length + i) != 0) {
                    return 1;
                }
                if (bytes[length + i] == 0) {
                    return 0;
                }
            }
        }
        for (uint32_t i = 0; i < chunk; ++i) {
            if (bytes[length + i] == 0) {
                return 0;
            }
        }
        length += chunk;
    }
    // Reached only when maxLength characters held no terminator, so the text is cut here and still
    // counts as read.
    text[maxLength] = '\0';
    return 0;
}

void ScriptHelperRunTime::Show(const char* text, const char* detail, int32_t argIndex) {
    constexpr const char* kFormat =
        "Unable to run a run-time script command for the following reason:\n   %s\n%s\n"
        "The problem occured in script %s, argument %d.\nThis generally occurs because "
        "the run-time library has a bug.";
    // The first snprintf only measures; the second writes the text, its terminator falling on the
    // string's own. Argument numbers are shown from 1.
    const char* name = GetOpenCommandName();
    const int size =
        std::snprintf(nullptr, 0, kFormat, text ? text : "", detail ? detail : "", name, argIndex + 1);
    std::string message(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    std::snprintf(message.data(), message.size() + 1, kFormat, text ? text : "", detail ? detail : "", name,
                  argIndex + 1);
    TheScreen().Warning(message.c_str(), "");
}

void ScriptHelperRunTime::ReportWarning(const char* text, const char* detail, int32_t argIndex,
                                        int32_t counted) {
    if (counted) {
        Show(text, detail, argIndex);
    }
}

// The message comes first because Show needs the name of the command that is still open, and
// ResetCommand then abandons it.
void ScriptHelperRunTime::ReportError(const char* text, const char* detail, int32_t argIndex) {
    Show(text, detail, argIndex);
    ResetCommand();
}
