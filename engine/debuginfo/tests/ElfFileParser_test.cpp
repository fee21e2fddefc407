// The ELF reader over executables built byte by byte in both byte orders: the header check, the
// segments, the kept sections, the hand-off to the debug readers, the state-machine files and files
// whose tables and sizes lie.

#include "common/Target_Type.h"
#include "engine/debuginfo/ElfFileParser.h"

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/tests/Dwarf1_Samples.h"
#include "engine/debuginfo/tests/Elf_Builder.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

// The largest single allocation while a test watches: a crafted size must not reach the allocator.
namespace {
// Allocations are noted only while this is set, so what other tests allocate does not count. It is
// atomic because an allocation can come from any thread.
std::atomic<bool> g_watch{false};
std::atomic<size_t> g_largest{0};
// Raises the maximum with a compare-exchange loop: a failed exchange reloads seen, so a larger
// value stored by another thread meanwhile ends the loop instead of being overwritten. It runs
// inside the allocator, so it must not allocate itself, or it would call itself without end.
void Note(size_t n) {
    if (g_watch.load(std::memory_order_relaxed)) {
        size_t seen = g_largest.load();
        while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
        }
    }
}
} // namespace

#if defined(__SANITIZE_ADDRESS__)
// With AddressSanitizer the allocation operators stay the sanitizer's own, and its hook reports
// the sizes. The hook sees malloc calls as well as operator new, while the branch below sees only
// what goes through operator new.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
namespace {
void MallocHook(const volatile void*, size_t n) {
    Note(n);
}
void FreeHook(const volatile void*) {}
// The initializer installs the hooks before the tests run. If the installation failed, g_largest
// would stay 0, which the malformed-file test checks for.
const int g_hooks = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);
} // namespace
#else
// The replaced pair allocates with malloc and frees with free, which GCC cannot see through.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
    Note(n);
    // malloc(0) may return null, which would look like exhausted memory here, so a request for 0
    // bytes asks for 1.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#endif

namespace {

using elf_build::Elf;
using elf_build::Section;
using elf_build::Segment;
using namespace dwarf_build;

// Bytes that count up from a start value, wrapping from 255 to 0, so a shifted or swapped byte
// shows in a comparison: Fill(3, 0x50) gives 0x50, 0x51, 0x52.
std::vector<uint8_t> Fill(size_t n, uint8_t from) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(from + i);
    return v;
}

// Remembers the word flags the reader sets.
class Recording_Target : public fake_load::Fake_Load_Target {
public:
    struct Flags {
        uint32_t address;
        bool code;
        bool flow;
        bool entry;
        bool operator==(const Flags&) const = default;
    };
    int32_t SetWordFlags(uint32_t address, bool code, bool flow, bool entry) override {
        flags.push_back({address, code, flow, entry});
        return 0;
    }
    std::vector<Flags> flags;
};

// A directory that lives as long as the object. The process id keeps test processes running side
// by side apart, and the counter keeps apart several directories of one process, such as the
// fixture's own and a second one inside a test.
class Temp_Dir {
public:
    Temp_Dir() {
        static int n = 0;
        path = (std::filesystem::temp_directory_path() /
                ("elf_reader_" + std::to_string(getpid()) + "_" + std::to_string(n++)))
                   .string();
        std::filesystem::create_directories(path);
    }
    ~Temp_Dir() { std::filesystem::remove_all(path); }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// -1 means the step did not run: after a refused probe, load stays -1, which neither of the
// checked results 0 and 1 can match.
struct Outcome {
    int32_t probe = -1;
    int32_t load = -1;
    std::string shown;
};

class ElfReader : public testing::Test {
protected:
    // Probes and then (when the probe took it) loads the file, as the code load does.
    Outcome Run(const std::vector<uint8_t>& bytes, Recording_Target& on) {
        // Each call writes over the same file and replaces the reader, so after several calls only
        // the last file's sections can be looked up.
        const std::string path = dir.File("code.elf");
        EXPECT_TRUE(elf_build::WriteFile(path, bytes));
        Outcome o;
        // The reader prints some of its notices to standard output. The framework allows one
        // capture at a time, so a test must not call Run while it is capturing.
        testing::internal::CaptureStdout();
        int32_t rows = 0;
        reader = std::make_unique<ElfFileParser>(on);
        o.probe = reader->ParseFile(path.c_str(), Top_File_Parser::PROBE, rows);
        EXPECT_EQ(rows, 100);
        if (o.probe == 0)
            o.load = reader->ParseFile(path.c_str(), Top_File_Parser::LOAD, rows);
        o.shown = testing::internal::GetCapturedStdout();
        return o;
    }
    Outcome Run(const std::vector<uint8_t>& bytes) { return Run(bytes, target); }

