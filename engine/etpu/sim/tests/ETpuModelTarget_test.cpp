// The reference-model target on the stand-in model library in this program's folder: binding, the call
// log, stepping, the memory map and the script commands.

#include "common/Screen.h"
#include "common/Setting_Id.h"
#include "engine/etpu/sim/ETpuModelTarget.h"
#include "engine/etpu/sim/tests/ETpuProgramFixture.h"
#include "engine/etpu/sim/tests/ETpuSimFixture.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/Script_Command_Table.h"
#include "platform/win/Library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using etpu_sim_test::CaptureScreen;
using etpu_sim_test::ETpuSim;

// The model's files for the whole test program: the call log, once opened, stays open.
class Model_Folder : public testing::Environment {
public:
    // The folder is made on the first call, and the static local hands the same path to every
    // later caller. The environment variable is set in the same step, so whoever has asked for the
    // path has also told the model where to put its files.
    static const std::string& Path() {
        static const std::string path = [] {
            // mkdtemp overwrites the X characters in place, so the pattern has to be a writable
            // array and not a pointer to a literal.
            char pattern[] = "/tmp/vrex_model_XXXXXX";
            const char* made = ::mkdtemp(pattern);
            std::string folder = made ? made : "/tmp";
            ::setenv("VREX_ETPU_MODEL_DIR", folder.c_str(), 1);
            return folder;
        }();
        return path;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(Path(), ignored);
    }
};
// The registration runs while the program's statics are initialised, ahead of the tests, and
// GoogleTest takes ownership of the object. The pointer exists to make that call happen, hence
// maybe_unused.
[[maybe_unused]] testing::Environment* const g_modelFolder =
    testing::AddGlobalTestEnvironment(new Model_Folder);

// One script command as Run records it: the command's id and its integer arguments in the order
// the parser receives them.
struct Command {
    int32_t id;
    std::vector<uint32_t> args;
};

class ETpuModel : public ETpuSim {
protected:
    // The order matters. The base fixture comes first, Path() sets the model's folder before Make
    // can build a target that opens the log, and the target types must be registered before a
    // build script names them. The program path points into VREX_BIN_DIR, the folder from which
    // ModelClocks loads EtpuDll.dll as well.
    void SetUp() override {
        ETpuSim::SetUp();
        Model_Folder::Path();
        RegisterETpuModelTargets(manager.GetTargetFactory());
        TheSettings().SetProgramPath(VREX_BIN_DIR "/vrex_etpu_sim_tests");
    }
    void TearDown() override {
        TheSettings().SetProgramPath("");
        ETpuSim::TearDown();
    }

    // Builds through a one-line script, so the target comes into being on the same path as for a
    // user's build file, and is then found again by its name. A target of another type makes the
    // reference cast throw std::bad_cast, which ends the test at once.
    ETpuModelTarget& Make(const char* subType = "ETPU_ONE_ZEVEVI_MODEL") {
        const std::string script =
            WriteScript("Model.VrexBuild",
                        std::string("instantiate_target_ex1(ETPU_SIM, ") + subType + ", \"Zevevi\");\n");
        EXPECT_EQ(Build(script), 0) << screen;
        return dynamic_cast<ETpuModelTarget&>(*manager.GetTarget(manager.FindTargetByName("Zevevi")));
    }
    static std::string LogPath() { return Model_Folder::Path() + "/GuiApi.log"; }
    // A mark is the log's size in bytes, to be handed to LinesSince later. A log that does not
    // exist yet gives 0, so the first test reads from the start of the file.
    static size_t Mark() {
        std::error_code error;
        const auto size = std::filesystem::file_size(LogPath(), error);
        return error ? 0 : static_cast<size_t>(size);
    }
    // The call-log lines written since the mark.
    static std::vector<std::string> LinesSince(size_t mark) {
        // Lines come back without their newline. If the log cannot be opened, the seek and the
        // first getline fail and the result is empty, so callers that index into it assert its
        // size first.
        std::ifstream in(LogPath());
        in.seekg(static_cast<std::streamoff>(mark));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // Counts lines that contain the part anywhere, and a line with two occurrences counts once.
    // Has, in contrast, wants the whole line to be equal.
    static size_t Count(const std::vector<std::string>& lines, const std::string& part) {
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        }));
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The model's own clock count, asked of the library directly.
    static uint32_t ModelClocks() {
        // The target under test already holds the library, so loading it again takes one more
        // reference to the same instance, and its count is that of the model being stepped.
        // FreeLibrary gives back just this reference.
        win::HMODULE library = win::LoadLibraryA(VREX_BIN_DIR "/EtpuDll.dll");
        EXPECT_NE(library, nullptr);
        auto clocks = reinterpret_cast<Model_Fn_Count>(win::GetProcAddress(library, "DllGET_SIM_CLKS"));
        uint32_t count = 0;
        clocks(&count);
        win::FreeLibrary(library);
        return count;
    }
    static std::string Text(Top_Target& target, int32_t id) {
        Setting_Access_Data data(id, 0);
        target.vtt_SettingxAccess(data);
        return data.text ? data.text : "";
    }
    // Works in two passes: first all commands are recorded in the parser, then it is rewound and
    // each is carried out on the target. The instruction pointer merely ends the loop; the command
    // reads its arguments at the parser's own position, so Advance must keep pace with Next.
    // Returns what was printed to the screen during the second pass.
    std::string Run(ETpuModelTarget& target, const std::vector<Command>& commands) {
        ScriptHelperParser parser(TheSettings().GetScriptKind(ETpuModelTarget::TYPE), 0, "model.VrexScript",
                                  1, 0);
        for (const Command& c : commands) {
            EXPECT_EQ(parser.OpenFunction(c.id, 0), 0) << c.id;
            for (uint32_t a : c.args) {
                EXPECT_EQ(parser.AddIntArg(a), 0) << c.id;
            }
            EXPECT_EQ(parser.EndFunction(), 0) << c.id;
        }
        return CaptureScreen([&] {
            parser.Rewind();
            for (const Script_Instruction* at = parser.GetCurrentInstruction(); at; at = at->Next()) {
                target.DoScriptCommand(parser, parser.GetCommandId());
                parser.Advance();
            }
        });
    }
    // The value goes into both the 32-bit and the 16-bit field, so one helper serves either width
    // of write. The result is the 16-bit field for MEM_READ_16 and the 32-bit field for every
    // other kind.
    static uint32_t Access(ETpuModelTarget& target, int32_t space, uint32_t kind, uint32_t address,
                           uint32_t value = 0) {
        Mem_Access_Data request;
        request.Set(address, space, kind);
        request.data32 = value;
        request.data16 = static_cast<uint16_t>(value);
        target.GetMemMap().vmm_MemAccess(request);
        return kind == MEM_READ_16 ? request.data16 : request.data32;
    }
};

