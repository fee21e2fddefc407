#pragma once
// A function definition's prologue and epilogue (members of the visitor), the calling convention that
// both sides of a call share, and the code of the function node.

#include <cstdint>
#include <vector>

#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"

class ScopeBlock;
class Symbol;
class SymbolType;

namespace codegen {

// Where one parameter arrives.
struct Parameter_Place {
    // The parameter's symbol when laid out from the function's scope; none from its type.
    Symbol* symbol = nullptr;
    const SymbolType* type = nullptr;
    // a, sr, macl or the register the type names; -1 in memory.
    int32_t reg = -1;
    // Stack model: the value's offset in the callee's frame; scratchpad: in the callee's frame variable.
    int32_t offset = 0;
    int32_t slotSize = 0;
};

inline constexpr int32_t PARAMETER_LIMIT = 256;
inline constexpr int32_t SCRATCHPAD_MAP_SIZE = 1024;

// The layout of a function type's parameters and return value: from the scope's parameters (the
// prologue) or the type's chain (a call). returnLocation: -2 none, -1 in a, else the value's offset.
// Returns the size of the caller-built area (0 in the scratchpad models); count is the records filled.
int32_t PlaceParameters(IntermediateNodeCodeGenAction& g, const IntermediateNode* node,
                        int32_t& returnLocation, Symbol* frameVariable, const SymbolType* functionType,
                        ScopeBlock* scope, std::vector<Parameter_Place>& records, int32_t& count);

// The stack memory model: neither scratchpad option.
bool StackModel(IntermediateNodeCodeGenAction& g);

// A function's scratchpad frame variable, "_OV_SP_FUNC_%s" of a structure type of its own.
Symbol* ScratchpadFrameVariable(IntermediateNodeCodeGenAction& g, const char* functionName);
// A 4-byte unsigned 24-bit save slot in scratchpad memory, given its address and its record.
Symbol* ScratchpadSaveVariable(IntermediateNodeCodeGenAction& g, IntermediateNode* node, const char* name);

// A region: its opening line with the name (mangled with the function's name unless told not to) before,
// its closing line after.
class Code_Region {
public:
    Code_Region(IntermediateNodeCodeGenAction& g, IntermediateNode* node, const char* kind, const char* name,
                bool mangle = true, const char* closing = ".endregion %s;\n\n");
    ~Code_Region();
    Code_Region(const Code_Region&) = delete;
    Code_Region& operator=(const Code_Region&) = delete;

private:
    IntermediateNodeCodeGenAction& m_g;
    std::string m_name;
    const char* m_closing;
};

// One instruction with the field values set (a semaphore lock also sets the lock flag); added to the
// pending instruction while one accumulates. False after message 500.
bool EmitFields(IntermediateNodeCodeGenAction& g, const IntermediateNode* node, const int32_t* values,
                int32_t count);

// A call of a coherent read or write (ids 42 to 45): the two accesses back to back in their region.
void GenerateCoherentAccess(IntermediateNodeCodeGenAction& g, IntermediateNode* call);

// The latched-event tests of the condition intrinsics, by index 0..7 (the intrinsic's id less 195): the
// test's text and condition kind. Another index gives the first.
struct Latched_Test {
    const char* text;
    int32_t kind;
};
const Latched_Test& LatchedTestInfo(int32_t index);

class Function_Code : public Node_Code {
public:
    bool Generate(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        g.GeneratePrologue(node);
        return true;
    }
    bool Complete(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        g.GenerateEpilogue(node);
        return true;
    }
};

} // namespace codegen
