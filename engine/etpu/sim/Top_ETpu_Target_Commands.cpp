// The script commands every eTPU target shares: host-interface register writes and verifications,
// parameter-RAM data and bit commands by channel, engine-relative or global address, and loading a
// test-vector file. Every other command goes on to the base executor.

#include "engine/etpu/sim/Top_ETpu_Target.h"

#include "common/File_Name.h"
#include "common/Screen.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "engine/scripting/TopScriptHelper.h"

#include <cstdio>
#include <string>

namespace {

// The verification failures' message codes: data32 first, each width's bits command after its data
// command.
constexpr uint32_t kFirstVerifyCode = 0x487FA340;

constexpr const char* kBadEntryTable =
    "An invalid entry table address has been encountered.\nEntry table addresses must be a multiple of "
    "0x800, \nand can be no greater than 0xf800.";
constexpr const char* kEngineBaseNotETpu2 =
    "The engine relative base address is only\nsupported in the eTPU2 "
    "and beyond.\n\nThe script command is being ignored.";
constexpr const char* kBadEngineBase =
    "An invalid engine relative base address has been encountered.\nThe Engine Relative Base address must "
    "be a multiple of 0x200, \nand can be no greater than 0x3E00.";
constexpr const char* kPassingNotETpu2 = "The scheduler priority passing disable is\nonly supported in the "
                                         "eTPU2 and beyond.\n\nThe script command is being ignored.";
constexpr const char* kBadTcr1Prescaler =
    "An invalid TCR1 prescaler value has been encountered.\nThe TCR1 prescaler must be between 1 and 256\n";
constexpr const char* kBadTcr2Prescaler =
    "An invalid TCR2 prescaler value has been encountered.\nThe TCR2 prescaler must be between 1 and 64\n";
constexpr const char* kAngleModeNotETpu2 =
    "Angle Mode (TBCR.AM) values '2' and '3'\nare only supported in eTPU2 and beyond.\n\nThe script command "
    "is being ignored.\nDude, another senior prom moment?";
constexpr const char* kChanBaseBoundary = "The address boundary in a write_chan_addr script is invalid.\nThe "
                                          "least significant three bits of the address must be zero.";
constexpr const char* kChanBaseRange =
    "The address in a write_chan_addr script is invalid.\nIt must be between 0x0 and 0x3ff8.";
constexpr const char* kEngineDataNotETpu2 =
    "Verify and Write engine data script commands\nAre only supported "
    "in eTPU2 and above.\nAre your running the correct eTPU Model?\n";
// Appended to the 32-bit and 24-bit alignment texts; the 16-bit text is shown without it.
constexpr const char* kAlignmentNote =
    "\r\nNote that this message can be disabled in the \"Messages\" dialog box.\r\nSelect the \"Messages\" "
    "sub-menu from the \"Options\" menu.";
constexpr const char* kNot32Aligned =
    "The address of a 32-bit script command is NOT on a double-even address.\nA double-even address is "
    "0,4,8, ...";
constexpr const char* kNot24Aligned = "The address of a 24-bit script command is NOT on a non single-odd "
                                      "address.\nA single-odd address is 1,5,9, ....";
constexpr const char* kNot16Aligned = "The address of a 16-bit script command is NOT on an even address.";
constexpr const char* kWriteFault = "A memory access fault occured during the following script command.\nThe "
                                    "most likely cause is an memory write beyond the end of PRAM.\n";
constexpr const char* kReadFault = "A memory access fault occured during the following script command.\nThe "
                                   "most likely cause is an memory read beyond the end of PRAM.\n";
// Used for a 16-bit data verification; the 16-bit bits command reports kReadFault like the other
// widths.
constexpr const char* kReadFault16 =
    "A memory access fault occured during the following script command.\nThe "
    "most likely cause is a memory read beyond the end of PRAM.\n";
// A bits command that names no bits, or bits beyond its field, and a 16-bit field that would cross into
// the next word, are refused rather than reaching memory they do not name.
constexpr const char* kNoBits = "A bits script command with a bit count of 0 has been encountered.\nIt would "
                                "check and write nothing.\n\nThe script command is being ignored.";
constexpr const char* kBitsBeyondField =
    "A bits script command names bits beyond its field.\nThe bit position plus the bit count must not exceed "
    "the field's width.\n\nThe script command is being ignored.";
constexpr const char* kCrossesWord =
    "A 16-bit script command at an address of 3 modulo 4 has been encountered.\nIts field would cross into "
    "the next 32-bit word.\n\nThe script command is being ignored.";
constexpr const char* kVectorAfterBehavior =
    "Unable to load a Vector File once behavior verification data has been loaded.  Load the Vector File "
    "before loading behavior data.";

// The field widths of the four data and the four bits commands of each group, in command order.
constexpr uint32_t kWidths[4] = {32, 24, 16, 8};
// Digits of the values in the failure and report texts by width.
constexpr int kDigits[4] = {8, 6, 4, 2};

// A read-modify-write of the bits of mask in a host register.
void WriteMasked(const U32_Mem_Reg& port, uint32_t mask, uint32_t bits) {
    // Takes one read and one write, so bits outside the mask are written back as they were read.
    // Bits of the new value outside the mask are dropped, which keeps an oversized argument from
    // spilling into a neighbouring field.
    port.Write32((port.Read32() & ~mask) | (bits & mask));
}

// The unsigned constant matters because bit 31 is used, by the STAC TCR1 enable.
void WriteBit(const U32_Mem_Reg& port, int32_t bit, bool on) {
    WriteMasked(port, 1u << bit, on ? 1u << bit : 0);
}

// One 32-bit parameter-RAM access in DATA space; true when the map reported a fault.
bool ParamAccess(Top_Mem_Map& map, uint32_t address, uint32_t kind, uint32_t& word) {
    // The word is both input and output: a write sends it, a read replaces it. The address must
    // already be rounded to a word, which DoParamRamCommand does before calling.
    Mem_Access_Data request;
    request.Set(address, Top_ETpu_Target::DATA_SPACE, kind);
    request.ClearMarks();
    request.data32 = word;
    map.vmm_MemAccess(request);
    // After a read the word is replaced even if the access faulted, so the caller must look at the
    // returned flag before trusting the value.
    if (kind == MEM_READ_32) {
        word = request.data32;
    }
    return request.Faulted();
}

} // namespace

