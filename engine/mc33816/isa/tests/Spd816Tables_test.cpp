/*
 * Exercises the instruction tables and the manager that checks them. The standard tables must pass
 * silently with fixed counts, while deliberately damaged copies must end the process with the
 * matching message, so those cases run as death tests in a child process. The remaining tests
 * query a manager for rows, fields, ranks, pins and conditions. The screen's error counters
 * outlive a single test, so they are compared with a value taken just before the call.
 */
#include "common/Screen.h"
#include "engine/mc33816/isa/Spd816Tables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The console sink prints to standard output; a death test needs the text on standard error.
void PrepareToDie() {
    dup2(2, 1);
    // A read from standard input now meets end of file at once instead of waiting for a key.
    if (std::freopen("/dev/null", "r", stdin) == nullptr) {
        std::perror("stdin");
    }
}

// Puts a backslash before each regex metacharacter so that message text matches literally: the
// parentheses of FindWaitRow() would otherwise form an empty group.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

std::string FatalPattern(const std::string& text) {
    return "Internal diagnostics has detected the following bug:.*" + Escaped(text);
}

// A private, changeable copy of every checked table.
struct TableCopy {
    std::vector<Spd816OpcodeCrack> crack{std::begin(g_spd816OpcodeCrackList),
                                         std::end(g_spd816OpcodeCrackList)};
    std::vector<Spd816BitPosition> bits{std::begin(g_spd816BitPostionTable),
                                        std::end(g_spd816BitPostionTable)};
    std::vector<int32_t> order{std::begin(g_spd816SubInstrOrderTable), std::end(g_spd816SubInstrOrderTable)};
    std::vector<Spd816PinToNode> pins{std::begin(g_spd816PinToNodeTable), std::end(g_spd816PinToNodeTable)};
    std::vector<Spd816Condition> conditions{std::begin(g_spd816ConditionTable),
                                            std::end(g_spd816ConditionTable)};
    int32_t conditionCount = conditionListSize;

    // The set holds spans into these vectors, not copies. The TableCopy must outlive a manager
    // built from it, and growing a vector after this call can leave the spans dangling.
    Spd816TableSet Set() const {
        return Spd816TableSet{crack, bits, order, pins, conditions, conditionCount};
    }
    // Returns the first row with that mnemonic by reference, so callers edit the copy in place; a
    // later push_back on crack can invalidate it. An unknown name fails the test but still yields
    // row 0, since a reference must refer to something.
    Spd816OpcodeCrack& Row(const char* mnemonic) {
        for (Spd816OpcodeCrack& row : crack) {
            if (std::string(row.mnemonic) == mnemonic) {
                return row;
            }
        }
        ADD_FAILURE() << mnemonic;
        return crack[0];
    }
};

