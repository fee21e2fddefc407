#pragma once
// The emitters the higher layers build parameter-RAM accesses, index set-ups and small register
// operations with: each builds one instruction (two for the set-up-and-access forms), writes it unless
// the visitor accumulates, and returns 0, or 1 after its message. A memory access can be wrapped in a
// volatile region so that the link-time optimiser leaves it alone.

#include <cstdint>

class IntermediateNode;
class IntermediateNodeCodeGenAction;
class Symbol;

namespace codegen {

// Size codes of the accesses.
namespace size_code {
inline constexpr int32_t BITS_8 = 1;
inline constexpr int32_t BITS_16 = 2;
inline constexpr int32_t BITS_24 = 3;
inline constexpr int32_t BITS_32 = 4;
} // namespace size_code

// The diob addressing of an indexed access: through diob, then diob + 4, or diob - 4 first (any other).
namespace index_mode {
inline constexpr int32_t NO_CHANGE = 0;
inline constexpr int32_t POST_INCREMENT = 1;
inline constexpr int32_t PRE_DECREMENT = 2;
} // namespace index_mode

// diob = base + offset. base -1 reads the pointer variable (24 bits, channel-relative field) into diob
// first; a symbol makes the offset that symbol's address plus the addend, left to the linker.
struct Index_Setup {
    int32_t base = -1;
    Symbol* pointer = nullptr;
    int32_t pointerAddress = 0;
    int32_t offset = 0;
    int32_t addend = 0;
    Symbol* symbol = nullptr;
    bool claimFailed = false;
};

int32_t AccessVariable(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t sizeCode, int32_t dataRegister, Symbol* variable,
                       int32_t byteAddress, int32_t addend, bool read, bool isVolatile);
int32_t ZeroVariable(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t sizeCode, Symbol* variable, int32_t byteAddress,
                     int32_t addend, bool isVolatile);
int32_t SetIndexRegister(IntermediateNodeCodeGenAction& g, IntermediateNode* node, const Index_Setup& setup);
int32_t AccessIndexedWithSetup(IntermediateNodeCodeGenAction& g, IntermediateNode* node, const Index_Setup& setup, int32_t dataRegister,
                               int32_t sizeCode, int32_t mode, bool read, bool isVolatile);
int32_t ZeroIndexedWithSetup(IntermediateNodeCodeGenAction& g, IntermediateNode* node, const Index_Setup& setup, int32_t sizeCode,
                             bool isVolatile);
// The size from the code and the byte offset's alignment.
int32_t AccessIndexed(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t dataRegister, bool claimFailed, int32_t byteOffset,
                      int32_t sizeCode, int32_t mode, bool read, bool isVolatile);
// The size as given.
int32_t AccessIndexedSized(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t dataRegister, int32_t sizeCode, int32_t mode,
                           bool read, bool isVolatile);
int32_t ZeroIndexed(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t sizeCode, int32_t mode, bool isVolatile);

// Operation codes: 3 add, 14 add with carry, 5 and, 6 exclusive or, 7 or, 4 subtraction (register form).
int32_t LoadConstant(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t destination, int32_t value, int32_t addend,
                     Symbol* symbol, bool sampleFlags);
int32_t MoveRegister(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t destination, int32_t source, int32_t operation,
                     int32_t immediate, int32_t addend, Symbol* symbol, bool sampleFlags);
int32_t AluLinkConstant(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t destination, int32_t source, int32_t operation,
                        const char* constant, const char* className, bool sampleFlags);
int32_t AluRegisterRegister(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t destination, int32_t aSource,
                            int32_t bSource, int32_t operation, bool invertB, bool sampleFlags);
// The explicit condition (a branch-condition value) serves condition code 8.
int32_t EmitConditionalJump(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t conditionCode, bool branchWhenFalse,
                            const char* label, int32_t explicitCondition);
// Condition 1 zero, 2 negative, 3 carry; sense false is "flag set".
int32_t ConditionalMove(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t condition, bool sense, int32_t destination,
                        int32_t source);

// The class of a symbol's references: the current eTPU class (or function) for channel-frame data, the
// global class (null) otherwise.
const char* ReferenceClass(const IntermediateNodeCodeGenAction& g, const Symbol* symbol);

} // namespace codegen
