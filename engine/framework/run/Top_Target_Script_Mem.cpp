// Memory, register and symbolic value script commands.

#include "engine/framework/run/Top_Target.h"

#include "common/Screen.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Obj_Mgr_Bkpnt_Link.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "engine/scripting/TopScriptHelper.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The position in each code table is the command's distance from its U8 command, 0 to 3 for 8, 16,
// 24 and 32 bits. A failed 24-bit write and a failed 32-bit write leave the same code, while the
// verify codes tell the widths apart.
constexpr uint32_t kModifyFailCodes[] = {0x451df8aa, 0xb2d3eb1b, 0x611131e7, 0x611131e7};
constexpr uint32_t kVerifyFailCodes[] = {0x833fa9c0, 0x833fa9c1, 0x833fa9c2, 0x833fa9c3};
constexpr uint32_t kVerifyRegFailCode = 0xad396f03;

constexpr const char* kWriteMemory = "Write memory script command";
constexpr const char* kVerifyMemory = "Verify memory script command";
constexpr const char* kWriteRegister = "Write register script command";
constexpr const char* kVerifyRegister = "Verify register script command";

// Ends the warnings that a setting can silence. The 24-bit alignment warning and the read failure
// warnings are shown regardless of the settings, so they go without it.
constexpr const char* kMessagesNote =
    "\n\r\nNote that this message can be disabled in the \"Messages\" dialog box."
    "\r\nSelect the \"Messages\" sub-menu from the \"Options\" menu.";

// Bytes moved per command (a 24-bit command works on the whole word) and the width of its value.
constexpr uint32_t kBytes[] = {1, 2, 4, 4};
// The bits a modify command may change. For 24 bits the mask is narrower than the four bytes
// moved, which is how the word's top byte survives the write.
constexpr uint32_t kWidthMask[] = {0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};

// The register widths of write_reg1..32 and verify_reg1..32, with the access code of each.
struct Register_Width {
    int32_t bits;
    uint32_t accessCode;
};
// The index is the command's distance from CMD_WRITE_REG1 or CMD_VERIFY_REG1, so the rows must
// stay in the order of the command ids. Index 4, for example, is the 16-bit command with access
// code 9.
constexpr Register_Width kRegisterWidths[] = {{1, 15}, {4, 12}, {5, 11}, {8, 10}, {16, 9}, {24, 7}, {32, 0}};

// Builds the number from its most significant byte down, so a little-endian target is walked from
// the last byte back. The bytes 78 56 34 12 give 0x12345678 when little is true and 0x78563412
// when it is false. The caller keeps count at 4 or less, or the top bytes would be shifted out.
uint32_t Assemble(const uint8_t* bytes, uint32_t count, bool little) {
    uint32_t value = 0;
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t byte = bytes[little ? count - 1 - n : n];
        value = (value << 8) | byte;
    }
    return value;
}

// The inverse of Assemble for the same count and byte order. With 0x1234, two bytes and little
// true, n = 0 puts 0x12 in bytes[1] and n = 1 puts 0x34 in bytes[0].
void LayOut(uint32_t value, uint32_t count, bool little, uint8_t* bytes) {
    for (uint32_t n = 0; n < count; ++n) {
        const uint8_t byte = static_cast<uint8_t>(value >> (8 * (count - 1 - n)));
        bytes[little ? count - 1 - n : n] = byte;
    }
}

// Works in unsigned 32-bit arithmetic that wraps, and leaves the cut to the command's width to the
// caller: 0 minus 1 gives 0xFFFFFFFF, which an 8-bit command then masks to 0xFF. An operation
// number outside 1 to 11 hands the value back unchanged.
uint32_t Operate(uint32_t value, uint32_t operation, uint32_t operand) {
    switch (operation) {
    case 1:
        return operand;
    case 2:
        return value & operand;
    case 3:
        return value | operand;
    case 4:
        return value ^ operand;
    // A shift by 32 or more is undefined in C++, so the count is taken modulo 32: a count of 33
    // shifts by 1 and a count of 32 leaves the value as it is.
    case 5:
        return value >> (operand % 32);
    case 6:
        return value << (operand % 32);
    case 7:
        return value + operand;
    case 8:
        return value - operand;
    case 9:
        return value * operand;
    case 10:
        // A zero divisor comes straight from the script and would stop the program, so division
        // and remainder both leave the value unchanged for it.
        return operand == 0 ? value : value / operand;
    case 11:
        return operand == 0 ? value : value % operand;
    default:
        return value;
    }
}