    Temp_Dir dir;
    Recording_Target target;
    // Kept after Run so that tests can ask for sections. Declared after the target, so it is
    // destroyed first.
    std::unique_ptr<ElfFileParser> reader;
};

// A unit with one function and a line row, in the system's own conventions.
Sections OneUnit(const std::string& file, const std::string& producer, const std::string& function = "f",
                 uint32_t low = 0x100) {
    // The unit and its function cover the same 0x20 bytes from low, and the line program ends
    // there too. Statement-list offset 0 is right because there is a single program in the line
    // section.
    Die unit(TAG_COMPILE_UNIT);
    unit.Str(AT_PRODUCER, producer)
        .Name(file)
        .Data4(AT_STMT_LIST, 0)
        .Addr(AT_LOW_PC, low)
        .Addr(AT_HIGH_PC, low + 0x20);
    unit.Child(Die(TAG_SUBPROGRAM)
                   .Name(function)
                   .Flag(AT_EXTERNAL)
                   .Data1(AT_DECL_FILE, 1)
                   .Addr(AT_LOW_PC, low)
                   .Addr(AT_HIGH_PC, low + 0x20));
    Sections s = Builder().Build(unit);
    LineProgram line;
    line.files = {file};
    line.SetAddress(low).AdvanceLine(4).Copy().AdvancePc(0x20).EndSequence();
    s.line = line.Build();
    return s;
}

// ---- The header ---------------------------------------------------------------------------------

TEST_F(ElfReader, TheHeaderAndTheMachineTableDecideWhetherTheFileIsTaken) {
    struct Case {
        const char* what;
        int32_t targetType;
        std::function<void(Elf&)> edit;
        std::function<void(std::vector<uint8_t>&)> damage;
        int32_t probe;
        int32_t compilerTarget; // -1: not set
    };
    auto machine = [](uint16_t m) { return [m](Elf& e) { e.machine = m; }; };
    // The expected compilerTarget shows the order of the checks. Length, class, encoding and magic
    // are refused before it is set; file type, version and machine are refused after, so those
    // refused files still leave a value. Flags 0 gives 1, flags 1 and 2 give 2, and the two other
    // values listed give 0.
    const Case cases[] = {
        {"eTPU file on eTPU type 3", target_type::ETPU_SIM, nullptr, nullptr, 0, 1},
        {"55 bytes", target_type::ETPU_SIM, nullptr, [](std::vector<uint8_t>& b) { b.resize(55); }, 1, -1},
        {"class 2", target_type::ETPU_SIM, [](Elf& e) { e.fileClass = 2; }, nullptr, 1, -1},
        {"encoding 0", target_type::ETPU_SIM, nullptr, [](std::vector<uint8_t>& b) { b[5] = 0; }, 1, -1},
        {"encoding 3", target_type::ETPU_SIM, nullptr, [](std::vector<uint8_t>& b) { b[5] = 3; }, 1, -1},
        {"bad magic", target_type::ETPU_SIM, nullptr, [](std::vector<uint8_t>& b) { b[1] = 'e'; }, 1, -1},
        {"type 1 (relocatable)", target_type::ETPU_SIM, [](Elf& e) { e.type = 1; }, nullptr, 1, 1},
        {"version 2", target_type::ETPU_SIM, [](Elf& e) { e.version = 2; }, nullptr, 1, 1},
        {"machine 4 on eTPU type 3", target_type::ETPU_SIM, machine(4), nullptr, 1, 1},
        {"machine 4 on type 6", target_type::SIM32, machine(4), nullptr, 0, 1},
        {"machine 4 on type 8", target_type::BDM32, machine(4), nullptr, 0, 1},
        {"machine 4 on type 10", target_type::TB32, machine(4), nullptr, 0, 1},
        {"machine 11 on type 4", target_type::ETPU_DBG, machine(11), nullptr, 0, 1},
        {"machine 178 on type 12", target_type::ETPU_TB, machine(178), nullptr, 0, 1},
        {"machine 0xAE00 on type 6", target_type::SIM32, machine(0xAE00), nullptr, 1, 1},
        {"machine 11 on type 5", target_type::SIM12, machine(11), nullptr, 1, 1},
        {"machine 20 on type 3", target_type::ETPU_SIM, machine(20), nullptr, 0, 1},
        {"machine 20 on type 6", target_type::SIM32, machine(20), nullptr, 0, 1},
        {"machine 17 on type 5", target_type::SIM12, machine(17), nullptr, 0, 1},
        {"machine 99", target_type::ETPU_SIM, machine(99), nullptr, 1, 1},
        {"flags 1", target_type::ETPU_SIM, [](Elf& e) { e.flags = 1; }, nullptr, 0, 2},
        {"flags 2", target_type::ETPU_SIM, [](Elf& e) { e.flags = 2; }, nullptr, 0, 2},
        {"flags 7, then refused for its machine", target_type::ETPU_SIM,
         [](Elf& e) {
             // Machine 4 is refused on this target type, yet the flags value must already have
             // reached compilerTarget, as 0 instead of the 1 that flags 0 would leave.
             e.flags = 7;
             e.machine = 4;
         },
         nullptr, 1, 0},
        {"flags 0x810000 of a CPU32 file", target_type::SIM32,
         [](Elf& e) {
             e.flags = 0x810000;
             e.machine = 4;
         },
         nullptr, 0, 0},
    };
    for (bool little : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (little ? " (LSB first)" : " (MSB first)"));
            Elf e;
            e.littleEndian = little;
            e.Add(Segment{1, 0x40, Fill(8, 1)});
            if (c.edit)
                c.edit(e);
            std::vector<uint8_t> bytes = e.Build();
            if (c.damage)
                c.damage(bytes);
            Recording_Target t;
            t.type = c.targetType;
            const Outcome o = Run(bytes, t);
            EXPECT_EQ(o.probe, c.probe);
            EXPECT_EQ(t.compilerTarget, c.compilerTarget);
            if (c.probe != 0) {
                EXPECT_TRUE(t.blocks.empty());
                EXPECT_EQ(t.warning, "") << "a file that is not ELF here leaves no warning";
            } else {
                EXPECT_EQ(o.load, 0) << t.warning;
                ASSERT_EQ(t.blocks.size(), 1u);
                EXPECT_EQ(t.blocks[0].bytes, Fill(8, 1));
            }
        }
    }
}

