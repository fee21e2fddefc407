/*
 * Finds a machine register for each need of the expression code and makes room when the suitable
 * ones are busy. A request tries an allocation order first; if that fails, a live operand on the
 * operand stack is moved into a temporary, its reg is redirected there, and the request tries
 * again before reporting a shortage. Temporaries can in turn come from parking: a register's value
 * is saved in a frame slot and the register is lent to the enclosing statement, which lists the
 * loan. ReloadParkedRegister later brings the saved value back. Failure is a negative register
 * number, so a result has to be tested before it is used.
 */
#include "toolchain/cc/codegen/Register_Requests.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/codegen/Access_Services.h"
#include "toolchain/cc/codegen/Code_Register_Allocator.h"
#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/Statement_Code.h"
#include "toolchain/cc/codegen/Tree_Queries.h"
#include "toolchain/cc/frontend/Cc_Debug_Directives.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace codegen {

using G = IntermediateNodeCodeGenAction;

// ---------------------------------------------------------------------------------------------------------
// Parking symbols.

Parking_Store::Parking_Store() : m_u24(std::make_unique<SymbolType>(KIND_UINT24)) {
    // One type serves every parking symbol; its 3 bytes match the width Store24 transfers. The
    // name is a literal, so m_ownsName is not set here as NewType sets it for a heap copy.
    m_u24->m_name = "U24";
    m_u24->m_size = 3;
}

// Defined here, where Symbol and SymbolType are complete, as deleting them through unique_ptr
// requires.
Parking_Store::~Parking_Store() = default;

// The format must take exactly one int, the counter. The counter is not advanced here, so the two
// slots of one parking share a number: at 3 they are __temp_sym_pd_3 and __temp_sym_rv_3. The
// store owns the symbol, and the caller gets a plain pointer.
Symbol* Parking_Store::NewSymbol(const char* format) {
    char name[64];
    std::snprintf(name, sizeof name, format, static_cast<int>(counter));
    // A heap copy, because the buffer ends with this call while the symbol lives on in the store.
    auto* owned = new char[std::strlen(name) + 1];
    std::strcpy(owned, name);
    m_symbols.push_back(std::make_unique<Symbol>(owned, 1));
    Symbol* s = m_symbols.back().get();
    s->m_type = m_u24.get();
    s->m_storageClass = 1;
    return s;
}

// The name is copied, so the caller's buffer may be temporary. The type is not: the store owns the
// symbol but takes no ownership of the type given.
Symbol* Parking_Store::NewVariable(const char* name, SymbolType* type) {
    auto* owned = new char[std::strlen(name) + 1];
    std::strcpy(owned, name);
    m_symbols.push_back(std::make_unique<Symbol>(owned, 1));
    Symbol* s = m_symbols.back().get();
    s->m_type = type;
    return s;
}

// A null name leaves the type unnamed; otherwise the type gets its own copy, marked by m_ownsName.
// The store owns the type.
SymbolType* Parking_Store::NewType(uint32_t kind, const char* name, int32_t size) {
    m_types.push_back(std::make_unique<SymbolType>(kind));
    SymbolType* t = m_types.back().get();
    if (name) {
        auto* owned = new char[std::strlen(name) + 1];
        std::strcpy(owned, name);
        t->m_name = owned;
        t->m_ownsName = 1;
    }
    t->m_size = size;
    return t;
}

