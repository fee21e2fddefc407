// The hardware eTPU target on the stand-in debug cable in this program's folder: construction and
// cable errors, memory requests and the bus calls they make, run control, stepping and reset.

#include "common/Screen.h"
#include "common/Setting_Id.h"
#include "engine/etpu/sim/ETpuDbgTarget.h"
#include "engine/etpu/sim/tests/ETpuSimFixture.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/Script_Command_Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using etpu_sim_test::CaptureScreen;
using etpu_sim_test::ETpuSim;
using Lines = std::vector<std::string>;

// Each test builds a target against a cable library that writes its calls as text lines to the
// file named by VREX_UNIT_CFZ_RECORD. A test takes a Mark, acts, and compares the lines that Since
// returns, so the number, order and values of the bus calls are all part of what is checked.
class ETpuDbg : public ETpuSim {
protected:
    void SetUp() override {
        ETpuSim::SetUp();
        // The factory has to know the target type before Make runs its script, which asks for an
        // ETPU_DBG target.
        RegisterETpuDbgTarget(manager.GetTargetFactory());
        // The cable library is looked up in the folder of this path, so a test selects another
        // library, or none, by setting another program path before Make.
        TheSettings().SetProgramPath(VREX_BIN_DIR "/vrex_etpu_sim_tests");
        // The environment has to be set before Make, since the target's constructor already makes
        // cable calls.
        record = folder.File("cable.txt");
        ::setenv("VREX_UNIT_CFZ_RECORD", record.c_str(), 1);
        ::unsetenv("VREX_UNIT_CFZ_ERROR");
    }
    void TearDown() override {
        ::unsetenv("VREX_UNIT_CFZ_RECORD");
        ::unsetenv("VREX_UNIT_CFZ_ERROR");
        // The settings and the environment outlive the fixture, so both are put back here or the
        // next test would inherit this cable.
        TheSettings().SetProgramPath("");
        ETpuSim::TearDown();
    }