bool SettingOn(uint32_t id) {
    return TheSettings().is(id) != 0;
}

// The argument type whose range a value written to or compared with a value of this kind must fit; 0
// for kinds that are not checked.
uint32_t RangeTypeOfKind(uint32_t kind) {
    if (kind == KIND_BIT) {
        return ARG_U1;
    }
    if (SymbolType::Is8BitKind(kind)) {
        return ARG_U8;
    }
    if (SymbolType::Is16BitKind(kind)) {
        return ARG_U16;
    }
    if (SymbolType::Is24BitKind(kind)) {
        return ARG_U24;
    }
    if (SymbolType::Is32BitKind(kind)) {
        return ARG_U32;
    }
    return 0;
}

// While the target runs, its breakpoint opcodes sit in code memory: a script access takes them out
// first, so that it reads the code and its writes become the words the breakpoints save.
class Bkpnts_Suspended {
public:
    // The link is kept only while the stop reason is STOP_RUNNING. A null link records that
    // nothing was taken out, and the destructor relies on that to avoid inserting opcodes that
    // were never removed.
    Bkpnts_Suspended(Top_Obj_Mgr& manager, int32_t target)
        : m_link(manager.GetStopReason() == STOP_RUNNING ? manager.GetBkpntLink() : nullptr),
          m_target(target) {
        if (m_link) {
            m_link->RemoveBkpntOpcodes(m_target);
        }
    }
    // Runs on each way out of the scope, early returns included, so a failed read or write still
    // gets its breakpoints back.
    ~Bkpnts_Suspended() {
        if (m_link) {
            m_link->InsertBkpntOpcodes(m_target);
        }
    }
    Bkpnts_Suspended(const Bkpnts_Suspended&) = delete;
    Bkpnts_Suspended& operator=(const Bkpnts_Suspended&) = delete;

private:
    Obj_Mgr_Bkpnt_Link* m_link;
    int32_t m_target;
};

} // namespace

// Turns a command id into a width index by subtracting the first id of its group. This needs the
// ids of a group to be consecutive and in the order of the width tables, and the verify register
// ids to follow directly on the write register ids. Ids outside the four groups go to
// ValueCommand. The result is 0 even when a command fails, since failures are reported on the
// screen.
int32_t Top_Target::DoMemoryValueCommand(TopScriptHelper& parser, int32_t commandId) {
    if (commandId >= CMD_MODIFY_MEM_U8 && commandId <= CMD_MODIFY_MEM_U32) {
        ModifyMemCommand(parser, commandId - CMD_MODIFY_MEM_U8);
    } else if (commandId >= CMD_VERIFY_MEM_U8 && commandId <= CMD_VERIFY_MEM_U32) {
        VerifyMemCommand(parser, commandId - CMD_VERIFY_MEM_U8);
    } else if (commandId >= CMD_WRITE_REG1 && commandId < CMD_VERIFY_REG1) {
        WriteRegCommand(parser, commandId - CMD_WRITE_REG1);
    } else if (commandId >= CMD_VERIFY_REG1 && commandId <= CMD_VERIFY_REG32) {
        VerifyRegCommand(parser, commandId - CMD_VERIFY_REG1);
    } else {
        ValueCommand(parser, commandId);
    }
    return 0;
}

// Takes the address space from argument 0, where both memory commands carry it. A nonzero result
// means the warning has already been shown, so the caller just returns.
int32_t Top_Target::ScriptMemorySpace(TopScriptHelper& parser, int32_t& space) {
    if (Top_Mem_Map::CheckAddressSpace(parser.GetIntArg(0), space) != 0) {
        TheScreen().Warning("bad address space encountered", ScriptLocation(parser, ""));
        return 1;
    }
    return 0;
}

// A read can fail as a whole or for single bytes, and either makes the result 1. The fault array
// holds four entries, so count must not exceed 4; the callers take it from kBytes.
int32_t Top_Target::ScriptReadMemory(uint32_t address, uint32_t count, int32_t space, uint8_t* bytes) {
    uint8_t faults[4] = {};
    if (m_memMap->vmm_ReadImage(address, count, space, bytes, faults) != 0) {
        return 1;
    }
    for (uint32_t n = 0; n < count; ++n) {
        if (faults[n]) {
            return 1;
        }
    }
    return 0;
}

