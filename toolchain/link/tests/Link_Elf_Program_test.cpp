// The built ZELT_link's executable outputs on an object of the built ZELT_asm: the ELF/DWARF file as
// the simulator's readers load it and as the binary tools read it (with and without -etdbg-, -elf- and
// -target=eTPU2), the .gxs text line by line and through the generic executable reader, and the errors
// for outputs that cannot be written.

#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "common/Target_Type.h"
#include "engine/debuginfo/ElfFileParser.h"
#include "engine/debuginfo/GenericExeParser.h"
#include "engine/debuginfo/LineMap.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/tests/Elf_Tools.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"
#include "engine/debuginfo/tests/Tool_Listings.h"
#include "toolchain/link/tests/Link_Test_Fixture.h"

namespace {

using link_test::Lines;
using link_test::MessageIds;
using link_test::Run_Result;

// One row of a thread table: the conditions of its columns in entry order.
using Conditions = std::vector<std::string>;

// Builds the 32 rows of the standard table: 4 + 6 + 2 + 12 + 4 + 4 in the order of the loops. A
// row's index is used as its entry number, so reordering or inserting a loop moves the entries
// that the tests look up by number. Row 9, for example, is the last of the second loop, the one
// whose first column is "7".
std::vector<Conditions> StandardRows() {
    std::vector<Conditions> rows;
    const std::pair<int, int> pinFlag[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    auto n = [](int v) { return std::to_string(v); };
    // The fifth column counts slower than the seventh, giving rows (0,0), (0,1), (1,0), (1,1). The
    // loops over the same pairs further down rely on this order too.
    for (auto [pin, f0] : pinFlag)
        rows.push_back({"1", "X", "X", "X", n(pin), "X", n(f0)});
    for (int hsr = 2; hsr <= 7; ++hsr)
        rows.push_back({n(hsr), "X", "X", "X", "X", "X", "X"});
    for (int f0 = 0; f0 <= 1; ++f0)
        rows.push_back({"0", "1", "1", "1", "X", "X", n(f0)});
    for (auto [m1, m2] : {std::pair{0, 1}, {1, 0}, {1, 1}})
        for (auto [pin, f0] : pinFlag)
            rows.push_back({"0", "0", n(m1), n(m2), n(pin), "X", n(f0)});
    for (auto [pin, f0] : pinFlag)
        rows.push_back({"0", "1", "0", "0", n(pin), "X", n(f0)});
    for (auto [m1, m2] : {std::pair{0, 1}, {1, 0}})
        for (int f0 = 0; f0 <= 1; ++f0)
            rows.push_back({"0", "1", n(m1), n(m2), "X", "X", n(f0)});
    return rows;
}

// Builds the alternate table's 32 rows as 4 + 1 + 1 + 2 + 24. Several first-column values share a
// row here through "or", so row 5 is the single "6 or 7" row. As in the standard table, the
// position of a row is its entry number.
std::vector<Conditions> AlternateRows() {
    std::vector<Conditions> rows;
    auto n = [](int v) { return std::to_string(v); };
    for (auto [pin, f0] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}})
        rows.push_back({"2 or 3", "X", "X", "X", n(pin), "X", n(f0)});
    rows.push_back({"1 or 4 or 5", "X", "X", "X", "X", "X", "X"});
    rows.push_back({"6 or 7", "X", "X", "X", "X", "X", "X"});
    for (int pin = 0; pin <= 1; ++pin)
        rows.push_back({"0", "1", "0", "0", n(pin), "X", "X"});
    // Three pairs times eight values of b make the last 24 rows. The bits of b fill the last three
    // columns, highest first: b = 6 gives "1", "1", "0".
    for (auto [m1, m2] : {std::pair{1, 0}, {0, 1}, {1, 1}})
        for (int b = 0; b < 8; ++b)
            rows.push_back({"0", "X", n(m1), n(m2), n(b >> 2 & 1), n(b >> 1 & 1), n(b & 1)});
    return rows;
}

