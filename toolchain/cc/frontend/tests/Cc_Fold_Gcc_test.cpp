// Constant folding against GCC: a generated table of integer constant expressions over every unary
// and binary operator, with negative operands, nesting, every shift count from 0 to 31 and
// enumerators built on earlier ones. ZELT_cc folds them as enumerators (their values read back from
// the ".val" of its object's records); a program built by "gcc -fwrapv" prints the same expressions
// computed in C's 32-bit int. What C leaves undefined is checked on its own, against fixed values.
//
// The generator leaves out what the dialect defines apart from C on purpose: a value converted to a
// narrower integer width (the 24-bit operands of shifts, and the balancing of constants whose value
// outgrew 24 bits), and operations C leaves undefined. A narrower value that outgrew its width takes
// the width its literal would have.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

// Widths of the constants' raw types, as the dialect types them by value.
int32_t WidthOf(int64_t v) {
    if (v >= -128 && v <= 255)
        return 8;
    if (v >= -32768 && v <= 65535)
        return 16;
    if (v >= -8388608 && v <= 16777215)
        return 24;
    return 32;
}

bool FitsSigned(int32_t v, int32_t width) {
    if (width >= 32)
        return true;
    const int32_t high = (1 << (width - 1)) - 1;
    return v >= -high - 1 && v <= high;
}

int32_t Wrap(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

struct Expr {
    std::string text;
    int32_t value = 0;
    int32_t width = 8;
};

// Deterministic on every library: the generator's own xorshift.
class Generator {
public:
    explicit Generator(uint32_t seed) : m_state(seed) {}

    uint32_t Next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    int32_t Pick(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint32_t>(n)); }

    // Names and values of the enumerators made so far.
    std::vector<std::pair<std::string, int32_t>> earlier;

    Expr Leaf() {
        static const int32_t kLiterals[] = {
            0,       1,       2,       3,        5,        7,         13,        100,   127,
            128,     200,     255,     256,      1000,     32767,     40000,     65535, 65536,
            1000000, 8388607, 8388608, 16777215, 16777216, 100000000, 2147483647};
        const int32_t choice = Pick(10);
        if (choice == 0 && !earlier.empty()) {
            const auto& [name, value] = earlier[size_t(Pick(int32_t(earlier.size())))];
            return {name, value, WidthOf(value)};
        }
        if (choice == 1) {
            const char* chars[] = {"'a'", "'Z'", "'0'", "'\\n'"};
            const int32_t values[] = {'a', 'Z', '0', '\n'};
            const int32_t i = Pick(4);
            return {chars[i], values[i], 8};
        }
        const int32_t v = kLiterals[Pick(int32_t(sizeof kLiterals / sizeof kLiterals[0]))];
        return {std::to_string(v), v, WidthOf(v)};
    }

    // An expression of at most depth levels; false when the attempt met what the table leaves out.
    bool Make(int32_t depth, Expr& out) {
        if (depth <= 0 || Pick(4) == 0) {
            out = Leaf();
            return true;
        }
        if (Pick(5) == 0) {
            Expr operand;
            if (!Make(depth - 1, operand))
                return false;
            return Unary(kUnary[Pick(4)], operand, out);
        }
        const char* op = kBinary[Pick(int32_t(sizeof kBinary / sizeof kBinary[0]))];
        Expr left;
        Expr right;
        if (!Make(depth - 1, left))
            return false;
        if (IsShift(op)) {
            // Every count from 0 to 31 turns up, also as a masked expression.
            if (Pick(3) == 0 && Make(depth - 1, right)) {
                right = {"((" + right.text + ") & 31)", right.value & 31, 8};
            } else {
                const int32_t count = Pick(32);
                right = {std::to_string(count), count, 8};
            }
        } else if (!Make(depth - 1, right)) {
            return false;
        }
        return Binary(op, left, right, out);
    }

    static bool Unary(const char* op, const Expr& a, Expr& out) {
        const std::string o(op);
        out.text = o + "(" + a.text + ")";
        out.width = a.width;
        if (o == "-")
            out.value = Wrap(-int64_t(a.value));
        else if (o == "~")
            out.value = ~a.value;
        else if (o == "!")
            out.value = a.value == 0, out.width = 24;
        else
            out.value = a.value;
        return true;
    }

    // C's value of the operation in wrapping 32-bit int; false for what the table leaves out.
    static bool Binary(const char* op, const Expr& l, const Expr& r, Expr& out) {
        const std::string o(op);
        out.text = "(" + l.text + ") " + o + " (" + r.text + ")";
        const int64_t a = l.value;
        const int64_t b = r.value;
        if (o == "&&" || o == "||") {
            out.value = o == "&&" ? (a != 0 && b != 0) : (a != 0 || b != 0);
            out.width = l.width;
            return true;
        }
        if (IsShift(op)) {
            // The dialect shifts a 24-bit left operand.
            if (l.width > 24 && !FitsSigned(l.value, 24))
                return false;
            out.value = o == "<<" ? Wrap(int64_t(uint64_t(uint32_t(l.value)) << b)) : int32_t(l.value >> b);
            out.width = 24;
            return true;
        }
        // Both operands balanced to the wider width; a narrower one must keep its value there.
        const int32_t width = l.width > r.width ? l.width : r.width;
        if ((l.width < width && !FitsSigned(l.value, width)) ||
            (r.width < width && !FitsSigned(r.value, width)))
            return false;
        out.width = width;
        if (o == "+")
            out.value = Wrap(a + b);
        else if (o == "-")
            out.value = Wrap(a - b);
        else if (o == "*")
            out.value = Wrap(a * b);
        else if (o == "/" || o == "%") {
            if (b == 0 || (a == INT32_MIN && b == -1))
                return false;
            out.value = int32_t(o == "/" ? a / b : a % b);
        } else if (o == "&")
            out.value = int32_t(a & b);
        else if (o == "^")
            out.value = int32_t(a ^ b);
        else if (o == "|")
            out.value = int32_t(a | b);
        else if (o == "==")
            out.value = a == b;
        else if (o == "!=")
            out.value = a != b;
        else if (o == "<")
            out.value = a < b;
        else if (o == "<=")
            out.value = a <= b;
        else if (o == ">")
            out.value = a > b;
        else
            out.value = a >= b;
        if (out.width < 24 && WidthOf(out.value) > out.width)
            out.width = WidthOf(out.value);
        return true;
    }

    static bool IsShift(const char* op) {
        return (op[0] == '<' && op[1] == '<') || (op[0] == '>' && op[1] == '>');
    }

    static constexpr const char* kUnary[] = {"-", "~", "!", "+"};
    static constexpr const char* kBinary[] = {"+",  "-",  "*",  "/",  "%",  "&", "^",  "|", "<<",
                                              ">>", "&&", "||", "==", "!=", "<", "<=", ">", ">="};

private:
    uint32_t m_state;
};