TEST_F(ETpuModel, TableRowsAreInOrderAndBadCopiesOrSubTypesEndTheProgram) {
    const ApiFuncTable& rows = ApiFuncTableRows();
    const char* names[] = {"DllR16",          "DllR32",       "DllW16",
                           "DllW32",          "DllCOMMENT",   "DllRunPredfinedTest",
                           "DllSET",          "DllWAIT",      "DllPORTABLE_SLAVE_INITIAL_RESET",
                           "DllGET_SIM_CLKS", "DllGET_State", "DllREDIRECT_COUT_TO_FILE",
                           "DllCodeRd32",     "DllCodeRd16",  "DllCodeWr32",
                           "DllCodeWr16",     "DllPramRd32",  "DllPramRd16",
                           "DllPramRd8",      "DllPramWr32",  "DllPramWr16",
                           "DllPramWr8",      "DllOpenVCD",   "DllCloseVCD"};
    const int32_t kinds[] = {2, 2, 1, 1, 3, 3, 1, 1, 3, 5, 4, 3, 2, 2, 1, 1, 2, 2, 2, 1, 1, 1, 3, 6};
    // The index stored in a row has to equal its position, and the shared rows must still be
    // unbound here, which is why the bindings below are made on copies.
    for (size_t n = 0; n < rows.size(); ++n) {
        EXPECT_EQ(rows[n].index, static_cast<int32_t>(n));
        EXPECT_STREQ(rows[n].name, names[n]);
        EXPECT_EQ(rows[n].kind, kinds[n]) << names[n];
        EXPECT_FALSE(rows[n].Bound());
    }
    ApiFuncTable bound = rows;
    BindETpuModel(bound, LogPath().c_str(), target_sub_type::ETPU_ONE_ZEVEVI_MODEL);
    for (const ApiFuncRow& row : bound) {
        EXPECT_TRUE(row.Bound()) << row.name;
    }
    // The exit is checked in a child process, so the test program itself goes on. EXPECT_EXIT
    // matches the text on standard error, so standard output is sent there, and standard input is
    // closed so that a wait for a key cannot hang the child. Swapping rows 6 and 7 leaves each
    // with an index that differs from its position.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            ApiFuncTable broken = rows;
            std::swap(broken[6], broken[7]);
            BindETpuModel(broken, LogPath().c_str(), target_sub_type::ETPU_ONE_ZEVEVI_MODEL);
        },
        testing::ExitedWithCode(1), "Bad Table, ApiFuncTable");
    // The table is in order this time, so it is the simulator's sub type that ends the program,
    // with a message of its own.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            ApiFuncTable copy = rows;
            BindETpuModel(copy, LogPath().c_str(), target_sub_type::ETPU1_SIM_A);
        },
        testing::ExitedWithCode(1), "Invalid target sub type found for the brazil DLL model");
}

