// The code load of ELF executables from end to end: the cross compiler's CPU32 files into a simulated
// CPU32 whose memory a build script lays out, checked against the tool chain's own listings, and eTPU
// files built byte by byte into an eTPU target.

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/tests/Elf_Builder.h"
#include "engine/debuginfo/tests/Elf_Tools.h"
#include "engine/debuginfo/tests/H8300_Coff.h"
#include "engine/debuginfo/tests/Ieee_Builder.h"
#include "engine/debuginfo/tests/Model_Text.h"
#include "engine/debuginfo/tests/Tool_Listings.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/views/SourceCodeFile.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/Settings.h"

#include "Framework_Fakes.h"
#include "Load_Fixtures.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fakes::CaptureScreen;
using test_target::Temp_Folder;

const std::string kElfDir = VREX_ELF_FILES_DIR;
// The data folder is climbed out of with "..", so paths built on this are not in normal form and
// must be normalised before they are compared with another path.
const std::string kSourceDir = std::string(VREX_TEST_DATA_DIR) + "/../../../debuginfo/tests/data/dwarf";

// A path that cannot be opened gives an empty string and no error. Binary mode keeps line endings
// as they are on disk.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A missing file comes back as an empty vector, so callers check the size or compare against known
// content before they rely on it. Two empty vectors would otherwise compare equal and prove
// nothing.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Cpu32_Target = load_fixtures::Cpu32_Memory_Target;

// Each test gets a fresh manager with one simulated CPU32 as target 0. Settings and screen are
// reached through global accessors and outlive the fixture, so what SetUp changes there matters
// beyond a single test.
class Cpu32ElfLoad : public testing::Test {
protected:
    void SetUp() override {
        TheSettings().SetProjectFileName(folder.File("Engine.TelvoProject").c_str());
        // The creator has to be registered before the build script runs, because the script is
        // what makes the target, and the tests need the memory-backed class for it.
        manager.GetTargetFactory().SetCreator(TARGET_CLASS_SIM32,
                                              [](Top_Obj_Mgr& m, const Target_Request& r) {
                                                  return std::make_unique<Cpu32_Target>(m, r.slot, r.subType);
                                              });
        const std::string script = std::string(VREX_TEST_DATA_DIR) + "/Cpu32_Ram.VrexBuild";
        // Starts as a failure value, so the 0 checked below can only come from the script run
        // itself. A fatal failure here makes gtest skip the test body, so the tests may take
        // target 0 for granted.
        int32_t built = 1;
        const std::string shown = CaptureScreen([&] { built = manager.RunBuildScriptFile(script.c_str()); });
        ASSERT_EQ(built, 0) << shown;
        ASSERT_EQ(manager.GetTargetCnt(), 1);
        TheSettings().SetIs(ALERT_ON_CODE_LOAD_FAILURE, 1);
    }
    // Sources opened by a load are dropped while the manager is still whole. The project name is
    // cleared because it points into the temporary folder, which goes away with the fixture.
    void TearDown() override {
        manager.DeleteAllSourcesAndIsrScripts();
        TheSettings().SetProjectFileName("");
    }
    Top_Target& cpu() { return *manager.GetTarget(0); }
    // Returns the load's own result, 0 for success, and replaces the old content of shown with
    // whatever the load put on the screen. Tests compare shown with "" to prove a silent load.
    int32_t Load(const std::string& path, std::string& shown) {
        int32_t result = 1;
        shown = CaptureScreen([&] { result = cpu().load_code(path.c_str()); });
        return result;
    }
    // Finds the first table whose path ends in "/" plus the file name, or returns null. For
    // "unit_a.c" and "/x/unit_a.c" the comparison starts at 11 - 8 - 1 = 2, the slash, so
    // "/x/my_unit_a.c" does not match. The size test comes first because the subtraction would
    // wrap for a shorter name; it also means a bare "unit_a.c" without a folder is not found.
    SymbolTable* TableOf(const std::string& file) {
        SymbolTableManager& symbols = cpu().GetSymbolTables();
        for (SymbolTable* t = symbols.FirstTable(); t; t = symbols.NextTable()) {
            const std::string name = t->GetFileName() ? t->GetFileName() : "";
            if (name.size() > file.size() &&
                name.compare(name.size() - file.size() - 1, std::string::npos, "/" + file) == 0)
                return t;
        }
        return nullptr;
    }