// Tries the vector command, then the parameter-RAM range, then the host registers, and falls back
// to the base class. Results are 0 for success and 1 for a failed verification in the handlers
// here.
int32_t Top_ETpu_Target::DoScriptCommand(TopScriptHelper& parser, int32_t commandId) {
    if (commandId == CMD_VECTOR) {
        // Handled here on every eTPU target, so the base executor's answer to it is never reached.
        return DoVectorCommand(parser);
    }
    // A range test is enough because the parameter-RAM commands are numbered without gaps; the
    // static_assert above DoParamRamCommand guards the layout this depends on.
    if (commandId >= CMD_WRITE_CHAN_DATA32 && commandId <= CMD_VERIFY_GLOBAL_BITS8) {
        return DoParamRamCommand(parser, commandId);
    }
    // A separate flag is needed because 0 is also the normal result of a handled command, so the
    // result alone could not tell that the base executor should take over.
    bool handled = true;
    const int32_t result = DoHostRegisterCommand(parser, commandId, handled);
    if (handled) {
        return result;
    }
    return Top_Target::DoScriptCommand(parser, commandId);
}

// Decodes one host-register command. A write returns 0 even when its argument is refused with a
// warning, and the register then stays as it was. A verification returns 0 or 1 from
// VerifyRegisterBit. An unknown command clears the handled flag and touches no register.
int32_t Top_ETpu_Target::DoHostRegisterCommand(TopScriptHelper& parser, int32_t commandId, bool& handled) {
    Screen& screen = TheScreen();
    auto arg = [&](int32_t n) { return parser.GetUnsignedArg(n); };
    auto flag = [&](int32_t n) { return arg(n) != 0; };
    auto location = [&] { return ScriptLocation(parser, ""); };
    auto port = [&](uint32_t offset) {
        return U32_Mem_Reg(GetManager(), GetTargetIndex(), offset, CONTROL_SPACE);
    };
    // Arguments are read only by the commands that have them: asking a command for one it lacks is an
    // internal error.
    auto channel = [&] { return static_cast<int32_t>(arg(0) & 31); };
    // The channel is cut to 0 through 31, which keeps the shift within the 32-bit word. An
    // argument of 33 therefore selects channel 1.
    auto channelBit = [&] { return 1u << channel(); };
    auto channelBitOf = [&](uint32_t offset) { return (port(offset).Read32() >> channel()) & 1u; };
    const bool engineA = IsMasterEngine();
    handled = true;
    switch (commandId) {
    case CMD_WRITE_GLOBAL_TIME_BASE_ENABLE:
        WriteBit(McrPort(), 0, flag(0));
        return 0;
    case CMD_VERIFY_MICROCODE_EXCEPTION:
        // Each exception has one bit per engine in the shared register: the master engine's is the
        // higher of the pair, here 27 against 26.
        return VerifyRegisterBit(parser, (McrPort().Read32() >> (engineA ? 27 : 26)) & 1u, arg(0),
                                 "verify_microcode_exception()");
    case CMD_VERIFY_ILLEGAL_INSTRUCTION:
        return VerifyRegisterBit(parser, (McrPort().Read32() >> (engineA ? 25 : 24)) & 1u, arg(0),
                                 "verify_illegal_instruction()");
    case CMD_SET_TO_ETPU_ENTRY_FUNC:
        GetMemMap().SetEntryTable(arg(0), static_cast<int32_t>(arg(1)), flag(2));
        return 0;
    case CMD_WRITE_ENTRY_TABLE_BASE_ADDR: {
        const uint32_t address = arg(0);
        // Only bits 11 through 15 may be set, which tests alignment and upper limit at once.
        // 0x1800 passes and is stored as 3, while 0x1900 is refused for its 0x100 bit.
        if ((address & 0xF800) != address) {
            screen.Warning(kBadEntryTable, location());
            return 0;
        }
        WriteMasked(EcrPort(), 0x1F, address >> 11);
        return 0;
    }
    case CMD_WRITE_ENGINE_RELATIVE_BASE_ADDR: {
        const uint32_t address = arg(0);
        if (!IsETpu2()) {
            screen.Warning(kEngineBaseNotETpu2, location());
        } else if ((address & 0x3E00) != address) {
            screen.Warning(kBadEngineBase, location());
        } else {
            // The base is stored in units of 0x200 in bits 8 through 12. Address 0x600 gives 3 and
            // lands in the register as 0x300; DoParamRamCommand reverses this step when it works
            // out an engine-relative address.
            WriteMasked(EcrPort(), 0x1F00, ((address >> 9) & 0x1F) << 8);
        }
        return 0;
    }
    case CMD_WRITE_SCHEDULER_PRIORITY_PASSING_DISABLE:
        if (!IsETpu2()) {
            screen.Warning(kPassingNotETpu2, location());
        } else {
            WriteBit(EcrPort(), 7, flag(0));
        }
        return 0;
    case CMD_WRITE_SCM_OFF_DATA:
        OffDataPort().Write32(arg(0));
        return 0;
    case CMD_WRITE_TCR1_CONTROL:
        // Only the low two bits of the argument are kept, without a warning, so 5 is written as 1.
        WriteMasked(TbcrPort(), 3u << 14, (arg(0) & 3) << 14);
        return 0;
    case CMD_WRITE_TCR1_PRESCALER:
        // Zero has to be refused before the subtraction below: it would wrap and be masked to
        // 0xFF, the same setting as a prescaler of 256.
        if (arg(0) < 1 || arg(0) > 256) {
            screen.Warning(kBadTcr1Prescaler, location());
        } else {
            // The field holds the prescaler minus one, so 1 is stored as 0 and 256 as 0xFF, which
            // just fits its eight bits.
            WriteMasked(TbcrPort(), 0xFF, arg(0) - 1);
        }
        return 0;
    case CMD_WRITE_TCR2_CONTROL:
        WriteMasked(TbcrPort(), 7u << 29, (arg(0) & 7) << 29);
        return 0;
    case CMD_WRITE_TCR2_PRESCALER:
        if (arg(0) < 1 || arg(0) > 64) {
            screen.Warning(kBadTcr2Prescaler, location());
        } else {
            // Stored minus one as for TCR1, but in six bits starting at bit 16: 64 becomes
            // 0x3F0000.
            WriteMasked(TbcrPort(), 0x3Fu << 16, (arg(0) - 1) << 16);
        }
        return 0;
    case CMD_WRITE_ANGLE_MODE:
        // Before eTPU2 only modes 0 and 1 are accepted. On eTPU2 the argument is not range-checked
        // but cut to two bits, so 4 is written as 0.
        if (!IsETpu2() && arg(0) > 1) {
            screen.Warning(kAngleModeNotETpu2, location());
        } else {
            WriteMasked(TbcrPort(), 3u << 25, (arg(0) & 3) << 25);
        }
        return 0;
    case CMD_WRITE_STAC_TCR1_ENABLE:
        WriteBit(RedcrPort(), 31, flag(0));
        return 0;
    case CMD_WRITE_STAC_TCR1_ASSIGNMENT:
        WriteBit(RedcrPort(), 30, flag(0));
        return 0;
    case CMD_WRITE_STAC_TCR1_SERVER:
        WriteMasked(RedcrPort(), 0xFu << 16, (arg(0) & 0xF) << 16);
        return 0;
    case CMD_WRITE_STAC_TCR2_ENABLE:
        WriteBit(RedcrPort(), 15, flag(0));
        return 0;
    case CMD_WRITE_STAC_TCR2_ASSIGNMENT:
        WriteBit(RedcrPort(), 14, flag(0));
        return 0;
    case CMD_WRITE_STAC_TCR2_SERVER:
        WriteMasked(RedcrPort(), 0xF, arg(0) & 0xF);
        return 0;
    case CMD_WRITE_CHAN_BASE_ADDR: {
        const uint32_t address = arg(1);
        // The boundary is tested before the range, so 0x4001 gets the boundary message although it
        // is also too large.
        if ((address & 7) != 0) {
            screen.Warning(kChanBaseBoundary, location());
        } else if (address > 0x3FF8) {
            screen.Warning(kChanBaseRange, location());
        } else {
            // The base is stored in units of eight bytes. The largest accepted address, 0x3FF8,
            // becomes 0x7FF and fills the 11-bit field exactly. The other fields of the
            // configuration register, such as function and priority, are kept.
            WriteMasked(ChannelConfigPort(channel()), 0x7FF, address >> 3);
        }
        return 0;
    }
    case CMD_WRITE_CHAN_FUNC:
        WriteMasked(ChannelConfigPort(channel()), 0x1Fu << 16, (arg(1) & 0x1F) << 16);
        return 0;
    case CMD_WRITE_CHAN_MODE:
        // Writes the whole register instead of merging, so every bit above the two mode bits is
        // written as zero.
        ChannelControlPort(channel()).Write32(arg(1) & 3);
        return 0;
    case CMD_WRITE_CHAN_HSRR:
        // The request value goes out whole and unmasked, unlike the configuration fields around
        // it.
        ChannelHsrPort(channel()).Write32(arg(1));
        return 0;
    case CMD_WRITE_CHAN_CPR:
        WriteMasked(ChannelConfigPort(channel()), 3u << 28, (arg(1) & 3) << 28);
        return 0;
    case CMD_WRITE_CHAN_ENTRY_CONDITION:
        WriteBit(ChannelConfigPort(channel()), 24, flag(1));
        return 0;
    case CMD_WRITE_CHAN_ENTRY_PIN_DIRECTION:
        WriteBit(ChannelConfigPort(channel()), 25, flag(1));
        return 0;
    case CMD_ENABLE_CHAN_INTR:
    case CMD_DISABLE_CHAN_INTR:
        // Enable and disable share one path: the mask picks this channel's bit and the command
        // decides whether it is set or cleared, leaving the other channels' enables alone.
        WriteMasked(port(Offsets().cier), channelBit(), commandId == CMD_ENABLE_CHAN_INTR ? channelBit() : 0);
        return 0;
    case CMD_ENABLE_DATA_INTR:
    case CMD_DISABLE_DATA_INTR:
        WriteMasked(port(Offsets().cdtrer), channelBit(),
                    commandId == CMD_ENABLE_DATA_INTR ? channelBit() : 0);
        return 0;
    case CMD_VERIFY_CHAN_INTR:
        // The null name makes VerifyRegisterBit put the script location in the place of the
        // command name.
        return VerifyRegisterBit(parser, channelBitOf(Offsets().cisr), arg(1), nullptr);
    case CMD_VERIFY_CHAN_OVERFLOW_INTR:
        return VerifyRegisterBit(parser, channelBitOf(Offsets().ciosr), arg(1), nullptr);
    case CMD_VERIFY_DATA_INTR:
        return VerifyRegisterBit(parser, channelBitOf(Offsets().cdtrsr), arg(1), nullptr);
    case CMD_VERIFY_DATA_OVERFLOW_INTR:
        return VerifyRegisterBit(parser, channelBitOf(Offsets().cdtrosr), arg(1), nullptr);
    case CMD_VERIFY_OUPUT_BUFFER_DISABLED:
    case CMD_VERIFY_OUPUT_BUFFER_ENABLED:
        // The state comes from the simulated channels' own data, not from a host register. The
        // expected value is implied by which of the two commands was given, so the script passes
        // only the channel.
        return VerifyRegisterBit(parser, (Channels().outputBufferEnable >> channel()) & 1u,
                                 commandId == CMD_VERIFY_OUPUT_BUFFER_ENABLED ? 1u : 0u, nullptr);
    default:
        handled = false;
        return 0;
    }
}