// Reads the value, applies the operation and writes it back in the target's byte order. The
// arguments are space, address, operation and operand. Plain assignment (operation 1) also goes
// through the read, because a 24-bit write has to put the neighbouring byte back.
void Top_Target::ModifyMemCommand(TopScriptHelper& parser, int32_t width) {
    if (RefuseFreeRunning(kWriteMemory)) {
        return;
    }
    int32_t space = 0;
    if (ScriptMemorySpace(parser, space) != 0) {
        return;
    }
    uint32_t address = parser.GetUnsignedArg(1);
    const uint32_t operation = parser.GetUnsignedArg(2);
    const uint32_t operand = parser.GetUnsignedArg(3);
    const int32_t commandId = CMD_MODIFY_MEM_U8 + width;
    if (commandId == CMD_MODIFY_MEM_U24) {
        // A 24-bit number occupies the last three bytes of an aligned word, hence the expected
        // remainder of 1. Other addresses are warned about and then treated alike: 0x101 and 0x102
        // both work on the word at 0x100.
        if (address % 4 != 1) {
            TheScreen().Warning(
                "A script command that writes a 24-bit number\nused an address that is not on a "
                "24-bit boundary\nEXPECTED addresses would be 1, 5, 9, D, etc ...\n",
                ScriptLocation(parser, ""));
        }
        address &= ~3u;
    } else if (commandId == CMD_MODIFY_MEM_U32 && address % 4 != 0 && SettingOn(ALERT_ON_BAD_U32_SCRIPT)) {
        // Unlike the 24-bit case, the address is not moved here: the command goes on with the
        // address as the script gave it.
        const std::string text = std::string("A script command that writes a 32-bit number\nused an address "
                                             "that is not on a 32-bit boundary\nEXPECTED addresses would be "
                                             "0, 4, 8, C, etc ...") +
                                 kMessagesNote;
        TheScreen().Warning(text.c_str(), ScriptLocation(parser, ""));
    }
    const uint32_t count = kBytes[width];
    const bool little = GetByteOrder() != 0;
    // Declared before the read and alive until the function returns, so that the read and the
    // write both see memory without breakpoint opcodes. Suspending only the write would let an
    // opcode be read and written back as code.
    Bkpnts_Suspended suspended(GetManager(), GetTargetIndex());
    uint8_t bytes[4] = {};
    // A failed read ends the command before anything is written, since the result would be
    // computed from bytes that were never fetched.
    if (ScriptReadMemory(address, count, space, bytes) != 0) {
        TheScreen().Warning("The script command's read failed.", ScriptLocation(parser, ""));
        return;
    }
    const uint32_t word = Assemble(bytes, count, little);
    const uint32_t mask = kWidthMask[width];
    // The operand works on the masked value alone and the result is masked again, so a carry
    // cannot reach the kept byte. A 24-bit add of 5 to the word 0xAB000010 gives 0x000015, and
    // 0xAB000015 is written.
    const uint32_t result = Operate(word & mask, operation, operand) & mask;
    LayOut((word & ~mask) | result, count, little, bytes);
    uint8_t faults[4] = {};
    bool failed = m_memMap->vmm_WriteImage(bytes, count, space, address, faults) != 0;
    // The write call can succeed while single bytes fault, so each byte's flag counts as a failure
    // too.
    for (uint32_t n = 0; n < count; ++n) {
        failed = failed || faults[n] != 0;
    }
    if (!failed) {
        return;
    }
    // The failure code is set whether or not the warning is enabled, so silencing the message does
    // not hide the failure from whatever reads the code.
    TheScreen().m_currentCode = kModifyFailCodes[width];
    if (SettingOn(ALERT_ON_BAD_WR_SCRIPT)) {
        const std::string text = std::string("The script command's write failed.") + kMessagesNote;
        TheScreen().Warning(text.c_str(), ScriptLocation(parser, ""));
    }
}

