/*
 * Writes 32-bit ELF files into a temporary folder, reads the bytes back and checks header,
 * section, segment and symbol fields at their fixed offsets. Several tests fill the blocks and
 * settings of the fake save target and call Save, which runs ElfFileWriterMgr; the others drive
 * ElfFileWriter directly to reach cases the manager does not expose. Save leaves the path and the
 * return code in the fixture, where the checks and the external tools pick them up. Sections and
 * Segments trust the offsets they decode, so they need a file that was written whole.
 */
#include "engine/debuginfo/ElfFileWriter.h"

#include "common/Target_Type.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/Dwarf2FileWriter.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/tests/Elf_Tools.h"
#include "engine/debuginfo/tests/Fake_Save_Target.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class Elf_Writer : public testing::Test {
protected:
    Elf_Writer() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string. A
        // folder of its own for a test also keeps equal file names in different tests apart.
        std::string pattern = (std::filesystem::temp_directory_path() / "elf_writer_XXXXXX").string();
        m_dir = mkdtemp(pattern.data());
    }
    ~Elf_Writer() override { std::filesystem::remove_all(m_dir); }

    // An empty name gives the folder itself with a trailing slash, which the leftover-file count
    // iterates over.
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    // Writes the target's program with its debug information; the file's bytes, empty on failure.
    Bytes Save(const std::string& name, bool debug = true) {
        // Set before the write, so after a failure it still names the file that was attempted.
        path = Path(name);
        // A fresh manager for each call: what carries over from one file to the next is the state
        // of t. Without debug the manager gets a null debug writer.
        ElfFileWriterMgr manager(t, debug ? std::make_unique<Dwarf2FileWriter>(t, &t.symbols) : nullptr);
        result = manager.Write(path.c_str());
        // Reads whatever stands at the path, also after a failed write: a file from an earlier
        // Save then comes back with its old bytes.
        return Read(path);
    }
    static Bytes Read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Fields in the file's byte order.
    uint32_t U32(const Bytes& b, size_t at) const {
        // Byte 5 of the header is the data encoding: 2 puts the most significant byte first, 1 the
        // least. The casts come before the shifts because a plain byte would become a signed int,
        // and 0x80 << 24 does not fit one.
        return b[5] == 2
                   ? uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]
                   : uint32_t(b[at + 3]) << 24 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 1]) << 8 | b[at];
    }
    uint16_t U16(const Bytes& b, size_t at) const {
        return static_cast<uint16_t>(b[5] == 2 ? b[at] << 8 | b[at + 1] : b[at + 1] << 8 | b[at]);
    }
    // The section header's flags and address, at 8 and 12, are not kept, which is why the offsets
    // read below jump from 4 to 16.
    struct Section {
        std::string name;
        uint32_t type, offset, size, link, info, align, entrySize;
    };
    std::vector<Section> Sections(const Bytes& b) const {
        std::vector<Section> out;
        // The file header gives the section header table at 32, the number of sections at 48 and
        // the index of the name table at 50.
        const uint32_t at = U32(b, 32);
        const uint16_t count = U16(b, 48);
        const uint16_t names = U16(b, 50);
        // A section header is 40 bytes with its file offset at 16. With index 6 the name table's
        // offset is read at the table's start + 240 + 16.
        const uint32_t namesOffset = U32(b, at + 40u * names + 16);
        for (uint16_t i = 0; i < count; ++i) {
            const size_t h = at + 40u * i;
            // The name field is an offset into the name table, and the string ends at its zero
            // byte.
            Section s{std::string(reinterpret_cast<const char*>(&b[namesOffset + U32(b, h)])),
                      U32(b, h + 4),
                      U32(b, h + 16),
                      U32(b, h + 20),
                      U32(b, h + 24),
                      U32(b, h + 28),
                      U32(b, h + 32),
                      U32(b, h + 36)};
            out.push_back(s);
        }
        return out;
    }
    struct Segment {
        uint32_t type, offset, address, physical, fileSize, memSize, flags, align;
    };
    std::vector<Segment> Segments(const Bytes& b) const {
        std::vector<Segment> out;
        // The count at 44 and the table offset at 28 describe 32-byte headers. With a count of 0
        // the offset is never used, so a file without code gives an empty list.
        for (uint16_t i = 0; i < U16(b, 44); ++i) {
            const size_t h = U32(b, 28) + 32u * i;
            out.push_back({U32(b, h), U32(b, h + 4), U32(b, h + 8), U32(b, h + 12), U32(b, h + 16),
                           U32(b, h + 20), U32(b, h + 24), U32(b, h + 28)});
        }
        return out;
    }
    // Appends in call order. The writer does the sorting, so a test can hand over blocks in a
    // mixed order.
    void Block(uint32_t address, Bytes bytes, int32_t kind = LOAD_KIND_OPCODES) {
        t.blocks.push_back({std::move(bytes), address, kind});
    }

    fake_save::Fake_Save_Target t;
    std::string path;
    // Neither 0 nor 1, the two codes the tests expect, so a check made before Save cannot pass by
    // chance.
    int32_t result = -1;

