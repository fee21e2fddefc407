/*
 * Emits the entry and exit code of functions, threads and fragments and decides where parameters,
 * return values and saved registers live. GeneratePrologue resets the per-function state, studies
 * the body, binds variables to registers, places parameters with PlaceParameters and saves what
 * the body will overwrite. GenerateEpilogue must follow for the same function: it relies on the
 * offsets, saved register list and region counters left by the prologue. In the stack model b is
 * the frame base and diob walks the slots, while the scratchpad models keep the same data in
 * static variables.
 */
#include "toolchain/cc/codegen/Function_Code.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/codegen/Access_Services.h"
#include "toolchain/cc/codegen/Code_Register_Allocator.h"
#include "toolchain/cc/codegen/Memory_Access.h"
#include "toolchain/cc/codegen/Memory_Emitters.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/Statement_Code.h"
#include "toolchain/cc/codegen/Tree_Queries.h"
#include "toolchain/cc/frontend/Cc_Debug_Directives.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/ParseHelper.h"

using G = IntermediateNodeCodeGenAction;

namespace codegen {

namespace {

// The scope class written with both the .bf and the .ef directive, so that the begin and end
// records of a function match.
constexpr int32_t SCOPE_CLASS_FUNCTION = 101;
constexpr int32_t STORAGE_NAMED_REGISTER = 3;
constexpr const char* kBadIndex = "invalid index register encountered";
constexpr const char* kBadStore = "invalid load/store register encountered";

// Registers a named register variable may hold for the whole function.
bool NamedVariableRegister(int32_t id) {
    switch (id) {
    case reg::A:
    case reg::B:
    case reg::C:
    case reg::D:
    case reg::SR:
    case reg::DIOB:
    case reg::MACH:
    case reg::MACL:
        return true;
    default:
        return false;
    }
}

// An array counts as 3 bytes because C passes an array parameter as its address. A missing type
// also counts as 3.
int32_t TypeSize(const SymbolType* type) {
    const SymbolType* t = SymbolType::SkipTypedefs(type);
    if (!t)
        return 3;
    return t->m_kind == KIND_ARRAY ? 3 : t->m_size;
}

// A type that names the register its value arrives in; -1 for none.
int32_t NamedRegisterOf(const SymbolType* type) {
    // Walks the typedefs itself instead of skipping them, since each link may carry a register
    // number; the outermost one found wins.
    for (const SymbolType* t = type; t; t = t->m_kind == KIND_TYPEDEF ? t->m_baseType : nullptr)
        if (t->m_registerNumber >= 0)
            return t->m_registerNumber;
    return -1;
}

int32_t TypeByteOffset(const SymbolType* type) {
    const SymbolType* t = SymbolType::SkipTypedefs(type);
    return t ? t->m_wordOffset : 0;
}

// The offset of a value in its word: a byte at the given place (3, the low byte, in a stack slot; 0 in a
// scratchpad word), 16 bits at 2, 24 at 1, wider values at their type's offset.
int32_t InWord(int32_t size, const SymbolType* type, int32_t bytePlace = 3) {
    // With a stack slot at 8 a byte lies at 8 + 3 = 11, whereas in a scratchpad word at 8 it lies
    // at 8 itself.
    switch (size) {
    case 1:
        return bytePlace;
    case 2:
        return 2;
    case 3:
        return 1;
    default:
        return TypeByteOffset(type);
    }
}

// none separates "returns nothing" from a type whose size happens to be 0. A missing type, void, a
// thread and a fragment all count as nothing.
int32_t ReturnSizeOf(const SymbolType* functionType, bool& none) {
    const SymbolType* r = functionType ? SymbolType::SkipTypedefs(functionType->m_baseType) : nullptr;
    none = !r || r->m_kind == KIND_VOID || r->m_kind == KIND_ETPU_THREAD || r->m_kind == KIND_ETPU_FRAGMENT;
    return r ? r->m_size : 0;
}

void Error(G& g, const IntermediateNode* node, int32_t id, const char* text) {
    g.Report(id, node, CC_SEV_ERROR, "%s", text);
}

const char* NameOf(const Symbol* s) {
    return s && s->m_name ? s->m_name : "";
}

// The number of a symbol in frame region names, the memory access's when it keeps them.
int32_t RegionNumber(G& g, const Symbol* s) {
    if (auto* memory = dynamic_cast<Memory_Access*>(&g.Access()))
        return memory->SymbolNumber(s);
    return g.SymbolNumber(s);
}

// One pending transfer of a parameter from where it arrives to where it must live. Transfers are
// collected first and emitted later, because the register saves come in between and the order of
// the moves matters.
struct Move {
    // 0 frame slot into a register, 1 register to register, 2 register into a frame slot, 3 scratchpad
    // slot into a register.
    int32_t kind = 0;
    // The arrival register for kinds 1 and 2; it stays -1 for values that come from memory.
    int32_t from = -1;
    // A byte offset in the frame or in the scratchpad frame. For kind 2 it is the start of the
    // word, not the byte where the variable lies.
    int32_t offset = 0;
    Symbol* symbol = nullptr;
    // Picks the access width of kind 3; the frame slots of kinds 0 and 2 are moved as 24 bits
    // whatever the size.
    int32_t size = 3;
};

// diob walks the frame's slots with post-increments; a slot that does not follow the last one sets it.
class Frame_Walk {
public:
    explicit Frame_Walk(G& g, IntermediateNode* node) : m_g(g), m_node(node) {}
    // diob for the walk; false after message 2.
    bool Index() {
        // diob is requested once and the outcome is remembered, so a failed request gives its
        // message a single time.
        if (m_claimed)
            return m_ok;
        m_claimed = true;
        m_ok = RequestIndexRegister(m_g, m_node) == reg::DIOB;
        if (!m_ok)
            Error(m_g, m_node, 2, kBadIndex);
        return m_ok;
    }
    // diob = b + offset unless the last access left it there.
    bool At(int32_t offset) {
        if (!Index())
            return false;
        // Consecutive slots need no new address: after an access at 5, diob already stands at 9.
        if (m_next == offset)
            return true;
        Index_Setup setup;
        setup.base = reg::B;
        setup.offset = offset;
        // Tracks where diob is expected to be. Code that changes diob outside this class would
        // make the value stale.
        m_next = offset;
        return SetIndexRegister(m_g, m_node, setup) == 0;
    }
    // One 24-bit access through diob, then diob + 4.
    bool Access(int32_t dataRegister, bool read) {
        // dataRegister must be p or diob, the only registers StoreRegister lets through for a
        // write.
        m_next += 4;
        return AccessIndexed(m_g, m_node, dataRegister, false, 1, size_code::BITS_24,
                             index_mode::POST_INCREMENT, read, false) == 0;
    }
    bool Claimed() const { return m_claimed; }
    void Release() {
        // Gives diob back only if the request succeeded. Clearing m_claimed makes a second call
        // harmless and lets a later walk claim it afresh.
        if (m_claimed && m_ok)
            ReleaseIndexRegister(m_g);
        m_claimed = false;
    }

private:
    // The walk lives within one prologue or epilogue, so it holds the action by reference and owns
    // nothing but its claim on diob.
    G& m_g;
    IntermediateNode* m_node;
    bool m_claimed = false;
    bool m_ok = false;
    // Starts at an offset that no slot has, which forces the first access to set diob.
    int32_t m_next = -1000;
};

// The value of a register into a store register (p or diob) for a write; -1 after message 2.
int32_t StoreRegister(G& g, IntermediateNode* node, int32_t value) {
    // Memory writes take their data from p or diob, so any other register returned is an error
    // here.
    const int32_t r = RequestStoreRegister(g, node, value);
    if (r != reg::P && r != reg::DIOB) {
        Error(g, node, 2, kBadStore);
        return -1;
    }
    return r;
}

// kept is the register that a value came from or goes to. When the transfer register is that same
// one, freeing it would give away a register still in use.
void FreeUnlessHeld(G& g, int32_t r, int32_t kept) {
    if (r >= 0 && r != kept)
        g.Registers().Free(r);
}

bool SameChannelFrameBase(G& g, const char* name) {
    if (!name)
        return false;
    for (const std::string& n : g.Helper().pragmas.sameChannelFrameBases)
        if (n == name)
            return true;
    return false;
}

} // namespace

// The stack is the model that remains when neither scratchpad setting is on; the rest of the code
// tests only this.
bool StackModel(G& g) {
    const auto& settings = g.Helper().settings;
    return !settings.globalScratchpad && !settings.engineScratchpad;
}

// Opens a named region that lasts as long as the object, so a C++ block decides which instructions
// it covers. closing is used as a printf format with one %s and only its pointer is kept, so it
// must outlive the object.
Code_Region::Code_Region(G& g, IntermediateNode* node, const char* kind, const char* name, bool mangle,
                         const char* closing)
    : m_g(g), m_closing(closing) {
    if (mangle)
        g.MangleLocalLabel(name, m_name, node);
    else
        m_name = name;
    g.Out().Printf(".region %s, %s;\n", kind, m_name.c_str());
}

Code_Region::~Code_Region() {
    // Runs on every way out of the block, including a continue after a failed register request, so
    // an opened region is always closed.
    m_g.Out().Printf(m_closing, m_name.c_str());
}

// Puts several field values into one instruction. Returns false after a builder message, in which
// case nothing has been written.
bool EmitFields(G& g, const IntermediateNode* node, const int32_t* values, int32_t count) {
    const bool accumulating = g.atomicAccumulate != 0;
    g.builderError1.clear();
    g.builderError2.clear();
    // While an atomic region gathers fields, the pending instruction already holds earlier ones,
    // and a reset would lose them.
    if (!accumulating)
        g.instruction.Reset();
    int32_t built = 0;
    // Stops at the first value that cannot be added, so the message is about that one.
    for (int32_t i = 0; built == 0 && i < count; ++i) {
        built = AddField(g.instruction, values[i], g.Texts());
        // Naming a semaphore does nothing by itself; the lock operation has to stand in the same
        // instruction.
        if (built == 0 && values[i] >= EIV_SMPR_0 && values[i] <= EIV_SMPR_3)
            built = AddField(g.instruction, EIV_FL_LOCK, g.Texts());
    }
    // An accumulating instruction is not complete yet, so its opcode is left to the code that ends
    // the region.
    if (built == 0 && !accumulating)
        built = EmitOpcode(g.Texts(), g.instruction);
    if (built != 0) {
        g.ReportBuilderFailure(node);
        return false;
    }
    if (!accumulating)
        g.WriteInstruction();
    return true;
}

// The struct that stands for a function's parameter area in the scratchpad. It starts with size 0;
// PlaceParameters sets the real size, and GeneratePrologue gives it memory only if that size is
// above 0.
Symbol* ScratchpadFrameVariable(G& g, const char* functionName) {
    char name[G::LABEL_SIZE];
    std::snprintf(name, sizeof name, "_OV_SP_FUNC_%s", functionName ? functionName : "");
    const std::string typeName = std::string(name) + "_TYPE";
    SymbolType* type = g.Parking().NewType(KIND_STRUCT, typeName.c_str(), 0);
    Symbol* frame = g.Parking().NewVariable(name, type);
    frame->m_isAbsolute = 1;
    frame->m_isScratchpad = 1;
    frame->m_isStatic = 1;
    frame->m_storageClass = 4;
    // Marks whether the address is relative to the engine's scratchpad or to the global one;
    // PlaceParameters sets the same mark on the parameters inside.
    frame->m_isEngineRelative = g.Helper().settings.engineScratchpad ? 1 : 0;
    frame->m_location = 0;
    return frame;
}

// Creates a static 24-bit variable that holds one saved register in the scratchpad models. The
// directives come last, when the slot and thus the location are settled.
Symbol* ScratchpadSaveVariable(G& g, IntermediateNode*, const char* name) {
    Symbol* s = g.Parking().NewVariable(name, g.Parking().U24());
    s->m_storageClass = 4;
    g.Access().AllocateFrameSlot(g, s);
    // The slot is a whole word.
    g.scratchpadUsage += 1;
    s->m_isStatic = 1;
    cc::WriteSymbolDirectives(g.Helper(), s, nullptr, g.Out().File(), false);
    return s;
}

// Decides where each parameter and the return value go. Returns the size of the stack area the
// caller builds, or 0 in the scratchpad models. returnLocation becomes -2 for no value, -1 for a
// value of up to 3 bytes, and otherwise the offset of the value in memory.
int32_t PlaceParameters(G& g, const IntermediateNode* node, int32_t& returnLocation, Symbol* frameVariable,
                        const SymbolType* functionType, ScopeBlock* scope,
                        std::vector<Parameter_Place>& records, int32_t& count) {
    records.clear();
    count = 0;
    const bool stack = StackModel(g);
    const bool engine = g.Helper().settings.engineScratchpad;
    bool limitReported = false;
    auto add = [&](Symbol* s, const SymbolType* t) {
        // Parameters over the limit are dropped from records, and the message comes only once
        // however many there are.
        if (static_cast<int32_t>(records.size()) >= PARAMETER_LIMIT) {
            if (!limitReported)
                g.Report(1, node, CC_SEV_ERROR, "more than %d parameters not supported (factory error)",
                         static_cast<int>(PARAMETER_LIMIT));
            limitReported = true;
            return;
        }
        Parameter_Place p;
        p.symbol = s;
        p.type = t;
        records.push_back(p);
    };
    // With a scope the real parameter symbols are placed; without one only the types are known,
    // and the records carry no symbol. Both paths must yield the same places, or a caller and its
    // function would disagree.
    if (scope) {
        for (Symbol* s = scope->m_parameters; s; s = s->m_next)
            add(s, s->m_type);
    } else if (functionType) {
        for (const SymbolType* t = functionType->m_nextParameter; t; t = t->m_nextParameter) {
            const SymbolType* under = SymbolType::SkipTypedefs(t);
            // A list written as (void) appears as one void entry and means no parameters.
            if (under && under->m_kind == KIND_VOID)
                continue;
            add(nullptr, t);
        }
    }
    // The scratchpad frame's byte map: the first word whose bytes are all free takes the value.
    std::vector<uint8_t> map(SCRATCHPAD_MAP_SIZE, 0);
    int32_t highest = 0;
    bool mapFull = false;
    // First fit by word with a fixed place inside the word. A byte, a 24-bit value and a second
    // byte get offsets 0, 1 and 4: the first two share word 0, whose byte 0 is then taken. Adding
    // a 16-bit value fills bytes 6 and 7 of the second word.
    auto placeInMap = [&](int32_t inWord, int32_t n, const char* what) {
        for (int32_t word = 0; word + inWord + n <= SCRATCHPAD_MAP_SIZE; word += 4) {
            bool free = true;
            for (int32_t i = 0; free && i < n; ++i)
                free = map[static_cast<size_t>(word + inWord + i)] == 0;
            if (!free)
                continue;
            for (int32_t i = 0; i < n; ++i)
                map[static_cast<size_t>(word + inWord + i)] = 1;
            highest = std::max(highest, word + inWord + n);
            return word + inWord;
        }
        // Reported once per call. The -1 is turned into offset 0 by the callers, so placing goes
        // on after the error.
        if (!mapFull)
            g.Report(530, node, CC_SEV_ERROR, "cannot allocate space for '%s'; out of global memory", what);
        mapFull = true;
        return -1;
    };
    int32_t running = 0;
    int32_t inRegisters = 0;
    // The arrival registers in the order they are given out. This order is part of the calling
    // convention, so a change here affects callers and functions alike.
    static constexpr int32_t kArrival[] = {reg::A, reg::SR, reg::MACL};
    for (Parameter_Place& p : records) {
        int32_t n = TypeSize(p.type);
        const int32_t named = NamedRegisterOf(p.type);
        // A type that names its register takes neither an arrival register nor a slot, so the
        // parameters after it are placed as if it were absent.
        if (named >= 0) {
            p.reg = named;
            p.offset = 0;
            continue;
        }
        if (!stack) {
            // A size of 0 still occupies one byte, so two parameters do not share an offset.
            const int32_t at = placeInMap(InWord(n, p.type, 0), std::max(n, 1), NameOf(p.symbol));
            p.offset = std::max(at, 0);
            p.slotSize = (n + 3) / 4 * 4;
            // A symbol bound to a register keeps its m_location, which is the register's id; only
            // p.offset then tells where the value arrives.
            if (p.symbol && !p.symbol->m_isRegister) {
                p.symbol->m_location = p.offset;
                p.symbol->m_isAbsolute = 1;
                p.symbol->m_isScratchpad = 1;
                p.symbol->m_isEngineRelative = engine ? 1 : 0;
                p.symbol->m_enclosing = frameVariable;
            }
            continue;
        }
        n += TypeByteOffset(p.type);
        const int32_t inSlot = InWord(n, p.type);
        p.slotSize = (n + 3) / 4 * 4;
        // A value too wide for a register goes to the stack without using up an arrival register.
        // For 24, 32 and 24 bits the places are a, stack offset 0 (when the type's own offset is
        // 0) and sr.
        if (n <= 3 && inRegisters < 3) {
            p.reg = kArrival[inRegisters++];
            continue;
        }
        // slotSize is a multiple of 4, so running always stands at a word boundary. A fourth
        // 24-bit parameter after three in registers lies at 0 + 1 = 1.
        p.offset = running + inSlot;
        running += p.slotSize;
    }
    bool none = false;
    const int32_t returnSize = ReturnSizeOf(functionType, none);
    if (none) {
        returnLocation = -2;
    } else if (returnSize <= 3) {
        returnLocation = -1;
    } else if (stack) {
        // A wide return value gets its place behind the stack parameters, rounded up to whole
        // words: 5 bytes take 8.
        returnLocation = running;
        running += (returnSize + 3) / 4 * 4;
    } else {
        const SymbolType* r = SymbolType::SkipTypedefs(functionType->m_baseType);
        // Placed after the parameters, so it may fill a gap they left in the map.
        returnLocation = std::max(placeInMap(InWord(returnSize, r, 0), returnSize, "return value"), 0);
    }
    // The frame is as large as the highest byte in use. A size of 0 later tells the prologue that
    // no memory is needed.
    if (!stack && frameVariable && frameVariable->m_type) {
        frameVariable->m_type->m_offset = 0;
        frameVariable->m_type->m_size = highest;
    }
    count = static_cast<int32_t>(records.size());
    return stack ? running : 0;
}

} // namespace codegen