// Reads the value, masks it and compares it with the expected number. The arguments are space,
// address, mask and expected value. Every check that gets past the address space ends in a report
// line, including one whose read failed.
void Top_Target::VerifyMemCommand(TopScriptHelper& parser, int32_t width) {
    if (RefuseFreeRunning(kVerifyMemory)) {
        return;
    }
    int32_t space = 0;
    if (ScriptMemorySpace(parser, space) != 0) {
        return;
    }
    const int32_t commandId = CMD_VERIFY_MEM_U8 + width;
    const uint32_t given = parser.GetUnsignedArg(1);
    uint32_t address = given;
    const uint32_t mask = parser.GetUnsignedArg(2);
    const uint32_t expected = parser.GetUnsignedArg(3);
    const uint32_t code = kVerifyFailCodes[width];
    bool passed = true;
    if (commandId == CMD_VERIFY_MEM_U32 && address % 4 != 0 && SettingOn(ALERT_ON_BAD_U32_SCRIPT)) {
        const std::string text =
            std::string("A script command that verifies a 32-bit number\nused an address "
                        "that is not on a 32-bit boundary\nEXPECTED addresses would be "
                        "0, 4, 8, C, etc ...") +
            kMessagesNote;
        TheScreen().Warning(text.c_str(), ScriptLocation(parser, ""));
    }
    // The test relies on the U24 and U32 ids being the last of the group. The command carries on
    // after this, so the value is still read and shown, but passed stays false even when the
    // expected value is 0 and the comparison holds.
    if (commandId >= CMD_VERIFY_MEM_U24 && mask == 0) {
        // A check that can compare nothing has failed, and its report line says so.
        passed = false;
        TheScreen().m_currentCode = code;
        TheScreen().ScriptVerifyFailure("MASK CANNOT BE ZERO", ScriptLocation(parser, ""));
    }
    if (commandId == CMD_VERIFY_MEM_U24) {
        address &= ~3u;
        // Tests the address as given, because the aligned one has a remainder of 0 and would bring
        // up the warning each time.
        if (given % 4 != 1) {
            TheScreen().Warning(
                "A script command that verifies a 24-bit number\nused an address that is not on "
                "a 24-bit boundary\nEXPECTED addresses would be 1, 5, 9, D, etc ...\n",
                ScriptLocation(parser, ""));
        }
    }
    const uint32_t count = kBytes[width];
    uint8_t bytes[4] = {};
    int32_t readFailed = 0;
    {
        // The inner block ends the suspension as soon as the bytes are read, so the breakpoints
        // are back before a failure message is put on the screen.
        Bkpnts_Suspended suspended(GetManager(), GetTargetIndex());
        readFailed = ScriptReadMemory(address, count, space, bytes);
    }
    char title[160];
    if (readFailed != 0) {
        // No value was read, so none is shown.
        TheScreen().m_currentCode = code;
        std::snprintf(title, sizeof title,
                      "The script command's read failed.\n   EXPECTED: 0x%0*X\n   ADDR:     0x%03X",
                      width == 0   ? 2
                      : width == 1 ? 4
                                   : 8,
                      expected, address);
        TheScreen().Warning(title, ScriptLocation(parser, ""));
        ScriptReportLine(parser, false, "Expected 0x%0*X, Found nothing, the read failed",
                         width == 0   ? 2
                         : width == 1 ? 4
                                      : 8,
                         expected);
        return;
    }
    const uint32_t value = Assemble(bytes, count, GetByteOrder() != 0);
    // The expected value is not masked, so it must lie within the mask: with mask 0x0F, reading
    // 0x15 finds 0x05, and expecting 0x15 fails.
    const uint32_t found = value & mask;
    if (found != expected) {
        passed = false;
        TheScreen().m_currentCode = code;
        if (width == 0) {
            std::snprintf(title, sizeof title,
                          "   EXPECTED: 0x%02X\n   FOUND:    0x%02X\n   ADDR:     0x%03X", expected, found,
                          address);
        } else if (width == 1) {
            std::snprintf(title, sizeof title,
                          "   EXPECTED: 0x%04X\n   FOUND:    0x%04X\n   ADDR:     0x%03X", expected, found,
                          address);
        } else {
            // The 24-bit and 32-bit commands share this text, with eight digits because both read
            // a four-byte word.
            std::snprintf(title, sizeof title, "   EXPECTED: 0x%08X\n   FOUND:    0x%08X", expected, found);
        }
        TheScreen().ScriptVerifyFailure(title, ScriptLocation(parser, ""));
    }
    if (width == 0) {
        ScriptReportLine(parser, passed, "Expected 0x%02X, Found 0x%02X (0x%02X & 0x%02X)", expected, found,
                         value, mask);
    } else if (width == 1) {
        ScriptReportLine(parser, passed, "Expected 0x%04X, Found 0x%04X (0x%04X & 0x%04X)", expected, found,
                         value, mask);
    } else {
        ScriptReportLine(parser, passed, "Expected 0x%08X, Found 0x%08X (0x%08X & 0x%08X)", expected, found,
                         value, mask);
    }
}

