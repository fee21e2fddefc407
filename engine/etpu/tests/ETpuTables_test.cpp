/*
 * Tests the eTPU lookup tables, both the consistency check that runs when an ETpuTables is built
 * and the queries it answers afterwards. The query tests read the shared object from
 * TheETpuTables(). The consistency tests fill a TableCopy, damage one entry, and build a fresh
 * ETpuTables from it inside a death test, where exit code 1 and a given text are expected. Lookups
 * that report an error without exiting are checked through the counters of TheScreen(), which is
 * shared, so those tests compare with a count taken beforehand.
 */
#include "common/Screen.h"
#include "engine/etpu/ETpuTableData.h"
#include "engine/etpu/ETpuTables.h"
#include "engine/etpu/tests/ETpuTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using etpu_test::FatalPattern;
using etpu_test::PrepareToDie;
using etpu_test::UnrecoverablePattern;

namespace {
// Changed only inside a death-test statement, so the new value lives and dies in the child process
// and the other tests keep seeing false.
bool g_shortMasterTexts = false;
}

// This program plays the part of the programs whose master/slave texts end in "(?]".
bool ETpuUsesShortMasterTexts() {
    // Defined outside the unnamed namespaces so that it has external linkage and code in other
    // translation units can link to it, while the flag behind it stays local.
    return g_shortMasterTexts;
}

namespace {

// A private, changeable copy of every checked table.
struct TableCopy {
    // The fields rows hold bare pointers into the vectors of values, so a TableCopy has to outlive
    // whatever still reads a set made from it.
    std::vector<ETpuVersionRow> versions{std::begin(g_eTpuVersionTable), std::end(g_eTpuVersionTable)};
    std::array<ETpuFieldRow, kETpuFieldCount> fields;
    std::array<ETpuFormatRow, kETpuFormatCount> formats;
    std::array<ETpuOrderRow, kETpuOrderCount> order;
    std::vector<ETpuRegisterBusRow> registerBus{std::begin(g_registerBusLookup),
                                                std::end(g_registerBusLookup)};
    std::vector<ETpuPLookupRow> pLookup{std::begin(g_pLookupTable), std::end(g_pLookupTable)};
    int32_t pLookupCount = g_pLookupTableCount;
    std::vector<std::vector<ETpuValueEntry>> values;

