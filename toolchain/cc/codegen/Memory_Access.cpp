/*
 * Emits the eTPU instructions that load, store, take the address of and copy data, whether it is
 * global, engine, channel or stack-frame data or is reached through a pointer. An entry point
 * first resolves the operand to a word address, then lets the size and the position in the word
 * choose between one access and a read, merge and write of the word in p. diob carries the address
 * for frame and pointer data, and is requested before p. Loads hand back their result by
 * overwriting the operand's register. 24-bit loads also note their register and address in
 * g.knownContents, which later stores consult.
 */
#include "toolchain/cc/codegen/Memory_Access.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/codegen/Code_Register_Allocator.h"
#include "toolchain/cc/codegen/Instruction_Builders.h"
#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"
#include "toolchain/cc/codegen/Memory_Emitters.h"
#include "toolchain/cc/codegen/Operand_Code.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/frontend/Cc_Layout.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace codegen {

using G = IntermediateNodeCodeGenAction;

namespace {

constexpr const char* kStackBase = "__STACKBASE";
constexpr const char* kNoStack =
    "global threads cannot access the stack, and thus cannot include code that requires the stack";
constexpr const char* kPacked8 =
    "accessing 8-bit data packed in a sub-optimal location; consider using 24-bit data type";
constexpr const char* kPacked16 =
    "accessing 16-bit data packed in a sub-optimal location; consider using 24-bit data type";
constexpr const char* kUnsupportedType = "unsupported type encountered (factory error)";
// The A-bus destination nil: the flags of an operation whose result is not kept.
constexpr int32_t kNil = reg::P_31_0 + 1;
// Limits only the list in frameSaves; AllocateFrameSlot still gives an offset to a symbol past the
// limit.
constexpr int32_t kFrameSlotLimit = 512;
// Temporaries beside p and diob, which hold the word and its address while one is needed.
constexpr int32_t kBesideTheAccess[] = {reg::A, reg::SR, reg::ERTA, reg::ERTB, reg::B,
                                        reg::C, reg::D,  reg::MACH, reg::MACL};
constexpr Register_Order kSideTemporaries{kBesideTheAccess,
                                          static_cast<int32_t>(std::size(kBesideTheAccess))};

// The kinds of data for the fast-access rule.
enum class Kind { GLOBAL, CHANNEL, FRAME, POINTER };

bool IsBase(int32_t id) {
    return id == reg::CHAN_BASE || id == reg::ENGINE_BASE;
}

// Either setting makes AllocateFrameSlot mark locals as absolute data instead of growing the stack
// frame.
bool Scratchpad(G& g) {
    return g.Helper().settings.globalScratchpad || g.Helper().settings.engineScratchpad;
}

// Follows the typedef chain and ends with the first type that is not a typedef, so the flag of an
// array's element or a pointer's target is not seen here.
bool IsVolatile(const CodeGenOperand& o) {
    for (const SymbolType* t = o.type; t; t = t->m_kind == KIND_TYPEDEF ? t->m_baseType : nullptr)
        if (t->m_attribute2)
            return true;
    // The operand's type can differ from the type its symbol was declared with; the flag on either
    // one is enough.
    if (o.symbol)
        for (const SymbolType* t = o.symbol->m_type; t;
             t = t->m_kind == KIND_TYPEDEF ? t->m_baseType : nullptr)
            if (t->m_attribute2)
                return true;
    return false;
}

// A store may write the word's low 24 bits only where the datum owns them: at the low end of its word.
bool FastAccess(G& g, Kind kind, bool member, bool element, int32_t size, int32_t inWord) {
    const auto& settings = g.Helper().settings;
    bool fast = false;
    // An array element inside a structure follows packArray, because element is tested before
    // member. Plain global and frame data passes whatever the settings say, while plain channel
    // data and data behind pointers follows packStatic.
    if (element)
        fast = settings.packArray == CC_FASTACCESS;
    else if (member)
        fast = settings.packStruct == CC_FASTACCESS;
    else if (kind == Kind::GLOBAL || kind == Kind::FRAME)
        fast = true;
    else
        fast = settings.packStatic == CC_FASTACCESS;
    // The setting alone is not enough: an 8-bit datum passes only at in-word 3 and a 16-bit one
    // only at 2. A byte at address 7 gives 7 & 3 = 3 = 4 - 1 and passes; at address 6 it does not.
    return fast && inWord == 4 - size;
}

// Byte 0 of a word is its most significant one. The mask lets callers pass a whole address: 22
// gives 22 & 3 = 2, hence p_15_8.
int32_t BytePart(int32_t inWord) {
    static constexpr int32_t kParts[] = {reg::P_31_24, reg::P_23_16, reg::P_15_8, reg::P_7_0};
    return kParts[inWord & 3];
}

// Looks at bit 1 alone, so a whole address may be passed here too: 6 has the bit set and gives
// p_15_0, 4 gives p_31_16.
int32_t HalfPart(int32_t inWord) {
    return (inWord & 2) ? reg::P_15_0 : reg::P_31_16;
}

// Post-increment wins should both flags be set.
int32_t Mode(const CodeGenOperand& o) {
    return o.postIncrement  ? index_mode::POST_INCREMENT
           : o.preDecrement ? index_mode::PRE_DECREMENT
                            : index_mode::NO_CHANGE;
}

// A negative result has already been reported as 510, so callers only have to give back what they
// hold and leave.
int32_t Temporary(G& g, IntermediateNode* node) {
    const int32_t r = RequestTempRegister(g, node);
    if (r < 0)
        g.Report(510, node, CC_SEV_ERROR, "%s", NO_TEMPORARY_LEFT);
    return r;
}

bool HoldsVariable(const G& g, int32_t id) {
    return FindRegisterVariableInScope(g.currentScope, id) != nullptr;
}

// A value held in p or one of its parts goes to p_31_24 for an 8-bit write; p is claimed when the value
// is not already there. False when p cannot be had.
bool ValueIntoTopByte(G& g, IntermediateNode* node, CodeGenOperand& value, bool& claimed) {
    // claimed tells the caller whether to free p after the store; a p that came in with the value
    // stays with its owner.
    claimed = false;
    if (value.reg != reg::P && value.reg != reg::P_31_24) {
        if (RequestRegisterP(g, node) < 0)
            return false;
        claimed = true;
    }
    // A value in p itself still needs this move, because the 8-bit write takes its data from
    // p_31_24.
    if (value.reg != reg::P_31_24)
        g.EmitMove(node, reg::P_31_24, value.reg);
    return true;
}

// A value in one of these registers can be stored through diob as it stands; for others the
// callers ask RequestStoreRegister for a register.
bool InStoreForm(int32_t id) {
    return id == reg::P || id == reg::DIOB || id == reg::P_31_24 || id == reg::P_31_0;
}

// The parts of p all map to p, since the size code of the access tells how much of it is written.
int32_t DataRegister(int32_t id) {
    return id == reg::DIOB ? reg::DIOB : reg::P;
}

} // namespace

