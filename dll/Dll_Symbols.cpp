// Symbols and local variables of the engine library: the value of an expression read or written as
// the watch texts show it, and the local-variable handles, the one block the engine hands the host.
//
// Handles are never trusted: the library keeps a registry of the live ones, each with the symbol
// generation of its target, so that a null, foreign, released or stale handle reads and frees nothing.

#include "dll/Dll_Engine.h"
#include "dll/Vrex_dll.h"

#include "common/Text.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/views/LocalVariables.h"
#include "engine/framework/views/StackFrame.h"
#include "engine/framework/views/Symbol_Evaluator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

constexpr int32_t kMaxLocals = VREX_DLL_LOCALS;
// Both demangling buffers take this size, because DemangleName is passed a single size that has to
// hold for the two of them.
constexpr size_t kNameSize = 512;

// The layout hosts may read: the count, then the entries.
struct Handle_Block {
    // With 8-byte pointers the compiler leaves 4 bytes of padding after the count, so the entries
    // start at offset 8. Changing the type or order of these members breaks hosts that read the
    // block directly.
    int32_t count;
    // The block holds plain pointers and does not own the symbols: releasing a handle frees the
    // block alone.
    Symbol* entries[kMaxLocals];
};

// What a handle was made for. The generation is compared on each read, since a changed one means
// that the symbol pointers in the block may no longer be valid.
struct Handle_Record {
    int32_t target;
    uint32_t generation;
};

// The map is allocated once and never deleted, so no static destructor can take it away while the
// process shuts down.
std::map<const void*, Handle_Record>& Handles() {
    static auto* handles = new std::map<const void*, Handle_Record>;
    return *handles;
}

// The target's locals of one frame of its call stack: the view's enumeration in that frame's context.
int32_t CollectFrameLocals(Top_Target& target, int32_t frame, Symbol** symbols, int32_t& count) {
    count = 0;
    Stack_Entry frames[StackFrame::MAX_FRAMES];
    // The first test bounds the index by the array and saves the walk; the second bounds it by the
    // entries really found. If Walk answers 3, frames 0 to 2 pass and 3 is refused. The caller has
    // already sent negative frames elsewhere.
    if (frame >= StackFrame::MAX_FRAMES || frame >= StackFrame::Walk(target, frames, StackFrame::MAX_FRAMES)) {
        return 1;
    }
    // The enumeration works in the target's current context, so that context is switched to the
    // wanted frame and put back afterwards. Without the restore, later evaluations would run in
    // the frame the host merely looked at.
    int32_t savedCode = -1;
    int32_t savedFrame = -1;
    target.GetContext(savedCode, savedFrame);
    target.SetContext(static_cast<int32_t>(frames[frame].codeAddress), static_cast<int32_t>(frames[frame].frame));
    CollectVisibleLocals(target, dll::Manager(), symbols, kMaxLocals, count);
    target.SetContext(savedCode, savedFrame);
    return 0;
}

// One pass of the evaluator. With both write pointers null it reads; with one of them set it
// writes that number. The found symbol and the flag are cleared first, so a failed pass cannot
// leave those of an earlier one.
int32_t Evaluation(Top_Target& target, char* expression, char* value, char* extra, int eval_a, int eval_b,
                   int eval_c, Symbol*& found, uint8_t& pointerFlag, const int32_t* writeInteger,
                   const double* writeFloat) {
    SymbolValue result;
    found = nullptr;
    pointerFlag = 0;
    return Evaluate(result, expression, nullptr, eval_a, eval_b, &found, value, VREX_DLL_TEXT_SIZE, eval_c,
                    writeInteger, writeFloat, target, dll::Manager(), nullptr, nullptr, 0, &pointerFlag, extra,
                    VREX_DLL_TEXT_SIZE);
}

} // namespace