    // Copies the standard tables, then gives each field its own value list. The plain copy of the
    // field rows still points at the global lists, so without the second step a test that edits a
    // value would not reach the table under check.
    TableCopy() {
        std::copy(std::begin(g_eTpuInstrFieldTable), std::end(g_eTpuInstrFieldTable), fields.begin());
        std::copy(std::begin(g_eTpuFormatTable), std::end(g_eTpuFormatTable), formats.begin());
        std::copy(std::begin(g_simInstrOrder), std::end(g_simInstrOrder), order.begin());
        values.resize(kETpuFieldCount);
        for (int32_t f = 0; f < kETpuFieldCount; ++f) {
            // The global lists carry no length; an entry whose value is 0 ends each one. That
            // entry is pushed before the loop stops, because readers of the copy need the
            // terminator as well.
            for (int32_t i = 0;; ++i) {
                values[f].push_back(g_eTpuInstrFieldTable[f].values[i]);
                if (g_eTpuInstrFieldTable[f].values[i].value == 0) {
                    break;
                }
            }
            // Reserving comes before data() is taken, since growing the vector can move its
            // storage and leave the pointer dangling. Room for 80 entries also lets a short list
            // take an extra entry without moving.
            values[f].reserve(80);
            fields[f].values = values[f].data();
        }
    }
    // Values of a field, without the terminator.
    std::vector<ETpuValueEntry>& Values(int32_t field) { return values[field]; }
    // Refreshes the row pointers after edits. An insert that outgrows the capacity moves a list,
    // and a copied TableCopy would still point into the lists of its source.
    void Repoint() {
        for (int32_t f = 0; f < kETpuFieldCount; ++f) {
            fields[f].values = values[f].data();
        }
    }
    // Call this after the damage is done: pointers are refreshed here, and the set is put together
    // from the members as they are at that moment.
    ETpuTableSet Set() {
        Repoint();
        return ETpuTableSet{versions, fields, formats, order, registerBus, pLookup, pLookupCount};
    }
};

TEST(ETpuTables, StartUpSelfCheckPassesAndRepeats) {
    // The global object was built before main; a second build of the same tables reports nothing.
    int32_t before = TheScreen().CountSum();
    // The comparison is with a count taken just before, not with zero, because other tests in the
    // same process may already have added to the screen counters.
    ETpuTables again(ETpuTableSet::Standard());
    EXPECT_EQ(TheScreen().CountSum(), before);
    TableCopy copy;
    // Proves that an undamaged copy passes the check. Without this, a failure in the broken-table
    // cases could come from the copying and not from the one entry each case changes.
    ETpuTables fromCopy(copy.Set());
    EXPECT_EQ(TheScreen().CountSum(), before);
    EXPECT_STREQ(fromCopy.GetEngineName(17), "MPC5554-B Engine B (eTPU-1)");
}

// One kind of damage and the message it must cause. The function edits a fresh TableCopy, and
// unrecoverable selects which of the two message patterns the output is matched against.
struct BrokenCase {
    const char* name;
    std::function<void(TableCopy&)> breakIt;
    const char* text;
    bool unrecoverable;
};

// Each case has to get past the checks that come before the one it aims at, so the edits are kept
// small. In the texts, the backslashes stop the last two question marks and the parenthesis from
// being read as the trigraph for a closing square bracket, which would turn three question marks
// into the short form with one.
const BrokenCase kBrokenCases[] = {
    {"dual engine B not A+1", [](TableCopy& t) { t.versions[5].subTypeB = 18; },
     "Dual target eTPU order mismatch, g_eTpuVersionTable[]", false},
    {"engine A is slave of an earlier row", [](TableCopy& t) { t.versions[4].subTypeB = 16; },
     "eTPU Engine A is not the master (?\?\?)", false},
    {"engine B is master of an earlier row", [](TableCopy& t) { t.versions[0].subTypeA = 17; },
     "eTPU Engine B is the master (?\?\?)", false},
    {"row with neither master nor slave", [](TableCopy& t) { t.versions[0].subTypeA = 51; },
     "Bad ETpuTables, both/neither master & slave (?\?\?)", false},
    {"field number out of place", [](TableCopy& t) { t.fields[10].field = 11; },
     "g_eTpuInstrFieldTable fields are out of order, ", false},
    {"value in two fields", [](TableCopy& t) { t.Values(EIF_ALU)[0].value = 1; },
     "Multiple EIV fields found in table g_eTpuInstrFieldTable[]", false},
    {"value missing",
     [](TableCopy& t) {
         // The list still ends with its entry of value 0, so end() - 2 is the last real value.
         // Erasing the last element instead would remove the terminator, and a reader would run
         // past the list.
         auto& v = t.Values(EIF_BBS);
         v.erase(v.end() - 2);
     },
     "Missing EIV VALUE in table g_eTpuInstrFieldTable[]", false},
    {"value number beyond the index", [](TableCopy& t) { t.Values(EIF_NOP)[1].value = 485; },
     "Missing EIV VALUE in table g_eTpuInstrFieldTable[]", false},
    {"value owned by field 0",
     [](TableCopy& t) {
         // Moves the first value of one field to field 0. The number still occurs exactly once, so
         // it is neither missing nor duplicated, but an owner of 0 reads as no field at all. The
         // insert comes before the erase because it copies abd[0], which the erase destroys.
         auto& abd = t.Values(EIF_ABD);
         t.Values(EIF_INVALID).insert(t.Values(EIF_INVALID).begin(), abd[0]);
         abd.erase(abd.begin());
     },
     "Missing EIF FIELD in table g_eTpuInstrFieldTable[]", false},
    {"format number out of place", [](TableCopy& t) { t.formats[3].format = 4; },
     "ETpuTables::ETpuTables(), format table", false},
    {"implied value of a field the format lacks", [](TableCopy& t) { t.formats[EFMT_A1].implied[0] = 333; },
     "a format's implied field-value does not have that field", false},
    {"field placed twice",
     [](TableCopy& t) {
         // Adds a second placement of a field in a later slot and leaves the existing placements
         // as they are, so the repeated field number is what the check has to notice.
         t.formats[EFMT_A1].placements[13] = {EIF_ALU, 32, 0};
     },
     "a field appears twice in a format", false},
    {"fields overlap", [](TableCopy& t) { t.formats[EFMT_A1].placements[4].shift = 11; },
     "Overlap found in field", false},
    {"ONES meet a field", [](TableCopy& t) { t.formats[EFMT_A1].ones = 1u << 10; }, "Overlap found in ONES",
     false},
    {"ZEROES meet a field", [](TableCopy& t) { t.formats[EFMT_A2].zeroes |= 1u << 10; },
     "Overlap found in ZEROES", false},
    {"ZEROES meet ONES", [](TableCopy& t) { t.formats[EFMT_A2].zeroes |= 1u; }, "Overlap found in ZEROES",
     false},
    {"opcode bit uncovered", [](TableCopy& t) { t.formats[EFMT_F1].ones &= ~(1u << 31); },
     "Portion of opcode not accounted for", false},
    {"values out of order",
     [](TableCopy& t) {
         // Exchanges the numbers 1 and 2 between the first two entries. Both numbers still occur
         // once in the same field, so the missing and duplicate checks have nothing to report and
         // only the ascending order is broken.
         t.Values(EIF_ABD)[0].value = 2;
         t.Values(EIF_ABD)[1].value = 1;
     },
     "ETpuInstrFieldTable:  value out of order", false},
    {"value routine without order row", [](TableCopy& t) { t.order[0].names[0] = 0; },
     "a simulation instruction is missing from the order table", false},
    {"field routine without order row", [](TableCopy& t) { t.order[4].names[1] = 0; },
     "a simulation instruction is missing from the order table", false},
    {"first order rows unnamed", [](TableCopy& t) { t.Values(EIF_RD)[1].op = EOP_NONE; },
     "Bad g_simInstrOrder table", true},
    {"register row out of place", [](TableCopy& t) { t.registerBus[3].reg = 19; },
     "Out-of-order or missing entry in RegisterBusLookup()", false},
    {"register table short", [](TableCopy& t) { t.registerBus.pop_back(); },
     "g_registerBusLookup size mismatch", false},
    {"A-bus destination twice", [](TableCopy& t) { t.registerBus[0].abd = 2; },
     "Duplicate or missing a-Bus-Dst in table CheckTables()", false},
    {"A-bus source twice", [](TableCopy& t) { t.registerBus[0].abs = 66; },
     "Duplicate or missing a-Bus-Src in table CheckTables()", false},
    {"B-bus source missing", [](TableCopy& t) { t.registerBus[1].bbs = 0; },
     "Duplicate or missing a-Bus-Src in table CheckTables()", false},
    {"flag row out of place", [](TableCopy& t) { t.pLookup[5].index = 6; }, "Bad table row, g_pLookupTable",
     false},
    {"flag table count", [](TableCopy& t) { t.pLookupCount = 46; }, "Bad table size, g_pLookupTable", false},
};

// Runs the cases one by one, with a new copy for each so that damage does not carry over from one
// case to the next.
TEST(ETpuTablesDeathTest, BrokenTablesAreReported) {
    // In this style the child process starts the test program anew and runs this test again up to
    // the statement concerned. The setup before EXPECT_EXIT therefore runs in the child too and
    // must give the same result each time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const BrokenCase& c : kBrokenCases) {
        SCOPED_TRACE(c.name);
        // Built and damaged outside the statement, so an exception or crash during the editing
        // shows up as a failure of the test itself and is not taken for the expected exit.
        TableCopy copy;
        c.breakIt(copy);
        std::string pattern = c.unrecoverable ? UnrecoverablePattern(c.text) : FatalPattern(c.text);
        EXPECT_EXIT(
            {
                PrepareToDie();
                ETpuTables tables(copy.Set());
            },
            testing::ExitedWithCode(1), pattern);
    }
}

