// The linker's ELF/DWARF and .gxs outputs, written from an image built here and read back by the
// simulator's readers.
#include "toolchain/link/Link_Exe_Output.h"

#include "common/Target_Type.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/ElfFileParser.h"
#include "engine/debuginfo/GenericExeParser.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"
#include "engine/debuginfo/tests/Fake_Save_Target.h"
#include "toolchain/link/LinkImage.h"
#include "toolchain/link/Symbol_Queries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Opened in binary so that the bytes compare exactly with what a writer produced. A file that
// cannot be opened yields an empty string, not an error, so callers that index into the result
// check its size first.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The link's image as the writers see it, with the link's address rule (its effective address) and bit
// form.
class Link_Test_Image : public fake_save::Fake_Save_Target {
public:
    Link_Test_Image() {
        type = target_type::ETPU_SIM;
        boolForm = Bool_Bit_Offset::FROM_LOW_BIT;
        fileType = "ZELT linker test";
    }
    // SymbolAddress takes the enclosing symbol into account: with m_enclosing at 0x100 and a
    // location of 4, the writers get 0x104 and not 4.
    uint32_t GetSymbolAddress(const Symbol& s) const override {
        return static_cast<uint32_t>(SymbolAddress(&s));
    }
};

// Gives each test its own image, symbol tables, list of reports and temporary folder. A test fills
// the image, usually with BuildLink, runs a writer on it, then reads the file back through Load or
// compares its bytes or text. Writer failures arrive in reports through the callback, so a test
// can check both the return code and the message.
class Link_Exe_Output : public testing::Test {
protected:
    Link_Exe_Output() : tables(image.symbols) {
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer; a
        // string literal would not do. m_dir copies the finished name.
        std::string pattern = (std::filesystem::temp_directory_path() / "link_out_XXXXXX").string();
        m_dir = mkdtemp(pattern.data());
        // The callback appends, so a test that provokes two failures has to clear reports between
        // them for its count to hold.
        report = [this](int32_t id, const std::string& text) { reports.emplace_back(id, text); };
    }
    ~Link_Exe_Output() override { std::filesystem::remove_all(m_dir); }

    SymbolType* Type(SymbolTable* table, uint32_t kind, int32_t size, const char* name = nullptr) {
        return fake_save::NewType(table, kind, size, name);
    }
    // The location is an absolute address until the caller sets m_enclosing; after that it counts
    // from the enclosing symbol.
    Symbol* Var(SymbolTable* table, const char* name, SymbolType* type, int32_t location) {
        return fake_save::NewGlobal(table, name, type, location);
    }
    // Builds an ordinary global first, then turns it into a channel-relative one, so that location
    // becomes the offset in the frame of the owner class.
    Symbol* Member(SymbolTable* table, const char* name, const char* owner, SymbolType* type,
                   int32_t offset) {
        Symbol* s = Var(table, name, type, offset);
        s->m_isAbsolute = 0;
        s->m_isChannelRelative = 1;
        // The symbol owns this buffer, hence a heap copy with one extra byte for the terminator
        // instead of a pointer to the caller's literal.
        s->m_ownerName.reset(new char[std::strlen(owner) + 1]);
        std::strcpy(s->m_ownerName.get(), owner);
        return s;
    }
    // Reads a written file into a fresh target with the ELF or the .gxs reader. The checks are
    // EXPECT, not ASSERT, so a target is returned even when parsing fails, and the calling test
    // goes on with whatever was loaded.
    std::unique_ptr<fake_load::Fake_Load_Target> Load(const std::string& file, bool elf) {
        auto back = std::make_unique<fake_load::Fake_Load_Target>();
        back->type = target_type::ETPU_SIM;
        int32_t rows = 0;
        if (elf) {
            ElfFileParser reader(*back);
            // An ELF file is parsed twice by the same reader into the same target, with 0 and then
            // 1 as the second argument; the .gxs branch makes just the call with 1.
            EXPECT_EQ(reader.ParseFile(file.c_str(), 0, rows), 0);
            EXPECT_EQ(reader.ParseFile(file.c_str(), 1, rows), 0) << back->warning;
        } else {
            GenericExeParser reader(*back);
            EXPECT_EQ(reader.ParseFile(file.c_str(), 1, rows), 0) << back->warning;
        }
        // A parse can return 0 and still have warned, so the warning text is checked on its own.
        EXPECT_EQ(back->warning, "");
        return back;
    }

