/*
 * Turns the instruction at an address into the texts and the length of one line record.
 * vda_OneOpcode resets the per-call state and reads the opcode word, Format looks that word up in
 * the decode table and corrects the result from the extension word, and FormatOperand writes the
 * source and then the destination. The operands share one byte position that moves forward as
 * words are used, so source must come before destination. Words are read on demand into a small
 * buffer, and the final position gives the instruction's length.
 */
#include "engine/cpu32_tpu/Dis_Asm_Cpu32.h"

#include "engine/cpu32_tpu/Cpu32_Tables.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

namespace in = cpu32_instr;
namespace su = cpu32_sub;
namespace sz = cpu32_size;
namespace oc = cpu32_class;

constexpr int32_t SUPERVISOR_PROGRAM = 6;
// An operand whose words lie past what could be read.
constexpr const char* kUnread = "[**BAD**]";

// Takes the bits high to low, both included, down to bit 0: Bits(0x7000, 14, 12) is 7. The group
// must be narrower than 32 bits, as the shift that makes the mask would otherwise be undefined.
uint32_t Bits(uint32_t value, int high, int low) {
    return (value >> low) & ((1u << (high - low + 1)) - 1);
}

} // namespace

// Fills the buffer in order up to the wanted word, so a word already read is not read again. After
// one failed read m_readFailed makes later requests fail at once. The test of at against m_address
// stops an instruction from running over the top of the address space to 0.
bool Dis_Asm_Cpu32::Fetch(int32_t index) {
    while (m_wordCount <= index) {
        const uint32_t at = m_address + 2u * static_cast<uint32_t>(m_wordCount);
        if (m_readFailed || m_wordCount >= MAX_WORDS || m_memory == nullptr || at < m_address) {
            return false;
        }
        uint8_t bytes[2] = {};
        uint8_t faults[2] = {};
        // A word counts as read only if neither of its bytes has a fault.
        if (m_memory->vmm_ReadImage(at, 2, SUPERVISOR_PROGRAM, bytes, faults) != 0 || faults[0] ||
            faults[1]) {
            m_readFailed = true;
            return false;
        }
        // The high byte comes first in memory: 4E 71 becomes 0x4E71.
        m_words[m_wordCount++] = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    }
    return true;
}

// On failure the position stays where it was, so the length does not take in a word that could not
// be read.
bool Dis_Asm_Cpu32::NextWord(uint16_t& word) {
    const int32_t index = m_position / 2;
    if (!Fetch(index)) {
        return false;
    }
    word = m_words[index];
    m_position += 2;
    return true;
}

// Looks at the extension word without moving m_position, since Format steps over that word once
// and several operand classes may read it again.
bool Dis_Asm_Cpu32::SecondWord(uint16_t& word) {
    if (!Fetch(1)) {
        return false;
    }
    word = m_words[1];
    return true;
}

// Writes an indexed operand from its extension word. Bit 8 tells the two forms apart: clear means
// an 8-bit displacement in the word itself, set means optional displacement words behind it and
// parts that can be left out.
void Dis_Asm_Cpu32::FormatExtension(char* text, size_t size) {
    uint16_t extension = 0;
    if (!NextWord(extension)) {
        std::snprintf(text, size, "%s", kUnread);
        return;
    }
    const char* indexLetter = (extension & 0x8000) ? "A" : "D";
    const uint32_t indexNumber = Bits(extension, 14, 12);
    const char* indexSize = (extension & 0x0800) ? ".L" : ".W";
    // The two scale bits give 1, 2, 4 or 8.
    const uint32_t scale = 1u << Bits(extension, 10, 9);
    char base[8];
    if (m_class == oc::PC_INDIRECT_EXTENSION) {
        std::snprintf(base, sizeof base, ",PC");
    } else {
        std::snprintf(base, sizeof base, ",A%u", m_register & 7);
    }
    if ((extension & 0x0100) == 0) {
        const int32_t displacement = static_cast<int8_t>(extension & 0xFF);
        if (displacement < 0) {
            std::snprintf(text, size, "(%d%s,%s%u%s*%u)", displacement, base, indexLetter, indexNumber,
                          indexSize, scale);
        } else {
            std::snprintf(text, size, "($%02X%s,%s%u%s*%u)", static_cast<uint32_t>(displacement), base,
                          indexLetter, indexNumber, indexSize, scale);
        }
        return;
    }
    const bool baseSuppressed = (extension & 0x0080) != 0;
    const bool indexSuppressed = (extension & 0x0040) != 0;
    char displacement[16];
    // The size code 2 means one displacement word and 3 means two; 0 and 1 take no word and print
    // as $0.
    const uint32_t baseSize = Bits(extension, 5, 4);
    uint16_t high = 0;
    uint16_t low = 0;
    if (baseSize < 2) {
        std::snprintf(displacement, sizeof displacement, "$0");
    } else if (baseSize == 2) {
        if (!NextWord(high)) {
            std::snprintf(text, size, "%s", kUnread);
            return;
        }
        std::snprintf(displacement, sizeof displacement, "$%04X", high);
    } else {
        if (!NextWord(high) || !NextWord(low)) {
            std::snprintf(text, size, "%s", kUnread);
            return;
        }
        std::snprintf(displacement, sizeof displacement, "$%08X", (static_cast<uint32_t>(high) << 16) | low);
    }
    char index[24] = "";
    if (!indexSuppressed) {
        std::snprintf(index, sizeof index, ",%s%u%s*%u", indexLetter, indexNumber, indexSize, scale);
    }
    // The base and index strings bring their own leading comma, so a suppressed part leaves no
    // gap: ($1234,A0,D1.W*2) becomes ($1234,D1.W*2) without the base.
    std::snprintf(text, size, "(%s%s%s)", displacement, baseSuppressed ? "" : base, index);
}

