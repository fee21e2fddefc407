/*
 * Checks the type graph built from SymbolType nodes: the table of kinds, member and parameter
 * chains, copying, structural comparison and the printed text. A test usually builds its graph
 * through the Types helper, which keeps the nodes alive while they point at one another through
 * plain pointers. Same compares two graphs with the optional rules switched off, and Printed
 * collects the output of Print in a string for an exact match. Several graphs contain cycles on
 * purpose, so a comparison or print that follows links without a stop would hang or overflow the
 * stack here.
 */
#include "engine/debuginfo/SymbolType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace {

// Owns the nodes of one test's type graph, as a type list would.
class Types {
public:
    // Each node has its own heap allocation, so the returned pointer stays valid when the vector
    // grows. The name is stored as a bare pointer, not as a string object, so the text must
    // outlive the node; the tests pass string literals.
    SymbolType* Make(uint32_t kind, const char* name = nullptr, int32_t size = 0) {
        m_nodes.push_back(std::make_unique<SymbolType>(kind));
        SymbolType* t = m_nodes.back().get();
        t->m_name = name;
        t->m_size = size;
        return t;
    }
    // The size is fixed at 2, which is why the print test expects "pointer (size = 2)". A null
    // base is accepted and gives a pointer with no known target.
    SymbolType* Pointer(SymbolType* base) {
        SymbolType* t = Make(KIND_POINTER, nullptr, 2);
        t->m_baseType = base;
        return t;
    }
    // The node's size stays 0, whatever the length and element size. A test that wants the total
    // size in the printed text must set m_size itself. A length of -1 stands for an unknown
    // length.
    SymbolType* Array(SymbolType* element, int32_t length) {
        SymbolType* t = Make(KIND_ARRAY);
        t->m_baseType = element;
        t->m_length = length;
        return t;
    }
    // The result is the member node, not the type of the member. The type hangs below it as
    // m_baseType, so one type node can serve several members.
    SymbolType* Member(SymbolType* owner, const char* name, SymbolType* type, int32_t offset) {
        SymbolType* m = Make(KIND_MEMBER, name);
        m->m_baseType = type;
        m->m_offset = offset;
        owner->AddMember(m);
        return m;
    }
    // Literals go into the same chain as structure members, which is why CountMembers and
    // FindMember also work on an enumeration.
    SymbolType* Literal(SymbolType* owner, const char* name, int32_t value) {
        SymbolType* l = Make(KIND_LITERAL, name);
        l->m_literalValue = value;
        owner->AddMember(l);
        return l;
    }
    // struct name { name* next; int16 v; }
    SymbolType* SelfReferential(const char* name) {
        // The structure has to exist before the pointer to it can be made, so the cycle is closed
        // by adding members afterwards. Its size of 4 is the 2-byte pointer at offset 0 plus the
        // 2-byte integer at offset 2.
        SymbolType* s = Make(KIND_STRUCT, name, 4);
        Member(s, "next", Pointer(s), 0);
        Member(s, "v", Make(KIND_SINT16, "int16", 2), 2);
        return s;
    }

private:
    // Sole owner of the nodes. The links between nodes do not own their targets, which is what
    // allows shared types and cycles without a double delete.
    std::vector<std::unique_ptr<SymbolType>> m_nodes;
};

// The first false leaves attributes out of the comparison. Tests that need attributes compared
// call IsSameType directly.
bool Same(const SymbolType* a, const SymbolType* b) {
    return SymbolType::IsSameType(a, b, false, 0, false);
}

std::string Printed(const SymbolType* t, int32_t indent, bool sizes, bool multi, bool expand) {
    std::ostringstream os;
    t->Print(os, indent, sizes, multi, expand);
    return os.str();
}

