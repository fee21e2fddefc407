/*
 * Exercises a target's load_code from end to end: which reader takes a file, what reaches memory,
 * the symbol tables, the source list and the breakpoints, and what the screen shows. Most tests
 * script a reader's probe and load results plus an onLoad callback that acts on the target, then
 * run the load and check the target, the captured text and a log of calls. That log is shared by
 * the scripted readers and the breakpoint fake, so the order of steps across both can be compared.
 * Later tests use a factory of their own to check the built-in readers, or call the load interface
 * directly.
 */
#include "common/Product_Version.h"
#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/framework/run/Code_Reader_Factory.h"
#include "engine/framework/views/SourceCodeFile.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Settings.h"

#include "Framework_Fakes.h"
#include "Load_Fixtures.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using fakes::CaptureScreen;
using fakes::Log;
using load_fixtures::Load_Bkpnts;
using load_fixtures::Load_Target;
using load_fixtures::Reader_Script;
using test_target::Temp_Folder;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Gives each test a fresh manager with one simulated target at index 0, a breakpoint fake,
// scripted readers and a small executable in a temporary folder. Settings and screen are reached
// through global accessors and outlive a test, so what a test changes there must be reset here or
// put back by the test.
class CodeLoad : public testing::Test {
protected:
    void SetUp() override {
        // The fakes go in before add_target, because t() casts target 0 to Load_Target and would
        // throw if an ordinary target had been created.
        load_fixtures::UseLoadTargets(manager);
        load_fixtures::UseScriptedReaders(manager, scripts, log);
        // add_target returns the index of the new target, so the 0 checked here is also the number
        // seen in log entries such as "remove user 0".
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
        manager.SetBkpntLink(&bkpnts);
        exe = folder.File("code.elf");
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement, before a load opens it.
        std::ofstream(exe) << "image";
        TheSettings().SetIs(ALERT_ON_CODE_LOAD_FAILURE, 1);
        TheScreen().m_currentCode = 0;
    }
    void TearDown() override {
        // The link is detached before the sources are deleted, and the manager holds no pointer to
        // the fake once the test is over.
        manager.SetBkpntLink(nullptr);
        manager.DeleteAllSourcesAndIsrScripts();
    }
    // The reference cast throws std::bad_cast on a wrong type, so a broken setup shows up here and
    // not as odd results later.
    Load_Target& t() { return dynamic_cast<Load_Target&>(*manager.GetTarget(0)); }
    // Runs one load of target 0 and returns its result, 0 for success. The log is emptied first,
    // so log checks after a call see this load alone, which the tests that load twice depend on.
    // Text printed during the load replaces whatever shown held.
    int32_t Load(const std::string& path, std::string& shown) {
        log.clear();
        int32_t result = 1;
        shown = CaptureScreen([&] { result = t().load_code(path.c_str()); });
        return result;
    }
    // Writes a file with the given number of newline-ended lines and returns its full path. The
    // name may include a subfolder, such as lib/listed.c, so the parent folders are created first.
    std::string WriteSource(const std::string& name, int32_t lines) {
        const std::string path = folder.File(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path);
        for (int32_t n = 0; n < lines; ++n) {
            out << "line " << n + 1 << "\n";
        }
        return path;
    }
    // Lists the paths of target 0's sources in the order the manager hands them out. The iteration
    // starts from -1, and NextPartner moves the index on and returns 0 for as long as it finds
    // another source.
    std::vector<std::string> SourcePaths() {
        std::vector<std::string> paths;
        int32_t it = -1;
        while (manager.NextPartner(0, Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
            paths.push_back(manager.GetSource(it)->GetPath());
        }
        return paths;
    }

    // Declaration order matters: bkpnts is built from log, so log must come first. Members are
    // destroyed in reverse, so the manager goes before the scripts, the breakpoint fake and the
    // log that were handed to it.
    Temp_Folder folder;
    Log log;
    Load_Bkpnts bkpnts{log};
    std::vector<Reader_Script> scripts;
    Top_Obj_Mgr manager;
    std::string exe;
};

TEST_F(CodeLoad, ReadersAreProbedInOrderAndAFailedLoadPassesTheFileOn) {
    // Zero means yes for both fields: probe 0 recognises the file, load 0 loads it. Here only
    // probe is set, so the load step of this reader still fails after its callback has added a
    // block.
    scripts[2].probe = 0; // recognises the file but cannot load it
    scripts[2].onLoad = [](Code_Load_Target& target) {
        const uint8_t bytes[] = {1, 2};
        target.AddCodeBlock(bytes, 2, LOAD_SPACE_PROGRAM, 0x100, LOAD_KIND_OPCODES);
    };
    scripts[4].probe = 0;
    scripts[4].load = 0;
    scripts[4].onLoad = [](Code_Load_Target& target) {
        const uint8_t bytes[] = {9, 8, 7, 6};
        target.AddCodeBlock(bytes, 4, LOAD_SPACE_PROGRAM, 0x40, LOAD_KIND_OPCODES);
        target.SetFileType("Test format");
    };
    std::string shown;
    EXPECT_EQ(Load(exe, shown), 0);
    const Log expected = {"remove tags 0", "0 probe", "1 probe", "2 probe",
                          "2 load",        "3 probe", "4 probe", "4 load"};
    // Only the first eight entries are compared, since the load goes on to log further steps after
    // the reader has succeeded. Readers past number 4 would show up here if they were probed
    // before the load of 4.
    EXPECT_EQ(Log(log.begin(), log.begin() + 8), expected) << "the load stops at the first success";
    EXPECT_EQ(t().Map().bytes[0x40], 9);
    EXPECT_EQ(t().Map().bytes[0x100], 0) << "the failed reader's blocks were cleared before the next load";
    EXPECT_EQ(t().GetMemMap().GetCodeBlocks().size(), 1u);
    File_Name code;
    t().GetExecutableFileName(code);
    EXPECT_STREQ(code.path(), exe.c_str());
    EXPECT_STREQ(t().GetFileType(), "Test format");
    EXPECT_EQ(shown, "");
}

TEST_F(CodeLoad, AFileNoReaderLoadsLeavesEmptyTablesAndTheDefaults) {
    // These three values stand for leftovers of an earlier load. The file type and compiler target
    // must fall back to their defaults even though no reader succeeds, and the old warning must be
    // gone before the reader sets its own.
    t().SetFileType("Old");
    t().SetCompilerTarget(2);
    t().SetLoadWarning("from the last load");
    scripts[3].probe = 0;
    scripts[3].onLoad = [](Code_Load_Target& target) {
        const uint8_t bytes[] = {5};
        target.AddCodeBlock(bytes, 1, LOAD_SPACE_PROGRAM, 0x10, LOAD_KIND_OPCODES);
        target.GetSymbolTables().AddTable(nullptr)->AddSymbol(new Symbol("stale", 0));
        target.SetLoadWarning("the reader's own warning");
    };
    std::string shown;
    EXPECT_EQ(Load(exe, shown), 1);
    EXPECT_STREQ(t().GetFileType(), "Unknown vendor, unknown file type");
    EXPECT_STREQ(t().GetCompilerTargetText(), "???");
    EXPECT_TRUE(Has(shown, "the reader's own warning")) << shown;
    EXPECT_FALSE(Has(shown, "from the last load")) << "an earlier warning is not shown again";
    EXPECT_TRUE(Has(shown, "Unable to load the following file\n " + exe)) << shown;
    EXPECT_LT(shown.find("the reader's own warning"), shown.find("Unable to load the following file"))
        << "the reader's reason comes first";
    EXPECT_EQ(t().GetSymbolTables().FindGlobalByName("stale"), nullptr) << "a failed reader's symbols go";
    EXPECT_EQ(t().GetSymbolTables().CountTables(), 0);
    EXPECT_TRUE(t().GetMemMap().GetCodeBlocks().empty());
    EXPECT_EQ(t().Map().bytes[0x10], 0) << "nothing of the failed reader was written";
    // User breakpoints are removed on a failed load of a new executable too, not just on a
    // successful one.
    EXPECT_TRUE(std::find(log.begin(), log.end(), "remove user 0") != log.end());

    // The alert setting governs the text alone: the load still returns 1, but neither the reader's
    // warning nor the general message is shown.
    TheSettings().SetIs(ALERT_ON_CODE_LOAD_FAILURE, 0);
    EXPECT_EQ(Load(exe, shown), 1);
    EXPECT_EQ(shown, "") << "the alert flag silences both";
    TheSettings().SetIs(ALERT_ON_CODE_LOAD_FAILURE, 1);
}

TEST_F(CodeLoad, VersionAndRegisterSymbols) {
    scripts[0].probe = scripts[0].load = 0;
    // The file type a reader sets is what later appears as the value of __COMPILER_VERSION__.
    scripts[0].onLoad = [](Code_Load_Target& target) { target.SetFileType("Maker 1.2"); };
    std::string shown;
    ASSERT_EQ(Load(exe, shown), 0);
    SymbolTableManager& symbols = t().GetSymbolTables();
    Symbol* compiler = symbols.FindGlobalByName("__COMPILER_VERSION__");
    ASSERT_NE(compiler, nullptr);
    EXPECT_EQ(compiler->m_hidden, 1);
    EXPECT_EQ(compiler->m_ownsName, 0);
    ASSERT_NE(compiler->m_constantValue, nullptr);
    const char* value = nullptr;
    ASSERT_EQ(compiler->m_constantValue->GetString(value), 0);
    EXPECT_STREQ(value, "Maker 1.2");
    int32_t major = 0, minor = 0;
    char build = 0;
    ASSERT_TRUE(LookupProductVersion(TheSettings().GetRunningProduct(), major, minor, build));
    char version[64];
    // The minor number is padded to two digits, so 3, 7 and B would give "3.07, Build B".
    std::snprintf(version, sizeof version, "%d.%02d, Build %c", major, minor, build);
    Symbol* vrex = symbols.FindGlobalByName("__VREX_VERSION__");
    ASSERT_NE(vrex, nullptr);
    ASSERT_EQ(vrex->m_constantValue->GetString(value), 0);
    EXPECT_STREQ(value, version);

    struct Case {
        const char* name;
        int32_t row;
        uint32_t kind;
        int32_t size;
    };
    // Each case gives the location, type kind and size expected for one register symbol. In these
    // rows kind and size go together: kind 4 has size 1, 7 has 2, 8 has 3 and 10 has 4.
    for (const Case& c : {Case{"_A", 29, 8, 3}, Case{"_CHAN", 40, 4, 1}, Case{"_RAR", 36, 8, 3},
                          Case{"_TPR", 35, 7, 2}, Case{"_P_31_0", 21, 10, 4}, Case{"_CHANBASE", 63, 8, 3}}) {
        Symbol* s = symbols.FindGlobalByName(c.name);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->m_isRegister, 1);
        EXPECT_EQ(s->m_location, c.row) << c.name;
        EXPECT_EQ(s->m_type->m_kind, c.kind) << c.name;
        EXPECT_EQ(s->m_type->m_size, c.size) << c.name;
    }
    int32_t registers = 0;
    // Walks the linked list of globals and adds up the flags. The sum is a count of registers
    // because the flag is 0 or 1, and it catches an extra or lost register that the named cases
    // would miss.
    for (Symbol* s = symbols.GetGlobalTable()->m_globals; s; s = s->m_next) {
        registers += s->m_isRegister;
    }
    EXPECT_EQ(registers, 26);
}