TEST_F(ETpuModel, BindsBySubTypeAndNamesTheModel) {
    EXPECT_EQ(Text(Make(), setting_id::ETPU_MODEL_TEXT), "eTPU1 DLL");
    EXPECT_EQ(Text(Make("ETPU_TWO_ZEVEVI_MODEL"), setting_id::ETPU_MODEL_TEXT), "eTPU2 DLL");
}

TEST_F(ETpuModel, LogsConstructionResetAndStepsLineForLine) {
    // The mark is taken before Make because construction itself already resets the model and runs
    // the memory diagnostics whose lines are compared here.
    const size_t start = Mark();
    ETpuModelTarget& model = Make();
    std::vector<std::string> lines = LinesSince(start);
    const std::string& folder = Model_Folder::Path();
    const std::vector<std::string> first = {
        "DllPORTABLE_SLAVE_INITIAL_RESET( \"PostBindReset\" );",
        "DllREDIRECT_COUT_TO_FILE( \"" + folder + "/GuiDll.log\" );",
        "DllOpenVCD( \"" + folder + "/GuiApi.vcd\" );",
        "DllPORTABLE_SLAVE_INITIAL_RESET( \"CodeRDWrTest\" );",
        "DllCodeWr32( 0x0, 0x0 );",
        "DllCOMMENT( \"Start of 32-bit rd/wr test\" );",
        "DllSET( DLL_ETPUCHI0_1, 0x0 );",
        "DllCodeWr32( 0x0, 0x0 );",
        "DllCodeWr32( 0x4, 0xFFFFFFFF );",
    };
    // An assertion and not an expectation, since the loop below indexes the lines and would run
    // past the end of a short log.
    ASSERT_GE(lines.size(), first.size());
    for (size_t n = 0; n < first.size(); ++n) {
        EXPECT_EQ(lines[n], first[n]) << n;
    }
    // The first state read logs the PC and the time bases.
    EXPECT_EQ(Count(lines, "Verify_Pc_P_Diob_A_Sr( 0x0, 0x"), 1u);
    EXPECT_EQ(Count(lines, "Verify_C_Z_N_V( "), 1u);
    EXPECT_EQ(Count(lines, "Verify_Tcr1_Tcr2( 0x0, 0x0 ); // "), 1u);
    for (const char* line :
         {"DllCodeRd32( 0x4C, data );", "DllCodeWr16( 0x2, 0xFFFF );", "DllW32(0x8000,0x96C3A50F);",
          "DllR32( 0x8000, destvar );", "DllPramRd32( 0x0, data );", "DllPramWr16( 0x0, 0x6A93 );",
          "DllPramWr8( 0x1, 0x6C );", "DllPramRd8( 0x27, data );",
          "DllCOMMENT( \"Start of 8-bit PRAM rd/wr test, USING DllPram\" );",
          "DllCOMMENT( \"End of function CodeRdWrDiag();\" );"}) {
        EXPECT_TRUE(Has(lines, line)) << line;
    }

    // Marked afresh, so that the lines of the construction do not count towards the reset. The 33
    // writes expected are the 32 channel inputs, all low, and the TCRCLK pin, which is high.
    size_t mark = Mark();
    model.vtt_Reset();
    lines = LinesSince(mark);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "DllPORTABLE_SLAVE_INITIAL_RESET( \"NoTestSource\" );");
    // Every input pin and the TCRCLK pin reach the model once after a reset.
    EXPECT_EQ(Count(lines, "DllSET( "), 33u);
    for (int32_t n = 0; n < 32; ++n) {
        EXPECT_TRUE(Has(lines, "DllSET( DLL_ETPUCHI" + std::to_string(n) + "_1, 0x0 );")) << n;
    }
    EXPECT_TRUE(Has(lines, "DllSET( DLL_ETPUA_TCRCLK, 0x1 );"));

    mark = Mark();
    int32_t stop = 0;
    EXPECT_EQ(model.Step(stop), 0);
    EXPECT_EQ(Count(LinesSince(mark), "DllSET( "), 0u) << "no pin changed";
    uint32_t pins[4] = {};
    model.vtt_ReadPinStates(pins);
    // Word 3 of the pin states holds the channel inputs, one bit for each channel. Reading first
    // and setting bit 5 leaves the other pins as they were, so the next step has a single
    // difference to send, DLL_ETPUCHI5_1.
    pins[3] |= 1u << 5;
    model.vtt_WritePinStates(pins);
    mark = Mark();
    model.Step(stop);
    lines = LinesSince(mark);
    EXPECT_EQ(Count(lines, "DllSET( "), 1u);
    EXPECT_TRUE(Has(lines, "DllSET( DLL_ETPUCHI5_1, 0x1 );"));

    // With TCR1 counting, each change is verified with the model's clock count.
    Run(model, {{CMD_WRITE_TCR1_CONTROL, {2}}, {CMD_WRITE_GLOBAL_TIME_BASE_ENABLE, {1}}});
    mark = Mark();
    for (int32_t n = 0; n < 40; ++n) {
        model.Step(stop);
    }
    lines = LinesSince(mark);
    EXPECT_GE(Count(lines, "Verify_Tcr1_Tcr2( 0x"), 2u);
    // The comma after 0x1 keeps values such as 0x10 from matching. Forty steps give exactly one
    // such line because the time bases are logged when they change and not at every step.
    EXPECT_EQ(Count(lines, "Verify_Tcr1_Tcr2( 0x1, 0x0 ); // "), 1u);
    EXPECT_NE(model.Regs().tcr1, 0u);
}