// Compares a single bit with the script's argument and reports the outcome. The callers reduce the
// found value to 0 or 1 but pass a script argument as it is, so an expected value of 2 can never
// pass.
int32_t Top_ETpu_Target::VerifyRegisterBit(TopScriptHelper& parser, uint32_t found, uint32_t expected,
                                           const char* name) {
    const bool passed = found == expected;
    if (!passed) {
        if (name) {
            TheScreen().ScriptVerifyFailure(name, ScriptLocation(parser, ""));
        } else {
            TheScreen().ScriptVerifyFailure(ScriptLocation(parser, ""), "");
        }
    }
    // The report line is issued for passes as well as failures; only the failure message above
    // depends on the outcome.
    ScriptReportLine(parser, passed, "Expected %d, Found %d", static_cast<int>(expected),
                     static_cast<int>(found));
    return passed ? 0 : 1;
}

// The command decodes from its place in three runs of 16 (channel, engine, global), each run write and
// verify of data 32, 24, 16, 8, then of bits in the same widths.
static_assert(CMD_WRITE_ENGINE_DATA32 == CMD_WRITE_CHAN_DATA32 + 16 &&
              CMD_WRITE_GLOBAL_DATA32 == CMD_WRITE_ENGINE_DATA32 + 16 &&
              CMD_VERIFY_GLOBAL_BITS8 == CMD_WRITE_GLOBAL_DATA32 + 15 &&
              CMD_VERIFY_CHAN_DATA32 == CMD_WRITE_CHAN_DATA32 + 1 &&
              CMD_WRITE_CHAN_BITS32 == CMD_WRITE_CHAN_DATA32 + 8 &&
              CMD_VERIFY_CHAN_BITS8 == CMD_WRITE_CHAN_DATA32 + 15);

