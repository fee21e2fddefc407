// The registry settings of the analyses, the resource columns they show, the header spans of those
// columns and the start-up checks of the report tables.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/Registry_Access.h"
#include "toolchain/link/optimiser/Analyses_Settings.h"
#include "toolchain/link/optimiser/Html_Stat_Table.h"
#include "toolchain/link/optimiser/Resource.h"

namespace {

// Points the registry at a fresh temporary directory for each test and puts the environment back
// afterwards, so the settings of the machine neither affect the tests nor are changed by them. The
// helpers write values, read them through Analyses_Settings and reduce the outcome to words or
// column types that can be compared.
class Analyses_Settings_Test : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be a writable array: mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/zelt_link_settings_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // The old value is copied before setenv runs, because the pointer from getenv may not
        // outlast a change to the environment.
        if (const char* old = std::getenv("VREX_REGISTRY_DIR"))
            m_old = old;
        ::setenv("VREX_REGISTRY_DIR", (m_dir + "/registry").c_str(), 1);
    }
    void TearDown() override {
        // An empty m_old stands for a variable that was not set; it is removed again so that later
        // tests do not see the path of a deleted directory.
        if (m_old.empty())
            ::unsetenv("VREX_REGISTRY_DIR");
        else
            ::setenv("VREX_REGISTRY_DIR", m_old.c_str(), 1);
        // The overload with an error code does not throw, so a failed clean-up does not fail the
        // test.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    static void Set(const std::map<std::string, std::string>& values) {
        // The whole key goes first; otherwise values of an earlier case in the same test would
        // still be there. A failed ASSERT below leaves only this function, and the caller goes on.
        Registry_Access::DeleteMachineKey("ZELT Linker", "Settings");
        for (const auto& [name, word] : values)
            ASSERT_EQ(Registry_Access::SetMachineValue("ZELT Linker", "Settings", name.c_str(), word.c_str()),
                      0);
    }
    // The words of a group that its rows enable.
    static std::vector<std::string> Enabled(const Analyses_Settings& s, const char* group) {
        std::vector<std::string> words;
        bool in = false;
        // Only the first row of a group carries the value name; rows with an empty name belong to
        // the last name seen. So the flag changes at a named row and holds over the unnamed ones
        // after it.
        for (const Analyses_Setting_Row& row : s.Rows()) {
            if (*row.valueName)
                in = std::string(row.valueName) == group;
            if (in && row.enabled)
                words.emplace_back(row.word);
        }
        return words;
    }
    // The types the settings leave shown.
    static std::set<int32_t> Shown(const std::map<std::string, std::string>& values) {
        Set(values);
        Analyses_Settings s;
        s.ReadRegistry();
        // Works on a copy, so the hidden flags set for one case reach neither the global table nor
        // the next case.
        Resource table[kResourceTypeCount];
        std::copy(std::begin(g_resourceTable), std::end(g_resourceTable), table);
        EXPECT_EQ(ConfigureAnalysesSettings(s, table), 0);
        std::set<int32_t> shown;
        for (const Resource& r : table)
            if (!r.hidden)
                shown.insert(r.type);
        return shown;
    }

    std::string m_dir;
    std::string m_old;
};

// Both ends are included: Range(0, 2) gives 0, 1 and 2.
std::set<int32_t> Range(int32_t first, int32_t last) {
    std::set<int32_t> s;
    for (int32_t i = first; i <= last; ++i)
        s.insert(i);
    return s;
}

std::set<int32_t> Unite(std::initializer_list<std::set<int32_t>> parts) {
    std::set<int32_t> all;
    for (const auto& p : parts)
        all.insert(p.begin(), p.end());
    return all;
}

// The 35 types shown with no registry value. Left out are 3, 4, 14, 35 to 40 and 44 to 46, which
// the cases below switch on one group at a time.
const std::set<int32_t> kDefaultShown = Unite({Range(0, 2), Range(5, 13), Range(15, 34), Range(41, 43)});

