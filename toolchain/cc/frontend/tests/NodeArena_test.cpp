#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/BaseNode.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/NodeArena.h"
#include "toolchain/cc/frontend/ParseNode.h"

namespace {

std::string NameOf(size_t i) {
    std::string name = "n";
    name += std::to_string(i);
    return name;
}

// Syntax nodes own nothing in an arena: their texts are the arena's, the arena frees them without
// destroying them, and a text set later still goes to the arena the node is in.
TEST(NodeArena, SyntaxNodeTextsBelongToTheirArena) {
    NodeArena first;
    NodeArena second;
    std::vector<ParseNode*> a;
    std::vector<ParseNode*> b;
    // Past one block, so the later nodes find their arena in another block than the first.
    const size_t count = 2 * NodeArena::BLOCK_BYTES / sizeof(ParseNode) + 10;
    for (size_t i = 0; i < count; ++i) {
        const std::string name = NameOf(i);
        a.push_back(first.New<ParseNode>(ParsePosition{nullptr, 1}, name.c_str(), PN_IDENTIFIER));
        b.push_back(second.New<ParseNode>(ParsePosition{nullptr, 2}, PN_INT));
    }
    EXPECT_EQ(first.Count(), count);
    for (size_t i = 0; i < count; i += 997) {
        EXPECT_EQ(std::string(a[i]->Text()), NameOf(i));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a[i]->Text()) & 1, 0u) << "odd text address " << i;
        b[i]->SetText("abc", 3);
        b[i]->SetText("abcd", 4);
        EXPECT_EQ(std::string(b[i]->Text()), "abcd");
        EXPECT_EQ(b[i]->valueType, PV_TEXT);
    }
    // A text longer than a text block, between short ones.
    const std::string longText(100000, 'q');
    b.back()->SetText(longText.data(), longText.size());
    a.back()->SetText("short", 5);
    EXPECT_EQ(std::string(b.back()->Text()), longText);
    EXPECT_EQ(std::string(a.back()->Text()), "short");
    // Clearing one arena leaves the other's texts alone.
    first.Clear();
    EXPECT_EQ(first.Count(), 0u);
    EXPECT_EQ(std::string(b[0]->Text()), "abcd");
    EXPECT_EQ(std::string(b.back()->Text()), longText);
    // The arena is usable again after a clear.
    ParseNode* again = first.New<ParseNode>(ParsePosition{nullptr, 3}, "again", PN_IDENTIFIER);
    EXPECT_EQ(std::string(again->Text()), "again");
    EXPECT_EQ(first.Count(), 1u);
}

TEST(NodeArena, TokenTextsAreTakenWithoutACopy) {
    NodeArena arena;
    const char* kept = arena.KeepText("token\nrest", 5);
    EXPECT_EQ(std::string(kept), "token");
    ParseNode* node =
        arena.New<ParseNode>(ParsePosition{nullptr, 4}, ParseNode::Kept_Text{kept}, PN_IDENTIFIER);
    EXPECT_EQ(node->Text(), kept);
    EXPECT_EQ(node->valueType, PV_TEXT);
    EXPECT_EQ(node->line, 4);
    // Empty and odd-length texts keep even addresses, each closed by a zero.
    const char* empty = arena.KeepText("", 0);
    const char* odd = arena.KeepText("abc", 3);
    EXPECT_EQ(std::string(empty), "");
    EXPECT_EQ(std::string(odd), "abc");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(odd) & 1, 0u);
}

// A node made outside an arena owns its text: a new text or a reset frees the old one (the leak
// checker of the test build sees a miss).
TEST(NodeArena, SyntaxNodeOutsideAnArenaOwnsItsText) {
    ParseNode node(ParsePosition{nullptr, 1}, "first", PN_IDENTIFIER);
    EXPECT_EQ(std::string(node.Text()), "first");
    node.SetText("second", 6);
    EXPECT_EQ(std::string(node.Text()), "second");
    node.text.reset();
    EXPECT_EQ(node.Text(), nullptr);
    node.SetText("third", 5);
    EXPECT_EQ(std::string(node.Text()), "third");
}

// Syntax nodes are never destroyed, so the intermediate nodes linked with them must not reach them
// when the arena clears: either way round, as child and as sibling.
TEST(NodeArena, ClearWithSyntaxAndIntermediateNodesLinked) {
    NodeArena arena;
    ParseNode* statement = arena.New<ParseNode>(ParsePosition{nullptr, 1}, PN_statement);
    IntermediateNode* under = arena.New<IntermediateNode>(IN_STATEMENT);
    statement->AddChild(under);
    IntermediateNode* group = arena.New<IntermediateNode>(IN_COMPOUND_STATEMENT);
    ParseNode* name = arena.New<ParseNode>(ParsePosition{nullptr, 1}, "x", PN_IDENTIFIER);
    group->AddChild(name);
    group->AddChild(arena.New<IntermediateNode>(IN_NO_OP));
    name->AddChild(arena.New<IntermediateNode>(IN_CONST));
    under->InsertAfter(arena.New<ParseNode>(ParsePosition{nullptr, 1}, PN_expression));
    EXPECT_EQ(arena.Count(), 7u);
    arena.Clear();
    EXPECT_EQ(arena.Count(), 0u);
}