// Entry n preloads the second parameter pair when n is odd and enables matches when bit 1 of n is set.
constexpr uint16_t EntryBits(int32_t n) {
    // The two flags take the top two bits and leave the lower 14 for the thread's word address, so
    // the tests can OR the parts together. Entry 3 gives 0xC000, entry 9 gives 0x8000 because 9 /
    // 2 = 4 is even.
    return static_cast<uint16_t>((n % 2 ? 0x8000 : 0) | ((n / 2) % 2 ? 0x4000 : 0));
}

// Writes a thread table as source text, one line per row. The row at startEntry names the thread
// in start and the others name the one in other, which lets a test tell a misplaced entry from a
// correct one.
std::string Table(const char* kind, const char* name, const std::vector<Conditions>& rows, int32_t startEntry,
                  const char* start, const char* other) {
    std::string text = std::string("thread_table ") + kind + " " + name + "\n{\n";
    for (size_t e = 0; e < rows.size(); ++e) {
        text += "   ";
        for (const std::string& c : rows[e])
            text += " | " + c;
        const int32_t n = static_cast<int32_t>(e);
        // These two columns must follow the same arithmetic as EntryBits, which predicts the bits
        // they assemble to. Row 6 ends in "0 | 1", matching EntryBits(6) = 0x4000.
        text += " | " + std::to_string(n % 2) + " | " + std::to_string((n / 2) % 2) + " | " +
                (n == startEntry ? start : other) + "\n";
    }
    return text + "};\n";
}

// Globals and frame members of each size the assembler declares, two classes with a table of each
// kind, threads and a plain label. The code follows the 2 KB of the entry-table area in source order:
// Init 0x800, Run 0x808 (Done 0x80C), Arm 0x810, Edge 0x818.
std::string Source() {
    return "int8 g_flags;\nint24 g_count;\nint32 g_total;\n\n"
           "_eTPU_class Pulse\n{\n    int8 state;\n    int24 width;\n    int32 period;\n};\n\n"
           "_eTPU_class Watch\n{\n    int24 edges;\n};\n\n"
           "using Pulse\n{\nInit:\n    ram p = width;;\n    seq end;;\nRun:\n    alu a = p + 1;;\n"
           "Done:\n    seq end;;\n" +
           Table("standard", "PulseTable", StandardRows(), 9, "Init", "Run") +
           "}\n\nusing Watch\n{\nArm:\n    ram p = g_count;;\n    seq end;;\nEdge:\n    seq end;;\n" +
           Table("alternate", "WatchTable", AlternateRows(), 5, "Arm", "Edge") +
           "}\n"
           // The layout above is the code as written: nothing reads what it loads.
           "#pragma disable_optimization 3\n#pragma disable_optimization 5\n#pragma disable_optimization "
           "16\n";
}

// Byte addresses of the labels in Source(), to be kept in step with its instructions. Entry words
// hold them divided by 4, so kInit shows up there as 0x200.
constexpr uint32_t kInit = 0x800, kRun = 0x808, kDone = 0x80C, kArm = 0x810, kEdge = 0x818;
constexpr uint32_t kCodeSize = 0x1800; // the linker's default

// Joins four bytes with the lowest address as the most significant. An address that was not loaded
// counts as zero, which lets Signature run over the whole code memory although the image fills
// only part of it.
uint32_t Word32(const std::map<uint32_t, uint8_t>& bytes, uint32_t at) {
    uint32_t word = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        auto found = bytes.find(at + k);
        word = word << 8 | (found != bytes.end() ? found->second : 0u);
    }
    return word;
}

// Takes the upper half of the 32-bit read, which is the bytes at "at" and "at + 1". The two bytes
// after them are looked up but shifted out.
uint16_t Word16(const std::map<uint32_t, uint8_t>& bytes, uint32_t at) {
    return static_cast<uint16_t>(Word32(bytes, at) >> 16);
}

