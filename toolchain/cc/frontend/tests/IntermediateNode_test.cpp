// Intermediate nodes, their dump, copies and the arena that frees them.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/NodeArena.h"
#include "toolchain/cc/frontend/tests/Cc_Pipeline_Fixture.h"

namespace {

// Pins down the behaviour of IntermediateNode and NodeArena: the text a node dumps to, the order
// its children are visited in, what a copy takes over, how texts and lists are kept apart between
// nodes, and how nodes are freed. Linked nodes are created through an arena, which owns them, so
// the raw parent, child and sibling pointers carry no ownership. Copies are held by unique_ptr or
// on the stack and must manage their own text. Symbols, types and scope blocks are plain locals
// that nodes merely point at, declared ahead of the nodes so that they outlive them.
TEST(IntermediateNodeDump, OneLinePerKind) {
    Symbol counter("counter", 0);
    SymbolType bits(KIND_BITFIELD);
    bits.m_name = "flag";
    bits.m_size = 3;
    SymbolType member(KIND_MEMBER);
    member.m_name = "word";
    SymbolType red(KIND_LITERAL);
    red.m_name = "RED";

    // The kind goes to the constructor and set then fills in whatever else the case needs. The
    // name only labels a failed comparison.
    struct Case {
        const char* name;
        std::function<void(IntermediateNode&)> set;
        int32_t kind;
        const char* line;
    };
    // Each expected line starts with the kind's text, then the raw type as number and name, then
    // the source line. A detail follows only where the kind has one and the node carries the data
    // for it. Cases that leave rawType alone expect 0, which prints as _Bool.
    const std::vector<Case> cases = {
        {"symbol",
         [&](IntermediateNode& n) {
             n.symbol = &counter;
             n.rawType = RT_U24;
         },
         IN_SYMBOL, "symbol (raw type 5 [U24], line 9) : VAL = counter\n"},
        {"symbol without one", [](IntermediateNode&) {}, IN_SYMBOL,
         "symbol (raw type 0 [_Bool], line 9) : REFERENCED SYM\n"},
        {"offset",
         [&](IntermediateNode& n) {
             // The offset kinds take the name from symbol and the number from value. The next case
             // sets value alone and expects no detail at all, so the offset is not printed without
             // a symbol.
             n.symbol = &counter;
             n.value = 4;
         },
         IN_SYMBOL_WITH_OFFSET_STRUCT_REF,
         "symbol_with_offset_struct_ref (raw type 0 [_Bool], line 9) : SYM = counter, OFFSET = 4\n"},
        {"offset without symbol", [](IntermediateNode& n) { n.value = 4; }, IN_SYMBOL_WITH_OFFSET,
         "symbol_with_offset (raw type 0 [_Bool], line 9)\n"},
        {"real constant",
         [](IntermediateNode& n) {
             // Both number fields are filled so that the raw type has to decide: F64 prints
             // realValue as 1.500000 (real), and the 7 must not show up.
             n.rawType = RT_F64;
             n.realValue = 1.5;
             n.value = 7;
         },
         IN_CONST, "const (raw type 20 [F64], line 9) : VAL = 1.500000 (real)\n"},
        {"integer constant",
         [](IntermediateNode& n) {
             // The reverse of the case above: with S24 the integer -7 is printed and realValue 1.5
             // is ignored.
             n.rawType = RT_S24;
             n.realValue = 1.5;
             n.value = -7;
         },
         IN_CONST, "const (raw type 6 [S24], line 9) : VAL = -7\n"},
        {"enumerator", [&](IntermediateNode& n) { n.SetEnumerator(&red); }, IN_SYMBOL_TYPE_LINK_CONST,
         "symbol_type_link_const (raw type 0 [_Bool], line 9) : VAL = RED\n"},
        {"label", [](IntermediateNode& n) { n.SetLabelText("done"); }, IN_LABEL_STATEMENT,
         "label_statement (raw type 0 [_Bool], line 9) : LABEL = done\n"},
        {"bit-field member",
         [&](IntermediateNode& n) {
             // For a bit-field type the node's value is read as a bit offset and the width comes
             // from the type's m_size, giving offset 5 bits and size 3 bits.
             n.type = &bits;
             n.value = 5;
         },
         IN_MEMBER_REF_DOT,
         "member_ref_dot_op (.) (raw type 0 [_Bool], line 9) : MEMBER = flag at offset 5 bits, size = 3 "
         "bits\n"},
        {"plain member",
         [&](IntermediateNode& n) {
             // With a KIND_MEMBER type the expected line shows ? in place of the name, and an
             // offset without a unit or a size.
             n.type = &member;
             n.value = 2;
         },
         IN_MEMBER_REF_PTR, "member_ref_ptr_op (->) (raw type 0 [_Bool], line 9) : MEMBER = ? at offset 2\n"},
        {"source text", [](IntermediateNode& n) { n.SetSourceText("x = 1;"); }, IN_STATEMENT,
         "statement (raw type 0 [_Bool], line 9) : \"x = 1;\"\n"},
        {"unknown kind", [](IntermediateNode& n) { n.rawType = 18; }, 90,
         "UNKNOWN NODE TYPE (raw type 18 [UNKNOWN RAW TYPE], line 9)\n"},
        {"raw type 9", [](IntermediateNode& n) { n.rawType = 9; }, IN_NO_OP,
         "no-op intermediate node (raw type 9 [UNKNOWN RAW TYPE], line 9)\n"},
        {"last kind", [](IntermediateNode& n) { n.rawType = RT_BIT_ARRAY; }, IN_INLINE_ASM_LINE,
         "inline_asm_line (raw type 31 [bit_array], line 9)\n"},
        {"negative kind", [](IntermediateNode& n) { n.rawType = -1; }, -1,
         "UNKNOWN NODE TYPE (raw type -1 [UNKNOWN RAW TYPE], line 9)\n"},
    };
    for (const Case& c : cases) {
        IntermediateNode node(c.kind);
        node.line = 9;
        c.set(node);
        EXPECT_EQ(DumpTree(&node), c.line) << c.name;
    }
}

// Depth shows as one leading space per level: root has none, the return statement three levels
// down has three. Line numbers are never set here and print as 0.
TEST(IntermediateNodeDump, ChildrenAreIndentedByDepth) {
    NodeArena arena;
    IntermediateNode* root = arena.New<IntermediateNode>(IN_ROOT);
    IntermediateNode* function = arena.New<IntermediateNode>(IN_FUNCTION, RT_ETPU_THREAD);
    IntermediateNode* body = arena.New<IntermediateNode>(IN_COMPOUND_STATEMENT);
    IntermediateNode* ret = arena.New<IntermediateNode>(IN_RETURN_STATEMENT, RT_VOID);
    IntermediateNode* after = arena.New<IntermediateNode>(IN_INLINE_ASM_GROUP);
    root->AddChild(function);
    function->AddChild(body);
    body->AddChild(ret);
    // Added to root after the function's whole subtree was built, so its line must come last and
    // drop back from three spaces to one.
    root->AddChild(after);
    EXPECT_EQ(DumpTree(root), "root (raw type 0 [_Bool], line 0)\n"
                              " function (raw type 28 [eTPU thread], line 0)\n"
                              "  compound_statement (raw type 0 [_Bool], line 0)\n"
                              "   return_statement (raw type 23 [void], line 0)\n"
                              " inline_asm_group (raw type 0 [_Bool], line 0)\n");
}

// Keeps the child indexes in the order the walk announces them. The list only grows, so a fresh
// recorder is needed for each walk.
class Index_Recorder : public BaseNodeAction {
public:
    void BeforeChild(BaseNode*, int32_t index) override { indexes.push_back(index); }
    bool PreVisit(BaseNode*) override { return true; }
    bool PostVisit(BaseNode*) override { return true; }
    void AfterChild(BaseNode*, int32_t) override {}
    std::vector<int32_t> indexes;
};

TEST(IntermediateNodeVisit, ReverseOrderCountsDown) {
    NodeArena arena;
    IntermediateNode* node = arena.New<IntermediateNode>(IN_DO_WHILE_LOOP_STATEMENT);
    for (int32_t i = 0; i < 3; ++i)
        node->AddChild(arena.New<IntermediateNode>(IN_STATEMENT));
    Index_Recorder forward;
    node->Accept(forward);
    EXPECT_EQ(forward.indexes, (std::vector<int32_t>{0, 1, 2}));
    // The setting lives on the node, not on the visitor. The index reported is the child's
    // position, not a running count, so three children give 2, 1, 0.
    node->SetReverseOrder(true);
    Index_Recorder backward;
    node->Accept(backward);
    EXPECT_EQ(backward.indexes, (std::vector<int32_t>{2, 1, 0}));
}

TEST(IntermediateNodeCopy, EveryFieldWithBothTextsDuplicatedAndNoLinks) {
    Symbol s("v", 0);
    NodeArena arena;
    IntermediateNode* parent = arena.New<IntermediateNode>(IN_ASSIGNMENT);
    IntermediateNode* original = arena.New<IntermediateNode>(IN_LABEL_STATEMENT, RT_U16);
    // Gives the original a parent, and the next line a child, so that the null links expected of
    // the copy differ from what the original holds.
    parent->AddChild(original);
    original->AddChild(arena.New<IntermediateNode>(IN_STATEMENT));
    original->symbol = &s;
    original->value = 42;
    original->realValue = 2.5;
    original->line = 17;
    original->isLvalue = 1;
    original->preConversionRawType = RT_S8;
    original->entryConditionScope = 1;
    original->SetOpeningLine(15);
    original->Code().reserveOnEntryCount = 1;
    original->Code().reserveOnEntry[0] = &s;
    original->Code().borrowedRegisters[9] = 4;
    original->SetLabelText("here");
    original->SetSourceText("here: x++;");

    // Made outside the arena, so the unique_ptr is its only owner.
    auto copy = std::make_unique<IntermediateNode>(*original);
    EXPECT_EQ(copy->kind, IN_LABEL_STATEMENT);
    EXPECT_EQ(copy->rawType, RT_U16);
    // The symbol is shared: the copy holds the same pointer, unlike the two texts below.
    EXPECT_EQ(copy->symbol, &s);
    EXPECT_EQ(copy->value, 42);
    EXPECT_EQ(copy->realValue, 2.5);
    EXPECT_EQ(copy->line, 17);
    EXPECT_EQ(copy->isLvalue, 1);
    EXPECT_EQ(copy->preConversionRawType, RT_S8);
    EXPECT_EQ(copy->entryConditionScope, 1);
    EXPECT_EQ(copy->OpeningLine(), 15);
    EXPECT_EQ(copy->Code().reserveOnEntry[0], &s);
    EXPECT_EQ(copy->Code().borrowedRegisters[9], 4);
    EXPECT_STREQ(copy->LabelText(), "here");
    // Compares addresses, not characters: the copy needs its own storage for the text.
    EXPECT_NE(copy->LabelText(), original->LabelText());
    EXPECT_NE(copy->SourceText(), original->SourceText());
    EXPECT_EQ(copy->GetParent(), nullptr);
    EXPECT_EQ(copy->GetFirstChild(), nullptr);
    EXPECT_EQ(copy->GetNext(), nullptr);
    // The copy goes first, and the original's texts are read afterwards. If both nodes used the
    // same storage without accounting for it, these reads would touch freed memory.
    copy.reset();
    EXPECT_STREQ(original->LabelText(), "here");
    EXPECT_STREQ(original->SourceText(), "here: x++;");
}

// The fields few nodes have live apart from the node: a copy takes them all, a string's bytes by their
// count with the zero bytes inside them, and each reads back what was last written, cleared ones too.
TEST(IntermediateNodeCopy, RareFieldsAndAStringWithZeroBytes) {
    ScopeBlock block;
    SymbolType cls(KIND_ETPU_CLASS);
    SymbolType red(KIND_LITERAL);
    NodeArena arena;
    IntermediateNode* fresh = arena.New<IntermediateNode>(IN_CONST);
    EXPECT_EQ(fresh->OpeningLine(), 0);
    EXPECT_EQ(fresh->StringLength(), 0);
    EXPECT_EQ(fresh->Scope(), nullptr);
    EXPECT_EQ(fresh->ETpuClass(), nullptr);
    EXPECT_EQ(fresh->Enumerator(), nullptr);
    EXPECT_EQ(fresh->LabelText(), nullptr);

    IntermediateNode* original = arena.New<IntermediateNode>(IN_CONST, RT_CONST_CHAR_PTR);
    const char bytes[] = {'a', '\0', 'b'};
    // The array has no terminating zero and holds one in the middle, so the length has to be
    // passed; a strlen-style copy would stop after the a.
    original->SetLabelBytes(bytes, sizeof bytes);
    original->SetStringLength(static_cast<int32_t>(sizeof bytes));
    original->SetScope(&block);
    original->SetETpuClass(&cls);
    original->SetEnumerator(&red);
    original->SetOpeningLine(4);
    auto copy = std::make_unique<IntermediateNode>(*original);
    EXPECT_EQ(copy->StringLength(), 3);
    ASSERT_NE(copy->LabelText(), nullptr);
    EXPECT_NE(copy->LabelText(), original->LabelText());
    // Reads four bytes from a three-byte label: the node must store a zero after the last byte
    // given. The count is passed to std::string because it would otherwise end at the embedded
    // zero.
    EXPECT_EQ(std::string(copy->LabelText(), 4), std::string("a\0b\0", 4));
    EXPECT_EQ(copy->Scope(), &block);
    EXPECT_EQ(copy->ETpuClass(), &cls);
    EXPECT_EQ(copy->Enumerator(), &red);
    EXPECT_EQ(copy->OpeningLine(), 4);

    // Clears four of the fields but not the class, to show that resetting one leaves its
    // neighbours. The copy, taken earlier, must keep its own values.
    original->SetLabelText(nullptr);
    original->SetStringLength(0);
    original->SetScope(nullptr);
    original->SetEnumerator(nullptr);
    EXPECT_EQ(original->LabelText(), nullptr);
    EXPECT_EQ(original->StringLength(), 0);
    EXPECT_EQ(original->Scope(), nullptr);
    EXPECT_EQ(original->Enumerator(), nullptr);
    EXPECT_EQ(original->ETpuClass(), &cls);
    EXPECT_EQ(copy->Scope(), &block);
    EXPECT_EQ(std::string(copy->LabelText(), 3), std::string("a\0b", 3));
}

// Nodes made from one line share its text: each must still read the text it was given, whatever
// happens to the buffer it came from or to the other nodes.
TEST(IntermediateNodeText, SharedLineStaysWithEachNode) {
    char line[32] = "a = b + c;";
    NodeArena arena;
    IntermediateNode* first = arena.New<IntermediateNode>(IN_ADD_OP);
    IntermediateNode* second = arena.New<IntermediateNode>(IN_ASSIGNMENT);
    first->SetSourceText(line);
    second->SetSourceText(line);
    // The node must not hold on to the caller's pointer, since the buffer is overwritten next.
    EXPECT_NE(first->SourceText(), line);
    // The scanner reuses its buffer for the next line: same address, other bytes.
    std::strcpy(line, "d = e;");
    IntermediateNode* third = arena.New<IntermediateNode>(IN_ASSIGNMENT);
    third->SetSourceText(line);
    IntermediateNode* fourth = arena.New<IntermediateNode>(IN_STATEMENT);
    // Here the source is another node's stored text instead of the scanner buffer. It must remain
    // readable for this node after first is cleared below.
    fourth->SetSourceText(first->SourceText());
    EXPECT_STREQ(first->SourceText(), "a = b + c;");
    EXPECT_STREQ(second->SourceText(), "a = b + c;");
    EXPECT_STREQ(third->SourceText(), "d = e;");
    EXPECT_STREQ(fourth->SourceText(), "a = b + c;");

    // Clearing, replacing or destroying one node's text leaves the others'.
    first->SetSourceText(nullptr);
    EXPECT_EQ(first->SourceText(), nullptr);
    // An empty text is not the same as none: it reads back as "", while null reads back as null.
    second->SetSourceText("");
    EXPECT_STREQ(second->SourceText(), "");
    {
        // Has the same characters as third and is destroyed at the end of the block, after which
        // third must still read its text.
        IntermediateNode local(IN_STATEMENT);
        local.SetSourceText("d = e;");
        EXPECT_STREQ(local.SourceText(), "d = e;");
    }
    EXPECT_STREQ(third->SourceText(), "d = e;");
    EXPECT_STREQ(fourth->SourceText(), "a = b + c;");
    auto copy = std::make_unique<IntermediateNode>(*fourth);
    fourth->SetSourceText("x;");
    EXPECT_STREQ(copy->SourceText(), "a = b + c;");
    copy.reset();
    // Destroys first to fourth, so those pointers must not be used from here on. A text equal to
    // one released here must still be storable in a new node.
    arena.Clear();
    IntermediateNode after(IN_STATEMENT);
    after.SetSourceText("d = e;");
    EXPECT_STREQ(after.SourceText(), "d = e;");
}

TEST(IntermediateNodeLists, ClearedUntilWrittenAndCopiedApart) {
    Symbol s("v", 0);
    Symbol t("w", 0);
    IntermediateNode node(IN_ASSIGNMENT);
    // Reads go through a const reference, so the const form of Code() has to give cleared lists
    // even for a node that was never written to.
    const IntermediateNode& view = node;
    for (int32_t i = 0; i < IntermediateNode::LIST_SIZE; ++i) {
        EXPECT_EQ(view.Code().reserveOnEntry[i], nullptr);
        EXPECT_EQ(view.Code().releaseOnEntry[i], nullptr);
        EXPECT_EQ(view.Code().releaseAfter[i], nullptr);
        EXPECT_EQ(view.Code().borrowedRegisters[i], 0);
        EXPECT_EQ(view.Code().borrowedVariables[i], nullptr);
    }
    node.Code().releaseAfter[9] = &s;
    node.Code().borrowedVariables[0] = &t;
    node.Code().borrowedRegisters[3] = 7;
    IntermediateNode copy(node);
    // Overwrites entries after the copy was taken: the copy must keep &s and 7 while the node
    // reads &t and 8.
    node.Code().releaseAfter[9] = &t;
    node.Code().borrowedRegisters[3] = 8;
    EXPECT_EQ(copy.Code().releaseAfter[9], &s);
    EXPECT_EQ(copy.Code().borrowedVariables[0], &t);
    EXPECT_EQ(copy.Code().borrowedRegisters[3], 7);
    EXPECT_EQ(copy.Code().releaseAfter[8], nullptr);
    EXPECT_EQ(copy.Code().releaseOnEntry[0], nullptr);
    EXPECT_EQ(view.Code().releaseAfter[9], &t);
    EXPECT_EQ(view.Code().borrowedRegisters[3], 8);
}

TEST(NodeArena, FreesLongChainsAndDroppedNodesWithoutRecursion) {
    NodeArena arena;
    IntermediateNode* root = arena.New<IntermediateNode>(IN_ROOT);
    // A list thousands deep, as a chain of first children and as a sibling list.
    IntermediateNode* chain = root;
    // Each new node becomes the child of the one before, so the tree is 200000 levels deep.
    // Freeing it with one call per level could exhaust the stack.
    for (int32_t i = 0; i < 200000; ++i) {
        IntermediateNode* next = arena.New<IntermediateNode>(IN_COMMA_OP);
        next->SetSourceText("x");
        chain->AddChild(next);
        chain = next;
    }
    IntermediateNode* list = arena.New<IntermediateNode>(IN_COMPOUND_STATEMENT);
    root->AddChild(list);
    IntermediateNode* last = arena.New<IntermediateNode>(IN_STATEMENT);
    list->AddChild(last);
    // Starts at 1 because the first statement is already linked, giving 200000 siblings in all.
    for (int32_t i = 1; i < 200000; ++i) {
        IntermediateNode* next = arena.New<IntermediateNode>(IN_STATEMENT);
        last->InsertAfter(next);
        last = next;
    }
    // A node a step let go of while another still points at it.
    IntermediateNode* dropped = arena.New<IntermediateNode>(IN_CONST);
    root->AddChildFront(dropped);
    // Index 0 is the node just put in front, so this unlinks dropped from root. The arena still
    // owns and counts it.
    root->RemoveChild(0);
    last->InsertAfter(arena.New<IntermediateNode>(IN_NO_OP));
    // The no-op node is now reachable both as a sibling in the list and as a child of dropped.
    // Freeing by following links could reach it twice, so ownership has to come from the arena's
    // own record.
    dropped->AddChild(last->Next());
    // A node copied by the code generator and handed over.
    arena.Adopt(std::make_unique<IntermediateNode>(*chain));
    // One root, 200000 in the chain, the list node, its 200000 statements, dropped, the no-op and
    // the adopted copy: 400005. Unlinking a node does not lower the count.
    EXPECT_EQ(arena.Count(), 400005u);
    arena.Clear();
    EXPECT_EQ(arena.Count(), 0u);
}

} // namespace