struct Table_Row {
    std::string name;
    std::string text;
};

// Systematic rows first (each operator over operand pairs with negatives, each shift count), then
// generated nested ones, some of them on earlier enumerators.
std::vector<Table_Row> MakeTable() {
    std::vector<Table_Row> rows;
    Generator g(0x5eed1234u);
    const auto add = [&](const Expr& e) {
        const std::string name = "E" + std::to_string(rows.size());
        rows.push_back({name, e.text});
        g.earlier.emplace_back(name, e.value);
    };
    const int32_t operands[] = {0,   1,     7,      -7,      3,        -3,       100,       -128,
                                255, 40000, -40000, 8388607, -8388608, 16777216, 2147483647};
    for (const char* op : Generator::kBinary) {
        if (Generator::IsShift(op))
            continue;
        for (int32_t a : operands)
            for (int32_t b : operands) {
                const auto lit = [](int32_t v) {
                    return Expr{v < 0 ? "-" + std::to_string(-int64_t(v)) : std::to_string(v), v, WidthOf(v)};
                };
                Expr e;
                if (Generator::Binary(op, lit(a), lit(b), e))
                    add(e);
            }
    }
    for (const char* op : {"<<", ">>"})
        for (int32_t left : {1, -1, 5, -5, 12345, -8388608, 8388607})
            for (int32_t count = 0; count < 32; ++count) {
                Expr e;
                const Expr l{left < 0 ? "-" + std::to_string(-left) : std::to_string(left), left,
                             WidthOf(left)};
                if (Generator::Binary(op, l, Expr{std::to_string(count), count, 8}, e))
                    add(e);
            }
    for (const char* op : Generator::kUnary)
        for (int32_t a : operands) {
            Expr e;
            Generator::Unary(
                op, Expr{std::to_string(a < 0 ? -int64_t(a) : a), a < 0 ? -a : a, WidthOf(a < 0 ? -a : a)},
                e);
            add(e);
        }
    for (int32_t made = 0; made < 1500;) {
        Expr e;
        if (g.Make(4, e)) {
            add(e);
            ++made;
        }
    }
    return rows;
}