// The signature rule over the code memory, last word first.
uint32_t Signature(const std::map<uint32_t, uint8_t>& bytes, uint32_t size) {
    uint32_t signature = 0;
    // The test on w-- compares before decrementing, so the unsigned counter visits word 0 and then
    // stops. For 0x1800 bytes w runs from 1535 down to 0.
    for (uint32_t w = size / 4; w-- > 0;) {
        const bool out = (signature & 1) != 0;
        // The low bit has to be saved before this shift drops it, and the feedback comes before
        // the next word is mixed in. From a signature of 1, the shift leaves 0, the feedback makes
        // it 0x80400007, and the word is XORed onto that.
        signature >>= 1;
        if (out)
            signature ^= 0x80400007;
        signature ^= Word32(bytes, 4 * w);
    }
    return signature;
}

// Reads a big-endian word straight from the file's bytes, independently of the loaders. The caller
// must ensure that at + 4 does not pass the end of the string.
uint32_t HeaderWord(const std::string& file, size_t at) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k)
        word = word << 8 | static_cast<uint8_t>(file[at + k]);
    return word;
}

// Carries a test through its steps in the fixture's folder: AssembleSource leaves t.eao,
// LinkObject turns that into outputs named t, and LoadElf reads t.elf back. Each step depends on
// the file of the one before, so the order is fixed.
class Link_Elf_Program : public link_test::Link_Folder_Test {
protected:
    // Extra options go after the standard ones. The fatal assertion needs a void function and
    // leaves only this helper, so after a failed assembly the calling test still goes on to its
    // link.
    void AssembleSource(const std::vector<std::string>& more = {}) {
        Write("t.sta", Source());
        std::vector<std::string> args = {"t.sta", "-syntax=orv", "-verb=0", "-out=t.eao"};
        args.insert(args.end(), more.begin(), more.end());
        const Run_Result run = RunProgram(VREX_BIN_DIR "/ZELT_asm", args);
        ASSERT_EQ(run.code, 0) << run.console;
    }
    // Hands back the run unchecked, because some tests expect a link to fail and inspect its exit
    // code and console text.
    Run_Result LinkObject(std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"t.eao", "-out=t"};
        args.insert(args.end(), more.begin(), more.end());
        return Link(args);
    }
    // Parses t.elf into a new fake target and passes its ownership to the test. Failures are
    // recorded with EXPECT since a function that returns a value cannot use ASSERT, so a test gets
    // a target even when parsing went wrong.
    std::unique_ptr<fake_load::Fake_Load_Target> LoadElf() {
        auto back = std::make_unique<fake_load::Fake_Load_Target>();
        back->type = target_type::ETPU_SIM;
        int32_t rows = 0;
        ElfFileParser reader(*back);
        // The file is parsed twice through the same reader, first with 0 and then with 1 as the
        // second argument. Both calls must return 0 and leave no warning text.
        EXPECT_EQ(reader.ParseFile(Path("t.elf").c_str(), 0, rows), 0) << back->warning;
        EXPECT_EQ(reader.ParseFile(Path("t.elf").c_str(), 1, rows), 0) << back->warning;
        EXPECT_EQ(back->warning, "");
        return back;
    }
    // Flattens the loaded bytes into a map by address, so lookups don't depend on how the loader
    // cut its blocks. If an address occurs twice, the later byte replaces the earlier one.
    static std::map<uint32_t, uint8_t> ByteMap(const fake_load::Fake_Load_Target& t) {
        std::map<uint32_t, uint8_t> bytes;
        for (const auto& [address, byte] : t.Bytes())
            bytes[address] = byte;
        return bytes;
    }
    // Looks up the symbol table of the assembled source by its full path. The result can be null,
    // so callers check it before use. The const_cast allows the lookup on a target that is passed
    // as const.
    const SymbolTable* Unit(const fake_load::Fake_Load_Target& t) const {
        return const_cast<SymbolTableManager&>(t.symbols).FindTable(Path("t.sta").c_str());
    }
};