TEST(ETpuTablesDeathTest, ShortMasterTextsOfTheOtherPrograms) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TableCopy copy;
    // Row 4 holds sub-types 15 and 51. Setting its second one to 16 keeps the rule that B is A +
    // 1, but 16 is also engine A of row 5, so it would be slave in one row and master in the next.
    copy.versions[4].subTypeB = 16;
    EXPECT_EXIT(
        {
            PrepareToDie();
            g_shortMasterTexts = true;
            ETpuTables tables(copy.Set());
        },
        testing::ExitedWithCode(1), FatalPattern("eTPU Engine A is not the master (?]"));
}

// The version table as the parts list it: sub-types, part, vectoring, register, SCM, SDM, R1..R4, eTPU2.
struct ExpectedVersion {
    int32_t a, b;
    const char* part;
    int vect, reg;
    uint32_t scm, sdm;
    int r1, r2, r3, r4, etpu2;
};
const ExpectedVersion kVersions[30] = {
    {11, 51, "MCF5232-0", 0, 0, 0x1800, 0x600, 1, 1, 1, 0, 0},
    {12, 51, "MCF5233-0", 0, 0, 0x1800, 0x600, 1, 1, 1, 0, 0},
    {13, 51, "MCF5234-0", 0, 0, 0x1800, 0x600, 1, 1, 1, 0, 0},
    {14, 51, "MCF5235-0", 0, 0, 0x1800, 0x600, 1, 1, 1, 0, 0},
    {15, 51, "MCF5271-0", 0, 0, 0x1800, 0x600, 1, 1, 1, 0, 0},
    {16, 17, "MPC5554-B", 0, 1, 0x4000, 0xC00, 1, 1, 1, 0, 0},
    {18, 51, "MPC5553-A", 1, 1, 0x3000, 0xA00, 1, 1, 1, 0, 0},
    {19, 51, "MPC5534-0", 1, 1, 0x3000, 0xA00, 1, 1, 1, 0, 0},
    {20, 51, "MPC5534-A", 1, 1, 0x3000, 0xA00, 0, 0, 1, 0, 0},
    {21, 51, "MPC5565-A", 1, 1, 0x3000, 0xA00, 0, 0, 1, 0, 0},
    {22, 23, "MPC5566-0", 1, 1, 0x5000, 0x1000, 0, 0, 1, 0, 0},
    {24, 51, "MPC5567-0", 1, 1, 0x3000, 0xA00, 0, 0, 1, 0, 0},
    {25, 26, "eTPU Sim", 1, 1, 0x10000, 0x4000, 0, 0, 1, 0, 0},
    {27, 51, "Zevevi DLL", 1, 1, 0x10000, 0x4000, 0, 0, 1, 0, 0},
    {28, 29, "JPC563M60-1", 1, 1, 0x3000, 0xA00, 0, 0, 0, 0, 1},
    {30, 51, "MPC5632M-0", 1, 1, 0x3800, 0xC00, 0, 0, 0, 0, 1},
    {31, 51, "MPC5633M-0", 1, 1, 0x3800, 0xC00, 0, 0, 0, 0, 1},
    {32, 51, "MPC5634M-0", 1, 1, 0x3800, 0xC00, 0, 0, 0, 0, 1},
    {33, 51, "SPC563M54-0", 1, 1, 0x3800, 0xC00, 0, 0, 0, 0, 1},
    {34, 51, "SPC563M60-0", 1, 1, 0x3800, 0xC00, 0, 0, 0, 0, 1},
    {35, 51, "SPC563M64-0", 1, 1, 0x3800, 0xC00, 0, 0, 0, 0, 1},
    {36, 51, "MPC5642M-0", 1, 1, 0x3800, 0xC00, 0, 0, 0, 0, 1},
    {37, 51, "MPC5643M-0", 1, 1, 0x3800, 0xC00, 0, 0, 0, 0, 1},
    {38, 51, "MPC5644M-0", 1, 1, 0x3800, 0xC00, 0, 0, 0, 0, 1},
    {39, 40, "MPC5673F-2", 1, 1, 0x6000, 0x1800, 0, 0, 0, 0, 1},
    {41, 42, "MPC5674F-0", 1, 1, 0x6000, 0x1800, 0, 0, 0, 0, 1},
    {43, 44, "MPC5674F-2", 1, 1, 0x6000, 0x1800, 0, 0, 0, 0, 1},
    {45, 46, "MPC5676R-2", 1, 1, 0x6000, 0x1800, 0, 0, 0, 0, 1},
    {47, 48, "eTPU Sim", 1, 1, 0x10000, 0x4000, 0, 0, 0, 0, 1},
    {49, 51, "Zevevi DLL", 1, 1, 0x10000, 0x4000, 0, 0, 0, 0, 1},
};