TEST_F(Analyses_Settings_Test, TheRegistryValueEnablesItsWordExactly) {
    struct Case {
        const char* group;
        const char* value; // null: no value
        std::vector<std::string> enabled;
    };
    // One case keeps a pointer to these characters, so the string has to outlive the array and
    // stay unchanged.
    const std::string tooLong(150, 'x');
    // Words are compared exactly: a different letter case or one trailing blank is already a
    // mismatch and leaves the group with nothing enabled.
    const Case cases[] = {
        {"HtmlOptimization", nullptr, {"Default"}},
        {"HtmlOptimization", "Force Off", {"Force Off"}},
        {"HtmlOptimization", "force off", {}},
        {"HtmlOptimization", "Force Off ", {}},
        {"OptimizationReportFile", "Many Small", {"Many Small"}},
        {"LinkerSymbolTableFile", "On", {"On"}},
        {"HtmlAnalysesTimestamps", "Full", {"Full"}},
        {"HtmlAnalysesTimestamps", nullptr, {"Off"}},
        {"HtmlStatistics", nullptr, {}},
        {"HtmlStatistics", "TotalOnly", {"TotalOnly"}},
        {"HtmlAnalysesPathingIndexes", "FullAndType", {"FullAndType"}},
        // A value that matches no word clears the default too.
        {"HtmlAnalysesRouting", "Sometimes", {}},
        // One that cannot be read keeps it.
        {"HtmlAnalysesRouting", tooLong.c_str(), {"Off"}},
        {"HtmlVarsEngine", "Full", {"Full"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " = " + (c.value ? c.value : "<none>"));
        std::map<std::string, std::string> values;
        // A null value adds no entry, so Set only deletes the key. That tests a missing value,
        // which is not the same as an empty one.
        if (c.value)
            values[c.group] = c.value;
        Set(values);
        // Made anew for each case, so it starts from the built-in defaults and not from flags the
        // previous case left.
        Analyses_Settings s;
        s.ReadRegistry();
        EXPECT_EQ(Enabled(s, c.group), c.enabled);
        // The other groups keep their defaults.
        EXPECT_EQ(
            Enabled(s, std::string(c.group) == "HtmlAnalysesFile" ? "HtmlOptimization" : "HtmlAnalysesFile"),
            std::vector<std::string>{"Default"});
    }
}

TEST_F(Analyses_Settings_Test, AGroupWithNoEnabledRowIsNoWord) {
    Set({{"HtmlAnalysesFields", "Nonsense"}, {"HtmlRegsChan", "Off"}});
    Analyses_Settings s;
    s.ReadRegistry();
    struct Case {
        const char* group;
        const char* word;
        bool is;
    };
    // A group cleared by an unmatched word answers false for every word asked, and so does a group
    // name that does not exist. HtmlAnalysesFormats was given no value: its default is neither
    // "Off" nor "Full".
    const Case cases[] = {
        {"HtmlAnalysesFields", "Off", false},  {"HtmlAnalysesFields", "Full", false},
        {"HtmlAnalysesFormats", "Off", false}, {"HtmlAnalysesFormats", "Full", false},
        {"HtmlRegsChan", "Off", true},         {"HtmlRegsChan", "Full", false},
        {"HtmlOptimization", "Default", true}, {"HtmlOptimization", "Off", false},
        {"NoSuchGroup", "Off", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.Is(c.group, c.word), c.is) << c.group << " " << c.word;
}

TEST_F(Analyses_Settings_Test, TheColumnsEachRuleShows) {
    // Each case lists only its difference from kDefaultShown: types that appear in plus, types
    // that vanish in minus.
    struct Case {
        std::map<std::string, std::string> values;
        std::set<int32_t> plus;
        std::set<int32_t> minus;
    };
    // Some groups split a range between them. "ListOnly" keeps 6 out of 5 to 10, "CatagoriesOnly"
    // drops just 6, and "Off" drops all six. Switching off the specialty registers takes 26 to 34
    // except 31, which follows HtmlRegsChan instead.
    const Case cases[] = {
        {{}, {}, {}},
        {{{"HtmlAnalysesFormats", "Full"}}, {3, 4}, {}},
        {{{"HtmlAnalysesFormats", "Off"}}, {}, {}},
        {{{"HtmlAnalysesFields", "ListOnly"}}, {}, {5, 7, 8, 9, 10}},
        {{{"HtmlAnalysesFields", "CatagoriesOnly"}}, {}, {6}},
        {{{"HtmlAnalysesFields", "Off"}}, {}, Range(5, 10)},
        {{{"HtmlAnalysesFields", "Full"}}, {}, {}},
        {{{"HtmlAnalysesPathingIndexes", "This"}}, {}, {11, 13}},
        {{{"HtmlAnalysesPathingIndexes", "Off"}}, {}, {11, 12, 13}},
        {{{"HtmlAnalysesPathingIndexes", "FullAndClks"}}, {}, {}},
        {{{"HtmlAnalysesRouting", "Full"}}, {14}, {}},
        {{{"HtmlRegsPrimary", "Off"}}, {}, Range(15, 18)},
        {{{"HtmlRegsSecondary", "Off"}}, {}, Range(19, 21)},
        {{{"HtmlRegsMultiPurpose", "Off"}}, {}, Range(22, 25)},
        {{{"HtmlRegsSpecialty", "Off"}}, {}, Unite({Range(26, 30), Range(32, 34)})},
        {{{"HtmlRegsChan", "Off"}}, {}, {31}},
        {{{"HAS_CCS_FULL", "Off"}}, {}, {41}},
        {{{"HtmlRegsContrived", "Off"}}, {}, {42, 43}},
        {{{"HtmlRegsP_31_16", "Full"}}, {35}, {}},
        {{{"HtmlRegsP_15_0", "Full"}}, {36}, {}},
        {{{"HtmlRegsP_31_24", "Full"}}, {37}, {}},
        {{{"HtmlRegsP_23_16", "Full"}}, {38}, {}},
        {{{"HtmlRegsP_15_8", "Full"}}, {39}, {}},
        {{{"HtmlRegsP_7_0", "Full"}}, {40}, {}},
        {{{"HtmlRegsP_7_0", "Something"}}, {}, {}},
        {{{"HtmlVarsChannel", "Full"}}, {44}, {}},
        {{{"HtmlVarsGlobal", "Full"}}, {45}, {}},
        {{{"HtmlVarsEngine", "Full"}}, {46}, {}},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const auto& [group, word] : c.values)
            name += group + "=" + word;
        SCOPED_TRACE(name.empty() ? "no registry value" : name);
        // With HtmlAnalysesRouting set to "Full" this is the default set and 14; with HtmlRegsChan
        // "Off" it is the default set, from which the loop then erases 31.
        std::set<int32_t> expected = Unite({kDefaultShown, c.plus});
        for (int32_t type : c.minus)
            expected.erase(type);
        EXPECT_EQ(Shown(c.values), expected);
    }
}

// The table's rows chained as a report's column list, with the hidden flags given.
struct Column_List {
    // The next pointers lead into this very array, so the list must be used in place: a copied
    // object would still chain through the columns of its source.
    Resource columns[kResourceTypeCount];
    explicit Column_List(const std::set<int32_t>& hidden) {
        std::copy(std::begin(g_resourceTable), std::end(g_resourceTable), columns);
        for (int32_t i = 0; i < kResourceTypeCount; ++i) {
            // Overwrites the flag for every column, so the defaults in the global table have no
            // influence and only the given set counts. The index serves as the type.
            columns[i].hidden = hidden.count(i) ? 1 : 0;
            columns[i].next = i + 1 < kResourceTypeCount ? &columns[i + 1] : nullptr;
        }
    }
};

TEST(Resource_Header_Span, SpansOfTheTableHead) {
    struct Case {
        int32_t type;
        int32_t row;
        std::set<int32_t> hidden;
        int32_t rowSpan;
        int32_t colSpan;
    };
    // Hidden columns narrow colSpan but leave rowSpan alone: type 26 covers the nine columns 26 to
    // 34, and hiding 31 makes it eight. Zero in both spans means the cell gets no place of its
    // own, while a colSpan of 0 beside a rowSpan of 2 means all its columns are hidden.
    const Case cases[] = {
        {0, 0, {}, 3, 3},     // "&nbsp;" over the two empty columns after it, down to row 2
        {0, 0, {2}, 3, 2},    // one of them hidden
        {0, 0, {0}, 3, 2},    // the cell's own column hidden
        {1, 0, {}, 0, 0},     // covered by a neighbour
        {3, 0, {}, 2, 2},     // "Fittable Formats": one row down to "Sub-Instr", over "Opcode"
        {3, 0, {3, 4}, 2, 0}, // both hidden
        {3, 2, {}, 1, 1},     // "Sub-Instr" stops at "Opcode"
        {5, 0, {}, 3, 1},     // "Slot<br>Efcny" down to row 2, "Fields" beside it
        {15, 0, {}, 1, 4},    // "Primary Regs" over P, Diob, Sr, A
        {15, 1, {}, 1, 2},    // "I/O Regs" over Diob; "&nbsp;" of Sr stops it
        {17, 1, {}, 1, 2},    // "&nbsp;" over A
        {26, 0, {}, 2, 9},    // "Specialty Regs" down to the short names, over nine columns
        {26, 0, {31}, 2, 8},  {41, 2, {}, 1, 1}, {46, 0, {}, 2, 1}, // the last column
        {12, 3, {}, 0, 0},                                          // the fourth row has no texts
    };
    for (const Case& c : cases) {
        Column_List list(c.hidden);
        // Both start at -1 because 0 is a valid result; a span that was never written would
        // otherwise pass as a covered cell.
        int32_t rowSpan = -1;
        int32_t colSpan = -1;
        // The two outputs are not neighbours in the argument list: rowSpan comes first and colSpan
        // last, and swapping them would still compile.
        Resource::GetHeaderSpan(rowSpan, c.row, &list.columns[c.type], colSpan);
        EXPECT_EQ(rowSpan, c.rowSpan) << "type " << c.type << " row " << c.row;
        EXPECT_EQ(colSpan, c.colSpan) << "type " << c.type << " row " << c.row;
    }
}

TEST(Resource_Header_SpanDeathTest, BadRowsAndBrokenBoxesAreFatal) {
    // The nearest values outside the four header rows; row 3 is still accepted, as the span cases
    // show.
    for (int32_t row : {-1, 4}) {
        // Output goes to stderr, where the death test looks for its text, and the closed stdin
        // keeps the child from waiting for input.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                close(0);
                Column_List list({});
                int32_t a = 0;
                int32_t b = 0;
                Resource::GetHeaderSpan(a, row, &list.columns[0], b);
            },
            testing::ExitedWithCode(1), "Invalid row number passed to Resource::GetHeaderSpan\\(\\)")
            << row;
    }
    const auto broken = [] {
        dup2(2, 1);
        close(0);
        // Defined before first, which points to it. In row 0 the empty text lets "top" reach over
        // this column, but "below" in row 1 interrupts the area that the empty cells under "top"
        // claim, so the joined cells are no rectangle.
        Resource second = {1, 10, 0, {"", "below", "", ""}, 0, nullptr};
        Resource first = {0, 10, 0, {"top", "", "", ""}, 0, &second};
        int32_t a = 0;
        int32_t b = 0;
        Resource::GetHeaderSpan(a, 0, &first, b);
    };
    EXPECT_EXIT(broken(), testing::ExitedWithCode(1), "Joined cells must form a \"box\"");
}