TEST_F(Link_Elf_Program, TheElfLoadsIntoAnEtpuTargetAsTheLinkMadeIt) {
    AssembleSource();
    const Run_Result run = LinkObject();
    ASSERT_EQ(run.code, 0) << run.console;
    EXPECT_TRUE(MessageIds(run.console).empty()) << run.console;

    const std::string file = Read("t.elf");
    // The last header read below covers bytes 52 to 55, the word directly after the 52-byte ELF32
    // header.
    ASSERT_GT(file.size(), 56u);
    EXPECT_EQ(file[5], 2) << "most significant byte first";
    // Offset 18 holds the two-byte e_machine field, high byte first: 0x00 and 0xB2 make 178.
    EXPECT_EQ(static_cast<uint8_t>(file[18]) * 256 + static_cast<uint8_t>(file[19]), 178);
    EXPECT_EQ(HeaderWord(file, 36), 0u) << "flags 0 for eTPU code";

    auto back = LoadElf();
    const std::map<uint32_t, uint8_t> bytes = ByteMap(*back);
    EXPECT_EQ(back->compilerTarget, 1);
    // The signature is recomputed from the loaded bytes, then compared with the word in the file.
    // The next check ties that word to the value the reader reports.
    EXPECT_EQ(HeaderWord(file, 52), Signature(bytes, kCodeSize)) << "the link's signature after the header";
    EXPECT_EQ(back->signature, HeaderWord(file, 52));

    // The entry area loads as the entry space, every entry word flagged; the code as code.
    std::set<uint32_t> entryWords;
    for (const auto& w : back->wordFlags)
        if (w.isEntry)
            entryWords.insert(w.address);
    std::set<uint32_t> expected;
    // The whole 2 KB area is expected as entry words, 1024 addresses two bytes apart, although the
    // two tables fill only the first 128 bytes.
    for (uint32_t a = 0; a < 0x800; a += 2)
        expected.insert(a);
    EXPECT_EQ(entryWords, expected);
    for (const fake_load::Block& b : back->blocks) {
        SCOPED_TRACE(b.address);
        EXPECT_EQ(b.space, LOAD_SPACE_PROGRAM);
        // Comparing the two conditions checks both directions: a block below 0x800 must be of the
        // entry kind, and a block from 0x800 on must not be.
        EXPECT_EQ(b.address < 0x800, b.kind == LOAD_KIND_ENTRIES);
    }
    // Table 0 is PulseTable with type 0 for standard, table 1 is WatchTable with type 1 for
    // alternate. Index 2 has no table and gives -1.
    EXPECT_EQ(back->GetEntryTableType(0), 0);
    EXPECT_EQ(back->GetEntryTableType(1), 1);
    EXPECT_EQ(back->GetEntryTableType(2), -1);

    // Each entry word: its preload and match bits and its thread's word address.
    for (int32_t e = 0; e < 32; ++e) {
        SCOPED_TRACE(e);
        // The division binds tighter than the OR. Entry 9 is 0x8000 | 0x800 / 4 = 0x8200, and
        // entry 3 is 0xC000 | 0x808 / 4 = 0xC202.
        EXPECT_EQ(Word16(bytes, 2 * e), EntryBits(e) | (e == 9 ? kInit : kRun) / 4);
        // The second table starts at byte 64, after 32 entries of two bytes. Its entry 5 is 0x8000
        // | 0x810 / 4 = 0x8204.
        EXPECT_EQ(Word16(bytes, 64 + 2 * e), EntryBits(e) | (e == 5 ? kArm : kEdge) / 4);
    }
    // The two "end" opcodes of the class's threads.
    EXPECT_EQ(Word32(bytes, kInit + 4), 0x0FFFFFFFu);
    EXPECT_EQ(Word32(bytes, kDone), 0x0FFFFFFFu);

    // The binary tools read it without a word on standard error; their line rows are the loaded ones,
    // the opcodes' and the entries'.
    const std::string decoded = elf_tools::CheckWithTools(Path("t.elf"));
    const SymbolTable* unit = Unit(*back);
    ASSERT_NE(unit, nullptr);
    tool_listings::Line_Rows loaded = tool_listings::LineRowsOf(*unit);
    EXPECT_EQ(loaded.count({20, kInit}), 1u);
    size_t entryLines = 0;
    // The entry rows are merged into the opcode rows because the tools' listing is compared as one
    // set. The counter counts records, so it would also notice a duplicate that the set swallows.
    for (const LineRecord* r = unit->GetLineListHead(true); r; r = r->m_next, ++entryLines)
        loaded.insert({r->m_line, r->m_address});
    EXPECT_EQ(entryLines, 64u) << "an entry line for each entry, with eTPU debug information";
    const auto listed = tool_listings::ListedLineRowsFromText(decoded);
    ASSERT_EQ(listed.count(Path("t.sta")), 1u) << decoded;
    EXPECT_EQ(listed.at(Path("t.sta")), loaded);
}

