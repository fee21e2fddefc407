// The COD reader over files built block by block: the directory check, code pages and chained
// directories, the entry-word map, both line passes, the symbol records of both tables, the placing of
// scopes, the debug messages and files that lie about their blocks.

#include "engine/debuginfo/CodFileParser.h"

#include "common/Setting_Id.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/debuginfo/tests/Cod_Builder.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace cod_build;
using fake_load::Block;

using fake_load::Fake_Load_Target;

// Gives one test a directory of its own and deletes it with its contents at the end. The name
// joins the process id and a counter, so neither test programs running in parallel nor several
// objects in one process share files.
class Temp_Dir {
public:
    Temp_Dir() {
        // Static, so that the count goes on from one object to the next within the process.
        static int n = 0;
        path = (std::filesystem::temp_directory_path() /
                ("cod_reader_" + std::to_string(getpid()) + "_" + std::to_string(n++)))
                   .string();
        std::filesystem::create_directories(path);
    }
    ~Temp_Dir() { std::filesystem::remove_all(path); }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// What one directory holds, for the files most tests need.
struct Content {
    // The defaults describe a small file that loads: one 512-byte code block at index 0, which is
    // the image from 0 to 0x1FF, and one source name, so that line records can refer to file 0.
    std::string processor = "ETPU";
    std::vector<std::string> names = {"a.c"};
    std::vector<Line> lines;
    std::vector<Bytes> longs;
    std::vector<Bytes> scoped;
    std::vector<Bytes> messages;
    // Code-index words filled with a byte pattern; -1 for none.
    std::vector<int> code = {0};
};

// Turns a Content into blocks. Code comes first, then names, lines, long records, scoped records
// and messages. Tests rely on this order when they append to the last table or cut the last block
// short.
Cod_File Build(const Content& c, Directory* out = nullptr) {
    Cod_File f;
    Directory d;
    d.processor = c.processor;
    for (int index : c.code) {
        // Byte i holds the low eight bits of i + index, so a test can tell from a loaded byte
        // which offset it came from. With index 0, the bytes at 0x100 and 0x101 are 0x00 and 0x01.
        Bytes bytes(kBlock);
        for (size_t i = 0; i < kBlock; ++i)
            bytes[i] = static_cast<uint8_t>(i + index);
        f.Code(d, 0, index, bytes);
    }
    if (!c.names.empty())
        d.fileNames = f.ShortNames(c.names, 0);
    if (!c.lines.empty())
        d.lines = f.Lines(c.lines, 0);
    if (!c.longs.empty())
        d.longSymbols = f.Records(c.longs, 0);
    if (!c.scoped.empty())
        d.scopedSymbols = f.Records(c.scoped, 0);
    if (!c.messages.empty())
        d.messages = f.Messages(c.messages, 0);
    // The directory is written last because it holds the block ranges that the table calls above
    // return. A caller that changes the copy in out has to write it to block 0 again for the
    // change to reach the file.
    f.Directory_At(0, d);
    if (out)
        *out = d;
    return f;
}

// The results of the two calls: 0 is success and 1 is refusal or failure. A load of -1 means that
// the probe refused the file and no load was tried.
struct Outcome {
    int32_t probe = -1;
    int32_t load = -1;
    int32_t rows = 0;
};

class CodReader : public testing::Test {
protected:
    // An eTPU target is the default because register codes are mapped and entry messages are acted
    // on for eTPU targets only. Tests of the other behaviour set the type themselves before they
    // call Run.
    CodReader() { target.type = target_type::ETPU_SIM; }

    // Sends the bytes through a real file on disk and uses one reader for both calls, first PROBE
    // and then LOAD. The load happens only when the probe accepts the file, as a program choosing
    // among file formats would do it.
    Outcome Run(const Bytes& bytes, Fake_Load_Target& on) {
        const std::string path = dir.File("code.cod");
        {
            // The inner scope closes the stream and so flushes it before the reader opens the same
            // path. Otherwise the reader could see a file that is too short.
            std::ofstream f(path, std::ios::binary);
            f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        Outcome o;
        CodFileParser reader(on);
        o.probe = reader.ParseFile(path.c_str(), Top_File_Parser::PROBE, o.rows);
        if (o.probe == 0)
            o.load = reader.ParseFile(path.c_str(), Top_File_Parser::LOAD, o.rows);
        return o;
    }
    Outcome Run(const Cod_File& f) { return Run(f.Image(), target); }
    Outcome Run(const Content& c) { return Run(Build(c)); }

    SymbolTable* File(const char* name) { return target.symbols.FindTable(name); }
    SymbolTable* Global() { return target.symbols.GetGlobalTable(); }
    Symbol* GlobalSymbol(const char* name) { return Global()->FindGlobal(name); }

    // Returns the line and address pairs of one source file in the order of the table's own list:
    // the entry lines if entries is true, otherwise the code lines. A file whose table was pruned
    // gives an empty map, the same as a table without such lines.
    std::vector<std::pair<uint32_t, uint32_t>> LineMap(const char* file, bool entries = false) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        if (SymbolTable* t = File(file))
            for (const LineRecord* r = t->GetLineListHead(entries); r; r = r->m_next)
                out.emplace_back(r->m_line, r->m_address);
        return out;
    }