TEST_F(ElfReader, TheWordAt52IsTheCodeSignatureOnlyWithA56ByteHeaderOnEtpuTypes) {
    struct Case {
        int32_t type;
        uint16_t machine;
        uint16_t headerSize;
        bool stored;
    };
    // The usual 32-bit ELF header is 52 bytes long, so the word at 52 belongs to the header only
    // when its size field says 56. The fourth case changes just that size from the first; the last
    // two have the long header on target types 6 and 5, where the word is left alone.
    const Case cases[] = {{3, 0xAE00, 56, true},  {4, 11, 56, true}, {12, 178, 56, true},
                          {3, 0xAE00, 52, false}, {6, 4, 56, false}, {5, 20, 56, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", header " << c.headerSize);
        Elf e;
        e.machine = c.machine;
        e.headerSize = c.headerSize;
        e.extension = 0x12345678;
        Recording_Target t;
        t.type = c.type;
        // The steps are called directly instead of through Run, because the signature has to be
        // checked between the probe and the load.
        const std::string path = dir.File("sig.elf");
        ASSERT_TRUE(elf_build::WriteFile(path, e.Build()));
        ElfFileParser r(t);
        int32_t rows = 0;
        ASSERT_EQ(r.ParseFile(path.c_str(), Top_File_Parser::PROBE, rows), 0);
        EXPECT_EQ(t.signature, 0u) << "not in a probe";
        testing::internal::CaptureStdout();
        ASSERT_EQ(r.ParseFile(path.c_str(), Top_File_Parser::LOAD, rows), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(t.signature, c.stored ? 0x12345678u : 0u);
    }
}

TEST_F(ElfReader, Machine11WarnsUnlessTheProducerIsMetrowerks) {
    const std::string kWarning =
        "The executable file that is being loaded has a compiler / format combination "
        "that has not been validated.  It is recommended a different format be used.";
    struct Case {
        uint16_t machine;
        const char* producer;
        bool warned;
    };
    // The first two cases differ only in the producer, and the first and third only in the
    // machine, so the warning is shown to need both conditions.
    const Case cases[] = {
        {11, "Some C compiler 2.1", true},
        {11, "Metrowerks CodeWarrior for eTPU", false},
        {0xAE00, "Some C compiler 2.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.producer);
        Elf e;
        e.machine = c.machine;
        e.AddDwarf2(OneUnit("a.c", c.producer));
        Recording_Target t;
        t.type = target_type::ETPU_SIM;
        const Outcome o = Run(e.Build(), t);
        ASSERT_EQ(o.load, 0) << t.warning;
        EXPECT_EQ(t.warning, c.warned ? kWarning : "");
        EXPECT_EQ(t.fileType, std::string(c.producer) + " : ELF/DWARF 2.0");
    }
}

// ---- Segments -----------------------------------------------------------------------------------

TEST_F(ElfReader, SegmentsLoadByTypeAndSizeInBothByteOrders) {
    for (bool little : {false, true}) {
        SCOPED_TRACE(little ? "LSB first" : "MSB first");
        Elf e;
        e.littleEndian = little;
        e.machine = 4;
        e.Add(Segment{1, 0x1000, Fill(6, 0x10)});                          // code
        e.Add(Segment{0x77777777, 0x2000, Fill(4, 0x20), 0, false, 0x6});  // data, own type
        e.Add(Segment{4, 0x3000, Fill(4, 0x30)});                          // a note: skipped
        e.Add(Segment{1, 0x4000, Fill(4, 0x40)}.Memory(0));                // memory size 0: skipped
        // Three file bytes and a memory size of 8 give 0x50, 0x51, 0x52 and five zeros.
        e.Add(Segment{1, 0x5000, Fill(3, 0x50), 0, false, 0x6}.Memory(8)); // zero fill
        // The file size wins here: all 0x40 bytes load although the memory size says 0x10, and a
        // notice is printed.
        e.Add(Segment{1, 0x6000, Fill(0x40, 0x60)}.Memory(0x10));          // memory below file size
        Recording_Target t;
        t.type = target_type::SIM32;
        const Outcome o = Run(e.Build(), t);
        ASSERT_EQ(o.load, 0) << t.warning;
        ASSERT_EQ(t.blocks.size(), 4u);
        struct Expected {
            uint32_t address;
            int32_t space;
            int32_t kind;
            std::vector<uint8_t> bytes;
        };
        std::vector<uint8_t> filled = Fill(3, 0x50);
        filled.resize(8, 0);
        const Expected expected[] = {
            {0x1000, LOAD_SPACE_PROGRAM, LOAD_KIND_OPCODES, Fill(6, 0x10)},
            {0x2000, LOAD_SPACE_DATA, LOAD_KIND_DATA, Fill(4, 0x20)},
            {0x5000, LOAD_SPACE_DATA, LOAD_KIND_DATA, filled},
            {0x6000, LOAD_SPACE_PROGRAM, LOAD_KIND_OPCODES, Fill(0x40, 0x60)},
        };
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(t.blocks[i].address, expected[i].address) << i;
            EXPECT_EQ(t.blocks[i].space, expected[i].space) << i;
            EXPECT_EQ(t.blocks[i].kind, expected[i].kind) << i;
            EXPECT_EQ(t.blocks[i].bytes, expected[i].bytes) << i;
        }
        EXPECT_NE(o.shown.find("ELF memory segment set smaller than the file segment size; memory size has "
                               "been set to file size"),
                  std::string::npos)
            << o.shown;
        EXPECT_TRUE(t.flags.empty()) << "no word flags on a CPU32 type";
    }
}

TEST_F(ElfReader, EntryTableSegmentsAndWordFlagsFollowTheTargetType) {
    using Flags = Recording_Target::Flags;
    const uint32_t kEntryFlags = 0x10000005;
    struct Case {
        int32_t type;
        uint32_t flags;
        int32_t space;
        int32_t kind;
        std::vector<Flags> wordFlags;
    };
    // On types 3 and 12, the 8 bytes of an entry table are flagged every 2 bytes, at 0x800, 0x802,
    // 0x804 and 0x806, and plain code every 4 bytes, at 0x800 and 0x804. Type 4 loads both as
    // opcodes and flags nothing. The last case has the table bit but no execute bit (bit 0), and
    // the missing execute bit decides: it is data.
    const Case cases[] = {
        {4, kEntryFlags, LOAD_SPACE_PROGRAM, LOAD_KIND_OPCODES, {}},
        {3,
         kEntryFlags,
         LOAD_SPACE_PROGRAM,
         LOAD_KIND_ENTRIES,
         {{0x800, false, false, true},
          {0x802, false, false, true},
          {0x804, false, false, true},
          {0x806, false, false, true}}},
        {12,
         kEntryFlags,
         LOAD_SPACE_PROGRAM,
         LOAD_KIND_ENTRIES,
         {{0x800, false, false, true},
          {0x802, false, false, true},
          {0x804, false, false, true},
          {0x806, false, false, true}}},
        {3,
         0x5,
         LOAD_SPACE_PROGRAM,
         LOAD_KIND_OPCODES,
         {{0x800, true, false, false}, {0x804, true, false, false}}},
        {12,
         0x5,
         LOAD_SPACE_PROGRAM,
         LOAD_KIND_OPCODES,
         {{0x800, true, false, false}, {0x804, true, false, false}}},
        {4, 0x5, LOAD_SPACE_PROGRAM, LOAD_KIND_OPCODES, {}},
        {3, 0x10000006, LOAD_SPACE_DATA, LOAD_KIND_DATA, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " flags 0x" << std::hex << c.flags);
        Elf e;
        e.Add(Segment{1, 0x800, Fill(8, 0), 0, false, c.flags});
        Recording_Target t;
        t.type = c.type;
        ASSERT_EQ(Run(e.Build(), t).load, 0) << t.warning;
        ASSERT_EQ(t.blocks.size(), 1u);
        EXPECT_EQ(t.blocks[0].space, c.space);
        EXPECT_EQ(t.blocks[0].kind, c.kind);
        EXPECT_EQ(t.flags, c.wordFlags);
    }
}

// ---- Sections -----------------------------------------------------------------------------------

TEST_F(ElfReader, OnlyNonAllocatedDataAndStringSectionsAreKeptAndTheLastOfANameWins) {
    // The reader keeps sections of type 1 (data) and 3 (strings) that lack flag 2 (allocated). So
    // .symbols is dropped for its type, .text for its flags 6, .empty for its size, and .bss for
    // both type 8 and flags 3.
    Elf e;
    e.AddSection(".a", {1, 2, 3});
    e.AddSection(".symbols", {1, 2, 3, 4}, 2);
    e.AddSection(".strings", {'x', 0}, 3);
    e.AddSection(".text", {9, 9}, 1, 6);
    e.AddSection(".empty", {});
    e.AddSection(".bss", {0, 0, 0, 0}, 8, 3);
    e.AddSection(".a", {4, 5});
    target.type = target_type::ETPU_SIM;
    ASSERT_EQ(Run(e.Build()).load, 0) << target.warning;
    ASSERT_NE(reader->FindSection(".a"), nullptr);
    EXPECT_EQ(reader->FindSection(".a")->m_size, 2u);
    EXPECT_EQ(reader->FindSection(".a")->m_bytes[0], 4);
    EXPECT_NE(reader->FindSection(".strings"), nullptr);
    EXPECT_NE(reader->FindSection(".shstrtab"), nullptr) << "the name table is a string table of flags 0";
    for (const char* gone : {".symbols", ".text", ".empty", ".bss", ".", ".a "})
        EXPECT_EQ(reader->FindSection(gone), nullptr) << gone;
}

TEST_F(ElfReader, SectionsWithoutANameTableHaveNoName) {
    Elf e;
    e.withNameTable = false;
    e.AddDwarf2(OneUnit("a.c", "cc"));
    target.type = target_type::SIM32;
    e.machine = 4;
    ASSERT_EQ(Run(e.Build()).load, 0) << target.warning;
    // The debug sections are in the file but cannot be told by name, so the load succeeds without
    // debug information.
    EXPECT_EQ(reader->FindSection(".debug_info"), nullptr);
    EXPECT_EQ(target.symbols.CountTables(), 0) << "no debug section was recognised";
}

TEST_F(ElfReader, ANameTableThatDoesNotEndWithZeroStillEndsItsLastName) {
    Elf e;
    e.AddSection(".debug_abbrev", {1});
    // Build has to run first: it fills the layout and the bytes that the lines below patch. The
    // patched bytes are then passed on with Bytes().
    e.Build();
    // Drop the table's final zero: ".shstrtab" now runs to the table's end.
    const uint32_t at = e.SectionHeader(e.layout.nameIndex);
    const uint32_t size = (uint32_t(e.Bytes()[at + 20]) << 24) | (e.Bytes()[at + 21] << 16) |
                          (e.Bytes()[at + 22] << 8) | e.Bytes()[at + 23];
    // Only the declared size shrinks by 1; the zero byte itself stays in the file, just past the
    // table's new end.
    e.Put32(at + 20, size - 1);
    target.type = target_type::ETPU_SIM;
    ASSERT_EQ(Run(e.Bytes()).load, 0) << target.warning;
    EXPECT_NE(reader->FindSection(".shstrtab"), nullptr);
    EXPECT_NE(reader->FindSection(".debug_abbrev"), nullptr);
}

TEST_F(ElfReader, EtpuTypesGetTheChannelAndConditionCodeStructures) {
    for (int32_t type :
         {target_type::ETPU_SIM, target_type::ETPU_DBG, target_type::ETPU_TB, target_type::SIM32}) {
        SCOPED_TRACE(type);
        Elf e;
        // Machine 20 is taken on the eTPU types and on SIM32 alike, so one file serves the whole
        // loop and only the target type differs.
        e.machine = 20;
        Recording_Target t;
        t.type = type;
        ASSERT_EQ(Run(e.Build(), t).load, 0);
        SymbolTable* global = t.symbols.GetGlobalTable();
        const bool etpu = type != target_type::SIM32;
        Symbol* channel = global->FindGlobal("ORVchannel");
        Symbol* cc = global->FindGlobal("CC");
        ASSERT_EQ(channel != nullptr, etpu);
        ASSERT_EQ(cc != nullptr, etpu);
        if (etpu) {
            EXPECT_STREQ(channel->m_type->m_name, "chan_struct");
            EXPECT_STREQ(cc->m_type->m_name, "register_cc");
            EXPECT_TRUE(channel->m_hidden && cc->m_hidden);
        }
        EXPECT_EQ(t.fileType, "none") << "no kept section, no debug information";
    }
}

// ---- The debug readers --------------------------------------------------------------------------

TEST_F(ElfReader, TheDebugSectionsChooseTheReader) {
    const Sections unit = OneUnit("a.c", "ZELT cc 1.0");
    struct Case {
        const char* what;
        std::function<void(Elf&)> add;
        std::string fileType;
        bool dwarf2Read;
    };
    // A section named .line or .debug is enough to choose the DWARF 1.1 reader, even beside a full
    // .debug_info and whichever comes first. Four zero bytes hold no producer, so the file type is
    // the bare format name.
    const Case cases[] = {
        {"DWARF 2", [&](Elf& e) { e.AddDwarf2(unit); }, "ZELT cc 1.0 : ELF/DWARF 2.0", true},
        {"\".line\" and \".debug_info\"",
         [&](Elf& e) {
             e.AddDwarf2(unit);
             e.AddSection(".line", {0, 0, 0, 0});
         },
         "ELF/DWARF 1.1", false},
        {"\".debug\" and \".debug_info\"",
         [&](Elf& e) {
             e.AddSection(".debug", {0, 0, 0, 0});
             e.AddDwarf2(unit);
         },
         "ELF/DWARF 1.1", false},
        {"DWARF 2 sections that are allocated",
         [&](Elf& e) {
             // Flag 2 marks the section as allocated; such sections are not kept, so the debug
             // information in them is not read.
             e.AddSection(".debug_info", unit.info, 1, 2);
             e.AddSection(".debug_abbrev", unit.abbrev, 1, 2);
         },
         "none", false},
        {"no debug section",
         [&](Elf& e) {
             e.AddSection(".comment", {'x', 0});
         },
         "none", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Elf e;
        c.add(e);
        Recording_Target t;
        t.type = target_type::ETPU_SIM;
        const Outcome o = Run(e.Build(), t);
        EXPECT_EQ(o.load, 0) << t.warning;
        EXPECT_EQ(t.fileType, c.fileType);
        // Function f is described only in the DWARF 2 sections, so its scope shows which reader
        // ran.
        EXPECT_EQ(t.symbols.FindScopeByName("f") != nullptr, c.dwarf2Read);
    }
}

TEST_F(ElfReader, DwarfOneSectionsReachTheirReaderInBothByteOrders) {
    // The same section bytes go into both files, so only the ELF headers change byte order and the
    // reader's result must not.
    const dwarf1_build::Sections v1 = dwarf1_build::Sample();
    for (bool little : {false, true}) {
        SCOPED_TRACE(little ? "LSB first" : "MSB first");
        Elf e;
        e.littleEndian = little;
        e.machine = 4;
        e.AddSection(".debug", v1.debug);
        e.AddSection(".line", v1.line);
        Recording_Target t;
        t.type = target_type::SIM32;
        ASSERT_EQ(Run(e.Build(), t).load, 0) << t.warning;
        EXPECT_EQ(t.fileType, "Sample C 1.0 : ELF/DWARF 1.1");
        SymbolTable* engine = t.symbols.FindTable("engine.c");
        ASSERT_NE(engine, nullptr);
        EXPECT_NE(engine->FindScopeByName("tick"), nullptr);
        EXPECT_GT(engine->CountLines(), 0);
    }
    // A cut ".debug" fails the load with the reader's warning.
    Elf cut;
    cut.machine = 4;
    cut.AddSection(".debug", std::vector<uint8_t>(v1.debug.begin(), v1.debug.begin() + 10));
    target.type = target_type::SIM32;
    EXPECT_EQ(Run(cut.Build()).load, 1);
    EXPECT_NE(target.warning.find("DWARF 1.1"), std::string::npos) << target.warning;
}

TEST_F(ElfReader, ADebugReaderFailureFailsTheLoadWithItsWarning) {
    Elf e;
    Sections s = OneUnit("a.c", "cc");
    // In an MSB-first unit header, bytes 0 to 3 are the length and bytes 4 and 5 the version, so
    // byte 5 is its low half and 2 becomes 3.
    s.info[5] = 3; // the unit's version
    e.AddDwarf2(s);
    target.type = target_type::ETPU_SIM;
    const Outcome o = Run(e.Build());
    EXPECT_EQ(o.load, 1);
    EXPECT_NE(target.warning.find("DWARF version 3"), std::string::npos) << target.warning;
}

TEST_F(ElfReader, EmptyFileTablesArePruned) {
    Die empty(TAG_COMPILE_UNIT);
    empty.Str(AT_PRODUCER, "cc").Name("empty.c");
    Die full(TAG_COMPILE_UNIT);
    full.Str(AT_PRODUCER, "cc").Name("full.c");
    full.Child(Die(TAG_SUBPROGRAM).Name("g").Addr(AT_LOW_PC, 0x10).Addr(AT_HIGH_PC, 0x20));
    Elf e;
    e.AddDwarf2(Builder().Build(std::vector<Unit>{Unit{empty}, Unit{full}}));
    target.type = target_type::ETPU_SIM;
    ASSERT_EQ(Run(e.Build()).load, 0) << target.warning;
    ASSERT_EQ(target.symbols.CountTables(), 1);
    EXPECT_NE(std::string(target.symbols.FirstTable()->GetFileName()).find("full.c"), std::string::npos);
}

// ---- State-machine debug files ------------------------------------------------------------------

class StateMachineFiles : public ElfReader {
protected:
    // Units "pwm.c" and "uart.c" (relative names, found nowhere), each with a state machine's two states
    // as scopes.
    std::vector<uint8_t> Executable() {
        std::vector<Unit> units;
        // Runs on through both units, so no two states share a range: pwm gets 0x100 and 0x140,
        // uart 0x180 and 0x1C0, each 0x20 long.
        uint32_t low = 0x100;
        for (const char* name : {"pwm", "uart"}) {
            Die unit(TAG_COMPILE_UNIT);
            unit.Str(AT_PRODUCER, "ZELT cc 1.0").Name(std::string(name) + ".c");
            for (const char* state : {"Init", "Run"}) {
                char scoped[64];
                Text_Mangle(name, state, scoped);
                unit.Child(
                    Die(TAG_SUBPROGRAM).Name(scoped).Addr(AT_LOW_PC, low).Addr(AT_HIGH_PC, low + 0x20));
                low += 0x40;
            }
            units.push_back({unit});
        }
        Elf e;
        e.AddDwarf2(Builder().Build(units));
        return e.Build();
    }
    // Joins a unit and a state into the scope name that the reader has to find: pwm and Init give
    // _pwm_OV613E_Init_. The buffer must hold 64 characters; a longer name is cut.
    static void Text_Mangle(const char* scope, const char* name, char* out) {
        std::snprintf(out, 64, "_%s_OV613E_%s_", scope, name);
    }
    void WriteText(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is written out
        // before Run starts. The file lands beside code.elf, where the state-machine file of a
        // source with a relative name is looked for.
        std::ofstream(dir.File(name)) << text;
    }
    void SetUp() override { target.type = target_type::ETPU_SIM; }
};

TEST_F(StateMachineFiles, StatesGetTheirScopesRanges) {
    // The first line names the machine, each later line a scope and a state. Blanks and tabs
    // around the words are dropped, and the blank line at the end is no state: the count is 2.
    WriteText("pwm.SmDebug", "PwmMachine  \t\n pwm , Init\npwm,\tRun \n\n");
    ASSERT_EQ(Run(Executable()).load, 0) << target.warning;
    StateMachineDebugTable* machine = target.symbols.FindStateMachineTable("PwmMachine");
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->GetStateCount(), 2);
    uint32_t first = 0;
    uint32_t last = 0;
    ASSERT_TRUE(machine->FindRangeByName("Init", first, last));
    EXPECT_EQ(first, 0x100u);
    // The end is the scope's high PC, the first address after it: 0x100 + 0x20.
    EXPECT_EQ(last, 0x120u);
    ASSERT_TRUE(machine->FindRangeByName("Run", first, last));
    EXPECT_EQ(first, 0x140u);
    EXPECT_EQ(last, 0x160u);
    EXPECT_EQ(target.symbols.FindStateMachineTable("uart"), nullptr) << "uart.c has no state-machine file";
}

TEST_F(StateMachineFiles, AStateMachineAlreadyKnownIsIgnored) {
    WriteText("pwm.SmDebug", "Shared\npwm,Init\n");
    // The second line would fail the load if it were looked up, as no such scope exists. It is not
    // reached, because pwm.c comes first and has already registered Shared.
    WriteText("uart.SmDebug", "Shared\nnothing,here\n");
    ASSERT_EQ(Run(Executable()).load, 0) << target.warning;
    StateMachineDebugTable* machine = target.symbols.FindStateMachineTable("Shared");
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->GetStateCount(), 1);
}