TEST_F(Link_Elf_Program, WithoutEtpuDebugInformationTheEntryLinesAreLeftOut) {
    AssembleSource();
    const Run_Result run = LinkObject({"-etdbg-"});
    ASSERT_EQ(run.code, 0) << run.console;
    auto back = LoadElf();
    const SymbolTable* unit = Unit(*back);
    ASSERT_NE(unit, nullptr);
    // The argument selects the list: true gives the entry lines, false the opcode lines. Only the
    // first may disappear with this option.
    EXPECT_EQ(unit->GetLineListHead(true), nullptr);
    EXPECT_NE(unit->GetLineListHead(false), nullptr);
    EXPECT_EQ(back->GetEntryTableType(1), 1) << "the entry tables stay";
    elf_tools::CheckWithTools(Path("t.elf"));
}

TEST_F(Link_Elf_Program, ForEtpu2TheFlagsSayEtpu2Code) {
    // The target option goes to both programs, so the object and the link agree on it.
    AssembleSource({"-target=eTPU2"});
    const Run_Result run = LinkObject({"-target=eTPU2"});
    ASSERT_EQ(run.code, 0) << run.console;
    EXPECT_EQ(HeaderWord(Read("t.elf"), 36), 2u);
    EXPECT_EQ(LoadElf()->compilerTarget, 2) << "the compiler-target row of \"eTPU-2\"";
}

TEST_F(Link_Elf_Program, WithoutElfNoFileIsWritten) {
    AssembleSource();
    const Run_Result run = LinkObject({"-elf-"});
    ASSERT_EQ(run.code, 0) << run.console;
    // The exit code alone would not show that the option took effect, so the missing file and the
    // console text are checked as well.
    EXPECT_FALSE(Exists("t.elf"));
    EXPECT_EQ(run.console.find("Creating elf/dwarf file"), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("--> <nichts>"), std::string::npos) << run.console;
}

TEST_F(Link_Elf_Program, OutputsThatCannotBeWrittenFailTheLink) {
    AssembleSource();
    struct Case {
        const char* option;
        const char* blocked;
        int32_t id;
    };
    // The ELF file is written by default and its case needs no option, while the .gxs file has to
    // be asked for.
    for (const Case& c : {Case{nullptr, "t.elf", 32910}, Case{"-gxs", "t.gxs", 56668}}) {
        SCOPED_TRACE(c.blocked);
        // A directory with the output's name keeps the linker from creating a file there.
        std::filesystem::create_directory(Path(c.blocked));
        // A null option must become an empty list, since a std::string cannot be built from a null
        // pointer.
        const Run_Result run =
            LinkObject(c.option ? std::vector<std::string>{c.option} : std::vector<std::string>{});
        EXPECT_NE(run.code, 0) << run.console;
        const std::vector<int32_t> ids = MessageIds(run.console);
        EXPECT_NE(std::find(ids.begin(), ids.end(), c.id), ids.end()) << run.console;
        EXPECT_NE(run.console.find("Link FAILURE"), std::string::npos) << run.console;
        // Clearing the directory at the end of a pass leaves t.elf writable for the .gxs case, so
        // that its error comes from t.gxs alone.
        std::filesystem::remove(Path(c.blocked));
    }
}