    Temp_Dir dir;
    Fake_Load_Target target;
};

using Map = std::vector<std::pair<uint32_t, uint32_t>>;

// A function at 0 whose scope spans the whole page, so that pass 2 selects every record.
void CoverAll(Content& c) {
    // The function record is needed along with the scope: a scope that starts no function and lies
    // in no other scope is dropped, and it would then select nothing.
    c.longs.push_back(LongSymbol("all", 16, 0));
    c.scoped.push_back(Scope(0, 0xFFFF));
}

TEST_F(CodReader, TheDirectoryBlockAloneDecidesTheProbe) {
    struct Row {
        const char* compiler;
        const char* processor;
        uint8_t addressSize;
        uint16_t codType;
        int32_t probe;
    };
    // The compiler and processor names must match in full and in case, so "etpu", "ETPU2" and the
    // shortened "BCLETPU" are refused. Address sizes 0, 2, 3 and 4 pass while 1 and 5 do not, and
    // of the types tried only 0 is refused. Each refused row differs from an accepted one in a
    // single field, so that this field must be the cause.
    const Row rows[] = {
        {"BCLETPUC", "ETPU", 2, 1, 0}, {"BCLETPUC", "eTPU2", 0, 7, 0}, {"BCLETPUC", "ETPU", 3, 1, 0},
        {"BCLETPUC", "ETPU", 4, 1, 0}, {"BCLETPUC", "etpu", 2, 1, 1},  {"BCLETPUC", "ETPU2", 2, 1, 1},
        {"BCLETPUc", "ETPU", 2, 1, 1}, {"BCLETPU", "ETPU", 2, 1, 1},   {"BCLETPUC", "ETPU", 1, 1, 1},
        {"BCLETPUC", "ETPU", 5, 1, 1}, {"BCLETPUC", "ETPU", 2, 0, 1},
    };
    for (const Row& row : rows) {
        Cod_File f;
        Directory d;
        d.compiler = row.compiler;
        d.processor = row.processor;
        d.addressSize = row.addressSize;
        d.codType = row.codType;
        // Every table lies past the end of the file: the probe reads block 0 only.
        d.lines = {7, 9};
        d.codeIndex[3] = 40;
        f.Directory_At(0, d);
        Fake_Load_Target t;
        const Outcome o = Run(f.Image(), t);
        EXPECT_EQ(o.probe, row.probe) << row.compiler << " " << row.processor << " " << int(row.addressSize);
        // The row count is set to 100 for refused files too, so it says nothing about whether the
        // file was recognised.
        EXPECT_EQ(o.rows, 100);
    }
    Fake_Load_Target t;
    Bytes shortFile = Build(Content{}).Image();
    // One byte less than a whole block, while the fields that remain are still valid. The length
    // alone has to make the probe refuse it.
    shortFile.resize(511);
    EXPECT_EQ(Run(shortFile, t).probe, 1) << "a directory block cut short";
    int32_t asmRows = 0;
    CodFileParser reader(target);
    EXPECT_EQ(reader.ParseFile(dir.File("none.cod").c_str(), Top_File_Parser::PROBE, asmRows), 1);
    EXPECT_EQ(asmRows, 100) << "set before the file is opened";
}

TEST_F(CodReader, CodePagesAndChainedDirectoriesCountFromTheirBase) {
    Cod_File f;
    Directory first;
    // A page is 0x10000 bytes and one step of the code index is 0x200 bytes, so page 1 with index
    // 2 loads at 0x10000 + 2 * 0x200 = 0x10400.
    first.page = 1;
    f.Code(first, 0, 2, Bytes(kBlock, 0x11)); // 0x10400
    f.AddBlock();                             // padding, so the next directory is not adjacent
    first.fileNames = f.ShortNames({"a.c"}, 0);
    // The second directory at block 0 + 5, with its own blocks counted from there.
    while (f.blocks.size() < 5)
        f.AddBlock();
    const uint16_t base = f.AddBlock();
    // The link and the second directory's blocks are both counted from this number, so the test
    // stops here if the padding did not put the directory where it is expected.
    ASSERT_EQ(base, 5);
    first.next = 5;
    Directory second;
    second.processor = "eTPU2";
    // The block numbers in a chained directory are relative to that directory's own block, which
    // is why base is passed here where the first directory passes 0. This directory keeps page 0,
    // so index 1 is address 0x200.
    f.Code(second, base, 1, Bytes(kBlock, 0x22)); // 0x200
    // Written only now, when the link to block 5 and the name table have been filled in.
    f.Directory_At(0, first);
    f.Directory_At(base, second);

    const Outcome o = Run(f);
    ASSERT_EQ(o.probe, 0);
    ASSERT_EQ(o.load, 0) << target.warning;
    // One image: from the lowest loaded address to the end of the highest loaded block.
    ASSERT_EQ(target.blocks.size(), 1u);
    // The lower address comes from the second directory, so the image's start can't be taken from
    // the first block read. It runs from 0x200 to 0x10400 + 0x200 = 0x10600, and an address is
    // looked up at its distance from 0x200.
    const Block& b = target.blocks[0];
    EXPECT_EQ(b.address, 0x200u);
    EXPECT_EQ(b.bytes.size(), 0x10600u - 0x200u);
    EXPECT_EQ(b.bytes[0], 0x22);
    EXPECT_EQ(b.bytes[0x1FF], 0x22);
    EXPECT_EQ(b.bytes[0x200], 0x00) << "unloaded bytes between are zero";
    EXPECT_EQ(b.bytes[0x10400 - 0x200], 0x11);
    EXPECT_EQ(b.space, LOAD_SPACE_PROGRAM);
    EXPECT_EQ(b.kind, LOAD_KIND_OPCODES);
    EXPECT_EQ(target.compilerTarget, 2) << "the last directory's processor";
    EXPECT_EQ(File("a.c"), nullptr) << "a table left empty is pruned";
}

TEST_F(CodReader, AnEntryWordBecomesAnEntryLineAndABlockOfTheEntrySpace) {
    Content c;
    c.lines = {{0, 0x20, 10, 0x100}};
    ASSERT_EQ(Run(c).load, 0) << target.warning;
    // Pass 2 does not select a 0x20 record outside any scope, yet the entry line is made in it too.
    EXPECT_EQ(LineMap("a.c", true), (Map{{10, 0x100}}));
    EXPECT_EQ(LineMap("a.c"), Map{});
    // The 0x200-byte image is cut around the two-byte entry word into 0 to 0xFF, 0x100 to 0x101
    // and 0x102 to 0x1FF. The blocks must cover the image without gap or overlap, and the entry
    // word must not be handed over as opcodes.
    ASSERT_EQ(target.blocks.size(), 3u);
    EXPECT_EQ(target.blocks[0].address, 0u);
    EXPECT_EQ(target.blocks[0].bytes.size(), 0x100u);
    EXPECT_EQ(target.blocks[0].kind, LOAD_KIND_OPCODES);
    EXPECT_EQ(target.blocks[1].address, 0x100u);
    EXPECT_EQ(target.blocks[1].bytes, (std::vector<uint8_t>{0x00, 0x01}));
    EXPECT_EQ(target.blocks[1].kind, LOAD_KIND_ENTRIES);
    EXPECT_EQ(target.blocks[2].address, 0x102u);
    EXPECT_EQ(target.blocks[2].bytes.size(), 0x200u - 0x102u);
    EXPECT_EQ(target.blocks[2].kind, LOAD_KIND_OPCODES);
    bool marked = false;
    // Searches all the flag calls and doesn't expect a certain position, since the target may be
    // told about other words as well.
    for (const auto& fl : target.wordFlags)
        marked = marked || (fl.address == 0x100 && fl.isEntry && !fl.isCode);
    EXPECT_TRUE(marked);

    struct Row {
        uint8_t flags;
        uint16_t line;
        bool entry;
    };
    const Row rows[] = {{0x20, 10, true},  {0x24, 10, true},  {0xA0, 10, true},
                        {0x30, 10, false}, {0x22, 10, false}, {0x20, 0, false}};
    for (const Row& row : rows) {
        Fake_Load_Target t;
        t.type = target_type::ETPU_SIM;
        Content one;
        one.lines = {{0, row.flags, row.line, 0x100}};
        ASSERT_EQ(Run(Build(one).Image(), t).load, 0);
        // A table without a line is pruned.
        SymbolTable* table = t.symbols.FindTable("a.c");
        EXPECT_EQ(table != nullptr && table->AddressToLine(0x100, true) != 0, row.entry)
            << std::hex << int(row.flags);
        // Only a real entry word splits the image. For the other rows it stays one block of
        // opcodes.
        EXPECT_EQ(t.blocks.size(), row.entry ? 3u : 1u) << std::hex << int(row.flags);
    }
}

TEST_F(CodReader, NoBlockIsHandedOverWhenALaterStepFails) {
    Content c;
    c.lines = {{0, 0x20, 10, 0x100}};
    Directory d;
    // The code and the line table of this file are valid, and only the message range is changed
    // afterwards. The entry word would have made three blocks, so an empty list shows that the
    // load hands nothing over until the later tables have been read.
    Cod_File f = Build(c, &d);
    d.messages = {90, 90}; // past the end of the file
    f.Directory_At(0, d);
    const Outcome o = Run(f);
    EXPECT_EQ(o.load, 1);
    EXPECT_TRUE(target.blocks.empty());
    // The warning has to carry both the general heading and the number of the block that was
    // missing.
    EXPECT_NE(target.warning.find("The COD file cannot be read:\n"), std::string::npos) << target.warning;
    EXPECT_NE(target.warning.find("block 90"), std::string::npos) << target.warning;
}

TEST_F(CodReader, BothPassesLeaveTheLineMapOfTheirRecords) {
    struct Row {
        const char* what;
        std::vector<Line> lines;
        Map map;
    };
    const std::vector<Row> rows = {
        {"plain records: the first address of each line",
         {{0, 0x00, 5, 0x10}, {0, 0x00, 6, 0x14}, {0, 0x00, 6, 0x18}, {0, 0x00, 7, 0x1C}},
         {{5, 0x10}, {6, 0x14}, {7, 0x1C}}},
        {"0x80 at the pending address takes the pending line over",
         {{0, 0x80, 5, 0x10}, {0, 0x80, 6, 0x10}, {0, 0x00, 7, 0x20}},
         {{6, 0x10}, {7, 0x20}}},
        {"0x00 at the pending address leaves it",
         {{0, 0x80, 5, 0x10}, {0, 0x00, 6, 0x10}, {0, 0x00, 7, 0x20}},
         {{5, 0x10}, {7, 0x20}}},
        {"0xC0 adds at once and replaces a pending line at its address",
         {{0, 0x00, 5, 0x10}, {0, 0xC0, 8, 0x10}},
         {{8, 0x10}}},
        {"0xC0 after a line at a lower address keeps that line",
         {{0, 0x00, 5, 0x10}, {0, 0x00, 6, 0x20}, {0, 0xC0, 8, 0x30}},
         {{5, 0x10}, {6, 0x20}, {8, 0x30}}},
        {"another 0x40 form defers the last line and leaves a gap line",
         {{0, 0x00, 5, 0x10}, {0, 0x40, 9, 0x30}, {0, 0x00, 20, 0x40}, {0, 0x00, 21, 0x50}},
         {{5, 0x10}, {19, 0x14}, {20, 0x40}, {21, 0x50}}},
        {"no gap line where the gap is too small",
         {{0, 0x00, 5, 0x10}, {0, 0x40, 9, 0x12}, {0, 0x00, 20, 0x14}, {0, 0x00, 21, 0x50}},
         {{5, 0x10}, {20, 0x14}, {21, 0x50}}},
        {"0x90 four bytes on is a code line",
         {{0, 0x80, 5, 0x10}, {0, 0x90, 6, 0x14}, {0, 0x00, 7, 0x20}},
         {{5, 0x10}, {6, 0x14}, {7, 0x20}}},
        {"0x90 further on is not",
         {{0, 0x80, 5, 0x10}, {0, 0x90, 6, 0x18}, {0, 0x00, 7, 0x20}},
         {{5, 0x10}, {7, 0x20}}},
        {"line 0 never enters the map",
         {{0, 0x00, 0, 0x10}, {0, 0xC0, 0, 0x20}, {0, 0x80, 0, 0x28}, {0, 0x00, 5, 0x30}},
         {{5, 0x30}}},
        {"a gap line below line 1 would be line 0",
         {{0, 0x00, 5, 0x10}, {0, 0x40, 9, 0x30}, {0, 0x00, 1, 0x40}, {0, 0x00, 21, 0x50}},
         {{1, 0x40}, {5, 0x10}, {21, 0x50}}},
    };
    for (const Row& row : rows) {
        // A new target for each row, so that lines and symbols of an earlier row can't leak into
        // this one.
        Fake_Load_Target t;
        t.type = target_type::ETPU_SIM;
        Content c;
        // The scope over the whole page takes the second pass's selection out of play. Without it,
        // the 0xC0 rows would lose their lines, since such records are not selected outside a
        // scope.
        CoverAll(c);
        c.lines = row.lines;
        ASSERT_EQ(Run(Build(c).Image(), t).load, 0) << row.what << ": " << t.warning;
        Map map;
        if (const SymbolTable* table = t.symbols.FindTable("a.c"))
            for (const LineRecord* r = table->GetLineListHead(false); r; r = r->m_next)
                map.emplace_back(r->m_line, r->m_address);
        // Both sides are sorted by address, so the rows may be written in any order and the test
        // does not depend on how the table arranges its list.
        std::sort(map.begin(), map.end(), [](auto a, auto b) { return a.second < b.second; });
        Map expected = row.map;
        std::sort(expected.begin(), expected.end(), [](auto a, auto b) { return a.second < b.second; });
        EXPECT_EQ(map, expected) << row.what;
    }
}

TEST_F(CodReader, PassTwoSelectsByScopeAndByImageRange) {
    struct Row {
        const char* what;
        std::vector<Line> lines;
        bool scopeAt0x300;
        Map map;
    };
    // The image is the single code block from 0 to 0x1FF. Its end address 0x200 still counts as
    // inside, while 0x300 needs a scope around it. The entry word marked at 0x100 takes up two
    // bytes, so a plain record is refused at 0x100 but accepted at 0x0FE and 0x102, right beside
    // it.
    const std::vector<Row> rows = {
        {"plain, inside the image", {{0, 0x00, 5, 0x100}}, false, {{5, 0x100}}},
        {"0x80, inside the image", {{0, 0x80, 5, 0x100}}, false, {{5, 0x100}}},
        {"at the image's end", {{0, 0x00, 5, 0x200}}, false, {{5, 0x200}}},
        {"outside the image", {{0, 0x00, 5, 0x300}}, false, {}},
        {"outside the image, in a scope", {{0, 0x00, 5, 0x300}}, true, {{5, 0x300}}},
        {"0xC0 outside any scope", {{0, 0xC0, 5, 0x100}}, false, {}},
        {"on a marked entry word", {{0, 0x20, 9, 0x100}, {0, 0x00, 5, 0x100}}, false, {}},
        {"past the marked words", {{0, 0x20, 9, 0x100}, {0, 0x00, 5, 0x102}}, false, {{5, 0x102}}},
        {"below the marked words", {{0, 0x20, 9, 0x100}, {0, 0x00, 5, 0x0FE}}, false, {{5, 0x0FE}}},
    };
    for (const Row& row : rows) {
        Fake_Load_Target t;
        t.type = target_type::ETPU_SIM;
        Content c;
        c.lines = row.lines;
        // The scope comes with a function record at the same start so that it is placed in a
        // table. It covers 0x300 although no code is loaded there, which shows that a scope alone
        // is enough to select a record.
        if (row.scopeAt0x300) {
            c.longs.push_back(LongSymbol("far", 16, 0x300));
            c.scoped.push_back(Scope(0x300, 0x400));
        }
        ASSERT_EQ(Run(Build(c).Image(), t).load, 0) << row.what << ": " << t.warning;
        Map map;
        if (const SymbolTable* table = t.symbols.FindTable("a.c"))
            for (const LineRecord* r = table->GetLineListHead(false); r; r = r->m_next)
                map.emplace_back(r->m_line, r->m_address);
        EXPECT_EQ(map, row.map) << row.what;
    }
}

TEST_F(CodReader, RegisterCodesMapOnETpuTargetsOnly) {
    namespace s = setting_id;
    struct Row {
        uint16_t code;
        int32_t id;
    };
    // For these codes the record's code names the register and the value is not an address. 193
    // and 194 share the channel register: 193 is an ordinary uint32, while 194 is a hidden symbol
    // that shows the register as a structure.
    const Row rows[] = {
        {0, s::ETPU_A},         {177, s::ETPU_P},       {178, s::ETPU_SR},        {179, s::ETPU_DIOB},
        {180, s::ETPU_ERTA},    {181, s::ETPU_ERTB},    {182, s::ETPU_TCR1},      {183, s::ETPU_TCR2},
        {184, s::ETPU_TRR},     {185, s::ETPU_B},       {186, s::ETPU_D},         {187, s::ETPU_MACH},
        {188, s::ETPU_MACL},    {189, s::ETPU_TPR},     {190, s::ETPU_RAR},       {191, s::ETPU_C},
        {192, s::ETPU_LINK},    {193, s::ETPU_CHAN},    {194, s::ETPU_CHAN},      {244, s::ETPU_P_7_0},
        {245, s::ETPU_P_15_8},  {246, s::ETPU_P_23_16}, {247, s::ETPU_P_31_24},   {248, s::ETPU_P_15_0},
        {249, s::ETPU_P_31_16}, {250, s::ETPU_P_31_0},  {251, s::ETPU_CHAN_BASE},
    };
    // Three eTPU targets and two others. The symbols are made for all five, and only the register
    // row they point to depends on the target.
    const int32_t types[] = {target_type::ETPU_SIM, target_type::ETPU_DBG, target_type::ETPU_TB,
                             target_type::SIM32, target_type::TPU_SIM};
    for (int32_t type : types) {
        Fake_Load_Target t;
        t.type = type;
        Content c;
        for (const Row& row : rows)
            c.longs.push_back(LongSymbol("r" + std::to_string(row.code), row.code, 0));
        c.longs.push_back(LongSymbol("notRegister", 195, 0x20));
        ASSERT_EQ(Run(Build(c).Image(), t).load, 0);
        const bool etpu =
            type == target_type::ETPU_SIM || type == target_type::ETPU_DBG || type == target_type::ETPU_TB;
        for (const Row& row : rows) {
            const std::string name = "r" + std::to_string(row.code);
            Symbol* r = t.symbols.GetGlobalTable()->FindGlobal(name.c_str());
            ASSERT_NE(r, nullptr) << name;
            EXPECT_TRUE(r->m_isRegister) << name;
            // On the other targets the symbol is still marked as a register, but its location is
            // the terminator value and not the row of some unrelated register.
            EXPECT_EQ(r->m_location, etpu ? GetRegisterRowFromId(row.id) : REGISTER_TERMINATOR)
                << name << " on type " << type;
            EXPECT_EQ(r->m_hidden, row.code == 194 ? 1 : 0) << name;
            ASSERT_NE(r->m_type, nullptr);
            EXPECT_STREQ(r->m_type->m_name, row.code == 194 ? "chan_struct" : "uint32") << name;
        }
    }
    EXPECT_NE(GetRegisterRowFromId(s::ETPU_C), GetRegisterRowFromId(s::ETPU_C_FLAG))
        << "191 names the C register, not the carry flag";
}

TEST_F(CodReader, EveryLongRecordCodeMakesItsSymbol) {
    struct Row {
        uint16_t code;
        uint32_t value;
        const char* type; // null: no symbol
        int32_t location;
    };
    // The code picks the type and the value is the address. The 24-bit types, and the two accum
    // types that are 24 bits wide, lie one byte into a 4-byte slot, so value 0x40 gives location
    // 0x41. The 8, 16 and 32-bit types keep the address as it is.
    const Row rows[] = {
        {2, 0x10, "int8", 0x10},         {3, 0x10, "int16", 0x10},        {4, 0x10, "uint8", 0x10},
        {5, 0x10, "uint16", 0x10},       {46, 0x1234, "label", 0x1234},   {138, 0x40, "uint24", 0x41},
        {139, 0x40, "sint24", 0x41},     {140, 0x40, "uint32", 0x40},     {141, 0x40, "sint32", 0x40},
        {144, 0x40, "float", 0x40},      {195, 0x40, "ufract8", 0x40},    {196, 0x40, "sfract8", 0x40},
        {203, 0x40, "ufract16", 0x40},   {204, 0x40, "sfract16", 0x40},   {211, 0x40, "ufract24", 0x41},
        {212, 0x40, "sfract24", 0x41},   {219, 0x40, "uaccum8_8", 0x40},  {220, 0x40, "saccum8_7", 0x40},
        {227, 0x40, "uaccum8_16", 0x41}, {228, 0x40, "saccum8_15", 0x41}, {1, 0x40, nullptr, 0},
        {100, 0x40, nullptr, 0},         {252, 0x40, nullptr, 0},         {31, 0x40, nullptr, 0},
    };
    Content c;
    for (const Row& row : rows)
        c.longs.push_back(LongSymbol("v" + std::to_string(row.code), row.code, row.value));
    // For code 47 the value is the constant itself. It must end up in the constant value in full
    // width and not be taken for an address.
    c.longs.push_back(LongSymbol("k", 47, 0xDEADBEEF));
    // Eight codes stand for the eight bits of one byte, counted down: the offset is 133 - code, so
    // 126 gives 7 and 130 gives 3. The value is the address of the byte, the same for all eight.
    for (uint16_t code = 126; code <= 133; ++code)
        c.longs.push_back(LongSymbol("bit" + std::to_string(code), code, 0x80));
    c.longs.push_back(LongSymbol("arr", 165, 0x60));
    c.longs.push_back(LongSymbol("sarr", 166, 0x70));
    // A record of code 137 makes no symbol. It gives the size in bytes of the array of the same
    // name made earlier: 12 bytes at 4 bytes an element are 3 elements. For a name without an
    // array it has no effect.
    c.longs.push_back(LongSymbol("arr", 137, 12));
    c.longs.push_back(LongSymbol("missing", 137, 12));
    ASSERT_EQ(Run(c).load, 0) << target.warning;
    for (const Row& row : rows) {
        const std::string name = "v" + std::to_string(row.code);
        Symbol* s = GlobalSymbol(name.c_str());
        if (row.type == nullptr) {
            EXPECT_EQ(s, nullptr) << name;
            continue;
        }
        ASSERT_NE(s, nullptr) << name;
        ASSERT_NE(s->m_type, nullptr) << name;
        EXPECT_STREQ(s->m_type->m_name, row.type) << name;
        EXPECT_EQ(s->m_location, row.location) << name;
        EXPECT_TRUE(s->m_isAbsolute) << name;
    }
    Symbol* k = GlobalSymbol("k");
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(k->m_isConstant);
    ASSERT_NE(k->m_constantValue, nullptr);
    EXPECT_EQ(k->m_constantValue->m_word, 0xDEADBEEFu);
    EXPECT_FALSE(k->m_isAbsolute);
    for (uint16_t code = 126; code <= 133; ++code) {
        Symbol* b = GlobalSymbol(("bit" + std::to_string(code)).c_str());
        ASSERT_NE(b, nullptr);
        ASSERT_NE(b->m_type, nullptr);
        EXPECT_EQ(b->m_type->m_kind, uint32_t{KIND_BITFIELD});
        EXPECT_STREQ(b->m_type->m_name, "_Bool");
        EXPECT_EQ(b->m_type->m_offset, 133 - code) << "126 is bit 7, 133 bit 0";
        EXPECT_EQ(b->m_type->m_size, 1);
        EXPECT_TRUE(b->m_type->m_standalone);
        EXPECT_EQ(b->m_location, 0x80);
    }
    Symbol* arr = GlobalSymbol("arr");
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(arr->m_location, 0x61);
    EXPECT_EQ(arr->m_type->m_kind, uint32_t{KIND_ARRAY});
    EXPECT_STREQ(arr->m_type->m_baseType->m_name, "uint24");
    EXPECT_EQ(arr->m_type->m_size, 12) << "the size record";
    EXPECT_EQ(arr->m_type->m_length, 3);
    Symbol* sarr = GlobalSymbol("sarr");
    ASSERT_NE(sarr, nullptr);
    EXPECT_STREQ(sarr->m_type->m_baseType->m_name, "sint24");
    // No size record follows for this array, so it keeps the size it was made with, a single
    // 4-byte element.
    EXPECT_EQ(sarr->m_type->m_size, 4);
    EXPECT_EQ(sarr->m_type->m_length, 1);
    EXPECT_EQ(GlobalSymbol("missing"), nullptr);
    for (const char* made : {"ORVchannel", "CC"}) {
        Symbol* r = GlobalSymbol(made);
        ASSERT_NE(r, nullptr) << made << ": the register structures are made with the base types";
        EXPECT_TRUE(r->m_hidden);
    }
}

TEST_F(CodReader, FunctionRecordsWaitForTheirScope) {
    Content c;
    c.lines = {{0, 0x00, 3, 0x100}, {0, 0x00, 4, 0x180}};
    // A function's value has the address in its low 16 bits, the function number from bit 16 up
    // and a flag in bit 23. PWM is 0x830100: flag set, number 3, address 0x100. In helper's
    // 0x120300 the flag is clear, so the 0x12 is not used as a number and the mask stays 0.
    c.longs = {LongSymbol("PWM", 16, 0x800000 | (3u << 16) | 0x100),
               LongSymbol("helper", 30, 0x120000 | 0x300), LongSymbol("orphan", 20, 0x700)};
    c.scoped = {Scope(0x100, 0x1FF), Scope(0x300, 0x340)};
    ASSERT_EQ(Run(c).load, 0) << target.warning;
    // The record by itself makes nothing that can be found. Its symbol is attached to the scope
    // that starts at the same address, so orphan at 0x700, where no scope starts, disappears.
    ScopeBlock* pwm = File("a.c")->FindScope(0x100);
    ASSERT_NE(pwm, nullptr) << "placed in the file whose lines hold its start";
    ASSERT_NE(pwm->m_functionSymbol, nullptr);
    EXPECT_STREQ(pwm->m_functionSymbol->m_name, "PWM");
    EXPECT_EQ(pwm->m_functionSymbol->m_functionMask, 1u << 3);
    EXPECT_EQ(pwm->m_functionSymbol->m_type->m_kind, uint32_t{KIND_ETPU_THREAD});
    EXPECT_STREQ(pwm->m_functionSymbol->m_type->m_baseType->m_name, "void");
    EXPECT_EQ(pwm->m_functionSymbol->m_location, 0x100);
    ScopeBlock* helper = Global()->FindScope(0x300);
    ASSERT_NE(helper, nullptr) << "no file has a line at its start";
    EXPECT_EQ(helper->m_functionSymbol->m_functionMask, 0u) << "bit 23 clear: a plain function";
    EXPECT_EQ(helper->m_functionSymbol->m_type->m_kind, uint32_t{KIND_FUNCTION});
    // The number is the way back to the function: a search by 3 must give the same symbol object
    // that the scope holds, not a copy.
    EXPECT_EQ(target.symbols.FindFunctionSymbolByNum(3), pwm->m_functionSymbol);
    for (SymbolTable* t : {Global(), File("a.c")}) {
        EXPECT_EQ(t->FindGlobal("PWM"), nullptr) << "function symbols go to no table";
        EXPECT_EQ(t->FindGlobal("orphan"), nullptr);
    }
}

TEST_F(CodReader, EveryScopedRecordCodeMakesItsSymbol) {
    // Bit 26 marks an address relative to the channel's frame, and the function number starts at
    // bit 20. Here that is 10, the same number PWM's record has below, so the expected mask is 1
    // << 10.
    const uint32_t frame = (1u << 26) | (10u << 20);
    struct Row {
        uint16_t code;
        uint32_t value;
        const char* type; // null: no symbol
        int32_t location;
        bool local;
        bool frameRelative;
    };
    // Without bit 26 only the low 16 bits are the address, so 0x12340010 gives 0x10. A 24-bit
    // value at 0x40 or 0x44 moves up one byte, while 0x43 stays where it is. The three values from
    // 0x7000F000 to 0x7000FFFF make no symbol, whatever their code.
    const Row rows[] = {
        {2, 0x10, "int8", 0x10, false, false},
        {2, frame | 0x10, "int8", 0x10, false, true},
        {3, 0x12340010, "int16", 0x10, false, false},
        {4, 0x10, "uint8", 0x10, false, false},
        {5, 0x10, "uint16", 0x10, false, false},
        {138, 0x40, "uint24", 0x41, false, false},
        {139, frame | 0x43, "sint24", 0x43, false, true},
        {140, 0x40, "uint32", 0x40, false, false},
        {141, 0x40, "sint32", 0x40, false, false},
        {144, 0x40, "float", 0x40, false, false},
        {195, 0x40, "ufract8", 0x40, false, false},
        {196, 0x40, "sfract8", 0x40, false, false},
        {203, 0x40, "ufract16", 0x40, false, false},
        {204, 0x40, "sfract16", 0x40, false, false},
        {211, 0x44, "ufract24", 0x45, false, false},
        {212, 0x44, "sfract24", 0x45, false, false},
        {219, 0x40, "uaccum8_8", 0x40, false, false},
        {220, 0x40, "saccum8_7", 0x40, false, false},
        {227, 0x40, "uaccum8_16", 0x41, false, false},
        {228, 0x40, "saccum8_15", 0x41, false, false},
        {2, 0x7000F000, nullptr, 0, false, false},
        {140, 0x7000FFFF, nullptr, 0, false, false},
        {182, 0x7000F800, nullptr, 0, false, false},
        {99, 0x40, nullptr, 0, false, false},
    };
    Content c;
    c.lines = {{0, 0x00, 3, 0x100}, {0, 0x00, 4, 0x180}};
    c.longs = {LongSymbol("PWM", 16, 0x800000 | (10u << 16) | 0x100)};
    // Placed ahead of the first scope record on purpose. A scoped symbol belongs to the scope read
    // before it, and here there is none yet.
    c.scoped.push_back(LongSymbol("early", 2, 0x10));
    c.scoped.push_back(Scope(0x100, 0x1FF));
    for (size_t i = 0; i < std::size(rows); ++i)
        c.scoped.push_back(LongSymbol("s" + std::to_string(i), rows[i].code, rows[i].value));
    // The high byte 0x7F says that the variable lives in a register, and the low part is the
    // register's code, 182. The record's own code 2 still decides the type, so the result is an
    // int8 in TCR1.
    c.scoped.push_back(LongSymbol("tcr", 2, 0x7F000000 | 182));
    // Here the record's code itself names a register. The symbol becomes a local of the scope,
    // whatever its value of 0 would mean as an address.
    c.scoped.push_back(LongSymbol("chan", 194, 0));
    c.scoped.push_back(LongSymbol("k", 47, 77));
    c.scoped.push_back(LongSymbol("lab", 46, 0x1A0));
    c.scoped.push_back(LongSymbol("flag", 130, frame | 0x20));
    c.scoped.push_back(LongSymbol("arr", 165, frame | 0x30));
    c.scoped.push_back(LongSymbol("arr", 137, 24));
    c.scoped.push_back(LongSymbol("other", 137, 24));
    ASSERT_EQ(Run(c).load, 0) << target.warning;
    ScopeBlock* scope = File("a.c")->FindScope(0x100);
    ASSERT_NE(scope, nullptr);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const std::string name = "s" + std::to_string(i);
        // Both lists are searched, so that a row without a symbol proves that the name is in
        // neither of them.
        Symbol* st = scope->FindStatic(name.c_str());
        Symbol* lo = scope->FindLocal(name.c_str());
        if (row.type == nullptr) {
            EXPECT_EQ(st, nullptr) << name;
            EXPECT_EQ(lo, nullptr) << name;
            continue;
        }
        Symbol* s = row.local ? lo : st;
        ASSERT_NE(s, nullptr) << name;
        EXPECT_STREQ(s->m_type->m_name, row.type) << name;
        EXPECT_EQ(s->m_location, row.location) << name;
        EXPECT_TRUE(s->m_isAbsolute) << name;
        // A frame-relative variable needs to know whose frame it is in, so it carries the
        // function's mask and name. A variable at a fixed address must have neither, or it would
        // appear to belong to one function.
        EXPECT_EQ(s->m_isChannelRelative, row.frameRelative ? 1 : 0) << name;
        EXPECT_EQ(s->m_functionMask, row.frameRelative ? 1u << 10 : 0u) << name;
        if (row.frameRelative) {
            ASSERT_NE(s->m_ownerName, nullptr) << name;
            EXPECT_STREQ(s->m_ownerName.get(), "PWM");
        } else {
            EXPECT_EQ(s->m_ownerName, nullptr) << name;
        }
    }
    EXPECT_EQ(Global()->FindGlobal("early"), nullptr) << "a record before any scope";
    EXPECT_EQ(scope->FindStatic("early"), nullptr);
    // Register variables, the channel structure and constants are found among the locals, while
    // variables in memory are found among the statics, frame-relative ones included.
    Symbol* tcr = scope->FindLocal("tcr");
    ASSERT_NE(tcr, nullptr);
    EXPECT_TRUE(tcr->m_isRegister);
    EXPECT_EQ(tcr->m_location, GetRegisterRowFromId(setting_id::ETPU_TCR1));
    EXPECT_STREQ(tcr->m_type->m_name, "int8");
    Symbol* chan = scope->FindLocal("chan");
    ASSERT_NE(chan, nullptr);
    EXPECT_TRUE(chan->m_hidden);
    EXPECT_STREQ(chan->m_type->m_name, "chan_struct");
    Symbol* k = scope->FindLocal("k");
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(k->m_isConstant);
    Symbol* lab = Global()->FindGlobal("lab");
    ASSERT_NE(lab, nullptr) << "a label goes to the global table";
    EXPECT_EQ(lab->m_location, 0x1A0);
    Symbol* flag = scope->FindStatic("flag");
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->m_type->m_offset, 3);
    EXPECT_EQ(flag->m_location, 0x20);
    EXPECT_TRUE(flag->m_isChannelRelative);
    Symbol* arr = scope->FindStatic("arr");
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(arr->m_location, 0x31);
    EXPECT_EQ(arr->m_type->m_size, 24);
    // The size is divided by the 4-byte slot and not by the 3 bytes of data: 24 / 4 = 6, where 24
    // / 3 would give 8.
    EXPECT_EQ(arr->m_type->m_length, 6) << "a 24-bit element counts as 4 bytes";
    EXPECT_STREQ(arr->m_ownerName.get(), "PWM");
}

