// The numbered pathing faults of code that ends where a path still needs an opcode, and of a called
// function that no function tags bracket, from sources the built assembler writes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolchain/link/optimiser/tests/Pathing_Support.h"

namespace {

using atom_test::Pathing_Test;

class Pathing_Messages_Test : public Pathing_Test {
protected:
    struct Case {
        const char* name;
        void (*build)(Pathing_Messages_Test&);
        std::vector<int32_t> ids;
        const char* text;
    };
    void Run(const Case& c) {
        SCOPED_TRACE(c.name);
        optimizer = std::make_unique<Optimizer>(linker, settings);
        console.clear();
        c.build(*this);
        EXPECT_EQ(Path(), 1);
        EXPECT_EQ(link_test::MessageIds(console), c.ids) << console;
        EXPECT_NE(console.find(c.text), std::string::npos) << console;
    }

public:
    using Pathing_Test::Label;
};

TEST_F(Pathing_Messages_Test, PathsThatFindNoOpcodeAndAnUnbracketedCallee) {
    const Case cases[] = {
        // The entry's label is the last atom: the preload has nothing to run.
        {"a thread's entry with no opcode after its label",
         [](Pathing_Messages_Test& t) {
             t.Src("    seq end;;\nT:\n");
             t.Thread("T");
         },
         {60628},
         "[60628] Unable to resolve jump/call destination"},
        {"a dispatch target with no opcode after its label",
         [](Pathing_Messages_Test& t) {
             t.Src("T:  nop;;\n");
             t.Dispatch({"A", "B"});
             t.Src("    seq goto ProgramCounter + p_31_24, flush;;\nA:  seq end;;\nB:\n");
         },
         {46486},
         "[46486] file \"t.sta\" line 3:  Unable to resolve jump/call destination"},
        // The first destination of a double no_flush pair runs into an entry whose own preload was
        // connected onwards already, so the connection succeeds; the opcode the second branch needs
        // one step into the destination is still missing.
        {"the first destination of a no_flush pair with no opcode after it",
         [](Pathing_Messages_Test& t) {
             t.Src("    seq goto M, no_flush;;\n    seq goto N, no_flush;;\n    nop;;\nN:  seq "
                   "end;;\nM:\nT:\nU:\n");
             t.Thread("T");
         },
         {60628, 54163},
         "[54163] file \"t.sta\" line 5:  No opcodes following destination label"},
        // A C-function start that no Function Start and Function End tags bracket.
        {"a called function without function tags",
         [](Pathing_Messages_Test& t) {
             t.Src("T:  seq call F, flush;;\n    seq end;;\nF:  nop;;\n    seq end;;\n");
             Atom::SetToCFuncStart(t.Label("F"));
         },
         {61504},
         "Unstructured called function (if this is assembly, bracket the function with tags, F"},
    };
    for (const Case& c : cases)
        Run(c);
}

} // namespace