    // A small eTPU link: entry table at 0, code at 0x40, one thread of function 5 with its lines.
    void BuildLink() {
        // The two blocks hold different patterns, 0x40 to 0x7F here and 1, 6, 11 up to 156 in the
        // code. No value repeats within a block, so shifted or swapped contents show up when
        // compared after loading.
        std::vector<uint8_t> entries(0x40);
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i] = static_cast<uint8_t>(0x40 + i);
        std::vector<uint8_t> code(0x20);
        for (size_t i = 0; i < code.size(); ++i)
            code[i] = static_cast<uint8_t>(i * 5 + 1);
        image.blocks.push_back({entries, 0x0, LOAD_KIND_ENTRIES});
        // The code follows the 0x40 bytes of entries directly and covers 0x40 to 0x5F. The scope
        // and line addresses set below have to stay within it.
        image.blocks.push_back({code, 0x40, LOAD_KIND_OPCODES});
        // Function number 5 ties several places together: this table type, and bit 5 (mask 0x20)
        // on both the entry table symbol and the thread. Change them together.
        image.entryTypes[5] = 1;
        image.signature = 0xCAFE1234;

        SymbolTable* global = tables.GetGlobalTable();
        file = tables.AddTable("toggle.sta");
        u8 = Type(global, KIND_UCHAR, 1, "unsigned char");
        u24 = Type(global, KIND_UINT24, 3, "unsigned int24");
        SymbolType* flag = Type(global, KIND_BIT, 1, "_Bool");
        flag->m_offset = 2; // the bit's position from the low end
        frame = Var(global, "g_frame", u24, 0x100);
        // The 4 is an offset, because the next line places the symbol inside g_frame; its
        // effective address is 0x104.
        Symbol* local = Var(global, "g_scratch", u8, 4);
        local->m_enclosing = frame;
        Var(global, "g_flag", flag, 0x108);
        Symbol* table = Var(global, "ETPUEntry_Toggle", nullptr, 0x0);
        table->m_role = SYMBOL_ROLE_ENTRY_TABLE;
        table->m_functionMask = 1u << 5;

        SymbolType* thread = Type(file, KIND_ETPU_THREAD, 0);
        thread->m_baseType = Type(global, KIND_VOID, 0, "void");
        Symbol* f = Var(file, "Toggle", thread, 0x40);
        f->m_functionMask = 1u << 5;
        ScopeBlock* b = file->AddFunctionScope(f);
        b->SetEntryAddr(0x40);
        b->SetStartAddr(0x40);
        // 0x5C is where the last 4-byte opcode of the block starts: 0x40 + 0x20 - 4.
        b->SetEndAddr(0x5C);
        file->AddLine(3, 0x40, -1, false);
        file->AddLine(4, 0x44, -1, false);
        // The final true puts this line in the separate entry list, which GetLineListHead(true)
        // returns; its address 0x10 lies in the entry table, not in the code.
        file->AddLine(9, 0x10, 0, true);
    }

    std::string Path(const char* name) const { return m_dir + "/" + name; }

    // Has to stay declared before tables: members are built in declaration order, and tables is
    // bound to a part of image.
    Link_Test_Image image;
    SymbolTableManager& tables;
    Link_Output_Report report;
    std::vector<std::pair<int32_t, std::string>> reports;
    // These pointers stay null until BuildLink, or the test itself, sets them.
    SymbolTable* file = nullptr;
    SymbolType* u8 = nullptr;
    SymbolType* u24 = nullptr;
    Symbol* frame = nullptr;
    std::string m_dir;
};