TEST_F(CodeLoad, AHexTargetGetsNoRegisterSymbols) {
    // The second target gets index 1. The Load helper works on target 0 only, so this test
    // captures the screen and calls load_code itself.
    ASSERT_EQ(manager.add_target(target_kind::SIM12, target_sub_type::DEFAULT, "Hex"), 1);
    std::string shown;
    scripts[0].probe = scripts[0].load = 0;
    shown = CaptureScreen([&] { EXPECT_EQ(manager.GetTarget(1)->load_code(exe.c_str()), 0); });
    EXPECT_NE(manager.GetTarget(1)->GetSymbolTables().FindGlobalByName("__VREX_VERSION__"), nullptr);
    EXPECT_EQ(manager.GetTarget(1)->GetSymbolTables().FindGlobalByName("_A"), nullptr);
}

TEST_F(CodeLoad, SourcesAreFoundInTheSearchOrder) {
    const std::string same = WriteSource("abs.c", 3);             // named absolutely, exists
    const std::string moved = WriteSource("moved.c", 3);          // its folder is gone: found beside the exe
    const std::string listed = WriteSource("lib/listed.c", 3);    // in the target's search list
    const std::string shared = WriteSource("shared/common.c", 3); // in the manager's search list
    t().GetSearchList().add_back((folder.path + "/lib/").c_str(), 0);
    manager.AddToSearchList((folder.path + "/shared/").c_str());
    scripts[0].probe = scripts[0].load = 0;
    scripts[0].rows = 7;
    scripts[0].onLoad = [&](Code_Load_Target& target) {
        SymbolTableManager& m = target.GetSymbolTables();
        // The table names are paths as a compiler might have recorded them. Only the first can be
        // opened as it stands; /nowhere/listed.c, for example, has to be found by its file name in
        // the lib folder.
        m.AddTable(same.c_str());
        m.AddTable("gone/away/moved.c");
        m.AddTable("/nowhere/listed.c");
        m.AddTable("common.c");
        m.AddTable("missing.c");
    };
    std::string shown;
    EXPECT_EQ(Load(exe, shown), 0);
    // Sources come back in the order their tables were added. The file that is found nowhere is
    // still listed, with a path beside the executable, and the load still returns 0.
    const std::vector<std::string> expected = {same, moved, listed, shared, folder.File("missing.c")};
    EXPECT_EQ(SourcePaths(), expected);
    EXPECT_TRUE(Has(shown, "Unable to open file:  " + folder.File("missing.c"))) << shown;
    int32_t it = -1;
    manager.NextPartner(0, Top_Obj_Mgr::KIND_SOURCE, it);
    EXPECT_EQ(manager.GetSource(it)->GetSourcePriority(), 7) << "the reader's rows per line";
}