    // Builds the target through a real script and looks it up by name. The manager owns it, so the
    // reference is good only until RemoveAllTargets. Build leaves its output in screen, which is
    // where the tests look for the constructor's warning.
    ETpuDbgTarget& Make() {
        const std::string script =
            WriteScript("Dbg.VrexBuild", "instantiate_target_ex1(ETPU_DBG, ETPU1_SIM_A, \"Dbg\");\n");
        EXPECT_EQ(Build(script), 0) << screen;
        const int32_t slot = manager.FindTargetByName("Dbg");
        EXPECT_NE(slot, NO_TARGET) << screen;
        return dynamic_cast<ETpuDbgTarget&>(*manager.GetTarget(slot));
    }
    // The mark is the record's size in bytes. A file that does not exist yet counts as 0, so a
    // mark can be taken before the first cable call.
    size_t Mark() const {
        std::error_code error;
        const auto size = std::filesystem::file_size(record, error);
        return error ? 0 : static_cast<size_t>(size);
    }
    // The cable calls recorded since the mark.
    Lines Since(size_t mark) const {
        // A record that was never created yields no lines, which compares equal to an expectation
        // of no calls.
        std::ifstream in(record);
        in.seekg(static_cast<std::streamoff>(mark));
        Lines lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // Null text comes back as an empty string, because a std::string must not be built from a null
    // pointer.
    static std::string Text(Top_Target& target, int32_t id) {
        Setting_Access_Data data(id, 0);
        target.vtt_SettingxAccess(data);
        return data.text ? data.text : "";
    }
    struct Access_Result {
        Mem_Access_Data request;
        Lines calls;
        std::string screen;
    };
    // Runs one request and gathers its three results: the request itself, which carries read data
    // and the fault state, the cable calls it caused, and the screen output. The value fills all
    // three widths, so the kind alone decides which is used: 0x12345678 is 0x5678 as 16 bits and
    // 0x78 as 8.
    Access_Result Access(ETpuDbgTarget& target, int32_t space, uint32_t kind, uint32_t address,
                         uint32_t value = 0) {
        Access_Result r;
        r.request.Set(address, space, kind);
        r.request.data8 = static_cast<uint8_t>(value);
        r.request.data16 = static_cast<uint16_t>(value);
        r.request.data32 = value;
        const size_t mark = Mark();
        r.screen = CaptureScreen([&] { target.GetMemMap().vmm_MemAccess(r.request); });
        r.calls = Since(mark);
        return r;
    }

    std::string record;
};

// What a halted core answers and what the halt writes: the status read every access begins with.
const std::string kHalted = "read_debug_module(132) = 0x30";
// A prefix only: tests append the value read, "0" or "40". Bit 0x40 of this word is set before
// code RAM is accessed and cleared by a go or a step, so the value tells which of them came last.
const std::string kVisRead = "read_data_long(0x401D0000) = 0x";

TEST_F(ETpuDbg, ConstructionOpensAndHaltsTheCoreAndDestructionClosesTheCable) {
    ETpuDbgTarget& target = Make();
    // Each of the four setup calls is followed by its own error check. The exact list also proves
    // that the constructor does nothing else on the bus.
    EXPECT_EQ(Since(0), (Lines{"open_port(1, 1)", "check_critical_error() = 0", "go_to_background()",
                               "check_critical_error() = 0", "write_debug_module(129, 0x2000000)",
                               "check_critical_error() = 0", "write_debug_module(130, 0x30003000)",
                               "check_critical_error() = 0"}));
    EXPECT_EQ(screen.find("Cannot access hardware"), std::string::npos) << screen;
    EXPECT_TRUE(ETpuDbgTarget::HardwareReachable());
    EXPECT_TRUE(target.CableBound());
    EXPECT_EQ(target.GetPriority(), PRIORITY_TARGET - 1);
    EXPECT_EQ(target.GetFamily(), target_type::ETPU_DBG);
    EXPECT_FALSE(target.vtt_IsFreeRunning(true)) << "halted by the construction";

    // Taken after the constructor's calls, so the closing of the port must be the only traffic of
    // the destruction.
    const size_t mark = Mark();
    manager.RemoveAllTargets();
    EXPECT_EQ(Since(mark), (Lines{"close_port()"}));
}

// Covers three grades of failure: a cable that reports errors but still works, a library that
// cannot be bound completely, and no library at all. Each prints the same warning and leaves an
// object whose methods can be called.
TEST_F(ETpuDbg, ACableErrorOrNoCableWarnsAndLeavesAUsableTarget) {
    // The number is how many of the error checks report 1. It is 2 for write_debug_module because
    // the constructor calls it twice, and 1 for the other two calls.
    for (auto [failing, errors] :
         {std::pair{"open_port", 1}, std::pair{"go_to_background", 1}, std::pair{"write_debug_module", 2}}) {
        SCOPED_TRACE(failing);
        ::setenv("VREX_UNIT_CFZ_ERROR", failing, 1);
        // The failing call is named in the environment first and the mark taken before Make, so
        // the constructor's calls fall behind the mark.
        const size_t mark = Mark();
        ETpuDbgTarget& target = Make();
        EXPECT_NE(screen.find("Cannot access hardware, ETpuDbgTarget::ETpuDbgTarget()"), std::string::npos)
            << screen;
        EXPECT_FALSE(ETpuDbgTarget::HardwareReachable());
        const Lines calls = Since(mark);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "check_critical_error() = 1"), errors);
        // All four checks are made whichever call fails, so the constructor carries on after an
        // error instead of leaving at the first one.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& l) { return l.rfind("check_critical_error", 0) == 0; }),
                  4);
        // The cable still answers.
        ::unsetenv("VREX_UNIT_CFZ_ERROR");
        // A value written and read back shows that an error during construction does not shut off
        // later accesses.
        EXPECT_FALSE(Access(target, Top_ETpu_Target::DATA_SPACE, MEM_WRITE_32, 0x10, 7).request.Faulted());
        EXPECT_EQ(Access(target, Top_ETpu_Target::DATA_SPACE, MEM_READ_32, 0x10).request.data32, 7u);
        // Each pass builds a target of the same name, so the old one goes first and
        // FindTargetByName can only find the new one.
        manager.RemoveAllTargets();
    }

    // A cable library lacking one call is no cable.
    TheSettings().SetProgramPath(VREX_BIN_DIR "/../cable_lacking/vrex_etpu_sim_tests");
    size_t mark = Mark();
    ETpuDbgTarget& lacking = Make();
    EXPECT_NE(screen.find("Cannot access hardware, ETpuDbgTarget::ETpuDbgTarget()"), std::string::npos)
        << screen;
    EXPECT_FALSE(lacking.CableBound());
    EXPECT_TRUE(Access(lacking, Top_ETpu_Target::CONTROL_SPACE, MEM_READ_32, 0x14).request.Faulted());
    manager.RemoveAllTargets();
    // The empty list covers the whole life of the target: not even open_port or close_port is
    // called when one function is lacking.
    EXPECT_EQ(Since(mark), Lines{}) << "no call of a half-bound cable";

    // No cable library in the program's folder: the calls do nothing, reads answer 0 with every byte
    // flagged.
    TheSettings().SetProgramPath(folder.File("elsewhere/Vrex").c_str());
    mark = Mark();
    ETpuDbgTarget& target = Make();
    EXPECT_NE(screen.find("Cannot access hardware, ETpuDbgTarget::ETpuDbgTarget()"), std::string::npos)
        << screen;
    EXPECT_FALSE(target.CableBound());
    // On a bound cable a status of 0x0 means running. Without a cable the answer must still be
    // "not running", or each later access would be refused as free-running.
    EXPECT_FALSE(target.vtt_IsFreeRunning(true));
    const Access_Result read = Access(target, Top_ETpu_Target::CONTROL_SPACE, MEM_READ_32, 0x14);
    EXPECT_TRUE(read.request.Faulted());
    EXPECT_EQ(read.request.data32, 0u);
    // The failed read is told through the request's fault state alone. Nothing is printed for it.
    EXPECT_EQ(read.screen, "");
    // The buffer starts with nonzero bytes and the flags with zeros, so the counts below prove
    // that both arrays were written over their full length.
    uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t flags[8] = {};
    target.GetMemMap().vmm_ReadImage(0, 8, Top_ETpu_Target::DATA_SPACE, bytes, flags);
    EXPECT_EQ(std::count(bytes, bytes + 8, 0), 8);
    EXPECT_EQ(std::count(flags, flags + 8, 1), 8);
    // Run control must be callable without a cable too: Step reports 0, and the go, the stop and
    // the PC read return without a call.
    int32_t stop = 0;
    EXPECT_EQ(target.Step(stop), 0);
    target.set_to_running(RUN_GO, 0, 0);
    target.vtt_Stop();
    EXPECT_EQ(target.vtt_GetPC(), 0);
    manager.RemoveAllTargets();
    EXPECT_EQ(Since(mark), Lines{}) << "no cable, no call";
}