// Checks that both sub-types of a two-engine part lead to the same row. For row 5, sub-types 16
// and 17 must give the same address, sizes and flags, and differ only in IsMaster and in the
// engine letter of the name.
TEST(ETpuTables, EveryVersionRowAnswersForBothEngines) {
    const ETpuTables& t = TheETpuTables();
    // Must be an ASSERT: with fewer rows the loop below would go on to ask for rows that do not
    // exist.
    ASSERT_EQ(t.VersionCount(), 30u);
    for (size_t i = 0; i < 30; ++i) {
        const ExpectedVersion& x = kVersions[i];
        SCOPED_TRACE(x.part);
        const ETpuVersionRow& row = t.VersionRow(i);
        EXPECT_EQ(row.subTypeA, x.a);
        EXPECT_EQ(row.subTypeB, x.b);
        EXPECT_STREQ(row.partName, x.part);
        std::vector<int32_t> subTypes{x.a};
        if (x.b != 51) {
            subTypes.push_back(x.b);
        }
        for (int32_t s : subTypes) {
            // Compares addresses, not contents, so a lookup that returned an equal row from
            // elsewhere would fail.
            EXPECT_EQ(t.GetETpuVersionTable(s), &row);
            EXPECT_EQ(GetETpuVersionTable(s), GetETpuVersionTable(x.a));
            uint32_t code = 0, data = 0;
            bool hasB = false, isETpu2 = false;
            EXPECT_EQ(t.GetMemSizes(s, code, data, hasB, isETpu2), 0);
            EXPECT_EQ(code, x.scm);
            EXPECT_EQ(data, x.sdm);
            EXPECT_EQ(hasB, x.b != 51);
            EXPECT_EQ(isETpu2, x.etpu2 == 1);
            EXPECT_EQ(t.IsETpu2(s), x.etpu2 == 1);
            EXPECT_EQ(t.HasOutputPinVectoring(s), x.vect == 1);
            EXPECT_EQ(t.HasOffDataRegister(s), x.reg == 1);
            EXPECT_EQ(t.GetRevisionFlag1(s), x.r1 == 1);
            EXPECT_EQ(t.GetRevisionFlag2(s), x.r2 == 1);
            EXPECT_EQ(t.GetRevisionFlag3(s), x.r3 == 1);
            EXPECT_EQ(t.GetRevisionFlag4(s), x.r4 == 1);
            EXPECT_EQ(ETpuTables::SubTypeToVersion(s), x.etpu2 ? 2 : 1);
            EXPECT_EQ(t.IsMaster(s), s == x.a);
            std::string name = std::string(x.part) + (s == x.a ? " Engine A " : " Engine B ") +
                               (x.etpu2 ? "(eTPU-2)" : "(eTPU-1)");
            EXPECT_EQ(t.GetEngineName(s), name);
        }
        EXPECT_EQ(ETpuTables::HasEngineB(row), x.b != 51);
    }
}