// The value is argument 0 and the register argument 1, the reverse of VerifyRegCommand, which
// takes the register first.
void Top_Target::WriteRegCommand(TopScriptHelper& parser, int32_t width) {
    if (RefuseFreeRunning(kWriteRegister)) {
        return;
    }
    const uint32_t value = parser.GetUnsignedArg(0);
    Setting_Access_Data data(static_cast<int32_t>(parser.GetIntArg(1)), 1);
    data.valueKind = kRegisterWidths[width].accessCode;
    data.index = 32;
    // The value is stored in each width the data can carry, cut to that width, so the field that
    // belongs to the access code is filled without a case for each command.
    data.SetBit1(value);
    data.SetBits4(value);
    data.SetBits5(value);
    data.value8 = static_cast<uint8_t>(value);
    data.value16 = static_cast<uint16_t>(value);
    data.value24 = value & 0xFFFFFF;
    data.value32 = value;
    // The access can return 0 and still leave valid at 0, so both are tested before the write
    // counts as done.
    if (vtt_SettingxAccess(data) != 0 || data.valid == 0) {
        TheScreen().Warning("The script command's register write failed.", ScriptLocation(parser, ""));
    }
}

void Top_Target::VerifyRegCommand(TopScriptHelper& parser, int32_t width) {
    if (RefuseFreeRunning(kVerifyRegister)) {
        return;
    }
    Setting_Access_Data data(static_cast<int32_t>(parser.GetIntArg(0)), 0);
    data.valueKind = kRegisterWidths[width].accessCode;
    data.index = 32;
    // The order matters: valid is looked at after the access has run. A failed access does not end
    // the command, so that the report line is still written.
    const bool failedAccess = vtt_SettingxAccess(data) != 0 || data.valid == 0;
    uint32_t expected = parser.GetUnsignedArg(1);
    uint32_t found = 0;
    switch (kRegisterWidths[width].bits) {
    case 1:
        found = data.Bit1();
        break;
    case 4:
        found = data.Bits4();
        break;
    case 5:
        found = data.Bits5();
        break;
    case 8:
        found = data.value8;
        // The expected value is cut to the register's width, so a script may write a negative
        // number: -1 becomes 0xFF and matches a register holding 0xFF.
        expected &= 0xFF;
        break;
    case 16:
        found = data.value16;
        expected &= 0xFFFF;
        break;
    case 24:
        found = data.value24 & 0xFFFFFF;
        expected &= 0xFFFFFF;
        break;
    default:
        found = data.value32;
        break;
    }
    // The access result is part of the verdict, because a failed access could leave a field that
    // happens to equal the expected value, such as 0.
    const bool passed = !failedAccess && found == expected;
    if (!passed) {
        TheScreen().m_currentCode = kVerifyRegFailCode;
        TheScreen().ScriptVerifyFailure("verify_reg_ux()", ScriptLocation(parser, ""));
    }
    ScriptReportLine(parser, passed, "Expected 0x%x, Found 0x%x", expected, found);
}