// The nearest declaration wins: first the current class, then the current scope and its parents,
// then the global scope. Null means the code has no stack to reach, which the callers here report
// as message 550.
Symbol* FindStackBase(const G& g) {
    if (g.currentClass) {
        // A member without a symbol of its own does not end the search; the scopes are tried next.
        const SymbolType* member = g.currentClass->FindMember(kStackBase);
        if (member && member->m_memberSymbol)
            return member->m_memberSymbol;
    }
    // The global scope is walked separately, so it is reached even when there is no current scope
    // or when its parents do not lead there.
    for (ScopeBlock* scope : {g.currentScope, g.globalScope})
        for (ScopeBlock* s = scope; s; s = s->m_parent)
            if (Symbol* found = s->FindStatic(kStackBase))
                return found;
    return nullptr;
}

namespace {

// The frame base: b when the function holds its frame there, else the stack-base variable; false after
// message 550.
bool FrameBase(G& g, IntermediateNode* node, Index_Setup& setup) {
    if (g.needsStackFrame) {
        setup.base = reg::B;
        return true;
    }
    Symbol* base = FindStackBase(g);
    if (!base) {
        g.Report(550, node, CC_SEV_ERROR, "%s", kNoStack);
        return false;
    }
    // No register holds the base in this case, so the setup names the stack-base variable and its
    // address, from which the base has to be loaded first.
    setup.base = -1;
    setup.pointer = base;
    setup.pointerAddress = base->m_location;
    return true;
}

// Gives the byte position inside the word at which a local starts. Sizes 2 and 3 sit at the low
// end of the word (2 and 1). A single byte gives -1, which leaves the choice to AllocateFrameSlot,
// as its two layouts place bytes differently. The type must not be null.
int32_t DatumPosition(int32_t size, const SymbolType* t, int32_t packArray) {
    if (t->m_kind == KIND_ARRAY) {
        // Nested arrays and typedefs are peeled down to the innermost element, since its type and
        // the array packing decide where the first element starts.
        const SymbolType* element = t;
        while (element && (element->m_kind == KIND_ARRAY || element->m_kind == KIND_TYPEDEF))
            element = element->m_baseType;
        return cc::ArrayFirstElementPosition(element, packArray);
    }
    switch (size) {
    case 1:
        return -1;
    case 2:
        return 2;
    case 3:
        return 1;
    default:
        return t->m_wordOffset;
    }
}

// Stands in for the in-word position of data behind a pointer when the operand does not know it.
// Sizes 1 to 3 are taken to lie at the low end of the word, so a 24-bit type gives 4 - 3 = 1;
// other sizes use the type's own offset, and a missing type gives 0.
int32_t TypeInWordOffset(const SymbolType* type) {
    const SymbolType* t = SymbolType::SkipTypedefs(type);
    if (!t)
        return 0;
    if (t->m_size > 0 && t->m_size < 4)
        return 4 - t->m_size;
    return t->m_wordOffset;
}

} // namespace

// The anchors stand in for variables that have no symbol. Their location is 0, so an address built
// from one equals the offset, and the flags tell the emitters which address space is meant.
Memory_Access::Memory_Access(Access_Services& rest) : m_rest(rest) {
    m_global.m_isAbsolute = 1;
    m_engine.m_isAbsolute = 1;
    m_engine.m_isEngineRelative = 1;
    m_channel.m_isChannelRelative = 1;
    for (Symbol* s : {&m_global, &m_engine, &m_channel, &m_frame})
        s->m_location = 0;
}

// Classes 1, 2 and 3 are global, engine and channel data; any other class, the frame's 4 included,
// gets the frame anchor.
Symbol* Memory_Access::Anchor(int32_t memoryClass) {
    switch (memoryClass) {
    case 1:
        return &m_global;
    case 2:
        return &m_engine;
    case 3:
        return &m_channel;
    default:
        return &m_frame;
    }
}

// Numbers follow the order of first use, starting at 1. emplace leaves an existing entry alone, so
// a symbol keeps its number on later calls. The region names use it to tell apart variables that
// share a name.
int32_t Memory_Access::SymbolNumber(const Symbol* symbol) {
    const auto [it, added] = m_numbers.emplace(symbol, static_cast<int32_t>(m_numbers.size()) + 1);
    return it->second;
}

// ---------------------------------------------------------------------------------------------------------
// Frame slots.

int32_t Memory_Access::AllocateFrameSlot(G& g, Symbol* symbol) {
    // Without a symbol or a type nothing is changed and -1 comes back.
    const SymbolType* t = symbol ? SymbolType::SkipTypedefs(symbol->m_type) : nullptr;
    if (!t)
        return -1;
    const int32_t size = t->m_size;
    const int32_t packArray = g.Helper().settings.packArray;
    int32_t offset = 0;
    if (!Scratchpad(g)) {
        int32_t position = DatumPosition(size, t, packArray);
        // A lone byte goes to the last byte of its word, where a store needs no merge, while a bit
        // variable goes to the first.
        if (position < 0)
            position = t->m_kind == KIND_BIT ? 0 : 3;
        offset = g.frameOffset + position;
        // Each local takes whole words, so the next slot starts on a word boundary as long as the
        // frame did. With frameOffset 8, a 16-bit local has position 2 and offset 10, and (2 + 2 +
        // 3) / 4 * 4 = 4 moves frameOffset to 12. A negative size counts as 0.
        g.frameOffset += (std::max(size, 0) + position + 3) / 4 * 4;
    } else {
        // Here the offset is only the position inside the word: two 24-bit locals both get 1, and
        // frameOffset does not move.
        offset = DatumPosition(size, t, packArray);
        if (offset < 0)
            offset = 0;
        symbol->m_isAbsolute = 1;
        symbol->m_isScratchpad = 1;
        if (g.Helper().settings.engineScratchpad)
            symbol->m_isEngineRelative = 1;
        // Counts the bytes of the data alone, without padding.
        g.scratchpadUsage += std::max(size, 0);
    }
    if (static_cast<int32_t>(g.frameSaves.size()) < kFrameSlotLimit)
        g.frameSaves.push_back({offset, symbol});
    symbol->m_location = offset;
    return offset;
}

// ---------------------------------------------------------------------------------------------------------
// Global, engine and channel data.

// The variable a direct access names (an anchor for data bound to a base register, addressed by the offset
// alone), its address and size; false after message 405.
bool Memory_Access::Locate(G& g, IntermediateNode* node, const CodeGenOperand& o, int32_t offset,
                           int32_t size, const char* invalid, Direct_Datum& datum) {
    // Data bound to a base register may come without a symbol, since its offset is the entire
    // address; other data must have one.
    const bool viaBase = IsBase(o.reg);
    if (!o.symbol && !viaBase) {
        g.Report(405, node, CC_SEV_ERROR, "%s", invalid);
        return false;
    }
    datum.symbol = viaBase ? Anchor(o.reg == reg::CHAN_BASE ? 3 : 2) : o.symbol;
    datum.address = viaBase ? offset : datum.symbol->m_location + offset;
    // address is the number used to choose the part of the word, and addend is what is added to
    // the symbol when it is referred to by name. A symbol at 256 with offset 5 gives address 261,
    // in-word 1 and addend 5. An anchor needs no addend, as its address already holds the offset.
    datum.addend = viaBase ? 0 : offset;
    // A parameter of a scratchpad frame is reached through the frame variable the linker places.
    if (!viaBase && o.symbol->m_enclosing) {
        // The frame variable takes the symbol's place, so the parameter's own location moves into
        // the addend. A frame at 64, a parameter at 4 and an offset of 1 give address 69 and
        // addend 5.
        datum.symbol = o.symbol->m_enclosing;
        datum.address = datum.symbol->m_location + o.symbol->m_location + offset;
        datum.addend = o.symbol->m_location + offset;
    } else if (!viaBase && o.symbol->m_aliasParent) {
        // A packed channel-frame member lies at its alias's address plus its own; the linker adds the
        // alias, but the part of the word it takes is chosen here.
        datum.address += o.symbol->m_aliasParent->m_location;
    }
    // A negative size asks for the size to be taken from the operand.
    datum.size = size < 0 ? DatumSize(o) : size;
    datum.isVolatile = IsVolatile(o);
    return true;
}

