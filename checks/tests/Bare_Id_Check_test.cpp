/*
 * Tests the pattern matcher, the rules reader and the search on small inline texts, then runs the
 * search over a real source tree. The inline search cases share one rules text, which a helper
 * parses through ReadRules, so they depend on the reader as well. The last test takes its rules
 * file and its root from macros and turns each finding into a test failure, which is how the rules
 * are enforced.
 */
#include "checks/Bare_Id_Check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// `setting` applies to every path but the allowed table file, `state` only to paths under its
// files pattern. The cases rely on the ranges too: 3 on `id` is no finding, as it lies outside 400
// to 700.
const char* const kRules = R"(# two spaces for the cases below
space setting
subject id
values 400 700
allow engine/etpu/ETpuTables.h

space state
subject state
subject state_
values 0 4
files engine/etpu/sim/*
)";

std::vector<checks::Id_Space> Rules() {
    std::vector<checks::Id_Space> spaces;
    std::string error;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so don't
    // compile in a function that returns one.
    EXPECT_TRUE(checks::ReadRules(kRules, spaces, error)) << error;
    return spaces;
}

struct Case {
    const char* what;
    const char* path;
    const char* source;
    int32_t line; // of the one finding; 0 for none
    const char* space;
};

TEST(BareIdCheck, FindsBareIdsOfASpaceAndNothingElse) {
    const Case cases[] = {
        {"case label", "engine/a.cpp",
         "int f(R& request) {\n switch (request.id) {\n case 467: return 1;\n }\n}", 3, "setting"},
        {"named label", "engine/a.cpp", "switch (request.id) { case ERF_CHAN: break; }", 0, ""},
        {"number out of the space's range", "engine/a.cpp", "switch (id) { case 3: break; }", 0, ""},
        {"switch on another subject", "engine/a.cpp", "switch (kind) { case 467: break; }", 0, ""},
        {"comment and string", "engine/a.cpp", "// case 467:\nconst char* s = \"id == 565\";\n", 0, ""},
        {"comparison", "engine/a.cpp", "bool b = data.request.id == 565;", 1, "setting"},
        {"reversed comparison", "engine/a.cpp", "if (0x235 != req->id) {}", 1, "setting"},
        {"the table file itself", "engine/etpu/ETpuTables.h", "switch (id) { case 467: break; }", 0, ""},
        {"space limited to its files", "engine/framework/x.cpp", "if (state == 2) {}", 0, ""},
        {"in its files", "engine/etpu/sim/E.cpp", "\n\nif (state_ == 2) {}", 3, "state"},
        {"nested switch takes its own subject", "engine/a.cpp",
         "switch (request.id) {\ncase ERF_A:\n switch (mode) { case 500: break; }\n break;\ncase 501: "
         "break;\n}",
         5, "setting"},
        {"braces inside a case", "engine/etpu/sim/E.cpp",
         "switch (state) { case kIdle: { int x = 0; (void)x; } break; case 4: break; }", 1, "state"},
        {"call before the comparison", "engine/a.cpp", "if (Get().id == 440u) {}", 1, "setting"},
    };
    auto spaces = Rules();
    for (const Case& c : cases) {
        auto found = checks::FindBareIds(c.path, c.source, spaces);
        if (c.line == 0) {
            EXPECT_TRUE(found.empty()) << c.what << ": " << (found.empty() ? "" : found[0].text);
        } else {
            // ASSERT leaves the test when the count is wrong, so `found[0]` is never read from an
            // empty vector.
            ASSERT_EQ(found.size(), 1u) << c.what;
            EXPECT_EQ(found[0].line, c.line) << c.what;
            EXPECT_EQ(found[0].space, c.space) << c.what;
        }
    }
}

TEST(BareIdCheck, PatternsMatchWholeTexts) {
    EXPECT_TRUE(checks::Matches("engine/etpu/sim/*", "engine/etpu/sim/E.cpp"));
    EXPECT_TRUE(checks::Matches("*Tables.h", "engine/etpu/ETpuTables.h"));
    EXPECT_TRUE(checks::Matches("a*b*c", "aXbYbc"));
    EXPECT_FALSE(checks::Matches("engine/etpu/sim/*", "engine/etpu/ETpu.cpp"));
    EXPECT_FALSE(checks::Matches("id", "ids"));
    EXPECT_FALSE(checks::Matches("a*b", "ab_"));
}

TEST(BareIdCheck, RefusesMalformedRules) {
    // The reader stops, in turn, at a key before any space, a missing maximum, a minimum above the
    // maximum, an unknown key, a space without a subject and a key without a value.
    const char* const bad[] = {"subject x\n",      "space a\nvalues 5\n", "space a\nvalues 9 2\nsubject x\n",
                               "space a\nfoo x\n", "space a\nfiles x\n",  "space a\nsubject\n"};
    for (const char* text : bad) {
        std::vector<checks::Id_Space> spaces;
        std::string error;
        EXPECT_FALSE(checks::ReadRules(text, spaces, error)) << text;
        EXPECT_FALSE(error.empty());
    }
}

// The tree keeps to its names: a bare id added anywhere fails here, with its place.
TEST(BareIdCheck, TheTreeUsesNamesForEverySpace) {
    std::ifstream in(VREX_BARE_ID_RULES);
    ASSERT_TRUE(in) << VREX_BARE_ID_RULES;
    std::stringstream text;
    text << in.rdbuf();
    std::vector<checks::Id_Space> spaces;
    std::string error;
    ASSERT_TRUE(checks::ReadRules(text.str(), spaces, error)) << error;
    // Rules without a space would let the scan pass with nothing checked.
    ASSERT_FALSE(spaces.empty());
    for (const auto& b : checks::ScanTree(VREX_SOURCE_DIR, spaces)) {
        // This failure doesn't end the test, so one run lists all the findings.
        ADD_FAILURE() << b.path << ":" << b.line << ": bare " << b.space << " id " << b.text;
    }
}

} // namespace