TEST(SymbolTypeKinds, TableCarriesEveryCodeWithTheSystemsNames) {
    // A row's position must equal its code, so inserting or removing a row in the middle shifts
    // the later ones and fails here. The loop includes TYPE_KIND_LAST, so the table needs one row
    // more than that value.
    const TypeKindRow* table = SymbolType::KindTable();
    for (uint32_t k = 0; k <= TYPE_KIND_LAST; ++k)
        EXPECT_EQ(table[k].code, k);
    const struct {
        uint32_t kind;
        const char* name;
    } named[] = {{1, "void"},
                 {3, "bool"},
                 {4, "int8"},
                 {5, "uint8"},
                 {6, "int16"},
                 {7, "uint16"},
                 {8, "sint24"},
                 {9, "uint24"},
                 {10, "sint32"},
                 {11, "uint32"},
                 {12, "sint64"},
                 {13, "uint64"},
                 {16, "float"},
                 {17, "double"},
                 {18, "sfract8"},
                 {19, "ufract8"},
                 {20, "sfract16"},
                 {21, "ufract16"},
                 {22, "sfract24"},
                 {23, "ufract24"},
                 {24, "sfract32"},
                 {25, "ufract32"},
                 {26, "saccum8_7"},
                 {27, "uaccum8_8"},
                 {28, "saccum8_15"},
                 {29, "uaccum8_16"},
                 {31, "pointer"},
                 {32, "array"},
                 {33, "struct"},
                 {34, "union"},
                 {36, "enum"},
                 {40, "function"},
                 {45, "label"},
                 {47, "eTPU class"},
                 {48, "<_eTPU_thread>"},
                 {49, "<_eTPU_fragment>"},
                 {50, "_eTPU_matches_disabled"},
                 {51, "_eTPU_matches_enabled"},
                 {52, "_eTPU_preload_low"},
                 {53, "_eTPU_preload_high"},
                 {54, "_eTPU_entry_table"},
                 {55, "<_eTPU_constant_table>"},
                 {57, "_Bool_bit_array"}};
    std::set<uint32_t> withName;
    for (const auto& row : named) {
        ASSERT_NE(SymbolType::KindName(row.kind), nullptr) << row.kind;
        EXPECT_STREQ(SymbolType::KindName(row.kind), row.name);
        withName.insert(row.kind);
    }
    // A kind left out of the list above must give null, not some placeholder text. Adding a name
    // to the table therefore means adding it to the list too. Code 0 is not covered, as the loop
    // starts at 1.
    for (uint32_t k = 1; k <= TYPE_KIND_LAST; ++k)
        if (!withName.count(k)) {
            EXPECT_EQ(SymbolType::KindName(k), nullptr) << k;
        }
    // A code just past the highest named one must also give null instead of reading beyond the
    // table.
    EXPECT_EQ(SymbolType::KindName(58), nullptr);
    EXPECT_EQ(KIND_BOOL_BIT_ARRAY, 57u);
    EXPECT_EQ(KIND_TEXT_NUMBER, 56u);
    EXPECT_EQ(KIND_POINTER, 31u);
    // A node made without a kind is void, code 1, and not code 0.
    EXPECT_EQ(SymbolType().m_kind, 1u);
}

// The groups are not simple complements. Kinds 12 and 13 (sint64, uint64) count as integers but
// are in neither the signed nor the unsigned set, and the same holds for the fract kinds 24 and
// 25. Kind 2 is unsigned without being an integer.
TEST(SymbolTypeKinds, PredicatesAnswerForExactlyTheirGroups) {
    const auto set = [](std::initializer_list<uint32_t> kinds) { return std::set<uint32_t>(kinds); };
    const std::set<uint32_t> signedKinds = set({4, 6, 8, 10, 14, 18, 20, 22, 26, 28});
    const std::set<uint32_t> unsignedKinds = set({2, 3, 5, 7, 9, 11, 15, 19, 21, 23, 27, 29});
    // Kind 55, the constant table, lies outside the run from 3 to 15 but is treated as an integer,
    // and below as a 24-bit one.
    std::set<uint32_t> integerKinds = set({55});
    for (uint32_t k = 3; k <= 15; ++k)
        integerKinds.insert(k);
    std::set<uint32_t> fractKinds;
    for (uint32_t k = 18; k <= 25; ++k)
        fractKinds.insert(k);
    // Running on to 60 also covers codes above 57, for which the predicates must answer false. The
    // signedness checks take a node and the others a bare code, hence the temporary.
    for (uint32_t k = 0; k <= 60; ++k) {
        SymbolType t(k);
        EXPECT_EQ(SymbolType::IsSignedKind(&t), signedKinds.count(k) == 1) << k;
        EXPECT_EQ(SymbolType::IsUnsignedKind(&t), unsignedKinds.count(k) == 1) << k;
        EXPECT_EQ(SymbolType::IsIntegerKind(k), integerKinds.count(k) == 1) << k;
        EXPECT_EQ(SymbolType::Is8BitKind(k), set({4, 5, 14, 15}).count(k) == 1) << k;
        EXPECT_EQ(SymbolType::Is16BitKind(k), set({6, 7}).count(k) == 1) << k;
        EXPECT_EQ(SymbolType::Is24BitKind(k), set({8, 9, 55}).count(k) == 1) << k;
        EXPECT_EQ(SymbolType::Is32BitKind(k), set({10, 11}).count(k) == 1) << k;
        EXPECT_EQ(SymbolType::IsFloatKind(k), set({16, 17}).count(k) == 1) << k;
        EXPECT_EQ(SymbolType::IsFractKind(k), fractKinds.count(k) == 1) << k;
    }
    // A missing type is neither signed nor unsigned, so callers can ask without a null check.
    EXPECT_FALSE(SymbolType::IsSignedKind(nullptr));
    EXPECT_FALSE(SymbolType::IsUnsignedKind(nullptr));
}