// The result's register replaces o.reg; on failure o.reg stays as it was. 8-bit and 16-bit values
// pass through p into a temporary, 24-bit ones go straight into the register asked for, and 32-bit
// ones stay in p, which the caller then holds.
void Memory_Access::LoadFromMemory(G& g, int32_t size, CodeGenOperand& o, IntermediateNode* node,
                                   int32_t offset, bool, bool, bool indexFirst) {
    Direct_Datum datum;
    if (!Locate(g, node, o, offset, size, "load from invalid symbol", datum))
        return;
    Symbol* s = datum.symbol;
    const int32_t address = datum.address;
    const int32_t addend = datum.addend;
    size = datum.size;
    const bool isVolatile = datum.isVolatile;
    const int32_t inWord = address & 3;
    switch (size) {
    case 1:
    case 2: {
        if (RequestRegisterP(g, node) < 0)
            return;
        // The temporary is taken before the access is emitted, so a shortage leaves no
        // half-finished load behind. p has to be given back in that case, as it is already
        // claimed.
        const int32_t t = Temporary(g, node);
        if (t < 0) {
            g.Registers().Free(reg::P);
            return;
        }
        // A byte at in-word 0 is the one small load without a warning; 16-bit loads warn at either
        // position.
        if (size == 1 && inWord != 0)
            g.Report(510, node, CC_SEV_WARNING, "%s", kPacked8);
        if (size == 2)
            g.Report(511, node, CC_SEV_WARNING, "%s", kPacked16);
        codegen::AccessVariable(g, node, size, reg::P, s, address, addend, true, isVolatile);
        // Freeing p before the move is possible because nothing is requested in between, so the
        // loaded word is still there when the move reads it. Keep the two steps next to each
        // other.
        g.Registers().Free(reg::P);
        g.EmitMove(node, t, size == 1 ? BytePart(inWord) : HalfPart(inWord));
        o.reg = t;
        return;
    }
    case 3: {
        const bool channel = s->m_isChannelRelative != 0;
        // The space number keeps equal addresses apart: address 8 of channel data (1) is not
        // address 8 of engine data (2) or global data (0).
        const int32_t space = channel ? 1 : s->m_isEngineRelative ? 2 : 0;
        const bool wantDiob = !indexFirst && channel && (address == 5 || address == 13);
        // Exactly one of the three wishes is true: a register for indexing when indexFirst is set,
        // diob for channel addresses 5 and 13, and p for everything else.
        const int32_t r = RequestLoadRegister(g, node, indexFirst, !indexFirst && !wantDiob, wantDiob);
        if (r < 0)
            return;
        // Remembered for StoreToMemory, which then prefers the same register when a value goes
        // back to the address it came from.
        g.knownContents[0] = r;
        g.knownContents[1] = address;
        g.knownContents[2] = space;
        codegen::AccessVariable(g, node, size, r, s, address, addend, true, isVolatile);
        o.reg = r;
        return;
    }
    case 4:
        if (RequestRegisterP(g, node) < 0)
            return;
        codegen::AccessVariable(g, node, size, reg::P, s, address, addend, true, isVolatile);
        // p is the result here and so stays claimed; freeing it is up to whoever consumes the
        // operand.
        o.reg = reg::P;
        return;
    default:
        g.Report(1, node, CC_SEV_ERROR, "%s", kUnsupportedType);
        return;
    }
}