extern "C" {

// A read is one pass straight into the host's buffers. A write takes three: a trial read into
// scratch buffers, the write itself, and a read back that gives the host the value now held. A
// failure in the first two passes skips the read back, so value_text then still holds the number
// the host sent, apart from its stripped white space.
int get_set_symbol_by_name(int target, char* expression, char* value_text, char* extra_text, int eval_a,
                           int* symbol_flag, int eval_b, int eval_c, int* result_flag, int* eval_flags, int write) {
    (void)eval_flags;
    dll::Engine_Call call;
    // The target is looked up only when the engine call tests true; otherwise t stays null and the
    // next check refuses the request.
    Top_Target* t = call ? dll::TargetOfNumber(target) : nullptr;
    if (!t || !expression || !value_text || !extra_text) {
        return 1;
    }
    if (t->vtt_IsFreeRunning(false)) {
        dll::CopyText(value_text, "UNAVAILABLE : target free-running", VREX_DLL_TEXT_SIZE);
        return 1;
    }
    char work[VREX_DLL_TEXT_SIZE];
    // The longest accepted expression has 2047 characters, which leaves room for the terminating
    // zero in the 2048-byte copy.
    if (::strnlen(expression, sizeof work) >= sizeof work) {
        return 1;
    }
    std::memcpy(work, expression, std::strlen(expression) + 1);
    Symbol* found = nullptr;
    uint8_t pointerFlag = 0;
    int32_t failed = 0;
    if (write == 1) {
        char scratch[VREX_DLL_TEXT_SIZE] = "";
        char scratchExtra[VREX_DLL_TEXT_SIZE] = "";
        failed = Evaluation(*t, work, scratch, scratchExtra, eval_a, eval_b, eval_c, found, pointerFlag, nullptr,
                            nullptr);
        if (failed == 0) {
            Text::StripWhite(value_text);
            int32_t integer = 0;
            double floating = 0.0;
            bool isDouble = false;
            // Parsing decides between integer and floating, and exactly one of the two pointers is
            // then passed on. Text that does not parse fails here, before anything is written to
            // the target.
            if (!Top_Target::ParseWatchValue(value_text, integer, floating, isDouble)) {
                failed = 1;
            } else {
                failed = Evaluation(*t, work, scratch, scratchExtra, eval_a, eval_b, eval_c, found, pointerFlag,
                                    isDouble ? nullptr : &integer, isDouble ? &floating : nullptr);
            }
        }
        if (failed == 0) {
            failed = Evaluation(*t, work, value_text, extra_text, eval_a, eval_b, eval_c, found, pointerFlag,
                                nullptr, nullptr);
        }
    } else {
        failed = Evaluation(*t, work, value_text, extra_text, eval_a, eval_b, eval_c, found, pointerFlag, nullptr,
                            nullptr);
    }
    // Evaluate takes the expression as modifiable text, so the working copy goes back to the host
    // as the passes left it, after a failure too.
    dll::CopyText(expression, work, VREX_DLL_TEXT_SIZE);
    if (result_flag) {
        *result_flag = pointerFlag ? 1 : 0;
    }
    if (symbol_flag) {
        *symbol_flag = found && found->m_isRegister ? 1 : 0;
    }
    return failed != 0 ? 1 : 0;
}

int get_symbol_by_index(void) {
    return 1;
}

int get_local_variable_handle(int target, int frame, int* count, void** handle) {
    dll::Engine_Call call;
    Top_Target* t = call ? dll::TargetOfNumber(target) : nullptr;
    if (!t || !count || !handle) {
        return 1;
    }
    // Zeroed memory makes the count 0 and the entries null, so a block whose collection fails is
    // still a valid empty one.
    auto* block = static_cast<Handle_Block*>(std::calloc(1, sizeof(Handle_Block)));
    if (!block) {
        return 1;
    }
    int32_t found = 0;
    int32_t result = 0;
    if (frame < 0) {
        if (t->vtt_IsFreeRunning(false)) {
            result = 1;
        } else {
            CollectVisibleLocals(*t, dll::Manager(), block->entries, kMaxLocals, found);
        }
    } else {
        result = CollectFrameLocals(*t, frame, block->entries, found);
    }
    int32_t kept = 0;
    // Entry tables are dropped by moving the kept symbols forward in place, which keeps their
    // order. With 5 found and tables at 1 and 3, entries 0, 2 and 4 move to 0, 1 and 2, and the
    // loop after this clears slots 3 and 4.
    for (int32_t i = 0; i < found; ++i) {
        if (block->entries[i]->m_role != SYMBOL_ROLE_ENTRY_TABLE) {
            block->entries[kept++] = block->entries[i];
        }
    }
    for (int32_t i = kept; i < found; ++i) {
        block->entries[i] = nullptr;
    }
    block->count = kept;
    // The block becomes a usable handle only through this registration; the two functions below
    // refuse an address that is not in the map.
    Handles()[block] = {t->GetTargetIndex(), t->GetSymbolGeneration()};
    *count = kept;
    *handle = block;
    return result;
}

int get_local_variable_by_index(int target, const void* handle, int index, char* name, int* flag, int* expandable) {
    dll::Engine_Call call;
    Top_Target* t = call ? dll::TargetOfNumber(target) : nullptr;
    // The handle is looked up by its address alone and is not dereferenced until the registry has
    // confirmed it.
    const auto it = Handles().find(handle);
    if (!t || !name || !flag || !expandable || it == Handles().end()) {
        return 1;
    }
    // The symbols belong to the target recorded with the handle, so its generation is the one
    // checked, not that of the target argument. The count is checked again because the host holds
    // the block and can change it.
    Top_Target* owner = dll::RealTarget(it->second.target);
    const auto* block = static_cast<const Handle_Block*>(handle);
    if (!owner || owner->GetSymbolGeneration() != it->second.generation || block->count < 0 ||
        block->count > kMaxLocals || index < 0 || index >= block->count || !block->entries[index]) {
        return 1;
    }
    const Symbol& symbol = *block->entries[index];
    const char* shown = symbol.m_name ? symbol.m_name : "";
    char scope[kNameSize];
    char rest[kNameSize];
    // A name that is mangled but cannot be demangled is shown as it stands. The scope part is not
    // used.
    if (Text::IsMangled(shown) && Text::DemangleName(shown, scope, rest, sizeof rest, true) == 0) {
        shown = rest;
    }
    dll::CopyText(name, shown, VREX_DLL_TEXT_SIZE);
    *flag = symbol.m_isRegister ? 1 : 0;
    // Typedefs are skipped first, so a typedef of a structure counts as its structure. The test is
    // a range over the kind enumeration: a kind inserted between KIND_POINTER and KIND_UNION
    // becomes expandable too.
    const SymbolType* type = SymbolType::SkipTypedefs(symbol.m_type);
    *expandable = type && type->m_kind >= KIND_POINTER && type->m_kind <= KIND_UNION ? 1 : 0;
    return 0;
}

// The generation is not compared here, so a handle gone stale after a symbol reload can still be
// released.
int release_local_variable_handle(int target, void* handle) {
    (void)target;
    dll::Engine_Call call;
    const auto it = call ? Handles().find(handle) : Handles().end();
    if (it == Handles().end()) {
        return 1;
    }
    const auto* block = static_cast<const Handle_Block*>(handle);
    if (block->count < 0 || block->count > kMaxLocals) {
        return 1;
    }
    // The record goes before the memory: an address left in the registry could match a later
    // allocation or let a second release free it again.
    Handles().erase(it);
    std::free(handle);
    return 0;
}

} // extern "C"