TEST(SymbolTypeGraph, MembersParametersAndLiterals) {
    Types g;
    SymbolType* s = g.Make(KIND_STRUCT, "S", 4);
    // The nameless member comes first on purpose: the name search has to step over its null name
    // and still reach "a", while the count includes it.
    SymbolType* unnamed = g.Member(s, nullptr, g.Make(KIND_UINT8), 0);
    SymbolType* a = g.Member(s, "a", g.Make(KIND_UINT8), 1);
    // A bit field is itself the member node, so it is added directly and not wrapped by Member. It
    // carries its own name, offset and size.
    SymbolType* bits = g.Make(KIND_BITFIELD, "flags");
    bits->m_offset = 16;
    bits->m_size = 3;
    s->AddMember(bits);
    EXPECT_EQ(s->CountMembers(), 3);
    EXPECT_EQ(s->FindMember("a"), a);
    EXPECT_EQ(s->FindMember("flags"), bits);
    EXPECT_EQ(s->FindMember("A"), nullptr);
    EXPECT_EQ(s->FindMember(""), nullptr);
    // The owner's m_nextMember is the head of the chain, and the same field in a member leads to
    // the next one. New members go to the end, so the first one added stays at the head.
    EXPECT_EQ(s->m_nextMember, unnamed);

    SymbolType* f = g.Make(KIND_FUNCTION);
    EXPECT_EQ(f->CountParameters(), 0);
    SymbolType* p1 = g.Make(KIND_PARAMETER);
    SymbolType* p2 = g.Make(KIND_PARAMETER);
    f->AddParameter(p1);
    f->AddParameter(p2);
    EXPECT_EQ(f->CountParameters(), 2);
    // Parameters follow the same scheme through m_nextParameter: the function points at p1 and p1
    // at p2, which keeps them in declaration order.
    EXPECT_EQ(f->m_nextParameter, p1);
    EXPECT_EQ(p1->m_nextParameter, p2);

    SymbolType* e = g.Make(KIND_ENUM, "E", 1);
    g.Literal(e, "RED", 0);
    g.Literal(e, "GREEN", 1);
    EXPECT_EQ(e->CountMembers(), 2);
    EXPECT_EQ(e->FindMember("GREEN")->m_literalValue, 1);
}

// The three pending fields start at -1 and the links start as null. The size of 0 matters to the
// print tests, where an array without a size omits its total.
TEST(SymbolTypeGraph, NewTypeStartsFromTheInitialValues) {
    SymbolType t(KIND_ARRAY);
    EXPECT_EQ(t.m_pendingBase, -1);
    EXPECT_EQ(t.m_pendingParameter, -1);
    EXPECT_EQ(t.m_pendingMember, -1);
    EXPECT_EQ(t.m_reserved2, -1);
    EXPECT_EQ(t.m_size, 0);
    EXPECT_EQ(t.m_baseType, nullptr);
    EXPECT_EQ(t.m_nextType, nullptr);
}

// Counts living instances through a counter outside the object, so a leaked or doubly deleted
// attachment shows up as a wrong number. The counter must outlive the attachments.
class CountedAttachment : public TypeAttachment {
public:
    explicit CountedAttachment(int* live) : m_live(live) { ++*m_live; }
    ~CountedAttachment() override { --*m_live; }
    // The clone shares the counter, so copying raises the same number. The caller owns the
    // returned object.
    TypeAttachment* Clone() const override { return new CountedAttachment(m_live); }

private:
    int* m_live;
};

