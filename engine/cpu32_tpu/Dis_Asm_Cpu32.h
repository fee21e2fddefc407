#pragma once
// The disassembler of every CPU32 target: one instruction in the target's memory into one line record
// (address text, opcode words, mnemonic with operands, description, byte length). It decodes nothing
// itself: the run-time decode table's entry and the vocabulary tables say everything it prints.

#include "engine/framework/trace/Top_Dis_Asm.h"

#include <cstddef>
#include <cstdint>

class Top_Mem_Map;

class Dis_Asm_Cpu32 : public Top_Dis_Asm {
public:
    // The longest instruction: an opcode word and two operands of three words each (full-format
    // extension with a long base displacement).
    static constexpr int32_t MAX_WORDS = 7;

    Dis_Asm_Cpu32(Top_Obj_Mgr& manager, int32_t targetIndex) : Top_Dis_Asm(manager, targetIndex) {}

    int32_t vda_OneOpcode(Dis_Asm_Data& record) override;

private:
    // Words are read as the instruction needs them, so that nothing past its end is read: a short
    // instruction at the end of readable memory shows whole. False when the word could not be read.
    bool Fetch(int32_t index);
    // The next word at the byte position, advancing it; false when that word could not be read.
    bool NextWord(uint16_t& word);
    bool SecondWord(uint16_t& word);
    void Format(Dis_Asm_Data& record);
    void FormatOperand(char* text, size_t size, bool isSource);
    void FormatExtension(char* text, size_t size);

    int32_t m_instruction = 0;
    int32_t m_sub = 0;
    int32_t m_size = 0;
    int32_t m_source = 0;
    int32_t m_destination = 0;
    uint32_t m_class = 0;
    uint32_t m_register = 0;
    int32_t m_position = 0;
    int32_t m_wordCount = 0;
    uint16_t m_words[MAX_WORDS] = {};
    // The memory being read and where, during one call.
    Top_Mem_Map* m_memory = nullptr;
    uint32_t m_address = 0;
    bool m_readFailed = false;
};
