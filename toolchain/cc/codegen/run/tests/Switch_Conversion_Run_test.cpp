// Switch selection and conversions run in the simulator on trees built by hand. Each switch form is run
// for every value from min - 2 to max + 2 and for 0x7FFFFF, 0x800000 and -1, and the case it lands on is
// read back; integer conversions at their limits are checked against a program built by gcc, fractional
// ones against the fraction arithmetic.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/sim/tests/ETpuArithFixture.h"
#include "toolchain/cc/codegen/Conversion_Code.h"
#include "toolchain/cc/codegen/Expression_Code.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/Shift_Code.h"
#include "toolchain/cc/codegen/Switch_Code.h"
#include "toolchain/cc/codegen/run/tests/Register_Values.h"
#include "toolchain/cc/codegen/tests/Condition_Test_Support.h"

namespace {

using namespace etpu_sim_test;
using namespace codegen;
using namespace codegen_test;
using G = IntermediateNodeCodeGenAction;

constexpr uint32_t kSwitchCodeAddress = 0x100;
// What the result register holds when no case set it: the switch was left by its break label.
constexpr uint32_t kLeft = 0xBBBBBB;
// Larger than the highest case index, which is 140 in the longest form, and different from kLeft,
// so a read mark tells a case, the default and an unmatched exit apart.
constexpr int32_t kDefaultMark = 0xDEF;
// The forms hold their switch value in a or c, so loading a mark here cannot overwrite the value
// being switched on.
constexpr int32_t kResult = reg::ERTB;

std::vector<uint32_t> LinkedAt(const std::vector<Listing_Item>& items) {
    return codegen_test::LinkedWords(items, kSwitchCodeAddress);
}

// The switch expression: a value in a register, a variable, or a register variable.
class Switch_Leaf : public Node_Code {
public:
    // Emits no code: it pushes an operand saying that the value already sits in reg, where
    // RunSwitch puts it before the run. The result false keeps the visitor from the node's
    // children.
    bool Generate(G& g, IntermediateNode* node) override {
        CodeGenOperand& o = g.Push(node);
        o.reg = reg;
        o.rawType = raw;
        if (registerVariable) {
            o.isRegisterVariable = 1;
            o.memoryClass = 6;
        } else {
            o.inRegister = 1;
        }
        // A bare register value has no symbol. Both kinds of variable carry one, and that is how
        // the switch code can tell them from a temporary.
        if (variable || registerVariable)
            o.symbol = &symbol;
        if (stateSwitch)
            o.type = &phase;
        // Marks the register as in use, so that the allocator does not lend it out as scratch
        // while the switch still needs the value.
        g.Registers().Claim(reg);
        return false;
    }
    bool Complete(G&, IntermediateNode*) override { return true; }
    int32_t reg = reg::A;
    int32_t raw = RT_S24;
    bool variable = false;
    bool registerVariable = false;
    bool stateSwitch = false;
    Symbol symbol{"x", 0};
    // The state switch's enumeration, which names its table's order.
    SymbolType phase{KIND_ENUM};
    // Linked into a list through m_nextMember by GenerateSwitch. They are members of the leaf so
    // that the list lives as long as phase, which points to its head.
    SymbolType states[4];
};

// A case's body: its mark into the result register, then out of the switch.
class Mark_Code : public Node_Code {
public:
    // The node's value is the mark: the index of the case in the form's values, or kDefaultMark.
    // The jump after the load keeps one case from running into the next, which would overwrite the
    // mark with a later one.
    bool Generate(G& g, IntermediateNode* node) override {
        g.Access().LoadConstant(g, node, kResult, node->value, 0, nullptr, false);
        g.EmitJump(done.c_str(), node);
        return false;
    }
    bool Complete(G&, IntermediateNode*) override { return true; }
    // Set in GenerateSwitch's setup step, before any body is visited, and defined as a label once
    // the whole tree has been generated.
    std::string done;
};

// Visits its children and nothing else.
class Children_Code : public Node_Code {
public:
    bool Generate(G&, IntermediateNode*) override { return true; }
    bool Complete(G&, IntermediateNode*) override { return true; }
};

// One row of the switch test: where the value lives, the case values, and whether a dispatch table
// is expected.
struct Switch_Form {
    const char* name;
    int32_t kind;
    int32_t raw;
    bool variable;
    bool registerVariable;
    int32_t reg;
    // The position of a value is its mark, so the order matters but need not be ascending: in {1,
    // 300, -7} the case -7 leaves 2.
    std::vector<int32_t> values;
    bool hasDefault;
    // What the form must be.
    bool dispatch;
};

class Switch_Conversion_Run : public ETpuArith, public Condition_Trees {
protected:
    // The build must load before Engine() is taken. If it does not, the assertion ends the set-up
    // with the screen text and target stays unset.
    void SetUp() override {
        ETpuSim::SetUp();
        ASSERT_EQ(Build(std::string(VREX_SIM_TEST_DATA_DIR) + "/ETpu1.VrexBuild"), 0) << screen;
        target = &Engine();
    }