TEST(SymbolTypeCopy, CopyOwnsItsOwnFirstAttachmentAndNotTheName) {
    int live = 0;
    // Room for three letters and the terminator. The test has no delete for this buffer; setting
    // m_ownsName below leaves that to the original node.
    char* name = new char[4];
    std::strcpy(name, "abc");
    {
        // Declared before the original so that it is destroyed after it, and the link never
        // dangles.
        SymbolType next(KIND_VOID);
        SymbolType original(KIND_STRUCT);
        original.m_name = name;
        original.m_ownsName = 1;
        original.m_size = 12;
        original.m_attribute2 = 1;
        original.m_nextType = &next;
        original.m_attachment1 = std::make_unique<CountedAttachment>(&live);
        original.m_attachment2 = std::make_unique<CountedAttachment>(&live);
        EXPECT_EQ(live, 2);
        {
            // Only the first attachment is cloned, so the count goes from 2 to 3 and not to 4. The
            // second attachment and the link to the next type are left empty in the copy.
            SymbolType copy(original);
            EXPECT_EQ(live, 3);
            EXPECT_NE(copy.m_attachment1.get(), original.m_attachment1.get());
            EXPECT_NE(copy.m_attachment1, nullptr);
            EXPECT_EQ(copy.m_attachment2, nullptr);
            EXPECT_EQ(copy.m_nextType, nullptr);
            EXPECT_EQ(copy.m_name, name);
            // Both nodes hold the same name pointer, so just one of them may own it. If the copy
            // kept the flag, the buffer would be released twice.
            EXPECT_EQ(copy.m_ownsName, 0);
            EXPECT_EQ(copy.m_size, 12);
            EXPECT_EQ(copy.m_attribute2, 1);
            EXPECT_EQ(copy.m_reserved2, -1);
        }
        // The copy is gone, taking its clone with it. The original must still have both
        // attachments and a readable name.
        EXPECT_EQ(live, 2);
        EXPECT_STREQ(original.m_name, "abc");
    }
    EXPECT_EQ(live, 0);
}

TEST(SymbolTypeEquality, StructuralRules) {
    Types g;
    SymbolType* voidT = g.Make(KIND_VOID, "void");
    SymbolType* u8 = g.Make(KIND_UINT8, "uint8", 1);
    // Same kind as u8 under another type name, to show that names of scalars do not matter.
    SymbolType* u8b = g.Make(KIND_UINT8, "unsigned char", 1);
    SymbolType* s16 = g.Make(KIND_SINT16, "int16", 2);
    SymbolType* ptrVoid = g.Pointer(voidT);
    SymbolType* typedefPtrVoid = g.Make(KIND_TYPEDEF, "vp");
    typedefPtrVoid->m_baseType = ptrVoid;
    SymbolType* ptrU8 = g.Pointer(u8);
    SymbolType* ptrS16 = g.Pointer(s16);
    SymbolType* arrU8 = g.Array(u8b, 4);

    SymbolType* s1 = g.Make(KIND_STRUCT, "A", 3);
    g.Member(s1, "x", u8, 0);
    g.Member(s1, "y", s16, 1);
    // Matches A in size, offsets and member kinds, but the structure name, the member names and
    // the name of the first type differ.
    SymbolType* s2 = g.Make(KIND_STRUCT, "B", 3);
    g.Member(s2, "p", u8b, 0);
    g.Member(s2, "q", s16, 1);
    // Has A's size of 3 but lacks the second member, so a check of size alone would wrongly match
    // them.
    SymbolType* s3 = g.Make(KIND_STRUCT, "C", 3);
    g.Member(s3, "x", u8, 0);
    // Has A's members exactly and differs in size alone, 4 against 3.
    SymbolType* s4 = g.Make(KIND_STRUCT, "D", 4);
    g.Member(s4, "x", u8, 0);
    g.Member(s4, "y", s16, 1);

    // Two alike class nodes are still different: eTPU classes are equal by identity, not by
    // structure.
    SymbolType* class1 = g.Make(KIND_ETPU_CLASS, "K");
    SymbolType* class2 = g.Make(KIND_ETPU_CLASS, "K");
    SymbolType* lit1 = g.Make(KIND_LITERAL, "RED");
    SymbolType* lit2 = g.Make(KIND_LITERAL, "RED");
    SymbolType* lit3 = g.Make(KIND_LITERAL, "RED");
    lit3->m_literalValue = 2;
    // Two literals without names do not match each other, even though nothing sets their values
    // apart.
    SymbolType* litNoName = g.Make(KIND_LITERAL);
    SymbolType* litNoName2 = g.Make(KIND_LITERAL);

    // The last rows compare separate, freshly made nodes. Labels, entry tables and threads match
    // on kind alone, whereas subranges, bit fields and the unused kind 30 do not match even when
    // both sides are alike.
    const struct {
        const char* what;
        const SymbolType* a;
        const SymbolType* b;
        bool same;
    } cases[] = {
        {"both none", nullptr, nullptr, true},
        {"one none", u8, nullptr, false},
        {"scalars of one kind", u8, u8b, true},
        {"scalars of two kinds", u8, s16, false},
        {"typedef of pointer to void against pointer to uint8", typedefPtrVoid, ptrU8, true},
        {"pointer to uint8 against pointer to int16", ptrU8, ptrS16, false},
        {"pointer and array of same base kind", ptrU8, arrU8, true},
        {"array and pointer of same base kind", arrU8, ptrU8, true},
        {"pointer and array of other base kind", ptrS16, arrU8, false},
        {"structures of equal members, other names", s1, s2, true},
        {"structures with fewer members", s1, s3, false},
        {"structures of other size", s1, s4, false},
        {"two eTPU classes", class1, class2, false},
        {"one eTPU class with itself", class1, class1, true},
        {"equal literals", lit1, lit2, true},
        {"literals of other values", lit1, lit3, false},
        {"literals without names", litNoName, litNoName2, false},
        {"labels", g.Make(KIND_LABEL), g.Make(KIND_LABEL), true},
        {"entry tables", g.Make(KIND_ENTRY_TABLE), g.Make(KIND_ENTRY_TABLE), true},
        {"threads", g.Make(KIND_ETPU_THREAD), g.Make(KIND_ETPU_THREAD), true},
        {"subranges", g.Make(KIND_SUBRANGE), g.Make(KIND_SUBRANGE), false},
        {"bit fields", g.Make(KIND_BITFIELD), g.Make(KIND_BITFIELD), false},
        {"unused kind 30", g.Make(30), g.Make(30), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Same(c.a, c.b), c.same) << c.what;
        // Equality has to be symmetric; rules such as pointer against array or typedef against
        // pointer could easily be handled on one side only.
        EXPECT_EQ(Same(c.b, c.a), c.same) << c.what << " (swapped)";
    }
}