// An S1 record of the words at the address.
std::string SRecord(uint32_t address, const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(3 + 4 * words.size()),
                                  static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    for (uint32_t w : words) {
        for (int32_t k = 3; k >= 0; --k) {
            bytes.push_back(static_cast<uint8_t>(w >> (8 * k)));
        }
    }
    uint32_t sum = 0;
    std::string line = "S1";
    char hex[4];
    for (uint8_t b : bytes) {
        sum += b;
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    // The checksum is the low byte of the complement of the sum of count, address and data. The S9
    // record used with this helper shows it: 03 + 00 + 00 = 03, and its complement is FC.
    std::snprintf(hex, sizeof hex, "%02X", ~sum & 0xFFu);
    return line + hex + "\n";
}

TEST_F(ETpuModel, LoadsCodeWithTheHostViewOfCodeMemoryOn) {
    ETpuModelTarget& model = Make();
    const std::string image = folder.File("program.srec");
    // The second word is the breakpoint opcode, which must arrive in the model as 0x1FF0FFFF,
    // while the ordinary word before it goes through unchanged.
    std::ofstream(image) << SRecord(0x100, {0x12345678, ETpuModelTarget::BREAKPOINT_OPCODE})
                         << "S9030000FC\n";
    // Marked after Make, whose diagnostics write code memory too and would otherwise be mixed with
    // the lines of the load.
    const size_t mark = Mark();
    int32_t result = -1;
    screen = CaptureScreen([&] { result = model.vtt_LoadCode(image.c_str()); });
    EXPECT_EQ(result, 0) << screen;
    const std::vector<std::string> lines = LinesSince(mark);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "DllCOMMENT( \"Start of ETpuModelTarget::vtt_LoadCode()\" );");
    EXPECT_EQ(lines[1], "DllR32( 0x0, destvar );");
    EXPECT_EQ(lines[2].rfind("DllW32(0x0,0x", 0), 0u) << lines[2];
    // The prefix DllW32(0x0,0x is 13 characters long, so the hexadecimal digits start at position
    // 13, and stoul stops at the closing bracket.
    const uint32_t mcr = static_cast<uint32_t>(std::stoul(lines[2].substr(13), nullptr, 16));
    EXPECT_NE(mcr & 0x40u, 0u) << "code memory visible to the host";
    EXPECT_TRUE(Has(lines, "DllCodeWr32( 0x100, 0x12345678 );"));
    EXPECT_TRUE(Has(lines, "DllCodeWr32( 0x104, 0x1FF0FFFF );"));
    EXPECT_EQ(lines.back(), "DllCOMMENT( \"End of ETpuModelTarget::vtt_LoadCode()\" );");
}

TEST_F(ETpuModel, StepsAreTracedWithTheirPinsAndTimeBases) {
    ETpuModelTarget& model = Make();
    Top_Trace& trace = model.GetTrace();
    // The kinds are switched on before the reset so that the reset's own pin records are kept; the
    // last check, two records for pin 6, counts one of them.
    for (int32_t kind : {TRACE_STEP, TRACE_PIN, TRACE_TCR1}) {
        trace.SetKindOption(kind, true);
    }
    model.vtt_Reset();
    Run(model, {{CMD_WRITE_TCR1_CONTROL, {2}}, {CMD_WRITE_GLOBAL_TIME_BASE_ENABLE, {1}}});
    // Counts the records of a kind in the ring. For pin records wordB is the pin number, and the
    // default of -1 takes every pin.
    auto count = [&](uint32_t kind, int32_t pin = -1) {
        int32_t n = 0;
        for (int32_t slot = 0; slot < trace.GetTop(); ++slot) {
            const TraceRecord& r = trace.GetSlot(static_cast<uint32_t>(slot));
            n += r.kind == kind && (pin < 0 || r.wordB == static_cast<uint32_t>(pin)) ? 1 : 0;
        }
        return n;
    };
    // The reset and the commands have already left records, so the counts after the steps are
    // compared with these and not with zero.
    const int32_t steps = count(TRACE_STEP);
    const int32_t pins = count(TRACE_PIN);
    int32_t stop = 0;
    for (int32_t n = 0; n < 10; ++n) {
        model.Step(stop);
    }
    EXPECT_EQ(count(TRACE_STEP), steps + 10);
    EXPECT_GE(count(TRACE_TCR1), 2) << "TCR1 counts while the steps run";
    EXPECT_EQ(count(TRACE_PIN), pins) << "no pin changed";
    Run(model, {{CMD_WRITE_CHAN_INPUT_PIN, {6, 1}}});
    EXPECT_EQ(count(TRACE_PIN), pins + 1);
    EXPECT_EQ(count(TRACE_PIN, 6), 2) << "at the reset and now";
}