// Handles the commands that work on expressions given as text. Numeric arguments are printed into
// text first, so that the integer and floating-point forms run through the same WriteVal and
// VerifyVal as the plain ones.
void Top_Target::ValueCommand(TopScriptHelper& parser, int32_t commandId) {
    constexpr int32_t kFailureSize = 10000;
    Screen& screen = TheScreen();
    // The value operations change their texts in place.
    auto copy = [&parser](int32_t n) { return std::string(parser.GetStringArg(n)); };
    // The format must match the type of the value passed, as snprintf reads its argument by the
    // format alone.
    auto number = [](const char* format, auto value) {
        char text[128];
        std::snprintf(text, sizeof text, format, value);
        return std::string(text);
    };
    // Must run after the write or the check, because kind is the target's type that those calls
    // find out. The value looked at is a local copy, so clipping it does not change what was
    // already written or compared.
    auto rangeCheck = [&parser](uint32_t kind, int32_t argIndex) {
        const uint32_t type = RangeTypeOfKind(kind);
        uint32_t value = parser.GetUnsignedArg(argIndex);
        if (type != 0) {
            ScriptHelperParser::WarnAndClipIfConstantOutOfRange(&parser, type, value, false, argIndex);
        }
    };
    // The operands are taken by value, since VerifyVal rewrites its texts in place and each call
    // needs strings of its own.
    auto verify = [&](std::string left, std::string op, std::string right, uint32_t code, const char* title,
                      uint32_t& kind) {
        auto failure = std::make_unique<char[]>(kFailureSize);
        // Ends the buffer at once, so that an empty text is shown if the check fails without
        // leaving a reason.
        failure[0] = 0;
        if (VerifyVal(left.data(), op.data(), right.data(), kind, failure.get(), kFailureSize,
                      parser.GetFileName(), parser.GetSourceLine() + 1) != 0) {
            screen.m_currentCode = code;
            screen.ScriptVerifyFailure(title, ScriptLocation(parser, failure.get()));
        }
    };
    // A count of 0 compares the whole strings; verify_str_ex passes its fourth argument instead.
    auto verifyStr = [&](int32_t count, uint32_t code, const char* title) {
        std::string left = copy(0);
        std::string op = copy(1);
        std::string right = copy(2);
        auto failure = std::make_unique<char[]>(kFailureSize);
        failure[0] = 0;
        if (VerifyStr(left.data(), op.data(), right.data(), count, failure.get(), kFailureSize,
                      parser.GetFileName(), parser.GetSourceLine() + 1) != 0) {
            screen.m_currentCode = code;
            screen.ScriptVerifyFailure(title, ScriptLocation(parser, failure.get()));
        }
    };
    auto write = [&](std::string left, std::string right, const char* title, uint32_t& kind) {
        if (WriteVal(left.data(), right.data(), kind) != 0) {
            screen.ScriptVerifyFailure(title, ScriptLocation(parser, ""));
        }
    };
    uint32_t kind = 0;
    switch (commandId) {
    case CMD_VERIFY_VAL:
        verify(copy(0), copy(1), copy(2), 0x875b34f0, "verify_val()", kind);
        break;
    case CMD_VERIFY_STR:
        verifyStr(0, 0x35f0697e, "verify_str()");
        break;
    case CMD_VERIFY_STR_EX:
        verifyStr(static_cast<int32_t>(parser.GetUnsignedArg(3)), 0x9625ca23, "verify_str_ex()");
        break;
    case CMD_VERIFY:
        screen.ScriptVerifyFailure("verify(), not available... use verify_val() instead",
                                   ScriptLocation(parser, ""));
        break;
    case CMD_VERIFY_SCOPE:
        screen.ScriptVerifyFailure("verify_scope() not available... may never be",
                                   ScriptLocation(parser, ""));
        break;
    case CMD_WRITE_VAL:
        write(copy(0), copy(1), "write_val() failed", kind);
        break;
    case CMD_WRITE_STR: {
        std::string left = copy(0);
        std::string right = copy(1);
        int32_t result = 0;
        {
            // WriteStr writes straight to target memory, so the breakpoint opcodes are out for its
            // duration. The block closes before the failure message is shown.
            Bkpnts_Suspended suspended(GetManager(), GetTargetIndex());
            result = WriteStr(left.data(), right.data());
        }
        if (result != 0) {
            screen.ScriptVerifyFailure("write_str() failed", ScriptLocation(parser, ""));
        }
        break;
    }
    case CMD_WRITE:
        screen.ScriptVerifyFailure("write(), not available... use write_val() instead",
                                   ScriptLocation(parser, ""));
        break;
    case CMD_WRITE_VAL_INT:
        // Going through unsigned hexadecimal keeps all 32 bits: -1 becomes 0xffffffff.
        write(copy(0), number("0x%x", parser.GetUnsignedArg(1)), "write_val_int()", kind);
        rangeCheck(kind, 1);
        break;
    case CMD_WRITE_VAL_FP:
        // The capital L makes snprintf read a long double, which is what GetFloatArg must return
        // here.
        write(copy(0), number("%.15Lf", parser.GetFloatArg(1)), "write_val_fp()", kind);
        break;
    case CMD_VERIFY_VAL_INT:
        verify(copy(0), copy(1), number("0x%x", parser.GetUnsignedArg(2)), 0x875b34f1, "verify_val_int()",
               kind);
        rangeCheck(kind, 2);
        break;
    case CMD_VERIFY_VAL_FP:
        verify(copy(0), copy(1), number("%.15Lf", parser.GetFloatArg(2)), 0x875b34f2, "verify_val_fp()",
               kind);
        break;
    default:
        DefaultScriptCommand(parser);
        break;
    }
}
