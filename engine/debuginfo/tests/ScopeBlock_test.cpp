/*
 * Builds small trees of scope blocks by hand and checks what lookups, counts, collections,
 * pruning, dumps and destruction make of them. Functions are chained as siblings and nested blocks
 * hang below them as children, and many calls on one block also take in the siblings after it.
 * Symbols and types come from plain new and pass to the block whose list they join, so deleting
 * the head of a chain has to free the rest. For that reason stack objects stay out of the lists,
 * and a link cut during a test is put back before teardown.
 */
#include "engine/debuginfo/ScopeBlock.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"

namespace {

// The symbol belongs to nobody until a block's Add call takes it. The type is merely pointed at,
// so the block that holds the type must stay alive while the symbol's size or kind is being asked
// for.
Symbol* Var(const char* name, int32_t location, SymbolType* type = nullptr) {
    Symbol* s = new Symbol(name, 0);
    s->m_location = location;
    s->m_type = type;
    return s;
}

// AddChild makes the block reachable from above, and the hand-set m_parent lets GetOutermost climb
// from below; the tests that climb need both. A block made without a parent must be linked as a
// sibling or deleted by the caller. Ranges are half-open: Block(0x120, 0x140) covers 0x13F but not
// 0x140.
ScopeBlock* Block(uint32_t start, uint32_t end, ScopeBlock* parent = nullptr) {
    ScopeBlock* b = new ScopeBlock;
    b->SetStartAddr(start);
    b->SetEndAddr(end);
    if (parent != nullptr) {
        parent->AddChild(b);
        b->m_parent = parent;
    }
    return b;
}

// A block's types: its own list frees them.
SymbolType* TypeOf(ScopeBlock& owner, uint32_t kind, int32_t size) {
    SymbolType* t = new SymbolType(kind);
    t->m_size = size;
    owner.AddType(t);
    return t;
}

// Entry pairs with start and exit pairs with end. Setting one half fills the other only while that
// other half still holds 0xFFFFFFFF, so the order of the setter calls decides the result.
TEST(ScopeBlockAddresses, PairsFillEachOther) {
    ScopeBlock b;
    EXPECT_EQ(b.m_entryAddr, 0xFFFFFFFFu);
    EXPECT_EQ(b.m_startAddr, 0xFFFFFFFFu);
    EXPECT_EQ(b.m_endAddr, 0xFFFFFFFFu);
    EXPECT_EQ(b.m_exitAddr, 0xFFFFFFFFu);
    // A block with unset addresses covers nothing, neither address 0 nor the highest value below
    // the unset marker.
    EXPECT_EQ(b.FindInnermostScope(0), nullptr);
    EXPECT_EQ(b.FindInnermostScope(0xFFFFFFFE), nullptr);
    b.SetStartAddr(0x104);
    EXPECT_EQ(b.m_entryAddr, 0x104u);
    // Start was set first and filled entry with 0x104. Now both halves are set, so moving entry to
    // 0x100 must leave start at 0x104.
    b.SetEntryAddr(0x100);
    EXPECT_EQ(b.m_entryAddr, 0x100u);
    EXPECT_EQ(b.m_startAddr, 0x104u);
    b.SetEndAddr(0x200);
    EXPECT_EQ(b.m_exitAddr, 0x200u);
    b.SetExitAddr(0x210);
    EXPECT_EQ(b.m_endAddr, 0x200u);
    // The same rule from the other side: on a fresh block, exit fills end and entry fills start.
    ScopeBlock c;
    c.SetExitAddr(0x30);
    EXPECT_EQ(c.m_endAddr, 0x30u);
    c.SetEntryAddr(0x10);
    EXPECT_EQ(c.m_startAddr, 0x10u);
}

// The search starts at the first of two sibling functions, so it has to step along the siblings
// before it goes down. The tree is first, then outer with the children inner and second, and
// innermost inside inner.
TEST(ScopeBlockAddresses, InnermostBlockOfNestedBlocks) {
    ScopeBlock* first = Block(0x000, 0x100);
    ScopeBlock* outer = Block(0x100, 0x200);
    first->m_nextSibling = outer;
    ScopeBlock* inner = Block(0x120, 0x140, outer);
    ScopeBlock* innermost = Block(0x128, 0x130, inner);
    ScopeBlock* second = Block(0x160, 0x180, outer);
    // 0x130 is the end of innermost, which therefore no longer covers it, while inner runs on to
    // 0x140 and is the deepest block left.
    EXPECT_EQ(first->FindInnermostScope(0x130), inner);
    EXPECT_EQ(first->FindInnermostScope(0x12C), innermost);
    // 0x150 lies in the gap between inner, which ends at 0x140, and second, which starts at 0x160.
    // With no child covering it, the answer is the enclosing block.
    EXPECT_EQ(first->FindInnermostScope(0x150), outer);
    EXPECT_EQ(first->FindInnermostScope(0x170), second);
    EXPECT_EQ(first->FindInnermostScope(0x200), nullptr);
    EXPECT_EQ(first->FindInnermostScope(0x50), first);
    EXPECT_EQ(outer->FindChildByAddress(0x165), second);
    // FindChildByAddress looks one level down and stops: 0x12C is inside innermost as well, but
    // the direct child inner is returned.
    EXPECT_EQ(outer->FindChildByAddress(0x12C), inner);
    EXPECT_EQ(outer->FindChildByAddress(0x140), nullptr);
    EXPECT_EQ(innermost->GetOutermost(), outer);
    // The count covers the block itself, its later siblings and the nested blocks of both: first,
    // outer, inner, innermost and second.
    EXPECT_EQ(first->CountBlocks(), 5);
    delete first;
}

// Parameters, locals, statics and labels are separate lists with the same operations. A symbol
// that leaves a list by Retire or Replace moves to m_retired, so pointers to it stay valid while
// the block lives.
TEST(ScopeBlockLists, AddFindIterateRetireReplace) {
    ScopeBlock b;
    Symbol* p1 = Var("a", 0);
    Symbol* p2 = Var("b", 4);
    b.AddParameter(p1);
    b.AddParameter(p2);
    Symbol* p0 = Var("first", 8);
    // Prepending after two appends gives the order first, a, b, which the iteration below relies
    // on.
    b.PrependParameter(p0);
    b.AddLocal(Var("l", -4));
    b.AddStatic(Var("s", 0x300));
    b.AddLabel(Var("lab", 0x10));
    EXPECT_EQ(b.CountParameters(), 3);
    EXPECT_EQ(b.CountLocals(), 1);
    EXPECT_EQ(b.CountStatics(), 1);
    EXPECT_EQ(b.CountLabels(), 1);
    EXPECT_EQ(b.FindParameter("b"), p2);
    EXPECT_EQ(b.FindParameter("l"), nullptr);
    EXPECT_NE(b.FindLocal("l"), nullptr);
    EXPECT_NE(b.FindStatic("s"), nullptr);
    EXPECT_NE(b.FindLabel("lab"), nullptr);

    std::vector<Symbol*> seen;
    for (Symbol* s = b.FirstParameter(); s != nullptr; s = b.NextParameter())
        seen.push_back(s);
    EXPECT_EQ(seen, (std::vector<Symbol*>{p0, p1, p2}));
    // Asking again after the end keeps giving null and does not wrap round to the first parameter.
    EXPECT_EQ(b.NextParameter(), nullptr);

    Symbol* replacement = Var("a2", 0);
    // The new symbol takes over the old one's place, so the count stays 3 and the list reads
    // first, a2, b.
    b.ReplaceParameter(p1, replacement);
    EXPECT_EQ(b.FindParameter("a"), nullptr);
    EXPECT_EQ(b.FindParameter("a2"), replacement);
    EXPECT_EQ(b.CountParameters(), 3);
    b.RetireParameter(p0);
    EXPECT_EQ(b.m_parameters, replacement);
    EXPECT_EQ(b.CountParameters(), 2);
    EXPECT_EQ(b.m_retired, p0);
    // The retired list is linked through the same m_next and grows at the front: p1 went there
    // when it was replaced, and p0 now stands before it.
    EXPECT_EQ(p0->m_next, p1);

    // A symbol that is not in the list, or a null on either side, must change nothing. This one
    // lives on the stack, so a block that took it in would later try to free it.
    Symbol stranger("x", 0);
    b.RetireParameter(&stranger);
    b.RetireLocal(nullptr);
    b.ReplaceParameter(&stranger, nullptr);
    b.ReplaceParameter(nullptr, &stranger);
    EXPECT_EQ(b.CountParameters(), 2);

    // Retiring the symbol under the cursor leaves the iteration on the list.
    EXPECT_EQ(b.FirstParameter(), replacement);
    EXPECT_EQ(b.NextParameter(), p2);
    Symbol* p3 = Var("c", 12);
    b.AddParameter(p3);
    // The cursor stands on p2 when p2 is retired. Its m_next now belongs to the retired list, so
    // the cursor has to be moved for the next call to reach p3.
    b.RetireParameter(p2);
    EXPECT_EQ(b.NextParameter(), p3);
    Symbol* l = b.FirstLocal();
    // Retiring the sole local empties the list under the cursor, and the next step then gives
    // null.
    b.RetireLocal(l);
    EXPECT_EQ(b.CountLocals(), 0);
    EXPECT_EQ(b.NextLocal(), nullptr);
}

// AddType appends here, so the list reads front, member, bits, t. Lookups by name take the first
// match in that order but pass over struct members and over bit-fields that are not standalone.
TEST(ScopeBlockTypes, FindAndIterate) {
    ScopeBlock b;
    SymbolType* member = TypeOf(b, KIND_MEMBER, 0);
    member->m_name = "T";
    SymbolType* bits = TypeOf(b, KIND_BITFIELD, 3);
    bits->m_name = "T";
    SymbolType* t = TypeOf(b, KIND_STRUCT, 4);
    t->m_name = "T";
    SymbolType* front = new SymbolType(KIND_UINT8);
    b.PrependType(front);
    // Three types are called T; the member and the bit-field come earlier but do not count, which
    // leaves the struct.
    EXPECT_EQ(b.FindTypeByName("T"), t);
    EXPECT_EQ(b.FindTypeByNameAndKind("T", KIND_STRUCT), t);
    EXPECT_EQ(b.FindTypeByNameAndKind("T", KIND_UNION), nullptr);
    // Once standalone, the bit-field is a type in its own right and wins over the struct because
    // it comes first.
    bits->m_standalone = 1;
    EXPECT_EQ(b.FindTypeByName("T"), bits);
    EXPECT_EQ(b.FindTypeByName(nullptr), nullptr);
    EXPECT_EQ(b.FirstType(), front);
    EXPECT_EQ(b.NextType(), member);
    EXPECT_EQ(b.NextType(), bits);
    EXPECT_EQ(b.NextType(), t);
    EXPECT_EQ(b.NextType(), nullptr);
    EXPECT_EQ(b.NextType(), nullptr);
}

// Offset ranges run from the lowest location to the highest location plus size, taken over one
// block's list. The frame size is the highest such end over the block and what is nested in it.
TEST(ScopeBlockFrame, OffsetRangesAndFrameSize) {
    ScopeBlock f;
    SymbolType* int32 = TypeOf(f, KIND_SINT32, 4);
    SymbolType* u8 = TypeOf(f, KIND_UINT8, 1);
    SymbolType* typedefOfInt = TypeOf(f, KIND_TYPEDEF, 0);
    typedefOfInt->m_baseType = int32;
    int32_t low = 5;
    int32_t high = 5;
    // With no locals the call returns false and also overwrites both outputs with 0, so the 5s do
    // not survive.
    EXPECT_FALSE(f.GetLocalOffsetRange(low, high));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
    f.AddLocal(Var("a", -4, int32));
    f.AddLocal(Var("b", -8, u8));
    EXPECT_TRUE(f.GetLocalOffsetRange(low, high));
    // a covers -4 to 0 and b covers -8 to -7, which makes the range -8 to 0.
    EXPECT_EQ(low, -8);
    EXPECT_EQ(high, 0);

    f.AddParameter(Var("p", 0, u8));
    f.AddParameter(Var("q", 4, typedefOfInt));
    // A register symbol's location is no stack offset, so 99 must not widen the parameter range.
    // The upper end 8 comes from q at 4, whose size 4 is found through the typedef.
    Symbol* r = Var("r", 99, int32);
    r->m_isRegister = 1;
    f.AddParameter(r);
    EXPECT_TRUE(f.GetParameterOffsetRange(low, high));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 8);