TEST_F(ETpuDbg, MemoryRequestsReachEachSpaceAtItsBusAddress) {
    ETpuDbgTarget& target = Make();
    struct Case {
        int32_t space;
        uint32_t kind;
        uint32_t address;
        uint32_t value;
        Lines calls; // after the status read
        bool faulted;
        const char* message;
    };
    // Expected before each access to space 6, even when the read just before it already shows
    // 0x40.
    const std::string vis = "write_data_long(0x401D0000, 0x40)";
    // The bus address is the space's base plus the request's address: 0x401D0000 for space 3,
    // 0x401D8000 for 5 and 0x401E0000 for 6. The order matters, as reads return what earlier rows
    // wrote. Bytes are big-endian: after 0x12345678 at 0x20, the half word at 0x22 is 0x5678. So
    // the 16-bit write of 5 at address 0 fills the upper half of a word holding 0x40, giving
    // 0x00050040.
    const std::vector<Case> cases = {
        {3, MEM_READ_32, 0x14, 0, {"read_data_long(0x401D0014) = 0x40000000"}, false, ""},
        {5, MEM_WRITE_32, 0x20, 0x12345678, {"write_data_long(0x401D8020, 0x12345678)"}, false, ""},
        {5, MEM_READ_16, 0x22, 0, {"read_data_word(0x401D8022) = 0x5678"}, false, ""},
        {5, MEM_WRITE_8, 0x23, 0x9A, {"write_data_byte(0x401D8023, 0x9A)"}, false, ""},
        {5, MEM_READ_8, 0x23, 0, {"read_data_byte(0x401D8023) = 0x9A"}, false, ""},
        {6,
         MEM_WRITE_32,
         0x100,
         0xCAFEF00D,
         {kVisRead + "0", vis, "write_data_long(0x401E0100, 0xCAFEF00D)"},
         false,
         ""},
        {6,
         MEM_READ_32,
         0x100,
         0,
         {kVisRead + "40", vis, "read_data_long(0x401E0100) = 0xCAFEF00D"},
         false,
         ""},
        {6, MEM_READ_16, 0x102, 0, {kVisRead + "40", vis, "read_data_word(0x401E0102) = 0xF00D"}, false, ""},
        {6, MEM_READ_8, 0x101, 0, {kVisRead + "40", vis, "read_data_byte(0x401E0101) = 0xFE"}, false, ""},
        {3, MEM_WRITE_16, 0x0, 0x5, {"write_data_word(0x401D0000, 0x5)"}, false, ""},
        {6, MEM_WRITE_16, 0x100, 1, {}, true, "ETPU code 32 bit writes only, ETpuDbgMemory::vmm_MemAccess()"},
        {6, MEM_WRITE_8, 0x100, 1, {}, true, "ETPU code 32 bit writes only, ETpuDbgMemory::vmm_MemAccess()"},
        {1, MEM_READ_32, 0x0, 0, {}, true, "Unsupported access, ETpuDbgMemory::vmm_MemAccess()"},
        {7, MEM_READ_32, 0x0, 0, {}, true, "Unsupported access, ETpuDbgMemory::vmm_MemAccess()"},
        // Kinds the bus has no call for leave the request marked, not silently unanswered.
        {5, MEM_READ_24, 0x20, 0, {}, true, ""},
        {5, MEM_WRITE_64, 0x20, 0, {}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "space " << c.space << " kind " << c.kind << " at " << c.address);
        const Access_Result r = Access(target, c.space, c.kind, c.address, c.value);
        // The status is read before the request is judged, so even a refused request with no calls
        // of its own records this one line.
        Lines expected = {kHalted};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(r.calls, expected);
        EXPECT_EQ(r.request.Faulted(), c.faulted);
        // An empty message demands a silent screen, so the last two rows check a request that is
        // marked as faulted without a word printed.
        if (*c.message) {
            EXPECT_NE(r.screen.find(c.message), std::string::npos) << r.screen;
        } else {
            EXPECT_EQ(r.screen, "");
        }
    }
    // The pin word, which the vectors load, is the target's own.
    Mem_Access_Data pins;
    // A 128-bit write to this space sets the four pin words at once, and element 3 of the request
    // comes back as word 3 of the pin states.
    pins.Set(0, Top_ETpu_Target::NODES_SPACE, MEM_WRITE_128);
    pins.data128[3] = 0x11;
    target.GetMemMap().vmm_MemAccess(pins);
    uint32_t word[4] = {};
    target.vtt_ReadPinStates(word);
    EXPECT_EQ(word[3], 0x11u);
    EXPECT_FALSE(pins.Faulted());
    // The 16-bit Control-space write landed: the engine configuration word's upper half is untouched.
    EXPECT_EQ(Access(target, 3, MEM_READ_32, 0x0).request.data32, 0x00050040u);
}