TEST(ETpuTables, SubTypeQueries) {
    const ETpuTables& t = TheETpuTables();
    // The chosen numbers sit on the edges: 10 and 50 lie just outside the range 11 to 49, 27 is
    // the last of version 1 and 28 the first of version 2. Numbers outside the range, including
    // the 51 used for a missing engine B, give version 0 without an error.
    struct {
        int32_t subType;
        int32_t version;
        bool model;
    } cases[] = {{10, 0, false}, {11, 1, false}, {26, 1, false}, {27, 1, true}, {28, 2, false},
                 {49, 2, true},  {50, 0, false}, {51, 0, false}, {-1, 0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(ETpuTables::SubTypeToVersion(c.subType), c.version) << c.subType;
        EXPECT_EQ(ETpuTables::IsModelSubType(c.subType), c.model) << c.subType;
    }
    EXPECT_EQ(t.GetETpuVersionTable(26)->subTypeA, 25);
    EXPECT_TRUE(t.IsMaster(25));
    EXPECT_FALSE(t.IsMaster(26));
    EXPECT_STREQ(t.GetEngineName(26), "eTPU Sim Engine B (eTPU-1)");
    EXPECT_STREQ(t.GetEngineName(25), "eTPU Sim Engine A (eTPU-1)");
    // MasterInRow answers -1 for two different reasons: 30 matches both engines of this row, and
    // 31 matches neither. The constructor's message about both or neither covers the same two
    // situations.
    ETpuVersionRow same{0, 30, 30, "x", 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ETpuTables::MasterInRow(same, 30), -1);
    EXPECT_EQ(ETpuTables::MasterInRow(same, 31), -1);
}

TEST(ETpuTablesDeathTest, SubTypeOutsideTheTableIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* text = "Unable to locate eTPU Table, GetETpuVersionTable()";
    // 50 and 10 are the nearest numbers outside the real sub-types, and 52 lies beyond the 51 that
    // marks a missing engine B. Unlike SubTypeToVersion, which returns 0 for such numbers, the row
    // lookup ends the program.
    for (int32_t subType : {50, 10, 52}) {
        EXPECT_EXIT(
            {
                PrepareToDie();
                GetETpuVersionTable(subType);
            },
            testing::ExitedWithCode(1), FatalPattern(text));
    }
    EXPECT_EXIT(
        {
            PrepareToDie();
            TheETpuTables().IsMaster(50);
        },
        testing::ExitedWithCode(1), FatalPattern(text));
}

TEST(ETpuTables, FieldAndValueLookups) {
    const ETpuTables& t = TheETpuTables();
    // Shared, missing and surplus patterns stay as the table has them.
    EXPECT_EQ(t.ValueOfPattern(EIF_ABD, 24), 25);
    // Value and pattern are not simply one apart. Values 25 and 26 both carry pattern 24, the
    // lookup by pattern returns 25, and nothing carries pattern 25. Going from value 26 to its
    // pattern and back therefore yields 25.
    EXPECT_EQ(t.ValueOfPattern(EIF_ABD, 25), 0);
    EXPECT_EQ(t.ValueOfPattern(EIF_ABD, 26), 27);
    // The pattern 3 of this value does not fit in the single bit that FieldBits reports for the
    // field, so callers cannot assume that a pattern is smaller than 1 << FieldBits.
    EXPECT_EQ(t.ValueOfPattern(EIF_MRLE, 3), 394);
    EXPECT_EQ(t.ValueOfPattern(EIF_FLC_FLAGS, 0), 353);
    EXPECT_EQ(t.ValueOfPattern(EIF_FLC_FLAGS2, 0), 357);
    EXPECT_EQ(t.ValueOfPattern(EIF_FLC_FLAGS, 1), 0);
    EXPECT_EQ(t.ValueOfPattern(EIF_BAF_13_0, 100), 0);
    EXPECT_EQ(t.FieldBits(EIF_MRLE), 1);
    EXPECT_EQ(t.FieldBits(EIF_PSC_TDL_1_1), 2);

    EXPECT_EQ(t.FieldOfValue(0), 0);
    EXPECT_EQ(t.FieldOfValue(26), EIF_ABD);
    EXPECT_EQ(t.FieldOfValue(484), EIF_NOP);
    EXPECT_EQ(t.FieldOfValue(485), 0);
    EXPECT_EQ(t.FieldOfValue(-7), 0);

    // Starting both outputs at 99 shows that a successful call, which returns 0, writes them.
    uint32_t pattern = 99;
    int32_t field = 99;
    EXPECT_EQ(t.ValueToFieldAndPattern(26, pattern, field), 0);
    EXPECT_EQ(pattern, 24u);
    EXPECT_EQ(field, EIF_ABD);
    EXPECT_EQ(t.ValueToFieldAndPattern(394, pattern, field), 0);
    EXPECT_EQ(pattern, 3u);
    EXPECT_EQ(field, EIF_MRLE);

    const char* text = "unset";
    int32_t suppressed = -1;
    EXPECT_EQ(t.FindValue(33, text, suppressed), 0);
    EXPECT_STREQ(text, "|");
    EXPECT_EQ(suppressed, 1);
    // A return of 1 covers two situations. Value 227 sets text to an empty string, replacing the
    // bar left by the call before. The unknown number 9999 leaves text as it was, which is why it
    // is set to a marker again before that call.
    EXPECT_EQ(t.FindValue(227, text, suppressed), 1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(t.FindValue(235, text, suppressed), 0); // an empty text is a text
    EXPECT_STREQ(text, "");
    EXPECT_EQ(suppressed, 0);
    text = "unset";
    EXPECT_EQ(t.FindValue(9999, text, suppressed), 1);
    EXPECT_STREQ(text, "unset");

    EXPECT_STREQ(t.ValueText(421), "RESERVED! TBS_A==0xA]");
    EXPECT_STREQ(t.ValueText(227), "");
    EXPECT_STREQ(t.ValueText(0), "");
    EXPECT_STREQ(t.ValueDescription(421), "TBS A == 0xA is Reserved");
    EXPECT_STREQ(t.ValueDescription(442), "TBS_A nil");
    EXPECT_STREQ(t.ValueDescription(384), "WMER1 nil");
    EXPECT_STREQ(t.ValueDescription(456), "[RESERVED! PDCM==0xB]");
    EXPECT_STREQ(t.ValueDescription(275), "[RESERVED! BCC==0x08]");
    EXPECT_STREQ(t.ValueDescription(9999), "Invalid");
    EXPECT_TRUE(t.IsTrapValue(384));
    EXPECT_FALSE(t.IsTrapValue(386));

    EXPECT_STREQ(t.FieldName(EIF_AID_6_0), "AID[6:0]");
    EXPECT_STREQ(t.FieldName(EIF_PSC_TDL_1_1), "TDL[1:1]");
    EXPECT_STREQ(t.FieldName(EIF_FORMAT_CRACKED), "Format - Cracked");
    EXPECT_EQ(t.FieldGroup(EIF_ALUOP), EIG_RAM);
    EXPECT_EQ(t.FieldGroup(EIF_RD), EIG_FLOW);
    EXPECT_EQ(t.FieldTextOp(EIF_STC), ETO_RAM);
    EXPECT_EQ(t.FieldPlainTextSuppressed(EIF_NOP), 1);
    EXPECT_TRUE(t.IsPseudoField(0));
    EXPECT_TRUE(t.IsPseudoField(EIF_FORMAT_FORCED));
    EXPECT_FALSE(t.IsPseudoField(EIF_NOP));
    // The expected masks run from no bits to the full 32. A 14-bit field gives (1 << 14) - 1 =
    // 0x3FFF, but the same formula fails for 32 bits, because shifting a 32-bit number by 32 is
    // undefined in C++.
    EXPECT_EQ(t.FieldMask(EIF_OPCODE_FORCED), 0xFFFFFFFFu);
    EXPECT_EQ(t.FieldMask(EIF_INVALID), 0u);
    EXPECT_EQ(t.FieldMask(EIF_BAF_13_0), 0x3FFFu);

    int32_t value = -1;
    EXPECT_TRUE(t.GetFieldDefault(EIF_RSIZ, value));
    EXPECT_EQ(value, 253);
    EXPECT_TRUE(t.GetFieldDefault(EIF_RSV, value));
    EXPECT_EQ(value, 482);
    // A field without a default returns false, so a caller has to test the result before using
    // value.
    EXPECT_FALSE(t.GetFieldDefault(EIF_ABD, value));

    // Equal numbers are not enough: 221 with 221 is accepted, while 1 with 1 is refused, as is 221
    // with 222.
    EXPECT_TRUE(ETpuTables::MayBeSetTwice(221, 221));
    EXPECT_TRUE(ETpuTables::MayBeSetTwice(223, 223));
    EXPECT_FALSE(ETpuTables::MayBeSetTwice(221, 222));
    EXPECT_FALSE(ETpuTables::MayBeSetTwice(1, 1));
}

// The readable name becomes an identifier, with brackets and colon turned into underscores:
// AID[6:0] gives AID_6_0_. The reverse lookup is case-sensitive and does not know each field; ABD
// gives 0, the same answer as for an empty or null name.
TEST(ETpuTables, FieldNamesInBothDirections) {
    const ETpuTables& t = TheETpuTables();
    struct {
        int32_t field;
        const char* ascii;
    } cases[] = {{EIF_AID_6_0, "AID_6_0_"},
                 {EIF_AID_7_0, "AID_7_0_"},
                 {EIF_AID_6_0_ENGINE, "AID_6_0_Engine"},
                 {EIF_BAF_13_0, "BAF_13_0_"},
                 {EIF_BBS, "BBS"}};
    for (const auto& c : cases) {
        char buffer[25];
        t.MakeAsciiFieldName(c.field, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.ascii);
        EXPECT_EQ(ETpuTables::FieldOfAsciiName(buffer), c.field);
    }
    // The name has eight characters, so nine bytes are the smallest buffer that holds it with its
    // terminator. The death test for this function uses eight bytes, one too few.
    char exact[9];
    t.MakeAsciiFieldName(EIF_AID_7_0, exact, sizeof exact);
    EXPECT_STREQ(exact, "AID_7_0_");
    EXPECT_EQ(ETpuTables::FieldOfAsciiName("ABD"), 0);
    EXPECT_EQ(ETpuTables::FieldOfAsciiName("aid_6_0_"), 0);
    EXPECT_EQ(ETpuTables::FieldOfAsciiName(""), 0);
    EXPECT_EQ(ETpuTables::FieldOfAsciiName(nullptr), 0);
}

TEST(ETpuTablesDeathTest, FieldNameThatDoesNotFit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PrepareToDie();
            char buffer[8];
            TheETpuTables().MakeAsciiFieldName(EIF_AID_7_0, buffer, sizeof buffer);
        },
        testing::ExitedWithCode(1), FatalPattern("Buffer overrun, ETpuTables::MakeAsciiFieldName()"));
}