    ScopeBlock regs;
    Symbol* onlyReg = Var("r", 3, int32);
    onlyReg->m_isRegister = 1;
    regs.AddLocal(onlyReg);
    // A list that holds nothing but registers still returns true, and the outputs keep the
    // starting values of the search with low above high. Callers cannot take true to mean a usable
    // range.
    EXPECT_TRUE(regs.GetLocalOffsetRange(low, high));
    EXPECT_EQ(low, 1000000);
    EXPECT_EQ(high, -1000000);

    // Frame: parameters p (0..1), q (4..8), register r at 99 counts too; locals below zero do not.
    EXPECT_EQ(f.GetFrameSize(), 103);
    // Absolute symbols have an address instead of a frame offset, so the end 204 is ignored. The
    // winner is m in the second nested block, at 120 + 4 = 124, ahead of n at 110 + 1 = 111.
    Symbol* absolute = Var("g", 200, int32);
    absolute->m_isAbsolute = 1;
    ScopeBlock* nested = new ScopeBlock;
    nested->AddLocal(Var("n", 110, u8));
    nested->AddLocal(Var("under", 50, u8));
    nested->AddLocal(absolute);
    f.AddChild(nested);
    ScopeBlock* nestedSibling = new ScopeBlock;
    nestedSibling->AddLocal(Var("m", 120, int32));
    f.AddChild(nestedSibling);
    EXPECT_EQ(f.GetFrameSize(), 124);

