// The memory tools on a target whose simulated memory has a bus-faulting hole: the request's
// initialisers and its dump_file form, find, fill, the four dumps (their files read back by the code
// readers and by srec_cat), their faults and write failures, and the worker that runs them.

#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/memory/Mem_Tool.h"
#include "engine/framework/memory/Mem_Tool_Data.h"
#include "engine/framework/memory/Mem_Tool_Thread.h"
#include "engine/framework/memory/Orv_Thread.h"
#include "engine/framework/run/Sim12_Target.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/File_Id.h"

#include "Framework_Fakes.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using fakes::CaptureScreen;
using test_target::Temp_Folder;

namespace {

// Reads, writes and requests take this space number, whereas the block calls take a mask with one
// bit per space. Space 1 therefore appears in the mask as 1 << 1 = 2, and mixing up the two would
// address another space.
constexpr int32_t kSpace = 1;
constexpr uint32_t kSpaces = 1u << kSpace;
// Low holds 1 MB, then a 16-byte hole that bus-faults, then High.
constexpr uint32_t kHole = 0x100000;
// Last address of High, inclusive. High starts right after the 16-byte hole at 0x100010, so it
// holds 0xFFF0 bytes.
constexpr uint32_t kHighLast = 0x10FFFF;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// std::getline drops the line feeds, and text that ends in one gives no empty last entry. "a\nb\n"
// and "a\nb" both give two lines, so a test that cares about the final line feed has to look at
// the text itself.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// Binary mode keeps every byte as written. A file that cannot be opened gives an empty string
// rather than a failure, so callers that expect content must check for it.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A simulated memory that tells the test about every image read (one per block or line of a tool).
class Hooked_Map : public Mem_Map_Sim {
public:
    using Mem_Map_Sim::Mem_Map_Sim;
    // The hook runs before the bytes are read, so it sees the progress as it stood after the
    // previous block. It runs on the thread that called the read, which is the worker's own thread
    // once a tool has been started there.
    int32_t vmm_ReadImage(uint32_t address, uint32_t length, int32_t space, uint8_t* bytes,
                          uint8_t* faults) override {
        if (onRead) {
            onRead(address, length);
        }
        return Mem_Map_Sim::vmm_ReadImage(address, length, space, bytes, faults);
    }
    // Empty by default, and then reads go straight to the base class. A test that captures its own
    // locals must keep them alive for as long as reads can happen.
    std::function<void(uint32_t, uint32_t)> onRead;
};

// Registers under the Sim12 type code but brings a Hooked_Map as its memory. The fixture's cast in
// Map() relies on that.
class Tool_Target : public Top_Target {
public:
    Tool_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
        : Top_Target(manager, slot, Sim12_Target::TYPE_CODE, subType,
                     std::make_unique<Hooked_Map>(manager, slot, 0x1000, Sim12_Target::MEMORY_PARTNER_ID),
                     nullptr, nullptr) {}
    int32_t Step(int32_t&) override { return 1; }
    // Only space 1 has a name. For any other space the name is null, usable is false and the
    // result is 1, which is what makes the C structure header fall back to "Unknown".
    int32_t vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) override {
        usable = space == kSpace;
        name = space == kSpace ? "Data Space" : nullptr;
        return space == kSpace ? 0 : 1;
    }
};

// Fixture with one target in slot 0 and its memory laid out as Low, Hole and High. Tests fill in
// `request`, call Run() or Dump(), then look at the result, at `shown` and at the file written.
class MemTools : public testing::Test {
protected:
    void SetUp() override {
        // The creator has to be in place before add_target(), because that call makes the target.
        // With any other target the reference cast in Map() would throw std::bad_cast.
        manager.GetTargetFactory().SetCreator(TARGET_CLASS_SIM12,
                                              [](Top_Obj_Mgr& m, const Target_Request& r) {
                                                  return std::make_unique<Tool_Target>(m, r.slot, r.subType);
                                              });
        ASSERT_EQ(manager.add_target(Sim12_Target::TYPE_CODE, 0, "Tools"), 0);
        ASSERT_EQ(Map().AddMemBlockWithStorage(0, kHole - 1, "Low", kSpaces), 0);
        // The hole gets no storage, and the attribute set on the next line turns accesses to
        // 0x100000 to 0x10000F into bus faults. The block has to exist first, since the attribute
        // is set by the block's name.
        ASSERT_EQ(Map().AddMemBlock(kHole, kHole + 15, "Hole", kSpaces, nullptr), 0);
        ASSERT_EQ(Map().SetBlockAttr("Hole", kSpaces, MEM_ALL_KINDS, BLOCK_ATTR_BUS_FAULT), 0);
        ASSERT_EQ(Map().AddMemBlockWithStorage(kHole + 16, kHighLast, "High", kSpaces), 0);
        // Each byte of the first 64 KB is its address's low byte.
        std::vector<uint8_t> bytes(0x10000);
        for (size_t n = 0; n < bytes.size(); ++n) {
            bytes[n] = static_cast<uint8_t>(n);
        }
        Put(0, bytes);
        names = {{SRECORD_NAME, folder.File("dump.s3")},
                 {IHEX_NAME, folder.File("dump.hex")},
                 {IMAGE_NAME, folder.File("dump.txt")},
                 {CSTRUCT_NAME, folder.File("dump.c")}};
        // The tools take their output path from the target, while File() reads the same path from
        // `names`. Both must agree, or a test would read a file that the tool never wrote.
        for (const auto& [id, path] : names) {
            Target().SetFileName(id, path.c_str());
        }
        request.space = kSpace;
    }
    Top_Target& Target() { return *manager.GetTarget(0); }
    Hooked_Map& Map() { return dynamic_cast<Hooked_Map&>(Target().GetMemMap()); }
    // An ASSERT returns only from the function it stands in, so a failed write here is reported
    // but the calling test goes on. This is also why the helper returns void.
    void Put(uint32_t address, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> faults(bytes.size());
        ASSERT_EQ(Map().vmm_WriteImage(bytes.data(), static_cast<uint32_t>(bytes.size()), kSpace, address,
                                       faults.data()),
                  0);
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. Ranges that
    // touch the hole are not meant for this helper, which expects the read to give 0.
    std::vector<uint8_t> Get(uint32_t address, uint32_t count) {
        std::vector<uint8_t> bytes(count);
        std::vector<uint8_t> faults(count);
        EXPECT_EQ(Map().vmm_ReadImage(address, count, kSpace, bytes.data(), faults.data()), 0);
        return bytes;
    }
    // An id that SetUp() did not list gives an empty path, because operator[] inserts a new entry.
    // The disassembly file is not listed, so its test keeps its own path.
    std::string File(int32_t id) { return names[id]; }
    // The tool's result, with what it showed.
    int32_t Run(Orv_Thread* worker = nullptr) {
        // Starts at -1 so that a run which never assigned a result cannot pass for 0 or 1. `shown`
        // is replaced by each run and holds only the latest messages.
        int32_t result = -1;
        shown = CaptureScreen([&] { result = Map().RunMemTool(request, worker); });
        return result;
    }
    // Sets only the kind, start and length, so width, byte order and the other options must be put
    // into `request` beforehand, usually by one of its initialisers. A dump that met a memory
    // fault still returns 0 and passes the check here; only `shown` tells.
    std::string Dump(uint32_t kind, uint32_t start, uint32_t length) {
        request.toolKind = kind;
        request.start = start;
        request.length = length;
        EXPECT_EQ(Run(), 0) << shown;
        // The tool kind is the index, so the order of this table must follow the MEM_TOOL values.
        // Only the five dump kinds may be passed; find and fill have no file.
        const int32_t ids[] = {DIS_ASM_NAME, IMAGE_NAME, SRECORD_NAME, IHEX_NAME, CSTRUCT_NAME};
        return ReadText(File(ids[kind]));
    }

    Top_Obj_Mgr manager;
    Temp_Folder folder;
    std::map<int32_t, std::string> names;
    Mem_Tool_Data request;
    std::string shown;
};

// ---- The worker -------------------------------------------------------------------------------------

TEST(OrvThread, ProgressIsComputedWideAndNeverGoesDown) {
    // The edge rows are a total of zero, which counts as finished and gives 100, and a done count
    // above the total (12 of 10), which is held at 100.
    struct Case {
        uint64_t done;
        uint64_t total;
        int32_t percent;
    };
    // Past 42 MB done x 100 no longer fits 32 bits.
    const Case cases[] = {
        {0, 10, 0},  {5, 10, 50},  {50'000'000, 100'000'000, 50}, {0xFFFFFFFF, 0xFFFFFFFF, 100},
        {7, 0, 100}, {12, 10, 100}};
    for (const Case& c : cases) {
        // Each case needs a new worker because a percentage never drops. On a shared one, the 50
        // left by the second case would hide an error in the third: 5,000,000,000 wrapped to 32
        // bits is 705,032,704, which would give 7 percent.
        Orv_Thread worker;
        worker.ReportProgress(c.done, c.total);
        EXPECT_EQ(worker.GetPercentDone(), c.percent) << c.done << " of " << c.total;
    }
    Orv_Thread worker;
    worker.ReportProgress(60, 100);
    worker.ReportProgress(40, 100);
    EXPECT_EQ(worker.GetPercentDone(), 60);
}

TEST(OrvThread, TheExplanationIsTakenOnlyWhenReady) {
    Orv_Thread worker;
    EXPECT_FALSE(worker.IsExplanationReady());
    // The request raises the ready flag and the write lowers it again, so one request pays for
    // exactly one explanation.
    worker.RequestExplanation();
    ASSERT_TRUE(worker.IsExplanationReady());
    // Longer than the worker's buffer, so the write has to cut it to EXPLANATION_SIZE characters.
    // The 400-byte array below is larger than the text, which shows that the cut comes from the
    // write and not from the read.
    const std::string longText(300, 'x');
    worker.WriteExplanationBuf(longText.c_str());
    EXPECT_FALSE(worker.IsExplanationReady());
    char text[400];
    worker.ReadExplanation(text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(Orv_Thread::EXPLANATION_SIZE, 'x'));
    // The read obeys the size of the caller's array too: four bytes take three characters and the
    // terminator.
    char small[4];
    worker.ReadExplanation(small, sizeof small);
    EXPECT_STREQ(small, "xxx");
    // A write without a pending request ends the process with code 1. The death test runs it in a
    // child process and matches only stderr, so standard output is first redirected there; the
    // redirection does not touch the parent.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            worker.WriteExplanationBuf("again");
        },
        testing::ExitedWithCode(1), "Orv_Thread::WriteExplanationBuf\\(\\)");
}