TEST_F(ETpuModel, StepsInLockStepWithTheModel) {
    ETpuModelTarget& model = Make();
    model.vtt_Reset();
    EXPECT_EQ(Text(model, setting_id::ETPU_PHASE_TEXT), "INVALID");
    const uint32_t clocks = ModelClocks();
    const Time96 time = model.GetTime();
    int32_t stop = 0;
    EXPECT_EQ(model.Step(stop), 0);
    EXPECT_EQ(ModelClocks(), clocks + 2) << "one microcycle of two clocks";
    // The target's time must move by the same two clocks that the library counted, here as two
    // clock periods.
    EXPECT_EQ(model.GetTime(), Time96::Add(time, Time96{0, 0, 2 * model.GetClockPeriod(), 0}));
    EXPECT_EQ(Text(model, setting_id::ETPU_PHASE_TEXT), "T4");
    uint16_t flags = 0;
    model.GetMemMap().GetWordFlags(model.vtt_GetPC(), flags);
    EXPECT_NE(flags & mem_attr::EXECUTED, 0) << "the step marks the word it ran";

    // Settling the phase before a host service request runs no microcycle of the model.
    EXPECT_TRUE(model.SynchronizePhase());
    EXPECT_EQ(ModelClocks(), clocks + 2);

    // At a breakpoint under the image's PC the step stops and does nothing.
    const uint32_t there = static_cast<uint32_t>(model.vtt_GetPC()) + 8;
    ASSERT_EQ(model.ToggleAddressBkpnt(there), 0);
    const uint32_t pc = model.Regs().pc;
    model.Regs().pc = there;
    EXPECT_EQ(model.Step(stop), 2);
    EXPECT_EQ(ModelClocks(), clocks + 2);
    // The image's PC is put back and the second toggle takes the breakpoint away, so the steps
    // that follow run normally.
    model.Regs().pc = pc;
    model.ToggleAddressBkpnt(there);

    for (int32_t n = 0; n < 5; ++n) {
        model.Step(stop);
    }
    // An index beyond either end gives the value at that end: 4 answers as 3, and -1 answers as 0.
    EXPECT_EQ(model.GetNthChan(4), model.GetNthChan(3));
    EXPECT_EQ(model.GetNthChan(-1), model.GetNthChan(0));
}

// The model's PC as the last Verify line before the mark gave it, or the previous one when none came.
uint32_t LastLoggedPc(const std::vector<std::string>& lines, uint32_t previous) {
    const std::string head = "Verify_Pc_P_Diob_A_Sr( 0x";
    for (const std::string& line : lines) {
        if (line.rfind(head, 0) == 0) {
            // Later lines replace earlier ones, so the last PC wins. The digits end at the comma,
            // where stoul stops.
            previous = static_cast<uint32_t>(std::stoul(line.substr(head.size()), nullptr, 16));
        }
    }
    return previous;
}

