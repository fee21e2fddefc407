// Comparisons, logical operators and conditional expressions run in the simulator over 0, 1, -1, 0x7FFFFF,
// 0x800000 and 0xFFFFFF, signed and unsigned, with their operands in registers (B-bus sources or not) and as
// constants on either side; each result is read as a value, after a branch taken when true, and after an
// if statement's branches. The expected results come from a program built by gcc that computes the same
// C expressions on values wrapped to 24 bits.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/etpu/sim/tests/ETpuArithFixture.h"
#include "toolchain/cc/codegen/Condition_Code.h"
#include "toolchain/cc/codegen/Expression_Code.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/run/tests/Register_Values.h"
#include "toolchain/cc/codegen/tests/Condition_Test_Support.h"

namespace {

using namespace etpu_sim_test;
using namespace codegen;
using namespace codegen_test;
using G = IntermediateNodeCodeGenAction;

constexpr int32_t kChannel = 3;
// Labels are resolved against this address, so it has to be the one where Run places the first
// word; otherwise the generated jumps would land elsewhere.
constexpr uint32_t kCodeAddress = 0x100;
// The kind of a doubled logical not.
constexpr int32_t NOT_NOT = -1;
// The logical not of a less-than: unsigned, with its operands in B-bus sources, the inverse of a carry.
constexpr int32_t NOT_LESS = -2;
// Signed, these are 0, 1, -1, 8388607, -8388608 and -2. The two readings order them differently:
// 0xFFFFFF is below 1 when signed and above it when unsigned, so a comparison of the wrong
// signedness gives a wrong result.
constexpr uint32_t kValues[] = {0, 1, 0xFFFFFF, 0x7FFFFF, 0x800000, 0xFFFFFE};

// Where the operands are: in two B-bus sources, in two registers no B-bus field reaches, a constant on
// either side, or both constants.
enum Form { BUS_REGISTERS, OTHER_REGISTERS, CONSTANT_LEFT, CONSTANT_RIGHT, CONSTANTS, FORM_COUNT };
// How the result is read: as a value, after a branch taken when true, after an if statement's branches.
enum Reading { VALUE, BRANCH_WHEN_TRUE, IF_STATEMENT, USE_COUNT };

// The text goes into the C program and the kind into the tree, so both must name the same operator
// or the two sides compute different things.
struct Operator {
    const char* text;
    int32_t kind;
};
constexpr Operator kBinary[] = {
    {"==", IN_EQUALS_TEST},           {"!=", IN_NOT_EQUALS_TEST},  {"<", IN_LESS_THAN_TEST},
    {"<=", IN_LESS_THAN_EQUALS_TEST}, {">", IN_GREATER_THAN_TEST}, {">=", IN_GREATER_THAN_EQUALS_TEST},
    {"&&", IN_LOGICAL_AND},           {"||", IN_LOGICAL_OR},
};

// One expression in two shapes: the text that gcc compiles, and the kind, form and operands from
// which the tree is built. l and r are 24-bit patterns whatever the signedness; kind may also be
// one of the negative markers above, which are not node kinds.
struct Case {
    std::string expression; // in C, for gcc
    int32_t kind;
    bool isSigned;
    Form form;
    Reading use;
    uint32_t l, r;
};

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", v);
    return text;
}

std::vector<uint32_t> Linked(const std::vector<Listing_Item>& items) {
    return codegen_test::LinkedWords(items, kCodeAddress);
}

// RunAll drives a test. Expected has one gcc-built program evaluate all the cases, then RunCase
// builds a tree for each case, generates its code, links it and runs it. Results are matched by
// index, so the printed lines must keep the order of the cases.
class Condition_Run : public ETpuArith, public Condition_Trees {
protected:
    void SetUp() override {
        ETpuSim::SetUp();
        ASSERT_EQ(Build(std::string(VREX_SIM_TEST_DATA_DIR) + "/ETpu1.VrexBuild"), 0) << screen;
        target = &Engine();
    }

