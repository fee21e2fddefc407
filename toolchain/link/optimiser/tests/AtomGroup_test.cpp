// Groups of atoms for the reports (a build, a thread or C function, a source file) and atom stacks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolchain/link/optimiser/AtomGroup.h"
#include "toolchain/link/optimiser/tests/Atom_Chain_Support.h"

namespace {

using atom_test::Chain_Test;

// Builds one small program as an atom chain and keeps pointers to the atoms that groups can start
// from: t, f and source. lastOwn marks where the link's own code ends, and ops holds its six
// opcodes. Build must run before any of them is used.
class Group_Test : public Chain_Test {
protected:
    // Unit a: thread T calls C function F, which returns; a second thread U follows. Then, with the
    // handler, the error-handler library's unit.
    void Build(bool handler) {
        Add("a.eao", AT_NEW_UNIT);
        optimizer->AddLabelAtomLinkTime(0, "T", "t.sta", 1);
        // Last gives the newest atom in the chain, so it has to be taken before the next one is
        // added.
        t = optimizer->Last();
        Atom::SetToThreadStart(t);
        const std::vector<Atom*> a = AddOpcodes("    nop;;\n    nop;;\n    seq end;;\n");
        Add("F", AT_FUNCTION_START);
        optimizer->AddLabelAtomLinkTime(0, "F", "t.sta", 5);
        f = optimizer->Last();
        Atom::SetToCFuncStart(f);
        const std::vector<Atom*> b = AddOpcodes("    nop;;\n    seq end;;\n");
        Add(nullptr, AT_FUNCTION_END);
        Add(nullptr, AT_BREAKABLE);
        Add("u.c", AT_SOURCE_FILE_BREAK);
        source = optimizer->Last();
        optimizer->AddLabelAtomLinkTime(0, "U", "u.sta", 1);
        Atom::SetToThreadStart(optimizer->Last());
        const std::vector<Atom*> c = AddOpcodes("    seq end;;\n");
        Add(nullptr, AT_END_UNIT);
        lastOwn = optimizer->Last();
        if (handler) {
            Add("lib", AT_NEW_UNIT);
            Add("e.c", AT_SOURCE_FILE_BREAK);
            optimizer->AddLabelAtomLinkTime(0, "_Error_handler_entry", "e.sta", 1);
            AddOpcodes("    seq end;;\n");
            Add(nullptr, AT_END_UNIT);
        }
        // The paths are laid by hand once the atoms exist: T, a[0], a[1], call to F, b[0], b[1],
        // then return to a[2]. Steps are 0 when leaving a label and 1 when leaving an opcode. U
        // gets no path.
        Atom::AddPath(EP_NEXT, t, a[0], 0, nullptr);
        Atom::AddPath(EP_NEXT, a[0], a[1], 1, nullptr);
        Atom::AddPath(EP_CALL, a[1], f, 1, nullptr);
        Atom::AddPath(EP_NEXT, f, b[0], 0, nullptr);
        Atom::AddPath(EP_NEXT, b[0], b[1], 1, nullptr);
        Atom::AddPath(EP_RETURN, b[1], a[2], 1, nullptr);
        // Order matters to users of ops: 0 to 2 belong to T, 3 and 4 to F, and 5 to U.
        ops = a;
        ops.insert(ops.end(), b.begin(), b.end());
        ops.insert(ops.end(), c.begin(), c.end());
    }
    void Add(const char* text, int32_t type) { optimizer->AddTagAtomLinkTime(text, type); }
    // The texts of the members, in chain order.
    std::vector<std::string> Members(const AtomGroup& g) const {
        std::vector<std::string> out;
        for (const Atom* a : Chain())
            if (g.IsMember(a))
                out.push_back(a->IsOpcode() ? "op" : a->GetText(settings));
        return out;
    }

