#pragma once
// The call-stack view of a target: the chain of calls that led to the current execution point, walked
// afresh from the target on every request.

#include "engine/framework/run/Top_Partner.h"

class ScopeBlock;
class SymbolTable;
class Top_Target;

// One frame of the call stack.
struct Stack_Entry {
    uint32_t codeAddress = 0;
    uint32_t frame = 0;
    SymbolTable* table = nullptr;
    ScopeBlock* scope = nullptr;
};

class StackFrame : public Top_Partner {
public:
    static constexpr int32_t LINE_WIDTH = 160;
    static constexpr int32_t MAX_FRAMES = 100;

    StackFrame(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId)
        : Top_Partner(manager, targetIndex, partnerId, 0) {}

    // The frames from the current one outward while the target can walk and each code address has a
    // scope, at most maximum: their number.
    static int32_t Walk(Top_Target& target, Stack_Entry* frames, int32_t maximum);

    int32_t vtp_GetLines(const Partner_View& view, Flat_Static_File& lines, int32_t first, int32_t last) override;
    int32_t vtp_GetLineCount(const Partner_View&) override { return MAX_FRAMES; }
    int32_t vtp_GetCurrentLine(const Partner_View&) override { return 0; }
    int32_t vtp_GetLineContext(const Partner_View& view, int32_t line, Line_Context& context) override;
};