TEST(SymbolTypeEquality, AttributesCountOnlyWhenAsked) {
    Types g;
    SymbolType* a = g.Make(KIND_UINT16);
    SymbolType* b = g.Make(KIND_UINT16);
    // One differing attribute is invisible until the third argument asks for it.
    b->m_attribute1 = 1;
    EXPECT_TRUE(SymbolType::IsSameType(a, b, false, 0, false));
    EXPECT_FALSE(SymbolType::IsSameType(a, b, true, 0, false));
}

TEST(SymbolTypeEquality, ArraysOfDifferentKnownLengthsDiffer) {
    Types g;
    SymbolType* u8 = g.Make(KIND_UINT8);
    SymbolType* s32 = g.Make(KIND_SINT32);
    EXPECT_FALSE(Same(g.Array(u8, 4), g.Array(u8, 5)));
    EXPECT_TRUE(Same(g.Array(u8, 4), g.Array(u8, 4)));
    // An unknown length matches any known one, but the element types are still compared, as the
    // next line shows.
    EXPECT_TRUE(Same(g.Array(u8, -1), g.Array(u8, 5)));
    EXPECT_FALSE(Same(g.Array(u8, -1), g.Array(s32, 5)));
}

TEST(SymbolTypeEquality, FunctionsCompareReturnAndParameters) {
    Types g;
    SymbolType* u8 = g.Make(KIND_UINT8);
    SymbolType* s16 = g.Make(KIND_SINT16);
    // The parameters here are bare type nodes chained directly, without a parameter node around
    // them. The comparison has to cope with this form as well as with the wrapped one in the next
    // test.
    auto function = [&](SymbolType* ret, std::initializer_list<uint32_t> params) {
        SymbolType* f = g.Make(KIND_FUNCTION);
        f->m_baseType = ret;
        for (uint32_t k : params)
            f->AddParameter(g.Make(k));
        return f;
    };
    EXPECT_TRUE(Same(function(u8, {KIND_UINT16, KIND_SINT32}), function(u8, {KIND_UINT16, KIND_SINT32})));
    EXPECT_FALSE(Same(function(u8, {KIND_UINT16}), function(u8, {KIND_UINT16, KIND_SINT32})));
    EXPECT_FALSE(Same(function(u8, {KIND_UINT16}), function(s16, {KIND_UINT16})));
    // The final true leaves the return type out, so uint8 and int16 results no longer matter. The
    // line above compares the same pair through Same and finds a difference.
    EXPECT_TRUE(SymbolType::IsSameSignature(function(u8, {KIND_UINT16}), function(s16, {KIND_UINT16}), false,
                                            0, true));
    // Two missing signatures are equal, but a missing one differs from a function that merely has
    // no parameters.
    EXPECT_TRUE(SymbolType::IsSameSignature(nullptr, nullptr, false, 0, false));
    EXPECT_FALSE(SymbolType::IsSameSignature(function(u8, {}), nullptr, false, 0, false));
}