// Runs the body and returns what it wrote to standard output. googletest allows one such capture
// at a time, so calls must not nest.
std::string Captured(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

TEST(Spd816Tables, TheStandardTablesPassTheSelfCheckWithTheirCounts) {
    const int32_t before = TheScreen().CountSum();
    const std::string out = Captured([] {
        const Spd816TableMgr again(Spd816TableSet::Standard());
        EXPECT_EQ(again.DecodedCount(), 61840);
        // 61840 of the 65536 possible words is 94.36 percent, held as the whole number 94.
        EXPECT_EQ(again.CoveragePercent(), 94);
        EXPECT_EQ(again.TallyCount(), 46);
    });
    EXPECT_EQ(TheScreen().CountSum(), before) << out;
    EXPECT_EQ(out, "");
    // The global manager was checked at start-up and answers the same.
    EXPECT_EQ(TheSpd816Tables().DecodedCount(), 61840);
    EXPECT_EQ(TheSpd816Tables().TallyCount(), 46);
}

struct Broken {
    const char* name;
    std::function<void(TableCopy&)> breakIt;
    const char* text;
};

// Each edit targets one rule. With mask 0xFFFE, rstsl (0x359D) has value bit 0 outside its mask,
// and rfs (0x359C) leaves bit 0 claimed by neither mask nor field. Mask 0xFFFC makes swap claim
// bit 2, which belongs to its register field. Zeroing fields[1] of cp ends its field list after
// the first operand, so the bits of the second go missing.
const Broken kBroken[] = {
    {"pin row out of order", [](TableCopy& t) { t.pins[4].pin = 5; },
     "Out of order entry, g_spd816PinToNodeTable"},
    {"pin row missing", [](TableCopy& t) { t.pins.pop_back(); },
     "Missing/extra entries in the g_spd816PinToNodeTable"},
    {"field row out of order", [](TableCopy& t) { t.bits[30].id = 31; },
     "Out of order entry, g_spd816BitPostionTable"},
    {"field row extra",
     [](TableCopy& t) {
         // Id 61 correctly continues 0 to 60, so the order holds and it is the row count that
         // fails.
         t.bits.push_back({61, 0, 0x1, 0});
     },
     "Missing/extra entries in the g_spd816BitPostionTable"},
    {"condition count", [](TableCopy& t) { t.conditionCount = 63; },
     "Missing/extra entries in the conditionListSize"},
    {"value bit outside the mask", [](TableCopy& t) { t.Row("rstsl").mask = 0xFFFE; },
     "A bit set in the VAL is not set in the MASK"},
    {"value bit below the mask", [](TableCopy& t) { t.Row("addi").value = 0x1801; },
     "A bit set in the VAL is not set in the MASK"},
    {"field meets the mask", [](TableCopy& t) { t.Row("swap").mask = 0xFFFC; }, "Overlapping mask bits"},
    {"two fields meet", [](TableCopy& t) { t.bits[5].bit = 2; }, "Overlapping mask bits"},
    {"shared flag cleared", [](TableCopy& t) { t.bits[1].sharesBits = 0; }, "Overlapping mask bits"},
    {"a bit nowhere", [](TableCopy& t) { t.Row("rfs").mask = 0xFFFE; }, "missing mask bits"},
    {"a field dropped", [](TableCopy& t) { t.Row("cp").fields[1] = 0; }, "missing mask bits"},
    {"breakpoint decoded",
     [](TableCopy& t) {
         // rfs has no operands, so a full mask leaves no bit unclaimed and the row stays well
         // formed. It then decodes exactly the breakpoint word 0x1400, which must belong to no
         // row.
         Spd816OpcodeCrack& row = t.Row("rfs");
         row.value = kSpd816BreakpointOpcode;
         row.mask = 0xFFFF;
     },
     "The MC33816 breakpoint is actually an opcode"},
    {"unloaded word decoded",
     [](TableCopy& t) {
         Spd816OpcodeCrack& row = t.Row("rfs");
         row.value = kSpd816UnloadedOpcode;
         row.mask = 0xFFFF;
     },
     "The MC33816 invalid opcode val is actually valid"},
};

TEST(Spd816TablesDeathTest, EachBrokenCopyIsFatal) {
    // The threadsafe style re-executes the test binary for the child instead of only forking, so
    // the child builds its own global manager first.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Broken& c : kBroken) {
        SCOPED_TRACE(c.name);
        TableCopy copy;
        c.breakIt(copy);
        EXPECT_EXIT(
            {
                PrepareToDie();
                const Spd816TableMgr tables(copy.Set());
            },
            testing::ExitedWithCode(1), FatalPattern(c.text));
    }
}

TEST(Spd816TablesDeathTest, TheOverlapNamesTheInstruction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TableCopy copy;
    copy.Row("swap").mask = 0xFFFC;
    // Here the pattern is used as a plain regex: swap must appear somewhere after the overlap
    // text, so the report has to name the row.
    EXPECT_EXIT(
        {
            PrepareToDie();
            const Spd816TableMgr tables(copy.Set());
        },
        testing::ExitedWithCode(1), "Overlapping mask bits.*swap");
}

