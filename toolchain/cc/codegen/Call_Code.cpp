// Calls: intrinsics as inline instructions or directives, thread calls as jumps, function and fragment
// calls with their register saves, argument placement, new frame and returned value.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/codegen/Access_Services.h"
#include "toolchain/cc/codegen/Code_Register_Allocator.h"
#include "toolchain/cc/codegen/Expression_Code.h"
#include "toolchain/cc/codegen/Function_Code.h"
#include "toolchain/cc/codegen/Memory_Access.h"
#include "toolchain/cc/codegen/Memory_Emitters.h"
#include "toolchain/cc/codegen/Operand_Code.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/frontend/Cc_Debug_Directives.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/ParseHelper.h"

using G = IntermediateNodeCodeGenAction;

namespace codegen {

namespace {

// Turns one call node into code. GenerateCall builds a fresh Call_Generator and picks the path
// from the node's rawType: an intrinsic, a jump to a thread, or the full sequence for functions
// and fragments. That sequence saves live registers, sizes the new frame, evaluates and places the
// arguments, moves the frame base, branches, pushes the returned value as an operand and restores
// what was saved. The steps share the generator's save list and new frame offset with the action's
// frameOffset and register claims, so their order matters: each register freed by a save is
// claimed again by its restore.
constexpr const char* kNoStack =
    "global threads cannot access the stack, and thus cannot include code that requires the stack";

const char* NameOf(const Symbol* s) {
    return s && s->m_name ? s->m_name : "";
}

// These ids leave a condition operand for their caller to read instead of emitting an instruction.
// Intrinsic and its refusal path share the test, so both push an operand for the same ids.
bool IsConditionIntrinsic(int32_t id) {
    return (id >= 195 && id <= 203) || id == 213 || id == 214;
}

// Bytes of an argument: an array or function goes as its address.
int32_t ArgumentSize(const CodeGenOperand& o) {
    if (o.rawType == RT_ARRAY || o.rawType == RT_BIT_ARRAY || o.rawType == RT_POINTER ||
        o.rawType == RT_FUNCTION_PTR)
        return 3;
    return DatumSize(o);
}

// Byte position of a datum within its 4-byte slot, chosen so that it ends on the slot's last byte:
// a 1-byte value sits at 3, a 2-byte value at 2, a 3-byte value at 1. Other sizes start at 0.
int32_t InSlot(int32_t size) {
    return size == 1 ? 3 : size == 2 ? 2 : size == 3 ? 1 : 0;
}

// One saved caller register. The variable is set for a save in scratchpad and null for one on the
// stack frame, where the entry's index in the list gives its slot.
struct Volatile_Save {
    int32_t reg;
    Symbol* variable;
};

// Builds a branch into the current instruction and writes it out, except inside an atomic region,
// where the instruction stays open so that more can be packed into it. Returns false once a
// builder failure has been reported.
bool Branch(G& g, const IntermediateNode* node, int32_t condition, int32_t when, int32_t jump,
            const char* label) {
    if (BuildBranch(g.instruction, condition, when, jump, true, label, g.Texts(), g.atomicAccumulate != 0) !=
        0) {
        g.ReportBuilderFailure(node);
        return false;
    }
    if (!g.atomicAccumulate)
        g.WriteInstruction();
    return true;
}

// The index set-up of a frame address: from b when the caller holds a frame, else from the stack base.
Index_Setup FrameSetup(G& g, Symbol* stackBase, int32_t offset) {
    Index_Setup setup;
    setup.offset = offset;
    // A caller without its own frame has no base in b, so the address starts from the value stored
    // in the stack base variable. With no such variable the function falls back to b.
    if (g.needsStackFrame || !stackBase) {
        setup.base = reg::B;
    } else {
        setup.base = -1;
        setup.pointer = stackBase;
        setup.pointerAddress = stackBase->m_location;
    }
    return setup;
}

// Formats with a single %d may pass 0 for b, since printf ignores surplus arguments.
std::string Numbered(const char* format, int32_t a, int32_t b) {
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<int>(a), static_cast<int>(b));
    return text;
}

std::string Named(const char* format, const char* name, int32_t n) {
    char text[G::LABEL_SIZE];
    std::snprintf(text, sizeof text, format, name, static_cast<int>(n));
    return text;
}

class Call_Generator {
public:
    // One generator serves one call, so a call nested in an argument keeps its own save list, call
    // number and frame offset.
    Call_Generator(G& g, IntermediateNode* call) : m_g(g), m_call(call), m_stack(StackModel(g)) {}
    void Intrinsic();
    void Function();

private:
    bool SaveVolatile(int32_t r, int32_t& saved, bool& indexSet, bool& indexClaimed, Symbol* stackBase);
    void Argument(int32_t index, const Parameter_Place& place, Symbol* calleeFrame, bool& diobAtSlot,
                  Symbol* stackBase, std::vector<int32_t>& argumentRegisters);