// Handles all 48 parameter-RAM commands through one field description: a word address, a shift and
// a mask. Writes merge the field into its word, and verifications extract and compare it. Refused
// commands and writes return 0; a failed or faulted verification returns 1.
int32_t Top_ETpu_Target::DoParamRamCommand(TopScriptHelper& parser, int32_t commandId) {
    Screen& screen = TheScreen();
    // The place within a run gives everything but the addressing. Place 13, for example, is odd
    // and so a verification; 13 / 2 is kind 6, which means bits, and 6 & 3 is row 2, which means
    // 16 bits wide.
    const int32_t within = (commandId - CMD_WRITE_CHAN_DATA32) % 16;
    const bool verify = (within & 1) != 0;
    const int32_t kind = within / 2;
    const bool bits = kind >= 4;
    const int32_t row = kind & 3;
    const uint32_t width = kWidths[row];
    const char* location = ScriptLocation(parser, "");

    uint32_t base = 0;
    uint32_t offset = 0;
    // Index of the first argument after the address: 1 for engine and global commands, 2 for
    // channel commands, whose argument 0 is the channel. The bits branch later moves it past
    // position and count to the value.
    int32_t next = 1;
    if (commandId < CMD_WRITE_ENGINE_DATA32) {
        base = GetChanParamBase(static_cast<int32_t>(parser.GetUnsignedArg(0) & 31));
        offset = parser.GetUnsignedArg(1);
        next = 2;
    } else {
        if (commandId < CMD_WRITE_GLOBAL_DATA32) {
            if (!IsETpu2()) {
                screen.Warning(kEngineDataNotETpu2, location);
                return 0;
            }
            // Turns the register field back into a byte address: 0x300 in the register gives 3,
            // and 3 << 9 is 0x600. A global command skips this and keeps a base of 0.
            base = ((EcrPort().Read32() >> 8) & 0x1F) << 9;
        }
        offset = parser.GetUnsignedArg(0);
    }
    // Byte position within the 32-bit word, where byte 0 is the most significant. It is taken from
    // the offset alone, so it matches the final address only if the base is a multiple of four.
    const uint32_t k = offset % 4;
    const bool misaligned =
        (width == 32 && k != 0) || (width == 24 && k != 1) || (width == 16 && (k & 1) != 0);
    // Misalignment only warns, and only if its alert is switched on; the command still goes ahead.
    // The tables need three rows because an 8-bit access is never misaligned.
    if (misaligned) {
        static constexpr uint32_t kAlerts[3] = {ALERT_ON_BAD_U32_SCRIPT, ALERT_ON_BAD_U24_SCRIPT,
                                                ALERT_ON_BAD_U16_SCRIPT};
        static constexpr const char* kTexts[3] = {kNot32Aligned, kNot24Aligned, kNot16Aligned};
        if (TheSettings().is(kAlerts[row])) {
            // The 16-bit alert is the short one.
            std::string text = kTexts[row];
            if (width != 16) {
                text += kAlignmentNote;
            }
            screen.Warning(text.c_str(), location);
        }
    }
    // This must stop the command before the shifts are computed: for 16-bit data, 2 - k would wrap
    // below zero in unsigned arithmetic.
    if (width == 16 && k == 3) {
        screen.Warning(kCrossesWord, location);
        return 0;
    }

    // The field as a shift from bit 0 and a mask, in 64 bits so that no width wraps into the neighbours.
    uint32_t shift = 0;
    uint64_t fieldMask = 0;
    // A bit position counts from the field's most significant end, so position 0 is its top bit.
    // The 64-bit position and count keep their sum from wrapping past the width check.
    if (bits) {
        const uint64_t position = parser.GetUnsignedArg(next);
        const uint64_t count = parser.GetUnsignedArg(next + 1);
        next += 2;
        if (count == 0) {
            screen.Warning(kNoBits, location);
            return 0;
        }
        if (position + count > width) {
            screen.Warning(kBitsBeyondField, location);
            return 0;
        }
        // The top is the bit just above the field. For an 8-bit field at offset 1 it is 32 - 8 =
        // 24; position 2 and count 3 then give shift 19 and mask 0x380000. The 32-bit and 24-bit
        // fields always end at bit 0, whatever the offset.
        const uint64_t top = width == 32 || width == 24 ? width : 32 - 8 * k;
        shift = static_cast<uint32_t>(top - position - count);
        fieldMask = ((uint64_t{1} << count) - 1) << shift;
    } else {
        // A 16-bit field at byte 0 shifts by 16, at byte 1 by 8 and at byte 2 by 0. An 8-bit field
        // goes from 24 at byte 0 down to 0 at byte 3. A 24-bit field is the low three bytes of the
        // word, which is why its aligned offset is 1 modulo 4.
        shift = width == 16 ? 8 * (2 - k) : width == 8 ? 8 * (3 - k) : 0;
        fieldMask = ((uint64_t{1} << width) - 1) << shift;
    }
    const uint32_t mask = static_cast<uint32_t>(fieldMask);
    const uint32_t value = parser.GetUnsignedArg(next);
    // Rounds down to the word that holds the field; the byte position already lives in the shift.
    const uint32_t address = (base + offset) & ~3u;
    Top_Mem_Map& map = GetMemMap();

    if (!verify) {
        uint32_t word = 0;
        if (mask != 0xFFFFFFFF) {
            // A part of a word keeps the rest of it; a fault of this read is the write's to report.
            ParamAccess(map, address, MEM_READ_32, word);
        }
        // Value bits that do not fit are dropped without a warning. Writing 0x1AB as 8-bit data at
        // byte 1 shifts by 16 and leaves 0xAB0000.
        const uint32_t field = static_cast<uint32_t>((uint64_t{value} << shift) & fieldMask);
        word = (word & ~mask) | field;
        if (ParamAccess(map, address, MEM_WRITE_32, word)) {
            screen.Warning(kWriteFault, location);
        }
        return 0;
    }

    uint32_t word = 0;
    const bool faulted = ParamAccess(map, address, MEM_READ_32, word);
    if (faulted) {
        screen.Warning(width == 16 && !bits ? kReadFault16 : kReadFault, location);
    }
    const uint32_t found = (word & mask) >> shift;
    // Expected data is cut to the command's width, but the expected value of a bits command is
    // compared whole. With a count of 3 the found value is at most 7, so an expected 9 fails.
    const uint32_t expected =
        bits || width == 32 ? value : value & static_cast<uint32_t>((uint64_t{1} << width) - 1);
    // A fault fails the verification even if the word left behind happens to match.
    const bool passed = !faulted && found == expected;
    const int digits = kDigits[row];
    if (!passed) {
        // The code is set before the failure is raised. Codes alternate data and bits for each
        // width, so a 24-bit bits command, row 1, gets the first code plus 3.
        screen.m_currentCode = kFirstVerifyCode + 2 * static_cast<uint32_t>(row) + (bits ? 1 : 0);
        // The failure text shows bits values with eight digits, while the report line below pads
        // them to the digits of the command's width.
        const int shown = bits ? 8 : digits;
        char text[96];
        std::snprintf(text, sizeof text, "   EXPECTED: 0x%0*X\n   FOUND:      0x%0*X\n", shown, expected,
                      shown, found);
        screen.ScriptVerifyFailure(text, ScriptLocation(parser, ""));
    }
    ScriptReportLine(parser, passed, "Expected 0x%0*X, Found 0x%0*X", digits, expected, digits, found);
    return passed ? 0 : 1;
}

// Loads a vector file without letting the parse disturb the current pin states. It refuses, with a
// warning and a result of 0, while behavior data is active or being recorded.
int32_t Top_ETpu_Target::DoVectorCommand(TopScriptHelper& parser) {
    if (vtt_IsBehaviorActive() || vtt_IsEBehaviorRecording()) {
        TheScreen().Warning(kVectorAfterBehavior, ScriptLocation(parser, ""));
        return 0;
    }
    File_Name path;
    path.set(parser.GetStringArg(0));
    TheSettings().ResolveProjectFile(path);
    uint32_t pins[4] = {};
    // The states are put back only if this read succeeded; otherwise the array holds nothing worth
    // restoring.
    const bool kept = vtt_ReadPinStates(pins) == 0;
    // The parser gets its own copy, so whatever it does to the array cannot alter the saved states
    // that are written back afterwards.
    uint32_t scratch[4] = {pins[0], pins[1], pins[2], pins[3]};
    m_vector->re_parse(scratch, m_scopeData.get(), path.path());
    if (kept) {
        vtt_WritePinStates(pins);
    }
    return 0;
}
