// The local-variable view's lines and the enumeration of the variables it shows, which the engine
// library's local-variable list shares.

#include "common/Flat_Static_File.h"
#include "common/Target_Type.h"
#include "common/Text.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/views/LocalVariables.h"
#include "engine/framework/views/StackFrame.h"
#include "engine/framework/views/Symbol_Evaluator.h"
#include "engine/framework/views/View_Lines.h"

#include <cstdio>
#include <cstring>

namespace {

// Negative on purpose: the function number is only used when it is zero or more, so a context that
// keeps this value skips every lookup by number.
constexpr int32_t kNoFunction = -5;
constexpr int32_t kFunctionSymbolRoom = 512;
// Both the padding and the cut width of the name field, so values line up at column 40 even when a
// name is longer.
constexpr int32_t kNameColumn = 40;
constexpr int32_t kConstantTextCut = 215;
constexpr size_t kNameSize = 512;

bool IsEtpuType(int32_t type) {
    return type == target_type::ETPU_SIM || type == target_type::ETPU_TB;
}

// Answers an empty string for a missing scope, function symbol or name, so the result can go
// straight into a %s format.
const char* FunctionName(const ScopeBlock* scope) {
    const Symbol* function = scope ? scope->m_functionSymbol : nullptr;
    return function && function->m_name ? function->m_name : "";
}

const char* FileOf(const SymbolTable* table) {
    return table && table->GetFileName() ? table->GetFileName() : "";
}

// The symbols of the first two lists are skipped when they are entry tables, untyped or labels.
bool Listed(const Symbol* symbol) {
    return symbol->m_role != SYMBOL_ROLE_ENTRY_TABLE && symbol->m_type && symbol->m_type->m_kind != KIND_LABEL;
}

// The symbols of the nested scopes are taken when they have a type or a constant value.
bool ListedNested(const Symbol* symbol) {
    return symbol->m_type || (symbol->m_isConstant && symbol->m_constantValue);
}

// The context the view shows.
struct Context {
    int32_t type = 0;
    int32_t code = Top_Target::NO_ADDRESS;
    uint32_t frame = 0;
    // Stays kNoFunction except on ETPU targets, where FindContext asks the target for it.
    int32_t function = kNoFunction;
    int32_t space = 6;
    // True when the chosen frame is the target's live one. Register variables can only be read
    // then.
    bool sameFrame = false;
    // Filled by the address lookup alone and used for the file name in the heading; it can be null
    // even when a scope was found.
    SymbolTable* table = nullptr;
    ScopeBlock* scope = nullptr;
};

// IDLE arises only for ETPU targets with no function running; NO_SCOPE means neither the address
// nor the function number led to a scope.
enum class Found { SCOPE, IDLE, NO_SCOPE };

// Steps 2 to 5 of the view with the chosen code address and frame: the context, or why there is none.
Found FindContext(Top_Target& target, Top_Obj_Mgr& manager, int32_t code, int32_t frame, Context& c) {
    c.type = manager.GetTargetFamily(target.GetTargetIndex());
    c.code = code;
    c.frame = static_cast<uint32_t>(frame);
    // Compared before the ETPU branch, which replaces the frame with the live one and therefore
    // sets the flag itself.
    c.sameFrame = target.vtt_GetFramePointer() == frame;
    if (IsEtpuType(c.type)) {
        if (target.vtt_IsIdle()) {
            return Found::IDLE;
        }
        c.space = 5;
        c.frame = static_cast<uint32_t>(target.vtt_GetFramePointer());
        c.function = target.vtt_GetFunctionNumber();
        c.sameFrame = true;
    }
    SymbolTableManager& symbols = target.GetSymbolTables();
    // A negative code address would turn into a huge unsigned one, so the lookup is skipped and
    // the scope stays null unless the function number supplies it.
    if (c.code >= 0) {
        symbols.FindScopeByAddress(static_cast<uint32_t>(c.code), c.table, c.scope);
    }
    ScopeBlock* byFunction = nullptr;
    // The scope found by function number wins over the one found by address; when this lookup
    // fails, the address result is kept.
    if (c.function >= 0 && symbols.FindScopeByFunctionNum(c.function, byFunction) && byFunction) {
        c.scope = byFunction;
    }
    return c.scope ? Found::SCOPE : Found::NO_SCOPE;
}

// The selected context, else the current one.
void CurrentContext(Top_Target& target, int32_t& code, int32_t& frame) {
    target.GetContext(code, frame);
    // If either half is missing, both are taken live, so an address is never paired with a frame
    // from another context.
    if (code == -1 || frame == -1) {
        code = target.vtt_GetPC();
        frame = target.vtt_GetFramePointer();
    }
}

// "scope::name" for a mangled name that splits, else the name.
void ShownName(const char* name, char* out, size_t size) {
    char scope[kNameSize];
    char rest[kNameSize];
    // DemangleName answers 0 on success. Both buffers have the same size, so the one size passed
    // covers them both.
    if (Text::IsMangled(name) && Text::DemangleName(name, scope, rest, sizeof scope, true) == 0) {
        // Cut where the buffer ends, as the lines cut the names.
        size_t at = 0;
        for (const char* part : {static_cast<const char*>(scope), "::", static_cast<const char*>(rest)}) {
            // One byte is kept for the terminator. With size 8, "Abc" and "Defg" give "Abc::De",
            // seven characters and the zero; once full, the remaining parts add nothing. The size
            // must be at least 1.
            for (; *part && at + 1 < size; ++part) {
                out[at++] = *part;
            }
        }
        out[at] = '\0';
    } else {
        std::snprintf(out, size, "%s", name ? name : "");
    }
}

// Walks the lists of the view in their order; visit (symbol, nested, isStatic) answers false to stop.
template <class Visit>
bool ForEachVisible(SymbolTableManager& symbols, const Context& c, Visit visit) {
    // Only ETPU contexts carry a function number, so this list comes up only there, for mangled
    // function names, ahead of the scope's own lists. At most 512 symbols are taken.
    if (Text::IsMangled(FunctionName(c.scope)) && c.function >= 0) {
        Symbol* frameSymbols[kFunctionSymbolRoom];
        Symbol* functionSymbol = nullptr;
        ScopeBlock* block = nullptr;
        int32_t count = 0;
        symbols.FindSymbolsByFunctionNum(c.function, frameSymbols, functionSymbol, block, count,
                                         kFunctionSymbolRoom);
        for (int32_t i = 0; i < count; ++i) {
            if (Listed(frameSymbols[i]) && !visit(frameSymbols[i], false, false)) {
                return false;
            }
        }
    }
    for (Symbol* list : {c.scope->m_parameters, c.scope->m_locals}) {
        for (Symbol* s = list; s; s = s->m_next) {
            if (Listed(s) && !visit(s, false, false)) {
                return false;
            }
        }
    }
    // Statics are flagged for the visitor because their location is already complete and must not
    // get a frame's storage base added.
    for (Symbol* s = c.scope->m_statics; s; s = s->m_next) {
        if (Listed(s) && !visit(s, false, true)) {
            return false;
        }
    }
    if (c.code < 0) {
        return true;
    }
    // Goes one level deeper per turn along the blocks found for the code address, so outer
    // variables come before inner ones. These symbols are passed on unfiltered, including untyped
    // ones, which each visitor has to handle itself.
    for (ScopeBlock* nested = c.scope->FindChildByAddress(static_cast<uint32_t>(c.code)); nested;
         nested = nested->FindChildByAddress(static_cast<uint32_t>(c.code))) {
        for (Symbol* s = nested->m_locals; s; s = s->m_next) {
            if (!visit(s, true, false)) {
                return false;
            }
        }
        for (Symbol* s = nested->m_statics; s; s = s->m_next) {
            if (!visit(s, true, true)) {
                return false;
            }
        }
    }
    return true;
}

// An untyped symbol of a nested scope: its name and its constant's text at column 40.
void UntypedLine(Flat_Static_File& lines, int32_t first, int32_t last, int32_t j, const Symbol& symbol) {
    // This text remains when the symbol has no constant, when the constant is of another kind, or
    // when its string can't be fetched.
    char value[kConstantTextCut + 1] = "= Invalid";
    const SymbolValue* constant = symbol.m_isConstant ? symbol.m_constantValue.get() : nullptr;
    if (constant && constant->m_kind == KIND_STRING) {
        const char* text = nullptr;
        if (constant->GetString(text) == 0) {
            std::snprintf(value, sizeof value, "%s", text ? text : "");
        }
    } else if (constant && constant->m_kind == KIND_UINT32) {
        // Decimal, a tab, then hexadecimal: 26 becomes "26", tab, "0x1a".
        std::snprintf(value, sizeof value, "%u\t0x%x", constant->m_word, constant->m_word);
    }
    view_lines::Put(lines, first, last, j, "%-*.*s%s", kNameColumn, kNameColumn, symbol.m_name ? symbol.m_name : "",
                    value);
}

} // namespace

