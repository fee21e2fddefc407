// do_file: every file type and action, the project name hook and loader, the build report, the search
// paths, and names that do not fit the host's buffer.

#include "dll/tests/Dll_Test_Support.h"

#include "common/File_Name.h"
#include "engine/scripting/Settings.h"

namespace {

using namespace dll_test;

// The tests share the handler and a fresh example folder, and pass names to do_file in a
// File_Buffer because the same argument carries names in and out. The type number selects the kind
// of file and the action what is done with it: 0 loads, 1 stores a name or path, 2 asks for one.
// Not every type takes every action, and the tables below record which pairs are refused.
class DllFiles : public testing::Test {
protected:
    // No build is opened here, because some tests check the answers given before there is a
    // target. The others call OpenExample themselves. The handler is a plain function, so its
    // record is shared between tests and must be emptied.
    void SetUp() override {
        set_screen_handler(RecordingHandler);
        Record() = Handler_Record{};
    }
    Example_Folder example;
};

// The order of the steps matters: the script's name is asked for before and after the build, and
// the refused call with a target must come while slot 0 is still empty to show that it built
// nothing.
TEST_F(DllFiles, ABuildScriptTakesNoTargetAndItsPassingReportIsDeleted) {
    File_Buffer project(example.Path("etpu_toggle.TelvoProject"));
    ASSERT_EQ(do_file(nullptr, project, 3, 1, 0), 0);
    File_Buffer name;
    // The question fails with an empty text before the first build. The same call after the
    // successful build gives the script's full path.
    EXPECT_EQ(do_file(nullptr, name, 1, 2, 0), 1) << "no build yet";
    EXPECT_EQ(name.str(), "");

    File_Buffer build(example.Path("etpu_toggle.VrexBuild"));
    EXPECT_EQ(do_file("eTPU", build, 1, 0, 0), 1);
    EXPECT_TRUE(Record().Any("Internal Error: Build scripts cannot have a target specified"))
        << Record().All();
    char target[VREX_DLL_TEXT_SIZE] = "";
    EXPECT_EQ(get_target(0, target), 0) << "nothing was built";

    // A report left by an earlier failure goes once the build passes.
    const fs::path report = example / "etpu_toggle_build.report";
    // The report is named after the script without its extension, so etpu_toggle.VrexBuild gives
    // etpu_toggle_build.report. The file is put there by hand, for otherwise its absence after the
    // build would prove nothing.
    WriteFile(report, "old");
    EXPECT_EQ(do_file(nullptr, build, 1, 0, 0), 0) << Record().All();
    EXPECT_EQ(get_target(0, target), 1);
    EXPECT_FALSE(fs::exists(report));
    EXPECT_EQ(do_file(nullptr, name, 1, 2, 0), 0);
    EXPECT_EQ(name.str(), example.Path("etpu_toggle.VrexBuild"));

    // One that fails keeps its report.
    WriteFile(example / "broken.VrexBuild", "no_such_command(1);\n");
    File_Buffer broken(example.Path("broken.VrexBuild"));
    // The script fails on a command that does not exist, and the report is then written beside it.
    EXPECT_EQ(do_file(nullptr, broken, 1, 0, 0), 1);
    EXPECT_TRUE(fs::exists(example / "broken_build.report"));
    EXPECT_EQ(do_file(nullptr, build, 1, 1, 0), 1) << "no such action";
}

// The first three names are refused for different reasons: relative, not there, empty. The same
// message is given for each.
TEST_F(DllFiles, TheProjectNameMustBeAnAbsolutePathToAReadableFile) {
    struct Case {
        std::string name;
        int result;
    };
    const Case cases[] = {
        {"etpu_toggle.TelvoProject", 1},
        {example.Path("missing.TelvoProject"), 1},
        {"", 1},
        {example.Path("etpu_toggle.TelvoProject"), 0},
    };
    // The accepted name comes last, so it is the one the settings must hold after the loop.
    for (const Case& c : cases) {
        Record().messages.clear();
        File_Buffer name(c.name);
        EXPECT_EQ(do_file(nullptr, name, 3, 1, 0), c.result) << c.name;
        // Compares two truth values: the message must appear when the name is refused and must not
        // appear when it is taken.
        EXPECT_EQ(Record().Any("SetProjectName_LOOM_KIT_ONLY() called without fully-qualified filenmae"),
                  c.result != 0)
            << c.name;
    }
    File_Name project;
    ASSERT_EQ(TheSettings().GetProjectFileName(project), 0);
    EXPECT_STREQ(project.path(), example.Path("etpu_toggle.TelvoProject").c_str());
    // The loader reads what it can; a file it cannot read fails.
    File_Buffer missing(example.Path("missing.TelvoProject"));
    // Action 0 loads the project, while action 1 above only stores its name. The loader gives the
    // same 1 for a file that is not there.
    EXPECT_EQ(do_file(nullptr, missing, 3, 0, 0), 1);
    File_Buffer present(example.Path("etpu_toggle.TelvoProject"));
    EXPECT_EQ(do_file(nullptr, present, 3, 0, 0), 0);
    char target[VREX_DLL_TEXT_SIZE] = "";
    EXPECT_EQ(get_target(0, target), 0) << "the loader builds nothing";
    File_Buffer withTarget(example.Path("etpu_toggle.TelvoProject"));
    // A project belongs to no target, so naming one is refused although the same file was accepted
    // just before.
    EXPECT_EQ(do_file("eTPU", withTarget, 3, 1, 0), 1);
}

TEST_F(DllFiles, TheTargetsFilesLoadOnlyWithActionZero) {
    ASSERT_EQ(OpenExample(example), 0) << Record().All();
    // A startup script runs at once: the example's own would end the process with its exit.
    WriteFile(example / "startup.cmd", "set_clk_period(10000000);\n");
    struct Case {
        const char* what;
        int type;
        int action;
        std::string file;
        int result;
    };
    // Types 5, 8 and 10 each get three rows: a good file, the same file with a wrong action, and a
    // file that is not there. The source file rows answer 1 because the S-record image brings no
    // source files with it.
    const Case cases[] = {
        {"code", 5, 0, example.Path("etpu_toggle.srec"), 0},
        {"code, action 1", 5, 1, example.Path("etpu_toggle.srec"), 1},
        {"missing code", 5, 0, example.Path("missing.srec"), 1},
        {"script", 8, 0, example.Path("etpu_toggle.cmd"), 0},
        {"script, action 2", 8, 2, example.Path("etpu_toggle.cmd"), 1},
        {"missing script", 8, 0, example.Path("missing.cmd"), 1},
        {"vectors", 10, 0, example.Path("etpu_toggle.vec"), 0},
        {"vectors, action 1", 10, 1, example.Path("etpu_toggle.vec"), 1},
        {"missing vectors", 10, 0, example.Path("missing.vec"), 1},
        {"startup script", 9, 0, example.Path("startup.cmd"), 0},
        {"startup script, no name", 9, 0, "", 1},
        {"missing startup script", 9, 0, example.Path("missing.cmd"), 1},
        {"source file 0 of none", 16, 2, "", 1},
        {"source file, action 0", 16, 0, "", 1},
        {"an unknown type", 99, 0, "named", 1},
    };
    // Each row runs twice, the second time with an unknown target, which must answer 1 even where
    // the first call succeeded. Each call has a buffer of its own, since do_file may write into
    // it.
    for (const Case& c : cases) {
        Record().messages.clear();
        File_Buffer file(c.file);
        EXPECT_EQ(do_file("eTPU", file, c.type, c.action, 0), c.result) << c.what;
        File_Buffer again(c.file);
        EXPECT_EQ(do_file("nobody", again, c.type, c.action, 0), 1) << c.what;
    }
    // The record is emptied at the start of each turn, so this sees the messages of the last row
    // only. The unknown type must stay last in the table; a row added after it would take its
    // message away.
    EXPECT_TRUE(Record().Any("This file type is not yet supported. ")) << Record().All();
    Record().messages.clear();
    // Repeated outside the loop because the loop has already discarded the message of that row.
    File_Buffer missingStartup(example.Path("missing.cmd"));
    do_file("eTPU", missingStartup, 9, 0, 0);
    EXPECT_TRUE(Record().Any("Problems encountered reading startup script")) << Record().All();
    // A program path is taken whatever it is.
    File_Buffer program(std::string(VREX_BIN_DIR) + "/Vrex_dll");
    // Type 4 does not look at its action, so even 7 is accepted. It takes no target, and the next
    // call is refused for naming one.
    EXPECT_EQ(do_file(nullptr, program, 4, 7, 0), 0);
    EXPECT_EQ(do_file("eTPU", program, 4, 0, 0), 1);
}

// There are two kinds of list: one for no target, and one for each target. Action 1 adds a path at
// the end, and action 2 reads the entry at an index counted from 0.
TEST_F(DllFiles, SearchPathsAreAddedListedAndEmptied) {
    ASSERT_EQ(OpenExample(example), 0) << Record().All();
    File_Buffer first("first/folder");
    File_Buffer second("second");
    File_Buffer own("own");
    ASSERT_EQ(do_file(nullptr, first, 17, 1, 0), 0);
    ASSERT_EQ(do_file("", second, 17, 1, 0), 0) << "an empty target is none";
    ASSERT_EQ(do_file("eTPU", own, 17, 1, 0), 0);
    // Folds answer and text into one string: the path on success, or the answer in angle brackets,
    // so a refused index reads <1>. The buffer starts as stale, so a success that wrote nothing
    // would show that word.
    auto entry = [](const char* target, int index) {
        File_Buffer out("stale");
        const int result = do_file(target, out, 17, 2, index);
        return result == 0 ? out.str() : "<" + std::to_string(result) + ">";
    };
    EXPECT_EQ(entry(nullptr, 0), "first/folder");
    EXPECT_EQ(entry(nullptr, 1), "second");
    EXPECT_EQ(entry(nullptr, 2), "<1>");
    EXPECT_EQ(entry(nullptr, -1), "<1>");
    EXPECT_EQ(entry("eTPU", 0), "own");
    EXPECT_EQ(entry("eTPU", 1), "<1>");
    EXPECT_EQ(entry(nullptr, 0), "first/folder") << "a query changes nothing";

    File_Buffer empty("");
    // An empty path empties the lists, but only without a target. With one it is refused, and the
    // message is the same as for an unknown action.
    EXPECT_EQ(do_file("eTPU", empty, 17, 1, 0), 1);
    EXPECT_TRUE(Record().Any("Unsupported action, type == GFT_SearchSource")) << Record().All();
    // The next call must give the same message, so the first one is removed or the second check
    // would pass on it.
    Record().messages.clear();
    EXPECT_EQ(do_file(nullptr, empty, 17, 3, 0), 1);
    EXPECT_TRUE(Record().Any("Unsupported action, type == GFT_SearchSource")) << Record().All();
    // Emptying without a target reaches the target's own list as well, as the last two checks
    // show.
    EXPECT_EQ(do_file(nullptr, empty, 17, 1, 0), 0);
    EXPECT_EQ(entry(nullptr, 0), "<1>");
    EXPECT_EQ(entry("eTPU", 0), "<1>");
}

// Names the engine holds that do not fit the host's 261 bytes (a search path here, for the engine reads
// no script from so long a path): the answer is 1 and an empty text, and nothing is written past the
// buffer (the sanitizer watches the buffer's end).
TEST_F(DllFiles, ANameLongerThanTheHostsBufferIsRefusedEmpty) {
    // Each turn adds a separator and 40 letters until the path has at least 300 characters, well
    // over the 261 bytes of the host's buffer. Short folder names keep each part within the usual
    // limit for one file name.
    fs::path deep = example.folder;
    while (deep.string().size() < 300) {
        deep /= std::string(40, 'd');
    }
    fs::create_directories(deep);
    std::string folder = deep.string();
    // do_file takes a changeable, null-terminated text, and this one is longer than a file name
    // buffer of the published size. A vector of the path's own length plus the null carries it in.
    std::vector<char> search(folder.begin(), folder.end());
    search.push_back('\0');
    ASSERT_EQ(do_file(nullptr, search.data(), 17, 1, 0), 0);
    File_Buffer entry("stale");
    EXPECT_EQ(do_file(nullptr, entry, 17, 2, 0), 1);
    EXPECT_EQ(entry.str(), "");
    // The target's own list needs a target, so the example is opened only now and the same path is
    // tried there.
    ASSERT_EQ(OpenExample(example), 0) << Record().All();
    ASSERT_EQ(do_file("eTPU", search.data(), 17, 1, 0), 0);
    File_Buffer own("stale");
    EXPECT_EQ(do_file("eTPU", own, 17, 2, 0), 1);
    EXPECT_EQ(own.str(), "");
    // One that fits exactly.
    File_Buffer clear("");
    // The long path is still entry 0 of the list without a target. Emptying it first makes the
    // next path entry 0, which is the one read back.
    do_file(nullptr, clear, 17, 1, 0);
    // 260 letters and the ending null make exactly 261 bytes, the longest name that can be given
    // back.
    const std::string fits(VREX_DLL_FILE_SIZE - 1, 'f');
    File_Buffer exact(fits);
    ASSERT_EQ(do_file(nullptr, exact, 17, 1, 0), 0);
    File_Buffer back("");
    EXPECT_EQ(do_file(nullptr, back, 17, 2, 0), 0);
    EXPECT_EQ(back.str(), fits);
}

} // namespace