TEST_F(CodeLoad, AFullRegistryRefusesTheSourceWithAWarning) {
    const std::string source = WriteSource("a.c", 3);
    std::vector<std::unique_ptr<Top_Partner>> filler;
    std::string shown = CaptureScreen([&] {
        // Registers partners until one is refused, which shows that the registry is full. The
        // filler vector keeps the accepted ones alive so their places stay taken during the load.
        // Whatever is printed here is captured, then overwritten by Load.
        while (true) {
            auto p = std::make_unique<Top_Partner>(manager, 0, 0, 0);
            if (!p->IsRegistered()) {
                break;
            }
            filler.push_back(std::move(p));
        }
    });
    scripts[0].probe = scripts[0].load = 0;
    scripts[0].onLoad = [&](Code_Load_Target& target) { target.GetSymbolTables().AddTable(source.c_str()); };
    // A source that cannot be registered costs only a warning; the load itself succeeds.
    EXPECT_EQ(Load(exe, shown), 0);
    EXPECT_TRUE(Has(shown, "Unable to open source file " + source)) << shown;
}

TEST_F(CodeLoad, LongSourcesAreListedByTheViewsTheyBreak) {
    // The limit is 2000 rows, and exactly 2000 is still allowed. big.c has 2001 lines and breaks
    // every view; asm.c has 2000 lines plus 3 rows for its one code line, 2003 in the mixed view;
    // fine.c has 2000 lines and no code, so it is not listed.
    const std::string big = WriteSource("big.c", 2001);
    const std::string asmHeavy = WriteSource("asm.c", 2000);
    const std::string fine = WriteSource("fine.c", 2000);
    scripts[0].probe = scripts[0].load = 0;
    scripts[0].rows = 3;
    scripts[0].onLoad = [&](Code_Load_Target& target) {
        target.GetSymbolTables().AddTable(big.c_str());
        // One line of code: three rows under it take the mixed view past 2000 rows.
        target.GetSymbolTables().AddTable(asmHeavy.c_str())->AddLine(5, 0x20, 0, false);
        target.GetSymbolTables().AddTable(fine.c_str());
    };
    std::string shown;
    EXPECT_EQ(Load(exe, shown), 0);
    EXPECT_TRUE(Has(shown, "Specifically, they will not display properly beyond two thousand lines.\n "
                           "   [All Views]\t" +
                               big + "\n   [Asm View]\t" + asmHeavy + "\n"))
        << shown;
    EXPECT_FALSE(Has(shown, fine));
}

