// Coherent reads and writes: two parameter-RAM accesses in back-to-back instructions, so that the host's
// coherent transfer sees both data of one moment. The arguments are destination 1, source 1, destination
// 2, source 2; each names memory by its address (&x, or a pointer) or, declared with a value parameter,
// by the lvalue itself.

#include <cstdio>
#include <string>
#include <utility>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/codegen/Access_Services.h"
#include "toolchain/cc/codegen/Function_Code.h"
#include "toolchain/cc/codegen/Memory_Access.h"
#include "toolchain/cc/codegen/Memory_Emitters.h"
#include "toolchain/cc/codegen/Operand_Code.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/Tree_Queries.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Messages.h"

using G = IntermediateNodeCodeGenAction;

namespace codegen {

namespace {

constexpr const char* kInRegister = "requested coherent parameter is allocated to a register, not RAM";

bool IsPointerArgument(const IntermediateNode* argument) {
    const SymbolType* t = SymbolType::SkipTypedefs(argument->type);
    return argument->rawType == RT_POINTER || (t && t->m_kind == KIND_POINTER);
}

// The scope is asked rather than the operand's flag, because Place clears isRegisterVariable on a
// pointer whose register may still belong to a variable.
bool HeldByVariable(G& g, int32_t r) {
    return r >= 0 && FindRegisterVariableInScope(g.currentScope, r) != nullptr;
}

void FreeUnlessVariable(G& g, int32_t r) {
    if (r >= 0 && !HeldByVariable(g, r))
        g.Registers().Free(r);
}

// Generates one call: the arguments are visited onto the operand stack, values and addresses are
// brought into p and diob, and the two accesses are emitted inside a code region. The operand
// count at construction is the floor to which the destructor pops, so a method can return at any
// failure and leave its operands behind. In the wide forms the second datum has 32 bits and
// travels in p, while the first has 24 bits.
class Coherent_Access {
public:
    Coherent_Access(G& g, IntermediateNode* call)
        : m_g(g), m_call(call), m_read(call->rawType == 42 || call->rawType == 44),
          m_wide(call->rawType == 44 || call->rawType == 45), m_base(g.operandCount) {}
    ~Coherent_Access() {
        // The call has no value: whatever it pushed goes, and its registers with it.
        while (m_g.operandCount > m_base) {
            CodeGenOperand& o = m_g.Top();
            if (!o.isRegisterVariable)
                FreeUnlessVariable(m_g, o.reg);
            m_g.Pop();
        }
    }
    void Generate();

private:
    // The memory an argument names, left on the operand stack; null after its message. A coherent
    // operand must be memory; a read's destination may be a register.
    CodeGenOperand* Place(int32_t argument, bool coherent);
    // A value argument in a register, left on the operand stack.
    CodeGenOperand* Value(int32_t argument);
    // Classes 1 to 3 are accessed through their symbol's address; a stack-frame place, 4, or one
    // behind a pointer, 5, needs its address in diob first.
    bool Direct(const CodeGenOperand& o) const { return o.memoryClass >= 1 && o.memoryClass <= 3; }
    // For rawType 44 this gives 24 bits for which 0 and 32 bits for which 1; without m_wide both
    // are 24.
    int32_t SizeOf(int32_t which) const {
        return which == 1 && m_wide ? size_code::BITS_32 : size_code::BITS_24;
    }
    // diob = the address of memory reached through a pointer or the frame.
    bool AddressIntoDiob(CodeGenOperand& o);
    bool Access(CodeGenOperand& o, int32_t sizeCode, int32_t data, bool read);
    void Read();
    void Write();
    void Nop() {
        const int32_t nop[] = {EIV_NOP_FORCE};
        EmitFields(m_g, m_call, nop, 1);
    }
    std::string RegionName() {
        char name[64];
        std::snprintf(name, sizeof name, "__COHERENT_RAM_REGION_%d",
                      static_cast<int>(m_g.coherentRegionCounter++));
        return name;
    }
    // Both operations in one instruction; message 500 when they do not fit one.
    template <typename F> bool Together(F operations) {
        if (m_g.atomicAccumulate)
            return operations();
        m_g.instruction.Reset();
        m_g.atomicAccumulate = 1;
        const bool built = operations();
        if (!built) {
            // The flag goes back to 0 on failure, or later code would go on collecting into an
            // instruction that is not emitted.
            m_g.atomicAccumulate = 0;
            return false;
        }
        return m_g.EmitAccumulated(m_call);
    }