    // The function after this one is not part of its frame.
    Symbol fn("fn", 0);
    ScopeBlock* next = new ScopeBlock;
    next->AddLocal(Var("later", 500, int32));
    f.m_nextSibling = next;
    f.m_functionSymbol = &fn;
    fn.m_inList = 1; // owned by this test
    EXPECT_EQ(f.GetFrameSize(), 124);
    // Without a function symbol the block no longer counts as a function of its own, so its
    // siblings join the frame and later gives 500 + 4 = 504.
    f.m_functionSymbol = nullptr;
    EXPECT_EQ(f.GetFrameSize(), 504);
}

// A tree of three functions: f1 with two nested blocks, f2, f3.
class ScopeTree : public ::testing::Test {
protected:
    // Puts at least one symbol of each awkward sort in the tree: channel-relative,
    // engine-relative, discarded, unnamed, and one typed through a typedef. The types sit in f1's
    // list though blocks of f2 and f3 may use them, and the expected counts below depend on
    // exactly this content.
    void SetUp() override {
        m_u8 = new SymbolType(KIND_UINT8);
        m_label = new SymbolType(KIND_LABEL);
        m_typedef = new SymbolType(KIND_TYPEDEF);
        m_typedef->m_baseType = m_u8;
        f1 = new ScopeBlock(Fn("f1", 1u << 3));
        f1->AddType(m_u8);
        f1->AddType(m_label);
        f1->AddType(m_typedef);
        inner = Block(0x10, 0x20, f1);
        inner2 = Block(0x20, 0x30, f1);
        f2 = new ScopeBlock(Fn("f2", 1u << 5));
        f3 = new ScopeBlock(Fn("f3", 1u << 3));
        f1->m_nextSibling = f2;
        f2->m_nextSibling = f3;

        f1->AddStatic(Static("s1", 0x100));
        f1->AddParameter(Var("x", 0, m_u8));
        inner->AddLocal(Var("x", 4, m_typedef));
        Symbol* chan = Static("chan", 0x200);
        chan->m_isChannelRelative = 1;
        inner->AddStatic(chan);
        Symbol* eng = Static("eng", 0x300);
        eng->m_isEngineRelative = 1;
        inner2->AddStatic(eng);
        inner2->AddStatic(Static("__SYM_TRASH", 0x400));
        inner2->AddLabel(Var("L1", 0x24, m_label));
        f3->AddStatic(Static("s3", 0x500));
        Symbol* noName = Static(nullptr, 0x600);
        f3->AddStatic(noName);
        inner2->m_labelText.reset(new char[4]{'b', 'l', 'k', 0});
    }
    // f2, f3 and the nested blocks are freed through f1, so the sibling chain must be whole again
    // when a test ends.
    void TearDown() override { delete f1; }