    // The switch generated once; its words.
    std::vector<uint32_t> GenerateSwitch(const Switch_Form& form) {
        // The leaf is shared by the forms of a test, so each of these fields is written anew. A
        // flag left from the form before would change the operand.
        leaf.reg = form.reg;
        leaf.raw = form.raw;
        leaf.variable = form.variable;
        leaf.registerVariable = form.registerVariable;
        leaf.stateSwitch = form.kind == IN_STATE_SWITCH_STATEMENT;
        leaf.phase.m_name = "Phase";
        leaf.phase.m_isStateSwitch = 1;
        // Four states, one a case.
        for (size_t i = 0; i + 1 < std::size(leaf.states); ++i)
            leaf.states[i].m_nextMember = &leaf.states[i + 1];
        // Phase leads to states 0, 1, 2 and 3 in that order. Repeating this for another form sets
        // the same links again.
        leaf.phase.m_nextMember = &leaf.states[0];
        // The body is a flat list in which a label is followed by its mark: case values[0], mark
        // 0, case values[1], mark 1, and so on, with the default last if there is one.
        std::vector<IntermediateNode*> body;
        for (size_t k = 0; k < form.values.size(); ++k) {
            body.push_back(Node(IN_CASE_STATEMENT, 0, {Node(IN_CONST, form.values[k])}));
            body.push_back(Node(IN_SYMBOL_WITH_OFFSET, static_cast<int32_t>(k)));
        }
        if (form.hasDefault) {
            body.push_back(Node(IN_DEFAULT_STATEMENT));
            body.push_back(Node(IN_SYMBOL_WITH_OFFSET, kDefaultMark));
        }
        // The root owns the tree until the words are linked. The else kind serves here as a plain
        // list node, because Children_Code is installed for it below.
        std::unique_ptr<IntermediateNode> root(
            Op(form.kind, RT_VOID, {Node(IN_SYMBOL, 0), Op(IN_ELSE_STATEMENT, RT_VOID, body)}));
        Generate(
            root.get(), "", "",
            [this](G& g) {
                // The switch, case and default kinds get the real code under test. The three kinds
                // around them get the small classes above, so nothing else adds code to the
                // listing.
                g.SetKindCode(IN_SYMBOL, &leaf);
                g.SetKindCode(IN_SYMBOL_WITH_OFFSET, &mark);
                g.SetKindCode(IN_ELSE_STATEMENT, &children);
                for (const int32_t kind : {IN_SWITCH_STATEMENT, IN_STATE_SWITCH_STATEMENT, IN_CASE_STATEMENT,
                                           IN_DEFAULT_STATEMENT})
                    g.SetKindCode(kind, SwitchKindCode(kind));
                // The mangled name must exist before the visit, since Mark_Code jumps to it from
                // the bodies. The second callback then puts the label behind the switch.
                g.MangleLocalLabel("DONE", mark.done, nullptr);
            },
            [this](G& g) { g.DefineLabel(mark.done.c_str()); });
        EXPECT_EQ(console, "");
        return LinkedAt(listing);
    }