TEST_F(CodeLoad, BreakpointsStayOnlyForTheSameExecutable) {
    scripts[0].probe = scripts[0].load = 0;
    std::string shown;
    ASSERT_EQ(Load(exe, shown), 0);
    EXPECT_TRUE(std::find(log.begin(), log.end(), "remove user 0") != log.end()) << "a new executable";
    ASSERT_EQ(Load(exe, shown), 0);
    // On a reload of the same file these are the last five steps, and "remove user 0" is absent
    // from the whole log. Temporary, tag and resume breakpoints are removed even so, and the tags
    // are scanned again afterwards.
    const Log tail = {"rebuild", "remove temp 0", "remove tags 0", "remove resume 0", "scan tags 0"};
    EXPECT_EQ(Log(log.end() - 5, log.end()), tail) << "the same one reloaded keeps them";
    EXPECT_TRUE(std::find(log.begin(), log.end(), "remove user 0") == log.end());
    const std::string other = folder.File("CODE2.ELF");
    std::ofstream(other) << "x";
    ASSERT_EQ(Load(other, shown), 0);
    EXPECT_TRUE(std::find(log.begin(), log.end(), "remove user 0") != log.end());
    // The source-tag scan decides the result of a load.
    bkpnts.scanResult = 1;
    // The reader succeeds and the executable is unchanged, so the failing scan is the one thing
    // that can turn the result into 1.
    EXPECT_EQ(Load(other, shown), 1);
}