using namespace codegen;

// Emits everything before the body. The steps depend on each other: the analysis settles the
// register order, the bindings settle which registers to save, and the saves settle where the
// locals begin. On return, frameOffset is the first free frame byte.
void IntermediateNodeCodeGenAction::GeneratePrologue(IntermediateNode* node) {
    const Cc_Settings& settings = m_helper.settings;
    const bool stack = StackModel(*this);
    // May be null when another register implementation is in use; the steps that set the order of
    // register variables are then skipped.
    auto* allocator = dynamic_cast<Code_Register_Allocator*>(registers);

    // 1. A fresh function.
    frameOffset = frameMax = saveAreaSize = savedRegisterCount = 0;
    scratchpadUsage = 0;
    rarSaveOffset = nonVolatileSaveOffset = callerBuiltArea = 0;
    scratchpadFrameSymbol = returnAddressSymbol = nullptr;
    registerSaves.clear();
    frameSaves.clear();
    // A thread or fragment called last in the previous function strands nothing here, and an atomic
    // region it left open (541) gathers none of this function's code.
    afterNoReturnCall = 0;
    atomicAccumulate = 0;
    atomicBlockDepth = atomicNesting = 0;
    if (allocator)
        allocator->Reset();
    // Register contents noted for the previous function do not hold at the entry of this one.
    for (int32_t& known : knownContents)
        known = -1;
    functionSymbol = node->symbol;
    currentScope = node->Scope();
    currentClass = node->ETpuClass();
    const char* name = NameOf(functionSymbol);

    // 2. What the body does.
    callsFunction = CallsFunction(node) ? 1 : 0;
    const bool callsThreadOrFragment = CallsThreadOrFragment(node);
    const bool fragmentWithArguments = callsThreadOrFragment && CallsThreadOrFragmentWithArguments(node);
    const bool inlineAssembly = HasInlineAssembly(node);
    const bool coherent = UsesCoherentAccess(node);
    const bool mdu = UsesMdu(node);
    const bool indirection = UsesIndirection(node);
    const bool ertA = UsesErtA(node);
    const bool ertB = UsesErtB(node);
    readsConstantTable = ReadsConstantTable(node) ? 1 : 0;
    // A first answer. Functions and fragments in the stack model get a frame in any case just
    // below, so the later tests on this flag matter for threads alone.
    needsStackFrame = stack && (callsFunction || callsThreadOrFragment) ? 1 : 0;
    isThread = node->rawType == RT_ETPU_THREAD ? 1 : 0;
    const bool fragment = node->rawType == RT_ETPU_FRAGMENT;
    if (!isThread && stack) {
        // The allocator was reset above, so b should be free here; if it is taken or disabled,
        // there is no frame base to work with.
        if (registers->InUse(reg::B) || settings.disabledRegisters[reg::B])
            Report(500, node, CC_SEV_ERROR,
                   "stack frame register allocated by code; code using the stack cannot be compiled");
        registers->Claim(reg::B);
        needsStackFrame = 1;
    }

    // 3. The order registers go to variables in.
    if (allocator) {
        // Earlier entries are handed out first. Each condition leaves out a register that the body
        // needs for something else, such as a call, the multiply unit or indirect access.
        Register_Variable_Order& order = allocator->RegisterVariableOrder();
        order.Clear();
        if (!callsFunction && !fragmentWithArguments && !inlineAssembly && !coherent &&
            settings.optimisations[0x10])
            order.Append(reg::SR);
        // Left out in the stack model, where diob walks the frame.
        if (!callsFunction && !isThread && !indirection && !stack && !coherent &&
            settings.optimisations[0x11])
            order.Append(reg::DIOB);
        // d and, further down, c are entered without a condition, because step 12.5 saves them
        // when a function binds a variable to them.
        order.Append(reg::D);
        if (!callsFunction && !callsThreadOrFragment && isThread && !ertA)
            order.Append(reg::ERTA);
        if (!callsFunction && !callsThreadOrFragment && isThread && !ertB)
            order.Append(reg::ERTB);
        if (!callsFunction && !mdu)
            order.Append(callsThreadOrFragment ? reg::MACH : reg::MACL);
        order.Append(reg::C);
        if (!callsFunction && !callsThreadOrFragment && !mdu)
            order.Append(reg::B);
        // 4.
        allocator->TakeDisabledRegisters();
    }

    // 5. Named register variables hold their registers throughout.
    std::vector<int32_t> release;
    std::vector<Symbol*> named;
    CollectRegisterVariables(currentScope, named, CANDIDATE_LIMIT, true);
    for (Symbol* s : named) {
        // Claimed before the candidates are bound, so that no other variable is given the same
        // register. The claim ends in step 14.
        if (NamedVariableRegister(s->m_location)) {
            registers->Claim(s->m_location);
            release.push_back(s->m_location);
        }
        s->m_isNamedRegister = 1;
    }

    // 6. and 7.
    std::vector<Symbol*> candidates;
    CollectRegisterCandidates(currentScope, candidates, CANDIDATE_LIMIT, true);
    std::vector<Symbol*> inMemory;
    CollectMemoryLocals(currentScope, inMemory, CANDIDATE_LIMIT, true);
    // Decides whether a thread needs a frame: it does if its used candidates outnumber the free
    // registers or if some local must live in memory. With three used candidates and two free
    // registers, one has to go to the frame.
    if (stack && allocator) {
        int32_t free = 0;
        for (int32_t slot = 0; allocator->RegisterVariableOrder().At(slot) != -1; ++slot) {
            const int32_t id = allocator->RegisterVariableOrder().At(slot);
            if (!registers->InUse(id))
                ++free;
        }
        const int32_t used = static_cast<int32_t>(std::count_if(
            candidates.begin(), candidates.end(), [](const Symbol* s) { return s->m_useCount > 0; }));
        if (free < used || !inMemory.empty() || needsStackFrame) {
            needsStackFrame = 1;
            // Has to come before the binding below; otherwise b could be given to a variable and
            // be lost as the frame base.
            registers->Claim(reg::B);
        }
    }

    // 8. The most used first; equal counts keep their order.
    for (size_t pass = 0; pass + 1 < candidates.size(); ++pass)
        for (size_t i = 0; i + 1 < candidates.size() - pass; ++i)
            if (candidates[i]->m_useCount < candidates[i + 1]->m_useCount)
                std::swap(candidates[i], candidates[i + 1]);
    std::vector<Symbol*> bound;
    for (Symbol* c : candidates) {
        // An unused variable takes no register; after the sort such entries stand at the end.
        if (c->m_useCount == 0)
            continue;
        const int32_t r = registers->AllocateRegisterVariable();
        // The candidates that remain are used no more often than the bound ones, and they stay in
        // memory.
        if (r < 0)
            break;
        c->m_isRegister = 1;
        c->m_location = r;
        // Kept because step 12.5 looks for the variable in c or d here, and step 14 undoes the
        // bindings of locals.
        bound.push_back(c);
        release.push_back(r);
    }

    // 9. and 10.
    WriteLineDirective(*this, node->sourceFile, node->line, node->SourceText());
    // A thread outside a class stands in as its own class name; an ordinary function outside a
    // class has none.
    const char* className = currentClass && currentClass->m_name ? currentClass->m_name
                            : isThread                           ? name
                                                                 : nullptr;
    cc::WriteSymbolDirectives(m_helper, functionSymbol, className, out.File(), false);
    if (SameChannelFrameBase(*this, className))
        out.Printf(".def; .bf; .scl %d; .tag %s; .sameChanFrameBase; .endef;\n", SCOPE_CLASS_FUNCTION, name);
    else
        out.Printf(".def; .bf; .scl %d; .tag %s; .endef;\n", SCOPE_CLASS_FUNCTION, name);
    DefineLabel(name);
    // The value for "returns nothing", which stays in force for threads; for the others
    // PlaceParameters sets the real one.
    returnLocation = -2;

    // 11.
    if (!stack)
        scratchpadFrameSymbol = ScratchpadFrameVariable(*this, name);

    if (!isThread) {
        // 12.1
        std::vector<Parameter_Place> places;
        int32_t count = 0;
        const SymbolType* type = functionSymbol ? SymbolType::SkipTypedefs(functionSymbol->m_type) : nullptr;
        // Must come after the binding above, since PlaceParameters leaves the location of
        // register-bound symbols alone.
        callerBuiltArea = PlaceParameters(*this, node, returnLocation, scratchpadFrameSymbol, type,
                                          currentScope, places, count);
        // The frame can be allocated only now, because its size is the result of placing the
        // parameters. Their own locations stay offsets within it.
        if (scratchpadFrameSymbol && scratchpadFrameSymbol->m_type->m_size > 0) {
            Access().AllocateFrameSlot(*this, scratchpadFrameSymbol);
            cc::WriteTypeDirectives(scratchpadFrameSymbol->m_type, out.File(), 0);
            cc::WriteSymbolDirectives(m_helper, scratchpadFrameSymbol, nullptr, out.File(), false);
        }
        // 12.2 Two bound parameters that arrive in each other's registers swap their bindings.
        for (Parameter_Place& p : places) {
            // Suppose x arrives in sr and is bound to macl, while y arrives in macl and is bound
            // to sr. After the swap each is bound to the register it already sits in, and no move
            // is needed, where two moves in a row would overwrite one of the values.
            Symbol* s = p.symbol;
            if (!s || !s->m_isRegister || p.reg < 0 || s->m_location == p.reg)
                continue;
            for (Parameter_Place& q : places)
                if (&q != &p && q.reg == s->m_location && q.symbol && q.symbol->m_isRegister) {
                    std::swap(s->m_location, q.symbol->m_location);
                    break;
                }
        }
        // 12.3 Where each parameter must live.
        std::vector<Move> moves;
        // New slots start behind the area the caller built, and each takes one word.
        int32_t slots = callerBuiltArea;
        for (Parameter_Place& p : places) {
            Symbol* s = p.symbol;
            if (!s)
                continue;
            if (s->m_useCount == 0)
                Report(350, node, CC_SEV_WARNING, "parameter '%s' not used", NameOf(s));
            const int32_t size = TypeSize(s->m_type);
            // The value arrives in memory. It is loaded if its variable has a register; otherwise
            // it stays where the caller put it and only its location is noted.
            if (p.reg < 0) {
                if (s->m_isRegister) {
                    moves.push_back({stack ? 0 : 3, -1, p.offset, s, size});
                    AddRegisterVariableBinding(*this, s->m_location, s);
                } else if (stack) {
                    frameSaves.push_back({p.offset, s});
                    s->m_location = p.offset;
                }
                continue;
            }
            if (s->m_isRegister) {
                // A parameter that arrives in its own register needs no code, only the binding.
                if (s->m_location != p.reg)
                    moves.push_back({1, p.reg, 0, s, size});
                AddRegisterVariableBinding(*this, s->m_location, s);
                continue;
            }
            // The slot is reserved now but written in step 12.7, after the saves. For a byte with
            // slots at 8 the variable lies at 8 + 3 = 11, while the store writes the word from 8,
            // which puts the low byte at 11.
            moves.push_back({2, p.reg, slots, s, size});
            s->m_location = slots + InWord(size, s->m_type);
            s->m_isRegister = 0;
            frameSaves.push_back({s->m_location, s});
            slots += 4;
        }

        Frame_Walk walk(*this, node);
        // Steps 12.5 and 12.6 need to know whether a return address slot lies before the area for
        // c and d.
        bool rarSaved = false;
        // 12.4 The return address, which a call or a table read overwrites.
        if (!fragment && (callsFunction || readsConstantTable)) {
            // The epilogue builds the same name from the same counter and raises it only
            // afterwards, so the save and restore regions of a function match.
            char region[64];
            std::snprintf(region, sizeof region, "__RAR_REGION_%d", static_cast<int>(rarRegionCounter));
            if (stack) {
                {
                    Code_Region state(*this, node, "saveStateBase", "__STATE_SAVE_REGION");
                    // The 24-bit part of a word begins at byte 1, hence the + 1. The address is
                    // set inside the region for the state base, the store itself inside the next
                    // one.
                    walk.At(slots + 1);
                }
                Code_Region save(*this, node, "saveReturnAddress", region);
                if (walk.Index()) {
                    const int32_t r = StoreRegister(*this, node, reg::RAR);
                    if (r >= 0)
                        walk.Access(r, false);
                    FreeUnlessHeld(*this, r, reg::RAR);
                }
                // The epilogue finds the slot through this offset if no other register was saved.
                rarSaveOffset = slots;
            } else {
                Code_Region save(*this, node, "saveReturnAddress", region);
                char variable[G::LABEL_SIZE];
                std::snprintf(variable, sizeof variable, "_OV_SP_RAR_REG_%s_%d", name,
                              static_cast<int>(rarRegionCounter));
                // The scratchpad has no frame that moves with each call, so the return address
                // gets a static variable of its own, made unique by the function name and counter.
                returnAddressSymbol = ScratchpadSaveVariable(*this, node, variable);
                const int32_t r = StoreRegister(*this, node, reg::RAR);
                if (r >= 0)
                    AccessVariable(*this, node, size_code::BITS_24, r, returnAddressSymbol,
                                   returnAddressSymbol->m_location, 0, false, false);
                FreeUnlessHeld(*this, r, reg::RAR);
            }
            rarSaved = true;
        }
        // 12.5 c and d, when the function's own register variables take them.
        nonVolatileSaveOffset = slots + (rarSaved ? 4 : 0);
        for (const int32_t r : {int32_t{reg::C}, int32_t{reg::D}}) {
            // A fragment ends its thread instead of returning, so no caller is left who would need
            // the old c and d.
            if (fragment)
                break;
            // Only a variable bound by step 8 makes a save necessary. A named register variable in
            // the same register cancels it.
            const Symbol* holder = nullptr;
            for (const Symbol* b : bound)
                if (b->m_location == r)
                    holder = b;
            for (const Symbol* s : named)
                if (s->m_location == r)
                    holder = nullptr;
            if (!registers->InUse(r) || !holder) {
                // A register without a bound holder is claimed instead of saved, which keeps it
                // from being handed out as a temporary.
                registers->Claim(r);
                continue;
            }
            // After the return address was stored, diob already points at the first slot of this
            // area, so it is set only when nothing was saved before. With slots at 4, the return
            // address is at 4, c at 8 and d at 12.
            if (stack && savedRegisterCount == 0 && !rarSaved) {
                Code_Region state(*this, node, "saveStateBase", "__STATE_SAVE_REGION");
                walk.At(nonVolatileSaveOffset + saveAreaSize + 1);
            }
            char region[64];
            std::snprintf(region, sizeof region, "__NVR_%s_REGION_%d", RegisterName(r),
                          static_cast<int>(nonVolatileRegionCounter));
            Code_Region save(*this, node, "saveNonVolRegister", region);
            Symbol* variable = nullptr;
            if (stack) {
                if (walk.Index()) {
                    const int32_t s = StoreRegister(*this, node, r);
                    if (s >= 0)
                        walk.Access(s, false);
                    FreeUnlessHeld(*this, s, r);
                }
            } else {
                char text[G::LABEL_SIZE];
                std::snprintf(text, sizeof text, "_OV_SP_NONVOL_REG_%s_%s_%d", RegisterName(r), name,
                              static_cast<int>(nonVolatileRegionCounter));
                variable = ScratchpadSaveVariable(*this, node, text);
                const int32_t s = StoreRegister(*this, node, r);
                if (s >= 0)
                    AccessVariable(*this, node, size_code::BITS_24, s, variable, variable->m_location, 0,
                                   false, false);
                FreeUnlessHeld(*this, s, r);
            }
            // Counted in both models, although the scratchpad value lies in its own variable.
            saveAreaSize += 4;
            // The order of this list is the order of the slots, and the epilogue relies on that
            // when it walks back down.
            savedRegisters[savedRegisterCount++] = {r, variable};
        }
        // 12.6
        frameOffset = nonVolatileSaveOffset + saveAreaSize;
        // 12.7 Parameters that arrive in registers and live in the frame.
        for (const Move& m : moves) {
            // Stores come before all loads and register moves, since one of those could overwrite
            // an arrival register that has not been stored yet.
            if (m.kind != 2)
                continue;
            if (!walk.At(m.offset))
                continue;
            // The region name carries the symbol's number, location and size, as in
            // x_0x00000012_11_1 for symbol 18, one byte at offset 11.
            char region[G::LABEL_SIZE];
            std::snprintf(region, sizeof region, "%s_0x%08X_%d_%d", NameOf(m.symbol),
                          static_cast<unsigned>(RegionNumber(*this, m.symbol)),
                          static_cast<int>(m.symbol->m_location),
                          static_cast<int>(m.symbol->m_type ? TypeSize(m.symbol->m_type) : 3));
            // Not mangled and closed with another directive than the save regions, so the name
            // reaches the output exactly as built here.
            Code_Region store(*this, node, "storeLocalVar", region, false, ".endregion %s;\n");
            const int32_t l = RequestLoadRegister(*this, node);
            if (l < 0)
                continue;
            EmitMove(node, l, m.from);
            walk.Access(l == reg::DIOB ? reg::DIOB : reg::P, false);
            registers->Free(l);
        }
        // 12.8 Into the parameters' registers: first the moves whose target no other move still reads.
        std::vector<bool> done(moves.size(), false);
        // True while a register move still pending needs the value that sits in this move's
        // target.
        auto readByOther = [&](size_t i) {
            for (size_t j = 0; j < moves.size(); ++j)
                if (j != i && !done[j] && moves[j].kind == 1 && moves[j].from == moves[i].symbol->m_location)
                    return true;
            return false;
        };
        auto make = [&](const Move& m) {
            const int32_t target = m.symbol->m_location;
            if (m.kind == 1) {
                MoveRegister(*this, node, target, m.from, alu::ADD, 0, 0, nullptr, false);
            } else if (m.kind == 0) {
                const int32_t l = RequestLoadRegister(*this, node);
                // Reads the whole word around the value: offset 11 becomes 8, and the low byte of
                // the loaded 24 bits is the parameter.
                if (l >= 0 && walk.At(m.offset & ~3) &&
                    walk.Access(l == reg::DIOB ? reg::DIOB : reg::P, true))
                    EmitMove(node, target, l);
                FreeUnlessHeld(*this, l, target);
            } else if (scratchpadFrameSymbol) {
                const int32_t code = m.size >= 1 && m.size <= 4 ? m.size : 3;
                // Values of one or two bytes have to be loaded into p, because only its parts can
                // then be picked out one by one.
                const int32_t l =
                    code <= 2 ? RequestRegisterP(*this, node) : RequestLoadRegister(*this, node);
                if (l >= 0 && AccessVariable(*this, node, code, l, scratchpadFrameSymbol,
                                             scratchpadFrameSymbol->m_location + m.offset, m.offset, true,
                                             false) == 0) {
                    const int32_t inWord = m.offset & 3;
                    // Byte 1 gives reg::P_7_0 - 2, byte 2 reg::P_7_0 - 1 and byte 3 reg::P_7_0, so
                    // the ids of these parts must be consecutive. A 16-bit value at byte 2 is in
                    // p_15_0.
                    const int32_t part = code == 1 ? (inWord == 0 ? reg::P_31_24 : reg::P_7_0 - (3 - inWord))
                                         : code == 2 ? (inWord == 0 ? reg::P_31_16 : reg::P_15_0)
                                                     : l;
                    EmitMove(node, target, part);
                }
                FreeUnlessHeld(*this, l, target);
            }
            // Claimed at once, so that the load registers requested for the next moves cannot be
            // this one.
            registers->Claim(target);
        };
        for (int32_t pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < moves.size(); ++i) {
                // If x goes from a to sr and y from sr to d, the first pass skips x because y
                // still reads sr, and moves y. The second pass then moves x.
                if (done[i] || moves[i].kind == 2 || (pass == 0 && readByOther(i)))
                    continue;
                make(moves[i]);
                done[i] = true;
            }
        // 12.9
        walk.Release();
    } else if (stack && needsStackFrame) {
        // 13. A thread's frame starts at the stack base.
        Symbol* base = FindStackBase(*this);
        // Without a stack base there is nothing to load into b, so the thread goes on without a
        // frame.
        if (!base) {
            needsStackFrame = 0;
        } else {
            const int32_t l = RequestLoadRegister(*this, node);
            if (l >= 0) {
                const int32_t size = TypeSize(base->m_type);
                // A thread has no caller that hands it a frame, so b is loaded from the stack base
                // variable.
                AccessVariable(*this, node, size >= 1 && size <= 4 ? size : 3, l, base, base->m_location, 0,
                               true, false);
                EmitMove(node, reg::B, l);
                FreeUnlessHeld(*this, l, reg::B);
            }
            registers->Claim(reg::B);
        }
    }

    // 14.
    frameMax = frameOffset;
    // The claims served only to keep these registers apart during the prologue. c and d, if bound,
    // have been saved by now and are free for the body to use.
    for (const int32_t r : release)
        registers->Free(r);
    for (Symbol* c : bound) {
        bool parameter = false;
        for (const Symbol* p = currentScope ? currentScope->m_parameters : nullptr; p; p = p->m_next)
            parameter = parameter || p == c;
        if (parameter)
            continue;
        // Locals lose their register again; their binding served to find out which registers to
        // save. Parameters keep theirs, since their values have just been moved there.
        c->m_isRegister = 0;
        c->m_location = -1;
    }
}