TEST(ETpuTables, FormatsPartitionTheOpcodeSpace) {
    // Pairwise exclusive conditions whose accepted word counts add up to 2^32: every word has exactly one.
    uint64_t total = 0;
    for (int32_t a = 0; a < kETpuFormatCount; ++a) {
        const ETpuFormatRow& fa = g_eTpuFormatTable[a];
        // A format that fixes n bits accepts 2^(32 - n) words; four fixed bits, for example, leave
        // 2^28. The sum has to be 64 bits wide because the expected total of 2^32 does not fit in
        // 32.
        total += uint64_t{1} << (32 - __builtin_popcount(fa.ones | fa.zeroes));
        for (int32_t b = a + 1; b < kETpuFormatCount; ++b) {
            const ETpuFormatRow& fb = g_eTpuFormatTable[b];
            // Two formats exclude each other when some bit must be 1 in one and 0 in the other.
            // Without this check, an overlap and a gap of equal size could cancel out in the
            // total.
            EXPECT_TRUE((fa.ones & fb.zeroes) != 0 || (fa.zeroes & fb.ones) != 0) << a << " and " << b;
        }
        // The format's own word and its complement within the fixed bits select it.
        EXPECT_EQ(TheETpuTables().FormatOfOpcode(fa.ones), a);
        // The word before this has the format's free bits all 0, and this one has them all 1, so
        // the two probe both extremes of what the fields may contain.
        EXPECT_EQ(TheETpuTables().FormatOfOpcode(~fa.zeroes), a);
    }
    EXPECT_EQ(total, uint64_t{1} << 32);
}