TEST(Spd816Tables, ADuplicatePairIsReportedAndTheFirstRowKeepsTheOpcode) {
    // rfs and rstsl decode one word each; a copy of rfs's row after its own makes every rfs word twice.
    TableCopy copy;
    Spd816OpcodeCrack twin = copy.Row("rfs");
    twin.mnemonic = "twin";
    copy.crack.push_back(twin);
    const int32_t before = TheScreen().m_internalErrors;
    int32_t decoded = 0;
    const std::string out = Captured([&] {
        const Spd816TableMgr tables(copy.Set());
        decoded = tables.DecodedCount();
        EXPECT_STREQ(tables.FindCrackRow(0x359C)->mnemonic, "rfs");
    });
    // One report, because rfs decodes a single word and the two rows collide just there.
    EXPECT_EQ(TheScreen().m_internalErrors, before + 1);
    EXPECT_NE(out.find("Duplicate masks/value pair in g_spd816OpcodeCrackList\nopcode 359C resolved by both "
                       "rfs and twin"),
              std::string::npos)
        << out;
    // A word resolved by two rows is counted once, so the total matches the undamaged tables.
    EXPECT_EQ(decoded, 61840);
}

struct Decoded {
    uint16_t opcode;
    const char* mnemonic; // null: no row
};

TEST(Spd816Tables, OpcodesFindTheirRows) {
    const Decoded cases[] = {
        {0x0000, "jocr"}, {0xFFFF, "cwer"},  {0x1400, nullptr}, {0x1401, nullptr}, {0x2800, "add"},
        {0x2EC8, "and"},  {0x2ECF, "and"},   {0x359C, "rfs"},   {0x359D, "rstsl"}, {0x3563, "swap"},
        {0x2F00, "jmpr"}, {0x8000, "ldjr1"}, {0x4000, "ldcd"},  {0x3500, "wait"},  {0x1000, "cwef"},
    };
    // 0x2EC8 and 0x2ECF both reach the and row: they differ only in the low three bits, which hold
    // the register.
    for (const Decoded& c : cases) {
        const Spd816OpcodeCrack* row = TheSpd816Tables().FindCrackRow(c.opcode);
        if (c.mnemonic == nullptr) {
            EXPECT_EQ(row, nullptr) << std::hex << c.opcode;
        } else {
            ASSERT_NE(row, nullptr) << std::hex << c.opcode;
            EXPECT_STREQ(row->mnemonic, c.mnemonic) << std::hex << c.opcode;
        }
    }
}

TEST(Spd816Tables, FieldsAreCutFromTheirBits) {
    const Spd816TableMgr& t = TheSpd816Tables();
    // cwer 0xFFFF: offset 0x1F at bit 9, row 7 at bit 6, condition 0x3F.
    EXPECT_EQ(t.FieldValue(19, 0xFFFF), 0x1Fu);
    EXPECT_EQ(t.FieldValue(52, 0xFFFF), 7u);
    EXPECT_EQ(t.FieldValue(48, 0xFFFF), 0x3Fu);
    // 0x8FFC >> 2 is 0x23FF; the ten-bit mask then drops the leftover opcode bit and leaves 0x3FF.
    EXPECT_EQ(t.FieldValue(10, 0x8FFC), 0x3FFu);
    // Field 0 ends a row's field list, so it must cut nothing even from all ones.
    EXPECT_EQ(t.FieldValue(0, 0xFFFF), 0u);
    EXPECT_TRUE(t.FieldSharesBits(1));
    EXPECT_FALSE(t.FieldSharesBits(2));
}