// Emits the common exit of the body. It undoes the saves of the prologue in reverse order and must
// use the same model, offsets and counters.
void IntermediateNodeCodeGenAction::GenerateEpilogue(IntermediateNode* node) {
    const bool stack = StackModel(*this);
    const char* name = NameOf(functionSymbol);
    // 1.
    std::string end;
    MangleLocalLabel("FUNC_END", end, node);
    DefineLabel(end.c_str());
    if (isThread || node->rawType == RT_ETPU_FRAGMENT) {
        // 2.
        if (needsStackFrame) {
            // A thread or fragment has nothing to restore: b is given back and one instruction
            // ends it.
            registers->Free(reg::B);
            needsStackFrame = 0;
        }
        const int32_t fields[] = {EIV_END_END};
        EmitFields(*this, node, fields, 1);
    } else {
        // 3.1
        Frame_Walk walk(*this, node);
        // In the stack model diob is claimed before the first load register is requested, since
        // the whole walk depends on it.
        if (stack)
            walk.Index();
        // Must stay the same test as in the prologue, or a return address would be restored that
        // was never saved.
        const bool returnAddress = callsFunction || readsConstantTable;
        char region[64];
        // 3.2
        if (!stack && returnAddress && returnAddressSymbol) {
            const int32_t l = RequestLoadRegister(*this, node);
            // The counter is raised only after the name is built, so this restore still matches
            // its save and the next function gets a new number.
            std::snprintf(region, sizeof region, "__RAR_REGION_%d", static_cast<int>(rarRegionCounter++));
            Code_Region restore(*this, node, "restoreReturnAddress", region);
            if (l >= 0 && AccessVariable(*this, node, size_code::BITS_24, l, returnAddressSymbol,
                                         returnAddressSymbol->m_location, 0, true, false) == 0)
                EmitMove(node, reg::RAR, l);
            FreeUnlessHeld(*this, l, reg::RAR);
        }
        // 3.3 Last saved first, diob walking down.
        bool baseSet = false;
        for (int32_t i = savedRegisterCount - 1; i >= 0; --i) {
            const Saved_Register saved = savedRegisters[i];
            const int32_t l = RequestLoadRegister(*this, node);
            if (stack && !baseSet) {
                Code_Region state(*this, node, "restoreStateBase", "__STATE_RESTORE_REGION");
                Index_Setup setup;
                setup.base = reg::B;
                // The reads decrement diob by 4 first, so it starts one word above the last slot.
                // With the area at 8 and two registers saved, i = 1 gives 8 + 4 + 5 = 17; the
                // reads then take 13 for d and 9 for c.
                setup.offset = nonVolatileSaveOffset + 4 * i + 5;
                setup.claimFailed = !walk.Index();
                SetIndexRegister(*this, node, setup);
                baseSet = true;
            }
            std::snprintf(region, sizeof region, "__NVR_%s_REGION_%d", RegisterName(saved.reg),
                          static_cast<int>(nonVolatileRegionCounter));
            Code_Region restore(*this, node, "restoreNonVolRegister", region);
            // Starts as a failure, so without a load register or a save variable the saved
            // register is not overwritten.
            int32_t read = 1;
            if (l >= 0 && stack)
                read = AccessIndexed(*this, node, l == reg::DIOB ? reg::DIOB : reg::P, false, 1,
                                     size_code::BITS_24, index_mode::PRE_DECREMENT, true, false);
            else if (l >= 0 && saved.symbol)
                read = AccessVariable(*this, node, size_code::BITS_24, l, saved.symbol,
                                      saved.symbol->m_location, 0, true, false);
            if (read == 0)
                EmitMove(node, saved.reg, l);
            FreeUnlessHeld(*this, l, saved.reg);
        }
        // 3.4
        ++nonVolatileRegionCounter;
        // 3.5
        if (stack && returnAddress) {
            const int32_t l = RequestLoadRegister(*this, node);
            // If c or d was restored, diob already stands one word above the return address slot;
            // otherwise it is set here, 5 bytes past the slot's start, for the same decrement by
            // 4.
            if (!baseSet) {
                Code_Region state(*this, node, "restoreStateBase", "__STATE_RESTORE_REGION");
                Index_Setup setup;
                setup.base = reg::B;
                setup.offset = rarSaveOffset + 5;
                setup.claimFailed = !walk.Index();
                SetIndexRegister(*this, node, setup);
            }
            std::snprintf(region, sizeof region, "__RAR_REGION_%d", static_cast<int>(rarRegionCounter++));
            Code_Region restore(*this, node, "restoreReturnAddress", region);
            if (l >= 0 && AccessIndexed(*this, node, l == reg::DIOB ? reg::DIOB : reg::P, false, 1,
                                        size_code::BITS_24, index_mode::PRE_DECREMENT, true, false) == 0)
                EmitMove(node, reg::RAR, l);
            FreeUnlessHeld(*this, l, reg::RAR);
        }
        // 3.6 and 3.7
        walk.Release();
        // The flush goes into the same instruction as the return, so that the instruction already
        // fetched behind it is not executed.
        const int32_t fields[] = {EIV_RTN_RETURN, EIV_FLS_FLUSH};
        EmitFields(*this, node, fields, 2);
    }
    // 4.
    out.Printf(".def; .ef; .scl %d; .tag %s; .endef;\n", SCOPE_CLASS_FUNCTION, name);
    out.Write(".breakable;\n\n");
    // No scope is open between functions, so a later lookup cannot find register variables of this
    // one.
    currentScope = nullptr;
}