TEST_F(ETpuModel, ImageShowsTheInstructionJustCompleted) {
    ETpuModelTarget& model = Make();
    model.vtt_Reset();
    // A thread of three instructions for every entry of function 2, started by a host service request.
    constexpr uint32_t kCode = 0x1000;
    constexpr uint32_t kFunction = 2;
    const uint32_t words[] = {
        etpu_sim_test::Instruction(EFMT_B6, {177, 207, EIV_T4BBS_P_P, 111, EIV_ABDE_STANDARD}),
        etpu_sim_test::Instruction(EFMT_B6, {177, 196, EIV_T4BBS_P_P, 112, EIV_ABDE_STANDARD}),
        etpu_sim_test::kEndWord};
    // The image is written as bytes with the most significant first, so the words are taken apart
    // by shifts and do not depend on the host's byte order.
    uint8_t bytes[12];
    for (size_t n = 0; n < 3; ++n) {
        for (int32_t k = 0; k < 4; ++k) {
            bytes[4 * n + static_cast<size_t>(k)] = static_cast<uint8_t>(words[n] >> (8 * (3 - k)));
        }
    }
    uint8_t faults[12] = {};
    ASSERT_EQ(model.GetMemMap().vmm_WriteImage(bytes, 12, Top_ETpu_Target::PROGRAM_SPACE, kCode, faults), 0);
    Access(model, Top_ETpu_Target::CONTROL_SPACE, MEM_WRITE_32, model.Offsets().ecr, 1);
    for (uint32_t entry = 0; entry < 32; ++entry) {
        // The entry table starts at 2048 with 64 bytes for each function, that is 32 entries of
        // two bytes. Function 2 thus fills 2176 to 2239. Each entry holds the code address in
        // words, 0x1000 / 4 = 0x400, stored as 04 00, so whichever entry is chosen leads to the
        // same thread.
        const uint32_t at = 2048 + kFunction * 64 + entry * 2;
        uint8_t word[2] = {static_cast<uint8_t>((kCode / 4) >> 8), static_cast<uint8_t>(kCode / 4)};
        model.GetMemMap().vmm_WriteImage(word, 2, Top_ETpu_Target::PROGRAM_SPACE, at, faults);
    }
    // The word comes to 0x30020020, with the function number from bit 16 up. It has to be written
    // before the request at 0x408, which starts the thread and needs the code, the entries and
    // this configuration in place.
    Access(model, Top_ETpu_Target::CONTROL_SPACE, MEM_WRITE_32, 0x400, (3u << 28) | (kFunction << 16) | 0x20);
    Access(model, Top_ETpu_Target::CONTROL_SPACE, MEM_WRITE_32, 0x408, 7);

    int32_t stop = 0;
    // Reads the whole log, earlier tests included, to start from the last PC the model reported
    // before the first step.
    uint32_t modelPc = LastLoggedPc(LinesSince(0), 0);
    std::vector<uint32_t> seen;
    for (int32_t n = 0; n < 30; ++n) {
        const size_t mark = Mark();
        // The comparison comes before this step's lines are read, because the image is one refresh
        // behind. Updating modelPc first would compare the image with the instruction after the
        // one it shows.
        model.Step(stop);
        // The image takes the model's PC of the refresh before this step's.
        EXPECT_EQ(model.Regs().pc, modelPc) << "step " << n;
        modelPc = LastLoggedPc(LinesSince(mark), modelPc);
        seen.push_back(modelPc);
    }
    // Without this check the loop above would also pass if the PC stood still and the thread did
    // not run. All three instruction addresses must turn up within the 30 steps.
    for (uint32_t pc : {kCode, kCode + 4, kCode + 8}) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), pc), seen.end())
            << "the thread ran 0x" << std::hex << pc;
    }
}

TEST_F(ETpuModel, HostServiceRequestsLandAtTheSameMicrocycleAsOnTheSimulatorInATestBed) {
    std::ifstream in(etpu_sim_test::SimDataFile("ETpu1.VrexBuild"));
    std::stringstream text;
    text << in.rdbuf();
    std::string script = text.str();
    // The simulator's engine is renamed throughout the build script so that it can be told from
    // the model. The search resumes where it replaced, and ends because "Sim" in its quotes does
    // not contain the text looked for.
    for (size_t at = script.find("\"A\""); at != std::string::npos; at = script.find("\"A\"", at)) {
        script.replace(at, 3, "\"Sim\"");
    }
    script += "instantiate_target_ex1(ETPU_SIM, ETPU_ONE_ZEVEVI_MODEL, \"Zevevi\");\n"
              "instantiate_target(ETPU_TB, \"TestBed\");\n";
    ASSERT_EQ(Build(WriteScript("Bed.VrexBuild", script)), 0) << screen;
    ASSERT_TRUE(manager.HasTestBed());
    ETpu_Sim_Target& sim = Engine("Sim");
    auto& model = dynamic_cast<ETpuModelTarget&>(*manager.GetTarget(manager.FindTargetByName("Zevevi")));
    // Both targets are reset so that they start from the same time; the simulator's time is
    // compared below with an absolute value of two clock periods.
    sim.vtt_Reset();
    model.vtt_Reset();
    const uint32_t clocks = ModelClocks();
    ScriptHelperParser parser(TheSettings().GetScriptKind(ETpuModelTarget::TYPE), 0, "bed.VrexScript", 1, 0);
    EXPECT_EQ(parser.OpenFunction(CMD_WRITE_CHAN_HSRR, 0), 0);
    EXPECT_EQ(parser.AddIntArg(1), 0);
    EXPECT_EQ(parser.AddIntArg(7), 0);
    EXPECT_EQ(parser.EndFunction(), 0);
    CaptureScreen([&] {
        // One recorded command serves both targets. Carrying it out reads from the parser, so it
        // is rewound again before the second target takes its turn.
        parser.Rewind();
        sim.DoScriptCommand(parser, parser.GetCommandId());
        parser.Rewind();
        model.DoScriptCommand(parser, parser.GetCommandId());
    });
    // Both move one microcycle on without running it, so the request lands at the same microcycle.
    EXPECT_EQ(sim.GetTime(), Time96(0, 0, 2 * sim.GetClockPeriod(), 0));
    EXPECT_EQ(model.GetTime(), sim.GetTime());
    EXPECT_EQ(ModelClocks(), clocks);
}