TEST_F(StateMachineFiles, AnEmptyFileOrAStateWithoutAScopeFailsTheLoad) {
    struct Case {
        std::string text;
        const char* words;
    };
    const Case cases[] = {
        {"", "pwm.SmDebug is empty"},
        {"PwmMachine\npwm,Init\npwm,Stop\n", "line 3 of the state-machine file"},
        {"PwmMachine\nuart,Init,extra\n", "\"Init,extra\" of \"uart\""},
        {"PwmMachine\npwm," + std::string(1100, 'x') + "\n", "line 2 of the state-machine file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        WriteText("pwm.SmDebug", c.text);
        Recording_Target t;
        t.type = target_type::ETPU_SIM;
        EXPECT_EQ(Run(Executable(), t).load, 1);
        EXPECT_NE(t.warning.find(c.words), std::string::npos) << t.warning;
    }
}

TEST_F(StateMachineFiles, AnAbsoluteSourceIsLookedForBesideItself) {
    // The sources name the folder absolutely: the file beside the source is the one read.
    Temp_Dir other;
    std::ofstream(other.File("pwm.SmDebug")) << "Beside\npwm,Init\n";
    Die unit(TAG_COMPILE_UNIT);
    unit.Str(AT_PRODUCER, "cc").Name(other.File("pwm.c"));
    // The name is spelled as Text_Mangle would give it for pwm and Init; otherwise the state would
    // have no scope and the load would fail.
    unit.Child(Die(TAG_SUBPROGRAM).Name("_pwm_OV613E_Init_").Addr(AT_LOW_PC, 0x10).Addr(AT_HIGH_PC, 0x20));
    // A decoy with the same file name beside the executable. The two files name different
    // machines, so the symbol table shows which was read.
    WriteText("pwm.SmDebug", "InExeFolder\npwm,Init\n");
    Elf e;
    e.AddDwarf2(Builder().Build(unit));
    ASSERT_EQ(Run(e.Build()).load, 0) << target.warning;
    EXPECT_NE(target.symbols.FindStateMachineTable("Beside"), nullptr);
    EXPECT_EQ(target.symbols.FindStateMachineTable("InExeFolder"), nullptr);
}

// ---- Malformed files ----------------------------------------------------------------------------

TEST_F(ElfReader, MalformedFilesAreRefusedWithAWarningAndNoLargeAllocation) {
    struct Case {
        const char* what;
        std::function<void(Elf&)> damage;
        const char* words;
    };
    // Overwrites one field of the first program header: offset 4 is the file offset, 8 the
    // address, 16 the file size and 20 the memory size.
    auto ph = [](uint32_t field, uint32_t v) {
        return [=](Elf& e) { e.Put32(e.ProgramHeader(0) + field, v); };
    };
    // The same for section header 1, since ELF reserves header 0: offset 0 is the name, 16 the
    // file offset and 20 the size.
    auto sh = [](uint32_t field, uint32_t v) {
        return [=](Elf& e) { e.Put32(e.SectionHeader(1) + field, v); };
    };
    // Several values sit just over a limit. Entries of 31 and 39 bytes are one short of the 32 and
    // 40 that 32-bit ELF headers take, 0x1000001 is 16 MB plus one, and a section table placed 40
    // bytes before the end has room for one header only. Address 0xFFFFFFF8 leaves 8 bytes for a
    // segment of 16.
    const Case cases[] = {
        {"program-header entries of 31 bytes", [](Elf& e) { e.Put16(42, 31); }, "31 bytes long"},
        {"section-header entries of 39 bytes", [](Elf& e) { e.Put16(46, 39); }, "39 bytes long"},
        {"program headers past the end", [](Elf& e) { e.Put32(28, 0xFFFFFF00); }, "program-header table"},
        {"many program headers", [](Elf& e) { e.Put16(44, 0xFFFF); }, "program-header table"},
        {"section headers past the end", [](Elf& e) { e.Put32(32, uint32_t(e.Bytes().size()) - 40); },
         "section-header table"},
        {"segment offset past the end", ph(4, 0xFFFFFFF0), "segment 0"},
        {"segment file size past the end", ph(16, 0x7FFFFFFF), "segment 0"},
        {"memory size above 16 MB", ph(20, 0x1000001), "above the 16 MB"},
        {"memory size of 4 GB", ph(20, 0xFFFFFFFF), "above the 16 MB"},
        {"segment ending past 0xFFFFFFFF", ph(8, 0xFFFFFFF8), "ends past address 0xFFFFFFFF"},
        {"segments that together pass 16 MB",
         [](Elf& e) {
             // Each segment of 8 MB is within the limit. The first two add up to exactly 16 MB and
             // still pass; the third makes 24 MB, hence segment 2 in the warning.
             for (uint32_t i = 0; i < 3; ++i)
                 e.Put32(e.ProgramHeader(i) + 20, 0x800000);
         },
         "the segments up to segment 2"},
        {"section past the end", sh(20, 0x7FFFFFFF), "section 1"},
        {"section offset past the end", sh(16, 0xFFFFFFF0), "section 1"},
        {"section-name offset past the name table", sh(0, 0x10000), "section 1 names offset 0x10000"},
        {"name table index past the sections", [](Elf& e) { e.Put16(50, 77); }, "section 77 of only"},
        {"name table not a string table", [](Elf& e) { e.Put32(e.SectionHeader(e.layout.nameIndex) + 4, 1); },
         "not a string table"},
        {"name table past the end",
         [](Elf& e) { e.Put32(e.SectionHeader(e.layout.nameIndex) + 20, 0x40000000); },
         "runs past the end of the file"},
    };
    for (bool little : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (little ? " (LSB first)" : " (MSB first)"));
            Elf e;
            e.littleEndian = little;
            for (uint32_t i = 0; i < 3; ++i)
                e.Add(Segment{1, 0x1000 * (i + 1), Fill(16, 0)});
            e.AddSection(".debug_abbrev", Fill(32, 0));
            // The damage goes into finished bytes at offsets taken from the layout, so Build must
            // come first, and Bytes() afterwards hands over the damaged file.
            e.Build();
            c.damage(e);
            Recording_Target t;
            t.type = target_type::ETPU_SIM;
            // The maximum is cleared before the watch starts, and the watch covers the whole of
            // Run, so the test's own small allocations count too.
            g_largest = 0;
            g_watch = true;
            const Outcome o = Run(e.Bytes(), t);
            g_watch = false;
            EXPECT_EQ(o.probe, 0) << "the header check takes it";
            EXPECT_EQ(o.load, 1);
            EXPECT_NE(t.warning.find("The ELF file cannot be read:\n"), std::string::npos) << t.warning;
            EXPECT_NE(t.warning.find(c.words), std::string::npos) << t.warning;
            // Without this check, a watch that noted nothing would pass the limit below.
            EXPECT_GT(g_largest.load(), 0u) << "the watch sees the reader's allocations";
            EXPECT_LT(g_largest.load(), size_t(1) << 20) << "bytes in one allocation";
        }
    }
}

TEST_F(ElfReader, ManySectionsDoNotOverflowTheStack) {
    Elf e;
    // The count stays below 0xFF00, where ELF starts its reserved section indexes, so the 16-bit
    // count field can hold it.
    for (int i = 0; i < 20000; ++i)
        e.AddSection(".s", {1});
    target.type = target_type::ETPU_SIM;
    ASSERT_EQ(Run(e.Build()).load, 0) << target.warning;
    EXPECT_NE(reader->FindSection(".s"), nullptr);
    reader.reset(); // the list of 20,000 nodes goes without recursion
}

} // namespace
