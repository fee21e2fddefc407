#pragma once
// The operands of one ALU sub-instruction in postfix order, and their reduction to the opcode's ALU
// fields: constants folded, the A-bus and B-bus sources picked, and the remaining shape recognised
// by the pattern tables.

#include <cstddef>
#include <cstdint>

#include "toolchain/asm/Asm_Tokens.h"

class BisonHelper;
class ETpuOpcode;

// Kinds of operand tokens that no scanner token gives. The two bus markers take the codes of the
// rar and chan_base keywords.
enum Asm_Alu_Kind : int32_t {
    ASM_ALU_REDUCE = 610, // closes a parenthesised or cast group
    ASM_ALU_A_BUS = KW_RETURNADDR,
    ASM_ALU_B_BUS = KW_CHANBASE,
};

enum Asm_Alu_Message : int32_t {
    ASM_MSG_ALU_UNRESOLVED = 25952,
    ASM_MSG_DIVIDE_BY_ZERO = 52836,
    ASM_MSG_ALU_OVER_SPECIFIED = 36781,
};

struct Asm_Alu_Token {
    static constexpr size_t TEXT_SIZE = 36;
    int32_t kind = 0;
    uint32_t value = 0; // the number of a constant
    char text[TEXT_SIZE] = {};
};

class Asm_Alu_Operands {
public:
    static constexpr size_t CAPACITY = 1000;

    // Appends one token; false when the list is full (the statement then fails, nothing is written past
    // the list).
    bool Append(int32_t kind, uint32_t value, const char* text);
    bool Append(int32_t kind, const char* text) { return Append(kind, 0, text); }

    // 0 when the list reduced to nothing, 1 when tokens remain; the list is empty afterwards. Errors
    // go through the helper as positioned errors; `line` and `statement` head the trace.
    int32_t ReduceAluOperands(int32_t verbosity, BisonHelper& helper, ETpuOpcode& opcode, int32_t line,
                              const char* statement);

    // 0 with the register's A-bus value (0 when it is none, or the list is empty) for a list of at
    // most one token; 1 for a longer list.
    int32_t GetSingleRegisterSource(int32_t& absValue) const;

    void ClearAluOperands();

    size_t Size() const { return m_count; }
    bool Overflowed() const { return m_overflow; }
    const Asm_Alu_Token& operator[](size_t i) const { return m_tokens[i]; }

    // The list as the trace prints it.
    void PrintList(BisonHelper& helper) const;
    // Whether the last reduction had a field value refused (reported as an error of the statement).
    bool Refused() const { return m_refused; }

private:
    bool RemoveSubtracts();
    bool FoldOnce(BisonHelper& helper);
    void FindBuses(BisonHelper& helper, ETpuOpcode& opcode);
    void MatchTable(int32_t table, BisonHelper& helper, ETpuOpcode& opcode);
    void Erase(size_t at, size_t n);
    void Insert(size_t at, const Asm_Alu_Token& t);
    void Refuse(BisonHelper& helper, const char* text);

    Asm_Alu_Token m_tokens[CAPACITY];
    size_t m_count = 0;
    bool m_overflow = false;
    bool m_refused = false;
};

// The field values of the register table for one token kind: false when the kind names no register.
bool AsmAluRegister(int32_t kind, int32_t& absValue, int32_t& bbsValue);

// Constant folding in 24 bits, the values taken as signed: one binary operator (divideByZero tells a
// zero divisor, the result is then 0xFFFFFF), and the sum or difference of two additive terms.
uint32_t AsmAluFold(int32_t op, uint32_t c1, uint32_t c2, bool& divideByZero);
uint32_t AsmAluFoldSum(uint32_t c1, uint32_t c2, bool same);

// The trace text of a token kind that has no source text (markers, casts, the carry flag).
const char* AsmAluKindText(int32_t kind);