// Writes the operand of m_class over the class name that Format has already put into text. A case
// that returns without writing therefore shows that name, and a case that breaks out of the switch
// for want of a word ends at the bottom with the unread mark.
void Dis_Asm_Cpu32::FormatOperand(char* text, size_t size, bool isSource) {
    const uint32_t reg = m_register;
    uint16_t word = 0;
    uint16_t low = 0;
    switch (m_class) {
    case oc::NONE:
    case oc::INVALID:
        text[0] = '\0';
        return;
    case oc::REG_DX:
        std::snprintf(text, size, "D%u", reg);
        return;
    case oc::REG_AX:
        std::snprintf(text, size, "A%u", reg);
        return;
    case oc::AX_INDIRECT:
        std::snprintf(text, size, "(A%u)", reg);
        return;
    case oc::AX_INDIRECT_POST_INC:
        std::snprintf(text, size, "(A%u)+", reg);
        return;
    case oc::AX_INDIRECT_PRE_DEC:
        std::snprintf(text, size, "-(A%u)", reg);
        return;
    case oc::AX_INDIRECT_DATA16:
    case oc::PERIPHERAL:
        if (!NextWord(word)) {
            break;
        }
        // The sign chooses the form: 0xFFFC prints as (-4,A0) and 0x0004 as ($0004,A0).
        if (static_cast<int16_t>(word) < 0) {
            std::snprintf(text, size, "(%d,A%u)", static_cast<int16_t>(word), reg);
        } else {
            std::snprintf(text, size, "($%04X,A%u)", word, reg);
        }
        return;
    case oc::AX_INDIRECT_EXTENSION:
    case oc::PC_INDIRECT_EXTENSION:
        FormatExtension(text, size);
        return;
    case oc::ABSOLUTE_SHORT:
        if (!NextWord(word)) {
            break;
        }
        if (static_cast<int16_t>(word) < 0) {
            std::snprintf(text, size, "(%d).W", static_cast<int16_t>(word));
        } else {
            std::snprintf(text, size, "($%04X).W", word);
        }
        return;
    case oc::ABSOLUTE_LONG:
        if (!NextWord(word) || !NextWord(low)) {
            break;
        }
        std::snprintf(text, size, "($%08X).L", (static_cast<uint32_t>(word) << 16) | low);
        return;
    case oc::IMMEDIATE:
    case oc::IMMEDIATE_EFF_ADDRESS:
        // A byte immediate still takes a whole word, of which the low byte is shown.
        if (m_size == sz::U8 || m_size == sz::U16) {
            if (!NextWord(word)) {
                break;
            }
            if (m_size == sz::U8) {
                std::snprintf(text, size, "#$%02X", word & 0xFFu);
            } else {
                std::snprintf(text, size, "#$%04X", word);
            }
        } else if (m_size == sz::U32) {
            if (!NextWord(word) || !NextWord(low)) {
                break;
            }
            std::snprintf(text, size, "#$%08X", (static_cast<uint32_t>(word) << 16) | low);
        } else {
            std::snprintf(text, size, "#[**BAD**]");
        }
        return;
    case oc::PC_INDIRECT_DATA16:
        if (!NextWord(word)) {
            break;
        }
        std::snprintf(text, size, "($%04X,PC)", word);
        return;
    case oc::DISPLACEMENT: {
        // The distance from the opcode's address, at full width: its sign chooses the form.
        int64_t distance = 0;
        if (m_size == sz::U8) {
            // The short displacement sits in the opcode's low byte and counts from the word after
            // the opcode. Adding 2 makes it count from the opcode itself: 0xFE is -2 and prints as
            // *+$00, a branch to itself.
            distance = static_cast<int8_t>(m_words[0] & 0xFF) + 2;
            if (distance < 0) {
                std::snprintf(text, size, "*%d", static_cast<int32_t>(distance));
            } else {
                std::snprintf(text, size, "*+$%02X", static_cast<uint32_t>(distance));
            }
        } else if (m_size == sz::U16) {
            if (!NextWord(word)) {
                break;
            }
            // Same base as the short form: 0xFFFC is -4 and prints as *-2.
            distance = static_cast<int16_t>(word) + 2;
            if (distance < 0) {
                std::snprintf(text, size, "*%d", static_cast<int32_t>(distance));
            } else {
                std::snprintf(text, size, "*+$%04X", static_cast<uint32_t>(distance));
            }
        } else if (m_size == sz::U32) {
            if (!NextWord(word) || !NextWord(low)) {
                break;
            }
            std::snprintf(text, size, "*+$%08X", ((static_cast<uint32_t>(word) << 16) | low) + 2u);
        } else {
            std::snprintf(text, size, "#[**BAD**]");
        }
        return;
    }
    case oc::BIT_IMMEDIATE:
        if (!NextWord(word)) {
            break;
        }
        std::snprintf(text, size, "#$%X", word & 0xFFu);
        return;
    case oc::QUICK_11_9: {
        // A count of 8 does not fit into three bits and is coded as 0.
        const uint32_t quick = Bits(m_words[0], 11, 9);
        std::snprintf(text, size, "#$%02X", quick == 0 ? 8u : quick);
        return;
    }
    case oc::QUICK_7_0: {
        const int32_t quick = static_cast<int8_t>(m_words[0] & 0xFF);
        if (quick <= 0) {
            std::snprintf(text, size, "#%d", quick);
        } else {
            std::snprintf(text, size, "#$%02X", static_cast<uint32_t>(quick));
        }
        return;
    }
    case oc::IMMEDIATE_3_0:
        std::snprintf(text, size, "#%u", Bits(m_words[0], 3, 0));
        return;
    case oc::IMMEDIATE_2_0:
        std::snprintf(text, size, "#%u", Bits(m_words[0], 2, 0));
        return;
    case oc::ONE:
        text[0] = '\0';
        // The count of one is not printed. Dropping the source class also makes Format put a space
        // instead of a comma before the destination.
        if (isSource) {
            m_source = oc::NONE;
        }
        return;
    case oc::MULTIPLE: {
        if (!SecondWord(word)) {
            break;
        }
        static constexpr const char* kNames[16] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7",
                                                   "a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"};
        // With a predecrement destination the mask runs the other way: 0x0003 means d0/d1 normally
        // but a7/a6 here. An empty mask writes nothing and leaves the class name.
        const bool reversed = m_destination == oc::AX_INDIRECT_PRE_DEC;
        size_t used = 0;
        for (int bit = 0; bit < 16; ++bit) {
            if ((word >> bit) & 1) {
                const char* name = kNames[reversed ? 15 - bit : bit];
                const int n = std::snprintf(text + used, size - used, "%s%s", used ? "/" : "", name);
                // snprintf returns the length it wanted, so the sum is held below size; otherwise
                // size - used could wrap to a huge number.
                used = std::min(size - 1, used + static_cast<size_t>(n));
            }
        }
        return;
    }
    case oc::REG_CTRL: {
        if (m_size != sz::U32) {
            return;
        }
        if (!SecondWord(word)) {
            break;
        }
        const uint32_t control = word & 0xFFF;
        std::snprintf(text, size, "%s",
                      control == 0x000   ? "SFC"
                      : control == 0x001 ? "DFC"
                      : control == 0x800 ? "USP"
                      : control == 0x801 ? "VBR"
                                         : "[BAD]");
        return;
    }
    case oc::DOUBLE_DX_V1:
        if (!SecondWord(word)) {
            break;
        }
        // The pair prints as bits 2 to 0, then bits 14 to 12: 0x1002 is D2:D1. Equal numbers mean
        // a single register.
        if (Bits(word, 14, 12) == Bits(word, 2, 0)) {
            std::snprintf(text, size, "D%u", Bits(word, 14, 12));
        } else {
            std::snprintf(text, size, "D%u:D%u", Bits(word, 2, 0), Bits(word, 14, 12));
        }
        return;
    case oc::DOUBLE_DX_V2:
        if (!SecondWord(word)) {
            break;
        }
        std::snprintf(text, size, "D%u:D%u", Bits(m_words[0], 2, 0), Bits(word, 2, 0));
        return;
    case oc::SINGLE_RX:
        if (!SecondWord(word)) {
            break;
        }
        std::snprintf(text, size, "%s%u", (word & 0x8000) ? "A" : "D", Bits(word, 14, 12));
        return;
    default:
        // UNKNOWN, USP, CCR and SR keep their class name.
        return;
    }
    std::snprintf(text, size, "%s", kUnread);
}