namespace {

// The library holds the simulated targets only: a build script naming the hardware eTPU or the
// reference-model one is refused by the target's class.
TEST_F(DllFiles, ABuildScriptNamingATargetTheLibraryDoesNotHoldFails) {
    struct Case {
        const char* type;
        const char* subType;
    };
    for (const Case& c : {Case{"ETPU_DBG", "MPC5553_A_1"}, Case{"ETPU_SIM", "ETPU_ONE_ZEVEVI_MODEL"}}) {
        const char* type = c.type;
        Record().messages.clear();
        std::string build = ReadFile(example / "etpu_toggle.VrexBuild");
        // 21 is the length of the text replaced: 8 for the type, 2 for the comma and blank, 11 for
        // the sub-type. If the example's script stopped containing that text, find would give npos
        // and replace would throw.
        build.replace(build.find("ETPU_SIM, MPC5553_A_1"), 21, std::string(c.type) + ", " + c.subType);
        WriteFile(example / "other.VrexBuild", build);
        File_Buffer script(example.Path("other.VrexBuild"));
        EXPECT_EQ(do_file(nullptr, script, 1, 0, 0), 1) << type;
        EXPECT_TRUE(Record().Any("The class of this target type is not part of this program"))
            << Record().All();
        char name[VREX_DLL_TEXT_SIZE] = "";
        // The fixture opened nothing before, so an empty slot 0 shows that the failed script left
        // no target behind.
        EXPECT_EQ(get_target(0, name), 0) << type;
    }
}

} // namespace