    G& m_g;
    IntermediateNode* m_call;
    bool m_stack;
    int32_t m_callNumber = 0;
    // Offset of the callee's frame from the caller's frame base. It stays 0 in the scratchpad
    // model, and is also 0 on the stack when nothing lies below the new frame.
    int32_t m_newFrame = 0;
    std::vector<Volatile_Save> m_saves;
};

void Call_Generator::Intrinsic() {
    G& g = m_g;
    IntermediateNode* call = m_call;
    const int32_t id = call->rawType;
    // A row whose first field is -1 counts as no row, so it skips the support and target checks
    // below. A first field of 0 instead marks a function that is refused with an error.
    const LibraryHelper::Code_Row* row = g.Library().CodeRow(id);
    if (row && row->fields[0] == -1)
        row = nullptr;
    // A refused test still leaves the value its caller reads.
    auto refused = [&]() {
        if (!IsConditionIntrinsic(id))
            return;
        CodeGenOperand& o = g.Push(call);
        o.isConstant = 1;
        o.rawType = RT_BOOL;
        o.node = call;
    };
    if (row) {
        if (row->fields[0] == 0) {
            g.Report(920, call, CC_SEV_ERROR, "this library function '%s' not supported yet",
                     g.Library().Name(id));
            refused();
            return;
        }
        if ((row->targetMask & g.Helper().settings.targetCode) == 0) {
            g.Report(920, call, CC_SEV_ERROR,
                     "this library function '%s' not supported on the compile target", g.Library().Name(id));
            refused();
            return;
        }
    }
    switch (id) {
    case 35:
    case 36:
    case 38:
    case 39:
        return;
    case 37: {
        g.Out().Write("\n.optBoundary;\n");
        {
            // The region lives in its own block so that it closes before the second .optBoundary
            // is written. The forced nop gives it an instruction to hold.
            Code_Region atomic(g, call, "atomic",
                               Numbered("__ATOMIC_REGION_%d", g.atomicRegionCounter++, 0).c_str(), true,
                               ".endregion %s;\n");
            const int32_t nop[] = {EIV_NOP_FORCE};
            EmitFields(g, call, nop, 1);
        }
        g.Out().Write(".optBoundary;\n\n");
        return;
    }
    case 40:
        // Regions don't nest in the output; an inner begin only raises a count that its matching
        // end lowers. For begin, begin, end, end the count goes 0, 1, 0, and the last end emits
        // the instruction.
        if (g.atomicAccumulate) {
            g.Report(540, call, CC_SEV_WARNING,
                     "_AtomicBegin() found within another atomic region (nested atomic regions)");
            ++g.atomicNesting;
            return;
        }
        g.atomicBlockDepth = 0;
        g.atomicNesting = 0;
        g.atomicAccumulate = 1;
        g.MangleLocalLabel(Numbered("__ATOMIC_REGION_%d", g.atomicRegionCounter++, 0).c_str(),
                           g.atomicRegionName, call);
        g.Out().Printf("\n.region atomic, %s;\n", g.atomicRegionName.c_str());
        // Clears the shared instruction so that the region starts from an empty one, into which
        // the following code is packed.
        g.instruction.Reset();
        return;
    case 41:
        if (!g.atomicAccumulate) {
            g.Report(540, call, CC_SEV_ERROR, "_AtomicEnd() found without a matching _AtomicBegin()");
            return;
        }
        if (g.atomicNesting > 0) {
            --g.atomicNesting;
            return;
        }
        // The end must sit at the same block depth as the begin, where the depth was set to 0.
        // Nested begins and ends were already dealt with above, so this checks only the outermost
        // end.
        if (g.atomicBlockDepth != 0) {
            g.Report(541, call, CC_SEV_ERROR,
                     "_AtomicEnd() is not within the matching scope of the _AtomicBegin()");
            return;
        }
        g.EmitAccumulated(call);
        g.Out().Printf(".endregion %s;\n\n", g.atomicRegionName.c_str());
        return;
    case 46:
        g.Out().Write("\n.optBoundary;\n\n");
        return;
    case 47:
        g.Out().Write("\n.optDisStart;\n\n");
        return;
    case 48:
        g.Out().Write("\n.optDisEnd;\n\n");
        return;
    case 49: {
        // The count comes from the first argument's value, or from the call node itself when it
        // has no children.
        const IntermediateNode* count = call->FirstChild();
        g.Out().Printf("\n.loopIterationsWCTL %d;\n\n", static_cast<int>(count ? count->value : call->value));
        return;
    }
    default:
        break;
    }
    if (id >= 67 && id <= 116) {
        GenerateAluIntrinsic(g, call);
        // Ids 100 to 115 are followed by a one-instruction loop: the label is placed directly
        // before a branch that returns to it while the MAC is busy. Code after the intrinsic
        // therefore runs only once the unit has finished. Id 116 gets no such wait.
        if (id >= 100 && id <= 115) {
            std::string wait;
            g.MangleLocalLabel(Numbered("__MAC_INTRINSIC_WAIT_%d", g.labelCounter++, 0).c_str(), wait, call);
            g.DefineLabel(wait.c_str());
            Branch(g, call, EIV_BCC_MAC_BUSY, EIV_BCF_TRUE, EIV_JC_GOTO, wait.c_str());
        }
        return;
    }
    if (IsConditionIntrinsic(id)) {
        CodeGenOperand& o = g.Push(call);
        o.isCondition = 1;
        // The condition holds when the tested flag is true; code that uses the operand picks the
        // branch.
        o.conditionSense = 1;
        o.rawType = RT_BOOL;
        o.node = call;
        // Ids 195 to 202 map onto the eight rows of the latched test table, so 195 gives kind 9
        // and 202 gives kind 16. Ids 203, 213 and 214 take the other path.
        if (id <= 202) {
            o.conditionCode = LatchedTestInfo(id - 195).kind;
        } else {
            // The row's own branch condition, which no fixed kind names.
            o.conditionCode = 8;
            int32_t condition = 0;
            // Fields end at the first 0. If several lie in the branch condition range the last one
            // wins, and with no row or no match the condition stays 0.
            for (int32_t i = 0; row && i < LibraryHelper::FIELD_COUNT && row->fields[i] != 0; ++i)
                if (row->fields[i] >= EIV_BCC_FIRST && row->fields[i] <= EIV_BCC_FALSE)
                    condition = row->fields[i];
            o.conditionAux = condition;
        }
        return;
    }
    if (!row)
        return;
    int32_t fields[LibraryHelper::FIELD_COUNT];
    int32_t count = 0;
    // Copies the row's fields up to its 0 terminator, so an empty list emits nothing.
    for (int32_t i = 0; i < LibraryHelper::FIELD_COUNT && row->fields[i] != 0; ++i)
        fields[count++] = row->fields[i];
    if (count > 0)
        EmitFields(g, call, fields, count);
}

// Stores one live register and frees it, so that argument code can use it until the restore.
// Returns false when the index register can't be had, which ends the caller's save loop. The index
// flags belong to the caller, so the set-up is done once for a whole run of saves.
bool Call_Generator::SaveVolatile(int32_t r, int32_t& saved, bool& indexSet, bool& indexClaimed,
                                  Symbol* stackBase) {
    G& g = m_g;
    Code_Region region(g, m_call, "saveVolRegister",
                       Named("__VOLR_%s_REGION_%d", RegisterName(r), g.volatileSaveCounter).c_str(), true,
                       ".endregion %s;\n\n");
    if (!m_stack) {
        char name[G::LABEL_SIZE];
        // The name combines register, function and save counter, so saves of different registers
        // in one call get separate variables.
        std::snprintf(name, sizeof name, "_OV_SP_VOL_REG_%s_%s_%d", RegisterName(r), NameOf(g.functionSymbol),
                      static_cast<int>(g.volatileSaveCounter));
        Symbol* variable = ScratchpadSaveVariable(g, m_call, name);
        const int32_t s = RequestStoreRegister(g, m_call, r);
        if (s >= 0)
            AccessVariable(g, m_call, size_code::BITS_24, s, variable, variable->m_location, 0, false, false);
        if (s >= 0 && s != r)
            g.Registers().Free(s);
        m_saves.push_back({r, variable});
        g.Registers().Free(r);
        saved += 4;
        return true;
    }
    if (!indexClaimed) {
        indexClaimed = true;
        if (RequestIndexRegister(g, m_call) != reg::DIOB) {
            g.Report(2, m_call, CC_SEV_ERROR, "%s", "invalid index register encountered");
            return false;
        }
    }
    if (!indexSet) {
        indexSet = true;
        // Only the first save computes the address; later ones rely on the post-increment to reach
        // the next word. The extra 1 puts the 24-bit value in bytes 1 to 3 of its word: with
        // frameOffset 8, the first save goes to 9 and the second to 13.
        SetIndexRegister(g, m_call, FrameSetup(g, stackBase, g.frameOffset + saved + 1));
    }
    const int32_t s = RequestStoreRegister(g, m_call, r);
    if (s >= 0)
        AccessIndexed(g, m_call, s == reg::DIOB ? reg::DIOB : reg::P, false, 1, size_code::BITS_24,
                      index_mode::POST_INCREMENT, false, false);
    if (s >= 0 && s != r)
        g.Registers().Free(s);
    m_saves.push_back({r, nullptr});
    g.Registers().Free(r);
    saved += 4;
    return true;
}

void Call_Generator::Argument(int32_t index, const Parameter_Place& place, Symbol* calleeFrame,
                              bool& diobAtSlot, Symbol* stackBase, std::vector<int32_t>& argumentRegisters) {
    G& g = m_g;
    IntermediateNode* call = m_call;
    // Clearing the marks here lets usedDiob tell below whether evaluating this argument touched
    // diob.
    if (auto* allocator = dynamic_cast<Code_Register_Allocator*>(&g.Registers()))
        allocator->ClearUsedMarks();
    // Evaluation may leave more than one operand. The count taken here lets the end of the method
    // pop exactly those it added.
    const int32_t before = g.operandCount;
    {
        Code_Region region(g, call, "processArgument",
                           Numbered("__PROC_ARG_%d_REGION_%d", index, m_callNumber).c_str());
        g.VisitChild(call, index);
    }
    if (g.Skipping() || g.operandCount <= before)
        return;
    CodeGenOperand& value = g.Top();
    const int32_t size = ArgumentSize(value);
    const bool memory = place.reg < 0;
    auto usedDiob = [&] {
        auto* allocator = dynamic_cast<Code_Register_Allocator*>(&g.Registers());
        return allocator && allocator->EverUsed(reg::DIOB);
    };
    // Anything over 3 bytes is copied from memory to memory and never passes through the register
    // placement below.
    if (size > 3) {
        // A block copy into the slot; it leaves diob elsewhere.
        CodeGenOperand slot;
        slot.node = call;
        slot.inMemory = 1;
        slot.type = value.type;
        slot.rawType = value.rawType;
        if (m_stack) {
            slot.memoryClass = 4;
            slot.offset = m_newFrame + place.offset;
        } else {
            slot.memoryClass = g.Helper().settings.engineScratchpad ? 2 : 1;
            slot.symbol = calleeFrame;
            slot.offset = place.offset;
        }
        g.Access().CopyMemory(g, call, value, slot);
        diobAtSlot = false;
        // The value's register (a 32-bit value in p, or the address of a structure) is done with.
        if (!value.isRegisterVariable && value.reg >= 0 &&
            !FindRegisterVariableInScope(g.currentScope, value.reg))
            g.Registers().Free(value.reg);
        g.Pop(g.operandCount - before);
        return;
    }
    // The operand's register is read only after this call, which brings the value into a register
    // if it was elsewhere.
    ReadValue(g, value, call);
    const int32_t from = value.reg;
    // Gives back the value's register unless it belongs to a variable or is the register the
    // argument has to stay in.
    auto freeValue = [&](int32_t kept) {
        if (!value.isRegisterVariable && from >= 0 && from != kept)
            g.Registers().Free(from);
    };
    if (!memory) {
        {
            Code_Region region(g, call, "placeArgumentInReg",
                               Numbered("__ARG_%d_IN_REG_REGION_%d", index, m_callNumber).c_str());
            MoveRegister(g, call, place.reg, from, alu::ADD, 0, 0, nullptr, false);
        }
        freeValue(place.reg);
        // The claim keeps the evaluation of later arguments away from this register. Function
        // releases it after the frame base is set.
        g.Registers().Claim(place.reg);
        argumentRegisters.push_back(place.reg);
    } else if (!m_stack) {
        Code_Region region(g, call, "placeArgumentInSP",
                           Numbered("__ARG_%d_IN_SP_REGION_%d", index, m_callNumber).c_str());
        const int32_t at = calleeFrame->m_location + place.offset;
        if (size <= 2) {
            // Narrow values must pass through p, so p is requested unless the value is already
            // there, and only a p requested here is freed.
            const bool claimed = from != reg::P && RequestRegisterP(g, call) >= 0;
            g.EmitMove(call, size == 1 ? reg::P_31_24 : reg::P_15_0, from);
            // A single byte is stored on its own from the top byte of p. A 2-byte value goes out
            // as the low half of a 24-bit store that starts one byte earlier: for a value at byte
            // 2, the store covers bytes 1 to 3.
            if (size == 1)
                AccessVariable(g, call, size_code::BITS_8, reg::P, calleeFrame, at, place.offset, false,
                               false);
            else
                AccessVariable(g, call, size_code::BITS_24, reg::P, calleeFrame, at - 1, place.offset - 1,
                               false, false);
            if (claimed)
                g.Registers().Free(reg::P);
        } else {
            const int32_t s = RequestStoreRegister(g, call, from);
            if (s >= 0)
                AccessVariable(g, call, size_code::BITS_24, s, calleeFrame, at, place.offset, false, false);
            if (s >= 0 && s != from)
                g.Registers().Free(s);
        }
        freeValue(-1);
    } else {
        Code_Region region(g, call, "placeArgumentOnSF",
                           Numbered("__ARG_%d_ON_SF_REGION_%d", index, m_callNumber).c_str());
        bool ready = true;
        // The previous store's post-increment leaves diob at the next slot, so it is set again
        // only when it isn't there or when evaluating this argument used it.
        if (!diobAtSlot || usedDiob()) {
            ready = RequestIndexRegister(g, call) == reg::DIOB;
            if (ready)
                ready =
                    SetIndexRegister(g, call, FrameSetup(g, stackBase, g.frameOffset + InSlot(size))) == 0;
            else
                g.Report(2, call, CC_SEV_ERROR, "%s", "invalid index register encountered");
            diobAtSlot = ready;
        }
        const int32_t s = ready ? RequestStoreRegister(g, call, from) : -1;
        if (s >= 0)
            AccessIndexed(g, call, s == reg::DIOB ? reg::DIOB : reg::P, false, InSlot(size), size,
                          index_mode::POST_INCREMENT, false, false);
        if (s >= 0 && s != from)
            g.Registers().Free(s);
        freeValue(-1);
    }
    // Moving past the slot makes a call nested in a later argument build its saves and frame above
    // this value. Function puts frameOffset back after the branch.
    if (memory)
        g.frameOffset += place.slotSize;
    g.Pop(g.operandCount - before);
}

void Call_Generator::Function() {
    G& g = m_g;
    IntermediateNode* call = m_call;
    const bool fragment = call->rawType == RT_ETPU_FRAGMENT;
    const char* callee = NameOf(call->symbol);
    Symbol* stackBase = nullptr;
    // 1.
    if (m_stack && !g.needsStackFrame) {
        // The callee needs a stack but the caller has no frame in b, so addresses must come from
        // the stack base variable. Without one the call can't be generated.
        stackBase = FindStackBase(g);
        if (!stackBase) {
            g.Report(550, call, CC_SEV_ERROR, "%s", kNoStack);
            return;
        }
    }
    const int32_t frameBefore = g.frameOffset;
    // 2. The caller's live registers a call may change.
    int32_t saved = 0;
    bool indexSet = false;
    bool indexClaimed = false;
    std::vector<int32_t> namedHeld;
    if (!fragment) {
        // The order matters for the restore, which runs backwards: p is saved first and so comes
        // back last, which leaves it free to carry the values of the others.
        for (const int32_t r : {reg::P, reg::A, reg::SR, reg::B, reg::MACH, reg::MACL}) {
            if (!g.Registers().InUse(r))
                continue;
            const Symbol* holder = FindRegisterVariableInScope(g.currentScope, r);
            // Registers bound to a named register or a variable of storage class 3 are not saved,
            // so a change the callee makes to them remains visible. They are claimed again after
            // the arguments are released.
            if (holder && (holder->m_isNamedRegister || holder->m_storageClass == 3)) {
                namedHeld.push_back(r);
                continue;
            }
            // Here b is the caller's frame base, not an ordinary value; it is saved separately
            // below, after the other registers.
            if (r == reg::B && m_stack && g.needsStackFrame)
                continue;
            if (!SaveVolatile(r, saved, indexSet, indexClaimed, stackBase))
                break;
        }
    }
    // 3. The caller's frame base, below the callee's frame.
    bool savedB = false;
    // With nothing in the caller's frame and nothing saved, the callee starts at the same base, so
    // b doesn't change and needs no save.
    if (m_stack && g.needsStackFrame && !fragment && g.frameOffset + saved > 0) {
        Code_Region region(g, call, "saveStackFrame",
                           Numbered("__SF_REGION_%d", g.stackFrameCounter, 0).c_str());
        bool ready = true;
        if (!indexClaimed) {
            indexClaimed = true;
            ready = RequestIndexRegister(g, call) == reg::DIOB;
        }
        if (ready && !indexSet) {
            indexSet = true;
            SetIndexRegister(g, call, FrameSetup(g, stackBase, g.frameOffset + saved + 1));
        }
        const int32_t s = ready ? RequestStoreRegister(g, call, reg::B) : -1;
        if (s >= 0)
            AccessIndexed(g, call, s == reg::DIOB ? reg::DIOB : reg::P, false, 1, size_code::BITS_24,
                          index_mode::POST_INCREMENT, false, false);
        if (s >= 0 && s != reg::B)
            g.Registers().Free(s);
        savedB = true;
        // With frameOffset 8 and p and a live, they are stored from 9 and 13, b from 17, and saved
        // reaches 12. The callee's frame then starts at 20, with the word holding b directly below
        // it.
        saved += 4;
    }
    if (indexClaimed)
        ReleaseIndexRegister(g);
    // 4.
    Symbol* calleeFrame = nullptr;
    if (!m_stack) {
        calleeFrame = ScratchpadFrameVariable(g, callee);
    } else {
        g.frameOffset += saved;
        g.frameMax = std::max(g.frameMax, g.frameOffset);
    }
    // Fixed before any argument is evaluated, because frameOffset moves on as slots are filled.
    m_newFrame = m_stack ? g.frameOffset : 0;
    // 5.
    std::vector<Parameter_Place> places;
    int32_t count = 0;
    // PlaceParameters reports -1 for a value returned in a, or an offset of 0 or more for one in
    // memory. If it stays at -2, no operand is pushed.
    int32_t returnLocation = -2;
    const SymbolType* type = call->symbol ? SymbolType::SkipTypedefs(call->symbol->m_type) : nullptr;
    PlaceParameters(g, call, returnLocation, calleeFrame, type, nullptr, places, count);
    if (calleeFrame && calleeFrame->m_type->m_size > 0) {
        // The callee's frame is allocated here but must not count as the caller's: the usage
        // figure is put back, and the entry is dropped if the allocation added one to the caller's
        // frame saves.
        const int32_t usage = g.scratchpadUsage;
        g.Access().AllocateFrameSlot(g, calleeFrame);
        g.scratchpadUsage = usage;
        if (!g.frameSaves.empty() && g.frameSaves.back().symbol == calleeFrame)
            g.frameSaves.pop_back();
        cc::WriteTypeDirectives(calleeFrame->m_type, g.Out().File(), 0);
        cc::WriteSymbolDirectives(g.Helper(), calleeFrame, nullptr, g.Out().File(), false);
    }
    // 6. Memory arguments first, then the registers, which nothing evaluated later may change.
    m_callNumber = g.callCounter++;
    std::vector<int32_t> argumentRegisters;
    bool diobAtSlot = false;
    const int32_t arguments = call->CountChildren();
    // Memory slots are filled on pass 0 and registers on pass 1. Arguments beyond the placed count
    // are not visited.
    for (int32_t pass = 0; pass < 2 && !g.Skipping(); ++pass)
        for (int32_t i = 0; i < arguments && i < count && !g.Skipping(); ++i)
            if ((places[static_cast<size_t>(i)].reg < 0) == (pass == 0))
                Argument(i, places[static_cast<size_t>(i)], calleeFrame, diobAtSlot, stackBase,
                         argumentRegisters);
    if (g.Skipping())
        return;
    // 7. The callee's frame base.
    if (m_stack && g.needsStackFrame && m_newFrame != 0) {
        // Done after all arguments are placed, since their code still addresses the caller's frame
        // through b.
        MoveRegister(g, call, reg::B, reg::B, alu::ADD, m_newFrame, 0, nullptr, false);
    } else if (m_stack && !g.needsStackFrame && stackBase) {
        // The caller has no base in b, so the stored stack base is loaded and the new frame's
        // offset is added to it.
        const int32_t l = RequestLoadRegister(g, call);
        if (l >= 0) {
            AccessVariable(g, call, size_code::BITS_24, l, stackBase, stackBase->m_location, 0, true, false);
            MoveRegister(g, call, reg::B, l, alu::ADD, m_newFrame, 0, nullptr, false);
            if (l != reg::B)
                g.Registers().Free(l);
        }
    }
    // 8.
    for (const int32_t r : argumentRegisters) {
        // Freed only now, after the frame base code has asked for its own load register. Registers
        // that belong to a named variable stay claimed.
        const Symbol* holder = FindRegisterVariableInScope(g.currentScope, r);
        if (!holder || !(holder->m_isNamedRegister || holder->m_storageClass == 3))
            g.Registers().Free(r);
    }
    for (const int32_t r : namedHeld)
        g.Registers().Claim(r);
    // 9.
    Branch(g, call, EIV_BCC_FALSE, EIV_BCF_FALSE, fragment ? EIV_JC_GOTO : EIV_JC_CALL, callee);
    // Gives back the space taken by the saves and argument slots, so the next call starts from the
    // same offset.
    g.frameOffset = frameBefore;
    // 10. The value.
    const bool aSaved =
        std::any_of(m_saves.begin(), m_saves.end(), [](const Volatile_Save& s) { return s.reg == reg::A; });
    if (returnLocation == -1) {
        int32_t r = reg::A;
        // If a held a live caller value, its restore below would overwrite the result, so the
        // result is moved to another register first.
        if (aSaved) {
            // Claiming the saved registers during the request keeps the result out of them, since
            // each is about to be reloaded. They are freed again because the restore loop claims
            // them itself.
            for (const Volatile_Save& s : m_saves)
                g.Registers().Claim(s.reg);
            r = RequestTempRegister(g, call);
            for (const Volatile_Save& s : m_saves)
                g.Registers().Free(s.reg);
            if (r < 0)
                g.Report(510, call, CC_SEV_ERROR,
                         "out of temporary registers for processing the return value");
            else
                MoveRegister(g, call, r, reg::A, alu::ADD, 0, 0, nullptr, false);
        } else {
            g.Registers().Claim(reg::A);
        }
        CodeGenOperand& o = g.Push(call);
        o.reg = r;
        o.inRegister = r >= 0;
        o.rawType = call->rawType;
        G::SetOperandType(o, call->type);
        const Symbol* holder = r >= 0 ? FindRegisterVariableInScope(g.currentScope, r) : nullptr;
        // Marks a result that sits in a variable's own register, so that code which later drops
        // the operand doesn't free it.
        o.isRegisterVariable = holder && (holder->m_isNamedRegister || holder->m_storageClass == 3);
    } else if (returnLocation >= 0) {
        CodeGenOperand& o = g.Push(call);
        o.inMemory = 1;
        o.rawType = call->rawType;
        G::SetOperandType(o, call->type);
        const SymbolType* r = SymbolType::SkipTypedefs(call->type);
        if (m_stack) {
            o.memoryClass = 4;
            // The offset is counted from the caller's base, which is back in b before the operand
            // is read. A value at 0 with word offset 1 in a frame at 20 is found at 21.
            o.offset = returnLocation + (r ? r->m_wordOffset : 0) + m_newFrame;
        } else {
            o.memoryClass = g.Helper().settings.engineScratchpad ? 2 : 1;
            o.symbol = calleeFrame;
            o.offset = returnLocation;
        }
    }
    // 11.
    if (savedB) {
        // The base comes back before the other registers because their slots are addressed from
        // it.
        Code_Region region(g, call, "restoreStackFrame",
                           Numbered("__SF_REGION_%d", g.stackFrameCounter++, 0).c_str());
        const int32_t l = RequestLoadRegister(g, call);
        const int32_t index = RequestIndexRegister(g, call);
        Index_Setup setup;
        setup.base = reg::B;
        setup.claimFailed = index != reg::DIOB;
        // Here b still holds the callee's base, and the pre-decrement steps back to the word
        // directly below it, where the caller's base was stored last. In the example with the
        // frame at 20, that is the word at 16. This relies on the callee returning with b
        // unchanged.
        if (l >= 0 && AccessIndexedWithSetup(g, call, setup, l == reg::DIOB ? reg::DIOB : reg::P,
                                             size_code::BITS_24, index_mode::PRE_DECREMENT, true, false) == 0)
            g.EmitMove(call, reg::B, l);
        if (l >= 0 && l != reg::B)
            g.Registers().Free(l);
        if (index == reg::DIOB)
            ReleaseIndexRegister(g);
    }
    // 12. Last saved first.
    if (!m_saves.empty()) {
        const bool indexed = m_stack && RequestIndexRegister(g, call) == reg::DIOB;
        for (size_t k = m_saves.size(); k-- > 0;) {
            const Volatile_Save& s = m_saves[k];
            Code_Region region(
                g, call, "restoreVolRegister",
                Named("__VOLR_%s_REGION_%d", RegisterName(s.reg), g.volatileSaveCounter).c_str());
            const int32_t l = RequestLoadRegister(g, call);
            // Starts as a failure, so that without a load register, or after a failed read,
            // nothing is moved into the saved register.
            int32_t read = 1;
            if (l >= 0 && !m_stack) {
                read = AccessVariable(g, call, size_code::BITS_24, l, s.variable, s.variable->m_location, 0,
                                      true, false);
            } else if (l >= 0 && k + 1 == m_saves.size()) {
                // The first restore sets the index to the last save's slot, as the call may have
                // changed diob. With three saves and frameBefore 8, it starts at 17, and the
                // pre-decrements below then reach 13 and 9.
                Index_Setup setup = FrameSetup(g, stackBase, frameBefore + 4 * static_cast<int32_t>(k) + 1);
                setup.claimFailed = !indexed;
                read = AccessIndexedWithSetup(g, call, setup, l == reg::DIOB ? reg::DIOB : reg::P,
                                              size_code::BITS_24, index_mode::NO_CHANGE, true, false);
            } else if (l >= 0) {
                read = AccessIndexed(g, call, l == reg::DIOB ? reg::DIOB : reg::P, !indexed, 1,
                                     size_code::BITS_24, index_mode::PRE_DECREMENT, true, false);
            }
            if (read == 0)
                MoveRegister(g, call, s.reg, l, alu::ADD, 0, 0, nullptr, false);
            if (l >= 0 && l != s.reg)
                g.Registers().Free(l);
            // The register holds the caller's live value again, so this undoes the release made
            // when it was saved.
            g.Registers().Claim(s.reg);
        }
        if (indexed)
            ReleaseIndexRegister(g);
        // Advanced once for the whole group, so all registers of one call share a number in their
        // region names.
        ++g.volatileSaveCounter;
    }
    // 13.
    if (fragment)
        g.afterNoReturnCall = 1;
}

} // namespace