const Symbol* FindLoadedGlobal(fake_load::Fake_Load_Target& t, const char* name) {
    return t.symbols.FindGlobalByName(name);
}

TEST_F(Link_Exe_Output, ElfOfTheLinkLoadsIntoAnEtpuTarget) {
    BuildLink();
    // The flags decide which target the reader reports: 2 reloads as 2, while the default in the
    // next test reloads as 1.
    image.flags = 2;
    const std::string path = Path("toggle.elf");
    ASSERT_EQ(WriteElfDwarfFile(image, path.c_str(), true, report), 0);
    EXPECT_TRUE(reports.empty());

    const std::string bytes = ReadWhole(path);
    // Guards the fixed offsets below, the highest of which is byte 55.
    ASSERT_GT(bytes.size(), 56u);
    EXPECT_EQ(bytes[5], 2) << "most significant byte first";
    // The machine number of an ELF header is the two bytes at offset 18, here high byte first: 0 *
    // 256 + 178. The casts matter where char is signed, since 178 would otherwise read as -78.
    EXPECT_EQ(static_cast<uint8_t>(bytes[18]) * 256 + static_cast<uint8_t>(bytes[19]), 178);
    // A 32-bit ELF header is 52 bytes long, so the signature sits directly behind it, most
    // significant byte first.
    EXPECT_EQ(bytes.substr(52, 4), std::string("\xCA\xFE\x12\x34", 4));

    auto back = Load(path, true);
    EXPECT_EQ(back->signature, 0xCAFE1234u);
    EXPECT_EQ(back->compilerTarget, 2) << "flags 2 reload as eTPU-2 code";
    ASSERT_EQ(back->blocks.size(), 2u);
    EXPECT_EQ(back->blocks[0].kind, LOAD_KIND_ENTRIES);
    EXPECT_EQ(back->blocks[0].bytes, image.blocks[0].bytes);
    EXPECT_EQ(back->blocks[1].kind, LOAD_KIND_OPCODES);
    EXPECT_EQ(back->blocks[1].bytes, image.blocks[1].bytes);
    EXPECT_EQ(back->GetEntryTableType(5), 1);
    int32_t entryWords = 0;
    // The table's 0x40 bytes make 0x20 words of two bytes. Entry marks at 0x40 or above are not
    // counted, so this says nothing about the code words.
    for (const auto& w : back->wordFlags)
        entryWords += w.isEntry && w.address < 0x40 ? 1 : 0;
    EXPECT_EQ(entryWords, 0x20) << "every entry word marked as the entry space's";

    // A symbol inside its frame variable is written at its effective address.
    const Symbol* scratch = FindLoadedGlobal(*back, "g_scratch");
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(scratch->m_location, 0x104);
    // The linker's bit position comes back in the reader's form.
    const Symbol* flag = FindLoadedGlobal(*back, "g_flag");
    ASSERT_NE(flag, nullptr);
    ASSERT_NE(flag->m_type, nullptr);
    // BuildLink stored 2, counted from the low end; the reader gives 6, so the value is not
    // expected to survive the round trip unchanged.
    EXPECT_EQ(flag->m_type->m_offset, 6);

    const SymbolTable* unit = back->symbols.FindTable("toggle.sta");
    ASSERT_NE(unit, nullptr);
    // rfind with position 0 tests for a prefix, which lets the loaded text carry more after the
    // tool's name.
    EXPECT_EQ(back->fileType.rfind("ZELT linker test", 0), 0u) << back->fileType;
    EXPECT_NE(unit->GetLineListHead(true), nullptr) << "entry lines kept with eTPU debug information";
}