TEST_F(CodeLoad, AFailedWriteBackEmptiesTheTables) {
    const std::string source = WriteSource("a.c", 3);
    // The fake map refuses writes from this address up. The block below covers 0x1FC to 0x203, so
    // its first four bytes fit and the write fails at 0x200, the address the message must name.
    t().Map().refuseFrom = 0x200;
    scripts[0].probe = scripts[0].load = 0;
    scripts[0].onLoad = [&](Code_Load_Target& target) {
        const uint8_t bytes[8] = {};
        target.AddCodeBlock(bytes, 8, LOAD_SPACE_PROGRAM, 0x1FC, LOAD_KIND_OPCODES);
        target.GetSymbolTables().AddTable(source.c_str())->AddSymbol(new Symbol("f", 0));
    };
    std::string shown;
    EXPECT_EQ(Load(exe, shown), 1);
    EXPECT_EQ(TheScreen().m_currentCode, 0x2C66D8B2u);
    EXPECT_TRUE(Has(shown, TheSettings().GetLoadFailureText(target_type::ETPU_SIM))) << shown;
    EXPECT_TRUE(Has(shown, "The block at address 0x01FC, len=0x0008 failed at address 0x0200")) << shown;
    EXPECT_TRUE(Has(shown, "Problems encountered writing a code block.")) << "the block report comes first";
    // The reader itself succeeded and had added a table with a symbol and an existing source. All
    // of that is dropped when the write fails, so no symbols remain for code that is not in
    // memory.
    EXPECT_EQ(t().GetSymbolTables().CountTables(), 0);
    EXPECT_TRUE(SourcePaths().empty());
    // The next load starts without the flag.
    t().Map().refuseFrom = 0xFFFFFFFF;
    EXPECT_EQ(Load(exe, shown), 0);
}

