/*
 * Checks the tree of linked nodes: how children and siblings are inserted and removed, who
 * destroys them, and in which order a visitor meets them. The nodes carry one-letter or short
 * names, so a list or a visit can be compared as one string. Nodes given a shared vector write
 * their name into it when destroyed, which shows both lost nodes and double deletion. Most nodes
 * come from new and are handed over to the tree, which deletes them.
 */
#include "common/BaseNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A named node that notes its destruction.
class Named_Node : public BaseNode {
public:
    Named_Node(std::string name, std::vector<std::string>* destroyed = nullptr)
        : name(std::move(name)), destroyed(destroyed) {}
    ~Named_Node() override {
        if (destroyed) {
            destroyed->push_back(name);
        }
    }
    std::string name;
    std::vector<std::string>* destroyed;
};

// The cast is unchecked, so it relies on each node in these tests being a Named_Node. Null becomes
// "null", which lets a failed lookup show up as text in the comparison.
std::string NameOf(const BaseNode* node) {
    return node ? static_cast<const Named_Node*>(node)->name : "null";
}

// The children's names forwards, then checked backwards against the previous links.
std::string Children(const BaseNode& node) {
    std::string forward;
    std::string backward;
    for (BaseNode* child = node.GetFirstChild(); child; child = child->GetNext()) {
        forward += NameOf(child);
        EXPECT_EQ(child->GetParent(), &node) << NameOf(child);
    }
    for (BaseNode* child = node.GetLastChild(); child; child = child->GetPrev()) {
        // Put in front, so that the backward walk gives the same string as the forward one when
        // the links agree.
        backward.insert(0, NameOf(child));
    }
    EXPECT_EQ(forward, backward) << "the two directions of the list differ";
    return forward;
}

// Writes the visit as a string: "<" with the parent's name and the child's index before a child,
// "[" with the name on entry, "]" on leaving, and the index with ">" after the child. PreVisit
// refuses the node named in skip, and PostVisit reports failure for a node named "fails".
class Recording_Action : public BaseNodeAction {
public:
    void BeforeChild(BaseNode* node, int32_t index) override {
        log += "<" + NameOf(node) + std::to_string(index);
    }
    bool PreVisit(BaseNode* node) override {
        log += "[" + NameOf(node);
        return NameOf(node) != skip;
    }
    bool PostVisit(BaseNode* node) override {
        log += "]";
        return NameOf(node) != "fails";
    }
    void AfterChild(BaseNode*, int32_t index) override { log += std::to_string(index) + ">"; }
    std::string log;
    std::string skip;
};

TEST(BaseNode, LinksChildrenAtEitherEndAndBetween) {
    Named_Node root("r");
    root.AddChild(new Named_Node("b"));
    root.AddChildFront(new Named_Node("a"));
    root.AddChild(new Named_Node("d"));
    // A null child is ignored and must not count or end the list.
    root.AddChild(nullptr);
    // The list is "abd" here, so index 2 is d and c goes in front of it; d then moves to index 3
    // and e goes behind it.
    root.GetChild(2)->InsertBefore(new Named_Node("c"));
    root.GetChild(3)->InsertAfter(new Named_Node("e"));
    EXPECT_EQ(Children(root), "abcde");
    EXPECT_EQ(root.CountChildren(), 5);
    EXPECT_EQ(NameOf(root.GetChild(4)), "e");
    EXPECT_EQ(root.GetChild(5), nullptr);
    EXPECT_EQ(root.GetChild(-1), nullptr);
    EXPECT_EQ(NameOf(root.GetChild(3)->GetFirstSibling()), "a");
    EXPECT_EQ(root.GetLastChild()->GetNext(), nullptr);
}

// Inserting in front of the first child must also move the parent's first-child link. Otherwise
// the parent would still start at b, and a would be neither listed nor destroyed with it.
TEST(BaseNode, InsertBeforeTheFirstChildMakesItTheFirstChild) {
    std::vector<std::string> destroyed;
    {
        Named_Node root("r");
        root.AddChild(new Named_Node("b", &destroyed));
        root.GetFirstChild()->InsertBefore(new Named_Node("a", &destroyed));
        EXPECT_EQ(Children(root), "ab");
    }
    EXPECT_EQ(destroyed, (std::vector<std::string>{"a", "b"})) << "the inserted node is owned, not lost";
}

TEST(BaseNode, NullInsertsLeaveTheListWhole) {
    std::vector<std::string> destroyed;
    {
        Named_Node root("r");
        for (const char* name : {"a", "b", "c"}) {
            root.AddChild(new Named_Node(name, &destroyed));
        }
        root.GetChild(1)->InsertAfter(nullptr);
        root.GetChild(1)->InsertBefore(nullptr);
        EXPECT_EQ(Children(root), "abc");
    }
    EXPECT_EQ(destroyed.size(), 3u);
}

// AddSibling goes to the end of the list from wherever it is called: d is added through a, yet
// lands after c. The nodes have no parent here; the first one lives on the stack and takes its
// followers with it.
TEST(BaseNode, AddSiblingAppendsAfterTheLastFollowingSibling) {
    Named_Node first("a");
    first.AddSibling(new Named_Node("b"));
    first.GetNext()->AddSibling(new Named_Node("c"));
    first.AddSibling(new Named_Node("d"));
    std::string names;
    for (BaseNode* n = &first; n; n = n->GetNext()) {
        names += NameOf(n);
    }
    EXPECT_EQ(names, "abcd");
    EXPECT_EQ(NameOf(first.GetNext()->GetNext()->GetNext()->GetPrev()), "c");
}