    // The mark the switch leaves for the register value x.
    uint32_t RunSwitch(const std::vector<uint32_t>& words, const Switch_Form& form, uint32_t x) {
        ETpuRegisterImage& regs = t().Regs();
        // The filler makes a wrong register read visible. It must come before the switch value is
        // stored, or it would overwrite it.
        regs.a = regs.diob = regs.cReg = regs.d = regs.p = regs.sr = regs.ertA = 0x5A5A5A;
        // If no body runs, this value survives to the end and shows that the switch was left
        // without a case.
        regs.ertB = kLeft;
        switch (form.reg) {
        case reg::A:
            regs.a = x;
            break;
        case reg::C:
            regs.cReg = x;
            break;
        // A form in some other register would run on filler and give a misleading mark, so it is
        // reported here.
        default:
            ADD_FAILURE() << "no register " << form.reg;
        }
        t().Engine().raceLength = 0;
        EXPECT_EQ(Run(words, 3), "");
        return RegisterValue(regs, kResult) & 0xFFFFFFu;
    }

    // The generator gets the addresses of these three objects, so they live in the fixture and not
    // in GenerateSwitch.
    Switch_Leaf leaf;
    Mark_Code mark;
    Children_Code children;
};

// Generates a form once, then runs the same words for many values. The expected mark comes from a
// plain search through the form's values, independent of how the generated code selects.
TEST_F(Switch_Conversion_Run, EachSwitchFormLandsOnTheCaseOfItsValue) {
    // Both ends are included: range(0, 9) has ten values and range(-5, 4) runs through zero.
    auto range = [](int32_t from, int32_t to) {
        std::vector<int32_t> v;
        for (int32_t i = from; i <= to; ++i)
            v.push_back(i);
        return v;
    };
    // 4 is missing between 3 and 5, so the hole in the table must lead out of the switch and leave
    // kLeft, as this form has no default.
    std::vector<int32_t> gap{2, 3, 5, 6, 7, 8, 9, 10};
    // clang-format off
    const Switch_Form forms[] = {
        {"compare chain", IN_SWITCH_STATEMENT, RT_S24, false, false, reg::A, {0, 1, 2, 3}, true, false},
        {"compare chain of bytes", IN_SWITCH_STATEMENT, RT_U8, true, false, reg::A, {1, 2, 3}, false, false},
        {"compare chain, far apart", IN_SWITCH_STATEMENT, RT_S24, false, false, reg::C, {1, 300, -7}, true, false},
        {"table from 0", IN_SWITCH_STATEMENT, RT_S24, false, false, reg::A, range(0, 9), true, true},
        {"table from 5, a register variable", IN_SWITCH_STATEMENT, RT_S24, false, true, reg::C, range(5, 14), true,
         true},
        {"table from -5", IN_SWITCH_STATEMENT, RT_S24, false, false, reg::A, range(-5, 4), false, true},
        {"table with a gap", IN_SWITCH_STATEMENT, RT_S24, false, false, reg::A, gap, false, true},
        {"byte table from 0", IN_SWITCH_STATEMENT, RT_U8, true, false, reg::A, range(0, 9), true, true},
        {"byte table from 3", IN_SWITCH_STATEMENT, RT_U8, true, false, reg::A, range(3, 12), true, true},
        {"byte table from 240", IN_SWITCH_STATEMENT, RT_U8, true, false, reg::A, range(240, 254), false, true},
        // Indexes of 128 and more: the range check by the carry, not by the sign.
        {"byte table from 10 to 150", IN_SWITCH_STATEMENT, RT_U8, true, false, reg::A, range(10, 150), true, true},
        {"state switch", IN_STATE_SWITCH_STATEMENT, RT_U8, true, false, reg::A, range(0, 3), false, true},
    };
    // clang-format on
    for (const Switch_Form& form : forms) {
        SCOPED_TRACE(form.name);
        // Both are kept by the fixture between forms. Old console text would fail the check for an
        // empty console in GenerateSwitch.
        leaves.clear();
        console.clear();
        const std::vector<uint32_t> words = GenerateSwitch(form);
        // A compare chain and a table can land on the same cases, so the runs alone would not show
        // which was chosen. The listing does.
        EXPECT_EQ(text.find(".dtstart") != std::string::npos, form.dispatch) << text;
        // The values need not be sorted, so both ends are searched for: {1, 300, -7} gives -7 and
        // 300.
        int32_t low = form.values[0], high = form.values[0];
        for (const int32_t v : form.values) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
        const bool byte = form.raw == RT_U8;
        std::vector<int32_t> xs;
        // A state switch dispatches its states alone: it has no range check.
        if (form.kind == IN_STATE_SWITCH_STATEMENT) {
            xs = form.values;
        } else {
            // Two values beyond each end test the range check from both sides: cases 5 to 14 are
            // run from 3 to 16.
            xs = range(low - 2, high + 2);
            // The largest and smallest signed 24-bit values and -1. Masked to 24 bits, -0x800000
            // is run as 0x800000 and -1 as 0xFFFFFF.
            for (const int32_t v : {0x7FFFFF, -0x800000, -1})
                xs.push_back(v);
        }
        for (const int32_t x : xs) {
            // A byte variable is loaded clean: its value is its low 8 bits.
            const int32_t value = byte ? (x & 0xFF) : x;
            // The search uses the reduced value. In the byte table from 240 to 254, x = 256
            // becomes 0, matches nothing and must leave kLeft.
            uint32_t expected = form.hasDefault ? kDefaultMark : kLeft;
            for (size_t k = 0; k < form.values.size(); ++k)
                if (form.values[k] == value) {
                    expected = static_cast<uint32_t>(k);
                    break;
                }
            // The register takes the value's 24-bit pattern, so -7 is stored as 0xFFFFF9.
            const uint32_t got = RunSwitch(words, form, static_cast<uint32_t>(value) & 0xFFFFFFu);
            EXPECT_EQ(got, expected) << "x = " << value << "\n" << text;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------

struct Conversion_Case {
    // The source and target are raw type codes, from which Bits and SignedRaw derive the width and
    // sign.
    int32_t source;
    int32_t target;
    uint32_t value;         // the source's bits
    std::string expression; // in C, for gcc; empty for a fraction
};

// Width in bits of a raw type. Whatever is not listed counts as 24, which covers the 24-bit
// integers and fractions. A truth value has width 1, so its result is compared in bit 0.
int32_t Bits(int32_t raw) {
    switch (raw) {
    case RT_BOOL:
        return 1;
    case RT_U8:
    case RT_S8:
    case RT_UFRACT8:
    case RT_SFRACT8:
        return 8;
    case RT_U16:
    case RT_S16:
    case RT_UFRACT16:
    case RT_SFRACT16:
        return 16;
    case RT_U32:
    case RT_S32:
        return 32;
    default:
        return 24;
    }
}

bool SignedRaw(int32_t raw) {
    return raw == RT_S8 || raw == RT_S16 || raw == RT_S24 || raw == RT_S32 || raw == RT_SFRACT8 ||
           raw == RT_SFRACT16 || raw == RT_SFRACT24;
}

// Shifting a 32-bit one by 32 is undefined, so full width is a case of its own. Mask(8) is 0xFF
// and Mask(1) is 1.
uint32_t Mask(int32_t bits) {
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

// The two 24-bit names are typedefs that FromGcc writes at the head of its program. The cast to
// _Bool turns any nonzero value into 1, not into its low bit.
const char* CType(int32_t raw) {
    switch (raw) {
    case RT_U8:
        return "unsigned char";
    case RT_S8:
        return "signed char";
    case RT_U16:
        return "unsigned short";
    case RT_S16:
        return "short";
    case RT_U24:
        return "U24";
    case RT_S24:
        return "S24";
    case RT_U32:
        return "unsigned";
    case RT_S32:
        return "int";
    default:
        return "_Bool";
    }
}

class Conversion_Run : public Switch_Conversion_Run {
protected:
    // The results gcc gives, masked to the target's width, one line each.
    std::vector<uint32_t> FromGcc(const std::vector<Conversion_Case>& cases) {
        std::vector<uint32_t> out;
#ifndef VREX_GCC
        ADD_FAILURE() << "no gcc";
        return out;
#else
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("vrex_conversion_run_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        const std::string source = (dir / "conversions.c").string();
        const std::string exe = (dir / "conversions").string();
        {
            // The stream lives in its own block, so it is flushed and closed before gcc reads the
            // source.
            std::ofstream c(source);
            // 24-bit values as the wrapping of the engine: the sign of bit 23, or its low bits.
            c << "#include <stdio.h>\n"
                 "typedef int S24; typedef unsigned U24;\n"
                 "#define TO_S24(x) ((int)((unsigned)(x) << 8) >> 8)\n"
                 "#define TO_U24(x) ((unsigned)(x) & 0xFFFFFFu)\n"
                 "int main(void) {\n";
            // One line is printed per case in the order of cases, so result i belongs to case i. A
            // 16-bit target is masked with 65535.
            for (const Conversion_Case& k : cases)
                c << "    printf(\"%u\\n\", (unsigned)(" << k.expression << ") & " << Mask(Bits(k.target))
                  << "u);\n";
            c << "    return 0;\n}\n";
        }
        // With -fwrapv signed overflow wraps instead of being undefined, and -w silences warnings.
        // The quotes allow for spaces in the paths.
        const std::string build =
            std::string("\"") + VREX_GCC + "\" -fwrapv -w -o \"" + exe + "\" \"" + source + "\" 2>&1";
        EXPECT_EQ(std::system(build.c_str()), 0) << build;
        FILE* pipe = popen(("\"" + exe + "\"").c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        if (pipe) {
            unsigned value = 0;
            // Stops at the end of the output or at the first text that is no number. A failed
            // build thus gives too few results, which the caller finds by comparing the sizes.
            while (std::fscanf(pipe, "%u", &value) == 1)
                out.push_back(value);
            pclose(pipe);
        }
        std::filesystem::remove_all(dir);
        return out;
#endif
    }

    // The conversion of a value in a, run; the result's bits at the target's width.
    uint32_t RunConversion(const Conversion_Case& k, uint32_t registerBits) {
        leaves.clear();
        console.clear();
        // Only the conversion below the sequence point is generated, so its operand is still on
        // top of the stack when the second callback reads it.
        std::unique_ptr<IntermediateNode> root(
            Op(IN_SEQUENCE_POINT, RT_S24,
               {Op(IN_TYPE_CONVERSION, k.target, {Use(InRegister(reg::A, k.source))})}));
        // Stays -1 if the callback never finds a register, and is tested before it is used as a
        // register id.
        int32_t result = -1;
        Generate(
            root->FirstChild(), "", "",
            [this](G& g) { g.SetKindCode(IN_TYPE_CONVERSION, expressions.CodeFor(IN_TYPE_CONVERSION)); },
            [&](G& g) {
                // A truth value is read as its 0 or 1.
                ReadValue(g, g.Top(), nullptr);
                result = g.Top().reg;
            });
        EXPECT_EQ(console, "") << k.source << " " << k.target;
        EXPECT_GE(result, 0);
        ETpuRegisterImage& regs = t().Regs();
        regs.a = regs.diob = regs.cReg = regs.d = regs.sr = 0x5A5A5A;
        // p is read at its full 32 bits, so its filler covers the upper byte as well.
        regs.p = 0xA5A5A5A5u;
        // Set after the filler, which also wrote a. The bits may include garbage above the
        // source's width, which the conversion has to deal with.
        regs.a = registerBits;
        t().Engine().raceLength = 0;
        EXPECT_EQ(Run(LinkedAt(listing), 3), "");
        // Bits above the target's width are not part of the result and are masked off. Without a
        // result register a fixed value is returned instead of reading register -1.
        return result >= 0 ? RegisterValue(regs, result) & Mask(Bits(k.target)) : 0xDEAD;
    }

    // The order of these members matters: each later one is built from references to earlier ones,
    // and members are constructed in the order of their declaration.
    Shift_Code shifts;
    Conversion_Code conversions{shifts};
    Shift_Expression_Services shiftServices{shifts};
    Conversion_Expression_Services services{conversions, shiftServices};
    Expression_Code expressions{services};
};

TEST_F(Conversion_Run, IntegerConversionsGiveWhatCGives) {
    struct Pair {
        int32_t source, target;
    };
    const Pair pairs[] = {{RT_S8, RT_S16},   {RT_S8, RT_U16},  {RT_U8, RT_U16},  {RT_U8, RT_S16},
                          {RT_S8, RT_S24},   {RT_S8, RT_U24},  {RT_U8, RT_U24},  {RT_U8, RT_S24},
                          {RT_S16, RT_S24},  {RT_S16, RT_U24}, {RT_U16, RT_S24}, {RT_U16, RT_U24},
                          {RT_S24, RT_S8},   {RT_S24, RT_U8},  {RT_S24, RT_S16}, {RT_U24, RT_U16},
                          {RT_S24, RT_S32},  {RT_U24, RT_U32}, {RT_S24, RT_U32}, {RT_U24, RT_S32},
                          {RT_S24, RT_BOOL}, {RT_U8, RT_BOOL}, {RT_S16, RT_BOOL}};
    // The values lie around the sign bit and the top of 8, 16 and 24 bits, where extending and
    // cutting off differ.
    const uint32_t values[] = {0,      1,      0x7F,   0x80,     0xFF,     0x100,
                               0x7FFF, 0x8000, 0xFFFF, 0x7FFFFF, 0x800000, 0xFFFFFF};
    std::vector<Conversion_Case> cases;
    for (const Pair& p : pairs)
        for (const uint32_t v : values) {
            // A value wider than the source is cut to it: 0x100 becomes 0 for a byte. The repeated
            // cases this gives do no harm.
            const uint32_t bits = v & Mask(Bits(p.source));
            // The source value as C has it: its bits at its width, signed or not.
            std::string value;
            if (Bits(p.source) == 24)
                value =
                    std::string(SignedRaw(p.source) ? "TO_S24(" : "TO_U24(") + std::to_string(bits) + "u)";
            else
                value = std::string("(") + CType(p.source) + ")" + std::to_string(bits) + "u";
            // For S8 to S16 and 0x80 this is (short)(signed char)128u, which is -128 and prints as
            // 65408, or 0xFF80, under the 16-bit mask.
            std::string expression = std::string("(") + CType(p.target) + ")" + value;
            // A cast to the typedef would keep all 32 bits of an int, so a 24-bit target uses the
            // macro, which wraps at bit 23 or masks.
            if (Bits(p.target) == 24)
                expression = std::string(SignedRaw(p.target) ? "TO_S24(" : "TO_U24(") + value + ")";
            cases.push_back({p.source, p.target, bits, expression});
        }
    const std::vector<uint32_t> expected = FromGcc(cases);
    // The loop below indexes expected by case, so a missing result has to end the test here.
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Conversion_Case& k = cases[i];
        // A value that is no variable may hold anything above its width.
        const uint32_t garbage = Bits(k.source) < 24 ? (0x5A5A5Au & ~Mask(Bits(k.source))) : 0;
        // For an S8 source with 0x80 the register holds 0x5A5A80: the conversion must extend from
        // bit 7 and ignore what lies above. A 24-bit source leaves no room for garbage.
        EXPECT_EQ(RunConversion(k, k.value | garbage), expected[i]) << k.expression << "\n" << text;
    }
}

TEST_F(Conversion_Run, FractionConversionsKeepTheFractionsValue) {
    const int32_t fracts[] = {RT_UFRACT8, RT_SFRACT8, RT_UFRACT16, RT_SFRACT16, RT_UFRACT24, RT_SFRACT24};
    for (const int32_t source : fracts)
        for (const int32_t target : fracts) {
            if (source == target)
                continue;
            const int32_t width = Bits(source);
            // The highest bit of the source: its sign if it is signed, otherwise its largest
            // fraction bit. The values below are chosen around it.
            const uint32_t top = 1u << (width - 1);
            for (const uint32_t bits :
                 {0u, 1u, top - 1, top, top | 1u, Mask(width), Mask(width) - 1, top >> 1}) {
                // value = raw / 2^fb(source); the target's raw = floor(value * 2^fb(target)), wrapped to its
                // width.
                const int64_t raw = SignedRaw(source) && (bits & top)
                                        ? static_cast<int64_t>(bits) - (int64_t{1} << width)
                                        : bits;
                const int32_t shift = FractionBits(target) - FractionBits(source);
                // The right shift rounds down, also below zero: raw -1 shifted by 8 stays -1,
                // where a division would give 0. The 64-bit type leaves room for scaling up.
                const int64_t scaled = shift >= 0 ? raw * (int64_t{1} << shift) : raw >> -shift;
                // The conversion to unsigned keeps the two's complement pattern, so -1 is expected
                // as 0xFF in an 8-bit target.
                const uint32_t expected = static_cast<uint32_t>(scaled) & Mask(Bits(target));
                const Conversion_Case k{source, target, bits, ""};
                EXPECT_EQ(RunConversion(k, bits), expected)
                    << "from " << source << " to " << target << " bits 0x" << std::hex << bits << "\n"
                    << text;
            }
        }
}

} // namespace