TEST_F(CodeLoad, Etpu2CodeInAnEtpu1TargetLoadsWithAWarning) {
    scripts[0].probe = scripts[0].load = 0;
    scripts[0].onLoad = [](Code_Load_Target& target) { target.SetCompilerTarget(2); };
    std::string shown;
    TheSettings().SetIs(ETPU_ALERT_ON_ETPU2_CODE_ETPU1_MODEL, 1);
    EXPECT_EQ(Load(exe, shown), 0);
    EXPECT_EQ(TheScreen().m_currentCode, 0x8D104C5Eu);
    EXPECT_TRUE(Has(shown, "Code built for the eTPU2 derivative\nis being loaded into an eTPU1 Model."))
        << shown;
    TheSettings().SetIs(ETPU_ALERT_ON_ETPU2_CODE_ETPU1_MODEL, 0);
    // Cleared so that the next check proves the second load set the code again and is not reading
    // the value left by the first.
    TheScreen().m_currentCode = 0;
    EXPECT_EQ(Load(exe, shown), 0);
    EXPECT_EQ(TheScreen().m_currentCode, 0x8D104C5Eu) << "the code is armed even when the warning is off";
    EXPECT_EQ(shown, "");
    // SetUp does not set this flag, so the test has to switch it back on for those that follow.
    TheSettings().SetIs(ETPU_ALERT_ON_ETPU2_CODE_ETPU1_MODEL, 1);
}

TEST_F(CodeLoad, TheOwnPlacesHoldTheTenReaders) {
    // A factory created here has its own readers, not the scripted ones the fixture installed in
    // the manager.
    Code_Reader_Factory factory;
    std::vector<std::unique_ptr<Top_File_Parser>> readers = factory.MakeCodeReaders(t());
    ASSERT_EQ(readers.size(), 10u);
    // Rows per line reported by each reader, indexed by its place in the factory's list. ParseFile
    // fills in the number even when it refuses the file, so one call checks both.
    const int32_t rows[] = {1, 1, 50, 100, 1, 10, 100, 100, 50, 2};
    for (size_t k = 0; k < readers.size(); ++k) {
        int32_t n = 0;
        const int32_t result = readers[k]->ParseFile(exe.c_str(), 0, n);
        EXPECT_EQ(n, rows[k]) << k;
        EXPECT_EQ(result, 1) << "no reader takes the text \"image\"";
    }
    // The generic text and TPU readers recognise their files by name alone; the AUSY reader by its
    // word lines.
    struct Taken {
        const char* name;
        const char* text;
        size_t place;
    };
    // Each file must be taken by exactly one place and refused by the other nine. In the .dfi text
    // the second word is the first with every bit inverted. The .ASC entry shows that an
    // upper-case extension is recognised.
    const Taken taken[] = {
        {"code.gxs", "image", READER_GENERIC},
        {"code.ASC", "image", READER_TPU_MASM},
        {"code.uc", "image", READER_TPU_MASM},
        {"code.dfi", "0000000000000001\n1111111111111110\n", READER_AUSY},
    };
    for (const Taken& file : taken) {
        const std::string path = folder.File(file.name);
        std::ofstream(path) << file.text;
        for (size_t k = 0; k < readers.size(); ++k) {
            int32_t n = 0;
            EXPECT_EQ(readers[k]->ParseFile(path.c_str(), 0, n), k == file.place ? 0 : 1) << file.name << " " << k;
        }
    }
    // A creator that makes nothing is an allocation failure of the load.
    manager.GetCodeReaderFactory().SetCreator(READER_COD, [](Code_Load_Target&) { return nullptr; });
    // The load ends the process with code 1, so gtest runs it in a child process and the test
    // itself goes on. The empty pattern accepts any error output.
    EXPECT_EXIT(t().load_code(exe.c_str()), testing::ExitedWithCode(1), "");
}

