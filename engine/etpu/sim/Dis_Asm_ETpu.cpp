/*
 * Produces the disassembly of one code address a line at a time, and finds where a branch goes. On
 * success a step of 0 means the address has a further line, to be fetched with the next lineIndex;
 * any other step is the distance to the next word. Both public calls turn away a free-running
 * target first, then use the memory map's word attributes to tell a 16-bit entry word from a
 * 32-bit opcode. Opcode text is built in the object's own buffers, which the next opcode
 * overwrites.
 */
#include "engine/etpu/sim/Dis_Asm_ETpu.h"

#include "common/Screen.h"
#include "engine/etpu/ETpuOpcode.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"

#include <cstdio>
#include <cstring>

namespace {

// The line record as the instruction text's label lookup.
class Record_Labels : public ETpuLabelLookup {
public:
    // Keeps a reference, so the record must outlive this object; vda_OneOpcode holds both for one
    // call.
    explicit Record_Labels(const Dis_Asm_Data& record) : m_record(record) {}
    bool HasLabel(uint32_t address) const override { return m_record.HasLabel(address); }
    int32_t FindLabel(uint32_t address, char* text, size_t size, bool demangle) const override {
        return m_record.FindLabel(address, text, size, demangle);
    }

private:
    const Dis_Asm_Data& m_record;
};

// NONE means the target has no memory map, FAULT that the map refused the read. Entry words show a
// FAULT as a line of text, while opcodes treat both as failure.
enum class Read_Result { OK, FAULT, NONE };

// Joins the bytes with the first one highest: 0x12, 0x34 gives 0x1234. The length may be at most
// 4, the size of the local buffers, and value is left alone on failure.
Read_Result ReadCode(Top_Mem_Map* map, uint32_t address, uint32_t length, uint32_t& value) {
    if (map == nullptr) {
        return Read_Result::NONE;
    }
    uint8_t bytes[4] = {};
    uint8_t faults[4] = {};
    if (map->vmm_ReadImage(address, length, Dis_Asm_ETpu::CODE_SPACE, bytes, faults) != 0) {
        return Read_Result::FAULT;
    }
    value = 0;
    for (uint32_t n = 0; n < length; ++n) {
        value = (value << 8) | bytes[n];
    }
    return Read_Result::OK;
}

bool IsEntryWord(Top_Mem_Map* map, uint32_t address, uint16_t& attributes) {
    attributes = 0;
    return map != nullptr && map->GetWordFlags(address, attributes) == 0 &&
           (attributes & mem_attr::ENTRY) != 0;
}

} // namespace

// The line pointers aim into this object's own arrays, so a member-wise copy would still write to
// the original's buffers. The index keeps its low seven bits: 130 becomes 2.
Dis_Asm_ETpu::Dis_Asm_ETpu(Top_Obj_Mgr& manager, int32_t targetIndex)
    : Top_Dis_Asm(manager, targetIndex & 0x7F) {
    for (int32_t n = 0; n < MAX_LINES; ++n) {
        m_lines[n][0] = '\0';
        m_linePointers[n] = m_lines[n];
    }
    m_formatName1[0] = '\0';
    m_formatName2[0] = '\0';
}

bool Dis_Asm_ETpu::IsFreeRunning() const {
    Top_Target* target = m_manager.GetTarget(m_target);
    return target != nullptr && target->vtt_IsFreeRunning(false);
}