// Readers chain kind-41 parameter nodes whose base type is the parameter's type.
TEST(SymbolTypeEquality, SignaturesCompareTheTypesOfParameterNodes) {
    Types g;
    SymbolType* u8 = g.Make(KIND_UINT8);
    SymbolType* u16 = g.Make(KIND_UINT16);
    SymbolType* otherU16 = g.Make(KIND_UINT16);
    auto function = [&](std::initializer_list<SymbolType*> params) {
        SymbolType* f = g.Make(KIND_FUNCTION);
        f->m_baseType = u8;
        for (SymbolType* type : params) {
            // Both sides have nodes of the same kind here, so a comparison that stopped at the
            // node's kind would take uint16 and uint8 parameters as equal. It must go on to the
            // base type.
            SymbolType* node = g.Make(KIND_PARAMETER);
            node->m_baseType = type;
            f->AddParameter(node);
        }
        return f;
    };
    EXPECT_TRUE(SymbolType::IsSameSignature(function({u16, u8}), function({otherU16, u8}), false, 0, false));
    EXPECT_TRUE(Same(function({u16}), function({otherU16})));
    EXPECT_FALSE(SymbolType::IsSameSignature(function({u16}), function({u8}), false, 0, false));
    EXPECT_FALSE(SymbolType::IsSameSignature(function({u16}), function({u16, u8}), false, 0, false));
    // A parameter without a type does not act as a wildcard; it differs from uint8.
    EXPECT_FALSE(SymbolType::IsSameSignature(function({nullptr}), function({u8}), false, 0, false));
}

TEST(SymbolTypeEquality, SelfReferentialStructuresEndAndCompareEqual) {
    Types g;
    SymbolType* a = g.SelfReferential("A");
    SymbolType* b = g.SelfReferential("B");
    // Following "next" from A and B leads back to the same pair, so the comparison must recognise
    // a pair already under way and not descend again.
    EXPECT_TRUE(Same(a, b));
    // Mutually referring pair against a self-referring one.
    SymbolType* c = g.Make(KIND_STRUCT, "C", 4);
    SymbolType* d = g.Make(KIND_STRUCT, "D", 4);
    g.Member(c, "next", g.Pointer(d), 0);
    g.Member(c, "v", g.Make(KIND_SINT16), 2);
    g.Member(d, "next", g.Pointer(c), 0);
    g.Member(d, "v", g.Make(KIND_SINT16), 2);
    EXPECT_TRUE(Same(a, c));
    // Only the kind of "v" differs from A, and it comes after the cyclic member. Accepting the
    // repeated pair as equal must not end the check before this later member is reached.
    SymbolType* e = g.Make(KIND_STRUCT, "E", 4);
    g.Member(e, "next", g.Pointer(e), 0);
    g.Member(e, "v", g.Make(KIND_UINT16), 2);
    EXPECT_FALSE(Same(a, e));
}

TEST(SymbolTypeEquality, CyclicTypedefsEnd) {
    Types g;
    SymbolType* t1 = g.Make(KIND_TYPEDEF, "t1");
    SymbolType* t2 = g.Make(KIND_TYPEDEF, "t2");
    t1->m_baseType = t2;
    t2->m_baseType = t1;
    SymbolType* self = g.Make(KIND_TYPEDEF, "self");
    self->m_baseType = self;
    // A typedef ring has no real type underneath, so it equals neither a scalar nor another ring.
    // It still equals itself.
    EXPECT_FALSE(Same(t1, g.Make(KIND_UINT8)));
    EXPECT_FALSE(Same(t1, self));
    EXPECT_TRUE(Same(self, self));
    EXPECT_FALSE(Same(g.Pointer(t1), g.Pointer(self)));
    // Skipping typedefs in a ring must stop and return one of its nodes, so a caller can get a
    // typedef back and may not assume a resolved type.
    EXPECT_NE(SymbolType::SkipTypedefs(t1), nullptr);
    EXPECT_EQ(SymbolType::SkipTypedefs(t1)->m_kind, KIND_TYPEDEF);
}