// What the text readers ask of the target reaches its memory map, its memory configuration and the
// settings.
TEST_F(CodeLoad, TheReadersReachTheMapTheConfigurationAndTheProgramPath) {
    // The calls go through the base interface, as a reader's would, while t() gives access to the
    // fake's own state.
    Code_Load_Target& load = t();
    ASSERT_EQ(load.SetWordFlags(0x40, true, false, false), 0);
    ASSERT_EQ(load.SetWordFlags(0x48, false, true, true), 0);
    struct Row {
        uint32_t address;
        bool executable;
    };
    // Only the first flag makes a word executable: 0x48 has the other two set and still answers
    // false. Words that were never flagged, 0x44 and one near the top of the address range, also
    // answer false.
    for (const Row& row : {Row{0x40, true}, Row{0x44, false}, Row{0x48, false}, Row{0xFFFFFFF0, false}})
        EXPECT_EQ(load.IsWordExecutable(row.address), row.executable) << row.address;
    load.InitMemory();
    EXPECT_EQ(t().Map().inits, 1);
    int32_t kind = 0;
    int32_t size = 0;
    EXPECT_EQ(load.SetMemoryConfig(3, 4096), 1) << "a target without a TPU configuration refuses";
    EXPECT_EQ(load.GetMemoryConfig(kind, size), 1);
    t().hasMemoryConfig = true;
    ASSERT_EQ(load.SetMemoryConfig(3, 4096), 0);
    ASSERT_EQ(load.GetMemoryConfig(kind, size), 0);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(size, 4096);
    // The program path is a global setting, so it is saved before the change and restored at the
    // end. A saved path can be null, in which case an empty string is put back.
    File_Name saved;
    TheSettings().GetProgramPath(saved);
    TheSettings().SetProgramPath("/opt/vrex/bin/Vrex_CL");
    File_Name program;
    EXPECT_EQ(load.GetProgramPath(program), 0);
    EXPECT_STREQ(program.path(), "/opt/vrex/bin/Vrex_CL");
    TheSettings().SetProgramPath(saved.path() != nullptr ? saved.path() : "");
}

// What a reader asks of the entry table goes to the memory map; the base target reads no debug message.
TEST_F(CodeLoad, TheEntryTableIsReadThroughTheLoadInterface) {
    Code_Load_Target& load = t();
    // An entry without a type reads as -1. Setting one with true gives type 0 and with false gives
    // type 1, so the number is the reverse of the flag.
    EXPECT_EQ(load.GetEntryTableType(3), -1);
    ASSERT_EQ(load.SetEntryTable(0x1800, 3, true), 0);
    ASSERT_EQ(load.SetEntryTable(0x1800, 4, false), 0);
    EXPECT_EQ(load.GetEntryTableBase(), 0x1800u);
    EXPECT_EQ(load.GetEntryTableType(3), 0);
    EXPECT_EQ(load.GetEntryTableType(4), 1);
    // The message mentions another address and a type, yet entry 1 stays at -1 and the base stays
    // at 0x1800, because the base target ignores it.
    load.ApplyDebugMessage(0, 'e', "entry x 0840 alternate");
    EXPECT_EQ(load.GetEntryTableType(1), -1);
    EXPECT_EQ(load.GetEntryTableBase(), 0x1800u);
}

} // namespace