// Nodes of both sizes made in turn, past a block's end: each lies on its own alignment, none
// overlaps another or its block's header, and each keeps what was written into it.
TEST(NodeArena, MixedNodesPackWithoutOverlap) {
    NodeArena arena;
    struct Placed {
        uintptr_t begin;
        uintptr_t end;
    };
    std::vector<Placed> places;
    std::vector<ParseNode*> syntax;
    std::vector<IntermediateNode*> intermediate;
    const size_t rounds = NodeArena::BLOCK_BYTES / (sizeof(ParseNode) + 2 * sizeof(IntermediateNode)) + 50;
    for (size_t i = 0; i < rounds; ++i) {
        ParseNode* p = arena.New<ParseNode>(ParsePosition{nullptr, static_cast<int32_t>(i)}, PN_INT);
        p->integerValue = static_cast<int32_t>(i);
        p->doubleValue = static_cast<double>(i);
        syntax.push_back(p);
        places.push_back(
            {reinterpret_cast<uintptr_t>(p), reinterpret_cast<uintptr_t>(p) + sizeof(ParseNode)});
        for (int32_t k = 0; k < 2; ++k) {
            IntermediateNode* n = arena.New<IntermediateNode>(IN_CONST, RT_S24);
            n->value = static_cast<int32_t>(i) * 2 + k;
            n->isLvalue = static_cast<uint8_t>(k + 1);
            n->realValue = static_cast<double>(i);
            intermediate.push_back(n);
            places.push_back(
                {reinterpret_cast<uintptr_t>(n), reinterpret_cast<uintptr_t>(n) + sizeof(IntermediateNode)});
        }
    }
    for (const Placed& p : places) {
        EXPECT_EQ(p.begin % alignof(IntermediateNode), 0u);
        // The block's first bytes name its arena.
        EXPECT_GE(p.begin % NodeArena::BLOCK_BYTES, sizeof(void*));
    }
    std::vector<Placed> sorted = places;
    std::sort(sorted.begin(), sorted.end(),
              [](const Placed& a, const Placed& b) { return a.begin < b.begin; });
    for (size_t i = 1; i < sorted.size(); ++i)
        ASSERT_LE(sorted[i - 1].end, sorted[i].begin) << "nodes overlap at " << i;
    for (size_t i = 0; i < rounds; ++i) {
        EXPECT_EQ(syntax[i]->integerValue, static_cast<int32_t>(i));
        EXPECT_EQ(syntax[i]->line, static_cast<int32_t>(i));
        EXPECT_EQ(syntax[i]->doubleValue, static_cast<double>(i));
        EXPECT_EQ(&NodeArena::Owner(syntax[i]), &arena);
        for (int32_t k = 0; k < 2; ++k) {
            const IntermediateNode* n = intermediate[2 * i + static_cast<size_t>(k)];
            EXPECT_EQ(n->value, static_cast<int32_t>(i) * 2 + k);
            EXPECT_EQ(n->isLvalue, k + 1);
            EXPECT_EQ(n->kind, IN_CONST);
            EXPECT_EQ(n->realValue, static_cast<double>(i));
        }
    }
}