TEST(BaseNode, RemoveChildUnlinksOnlyAnExistingChild) {
    Named_Node root("r");
    root.AddChild(new Named_Node("a"));
    root.AddChild(new Named_Node("b"));
    // An index past the end returns null and leaves the list as it was.
    EXPECT_EQ(root.RemoveChild(2), nullptr);
    EXPECT_EQ(Children(root), "ab");
    root.AddChild(new Named_Node("c"));
    BaseNode* third = root.RemoveChild(2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(NameOf(third), "c");
    // The removed node belongs to the caller. Its links must be cleared, since deleting a node
    // also destroys the siblings that follow it.
    EXPECT_EQ(third->GetPrev(), nullptr);
    EXPECT_EQ(third->GetNext(), nullptr);
    delete third;
    BaseNode* first = root.RemoveChild(0);
    EXPECT_EQ(Children(root), "b") << "the successor of the first child becomes the first child";
    delete first;
    EXPECT_EQ(Children(root), "b");
}

TEST(BaseNode, DestroyingARootDestroysEachDescendantOnce) {
    std::vector<std::string> destroyed;
    auto* root = new Named_Node("r", &destroyed);
    auto* a = new Named_Node("a", &destroyed);
    root->AddChild(a);
    root->AddChild(new Named_Node("b", &destroyed));
    a->AddChild(new Named_Node("a1", &destroyed));
    a->AddChild(new Named_Node("a2", &destroyed));
    delete root;
    // Sorted because the order of destruction does not matter here. A node destroyed twice would
    // appear twice and break the comparison.
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, (std::vector<std::string>{"a", "a1", "a2", "b", "r"}));
}

TEST(BaseNode, DestroyingAMiddleChildTakesItsFollowersAndKeepsTheRestSound) {
    std::vector<std::string> destroyed;
    Named_Node root("r");
    for (const char* name : {"a", "b", "c"}) {
        root.AddChild(new Named_Node(name, &destroyed));
    }
    // Deleting b directly takes c along, since a node's followers go with it. The parent must then
    // end at a, which Children checks by walking back from the last child.
    delete root.GetChild(1);
    EXPECT_EQ(destroyed, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(Children(root), "a");
}

// One nested destructor call per sibling would exhaust the stack at this length, so the followers
// have to be destroyed in a loop.
TEST(BaseNode, ALongSiblingListIsDestroyedWithoutDeepRecursion) {
    auto* root = new Named_Node("r");
    for (int i = 0; i < 200000; ++i) {
        root->AddChildFront(new Named_Node("n"));
    }
    EXPECT_EQ(root->CountChildren(), 200000);
    delete root;
}

TEST(BaseNode, UnlinkChildrenLetsThemGo) {
    // Declared before the nodes, because a and b still write into it when they are destroyed at
    // the end of the test.
    std::vector<std::string> destroyed;
    Named_Node a("a", &destroyed);
    Named_Node b("b", &destroyed);
    {
        Named_Node root("r");
        root.AddChild(&a);
        root.AddChild(&b);
        // The children live on the stack, so the root must give them up before it is destroyed;
        // otherwise it would delete objects that did not come from new.
        root.UnlinkChildren();
        EXPECT_EQ(root.GetFirstChild(), nullptr);
    }
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_EQ(a.GetNext(), nullptr);
    EXPECT_EQ(b.GetPrev(), nullptr);
}

TEST(BaseNodeAccept, VisitsForwardsOrBackwardsAroundEachChild) {
    Named_Node root("r");
    auto* a = new Named_Node("a");
    root.AddChild(a);
    root.AddChild(new Named_Node("b"));
    a->AddChild(new Named_Node("x"));
    Recording_Action forward;
    EXPECT_TRUE(root.Accept(forward));
    EXPECT_EQ(forward.log, "[r<r0[a<a0[x]0>]0><r1[b]1>]");

    // The order is turned round but the indices are not: b is visited first and still reported as
    // child 1.
    root.SetReverseOrder(true);
    EXPECT_TRUE(root.IsReverseOrder());
    Recording_Action reverse;
    root.Accept(reverse);
    EXPECT_EQ(reverse.log, "[r<r1[b]1><r0[a<a0[x]0>]0>]");
}

TEST(BaseNodeAccept, AFalsePreVisitSkipsOnlyThatSubtree) {
    Named_Node root("r");
    auto* a = new Named_Node("a");
    root.AddChild(a);
    root.AddChild(new Named_Node("fails"));
    a->AddChild(new Named_Node("x"));
    Recording_Action skipping;
    skipping.skip = "a";
    EXPECT_TRUE(root.Accept(skipping)) << "the children's results are not looked at";
    // The refused node a has no "]", so PostVisit is left out for it, while AfterChild still runs
    // and writes "0>".
    EXPECT_EQ(skipping.log, "[r<r0[a0><r1[fails]1>]");

    Recording_Action atRoot;
    atRoot.skip = "r";
    // A refusal at the root itself is returned to the caller, and nothing follows the entry.
    EXPECT_FALSE(root.Accept(atRoot));
    EXPECT_EQ(atRoot.log, "[r");
}

} // namespace
