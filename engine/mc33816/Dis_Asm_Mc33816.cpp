/*
 * Turns one 16-bit instruction word from the target's code space into a line of assembler text
 * with a description. vda_OneOpcode fetches the two bytes through the memory map and hands the
 * word to Render, which looks up its crack row, prints the mnemonic and then walks the row's field
 * list, adding one operand per field. The tables extract the field values; the switch only decides
 * how a value is spelled. Text is built through Line, which carries the write position from one
 * addition to the next and keeps the result within the caller's buffer.
 */
#include "engine/mc33816/Dis_Asm_Mc33816.h"

#include "common/Screen.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/trace/Dis_Asm_Data.h"
#include "engine/mc33816/isa/Spd816Tables.h"

#include <cstdarg>
#include <cstdio>

namespace {

// In these name tables the position of a name is the field value it stands for, so entries cannot
// be reordered or dropped. The four invalid names fill the table up to 16, giving the values 0xC
// to 0xF a visible text.
constexpr const char* kOutputs[16] = {"hs1",         "hs2",         "hs3",         "hs4",        "hs5", "ls1",
                                      "ls2",         "ls3",         "ls4",         "ls5",        "ls6", "ls7",
                                      "invalid_0xC", "invalid_0xD", "invalid_0xE", "invalid_0xF"};
constexpr const char* kActions[4] = {"keep", "off", "on", "toggle"};
constexpr const char* kResetGroups[8] = {"sr",        "cr",    "sr_diag_halt", "all",
                                         "diag_halt", "sr_cr", "sr_halt",      "halt"};
constexpr const char* kAluModes[4] = {"al1", "al2", "al3", "al4"};
constexpr const char* kGains[4] = {"gain5.8", "gain8.7", "gain12.6", "gain19.3"};
constexpr const char* kBlocks[4] = {"sssc", "ossc", "ssoc", "osoc"};
constexpr const char* kDacModes[4] = {"null", "dac", "offset", "full"};
constexpr const char* kCounters[4] = {"c1", "c2", "c3", "c4"};
constexpr const char* kInterruptConfigs[4] = {"none", "NA", "continue", "restart"};
constexpr const char* kArConditions[16] = {"opd",   "ovs",   "uns",   "ovu",  "unu",  "sgn",
                                           "zero",  "mloss", "mover", "all1", "all0", "aritl",
                                           "arith", "carry", "conv",  "csh"};

// Appends to a fixed text, cutting at its end.
class Line {
public:
    // Terminates the buffer at once, so it holds a valid empty text even if nothing is added; a
    // buffer of size 0 is not touched.
    Line(char* text, size_t size) : m_text(text), m_size(size) {
        if (m_size != 0) {
            m_text[0] = '\0';
        }
    }
    [[gnu::format(printf, 2, 3)]] void Add(const char* format, ...) {
        // Needs room for at least one character and the terminator; this also keeps the
        // subtraction below from wrapping when the size is 0.
        if (m_used + 1 >= m_size) {
            return;
        }
        va_list args;
        va_start(args, format);
        const int written = std::vsnprintf(m_text + m_used, m_size - m_used, format, args);
        va_end(args);
        if (written > 0) {
            // vsnprintf returns the length the full text would have had, so a cut text must be
            // clamped. With size 10 and 6 used, adding " toggle" returns 7 but stores 3
            // characters; m_used becomes 9 and later additions are dropped.
            m_used += static_cast<size_t>(written) < m_size - m_used ? static_cast<size_t>(written)
                                                                     : m_size - m_used - 1;
        }
    }
    // " " and the name of the value in a table of that many names.
    template <size_t N> void Name(const char* const (&names)[N], uint32_t value) {
        // The remainder keeps the index inside the table: value 5 in a table of four names shows
        // the second one.
        Add(" %s", names[value % N]);
    }
    // The word, then the digit n + 1 for every set bit n, lowest first.
    void Digits(const char* word, uint32_t bits) {
        // Bits 0x5 with the word "start" give " start13".
        Add(" %s", word);
        for (uint32_t n = 0; n < 16; ++n) {
            if (bits >> n & 1u) {
                Add("%u", n + 1);
            }
        }
    }

private:
    char* m_text;
    size_t m_size;
    size_t m_used = 0;
};

} // namespace