const Latched_Test& LatchedTestInfo(int32_t index) {
    static constexpr Latched_Test kTests[] = {
        {"[tdla == 1]", 9}, {"[tdlb == 1]", 10}, {"[mrla == 1]", 11}, {"[mrlb == 1]", 12},
        {"[lsr == 1]", 13}, {"[fm0 == 1]", 14},  {"[fm1 == 1]", 15},  {"[sampledpin == 1]", 16},
    };
    // An index outside 0 to 7 yields the first row instead of failing. The table is static, so the
    // returned reference stays valid.
    return index >= 0 && index < 8 ? kTests[index] : kTests[0];
}

} // namespace codegen

using namespace codegen;

void IntermediateNodeCodeGenAction::GenerateCall(IntermediateNode* call) {
    if (!call)
        return;
    Call_Generator generator(*this, call);
    // For intrinsics rawType doubles as the library function id, and all values from 34 up are
    // taken as such. Thread and function types must therefore be below 34.
    if (call->rawType >= 34) {
        generator.Intrinsic();
        return;
    }
    if (call->rawType == RT_ETPU_THREAD) {
        // Testing the false condition for false makes the jump unconditional. A thread call
        // doesn't return, so there are no saves, arguments or value, and the flag set next records
        // that.
        Branch(*this, call, EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_GOTO, NameOf(call->symbol));
        afterNoReturnCall = 1;
        return;
    }
    generator.Function();
}

int32_t IntermediateNodeCodeGenAction::SymbolNumber(const Symbol* symbol) {
    // Numbers follow the order of first request, starting at 1. The size is read before the
    // insertion, and emplace leaves an existing entry alone, so asking again for a symbol returns
    // its first number.
    return m_symbolNumbers.emplace(symbol, static_cast<int32_t>(m_symbolNumbers.size()) + 1).first->second;
}
