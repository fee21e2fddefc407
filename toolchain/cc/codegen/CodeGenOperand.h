#pragma once
// One entry of the code generator's operand stack: where the value of an expression is and what it
// is. Every push starts from a cleared operand and sets what says where the value is.

#include <cstdint>

class IntermediateNode;
class Symbol;
class SymbolType;

struct CodeGenOperand {
    int32_t reg = -1;
    uint8_t inRegister = 0;
    uint8_t isRegisterVariable = 0;
    uint8_t needsAddress = 0;
    uint8_t isConstant = 0;
    uint8_t constantLoaded = 0;
    int32_t constant = 0;
    uint8_t isCondition = 0;
    uint8_t conditionSense = 0;
    int32_t conditionCode = 0;
    int32_t conditionAux = 0;
    uint8_t branched = 0;
    uint8_t inMemory = 0;
    uint8_t isStructMember = 0;
    uint8_t isArrayElement = 0;
    int32_t address = 0;
    int32_t offset = 0;
    // 1 global, 2 engine-relative, 3 channel frame, 4 stack frame, 5 a value in a register, 6 a
    // register variable; 0 for an operand that is no variable.
    int32_t memoryClass = 0;
    int32_t bytePosition = -1;
    int32_t bitOffset = 0;
    int32_t bitPositionReg = -1;
    uint8_t postIncrement = 0;
    uint8_t preDecrement = 0;
    uint8_t isChannelField = 0;
    const void* channelField = nullptr;
    uint8_t isCcField = 0;
    const void* ccField = nullptr;
    int32_t rawType = 32;
    IntermediateNode* node = nullptr;
    Symbol* symbol = nullptr;
    SymbolType* type = nullptr;

    void Clear() { *this = CodeGenOperand{}; }
    bool IsCleared() const;
};
