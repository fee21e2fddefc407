/*
 * Checks the built-in symbols and types that DeclareBuiltinSymbols enters in the global table for
 * target codes 1 and 4. The parameterised tests call it on a bare ParseHelper and walk the table's
 * linked lists, comparing the channel structure with the rows GetChannelFieldRow gives for the
 * same target, and the rest with names written out here. The last test runs the pipeline with its
 * parse step replaced, to see that the built-ins exist by then and that placement leaves them
 * alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Channel_Fields.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/tests/Cc_Pipeline_Fixture.h"

namespace {

// The global table's types in the order they were entered (the list keeps the newest first).
std::vector<const SymbolType*> EntryOrder(const SymbolTable& table) {
    std::vector<const SymbolType*> types;
    // Each older type goes in front of the newer ones collected so far, so the walk from newest to
    // oldest ends up oldest first.
    for (const SymbolType* t = table.m_types; t; t = t->m_nextType)
        types.insert(types.begin(), t);
    return types;
}

// The aggregate itself heads the chain its members are linked on, so the walk starts at its
// m_nextMember; without members the result is empty. Each member needs a non-null name, as a
// std::string is built from it.
std::vector<std::string> MemberNames(const SymbolType* aggregate) {
    std::vector<std::string> names;
    for (const SymbolType* m = aggregate->m_nextMember; m; m = m->m_nextMember)
        names.push_back(m->m_name);
    return names;
}

// The parameter is the target code, which each test stores in the helper's settings before it
// declares the built-ins, because the channel's members depend on it.
class Builtins : public ::testing::TestWithParam<int32_t> {};

TEST_P(Builtins, ChannelStructureFollowsTheTargetsFieldTable) {
    ParseHelper helper;
    helper.settings.targetCode = GetParam();
    DeclareBuiltinSymbols(helper);
    SymbolTable& global = *helper.Symbols().GetGlobalTable();

    const SymbolType* channel = global.FindTagOrTypeByName("__channel", true);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->m_kind, KIND_STRUCT);
    // The size is no sum of the members: for target 4 their widths add up to 57 bits, far more
    // than three bytes hold.
    EXPECT_EQ(channel->m_size, 3);
    EXPECT_EQ(channel->m_offset, 30);
    EXPECT_EQ(channel->m_builtIn, 1);

    size_t rows = 0;
    ASSERT_NE(ChannelFields::Table(GetParam(), rows), nullptr);
    EXPECT_EQ(rows, GetParam() == 4 ? 32u : 28u);
    int32_t number = 0;
    // The counter is at once the member's position, its row in the field table and its expected
    // offset. So the offset is no bit position: ERWA has offset 1 although CIRC before it is 2 or
    // 3 bits wide.
    for (const SymbolType* m = channel->m_nextMember; m; m = m->m_nextMember, ++number) {
        const ChannelFieldRow* row = GetChannelFieldRow(GetParam(), number);
        ASSERT_NE(row, nullptr) << "member " << number << " beyond the table";
        EXPECT_STREQ(m->m_name, row->name);
        EXPECT_EQ(m->m_kind, KIND_BITFIELD);
        EXPECT_EQ(m->m_size, row->width) << row->name;
        EXPECT_EQ(m->m_offset, number);
        EXPECT_EQ(m->m_isChannelField, 1);
        ASSERT_NE(m->m_baseType, nullptr);
        EXPECT_EQ(m->m_baseType->m_kind, KIND_SINT24);
        EXPECT_EQ(m->m_baseType->m_size, 3);
    }
    // The loop shows only that each member has a row; this catches a structure that ends before
    // the table does.
    EXPECT_EQ(static_cast<size_t>(number), rows);
    EXPECT_EQ(MemberNames(channel).front(), "CIRC");
    EXPECT_EQ(MemberNames(channel).back(), "TDLB");
    EXPECT_EQ(channel->FindMember("CIRC")->m_size, GetParam() == 4 ? 3 : 2);
    EXPECT_EQ(channel->FindMember("PRSS") != nullptr, GetParam() == 4);

    const SymbolType* chanStruct = global.FindTypeByName("chan_struct");
    ASSERT_NE(chanStruct, nullptr);
    EXPECT_EQ(chanStruct->m_kind, KIND_TYPEDEF);
    // Compares pointers: the typedef must refer to the very structure found above, not to an equal
    // copy.
    EXPECT_EQ(chanStruct->m_baseType, channel);
    EXPECT_EQ(chanStruct->m_builtIn, 1);
}

TEST_P(Builtins, ConditionCodesIntrinsicsAndEntryConditionsInTheirOrder) {
    ParseHelper helper;
    helper.settings.targetCode = GetParam();
    // The file's table is made before the built-ins are declared, so that the check at the end
    // would notice one entered there instead of in the global table.
    SymbolTable* file = helper.FindOrAddTable("a.c");
    DeclareBuiltinSymbols(helper);
    SymbolTable& global = *helper.Symbols().GetGlobalTable();

    const SymbolType* cc = global.FindTagOrTypeByName("_CC", true);
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(cc->m_size, 3);
    EXPECT_EQ(cc->m_offset, 31);
    EXPECT_EQ(cc->m_builtIn, 1);
    const std::vector<std::string> codes = {"V",  "N",  "C",  "Z",  "MV", "MN",
                                            "MC", "MZ", "MB", "LT", "LE", "SMLCK"};
    EXPECT_EQ(MemberNames(cc), codes);
    int32_t number = 0;
    for (const SymbolType* m = cc->m_nextMember; m; m = m->m_nextMember, ++number) {
        EXPECT_EQ(m->m_kind, KIND_BITFIELD);
        EXPECT_EQ(m->m_size, 1);
        EXPECT_EQ(m->m_offset, number);
        EXPECT_EQ(m->m_baseType->m_kind, KIND_SINT24);
    }

    // Channel members, structure and typedef; the condition codes; void; the intrinsics' function
    // types; the entry conditions' types.
    std::vector<std::string> order;
    // A type without a name is listed by the name of its kind, which is how the function types
    // show up below.
    for (const SymbolType* t : EntryOrder(global))
        order.push_back(t->m_name ? t->m_name : SymbolType::KindName(t->m_kind));
    // The 24-bit integer stands before the members that use it as base type. It is expected once,
    // so a second copy entered for the condition codes would fail the comparison. For target 4 the
    // whole list has 1 + 32 + 2 + 12 + 2 + 6 + 7 = 62 entries.
    std::vector<std::string> expected = {"int24"};
    for (int32_t i = 0; const ChannelFieldRow* row = GetChannelFieldRow(GetParam(), i); ++i)
        expected.push_back(row->name);
    expected.insert(expected.end(), {"__channel", "chan_struct"});
    expected.insert(expected.end(), codes.begin(), codes.end());
    expected.insert(expected.end(), {"_CC", "void"});
    expected.insert(expected.end(), 6, SymbolType::KindName(KIND_FUNCTION));
    expected.insert(expected.end(), {"hsr cond bits", "lsr cond bit", "m1 cond", "m2 cond", "pin cond",
                                     "flag0 cond bit", "flag1 cond bit"});
    EXPECT_EQ(order, expected);

    const std::vector<std::string> intrinsics = {"__match_disable", "__match_enable", "__preload_p01",
                                                 "__preload_p23",   "__read_mer",     "__nop"};
    const std::vector<std::pair<std::string, std::string>> conditions = {{"hsr", "hsr cond bits"},
                                                                         {"__LSR__", "lsr cond bit"},
                                                                         {"m1", "m1 cond"},
                                                                         {"m2", "m2 cond"},
                                                                         {"__PIN__", "pin cond"},
                                                                         {"__FLAG0__", "flag0 cond bit"},
                                                                         {"__FLAG1__", "flag1 cond bit"}};
    // Unlike the types, the symbols are read from the head without reversing. The pointer runs on
    // through both loops, first over the six intrinsics and then over the seven conditions, so the
    // order between the groups is checked too.
    const Symbol* s = global.m_globals;
    for (const std::string& name : intrinsics) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->m_name, name);
        ASSERT_NE(s->m_type, nullptr);
        EXPECT_EQ(s->m_type->m_kind, KIND_FUNCTION);
        ASSERT_NE(s->m_type->m_baseType, nullptr);
        EXPECT_EQ(s->m_type->m_baseType->m_kind, KIND_VOID);
        EXPECT_EQ(s->m_declarationOnly, 1);
        EXPECT_EQ(s->m_storageClass, 5);
        s = s->m_next;
    }
    // The intrinsics share one void type object, which agrees with the single "void" in the list
    // of types.
    const SymbolType* voidType = helper.Symbols().GetGlobalTable()->FindGlobal("__nop")->m_type->m_baseType;
    EXPECT_EQ(global.FindGlobal("__match_disable")->m_type->m_baseType, voidType);
    for (const auto& [name, typeName] : conditions) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->m_name, name);
        EXPECT_EQ(s->m_type->m_kind, KIND_UINT24);
        EXPECT_EQ(s->m_type->m_size, 3);
        EXPECT_EQ(s->m_type->m_name, typeName);
        EXPECT_EQ(s->m_declarationOnly, 0);
        s = s->m_next;
    }
    // After 13 symbols the list must end, so a built-in added without extending the names above
    // fails here.
    EXPECT_EQ(s, nullptr);

    // Nothing reaches a source file's table, so placement never sees the built-ins.
    EXPECT_TRUE(file->IsEmpty());
    EXPECT_EQ(helper.Symbols().FindTableOfSymbol(helper.Symbols().FindGlobalByName("hsr")), &global);
}

// Each test runs once per target code; the lambda turns 1 and 4 into readable suffixes for the
// test names.
INSTANTIATE_TEST_SUITE_P(Targets, Builtins, ::testing::Values(1, 4),
                         [](const auto& info) { return info.param == 4 ? "eTPU2" : "eTPU1"; });

class Builtins_In_The_Pipeline : public Cc_Pipeline_Test {};

// The pipeline enters the built-ins before the parse; placing the file-scope symbols afterwards
// reaches the file's own variable and none of them.
TEST_F(Builtins_In_The_Pipeline, AreThereForTheParseAndNeverPlaced) {
    Write("a.c", "int x;\n");
    bool seenAtParse = false;
    frontEnd.parse = [&](ParseHelper& h) {
        frontEnd.root = h.Nodes().New<IntermediateNode>(IN_INVALID);
        // The lookup happens inside the parse step, so a hit proves the built-ins were entered
        // earlier; looking after Compile could not show that.
        seenAtParse = LookupIdentifier("chan_struct", h, CC_NS_TYPE_NAMES) != nullptr;
        auto* x = new Symbol("x", 0);
        x->m_type = new SymbolType(KIND_SINT24);
        x->m_type->m_size = 3;
        h.CurrentTable()->AddType(x->m_type);
        h.CurrentTable()->AddSymbol(x);
    };
    Recording_Code_Generator recorder;
    const Pipeline_Run run = Compile({"-target=ETPU2", "-out=" + Path("a.eao"), Path("a.c")}, &recorder);
    ASSERT_EQ(run.code, 0) << run.console;
    EXPECT_TRUE(seenAtParse);
    const SymbolTable* global = helper->Symbols().GetGlobalTable();
    ASSERT_NE(global->FindGlobal("hsr"), nullptr);
    // 32 members show that the -target option took effect before the declaration, since target 1
    // would give 28.
    EXPECT_EQ(global->FindTagOrTypeByName("__channel", true)->CountMembers(), 32);
    std::vector<std::string> placed;
    for (const Symbol* s : helper->DirectivesWritten())
        placed.push_back(s->m_name);
    EXPECT_EQ(placed, std::vector<std::string>{"x"});
    // The location is still -1, so placement gave this symbol no address.
    EXPECT_EQ(global->FindGlobal("hsr")->m_location, -1);
}

} // namespace