// Checks both sides of each limit. A block may end exactly at the end of its space (0x4000 for
// space 5, 3072 for 3, 0x10000 for 6), and one byte more refuses the whole block rather than
// cutting it short.
TEST_F(ETpuDbg, ImagesStayWithinTheirSpaces) {
    ETpuDbgTarget& target = Make();
    Top_Mem_Map& memory = target.GetMemMap();
    std::vector<uint8_t> bytes(300, 0xA5);
    // Filled with 7, a value the target never writes here, so a flag of 0 or 1 below is known to
    // have been set by the call.
    std::vector<uint8_t> flags(300, 7);
    auto write = [&](int32_t space, uint32_t address, uint32_t length, int32_t& result) {
        return CaptureScreen(
            [&] { result = memory.vmm_WriteImage(bytes.data(), length, space, address, flags.data()); });
    };
    int32_t result = -1;
    size_t mark = Mark();
    // 0x3F00 + 257 is 0x4001, one byte past the end, while the 256 bytes of the next write end at
    // 0x4000 and pass.
    std::string out = write(5, 0x3F00, 257, result);
    EXPECT_EQ(result, 1);
    EXPECT_NE(out.find("Attempt to write past valid space. ETpuDbgMemory::vmm_WriteImage()"),
              std::string::npos);
    EXPECT_EQ(Since(mark), Lines{kHalted}) << "nothing written";
    EXPECT_EQ(std::count(flags.begin(), flags.begin() + 257, 1), 257);

    mark = Mark();
    out = write(5, 0x3F00, 256, result);
    EXPECT_EQ(result, 0) << out;
    EXPECT_EQ(Since(mark), (Lines{kHalted, "put_data_byte_block(0x401DBF00, 256)"}));
    // Success clears the flag of each byte written, so callers need not clear the array
    // beforehand.
    EXPECT_EQ(std::count(flags.begin(), flags.begin() + 256, 0), 256);

    mark = Mark();
    out = write(6, 0xFFF0, 16, result);
    EXPECT_EQ(result, 0) << out;
    EXPECT_EQ(Since(mark), (Lines{kHalted, kVisRead + "0", "write_data_long(0x401D0000, 0x40)",
                                  "put_data_byte_block(0x401EFFF0, 16)"}));
    // 3068 + 8 is 3076 and is refused. The write from 3064 below ends at 3072 and goes through
    // silently.
    EXPECT_NE(write(3, 3072 - 4, 8, result).find("Attempt to write past"), std::string::npos)
        << "ends at 3072";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(write(3, 3072 - 8, 8, result), "");
    EXPECT_EQ(result, 0);

    // A space without a bus address prints two messages, one for the space and one for the range,
    // and returns 1 like any refused block.
    out = write(4, 0, 4, result);
    EXPECT_EQ(result, 1);
    EXPECT_NE(out.find("Unsupported FC, ETpuDbgMemory::vmm_WriteImage()"), std::string::npos) << out;
    EXPECT_NE(out.find("Attempt to write past valid space."), std::string::npos) << out;

    // Reads: the bytes with their per-byte flags from one block call at the space's base.
    std::vector<uint8_t> in(300, 0);
    mark = Mark();
    // These are the last two bytes of the block written above, so the data must be 0xA5 with both
    // flags clear.
    EXPECT_EQ(memory.vmm_ReadImage(0x3FFE, 2, 5, in.data(), flags.data()), 0);
    EXPECT_EQ(Since(mark), (Lines{kHalted, "get_data_byte_block_with_errors(0x401DBFFE, 2)"}));
    EXPECT_EQ(in[0], 0xA5);
    EXPECT_EQ(flags[0] | flags[1], 0);
    mark = Mark();
    EXPECT_EQ(memory.vmm_ReadImage(0xFFF0, 4, 6, in.data(), flags.data()), 0);
    EXPECT_EQ(Since(mark), (Lines{kHalted, kVisRead + "40", "write_data_long(0x401D0000, 0x40)",
                                  "get_data_byte_block_with_errors(0x401EFFF0, 4)"}));
    EXPECT_EQ(in[3], 0xA5);
    EXPECT_EQ(memory.vmm_ReadImage(0x14, 4, 3, in.data(), flags.data()), 0);
    EXPECT_EQ(in[3], 0x00);
    // The word at 0x14 is 0x40000000, and its most significant byte comes first in the image.
    EXPECT_EQ(in[0], 0x40) << "the engine configuration word at 20 leaves reset disabled";

    // A read past its space, or of a space the module lacks, is refused with every byte flagged rather
    // than reading what lies behind it.
    for (auto [space, address, length] :
         {std::tuple{5, 0x3FFEu, 3u}, std::tuple{3, 3000u, 100u}, std::tuple{6, 0u, 0x10001u},
          std::tuple{4, 0u, 4u}, std::tuple{7, 0u, 4u}}) {
        SCOPED_TRACE(testing::Message() << "space " << space << " at " << address << " for " << length);
        // Data starts at 9 and marks at 0, so the checks show that a refused read zeroes the whole
        // buffer and flags each byte.
        std::vector<uint8_t> got(length, 9);
        std::vector<uint8_t> marks(length, 0);
        mark = Mark();
        EXPECT_EQ(memory.vmm_ReadImage(address, length, space, got.data(), marks.data()), 1);
        EXPECT_EQ(std::count(marks.begin(), marks.end(), 1), static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(std::count(got.begin(), got.end(), 0), static_cast<std::ptrdiff_t>(length));
        // Only the status is read. For space 6 the refusal comes even before the visibility word
        // is touched.
        EXPECT_EQ(Since(mark), Lines{kHalted});
    }
}

// Follows the core from halted to running and back. While it runs, each kind of memory access
// reads the status, is refused and goes no further.
TEST_F(ETpuDbg, GoRunsTheCoreAndEveryAccessIsRefusedUntilTheStop) {
    ETpuDbgTarget& target = Make();
    // Hide code RAM and enable nothing else, so the go's writes show.
    Access(target, 3, MEM_WRITE_32, 0x0, 0x40);
    // Taken after the setup write, so the three step run types must add no traffic of their own.
    size_t mark = Mark();
    for (int32_t runType : {RUN_STEP_INTO, RUN_STEP_OVER, RUN_STEP_OUT}) {
        target.set_to_running(runType, 1, 0);
    }
    EXPECT_EQ(Since(mark), Lines{}) << "only a go runs the core";

    mark = Mark();
    target.set_to_running(RUN_GO, 0, 0);
    Lines calls = Since(mark);
    // The Top_Target form reads the PC first.
    ASSERT_GE(calls.size(), 6u);
    // Only the prefix is compared, because the PC value itself is not fixed.
    EXPECT_EQ(calls[0].rfind("read_debug_module(198) = 0x", 0), 0u) << calls[0];
    // The order is the point: the words at 0x401D0000 and 0x401D0014 are cleared first, and the
    // write that starts the core comes last, since memory is not to be accessed once it runs.
    EXPECT_EQ(Lines(calls.end() - 5, calls.end()),
              (Lines{"read_data_long(0x401D0000) = 0x40", "write_data_long(0x401D0000, 0x0)",
                     "read_data_long(0x401D0014) = 0x40000000", "write_data_long(0x401D0014, 0x0)",
                     "write_debug_module(130, 0x31002000)"}));
    EXPECT_TRUE(target.vtt_IsFreeRunning(true));
    // Two reads in a row must differ, which shows that the PC is fetched from the core each time
    // and not kept from the go.
    const uint32_t pc = static_cast<uint32_t>(target.vtt_GetPC());
    EXPECT_GT(static_cast<uint32_t>(target.vtt_GetPC()), pc) << "a running core's PC moves";

    mark = Mark();
    const Access_Result r = Access(target, 5, MEM_READ_32, 0);
    EXPECT_TRUE(r.request.Faulted());
    EXPECT_NE(
        r.screen.find("Memory access attempt while target is free-running, ETpuDbgMemory::vmm_MemAccess()"),
        std::string::npos);
    uint8_t bytes[4] = {};
    uint8_t flags[4] = {};
    EXPECT_EQ(target.GetMemMap().vmm_ReadImage(0, 4, 5, bytes, flags), 1);
    EXPECT_EQ(flags[0] & flags[3], 1);
    EXPECT_EQ(target.GetMemMap().vmm_WriteImage(bytes, 4, 5, 0, flags), 1);
    // One status read for each of the three accesses above: the single request, the image read and
    // the image write.
    EXPECT_EQ(Since(mark), Lines(3, "read_debug_module(132) = 0x0")) << "nothing but the status";

    mark = Mark();
    target.vtt_Stop();
    // The halt comes first and the visibility word after it. That word reads 0x0 because the go
    // cleared it, and 0x40 makes code RAM accessible again.
    EXPECT_EQ(Since(mark), (Lines{"write_debug_module(130, 0x30003000)", "read_data_long(0x401D0000) = 0x0",
                                  "write_data_long(0x401D0000, 0x40)"}));
    EXPECT_FALSE(target.vtt_IsFreeRunning(true));
    const uint32_t stopped = static_cast<uint32_t>(target.vtt_GetPC());
    EXPECT_EQ(static_cast<uint32_t>(target.vtt_GetPC()), stopped);
    EXPECT_FALSE(Access(target, 5, MEM_READ_32, 0).request.Faulted());
}

// The target keeps its own PC in Regs() beside the one read from the core with vtt_GetPC. This
// test follows both, which move together on a plain step and part at a breakpoint.
TEST_F(ETpuDbg, StepsTheCoreOneInstructionAndStopsAtABreakpoint) {
    ETpuDbgTarget& target = Make();
    // The reset puts Regs().pc at RESET_PC, the start from which the PC values below are counted.
    target.vtt_Reset();
    target.GetTrace().SetKindOption(TRACE_STEP, true);
    const int32_t records = target.GetTrace().GetTop();
    const uint32_t corePc = static_cast<uint32_t>(target.vtt_GetPC());
    const Time96 time = target.GetTime();
    Access(target, 3, MEM_WRITE_32, 0x0, 0x40);
    size_t mark = Mark();
    int32_t stop = 0;
    EXPECT_EQ(target.Step(stop), 0);
    // A step hides code RAM, issues one command, which differs from the go's by 0x100, and shows
    // code RAM again, so memory can be read straight after it.
    EXPECT_EQ(Since(mark), (Lines{kVisRead + "40", "write_data_long(0x401D0000, 0x0)",
                                  "write_debug_module(130, 0x31002100)", kVisRead + "0",
                                  "write_data_long(0x401D0000, 0x40)"}));
    EXPECT_EQ(target.Regs().pc, ETpuDbgTarget::RESET_PC + 4);
    EXPECT_EQ(static_cast<uint32_t>(target.vtt_GetPC()), corePc + 4) << "the core ran one instruction";
    // One step adds two clock periods to the target's time, whatever the instruction took on the
    // core.
    EXPECT_EQ(target.GetTime(), Time96::Add(time, Time96{0, 0, 2 * target.GetClockPeriod(), 0}));
    ASSERT_EQ(target.GetTrace().GetTop(), records + 1);
    EXPECT_EQ(target.GetTrace().GetSlot(static_cast<uint32_t>(records)).kind,
              static_cast<uint32_t>(TRACE_STEP));

    // The breakpoint lies where the next step arrives. The first step left the PC at RESET_PC + 4,
    // so this is RESET_PC + 8, and Step returns 2 with Regs().pc already there although the core
    // was sent nothing.
    const uint32_t there = target.Regs().pc + 4;
    ASSERT_EQ(target.ToggleAddressBkpnt(there), 0);
    mark = Mark();
    EXPECT_EQ(target.Step(stop), 2);
    EXPECT_EQ(Since(mark), Lines{}) << "the core does not move at a breakpoint";
    EXPECT_EQ(target.Regs().pc, there);
    // The same call removes the breakpoint, since it toggles.
    target.ToggleAddressBkpnt(there);

    // An unknown mode is reported on the screen, not by the return value, which is 0 either way.
    // The mode stays at 1, the value it had before.
    std::string out = CaptureScreen([&] { EXPECT_EQ(target.vtt_SetHwGoMode(2), 0); });
    EXPECT_NE(out.find("Bad HW_GO_MODE,  ETpuDbgTarget::vtt_SetHwGoMode()"), std::string::npos) << out;
    EXPECT_EQ(target.GetHwGoMode(), 1);
    out = CaptureScreen([&] { EXPECT_EQ(target.vtt_SetHwGoMode(0), 0); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(target.GetHwGoMode(), 0);

    ScriptHelperParser parser(TheSettings().GetScriptKind(ETpuDbgTarget::TYPE), 0, "dbg.VrexScript", 1, 0);
    ASSERT_EQ(parser.OpenFunction(CMD_CALIBRATE_BDM_LINK, 0), 0);
    ASSERT_EQ(parser.EndFunction(), 0);
    parser.Rewind();
    mark = Mark();
    // The command is accepted with no arguments and does nothing here: no output and no cable
    // call.
    out = CaptureScreen([&] { EXPECT_EQ(target.DoScriptCommand(parser, CMD_CALIBRATE_BDM_LINK), 0); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(Since(mark), Lines{});
}

TEST_F(ETpuDbg, ResetSetsThePcAndThePinsWithoutTheCable) {
    ETpuDbgTarget& target = Make();
    Top_Trace& trace = target.GetTrace();
    // Recording of pin changes has to be on before the reset, or the counts at the end would find
    // no records.
    trace.SetKindOption(TRACE_PIN, true);
    target.Regs().pc = 0x40;
    // Some history in the logic-analyzer data, which the reset starts again.
    Tpu_Sim_Scope_Data& scope = *target.vtt_GetScopeData();
    for (uint32_t n = 1; n <= 3; ++n) {
        const uint32_t word[4] = {0, 0, 0, n};
        scope.LogPins(Time96{0, 0, n, 0}, word);
    }
    const size_t mark = Mark();
    target.vtt_Reset();
    // The two start values differ, so the equality below cannot hold by accident if the index
    // calls leave them alone.
    int32_t oldest = -1;
    int32_t last = -2;
    ASSERT_EQ(scope.GetOldestIndex(oldest), 0);
    ASSERT_EQ(scope.GetLastIndex(last), 0);
    EXPECT_EQ(oldest, last) << "one entry, the reset's";
    uint32_t logged[4] = {};
    scope.GetPins(last, logged);
    EXPECT_EQ(logged[3], 0u);
    EXPECT_EQ(Since(mark), Lines{});
    EXPECT_EQ(target.Regs().pc, ETpuDbgTarget::RESET_PC);
    uint32_t pins[4] = {};
    target.vtt_ReadPinStates(pins);
    // The four pin words as the reset leaves them. Words 2 and 3, which hold the output and input
    // channels, are zero.
    EXPECT_EQ(pins[0], 0x00020000u);
    EXPECT_EQ(pins[1], 39u);
    EXPECT_EQ(pins[2], 0u);
    EXPECT_EQ(pins[3], 0u);
    // Every input channel and the TCRCLK pin changed from the complement.
    int32_t channels = 0;
    int32_t tcrclk = 0;
    for (int32_t slot = 0; slot < trace.GetTop(); ++slot) {
        const TraceRecord& r = trace.GetSlot(static_cast<uint32_t>(slot));
        if (r.kind == static_cast<uint32_t>(TRACE_PIN)) {
            (r.wordB == 64 ? tcrclk : channels) += 1;
        }
    }
    // A record with wordB 64 is the TCRCLK pin and the others are channels, so the reset reports
    // 32 inputs and one clock change even though no level really moved.
    EXPECT_EQ(channels, 32);
    EXPECT_EQ(tcrclk, 1);
    EXPECT_EQ(Text(target, setting_id::ETPU_PHASE_TEXT), "INVALID");

    // Bit n stands for channel n, in word 3 for inputs and word 2 for outputs. Input 4 and output
    // 9 must read 1 and the neighbouring input 5 must read 0, which catches a shifted index.
    pins[3] = 1u << 4;
    pins[2] = 1u << 9;
    target.vtt_WritePinStates(pins);
    for (auto [id, channel, level] :
         {std::tuple{setting_id::ETPU_INPUT_PIN, 4, 1u}, std::tuple{setting_id::ETPU_INPUT_PIN, 5, 0u},
          std::tuple{setting_id::ETPU_OUTPUT_PIN, 9, 1u}}) {
        Setting_Access_Data data(id, 0);
        data.index = channel;
        target.vtt_SettingxAccess(data);
        EXPECT_EQ(data.flagBits & 1u, level) << id << " " << channel;
    }
    Setting_Access_Data sampled(setting_id::ETPU_SAMPLED_LSR, 0);
    target.vtt_SettingxAccess(sampled);
    // The setting is left marked as not valid, so a caller has to test valid before using the
    // value.
    EXPECT_EQ(sampled.valid, 0);
}

// Takes a real image through the whole path: load, read back, go, burst of ticks, and stop, with
// the manager driving the target as it would in a session.
TEST_F(ETpuDbg, LoadsTheToggleImageAndRunsThroughTheManager) {
    const std::string image = folder.File("etpu_toggle.srec");
    const std::string binary = folder.File("etpu_toggle.bin");
    ASSERT_EQ(std::system((std::string(VREX_TOGGLE_GENERATOR) + " " + image).c_str()), 0);
    // A separate tool turns the same S-records into flat bytes, so the expected contents do not
    // depend on the target's own loader.
    ASSERT_EQ(std::system((std::string(VREX_SREC_CAT) + " " + image + " -o " + binary + " -binary").c_str()),
              0);
    std::ifstream in(binary, std::ios::binary);
    const std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    ASSERT_GT(expected.size(), 0x800u);

    ETpuDbgTarget& target = Make();
    const int32_t slot = manager.FindTargetByName("Dbg");
    manager.ResetAll();
    size_t mark = Mark();
    int32_t result = -1;
    screen = CaptureScreen([&] { result = target.vtt_LoadCode(image.c_str()); });
    EXPECT_EQ(result, 0) << screen;
    Lines calls = Since(mark);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(Lines(calls.begin(), calls.begin() + 2),
              (Lines{kVisRead + "0", "write_data_long(0x401D0000, 0x40)"}));
    // Code RAM is written in blocks, each right after the module was told to show it.
    int32_t blocks = 0;
    // Starts at 1 because each block is compared with the call just before it.
    for (size_t n = 1; n < calls.size(); ++n) {
        if (calls[n].rfind("put_data_byte_block(0x401E", 0) == 0) {
            ++blocks;
            EXPECT_EQ(calls[n - 1], "write_data_long(0x401D0000, 0x40)") << n;
        }
        EXPECT_EQ(calls[n].find("0x401D8"), std::string::npos) << "nothing but code: " << calls[n];
    }
    EXPECT_GT(blocks, 0);

    // Filled with 0xEE and flags of 1, so a read that leaves bytes untouched cannot pass.
    std::vector<uint8_t> bytes(expected.size(), 0xEE);
    std::vector<uint8_t> flags(expected.size(), 1);
    ASSERT_EQ(target.GetMemMap().vmm_ReadImage(0, static_cast<uint32_t>(bytes.size()),
                                               Top_ETpu_Target::PROGRAM_SPACE, bytes.data(), flags.data()),
              0);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 0), static_cast<std::ptrdiff_t>(flags.size()));

    // Go with the core left to run free: the go's traffic, then the ticks only ask whether it still
    // runs; the stop halts it and shows code RAM again.
    target.vtt_SetHwGoMode(1);
    mark = Mark();
    const Time96 before = target.GetTime();
    // In this mode Run returns while the core goes on, so the stop reason is STOP_RUNNING and a
    // later StopAll is needed to halt it.
    ASSERT_EQ(manager.StartRun(RUN_GO, slot, 0, 0), 0);
    bool pending = false;
    int32_t stopped = NO_TARGET;
    manager.Run(pending, stopped);
    EXPECT_EQ(manager.GetStopReason(), STOP_RUNNING) << "the burst ends, the core runs on";
    EXPECT_TRUE(target.vtt_IsFreeRunning(true));
    calls = Since(mark);
    ASSERT_GT(calls.size(), 10u);
    EXPECT_EQ(calls[0].rfind("read_debug_module(198) = 0x", 0), 0u) << calls[0];
    // The record falls into parts: call 0 reads the PC, calls 1 to 5 are the go, call 6 reads the
    // PC again, and the rest are status polls.
    EXPECT_EQ(Lines(calls.begin() + 1, calls.begin() + 6),
              (Lines{"read_data_long(0x401D0000) = 0x40", "write_data_long(0x401D0000, 0x0)",
                     "read_data_long(0x401D0014) = 0x40000000", "write_data_long(0x401D0014, 0x0)",
                     "write_debug_module(130, 0x31002000)"}));
    EXPECT_EQ(calls[6].rfind("read_debug_module(198) = 0x", 0), 0u) << "the free run starts at the PC";
    // The count must equal the number of remaining calls, so a single other call among the polls
    // fails the test.
    EXPECT_EQ(std::count(calls.begin() + 7, calls.end(), "read_debug_module(132) = 0x0"),
              static_cast<std::ptrdiff_t>(calls.size() - 7))
        << "a running core is only polled";
    EXPECT_NE(target.GetTime(), before);
    EXPECT_TRUE(Access(target, Top_ETpu_Target::DATA_SPACE, MEM_READ_32, 0).request.Faulted());

    mark = Mark();
    manager.StopAll(STOP_USER);
    // The visibility word reads 0 because the go cleared it, and it is set again only after the
    // halt, so the access below succeeds.
    EXPECT_EQ(Since(mark), (Lines{"write_debug_module(130, 0x30003000)", kVisRead + "0",
                                  "write_data_long(0x401D0000, 0x40)"}));
    EXPECT_FALSE(target.vtt_IsFreeRunning(true));
    EXPECT_FALSE(Access(target, Top_ETpu_Target::DATA_SPACE, MEM_READ_32, 0).request.Faulted());
}

} // namespace