TEST_F(Link_Elf_Program, GxsLinesOfEachKindAndTheReaderTakesEveryOne) {
    AssembleSource();
    const Run_Result run = LinkObject({"-gxs"});
    ASSERT_EQ(run.code, 0) << run.console;
    auto elf = LoadElf();
    const std::map<uint32_t, uint8_t> bytes = ByteMap(*elf);
    const std::string source = Path("t.sta");

    std::vector<std::string> opcodes, entries, data, labels;
    // Sorts the lines by their first word and keeps their order within each group. A line of an
    // unexpected kind lands in data, where the exact count further down exposes it.
    for (const std::string& line : Lines(Read("t.gxs"))) {
        const std::string kind = line.substr(0, line.find(' '));
        (kind == "OPCODE32"     ? opcodes
         : kind == "ENTRY16"    ? entries
         : kind == "CODE_LABEL" ? labels
                                : data)
            .push_back(line);
    }
    // Every opcode of the chain in order (the error handler's last), each word the image's.
    ASSERT_GE(opcodes.size(), 7u);
    for (size_t k = 0; k < opcodes.size(); ++k) {
        // Opcode k is expected at 0x800 + 4 * k, so a gap or a swapped line fails; k = 2 must be
        // at 0x808. Searching with rfind from position 0 makes the comparison below a prefix test.
        char text[64];
        std::snprintf(text, sizeof text, "OPCODE32 0x%03X 0x%08X ", 0x800 + 4 * static_cast<uint32_t>(k),
                      Word32(bytes, 0x800 + 4 * static_cast<uint32_t>(k)));
        EXPECT_EQ(opcodes[k].rfind(text, 0), 0u) << opcodes[k];
    }
    // The file name is whatever follows the last space, which holds as long as the folder's path
    // contains no space.
    EXPECT_EQ(opcodes[0].substr(opcodes[0].rfind(' ') + 1), source);
    // Entries 0 to 31 of each table, the table's class and name, each word the image's.
    ASSERT_EQ(entries.size(), 64u);
    for (uint32_t e = 0; e < 64; ++e) {
        char text[96];
        // Numbering runs on across both tables: e = 33 is entry 1 of WatchTable at 0x042.
        std::snprintf(text, sizeof text, "ENTRY16 0x%03X 0x%04X %s ", 2 * e, Word16(bytes, 2 * e),
                      e < 32 ? "Pulse PulseTable" : "Watch WatchTable");
        EXPECT_EQ(entries[e].rfind(text, 0), 0u) << entries[e];
    }
    // Data by size row, 1, 3 then 4 bytes; globals before the frames; the frame of a class carries the
    // function number of its table and the plain member name.
    auto address = [&](const char* name) {
        const Symbol* s = elf->symbols.FindGlobalByName(name);
        EXPECT_NE(s, nullptr) << name;
        // A missing symbol has already been recorded as a failure, and -1 lets the remaining lines
        // be built without dereferencing null.
        return s ? s->m_location : -1;
    };
    char line[160];
    std::vector<std::string> expected;
    for (auto [keyword, name] : {std::pair{"ABS8", "g_flags"}, {"ABS24", "g_count"}, {"ABS32", "g_total"}}) {
        std::snprintf(line, sizeof line, "%s 0x%03X %s -3 OV6B2D_INVALID_FILE_NAME", keyword, address(name),
                      name);
        expected.push_back(line);
    }
    std::vector<std::string> frames;
    for (auto [keyword, cls, function, name] : {std::tuple{"REL8", "Pulse", 0, "state"},
                                                {"REL24", "Pulse", 0, "width"},
                                                {"REL32", "Pulse", 0, "period"},
                                                {"REL24", "Watch", 1, "edges"}}) {
        // In the ELF a frame member is found as a global under its mangled name, such as
        // "_Pulse_OV613E_state_", while the .gxs line prints the plain "state". The address
        // therefore comes from one name and the text from the other.
        const std::string mangled = std::string("_") + cls + "_OV613E_" + name + "_";
        std::snprintf(line, sizeof line, "%s 0x%03X %s 0x%X %s -3 %s", keyword, address(mangled.c_str()), cls,
                      function, name, source.c_str());
        frames.push_back(line);
    }
    // This has to be a fatal check, because the iterators below step three elements in. Three
    // globals and four frame members make seven lines.
    ASSERT_EQ(data.size(), expected.size() + frames.size()) << Read("t.gxs");
    EXPECT_EQ(std::vector<std::string>(data.begin(), data.begin() + 3), expected);
    // The order among the frame lines is left open, so they are compared as multisets, which still
    // notice a repeated line.
    EXPECT_EQ(std::multiset<std::string>(data.begin() + 3, data.end()),
              std::multiset<std::string>(frames.begin(), frames.end()));
    // Code labels in chain order with their source lines.
    const std::vector<std::pair<uint32_t, const char*>> userLabels = {{kInit, "_Pulse_OV613E_Init_"},
                                                                      {kRun, "_Pulse_OV613E_Run_"},
                                                                      {kDone, "_Pulse_OV613E_Done_"},
                                                                      {kArm, "_Watch_OV613E_Arm_"},
                                                                      {kEdge, "_Watch_OV613E_Edge_"}};
    // More labels than the five may follow, but the user's own must come first and in this order.
    ASSERT_GE(labels.size(), userLabels.size());
    for (size_t k = 0; k < userLabels.size(); ++k) {
        std::snprintf(line, sizeof line, "CODE_LABEL 0x%03X UNKNOWNCLASSxyz 0x0 %s ", userLabels[k].first,
                      userLabels[k].second);
        EXPECT_EQ(labels[k].rfind(line, 0), 0u) << labels[k];
        EXPECT_EQ(labels[k].substr(labels[k].rfind(' ') + 1), source);
    }

    // The generic executable reader takes every line: the same code and entries as the ELF.
    fake_load::Fake_Load_Target text;
    text.type = target_type::ETPU_SIM;
    int32_t rows = 0;
    GenericExeParser reader(text);
    EXPECT_EQ(reader.ParseFile(Path("t.gxs").c_str(), 1, rows), 0) << text.warning;
    EXPECT_EQ(text.warning, "");
    const std::map<uint32_t, uint8_t> loaded = ByteMap(text);
    // An address that the ELF did not load makes at() throw and fails the test, so the .gxs bytes
    // must be a subset of the ELF's.
    for (const auto& [at, byte] : loaded)
        EXPECT_EQ(bytes.at(at), byte) << std::hex << at;
    // Four bytes for each opcode and two for each entry, with none lost and no two lines writing
    // the same address.
    EXPECT_EQ(loaded.size(), 4 * opcodes.size() + 2 * entries.size());
    for (const char* name : {"g_flags", "g_count", "g_total"}) {
        const Symbol* s = text.symbols.FindGlobalByName(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->m_location, address(name));
    }
}