    static Symbol* Fn(const char* name, uint32_t mask) {
        Symbol* s = new Symbol(name, 0);
        s->m_functionMask = mask;
        return s;
    }
    // Marks the symbol absolute, because m_location holds an address here and not an offset.
    Symbol* Static(const char* name, int32_t address) {
        Symbol* s = Var(name, address, m_u8);
        s->m_isAbsolute = 1;
        return s;
    }

    SymbolType* m_u8 = nullptr;
    SymbolType* m_label = nullptr;
    SymbolType* m_typedef = nullptr;
    ScopeBlock* f1 = nullptr;
    ScopeBlock* inner = nullptr;
    ScopeBlock* inner2 = nullptr;
    ScopeBlock* f2 = nullptr;
    ScopeBlock* f3 = nullptr;
};

TEST_F(ScopeTree, StaticsByClass) {
    EXPECT_EQ(f1->CountGlobalStatics(), 2) << "s1 and s3; not channel/engine relative, unnamed or discarded";
    EXPECT_EQ(f1->CountEngineRelStatics(), 1);
    Symbol* symbols[4] = {};
    ScopeBlock* blocks[4] = {};
    // Starting from 1 leaves slot 0 untouched, and the two finds land in slots 1 and 2. The caller
    // must set the count before the first call.
    int32_t count = 1;
    f1->CollectGlobalStatics(symbols, blocks, 4, count);
    ASSERT_EQ(count, 3) << "the running count is advanced, never reset";
    EXPECT_STREQ(symbols[1]->m_name, "s1");
    EXPECT_EQ(blocks[1], f1);
    EXPECT_STREQ(symbols[2]->m_name, "s3");
    EXPECT_EQ(blocks[2], f3);
    count = 0;
    // The block array may be null when the owners are not wanted. The limit 1 stops the collection
    // after s1.
    f1->CollectGlobalStatics(symbols, nullptr, 1, count);
    EXPECT_EQ(count, 1);
    count = 0;
    f1->CollectEngineRelStatics(symbols, blocks, 4, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(blocks[0], inner2);
    EXPECT_EQ(f1->FindStaticByAddress(0x500)->m_name, std::string("s3"));
    EXPECT_EQ(f1->FindStaticByAddress(0x200), nullptr) << "channel-relative";
}

TEST_F(ScopeTree, NamesOwnersAndHolders) {
    EXPECT_EQ(f1->CountByName("x"), 2);
    EXPECT_EQ(f1->CountByName("__SYM_TRASH"), 0);
    Symbol* symbols[2] = {};
    int32_t count = 0;
    f1->CollectByName("x", symbols, 1, count);
    EXPECT_EQ(count, 1);
    // A block's own lists come before its nested blocks, so with room for one symbol the parameter
    // of f1 is taken and the local of inner is not.
    EXPECT_EQ(symbols[0], f1->m_parameters);
    Symbol* local = inner->m_locals;
    // Both symbols called x match by name, but only this one is given an owner, so the owner
    // decides the match.
    local->m_ownerName.reset(new char[3]{'f', '1', 0});
    EXPECT_EQ(f1->FindByOwnerAndName("f1", "x"), local);
    EXPECT_EQ(f1->FindByOwnerAndName("f2", "x"), nullptr);
    EXPECT_TRUE(f1->HoldsSymbol(local));
    EXPECT_EQ(f1->FindBlockOfSymbol(local), inner);
    Symbol stranger;
    EXPECT_FALSE(f1->HoldsSymbol(&stranger));
    EXPECT_FALSE(f1->HoldsSymbol(f1->m_functionSymbol)) << "function symbols are not list members";
    EXPECT_EQ(f1->FindBlockByLabel("blk"), inner2);
    EXPECT_EQ(f1->FindBlockByLabel("none"), nullptr);
    ScopeBlock* blocks[8] = {};
    count = 0;
    f1->CollectBlocks(blocks, 8, count);
    EXPECT_EQ(count, 5);
    // The walk goes parent first: a block, then its children in order, then its next sibling.
    EXPECT_EQ((std::vector<ScopeBlock*>(blocks, blocks + 5)),
              (std::vector<ScopeBlock*>{f1, inner, inner2, f2, f3}));
}

TEST_F(ScopeTree, FunctionNumbersAndKinds) {
    f1->m_parameters->m_functionMask = 1u << 3;
    f3->m_statics->m_functionMask = 1u << 3;
    inner2->m_statics->m_next->m_functionMask = 1u << 3; // the discarded one
    Symbol* symbols[8] = {};
    Symbol* fn = nullptr;
    ScopeBlock* block = nullptr;
    int32_t count = 0;
    // Function numbers select a mask bit modulo 32, so 35 picks bit 3. The function symbols of f1
    // and f3 carry that bit too, yet they come back through fn and not in the array; the two
    // entries are x and s3.
    f1->CollectByFunctionNum(3 + 32, symbols, fn, block, count, 8);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(block, f3) << "the last block visited wins";
    EXPECT_STREQ(fn->m_name, "f3");
    // f1 and f3 both answer to number 3. This lookup returns the first, unlike the collection
    // above, which ends on the last.
    EXPECT_EQ(f1->FindFunctionSymbolByNum(3), f1->m_functionSymbol);
    EXPECT_EQ(f1->FindFunctionSymbolByNum(5), f2->m_functionSymbol);
    EXPECT_EQ(f1->FindFunctionSymbolByNum(6), nullptr);

    count = 0;
    f1->CollectOfKind(KIND_UINT8, symbols, count, 8);
    EXPECT_EQ(count, 7) << "x, s1, x through its typedef, chan, eng, s3 and the unnamed static";
    EXPECT_EQ(symbols[2], inner->m_locals);
    count = 0;
    f1->CollectOfKind(KIND_LABEL, symbols, count, 8);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(symbols[0]->m_name, "L1");
    count = 0;
    f1->CollectOfKind(KIND_UINT8, symbols, count, 3);
    EXPECT_EQ(count, 3);
}

TEST_F(ScopeTree, MarkedAliasesAndPruning) {
    f1->m_parameters->m_marked = 1;
    f1->m_statics->m_marked = 1;
    inner->m_locals->m_marked = 1;
    // Three symbols are marked and two of them count.
    EXPECT_EQ(f1->CountMarked(), 2);
    Symbol* symbols[4] = {};
    int32_t count = 3;
    f1->CollectMarked(symbols, 4, count);
    EXPECT_EQ(count, 2) << "starts at 0";

    // The parent sits at 0x100. Resolving adds that to each child's own offset, giving 0x102 for
    // kept and 0x104 for the alias, and then cuts the link so that a second pass cannot add it
    // again.
    Symbol* parent = f1->m_statics;
    Symbol* alias = Var("v_OV_ALIAS_1", 4, m_u8);
    Symbol* chanAlias = Var("w_OV_CHAN_ALIAS", 8, m_u8);
    alias->SetAliasParent(parent);
    inner->AddLocal(alias);
    inner->AddLocal(chanAlias);
    Symbol* child = Var("kept", 2, m_u8);
    child->SetAliasParent(parent);
    inner->AddParameter(child);
    f1->ResolveAliases();
    EXPECT_EQ(child->m_location, 0x102);
    EXPECT_EQ(child->m_aliasParent, nullptr);
    EXPECT_EQ(alias->m_location, 0x104);
    // Removal goes by the name marker, with or without a parent. It has to follow the resolving
    // step, because other symbols may still need the location of an alias that goes.
    f1->RemoveAliasSymbols();
    EXPECT_EQ(inner->FindLocal("v_OV_ALIAS_1"), nullptr);
    EXPECT_EQ(inner->FindLocal("w_OV_CHAN_ALIAS"), nullptr);
    EXPECT_EQ(inner->CountLocals(), 1);

    // Nested blocks that declare nothing go; a block whose children all went goes with them.
    ScopeBlock* empty = Block(0x40, 0x50, f2);
    Block(0x42, 0x44, empty);
    ScopeBlock* keeps = Block(0x50, 0x60, f2);
    ScopeBlock* withTypeOnly = Block(0x60, 0x70, f2);
    withTypeOnly->AddType(new SymbolType(KIND_UINT8));
    keeps->AddLabel(Var("L", 0x54, m_label));
    f2->PruneEmptyChildren();
    // A label is enough to keep a block, while a type alone is not: withTypeOnly goes together
    // with the empty pair.
    EXPECT_EQ(f2->m_firstChild, keeps);
    EXPECT_EQ(keeps->m_nextSibling, nullptr);
    f1->PruneEmptyChildren();
    // The six are f1, inner, inner2, f2, keeps and f3. f2 declares nothing itself but stays, since
    // pruning removes children and not the block it is called on.
    EXPECT_EQ(f1->CountBlocks(), 6);
}

TEST_F(ScopeTree, DumpText) {
    ScopeBlock lone;
    std::ostringstream os;
    lone.Dump(os, 1);
    EXPECT_EQ(os.str(), " NEW SCOPE: entry addr = 0xffffffff , start addr = 0xffffffff\n"
                        "            end addr = 0xffffffff , exit addr = 0xffffffff\n"
                        "   PARAMETER SYMBOLS\n"
                        "   LOCAL SYMBOLS\n"
                        "   STATIC SYMBOLS\n"
                        "   LABEL SYMBOLS\n");

    // Locations print in decimal and masks in hex: 0x40 shows as 64, and f2's mask 1 << 5 shows as
    // 20. f3 keeps its unset location, which prints as -1.
    f2->m_functionSymbol->m_location = 0x40;
    f2->m_functionSymbol->m_isAbsolute = 1;
    f2->SetEntryAddr(0x40);
    f2->SetEndAddr(0xA0);
    std::ostringstream one;
    f3->m_nextSibling = nullptr;
    f2->Dump(one, 0);
    EXPECT_EQ(
        one.str(),
        "NEW SCOPE: entry addr = 0x40 , start addr = 0x40\n"
        "           end addr = 0xa0 , exit addr = 0xa0\n"
        "  FUNCTION SYMBOL\n"
        "    f2 : addr, val, or off = 64 : (ABS) regVar = 0 TPUChanRel = 0 TPUFuncMask = 20 ETPUEngRel = 0\n"
        "  PARAMETER SYMBOLS\n"
        "  LOCAL SYMBOLS\n"
        "  STATIC SYMBOLS\n"
        "  LABEL SYMBOLS\n"
        "NEW SCOPE: entry addr = 0xffffffff , start addr = 0xffffffff\n"
        "           end addr = 0xffffffff , exit addr = 0xffffffff\n"
        "  FUNCTION SYMBOL\n"
        "    f3 : addr, val, or off = -1 : (OFFSET) regVar = 0 TPUChanRel = 0 TPUFuncMask = 8 ETPUEngRel = "
        "0\n"
        "  PARAMETER SYMBOLS\n"
        "  LOCAL SYMBOLS\n"
        "  STATIC SYMBOLS\n"
        "    s3 : addr, val, or off = 1280 : (ABS) regVar = 0 TPUChanRel = 0 TPUFuncMask = 0 ETPUEngRel = 0\n"
        "      <> - size = 0\n"
        "     : addr, val, or off = 1536 : (ABS) regVar = 0 TPUChanRel = 0 TPUFuncMask = 0 ETPUEngRel = 0\n"
        "      <> - size = 0\n"
        "  LABEL SYMBOLS\n");

    std::ostringstream nested;
    // Dump carries on to the siblings, so f1 is cut off to get its text alone. The link is
    // restored at the end of the test, or teardown would not reach f2 and f3.
    f1->m_nextSibling = nullptr;
    f1->Dump(nested, 0);
    const std::string text = nested.str();
    EXPECT_NE(text.find("  NESTED SCOPE\n    NEW SCOPE: entry addr = 0x10 , start addr = 0x10\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n    NEW SCOPE: entry addr = 0x20 , start addr = 0x20\n"), std::string::npos);
    EXPECT_EQ(text.find("__SYM_TRASH"), std::string::npos);
    EXPECT_NE(text.find("        L1 : addr, val, or off = 36"), std::string::npos);
    f1->m_nextSibling = f2;
}

TEST(ScopeBlockOwnership, FunctionAndFrameBaseSymbolsInNoListAreFreedWithTheBlock) {
    // LeakSanitizer reports these if nobody frees them; double frees show up the same way.
    Symbol* listed = new Symbol("held", 0);
    ScopeBlock* outer = new ScopeBlock(new Symbol("orphan", 0));
    outer->m_frameBase = new Symbol("__SF_REG__", 0);
    outer->AddStatic(listed);
    // The same symbol is a static of outer and the function symbol of nested. Being in a list, it
    // is freed by that list and must be left alone by the nested block.
    ScopeBlock* nested = new ScopeBlock(listed);
    nested->m_frameBase = outer->m_frameBase; // shared, freed once
    outer->AddChild(nested);
    ScopeBlock* sibling = new ScopeBlock(new Symbol("orphan2", 0));
    outer->m_nextSibling = sibling;
    delete outer;
}

// Chains this long would exhaust the stack if destruction or a walk made one nested call per
// block. The links are set by hand through last, which keeps the building linear.
TEST(ScopeBlockOwnership, LongChainsAreWalkedAndFreedWithoutRecursion) {
    constexpr int n = 60000;
    ScopeBlock* head = new ScopeBlock;
    ScopeBlock* last = head;
    for (int i = 1; i < n; ++i) {
        ScopeBlock* b = new ScopeBlock(new Symbol("f", 0));
        b->SetStartAddr(static_cast<uint32_t>(4 * i));
        b->SetEndAddr(static_cast<uint32_t>(4 * i + 4));
        b->AddStatic(new Symbol("s", 0));
        last->m_nextSibling = b;
        last = b;
    }
    EXPECT_EQ(head->CountGlobalStatics(), n - 1);
    // Block i covers 4i up to 4i + 4, so an address one past the start of block n - 2 has to lead
    // back to that start, 239992.
    EXPECT_EQ(head->FindInnermostScope(4 * (n - 2) + 1)->m_startAddr, static_cast<uint32_t>(4 * (n - 2)));
    std::ostringstream os;
    head->Dump(os, 0);
    EXPECT_GT(os.str().size(), static_cast<size_t>(n) * 100);
    // And a deep nest below the last block.
    ScopeBlock* deep = last;
    for (int i = 0; i < 20000; ++i) {
        ScopeBlock* child = new ScopeBlock;
        deep->AddChild(child);
        child->m_parent = deep;
        deep = child;
    }
    EXPECT_EQ(head->CountBlocks(), n + 20000);
    EXPECT_EQ(deep->GetOutermost(), last);
    head->PruneEmptyChildren();
    // None of the 20000 nested blocks declares anything, so the whole nest goes, from the bottom
    // up. The pointer deep must not be used after this.
    last->PruneEmptyChildren();
    EXPECT_EQ(last->m_firstChild, nullptr);
    delete head;
}

} // namespace