TEST_F(Link_Exe_Output, WithoutEtpuDebugInformationNoEntryLinesAndTheFallbackProducer) {
    BuildLink();
    image.fileType = "UNKNOWN TOOL SOURCE";
    const std::string path = Path("plain.elf");
    ASSERT_EQ(WriteElfDwarfFile(image, path.c_str(), false, report), 0);
    auto back = Load(path, true);
    EXPECT_EQ(back->compilerTarget, 1) << "flags 0: eTPU code";
    const SymbolTable* unit = back->symbols.FindTable("toggle.sta");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->GetLineListHead(true), nullptr);
    EXPECT_NE(unit->GetLineListHead(false), nullptr);
    EXPECT_EQ(back->fileType.rfind("UNKNOWN TOOL SOURCE", 0), 0u) << back->fileType;
}

TEST_F(Link_Exe_Output, AFailedElfWriteIsReportedAndLeavesTheOldFile) {
    BuildLink();
    const std::string path = Path("old.elf");
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the writer runs.
    std::ofstream(path) << "old contents";
    // Together with the two from BuildLink this makes 253 blocks, which the writer has to refuse.
    // The blocks are 4 bytes each from 0x1000 and do not overlap, so their number is what sets
    // this image apart.
    for (int32_t i = 0; i < 251; ++i)
        image.blocks.push_back(
            {std::vector<uint8_t>(4, 0), static_cast<uint32_t>(0x1000 + 4 * i), LOAD_KIND_OPCODES});
    EXPECT_EQ(WriteElfDwarfFile(image, path.c_str(), true, report), 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, 32910);
    EXPECT_EQ(reports[0].second, "Unable to create the ELF/DWARF executable output file, \"" + path + "\"");
    EXPECT_EQ(ReadWhole(path), "old contents");

    reports.clear();
    // Back to the two blocks that write well, so that the missing folder is the only cause of the
    // second failure.
    image.blocks.resize(2);
    const std::string missing = Path("no/such/folder/x.elf");
    EXPECT_EQ(WriteElfDwarfFile(image, missing.c_str(), true, report), 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, 32910);
}

// The linker's own image writes a symbol inside an enclosing one at its effective address.
TEST_F(Link_Exe_Output, TheLinksImageWritesTheEffectiveAddressOfAnEnclosedSymbol) {
    // Separate tables, declared before the LinkImage that is built on them so that they outlive
    // it. The fixture's image plays no part here; this checks that the linker's own class follows
    // the same address rule as Link_Test_Image.
    SymbolTableManager linked;
    LinkImage link(linked);
    link.blocks.push_back({kAddressSpaceProgram, LOAD_KIND_OPCODES, 0x800, 4, 0, 0x800, {0, 0, 0, 0}});
    SymbolTable* global = linked.GetGlobalTable();
    SymbolType* u8type = Type(global, KIND_UCHAR, 1, "unsigned char");
    Symbol* enclosing = Var(global, "g_frame", Type(global, KIND_UINT24, 3, "unsigned int24"), 0x100);
    Symbol* inside = Var(global, "g_scratch", u8type, 4);
    inside->m_enclosing = enclosing;
    EXPECT_EQ(link.GetSymbolAddress(*inside), 0x104u);
    EXPECT_EQ(link.GetSymbolAddress(*enclosing), 0x100u);

    const std::string path = Path("enclosed.elf");
    ASSERT_EQ(WriteElfDwarfFile(link, path.c_str(), true, report), 0);
    auto back = Load(path, true);
    const Symbol* scratch = FindLoadedGlobal(*back, "g_scratch");
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(scratch->m_location, 0x104);
}