    Atom* t = nullptr;
    Atom* f = nullptr;
    Atom* source = nullptr;
    Atom* lastOwn = nullptr;
    std::vector<Atom*> ops;
};

TEST_F(Group_Test, ThreadFunctionAndSourceFileGroups) {
    Build(false);
    {
        // Each group has its own braces, because a group still alive makes the constructor of the
        // next one fatal.
        const AtomGroup g(*optimizer, t);
        EXPECT_EQ(Members(g), (std::vector<std::string>{"New Translation Unit:  a.eao", "Thread Start", "op",
                                                        "op", "op"}));
        // T's own three opcodes; the two in F are not counted, although a call path leads there.
        EXPECT_EQ(g.CountOpcodes(), 3);
    }
    {
        // The function's code up to its end and the breakable after it; nothing reached by a return.
        const AtomGroup g(*optimizer, f);
        EXPECT_EQ(Members(g), (std::vector<std::string>{"Function Start:  F", "C-Func Start", "op", "op",
                                                        "Function End", "Breakable"}));
        EXPECT_EQ(g.CountOpcodes(), 2);
    }
    {
        const AtomGroup g(*optimizer, source);
        EXPECT_EQ(Members(g), (std::vector<std::string>{"Source File Break:  u.c", "Thread Start", "op",
                                                        "End of Translation Unit"}));
    }
    // ops[0] is a plain nop, which cannot start a group.
    EXPECT_FATAL(
        AtomGroup g(*optimizer, ops[0]),
        "Class AtomGroup::AtomGroup()'s constructor built with a non-thread, non-c-func, non-source-break "
        "atom");
    EXPECT_FATAL(
        {
            AtomGroup first(*optimizer, 0);
            AtomGroup second(*optimizer, 0);
        },
        "Only one instance of AtomGroup() can be instantiated at a time");
    // After a group is gone the next may be made.
    const AtomGroup again(*optimizer, 0);
    EXPECT_EQ(again.CountOpcodes(), 6);
}

TEST_F(Group_Test, BuildGroupsWithAndWithoutTheErrorHandlerLibrary) {
    for (bool handler : {true, false}) {
        // A new optimiser starts an empty chain. Without it the second Build would append to the
        // first, and the library's unit would still be there.
        optimizer = std::make_unique<Optimizer>(linker, settings);
        Build(handler);
        const std::vector<Atom*> chain = Chain();
        {
            const AtomGroup whole(*optimizer, 0);
            // Six opcodes of the link's own and, with the library, its single one.
            EXPECT_EQ(whole.CountOpcodes(), handler ? 7 : 6);
            for (const Atom* a : chain)
                EXPECT_TRUE(whole.IsMember(a));
        }
        // Without the library the link's own code is the whole chain.
        const AtomGroup own(*optimizer, 1);
        EXPECT_EQ(own.CountOpcodes(), 6) << handler;
        // Turns true only after lastOwn itself was compared, so that end-of-unit atom still counts
        // as a member and the library's atoms after it do not.
        bool past = false;
        for (const Atom* a : chain) {
            EXPECT_EQ(own.IsMember(a), !past) << handler << " " << a->GetText(settings);
            past = past || a == lastOwn;
        }
    }
}

TEST(AtomStackTest, BothOrders) {
    Atom a, b, c;
    // Counts are compared with this starting value, so nodes that already exist elsewhere do not
    // disturb the test.
    const int32_t live = g_liveStackNodes;
    for (bool fifo : {false, true}) {
        AtomStack s(fifo);
        s.Push(&a);
        s.Push(&b);
        // a is already on the stack, so this adds nothing: four calls leave three nodes.
        // OldestFirst lists them in the order pushed, whichever way the stack pops.
        s.PushUnique(&a);
        s.PushUnique(&c);
        EXPECT_EQ(g_liveStackNodes, live + 3);
        EXPECT_EQ(s.OldestFirst(), (std::vector<Atom*>{&a, &b, &c}));
        std::vector<Atom*> popped;
        Atom* x = nullptr;
        // Pop returns 0 with an atom and 1 once the stack is empty.
        while (s.Pop(x) == 0)
            popped.push_back(x);
        EXPECT_EQ(popped, fifo ? (std::vector<Atom*>{&a, &b, &c}) : (std::vector<Atom*>{&c, &b, &a}));
        EXPECT_EQ(s.Pop(x), 1);
        s.Push(&a);
        s.Push(&a);
        // Checked while the stack still exists, so the nodes must be freed by Clear and not by the
        // destructor.
        s.Clear();
        EXPECT_EQ(g_liveStackNodes, live);
    }
}

} // namespace