private:
    std::string m_dir;
};

TEST_F(Elf_Writer, HeaderByFamily) {
    struct Row {
        int32_t type;
        uint16_t machine;
        uint16_t headerSize;
        uint32_t flags; // what the target answers
    };
    // The eTPU rows have a header of 56 bytes: the standard 52 and one extra word for the
    // signature.
    const Row rows[] = {
        {target_type::ETPU_SIM, 178, 56, 2}, {target_type::ETPU_DBG, 178, 56, 0},
        {target_type::ETPU_TB, 178, 56, 0},  {target_type::TPU_SIM, 31, 52, 7},
        {target_type::SIM32, 4, 52, 0},      {target_type::BDM32, 4, 52, 0},
        {target_type::TB32, 4, 52, 0},       {target_type::SIM_PPC, 20, 52, 0},
        {target_type::DBG_PPC, 20, 52, 0},   {target_type::PPC_TB, 20, 52, 0},
        {target_type::SIM12, 0, 52, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        t.type = r.type;
        // The target answers these flags and the header must repeat them at offset 36.
        t.flags = r.flags;
        t.signature = 0xA1B2C3D4;
        const Bytes b = Save("h" + std::to_string(r.type) + ".elf");
        ASSERT_EQ(result, 0);
        // Magic, then class 1 for 32 bits, encoding 2 for big-endian and version 1.
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 7), (Bytes{0x7F, 'E', 'L', 'F', 1, 2, 1}));
        EXPECT_EQ(U16(b, 16), 2);
        EXPECT_EQ(U16(b, 18), r.machine);
        EXPECT_EQ(U32(b, 20), 1u);
        EXPECT_EQ(U32(b, 24), 0u);
        EXPECT_EQ(U32(b, 36), r.flags);
        EXPECT_EQ(U16(b, 40), r.headerSize);
        // Offset 52 is header only in the longer form; in a 52-byte header the first section's
        // data starts there.
        if (r.headerSize == 56) {
            EXPECT_EQ(U32(b, 52), 0xA1B2C3D4u);
        }
        const std::vector<Section> sections = Sections(b);
        // No code: no program headers, and the first section's data right after the header.
        EXPECT_EQ(U32(b, 28), 0u);
        EXPECT_EQ(U16(b, 42), 0);
        EXPECT_EQ(U16(b, 44), 0);
        ASSERT_EQ(sections.size(), 7u);
        EXPECT_EQ(sections[1].offset, r.headerSize);
        // The family with machine 0 names no processor, so its file is not given to the tools.
        if (r.machine != 0) {
            elf_tools::CheckWithTools(path);
        }
    }
}