class Counting_Thread : public Orv_Thread {
public:
    // The join must happen here, while the object is still a Counting_Thread. Once this destructor
    // has finished, the override of Run() is gone and a thread still using it would work on a
    // destroyed part.
    ~Counting_Thread() override { Wait(); }
    int32_t Run() override {
        // A stop request ends the loop early and leaves the percentage below 100, while the result
        // is 7 either way. The percentage is therefore what shows whether a stop was in force.
        for (int32_t n = 1; n <= 10 && !IsStopRequested(); ++n) {
            SetPercentDone(n * 10);
        }
        return 7;
    }
};

TEST(OrvThread, RunsOnItsOwnThreadAndGivesItsResult) {
    Counting_Thread worker;
    // Asked for before the start on purpose. If Start() kept the request, the loop would not run
    // once and the percentage checked below would stay at 0.
    worker.RequestStop();
    ASSERT_EQ(worker.Start(), 0);
    EXPECT_EQ(worker.Wait(), 7);
    EXPECT_TRUE(worker.IsFinished());
    EXPECT_EQ(worker.GetPercentDone(), 100) << "a start clears an earlier stop request";
    ASSERT_EQ(worker.Start(), 0) << "a joined worker starts again";
    EXPECT_EQ(worker.Wait(), 7);
}

// ---- The request ------------------------------------------------------------------------------------

