// Struct and union declarations: bodies, forward references, tags, member entries and bit fields.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "toolchain/cc/frontend/Cc_Declare_Symbol.h"
#include "toolchain/cc/frontend/tests/Cc_Declare_Fixture.h"

namespace {

// The members of a laid-out body as "name:kind:size:offset", in list order.
std::string Members(const SymbolType* body) {
    // A null body gives an empty string. Kind 42 is a plain member, whose offset counts bytes;
    // kind 43 is a bit field, whose size is its width and whose offset counts bits. Thus
    // "a:43:7:1" is seven bits wide at bit 1.
    std::string out;
    for (const SymbolType* m = body ? body->m_nextMember : nullptr; m; m = m->m_nextMember)
        out += std::string(out.empty() ? "" : " ") + (m->m_name ? m->m_name : "?") + ":" +
               std::to_string(m->m_kind) + ":" + std::to_string(m->m_size) + ":" +
               std::to_string(m->m_offset);
    return out;
}

struct Body_Case {
    const char* source;
    // The type looked up after the compile; it must exist even when a member was refused.
    const char* tag;
    int32_t size;
    // A refused member is usually missing here, and the next one takes its place at offset 0.
    const char* members;
    // Each is the code, the line and the text, as in "E385@1 invalid bitfield width".
    std::vector<std::string> messages;
};

TEST(Cc_Struct_Bodies, MembersAndBitFields) {
    // Bit fields fill a byte from the top: a : 2 gets 8 - 2 = 6 and b : 3 gets 6 - 3 = 3. A width
    // equal to that of its type makes a plain member with its size in bytes, hence kind 42 for a :
    // 8. After the unnamed width 0, c is in byte 3 at bit 6, so its offset is 3 * 8 + 6 = 30 and
    // the struct has 4 bytes. With a[2] and b[3], b gets bytes 0 to 2 and a bytes 4 and 5, which
    // makes 6.
    const Body_Case cases[] = {
        {"struct B { int8 a : 8; int8 c; };", "B", 2, "a:42:1:0 c:42:0:1", {}},
        {"struct B { int8 a : 7; };", "B", 1, "a:43:7:1", {}},
        {"struct B { int16 a : 16; };", "B", 2, "a:42:2:0", {}},
        {"struct B { int24 a : 24; };", "B", 3, "a:42:3:0", {}},
        {"struct B { int8 a : 9; int8 c; };", "B", 1, "c:42:0:0", {"E385@1 invalid bitfield width"}},
        {"struct B { int8 a : 0; int8 c; };", "B", 1, "c:42:0:0", {"E385@1 invalid bitfield width"}},
        {"struct B { int8 : 9; int8 c; };", "B", 1, "c:42:0:0", {"E385@1 invalid unamed bitfield width"}},
        // The unnamed width 0 closes the unit, so c opens one of its own (FASTACCESS puts it at 3).
        {"struct B { int8 a : 3; int8 : 0; int8 c : 2; };", "B", 4, "a:43:3:5 c:43:2:30", {}},
        {"struct B { _Bool a : 1; int8 c; };", "B", 1, "c:42:0:0", {"E384@1 invalid bitfield type"}},
        {"struct B { int32 a : 3; int8 c; };", "B", 1, "c:42:0:0", {"E384@1 invalid bitfield type"}},
        {"struct B { int8 *p : 3; int8 c; };", "B", 1, "c:42:0:0", {"E384@1 invalid bitfield type"}},
        {"struct B { int8 a : 2, b : 3; };", "B", 1, "a:43:2:6 b:43:3:3", {}},
        // Two bounds of one declaration each take their own.
        {"struct B { int8 a[2], b[3]; };", "B", 6, "a:42:0:4 b:42:0:0", {}},
        {"struct D { int a;\nint a; };", "D", 3, "a:42:0:0", {"E322@2 member of name 'a' already declared"}},
        {"struct D { int8 a : 2;\nint8 a : 3; };",
         "D",
         1,
         "a:43:2:6",
         {"E322@2 member of name 'a' already declared"}},
        {"struct N { int a; struct M { int a; } in; };", "N", 7, "a:42:0:0 in:42:0:4", {}},
        {"struct V { void v; int a; };", "V", 3, "a:42:0:0", {"E380@1 member declaration 'v' is invalid"}},
        {"struct Q;\nstruct V { struct Q q; int8 a; };",
         "V",
         1,
         "a:42:0:0",
         {"E301@2 member of name 'q' has an incomplete type"}},
        // c finds no room; the start correction (byte 0 stays free) leaves it at -1.
        {"struct L { int24 a; int8 big[1020]; int16 c; };",
         "L",
         1023,
         "a:42:0:0 big:42:0:3 c:42:0:-1",
         {"E381@1 member 'c' makes struct too large"}},
        {"struct C { _eTPU_constant_table t[2]; };",
         "C",
         2,
         "t:42:0:0",
         {"E992@1 members cannot include _eTPU_constant_table type"}},
        {"struct V { _ENGINE int a; int8 b; };",
         "V",
         1,
         "b:42:0:0",
         {"E961@1 _ENGINE address space not available on specified target (eTPU2-only)",
          "E310@1 _ENGINE address space qualifier cannot be applied to a member"}},
    };
    for (const Body_Case& c : cases) {
        const Cc_Compiled run = CompileText(c.source);
        EXPECT_EQ(Joined(run.messages), Joined(c.messages)) << c.source << "\n" << run.console;
        const SymbolType* body = run.Type(c.tag);
        // Stops the test at once, because the size check below reads through the pointer.
        ASSERT_NE(body, nullptr) << c.source;
        EXPECT_EQ(body->m_size, c.size) << c.source;
        EXPECT_EQ(Members(body), c.members) << c.source;
    }
}

// Members that point back at their own struct, or at structs that point back, are each looked at once
// when a declaration is checked for a constant table: such a struct compiles, and a table behind the
// cycle is still found.
TEST(Cc_Struct_Bodies, StructsThatReachThemselves) {
    const char* table =
        "E992@4 The _eTPU_constant_table type declaration can only be used in conjunction with "
        "an array declaration";
    struct Case {
        const char* source;
        std::vector<std::string> messages;
    };
    // The first two sources hold cycles only and must compile silently, through pointers, arrays
    // of pointers and embedded structs. In the third the table pointer t comes after the members
    // a, b and c that lead into the cycles, so the search has to return from them and go on to t.
    const Case cases[] = {
        {"struct node { struct node *a, *b, *c; };\n\n\nstruct node x;", {}},
        {"struct node { struct node *a, *b, *c, *d[2]; };\n"
         "struct w { struct node *n[3]; struct w *u, *v; struct node m; };\n"
         "struct n2 { struct w a, b; struct n2 *c; };\n"
         "struct n2 y;",
         {}},
        {"struct node { struct node *a, *b, *c; };\n"
         "struct w { struct node *n[3]; struct w *u, *v; };\n"
         "struct n2 { struct w a, b; struct n2 *c; _eTPU_constant_table *t; };\n"
         "struct n2 y;",
         {"E992@3 members cannot include _eTPU_constant_table type", table}},
    };
    for (const Case& c : cases) {
        const Cc_Compiled run = CompileText(c.source);
        EXPECT_EQ(Joined(run.messages), Joined(c.messages)) << c.source << "\n" << run.console;
    }
}

// Each body knows its own member names: an inner body's names neither clash with the outer's nor stay
// behind when it closes.
TEST(Cc_Struct_Bodies, MemberNamesBelongToTheirBody) {
    const Cc_Compiled run = CompileText("struct N { int a;\nstruct M { int a; int b;\nint b; } in;\n"
                                        "int b;\nint a;\nint8 in : 2; };\nstruct N n;");
    EXPECT_EQ(Joined(run.messages), Joined({"E322@3 member of name 'b' already declared",
                                            "E322@5 member of name 'a' already declared",
                                            "E322@6 member of name 'in' already declared"}))
        << run.console;
    // One set of names is open for each body being read; after the last brace none may be left,
    // even though errors came up on the way.
    EXPECT_EQ(run.helper->declaring.memberStack.Count(), 0u);
    const SymbolType* outer = run.Type("N");
    ASSERT_NE(outer, nullptr);
    std::string names;
    for (const SymbolType* m = outer->m_nextMember; m; m = m->m_nextMember)
        names += std::string(names.empty() ? "" : " ") + m->m_name;
    // Refused duplicates are not linked into the list, and the accepted members keep the order of
    // their declaration.
    EXPECT_EQ(names, "a in b");
}

TEST(Cc_Struct_Bodies, ForwardReferenceIsCompletedByItsBody) {
    const Cc_Compiled run = CompileText("struct S;\nstruct S *p;\nstruct S { int a; };\nstruct S s;");
    EXPECT_TRUE(run.messages.empty()) << run.console;
    // The reference, the pointer and the body must all meet in a single type object; a second S
    // here would mean that the body had made its own.
    ASSERT_EQ(run.Types("S").size(), 1u);
    SymbolType* s = run.Type("S");
    EXPECT_EQ(s->m_kind, KIND_STRUCT);
    EXPECT_EQ(s->m_size, 3);
    ASSERT_NE(run.Global("s"), nullptr);
    EXPECT_EQ(run.Global("s")->m_type, s);
    ASSERT_NE(run.Global("p"), nullptr);
    // p was declared before the body, so its base type is complete only because the body filled in
    // the object that p already pointed to.
    EXPECT_EQ(run.Global("p")->m_type->m_baseType, s);
    // At file level the reference and the body each had their directives written.
    const auto& written = run.helper->declaring.typeDirectivesWritten;
    EXPECT_EQ(std::count(written.begin(), written.end(), s), 2);
}

TEST(Cc_Struct_Bodies, TagsInOneScope) {
    struct Case {
        const char* source;
        std::vector<std::string> messages;
    };
    // A tag is taken by any complete body of the same name, struct or union alike. A mere
    // reference, as in struct S *p, already fixes the kind, so a later union S is refused. A
    // typedef may share its name with a tag, since the two do not compete.
    const Case cases[] = {
        {"struct S { int a; };\nstruct S { int b; };",
         {"E359@2 the tag name 'S' is already used by another tag in this scope"}},
        {"struct S { int a; };\nunion S { int b; };",
         {"E359@2 the tag name 'S' is already used by another tag in this scope"}},
        // A body that took no byte is complete all the same.
        {"struct Z { int8 : 0; };\nstruct Z { int8 a; };",
         {"E359@2 the tag name 'Z' is already used by another tag in this scope"}},
        {"struct T { int a; };\ntypedef struct T T;\nT t;", {}},
        {"struct S *p;\nunion S { int a; };",
         {"E359@2 the tag name 'S' is already used by another tag in this scope"}},
    };
    for (const auto& c : cases) {
        const Cc_Compiled run = CompileText(c.source);
        EXPECT_EQ(Joined(run.messages), Joined(c.messages)) << c.source << "\n" << run.console;
    }

    // The refused body leaves the first as it was; its own members go with it.
    const Cc_Compiled run =
        CompileText("struct S { int a; };\nstruct S { int16 b; int16 c; } s2;\nstruct S s;");
    ASSERT_EQ(run.Types("S").size(), 1u);
    EXPECT_EQ(Members(run.Type("S")), "a:42:0:0");
    ASSERT_NE(run.Global("s"), nullptr);
    // The later use of the tag gets the first body and not the refused one.
    EXPECT_EQ(run.Global("s")->m_type, run.Type("S"));

    // The unnamed width 0 takes no room, so the type exists with size 0. Size alone therefore
    // cannot tell a complete struct from one that was only referred to.
    const Cc_Compiled zero = CompileText("struct Z { int8 : 0; };");
    ASSERT_NE(zero.Type("Z"), nullptr);
    EXPECT_EQ(zero.Type("Z")->m_size, 0);
    EXPECT_EQ(zero.Type("Z")->m_wordOffset, 0);
}

TEST(Cc_Struct_Bodies, ReferenceTakesTheFirstTagFound) {
    // Only an enum named X in scope: a struct reference to X makes no struct, and the tag lookup
    // for the specifier gives the enum.
    const Cc_Compiled run = CompileText("struct X *p;", [](ParseHelper& helper) {
        auto* e = new SymbolType(KIND_ENUM);
        e->m_name = "X";
        e->m_size = 3;
        helper.CurrentTable()->AddType(e);
    });
    // A count of 2 would mean that the reference had made a struct beside the enum.
    ASSERT_EQ(run.Types("X").size(), 1u);
    EXPECT_EQ(run.Type("X")->m_kind, KIND_ENUM);
    ParseNode tag(ParsePosition{nullptr, 1}, "X", PN_IDENTIFIER);
    // The lookup goes by name alone and does not ask for a struct, so the enum is the answer.
    EXPECT_EQ(cc::FindTag(*run.helper, &tag, true), run.Type("X"));
}

TEST(Cc_Struct_Bodies, AnonymousNamesShareOneCounter) {
    const Cc_Compiled run =
        CompileText("struct { int a; } s;\nunion { int b; } u;\nstruct { struct { int8 c; } in; } t;");
    EXPECT_TRUE(run.messages.empty()) << run.console;
    ASSERT_NE(run.Global("s"), nullptr);
    ASSERT_NE(run.Global("u"), nullptr);
    ASSERT_NE(run.Global("t"), nullptr);
    // Structs and unions draw from one counter, so the union gets 1 and no UNION_0 exists.
    EXPECT_STREQ(run.Global("s")->m_type->m_name, "OV_ANONYMOUS_STRUCT_0");
    EXPECT_STREQ(run.Global("u")->m_type->m_name, "OV_ANONYMOUS_UNION_1");
    EXPECT_STREQ(run.Global("t")->m_type->m_name, "OV_ANONYMOUS_STRUCT_2");
    // The outer struct of t takes 2 before its inner body is read, so the inner one gets 3.
    // Numbering at the closing brace would swap the two.
    EXPECT_NE(run.Type("OV_ANONYMOUS_STRUCT_3"), nullptr);
    EXPECT_EQ(run.Global("u")->m_type->m_kind, KIND_UNION);
}

TEST(Cc_Struct_Bodies, UnknownTagReported) {
    const Cc_Compiled run = CompileText("int a;");
    ParseHelper& helper = *run.helper;
    ParseNode name(ParsePosition{nullptr, 1}, "Nowhere", PN_IDENTIFIER);
    // With false as the last argument an unknown tag is a quiet null and the error count stays at
    // 0; with true the same lookup returns null and reports one error.
    EXPECT_EQ(cc::FindTag(helper, &name, false), nullptr);
    EXPECT_EQ(helper.messages.errors, 0u);
    EXPECT_EQ(cc::FindTag(helper, &name, true), nullptr);
    EXPECT_EQ(helper.messages.errors, 1u);
    EXPECT_NE(run.console.find("tag name 'Nowhere' is unknown in this scope"), std::string::npos)
        << run.console;
    // A node that is not an identifier holds no name to look up: the result is null without a
    // message, even when reporting is on, so the count stays at 1.
    ParseNode number(ParsePosition{nullptr, 1}, PN_INTEGER_CONST, 3);
    EXPECT_EQ(cc::FindTag(helper, &number, true), nullptr);
    EXPECT_EQ(helper.messages.errors, 1u);
}

} // namespace