// The text lives in the object and the next call overwrites it, so a caller that needs it longer
// must copy it.
const char* LocalVariables::vtp_GetTitle(const Partner_View& view) {
    std::snprintf(m_title, sizeof m_title, "Local Variable Window - %s",
                  (view.flags & FLAG_LOCKED) ? "Locked" : "Automatic Tracking");
    return m_title;
}

// Looks up the scope of the saved address again and then walks the present call stack for it. Once
// the locked function has returned, no entry matches and the lock counts as invalid.
bool LocalVariables::IsLockedContextValid(const Partner_View& view) {
    Top_Target* target = GetManager().GetTarget(GetTargetIndex());
    if (!(view.flags & FLAG_LOCKED) || !target) {
        return false;
    }
    SymbolTable* table = nullptr;
    ScopeBlock* locked = nullptr;
    // Here 0 means that nothing was found, unlike DemangleName, where 0 is success.
    if (target->GetSymbolTables().FindScopeByAddress(view.lockedAddress, table, locked) == 0 || !locked) {
        return false;
    }
    Stack_Entry frames[StackFrame::MAX_FRAMES];
    const int32_t count = StackFrame::Walk(*target, frames, StackFrame::MAX_FRAMES);
    for (int32_t i = 0; i < count; ++i) {
        // The scope alone isn't enough: a recursive function is on the stack several times with
        // the same scope, and only the frame tells the calls apart.
        if (frames[i].scope == locked && frames[i].frame == view.lockedFrame) {
            return true;
        }
    }
    return false;
}