TEST_F(CodReader, ScopesArePlacedInThreeStepsWithOwnerNames) {
    const uint32_t frame = (1u << 26) | (5u << 20);
    Content c;
    // The two lines put 0x100 into a.c, so the function's scope is placed there. The other scopes
    // start no function and depend on a scope that encloses them.
    c.lines = {{0, 0x00, 3, 0x100}, {0, 0x00, 9, 0x1F0}};
    c.longs = {LongSymbol("PWM", 16, 0x800000 | (5u << 16) | 0x100)};
    // Each symbol follows its own scope record, so the order of this list decides which scope
    // holds which symbol. 0x120 and 0x130 lie inside PWM's range, but 0x900 lies in no other
    // scope.
    c.scoped = {Scope(0x100, 0x1FF), LongSymbol("outer", 2, frame | 1),
                Scope(0x120, 0x180), LongSymbol("inner", 2, frame | 2),
                Scope(0x130, 0x140), LongSymbol("innermost", 2, frame | 3),
                Scope(0x900, 0x950), LongSymbol("lost", 2, frame | 4)};
    ASSERT_EQ(Run(c).load, 0) << target.warning;
    ScopeBlock* pwm = File("a.c")->FindScope(0x100);
    ASSERT_NE(pwm, nullptr);
    // Open scopes are adopted from the last to the first: when the one at 0x130 is placed, the one at
    // 0x120 is not yet in a table, so both become children of the function's scope.
    ScopeBlock* innermost = pwm->m_firstChild;
    // Children are appended in the order in which they are adopted, so the scope read last, at
    // 0x130, is the first child and 0x120 is its sibling. By address range alone one would expect
    // 0x130 inside 0x120.
    ASSERT_NE(innermost, nullptr);
    EXPECT_EQ(innermost->m_startAddr, 0x130u);
    EXPECT_EQ(innermost->m_parent, pwm);
    ScopeBlock* inner = innermost->m_nextSibling;
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->m_startAddr, 0x120u);
    EXPECT_EQ(inner->m_parent, pwm);
    EXPECT_EQ(inner->m_nextSibling, nullptr);
    EXPECT_EQ(inner->m_functionSymbol, nullptr);
    EXPECT_EQ(pwm->m_nextSibling, nullptr);
    // The inner scopes have no function symbol of their own, yet their frame-relative symbols must
    // name PWM as owner too.
    for (auto [scope, name] : {std::pair{pwm, "outer"}, {inner, "inner"}, {innermost, "innermost"}}) {
        Symbol* s = scope->FindStatic(name);
        ASSERT_NE(s, nullptr) << name;
        ASSERT_NE(s->m_ownerName, nullptr) << name;
        EXPECT_STREQ(s->m_ownerName.get(), "PWM") << name;
    }
    // The search covers the whole symbol set by name, so the symbol can't have been moved to the
    // global table when its scope was dropped.
    EXPECT_EQ(target.symbols.CountSymbolsByName("lost"), 0) << "a scope that no scope holds is not kept";
}