void Memory_Access::StoreToMemory(G& g, CodeGenOperand& d, CodeGenOperand& v, IntermediateNode* node,
                                  int32_t offset, int32_t size, bool zeroWrite, bool member, bool element) {
    Direct_Datum datum;
    if (!Locate(g, node, d, offset, size, "store to invalid symbol", datum))
        return;
    Symbol* s = datum.symbol;
    const int32_t address = datum.address;
    const int32_t addend = datum.addend;
    size = datum.size;
    const bool isVolatile = datum.isVolatile;
    // Clearing needs no value register, so this branch comes before anything looks at v.
    if (zeroWrite) {
        ZeroVariable(g, node, size, s, address, addend, isVolatile);
        return;
    }
    const int32_t inWord = address & 3;
    // Engine data counts as global for the fast-access rule; only channel data depends on
    // packStatic.
    const Kind kind = s->m_isChannelRelative ? Kind::CHANNEL : Kind::GLOBAL;
    const bool fast = FastAccess(g, kind, member, element, size, inWord);
    // Writes straight from a register without reading the word first. The request may answer with
    // v's own register, which must stay claimed for its owner; only a different one is freed. A
    // negative result means that nothing was written.
    auto storeRegister = [&](bool wantP, bool wantDiob) {
        const int32_t r = RequestStoreRegister(g, node, v.reg, wantP, wantDiob);
        if (r >= 0) {
            codegen::AccessVariable(g, node, size, r, s, address, addend, false, isVolatile);
            if (r != v.reg)
                g.Registers().Free(r);
        }
        return r;
    };
    // Read the word into p, put the value into its part, write the word back.
    auto packed = [&](int32_t part) {
        if (RequestRegisterP(g, node) < 0)
            return;
        codegen::AccessVariable(g, node, size, reg::P, s, address, addend, true, isVolatile);
        // The other bytes of the word keep what the read brought in, so this move has to stay
        // between the read and the write.
        g.EmitMove(node, part, v.reg);
        codegen::AccessVariable(g, node, size, reg::P, s, address, addend, false, isVolatile);
        g.Registers().Free(reg::P);
    };
    switch (size) {
    case 1:
        // The top byte can be written alone from p_31_24, so this position needs neither a read
        // nor a warning.
        if (inWord == 0) {
            bool claimed = false;
            if (!ValueIntoTopByte(g, node, v, claimed))
                return;
            codegen::AccessVariable(g, node, size, reg::P, s, address, addend, false, isVolatile);
            if (claimed)
                g.Registers().Free(reg::P);
        } else if (fast) {
            storeRegister(false, false);
        } else {
            g.Report(510, node, CC_SEV_WARNING, "%s", kPacked8);
            packed(BytePart(inWord));
        }
        return;
    case 2:
        if (fast) {
            storeRegister(false, false);
        } else {
            g.Report(511, node, CC_SEV_WARNING, "%s", kPacked16);
            packed(HalfPart(inWord));
        }
        return;
    case 3: {
        const bool channel = s->m_isChannelRelative != 0;
        const int32_t space = channel ? 1 : s->m_isEngineRelative ? 2 : 0;
        // An address matches only together with its space, so a global load from 8 does not steer
        // a channel store to 8.
        const bool sameAsLoad = g.knownContents[1] == address && g.knownContents[2] == space;
        // The register of the last matching load comes first, which spares a move when a variable
        // is loaded, changed and stored back. If that was neither p nor diob, or nothing matches,
        // channel data below address 32 asks for p and the rest for diob.
        bool wantP = false, wantDiob = false;
        if (sameAsLoad && g.knownContents[0] == reg::P)
            wantP = true;
        else if (sameAsLoad && g.knownContents[0] == reg::DIOB)
            wantDiob = true;
        else if (channel && address < 32)
            wantP = true;
        else
            wantDiob = true;
        const int32_t r = storeRegister(wantP, wantDiob);
        // Written even when the request failed, in which case entry 3 holds a negative number
        // rather than a register.
        g.knownContents[3] = r;
        g.knownContents[4] = address;
        return;
    }
    case 4:
        storeRegister(false, false);
        return;
    default:
        g.Report(1, node, CC_SEV_ERROR, "%s", kUnsupportedType);
        return;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Stack-frame data.

namespace {

// Brackets the instructions of one frame access with .region and .endregion lines. The closing
// line is written when the object goes out of scope, so the braces around an access decide what
// belongs to the region. Data without a symbol name gets no region.
class Frame_Region {
public:
    Frame_Region(G& g, const char* kind, const Symbol* s, int32_t number, int32_t address, int32_t size)
        : m_g(g) {
        if (!s || !s->m_name)
            return;
        char name[G::LABEL_SIZE];
        // Symbol x with number 3, address 10 and size 2 becomes x_0x00000003_10_2. A long name is
        // cut to the buffer, but both lines use the stored text and so still match.
        std::snprintf(name, sizeof name, "%s_0x%08X_%d_%d", s->m_name, static_cast<unsigned>(number),
                      static_cast<int>(address), static_cast<int>(size));
        m_name = name;
        g.Out().Printf(".region %s, %s;\n", kind, m_name.c_str());
    }
    ~Frame_Region() {
        if (!m_name.empty())
            m_g.Out().Printf(".endregion %s;\n", m_name.c_str());
    }
    // A copy would write the closing line a second time.
    Frame_Region(const Frame_Region&) = delete;
    Frame_Region& operator=(const Frame_Region&) = delete;

private:
    G& m_g;
    std::string m_name;
};

} // namespace

// The frame variable (an anchor at 0 for one named by its offset alone), its base and its size; false after
// message 550 or 1.
bool Memory_Access::FrameDatum(G& g, IntermediateNode* node, const CodeGenOperand& o, int32_t& size,
                               Index_Setup& setup, Symbol*& symbol) {
    // Set before the checks, so the caller's pointer is never null, even after a failure.
    symbol = o.symbol ? o.symbol : &m_frame;
    if (!FrameBase(g, node, setup))
        return false;
    if (size < 0)
        size = DatumSize(o);
    // A negative size has been replaced by now, and the caller sees the new value through the
    // reference. A frame access covers one word at most, so larger data has to go through
    // CopyMemory.
    if (size < 1 || size > 4) {
        g.Report(1, node, CC_SEV_ERROR, "%s", kUnsupportedType);
        return false;
    }
    return true;
}

// Leaves the value in p, which stays claimed for the caller, while diob is released once the
// access is done.
void Memory_Access::LoadFrameVariable(G& g, int32_t size, CodeGenOperand& o, IntermediateNode* node,
                                      int32_t offset, bool, bool) {
    Symbol* s = nullptr;
    Index_Setup setup;
    if (!FrameDatum(g, node, o, size, setup, s))
        return;
    const int32_t address = s->m_location + offset;
    setup.offset = address;
    const int32_t index = RequestIndexRegister(g, node);
    // Failing to get diob does not end the load; the setup is told and deals with it when the
    // access is emitted.
    setup.claimFailed = index < 0;
    if (RequestRegisterP(g, node) < 0)
        return;
    {
        // Built from o.symbol rather than s, so data addressed by its offset alone writes no
        // region lines.
        Frame_Region region(g, "loadLocalVar", o.symbol, SymbolNumber(s), address, size);
        AccessIndexedWithSetup(g, node, setup, reg::P, size, index_mode::NO_CHANGE, true, IsVolatile(o));
    }
    // Small values are read at their place in the word and then brought down into p as a whole.
    // Address 10 with size 2 has bit 1 set, so p_15_0 is moved. Sizes 3 and 4 are in place
    // already.
    if (size == 1)
        g.EmitMove(node, reg::P, BytePart(address));
    else if (size == 2)
        g.EmitMove(node, reg::P, HalfPart(address));
    if (index >= 0)
        ReleaseIndexRegister(g);
    o.reg = reg::P;
}

// Takes one of four ways: clear the datum, write a top byte from p_31_24, merge a small value into
// its word, or write a register directly. The last serves 24-bit and 32-bit data and small data
// that owns the low end of its word.
void Memory_Access::StoreFrameVariable(G& g, int32_t size, CodeGenOperand& d, CodeGenOperand& v,
                                       IntermediateNode* node, int32_t offset, bool member, bool element,
                                       bool zeroWrite) {
    Symbol* s = nullptr;
    Index_Setup setup;
    if (!FrameDatum(g, node, d, size, setup, s))
        return;
    const int32_t address = s->m_location + offset;
    const int32_t inWord = address & 3;
    const int32_t number = SymbolNumber(s);
    const bool isVolatile = IsVolatile(d);
    setup.offset = address;
    // The index first: a value held in diob moves out before diob is set.
    const int32_t index = RequestIndexRegister(g, node);
    setup.claimFailed = index < 0;
    // Each way out below this point has to call it, or diob stays claimed.
    auto done = [&] {
        if (index >= 0)
            ReleaseIndexRegister(g);
    };
    if (zeroWrite) {
        Frame_Region region(g, "storeLocalVar", d.symbol, number, address, size);
        ZeroIndexedWithSetup(g, node, setup, size, isVolatile);
        done();
        return;
    }
    if (size == 1 && inWord == 0) {
        bool claimed = false;
        if (ValueIntoTopByte(g, node, v, claimed)) {
            Frame_Region region(g, "storeLocalVar", d.symbol, number, address, size);
            AccessIndexedWithSetup(g, node, setup, reg::P, size, index_mode::NO_CHANGE, false, isVolatile);
            if (claimed)
                g.Registers().Free(reg::P);
        }
        done();
        return;
    }
    if (size <= 2 && !FastAccess(g, Kind::FRAME, member, element, size, inWord)) {
        if (RequestRegisterP(g, node) < 0) {
            done();
            return;
        }
        // A byte merge gets by with the word's low 24 bits, because in-word 0 was handled above.
        // Address 14 gives word 12: three bytes are read at 13, p_15_8 is replaced and the three
        // bytes go back, leaving byte 12 untouched. A 16-bit value may lie in the upper half and
        // needs all 32 bits.
        const int32_t word = address & ~3;
        {
            // Works on a copy, since the read starts at the word and not at the datum's own
            // address.
            Index_Setup read = setup;
            read.offset = size == 1 ? word + 1 : word;
            Frame_Region region(g, "loadLocalVar", d.symbol, number, read.offset, size == 1 ? 3 : 4);
            AccessIndexedWithSetup(g, node, read, reg::P, size == 1 ? size_code::BITS_24 : size_code::BITS_32,
                                   index_mode::NO_CHANGE, true, isVolatile);
        }
        g.EmitMove(node, size == 1 ? BytePart(inWord) : HalfPart(inWord), v.reg);
        {
            Frame_Region region(g, "storeLocalVar", d.symbol, number, address, size);
            // Written without a setup, so it counts on the index the read left in diob; nothing
            // between the two may change diob.
            AccessIndexed(g, node, reg::P, false, size == 1 ? word + 1 : word,
                          size == 1 ? size_code::BITS_24 : size_code::BITS_32, index_mode::NO_CHANGE, false,
                          isVolatile);
        }
        g.Registers().Free(reg::P);
        done();
        return;
    }
    const int32_t r = InStoreForm(v.reg) ? v.reg : RequestStoreRegister(g, node, v.reg);
    if (r >= 0) {
        Frame_Region region(g, "storeLocalVar", d.symbol, number, address, size);
        AccessIndexedWithSetup(g, node, setup, DataRegister(r), size, index_mode::NO_CHANGE, false,
                               isVolatile);
    }
    // Frees only a register that was requested here; the value's own register belongs to the
    // caller.
    if (r >= 0 && r != v.reg)
        g.Registers().Free(r);
    done();
}

// ---------------------------------------------------------------------------------------------------------
// Data through pointers.

namespace {

// diob takes the pointer; false when it cannot be had.
bool PointerIntoIndex(G& g, IntermediateNode* node, CodeGenOperand& pointer, bool& claimed) {
    claimed = false;
    // claimed stays false here, so callers also compare pointer.reg with diob when they decide
    // whether to release it.
    if (pointer.reg == reg::DIOB)
        return true;
    if (RequestIndexRegister(g, node) < 0)
        return false;
    claimed = true;
    return codegen::MoveRegister(g, node, reg::DIOB, pointer.reg, alu::ADD, 0, 0, nullptr, false) == 0;
}

// Flags of the offset: the carry takes bit 0, the zero flag is set for offsets 0 and 1.
void SampleOffsetBits(G& g, IntermediateNode* node, int32_t temporary) {
    // The offset is masked into the temporary, then shifted right by one with the result thrown
    // away. Offset 0 gives result 0 and carry 0, 1 gives 0 and 1, 2 gives 1 and 0, 3 gives 1 and
    // 1. The zero flag thus tells the upper half from the lower, and the carry tells the odd byte
    // from the even one. Users test the zero flag as condition 1 and the carry as condition 3.
    codegen::MoveRegister(g, node, temporary, reg::DIOB, alu::AND, 3, 0, nullptr, true);
    if (BuildAluImmediate(g.instruction, EIV_ABD_NIL, EIV_ALU_ADD_SHR1, RegisterToFieldValueB(temporary),
                          true, 0, nullptr, g.Texts(), g.atomicAccumulate != 0) != 0) {
        g.ReportBuilderFailure(node);
        return;
    }
    // While an atomic instruction is being put together, the fields stay in g.instruction and are
    // not written out here.
    if (!g.atomicAccumulate)
        g.WriteInstruction();
    for (int32_t& entry : g.statementFlags)
        entry = 1;
}

} // namespace

// Turns the pointer operand into the value it points to: on success its register is p, claimed for
// the caller, and it no longer counts as a register variable. byteOffset is the in-word position
// of the datum, negative when not known at compile time.
void Memory_Access::LoadThroughPointer(G& g, CodeGenOperand& pointer, IntermediateNode* node, int32_t size,
                                       int32_t byteOffset, bool, bool element) {
    const auto& settings = g.Helper().settings;
    const bool isVolatile = IsVolatile(pointer);
    const int32_t mode = Mode(pointer);
    if (size < 1 || size > 4) {
        g.Report(1, node, CC_SEV_ERROR, "%s", kUnsupportedType);
        return;
    }
    // A known offset decides; an unknown one is taken from the array packing, which starts bytes their word.
    const bool byteAccess =
        size == 1 && (byteOffset == 0 || (byteOffset < 0 && element && settings.packArray == CC_FASTACCESS));
    // This leaves three ways to load a byte: directly as 8 bits, as a word with a part known now,
    // or as a word with the part chosen at run time. Only the last needs the temporary and draws
    // the warning.
    const bool selectByte = size == 1 && !byteAccess && byteOffset < 0;
    // The selection temporary, before any access: diob only when it holds no register variable.
    int32_t temporary = -1;
    if (selectByte) {
        g.Report(513, node, CC_SEV_WARNING, "%s",
                 "suboptimal 8-bit data access via pointer; consider using 24-bit data type or optimal data "
                 "packing option (FASTACCESS)");
        temporary = g.Registers().Allocate(kSideTemporaries, Code_Register_Allocator::COMPACT_DEST);
        // diob can serve here because the address is no longer needed once the word has been read.
        // It must not be the pointer's own register, though, nor hold a variable.
        if (temporary < 0 && !HoldsVariable(g, reg::DIOB) && pointer.reg != reg::DIOB)
            temporary = reg::DIOB;
        if (temporary < 0) {
            ReportShortage(g, node, 510, NO_TEMPORARY_LEFT, "no temporary registers left");
            return;
        }
    }
    bool claimed = false;
    if (!PointerIntoIndex(g, node, pointer, claimed)) {
        if (temporary >= 0 && temporary != reg::DIOB)
            g.Registers().Free(temporary);
        return;
    }
    // The pointer lives on in diob; its own register is free before p is asked for.
    if (!pointer.isRegisterVariable && pointer.reg != reg::DIOB)
        g.Registers().Free(pointer.reg);
    if (RequestRegisterP(g, node) < 0) {
        if (temporary >= 0 && temporary != reg::DIOB)
            g.Registers().Free(temporary);
        if (claimed)
            ReleaseIndexRegister(g);
        return;
    }
    int32_t part = reg::P;
    if (size == 1) {
        AccessIndexedSized(g, node, reg::P, byteAccess ? size_code::BITS_8 : size_code::BITS_32, mode, true,
                           isVolatile);
        if (byteAccess) {
            part = reg::P_31_24;
        } else if (byteOffset >= 0) {
            part = BytePart(byteOffset);
        } else {
            SampleOffsetBits(g, node, temporary);
            // The flags halve the search twice: the upper half is copied down for offsets 0 and 1,
            // then p_15_8 is copied to p_7_0 for even offsets. Offset 0 goes from p_31_24 to
            // p_15_8 to p_7_0, offset 1 needs just the first move, 2 just the second and 3
            // neither. The half has to be moved before the byte.
            ConditionalMove(g, node, 1, false, reg::P_15_0, reg::P_31_16);
            ConditionalMove(g, node, 3, true, reg::P_7_0, reg::P_15_8);
            part = reg::P_7_0;
            // diob is left out, as it is released at the end together with the index.
            if (temporary != reg::DIOB)
                g.Registers().Free(temporary);
        }
    } else if (size == 2) {
        // An unknown offset is treated as 2, the low half, so the packing setting alone decides.
        if (FastAccess(g, Kind::POINTER, false, element, 2, byteOffset < 0 ? 2 : byteOffset)) {
            AccessIndexedSized(g, node, reg::P, size_code::BITS_16, mode, true, isVolatile);
            part = reg::P_15_0;
        } else {
            g.Report(514, node, CC_SEV_WARNING, "%s",
                     "suboptimal 16-bit data access via pointer; consider using 24-bit data type or optimal "
                     "data packing option (FASTACCESS)");
            // Only the flags are kept: diob & 2 is zero when the datum lies in the upper half, and
            // the conditional move below then brings that half down.
            if (byteOffset < 0)
                codegen::MoveRegister(g, node, kNil, reg::DIOB, alu::AND, 2, 0, nullptr, true);
            AccessIndexedSized(g, node, reg::P, size_code::BITS_32, mode, true, isVolatile);
            if (byteOffset >= 0) {
                part = HalfPart(byteOffset);
            } else {
                ConditionalMove(g, node, 1, false, reg::P_15_0, reg::P_31_16);
                part = reg::P_15_0;
            }
        }
    } else {
        AccessIndexedSized(g, node, size == 4 ? reg::P_31_0 : reg::P, size, mode, true, isVolatile);
    }
    if (part != reg::P)
        g.EmitMove(node, reg::P, part);
    // diob is also released when the pointer arrived in it, since the operand lives in p from here
    // on.
    if (claimed || pointer.reg == reg::DIOB)
        ReleaseIndexRegister(g);
    pointer.reg = reg::P;
    pointer.inRegister = 1;
    pointer.isRegisterVariable = 0;
}

void Memory_Access::StoreThroughPointer(G& g, CodeGenOperand& pointer, CodeGenOperand& v,
                                        IntermediateNode* node, int32_t size, int32_t byteOffset, bool,
                                        bool element, bool zeroWrite) {
    const auto& settings = g.Helper().settings;
    const bool isVolatile = IsVolatile(pointer);
    // Serves the ways that touch memory once; the merging way splits it into the two modes below.
    // For a post-incremented pointer the read must leave the address alone, or the word would be
    // written back to the next address.
    const int32_t mode = Mode(pointer);
    // A read before the write takes the pre-decrement, the write the post-increment.
    const int32_t readMode = pointer.preDecrement ? index_mode::PRE_DECREMENT : index_mode::NO_CHANGE;
    const int32_t writeMode = pointer.postIncrement ? index_mode::POST_INCREMENT : index_mode::NO_CHANGE;
    if (size < 1 || size > 4) {
        g.Report(1, node, CC_SEV_ERROR, "%s", kUnsupportedType);
        return;
    }
    // A known offset decides; an unknown one is taken from the array packing, which starts bytes their word.
    const bool byteAccess =
        size == 1 && (byteOffset == 0 || (byteOffset < 0 && element && settings.packArray == CC_FASTACCESS));
    // diob holds the write-back address, so the selection never takes it.
    int32_t temporary = -1;
    // The selection at run time is needed only for a byte of unknown position, and clearing never
    // needs it.
    if (!zeroWrite && size == 1 && !byteAccess && byteOffset < 0) {
        temporary = g.Registers().Allocate(kSideTemporaries, Code_Register_Allocator::COMPACT_DEST);
        if (temporary < 0) {
            ReportShortage(g, node, 510, NO_TEMPORARY_LEFT, "no temporary registers left");
            return;
        }
    }
    bool claimed = false;
    if (!PointerIntoIndex(g, node, pointer, claimed)) {
        if (temporary >= 0)
            g.Registers().Free(temporary);
        return;
    }
    // Returns the selection temporary and diob; the exits after this point all go through it.
    auto done = [&] {
        if (temporary >= 0)
            g.Registers().Free(temporary);
        if (claimed || pointer.reg == reg::DIOB)
            ReleaseIndexRegister(g);
    };
    if (zeroWrite) {
        ZeroIndexed(g, node, size, mode, isVolatile);
        done();
        return;
    }
    if (byteAccess) {
        bool claimedP = false;
        if (ValueIntoTopByte(g, node, v, claimedP)) {
            AccessIndexedSized(g, node, reg::P, size_code::BITS_8, mode, false, isVolatile);
            if (claimedP)
                g.Registers().Free(reg::P);
        }
        done();
        return;
    }
    // As in the load, an unknown offset counts as the low half and leaves the choice to the
    // packing setting.
    const bool fast16 =
        size == 2 && FastAccess(g, Kind::POINTER, false, element, 2, byteOffset < 0 ? 2 : byteOffset);
    if (size <= 2 && !fast16) {
        if (RequestRegisterP(g, node) < 0) {
            done();
            return;
        }
        AccessIndexedSized(g, node, reg::P, size_code::BITS_32, readMode, true, isVolatile);
        if (size == 1 && byteOffset >= 0) {
            g.EmitMove(node, BytePart(byteOffset), v.reg);
        } else if (size == 1) {
            std::string later, finished;
            char label[G::LABEL_SIZE];
            // Both labels of one store share a number, and the counter moves on for the next
            // store, so several such stores do not define the same label twice.
            const int32_t number = m_storeLabels++;
            std::snprintf(label, sizeof label, "__STORE_8BIT_23_%d", static_cast<int>(number));
            g.MangleLocalLabel(label, later, node);
            std::snprintf(label, sizeof label, "__STORE_8BIT_DONE_%d", static_cast<int>(number));
            g.MangleLocalLabel(label, finished, node);
            SampleOffsetBits(g, node, temporary);
            // Taken when the zero flag is clear, that is for offsets 2 and 3. Within each half the
            // carry then picks one of two moves with opposite conditions: offset 2 jumps, has
            // carry 0 and replaces p_15_8.
            EmitConditionalJump(g, node, 1, true, later.c_str(), 0);
            ConditionalMove(g, node, 3, true, reg::P_31_24, v.reg);
            ConditionalMove(g, node, 3, false, reg::P_23_16, v.reg);
            // Without this jump, offsets 0 and 1 would run on into the second pair and overwrite a
            // byte of the lower half as well.
            g.EmitJump(finished.c_str(), node);
            g.DefineLabel(later.c_str());
            ConditionalMove(g, node, 3, true, reg::P_15_8, v.reg);
            ConditionalMove(g, node, 3, false, reg::P_7_0, v.reg);
            g.DefineLabel(finished.c_str());
        } else if (byteOffset >= 0) {
            g.EmitMove(node, HalfPart(byteOffset), v.reg);
        } else {
            // The two moves below have opposite conditions, so just one half is replaced: the
            // upper one when diob & 2 is zero, the lower one otherwise.
            codegen::MoveRegister(g, node, kNil, reg::DIOB, alu::AND, 2, 0, nullptr, true);
            ConditionalMove(g, node, 1, false, reg::P_31_16, v.reg);
            ConditionalMove(g, node, 1, true, reg::P_15_0, v.reg);
        }
        AccessIndexedSized(g, node, reg::P, size_code::BITS_32, writeMode, false, isVolatile);
        g.Registers().Free(reg::P);
        done();
        return;
    }
    const int32_t r = InStoreForm(v.reg) ? v.reg : RequestStoreRegister(g, node, v.reg);
    if (r >= 0)
        AccessIndexedSized(g, node, size == 4 ? reg::P_31_0 : DataRegister(r), size, mode, false, isVolatile);
    if (r >= 0 && r != v.reg)
        g.Registers().Free(r);
    done();
}

// ---------------------------------------------------------------------------------------------------------
// Addresses.

namespace {

// A named symbol goes into the instruction as a reference by name and offset. Without a name only
// the offset is added and not the symbol's location, so a caller with an unnamed symbol has to
// account for the location itself.
void BaseAddress(G& g, int32_t r, int32_t base, Symbol* s, IntermediateNode* node, int32_t offset) {
    if (s && s->m_name) {
        const Symbol_Operand symbolic{ReferenceClass(g, s), s->m_name, offset};
        if (BuildAluImmediate(g.instruction, RegisterToFieldValueA(r), EIV_ALU_ADD,
                              RegisterToFieldValueB(base), false, 1023, &symbolic, g.Texts(),
                              g.atomicAccumulate != 0) != 0) {
            g.ReportBuilderFailure(node);
            return;
        }
        if (!g.atomicAccumulate)
            g.WriteInstruction();
        return;
    }
    codegen::MoveRegister(g, node, r, base, alu::ADD, offset, 0, nullptr, false);
}

} // namespace

void Memory_Access::ChannelAddress(G& g, int32_t r, Symbol* symbol, IntermediateNode* node, int32_t offset) {
    BaseAddress(g, r, reg::CHAN_BASE, symbol, node, offset);
}

void Memory_Access::EngineAddress(G& g, int32_t r, Symbol* symbol, IntermediateNode* node, int32_t offset) {
    BaseAddress(g, r, reg::ENGINE_BASE, symbol, node, offset);
}

void Memory_Access::FrameAddress(G& g, int32_t r, Symbol* symbol, IntermediateNode* node, int32_t offset) {
    const int32_t address = (symbol ? symbol->m_location : 0) + offset;
    // With the frame base in b a single addition is enough. An unnamed symbol gets its location
    // added as a number, because BaseAddress would leave it out.
    if (g.needsStackFrame) {
        if (symbol && symbol->m_name)
            BaseAddress(g, r, reg::B, symbol, node, offset);
        else
            codegen::MoveRegister(g, node, r, reg::B, alu::ADD, address, 0, nullptr, false);
        return;
    }
    Symbol* base = FindStackBase(g);
    if (!base) {
        g.Report(550, node, CC_SEV_ERROR, "%s", kNoStack);
        return;
    }
    // The stack base has to be read from its variable first, and the distance is added after that:
    // location 8 and offset 1 add 9. The register loaded may be r itself, in which case it must
    // not be freed.
    const int32_t load = RequestLoadRegister(g, node);
    if (load < 0)
        return;
    codegen::AccessVariable(g, node, size_code::BITS_24, load, base, base->m_location, 0, true, false);
    codegen::MoveRegister(g, node, r, load, alu::ADD, address, 0, nullptr, false);
    if (load != r)
        g.Registers().Free(load);
}

// ---------------------------------------------------------------------------------------------------------
// Structure copies.

struct Memory_Access::Copy_End {
    // Decides which of the other fields count: pointer is used for class 5, frame for class 4, and
    // symbol and its location for the directly addressed classes.
    int32_t memoryClass = 0;
    Symbol* symbol = nullptr;
    // The first byte's address (for a pointer, its distance from the pointer's register).
    int32_t address = 0;
    int32_t pointer = -1;
    Index_Setup frame;
    bool isVolatile = false;
};

// One access of p to the word that holds the byte address: 32 bits, or 24 at 4n+1.
bool Memory_Access::WordAccess(G& g, IntermediateNode* node, const Copy_End& end, int32_t byteAddress,
                               int32_t sizeCode, bool read) {
    // Rounds to where an access of that width starts: byte address 22 gives 20 for 32 bits and 21
    // for 24 bits.
    const int32_t at = sizeCode == size_code::BITS_24 ? (byteAddress & ~3) + 1 : byteAddress & ~3;
    switch (end.memoryClass) {
    case 4: {
        // Works on a copy, so the end's own setup stays fit for the next access.
        Index_Setup setup = end.frame;
        setup.offset = at;
        return AccessIndexedWithSetup(g, node, setup, reg::P, sizeCode, index_mode::NO_CHANGE, read,
                                      end.isVolatile) == 0;
    }
    case 5:
        // The address is computed anew from the pointer for each access, so the pointer's register
        // keeps its value through the whole copy.
        if (codegen::MoveRegister(g, node, reg::DIOB, end.pointer, alu::ADD, at, 0, nullptr, false) != 0)
            return false;
        return AccessIndexedSized(g, node, sizeCode == size_code::BITS_32 ? reg::P_31_0 : reg::P, sizeCode,
                                  index_mode::NO_CHANGE, read, end.isVolatile) == 0;
    default:
        return codegen::AccessVariable(g, node, sizeCode, reg::P, end.symbol, at, at - end.symbol->m_location,
                                       read, end.isVolatile) == 0;
    }
}

// Bytes [at, at + count) of the source go to the same bytes of the destination; neither range crosses a
// word. The destination word is read and merged, so no other byte of it changes.
bool Memory_Access::CopyPiece(G& g, IntermediateNode* node, const Copy_End& from, const Copy_End& to,
                              int32_t at, int32_t count) {
    const int32_t source = from.address + at;
    const int32_t target = to.address + at;
    const int32_t sourceIn = source & 3;
    const int32_t targetIn = target & 3;
    // Where both sides take up the same full word, or the same low 24 bits, no other byte is at
    // stake and p carries the piece across in one read and one write.
    if (count == 4 && sourceIn == 0 && targetIn == 0)
        return WordAccess(g, node, from, source, size_code::BITS_32, true) &&
               WordAccess(g, node, to, target, size_code::BITS_32, false);
    if (count == 3 && sourceIn == 1 && targetIn == 1)
        return WordAccess(g, node, from, source, size_code::BITS_24, true) &&
               WordAccess(g, node, to, target, size_code::BITS_24, false);
    std::vector<int32_t> held;
    // One temporary for each byte is the aim, but fewer will do; the loop below then takes more
    // rounds. Only getting none at all is an error.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t t = g.Registers().Allocate(kSideTemporaries, Code_Register_Allocator::ANY);
        if (t < 0)
            break;
        held.push_back(t);
    }
    if (held.empty()) {
        g.Report(510, node, CC_SEV_ERROR, "%s", NO_TEMPORARY_LEFT);
        return false;
    }
    bool ok = true;
    for (int32_t done = 0; ok && done < count;) {
        // With two temporaries, three bytes go as a round of 2 and a round of 1. Each round reads
        // both words again because p serves both, and the destination read brings back the bytes
        // merged in the round before.
        const int32_t round = std::min<int32_t>(static_cast<int32_t>(held.size()), count - done);
        ok = WordAccess(g, node, from, source, size_code::BITS_32, true);
        for (int32_t i = 0; ok && i < round; ++i)
            ok = g.EmitMove(node, held[static_cast<size_t>(i)], BytePart(sourceIn + done + i));
        // This read overwrites the source word in p, so the round's bytes must already be in the
        // temporaries.
        ok = ok && WordAccess(g, node, to, target, size_code::BITS_32, true);
        for (int32_t i = 0; ok && i < round; ++i)
            ok = g.EmitMove(node, BytePart(targetIn + done + i), held[static_cast<size_t>(i)]);
        ok = ok && WordAccess(g, node, to, target, size_code::BITS_32, false);
        done += round;
    }
    for (int32_t t : held)
        g.Registers().Free(t);
    return ok;
}

// Copies piece by piece through p, following the word boundaries of the source. Source and
// destination may start at different places in their words. A value that is already in a register
// and fits in a word is handed to the matching store instead.
void Memory_Access::CopyMemory(G& g, IntermediateNode* node, CodeGenOperand& source,
                               CodeGenOperand& destination) {
    const SymbolType* sourceType = SymbolType::SkipTypedefs(source.type);
    const SymbolType* targetType = SymbolType::SkipTypedefs(destination.type);
    // A source without a type counts as 4 bytes; a destination without one skips the comparison of
    // sizes.
    const int32_t size = sourceType ? sourceType->m_size : 4;
    if (targetType && targetType->m_size != size) {
        g.Report(383, node, CC_SEV_ERROR, "source and destination of assignment (memory copy) do not match");
        return;
    }
    // A value held in a register is a store.
    if (!source.inMemory && source.inRegister && size <= 4) {
        // A copy is used because the stores need a symbol, and the caller's operand should not
        // receive the anchor.
        CodeGenOperand d = destination;
        if (!d.symbol)
            d.symbol = Anchor(d.memoryClass);
        if (d.memoryClass == 4)
            StoreFrameVariable(g, size, d, source, node, d.offset, false, false, false);
        else if (d.memoryClass == 5)
            StoreThroughPointer(g, d, source, node, size, d.bytePosition, false, false, false);
        else
            StoreToMemory(g, d, source, node, d.offset, size, false, false, false);
        return;
    }
    auto endOf = [&](CodeGenOperand& o, Copy_End& end) {
        end.memoryClass = o.memoryClass;
        end.isVolatile = IsVolatile(o);
        if (o.memoryClass == 5) {
            end.pointer = o.reg;
            // The register holds the first byte's address; its in-word part decides the pieces.
            end.address = o.bytePosition >= 0 ? o.bytePosition : TypeInWordOffset(o.type);
            return true;
        }
        end.symbol = o.symbol ? o.symbol : Anchor(o.memoryClass);
        end.address = end.symbol->m_location + o.offset;
        if (o.memoryClass == 4)
            return FrameBase(g, node, end.frame);
        return true;
    };
    // diob first: a pointer it held has moved out by then.
    int32_t index = -1;
    if (source.memoryClass >= 4 || destination.memoryClass >= 4) {
        index = RequestIndexRegister(g, node);
        if (index < 0)
            return;
    }
    Copy_End from, to;
    std::vector<int32_t> copies;
    // The destination is not set up once the source has failed. The code below checks ready before
    // it claims p, and the clean-up at the end runs either way.
    bool ready = endOf(source, from) && endOf(destination, to);
    // Each piece sets diob from the pointer, so the pointer cannot live in diob itself.
    for (Copy_End* end : {&from, &to}) {
        if (!ready || end->memoryClass != 5 || end->pointer != reg::DIOB)
            continue;
        const int32_t t = Temporary(g, node);
        ready = t >= 0 && g.EmitMove(node, t, reg::DIOB);
        // Noted even when the move failed, so that the register is freed at the end.
        if (t >= 0)
            copies.push_back(t);
        end->pointer = t;
    }
    // p is held across the whole loop, as CopyPiece and WordAccess use it without asking for it.
    const bool claimedP = ready && RequestRegisterP(g, node) >= 0;
    if (claimedP) {
        int32_t at = 0;
        // The first piece only reaches the end of the source's first word; after it the source is
        // aligned. With source in-word 1, destination in-word 2 and 7 bytes, the pieces are 3 and
        // 4. The first is split into 2 and 1, since 4 - 2 = 2 bytes fit in the destination word,
        // and the second into 3 and 1.
        int32_t piece = 4 - (from.address & 3);
        while (at < size) {
            piece = std::min(piece, size - at);
            // A piece that crosses a destination word goes in two parts.
            const int32_t room = 4 - ((to.address + at) & 3);
            const int32_t first = std::min(piece, room);
            if (!CopyPiece(g, node, from, to, at, first))
                break;
            if (first < piece && !CopyPiece(g, node, from, to, at + first, piece - first))
                break;
            at += piece;
            piece = 4;
        }
        g.Registers().Free(reg::P);
    }
    for (int32_t t : copies)
        g.Registers().Free(t);
    if (index >= 0)
        ReleaseIndexRegister(g);
}

// ---------------------------------------------------------------------------------------------------------
// The emitters behind the seam.

int32_t Memory_Access::LoadConstant(G& g, IntermediateNode* node, int32_t destination, int32_t value,
                                    int32_t addend, Symbol* symbol, bool sampleFlags) {
    // The namespace has to be spelled out here and in the members below: a plain call would find
    // the member of the same name and not the free function.
    return codegen::LoadConstant(g, node, destination, value, addend, symbol, sampleFlags);
}

int32_t Memory_Access::MoveRegister(G& g, IntermediateNode* node, int32_t destination, int32_t source,
                                    int32_t operation, int32_t immediate, int32_t addend, Symbol* symbol,
                                    bool sampleFlags) {
    return codegen::MoveRegister(g, node, destination, source, operation, immediate, addend, symbol,
                                 sampleFlags);
}

int32_t Memory_Access::AluRegisterRegister(G& g, IntermediateNode* node, int32_t destination, int32_t aSource,
                                           int32_t bSource, int32_t operation, bool invertB,
                                           bool sampleFlags) {
    return codegen::AluRegisterRegister(g, node, destination, aSource, bSource, operation, invertB,
                                        sampleFlags);
}

int32_t Memory_Access::AccessVariable(G& g, IntermediateNode* node, int32_t sizeCode, int32_t dataRegister,
                                      Symbol* variable, int32_t byteAddress, int32_t addend, bool read,
                                      bool isVolatile) {
    return codegen::AccessVariable(g, node, sizeCode, dataRegister, variable, byteAddress, addend, read,
                                   isVolatile);
}

void Memory_Statement_Services::MoveRegister(G& g, IntermediateNode* node, int32_t to, int32_t from,
                                             int32_t add) {
    // An add of 0 makes this a plain move. The emitter's result code is not passed on.
    codegen::MoveRegister(g, node, to, from, alu::ADD, add, 0, nullptr, false);
}

void Memory_Statement_Services::AccessVariable(G& g, IntermediateNode* node, Symbol* variable,
                                               int32_t registerNumber, int32_t bits, bool write) {
    // The width arrives in bits and becomes a size code in bytes, so 24 gives 3. The direction is
    // turned round, as the emitter wants to know whether to read, and a missing variable counts as
    // address 0.
    codegen::AccessVariable(g, node, bits / 8, registerNumber, variable, variable ? variable->m_location : 0,
                            0, !write, false);
}

int32_t Memory_Expression_Services::AluLinkConstant(G& g, IntermediateNode* node, int32_t destination,
                                                    int32_t source, int32_t operation, const char* constant,
                                                    const char* className, bool sampleFlags) {
    return codegen::AluLinkConstant(g, node, destination, source, operation, constant, className,
                                    sampleFlags);
}

} // namespace codegen
