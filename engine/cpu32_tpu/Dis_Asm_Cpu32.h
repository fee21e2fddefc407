#pragma once
// The disassembler of every CPU32 target: one instruction in the target's memory into one line record
// (address text, opcode words, mnemonic with operands, description, byte length). It decodes nothing
// itself: the run-time decode table's entry and the vocabulary tables say everything it prints.

#include "engine/framework/trace/Top_Dis_Asm.h"

#include <cstddef>
#include <cstdint>

class Dis_Asm_Cpu32 : public Top_Dis_Asm {
public:
    // The longest instruction: an opcode word and two operands of three words each (full-format
    // extension with a long base displacement).
    static constexpr int32_t MAX_WORDS = 7;

    Dis_Asm_Cpu32(Top_Obj_Mgr& manager, int32_t targetIndex) : Top_Dis_Asm(manager, targetIndex) {}

    int32_t vda_OneOpcode(Dis_Asm_Data& record) override;

    // The line of the instruction held in words (count of them read), as it would stand at address; the
    // part of vda_OneOpcode after the memory read.
    void FormatWords(Dis_Asm_Data& record, const uint16_t* words, int32_t count);

private:
    // The next word at the byte position, advancing it; false when that word was not read.
    bool NextWord(uint16_t& word);
    bool SecondWord(uint16_t& word) const;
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
};