TEST_F(Elf_Writer, SectionsInTheirOrderWithEmptySymbolTables) {
    const Bytes b = Save("sections.elf");
    ASSERT_EQ(result, 0);
    const std::vector<Section> s = Sections(b);
    std::vector<std::string> names;
    for (const Section& x : s)
        names.push_back(x.name);
    EXPECT_EQ(names, (std::vector<std::string>{"", ".debug_info", ".debug_abbrev", ".debug_line", ".strtab",
                                               ".symtab", ".shstrtab"}));
    // The name table comes last, so its index is the section count less one.
    EXPECT_EQ(U16(b, 50), 6);
    EXPECT_EQ(U16(b, 46), 40);
    EXPECT_EQ(U32(b, 32) % 4, 0u);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(s[i].type, 1u);
        EXPECT_EQ(s[i].align, 1u);
    }
    EXPECT_EQ(s[4].type, 3u);
    // An empty string table still holds one zero byte, the name at offset 0 that unnamed symbols
    // point to.
    EXPECT_EQ(s[4].size, 1u);
    EXPECT_EQ(b[s[4].offset], 0);
    EXPECT_EQ(s[5].type, 2u);
    EXPECT_EQ(s[5].size, 16u);
    // Link 4 is the index of .strtab, where the symbol names lie. Info is the index of the first
    // symbol that is not local: 1 here, since the null symbol is the sole entry.
    EXPECT_EQ(s[5].link, 4u);
    EXPECT_EQ(s[5].info, 1u);
    EXPECT_EQ(s[5].entrySize, 16u);
    EXPECT_EQ(s[5].align, 4u);
    EXPECT_EQ(s[5].offset % 4, 0u);
    EXPECT_EQ(Bytes(b.begin() + s[5].offset, b.begin() + s[5].offset + 16), Bytes(16, 0));
    EXPECT_EQ(s[6].type, 3u);
    EXPECT_EQ(s[0].type, 0u);
    EXPECT_EQ(s[0].size, 0u);
    elf_tools::CheckWithTools(path);
}

TEST_F(Elf_Writer, SegmentsSortedWithFlagsByContentKind) {
    t.blocks.clear();
    // The blocks go in from the highest address to the lowest and must come out ascending.
    Block(0x4000, {9, 8, 7, 6, 5, 4, 3, 2}, LOAD_KIND_DATA);
    Block(0x0800, {1, 2, 3, 4}, LOAD_KIND_OPCODES);
    Block(0x0000, Bytes(128, 0x5A), LOAD_KIND_ENTRIES);
    const Bytes b = Save("segments.elf");
    ASSERT_EQ(result, 0);
    const std::vector<Segment> s = Segments(b);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(U32(b, 28), 56u);
    EXPECT_EQ(U16(b, 42), 32);
    const uint32_t addresses[] = {0x0000, 0x0800, 0x4000};
    // Opcodes are readable and executable (4 + 1), data readable and writable (4 + 2). Entry
    // blocks have the opcode flags and bit 28, which tells them apart.
    const uint32_t flags[] = {0x10000005, 5, 6};
    const uint32_t sizes[] = {128, 4, 8};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s[i].type, 1u);
        EXPECT_EQ(s[i].address, addresses[i]);
        EXPECT_EQ(s[i].physical, addresses[i]);
        EXPECT_EQ(s[i].flags, flags[i]);
        EXPECT_EQ(s[i].fileSize, sizes[i]);
        EXPECT_EQ(s[i].memSize, sizes[i]);
        EXPECT_EQ(s[i].align, 4u);
        EXPECT_EQ(s[i].offset % 4, addresses[i] % 4);
    }
    // The program headers follow the file header, so the first block's bytes start at 56 + 96 =
    // 152.
    EXPECT_EQ(s[0].offset, 56u + 3 * 32);
    EXPECT_EQ(Bytes(b.begin() + s[1].offset, b.begin() + s[1].offset + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(b[s[2].offset], 9);
    elf_tools::CheckWithTools(path);
}

TEST_F(Elf_Writer, SegmentOffsetCongruentWithItsAddress) {
    ElfFileWriter w(target_type::SIM32);
    w.SetClass(1);
    w.SetDataEncoding(2);
    w.SetMachine(4);
    // Three program headers end at 52 + 96 = 0x94; twelve bytes there bring the position to 0xA0.
    const int32_t first = w.AddSegment();
    w.SetSegmentAddress(first, 0x94, 0x94);
    w.SetSegmentAlign(first, 0);
    w.SetSegmentData(first, Bytes(12, 1));
    const int32_t second = w.AddSegment();
    // The address leaves 2 when divided by 4, and so must the file offset. The position 0xA0
    // leaves 0, so two padding bytes move the data to 0xA2.
    w.SetSegmentAddress(second, 0x1002, 0x1002);
    w.SetSegmentAlign(second, 4);
    w.SetSegmentData(second, Bytes(2, 2));
    const int32_t empty = w.AddSegment();
    w.SetSegmentAddress(empty, 0x2000, 0x2000);
    // Memory without file bytes: the size in memory stands alone and the offset stays 0.
    w.SetSegmentMemSize(empty, 16);
    path = Path("congruent.elf");
    ASSERT_TRUE(w.Write(path.c_str()));
    const Bytes b = Read(path);
    const std::vector<Segment> s = Segments(b);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].align, 1u); // 0 becomes 1
    EXPECT_EQ(s[0].offset, 0x94u);
    EXPECT_EQ(s[1].offset, 0xA2u);
    EXPECT_EQ(s[2].offset, 0u); // no data
    EXPECT_EQ(s[2].memSize, 16u);
    EXPECT_EQ(s[2].fileSize, 0u);
}