TEST(SymbolTypePrint, KindTexts) {
    Types g;
    SymbolType* u8 = g.Make(KIND_UINT8, "uint8", 1);
    // For a bit, m_size is the size in bytes of the unit that holds it and m_offset is the bit's
    // position: size 3 and offset 5 print as such.
    SymbolType* bit = g.Make(KIND_BIT, "flag", 3);
    bit->m_offset = 5;
    SymbolType* bitArray = g.Make(KIND_BOOL_BIT_ARRAY, "ba", 2);
    bitArray->m_length = 9;
    SymbolType* subrange = g.Make(KIND_SUBRANGE, "r");
    subrange->m_lowBound = -2;
    subrange->m_highBound = 7;
    SymbolType* bf = g.Make(KIND_BITFIELD, nullptr, 3);
    bf->m_offset = 4;
    // Adds the "(standalone)" suffix to the text. The blank before it is doubled because no base
    // type is printed in between.
    bf->m_standalone = 1;
    SymbolType* lit = g.Make(KIND_LITERAL, "RED");
    lit->m_literalValue = -1;
    // Spacing is compared exactly, including trailing blanks and "3of" without a gap. A null name
    // prints as "<>" for pointers and arrays but as "<ANONYMOUS>" for structures, enumerations and
    // bit fields.
    const struct {
        const SymbolType* type;
        bool sizes;
        const char* text;
    } cases[] = {
        {u8, true, "<uint8> - size = 1"},
        {u8, false, "<uint8>"},
        {bit, true, "<flag> 1 bit at offset = 5 , unit size = 3 bytes"},
        {bitArray, false, "<ba> _Bool bit array length = 9"},
        {g.Pointer(nullptr), true, "<> pointer (size = 2) to "},
        {g.Array(nullptr, 3), false, "<> array of 3of "},
        {g.Make(KIND_STRUCT, nullptr, 6), true, "<ANONYMOUS> of size 6 struct/union"},
        {g.Make(KIND_ETPU_CLASS, "K", 6), false, "<K> eTPU class"},
        {subrange, false, "<r> subrange from -2 to 7 of "},
        {g.Make(KIND_ENUM), false, "<ANONYMOUS> enumeration with literals: "},
        {g.Make(KIND_TAG, "t"), false, "<t> tag of "},
        {g.Make(KIND_SET, "s"), false, "<s> set of "},
        {g.Make(KIND_TYPEDEF, "td"), false, "<td> type of "},
        {bf, false, "<ANONYMOUS> is bitfield at offset 4 of size 3 of type  (standalone)"},
        {lit, false, "<RED> == -1, "},
        {g.Make(KIND_ETPU_THREAD, "x"), true, "<_eTPU_thread>"},
        {g.Make(KIND_ETPU_FRAGMENT), true, "<_eTPU_fragment>"},
        {g.Make(KIND_CONSTANT_TABLE), true, "<_eTPU_constant_table>"},
    };
    // The indent of 3 leaves no leading blanks in the results, because it applies to multi-line
    // output.
    for (const auto& c : cases)
        EXPECT_EQ(Printed(c.type, 3, c.sizes, false, false), c.text);
}

TEST(SymbolTypePrint, MultiLineStructureWithMembers) {
    Types g;
    SymbolType* s = g.Make(KIND_STRUCT, "S", 4);
    g.Member(s, "a", g.Make(KIND_UINT8, "uint8", 1), 0);
    SymbolType* arr = g.Array(g.Make(KIND_SINT16, "int16", 2), 2);
    // Two elements of 2 bytes each. Without this the total size would be missing from the text.
    arr->m_size = 4;
    g.Member(s, "b", arr, 2);
    // Every nesting level adds two blanks: member at 2, its array type at 4, the element type at
    // 6. The empty line at the end belongs to the structure.
    EXPECT_EQ(Printed(s, 0, true, true, true), "<S> of size 4 struct/union of\n"
                                               "  <a> is member at offset 0 of type \n"
                                               "    <uint8> - size = 1\n"
                                               "  <b> is member at offset 2 of type \n"
                                               "    <> array of 2 (total size = 4) of \n"
                                               "      <int16> - size = 2\n"
                                               "\n");
    // Without expansion the members vanish but the closing empty line stays.
    EXPECT_EQ(Printed(s, 2, false, true, false), "  <S> struct/union\n\n");
    EXPECT_EQ(
        Printed(s, 0, false, false, true),
        "<S> struct/union of <a> is member at offset 0 of type <uint8><b> is member at offset 2 of type "
        "<> array of 2of <int16>");
}