bool Dis_Asm_Mc33816::Render(const Spd816TableMgr& tables, uint16_t opcode, uint32_t address, char* text,
                             size_t textSize, const char** description) {
    Line line(text, textSize);
    const Spd816OpcodeCrack* row = tables.FindCrackRow(opcode);
    if (row == nullptr) {
        line.Add("????");
        *description = "UNABLE TO CRACK OPCODE";
        return false;
    }
    line.Add("%s", row->mnemonic);
    for (int32_t field : row->fields) {
        // A zero ends the list early; a row that uses all its entries has none and ends with the
        // array.
        if (field == 0) {
            break;
        }
        const uint32_t v = tables.FieldValue(field, opcode);
        switch (field) {
        // Accepted but prints nothing; without this case the field would reach the internal error
        // below.
        case 1:
            break;
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 13:
            line.Add(" %s", g_spd816RegisterNames[v % kSpd816RegisterCodes]);
            break;
        case 10:
            line.Add(" 0x%03X", 2 * v);
            break;
        case 11:
            line.Add(" 0x%02X", v);
            break;
        case 12:
        case 53:
        case 60:
            line.Add("%s", v == 0 ? " _rst" : " rst");
            break;
        case 15:
            // With no bit set Digits would print the bare word, so zero gets a text of its own.
            if (v == 0) {
                line.Add(" none");
            } else {
                line.Digits("start", v);
            }
            break;
        case 16:
        case 17:
        case 18:
            line.Add("%s", v == 0 ? " jr1" : " jr2");
            break;
        case 19:
        case 20: {
            // Sign-extends a 5-bit word offset, -16 to 15, then doubles it to bytes relative to
            // this instruction's address. For v = 0x1E the offset is 30 - 32 = -2, so at address
            // 0x100 the line shows 0x0fc.
            const int32_t offset = static_cast<int32_t>(v & 0x1Fu) - ((v & 0x10u) ? 0x20 : 0);
            line.Add(" 0x%03x", static_cast<uint32_t>(static_cast<int32_t>(address) + 2 * offset));
            break;
        }
        case 21:
            line.Name(kArConditions, v);
            break;
        case 22:
        case 23:
        case 25:
            line.Add(" 0x%03x", v);
            break;
        case 24:
            line.Add("%s", v == 0 ? " reg" : " ir");
            break;
        case 26:
        case 27:
            line.Add("%s", v == 0 ? " _ofs" : " ofs");
            break;
        case 28:
        case 29:
        case 30:
            line.Name(kOutputs, v);
            break;
        case 31:
        case 32:
        case 33:
            line.Add("%s", v == 0 ? " low" : " high");
            break;
        case 34:
        case 35:
            line.Add(" b%u", v);
            break;
        case 36:
            // Numbers the bits from 8 upward: v = 3 prints b11.
            line.Add(" b%u", v + 8);
            break;
        case 37:
        case 38:
        case 39:
        case 54:
        case 55:
            line.Name(kActions, v);
            break;
        case 40:
            line.Name(kResetGroups, v);
            break;
        case 41:
            line.Name(kAluModes, v);
            break;
        case 42:
            line.Name(kGains, v);
            break;
        case 43:
            line.Add("%s", v == 0 ? " synch" : " asynch");
            break;
        case 44:
            line.Name(kDacModes, v);
            break;
        case 45:
            if (v == 0) {
                line.Add(" always");
            } else {
                line.Digits("row", v);
            }
            break;
        case 46:
        case 58:
            line.Add(" %u", v);
            break;
        case 47:
            line.Name(kBlocks, v);
            break;
        case 48:
        case 49:
            line.Add(" %s", tables.FindWaitRow(static_cast<int32_t>(v & 0x3Fu)).mnemonic);
            break;
        case 50:
        case 51:
            line.Add("%s", v == 0 ? " seq0" : " seq1");
            break;
        case 52:
            // Values 0 to 4 print as row1 to row5; larger ones are marked in the text instead of
            // being wrapped.
            if (v < 5) {
                line.Add(" row%u", v + 1);
            } else {
                line.Add(" INVALID_ROW_INDEX");
            }
            break;
        case 56:
            line.Name(kCounters, v);
            break;
        case 57:
            line.Name(kInterruptConfigs, v);
            break;
        case 59:
            line.Add("%s", v == 0 ? " continue" : " restart");
            break;
        // Reached when a row names a field number without a case, such as 14; a new field number
        // in the tables needs a case here too.
        default:
            TheScreen().InternalError(
                "Missing entry is sub instruction table Dis_Asm_Mc33816::vda_OneOpcode();", "");
            break;
        }
    }
    line.Add(";");
    *description = row->description;
    return true;
}

// Returns 0 with step and size set when a word was read, otherwise 1 with both left as they were.
// The texts are cleared first, so an early return does not show those of an earlier call.
int32_t Dis_Asm_Mc33816::vda_OneOpcode(Dis_Asm_Data& record) {
    record.ClearTexts();
    if (record.lineIndex != 0) {
        // Four blanks, as wide as the four-digit address, keep the columns aligned.
        record.SetText(Dis_Asm_Data::T_ADDRESS, "    ");
    } else {
        record.SetText(Dis_Asm_Data::T_ADDRESS, "%04X", record.address);
    }
    Top_Target* target = m_manager.GetTarget(m_target);
    // A free-running target is not read; a missing target object does not stop the line, since the
    // bytes come from the memory map.
    if (target != nullptr && target->vtt_IsFreeRunning(false)) {
        record.FillNotAvailable();
        return 1;
    }
    Top_Mem_Map* map = m_manager.GetMemMap(m_target);
    uint8_t bytes[2] = {};
    uint8_t faults[2] = {};
    if (map == nullptr || map->vmm_ReadImage(record.address, 2, CODE_SPACE, bytes, faults) != 0) {
        return 1;
    }
    // The byte at the lower address is the high one: 0x12, 0x34 gives 0x1234.
    const uint16_t opcode = static_cast<uint16_t>(bytes[0] * 256 + bytes[1]);
    record.SetText(Dis_Asm_Data::T_BYTES, "0x%04X", opcode);
    const char* description = "";
    Render(TheSpd816Tables(), opcode, record.address, record.Text(Dis_Asm_Data::T_TEXT),
           Dis_Asm_Data::TEXT_SIZE, &description);
    record.SetText(Dis_Asm_Data::T_SYMBOLS, "%s", description);
    record.SetText(Dis_Asm_Data::T_MODE, "modeBuf");
    record.SetText(Dis_Asm_Data::T_FORMAT, "pragmaBuf");
    record.step = 2;
    record.size = 2;
    return 0;
}
