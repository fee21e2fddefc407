// A listing from a line map, a scope and an image made by hand: entry addresses outside every entry
// table, the opcode walk's stops (the next line's opcode, the scope's end, the end of the code), and
// the label-address table with addresses outside code memory.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "toolchain/link/Link_Listing.h"
#include "toolchain/link/tests/Link_Process_Test.h"

namespace {

// Fixture holding one three-line source, its symbol table with a single function scope, and a
// 16-byte image of nops. Tests add their line entries and labels first, then call List, which
// writes the listing file and returns its text.
class Listing_Test : public link_test::Link_Process_Test {
protected:
    void SetUp() override {
        Link_Process_Test::SetUp();
        Write("s.sta", "first\nsecond\nthird\n");
        table = process->linker.symbols.AddTable(Path("s.sta").c_str());
        char* name = new char[3];
        std::strcpy(name, "fn");
        Symbol* fn = new Symbol(name, 1);
        table->AddSymbol(fn);
        // The scope runs far past the code, as after a link whose code shrank.
        ScopeBlock* scope = table->AddFunctionScope(fn);
        scope->SetEntryAddr(0);
        scope->SetStartAddr(0);
        scope->SetEndAddr(0xFF);
        scope->SetExitAddr(0x103);
        for (uint32_t a = 0; a < image.size(); a += 4) {
            const uint32_t nop = 0x4FFFFFFF;
            // Words are stored most significant byte first: shifts of 24, 16, 8 and 0 put 4F FF FF
            // FF at a to a+3.
            for (int b = 0; b < 4; ++b)
                image[a + b] = static_cast<uint8_t>(nop >> (24 - 8 * b));
        }
    }
    std::string List(bool addresses, bool assemblable) {
        EXPECT_EQ(WriteListingFiles(process->linker, Path("s.lst").c_str(), *table, {image.data(), 16},
                                    addresses, assemblable, labels),
                  0)
            << console;
        return Read("s.lst");
    }
    // Last() is the atom just appended, so the address has to be set before another atom is added.
    void Label(int32_t address) {
        process->optimizer.AddLabelAtomLinkTime(AT_CODE_LABEL, ("l" + std::to_string(address)).c_str(),
                                                "s.sta", 1);
        process->optimizer.Last()->codeAddr = address;
    }