// The enumerators' values of the object's records.
class Enumerators : public Eao_Handler {
public:
    void OnDirective(const Eao_Directive& d) override {
        if (d.form == EAO_DEF)
            m_name = d.arguments[0].text;
        else if (d.form == EAO_VAL)
            m_value = d.arguments[0].number;
        else if (d.form == EAO_SCL && d.arguments[0].number == 16)
            values[m_name] = m_value;
    }
    void OnStop(int32_t line, const char* detail) override { stops.push_back(std::to_string(line) + detail); }
    std::map<std::string, int32_t> values;
    std::vector<std::string> stops;

private:
    std::string m_name;
    int32_t m_value = 0;
};

class Fold_Gcc : public Cc_Folder_Test {
protected:
    // The enumerators' values as ZELT_cc folds them.
    std::map<std::string, int32_t> Zelt(const std::vector<Table_Row>& rows, std::string& console) {
        std::string source = "enum folded {\n";
        for (size_t i = 0; i < rows.size(); ++i)
            source += "    " + rows[i].name + " = " + rows[i].text + (i + 1 < rows.size() ? ",\n" : "\n");
        source += "};\n";
        Write("fold.c", source);
        const Cc_Run run = Run({"-verb=9", "fold.c"});
        console = run.console;
        Enumerators e;
        EXPECT_EQ(Eao_Reader::ReadFile((m_dir + "fold.eao").c_str(), e), 0) << run.console;
        EXPECT_TRUE(e.stops.empty());
        return e.values;
    }
};