    // Members are destroyed in reverse order, so the manager goes first and the folder its files
    // live in is still there until then.
    Temp_Folder folder;
    Top_Obj_Mgr manager;
};

TEST_F(Cpu32ElfLoad, TheCompilersFileLoadsIntoMemoryWithItsSymbolsLinesAndSources) {
    // Built with each name in its unit, and as GCC writes it by default: repeated names once in
    // .debug_str, referred to by offset (DW_FORM_strp).
    for (const std::string base : {"cpu32", "cpu32_strp"}) {
        SCOPED_TRACE(base);
        ASSERT_EQ(cpu().GetTargetType(), 6) << "window kind 151 is a CPU32 type";
        // Memory that is not zero, so the zero fill of .bss shows.
        std::vector<uint8_t> junk(0x4000, 0xEE);
        std::vector<uint8_t> faults(junk.size(), 0);
        // The fill covers 0 to 0x3FFF, which includes the image at 0x1000. On the second pass it
        // also wipes what the first file left, so each load is judged on its own bytes.
        ASSERT_EQ(cpu().GetMemMap().vmm_WriteImage(junk.data(), uint32_t(junk.size()), SUPV_PROGRAM_SPACE, 0,
                                                   faults.data()),
                  0);

        std::string shown;
        ASSERT_EQ(Load(kElfDir + "/" + base + ".elf", shown), 0) << shown << cpu().GetLoadWarning();
        EXPECT_EQ(shown, "");

        // Space 6 holds the binary image and then the zeroed .bss.
        const auto nm = tool_listings::NmSymbols(kElfDir + "/" + base + ".nm");
        const std::vector<uint8_t> image = ReadBytes(kElfDir + "/" + base + ".image");
        ASSERT_GT(image.size(), 0x100u);
        ASSERT_TRUE(nm.count("__bss_start") && nm.count("_end"));
        // Each nm entry is a pair of kind letter and address, so second is the address. The
        // distance between the two linker symbols is the size of the zeroed area.
        const uint32_t bss = nm.at("_end").second - nm.at("__bss_start").second;
        ASSERT_GT(bss, 0u);
        ASSERT_EQ(nm.at("__bss_start").second, 0x1000 + image.size()) << "the .bss follows the image";
        std::vector<uint8_t> expected = image;
        expected.resize(image.size() + bss, 0);
        // Prefilled with 0x55, so a read that leaves bytes untouched cannot pass for the zeros
        // expected in the .bss.
        std::vector<uint8_t> back(expected.size(), 0x55);
        ASSERT_EQ(cpu().GetMemMap().vmm_ReadImage(0x1000, uint32_t(back.size()), SUPV_PROGRAM_SPACE,
                                                  back.data(), faults.data()),
                  0);
        EXPECT_EQ(back, expected);

        // The texts the load leaves.
        SymbolTable* global = cpu().GetSymbolTables().GetGlobalTable();
        Symbol* compiler = global->FindGlobal("__COMPILER_VERSION__");
        ASSERT_NE(compiler, nullptr);
        const std::string fileType = cpu().GetFileType();
        // The suffix is 16 characters long. Without this check a shorter text would make size() -
        // 16 wrap, and substr would throw instead of reporting a plain failure.
        ASSERT_GT(fileType.size(), std::string(" : ELF/DWARF 2.0").size());
        EXPECT_EQ(fileType.substr(0, 4), "GNU ") << "the producer comes first";
        EXPECT_EQ(fileType.substr(fileType.size() - 16), " : ELF/DWARF 2.0");
        EXPECT_STREQ(cpu().GetCompilerTargetText(), "???") << "-mcpu32 files have flags 0x810000";
        EXPECT_EQ(cpu().GetLoadWarning(), nullptr);

        // Functions and globals where nm puts them.
        int functions = 0;
        int globals = 0;
        for (const auto& [name, entry] : nm) {
            const auto [kind, address] = entry;
            if (name[0] == '_' && name != "_start")
                continue; // the linker's own symbols
            // nm writes a capital letter for a global symbol and a small one for a local one.
            // Static functions are therefore checked too, while the data branch takes capitals
            // only, as it looks names up among the globals. Names with a dot are not C identifiers
            // and are passed over.
            if (kind == 'T' || kind == 't') {
                ScopeBlock* scope = cpu().GetSymbolTables().FindScopeByName(name.c_str());
                ASSERT_NE(scope, nullptr) << name;
                EXPECT_EQ(scope->m_entryAddr, address) << name;
                ++functions;
            } else if ((kind == 'D' || kind == 'B' || kind == 'R') && name.find('.') == std::string::npos) {
                Symbol* symbol = global->FindGlobal(name.c_str());
                ASSERT_NE(symbol, nullptr) << name;
                EXPECT_EQ(uint32_t(symbol->m_location), address) << name;
                ++globals;
            }
        }
        // The counts keep the loop from passing with nothing checked, for instance if the listing
        // were empty or every name were skipped.
        EXPECT_EQ(functions, 5);
        EXPECT_GE(globals, 6);

        // Types: the program's own sizes array, read back from the target's memory.
        Symbol* sizes = global->FindGlobal("sizes");
        ASSERT_NE(sizes, nullptr);
        // Seven words of four bytes. They hold what the compiler itself worked out for sizes and
        // offsets, which makes them an independent check on the types read from the debug
        // information.
        uint8_t words[28] = {};
        ASSERT_EQ(cpu().GetMemMap().vmm_ReadImage(uint32_t(sizes->m_location), 28, SUPV_PROGRAM_SPACE, words,
                                                  faults.data()),
                  0);
        // Puts a big-endian word together, whatever the byte order of the host: bytes 00 00 01 02
        // give 0x102, or 258. Valid for n from 0 to 6.
        auto word = [&](int n) {
            const uint8_t* p = words + 4 * n;
            return int32_t((p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
        };
        const SymbolType* grid = global->FindGlobal("grid")->m_type;
        // The typedefs are peeled off first because the members are looked up on the structure
        // itself.
        const SymbolType* flags = SymbolType::SkipTypedefs(global->FindGlobal("fl")->m_type);
        // The index passed to word follows the order of the entries in the program's sizes array,
        // so a change to that array must be matched here.
        EXPECT_EQ(word(0), grid->m_size);
        EXPECT_EQ(word(1), grid->m_baseType->m_size);
        EXPECT_EQ(word(2), flags->m_size);
        EXPECT_EQ(word(3), global->FindGlobal("w")->m_type->m_size);
        EXPECT_EQ(word(4), flags->FindMember("wide")->m_offset);
        EXPECT_EQ(word(5), flags->FindMember("on")->m_offset);
        EXPECT_EQ(word(6), global->FindGlobal("state")->m_type->m_size);

        // Line rows as objdump decodes them.
        const auto rows = tool_listings::ListedLineRows(kElfDir + "/" + base + ".lines");
        ASSERT_EQ(rows.size(), 2u);
        // The comparison is of whole sets of rows, so a row too many fails just as a missing one
        // does.
        for (const auto& [file, listed] : rows) {
            SymbolTable* table = TableOf(file);
            ASSERT_NE(table, nullptr) << file;
            EXPECT_EQ(tool_listings::LineRowsOf(*table), listed) << file;
        }

        // Each unit's source opened from the folder it was compiled in.
        std::set<std::string> sources;
        // The walk starts from -1 and NextPartner moves the index on, returning 0 as long as it
        // finds another source. The paths go into a set in canonical form, so the ".." steps in
        // kSourceDir make no difference, and a source met twice counts once.
        int32_t it = -1;
        while (manager.NextPartner(0, Top_Obj_Mgr::KIND_SOURCE, it) == 0)
            sources.insert(std::filesystem::weakly_canonical(manager.GetSource(it)->GetPath()).string());
        const std::set<std::string> wanted = {
            std::filesystem::weakly_canonical(kSourceDir + "/unit_a.c").string(),
            std::filesystem::weakly_canonical(kSourceDir + "/unit_b.c").string(),
        };
        EXPECT_EQ(sources, wanted);
    }
    // Confirms that the second file really uses the indirect form. If it did not, the second pass
    // would only repeat the first and the offset lookup would go untested.
    EXPECT_NE(ReadText(kElfDir + "/cpu32_strp.info").find("(indirect string, offset: 0x"), std::string::npos)
        << "the second file keeps its names in .debug_str";
}

TEST_F(Cpu32ElfLoad, TheCompilerTargetFollowsTheHeaderFlags) {
    std::string shown;
    ASSERT_EQ(Load(std::string(VREX_DWARF_FILES_DIR) + "/units.elf", shown), 0) << shown;
    EXPECT_STREQ(cpu().GetCompilerTargetText(), "eTPU-1") << "the 68020 default leaves flags 0";
    // Loaded into the same target straight after the other file, so the text must be replaced by
    // the new load and not kept from the last one.
    ASSERT_EQ(Load(kElfDir + "/cpu32.elf", shown), 0) << shown;
    EXPECT_STREQ(cpu().GetCompilerTargetText(), "???");
}

// save_elf_file from a script: the compiler's file, loaded, written again and reloaded.
TEST_F(Cpu32ElfLoad, SaveElfFileWritesWhatLoadsAsTheSameModel) {
    const std::string dwarfDir = VREX_DWARF_FILES_DIR;
    std::string shown;
    ASSERT_EQ(Load(dwarfDir + "/units.elf", shown), 0) << shown;
    const std::string before = model_text::Describe(cpu().GetSymbolTables());
    // The final comparison is with this text, so it must describe something; two empty models
    // would also be equal.
    ASSERT_NE(before.find("scope"), std::string::npos) << before;

    const std::string copy = folder.File("copy.elf");
    const std::string script = folder.File("save.VrexScript");
    // The stream is a temporary that closes at the end of the statement, so the script is complete
    // on disk before the parser opens it.
    std::ofstream(script) << "save_elf_file(\"" << copy << "\");\n";
    ScriptHelperParser parser(TheSettings().GetScriptKind(target_kind::SIM32), 0, "save", 1, 0);
    File_Name scriptName;
    File_Name report;
    scriptName.set(script.c_str());
    report.set(folder.File("save.report").c_str());
    ASSERT_EQ(parser.ParseFile(scriptName, report), 0);
    // The count belongs to the shared screen and may already be above zero, so the test looks for
    // a change and not for zero.
    const int32_t failures = TheScreen().m_scriptFailures;
    shown = CaptureScreen([&] {
        parser.Rewind();
        // Two positions move together: the instruction pointer ends the loop, while GetCommandId
        // and DoScriptCommand work from the parser's own place. Leaving out Advance would run the
        // first command again for each instruction.
        for (const Script_Instruction* at = parser.GetCurrentInstruction(); at; at = at->Next()) {
            cpu().DoScriptCommand(parser, parser.GetCommandId());
            parser.Advance();
        }
    });
    EXPECT_EQ(TheScreen().m_scriptFailures, failures) << shown;

    // The decoded line rows are the original's, by file name.
    auto byName = [](const std::map<std::string, tool_listings::Line_Rows>& rows) {
        std::map<std::string, tool_listings::Line_Rows> out;
        for (const auto& [file, set] : rows)
            out[std::filesystem::path(file).filename().string()].insert(set.begin(), set.end());
        return out;
    };
    const std::string lines = elf_tools::CheckWithTools(copy);
    EXPECT_EQ(byName(tool_listings::ListedLineRowsFromText(lines)),
              byName(tool_listings::ListedLineRows(dwarfDir + "/units.lines")));

    // The segments, at the offsets readelf lists, hold the binary image and the zeroed .bss.
    const elf_tools::Run_Result segments =
        elf_tools::RunTool(std::string(VREX_READELF) + " -lW '" + copy + "'", copy);
    const std::vector<uint8_t> file = ReadBytes(copy);
    std::vector<uint8_t> loaded;
    std::istringstream listing(segments.out);
    for (std::string row; std::getline(listing, row);) {
        std::istringstream fields(row);
        std::string type;
        uint32_t offset = 0, address = 0, physical = 0, fileSize = 0;
        // Columns after the type are offset, virtual address, physical address and file size. Hex
        // mode accepts the 0x prefix, and a row with another type or unreadable numbers is
        // skipped. The -W option keeps each header on one row, which this parsing depends on.
        if (fields >> type && type == "LOAD" &&
            fields >> std::hex >> offset >> address >> physical >> fileSize) {
            // Added in 64 bits, since a 32-bit sum could wrap: 0xFFFFFFF0 + 0x20 would become 0x10
            // and pass.
            ASSERT_LE(uint64_t(offset) + fileSize, file.size());
            loaded.insert(loaded.end(), file.begin() + offset, file.begin() + offset + fileSize);
        }
    }
    const auto nm = tool_listings::NmSymbols(dwarfDir + "/units.nm");
    std::vector<uint8_t> expected = ReadBytes(dwarfDir + "/units.image");
    ASSERT_TRUE(nm.count("__bss_start") && nm.count("_end"));
    // Only bytes stored in the file are collected above, so the saved copy must hold the .bss as
    // real zeros and not merely as a memory size. The segments are joined in listed order, which
    // has to be ascending for this to match.
    expected.resize(expected.size() + nm.at("_end").second - nm.at("__bss_start").second, 0);
    EXPECT_EQ(loaded, expected);

    ASSERT_EQ(Load(copy, shown), 0) << shown << cpu().GetLoadWarning();
    EXPECT_EQ(model_text::Describe(cpu().GetSymbolTables()), before);
}

// The other CPU32 formats through the same load: the H8/300 tool chain's COFF, converted, and an IEEE-695
// module of the builder.
TEST_F(Cpu32ElfLoad, CoffAndIeee695FilesLoadIntoTheSameMemory) {
    const std::string coffDir = VREX_COFF_FILES_DIR;
    const std::vector<uint8_t> coff = h8300_coff::AsCpu32(ReadBytes(coffDir + "/shapes.out"), 0);
    ASSERT_FALSE(coff.empty());
    const std::string coffPath = folder.File("shapes.cof");
    // The source the file names, beside it, for the source view the load opens.
    std::filesystem::copy_file(kSourceDir + "/../coff/shapes.c", folder.File("shapes.c"));
    ASSERT_TRUE(elf_build::WriteFile(coffPath, coff));
    std::string shown;
    ASSERT_EQ(Load(coffPath, shown), 0) << shown << cpu().GetLoadWarning();
    EXPECT_EQ(shown, "");
    EXPECT_STREQ(cpu().GetFileType(), "Standard COFF");
    for (const auto& [section, address] : {std::pair{"text", 0x100u}, std::pair{"data", 0x18Au}}) {
        // Each section was extracted to a file of its own, which is compared with memory at the
        // address where the section should land.
        const std::vector<uint8_t> expected = ReadBytes(coffDir + "/shapes." + section);
        ASSERT_FALSE(expected.empty()) << section;
        std::vector<uint8_t> back(expected.size(), 0x55);
        std::vector<uint8_t> faults(back.size(), 0);
        ASSERT_EQ(cpu().GetMemMap().vmm_ReadImage(address, uint32_t(back.size()), SUPV_PROGRAM_SPACE,
                                                  back.data(), faults.data()),
                  0);
        EXPECT_EQ(back, expected) << section;
    }
    SymbolTable* file = cpu().GetSymbolTables().FindTable("shapes.c");
    ASSERT_NE(file, nullptr);
    ScopeBlock* keep = file->FindScopeByName("_keep");
    ASSERT_TRUE(keep && keep->m_parameters);
    // The location is compared with the target's own index for the register, not with the number 0
    // the file uses, so this checks the translation between the two.
    EXPECT_EQ(keep->m_parameters->m_location, cpu().RegisterIndexOf(175)) << "register 0 is D0";

    ieee_build::Module module;
    // The two data bytes are repeated twice from 0x2000, so four bytes are expected in memory: DE
    // AD DE AD.
    module.Begin().At(0x2000).Re(2).Ld({0xDE, 0xAD}).End();
    const std::string ieeePath = folder.File("module.695");
    ASSERT_TRUE(elf_build::WriteFile(ieeePath, module.bytes));
    ASSERT_EQ(Load(ieeePath, shown), 0) << shown;
    EXPECT_STREQ(cpu().GetFileType(), "IEEE-695");
    std::vector<uint8_t> back(4, 0);
    std::vector<uint8_t> faults(4, 0);
    ASSERT_EQ(cpu().GetMemMap().vmm_ReadImage(0x2000, 4, SUPV_PROGRAM_SPACE, back.data(), faults.data()), 0);
    EXPECT_EQ(back, (std::vector<uint8_t>{0xDE, 0xAD, 0xDE, 0xAD}));
}

// ---- eTPU files built byte by byte ------------------------------------------------------------------

class EtpuElfLoad : public testing::Test {
protected:
    void SetUp() override {
        // Must come before add_target, so that the target is made as a Load_Target; t() casts to
        // that class and would throw for any other.
        load_fixtures::UseLoadTargets(manager);
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
        TheSettings().SetIs(ALERT_ON_CODE_LOAD_FAILURE, 1);
        // The last message code stays on the shared screen, so it is cleared to keep an earlier
        // test's message from being taken for one of this test's.
        TheScreen().m_currentCode = 0;
    }
    void TearDown() override { manager.DeleteAllSourcesAndIsrScripts(); }
    load_fixtures::Load_Target& t() {
        return dynamic_cast<load_fixtures::Load_Target&>(*manager.GetTarget(0));
    }
    // Each call writes to the same code.elf, replacing the file of the previous call. The write is
    // checked with EXPECT because gtest's ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    int32_t Load(const std::vector<uint8_t>& bytes, std::string& shown) {
        const std::string path = folder.File("code.elf");
        EXPECT_TRUE(elf_build::WriteFile(path, bytes));
        int32_t result = 1;
        shown = CaptureScreen([&] { result = t().load_code(path.c_str()); });
        return result;
    }

    Temp_Folder folder;
    Top_Obj_Mgr manager;
};

TEST_F(EtpuElfLoad, ASegmentReachesTheMemoryAndEtpu2FlagsWarnInAnEtpu1Target) {
    elf_build::Elf e;
    e.flags = 1;
    // Eight bytes from 0x100 end at 0x107, and the checks below look at the first and the last of
    // them.
    e.Add(elf_build::Segment{1, 0x100, {1, 2, 3, 4, 5, 6, 7, 8}});
    TheSettings().SetIs(ETPU_ALERT_ON_ETPU2_CODE_ETPU1_MODEL, 1);
    std::string shown;
    // The mismatch is a warning only: the load still returns 0 and the memory is filled, even
    // though a message is shown.
    EXPECT_EQ(Load(e.Build(), shown), 0) << shown;
    EXPECT_EQ(t().Map().bytes[0x100], 1);
    EXPECT_EQ(t().Map().bytes[0x107], 8);
    EXPECT_STREQ(t().GetCompilerTargetText(), "eTPU-2");
    EXPECT_EQ(TheScreen().m_currentCode, 0x8D104C5Eu);
    EXPECT_NE(shown.find("Code built for the eTPU2 derivative\nis being loaded into an eTPU1 Model."),
              std::string::npos)
        << shown;

    // The same segment with other flags is the counter-check. The code is cleared first, so
    // finding 0 afterwards shows that this load raised no message.
    e.flags = 0;
    TheScreen().m_currentCode = 0;
    EXPECT_EQ(Load(e.Build(), shown), 0) << shown;
    EXPECT_STREQ(t().GetCompilerTargetText(), "eTPU-1");
    EXPECT_EQ(TheScreen().m_currentCode, 0u);
    EXPECT_EQ(shown, "");
}

// A saved eTPU2 program loads as eTPU2 code again, with its signature, its entry words and none of the
// symbols each load adds twice.
TEST_F(EtpuElfLoad, ASavedFileKeepsTheCompilerTargetAndLeavesTheLoadsOwnSymbolsOut) {
    elf_build::Elf e;
    e.machine = 178;
    e.flags = 1;
    e.extension = 0x0BADCAFE;
    e.Add(elf_build::Segment{1, 0x100, {1, 2, 3, 4, 5, 6, 7, 8}});
    // Covers addresses 0 to 0x3F and carries flags of its own. The address 0x10 asked about after
    // the reload lies inside it, which shows that the segment's kind survives the save.
    elf_build::Segment entries{1, 0x0, std::vector<uint8_t>(64, 0x44)};
    entries.flags = 0x10000005;
    e.Add(entries);
    std::string shown;
    ASSERT_EQ(Load(e.Build(), shown), 0) << shown;
    ASSERT_STREQ(t().GetCompilerTargetText(), "eTPU-2");
    // Adds up the added-by-load marks over the linked list of globals. It is a lambda because the
    // list must be walked afresh after the second load.
    auto registers = [&] {
        int32_t n = 0;
        for (const Symbol* s = t().GetSymbolTables().GetGlobalTable()->m_globals; s; s = s->m_next)
            n += s->m_addedByLoad;
        return n;
    };
    ASSERT_EQ(registers(), 26);

    const std::string copy = folder.File("copy.elf");
    ASSERT_EQ(t().SaveElfFile(copy.c_str()), 0);
    const std::vector<uint8_t> bytes = ReadBytes(copy);
    // The last byte read below is at index 55, so at least 56 are needed.
    ASSERT_GE(bytes.size(), 56u);
    // In a 32-bit ELF header the flags are the big-endian word at offset 36. The built file had 1
    // here and the saved one has 2, yet both load as eTPU-2 code.
    EXPECT_EQ(bytes[36] << 24 | bytes[37] << 16 | bytes[38] << 8 | bytes[39], 2) << "the eTPU-2 flags";
    // The ELF header is 52 bytes long, so this word directly follows it; the reload below gets the
    // code signature back from the file.
    EXPECT_EQ(uint32_t(bytes[52] << 24 | bytes[53] << 16 | bytes[54] << 8 | bytes[55]), 0x0BADCAFEu);
    const std::string info =
        elf_tools::RunTool(std::string(VREX_M68K_READELF) + " --debug-dump=info '" + copy + "'", copy).out;
    EXPECT_EQ(info.find("_CHANBASE"), std::string::npos) << info;
    EXPECT_EQ(info.find("__VREX_VERSION__"), std::string::npos) << info;
    elf_tools::CheckWithTools(copy);

    const std::string path = folder.File("code.elf");
    // The first load left its own code.elf here, and without overwrite_existing copy_file would
    // throw on finding it.
    std::filesystem::copy_file(copy, path, std::filesystem::copy_options::overwrite_existing);
    shown = CaptureScreen([&] { EXPECT_EQ(t().load_code(path.c_str()), 0); });
    EXPECT_STREQ(t().GetCompilerTargetText(), "eTPU-2") << shown;
    EXPECT_EQ(t().GetCodeSignature(), 0x0BADCAFEu);
    EXPECT_EQ(t().Map().bytes[0x107], 8);
    EXPECT_EQ(t().GetCodeBlockKind(0x10), LOAD_KIND_ENTRIES);
    // Still 26 and not 52: the reload replaced the earlier set of symbols and did not add to it.
    EXPECT_EQ(registers(), 26);
}

TEST_F(EtpuElfLoad, AMalformedFileNamesItsProblemBeforeTheLoadFailure) {
    elf_build::Elf e;
    e.Add(elf_build::Segment{1, 0x100, {1, 2, 3, 4}});
    e.Build();
    // The damage is done to the bytes already laid out, so Build has to come first and Bytes()
    // hands over the patched result. Offset 16 in a 32-bit program header is the segment's size in
    // the file, here far more than the file holds.
    e.Put32(e.ProgramHeader(0) + 16, 0x7FFFFFFF); // file size
    std::string shown;
    EXPECT_EQ(Load(e.Bytes(), shown), 1);
    const size_t problem = shown.find("The ELF file cannot be read:\nsegment 0 (0x7FFFFFFF bytes at offset");
    const size_t failure = shown.find("Unable to load the following file\n");
    ASSERT_NE(problem, std::string::npos) << shown;
    ASSERT_NE(failure, std::string::npos) << shown;
    // Both messages must appear, the specific cause ahead of the general failure, so the user
    // reads the reason first.
    EXPECT_LT(problem, failure);
    // The four bytes exist in the file, but none may reach memory when the segment is rejected.
    EXPECT_EQ(t().Map().bytes[0x100], 0);
}

} // namespace