TEST(ETpuTables, FormatQueries) {
    const ETpuTables& t = TheETpuTables();
    EXPECT_EQ(t.FormatOfOpcode(0), EFMT_A1);
    EXPECT_EQ(t.FormatOfOpcode(0xFFFFFFFFu), EFMT_F1);
    // Only the top bits differ from the word of all ones, so this shows that the selection depends
    // on the fixed bits and not on the field contents.
    EXPECT_EQ(t.FormatOfOpcode(0x4FFFFFFFu), EFMT_C1);
    EXPECT_STREQ(t.FormatNameOfOpcode(0xFFFFFFFFu), "FormatF1");
    EXPECT_STREQ(t.LookupFormatStr(EFMT_D9), "FormatD9");
    EXPECT_STREQ(t.LookupFormatStrMini(EFMT_E4), "e4");
    EXPECT_EQ(t.FormatByName("FormatB7"), EFMT_B7);
    EXPECT_EQ(t.FormatByName("b7"), kETpuNoFormat);
    EXPECT_EQ(t.FormatByName(nullptr), kETpuNoFormat);

    EXPECT_TRUE(t.FormatImpliesValue(EFMT_A1, 208));
    EXPECT_FALSE(t.FormatImpliesValue(EFMT_A1, 253));
    EXPECT_TRUE(t.FormatImpliesField(EFMT_E2, EIF_PD));
    EXPECT_FALSE(t.FormatImpliesField(EFMT_E1, EIF_PD));
    // The flag separates a field the format merely carries from one with bits of its own in the
    // opcode. In B7, EIF_MRLE is not encoded but EIF_MRLE_1_1 is. The second call also shows that
    // the flag is set back to false.
    bool notEncoded = false;
    EXPECT_TRUE(t.FormatHasField(EFMT_B7, EIF_MRLE, &notEncoded));
    EXPECT_TRUE(notEncoded);
    EXPECT_TRUE(t.FormatHasField(EFMT_B7, EIF_MRLE_1_1, &notEncoded));
    EXPECT_FALSE(notEncoded);
    EXPECT_FALSE(t.FormatHasField(EFMT_B7, EIF_BAF_13_0));
    EXPECT_FALSE(t.FormatHasField(kETpuNoFormat, EIF_ABD));
    EXPECT_TRUE(t.FormatAcceptsValue(EFMT_A1, EIV_ALU_ADD));
    EXPECT_FALSE(t.FormatAcceptsValue(EFMT_A1, EIV_ALU_OR));
    // E2 implies the PD field, so it takes the value P and refuses DIOB. E1 does not imply that
    // field and accepts DIOB.
    EXPECT_TRUE(t.FormatAcceptsValue(EFMT_E2, EIV_PD_P));
    EXPECT_FALSE(t.FormatAcceptsValue(EFMT_E2, EIV_PD_DIOB));
    EXPECT_TRUE(t.FormatAcceptsValue(EFMT_E1, EIV_PD_DIOB));
    EXPECT_FALSE(t.FormatAcceptsValue(EFMT_B1, 9999));
    EXPECT_EQ(g_eTpuFormatTable[EFMT_D9].associatedField, EIF_AID_6_0_ENGINE);
    EXPECT_EQ(g_eTpuFormatTable[EFMT_E3].associatedField, EIF_FL);
}

TEST(ETpuTablesDeathTest, FormatOutsideTheTable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both name lookups end with this same text, so the message alone does not tell which of them
    // was called.
    const char* text = "Invalid format passed to ETpuTables::LookupFormatStrMini();";
    EXPECT_EXIT(
        {
            PrepareToDie();
            TheETpuTables().LookupFormatStrMini(28);
        },
        testing::ExitedWithCode(1), FatalPattern(text));
    EXPECT_EXIT(
        {
            PrepareToDie();
            TheETpuTables().LookupFormatStr(-1);
        },
        testing::ExitedWithCode(1), FatalPattern(text));
}

// The operation marks of the field table and the names of the order table were written separately; they
// must describe the same routines.
TEST(ETpuTables, OrderTableAndFieldTableAgree) {
    const ETpuTables& t = TheETpuTables();
    int32_t named = 0;
    for (const ETpuOrderRow& row : g_simInstrOrder) {
        // A 0 ends the names of a row, but a completely filled row has no 0, so the count limit is
        // needed as well and has to be tested first.
        for (int32_t n = 0; n < kETpuMaxOrderNames && row.names[n] != 0; ++n) {
            if (row.kind == SOK_VALUE) {
                EXPECT_EQ(t.ValueSubOp(row.names[n]), row.rank) << "value " << row.names[n];
            } else if (row.kind == SOK_FIELD) {
                EXPECT_EQ(t.FieldSubOp(row.names[n]), row.rank) << "field " << row.names[n];
            }
            // Names of each kind are counted here, including those that are neither a value nor a
            // field; these are taken off again in the comparison of the totals.
            ++named;
        }
    }
    int32_t withOp = 0;
    // Starts at 1 because 0 is not a value; it only ends the value lists.
    for (int32_t v = 1; v < kETpuValueCount; ++v) {
        const ETpuValueEntry* e = t.ValueEntry(v);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->op != EOP_NONE, t.ValueSubOp(v) != kETpuNoSubOp) << v;
        if (e->op == EOP_TRAP) {
            // Trap values share one rank, so adding another trap value needs a name in that order
            // row and not a row of its own.
            EXPECT_EQ(t.ValueSubOp(v), 113) << v;
        }
        // The comparison yields 0 or 1, so this counts the marked values.
        withOp += e->op != EOP_NONE;
    }
    for (int32_t f = 0; f < kETpuFieldCount; ++f) {
        withOp += t.FieldSubOp(f) != kETpuNoSubOp;
    }
    // Equal totals catch what the loops cannot see alone, such as a routine named twice in the
    // order table.
    EXPECT_EQ(named - 5, withOp); // the five added routines name themselves
    EXPECT_EQ(t.ValueSubOp(342), 0);
    EXPECT_EQ(t.FieldSubOp(EIF_AID_2_0), 4);
    EXPECT_EQ(t.FieldSubOp(EIF_PDCM), 172);
    EXPECT_EQ(t.ValueSubOp(337), t.ValueSubOp(341));
    EXPECT_EQ(ETpuTables::AddedSubOp(SOA_IGNORED_CARRY_WARNING), 221);
    EXPECT_EQ(t.OrderRank(222), 222);
}

TEST(ETpuTablesDeathTest, RoutineWithoutOrderRow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PrepareToDie();
            TheETpuTables().OrderRank(223);
        },
        testing::ExitedWithCode(1), FatalPattern("a simulation instruction is missing from the order table"));
}