// The end is exclusive. The start rounds down and the end rounds up to multiples of 4: 0x11 to
// 0x16 becomes 0x10 to 0x18, a length of 8. An empty or reversed range returns false and its
// outputs are not checked.
TEST(Link_Global_Data_Block, CoversTheUsedRangeInWholeWords) {
    struct Case {
        uint32_t low, end;
        bool added;
        uint32_t start;
        int32_t length;
    } cases[] = {{0x10, 0x14, true, 0x10, 4},
                 {0x11, 0x16, true, 0x10, 8},
                 {0x13, 0x14, true, 0x10, 4},
                 {0x20, 0x20, false, 0, 0},
                 {0x24, 0x20, false, 0, 0}};
    for (const Case& c : cases) {
        // Starting values that no case expects, so an output the function fails to set is noticed.
        uint32_t start = 0xFFFF;
        int32_t length = -1;
        ASSERT_EQ(GlobalDataBlockRange(c.low, c.end, start, length), c.added) << c.low << " " << c.end;
        if (!c.added)
            continue;
        EXPECT_EQ(start, c.start) << c.low;
        EXPECT_EQ(length, c.length) << c.low;
    }
}

// Compares the whole text, so spacing, digits and order all count. Opcodes come first, then
// entries, globals by size, each class's members by size, and labels; within one size the order of
// the input list is kept.
TEST_F(Link_Exe_Output, GxsWritesEachLineKindAsTheReaderTakesIt) {
    SymbolTable* global = tables.GetGlobalTable();
    SymbolTable* src = tables.AddTable("pwm.c");
    u8 = Type(global, KIND_UCHAR, 1, "unsigned char");
    u24 = Type(global, KIND_UINT24, 3, "unsigned int24");
    SymbolType* u16 = Type(global, KIND_UINT16, 2, "unsigned short");
    SymbolType* u32 = Type(global, KIND_UINT32, 4, "unsigned long");
    Gxs_Records records;
    Symbol* outer = Var(global, "g_outer", u32, 0x40);
    Symbol* inner = Var(global, "g_inner", u8, 2);
    inner->m_enclosing = outer;
    Symbol* extern8 = Var(global, "g_extern", u8, 0x50);
    // A global that is only declared gets no line in the expected text.
    extern8->m_declarationOnly = 1;
    records.globals = {Var(global, "g32", u32, 0x20),
                       Var(global, "g8", u8, 0x31),
                       Var(global, "g16", u16, 0x28), // 2-byte symbols are left out
                       outer,
                       inner,
                       extern8,
                       Var(src, "g24", u24, 0x25)};

    Symbol* later = Member(src, "later", "Pwm", u8, 0x7);
    // Unlike such a global, a member that is only declared does get a line, but with offset 0x000
    // in place of its 0x7.
    later->m_declarationOnly = 1;
    // Five members give four lines, as the 2-byte one is dropped. The period member is written
    // under its short name, and width, which lives in the global table, gets UNKNOWN where the
    // others name pwm.c.
    const std::vector<const Symbol*> pwmFrame = {
        Member(global, "width", "Pwm", u32, 0x8), Member(src, "_Pwm_OV613E_period_", "Pwm", u24, 0x1),
        Member(src, "flags", "Pwm", u8, 0x4), Member(src, "half", "Pwm", u16, 0xC), later};

    records.opcodes.push_back({0x100, 0x12345678, 7, "pwm.sta"});
    records.opcodes.push_back({0x104, 0xCAFEBABE, 0, ""});
    records.entries.push_back({0x0, 0x4020, "Pwm", "Pwm_Table", 3, "pwm.sta"});
    records.classes.push_back({"Pwm", 9, pwmFrame});
    // The function number -1 is not written as such: the expected line for this class carries 0x5.
    records.classes.push_back({"Other", -1, {Member(src, "count", "Other", u8, 0x0)}});
    records.labels.push_back({0x108, "loop", 12, "pwm.sta"});

    const std::string path = Path("out.gxs");
    ASSERT_EQ(WriteGxsFile(image, records, path.c_str(), report), 0);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(ReadWhole(path), "OPCODE32 0x100 0x12345678 7 pwm.sta\n"
                               "OPCODE32 0x104 0xCAFEBABE 0 OV6B2D_INVALID_FILE_NAME\n"
                               "ENTRY16 0x000 0x4020 Pwm Pwm_Table 3 pwm.sta\n"
                               "ABS8 0x031 g8 -3 OV6B2D_INVALID_FILE_NAME\n"
                               "ABS8 0x042 g_inner -3 OV6B2D_INVALID_FILE_NAME\n"
                               "ABS24 0x025 g24 -3 OV6B2D_INVALID_FILE_NAME\n"
                               "ABS32 0x020 g32 -3 OV6B2D_INVALID_FILE_NAME\n"
                               "ABS32 0x040 g_outer -3 OV6B2D_INVALID_FILE_NAME\n"
                               "REL8 0x004 Pwm 0x9 flags -3 pwm.c\n"
                               "REL8 0x000 Pwm 0x9 later -3 pwm.c\n"
                               "REL24 0x001 Pwm 0x9 period -3 pwm.c\n"
                               "REL32 0x008 Pwm 0x9 width -3 UNKNOWN\n"
                               "REL8 0x000 Other 0x5 count -3 pwm.c\n"
                               "CODE_LABEL 0x108 UNKNOWNCLASSxyz 0x0 loop 12 pwm.sta\n");

    // Every line parses: the reader warns of none, and the frame variables land in their function.
    auto back = Load(path, false);
    EXPECT_NE(back->symbols.FindGlobalByName("g_inner"), nullptr);
    ScopeBlock* pwm = nullptr;
    ASSERT_TRUE(back->symbols.FindScopeByFunctionNum(9, pwm));
    ASSERT_NE(pwm, nullptr);
    int32_t locals = 0;
    for (const Symbol* s = pwm->m_locals; s != nullptr; s = s->m_next)
        ++locals;
    // flags, later, period and width; half was not written, so it cannot come back.
    EXPECT_EQ(locals, 4);
}