TEST(MemToolData, InitialisersSetTheirFieldsAndKeepTheRest) {
    // `set` calls one initialiser and `check` looks at the fields that belong to it. The start,
    // length and space are the same in all rows, so the loop tests them once for all; a null
    // `check` means that there is nothing more to test.
    struct Case {
        std::function<void(Mem_Tool_Data&)> set;
        uint32_t kind;
        std::function<void(const Mem_Tool_Data&)> check;
    };
    // Flags are compared as sums: 0 is reached only if every flag is clear, and 3 only if three
    // flags of 0 or 1 are all set. SetFill() leaves fillOption alone, while the 8, 16 and 32-bit
    // forms choose 0, 1 and 2 themselves.
    const Case cases[] = {
        {[](Mem_Tool_Data& r) { r.SetDisAsm(0x10, 0x20, 3, 0, 0, 0, 1, 1, 1); }, MEM_TOOL_DIS_ASM,
         [](const Mem_Tool_Data& r) {
             EXPECT_EQ(r.showAddress + r.showBytes + r.showMode, 0);
             EXPECT_EQ(r.showSymbols + r.pragma + r.blankLines, 3);
         }},
        {[](Mem_Tool_Data& r) { r.SetSrecord(0x10, 0x20, 3); }, MEM_TOOL_SRECORD, nullptr},
        {[](Mem_Tool_Data& r) { r.SetIntelHex(0x10, 0x20, 3); }, MEM_TOOL_IHEX, nullptr},
        {[](Mem_Tool_Data& r) { r.SetImage(0x10, 0x20, 3, 2, 1, 1, 1, 1); }, MEM_TOOL_IMAGE,
         [](const Mem_Tool_Data& r) {
             EXPECT_EQ(r.imageWidth, 2u);
             EXPECT_EQ(r.append + r.imageOption1 + r.imageOption2, 3);
             EXPECT_EQ(r.lsbFirst, 1u);
         }},
        {[](Mem_Tool_Data& r) { r.SetCStruct(0x10, 0x20, 3, 3, 1, 0, 0, 1); }, MEM_TOOL_C_STRUCT,
         [](const Mem_Tool_Data& r) {
             EXPECT_EQ(r.cStructWidth, 3u);
             EXPECT_EQ(r.lsbFirst, 1u);
             EXPECT_EQ(r.cStructAddress + r.cStructHex, 0);
             EXPECT_EQ(r.append, 1);
         }},
        {[](Mem_Tool_Data& r) { r.SetFind(0x10, 0x20, 3, 2, 1); }, MEM_TOOL_FIND,
         [](const Mem_Tool_Data& r) {
             EXPECT_EQ(r.findOption, 2u);
             EXPECT_EQ(r.ignoreCase, 1);
         }},
        {[](Mem_Tool_Data& r) { r.SetFill(0x10, 0x20, 3, 0, 1); }, MEM_TOOL_FILL,
         [](const Mem_Tool_Data& r) {
             EXPECT_EQ(r.verify, 0);
             EXPECT_EQ(r.lsbFirst, 1u);
             EXPECT_EQ(r.fillOption, 1u) << "kept";
         }},
        {[](Mem_Tool_Data& r) { r.SetFill8(0x10, 0x20, 0xAB, 3, 0); }, MEM_TOOL_FILL,
         [](const Mem_Tool_Data& r) {
             EXPECT_EQ(r.fill8, 0xAB);
             EXPECT_EQ(r.fillOption, 0u);
             EXPECT_EQ(r.verify, 0);
         }},
        {[](Mem_Tool_Data& r) { r.SetFill16(0x10, 0x20, 0xABCD, 3, 0); }, MEM_TOOL_FILL,
         [](const Mem_Tool_Data& r) {
             EXPECT_EQ(r.fill16, 0xABCD);
             EXPECT_EQ(r.fillOption, 1u);
         }},
        {[](Mem_Tool_Data& r) { r.SetFill32(0x10, 0x20, 0x12345678, 3, 0); }, MEM_TOOL_FILL,
         [](const Mem_Tool_Data& r) {
             EXPECT_EQ(r.fill32, 0x12345678u);
             EXPECT_EQ(r.fillOption, 2u);
             EXPECT_EQ(r.lsbFirst, 0u) << "the fill values keep the byte order";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Mem_Tool_Data r;
        // A value that no initialiser sets, so the check below fails if one of them forgets to
        // store its kind.
        r.toolKind = 99;
        c.set(r);
        EXPECT_EQ(r.toolKind, c.kind);
        EXPECT_EQ(r.start, 0x10u);
        EXPECT_EQ(r.length, 0x20u);
        EXPECT_EQ(r.space, 3u);
        EXPECT_STREQ(r.findText, "main") << "untouched";
        if (c.check) {
            c.check(r);
        }
    }
}

TEST_F(MemTools, PrepareDumpFileTranslatesTheScriptsOptions) {
    namespace d = dump_option;
    // One row gives the arguments and the fields expected afterwards. `width` is a code, 0 to 3
    // for units of 1, 2, 4 and 8 bytes, and it is expected in both the image and the C structure
    // field whatever the file type.
    struct Case {
        uint32_t mask;
        int32_t fileId;
        uint32_t options;
        int32_t result;
        uint32_t space;
        uint32_t kind;
        uint32_t width;
        const char* message;
    };
    // The mask becomes a space number: 1 << 5 gives 5. With bits 3 and 6 the lower one wins and a
    // message is shown, and bit 9 gives a message and space 0; both still return 0. Of two data
    // sizes the smaller wins, so DATA16 with DATA32 gives code 1. An unknown file id returns 1 and
    // leaves the kind alone, though space and length are already set.
    const Case cases[] = {
        {1u << 5, SRECORD_NAME, d::DATA16 | d::DATA32, 0, 5, MEM_TOOL_SRECORD, 1, nullptr},
        {1u << 5, IMAGE_NAME, d::DATA32 | d::DATA64, 0, 5, MEM_TOOL_IMAGE, 2, nullptr},
        {1u << 5, CSTRUCT_NAME, d::DATA64, 0, 5, MEM_TOOL_C_STRUCT, 3, nullptr},
        {1u << 2, IHEX_NAME, d::DATA8, 0, 2, MEM_TOOL_IHEX, 0, nullptr},
        {1u << 6, DIS_ASM_NAME, 0, 0, 6, MEM_TOOL_DIS_ASM, 0, nullptr},
        {1u << 3 | 1u << 6, IMAGE_NAME, 0, 0, 3, MEM_TOOL_IMAGE, 0,
         "Only a single address space is valid in this situation"},
        {1u << 9, IMAGE_NAME, 0, 0, 0, MEM_TOOL_IMAGE, 0, "Bad dump_file() script fc enum"},
        {1u << 5, 661, 0, 1, 5, 77, 0, "Unidentified or unsupported file type encountered in mem tool"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileId);
        // A reference to the request inside the map, not the fixture's own `request`. It lives on
        // from case to case, so the kind is set to 77 each time to show whether the call wrote it.
        Mem_Tool_Data& r = Map().GetMemToolData();
        r.toolKind = 77;
        int32_t result = -1;
        const std::string out =
            CaptureScreen([&] { result = Map().PrepareDumpFile(0x40, 0x7F, c.mask, c.fileId, c.options); });
        EXPECT_EQ(result, c.result) << out;
        EXPECT_EQ(r.space, c.space);
        EXPECT_EQ(r.toolKind, c.kind);
        EXPECT_EQ(r.imageWidth, c.width);
        EXPECT_EQ(r.cStructWidth, c.width);
        EXPECT_EQ(r.start, 0x40u);
        // The end address is inclusive: 0x7F - 0x40 + 1 = 0x40.
        EXPECT_EQ(r.length, 0x40u);
        if (c.message) {
            EXPECT_TRUE(Has(out, c.message)) << out;
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

TEST_F(MemTools, PrepareDumpFileFlags) {
    namespace d = dump_option;
    Mem_Tool_Data& r = Map().GetMemToolData();
    ASSERT_EQ(Map().PrepareDumpFile(0, 0, kSpaces, IMAGE_NAME, d::DUMP_FILE_DEFAULT), 0);
    EXPECT_EQ(std::vector<int>({r.showAddress, r.cStructAddress, r.showBytes, r.showMode, r.showSymbols,
                                r.pragma, r.blankLines, r.cStructHex, r.append}),
              std::vector<int>({1, 1, 1, 1, 1, 0, 0, 1, 0}));
    EXPECT_EQ(r.lsbFirst, 0u);
    EXPECT_EQ(r.length, 1u);
    ASSERT_EQ(Map().PrepareDumpFile(0, 0, kSpaces, IMAGE_NAME,
                                    d::NO_ADDR | d::NO_HEX | d::NO_ADDR_MODE | d::NO_SYMBOLS | d::YES_PRAGMA |
                                        d::YES_BLANK_LINES | d::OUT_DEC | d::FILE_APPEND | d::ENDIAN_LSB_MSB),
              0);
    EXPECT_EQ(std::vector<int>({r.showAddress, r.cStructAddress, r.showBytes, r.showMode, r.showSymbols,
                                r.pragma, r.blankLines, r.cStructHex, r.append}),
              std::vector<int>({0, 0, 0, 0, 0, 1, 1, 0, 1}));
    EXPECT_EQ(r.lsbFirst, 1u);
    // The call before this one cleared showBytes, and it is 1 again here. Each call works out all
    // flags anew from its own options and keeps none from the previous one.
    ASSERT_EQ(Map().PrepareDumpFile(0, 0, kSpaces, IMAGE_NAME, d::NO_ADDR), 0);
    EXPECT_EQ(r.showAddress + r.cStructAddress, 0) << "NO_ADDR clears both";
    EXPECT_EQ(r.showBytes, 1);
}

TEST_F(MemTools, PrepareDumpFileRefusesRangesItsLengthCannotHold) {
    // Both ranges come to a length of 0 in 32 bits: 0xFF - 0x100 + 1 is 0, and 0xFFFFFFFF - 0 + 1
    // wraps to 0. They must be refused before the length is stored, and each has a message of its
    // own.
    const struct {
        uint32_t start, end;
        const char* text;
    } cases[] = {
        {0x100, 0xFF, "end address is below its start address"},
        {0, 0xFFFFFFFFu, "covers the whole 4 GB address space"},
    };
    for (const auto& c : cases) {
        Mem_Tool_Data& r = Map().GetMemToolData();
        // A known length, so that a refused call which had already begun to change the request
        // would be noticed.
        r.length = 0x20;
        int32_t result = 0;
        const std::string out =
            CaptureScreen([&] { result = Map().PrepareDumpFile(c.start, c.end, kSpaces, IMAGE_NAME, 0); });
        EXPECT_EQ(result, 1) << c.text;
        EXPECT_TRUE(Has(out, c.text)) << out;
        EXPECT_EQ(r.length, 0x20u) << "the request is left as it was";
    }
    ASSERT_EQ(Map().PrepareDumpFile(1, 0xFFFFFFFFu, kSpaces, IMAGE_NAME, 0), 0);
    EXPECT_EQ(Map().GetMemToolData().length, 0xFFFFFFFFu) << "one byte short of the whole space still fits";
}

TEST_F(MemTools, AnUnknownToolKindIsAnInternalError) {
    request.toolKind = 7;
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(Has(shown, "Unknown Memory Tool capability encountered")) << shown;
    EXPECT_TRUE(Has(shown, "Internal diagnostics has detected the following bug")) << shown;
}

// ---- Find and fill ----------------------------------------------------------------------------------

TEST(FindInBuffer, Positions) {
    const uint8_t bytes[] = {'a', 'b', 'c', 'a', 'b', 'd'};
    // `count` is the number of bytes searched and may be less than the array holds. With five
    // bytes the final 'd' is out of reach, so "abd" is not found. An empty pattern and one longer
    // than the buffer (seven characters against six bytes) both count as not found.
    struct Case {
        const char* pattern;
        uint32_t count;
        bool found;
        uint32_t position;
    };
    const Case cases[] = {{"ab", 6, true, 0},   {"abd", 6, true, 3}, {"d", 6, true, 5},
                          {"abd", 5, false, 0}, {"", 6, false, 0},   {"abcabdx", 6, false, 0},
                          {"x", 6, false, 0}};
    for (const Case& c : cases) {
        // Starts at 99 so that a match at position 0 must really be written. The position is
        // checked only after a match.
        uint32_t position = 99;
        const auto length = static_cast<uint32_t>(std::strlen(c.pattern));
        EXPECT_EQ(Top_Mem_Map::FindInBuffer(bytes, c.count, reinterpret_cast<const uint8_t*>(c.pattern),
                                            length, position),
                  c.found)
            << c.pattern;
        if (c.found) {
            EXPECT_EQ(position, c.position) << c.pattern;
        }
    }
}

TEST_F(MemTools, FindAcrossTheBlockBorderAndAtTheRangesEnd) {
    // "Main" covers 0x1FE to 0x201. A search from 0 in 512-byte blocks sees only "Ma" in the first
    // block, so it must overlap its blocks to find the word.
    Put(0x1FE, {'M', 'a', 'i', 'n'});
    // Ends at 0x7FF, the last byte of a search of 0x200 bytes from 0x600. One byte less cuts off
    // the 'l', and the text must not be found.
    Put(0x7FC, {'t', 'a', 'i', 'l'});
    struct Case {
        const char* text;
        uint32_t option; // 8: the text, else the first option + 1 bytes of the text
        uint8_t ignoreCase;
        uint32_t start;
        uint32_t length;
        int32_t found;
    };
    // The result is the address of the match, or -4 if there is none, which also holds for an
    // empty text. Option 2 compares the first three bytes of findBytes; 10 11 12 is found at 0x10
    // because each byte there equals its address.
    const Case cases[] = {
        {"main", 8, 1, 0, 0x400, 0x1FE},    {"main", 8, 0, 0, 0x400, -4},
        {"Main", 8, 0, 0, 0x400, 0x1FE},    {"tail", 8, 0, 0x600, 0x200, 0x7FC},
        {"tail", 8, 0, 0x600, 0x1FF, -4},   {"TAIL", 8, 1, 0x400, 0x400, 0x7FC},
        {"Mai", 2, 0, 0x100, 0x200, 0x1FE}, {"\x10\x11\x12", 2, 0, 0, 0x400, 0x10},
        {"", 8, 0, 0, 0x400, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        request.SetFind(c.start, c.length, kSpace, c.option, c.ignoreCase);
        std::snprintf(request.findText, sizeof request.findText, "%s", c.text);
        // At most 8 bytes are copied and no terminator, so a shorter text leaves bytes of the
        // previous case behind it. The rows with option 2 have exactly three characters and so
        // never reach those.
        std::memcpy(request.findBytes, c.text, std::min<size_t>(std::strlen(c.text), 8));
        // Neither an expected address nor -4, so a run that leaves the field alone is caught.
        request.findResult = 12345;
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(request.findResult, c.found);
        EXPECT_EQ(shown, "");
    }
}

TEST_F(MemTools, FindProgressNeverGoesDownOnAShortLastBlock) {
    // A 100-character pattern: blocks advance by 412, and the third of 874 bytes holds only 50.
    std::memset(request.findText, 'q', 100);
    request.findText[100] = '\0';
    request.SetFind(0x1000, 874, kSpace, 8, 0);
    Orv_Thread worker;
    std::vector<int32_t> seen;
    std::vector<uint32_t> counts;
    // Samples the percentage before each read; the value after the last block is added once the
    // run is over. The sizes show how the search cut up its range.
    Map().onRead = [&](uint32_t, uint32_t count) {
        seen.push_back(worker.GetPercentDone());
        counts.push_back(count);
    };
    EXPECT_EQ(Run(&worker), 0);
    seen.push_back(worker.GetPercentDone());
    // Each block overlaps the previous one by the pattern's length, so the search advances by 512
    // - 100 = 412. That leaves 874, then 462, then 50 bytes, and the last block is shorter than
    // the pattern itself.
    EXPECT_EQ(counts, (std::vector<uint32_t>{512, 462, 50}));
    EXPECT_EQ(request.findResult, -4);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << testing::PrintToString(seen);
    EXPECT_EQ(seen.back(), 100);
}

TEST_F(MemTools, FindStopsAtAFaultWithTheBlockAddressInDecimal) {
    // The range starts 0x100 bytes before the hole and fits in one block, so the address reported
    // is the block's start, 1048320, and not that of the faulting byte. The run itself still gives
    // 0, with -4 as the find result.
    request.SetFind(kHole - 0x100, 0x200, kSpace, 8, 0);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(request.findResult, -4);
    EXPECT_TRUE(Has(shown, "Unable to complete Find operation because errors were encountered. ")) << shown;
    EXPECT_TRUE(Has(shown, "Error at or around address " + std::to_string(kHole - 0x100))) << shown;
}

TEST_F(MemTools, FindWritesItsExplanationWhenAsked) {
    Orv_Thread worker;
    // The tool writes its text only when one has been asked for, so the request comes before the
    // run. Writing it uses up the request, which the last check confirms.
    worker.RequestExplanation();
    request.SetFind(0x1234, 0x10, kSpace, 8, 0);
    EXPECT_EQ(Run(&worker), 0);
    char text[64];
    worker.ReadExplanation(text, sizeof text);
    EXPECT_STREQ(text, "Searching at address 1234");
    EXPECT_FALSE(worker.IsExplanationReady());
}

TEST_F(MemTools, FillPatternsAndRoundedLengths) {
    struct Case {
        uint32_t option;
        uint32_t lsbFirst;
        uint32_t length;
        std::vector<uint8_t> expected; // then the untouched bytes
    };
    // A length that is no multiple of the unit is rounded down: 7 bytes become 6 with 16-bit units
    // and 4 with 32-bit ones. For 0x33010032 the bytes are 32 00 01 33 with the least significant
    // first and 33 01 00 32 otherwise. The 0xEE bytes behind them must stay untouched.
    const Case cases[] = {
        {1, 1, 7, {0xFF, 0x16, 0xFF, 0x16, 0xFF, 0x16, 0xEE, 0xEE}},
        {1, 0, 4, {0x16, 0xFF, 0x16, 0xFF, 0xEE}},
        {2, 1, 7, {0x32, 0x00, 0x01, 0x33, 0xEE, 0xEE}},
        {2, 0, 8, {0x33, 0x01, 0x00, 0x32, 0x33, 0x01, 0x00, 0x32, 0xEE}},
        {0, 0, 3, {0x08, 0x08, 0x08, 0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.option << " " << c.length);
        Put(0x3000, std::vector<uint8_t>(16, 0xEE));
        request.SetFill(0x3000, c.length, kSpace, 1, c.lsbFirst);
        // Set after SetFill(), which does not choose a width. The 8 and 16-bit rows use the values
        // a new request starts with, 0x08 and 0x16FF, as their expected bytes show.
        request.fillOption = c.option;
        request.fill32 = 0x33010032;
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(Get(0x3000, static_cast<uint32_t>(c.expected.size())), c.expected);
        EXPECT_EQ(shown, "");
    }
}

TEST_F(MemTools, FillRepeatsThePatternOverEveryBlock) {
    Put(0x4000, std::vector<uint8_t>(0x600, 0xEE));
    // Starts at an odd address, and its 0x502 bytes are rounded down to 0x500, so the fill covers
    // offsets 1 to 0x500 of the buffer. The pattern counts from the start address and not from a
    // multiple of four, hence (n - 1) % 4 below.
    request.SetFill32(0x4001, 0x502, 0xA1B2C3D4, kSpace, 1);
    Orv_Thread worker;
    EXPECT_EQ(Run(&worker), 0);
    const std::vector<uint8_t> back = Get(0x4000, 0x600);
    for (uint32_t n = 0; n < 0x600; ++n) {
        const uint8_t pattern[] = {0xA1, 0xB2, 0xC3, 0xD4};
        const uint8_t expected = n >= 1 && n < 0x501 ? pattern[(n - 1) % 4] : 0xEE;
        ASSERT_EQ(back[n], expected) << n;
    }
    EXPECT_EQ(worker.GetPercentDone(), 100);
}

TEST_F(MemTools, FillCountsEveryBadByteAndGoesOn) {
    Put(kHole + 16, std::vector<uint8_t>(0x20, 0xEE));
    // The 0x40 bytes are 16 in Low, the 16 of the hole and 32 in High. That gives 16 errors, the
    // first at 0x100000, and both sides must hold the new value. The run returns 0 in spite of the
    // errors.
    request.SetFill8(kHole - 0x10, 0x40, 0x5C, kSpace, 1);
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Has(shown, "Error encountered during Fill operation. ")) << shown;
    EXPECT_TRUE(Has(shown, fakes::Format("Error at or around address %04X", kHole))) << shown;
    EXPECT_TRUE(Has(shown, "16 errors encountered during Fill operation")) << shown;
    EXPECT_EQ(Get(kHole - 0x10, 0x10), std::vector<uint8_t>(0x10, 0x5C));
    EXPECT_EQ(Get(kHole + 0x10, 0x20), std::vector<uint8_t>(0x20, 0x5C)) << "the fill went on past the hole";

    // An unknown option is refused with 1 and set back to 0 in the request, so a later fill with
    // the same request would be an 8-bit one.
    request.fillOption = 3;
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(request.fillOption, 0u);
    EXPECT_TRUE(Has(shown, "Bad Fill option passed to Top_Mem_Map::Fill()")) << shown;
}

// ---- The dumps --------------------------------------------------------------------------------------

TEST_F(MemTools, SrecordsOfTwentyBytes) {
    // The count 0x15 is 4 address bytes, 16 data bytes and the checksum. The checksum is the one's
    // complement of the sum: 0x15 + 0x01 + 0x78 = 0x8E, which gives 0x71. The last four bytes make
    // a shorter record with the count 09, and the dump writes neither a header nor an end record.
    EXPECT_EQ(Dump(MEM_TOOL_SRECORD, 0x100, 20), "S31500000100000102030405060708090A0B0C0D0E0F71\n"
                                                 "S30900000110101112139F\n");
}

// The two's complement checksum: every byte of a record sums to zero.
bool HexRecordSums(const std::string& line) {
    uint32_t sum = 0;
    // Begins after the colon and takes two digits at a time.
    for (size_t n = 1; n + 1 < line.size(); n += 2) {
        sum += static_cast<uint32_t>(std::stoul(line.substr(n, 2), nullptr, 16));
    }
    // A colon followed by whole pairs always has an odd length, so a line that lost a digit fails
    // here even if its sum happens to fit.
    return line[0] == ':' && line.size() % 2 == 1 && (sum & 0xFF) == 0;
}

TEST_F(MemTools, IntelHexRecordsAcrossASegment) {
    Put(0x10000, std::vector<uint8_t>(0x30, 0x5A));
    // The first data record stops after 16 bytes at the 64 KB edge. The other 48 split into 21 +
    // 21 + 6, at offsets 0x0000, 0x0015 and 0x002A. Each segment is introduced by a type 04 record
    // with the upper half of the address: 02 + 04 + 01 = 07 gives the checksum F9.
    const std::vector<std::string> lines = Lines(Dump(MEM_TOOL_IHEX, 0xFFF0, 64));
    ASSERT_EQ(lines.size(), 6u);
    // Count, address and type of each record.
    const char* heads[] = {":02000004", ":10FFF000", ":02000004", ":15000000", ":15001500", ":06002A00"};
    for (size_t n = 0; n < lines.size(); ++n) {
        EXPECT_EQ(lines[n].substr(0, 9), heads[n]) << lines[n];
        EXPECT_TRUE(HexRecordSums(lines[n])) << lines[n];
    }
    EXPECT_EQ(lines[0], ":020000040000FA");
    EXPECT_EQ(lines[2], ":020000040001F9");
    EXPECT_EQ(lines[1].substr(9, 32), "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF");
    EXPECT_EQ(lines[5].substr(9, 12), "5A5A5A5A5A5A");
}

TEST_F(MemTools, ImageLines) {
    Put(0x110, {'H', 'i', '!', 0x7F});
    struct Case {
        uint32_t width;
        uint32_t lsbFirst;
        uint32_t start;
        uint32_t length;
        std::vector<std::string> lines;
    };
    // Lines of bytes end on a 16-byte boundary, so the dump from 0x104 has 12 bytes and then 8.
    // Bytes that do not fill a unit are printed singly: seven bytes in 16-bit units give three
    // units and 16. The text column keeps memory order whatever the byte order is, and shows a dot
    // for 0x7F and other unprintable bytes.
    const Case cases[] = {
        {0,
         0,
         0x104,
         20,
         {"00000104: 04 05 06 07  08 09 0A 0B  0C 0D 0E 0F | ............",
          "00000110: 48 69 21 7F  14 15 16 17 | Hi!....."}},
        {1, 0, 0x110, 7, {"00000110: 0x4869 0x217F 0x1415 16 | Hi!...."}},
        {1,
         1,
         0x110,
         16,
         {"00000110: 0x6948 0x7F21 0x1514 0x1716  0x1918 0x1B1A 0x1D1C 0x1F1E | Hi!............."}},
        {2, 0, 0x112, 6, {"00000112: 0x217F1415 16 17 | !....."}},
        {3, 0, 0x110, 16, {"00000110: 0x4869217F14151617 0x18191A1B1C1D1E1F | Hi!............."}},
        {3, 1, 0x110, 11, {"00000110: 0x171615147F216948 18 19 1A | Hi!........"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.length);
        request.SetImage(c.start, c.length, kSpace, c.width, 0, c.lsbFirst, 0, 0);
        EXPECT_EQ(Lines(Dump(MEM_TOOL_IMAGE, c.start, c.length)), c.lines);
    }
}

TEST_F(MemTools, ImageFaultsShowAsDotsAndTheOptionsStopAndWarn) {
    const uint32_t start = kHole - 4;
    // These four bytes are the only readable ones in the first line, which runs on to 0x10000B.
    // Two units are therefore printed and the other six appear as dots.
    Put(start, {0xFC, 0xFD, 0xFE, 0xFF});
    request.SetImage(start, 40, kSpace, 1, 0, 0, 0, 0);
    std::vector<std::string> lines = Lines(Dump(MEM_TOOL_IMAGE, start, 40));
    // In 16-bit units the lines are not aligned: 40 bytes from 0xFFFFC make lines of 16, 16 and 8.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "000FFFFC: 0xFCFD 0xFEFF ...... ......  ...... ...... ...... ...... | ................");
    EXPECT_EQ(shown, "") << "no warning without the second option";

    request.imageOption1 = 1;
    request.imageOption2 = 1;
    lines = Lines(Dump(MEM_TOOL_IMAGE, start, 40));
    EXPECT_EQ(lines.size(), 1u) << "the first option stops after the faulty line";
    EXPECT_TRUE(Has(shown, "Write to Orvanta Image file aborted because there were errors encountered around "
                           "address 100000."))
        << shown;

    // With single bytes the first line ends at the boundary just before the hole. The fault is
    // then in the second line, which is still written before the dump stops.
    request.imageWidth = 0;
    lines = Lines(Dump(MEM_TOOL_IMAGE, start, 8));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"000FFFFC: FC FD FE FF | ....", "00100000: .. .. .. .. | ...."}))
        << "a line of bytes ends on a 16-byte boundary, the faulty one is the last";
}

TEST_F(MemTools, CStructureOfSixteenBitDecimals) {
    // As 16-bit values with the most significant byte first these are 65535, 1, 32768 and 4660,
    // printed unsigned. The other four come from the pattern of SetUp(): 08 09 is 0x0809 = 2057.
    // The stop address in the header is inclusive, 0x200 + 16 - 1 = 0x20F.
    Put(0x200, {0xFF, 0xFF, 0x00, 0x01, 0x80, 0x00, 0x12, 0x34});
    request.SetCStruct(0x200, 16, kSpace, 1, 0, 1, 0, 0);
    EXPECT_EQ(Dump(MEM_TOOL_C_STRUCT, 0x200, 16),
              "/* C Data Structure File,           milo says hi*/\n"
              "/*    Address space:   Data Space */\n"
              "/*    Endian ordering: Most significant first */\n"
              "/*    Start address:   0x0200 */\n"
              "/*    Stop  address:   0x020F */\n"
              "/*    Total bytes:     0x10 (16)*/\n"
              "\n"
              "/*00000200*/  65535,     1, 32768,  4660,  2057,  2571,  3085,  3599,\n"
              "\n"
              "/* C Data structure file succesfully printed */\n"
              "/* 0x10 (16) bytes of data printed */\n");
}

TEST_F(MemTools, CStructureWidthsAndAppend) {
    Put(0x300, {0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x01, 0x80});
    struct Case {
        uint32_t width;
        uint8_t hex;
        uint32_t lsbFirst;
        uint32_t start;
        uint32_t length;
        const char* line;
    };
    // Unlike 16-bit values, 32 and 64-bit decimals are signed: FF FF FF FE gives -2, and
    // 0xFFFFFFFE00000001 gives -8589934591. A ninth byte that fills no unit is printed as a single
    // byte, 128.
    const Case cases[] = {
        {0, 1, 0, 0x304, 5, " 0x00, 0x00, 0x00, 0x01, 0x80,"},
        {0, 0, 0, 0x304, 5, "   0,   0,   0,   1, 128,"},
        {2, 0, 0, 0x300, 9, "         -2,          1, 128,"},
        {2, 1, 1, 0x300, 8, " 0xFEFFFFFF, 0x01000000,"},
        {3, 0, 0, 0x300, 9, "          -8589934591, 128,"},
        {3, 1, 1, 0x300, 8, " 0x01000000FEFFFFFF,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        request.SetCStruct(c.start, c.length, kSpace, c.width, c.lsbFirst, 0, c.hex, 0);
        const std::vector<std::string> lines = Lines(Dump(MEM_TOOL_C_STRUCT, c.start, c.length));
        ASSERT_GE(lines.size(), 8u);
        EXPECT_EQ(lines[7], c.line);
    }
    // Appending adds a line feed and a second header.
    request.SetCStruct(0x300, 2, 4, 0, 0, 0, 1, 1);
    // The initialiser has just stored space 4, where the fixture has no memory. The dump is meant
    // for space 1, so this has to come after it.
    request.space = kSpace;
    const std::string twice = Dump(MEM_TOOL_C_STRUCT, 0x300, 2);
    EXPECT_TRUE(Has(twice, "printed */\n\n/* C Data Structure File,")) << twice;
}

TEST_F(MemTools, TheAddressSpaceNameIsUnknownWhenTheTargetHasNone) {
    Put(0x10, {1});
    request.space = 2;
    request.SetCStruct(0x10, 1, 2, 0, 0, 1, 1, 0);
    const std::string text = Dump(MEM_TOOL_C_STRUCT, 0x10, 1);
    EXPECT_TRUE(Has(text, "/*    Address space:   Unknown */")) << text;
}

TEST_F(MemTools, AFaultInTheRangeAbortsEachDumpWithItsAddress) {
    struct Case {
        uint32_t kind;
        const char* text;
        uint32_t lines; // written before the fault
    };
    // Of the 0x60 bytes, 32 lie before the hole. They make two S-records; in Intel-Hex an address
    // record, data of 21 and 11 bytes, and the address record of the next segment; and two lines
    // below the C header. The image gives all 96 / 16 = 6 lines, because its second option only
    // warns and the first, which would stop it, is off.
    const Case cases[] = {
        {MEM_TOOL_SRECORD,
         "Write to SRecord file aborted because there were errors encountered around address 100000.", 2},
        {MEM_TOOL_IHEX,
         "Write to IHEX file aborted because there were errors encountered around address 100000.", 4},
        {MEM_TOOL_C_STRUCT,
         "Write to C Data Structure file aborted because there were errors encountered around address "
         "100000.",
         7 + 2},
        {MEM_TOOL_IMAGE,
         "Write to Orvanta Image file aborted because there were errors encountered around address 100000.",
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Drops the options of the previous case. The space has to be set again afterwards, or the
        // dump would read whichever space a new request starts with.
        request = Mem_Tool_Data{};
        request.space = kSpace;
        request.imageOption2 = 1;
        const std::string text = Dump(c.kind, kHole - 0x20, 0x60);
        EXPECT_TRUE(Has(shown, c.text)) << shown;
        EXPECT_EQ(Lines(text).size(), c.lines) << text;
        EXPECT_FALSE(Has(text, "succesfully printed"));
    }
}

TEST_F(MemTools, WithoutAFileNameTheDumpsGiveOneSilently) {
    for (const uint32_t kind : {MEM_TOOL_SRECORD, MEM_TOOL_IHEX, MEM_TOOL_IMAGE, MEM_TOOL_C_STRUCT}) {
        SCOPED_TRACE(kind);
        const int32_t ids[] = {DIS_ASM_NAME, IMAGE_NAME, SRECORD_NAME, IHEX_NAME, CSTRUCT_NAME};
        Target().SetFileName(ids[kind], "");
        request.toolKind = kind;
        request.start = 0;
        request.length = 16;
        EXPECT_EQ(Run(), 1);
        EXPECT_EQ(shown, "");
    }
}

TEST_F(MemTools, AFileThatCannotBeOpenedIsRefused) {
    struct Case {
        uint32_t kind;
        int32_t id;
        const char* text;
    };
    const Case cases[] = {
        {MEM_TOOL_SRECORD, SRECORD_NAME, "Unable to open Srecord file for writing. "},
        {MEM_TOOL_IHEX, IHEX_NAME, "Unable to open Intel-Hex file for writing. "},
        {MEM_TOOL_IMAGE, IMAGE_NAME, "Unable to open Orvanta Image file for writing. "},
        {MEM_TOOL_C_STRUCT, CSTRUCT_NAME, "Unable to open C Data Structure file for writing. "},
    };
    // Its parent folders do not exist, so opening it for writing fails for every tool. The message
    // must name this path.
    const std::string missing = folder.File("no/such/folder/file");
    for (const Case& c : cases) {
        Target().SetFileName(c.id, missing.c_str());
        request.toolKind = c.kind;
        request.length = 16;
        EXPECT_EQ(Run(), 1);
        EXPECT_TRUE(Has(shown, c.text)) << shown;
        EXPECT_TRUE(Has(shown, missing)) << shown;
    }
}

TEST_F(MemTools, AWriteFailureGivesEachToolsWarning) {
    struct Case {
        uint32_t kind;
        int32_t id;
        const char* text;
    };
    const Case cases[] = {
        {MEM_TOOL_SRECORD, SRECORD_NAME, "Error writing to SRecord file. "},
        {MEM_TOOL_IHEX, IHEX_NAME, "Error writing to IHEX file. "},
        {MEM_TOOL_IMAGE, IMAGE_NAME, "Error writing to Orvanta Image file. "},
        {MEM_TOOL_C_STRUCT, CSTRUCT_NAME, "Error writing to C Data Structure file. "},
    };
    // The file-size limit makes the writes fail as a full disk would.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past the limit raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored the write fails with an error instead, and the tool gets to report it.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        request = Mem_Tool_Data{};
        request.space = kSpace;
        request.toolKind = c.kind;
        request.start = 0;
        // Every format writes more than one character per byte, so 0x4000 bytes go far beyond the
        // limit of 4096.
        request.length = 0x4000;
        // Must be written before the limit is lowered. It is the content that has to survive the
        // failed dump.
        std::ofstream(File(c.id)) << "the old dump\n";
        struct rlimit small = saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again without privileges.
        small.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const int32_t result = Run();
        // Restored right after the run and before any check, because the limit applies to every
        // file this process writes, the next case's old dump included.
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(Has(shown, c.text)) << shown;
        EXPECT_TRUE(Has(shown, File(c.id))) << shown;
        EXPECT_EQ(ReadText(File(c.id)), "the old dump\n") << "a dump cut short never replaces the old one";
        for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
            EXPECT_NE(entry.path().extension(), ".tmp")
                << "the cut temporary file is removed: " << entry.path();
        }
        size_t warnings = 0;
        // Moving on by one character after each hit counts all occurrences. A tool that went on
        // writing after the failure would show its warning more than once.
        for (size_t at = shown.find(c.text); at != std::string::npos; at = shown.find(c.text, at + 1)) {
            ++warnings;
        }
        EXPECT_EQ(warnings, 1u) << "the loop ends at the first failure: " << shown;
    }
    std::signal(SIGXFSZ, previousHandler);
}

TEST_F(MemTools, TheDispatchRunsTheDisassemblyDump) {
    // The fixture sets no path for this kind, so the test names the file itself and calls Run()
    // instead of Dump(). It checks only that the dispatch reaches the tool and that something is
    // written.
    const std::string path = folder.File("dump.dis");
    Target().SetFileName(DIS_ASM_NAME, path.c_str());
    request.SetDisAsm(0x100, 4, kSpace, 1, 1, 1, 0, 0, 0);
    EXPECT_EQ(Run(), 0) << shown;
    EXPECT_FALSE(ReadText(path).empty());
}

// ---- Real files -------------------------------------------------------------------------------------

class DumpFiles : public MemTools {
protected:
    void SetUp() override {
        // Has to come first: it creates the target and the memory that Put() writes to.
        MemTools::SetUp();
        // A few KB of varied bytes across a 64 KB boundary.
        bytes.resize(kLength);
        // A linear congruential generator with a fixed seed gives the same bytes in each run. Bits
        // 16 to 23 are taken because the low bits of such a generator repeat after a short period.
        uint32_t x = 12345;
        for (uint8_t& b : bytes) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 16);
        }
        Put(kStart, bytes);
    }
    // The range runs from 0x1F7F3 to 0x20A26, with 2061 bytes before the 0x20000 boundary and 2599
    // after it. The odd start and a length that is no multiple of 16 also force short records.
    static constexpr uint32_t kStart = 0x1F7F3;
    static constexpr uint32_t kLength = 0x1234;
    std::vector<uint8_t> bytes;
};

TEST_F(DumpFiles, TheCodeReadersLoadTheSameBytes) {
    for (const uint32_t kind : {MEM_TOOL_SRECORD, MEM_TOOL_IHEX}) {
        SCOPED_TRACE(kind);
        Dump(kind, kStart, kLength);
        // A separate manager, so the bytes found later can only come from the file and not from
        // the memory that was dumped. An ASSERT inside the capture leaves just the lambda, not the
        // test.
        Top_Obj_Mgr fresh;
        std::string out = CaptureScreen([&] {
            ASSERT_EQ(
                fresh.RunBuildScriptFile((std::string(VREX_TEST_DATA_DIR) + "/Sim12_Full.VrexBuild").c_str()),
                0);
        });
        Top_Target& hex = *fresh.GetTarget(0);
        int32_t result = 1;
        const std::string path = File(kind == MEM_TOOL_SRECORD ? SRECORD_NAME : IHEX_NAME);
        out = CaptureScreen([&] { result = hex.load_code(path.c_str()); });
        ASSERT_EQ(result, 0) << out;
        // One extra byte on each side of the range, preset to 0xEE. Both must read back as 0,
        // which shows that the reader put nothing just before or just after the range.
        std::vector<uint8_t> back(kLength + 2, 0xEE);
        std::vector<uint8_t> faults(back.size());
        ASSERT_EQ(hex.GetMemMap().vmm_ReadImage(kStart - 1, static_cast<uint32_t>(back.size()), 6,
                                                back.data(), faults.data()),
                  0);
        EXPECT_EQ(std::vector<uint8_t>(back.begin() + 1, back.end() - 1), bytes);
        EXPECT_EQ(back.front(), 0);
        EXPECT_EQ(back.back(), 0);
    }
}

TEST_F(DumpFiles, SrecCatReadsBothAndGivesTheSameBytes) {
    struct Case {
        uint32_t kind;
        int32_t id;
        const char* format;
    };
    for (const Case c :
         {Case{MEM_TOOL_SRECORD, SRECORD_NAME, ""}, Case{MEM_TOOL_IHEX, IHEX_NAME, "-intel"}}) {
        SCOPED_TRACE(c.id);
        Dump(c.kind, kStart, kLength);
        const std::string binary = folder.File("back.bin");
        // The negative offset moves the data down to address 0. Without it the binary file would
        // begin with 0x1F7F3 bytes of filler. Error output goes to a file so that a failure can
        // show the reason.
        const std::string command =
            fakes::Format("srec_cat '%s' %s -offset -0x%X -o '%s' -binary 2>'%s'", File(c.id).c_str(),
                          c.format, kStart, binary.c_str(), folder.File("srec_cat.err").c_str());
        ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(folder.File("srec_cat.err"));
        const std::string back = ReadText(binary);
        EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), bytes);
    }
}