// The .gxs text of a link loaded beside the same link's ELF: the same line rows for opcodes and entries,
// each frame member in its function's scope at the frame offset the ELF gives it, each label at its ELF
// address.
TEST_F(Link_Elf_Program, GxsTextLoadsTheSameRowsFrameOffsetsAndLabelsAsTheElf) {
    AssembleSource();
    const Run_Result run = LinkObject({"-gxs"});
    ASSERT_EQ(run.code, 0) << run.console;
    auto elf = LoadElf();
    fake_load::Fake_Load_Target text;
    text.type = target_type::ETPU_SIM;
    int32_t rows = 0;
    GenericExeParser reader(text);
    ASSERT_EQ(reader.ParseFile(Path("t.gxs").c_str(), 1, rows), 0) << text.warning;

    const SymbolTable* elfUnit = Unit(*elf);
    const SymbolTable* textUnit = Unit(text);
    ASSERT_NE(elfUnit, nullptr);
    ASSERT_NE(textUnit, nullptr);
    // Guards the comparison below, which two empty sets would also pass. The minimum is the seven
    // instructions of Source().
    EXPECT_GE(tool_listings::LineRowsOf(*elfUnit).size(), 7u);
    EXPECT_EQ(tool_listings::LineRowsOf(*textUnit), tool_listings::LineRowsOf(*elfUnit));
    auto entryRows = [](const SymbolTable& unit) {
        tool_listings::Line_Rows rows;
        for (const LineRecord* r = unit.GetLineListHead(true); r; r = r->m_next)
            rows.insert({r->m_line, r->m_address});
        return rows;
    };
    // The count of 64 rules out a match between two empty or shortened lists.
    EXPECT_EQ(entryRows(*textUnit).size(), 64u);
    EXPECT_EQ(entryRows(*textUnit), entryRows(*elfUnit));

    for (auto [function, cls, names] :
         {std::tuple{0, "Pulse", std::vector<const char*>{"state", "width", "period"}},
          {1, "Watch", std::vector<const char*>{"edges"}}}) {
        ScopeBlock* scope = nullptr;
        // Both the return value and the scope pointer are checked, since the pointer is used right
        // after.
        ASSERT_TRUE(text.symbols.FindScopeByFunctionNum(function, scope) && scope) << cls;
        for (const char* name : names) {
            SCOPED_TRACE(name);
            // The text reader is asked for the plain name within the function's scope, and the
            // offset is then compared with the mangled global of the ELF.
            const Symbol* member = scope->FindLocal(name);
            ASSERT_NE(member, nullptr);
            EXPECT_TRUE(member->m_isChannelRelative);
            const std::string mangled = std::string("_") + cls + "_OV613E_" + name + "_";
            const Symbol* placed = elf->symbols.FindGlobalByName(mangled.c_str());
            ASSERT_NE(placed, nullptr);
            EXPECT_EQ(member->m_location, placed->m_location);
        }
    }
    // The ELF names a class's label "Class::Label"; the library's labels keep their names.
    auto elfLabel = [&](const std::string& name) -> const Symbol* {
        // "_Pulse_OV613E_Init_" has its mark at 6 and a length of 19. The class is the 5
        // characters from index 1 and the label the 19 - 6 - 9 = 4 characters from index 14,
        // giving "Pulse::Init". The 9 covers the 8-character mark and the closing underscore.
        const size_t mark = name.find("_OV613E_");
        const std::string plain =
            mark == std::string::npos || name[0] != '_'
                ? name
                : name.substr(1, mark - 1) + "::" + name.substr(mark + 8, name.size() - mark - 9);
        return elf->symbols.FindGlobalByName(plain.c_str());
    };
    size_t labels = 0;
    for (const std::string& line : Lines(Read("t.gxs"))) {
        if (line.rfind("CODE_LABEL ", 0) != 0)
            continue;
        std::istringstream fields(line);
        std::string name;
        // Each read overwrites name, so the fifth leaves the label, after the keyword, address,
        // class and function number.
        for (int32_t k = 0; k < 5; ++k)
            fields >> name;
        SCOPED_TRACE(name);
        ++labels;
        const Symbol* label = text.symbols.FindGlobalByName(name.c_str());
        const Symbol* placed = elfLabel(name);
        ASSERT_NE(label, nullptr);
        ASSERT_NE(placed, nullptr);
        EXPECT_EQ(label->m_location, placed->m_location);
    }
    // Without this floor the test would pass on a file with no label lines, because the loop would
    // check nothing.
    EXPECT_GE(labels, 5u);
}

} // namespace