TEST_F(Link_Exe_Output, GxsWritesEveryGlobalPastTheOldLimit) {
    SymbolTable* global = tables.GetGlobalTable();
    u8 = Type(global, KIND_UCHAR, 1, "unsigned char");
    // Sized once up front, so the strings do not move and the c_str() pointers handed to Var stay
    // valid throughout the test.
    std::vector<std::string> names(9000);
    Gxs_Records records;
    for (size_t i = 0; i < names.size(); ++i) {
        names[i] = "v" + std::to_string(i);
        records.globals.push_back(Var(global, names[i].c_str(), u8, static_cast<int32_t>(i)));
    }
    const std::string path = Path("many.gxs");
    ASSERT_EQ(WriteGxsFile(image, records, path.c_str(), report), 0);
    const std::string text = ReadWhole(path);
    // 0x2327 is 8999, the last symbol. Addresses are padded to three digits, as in 0x031, but have
    // to grow past that without being cut.
    EXPECT_NE(text.find("ABS8 0x2327 v8999 -3 "), std::string::npos);
}

TEST_F(Link_Exe_Output, AFailedGxsWriteIsReported) {
    // The device takes the open and refuses every write.
    Gxs_Records records;
    records.opcodes.push_back({0x100, 0x12345678, 7, "pwm.sta"});
    // With buffered output, a text this short may not reach the device before the flush or close,
    // so returning 1 depends on errors being noticed that late.
    EXPECT_EQ(WriteGxsFile(image, records, "/dev/full", report), 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, 56668);
    EXPECT_EQ(reports[0].second, "Unable to create Generic Executuble (.GXS) output file\n   /dev/full");
}

// Here the open itself fails, so empty records are enough. The writer must not create the missing
// folders either, which the last check confirms.
TEST_F(Link_Exe_Output, AGxsPathThatCannotBeCreatedIsReported) {
    const std::string path = Path("no/such/folder/x.gxs");
    EXPECT_EQ(WriteGxsFile(image, Gxs_Records{}, path.c_str(), report), 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, 56668);
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
