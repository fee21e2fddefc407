/*
 * Checks the channel field tables for target codes 1 and 4. The names and widths of target 4 are
 * written out, the rows of target 1 are derived from those of target 4, and the slots and tests of
 * both are then looked up in the instruction model. The remaining tests cover the lookups at their
 * limits and pass hand-made rows to CheckRows to see which fault it reports. Nothing is shared
 * between the tests but the constant tables and the small helpers at the top.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/frontend/Cc_Channel_Fields.h"

namespace {

// Reads rows until the lookup returns null, so a target without a table gives an empty vector. The
// pointers lead into the tables themselves; a test that wants to alter a row must copy it first.
std::vector<const ChannelFieldRow*> Rows(int32_t target) {
    std::vector<const ChannelFieldRow*> rows;
    for (int32_t i = 0; const ChannelFieldRow* r = GetChannelFieldRow(target, i); ++i)
        rows.push_back(r);
    return rows;
}

std::vector<std::string> Names(int32_t target) {
    std::vector<std::string> names;
    for (const ChannelFieldRow* r : Rows(target))
        names.push_back(r->name);
    return names;
}

// Compares everything but the row number, which shifts when fields are left out: MTD is row 12 for
// target 4 but row 10 for target 1, as MRLEA and MRLEB are missing there. The names are compared
// as text, since the two tables need not share the strings.
bool SameRow(const ChannelFieldRow& a, const ChannelFieldRow& b) {
    return std::strcmp(a.name, b.name) == 0 && a.width == b.width && a.writable == b.writable &&
           a.reserved == b.reserved && a.testable == b.testable && a.readable == b.readable &&
           a.test == b.test && std::memcmp(a.slots, b.slots, sizeof a.slots) == 0;
}

TEST(Channel_Fields, BothTablesPassTheirStartCheck) {
    // Null means that no fault was found; otherwise the check returns its text.
    EXPECT_EQ(ChannelFields::Check(), nullptr);
}

TEST(Channel_Fields, ETpu2HasThirtyTwoFieldsFromCircToTdlb) {
    const std::vector<std::string> expected = {
        "CIRC",  "ERWA",  "ERWB",  "FLC",   "IPACA", "IPACB", "LSR",  "MRLA", "MRLB", "MRLE",    "MRLEA",
        "MRLEB", "MTD",   "OPACA", "OPACB", "PDCM",  "PIN",   "TBSA", "TBSB", "TDL",  "UDCMRWA", "SMPR",
        "FLAG0", "FLAG1", "FM0",   "FM1",   "PSS",   "PRSS",  "PSTI", "PSTO", "TDLA", "TDLB"};
    EXPECT_EQ(Names(4), expected);
    // The widths stand in the order of the names above, so a field inserted in one list needs its
    // place in the other.
    const std::vector<int32_t> widths = {3, 1, 1, 3, 3, 3, 1, 1, 1, 1, 1, 1, 2, 3, 3, 4,
                                         3, 4, 4, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::vector<int32_t> got;
    for (const ChannelFieldRow* r : Rows(4))
        got.push_back(r->width);
    EXPECT_EQ(got, widths);
}

// The eTPU1 table is the eTPU2 table without four fields, and with the listed differences.
TEST(Channel_Fields, ETpu1IsTheETpu2TableWithItsDifferences) {
    std::vector<ChannelFieldRow> expected;
    for (const ChannelFieldRow* r : Rows(4)) {
        const std::string name = r->name;
        // Dropping these four leaves 32 - 4 = 28 rows.
        if (name == "MRLEA" || name == "MRLEB" || name == "PRSS" || name == "UDCMRWA")
            continue;
        ChannelFieldRow e = *r;
        if (name == "CIRC") {
            e.width = 2;
            // Two bits allow four values, hence four slots. The entries not listed are zero, so
            // copying the whole array also clears any slots after the fourth.
            const int32_t slots[ChannelFieldRow::SLOTS] = {365, 366, 367, 483};
            std::memcpy(e.slots, slots, sizeof slots);
        } else if (name == "MTD") {
            // A slot of 0 is empty, so this takes away one value and leaves the others as they
            // are.
            e.slots[2] = 0;
        } else if (name == "PDCM") {
            e.slots[10] = 0;
        } else if (name == "FLAG0" || name == "FLAG1") {
            // The flag and the test condition are cleared together, because the start check
            // refuses one without the other. The same holds for the writable flag and the slots
            // below.
            e.testable = 0;
            e.test = 0;
        } else if (name == "TDLA" || name == "TDLB") {
            e.writable = 0;
            std::memset(e.slots, 0, sizeof e.slots);
        }
        expected.push_back(e);
    }
    const std::vector<const ChannelFieldRow*> rows = Rows(1);
    ASSERT_EQ(rows.size(), 28u);
    ASSERT_EQ(expected.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(SameRow(*rows[i], expected[i])) << rows[i]->name;
        // Covers the number that SameRow leaves out: it must equal the row's index in its own
        // table.
        EXPECT_EQ(rows[i]->row, static_cast<int32_t>(i));
    }
    EXPECT_EQ(rows.front()->name, std::string("CIRC"));
    EXPECT_EQ(rows.back()->name, std::string("TDLB"));
    // Row 26 is TDLA, which keeps its test condition for target 1 although it lost its slots.
    EXPECT_EQ(rows[26]->test, 307);
}

// Every write slot names a value of the instruction field that realises the channel field, every
// test a branch condition of the model, each test the one its field names.
TEST(Channel_Fields, SlotsAndTestsAreValuesOfTheInstructionModel) {
    const ETpuTables& model = TheETpuTables();
    // Several channel fields are realised by an instruction field of another name: MRLEA and MRLEB
    // by that of MRLE, FLAG0 and FLAG1 by that of FLC. SMPR draws on two. The six fields not
    // listed, such as FM0 and PSS, must have no slots at all.
    const std::map<std::string, std::vector<int32_t>> fields = {
        {"CIRC", {EIF_CIRC}},    {"ERWA", {EIF_ERWA}},         {"ERWB", {EIF_ERWB}},   {"FLC", {EIF_FLC}},
        {"IPACA", {EIF_IPACA}},  {"IPACB", {EIF_IPACB}},       {"LSR", {EIF_LSR}},     {"MRLA", {EIF_MRLA}},
        {"MRLB", {EIF_MRLB}},    {"MRLE", {EIF_MRLE}},         {"MRLEA", {EIF_MRLE}},  {"MRLEB", {EIF_MRLE}},
        {"MTD", {EIF_MTD}},      {"OPACA", {EIF_OPACA}},       {"OPACB", {EIF_OPACB}}, {"PDCM", {EIF_PDCM}},
        {"PIN", {EIF_PSC_PSCS}}, {"TBSA", {EIF_TBSA}},         {"TBSB", {EIF_TBS_B}},  {"TDL", {EIF_TDL}},
        {"UDCMRWA", {EIF_ERWA}}, {"SMPR", {EIF_FL, EIF_SMPR}}, {"FLAG0", {EIF_FLC}},   {"FLAG1", {EIF_FLC}},
        {"TDLA", {EIF_TDL}},     {"TDLB", {EIF_TDL}},
    };
    const std::map<std::string, std::string> tests = {
        {"LSR", "SampledLinkServiceRequest"},
        {"MRLA", "SampledMatchRecognitionLatchA"},
        {"MRLB", "SampledMatchRecognitionLatchB"},
        {"SMPR", "SemaphoreLock"},
        {"FLAG0", "ChannelFlag0"},
        {"FLAG1", "ChannelFlag1"},
        {"FM0", "FunctionMode0"},
        {"FM1", "FunctionMode1"},
        {"PSS", "SampledInputPin"},
        {"PRSS", "EventInputPin"},
        {"PSTI", "CurrentInputPin"},
        {"PSTO", "CurrentOutputPin"},
        {"TDLA", "SampledTransitionDetectionLatchA"},
        {"TDLB", "SampledTransitionDetectionLatchB"},
    };
    for (int32_t target : {1, 4}) {
        for (const ChannelFieldRow* r : Rows(target)) {
            const std::string name = r->name;
            for (int32_t slot : r->slots) {
                if (slot == 0)
                    continue;
                const int32_t field = model.FieldOfValue(slot);
                // This value belongs to the no-operation field whichever channel field uses it, so
                // it is handled before the map, where it would match nothing.
                if (slot == ChannelFields::UNCHANGED) {
                    EXPECT_EQ(field, EIF_NOP);
                    continue;
                }
                const auto it = fields.find(name);
                // Has to be an ASSERT, because the next check reads through the iterator.
                ASSERT_NE(it, fields.end()) << name << " has slots";
                EXPECT_NE(std::find(it->second.begin(), it->second.end(), field), it->second.end())
                    << name << " slot " << slot << " is of field " << field;
            }
            // A row without a test condition must not claim to be testable, and has nothing to
            // look up in the model.
            if (r->test == 0) {
                EXPECT_EQ(r->testable, 0) << name;
                continue;
            }
            EXPECT_EQ(model.FieldOfValue(r->test), EIF_BCC) << name;
            const auto it = tests.find(name);
            ASSERT_NE(it, tests.end()) << name << " is testable";
            EXPECT_STREQ(model.ValueText(r->test), it->second.c_str()) << name;
        }
    }
}

TEST(Channel_Fields, RowLookupsAtTheirEdges) {
    // Rows count from 0, so 28 is one past the end for target 1, while target 4 still has a row
    // there.
    EXPECT_EQ(GetChannelFieldRow(1, 28), nullptr);
    ASSERT_NE(GetChannelFieldRow(4, 28), nullptr);
    EXPECT_STREQ(GetChannelFieldRow(4, 28)->name, "PSTI");
    EXPECT_EQ(GetChannelFieldRow(4, 32), nullptr);
    EXPECT_EQ(GetChannelFieldRow(1, -1), nullptr);
    // Only target codes with a table give rows; others yield null even for row 0.
    EXPECT_EQ(GetChannelFieldRow(2, 0), nullptr);
    EXPECT_EQ(GetChannelFieldRow(0, 0), nullptr);

    // By name the widest table answers whatever the target; names compare exactly.
    EXPECT_EQ(FindChannelFieldByName("PRSS"), GetChannelFieldRow(4, 27));
    EXPECT_EQ(FindChannelFieldByName("CIRC")->width, 3);
    EXPECT_EQ(FindChannelFieldByName("prss"), nullptr);
    EXPECT_EQ(FindChannelFieldByName("PRS"), nullptr);
    EXPECT_EQ(FindChannelFieldByName(""), nullptr);
    EXPECT_EQ(FindChannelFieldByName(nullptr), nullptr);
}

// One faulty row with a label for the failure message and the exact text CheckRows must return for
// it.
struct Bad_Row {
    const char* name;
    ChannelFieldRow row;
    const char* fault;
};

// Each row is meant to break a single rule, so that the reported text is not a matter of which
// check runs first. The row number fails because 1 stands at index 0. Width 1 allows two slots, so
// {1, 2, 3} has one too many. Value 485 is refused both as a test and as a slot, whereas 483
// occurs in CIRC's slots above. Slots not listed are zero, that is empty.
const Bad_Row kBadRows[] = {
    {"row number", {1, "X", 1, 1, 0, 0, 0, 0, {1, 2}}, "Bad table, channel field row out of order"},
    {"width 0", {0, "X", 0, 0, 0, 0, 0, 0, {}}, "Bad table, channel field name or width"},
    {"width 5", {0, "X", 5, 1, 0, 0, 0, 0, {1}}, "Bad table, channel field name or width"},
    {"empty name", {0, "", 1, 1, 0, 0, 0, 0, {1}}, "Bad table, channel field name or width"},
    {"reserved byte", {0, "X", 1, 1, 1, 0, 0, 0, {1}}, "Bad table, channel field flags"},
    {"flag of 2", {0, "X", 1, 1, 0, 0, 2, 0, {1}}, "Bad table, channel field flags"},
    {"testable without test", {0, "X", 1, 0, 0, 1, 0, 0, {}}, "Bad table, channel field test condition"},
    {"test without testable", {0, "X", 1, 0, 0, 0, 0, 307, {}}, "Bad table, channel field test condition"},
    {"test beyond the model", {0, "X", 1, 0, 0, 1, 0, 485, {}}, "Bad table, channel field test condition"},
    {"slot beyond the width", {0, "X", 1, 1, 0, 0, 0, 0, {1, 2, 3}}, "Bad table, channel field value slot"},
    {"fifth slot of another field",
     {0, "X", 2, 1, 0, 0, 0, 0, {1, 2, 3, 4, 5}},
     "Bad table, channel field value slot"},
    {"slot beyond the model", {0, "X", 1, 1, 0, 0, 0, 0, {485}}, "Bad table, channel field value slot"},
    {"writable without slots",
     {0, "X", 1, 1, 0, 0, 0, 0, {}},
     "Bad table, channel field writable without values"},
    {"slots but not writable",
     {0, "X", 1, 0, 0, 0, 0, 0, {1}},
     "Bad table, channel field writable without values"},
};

TEST(Channel_Fields, StartCheckNamesTheFaultOfABadRow) {
    // Each row is passed as a table of length one, which is why the valid number for it is 0.
    for (const Bad_Row& c : kBadRows)
        EXPECT_STREQ(ChannelFields::CheckRows(&c.row, 1), c.fault) << c.name;
    // The counterpart of the fifth-slot row above: two bits allow four slots, but SMPR may have a
    // fifth. The same slots under the name X are a fault.
    const ChannelFieldRow smpr = {0, "SMPR", 2, 1, 0, 1, 0, 329, {1, 2, 3, 4, 5}};
    EXPECT_EQ(ChannelFields::CheckRows(&smpr, 1), nullptr);
    // Both rows are numbered correctly and differ in nothing else, so the repeated name is the
    // only thing left to report.
    const ChannelFieldRow twice[] = {{0, "X", 1, 0, 0, 0, 1, 0, {}}, {1, "X", 1, 0, 0, 0, 1, 0, {}}};
    EXPECT_STREQ(ChannelFields::CheckRows(twice, 2), "Bad table, channel field given twice");
}

} // namespace