// ---- On the worker ----------------------------------------------------------------------------------

TEST_F(MemTools, AMegabyteImageOnTheWorkerRunsToOneHundred) {
    // The worker runs the request kept in the map, so it is filled in here instead of in the
    // fixture's `request`, and before the worker starts.
    Map().GetMemToolData().SetImage(0, kHole, kSpace, 0, 0, 0, 0, 0);
    Mem_Tool_Thread worker(Map());
    std::vector<int32_t> polled;
    std::string out = CaptureScreen([&] {
        ASSERT_EQ(worker.Start(), 0);
        // As the progress dialog polls.
        while (!worker.IsFinished()) {
            polled.push_back(worker.GetPercentDone());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Joins the thread, so that the result and the file are complete before they are read
        // below.
        worker.Wait();
    });
    polled.push_back(worker.GetPercentDone());
    EXPECT_EQ(out, "");
    EXPECT_EQ(worker.GetToolResult(), 0);
    EXPECT_TRUE(std::is_sorted(polled.begin(), polled.end())) << testing::PrintToString(polled);
    EXPECT_EQ(polled.back(), 100);
    const std::vector<std::string> lines = Lines(ReadText(File(IMAGE_NAME)));
    // 0x100000 / 16 = 65536 lines, the last one at 0xFFFF0, so the dump ends just before the hole.
    ASSERT_EQ(lines.size(), kHole / 16);
    EXPECT_EQ(lines.back().substr(0, 10), "000FFFF0: ");
}

TEST_F(MemTools, AStopOnTheWorkerEndsWithinOneLineLeavingWholeLines) {
    Map().GetMemToolData().SetImage(0, kHole, kSpace, 0, 0, 0, 0, 0);
    Mem_Tool_Thread worker(Map());
    // The dialog is closed while the line at 0x8000 is read.
    Map().onRead = [&](uint32_t address, uint32_t) {
        if (address == 0x8000) {
            worker.RequestStop();
        }
    };
    ASSERT_EQ(worker.Start(), 0);
    worker.Wait();
    // The hook holds a reference to the local worker, while the map belongs to the fixture and
    // outlives it. It is cleared only after the join, since the worker's thread reads it until
    // then.
    Map().onRead = nullptr;
    const std::string text = ReadText(File(IMAGE_NAME));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = Lines(text);
    // 2048 lines lie before 0x8000, and the line being read when the stop came is still finished,
    // which makes 2049. Unlike a failed write, a stop leaves the part written so far in the file.
    ASSERT_EQ(lines.size(), 0x8000u / 16 + 1);
    EXPECT_EQ(lines.back().substr(0, 10), "00008000: ");
    EXPECT_EQ(lines.back().size(), lines.front().size());
    // 0x8000 of 0x100000 bytes is 3.125 percent, which is cut to 3. A stopped run does not jump to
    // 100.
    EXPECT_EQ(worker.GetPercentDone(), 3);
}

} // namespace