TEST_F(Fold_Gcc, GeneratedExpressionsFoldAsGccComputesThem) {
#ifndef VREX_GCC
    GTEST_SKIP() << "no gcc was found when the build was configured";
#else
    const std::vector<Table_Row> rows = MakeTable();
    std::string program = "#include <stdio.h>\nint main(void)\n{\n";
    for (const Table_Row& r : rows)
        program += "    int " + r.name + " = " + r.text + ";\n    printf(\"%d\\n\", " + r.name + ");\n";
    program += "    return 0;\n}\n";
    Write("fold_gcc.c", program);
    const std::string exe = m_dir + "fold_gcc";
    const std::string build =
        std::string("\"") + VREX_GCC + "\" -fwrapv -w -o \"" + exe + "\" \"" + m_dir + "fold_gcc.c\" 2>&1";
    ASSERT_EQ(std::system(build.c_str()), 0) << build;
    FILE* pipe = popen(("\"" + exe + "\"").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<int32_t> expected;
    for (long v; std::fscanf(pipe, "%ld", &v) == 1;)
        expected.push_back(static_cast<int32_t>(v));
    EXPECT_EQ(pclose(pipe), 0);
    ASSERT_EQ(expected.size(), rows.size());

    std::string console;
    const std::map<std::string, int32_t> folded = Zelt(rows, console);
    EXPECT_EQ(console.find("CC ERROR"), std::string::npos) << console.substr(0, 2000);
    int32_t mismatches = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto it = folded.find(rows[i].name);
        if (it == folded.end() || it->second != expected[i]) {
            if (++mismatches <= 20)
                ADD_FAILURE() << rows[i].name << " = " << rows[i].text << ": gcc " << expected[i]
                              << ", ZELT_cc "
                              << (it == folded.end() ? std::string("none") : std::to_string(it->second));
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << rows.size();
#endif
}

// Casts and ?: on constant conditions, over the generated expressions above. Each row has its text for
// ZELT_cc and for gcc, which differ only where the dialect has a 24-bit type: gcc wraps those over 24
// bits with a macro. What an unsigned cast gives is used only where the dialect keeps its value as C
// does: as the whole value, under another cast, or as both arms of a ?: of that one type.
namespace cast_rows {

struct Pair {
    std::string zelt;
    std::string gcc;
    int32_t value = 0;
    int32_t width = 8;
    bool isUnsigned = false;
};

struct Cast_Type {
    const char* zelt;
    const char* gcc; // a macro name for the 24-bit types
    int32_t width;
    bool isUnsigned;
};

constexpr Cast_Type kCasts[] = {
    {"signed char", "signed char", 8, false},
    {"unsigned char", "unsigned char", 8, true},
    {"short", "short", 16, false},
    {"unsigned short", "unsigned short", 16, true},
    {"int24", "S24_", 24, false},
    {"unsigned int24", "U24_", 24, true},
};

int32_t Wrapped(int32_t v, int32_t width, bool isUnsigned) {
    const uint32_t mask = (1u << width) - 1u;
    const uint32_t bits = static_cast<uint32_t>(v) & mask;
    if (isUnsigned || (bits & (1u << (width - 1))) == 0)
        return static_cast<int32_t>(bits);
    return static_cast<int32_t>(bits | ~mask);
}

Pair Cast(const Cast_Type& t, const Pair& a) {
    const bool macro = t.width == 24;
    Pair out;
    out.zelt = "(" + std::string(t.zelt) + ")(" + a.zelt + ")";
    out.gcc =
        macro ? std::string(t.gcc) + "((" + a.gcc + "))" : "(" + std::string(t.gcc) + ")(" + a.gcc + ")";
    out.value = Wrapped(a.value, t.width, t.isUnsigned);
    out.width = t.width;
    out.isUnsigned = t.isUnsigned;
    return out;
}

// c ? a : b; false where the arms' balancing would change a value.
bool Choose(const Pair& c, const Pair& a, const Pair& b, Pair& out) {
    if (a.isUnsigned || b.isUnsigned) {
        if (a.isUnsigned != b.isUnsigned || a.width != b.width)
            return false;
    } else {
        const int32_t width = a.width > b.width ? a.width : b.width;
        if ((a.width < width && !FitsSigned(a.value, width)) ||
            (b.width < width && !FitsSigned(b.value, width)))
            return false;
    }
    out.zelt = "(" + c.zelt + ") ? (" + a.zelt + ") : (" + b.zelt + ")";
    out.gcc = "(" + c.gcc + ") ? (" + a.gcc + ") : (" + b.gcc + ")";
    out.value = c.value != 0 ? a.value : b.value;
    out.width = a.width > b.width ? a.width : b.width;
    out.isUnsigned = a.isUnsigned;
    return true;
}

Pair Plain(const Expr& e) {
    return {e.text, e.text, e.value, e.width, false};
}

Pair Literal(int32_t v) {
    const std::string text = v < 0 ? "-" + std::to_string(-int64_t(v)) : std::to_string(v);
    return {text, text, v, WidthOf(v < 0 ? -int64_t(v) : v), false};
}

// Casts and choices over generated expressions, and those combined again by the binary operators.
bool Make(Generator& g, int32_t depth, Pair& out) {
    const int32_t form = g.Pick(5);
    if (depth <= 0 || form == 0) {
        Expr e;
        if (!g.Make(2, e))
            return false;
        out = Plain(e);
        return true;
    }
    if (form == 1 || form == 2) {
        Pair a;
        if (!Make(g, depth - 1, a))
            return false;
        out = Cast(kCasts[g.Pick(6)], a);
        return true;
    }
    if (form == 3) {
        Pair c;
        Pair a;
        Pair b;
        if (!Make(g, depth - 1, c) || !Make(g, depth - 1, a) || !Make(g, depth - 1, b))
            return false;
        return Choose(c, a, b, out);
    }
    Pair l;
    Pair r;
    if (!Make(g, depth - 1, l) || l.isUnsigned)
        return false;
    const char* op =
        Generator::kBinary[g.Pick(int32_t(sizeof Generator::kBinary / sizeof Generator::kBinary[0]))];
    if (Generator::IsShift(op)) {
        const int32_t count = g.Pick(32);
        r = Literal(count);
    } else if (!Make(g, depth - 1, r) || r.isUnsigned) {
        return false;
    }
    Expr e;
    if (!Generator::Binary(op, Expr{l.zelt, l.value, l.width}, Expr{r.zelt, r.value, r.width}, e))
        return false;
    out = {e.text, "(" + l.gcc + ") " + op + " (" + r.gcc + ")", e.value, e.width, false};
    return true;
}

struct Row {
    std::string name;
    Pair pair;
};

std::vector<Row> MakeRows() {
    std::vector<Row> rows;
    const auto add = [&](const Pair& p) { rows.push_back({"C" + std::to_string(rows.size()), p}); };
    const int32_t operands[] = {0,      1,     -1,         127,       128,       200,      255,      256,
                                -128,   -129,  32767,      32768,     40000,     -40000,   65535,    65536,
                                -32769, 70000, 8388607,    8388608,   -8388608,  -8388609, 16777215, 16777216,
                                -2,     99999, 2147483647, 100000000, -100000000};
    for (const Cast_Type& t : kCasts)
        for (int32_t v : operands)
            add(Cast(t, Literal(v)));
    for (int32_t c : {0, 1, -1, 40000, 2147483647})
        for (int32_t a : {7, -7, 200, 40000, 8388607})
            for (int32_t b : {0, -128, 65535, 16777216}) {
                Pair p;
                if (Choose(Literal(c), Literal(a), Literal(b), p))
                    add(p);
            }
    Generator g(0xca57f00du);
    for (int32_t made = 0; made < 800;) {
        Pair p;
        if (Make(g, 3, p)) {
            add(p);
            ++made;
        }
    }
    return rows;
}

} // namespace cast_rows

TEST_F(Fold_Gcc, CastsAndConstantConditionsFoldAsGccComputesThem) {
#ifndef VREX_GCC
    GTEST_SKIP() << "no gcc was found when the build was configured";
#else
    const std::vector<cast_rows::Row> rows = cast_rows::MakeRows();
    std::string program = "#include <stdio.h>\n"
                          "#define S24_(v) ((int)((unsigned)(v) << 8) >> 8)\n"
                          "#define U24_(v) ((int)((unsigned)(v) & 0xFFFFFFu))\n"
                          "int main(void)\n{\n";
    std::vector<Table_Row> zelt;
    for (const cast_rows::Row& r : rows) {
        program += "    int " + r.name + " = " + r.pair.gcc + ";\n    printf(\"%d\\n\", " + r.name + ");\n";
        zelt.push_back({r.name, r.pair.zelt});
    }
    program += "    return 0;\n}\n";
    Write("casts_gcc.c", program);
    const std::string exe = m_dir + "casts_gcc";
    const std::string build =
        std::string("\"") + VREX_GCC + "\" -fwrapv -w -o \"" + exe + "\" \"" + m_dir + "casts_gcc.c\" 2>&1";
    ASSERT_EQ(std::system(build.c_str()), 0) << build;
    FILE* pipe = popen(("\"" + exe + "\"").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<int32_t> expected;
    for (long v; std::fscanf(pipe, "%ld", &v) == 1;)
        expected.push_back(static_cast<int32_t>(v));
    EXPECT_EQ(pclose(pipe), 0);
    ASSERT_EQ(expected.size(), rows.size());

    std::string console;
    const std::map<std::string, int32_t> folded = Zelt(zelt, console);
    EXPECT_EQ(console.find("CC ERROR"), std::string::npos) << console.substr(0, 2000);
    int32_t mismatches = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        // The generator's own value agrees with gcc's, so a fault of either shows.
        EXPECT_EQ(rows[i].pair.value, expected[i]) << rows[i].pair.gcc;
        const auto it = folded.find(rows[i].name);
        if (it == folded.end() || it->second != expected[i]) {
            if (++mismatches <= 20)
                ADD_FAILURE() << rows[i].name << " = " << rows[i].pair.zelt << ": gcc " << expected[i]
                              << ", ZELT_cc "
                              << (it == folded.end() ? std::string("none") : std::to_string(it->second));
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << rows.size();
#endif
}

TEST_F(Fold_Gcc, WhatCLeavesUndefinedFoldsToFixedValues) {
    const std::vector<Table_Row> rows = {
        {"DIV0", "7 / 0"},
        {"MOD0", "7 % 0"},
        {"NEGDIV0", "-7 / 0"},
        {"SHL33", "1 << 33"},
        {"SHR33", "256 >> 33"},
        {"SHLNEG", "1 << -1"},
        {"MINDIV", "0x80000000 / -1"},
        {"MINMOD", "0x80000000 % -1"},
        {"MINNEG", "-0x80000000"},
        {"MINTIMES", "0x80000000 * -1"},
        {"MAXPLUS", "2147483647 + 1"},
    };
    const std::map<std::string, int32_t> expected = {
        {"DIV0", 0},
        {"MOD0", 0},
        {"NEGDIV0", 0},
        {"SHL33", 2},
        {"SHR33", 128},
        {"SHLNEG", INT32_MIN},
        {"MINDIV", INT32_MIN},
        {"MINMOD", 0},
        {"MINNEG", INT32_MIN},
        {"MINTIMES", INT32_MIN},
        {"MAXPLUS", INT32_MIN},
    };
    std::string console;
    EXPECT_EQ(Zelt(rows, console), expected) << console;
}

} // namespace