TEST(SymbolTypePrint, EnumerationListsItsLiterals) {
    Types g;
    SymbolType* e = g.Make(KIND_ENUM, "Color", 1);
    g.Literal(e, "RED", 0);
    g.Literal(e, "GREEN", 1);
    // Literals are listed even though expansion is off. They stand two columns further in than the
    // enumeration, so an indent of 1 gives 3.
    EXPECT_EQ(Printed(e, 1, false, true, false), " <Color> enumeration with literals: \n"
                                                 "   <RED> == 0, \n"
                                                 "   <GREEN> == 1, \n");
}

TEST(SymbolTypePrint, FunctionWithAndWithoutParameters) {
    Types g;
    SymbolType* u8 = g.Make(KIND_UINT8, "uint8", 1);
    SymbolType* f = g.Make(KIND_FUNCTION, "f");
    f->m_baseType = u8;
    SymbolType* p = g.Make(KIND_PARAMETER);
    p->m_baseType = g.Make(KIND_SINT32, "int32", 4);
    f->AddParameter(p);
    // This parameter has no base type, which prints as "unknown param" instead of stopping the
    // list.
    f->AddParameter(g.Make(KIND_PARAMETER));
    EXPECT_EQ(Printed(f, 0, false, true, false), "<f> function with parameter(s) of type \n"
                                                 "  <int32>\n"
                                                 "  unknown param and return type \n"
                                                 "  <uint8>\n"
                                                 "\n");
    EXPECT_EQ(Printed(f, 0, false, false, false),
              "<f> function with parameter(s) of type <int32>,   unknown param ,  and return type <uint8>");
    // No name, parameters or return type: the angle brackets disappear altogether, and both
    // missing parts read as void.
    SymbolType* v = g.Make(KIND_FUNCTION);
    EXPECT_EQ(Printed(v, 0, false, true, false), "function with parameter(s) of type \n"
                                                 "  <void>\n"
                                                 "and return type \n"
                                                 "  <void>\n");
    EXPECT_EQ(Printed(v, 0, false, false, false),
              "function with parameter(s) of type <void> and return type   <void>");
}

TEST(SymbolTypePrint, SelfReferentialStructureStopsAtIndentTwenty) {
    Types g;
    SymbolType* s = g.SelfReferential("N");
    // One turn of the cycle costs six columns: the member, its pointer type and the structure each
    // add two. Starting at 2, that gives the positions checked below.
    const std::string text = Printed(s, 0, false, true, true);
    // Members at indents 2, 8, 14 and 20; only the last one's type is not printed.
    std::istringstream lines(text);
    std::string line;
    std::vector<size_t> nextIndents;
    while (std::getline(lines, line))
        if (line.find("<next> is member") != std::string::npos)
            nextIndents.push_back(line.find('<'));
    EXPECT_EQ(nextIndents, (std::vector<size_t>{2, 8, 14, 20}));
    // At indent 20 the "v" line follows "next" directly, which proves that the pointer type
    // between them was left out.
    EXPECT_NE(text.find(std::string(20, ' ') + "<next> is member at offset 0 of type \n" +
                        std::string(20, ' ') + "<v> is member"),
              std::string::npos);
}

TEST(SymbolTypePrint, CyclesWithoutMembersEnd) {
    Types g;
    SymbolType* t1 = g.Make(KIND_TYPEDEF, "t1");
    SymbolType* t2 = g.Make(KIND_TYPEDEF, "t2");
    t1->m_baseType = t2;
    t2->m_baseType = t1;
    // Each typedef appears once; printing stops on returning to t1, long before the indent limit
    // that ends the structure case.
    EXPECT_EQ(Printed(t1, 0, false, true, false), "<t1> type of \n  <t2> type of \n");
    SymbolType* f = g.Make(KIND_FUNCTION, "f");
    // The function is its own return type, so nothing follows "return type", unlike a missing
    // return type, which prints void.
    f->m_baseType = f;
    EXPECT_EQ(Printed(f, 0, false, false, false),
              "<f> function with parameter(s) of type <void> and return type ");
}

TEST(SymbolTypePrint, LeavesTheStreamsBaseAlone) {
    SymbolType t(KIND_ARRAY);
    t.m_length = 10;
    std::ostringstream os;
    // The length must still print as decimal 10 and not as "a", and the 255 written afterwards
    // must come out as "ff". Print may switch the base for itself but has to restore it.
    os << std::hex;
    t.Print(os, 0, false, false, false);
    os << 255;
    EXPECT_EQ(os.str(), "<> array of 10of ff");
}

} // namespace
