/*
 * Feeds Tc_Option_Checks the values of message options, include folders, macros and warning
 * numbers, and compares what it stores, echoes and reports. Checked stands in for the tool: its
 * two callbacks collect the messages and the console text. A refused message option gives an error
 * with id 100, while an unusable folder or macro gives only a warning with id 101 and is left out.
 * The echo lines appear only when echo is asked for.
 */
#include "toolchain/common/Tc_Option_Checks.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Collects what the checks send out. Both callbacks capture this, so a Checked must stay in place
// for as long as the checks made from it are used.
struct Checked {
    std::string console;
    std::vector<std::string> messages; // "id severity text"
    Tc_Option_Checks Checks(bool echo) {
        return Tc_Option_Checks(
            [this](int32_t id, Tc_Severity severity, const std::string& text) {
                // Severities other than an error are written as W.
                messages.push_back(std::to_string(id) + (severity == TC_SEV_ERROR ? " E " : " W ") + text);
            },
            [this](const std::string& text) { console += text; }, echo);
    }
};

} // namespace

TEST(Tc_Option_Checks, MessageOptionsTakeTheirWordsOrRefuse) {
    // echoOrMessage is the console line when ok is true and the collected message when it is
    // false. Words match without case, but the echo shows the option's own spelling: "gnu" is
    // echoed as GNU. A limit of "x" reads as 0 and is accepted, while "-3" is refused.
    struct Case {
        const char* option;
        const char* value;
        bool ok;
        int32_t result;
        const char* echoOrMessage;
    } cases[] = {
        {"style", "gnu", true, TC_STYLE_GNU, "   Message style : GNU C/C++ Compiler (-msgStyle=GNU)\n"},
        {"style", "Diab", true, TC_STYLE_DIAB,
         "   Message style : Diab (WindRiver) Compiler (-msgStyle=DIAB)\n"},
        {"style", "eclipse", false, -1, "100 E Invalid -msgstyle 'eclipse' specified."},
        {"path", "abs", true, 1, "   Message path : absolute path/file (-msgStyle=ABS)\n"},
        {"path", "ASIS", true, 0, "   Message path : As-is (same as input) (-msgPath=ASIS)\n"},
        {"path", "full", false, -1, "100 E Invalid -msgpath 'full' specified."},
        {"limit", "7", true, 7, "   Limiting message output to 7 total (-msgLimit=7)\n"},
        {"limit", "x", true, 0, "   Limiting message output to 0 total (-msgLimit=0)\n"},
        {"limit", "-3", false, -1, "100 E Invalid -msglimit number -3 specified."},
    };
    for (const Case& c : cases) {
        Checked run;
        Tc_Option_Checks checks = run.Checks(true);
        const Tc_Value value{true, c.value};
        // The start value lies outside the results of accepted words, so finding -1 after a
        // refusal shows that the check left the variable alone.
        int32_t result = -1;
        uint32_t limit = 99;
        bool ok;
        if (std::string(c.option) == "style")
            ok = checks.Style(value, result);
        else if (std::string(c.option) == "path")
            ok = checks.PathForm(value, result);
        else {
            ok = checks.Limit(value, limit);
            // The limit is unsigned and cannot hold -1, so a refusal is turned into -1 here to
            // share the result column with the other options.
            result = ok ? static_cast<int32_t>(limit) : -1;
        }
        EXPECT_EQ(ok, c.ok) << c.option << "=" << c.value;
        EXPECT_EQ(result, c.result) << c.option << "=" << c.value;
        if (c.ok) {
            EXPECT_EQ(run.console, c.echoOrMessage);
        } else {
            // Comparing the whole list also proves that a refusal reports exactly one message.
            EXPECT_EQ(run.messages, std::vector<std::string>{c.echoOrMessage});
        }
    }
    // Absent options change nothing; without echo nothing is printed.
    Checked quiet;
    Tc_Option_Checks checks = quiet.Checks(false);
    int32_t style = 3;
    uint32_t limit = 50;
    // An empty value stands for an option that was not given: the check succeeds and style keeps
    // its 3.
    EXPECT_TRUE(checks.Style({}, style));
    EXPECT_TRUE(checks.Limit({true, "4"}, limit));
    EXPECT_EQ(style, 3);
    EXPECT_EQ(limit, 4u);
    EXPECT_EQ(quiet.console, "");
}

TEST(Tc_Option_Checks, FoldersMacrosAndWarnings) {
    const std::string here = std::filesystem::temp_directory_path().string();
    Checked run;
    Tc_Option_Checks checks = run.Checks(true);
    std::vector<std::string> dirs{"kept"};
    // The entry already in the list counts towards the limit of 2. The first folder fills it, the
    // empty and the missing one each give a warning, and the last one is echoed but no longer
    // added.
    checks.IncludeDirs({here, "", "/no/such/folder", here}, dirs, 2);
    EXPECT_EQ(dirs, (std::vector<std::string>{"kept", here})) << "at most two are kept";
    std::vector<std::string> macros;
    checks.Macros({"A", "", "B=2"}, macros, 100);
    EXPECT_EQ(macros, (std::vector<std::string>{"A", "B=2"}));
    Tc_Warning_Switches switches(0, 999);
    // "130" turns off 130 and "abc" reads as 0 and turns off 0. "1000" is one past the last id of
    // the switches, so Disable ignores it, yet its echo line is printed all the same.
    checks.DisabledWarnings({"130", "abc", "1000"}, switches);
    EXPECT_FALSE(switches.Enabled(130));
    EXPECT_FALSE(switches.Enabled(0)) << "what does not read as a number is 0";
    EXPECT_TRUE(switches.Enabled(131));
    EXPECT_EQ(run.messages,
              (std::vector<std::string>{
                  "101 W Empty path specified with -I=<path>; it is being ignored",
                  "101 W Path specified with -I=<path> '/no/such/folder' cannot be found or is "
                  "empty; it is being ignored",
                  "101 W Empty macro definition specified with -d=<macro>; it is being ignored"}));
    // An echo line for every folder taken, the one past the limit too.
    EXPECT_EQ(run.console, "   Adding include directory \"" + here + "\" (-I=<path>)\n" +
                               "   Adding include directory \"" + here + "\" (-I=<path>)\n" +
                               "   Adding predefined macro \"A\" (-d=<macro>)\n"
                               "   Adding predefined macro \"B=2\" (-d=<macro>)\n"
                               "   Disabling warning 130 (-warnDis=130)\n"
                               "   Disabling warning 0 (-warnDis=0)\n"
                               "   Disabling warning 1000 (-warnDis=1000)\n");
}