TEST_F(ETpuModel, PhaseSynchronisationGivesUpOnAModelWithoutAPhaseEdge) {
    ETpuModelTarget& model = Make();
    ::setenv("VREX_ETPU_MODEL_STILL_PHASE", "1", 1);
    model.vtt_Reset();
    // The result is kept and checked only after the variable is removed and the model reset, since
    // the environment belongs to the whole process. The second call then shows that the same
    // target settles again.
    const bool settled = model.SynchronizePhase();
    ::unsetenv("VREX_ETPU_MODEL_STILL_PHASE");
    model.vtt_Reset();
    EXPECT_FALSE(settled);
    EXPECT_TRUE(model.SynchronizePhase());
}

TEST_F(ETpuModel, MemoryMapReachesTheModel) {
    ETpuModelTarget& model = Make();
    model.vtt_Reset();
    Screen& s = TheScreen();

    size_t mark = Mark();
    EXPECT_EQ(Access(model, Top_ETpu_Target::CONTROL_SPACE, MEM_READ_32, 512), model.InternalWord());
    uint8_t bytes[8] = {};
    // The fault bytes start out as 1, so finding zeros afterwards proves that the read cleared
    // them and did not just leave them alone.
    uint8_t faults[8] = {1, 1, 1, 1};
    EXPECT_EQ(model.GetMemMap().vmm_ReadImage(512, 4, Top_ETpu_Target::CONTROL_SPACE, bytes, faults), 0);
    EXPECT_EQ(Count(LinesSince(mark), "DllR32("), 0u) << "address 512 is the internal word";
    EXPECT_EQ(faults[0] | faults[3], 0);
    mark = Mark();
    Access(model, Top_ETpu_Target::CONTROL_SPACE, MEM_READ_32, 0x204);
    EXPECT_TRUE(Has(LinesSince(mark), "DllR32( 0x204, destvar );"));

    mark = Mark();
    // The first word, 0xE010001C, reaches the model as 0x1FF0FFFF, yet reading the image gives the
    // original bytes back. The second word passes unchanged in both directions.
    uint8_t code[8] = {0xE0, 0x10, 0x00, 0x1C, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(model.GetMemMap().vmm_WriteImage(code, 8, Top_ETpu_Target::PROGRAM_SPACE, 0x10, faults), 0);
    std::vector<std::string> lines = LinesSince(mark);
    EXPECT_TRUE(Has(lines, "DllCodeWr32( 0x10, 0x1FF0FFFF );"));
    EXPECT_TRUE(Has(lines, "DllCodeWr32( 0x14, 0x12345678 );"));
    EXPECT_EQ(model.DllCodeRd32(0x10), 0x1FF0FFFFu);
    // The host reads back what it wrote, so a load that checks its writes holds.
    uint8_t image[4] = {};
    model.GetMemMap().vmm_ReadImage(0x10, 4, Top_ETpu_Target::PROGRAM_SPACE, image, faults);
    EXPECT_EQ(std::vector<uint8_t>(image, image + 4), std::vector<uint8_t>(code, code + 4));

    mark = Mark();
    // Six bytes make one whole word and half of another. The first goes straight to 0x8020. For
    // the rest the word at 0x24 is read from the model, 05 06 replace its upper half, and the
    // result is written to 0x8024.
    uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(model.GetMemMap().vmm_WriteImage(data, 6, Top_ETpu_Target::DATA_SPACE, 0x20, faults), 0);
    lines = LinesSince(mark);
    const std::vector<std::string> expected = {
        "DllCOMMENT( \"vmm_WriteImage  ETPU_DATA_FC start\" );", "DllW32(0x8020,0x1020304);",
        "DllCOMMENT( \"vmm_WriteImage  ETPU_DATA_FC stop\" );",  "DllPramRd32( 0x24, data );",
        "DllCOMMENT( \"vmm_WriteImage  ETPU_DATA_FC start\" );",
    };
    ASSERT_GE(lines.size(), expected.size() + 2);
    for (size_t n = 0; n < expected.size(); ++n) {
        EXPECT_EQ(lines[n], expected[n]) << n;
    }
    // Just the start of the value is compared, because the lower half is whatever the model's
    // memory held before. The leading zero of 0x0506 is not printed.
    EXPECT_EQ(lines[5].rfind("DllW32(0x8024,0x506", 0), 0u) << lines[5];
    uint8_t back[6] = {};
    model.GetMemMap().vmm_ReadImage(0x20, 6, Top_ETpu_Target::DATA_SPACE, back, faults);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 6), std::vector<uint8_t>(data, data + 6));

    mark = Mark();
    uint8_t host[4] = {0, 0, 0, 5};
    model.GetMemMap().vmm_WriteImage(host, 4, Top_ETpu_Target::CONTROL_SPACE, 0x20, faults);
    lines = LinesSince(mark);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "DllCOMMENT( \"vmm_WriteImage  ETPU_CTRL_FC start\" );");
    EXPECT_EQ(lines[1], "DllW32(0x20,0x5);");
    EXPECT_EQ(lines[2], "DllCOMMENT( \"vmm_WriteImage  ETPU_CTRL_FC stop\" );");

    // The two accesses below are meant to raise internal errors, one for an 8-bit read of the
    // control space and one for a single read of the program space. The counter is put back
    // afterwards so that they do not count as failures of the run.
    const int32_t internal = s.m_internalErrors;
    std::string out = CaptureScreen([&] { Access(model, Top_ETpu_Target::CONTROL_SPACE, MEM_READ_8, 0); });
    EXPECT_NE(out.find("bad ETPU_CTRL_FC access ETpuModelMemory::vmm_MemAccess()"), std::string::npos) << out;
    out = CaptureScreen([&] { Access(model, Top_ETpu_Target::PROGRAM_SPACE, MEM_READ_32, 0); });
    EXPECT_NE(out.find("Unsupported access, ETpuModelMemory::vmm_MemAccess()"), std::string::npos) << out;
    EXPECT_EQ(s.m_internalErrors, internal + 2);
    s.m_internalErrors = internal;
    // Address 516 lies one word past the internal word at 512, and the call answers 1 for it.
    EXPECT_EQ(model.vtt_ReadInternalImage(516, 4, Top_ETpu_Target::CONTROL_SPACE, bytes, faults), 1);
}