TEST_F(CodReader, MessagesReachTheTargetAsTexts) {
    Content c;
    c.messages = {Message(0x1234, 'x', "abc"), Message(7, 'y', ""), Message(9, 'z', "after")};
    Directory d;
    // Build writes the message table last, so blocks added after it continue its range and moving
    // the end of the range is enough to include them.
    Cod_File f = Build(c, &d);
    // A second block whose records end at a type character 0.
    Bytes stop = Message(1, 'q', "kept");
    // Six zero bytes read as a message of type 0, which ends the block. The record behind them is
    // well formed, so only that end mark can keep it out of the result.
    const Bytes end(6, 0);
    stop.insert(stop.end(), end.begin(), end.end());
    const Bytes dropped = Message(2, 'r', "dropped");
    stop.insert(stop.end(), dropped.begin(), dropped.end());
    const uint16_t n = f.AddBlock();
    std::memcpy(f.At(n), stop.data(), stop.size());
    d.messages.last = n;
    // And a third whose message would run past its block.
    const uint16_t m = f.AddBlock();
    const Bytes last = Message(3, 's', "tail");
    std::memcpy(f.At(m), last.data(), last.size());
    const Bytes overlong = Message(4, 't', std::string(200, 'w'));
    // Only 106 bytes are copied, so the write ends at 400 + 106 = 506 and stays within the block,
    // although the message claims 200 characters.
    std::memcpy(f.At(m) + 400, overlong.data(), 106);
    d.messages.last = m;
    f.Directory_At(0, d);
    ASSERT_EQ(Run(f).load, 0) << target.warning;
    std::vector<std::tuple<uint32_t, char, std::string>> got;
    for (const auto& msg : target.messages)
        got.emplace_back(msg.address, msg.kind, msg.text);
    using T = std::tuple<uint32_t, char, std::string>;
    // Messages arrive in file order, with empty texts kept. After the end mark in the second
    // block, reading goes on with the third.
    EXPECT_EQ(got, (std::vector<T>{T{0x1234, 'x', "abc"}, T{7, 'y', ""}, T{9, 'z', "after"},
                                   T{1, 'q', "kept"}, T{3, 's', "tail"}}));
}