    // The expected results, one line each, from the gcc-built program.
    std::vector<uint32_t> Expected(const std::vector<Case>& cases) {
        std::vector<uint32_t> out;
#ifndef VREX_GCC
        // Without a compiler the test fails here, and the empty list then stops RunAll at its size
        // check before a case is run.
        ADD_FAILURE() << "no gcc";
        return out;
#else
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("vrex_condition_run_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        const std::string source = (dir / "conditions.c").string();
        const std::string exe = (dir / "conditions").string();
        {
            // The inner block closes the stream, so the whole source is on disk before gcc reads
            // it.
            std::ofstream c(source);
            // S moves bit 23 up to the sign bit and shifts back arithmetically, so S(0x800000) is
            // -8388608 and S(0xFFFFFF) is -1. U only masks. Each result is masked to 24 bits as
            // well, so a result of -1 prints as 16777215.
            c << "#include <stdio.h>\n"
                 "#define S(x) ((int)((unsigned)(x) << 8) >> 8)\n"
                 "#define U(x) ((unsigned)(x) & 0xFFFFFFu)\n"
                 "int main(void) {\n";
            for (const Case& k : cases)
                c << "    printf(\"%u\\n\", (unsigned)(" << k.expression << ") & 0xFFFFFFu);\n";
            c << "    return 0;\n}\n";
        }
        // -w silences warnings about the constant expressions, and 2>&1 puts compile errors into
        // the test's output.
        const std::string build =
            std::string("\"") + VREX_GCC + "\" -fwrapv -w -o \"" + exe + "\" \"" + source + "\" 2>&1";
        EXPECT_EQ(std::system(build.c_str()), 0) << build;
        FILE* pipe = popen(("\"" + exe + "\"").c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        if (pipe) {
            unsigned value = 0;
            // Reading ends at the first thing that is not a number or at the end of the output. A
            // program that broke off early gives a short list, which RunAll's size check catches.
            while (std::fscanf(pipe, "%u", &value) == 1)
                out.push_back(value);
            pclose(pipe);
        }
        std::filesystem::remove_all(dir);
        return out;
#endif
    }

    // The leaves of the form: the left and right operands' registers or constants.
    std::pair<IntermediateNode*, IntermediateNode*> Operands(const Case& k) {
        const int32_t raw = k.isSigned ? RT_S24 : RT_U24;
        // A signed 0x800000 becomes -8388608, while the unsigned one stays 8388608. The shift up
        // and back copies bit 23 into the upper eight bits.
        auto constant = [&](uint32_t v) {
            // A constant as the front end gives it: its value in 32 bits.
            const int32_t value = k.isSigned ? static_cast<int32_t>(v << 8) >> 8 : static_cast<int32_t>(v);
            return Use(Constant(value, raw));
        };
        // The registers named here must agree with the switch in RunCase that loads them. With a
        // constant on the left, it is the right operand that lives in a.
        switch (k.form) {
        case BUS_REGISTERS:
            return {Use(InRegister(reg::A, raw)), Use(InRegister(reg::DIOB, raw))};
        case OTHER_REGISTERS:
            return {Use(InRegister(reg::C, raw)), Use(InRegister(reg::D, raw))};
        case CONSTANT_LEFT:
            return {constant(k.l), Use(InRegister(reg::A, raw))};
        case CONSTANT_RIGHT:
            return {Use(InRegister(reg::A, raw)), constant(k.r)};
        default:
            return {constant(k.l), constant(k.r)};
        }
    }

    // Generates the case, runs it and returns the result's 24 bits.
    uint32_t RunCase(const Case& k) {
        // A leaf node's value is its index in this list, so the list is emptied before Operands
        // adds the leaves of a new case.
        leaves.clear();
        auto [left, right] = Operands(k);
        // NOT_LESS is not unary here: its outer node has one child, but the less-than under it
        // needs both operands.
        const bool unary = k.kind == IN_LOGICAL_NOT || k.kind == NOT_NOT;
        // && and || take their non-constant operands through sequence points, as the front end gives them.
        std::vector<IntermediateNode*> children{left};
        // Operands makes two nodes in each form. The right one joins no tree in a unary case, so
        // no parent would free it.
        if (unary)
            delete right;
        else
            children.push_back(right);
        IntermediateNode* operation = nullptr;
        if (k.kind == IN_LOGICAL_AND || k.kind == IN_LOGICAL_OR) {
            // The loop variable is a reference to the pointer, so the wrapped node takes the
            // leaf's place in children. The test reads the node's value as a leaf index, which
            // holds only while the child is still a bare leaf.
            for (IntermediateNode*& c : children)
                if (leaves[static_cast<size_t>(c->value)].form != Leaf::CONSTANT)
                    c = Op(IN_SEQUENCE_POINT, RT_S24, {c});
        }
        if (k.kind == IN_CONDITIONAL) {
            // 0x345 is none of kValues, so a result of 0x345 shows that the third operand was
            // chosen.
            IntermediateNode* otherwise = Use(Constant(0x345, k.isSigned ? RT_S24 : RT_U24));
            IntermediateNode* condition = children[0];
            if (leaves[static_cast<size_t>(condition->value)].form != Leaf::CONSTANT)
                condition = Op(IN_SEQUENCE_POINT, RT_S24, {condition});
            operation = Op(IN_CONDITIONAL, k.isSigned ? RT_S24 : RT_U24, {condition, children[1], otherwise});
        } else if (k.kind == NOT_LESS) {
            operation = Op(IN_LOGICAL_NOT, RT_S24, {Op(IN_LESS_THAN_TEST, RT_S24, children)});
        } else if (k.kind == NOT_NOT) {
            operation = Op(IN_LOGICAL_NOT, RT_S24, {Op(IN_LOGICAL_NOT, RT_S24, children)});
        } else {
            operation = Op(k.kind, RT_S24, children);
        }
        // walked is the node given to Generate, while root owns the whole tree and frees it. The
        // parent is there so that the code under test can see how its result will be used.
        IntermediateNode* walked = operation;
        std::unique_ptr<IntermediateNode> root;
        // Set inside after, which captures it by reference. It stays -1 if after never runs, and
        // the check that follows Generate reports that.
        int32_t result = -1;
        std::function<void(G&)> after;
        if (k.use == VALUE) {
            root.reset(Op(IN_ASSIGNMENT, RT_S24, {operation}));
            // As an assignment takes it: a condition or a constant left as it is becomes a register.
            after = [&](G& g) {
                // The register is read from the top entry only after ReadValue, since before that
                // the entry may be a condition or a constant with no register to read.
                ReadValue(g, g.Top(), nullptr);
                result = g.Top().reg;
            };
        } else if (k.use == BRANCH_WHEN_TRUE) {
            root.reset(Op(IN_STATEMENT, RT_VOID, {Op(IN_SEQUENCE_POINT, RT_S24, {operation})}));
            after = [&](G& g) {
                std::string taken;
                g.MangleLocalLabel("TAKEN", taken, nullptr);
                // The 1 is loaded before the branch, and a taken branch skips the load of 0, so
                // the result is 1 exactly when the expression is true. The first load stands
                // between the test and the branch, so it must leave the flags the condition rests
                // on as they are.
                result = RequestTempRegister(g, nullptr);
                g.Access().LoadConstant(g, nullptr, result, 1, 0, nullptr, false);
                BranchOnCondition(g, nullptr, g.Top(), taken.c_str(), true);
                g.Access().LoadConstant(g, nullptr, result, 0, 0, nullptr, false);
                g.DefineLabel(taken.c_str());
            };
        } else {
            IntermediateNode* point = Op(IN_SEQUENCE_POINT, RT_S24, {operation});
            root.reset(Op(IN_IF_STATEMENT, RT_VOID, {point}));
            walked = point;
            after = [&](G& g) {
                std::string then, end, done;
                g.MangleLocalLabel("THEN", then, nullptr);
                g.MangleLocalLabel("ELSE", end, nullptr);
                g.MangleLocalLabel("DONE", done, nullptr);
                // When the expression has already branched to the two labels itself, another
                // branch here would test a condition that is used up. Otherwise a false condition
                // goes to the else label and a true one falls through.
                if (!(g.Top().isCondition && g.Top().branched))
                    BranchOnCondition(g, nullptr, g.Top(), end.c_str(), false);
                // One register serves both arms, so it is requested before they part and the
                // result is in the same place whichever arm ran.
                result = RequestTempRegister(g, nullptr);
                g.DefineLabel(then.c_str());
                g.Access().LoadConstant(g, nullptr, result, 1, 0, nullptr, false);
                // Without this jump the arm that loads 1 would run on into the load of 0, and the
                // result would be 0 for each input.
                g.EmitJump(done.c_str(), nullptr);
                g.DefineLabel(end.c_str());
                g.Access().LoadConstant(g, nullptr, result, 0, 0, nullptr, false);
                g.DefineLabel(done.c_str());
            };
        }
        // Branches made inside the condition go to these two names, and after defines the labels
        // it gets from MangleLocalLabel for THEN and ELSE. The strings must equal those results,
        // or the branches have no target when the words are linked.
        if (k.use == IF_STATEMENT)
            Generate(walked, "_f_OV613E_THEN_", "_f_OV613E_ELSE_", {}, after);
        else
            Generate(walked, "", "", {}, after);
        EXPECT_EQ(console, "");
        EXPECT_GE(result, 0);
        ETpuRegisterImage& regs = t().Regs();
        // The filler is neither an operand nor an expected result, so code that reads the wrong
        // register or never writes its result is likely to show.
        regs.a = regs.diob = regs.cReg = regs.d = regs.p = regs.sr = 0x5A5A5A;
        // Mirrors Operands: the one register of CONSTANT_LEFT gets k.r, that of CONSTANT_RIGHT
        // gets k.l, and with two constants nothing is loaded.
        switch (k.form) {
        case BUS_REGISTERS:
            regs.a = k.l;
            regs.diob = k.r;
            break;
        case OTHER_REGISTERS:
            regs.cReg = k.l;
            regs.d = k.r;
            break;
        case CONSTANT_LEFT:
            regs.a = k.r;
            break;
        case CONSTANT_RIGHT:
            regs.a = k.l;
            break;
        default:
            break;
        }
        t().Engine().raceLength = 0;
        EXPECT_EQ(Run(Linked(listing), kChannel), "");
        // 0xDEAD is not a possible expected value, so a case that produced no register also fails
        // in RunAll.
        return result >= 0 ? RegisterValue(regs, result) & 0xFFFFFFu : 0xDEAD;
    }

    void RunAll(const std::vector<Case>& cases) {
        const std::vector<uint32_t> expected = Expected(cases);
        // Guards the indexing below and stops the test when gcc or its program failed.
        ASSERT_EQ(expected.size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& k = cases[i];
            const uint32_t got = RunCase(k);
            EXPECT_EQ(got, expected[i]) << k.expression << (k.isSigned ? " signed" : " unsigned") << " form "
                                        << k.form << " use " << k.use << "\n"
                                        << text;
        }
    }
};

std::string Operand(bool isSigned, uint32_t v) {
    return std::string(isSigned ? "S(" : "U(") + Hex(v) + ")";
}

// 8 operators, 2 signednesses, 5 forms, 3 readings and 36 operand pairs make 8640 cases in one C
// program. The loops cast plain integers to the enums, so FORM_COUNT and USE_COUNT must stay last
// in theirs.
TEST_F(Condition_Run, EveryComparisonAndLogicalOperatorGivesWhatCGives) {
    std::vector<Case> cases;
    for (const Operator& op : kBinary)
        for (const bool isSigned : {true, false})
            for (int32_t form = 0; form < FORM_COUNT; ++form)
                for (int32_t use = 0; use < USE_COUNT; ++use)
                    for (const uint32_t l : kValues)
                        for (const uint32_t r : kValues) {
                            const std::string e =
                                Operand(isSigned, l) + " " + op.text + " " + Operand(isSigned, r);
                            cases.push_back({e, op.kind, isSigned, static_cast<Form>(form),
                                             static_cast<Reading>(use), l, r});
                        }
    RunAll(cases);
}

TEST_F(Condition_Run, LogicalNotAndConditionalExpressionsGiveWhatCGives) {
    std::vector<Case> cases;
    for (const bool isSigned : {true, false})
        for (const Form form : {BUS_REGISTERS, OTHER_REGISTERS, CONSTANT_RIGHT, CONSTANTS})
            for (int32_t use = 0; use < USE_COUNT; ++use)
                for (const uint32_t l : kValues) {
                    // The operand of ! is the left one.
                    const Form left = form == CONSTANT_RIGHT ? CONSTANTS : form;
                    // r is 0 and takes no part in the expression, though RunCase still loads it
                    // into the second register in the register forms.
                    cases.push_back({"!" + Operand(isSigned, l), IN_LOGICAL_NOT, isSigned, left,
                                     static_cast<Reading>(use), l, 0});
                    cases.push_back({"!!" + Operand(isSigned, l), NOT_NOT, isSigned, left,
                                     static_cast<Reading>(use), l, 0});
                }
    // With 0xFFFFFF and 1, signed gives !(-1 < 1) = 0 and unsigned gives 1, so the inversion is
    // checked in both directions.
    for (const bool isSigned : {true, false})
        for (int32_t form = 0; form < FORM_COUNT; ++form)
            for (int32_t use = 0; use < USE_COUNT; ++use)
                for (const uint32_t l : kValues)
                    for (const uint32_t r : kValues)
                        cases.push_back({"!(" + Operand(isSigned, l) + " < " + Operand(isSigned, r) + ")",
                                         NOT_LESS, isSigned, static_cast<Form>(form),
                                         static_cast<Reading>(use), l, r});
    for (const bool isSigned : {true, false})
        for (int32_t form = 0; form < FORM_COUNT; ++form)
            for (int32_t use = 0; use < USE_COUNT; ++use)
                for (const uint32_t l : kValues)
                    for (const uint32_t r : kValues) {
                        // With l = 0 and r = 1 the value is 0x345. Read through a branch the same
                        // expression gives 1, as 0x345 is true, and only a nonzero l with r = 0
                        // gives 0.
                        const std::string e =
                            "(" + Operand(isSigned, l) + " ? " + Operand(isSigned, r) + " : 0x345)";
                        // Read as a branch, the value's truth.
                        cases.push_back({use == VALUE ? e : "!!" + e, IN_CONDITIONAL, isSigned,
                                         static_cast<Form>(form), static_cast<Reading>(use), l, r});
                    }
    RunAll(cases);
}

} // namespace