TEST_F(ETpuModel, ScriptCommandsDrivePinsAndCommentTheirWrites) {
    ETpuModelTarget& model = Make();
    model.vtt_Reset();
    Run(model, {{CMD_WRITE_CHAN_INPUT_PIN, {3, 1}}, {CMD_WRITE_CHAN_INPUT_PIN, {31, 1}}});
    uint32_t pins[4] = {};
    model.vtt_ReadPinStates(pins);
    EXPECT_EQ(pins[3], (1u << 3) | (1u << 31));
    size_t mark = Mark();
    Run(model, {{CMD_WRITE_CHAN_INPUT_PIN, {3, 2}}});
    model.vtt_ReadPinStates(pins);
    EXPECT_EQ(pins[3], 1u << 31) << "only 1 drives a pin high";
    EXPECT_TRUE(Has(LinesSince(mark), "DllSET( DLL_ETPUCHI3_1, 0x0 );"));
    mark = Mark();
    Run(model, {{CMD_WRITE_TCRCLK_PIN, {0}}});
    EXPECT_TRUE(Has(LinesSince(mark), "DllSET( DLL_ETPUA_TCRCLK, 0x0 );"));

    mark = Mark();
    Run(model, {{CMD_WRITE_CHAN_HSRR, {1, 7}}});
    std::vector<std::string> lines = LinesSince(mark);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "DllCOMMENT( \"ETPU_SET_CHAN_HSRR START\" );");
    EXPECT_EQ(lines.back(), "DllCOMMENT( \"ETPU_SET_CHAN_HSRR STOP\" );");
    EXPECT_EQ(Count(lines, "DllW32("), 1u) << "the request register write";

    mark = Mark();
    // Channel 4 becomes the mask 1 << 4 = 0x10, written by itself so that no other channel's
    // interrupt is cleared.
    Run(model, {{CMD_CLEAR_CHAN_INTR, {4}}});
    EXPECT_TRUE(Has(LinesSince(mark), "DllW32(0x200,0x10);")) << "write one to clear CISR";

    // The time-base enable is set beforehand so that bit 0 is known to be 1. Clearing the
    // exception writes the same register, and the mask 0x80000001 checks that it adds bit 31
    // without dropping that bit.
    Run(model, {{CMD_WRITE_GLOBAL_TIME_BASE_ENABLE, {1}}});
    mark = Mark();
    Run(model, {{CMD_CLEAR_GLOBAL_EXCEPTION, {}}});
    lines = LinesSince(mark);
    // Must hold before the search below, whose result is dereferenced without a check for the end.
    ASSERT_EQ(Count(lines, "DllW32(0x0,0x"), 1u);
    const std::string write = *std::find_if(
        lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("DllW32(0x0,0x", 0) == 0; });
    const uint32_t mcr = static_cast<uint32_t>(std::stoul(write.substr(13), nullptr, 16));
    EXPECT_EQ(mcr & 0x80000001u, 0x80000001u) << write << ": bit 31 set, the time-base enable kept";

    // The command expects channel 2's output to be high while it is low, so one script failure is
    // the right outcome. The old count is restored so that it does not mark the run as failed.
    const int32_t failures = TheScreen().m_scriptFailures;
    const std::string out = Run(model, {{CMD_VERIFY_CHAN_OUTPUT_PIN, {2, 1}}});
    EXPECT_EQ(TheScreen().m_scriptFailures, failures + 1) << out;
    TheScreen().m_scriptFailures = failures;
}

} // namespace