TEST(Report_TablesDeathTest, BrokenCopiesOfTheTablesEndWithTheirTexts) {
    // The built-in tables pass, the empty class texts of rows 0 to 8 included.
    CheckResourceTable(g_resourceTable, std::size(g_resourceTable));
    HtmlCheckStatTable(g_statRowTable, std::size(g_statRowTable));
    for (int32_t i = 0; i <= 8; ++i)
        EXPECT_STREQ(g_statRowTable[i].otherRowsClassStr, "") << i;
    // The constructor checks the rows it takes, so building the object from the built-in ones is
    // itself part of the test.
    Analyses_Settings builtIn;
    EXPECT_FALSE(builtIn.Rows().empty());

    // Both swapped entries are intact and only their order is wrong, so the check has to compare
    // each entry with its position.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            Resource table[kResourceTypeCount];
            std::copy(std::begin(g_resourceTable), std::end(g_resourceTable), table);
            std::swap(table[20], table[21]);
            CheckResourceTable(table, std::size(table));
        },
        testing::ExitedWithCode(1), "Bad resource table");
    // Row 12 claims index 13 and so no longer agrees with its place in the array.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            Stat_Row_Template rows[kStatRowCount];
            std::copy(std::begin(g_statRowTable), std::end(g_statRowTable), rows);
            rows[12].index = 13;
            HtmlCheckStatTable(rows, std::size(rows));
        },
        testing::ExitedWithCode(1), "Table entry mismatch, Optimizer::HtmlCheckStatTable\\(\\)");
    // Null is the error here, not emptiness: row 3 has an empty class text in the built-in table
    // and passes above.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            Stat_Row_Template rows[kStatRowCount];
            std::copy(std::begin(g_statRowTable), std::end(g_statRowTable), rows);
            rows[3].otherRowsClassStr = nullptr;
            HtmlCheckStatTable(rows, std::size(rows));
        },
        testing::ExitedWithCode(1), "missing otherRowsClassStr, Optimizer::HtmlCheckStatTable\\(\\)");
    // The built-in rows are read-only, so they are copied into a vector before one id is spoiled.
    // No registry is read; constructing the settings is enough to end the process.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            size_t count = 0;
            const Analyses_Setting_Row* rows = Analyses_Settings::BuiltInRows(count);
            std::vector<Analyses_Setting_Row> broken(rows, rows + count);
            broken[40].id = 41;
            Analyses_Settings settings(broken);
        },
        testing::ExitedWithCode(1), "Invalid HTML Analyses Setting");
}

} // namespace