// Decodes m_words[0], which must have been read already, and fills in the record. The table entry
// gives a first answer; where several instructions share an opcode word, the extension word
// settles sub-instruction, size and operands before any text is made.
void Dis_Asm_Cpu32::Format(Dis_Asm_Data& record) {
    const Cpu32RunTimeEntry& entry = Cpu32Decode(m_words[0]);
    m_instruction = entry.instruction;
    m_sub = entry.sub;
    m_size = entry.size;
    m_source = entry.source;
    m_destination = entry.destination;
    uint32_t sourceRegister = entry.sourceRegister;
    uint32_t destinationRegister = entry.destinationRegister;
    m_position = 2;

    uint16_t extension = 0;
    // Only the instructions with an extension word are adjusted by it.
    const bool haveExtension = entry.extensionWord && SecondWord(extension);
    // Bits 11 and 10 of the extension word; the instructions below give them different meanings,
    // such as signed and 64-bit for DIV.
    const bool s = (extension & 0x0800) != 0;
    const bool z = (extension & 0x0400) != 0;
    if (haveExtension) {
        if (m_instruction == in::DIV && m_sub == su::NONE) {
            if (z) {
                m_sub = s ? su::S64_32_32R_32Q : su::U64_32_32R_32Q;
            } else if (Bits(extension, 14, 12) == Bits(extension, 2, 0)) {
                m_sub = s ? su::S32_32_0R_32Q : su::U32_32_0R_32Q;
            } else {
                m_sub = s ? su::S32_32_32R_32Q : su::U32_32_32R_32Q;
            }
        } else if (m_instruction == in::MUL && m_sub == su::NONE) {
            m_sub = s ? su::SIGNEDX : su::UNSIGNEDX;
            // Without the 64-bit flag the product goes to one register, named in bits 14 to 12;
            // with it the destination class from the table stays.
            if (!z) {
                m_destination = oc::REG_DX;
                destinationRegister = Bits(extension, 14, 12);
            }
        } else if (m_instruction == in::MOVES) {
            if (s) {
                m_source = oc::SINGLE_RX;
            } else {
                m_destination = oc::SINGLE_RX;
            }
        } else if (m_instruction == in::TBL) {
            destinationRegister = Bits(extension, 14, 12);
            const uint32_t width = Bits(extension, 7, 6);
            if (width < 3) {
                m_size = width == 0 ? sz::U8 : width == 1 ? sz::U16 : sz::U32;
            }
            // The form depends on bits 11, 10 and 8. Bit 9 is masked out, so the slots holding -1
            // are not reached: 0x0900 gives index 9 and form 28. The numbers are row numbers of
            // the sub-instruction table and must follow it if its rows move.
            const uint32_t v = (extension >> 8) & 0xD;
            constexpr int32_t kForms[16] = {34, 30, -1, -1, 35, 31, -1, -1, 32, 28, -1, -1, 33, 29, -1, -1};
            if (kForms[v] >= 0) {
                m_sub = kForms[v];
            }
        } else if (m_instruction == in::CHK2 && !s) {
            m_instruction = in::CMP2;
        }
    }
    // Done before the operands are written, so that their first NextWord fetches the word behind
    // the extension word.
    if (entry.extensionWord) {
        m_position += 2;
    }

    const Cpu32InstructionRow& instruction = g_cpu32InstructionTable[static_cast<size_t>(m_instruction)];
    const Cpu32SubInstructionRow& sub = g_cpu32SubInstructionTable[static_cast<size_t>(m_sub)];
    char mnemonic[32];
    std::snprintf(mnemonic, sizeof mnemonic, "%s%s%s", instruction.mnemonic, sub.suffix,
                  instruction.noSizeSuffix ? "" : g_cpu32SizeTable[static_cast<size_t>(m_size)].suffix);

    char source[64] = "";
    char destination[64] = "";
    if (m_source != oc::NONE) {
        m_class = static_cast<uint32_t>(m_source);
        m_register = sourceRegister;
        // The class name goes in first as the text for classes that FormatOperand leaves alone.
        std::snprintf(source, sizeof source, "%s", g_cpu32OperandClassTable[m_class].name);
        FormatOperand(source, sizeof source, true);
    }
    if (m_destination != oc::NONE) {
        m_class = static_cast<uint32_t>(m_destination);
        m_register = destinationRegister;
        std::snprintf(destination, sizeof destination, "%s", g_cpu32OperandClassTable[m_class].name);
        FormatOperand(destination, sizeof destination, false);
    }
    // Chosen after both operands are written, because writing the source may have cleared
    // m_source.
    const char* separator = m_source != oc::NONE && m_destination != oc::NONE ? "," : " ";
    record.SetText(Dis_Asm_Data::T_TEXT, "%s %s%s%s", mnemonic, source, separator, destination);

    // Room for a space and four hex digits per word, plus the closing zero.
    char bytes[MAX_WORDS * 5 + 1] = "";
    size_t used = 0;
    // Both limits are needed: words used may exceed words read when memory ends early, and
    // SecondWord may have read a word that no position covers.
    for (int32_t i = 0; i < m_position / 2 && i < m_wordCount; ++i) {
        used += static_cast<size_t>(
            std::snprintf(bytes + used, sizeof bytes - used, "%s%04X", i == 0 ? "" : " ", m_words[i]));
    }
    record.SetText(Dis_Asm_Data::T_BYTES, "%s", bytes);
    if (sub.description[0] != '\0') {
        record.SetText(Dis_Asm_Data::T_SYMBOLS, "%s %s", instruction.description, sub.description);
    } else {
        record.SetText(Dis_Asm_Data::T_SYMBOLS, "%s", instruction.description);
    }
    // An instruction cut short by the end of readable memory is as long as what was read.
    const int32_t length = std::min(m_position, m_wordCount * 2);
    record.step = length;
    record.size = length;
}