TEST_F(CodReader, EntryMessagesSetTheTableAndMakeEntryTableSymbols) {
    Content c;
    c.processor = "eTPU2";
    c.lines = {{0, 0x00, 3, 0x100}, {0, 0x00, 4, 0x180}, {0, 0x00, 5, 0x200}};
    // The functions have the numbers 3 and 17. The entry messages below carry no function name,
    // only an address, so the two are joined through these numbers.
    c.longs = {LongSymbol("PWM", 16, 0x800000 | (3u << 16) | 0x100),
               LongSymbol("UART", 16, 0x800000 | (17u << 16) | 0x200)};
    c.scoped = {Scope(0x100, 0x17F), Scope(0x200, 0x27F)};
    // A function's entry table takes 64 bytes, so with the base at 0x1800 the address gives the
    // number: 0x18C0 is 0x1800 + 3 * 64 and 0x1C40 is 0x1800 + 17 * 64. In the same way 0x1840 is
    // number 1 and 0x1880 number 2, the two that must stay without a type. Both message kinds, e
    // and @, are accepted.
    c.messages = {Message(0, 'e', "entry x 18C0 standard"), Message(0, '@', "entry_type a b 1C40 alternate"),
                  Message(0, 'e', "entry x 1840 neither"), Message(0, 'e', "Dispatch x 1880 standard"),
                  Message(0, 'e', "misc SIGNATURE x 2BADF00D")};
    ASSERT_EQ(Run(c).load, 0) << target.warning;
    EXPECT_EQ(target.GetEntryTableBase(), 0x1800u);
    // Type 0 is a standard table, 1 an alternate one and -1 one that is not known. The function
    // symbol has the flag the other way round, with 1 for standard.
    EXPECT_EQ(target.GetEntryTableType(3), 0);
    EXPECT_EQ(target.GetEntryTableType(17), 1);
    EXPECT_EQ(target.GetEntryTableType(1), -1) << "neither standard nor alternate";
    EXPECT_EQ(target.GetEntryTableType(2), -1) << "a dispatch line";
    EXPECT_EQ(target.signature, 0x2BADF00Du);
    Symbol* pwm = target.symbols.FindFunctionSymbolByNum(3);
    Symbol* uart = target.symbols.FindFunctionSymbolByNum(17);
    ASSERT_NE(pwm, nullptr);
    ASSERT_NE(uart, nullptr);
    EXPECT_EQ(pwm->m_isStandardEntry, 1);
    EXPECT_EQ(uart->m_isStandardEntry, 0);

    Symbol* table = GlobalSymbol("PWM_EntryTable");
    ASSERT_NE(table, nullptr);
    // The symbol lies at the start of the function's own table: 64 * 3 = 192 bytes past the base.
    EXPECT_EQ(table->m_location, 0x1800 + 192);
    EXPECT_TRUE(table->m_isAbsolute);
    EXPECT_EQ(table->m_functionMask, 1u << 3);
    EXPECT_EQ(table->m_role, SYMBOL_ROLE_ENTRY_TABLE);
    ASSERT_NE(table->m_type, nullptr);
    EXPECT_EQ(table->m_type->m_kind, uint32_t{KIND_ARRAY});
    // 32 entries of 2 bytes each fill the 64 bytes that lie between the tables of two neighbouring
    // functions.
    EXPECT_EQ(table->m_type->m_length, 32);
    EXPECT_EQ(table->m_type->m_size, 64);
    const SymbolType* entry = table->m_type->m_baseType;
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->m_name, "ETPUEntry");
    EXPECT_EQ(entry->m_kind, uint32_t{KIND_STRUCT});
    EXPECT_EQ(entry->m_size, 2);
    std::vector<std::tuple<std::string, int32_t, int32_t>> members;
    // The members hang on the structure's own next-member link, so the walk starts with the link
    // and not with the structure itself.
    for (const SymbolType* m = entry->m_nextMember; m; m = m->m_nextMember)
        members.emplace_back(m->m_name, m->m_offset, m->m_size);
    using M = std::tuple<std::string, int32_t, int32_t>;
    // Offsets and sizes are in bits, counted from the first member: 1 + 1 + 14 = 16 bits, exactly
    // the 2 bytes of one entry.
    EXPECT_EQ(members, (std::vector<M>{M{"preload_parameter", 0, 1}, M{"match_enable", 1, 1},
                                       M{"word_address", 2, 14}}));
    Symbol* uartTable = GlobalSymbol("UART_EntryTable");
    ASSERT_NE(uartTable, nullptr);
    EXPECT_EQ(uartTable->m_location, 0x1800 + 64 * 17);
    EXPECT_EQ(target.fileType, "Byte Craft COD, BCLETPUC, V2.1");
    EXPECT_EQ(target.compilerTarget, 2);
}