TEST(Spd816Tables, EverySubInstructionRanksAtItsOwnId) {
    for (int32_t id = 0; id < SI_COUNT; ++id) {
        EXPECT_EQ(TheSpd816Tables().OrderRank(id), id);
    }
    // The families come from the tables beside the order.
    EXPECT_EQ(g_spd816SrcRegTable[5], SI_READ_OP1 + 5);
    EXPECT_EQ(g_spd816SrcRegTable[32 + 7], SI_READ_OP2 + 7);
    EXPECT_EQ(g_spd816DstRegTable[31], SI_WRITE_RESULT + 31);
    const int32_t before = TheScreen().m_internalErrors;
    int32_t rank = -1;
    // SI_COUNT is the first id past the table. The 0 it gets is also the rank of a real id, so
    // only the error count and message tell them apart; rank starts at -1 to show that the call
    // did return 0.
    const std::string out = Captured([&] { rank = TheSpd816Tables().OrderRank(SI_COUNT); });
    EXPECT_EQ(rank, 0);
    EXPECT_EQ(TheScreen().m_internalErrors, before + 1);
    EXPECT_NE(out.find("a simulation instruction is missing from the order table"), std::string::npos);
}

struct PinCase {
    int32_t pin;
    int32_t node, type;
    const char* name;
    bool bad;
};

TEST(Spd816Tables, PinsAndNodes) {
    const PinCase cases[] = {
        {0, 0, 1, "hs1", false},      {11, 11, 2, "ls7", false},   {15, 15, 7, "sense4", false},
        {16, 32, 3, "start1", false}, {24, 40, 4, "flag2", false}, {25, 20, 5, "drven", false},
        {26, 23, 6, "irqb", false},   {27, 0, 0, "---", true},     {-1, 0, 0, "---", true},
    };
    const Spd816TableMgr& t = TheSpd816Tables();
    for (const PinCase& c : cases) {
        SCOPED_TRACE(c.pin);
        const int32_t before = TheScreen().m_internalErrors;
        const std::string out = Captured([&] {
            EXPECT_EQ(t.PinNode(c.pin), c.node);
            EXPECT_EQ(t.PinType(c.pin), c.type);
            EXPECT_STREQ(t.PinName(c.pin), c.name);
            EXPECT_EQ(t.CheckPinAndWarn(c.pin), c.bad ? 1 : 0);
        });
        // Each of the four calls reports a bad pin once, which makes four errors; a good pin makes
        // none.
        EXPECT_EQ(TheScreen().m_internalErrors, before + (c.bad ? 4 : 0));
        EXPECT_EQ(out.find("bad pin passed to Spd816TableMgr::CheckPinAndWarn()") != std::string::npos,
                  c.bad);
    }
    // No pin has node 19, and the 28 returned lies outside the pin range, so it cannot be mistaken
    // for a pin.
    EXPECT_EQ(t.PinFromNode(19), kSpd816NoPin);
    EXPECT_EQ(t.PinFromNode(32), 16);
    EXPECT_EQ(t.PinFromNode(20), 25);
    EXPECT_EQ(t.PinFromNode(23), 26);
}

TEST(Spd816Tables, WaitRows) {
    const Spd816TableMgr& t = TheSpd816Tables();
    EXPECT_STREQ(t.FindWaitRow(33).name, "Terminal Count 2");
    EXPECT_EQ(t.FindWaitRow(33).parameter, 1);
    EXPECT_EQ(t.FindWaitRow(33).evaluator, EVAL_TERMINAL_COUNT);
    EXPECT_STREQ(t.FindWaitRow(63).mnemonic, "_ocur");
    EXPECT_EQ(t.FindWaitRow(48).evaluator, EVAL_BOOST_VOLTAGE);
    // A condition number without a real name still has a row, so looking it up is not fatal.
    EXPECT_STREQ(t.FindWaitRow(40).name, "???");
}

TEST(Spd816TablesDeathTest, AConditionPastTheTableIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int32_t index : {64, -1}) {
        EXPECT_EXIT(
            {
                PrepareToDie();
                TheSpd816Tables().FindWaitRow(index);
            },
            testing::ExitedWithCode(1), FatalPattern("Bad index, Spd816OpcodeCrack * FindWaitRow()"));
    }
}

} // namespace