TEST_F(Elf_Writer, ByteOrderOfTheFields) {
    Block(0x100, {1, 2, 3, 4});
    const Bytes big = Save("big.elf");
    t.encoding = 1;
    const Bytes little = Save("little.elf");
    ASSERT_EQ(big.size(), little.size());
    // The identification bytes have no byte order. Byte 5, the encoding itself, is left out here
    // and checked below.
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 5), Bytes(little.begin(), little.begin() + 5));
    EXPECT_EQ(Bytes(big.begin() + 6, big.begin() + 16), Bytes(little.begin() + 6, little.begin() + 16));
    EXPECT_EQ(big[5], 2);
    EXPECT_EQ(little[5], 1);
    for (size_t at : {16u, 18u, 40u, 42u, 44u, 46u, 48u, 50u})
        EXPECT_EQ(big[at], little[at + 1]) << at;
    // The reverse iterators walk the little-endian field backwards: for 28 they give bytes 31, 30,
    // 29 and 28, which must equal 28 to 31 of the other file.
    for (size_t at : {20u, 28u, 32u})
        EXPECT_EQ(Bytes(big.begin() + at, big.begin() + at + 4),
                  Bytes(little.rbegin() + (little.size() - at - 4), little.rbegin() + (little.size() - at)))
            << at;
    // The debug information is most significant byte first in both.
    const std::vector<Section> bs = Sections(big);
    const std::vector<Section> ls = Sections(little);
    EXPECT_EQ(Bytes(big.begin() + bs[1].offset, big.begin() + bs[1].offset + bs[1].size),
              Bytes(little.begin() + ls[1].offset, little.begin() + ls[1].offset + ls[1].size));
}