TEST_F(CodReader, MessagesChangeNothingOnOtherTargets) {
    target.type = target_type::SIM32;
    Content c;
    // On an eTPU target these two texts would set an entry table and the signature. Here they are
    // still handed to the target as plain messages, but nothing is derived from them.
    c.messages = {Message(0, 'e', "entry x 18C0 standard"), Message(0, 'e', "MISC signature x 1234")};
    ASSERT_EQ(Run(c).load, 0);
    EXPECT_EQ(target.messages.size(), 2u);
    EXPECT_TRUE(target.entryTables.empty());
    EXPECT_EQ(target.signature, 0u);
    // The compiler target is taken from the directory's processor name and so does not depend on
    // the type of the target.
    EXPECT_EQ(target.compilerTarget, 1) << "eTPU-1 for the processor ETPU";
}

TEST_F(CodReader, LongFileNamesReplaceTheShortOnes) {
    Content c;
    c.names = {};
    // The second record names file 1. The short list has only one name, so this record can be
    // resolved only if the long list is used in its place.
    c.lines = {{0, 0x00, 2, 0x80}, {1, 0x00, 3, 0x100}};
    Directory d;
    Cod_File f = Build(c, &d);
    d.fileNames = f.ShortNames({"short.c"}, 0);
    // One path uses backslashes and the other slashes. The tables are found under the last part of
    // the path in both cases, and a name of 200 characters must come through uncut.
    d.longFileNames = f.LongNames({"C:\\work\\first_long_name.c", "/src/" + std::string(200, 'n') + ".c"}, 0);
    f.Directory_At(0, d);
    ASSERT_EQ(Run(f).load, 0) << target.warning;
    EXPECT_EQ(File("short.c"), nullptr);
    EXPECT_NE(File("first_long_name.c"), nullptr);
    const std::string second = std::string(200, 'n') + ".c";
    ASSERT_NE(File(second.c_str()), nullptr);
    EXPECT_EQ(File(second.c_str())->AddressToLine(0x100, false), 3u);
}

