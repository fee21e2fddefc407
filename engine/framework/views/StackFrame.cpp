/*
 * Walks a target's chain of calls afresh for each request and turns it into text rows or into the
 * code address and frame of one row. Both view methods call Walk with the same limit, so row n of
 * the text and the context of line n name the same call as long as the target has not moved in
 * between. Nothing is kept between requests.
 */
#include "engine/framework/views/StackFrame.h"

#include "common/Flat_Static_File.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/views/View_Lines.h"

int32_t StackFrame::Walk(Top_Target& target, Stack_Entry* frames, int32_t maximum) {
    constexpr int32_t none = Top_Target::NO_ADDRESS;
    SymbolTableManager& symbols = target.GetSymbolTables();
    int32_t code = target.vtt_GetPC();
    int32_t frame = target.vtt_GetFramePointer();
    int32_t back = target.vtt_GetReturnAddress();
    int32_t caller = 0;
    int32_t count = 0;
    // caller starts at 0 so that the first pass is not stopped by a frame that has not been read
    // yet. A missing return address, a missing caller frame or a negative code address ends the
    // walk.
    while (back != none && caller != none && count < maximum && code >= 0) {
        Stack_Entry entry;
        if (symbols.FindScopeByAddress(static_cast<uint32_t>(code), entry.table, entry.scope) == 0 ||
            !entry.scope) {
            break;
        }
        entry.codeAddress = static_cast<uint32_t>(code);
        entry.frame = static_cast<uint32_t>(frame);
        frames[count++] = entry;
        // This needs the code address and frame of the entry just stored, so it must run before
        // both are replaced by the caller's.
        caller = target.vtt_GetFramePointerAt(static_cast<uint32_t>(code), static_cast<uint32_t>(frame));
        code = back;
        frame = caller;
        // The target answers the return address saved in a frame from the frame alone.
        uint32_t savedFrame = 0;
        uint32_t savedAddress = 0;
        back = caller == none ? none
                              : target.vtt_GetCallerFrame(static_cast<uint32_t>(frame), savedFrame, savedAddress);
    }
    return count;
}

int32_t StackFrame::vtp_GetLines(const Partner_View&, Flat_Static_File& lines, int32_t first, int32_t last) {
    using view_lines::Put;
    // Rows are opened for the requested range alone: first 3 and last 7 give 5 lines.
    lines.OpenWriteableLines(last - first + 1, LINE_WIDTH);
    Put(lines, first, last, 0, "Call stack unavailable");
    Top_Target* target = GetManager().GetTarget(GetTargetIndex());
    if (!target) {
        return 0;
    }
    Stack_Entry frames[MAX_FRAMES];
    const int32_t count = Walk(*target, frames, MAX_FRAMES);
    for (int32_t i = first; i <= last && i < count; ++i) {
        const Stack_Entry& f = frames[i];
        const Symbol* function = f.scope->m_functionSymbol;
        const char* file = f.table && f.table->GetFileName() ? f.table->GetFileName() : "";
        const uint32_t line = f.table ? f.table->AddressToNearestLine(f.codeAddress, false) : 0;
        Put(lines, first, last, i, "%s() in %s at line %d, address = 0x%x, frame = 0x%x, ",
            function && function->m_name ? function->m_name : "", file, static_cast<int32_t>(line),
            f.codeAddress, f.frame);
    }
    return 0;
}

int32_t StackFrame::vtp_GetLineContext(const Partner_View&, int32_t line, Line_Context& context) {
    context = Line_Context{};
    context.codeAddress = 0xFFFFFFFFu;
    context.frame = 0xFFFFFFFFu;
    Top_Target* target = GetManager().GetTarget(GetTargetIndex());
    if (!target || line < 0 || line >= MAX_FRAMES) {
        return 0;
    }
    Stack_Entry frames[MAX_FRAMES];
    // A line beyond the walked frames keeps the 0xFFFFFFFF markers set above.
    if (line < Walk(*target, frames, MAX_FRAMES)) {
        context.codeAddress = frames[line].codeAddress;
        context.frame = frames[line].frame;
    }
    return 0;
}