TEST_F(Elf_Writer, FailuresLeaveTheOldFileWhole) {
    Block(0x100, {1, 2, 3, 4});
    const Bytes first = Save("kept.elf");
    ASSERT_EQ(result, 0);
    // With the block already there this makes 252, over the limit of 250 segments.
    for (int i = 0; i < 251; ++i)
        Block(0x1000 + 4u * uint32_t(i), {0, 1, 2, 3});
    EXPECT_EQ(Save("kept.elf"), first);
    EXPECT_EQ(result, 1);
    t.blocks.resize(250);
    EXPECT_NE(Save("kept.elf"), first); // 250 blocks fit
    EXPECT_EQ(result, 0);
    // Must come before the next Save, which points path at another file.
    EXPECT_EQ(Segments(Read(path)).size(), 250u);
    Save("no/such/folder/x.elf");
    EXPECT_EQ(result, 1);
    // Nothing but the file itself is left in the folder.
    size_t files = 0;
    // A temporary file left behind by one of the failed writes would raise the count.
    for (const auto& entry : std::filesystem::directory_iterator(Path("")))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

TEST_F(Elf_Writer, SettersAndLimits) {
    ElfFileWriter w(target_type::SIM32);
    EXPECT_FALSE(w.Write(Path("unset.elf").c_str())); // class, encoding and machine unset
    EXPECT_FALSE(w.SetClass(3));
    EXPECT_TRUE(w.SetClass(1));
    EXPECT_FALSE(w.SetDataEncoding(3));
    EXPECT_TRUE(w.SetDataEncoding(2));
    // Class and encoding are set by now, but the machine is still missing.
    EXPECT_FALSE(w.Write(Path("unset.elf").c_str()));
    EXPECT_FALSE(std::filesystem::exists(Path("unset.elf")));
    EXPECT_FALSE(w.SetSignature(1)); // no extension word off the eTPU
    EXPECT_TRUE(ElfFileWriter(target_type::ETPU_TB).SetSignature(1));
    EXPECT_EQ(w.GetHeaderSize(), 52);
    EXPECT_EQ(ElfFileWriter(target_type::ETPU_SIM).GetHeaderSize(), 56);
    // Only the null section exists so far, so 1 is past the end.
    EXPECT_FALSE(w.SetSectionType(1, 1));
    EXPECT_FALSE(w.SetSectionType(-1, 1));
    EXPECT_FALSE(w.SetSegmentFlags(0, 1));
    // Added sections count from 1 because the null section holds index 0. Segments have no such
    // entry and start at 0.
    for (int32_t i = 1; i < ElfFileWriter::MAX_SECTIONS; ++i)
        EXPECT_EQ(w.AddSection("s"), i);
    EXPECT_EQ(w.AddSection("over"), -1);
    for (int32_t i = 0; i < ElfFileWriter::MAX_SEGMENTS; ++i)
        EXPECT_EQ(w.AddSegment(), i);
    EXPECT_EQ(w.AddSegment(), -1);
    EXPECT_TRUE(w.SetSegmentFlags(249, 1));
    // With the machine set, the full section table is what remains to make the write fail.
    w.SetMachine(4);
    // No room for the writer's own string and symbol tables.
    EXPECT_FALSE(w.Write(Path("full.elf").c_str()));
}

TEST_F(Elf_Writer, SymbolsLocalFirst) {
    ElfFileWriter w(target_type::ETPU_SIM);
    w.SetClass(1);
    w.SetDataEncoding(2);
    w.SetMachine(178);
    // The global symbol is added first, yet ELF wants local symbols ahead of the others, so the
    // writer has to reorder them.
    w.AddSymbol("glob", 0x40, 4, 1, 1, 0, 0xFFF1);
    w.AddSymbol("loc", 0x20, 2, 0, 2, 0, 3);
    w.AddSymbol(nullptr, 0x10, 0, 0, 3, 0, 0);
    path = Path("symbols.elf");
    ASSERT_TRUE(w.Write(path.c_str()));
    const Bytes b = Read(path);
    const std::vector<Section> s = Sections(b);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[2].name, ".symtab");
    EXPECT_EQ(s[2].info, 3u); // the null symbol and two locals
    // Four entries of 16 bytes: the null symbol and the three added.
    ASSERT_EQ(s[2].size, 64u);
    const std::string strings(b.begin() + s[1].offset, b.begin() + s[1].offset + s[1].size);
    // The length is given because the text holds zero bytes: 1 + 4 + 5 = 10. So "loc" starts at 1
    // and "glob" at 5.
    EXPECT_EQ(strings, std::string("\0loc\0glob\0", 10));
    const size_t at = s[2].offset;
    EXPECT_EQ(U32(b, at + 16), 1u); // "loc"
    EXPECT_EQ(U32(b, at + 20), 0x20u);
    // The info byte holds the binding in its high four bits and the type in its low four.
    EXPECT_EQ(b[at + 16 + 12], 0x02); // binding 0, type 2
    EXPECT_EQ(U32(b, at + 32), 0u);   // unnamed
    EXPECT_EQ(U32(b, at + 48), 5u);   // "glob"
    EXPECT_EQ(b[at + 48 + 12], 0x11);
    EXPECT_EQ(U16(b, at + 48 + 14), 0xFFF1);
    elf_tools::CheckWithTools(path);
}

} // namespace