TEST_F(CodReader, MalformedFilesFailWithAWarning) {
    struct Row {
        const char* what;
        void (*spoil)(Cod_File&, Directory&);
        const char* warning;
    };
    // Each row spoils one thing in a file that is otherwise valid, and the text has to appear in
    // the warning, so a load that fails for another reason is noticed. For the next directory,
    // block 1 exists but holds code, while block 400 lies outside the file.
    const Row rows[] = {
        {"a code block past the end", [](Cod_File&, Directory& d) { d.codeIndex[5] = 300; },
         "code block 300"},
        {"a file-name block past the end",
         [](Cod_File&, Directory& d) {
             d.fileNames = {200, 200};
         },
         "file-name block 200"},
        {"a line block past the end",
         [](Cod_File&, Directory& d) {
             d.lines = {201, 201};
         },
         "line block 201"},
        {"a symbol block past the end",
         [](Cod_File&, Directory& d) {
             d.longSymbols = {202, 202};
         },
         "symbol block 202"},
        {"a scope block past the end",
         [](Cod_File&, Directory& d) {
             d.scopedSymbols = {203, 203};
         },
         "scope block 203"},
        {"a line record of a file beyond the list",
         [](Cod_File& f, Directory& d) { f.At(d.lines.first)[6] = 4; }, "names file 4 of 1"},
        {"a page beyond the image", [](Cod_File&, Directory& d) { d.page = 2; }, "page 2"},
        {"a next directory that is none", [](Cod_File&, Directory& d) { d.next = 1; }, "is not a directory"},
        {"a next directory past the end", [](Cod_File&, Directory& d) { d.next = 400; }, "block 400"},
        {"a file whose last block is cut short", [](Cod_File&, Directory&) {}, "scope block"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        Content c;
        c.lines = {{0, 0x00, 3, 0x100}, {0, 0x00, 4, 0x104}};
        c.longs = {LongSymbol("v", 2, 0x10)};
        c.scoped = {Scope(0x100, 0x1FF)};
        Directory d;
        Cod_File f = Build(c, &d);
        // The change is made to the directory copy or to a block in place, so the directory has to
        // be written again before the image is taken.
        row.spoil(f, d);
        f.Directory_At(0, d);
        Bytes image = f.Image();
        // The last row has nothing to spoil in the blocks and loses one byte of the finished image
        // instead. Without messages the scope table is the last block, so that is the one found
        // incomplete.
        if (i + 1 == std::size(rows))
            image.resize(image.size() - 1);
        Fake_Load_Target t;
        t.type = target_type::ETPU_SIM;
        const Outcome o = Run(image, t);
        // Block 0 is a proper directory in all rows, so the probe accepts the file and the damage
        // shows only in the load.
        EXPECT_EQ(o.probe, 0) << row.what;
        EXPECT_EQ(o.load, 1) << row.what;
        EXPECT_NE(t.warning.find(row.warning), std::string::npos) << row.what << ": " << t.warning;
        EXPECT_TRUE(t.blocks.empty()) << row.what;
    }
}

// Fills a block from one offset to another with records of a code that no table knows.
void Pad(uint8_t* block, size_t from, size_t to) {
    // A record is its name plus 7 bytes, and a name has at most 255 characters, so one record
    // fills at most 262 bytes. Longer gaps are taken 200 bytes at a time, which leaves more than
    // 62 for the next round, never a rest too small for a record. A gap that is not empty must be
    // at least 7 bytes, since size - 7 is unsigned.
    while (from < to) {
        const size_t size = to - from > 262 ? 200 : to - from;
        const Bytes filler = LongSymbol(std::string(size - 7, 'p'), 1, 0);
        std::memcpy(block + from, filler.data(), filler.size());
        from += size;
    }
}

TEST_F(CodReader, RecordsThatRunPastTheirBlockEndIt) {
    Content c;
    Directory d;
    Cod_File f = Build(c, &d);
    // Records that fit, then one whose fields would run past the block's end.
    const uint16_t longs = f.AddBlock();
    const Bytes all = LongSymbol("all", 16, 0);
    const Bytes fits = LongSymbol("fits", 2, 0x10);
    std::memcpy(f.At(longs), all.data(), all.size());
    std::memcpy(f.At(longs) + all.size(), fits.data(), fits.size());
    // The gap must hold records that can be read, since the reader finds the next record only by
    // stepping over the one before. Code 1 makes no symbol, so the filler leaves no trace in the
    // tables.
    Pad(f.At(longs), all.size() + fits.size(), 500);
    // Five letters and 7 more bytes are 12, and 500 + 12 = 512. This is the largest record that
    // still fits at this offset.
    const Bytes exact = LongSymbol("exact", 2, 0x20); // ends at byte 512
    std::memcpy(f.At(longs) + 500, exact.data(), exact.size());
    const uint16_t longs2 = f.AddBlock();
    Pad(f.At(longs2), 0, 500);
    // One letter more makes 13 bytes. Only the 12 that fit are copied, so the last byte of the
    // value is the one that is missing.
    const Bytes over = LongSymbol("sixsix", 2, 0x30); // would end at byte 513
    std::memcpy(f.At(longs2) + 500, over.data(), kBlock - 500);
    // A table is given as its first and last block, which is why its two blocks are added one
    // straight after the other.
    d.longSymbols = {longs, longs2};

    const uint16_t scoped = f.AddBlock();
    const Bytes scope = Scope(0, 0xFFFF);
    const Bytes local = LongSymbol("local", 2, 0x20);
    std::memcpy(f.At(scoped), scope.data(), scope.size());
    std::memcpy(f.At(scoped) + scope.size(), local.data(), local.size());
    Pad(f.At(scoped), scope.size() + local.size(), 497);
    // A scope record has 16 bytes, and 497 + 16 = 513, so it lacks its last byte.
    const Bytes nested = Scope(0x10, 0x20); // would end at byte 513
    std::memcpy(f.At(scoped) + 497, nested.data(), kBlock - 497);
    const uint16_t scoped2 = f.AddBlock();
    Pad(f.At(scoped2), 0, 500);
    // The 8 bytes of length and name end at 508, and the 6 bytes of code and value would need to
    // reach 514. A check of the name alone would let this record through.
    const Bytes late = LongSymbol("latevar", 2, 0x40); // name inside, fields past the end
    std::memcpy(f.At(scoped2) + 500, late.data(), kBlock - 500);
    d.scopedSymbols = {scoped, scoped2};
    f.Directory_At(0, d);
    ASSERT_EQ(Run(f).load, 0) << target.warning;
    EXPECT_NE(GlobalSymbol("fits"), nullptr);
    EXPECT_NE(GlobalSymbol("exact"), nullptr) << "a record that ends with its block";
    EXPECT_EQ(target.symbols.CountSymbolsByName("sixsix"), 0);
    // Address 0x10 lies both in the large scope and in the truncated one. The file has no lines,
    // so the scope is placed in the global table.
    ScopeBlock* s = Global()->FindScope(0x10);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->FindStatic("local"), nullptr);
    EXPECT_EQ(s->m_firstChild, nullptr) << "the scope past the block's end is not read";
    EXPECT_EQ(target.symbols.CountSymbolsByName("latevar"), 0);
}

} // namespace