    SymbolTable* table = nullptr;
    std::vector<uint8_t> image = std::vector<uint8_t>(16); // exactly the code: a read past it is caught
    // Empty until a test calls Build; List passes it along either way.
    Listing_Labels labels;
};

TEST_F(Listing_Test, OpcodesStopAtTheNextLinesOpcodeAndAtTheEndOfTheCode) {
    table->AddLine(3, 0x0, -1, false);
    table->AddLine(2, 0x8, -1, false);
    table->AddLine(1, 0x900, -1, true);
    table->AddLine(1, 0x10, -1, true);
    const std::vector<std::string> expected = {
        "// Listing of the source file \"" + Path("s.sta") + "\"",
        "    first",
        "0x0010: UNIDENTIFIED ENTRY ADDRESS",
        "0x0900: UNIDENTIFIED ENTRY ADDRESS",
        "    second",
        "0008: 0x4FFFFFFF   nop;;",
        "000C: 0x4FFFFFFF   nop;;",
        "    third",
        "0000: 0x4FFFFFFF   nop;;",
        "0004: 0x4FFFFFFF   nop;;",
    };
    EXPECT_EQ(link_test::Lines(List(true, false)), expected);
}

TEST_F(Listing_Test, OutsideAnyScopeOnlyTheLinesOwnOpcodeIsListed) {
    table->DeleteBlocks();
    table->AddLine(1, 0x4, -1, false);
    const std::vector<std::string> expected = {
        "// Listing of the source file \"" + Path("s.sta") + "\"",
        "    first",
        "                nop;;",
        "    second",
        "    third",
    };
    EXPECT_EQ(link_test::Lines(List(false, false)), expected);
}

TEST_F(Listing_Test, LabelAddressesOutsideCodeMemoryAreNoLabels) {
    for (int32_t a : {0x4, 0x10000, 0x10004, 0x7FFFFFF0, -8})
        Label(a);
    labels.Build(process->optimizer);
    // 0x10000 is still accepted while 0x10004 is not, which pins the upper limit. 0x0 fails
    // because no label was placed there.
    struct Case {
        int32_t address;
        bool label;
    } cases[] = {{0x4, true},      {0x0, false}, {0x10000, true},
                 {0x10004, false}, {-8, false},  {0x7FFFFFF0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(labels.IsLabelAddress(c.address), c.label) << std::hex << c.address;

    // The walk from 0x0 crosses the label at 0x4, so a name built from the address is printed
    // between the two nops.
    table->AddLine(1, 0x0, -1, false);
    const std::string listing = List(true, true);
    EXPECT_NE(listing.find(
                  "    [1]\n                   nop;;\n               addr_0x4:\n                   nop;;\n"),
              std::string::npos)
        << listing;
}

TEST_F(Listing_Test, EntryLinesNameTheirTableKind) {
    File_Name file;
    int32_t id = 0;
    const char* text = nullptr;
    EntryTableZelt& tables = process->linker.target.entryTables;
    ASSERT_EQ(tables.AddItem("standard", nullptr, 0, "S", "t", -1, 1, 1, file, 1, id, text, "C0"), 0);
    ASSERT_EQ(tables.AddItem("alternate", nullptr, 1, "A", "t", -1, 1, 1, file, 1, id, text, "C1"), 0);
    ASSERT_EQ(tables.AddItem("neither", nullptr, 2, "U", "t", -1, 1, 1, file, 1, id, text, "C2"), 0);
    std::vector<uint8_t> entries(0x100, 0);
    // A table takes 0x40 bytes at two bytes per entry, so 0x42 is function 1, entry 1, and 0x80 is
    // function 2, entry 0. The printed address is the low part of the word times 4: 0x4201 gives
    // 0x201 * 4 = 0x804.
    const struct {
        uint32_t address;
        uint16_t word;
    } words[] = {{0x00, 0x8200}, {0x42, 0x4201}, {0x80, 0x0202}};
    for (const auto& w : words) {
        entries[w.address] = static_cast<uint8_t>(w.word >> 8);
        entries[w.address + 1] = static_cast<uint8_t>(w.word);
        table->AddLine(1, w.address, -1, true);
    }
    EXPECT_EQ(WriteListingFiles(process->linker, Path("s.lst").c_str(), *table, {entries.data(), 0x100}, true,
                                false, labels),
              0);
    const std::vector<std::string> lines = link_test::Lines(Read("s.lst"));
    // Title, "first", two lines for each of the three entries, then "second" and "third" make 10.
    // The indexing below relies on this count.
    ASSERT_EQ(lines.size(), 10u) << Read("s.lst");
    EXPECT_EQ(lines[2].rfind("0000: 0x8200       Std Entry 0, Addr 0x800, DisableMatches, ", 0), 0u)
        << lines[2];
    EXPECT_EQ(lines[3].rfind("    :              HSR==", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind("0042: 0x4201       Alt Entry 1, Addr 0x804, EnableMatches, ", 0), 0u)
        << lines[4];
    EXPECT_EQ(lines[5].rfind("    :              ", 0), 0u) << lines[5];
    EXPECT_NE(lines[5], lines[3]);
    EXPECT_EQ(lines[6].rfind("0080: 0x0202       ??? Entry 0, Addr 0x808, DisableMatches, ", 0), 0u)
        << lines[6];
    EXPECT_EQ(lines[7], "    :              UNKNOWN ENTRY TABLE TYPE AND CONDITIONS");
}

// Without a folder the name stays beside the source and .c or .C is replaced by .lst. With a
// folder, even an empty one, the source's path is dropped and .lst is appended to the full file
// name. The folder is joined as it stands, so it must bring its own separator.
TEST_F(Listing_Test, ListingNames) {
    struct Case {
        const char* source;
        const char* folder;
        const char* expected;
    } cases[] = {
        {"/src/a.c", nullptr, "/src/a.lst"},       {"/src/a.C", nullptr, "/src/a.lst"},
        {"/src/a.sta", "out\\", "out\\a.sta.lst"}, {"b.cpp", "", "b.cpp.lst"},
        {"c:\\w\\x.c", nullptr, "c:\\w\\x.lst"},
    };
    for (const Case& c : cases) {
        // A null folder and an empty one are different cases, so the string is kept apart from the
        // pointer passed below.
        const std::string folder = c.folder ? c.folder : "";
        EXPECT_EQ(ListingName(c.source, c.folder ? &folder : nullptr), c.expected) << c.source;
    }
}

} // namespace
