/*
 * Brings operands into registers, works out their addresses and stores values into them, changing
 * the CodeGenOperand in place as it goes. The path depends on memoryClass: 1 is absolute, 2 engine
 * and 3 channel-frame memory, 4 a frame variable, 5 a pointer held in a register and 6 a register
 * variable. For classes 1 to 4 a non-negative reg is an index, which must be joined with the
 * variable's address before the access. An offset stays pending in the operand until a helper adds
 * it in and clears it, so that it is counted once. Instructions are emitted through g.Access() and
 * g.EmitMove, and running out of registers is reported before the operation is abandoned.
 */
#include "toolchain/cc/codegen/Operand_Code.h"

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/codegen/Access_Services.h"
#include "toolchain/cc/codegen/Code_Register_Allocator.h"
#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/IntermediateNode.h"

namespace codegen {

using G = IntermediateNodeCodeGenAction;

namespace {

// The condition code that AssignValue can write straight into a single bit, without making a value
// in a register first.
constexpr int32_t CONDITION_CARRY = 301;

} // namespace

int32_t DatumSize(const CodeGenOperand& o) {
    const SymbolType* t = SymbolType::SkipTypedefs(o.type);
    // The declared size wins, and for a structure it can exceed 4. Bit fields, single bits and
    // types without a positive size fall through to the size of the raw type.
    if (t && t->m_kind != KIND_BITFIELD && t->m_kind != KIND_BIT && t->m_size > 0)
        return t->m_size;
    switch (o.rawType) {
    case RT_BOOL:
    case RT_U8:
    case RT_S8:
    case RT_UFRACT8:
    case RT_SFRACT8:
        return 1;
    case RT_U16:
    case RT_S16:
    case RT_UFRACT16:
    case RT_SFRACT16:
        return 2;
    case RT_U32:
    case RT_S32:
    case RT_UFRACT32:
    case RT_SFRACT32:
    case RT_F32:
        return 4;
    // Raw types not listed above count as 24 bits, three bytes.
    default:
        return 3;
    }
}

namespace {

bool IsBitField(const CodeGenOperand& o) {
    const SymbolType* t = SymbolType::SkipTypedefs(o.type);
    return t && t->m_kind == KIND_BITFIELD;
}

// A register symbol without these flags passes as well, which is why LoadOperand tests
// m_isRegister next to it.
bool IsFrameVariable(const Symbol* s) {
    return s && !s->m_isAbsolute && !s->m_isChannelRelative && !s->m_isEngineRelative;
}

bool IsBaseRegister(int32_t id) {
    return id == reg::CHAN_BASE || id == reg::ENGINE_BASE;
}

// A register given back unless a register variable of the scope chain lives in it.
void Release(G& g, int32_t id) {
    // A negative id means that no register was taken and is ignored.
    if (id >= 0 && !FindRegisterVariableInScope(g.currentScope, id))
        g.Registers().Free(id);
}

int32_t Temporary(G& g, IntermediateNode* node) {
    const int32_t r = RequestTempRegister(g, node);
    // The message is given here, so a caller that gets a negative id just returns.
    if (r < 0)
        g.Report(510, node, CC_SEV_ERROR, "%s", NO_TEMPORARY_LEFT);
    return r;
}

int32_t SymbolAddress(const Symbol* s) {
    if (s == nullptr)
        return 0;
    // An alias is placed relative to its parent: location 4 inside a parent at 16 gives 20.
    return s->m_location + (s->m_aliasParent ? s->m_aliasParent->m_location : 0);
}

// The register receives the variable's address plus the operand's offset, by the memory class.
void BaseAddress(G& g, const CodeGenOperand& o, int32_t r, IntermediateNode* node, int32_t memoryClass) {
    // A class outside 1 to 3 is treated as a frame variable, so callers must have settled the
    // class first.
    switch (memoryClass) {
    case 1:
        g.Access().LoadConstant(g, node, r, SymbolAddress(o.symbol), o.offset, o.symbol, false);
        break;
    case 2:
        g.Access().EngineAddress(g, r, o.symbol, node, o.offset);
        break;
    case 3:
        g.Access().ChannelAddress(g, r, o.symbol, node, o.offset);
        break;
    default:
        g.Access().FrameAddress(g, r, o.symbol, node, o.offset);
        break;
    }
}

// reg = index + the variable's address, through a B-bus source register (else, when allowed, a
// temporary), which is given back after the add.
bool AddBaseToIndex(G& g, CodeGenOperand& o, IntermediateNode* node, bool temporaryAllowed,
                    bool requireBBus) {
    // One source of the add has to drive the B bus, so the base address is first tried in a
    // register that can. On return o.reg holds the full address: an index of 6, a variable at 20
    // and an offset of 4 give 30.
    int32_t b = g.Registers().Allocate(order::B_BUS_SOURCE, Code_Register_Allocator::ANY);
    if (b < 0 && temporaryAllowed)
        b = RequestTempRegister(g, node);
    if (b < 0) {
        g.Report(510, node, CC_SEV_ERROR, "%s", NO_TEMPORARY_LEFT);
        return false;
    }
    BaseAddress(g, o, b, node, o.memoryClass);
    // A temporary obtained as a fallback may not be able to drive the B bus; a caller that insists
    // on it gets an error and the register is given back.
    if (requireBBus && !IsBBusSource(b)) {
        g.Report(514, node, CC_SEV_ERROR, "no b-bus src registers left");
        Release(g, b);
        return false;
    }
    // The last register operand is the B-bus source. When the base cannot serve there, the index
    // takes that place, which addition allows.
    if (IsBBusSource(b))
        g.Access().AluRegisterRegister(g, node, o.reg, o.reg, b, alu::ADD, false, false);
    else
        g.Access().AluRegisterRegister(g, node, o.reg, b, o.reg, alu::ADD, false, false);
    Release(g, b);
    // BaseAddress has already included the offset, so leaving it set would add it a second time in
    // the access.
    o.offset = 0;
    return true;
}

// A pending offset added to the pointer; into a new temporary when the pointer is a register variable.
bool AddPendingOffset(G& g, CodeGenOperand& o, IntermediateNode* node) {
    if (o.offset == 0)
        return true;
    int32_t to = o.reg;
    // Adding in place would change the program's variable, so the sum goes to a temporary. The
    // operand then no longer counts as a register variable, and its register may be freed.
    if (o.isRegisterVariable) {
        to = Temporary(g, node);
        if (to < 0)
            return false;
        o.isRegisterVariable = 0;
    }
    g.Access().MoveRegister(g, node, to, o.reg, alu::ADD, o.offset, 0, nullptr, false);
    o.reg = to;
    o.offset = 0;
    return true;
}

// The channel-base and engine-base register operands stand for channel-frame and engine memory.
void BaseRegisterToMemory(CodeGenOperand& o) {
    // Any register but the channel base is taken for the engine base, so callers test
    // IsBaseRegister first. A reg of -1 says that there is no index, and the offset stays pending.
    o.memoryClass = o.reg == reg::CHAN_BASE ? 3 : 2;
    o.reg = -1;
}

} // namespace

int32_t MemoryClassOf(const Symbol* s) {
    // Gives the class a symbol has by itself, or 0 without a symbol. Class 5 does not come from
    // here, as it describes a computed pointer.
    if (!s)
        return 0;
    if (s->m_isChannelRelative)
        return 3;
    if (s->m_isAbsolute)
        return s->m_isEngineRelative ? 2 : 1;
    return s->m_isRegister ? 6 : 4;
}

int32_t PartOfP(int32_t position, int32_t size) {
    // The position counts bytes from the datum's start to the register's low end, which callers
    // form as width minus offset. Two bytes at offset 2 of a 4-byte register have position 2 and
    // give P_15_0. The result -1 means that no part matches.
    if (size == 1)
        return position == 3 ? reg::P_23_16 : position == 2 ? reg::P_15_8 : position == 1 ? reg::P_7_0 : -1;
    if (size == 2)
        return position == 4 ? reg::P_31_16 : position == 2 ? reg::P_15_0 : -1;
    if (size == 3)
        return position == 3 ? reg::P : -1;
    return -1;
}

// ---------------------------------------------------------------------------------------------------------
// Loads.

void LoadOperand(G& g, CodeGenOperand& o, IntermediateNode* node) {
    // Something larger than a register is left as it is; AssignValue copies such data as memory.
    if (DatumSize(o) > 4)
        return;
    Access_Services& access = g.Access();
    const bool member = o.isStructMember != 0;
    const bool element = o.isArrayElement != 0;
    // The access calls below receive the operand by reference, so its original place is remembered
    // for the _Bool test at the end.
    const bool fromMemory = o.inMemory != 0;
    // An element of a _Bool array at a constant index is read as the whole word of the array, keeping
    // its bit's position.
    const SymbolType* elementType = SymbolType::SkipTypedefs(o.type);
    const bool bitElement = element && o.rawType == RT_BOOL && o.bitPositionReg < 0 && elementType &&
                            elementType->m_kind == KIND_BIT && elementType->m_size == 3;
    const int32_t elementBit = o.bitOffset;
    // The raw type governs the size of a bit-kind operand: DatumSize gives 3 for RT_U24, where
    // RT_BOOL would give 1. The _Bool type and the bit number are put back after the load.
    if (bitElement)
        o.rawType = RT_U24;
    // An operand still named by its symbol. A register variable matches neither load below,
    // because its value is in its register already.
    if (!o.inMemory && o.symbol) {
        Symbol* s = o.symbol;
        if (IsFrameVariable(s) && !s->m_isRegister)
            access.LoadFrameVariable(g, -1, o, node, o.offset, member, element);
        else if (!s->m_isRegister)
            access.LoadFromMemory(g, -1, o, node, o.offset, member, element, false);
        if (o.rawType == RT_BOOL && access.ReadSingleBit(g, o, node, !s->m_isChannelRelative))
            return;
    } else if (o.inMemory) {
        // A base register holds no index, so the class is derived from it and the load goes by
        // offset alone.
        if (IsBaseRegister(o.reg)) {
            const int32_t base = o.reg;
            o.memoryClass = base == reg::CHAN_BASE ? 3 : 2;
            access.LoadFromMemory(g, -1, o, node, o.offset, member, element, false);
        } else if (o.memoryClass == 6) {
            // A part of a register variable, through p; a live value in p is moved out of it first.
            if (o.reg != reg::P) {
                // A register variable's part is cut out through p, so p has to be vacated unless
                // it is the variable itself.
                if (RequestSpecificRegister(g, node, reg::P) < 0)
                    return;
                g.Registers().Free(reg::P);
            }
            const int32_t to = Temporary(g, node);
            if (to < 0)
                return;
            const int32_t size = DatumSize(o);
            const int32_t width = RegisterSize(o.reg);
            // When the datum fills the register there is nothing to cut out and a plain move does.
            if (size == width) {
                g.EmitMove(node, to, o.reg);
            } else {
                g.EmitMove(node, reg::P, o.reg);
                // One byte at offset 1 of a 3-byte register gives position 2 and so P_15_8.
                // Without a matching part the whole of p is moved.
                const int32_t part = PartOfP(width - o.offset, size);
                g.EmitMove(node, to, part < 0 ? reg::P : part);
            }
            // The operand now owns a temporary holding a copy, so later code may change or free it
            // without touching the variable.
            o.reg = to;
            o.isRegisterVariable = 0;
        } else if (o.memoryClass == 5) {
            // The pending offset has to be in the pointer before the load goes through it.
            if (!AddPendingOffset(g, o, node))
                return;
            access.LoadThroughPointer(g, o, node, DatumSize(o), o.bytePosition, member, element);
        } else if (o.memoryClass == 4) {
            if (o.reg < 0) {
                access.LoadFrameVariable(g, -1, o, node, o.offset, member, element);
            } else {
                if (!AddBaseToIndex(g, o, node, false, false))
                    return;
                access.LoadThroughPointer(g, o, node, DatumSize(o), o.bytePosition, member, element);
            }
        } else if (o.memoryClass >= 1 && o.memoryClass <= 3) {
            if (o.reg < 0) {
                access.LoadFromMemory(g, -1, o, node, o.offset, member, element, false);
            } else {
                // The index may be any register here, so the base is required to be the B-bus
                // source.
                if (!AddBaseToIndex(g, o, node, true, true))
                    return;
                access.LoadThroughPointer(g, o, node, DatumSize(o), o.bytePosition, member, element);
            }
        }
    }
    if (node) {
        // The node's type is applied after the load, because the load itself had to follow the
        // operand's own type and size.
        o.rawType = node->rawType;
        o.node = node;
        G::SetOperandType(o, SymbolType::SkipTypedefs(node->type));
        if (IsBitField(o))
            access.ReadBitField(g, o, node);
    }
    if (bitElement) {
        o.rawType = RT_BOOL;
        o.bitOffset = elementBit;
    }
    // A _Bool member or element shares its unit with others: a condition tests its own bit.
    if (fromMemory && o.rawType == RT_BOOL && !IsBitField(o) && g.conditionContext &&
        access.ReadSingleBit(g, o, node, o.bitPositionReg < 0)) {
        // ReadSingleBit has dealt with the operand, so it is not marked as a register value below.
        o.offset = 0;
        return;
    }
    // From here on the operand is a plain value in a register, and a second load would find no
    // memory or offset to apply.
    o.inRegister = 1;
    o.inMemory = 0;
    o.offset = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Addresses.

void FinalizeAddress(G& g, CodeGenOperand& o, IntermediateNode* node, bool keep) {
    // Ends with class 5, the address in o.reg and no pending offset. If a register cannot be had,
    // it returns before the class is changed, which LoadStorageUnit uses to notice the failure.
    if (!o.inMemory && o.symbol) {
        Symbol* s = o.symbol;
        if (s->m_isRegister) {
            // The pointer is the variable's register as it is.
            if (o.reg < 0)
                o.reg = s->m_location;
            // The mark makes AddPendingOffset use a temporary later on, so the variable itself is
            // not altered.
            o.isRegisterVariable = 1;
            o.memoryClass = 5;
            o.inMemory = 1;
            o.inRegister = 0;
            o.offset = 0;
            return;
        }
        const int32_t to = Temporary(g, node);
        if (to < 0)
            return;
        if (IsFrameVariable(s))
            g.Access().FrameAddress(g, to, s, node, o.offset);
        else
            g.Access().LoadConstant(g, node, to, SymbolAddress(s), o.offset, s, false);
        o.reg = to;
    } else if (IsBaseRegister(o.reg)) {
        // With keep the operand stays direct memory of class 2 or 3 with its offset pending, and
        // no address is computed.
        if (keep) {
            BaseRegisterToMemory(o);
            o.inMemory = 1;
            return;
        }
        const int32_t to = Temporary(g, node);
        if (to < 0)
            return;
        // No symbol is involved, so null is passed and the address is the base plus the offset.
        if (o.reg == reg::CHAN_BASE)
            g.Access().ChannelAddress(g, to, nullptr, node, o.offset);
        else
            g.Access().EngineAddress(g, to, nullptr, node, o.offset);
        o.reg = to;
        o.isRegisterVariable = 0;
    } else if (o.memoryClass == 5) {
        if (!AddPendingOffset(g, o, node))
            return;
    } else if (o.memoryClass >= 1 && o.memoryClass <= 4) {
        // Without an index the variable's address alone is the result and needs a new register;
        // with one, the address is added into the index register.
        if (o.reg < 0) {
            const int32_t to = Temporary(g, node);
            if (to < 0)
                return;
            BaseAddress(g, o, to, node, o.memoryClass);
            o.reg = to;
        } else if (!AddBaseToIndex(g, o, node, true, false)) {
            return;
        }
    }
    o.memoryClass = 5;
    o.inMemory = 1;
    // A pointer that is still the variable's own register is not marked as a value held by the
    // operand.
    o.inRegister = o.isRegisterVariable ? 0 : 1;
    o.offset = 0;
}

void LoadStorageUnit(G& g, CodeGenOperand& o, IntermediateNode* node, bool load) {
    Access_Services& access = g.Access();
    // Prepares the unit around a field: direct memory is read when load is set and otherwise left
    // addressable, while pointers and indexed operands just get their final address.
    if (IsBaseRegister(o.reg)) {
        if (load)
            access.LoadFromMemory(g, -1, o, node, o.offset, true, false, false);
        else
            BaseRegisterToMemory(o);
        return;
    }
    // An operand still named by its symbol may not have its class filled in, so the symbol
    // decides.
    const int32_t memoryClass = !o.inMemory && o.symbol ? MemoryClassOf(o.symbol) : o.memoryClass;
    // Direct memory can be reached by its offset later, so without load there is nothing to
    // prepare.
    if (memoryClass >= 1 && memoryClass <= 4 && (o.reg < 0 || !o.inMemory)) {
        if (!load)
            return;
        if (memoryClass == 4)
            access.LoadFrameVariable(g, -1, o, node, o.offset, true, false);
        else
            access.LoadFromMemory(g, -1, o, node, o.offset, true, false, false);
        return;
    }
    if (memoryClass == 5) {
        AddPendingOffset(g, o, node);
        return;
    }
    if (memoryClass >= 1 && memoryClass <= 4) {
        FinalizeAddress(g, o, node, false);
        // FinalizeAddress sets class 5 on success, so any other class means that it gave up.
        if (o.memoryClass != 5)
            return;
        const int32_t to = Temporary(g, node);
        if (to < 0)
            return;
        // The address is copied to a temporary of its own before the old register is released;
        // Release keeps that register if a variable lives in it.
        g.EmitMove(node, to, o.reg);
        Release(g, o.reg);
        o.reg = to;
    }
}

void TakeAddress(G& g, IntermediateNode* node, bool registerVariableAllowed) {
    CodeGenOperand& o = g.Top();
    // The class is filled in from the symbol first, since the choices below go by class.
    if (!o.inMemory && o.symbol && o.memoryClass == 0)
        o.memoryClass = MemoryClassOf(o.symbol);
    const bool variable = o.memoryClass == 6 || (!o.inMemory && o.symbol && o.symbol->m_isRegister);
    if (variable && !registerVariableAllowed) {
        g.Report(427, node, CC_SEV_ERROR, "can't apply the address operator to a register variable");
        return;
    }
    // An operand of these classes with a register in use carries an index, so taking the
    // variable's address alone would lose it.
    const bool indexed = o.inMemory && o.reg >= 0 && o.memoryClass >= 1 && o.memoryClass <= 4;
    if (o.memoryClass == 5) {
        // The pointer of a register variable is not written over.
        int32_t to = o.reg;
        if (to < 0 || o.isRegisterVariable) {
            to = Temporary(g, node);
            if (to < 0)
                return;
        }
        g.Access().MoveRegister(g, node, to, o.reg, alu::ADD, o.offset, 0, nullptr, false);
        o.reg = to;
        o.isRegisterVariable = 0;
    } else if (indexed) {
        if (!AddBaseToIndex(g, o, node, true, false))
            return;
    } else if (o.memoryClass == 1) {
        const int32_t to = Temporary(g, node);
        if (to < 0)
            return;
        BaseAddress(g, o, to, node, 1);
        o.reg = to;
    } else if (o.memoryClass >= 2 && o.memoryClass <= 4) {
        // Relative and frame addresses go to a register that can drive the B bus, while an
        // absolute address takes any temporary.
        const int32_t to = RequestBBusSourceRegister(g, node);
        if (to < 0)
            return;
        BaseAddress(g, o, to, node, o.memoryClass);
        o.reg = to;
    }
    // The operand becomes a computed pointer, and its symbol is dropped so that no later step
    // derives the place from the variable again.
    o.memoryClass = 5;
    o.inMemory = 1;
    o.inRegister = 1;
    o.offset = 0;
    o.symbol = nullptr;
    // Entries left by earlier operations would not describe this address, so none may be relied
    // on.
    for (int32_t& flag : g.statementFlags)
        flag = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Assignment.

namespace {

// Such a constant is still a bare number without a register, which lets AssignValue store a zero
// without loading it.
bool IsUnloadedConstant(const CodeGenOperand& o) {
    return o.isConstant && !o.constantLoaded;
}

void LoadSource(G& g, CodeGenOperand& source, IntermediateNode* node) {
    if (IsUnloadedConstant(source))
        LoadConstantToRegister(g, node, source);
}

// The destination's register takes the value: none when it is there already, except chan.
void MoveInto(G& g, IntermediateNode* node, int32_t to, CodeGenOperand& source) {
    LoadSource(g, source, node);
    g.EmitMove(node, to, source.reg);
}

void AssignToRegisterVariablePart(G& g, CodeGenOperand& d, CodeGenOperand& v, IntermediateNode* node) {
    LoadSource(g, v, node);
    // Part of a register variable is replaced by rebuilding the whole in p, unless the part fills
    // the register or the variable is p itself.
    const int32_t size = DatumSize(d);
    const int32_t width = RegisterSize(d.reg);
    if (size == width) {
        g.EmitMove(node, d.reg, v.reg);
        return;
    }
    const int32_t part = PartOfP(width - d.offset, size);
    if (d.reg == reg::P) {
        g.EmitMove(node, part < 0 ? reg::P : part, v.reg);
        return;
    }
    // p through a request: a live operand in it, the value included, is moved out first.
    if (RequestSpecificRegister(g, node, reg::P) < 0)
        return;
    // The order matters: the whole variable is copied to p, the new part written over it, and the
    // result moved back, so the bytes outside the part keep their values.
    g.EmitMove(node, reg::P, d.reg);
    g.EmitMove(node, part < 0 ? reg::P : part, v.reg);
    g.EmitMove(node, d.reg, reg::P);
    g.Registers().Free(reg::P);
}

} // namespace

void AssignValue(G& g, CodeGenOperand& d, CodeGenOperand& v, IntermediateNode* node, bool conditionFlag) {
    Access_Services& access = g.Access();
    // A true result means that the store has been done as a field, and nothing may follow.
    if (access.AssignField(g, d, v, node))
        return;
    // A single bit is the raw type 0.
    const bool bit = d.rawType == RT_BOOL && !IsBitField(d);
    if (v.isCondition) {
        // The carry can be written to a bit directly. Any other condition, or a call with
        // conditionFlag set, is first turned into a value in a register.
        if (bit && v.conditionCode == CONDITION_CARRY && !conditionFlag) {
            access.WriteSingleBit(g, d, v, node, true);
            return;
        }
        access.ConditionToValue(g, node, v);
    }
    const bool member = d.isStructMember != 0;
    const bool element = d.isArrayElement != 0;
    const bool zeroSource = IsUnloadedConstant(v) && v.constant == 0;
    // A structure named by its variable on either side is copied as memory.
    if (!d.inMemory && d.symbol && !d.isRegisterVariable && DatumSize(d) > 4) {
        // The copies let the in-memory marks be set for CopyMemory without changing the caller's
        // operands.
        CodeGenOperand to = d;
        CodeGenOperand from = v;
        for (CodeGenOperand* o : {&to, &from})
            if (!o->inMemory && o->symbol) {
                o->inMemory = 1;
                o->memoryClass = MemoryClassOf(o->symbol);
            }
        access.CopyMemory(g, node, from, to);
        return;
    }
    if (!d.inMemory) {
        if (d.isRegisterVariable) {
            MoveInto(g, node, d.reg, v);
            return;
        }
        Symbol* s = d.symbol;
        if (!s) {
            g.Report(405, node, CC_SEV_ERROR, "store to invalid symbol");
            return;
        }
        const bool relative = s->m_isChannelRelative || s->m_isEngineRelative;
        const int32_t size = DatumSize(d);
        // A symbol at 8 with offset 4 gives 12, the start of a word; with offset 5 it gives 13,
        // which is not.
        const bool atWordStart = (SymbolAddress(s) + d.offset) % 4 == 0;
        // Zero can be stored without a register for a 24-bit datum, or for a byte at a word's
        // start in relative memory. The byte case matches the position at which ZeroVariable
        // clears a byte alone.
        const bool zero = zeroSource && (d.needsAddress || relative) &&
                          (size == 3 || (size == 1 && relative && atWordStart && !member));
        if (d.rawType != RT_BOOL || zero) {
            // Loading the constant is skipped for a zero store, which needs no source register.
            if (!zero)
                LoadSource(g, v, node);
            if (d.needsAddress)
                access.StoreFrameVariable(g, -1, d, v, node, d.offset, member, element, zero);
            else
                access.StoreToMemory(g, d, v, node, d.offset, -1, zero, member, element);
        } else {
            access.WriteSingleBit(g, d, v, node, false);
        }
        return;
    }
    if (IsBitField(d)) {
        access.WriteBitField(g, d, v, node);
        return;
    }
    if (bit) {
        access.WriteSingleBit(g, d, v, node, false);
        return;
    }
    const int32_t size = DatumSize(d);
    // Absolute memory is left out, in line with ZeroVariable, which refuses absolute variables.
    const bool zero = zeroSource && size == 3 && d.memoryClass != 1;
    if (size > 4) {
        // An indexed destination gets its full address in a register before the copy.
        if (d.memoryClass >= 1 && d.memoryClass <= 3 && d.reg >= 0)
            FinalizeAddress(g, d, node, false);
        access.CopyMemory(g, node, v, d);
        return;
    }
    // Class 6 is left out because AssignToRegisterVariablePart loads its own source.
    if (!zero && d.memoryClass != 6)
        LoadSource(g, v, node);
    // This has to come before the switch: a pointer that is a base register becomes direct memory
    // of class 2 or 3 and is stored by offset, and the base register is not freed as a used-up
    // pointer.
    if (d.memoryClass == 5 && IsBaseRegister(d.reg))
        BaseRegisterToMemory(d);
    switch (d.memoryClass) {
    case 5:
        if (!AddPendingOffset(g, d, node))
            return;
        access.StoreThroughPointer(g, d, v, node, size, d.bytePosition, member, element, zero);
        // If an offset was added to a register variable, the pointer is now a temporary and the
        // mark is cleared, so it is freed here; the variable's own register is kept.
        if (!d.isRegisterVariable)
            g.Registers().Free(d.reg);
        break;
    case 4:
        if (d.reg < 0) {
            access.StoreFrameVariable(g, -1, d, v, node, d.offset, member, element, zero);
            break;
        }
        // No temporary is allowed for the base here, so the add fails with a message when no B-bus
        // source register is available.
        if (!AddBaseToIndex(g, d, node, false, false))
            return;
        access.StoreThroughPointer(g, d, v, node, size, d.bytePosition, member, element, zero);
        Release(g, d.reg);
        break;
    case 1:
    case 2:
    case 3:
        if (d.reg < 0) {
            access.StoreToMemory(g, d, v, node, d.offset, -1, zero, member, element);
            break;
        }
        // A temporary serves when the index itself can drive the B bus.
        if (!AddBaseToIndex(g, d, node, IsBBusSource(d.reg), false))
            return;
        access.StoreThroughPointer(g, d, v, node, size, d.bytePosition, member, element, zero);
        Release(g, d.reg);
        break;
    case 6:
        AssignToRegisterVariablePart(g, d, v, node);
        break;
    default:
        break;
    }
}

} // namespace codegen