// Returns 0 with a full record, or 1 when there is no target, it is running, or the opcode cannot
// be read. The address text and a length of 2 are set before those tests, so a caller can step on
// to the next word even after a failure.
int32_t Dis_Asm_Cpu32::vda_OneOpcode(Dis_Asm_Data& record) {
    const uint32_t address = record.address;
    if (address <= 0xFFFF) {
        record.SetText(Dis_Asm_Data::T_ADDRESS, "%04X", address);
    } else {
        record.SetText(Dis_Asm_Data::T_ADDRESS, "%04X:%04X", address >> 16, address & 0xFFFF);
    }
    record.step = 2;
    record.size = 2;
    Top_Target* target = m_manager.GetTarget(m_target);
    if (target == nullptr) {
        return 1;
    }
    if (target->vtt_IsFreeRunning(false)) {
        record.FillNotAvailable();
        return 1;
    }
    m_memory = &target->GetMemMap();
    m_address = address;
    // The buffer state belongs to one call; words left from the previous address would otherwise
    // be taken for this instruction's.
    m_wordCount = 0;
    m_readFailed = false;
    std::fill(std::begin(m_words), std::end(m_words), uint16_t{0});
    if (!Fetch(0)) {
        m_memory = nullptr;
        return 1;
    }
    Format(record);
    // The pointer belongs to the target's memory map and is dropped here, so it is not held beyond
    // the call.
    m_memory = nullptr;
    return 0;
}
