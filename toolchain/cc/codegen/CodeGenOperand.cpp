/*
 * Compares each field with its default, which is -1 for reg, bytePosition and bitPositionReg, 32
 * for rawType and zero or null elsewhere, so a field added to the operand needs its test here too.
 */
#include "toolchain/cc/codegen/CodeGenOperand.h"

bool CodeGenOperand::IsCleared() const {
    return reg == -1 && !inRegister && !isRegisterVariable && !needsAddress && !isConstant &&
           !constantLoaded && constant == 0 && !isCondition && !conditionSense && conditionCode == 0 &&
           conditionAux == 0 && !branched && !inMemory && !isStructMember && !isArrayElement &&
           address == 0 && offset == 0 && memoryClass == 0 && bytePosition == -1 && bitOffset == 0 &&
           bitPositionReg == -1 && !postIncrement && !preDecrement && !isChannelField && !channelField &&
           !isCcField && !ccField && rawType == 32 && !node && !symbol && !type;
}