TEST(ETpuTables, RegistersAndBuses) {
    const ETpuTables& t = TheETpuTables();
    EXPECT_EQ(t.RegToAbd(15), 1);
    EXPECT_EQ(t.RegToAbs(33), 84);
    // A 0 means that the register cannot be reached that way. Register 33 is an A-bus source with
    // value 84 but has no A-bus destination.
    EXPECT_EQ(t.RegToAbd(33), 0);
    EXPECT_EQ(t.RegToBbs(18), 100);
    EXPECT_EQ(t.RegToBbs(19), 0);
    EXPECT_EQ(t.RegToAbd(14), 0);
    EXPECT_EQ(t.RegWidth(29), 16);
    EXPECT_EQ(t.RegWidth(30), 8);
    EXPECT_EQ(t.RegWidth(41), -1);
    EXPECT_EQ(t.AbdToReg(21), 30);
    EXPECT_EQ(t.AbdToReg(0), kETpuNoRegister);
    EXPECT_EQ(t.AbdToReg(65), kETpuNoRegister);
    EXPECT_EQ(t.SourceToReg(84), 33);
    EXPECT_EQ(t.SourceToReg(97), 15);
    // Value 1 is a destination, so the source lookup does not know it even though it stands for
    // register 15 in the other direction.
    EXPECT_EQ(t.SourceToReg(1), kETpuNoRegister);
    EXPECT_EQ(t.ValueToReg(100), 18);
    EXPECT_EQ(t.ValueToReg(0), kETpuNoRegister);
    EXPECT_EQ(t.ValueWidth(16), 24);
    EXPECT_EQ(t.ValueWidth(75), 8);
    EXPECT_EQ(t.ValueWidth(83), 16);
    EXPECT_EQ(t.ValueWidth(26), -1);
    uint32_t mask = 7;
    EXPECT_EQ(t.ValueMask(77, mask), 0);
    EXPECT_EQ(mask, 0xFFFFu);
    EXPECT_EQ(t.ValueMask(1, mask), 0);
    EXPECT_EQ(mask, 0xFFFFFFu);
    // On failure the mask is cleared, not left alone: it still held 0xFFFFFF from the call before.
    EXPECT_NE(t.ValueMask(101, mask), 0);
    EXPECT_EQ(mask, 0u);
    // For 250 the register is 16 and the second argument shown is 0. For 249 the second argument
    // decides: 253 gives register 15, 252 gives 37, and 251 gives none.
    EXPECT_EQ(ETpuTables::RamAccessReg(250, 0), 16);
    EXPECT_EQ(ETpuTables::RamAccessReg(249, 253), 15);
    EXPECT_EQ(ETpuTables::RamAccessReg(249, 252), 37);
    EXPECT_EQ(ETpuTables::RamAccessReg(249, 251), kETpuNoRegister);
    EXPECT_EQ(ETpuTables::RamAccessReg(1, 253), kETpuNoRegister);
    EXPECT_EQ(ETpuTables::RegToPd(15), 249);
    EXPECT_EQ(ETpuTables::RegToPd(16), 250);
    EXPECT_EQ(ETpuTables::RegToPd(17), 0);
}

TEST(ETpuTables, PairLookup) {
    int32_t first = 9, second = 9;
    // Value 302 stands for the pair 2 and 1, and the flag exchanges the two. A value that is not a
    // pair sets both outputs to 0, so nothing remains from an earlier call.
    ETpuTables::PairLookup(302, false, first, second);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
    ETpuTables::PairLookup(302, true, first, second);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    ETpuTables::PairLookup(301, false, first, second);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(ETpuTables::IsPair(1, 2));
    EXPECT_TRUE(ETpuTables::IsPair(2, 1));
    EXPECT_FALSE(ETpuTables::IsPair(2, 2));
    EXPECT_FALSE(ETpuTables::IsPair(302, 2));
}

TEST(ETpuTables, PLookupFlags) {
    const ETpuTables& t = TheETpuTables();
    // Covers the 47 rows, 0 to 46. The flag is expected for exactly six of them, so a row that
    // gains or loses it fails here.
    for (int32_t v = 0; v < 47; ++v) {
        bool clear = v == 15 || v == 35 || v == 36 || v == 38 || v == 39 || v == 40;
        EXPECT_EQ(t.IsPLookupClear(v), clear) << v;
    }
}

// Lookups that once indexed a table with an unchecked number now report an internal error and answer
// as for an unknown value.
TEST(ETpuTables, UncheckedIndexesAreRangeChecked) {
    const ETpuTables& t = TheETpuTables();
    int32_t before = TheScreen().m_internalErrors;
    uint32_t pattern = 77;
    int32_t field = 77;
    EXPECT_EQ(t.ValueToFieldAndPattern(485, pattern, field), 1);
    EXPECT_EQ(t.ValueToFieldAndPattern(-1, pattern, field), 1);
    // After a failed call the outputs keep their old contents, so a caller that ignores the return
    // value goes on with whatever it had stored there.
    EXPECT_EQ(pattern, 77u);
    EXPECT_EQ(field, 77);
    EXPECT_EQ(TheScreen().m_internalErrors, before + 2);
    EXPECT_FALSE(t.IsPLookupClear(47));
    EXPECT_FALSE(t.IsPLookupClear(-1));
    EXPECT_FALSE(t.IsPLookupClear(1000));
    // The expected counts add up over the test: two errors from the value lookups, three more
    // here, and three from the field lookups that follow. A call added in between shifts the later
    // numbers.
    EXPECT_EQ(TheScreen().m_internalErrors, before + 5);
    EXPECT_STREQ(t.FieldName(92), "");
    EXPECT_EQ(t.FieldMask(-1), 0u);
    EXPECT_EQ(t.ValueOfPattern(100, 0), 0);
    EXPECT_EQ(TheScreen().m_internalErrors, before + 8);
    // Unknown values inside the index are no fault.
    EXPECT_EQ(t.ValueToFieldAndPattern(0, pattern, field), 1);
    EXPECT_EQ(TheScreen().m_internalErrors, before + 8);
}

} // namespace