int32_t Dis_Asm_ETpu::vda_OneOpcode(Dis_Asm_Data& record) {
    record.ClearTexts();
    const uint32_t address = record.address;
    if (record.lineIndex == 0) {
        record.SetText(Dis_Asm_Data::T_ADDRESS, "%04X", address & 0xFFFFu);
    } else {
        record.SetText(Dis_Asm_Data::T_ADDRESS, "    ");
    }
    record.size = 4;
    // Provisional, for the exits taken before the word is known; a successful read sets the step
    // again.
    record.step = record.lineIndex <= 2 ? 0 : 4;
    if (IsFreeRunning()) {
        record.FillNotAvailable();
        return 1;
    }
    Top_Mem_Map* map = m_manager.GetMemMap(m_target);
    uint16_t attributes = 0;
    if (IsEntryWord(map, address, attributes)) {
        // An entry word is two bytes, so that the last entry of a range is written too.
        record.size = 2;
        // Position within a block of 32 entry words: address 0x46 is word 35, so index 3.
        const int32_t index = static_cast<int32_t>((address >> 1) & 31);
        const bool inTable = (attributes & mem_attr::IN_ENTRY_TABLE) != 0;
        const int32_t type = inTable && (attributes & mem_attr::STANDARD_ENTRY) != 0 ? ETT_STANDARD
                             : inTable                                               ? ETT_ALTERNATE
                                                                                     : ETT_UNKNOWN;
        // An entry word has two lines, 0 and 1.
        if (record.lineIndex > 1) {
            return 1;
        }
        uint32_t word = 0;
        const Read_Result read = ReadCode(map, address, 2, word);
        if (read == Read_Result::NONE) {
            return 1;
        }
        // The fault takes one line, and its step of 2 lets a listing move on to the next entry
        // word.
        if (read == Read_Result::FAULT) {
            if (record.lineIndex != 0) {
                return 1;
            }
            record.step = 2;
            record.SetText(Dis_Asm_Data::T_BYTES, "0x----");
            record.SetText(Dis_Asm_Data::T_TEXT,
                           "BUS ERROR ON READ - ENTRY TABLE LOCATED BEYOND END OF VALID MEMORY");
            return 0;
        }
        if (record.lineIndex == 0) {
            record.SetText(Dis_Asm_Data::T_BYTES, "0x%04X", word);
            record.step = 0;
        } else {
            record.step = 2;
        }
        ETpuOpcode::DisAsmEntryWord(word, index, record.lineIndex, record.Text(Dis_Asm_Data::T_TEXT),
                                    Dis_Asm_Data::TEXT_SIZE, type);
        return 0;
    }

    uint32_t word = 0;
    if (ReadCode(map, address, 4, word) != Read_Result::OK) {
        return 1;
    }
    Record_Labels labels(record);
    const int32_t count = ETpuOpcode::DisAsm(word, m_linePointers, MAX_LINES, m_formatName1, m_formatName2,
                                             kBufferSize - 1, &labels);
    // A line must leave room for its terminator in the record's text, so a length equal to
    // TEXT_SIZE is already too long.
    for (int32_t n = 0; n < count; ++n) {
        if (std::strlen(m_lines[n]) >= Dis_Asm_Data::TEXT_SIZE) {
            TheScreen().FatalInternalError("Buffer overflow, Dis_Asm_ETpu::vda_OneOpcode()", "");
        }
    }
    // Every line of the instruction, however many it has.
    if (record.lineIndex < count) {
        record.SetText(Dis_Asm_Data::T_TEXT, "%s", m_lines[record.lineIndex]);
    }
    record.SetText(Dis_Asm_Data::T_SYMBOLS, "%s", m_formatName1);
    record.SetText(Dis_Asm_Data::T_FORMAT, "%s", m_formatName1);
    record.SetText(Dis_Asm_Data::T_BYTES, "0x%08X", word);
    record.step = record.lineIndex < count - 1 ? 0 : 4;
    return 0;
}

int32_t Dis_Asm_ETpu::vda_GetDestination(Dis_Asm_Data& record) {
    if (IsFreeRunning()) {
        record.FillNotAvailable();
        return 1;
    }
    Top_Mem_Map* map = m_manager.GetMemMap(m_target);
    uint16_t attributes = 0;
    if (IsEntryWord(map, record.address, attributes)) {
        return 0;
    }
    uint32_t word = 0;
    if (ReadCode(map, record.address, 4, word) != Read_Result::OK) {
        return 1;
    }
    ETpuOpcode op;
    op.CrackOpcode(word, false);
    // An opcode without this field has no branch destination to offer.
    if (!op.HasField(EIF_BAF_13_0)) {
        return 1;
    }
    // The field counts 32-bit words, so 0x40 is byte address 0x100.
    const uint32_t destination = op.RawValue(EIF_BAF_13_0) * 4;
    char label[kETpuMaxNameLength + 1];
    const ETpuSymbolRef* symbol = op.GetFieldSymbol(EIF_BAF_13_0);
    // The field's own symbol wins over the record's labels. If neither has a name, the destination
    // is still added, with an empty label.
    if (symbol != nullptr && !symbol->name.empty()) {
        std::snprintf(label, sizeof label, "%s", symbol->name.c_str());
    } else if (record.FindLabel(destination, label, sizeof label, false) != 0) {
        label[0] = '\0';
    }
    record.AddLabel(destination, label);
    return 0;
}