// A rewind gives the memory of the nodes made since its mark to the next nodes, over more than one
// block, and leaves the nodes before the mark and every text as they were.
TEST(NodeArena, RewindMakesTheSameMemoryAgain) {
    NodeArena arena;
    ParseNode* before = arena.New<ParseNode>(ParsePosition{nullptr, 1}, "before", PN_IDENTIFIER);
    const NodeArena::Mark mark = arena.Here();
    const size_t count = NodeArena::BLOCK_BYTES / sizeof(ParseNode) + 100;
    std::vector<ParseNode*> first;
    std::vector<std::pair<const char*, std::string>> texts;
    for (size_t round = 0; round < 3; ++round) {
        std::vector<ParseNode*> made;
        for (size_t i = 0; i < count; ++i) {
            const std::string name = NameOf(i + round);
            made.push_back(arena.New<ParseNode>(ParsePosition{nullptr, 2}, name.c_str(), PN_IDENTIFIER));
            if (i % 1000 == 0)
                texts.push_back({made.back()->Text(), name});
        }
        EXPECT_EQ(arena.Count(), count + 1);
        if (round == 0)
            first = made;
        else
            EXPECT_EQ(made, first) << "round " << round;
        for (size_t i = 0; i < count; i += 999)
            EXPECT_EQ(std::string(made[i]->Text()), NameOf(i + round));
        ASSERT_TRUE(arena.Rewind(mark));
        EXPECT_EQ(arena.Count(), 1u);
    }
    EXPECT_EQ(std::string(before->Text()), "before");
    EXPECT_EQ(&NodeArena::Owner(before), &arena);
    for (const auto& [text, name] : texts)
        EXPECT_EQ(std::string(text), name);
    // A rewind to the very start, with no block open at the mark.
    NodeArena fresh;
    const NodeArena::Mark start = fresh.Here();
    ParseNode* a = fresh.New<ParseNode>(ParsePosition{nullptr, 1}, PN_INT);
    ASSERT_TRUE(fresh.Rewind(start));
    EXPECT_EQ(fresh.New<ParseNode>(ParsePosition{nullptr, 1}, PN_INT), a);
    EXPECT_EQ(&NodeArena::Owner(a), &fresh);
}

// A node that needs destroying keeps everything made after the mark: the rewind is refused.
TEST(NodeArena, RewindRefusedPastANodeThatIsDestroyed) {
    for (bool adopted : {false, true}) {
        SCOPED_TRACE(adopted ? "adopted" : "placed");
        NodeArena arena;
        const NodeArena::Mark mark = arena.Here();
        ParseNode* kept = arena.New<ParseNode>(ParsePosition{nullptr, 1}, "kept", PN_IDENTIFIER);
        if (adopted)
            arena.Adopt(std::make_unique<IntermediateNode>(IN_CONST));
        else
            arena.New<IntermediateNode>(IN_CONST);
        EXPECT_FALSE(arena.Rewind(mark));
        EXPECT_EQ(arena.Count(), 2u);
        EXPECT_NE(arena.New<ParseNode>(ParsePosition{nullptr, 1}, PN_INT), kept);
        EXPECT_EQ(std::string(kept->Text()), "kept");
    }
}

// A node that counts its destruction.
class Counted : public BaseNode {
public:
    explicit Counted(int32_t& destroyed) : m_destroyed(destroyed) {}
    ~Counted() override { ++m_destroyed; }

private:
    int32_t& m_destroyed;
};

// A release destroys each node made since its mark once, linked or not, adopted or placed, and the
// next nodes take the same memory; the nodes before the mark stay, though one lies in the same run
// as the first ones after it.
TEST(NodeArena, ReleaseDestroysWhatWasMadeSinceTheMark) {
    NodeArena arena;
    int32_t destroyed = 0;
    arena.New<Counted>(destroyed);
    ParseNode* plainBefore = arena.New<ParseNode>(ParsePosition{nullptr, 1}, "before", PN_IDENTIFIER);
    Counted* sameRun = arena.New<Counted>(destroyed);
    sameRun->AddChild(plainBefore);
    const NodeArena::Mark mark = arena.Here();
    int32_t counted = 0;
    // Past a block, in runs of two sizes, chained as children and as siblings.
    auto build = [&]() {
        Counted* first = arena.New<Counted>(destroyed);
        BaseNode* parent = first;
        const size_t count = NodeArena::BLOCK_BYTES / sizeof(IntermediateNode) + 10;
        for (size_t i = 0; i < count; ++i) {
            Counted* child = arena.New<Counted>(destroyed);
            IntermediateNode* text = arena.New<IntermediateNode>(IN_CONST);
            text->SetSourceText(NameOf(i).c_str());
            text->SetLabelText("label");
            child->AddChild(text);
            if (i % 3 == 0)
                parent->AddChild(child);
            else
                parent->AddSibling(child);
            parent = child;
        }
        arena.New<ParseNode>(ParsePosition{nullptr, 2}, PN_INT);
        arena.Adopt(std::make_unique<Counted>(destroyed))->AddChild(arena.New<Counted>(destroyed));
        counted += static_cast<int32_t>(count) + 3;
        EXPECT_EQ(arena.Count(), 3 + 2 * count + 4);
        return first;
    };
    Counted* first = build();
    arena.Release(mark);
    EXPECT_EQ(destroyed, counted);
    EXPECT_EQ(arena.Count(), 3u);
    EXPECT_EQ(sameRun->GetFirstChild(), plainBefore);
    EXPECT_EQ(build(), first) << "the memory is made again";
    arena.Release(mark);
    EXPECT_EQ(destroyed, counted);
    EXPECT_EQ(std::string(plainBefore->Text()), "before");
    arena.Clear();
    EXPECT_EQ(destroyed, counted + 2) << "the nodes before the mark, once";
}

} // namespace