// Question 0 asks whether the view matches the running context: a tracking view always does, a
// held or locked one only while the live frame pointer equals its saved frame. Question 1 asks
// whether a lock has gone stale. Other questions get false.
bool LocalVariables::vtp_IsViewInScope(const Partner_View& view, int32_t question) {
    Top_Target* target = GetManager().GetTarget(GetTargetIndex());
    switch (question) {
    case 0:
        if (!(view.flags & (FLAG_HELD | FLAG_LOCKED))) {
            return true;
        }
        // All ones marks a view without a saved frame, which must not match a frame pointer of -1.
        return target && view.lockedFrame != 0xFFFFFFFFu &&
               static_cast<uint32_t>(target->vtt_GetFramePointer()) == view.lockedFrame;
    case 1:
        return (view.flags & FLAG_LOCKED) && !IsLockedContextValid(view);
    default:
        return false;
    }
}

int32_t LocalVariables::vtp_GetLines(const Partner_View& view, Flat_Static_File& lines, int32_t first,
                                     int32_t last) {
    using view_lines::Put;
    // Done before the first exit, so each early return leaves opened lines behind. The range
    // includes both ends: 10 to 29 opens 20 lines.
    lines.OpenWriteableLines(last - first + 1, LINE_WIDTH);
    Top_Target* target = GetManager().GetTarget(GetTargetIndex());
    if (!target) {
        return 0;
    }
    if (target->vtt_IsFreeRunning(false)) {
        Put(lines, first, last, 0, "Unavailable: target is free-running and preemtive update is disabled");
        return 0;
    }

    int32_t code = 0;
    int32_t frame = 0;
    CurrentContext(*target, code, frame);
    const bool locked = (view.flags & FLAG_LOCKED) != 0;
    bool lockValid = false;
    const char* lockedName = "unknown function";
    if (locked) {
        SymbolTable* table = nullptr;
        ScopeBlock* scope = nullptr;
        // The name is looked up even if the lock turns out invalid, because the heading then still
        // names the function that was locked.
        if (target->GetSymbolTables().FindScopeByAddress(view.lockedAddress, table, scope) != 0 && scope) {
            lockedName = FunctionName(scope);
        }
        lockValid = IsLockedContextValid(view);
        // The saved context replaces the current one only when the lock holds and both halves are
        // set; otherwise the view falls back to the current function.
        if (lockValid && view.lockedAddress != 0xFFFFFFFFu && view.lockedFrame != 0xFFFFFFFFu) {
            code = static_cast<int32_t>(view.lockedAddress);
            frame = static_cast<int32_t>(view.lockedFrame);
        }
    }

    Context c;
    switch (FindContext(*target, GetManager(), code, frame, c)) {
    case Found::IDLE:
        Put(lines, first, last, 0, "No context found: no ETPU function active");
        return 0;
    case Found::NO_SCOPE:
        Put(lines, first, last, 0, "No context found at address 0x%x.", static_cast<uint32_t>(c.code));
        return 0;
    case Found::SCOPE:
        break;
    }

    // Counts lines from the top of the view, not from first, so lines above the requested range
    // still have to be counted.
    int32_t j = 0;
    const char* function = FunctionName(c.scope);
    // Tested before the lock, so an ETPU view gets this heading even when locked.
    if (IsEtpuType(c.type)) {
        char scope[kNameSize];
        char rest[kNameSize];
        if (Text::IsMangled(function) && Text::DemangleName(function, scope, rest, sizeof scope, true) == 0) {
            Put(lines, first, last, j++, "ETPU class thread/method %s::%s [CFSR = 0x%x]", scope, rest,
                static_cast<uint32_t>(c.function));
        } else {
            Put(lines, first, last, j++, "ETPU function %s [CFSR = 0x%x]", function,
                static_cast<uint32_t>(c.function));
        }
    } else if (locked && lockValid) {
        Put(lines, first, last, j++, "Locked context %s() [0x%x] in %s", lockedName, view.lockedFrame,
            FileOf(c.table));
    } else {
        const uint32_t at = static_cast<uint32_t>(c.code);
        // The end address is exclusive: for a scope from 0x100 to 0x120, 0x11F is inside and 0x120
        // is not. Outside the range only the headings are written, since the variables would not
        // belong to the code being run.
        const bool inRange = c.scope->m_startAddr <= at && at < c.scope->m_endAddr;
        const char* invalid = inRange ? "" : ", scope invalid";
        if (locked) {
            Put(lines, first, last, j++, "Locked context %s() [0x%x] invalid", lockedName, view.lockedFrame);
            Put(lines, first, last, j++, "Displaying current function %s() in %s%s", function, FileOf(c.table),
                invalid);
        } else {
            Put(lines, first, last, j++, "Function %s() in %s%s", function, FileOf(c.table), invalid);
        }
        if (!inRange) {
            return 0;
        }
    }

    // Bits 4 to 7 hold the depth plus one and bits 8 to 15 the expansion count. Flags 0xA32 give
    // depth 2 and expansion 10; a zero depth field gives -1.
    const int32_t targetDepth = static_cast<int32_t>((view.flags >> 4) & 0xFu) - 1;
    const int32_t expansion = static_cast<int32_t>((view.flags >> 8) & 0xFFu);
    ForEachVisible(target->GetSymbolTables(), c, [&](Symbol* symbol, bool nested, bool isStatic) {
        // Ends the walk once the requested lines are passed, which saves reading target memory for
        // variables nobody sees.
        if (j > last) {
            return false;
        }
        char name[kNameSize];
        if (nested) {
            std::snprintf(name, sizeof name, "%s", symbol->m_name ? symbol->m_name : "");
            // Handled here because the formatter below needs a type. Symbols from the outer lists
            // always have one, as Listed drops the untyped.
            if (!symbol->m_type) {
                UntypedLine(lines, first, last, j++, *symbol);
                return true;
            }
        } else {
            ShownName(symbol->m_name, name, sizeof name);
        }
        // Registers hold the values of the live frame, so for a caller's frame they would show
        // another function's data.
        if (symbol->m_isRegister && !c.sameFrame) {
            Put(lines, first, last, j++, "%-*.*s= UNAVAILABLE", kNameColumn, kNameColumn, name);
            return true;
        }
        uint32_t address = static_cast<uint32_t>(symbol->m_location);
        // Listed removes entry tables from the outer lists, so this case can only come from a
        // nested block.
        const int32_t space = symbol->m_role == SYMBOL_ROLE_ENTRY_TABLE ? 6 : c.space;
        if (!symbol->m_isRegister) {
            // The sum is unsigned and wraps, so negative offsets work: -8 on a base of 0x2000
            // gives 0x1FF8. A register's location is passed on unchanged.
            address += isStatic ? 0 : StorageBase(*target, c.type, *symbol, c.scope, c.frame, space);
        }
        // Passing lines selects window mode, and the null write arguments make it a pure read. The
        // formatter advances j itself, as one structure or array can take several lines.
        output_symbol_data(&lines, nullptr, 0, 0, j, first, last, name, symbol, symbol->m_type, address,
                           symbol->m_isRegister ? 1 : 0, -1, 0, 0, targetDepth, expansion,
                           target->GetTranslator(), 0, nullptr, target->GetMemMap(), *target, space, nullptr,
                           nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr);
        return true;
    });
    return 0;
}

// Uses the same walk as the window, which keeps the order equal, but ignores view locks. The array
// must have room for maximum entries. An idle target or a missing scope gives 0 with an empty
// list.
int32_t CollectVisibleLocals(Top_Target& target, Top_Obj_Mgr& manager, Symbol** symbols, int32_t maximum,
                             int32_t& count) {
    count = 0;
    if (target.vtt_IsFreeRunning(false)) {
        return 1;
    }
    int32_t code = 0;
    int32_t frame = 0;
    CurrentContext(target, code, frame);
    Context c;
    if (FindContext(target, manager, code, frame, c) != Found::SCOPE) {
        return 0;
    }
    bool full = false;
    ForEachVisible(target.GetSymbolTables(), c, [&](Symbol* symbol, bool nested, bool) {
        if (nested && !ListedNested(symbol)) {
            return true;
        }
        // Reached only when maximum is zero or less, because filling the last entry below already
        // stops the walk.
        if (count >= maximum) {
            full = true;
            return false;
        }
        symbols[count++] = symbol;
        // Filling the array exactly counts as reaching the maximum: with maximum 3, the third
        // symbol ends the walk and the result is 1, whether or not a fourth exists.
        full = count == maximum;
        return !full;
    });
    return full ? 1 : 0;
}