// Null when diob itself was parked: then there is a single slot and Park records no pair.
Symbol* Parking_Store::DiobSlot(const Symbol* parked) const {
    const auto it = m_diobSlots.find(parked);
    return it == m_diobSlots.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------------------------------------

bool Is32BitRawType(int32_t rawType) {
    return rawType == RT_U32 || rawType == RT_S32 || rawType == RT_UFRACT32 || rawType == RT_SFRACT32 ||
           rawType == RT_F32;
}

bool IsRelocatable(const CodeGenOperand& operand) {
    // A register variable must stay in its register. A 32-bit value is refused too, unless the
    // memory class is 5: the register then holds a pointer to the value, which can move like any
    // other.
    return !operand.isRegisterVariable && (!Is32BitRawType(operand.rawType) || operand.memoryClass == 5);
}

void ReportShortage(G& g, IntermediateNode* node, int32_t id, const char* message, const char* line) {
    // The error goes to the diagnostics and also as a line into the output, with separate texts
    // because the two may differ.
    g.Report(id, node, CC_SEV_ERROR, "%s", message);
    g.Out().Printf("ERROR: %s\n", line);
}

Symbol* FindRegisterVariableInScope(ScopeBlock* scope, int32_t registerNumber) {
    // The innermost scope with a match wins. Within one scope the last match wins, and a local
    // beats a parameter, since found is overwritten as the lists are walked.
    for (ScopeBlock* s = scope; s; s = s->m_parent) {
        Symbol* found = nullptr;
        for (Symbol* p = s->m_parameters; p; p = p->m_next)
            if (p->m_isRegister && p->m_location == registerNumber)
                found = p;
        for (Symbol* l = s->m_locals; l; l = l->m_next)
            if (l->m_isRegister && l->m_location == registerNumber)
                found = l;
        if (found)
            return found;
    }
    return nullptr;
}

namespace {

// The tracked register whose flag an id uses: the parts of p and the 32-bit p use p's.
int32_t FlagOf(int32_t id) {
    return IsPartOfP(id) ? reg::P : id;
}

// A named register variable of the files' scope, which the front end reserved its register for.
bool HoldsFileRegisterVariable(G& g, int32_t id) {
    SymbolTableManager& symbols = g.Helper().Symbols();
    int32_t index = 0;
    SymbolTable* table = nullptr;
    symbols.InitTableIndex(index);
    while (symbols.NextTableByIndex(index, table) == 0)
        for (const Symbol* s = table->m_globals; s; s = s->m_next)
            if (s->m_isRegister && s->m_isNamedRegister && s->m_location == id)
                return true;
    return false;
}

bool HoldsVariable(G& g, int32_t id) {
    return FindRegisterVariableInScope(g.currentScope, id) != nullptr || HoldsFileRegisterVariable(g, id);
}

int32_t Allocate(G& g, const Register_Order& order) {
    return g.Registers().Allocate(order, Code_Register_Allocator::ANY);
}

// How a relocation ends: the old register freed and the target taken again through the order, or the
// old register kept busy for the requester, or freed and left free.
enum class After { REALLOCATE, KEEP, FREE };

// Describes one search of the operand stack: which registers qualify, which is exempt and how far
// to look. The defaults exempt none and cover the whole stack.
struct Relocation {
    // Which registers are targets (by their flag id).
    bool (*isTarget)(int32_t id, int32_t wanted);
    // Handed to isTarget as its second argument. At -1 it adds no target, since operands without a
    // register are skipped before the test.
    int32_t wanted = -1;
    // An operand in this register stays where it is (the value a store request moves).
    int32_t exclude = -1;
    // When set, the move is emitted only while an output file is open; the register bookkeeping
    // and the operand's new reg are done either way.
    bool onlyWhenOpen = false;
    // The operand stack is scanned over [0, end).
    int32_t end = -1;
};

// Both are negative, so callers can test for >= 0. They differ for RelocateForBBus, which tries a
// second range after NONE_FOUND but gives up after FAILED.
enum Relocated { NONE_FOUND = -2, FAILED = -1 };

// Moves the first relocatable operand of the scanned range held in a target into a temporary; the old
// register, or NONE_FOUND or FAILED.
int32_t Relocate(G& g, IntermediateNode* node, const Relocation& r, After after) {
    const int32_t end = r.end < 0 ? g.operandCount : r.end;
    // The scan starts at the bottom of the stack, so the oldest qualifying operand is moved.
    // OPERAND_LIMIT bounds it whatever the count says.
    for (int32_t i = 0; i < end && i < G::OPERAND_LIMIT; ++i) {
        CodeGenOperand& operand = g.operands[i];
        // The target test sees the flag id, so an operand in a part of p counts as occupying p.
        // The exclusion compares the exact register.
        if (!IsRelocatable(operand) || operand.reg < 0 || operand.reg == r.exclude ||
            !r.isTarget(FlagOf(operand.reg), r.wanted))
            continue;
        const int32_t old = operand.reg;
        // Requested while the old register is still busy, so the allocator cannot hand that same
        // one back. This may itself park a variable and emit code.
        const int32_t temporary = RequestTempRegister(g, node);
        if (temporary < 0) {
            g.Report(510, node, CC_SEV_ERROR, "%s", NO_TEMPORARY_LEFT);
            g.Out().Write("ERROR: no temporary registers left\n");
            return FAILED;
        }
        // Freeing before the move is harmless: it changes the bookkeeping, and nothing is
        // allocated between here and the move that reads the old register.
        if (after != After::KEEP)
            g.Registers().Free(old);
        if (!r.onlyWhenOpen || g.Out().File())
            g.EmitMove(node, temporary, old);
        operand.reg = temporary;
        return old;
    }
    return NONE_FOUND;
}

bool InLoadOrder(int32_t id, int32_t wanted) {
    // The wanted register is a target even if the order does not list it.
    return order::LOAD.Contains(id) || id == wanted;
}
bool InStoreOrder(int32_t id, int32_t wanted) {
    return order::STORE.Contains(id) || id == wanted;
}
bool IsWanted(int32_t id, int32_t wanted) {
    return id == wanted;
}
bool IsImmediateClass1(int32_t id, int32_t) {
    return ImmediateClass(id) == 1;
}
bool IsBBus(int32_t id, int32_t) {
    return IsBBusSource(id);
}

// Takes the register when it is free.
bool TakeIfFree(G& g, int32_t id) {
    // The parts of p share its flag, so a request for one part fails while p or another part is
    // taken.
    if (g.Registers().InUse(FlagOf(id)))
        return false;
    g.Registers().Claim(id);
    return true;
}

// The request's last try: a live operand moved out of a target, then the order once more; the shortage
// reported (message and line of one text) when that gives nothing.
int32_t RelocateAndRetry(G& g, IntermediateNode* node, const Relocation& relocation, After after,
                         const Register_Order& order, int32_t id, const char* text) {
    int32_t r = -1;
    // Relocating just releases the old register. The order then picks among whatever is free, so
    // the result need not be the register that was emptied.
    if (Relocate(g, node, relocation, after) >= 0)
        r = Allocate(g, order);
    if (r < 0)
        ReportShortage(g, node, id, text, text);
    return r;
}

IntermediateNode* Up(IntermediateNode* node) {
    return node ? static_cast<IntermediateNode*>(node->GetParent()) : nullptr;
}

bool IsScratchpadModel(G& g) {
    return g.Helper().settings.globalScratchpad || g.Helper().settings.engineScratchpad;
}

// The victim of a parking: a register variable the statement does not touch and not parked in it yet,
// by the rules in order; then erta or ertb when the statement leaves them alone.
int32_t ChooseVictim(G& g, IntermediateNode* statement, IntermediateNode* function) {
    std::vector<Symbol*> variables;
    // The function's own scope and those nested in it, not its siblings.
    CollectRegisterVariables(function->Scope(), variables, 100, true);
    const Cc_Code_Fields& parked = std::as_const(*statement).Code();
    auto alreadyParked = [&](int32_t id) {
        for (int32_t i = 0; i < parked.borrowedCount && i < Cc_Code_Fields::LIST_SIZE; ++i)
            if (parked.borrowedRegisters[i] == id)
                return true;
        return false;
    };
    // A register that holds a live operand is no variable's to lend now.
    auto holdsOperand = [&](int32_t id) {
        for (int32_t i = 0; i < g.operandCount && i < G::OPERAND_LIMIT; ++i)
            if (g.operands[i].reg >= 0 && FlagOf(g.operands[i].reg) == id)
                return true;
        return false;
    };
    std::vector<int32_t> free;
    for (const Symbol* v : variables) {
        const int32_t id = v->m_location;
        // Only a tracked register can be lent out and taken back.
        if (id < 0 || id >= reg::TRACKED || References(statement, v) || alreadyParked(id) || holdsOperand(id))
            continue;
        free.push_back(id);
    }
    auto notMac = [](int32_t id) { return id != reg::MACH && id != reg::MACL; };
    // Preference order, not a filter: with variables in diob and in another register, diob is lent
    // whichever was collected first. That is also the cheapest case for Park, which then needs one
    // slot and no move. Within a rule the first collected variable wins.
    const std::vector<bool (*)(int32_t)> rules = {
        [](int32_t id) { return id == reg::DIOB; },
        [](int32_t id) { return IsBBusSource(id); },
        [](int32_t id) { return IsCompactABusSource(id) && IsCompactABusDest(id); },
        [](int32_t id) { return IsCompactABusDest(id); },
        [](int32_t) { return true; },
    };
    for (size_t rule = 0; rule < rules.size(); ++rule)
        for (int32_t id : free)
            if ((rule < 2 || notMac(id)) && rules[rule](id))
                return id;
    // A function call anywhere in the statement rules out both erta and ertb, as does the
    // statement's own use of the one in question.
    const bool calls = CallsFunction(statement);
    if (!calls && !UsesErtA(statement) && !alreadyParked(reg::ERTA) && !holdsOperand(reg::ERTA))
        return reg::ERTA;
    if (!calls && !UsesErtB(statement) && !alreadyParked(reg::ERTB) && !holdsOperand(reg::ERTB))
        return reg::ERTB;
    return -1;
}

// A slot for a parking symbol and its record in the object.
Symbol* ParkingSymbol(G& g, const char* format) {
    Symbol* s = g.Parking().NewSymbol(format);
    // The slot is allocated before the directives are written and before Store24 reads the
    // symbol's m_location.
    g.Access().AllocateFrameSlot(g, s);
    cc::WriteSymbolDirectives(g.Helper(), s, nullptr, g.Out().File(), false);
    return s;
}

// Works both ways despite its name: with read set the slot is loaded into the register, otherwise
// the register is written to the slot.
void Store24(G& g, IntermediateNode* node, int32_t from, Symbol* slot, bool read) {
    g.Access().AccessVariable(g, node, 3, from, slot, slot->m_location, 0, read, false);
}

// Lends a register to the statement around the node, found by climbing to the nearest sequence
// point. Outside a statement or function, with a full list or with no victim it returns -1, having
// emitted nothing, and the caller reports the error.
int32_t Park(G& g, IntermediateNode* node) {
    IntermediateNode* statement = node;
    while (statement && statement->kind != IN_SEQUENCE_POINT)
        statement = Up(statement);
    IntermediateNode* function = statement;
    while (function && function->kind != IN_FUNCTION)
        function = Up(function);
    if (!statement || !function)
        return -1;
    Cc_Code_Fields& list = statement->Code();
    if (list.borrowedCount >= Cc_Code_Fields::LIST_SIZE)
        return -1;
    const int32_t victim = ChooseVictim(g, statement, function);
    if (victim < 0)
        return -1;
    // diob carries the value on its way to the slot, so its own content is saved first. For erta:
    // diob to the pd slot, erta to diob, diob to the rv slot, then the pd slot back to diob. When
    // diob is the victim, the first store is the whole parking.
    Symbol* diobSlot = ParkingSymbol(g, "__temp_sym_pd_%d");
    Store24(g, node, reg::DIOB, diobSlot, false);
    Symbol* holder = diobSlot;
    if (victim != reg::DIOB) {
        holder = ParkingSymbol(g, "__temp_sym_rv_%d");
        g.EmitMove(node, reg::DIOB, victim);
        Store24(g, node, reg::DIOB, holder, false);
        Store24(g, node, reg::DIOB, diobSlot, true);
        g.Parking().SetDiobSlot(holder, diobSlot);
    }
    ++g.Parking().counter;
    g.Registers().Claim(victim);
    // Register and slot share an index in the two lists. The entry also keeps ChooseVictim from
    // lending the register twice in the same statement.
    list.borrowedRegisters[list.borrowedCount] = victim;
    list.borrowedVariables[list.borrowedCount] = holder;
    ++list.borrowedCount;
    return victim;
}

} // namespace

int32_t RequestTempRegister(G& g, IntermediateNode* node) {
    // Reports nothing on failure; that is left to the caller. Parking is tried only under the
    // global or engine scratchpad setting.
    const int32_t r = Allocate(g, order::TEMPORARY);
    if (r >= 0 || !IsScratchpadModel(g))
        return r;
    return Park(g, node);
}

int32_t RequestLoadRegister(G& g, IntermediateNode* node, bool preferIndex, bool wantP, bool wantDiob) {
    // The three wishes are preferences, tried in the order index, p, diob. With wantP and p busy,
    // another load register may be returned, so the caller must go by the result.
    if (preferIndex) {
        const int32_t r = Allocate(g, order::INDEX);
        if (r >= 0)
            return r;
    }
    if (wantP && TakeIfFree(g, reg::P))
        return reg::P;
    if (wantDiob && TakeIfFree(g, reg::DIOB))
        return reg::DIOB;
    const int32_t r = Allocate(g, order::LOAD);
    if (r >= 0)
        return r;
    const Relocation relocation{InLoadOrder, wantP ? reg::P : wantDiob ? reg::DIOB : -1};
    return RelocateAndRetry(g, node, relocation, After::REALLOCATE, order::LOAD, 511,
                            "no load registers available");
}

int32_t RequestStoreRegister(G& g, IntermediateNode* node, int32_t valueRegister, bool wantP, bool wantDiob) {
    int32_t wanted = wantP ? reg::P : wantDiob ? reg::DIOB : -1;
    // A named register variable's register is never the store's: the wish falls back to any store register.
    if (wanted >= 0 && HoldsVariable(g, wanted) && valueRegister != wanted)
        wanted = -1;
    // A value already in a suitable register is returned without a move. With a wish, only the
    // wanted register is suitable: under wantP a value in diob still moves to p or another store
    // register.
    if (wanted >= 0 ? valueRegister == wanted : IsStoreRegister(valueRegister))
        return valueRegister;
    // Run again after a relocation, so that a wanted register just emptied is claimed by name
    // before the order is consulted.
    auto take = [&]() {
        if (wanted >= 0 && TakeIfFree(g, wanted))
            return wanted;
        return Allocate(g, order::STORE);
    };
    int32_t r = take();
    if (r < 0) {
        // The value's own register is excluded: if its operand were moved out, the final move
        // would still read the old register, which might by then hold something else.
        Relocation relocation{wanted >= 0 ? IsWanted : InStoreOrder, wanted, valueRegister};
        if (Relocate(g, node, relocation, After::REALLOCATE) >= 0)
            r = take();
    }
    if (r < 0) {
        ReportShortage(g, node, 512, "no store registers available", "no store registers available");
        return r;
    }
    g.EmitMove(node, r, valueRegister);
    return r;
}

int32_t RequestImmediateRegister(G& g, IntermediateNode* node) {
    const int32_t r = Allocate(g, order::IMMEDIATE);
    if (r >= 0)
        return r;
    Relocation relocation{IsImmediateClass1};
    relocation.onlyWhenOpen = true;
    return RelocateAndRetry(g, node, relocation, After::REALLOCATE, order::IMMEDIATE, 513,
                            "no 24-bit immediate registers available");
}

int32_t FreeRegisterA(G& g, IntermediateNode* node) {
    if (TakeIfFree(g, reg::A))
        return reg::A;
    // The two successes differ: a register found free is claimed, while one emptied by relocation
    // is left unclaimed.
    if (Relocate(g, node, Relocation{IsWanted, reg::A}, After::FREE) >= 0)
        return reg::A;
    ReportShortage(g, node, 513, "cannot free 'a' register; no temporary registers available",
                   "cannot free 'a' register; no temporary registers available");
    return -1;
}

namespace {

// Below the top two operands first; then the second from the top alone.
int32_t RelocateForBBus(G& g, IntermediateNode* node) {
    Relocation below{IsBBus};
    below.onlyWhenOpen = true;
    below.end = g.operandCount - 2;
    // Relocate takes a negative end as the whole stack, so this guard matters: with one operand
    // the end is -1. With five operands, indexes 0 to 2 are scanned first, then index 3; the top
    // one, 4, is never moved.
    if (below.end > 0) {
        const int32_t old = Relocate(g, node, below, After::REALLOCATE);
        if (old != NONE_FOUND)
            return old;
    }
    const int32_t second = g.operandCount - 2;
    if (second < 0 || second >= G::OPERAND_LIMIT)
        return NONE_FOUND;
    // The operands below it were refused above, so the scan up to it looks at it alone.
    Relocation alone{IsBBus};
    alone.onlyWhenOpen = true;
    alone.end = second + 1;
    return Relocate(g, node, alone, After::REALLOCATE);
}

int32_t BBusSource(G& g, IntermediateNode* node) {
    int32_t r = Allocate(g, order::B_BUS_SOURCE);
    if (r >= 0)
        return r;
    if (RelocateForBBus(g, node) >= 0)
        r = Allocate(g, order::B_BUS_SOURCE);
    if (r < 0)
        ReportShortage(g, node, 514,
                       "Out of registers for calculation, suggest using fewer register-variables, moving "
                       "register-variables to an inner scope, or simplifying the expression",
                       "no B bus source registers available");
    return r;
}

} // namespace

int32_t RequestBBusSourceRegister(G& g, IntermediateNode* node) {
    return BBusSource(g, node);
}

int32_t MoveToBBusSource(G& g, IntermediateNode* node, int32_t valueRegister) {
    const int32_t r = BBusSource(g, node);
    // The value is copied: its old register stays claimed, and releasing it is up to the caller.
    // No move is emitted on failure.
    if (r >= 0)
        g.EmitMove(node, r, valueRegister);
    return r;
}

int32_t RequestIndexRegister(G& g, IntermediateNode* node) {
    // diob is handed out here without being claimed and without moving anything, at the cost of a
    // warning. ReleaseIndexRegister makes the same test, so the pair leaves the variable's
    // reservation as it was.
    if (HoldsVariable(g, reg::DIOB)) {
        g.Report(
            960, node, CC_SEV_WARNING,
            "although the diob register is assigned to a named register variable, it must be used for an "
            "indirect memory access which may conflict with its intended use");
        return reg::DIOB;
    }
    const int32_t r = Allocate(g, order::INDEX);
    if (r >= 0)
        return r;
    Relocation relocation{IsWanted, reg::DIOB};
    relocation.onlyWhenOpen = true;
    return RelocateAndRetry(g, node, relocation, After::REALLOCATE, order::INDEX, 515,
                            "no index registers available");
}

void ReleaseIndexRegister(G& g) {
    // Freeing diob while a variable lives in it would let the allocator give the variable's
    // register away.
    if (!HoldsVariable(g, reg::DIOB))
        g.Registers().Free(reg::DIOB);
}

int32_t RequestRegisterP(G& g, IntermediateNode* node) {
    if (TakeIfFree(g, reg::P))
        return reg::P;
    // A 32-bit value or a register variable in p is not relocatable, so if that is all that
    // occupies p, the request ends in the shortage error.
    Relocation relocation{IsWanted, reg::P};
    relocation.onlyWhenOpen = true;
    return RelocateAndRetry(g, node, relocation, After::FREE, order::LOAD, 511,
                            "no 8/16-bit load/store registers available");
}

void FreeMacRegisters(G& g, IntermediateNode* node) {
    for (const int32_t mac : {reg::MACL, reg::MACH}) {
        // A mac register that holds a variable is left alone. Neither register is claimed for the
        // caller; they are merely emptied.
        if (!g.Registers().InUse(mac) || HoldsVariable(g, mac))
            continue;
        Relocation relocation{IsWanted, mac};
        relocation.onlyWhenOpen = true;
        Relocate(g, node, relocation, After::FREE);
        if (g.Registers().InUse(mac))
            g.Report(510, node, CC_SEV_ERROR, "%s", NO_TEMPORARY_LEFT);
    }
}

int32_t RequestSpecificRegister(G& g, IntermediateNode* node, int32_t registerNumber) {
    const int32_t flag = FlagOf(registerNumber);
    // Registers without a tracked flag are granted unconditionally, with no bookkeeping.
    if (flag >= reg::TRACKED || flag < 0)
        return registerNumber;
    if (TakeIfFree(g, registerNumber))
        return registerNumber;
    // KEEP leaves the busy flag set throughout, so it passes to the requester without a new claim.
    // The number asked for is returned, not the flag's: a request for a part of p empties p and
    // yields that part.
    if (Relocate(g, node, Relocation{IsWanted, flag}, After::KEEP) >= 0)
        return registerNumber;
    char line[64];
    std::snprintf(line, sizeof line, "requested temp register %d not available",
                  static_cast<int>(registerNumber));
    ReportShortage(g, node, 510, "requested temp register not available", line);
    return -1;
}

void LoadConstantToRegister(G& g, IntermediateNode* node, CodeGenOperand& operand) {
    const int32_t raw = operand.rawType;
    const int32_t value = operand.constant;
    int32_t r = -1;
    if (Is32BitRawType(raw)) {
        r = RequestRegisterP(g, node);
        if (r >= 0) {
            // The top byte of the 32-bit pattern, whatever the sign.
            const uint32_t pattern = static_cast<uint32_t>(value);
            // The constant is loaded in two pieces: 0x12345678 gives 0x12 here and 0x345678 below.
            // The unsigned shift keeps -2, or 0xFFFFFFFE, from sign-extending: it gives 0xFF and
            // 0xFFFFFE.
            g.Access().LoadConstant(g, node, reg::P_31_24, static_cast<int32_t>(pattern >> 24), 0, nullptr,
                                    false);
            g.Access().LoadConstant(g, node, r, static_cast<int32_t>(pattern & 0xFFFFFF), 0, nullptr, false);
        }
    } else {
        const bool wide =
            raw == RT_U24 || raw == RT_S24 || raw == RT_UFRACT24 || raw == RT_SFRACT24 || raw == RT_POINTER;
        // Only 24-bit types and pointers outside 0 to 0xFFFF need an immediate register: 0x12345
        // or -1 as RT_S24 does, 0xFFFF does not. A -1 as RT_S16 takes a temporary, as does
        // 0x800000.
        if ((value < 0 || value > 0xFFFF) && wide && value != 0x800000)
            r = RequestImmediateRegister(g, node);
        else {
            r = RequestTempRegister(g, node);
            if (r < 0)
                g.Report(510, node, CC_SEV_ERROR, "%s", NO_TEMPORARY_LEFT);
        }
        // Cuts a negative constant to its type's width: -1 becomes 0xFF as RT_S8, 0xFFFF as RT_S16
        // and 0xFFFFFF as RT_S24.
        int32_t mask = 0;
        if (raw == RT_BOOL)
            mask = 1;
        else if (raw == RT_U8 || raw == RT_S8 || raw == RT_UFRACT8 || raw == RT_SFRACT8)
            mask = 0xFF;
        else if (raw == RT_U16 || raw == RT_S16 || raw == RT_UFRACT16 || raw == RT_SFRACT16)
            mask = 0xFFFF;
        else if (wide)
            mask = 0xFFFFFF;
        if (r >= 0 && g.Out().File())
            g.Access().LoadConstant(g, node, r, value & mask, 0, nullptr, false);
    }
    // Both fields are set on failure too, so reg, not constantLoaded, tells whether a register was
    // obtained.
    operand.reg = r;
    operand.constantLoaded = 1;
}

// Undoes one loan made by Park, given the slot and register from the same list index. A null slot
// means there is nothing to undo.
void ReloadParkedRegister(G& g, IntermediateNode* node, Symbol* parked, int32_t registerNumber) {
    if (!parked)
        return;
    // Kept busy, so that the value's new register is another.
    g.Registers().Claim(registerNumber);
    // A value the statement left in the lent register (a condition's or return's) is moved out first.
    for (int32_t i = 0; i < g.operandCount && i < G::OPERAND_LIMIT; ++i) {
        CodeGenOperand& operand = g.operands[i];
        if (operand.isRegisterVariable || operand.reg < 0 || FlagOf(operand.reg) != registerNumber)
            continue;
        // Taken straight from the order rather than through RequestTempRegister, so that undoing
        // one loan cannot start another.
        const int32_t temporary = Allocate(g, order::TEMPORARY);
        if (temporary < 0) {
            g.Report(510, node, CC_SEV_ERROR, "%s", NO_TEMPORARY_LEFT);
            g.Out().Write("ERROR: no temporary registers left\n");
            break;
        }
        g.EmitMove(node, temporary, operand.reg);
        operand.reg = temporary;
    }
    // diob needs no carrier, and its present content is meant to be replaced, so one read is
    // enough.
    if (registerNumber == reg::DIOB) {
        Store24(g, node, reg::DIOB, parked, true);
        return;
    }
    // diob keeps its value across the reload through its own slot.
    Symbol* diobSlot = g.Parking().DiobSlot(parked);
    if (!diobSlot)
        return;
    // diob may hold a different value than at the time of parking, so it is saved afresh. The
    // order is fixed: save diob, fetch the parked value through it, move that to its register,
    // then restore diob.
    Store24(g, node, reg::DIOB, diobSlot, false);
    Store24(g, node, reg::DIOB, parked, true);
    g.EmitMove(node, registerNumber, reg::DIOB);
    Store24(g, node, reg::DIOB, diobSlot, true);
}

} // namespace codegen