    G& m_g;
    IntermediateNode* m_call;
    bool m_read;
    bool m_wide;
    int32_t m_base;
};

CodeGenOperand* Coherent_Access::Place(int32_t argument, bool coherent) {
    G& g = m_g;
    IntermediateNode* node = static_cast<IntermediateNode*>(m_call->GetChild(argument));
    // &x is left out although its type is a pointer: it is visited as an lvalue, so that the
    // operand is x in memory, whereas a real pointer is visited for its value.
    const bool pointer = node->kind != IN_UNARY_ADDRESS && IsPointerArgument(node);
    const int32_t before = g.operandCount;
    const uint8_t context = g.lvalueContext;
    g.lvalueContext = pointer ? 0 : 1;
    g.VisitChild(m_call, argument);
    g.lvalueContext = context;
    if (g.Skipping() || g.operandCount != before + 1)
        return nullptr;
    CodeGenOperand& o = g.Top();
    // The memory itself, not its address: its own type.
    if (node->kind == IN_UNARY_ADDRESS && node->FirstChild()) {
        o.rawType = node->FirstChild()->rawType;
        G::SetOperandType(o, node->FirstChild()->type);
    } else if (pointer) {
        const SymbolType* t = SymbolType::SkipTypedefs(node->type);
        SymbolType* pointee = t ? t->m_baseType : nullptr;
        int32_t raw = RT_U24;
        if (pointee)
            ExpressionTypeKind(g.Helper(), pointee, raw);
        o.rawType = raw;
        G::SetOperandType(o, pointee);
    }
    if (pointer) {
        // The pointer's value is loaded into a register, and the operand is then recast as the
        // memory it points to: class 5, in memory, with no symbol or offset of the pointer's own.
        // Clearing isRegisterVariable lets a pointer kept in a register variable pass the memory
        // check below; HeldByVariable still keeps that register from being freed.
        ReadValue(g, o, node);
        o.memoryClass = 5;
        o.inMemory = 1;
        o.inRegister = 0;
        o.isRegisterVariable = 0;
        o.offset = 0;
        o.symbol = nullptr;
    }
    if (!coherent)
        return &o;
    // Refuses register variables and plain values; a direct or stack-frame place passes even when
    // inMemory is not set.
    if (o.isRegisterVariable || o.memoryClass == 6 || (!o.inMemory && !Direct(o) && o.memoryClass != 4)) {
        g.Report(545, node, CC_SEV_ERROR, "%s", kInRegister);
        return nullptr;
    }
    if (!Direct(o) && o.memoryClass != 4 && o.memoryClass != 5) {
        g.Report(545, node, CC_SEV_ERROR, "%s", kInRegister);
        return nullptr;
    }
    // Access reads the symbol's location without a test, so a direct place has to have one.
    if (Direct(o) && !o.symbol) {
        g.Report(405, node, CC_SEV_ERROR, "%s", "load from invalid symbol");
        return nullptr;
    }
    return &o;
}

CodeGenOperand* Coherent_Access::Value(int32_t argument) {
    G& g = m_g;
    const int32_t before = g.operandCount;
    g.VisitChild(m_call, argument);
    if (g.Skipping() || g.operandCount != before + 1)
        return nullptr;
    CodeGenOperand& v = g.Top();
    ReadValue(g, v, static_cast<IntermediateNode*>(m_call->GetChild(argument)));
    return v.reg >= 0 ? &v : nullptr;
}

bool Coherent_Access::AddressIntoDiob(CodeGenOperand& o) {
    G& g = m_g;
    if (RequestIndexRegister(g, m_call) != reg::DIOB) {
        g.Report(2, m_call, CC_SEV_ERROR, "%s", "invalid index register encountered");
        return false;
    }
    if (o.memoryClass == 4) {
        Index_Setup setup;
        setup.base = reg::B;
        // A variable at location 8 with offset 4 gives b + 12; without a symbol the offset stands
        // alone.
        setup.offset = (o.symbol ? o.symbol->m_location : 0) + o.offset;
        return SetIndexRegister(g, m_call, setup) == 0;
    }
    const int32_t from = o.reg;
    // Freeing only clears the busy flag; the pointer's value stays in the register for the move
    // below, which also adds the offset.
    if (from != reg::DIOB)
        FreeUnlessVariable(g, from);
    o.reg = reg::DIOB;
    return MoveRegister(g, m_call, reg::DIOB, from, alu::ADD, o.offset, 0, nullptr, false) == 0;
}

bool Coherent_Access::Access(CodeGenOperand& o, int32_t sizeCode, int32_t data, bool read) {
    G& g = m_g;
    if (Direct(o)) {
        Symbol* s = o.symbol;
        int32_t address = s->m_location + o.offset;
        int32_t addend = o.offset;
        // For a member the enclosing symbol is accessed and the member's location becomes part of
        // the addend: enclosing at 256, member at 8 and offset 4 give addend 12 and address 268.
        if (s->m_enclosing) {
            addend = s->m_location + o.offset;
            s = s->m_enclosing;
            address = s->m_location + addend;
        }
        return AccessVariable(g, m_call, sizeCode, data, s, address, addend, read, false) == 0;
    }
    return AccessIndexed(g, m_call, data, false, sizeCode == size_code::BITS_24 ? 1 : 0, sizeCode,
                         index_mode::NO_CHANGE, read, false) == 0;
}

void Coherent_Access::Generate() {
    G& g = m_g;
    if (m_call->CountChildren() != 4) {
        g.Report(1, m_call, CC_SEV_ERROR, "%s", "a coherent access takes two destinations and two sources");
        return;
    }
    // A read's sources are children 1 and 3, a write's destinations 0 and 2. The test comes before
    // a child is visited, so a refused call generates no code.
    const int32_t checked[2] = {m_read ? 1 : 0, m_read ? 3 : 2};
    for (const int32_t a : checked)
        if (ContainsAssignment(static_cast<IntermediateNode*>(m_call->GetChild(a)))) {
            g.Report(
                546, m_call, CC_SEV_ERROR, "%s",
                m_read ? "side effect operations not allowed in _CoherentRead() function src arguments"
                       : "side effect operations not allowed in _CoherentWrite<>() function dest arguments");
            return;
        }
    if (m_read)
        Read();
    else
        Write();
}

void Coherent_Access::Read() {
    G& g = m_g;
    CodeGenOperand* first = Place(1, true);
    CodeGenOperand* second = first ? Place(3, true) : nullptr;
    if (!second)
        return;
    // The registers the two values land in: p for the 32-bit one.
    int32_t into[2] = {reg::P, reg::DIOB};
    if (Direct(*first) && Direct(*second)) {
        if (m_wide)
            std::swap(into[0], into[1]);
        // Registers are requested ahead of the region: a request can emit moves of live operands,
        // which must not fall between the two accesses.
        if (RequestSpecificRegister(g, m_call, reg::P) < 0 ||
            RequestSpecificRegister(g, m_call, reg::DIOB) < 0)
            return;
        Nop();
        Code_Region region(g, m_call, "coherentRam", RegionName().c_str(), true, ".endregion %s;\n");
        if (!Access(*first, SizeOf(0), into[0], true) || !Access(*second, SizeOf(1), into[1], true))
            return;
    } else if (Direct(*first) || Direct(*second)) {
        // The one reached through diob is read first, before the direct read may take diob.
        CodeGenOperand& indexed = Direct(*first) ? *second : *first;
        CodeGenOperand& direct = Direct(*first) ? *first : *second;
        const int32_t indexedWhich = Direct(*first) ? 1 : 0;
        // With a pointer first and a wide direct source second, p is kept for the 32 bits and the
        // indexed read loads diob, overwriting its own address, which is no longer needed.
        // Otherwise, as with a direct source first and a wide one through a pointer second, the
        // indexed read takes p and the direct one diob.
        const bool directWide = m_wide && indexedWhich == 0;
        const int32_t indexedInto = directWide ? reg::DIOB : reg::P;
        const int32_t directInto = directWide ? reg::P : reg::DIOB;
        if (!AddressIntoDiob(indexed) || RequestSpecificRegister(g, m_call, reg::P) < 0)
            return;
        // The operand lets go of diob, which is about to carry data, so that popping the operand
        // cannot free it.
        indexed.reg = -1;
        Code_Region region(g, m_call, "coherentRam", RegionName().c_str(), true, ".endregion %s;\n");
        if (!Access(indexed, SizeOf(indexedWhich), indexedInto, true) ||
            !Access(direct, SizeOf(1 - indexedWhich), directInto, true))
            return;
        into[indexedWhich] = indexedInto;
        into[1 - indexedWhich] = directInto;
    } else {
        // The second source's address in diob; its read into p goes with the move of the first source's
        // address into diob; then the first source's read through diob into diob.
        if (!AddressIntoDiob(*second) || RequestSpecificRegister(g, m_call, reg::P) < 0)
            return;
        second->reg = -1;
        Code_Region region(g, m_call, "coherentRam", RegionName().c_str(), true, ".endregion %s;\n");
        CodeGenOperand& one = *first;
        // The read uses the address already in diob while the same instruction replaces it with
        // the first source's, so that the very next instruction can do the first read.
        const bool together = Together([&] {
            if (!Access(*second, SizeOf(1), reg::P, true))
                return false;
            if (one.memoryClass == 4)
                return MoveRegister(g, m_call, reg::DIOB, reg::B, alu::ADD,
                                    (one.symbol ? one.symbol->m_location : 0) + one.offset, 0, nullptr,
                                    false) == 0;
            return MoveRegister(g, m_call, reg::DIOB, one.reg, alu::ADD, one.offset, 0, nullptr, false) == 0;
        });
        if (!together)
            return;
        FreeUnlessVariable(g, one.reg);
        one.reg = -1;
        if (!Access(one, SizeOf(0), reg::DIOB, true))
            return;
        into[0] = reg::DIOB;
        into[1] = reg::P;
    }
    // The sources are done with; the two values go to their destinations.
    for (CodeGenOperand* o : {first, second})
        if (o->memoryClass == 5 && o->reg != reg::P && o->reg != reg::DIOB)
            FreeUnlessVariable(g, o->reg);
    g.Pop(2);
    for (int32_t which = 0; which < 2; ++which) {
        CodeGenOperand& v = g.Push(m_call);
        const bool wide = which == 1 && m_wide;
        v.reg = into[which];
        v.inRegister = 1;
        v.rawType = wide ? RT_U32 : RT_U24;
        // Two fresh operands stand for the loaded values, in source order. Claiming p and diob
        // keeps the allocator from handing them out while the destinations are addressed.
        g.Registers().Claim(into[which]);
    }
    for (int32_t which = 0; which < 2; ++which) {
        // The destinations are children 0 and 2. With the place on top of the two values, the
        // first round takes Top(2), the first value, and the second Top(1); the pop at the end of
        // each round keeps that depth the same. These stores come after the region has closed, so
        // they need not be adjacent.
        CodeGenOperand* d = Place(which * 2, false);
        if (!d)
            return;
        AssignValue(g, *d, g.Top(2 - which), m_call, false);
        if (!d->isRegisterVariable)
            FreeUnlessVariable(g, d->reg);
        g.Pop();
    }
}

void Coherent_Access::Write() {
    G& g = m_g;
    CodeGenOperand* values[2] = {Value(1), nullptr};
    values[1] = values[0] ? Value(3) : nullptr;
    if (!values[1])
        return;
    CodeGenOperand* places[2] = {Place(0, true), nullptr};
    places[1] = places[0] ? Place(2, true) : nullptr;
    if (!places[1])
        return;
    // Into the data register: the value moved there (a live operand there moved away first).
    auto into = [&](CodeGenOperand& v, int32_t r) {
        if (v.reg == r)
            return true;
        if (RequestSpecificRegister(g, m_call, r) < 0)
            return false;
        const int32_t from = v.reg;
        if (!v.isRegisterVariable)
            FreeUnlessVariable(g, from);
        v.reg = r;
        // The operand now names a copy in r, so it no longer counts as a register variable; the
        // variable's own register was not freed.
        v.isRegisterVariable = 0;
        return g.EmitMove(m_call, r, from);
    };
    if (Direct(*places[0]) && Direct(*places[1])) {
        // The 32-bit value needs p.
        const int32_t data[2] = {m_wide ? reg::DIOB : reg::P, m_wide ? reg::P : reg::DIOB};
        // p is filled first in both cases: wide loads values[1] into p and then values[0] into
        // diob, otherwise values[0] goes to p and then values[1] to diob.
        const int32_t order[2] = {m_wide ? 1 : 0, m_wide ? 0 : 1};
        for (const int32_t k : order)
            if (!into(*values[k], data[k]))
                return;
        Nop();
        Code_Region region(g, m_call, "coherentRam", RegionName().c_str(), true, ".endregion %s;\n");
        if (!Access(*places[0], SizeOf(0), data[0], false))
            return;
        Access(*places[1], SizeOf(1), data[1], false);
        return;
    }
    // The sequence below has room for one address in diob; stack-frame places count as indirect
    // here too, as they also need diob.
    if (!Direct(*places[0]) && !Direct(*places[1])) {
        g.Report(1, m_call, CC_SEV_ERROR, "%s",
                 "a coherent write through two pointers cannot be written in two instructions");
        return;
    }
    // The write through diob comes first, its value from p, together with the other value's move into
    // diob; then the direct write from diob.
    const int32_t indexed = Direct(*places[0]) ? 1 : 0;
    // Here the 32-bit value would be the direct one, written from diob, while it needs p, which
    // the indexed write occupies.
    if (m_wide && indexed == 0) {
        g.Report(1, m_call, CC_SEV_ERROR, "%s",
                 "a coherent write of 32 bits to a direct destination after one through a pointer cannot be "
                 "written in two instructions");
        return;
    }
    CodeGenOperand& other = *values[1 - indexed];
    if (!into(*values[indexed], reg::P))
        return;
    // diob is about to take the address, so a value waiting there is moved to a temporary first.
    if (other.reg == reg::DIOB) {
        const int32_t t = RequestTempRegister(g, m_call);
        if (t < 0) {
            g.Report(510, m_call, CC_SEV_ERROR, "%s", NO_TEMPORARY_LEFT);
            return;
        }
        if (!g.EmitMove(m_call, t, reg::DIOB))
            return;
        FreeUnlessVariable(g, reg::DIOB);
        other.reg = t;
        other.isRegisterVariable = 0;
    }
    if (!AddressIntoDiob(*places[indexed]))
        return;
    places[indexed]->reg = -1;
    Code_Region region(g, m_call, "coherentRam", RegionName().c_str(), true, ".endregion %s;\n");
    // The store uses the address in diob and the same instruction replaces it with the other
    // value, so the direct store can follow at once. With a direct first destination and a wide
    // second one, the 32 bits leave from p first and the 24 bits from diob after them.
    const bool together = Together([&] {
        return Access(*places[indexed], SizeOf(indexed), reg::P, false) &&
               MoveRegister(g, m_call, reg::DIOB, other.reg, alu::ADD, 0, 0, nullptr, false) == 0;
    });
    if (!together)
        return;
    if (!other.isRegisterVariable)
        FreeUnlessVariable(g, other.reg);
    other.reg = reg::DIOB;
    Access(*places[1 - indexed], SizeOf(1 - indexed), reg::DIOB, false);
}

} // namespace

void GenerateCoherentAccess(G& g, IntermediateNode* call) {
    // The local object's destructor clears the operand stack as this returns, on success and after
    // a message alike.
    Coherent_Access access(g, call);
    access.Generate();
}

} // namespace codegen
