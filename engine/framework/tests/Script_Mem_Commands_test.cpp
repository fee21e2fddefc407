// The memory, register and symbolic value script commands carried out by the target base: on a SIM12
// target's memory, on the registers of a target of the tests' own, and on variables of a CPU32 target
// whose symbols are built by hand.

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Sim12_Target.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/trace/BkpntMgr.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"

#include "Eval_Target.h"
#include "Framework_Fakes.h"
#include "Test_Target.h"
#include "engine/scripting/Script_Command_Table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using fakes::CaptureScreen;

constexpr int32_t DATA = 5; // supervisor data space of the SIM12
constexpr int32_t CODE = 6; // its supervisor program space, where breakpoints go
// Commands take a space as a mask with one bit set, while the map's image functions take the space
// number: space 5 becomes 0x20 and space 6 becomes 0x40.
constexpr uint32_t DATA_MASK = 1u << DATA;
constexpr uint32_t CODE_MASK = 1u << CODE;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every instruction of the parser in order, as a script's ticks hand them over.
void RunAll(TopScriptHelper& parser, Top_Target& target) {
    // Rewinding first lets the same parser be run again from its first instruction. The loop's own
    // pointer and the parser's position must then move in step, because the command id comes from
    // the parser and not from the pointer; without the Advance each pass would hand over the first
    // id again.
    parser.Rewind();
    for (const Script_Instruction* at = parser.GetCurrentInstruction(); at; at = at->Next()) {
        target.DoScriptCommand(parser, parser.GetCommandId());
        parser.Advance();
    }
}

// An argument as the script readers hand it over: a raw number (enumerations and integers, not clipped),
// a text or a floating value.
using Arg = std::variant<uint32_t, std::string, long double>;

// Instructions made as a reader makes them, run one after the other on a target.
class Commands {
public:
    explicit Commands(int32_t scriptKind) : parser(scriptKind, 0, "test", 1, 0) {}

    // Arguments are added in the order of the vector, which has to be the order of the command's
    // parameters. The literal picks the alternative: 1u becomes a raw number and 2.5L a floating
    // value. The instruction is complete only after EndFunction. Returning the object lets several
    // commands be chained into one script.
    Commands& Add(int32_t commandId, const std::vector<Arg>& args) {
        EXPECT_EQ(parser.OpenFunction(commandId, 0), 0);
        for (const Arg& arg : args) {
            if (const uint32_t* n = std::get_if<uint32_t>(&arg)) {
                EXPECT_EQ(parser.AddEnumArg(*n), 0);
            } else if (const std::string* s = std::get_if<std::string>(&arg)) {
                EXPECT_EQ(parser.AddStringArg(s->c_str()), 0);
            } else {
                EXPECT_EQ(parser.AddFloatArg(std::get<long double>(arg)), 0);
            }
        }
        EXPECT_EQ(parser.EndFunction(), 0);
        return *this;
    }
    // What the message sink showed while they ran.
    std::string Run(Top_Target& target) {
        return CaptureScreen([&] { RunAll(parser, target); });
    }

    // Public so that a test can also read the parser's own warning count, which is separate from
    // the counters of the screen.
    ScriptHelperParser parser;
};

// The sink's counters and current code start from nothing in every test.
void ClearSink() {
    // The screen is one object shared by all tests of the process, so whatever a test leaves in it
    // would be seen by the next. The fixtures therefore clear it both before and after each test,
    // and loops clear it between cases.
    Screen& screen = TheScreen();
    screen.m_currentCode = 0;
    screen.m_scriptFailures = 0;
    screen.m_warnings = 0;
    screen.m_errors = 0;
}

// Keeps a setting for the test's length.
class Setting_Scope {
public:
    // The old value is read in the initializer list, before the body overwrites it. The destructor
    // puts it back however the scope is left, including the early return of a failed ASSERT.
    Setting_Scope(uint32_t id, int32_t value) : m_id(id), m_saved(TheSettings().is(id)) {
        TheSettings().SetIs(id, value);
    }
    ~Setting_Scope() { TheSettings().SetIs(m_id, m_saved); }

private:
    uint32_t m_id;
    int32_t m_saved;
};

std::string Slurp(const std::string& path) {
    // A file that can't be opened gives an empty text, so a log that was never written shows up as
    // a missing line in the tests that search it.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- Memory commands on a SIM12 -----------------------------------------------------------------------

class ScriptSimMemory : public testing::Test {
protected:
    void SetUp() override {
        // Data and code get separate blocks, each reachable through its own space only: 0x0 to
        // 0xFFF for data and 0x1000 to 0x1FFF for code. The byte order is asserted because the
        // tests spell out memory byte by byte, most significant byte first, so 0x1234 is written
        // as 0x12, 0x34.
        ClearSink();
        ASSERT_EQ(manager.add_target(Sim12_Target::TYPE_CODE, 0, "Hex"), 0);
        map = dynamic_cast<Mem_Map_Sim*>(&target().GetMemMap());
        ASSERT_NE(map, nullptr);
        ASSERT_EQ(map->AddMemBlockWithStorage(0x0, 0xFFF, "Data", DATA_MASK), 0);
        ASSERT_EQ(map->AddMemBlockWithStorage(0x1000, 0x1FFF, "Code", CODE_MASK), 0);
        ASSERT_EQ(target().GetByteOrder(), 0) << "the SIM12 keeps its memory big-endian";
    }
    void TearDown() override { ClearSink(); }
    Top_Target& target() { return *manager.GetTarget(0); }
    // Each call gives a new script with an empty parser. Used as a temporary, it lives until the
    // end of the full expression, so the reference that Add returns is still valid when Run is
    // called at the end of the chain.
    Commands Script() { return Commands(TheSettings().GetScriptKind(Sim12_Target::TYPE_CODE)); }
    // Writes straight through the map, without a script command, so the starting bytes don't
    // depend on the code under test. The bytes come by value because the map takes a pointer to
    // non-const data. The faults buffer needs one entry for each byte.
    void Put(uint32_t address, std::vector<uint8_t> bytes, int32_t space = DATA) {
        std::vector<uint8_t> faults(bytes.size());
        ASSERT_EQ(map->vmm_WriteImage(bytes.data(), static_cast<uint32_t>(bytes.size()), space, address,
                                      faults.data()),
                  0);
    }
    std::vector<uint8_t> Get(uint32_t address, uint32_t count, int32_t space = DATA) {
        std::vector<uint8_t> bytes(count), faults(count);
        // EXPECT is used here since ASSERT can only stand in a function that returns void.
        EXPECT_EQ(map->vmm_ReadImage(address, count, space, bytes.data(), faults.data()), 0);
        return bytes;
    }

    Top_Obj_Mgr manager;
    // Points into the target that the manager holds; the fixture does not own it.
    Mem_Map_Sim* map = nullptr;
};

TEST_F(ScriptSimMemory, ModifyMemAppliesEachOperationInTheCommandsWidth) {
    // The operation codes, as the rows show them: 1 sets, 2 ands, 3 ors, 4 exclusive-ors, 5 shifts
    // right, 6 shifts left, 7 adds, 8 subtracts, 9 multiplies, 10 divides and 11 takes the
    // remainder. Results are cut to the command's width: 0x56 * 3 is 0x102 and leaves 0x02, and
    // 0x1234 shifted left by 4 is 0x12340 and leaves 0x2340.
    const struct {
        int32_t command;
        uint32_t operation;
        uint32_t operand;
        std::vector<uint8_t> before;
        std::vector<uint8_t> after;
    } cases[] = {
        {CMD_MODIFY_MEM_U8, 1, 0x5A, {0x12}, {0x5A}},
        {CMD_MODIFY_MEM_U8, 2, 0x0F, {0xA5}, {0x05}},
        {CMD_MODIFY_MEM_U8, 3, 0x0F, {0xA0}, {0xAF}},
        {CMD_MODIFY_MEM_U8, 4, 0xFF, {0xA5}, {0x5A}},
        {CMD_MODIFY_MEM_U8, 5, 33, {0x80}, {0x40}},   // shift by the value modulo 32
        {CMD_MODIFY_MEM_U8, 6, 1, {0x81}, {0x02}},    // the bit shifted out of 8 bits is gone
        {CMD_MODIFY_MEM_U8, 7, 0x02, {0xFF}, {0x01}}, // wraps in 8 bits
        {CMD_MODIFY_MEM_U8, 8, 0x02, {0x01}, {0xFF}},
        {CMD_MODIFY_MEM_U8, 9, 0x03, {0x56}, {0x02}},
        {CMD_MODIFY_MEM_U8, 10, 0x07, {0x64}, {0x0E}},
        {CMD_MODIFY_MEM_U8, 11, 0x07, {0x64}, {0x02}},
        {CMD_MODIFY_MEM_U8, 12, 0x07, {0x64}, {0x64}}, // an unknown code leaves the value
        {CMD_MODIFY_MEM_U16, 7, 0x0001, {0x12, 0xFF}, {0x13, 0x00}},
        {CMD_MODIFY_MEM_U16, 10, 0, {0x12, 0x34}, {0x12, 0x34}}, // divide by 0 is skipped
        {CMD_MODIFY_MEM_U16, 11, 0, {0x12, 0x34}, {0x12, 0x34}}, // so is the remainder
        {CMD_MODIFY_MEM_U16, 6, 4, {0x12, 0x34}, {0x23, 0x40}},
        {CMD_MODIFY_MEM_U32, 7, 0x01, {0x00, 0x00, 0xFF, 0xFF}, {0x00, 0x01, 0x00, 0x00}},
        {CMD_MODIFY_MEM_U32, 1, 0xDEADBEEF, {0, 0, 0, 0}, {0xDE, 0xAD, 0xBE, 0xEF}},
        {CMD_MODIFY_MEM_U32, 5, 4, {0xF0, 0x00, 0x00, 0x00}, {0x0F, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        // Every row sets its own starting bytes, because all rows work on the same address and
        // would otherwise begin with the result of the row before.
        Put(0x200, c.before);
        Script().Add(c.command, {DATA_MASK, 0x200u, c.operation, c.operand}).Run(target());
        EXPECT_EQ(Get(0x200, static_cast<uint32_t>(c.after.size())), c.after)
            << "command " << c.command << " operation " << c.operation;
    }
    // Counted over the whole loop, so neither the unknown operation code nor the two zero divisors
    // may raise a warning.
    EXPECT_EQ(TheScreen().m_warnings, 0);
}

TEST_F(ScriptSimMemory, ModifyMemU24WorksOnTheLow24BitsOfTheWordBelow) {
    // All four addresses lie in the word at 0x100, and the command goes down to the start of that
    // word: 0x103 works on 0x100 too. In big-endian order the low 24 bits are the bytes at 0x101
    // to 0x103, which is why 0xAB at 0x100 has to survive.
    for (uint32_t address : {0x100u, 0x101u, 0x102u, 0x103u}) {
        Put(0x100, {0xAB, 0x12, 0x34, 0x56});
        // Reset in each pass, since the check below expects exactly one warning or none for the
        // single command just run.
        TheScreen().m_warnings = 0;
        const std::string shown =
            Script().Add(CMD_MODIFY_MEM_U24, {DATA_MASK, address, 7u, 0xEDCBAAu}).Run(target());
        // 0x123456 + 0xEDCBAA wraps to 0 in 24 bits; the top byte stays.
        EXPECT_EQ(Get(0x100, 4), (std::vector<uint8_t>{0xAB, 0x00, 0x00, 0x00})) << std::hex << address;
        const bool warned =
            Has(shown, "A script command that writes a 24-bit number\nused an address that is not "
                       "on a 24-bit boundary\nEXPECTED addresses would be 1, 5, 9, D, etc ...");
        // Only 0x101 is the place where the 24-bit value really starts. The other three addresses
        // still do the write and only add the warning.
        EXPECT_EQ(warned, address != 0x101) << std::hex << address;
        EXPECT_EQ(TheScreen().m_warnings, address != 0x101 ? 1 : 0);
    }
    EXPECT_EQ(Get(0x104, 1), std::vector<uint8_t>{0}) << "nothing past the word";
}

TEST_F(ScriptSimMemory, ThirtyTwoBitCommandsKeepAMisalignedAddressAndWarnOnlyWhenAsked) {
    const std::string writeText =
        "A script command that writes a 32-bit number\nused an address that is not on a "
        "32-bit boundary\nEXPECTED addresses would be 0, 4, 8, C, etc ...\n\r\nNote that "
        "this message can be disabled";
    const std::string verifyText =
        "A script command that verifies a 32-bit number\nused an address that is not";
    for (int32_t alert : {0, 1}) {
        Setting_Scope scope(ALERT_ON_BAD_U32_SCRIPT, alert);
        Put(0x300, {0, 0, 0, 0, 0, 0, 0, 0});
        TheScreen().m_warnings = 0;
        // The order matters. The first write puts 11 22 33 44 at 0x302 to 0x305, and the verify
        // reads it back before the aligned write at 0x304 replaces 33 44 with 55 66 and adds 77
        // 88. The bytes 11 22 that remain at 0x302 prove that the address was not rounded down to
        // 0x300.
        const std::string shown = Script()
                                      .Add(CMD_MODIFY_MEM_U32, {DATA_MASK, 0x302u, 1u, 0x11223344u})
                                      .Add(CMD_VERIFY_MEM_U32, {DATA_MASK, 0x302u, 0xFFFFFFFFu, 0x11223344u})
                                      .Add(CMD_MODIFY_MEM_U32, {DATA_MASK, 0x304u, 1u, 0x55667788u})
                                      .Run(target());
        EXPECT_EQ(Get(0x300, 8), (std::vector<uint8_t>{0, 0, 0x11, 0x22, 0x55, 0x66, 0x77, 0x88}));
        EXPECT_EQ(TheScreen().m_scriptFailures, 0) << "the word at 0x302 was read back as written";
        EXPECT_EQ(Has(shown, writeText), alert == 1);
        EXPECT_EQ(Has(shown, verifyText), alert == 1);
        // One warning comes from the misaligned write and one from the misaligned verify.
        EXPECT_EQ(TheScreen().m_warnings, alert == 1 ? 2 : 0) << "the aligned write is not warned";
    }
}

TEST_F(ScriptSimMemory, VerifyMemComparesTheMaskedValue) {
    Put(0x400, {0xA5, 0x12, 0x34, 0x00, 0x12, 0x34, 0x56, 0x78});
    // The mask is applied to the value found and not to the expected one. With mask 0x0F the byte
    // 0xA5 becomes 0x05, so 0x05 passes and 0xA5 fails. The 16-bit read at the odd address 0x401
    // is taken as it stands and gives 0x1234. The 24-bit read at 0x405 gives the low part of the
    // word 0x12345678, which is 0x345678.
    const struct {
        int32_t command;
        uint32_t address;
        uint32_t mask;
        uint32_t expected;
        bool passes;
        const char* title;
    } cases[] = {
        {CMD_VERIFY_MEM_U8, 0x400, 0x0F, 0x05, true, ""},
        {CMD_VERIFY_MEM_U8, 0x400, 0x0F, 0xA5, false,
         "   EXPECTED: 0xA5\n   FOUND:    0x05\n   ADDR:     0x400"},
        {CMD_VERIFY_MEM_U16, 0x401, 0xFF00, 0x1200, true, ""},
        {CMD_VERIFY_MEM_U16, 0x401, 0xFFFF, 0x1235, false,
         "   EXPECTED: 0x1235\n   FOUND:    0x1234\n   ADDR:     0x401"},
        {CMD_VERIFY_MEM_U24, 0x405, 0xFFFFFF, 0x345678, true, ""},
        {CMD_VERIFY_MEM_U24, 0x405, 0xFFFF, 0x5679, false,
         "   EXPECTED: 0x00005679\n   FOUND:    0x00005678"},
        {CMD_VERIFY_MEM_U32, 0x404, 0xFFFFFFFF, 0x12345678, true, ""},
        {CMD_VERIFY_MEM_U32, 0x404, 0xF0000000, 0x20000000, false,
         "   EXPECTED: 0x20000000\n   FOUND:    0x10000000"},
    };
    // Indexed by the distance from CMD_VERIFY_MEM_U8, so the ids of the four verify commands have
    // to be consecutive, in the order 8, 16, 24 and 32 bits.
    const uint32_t codes[] = {0x833fa9c0, 0x833fa9c1, 0x833fa9c2, 0x833fa9c3};
    for (const auto& c : cases) {
        // Without this the code stored by a failing row would still be there when the next row
        // expects 0.
        ClearSink();
        const std::string shown =
            Script().Add(c.command, {DATA_MASK, c.address, c.mask, c.expected}).Run(target());
        EXPECT_EQ(TheScreen().m_scriptFailures, c.passes ? 0 : 1) << c.command << " " << c.expected;
        EXPECT_EQ(TheScreen().m_currentCode, c.passes ? 0u : codes[c.command - CMD_VERIFY_MEM_U8]);
        if (!c.passes) {
            EXPECT_TRUE(Has(shown, c.title)) << shown;
            EXPECT_TRUE(Has(shown, "Hex")) << "the location names the target";
        }
    }
}

TEST_F(ScriptSimMemory, AnEmptyOrDoubleAddressSpaceStopsTheCommand) {
    Put(0x10, {0x77});
    // A command needs exactly one bit in the mask to know its space. Here it gets none, and then
    // two, 0x20 | 0x40 = 0x60.
    for (uint32_t mask : {0u, DATA_MASK | CODE_MASK}) {
        ClearSink();
        // Both commands would leave a trace if they went on: the modify would turn 0x77 into 0x11,
        // and the verify would count a failure because 0x77 is not 0x12.
        const std::string shown = Script()
                                      .Add(CMD_MODIFY_MEM_U8, {mask, 0x10u, 1u, 0x11u})
                                      .Add(CMD_VERIFY_MEM_U8, {mask, 0x10u, 0xFFu, 0x12u})
                                      .Run(target());
        EXPECT_EQ(Get(0x10, 1), std::vector<uint8_t>{0x77});
        EXPECT_TRUE(Has(shown, "bad address space encountered")) << shown;
        EXPECT_EQ(TheScreen().m_scriptFailures, 0) << "nothing was compared";
    }
}

TEST_F(ScriptSimMemory, ZeroMaskOfTheWideVerifiesIsAFailedCheck) {
    Put(0x500, {0x12, 0x34, 0x56, 0x78});
    // The 24-bit command gets 0x501 because that is where its value starts in the word at 0x500.
    for (int32_t command : {CMD_VERIFY_MEM_U24, CMD_VERIFY_MEM_U32}) {
        ClearSink();
        const std::string shown =
            Script()
                .Add(command, {DATA_MASK, command == CMD_VERIFY_MEM_U24 ? 0x501u : 0x500u, 0u, 0u})
                .Run(target());
        EXPECT_TRUE(Has(shown, "MASK CANNOT BE ZERO")) << shown;
        EXPECT_EQ(TheScreen().m_scriptFailures, 1) << "the comparison itself passes, 0 & 0 being 0";
        EXPECT_EQ(TheScreen().m_currentCode, command == CMD_VERIFY_MEM_U24 ? 0x833fa9c2u : 0x833fa9c3u);
    }
    ClearSink();
    Script()
        .Add(CMD_VERIFY_MEM_U8, {DATA_MASK, 0x500u, 0u, 0u})
        .Add(CMD_VERIFY_MEM_U16, {DATA_MASK, 0x500u, 0u, 0u})
        .Run(target());
    EXPECT_EQ(TheScreen().m_scriptFailures, 0) << "the narrow verifies accept a zero mask";
}

TEST_F(ScriptSimMemory, AReadOrWriteOutsideTheMemoryIsReportedAndShowsNoValue) {
    const uint32_t nowhere = 0x2000; // no block of the data space there
    // The setting is tried both ways to show that the message about a failed read does not depend
    // on it. A modify has to read the old value before it can compute the new one, so a failed
    // read ends the command before any write.
    for (int32_t alert : {0, 1}) {
        Setting_Scope scope(ALERT_ON_BAD_WR_SCRIPT, alert);
        ClearSink();
        std::string shown = Script().Add(CMD_MODIFY_MEM_U8, {DATA_MASK, nowhere, 1u, 0x11u}).Run(target());
        EXPECT_TRUE(Has(shown, "The script command's read failed.")) << shown;
        EXPECT_TRUE(Has(shown, "Hex"));
        EXPECT_FALSE(Has(shown, "write failed")) << "nothing was written";

        ClearSink();
        shown = Script().Add(CMD_VERIFY_MEM_U16, {DATA_MASK, nowhere, 0xFFFFu, 0x1234u}).Run(target());
        // The expected value and the address stand directly after each other in this text, which
        // already rules out a line with a found value between them.
        EXPECT_TRUE(Has(shown, "The script command's read failed.\n   EXPECTED: 0x1234\n   ADDR:     0x2000"))
            << shown;
        EXPECT_FALSE(Has(shown, "FOUND")) << "no value was read";
        // A verify that could not read still stores the code of its width, the same one as for a
        // value that differs.
        EXPECT_EQ(TheScreen().m_currentCode, 0x833fa9c1u);
        EXPECT_EQ(TheScreen().m_warnings, 2)
            << "the map warns of the gap, the command of its read: " << shown;
    }
}

// A memory whose reads work everywhere but whose writes are refused at one address.
class Refusing_Map : public Mem_Map_Sim {
public:
    using Mem_Map_Sim::Mem_Map_Sim;
    int32_t vmm_WriteImage(uint8_t* bytes, uint32_t length, int32_t space, uint32_t address,
                           uint8_t* faults) override {
        // Only a write that starts exactly at the refused address is turned down; one that starts
        // lower and runs across it goes through.
        if (address == refused) {
            // Each byte has its own fault entry. Setting the first and clearing the rest also
            // makes sure that no old content of the caller's buffer counts as a fault.
            for (uint32_t n = 0; n < length; ++n) {
                faults[n] = n == 0 ? 1 : 0;
            }
            return 0; // the fault byte alone tells
        }
        return Mem_Map_Sim::vmm_WriteImage(bytes, length, space, address, faults);
    }
    uint32_t refused = 0x40;
};

class Refusing_Target : public Top_Target {
public:
    // The base class takes ownership of the map made here, so the test reaches it again only
    // through GetMemMap.
    Refusing_Target(Top_Obj_Mgr& manager, int32_t slot)
        : Top_Target(manager, slot, Sim12_Target::TYPE_CODE, 0,
                     std::make_unique<Refusing_Map>(manager, slot, 0x1000, 58), nullptr, nullptr) {}
    int32_t Step(int32_t&) override { return 0; }
    int32_t vtt_GetAddressSpaceName(int32_t, const char*& name, bool& usable) override {
        name = "Data";
        usable = true;
        return 0;
    }
};

TEST(ScriptMemWrite, ARefusedWriteStoresTheWidthsCodeAndWarnsWhenAsked) {
    ClearSink();
    Top_Obj_Mgr manager;
    // The creator has to be replaced before add_target, which makes the target at once. The
    // static_cast to Refusing_Map below relies on this creator having run.
    manager.GetTargetFactory().SetCreator(TARGET_CLASS_SIM12, [](Top_Obj_Mgr& m, const Target_Request& r) {
        return std::make_unique<Refusing_Target>(m, r.slot);
    });
    ASSERT_EQ(manager.add_target(Sim12_Target::TYPE_CODE, 0, "Hex"), 0);
    Top_Target& target = *manager.GetTarget(0);
    auto& map = static_cast<Refusing_Map&>(target.GetMemMap());
    ASSERT_EQ(map.AddMemBlockWithStorage(0x0, 0xFFF, "Data", DATA_MASK), 0);
    const std::string warning =
        "The script command's write failed.\n\r\nNote that this message can be disabled in "
        "the \"Messages\" dialog box.\r\nSelect the \"Messages\" sub-menu from the "
        "\"Options\" menu.";
    // The 24-bit row uses 0x41 and is still refused at 0x40, because that command writes back the
    // whole word that starts there. It also shares its code with the 32-bit row.
    const struct {
        int32_t command;
        uint32_t address;
        uint32_t code;
    } cases[] = {{CMD_MODIFY_MEM_U8, 0x40, 0x451df8aa},
                 {CMD_MODIFY_MEM_U16, 0x40, 0xb2d3eb1b},
                 {CMD_MODIFY_MEM_U24, 0x41, 0x611131e7},
                 {CMD_MODIFY_MEM_U32, 0x40, 0x611131e7}};
    // The setting governs the message only: the code is expected in both passes, the warning just
    // when the setting is 1.
    for (int32_t alert : {0, 1}) {
        Setting_Scope scope(ALERT_ON_BAD_WR_SCRIPT, alert);
        for (const auto& c : cases) {
            ClearSink();
            Commands script(TheSettings().GetScriptKind(Sim12_Target::TYPE_CODE));
            const std::string shown = script.Add(c.command, {DATA_MASK, c.address, 1u, 3u}).Run(target);
            EXPECT_EQ(TheScreen().m_currentCode, c.code) << c.command;
            EXPECT_EQ(Has(shown, warning), alert == 1) << c.command << shown;
        }
    }
    ClearSink();
    Commands script(TheSettings().GetScriptKind(Sim12_Target::TYPE_CODE));
    // The same map accepts a write at 0x44, so the codes above come from the refusal and not from
    // the kind of target.
    script.Add(CMD_MODIFY_MEM_U8, {DATA_MASK, 0x44u, 1u, 3u}).Run(target);
    EXPECT_EQ(TheScreen().m_currentCode, 0u) << "a write that worked stores no code";
    ClearSink();
}

// While the target runs its breakpoint opcodes are in code memory; the commands see and change the code.
TEST_F(ScriptSimMemory, OnARunningTargetTheCommandsReachTheCodeUnderTheBreakpoints) {
    // This object is local while the manager belongs to the fixture and outlives it. The link
    // therefore has to be set back to null before the test ends, or the manager would keep a
    // pointer to a destroyed object.
    BkpntMgr bkpnts(manager);
    manager.SetBkpntLink(&bkpnts);
    Put(0x1010, {0x12, 0x34, 0x56, 0x78}, CODE);
    ASSERT_EQ(bkpnts.ToggleAddressBkpnt(0, 0x1010), 0);
    // Starting the run is what puts the opcode into memory. The direct read that follows goes past
    // the commands and sees the raw bytes 0x37, 0xA6 in place of 0x12, 0x34.
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    ASSERT_EQ(Get(0x1010, 2, CODE), (std::vector<uint8_t>{0x37, 0xA6}))
        << "the breakpoint opcode is in place";

    // The first verify finds 0x1234 and not the opcode. The modify then adds 0x1111 and gives
    // 0x2345. The last verify reads four bytes, so it covers the changed half, 0x2345, and the
    // untouched half, 0x5678, in one value.
    Script()
        .Add(CMD_VERIFY_MEM_U16, {CODE_MASK, 0x1010u, 0xFFFFu, 0x1234u})
        .Add(CMD_MODIFY_MEM_U16, {CODE_MASK, 0x1010u, 7u, 0x1111u})
        .Add(CMD_VERIFY_MEM_U32, {CODE_MASK, 0x1010u, 0xFFFFFFFFu, 0x23455678u})
        .Run(target());
    EXPECT_EQ(TheScreen().m_scriptFailures, 0) << "both verifies saw the code";
    EXPECT_EQ(Get(0x1010, 2, CODE), (std::vector<uint8_t>{0x37, 0xA6})) << "and the breakpoint is back";

    manager.StopAll(STOP_USER);
    // The stop takes the opcode out and puts back the bytes kept for that address. Those must be
    // the new 0x23, 0x45; putting back the 0x12, 0x34 from the start of the run would undo the
    // script's write.
    EXPECT_EQ(Get(0x1010, 4, CODE), (std::vector<uint8_t>{0x23, 0x45, 0x56, 0x78}))
        << "the stop keeps the word the script wrote";
    manager.SetBkpntLink(nullptr);
}

TEST_F(ScriptSimMemory, OnAStoppedTargetTheBreakpointsAreLeftAlone) {
    BkpntMgr bkpnts(manager);
    manager.SetBkpntLink(&bkpnts);
    Put(0x1020, {0xAA, 0xBB}, CODE);
    ASSERT_EQ(bkpnts.ToggleAddressBkpnt(0, 0x1020), 0);
    // The breakpoint was set while memory held 0xAA, 0xBB, and the word is changed afterwards with
    // the target stopped.
    Script().Add(CMD_MODIFY_MEM_U16, {CODE_MASK, 0x1020u, 1u, 0x1234u}).Run(target());
    EXPECT_EQ(Get(0x1020, 2, CODE), (std::vector<uint8_t>{0x12, 0x34})) << "no opcode was put in";
    // A full start and stop puts the opcode in and takes it out again. The result has to be 0x12,
    // 0x34, so the bytes to put back must be those present at the start and not the 0xAA, 0xBB
    // from when the breakpoint was set.
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    manager.StopAll(STOP_USER);
    EXPECT_EQ(Get(0x1020, 2, CODE), (std::vector<uint8_t>{0x12, 0x34}));
    manager.SetBkpntLink(nullptr);
}

// ---- ScriptRegisters and the free-running refusal on a target of the tests' own
// ---------------------------------

class Register_Target : public Top_Target {
public:
    Register_Target(Top_Obj_Mgr& manager, int32_t slot)
        : Top_Target(manager, slot, Sim12_Target::TYPE_CODE, 0,
                     std::make_unique<Mem_Map_Sim>(manager, slot, 0x1000, 58), nullptr, nullptr) {}
    int32_t Step(int32_t&) override { return 0; }
    int32_t vtt_GetAddressSpaceName(int32_t, const char*& name, bool& usable) override {
        name = "Data";
        usable = true;
        return 0;
    }
    bool vtt_IsFreeRunning(bool) override { return freeRunning; }
    // ScriptRegisters hold 32 bits; a read answers every width the record carries.
    int32_t vtt_SettingxAccess(Setting_Access_Data& data) override {
        // The copy is taken before anything is answered, so it holds the record just as the
        // command filled it in. Refused accesses are recorded as well.
        accesses.push_back(data);
        auto it = registers.find(data.id);
        // An id that is not in the map is refused in the same way as any access while refuse is
        // set.
        if (it == registers.end() || refuse) {
            return 1;
        }
        // Direction 1 is a write and takes the full 32 bits, whatever the width of the command.
        // Any other direction is answered as a read.
        if (data.direction == 1) {
            it->second = data.value32;
            return 0;
        }
        // The fields carry the low bits of the same value: 0x12345679 gives 0x79 in value8, 0x5679
        // in value16 and 0x345679 in value24.
        const uint32_t v = it->second;
        data.SetBit1(v);
        data.SetBits4(v);
        data.SetBits5(v);
        data.value8 = static_cast<uint8_t>(v);
        data.value16 = static_cast<uint16_t>(v);
        data.value24 = v & 0xFFFFFF;
        data.value32 = v;
        return 0;
    }

    // Set by a test to make the target report that it runs freely.
    bool freeRunning = false;
    bool refuse = false;
    // Keyed by register id. Only ids entered here exist, so a test must add a register before a
    // command can reach it.
    std::map<int32_t, uint32_t> registers;
    std::vector<Setting_Access_Data> accesses;
};

class ScriptRegisters : public testing::Test {
protected:
    void SetUp() override {
        ClearSink();
        // Has to come before add_target, which already uses the creator. The reference cast below
        // would throw if another kind of target had been made.
        manager.GetTargetFactory().SetCreator(TARGET_CLASS_SIM12,
                                              [](Top_Obj_Mgr& m, const Target_Request& r) {
                                                  return std::make_unique<Register_Target>(m, r.slot);
                                              });
        ASSERT_EQ(manager.add_target(Sim12_Target::TYPE_CODE, 0, "Regs"), 0);
        t = &dynamic_cast<Register_Target&>(*manager.GetTarget(0));
        ASSERT_EQ(
            static_cast<Mem_Map_Sim&>(t->GetMemMap()).AddMemBlockWithStorage(0, 0xFFF, "Data", DATA_MASK), 0);
        // Register 7 is the only one there is; any other id is refused.
        t->registers = {{7, 0}};
    }
    void TearDown() override { ClearSink(); }
    Commands Script() { return Commands(TheSettings().GetScriptKind(Sim12_Target::TYPE_CODE)); }

    Top_Obj_Mgr manager;
    Register_Target* t = nullptr;
};

TEST_F(ScriptRegisters, WriteRegFillsEveryWidthOfTheRecord) {
    // The write command takes the value first and the register id second, the reverse of the
    // verify commands.
    Script().Add(CMD_WRITE_REG32, {0x89ABCDEFu, 7u}).Run(*t);
    // A write makes a single access and does not read the register beforehand.
    ASSERT_EQ(t->accesses.size(), 1u);
    const Setting_Access_Data& d = t->accesses[0];
    EXPECT_EQ(d.id, 7);
    EXPECT_EQ(d.direction, 1);
    EXPECT_EQ(d.Bit1(), 1u);
    EXPECT_EQ(d.Bits4(), 0xFu);
    // The low byte 0xEF is 1110 1111 in binary, so its low five bits are 01111, which is 0xF just
    // like the low nibble.
    EXPECT_EQ(d.Bits5(), 0xFu);
    EXPECT_EQ(d.value8, 0xEF);
    EXPECT_EQ(d.value16, 0xCDEF);
    EXPECT_EQ(d.value24, 0xABCDEFu);
    EXPECT_EQ(d.value32, 0x89ABCDEFu);
    EXPECT_EQ(t->registers[7], 0x89ABCDEFu);
}

TEST_F(ScriptRegisters, VerifyRegComparesTheFieldOfItsWidth) {
    t->registers[7] = 0x12345679; // bit 0 set, low nibble 9, low five bits 0x19
    // Widths 1, 4 and 5 compare their field with the whole expected value. The failing rows are
    // chosen so that clipping would have let them pass: 3 has bit 0 set, 0x19 has the low nibble
    // 9, and 0x39 has the low five bits 0x19. Widths 8 and 24 do clip the expected value, so 0x179
    // matches 0x79 and 0x12345679 matches 0x345679.
    const struct {
        int32_t command;
        uint32_t expected;
        bool passes;
    } cases[] = {
        {CMD_VERIFY_REG1, 1, true},
        {CMD_VERIFY_REG1, 2, false}, // the one bit is compared with the whole value
        {CMD_VERIFY_REG1, 3, false},
        {CMD_VERIFY_REG4, 0x9, true},
        {CMD_VERIFY_REG4, 0x19, false},
        {CMD_VERIFY_REG5, 0x19, true},
        {CMD_VERIFY_REG5, 0x39, false},
        {CMD_VERIFY_REG8, 0x79, true},
        {CMD_VERIFY_REG8, 0x179, true}, // only the low 8 bits count
        {CMD_VERIFY_REG16, 0x5679, true},
        {CMD_VERIFY_REG16, 0x5678, false},
        {CMD_VERIFY_REG24, 0x345679, true},
        {CMD_VERIFY_REG24, 0x12345679, true},
        {CMD_VERIFY_REG32, 0x12345679, true},
        {CMD_VERIFY_REG32, 0x345679, false},
    };
    for (const auto& c : cases) {
        ClearSink();
        const std::string shown = Script().Add(c.command, {7u, c.expected}).Run(*t);
        EXPECT_EQ(TheScreen().m_scriptFailures, c.passes ? 0 : 1)
            << c.command << " 0x" << std::hex << c.expected;
        EXPECT_EQ(TheScreen().m_currentCode, c.passes ? 0u : 0xad396f03u);
        EXPECT_EQ(Has(shown, "verify_reg_ux()"), !c.passes);
    }
    ASSERT_FALSE(t->accesses.empty());
    // Direction 0 marks the access of a verify as a read.
    EXPECT_EQ(t->accesses.back().direction, 0);
}

TEST_F(ScriptRegisters, ReportLinesOfTheRegisterChecks) {
    // The value is wider than 8 bits so that the lines tell the widths apart. The 1-bit check
    // finds 1. The 8-bit check shows its expected value already cut from 0x1f5 to 0xf5, and the
    // 32-bit check shows it whole.
    t->registers[7] = 0x1F5;
    test_target::Temp_Folder folder;
    const std::vector<std::string> lines = {
        "Line 1 : Expected 0x2, Found 0x1 [FAIL]",
        "Line 1 : Expected 0xf5, Found 0xf5 [PASS]",
        "Line 1 : Expected 0x1f5, Found 0x1f5 [PASS]",
    };
    // The block runs in a child process, so the log file and the report mode set on the shared
    // screen end with it and don't reach the other tests. The child reports through its exit code:
    // 0 when every line was found, 1 when one is missing.
    EXPECT_EXIT(
        {
            TheScreen().SetLogFile(folder.File("run.log").c_str());
            TheScreen().SetReportMode(1);
            Script()
                .Add(CMD_VERIFY_REG1, {7u, 2u})
                .Add(CMD_VERIFY_REG8, {7u, 0x1F5u})
                .Add(CMD_VERIFY_REG32, {7u, 0x1F5u})
                .Run(*t);
            const std::string log = Slurp(folder.File("run.log"));
            for (const std::string& line : lines) {
                if (!Has(log, line)) {
                    // Only the exit code reaches the parent as the result, so the missing line and
                    // the whole log are printed before leaving.
                    std::fprintf(stderr, "missing: %s\nlog:\n%s\n", line.c_str(), log.c_str());
                    std::exit(1);
                }
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(ScriptRegisters, ARefusedRegisterAccessIsReported) {
    ClearSink();
    // Register 99 is not in the target's map, so the access returns an error although the target
    // itself works.
    std::string shown = Script().Add(CMD_WRITE_REG8, {0x12u, 99u}).Run(*t);
    EXPECT_TRUE(Has(shown, "The script command's register write failed.")) << shown;
    EXPECT_TRUE(Has(shown, "Regs")) << "with the location";
    EXPECT_EQ(TheScreen().m_warnings, 1);

    ClearSink();
    // Now even register 7 can't be read. It holds 0 and 0 is expected, so a command that ignored
    // the error and compared anyway might pass.
    t->refuse = true;
    shown = Script().Add(CMD_VERIFY_REG32, {7u, 0u}).Run(*t);
    EXPECT_EQ(TheScreen().m_scriptFailures, 1) << "a read that failed is no match even for 0";
    EXPECT_EQ(TheScreen().m_currentCode, 0xad396f03u);
}

TEST_F(ScriptRegisters, AFreeRunningTargetRefusesEveryTargetAccess) {
    t->freeRunning = true;
    t->registers[7] = 5;
    const uint8_t byte = 0x42;
    uint8_t faults[1] = {};
    // The map takes a pointer to non-const data, so the constant is copied and stays as the
    // reference for the last check.
    uint8_t copy = byte;
    // Written directly through the map, which is not held back by the free-running state; only the
    // script commands are.
    ASSERT_EQ(t->GetMemMap().vmm_WriteImage(&copy, 1, DATA, 0x20, faults), 0);
    // Several rows would show if they were carried out: the modify would set the byte at 0x20 to
    // 0, the register write would be recorded as an access, and the 32-bit register verify would
    // fail because 5 is not 0.
    const struct {
        int32_t command;
        std::vector<Arg> args;
        const char* description;
    } cases[] = {
        {CMD_MODIFY_MEM_U8, {DATA_MASK, 0x20u, 1u, 0u}, "Write memory script command"},
        {CMD_VERIFY_MEM_U32, {DATA_MASK, 0x20u, 0xFFu, 0u}, "Verify memory script command"},
        {CMD_WRITE_REG1, {1u, 7u}, "Write register script command"},
        {CMD_VERIFY_REG32, {7u, 0u}, "Verify register script command"},
        {CMD_TEST_ADDRESS_LINES, {0x0u, 0x10u, DATA_MASK, 1u}, "Address line test script command"},
        {CMD_TEST_DATA_LINES, {0x0u, 0x10u, DATA_MASK, 1u}, "Data line test script command"},
        {CMD_TEST_RANDOM, {0x0u, 0x10u, DATA_MASK, 1u}, "Random write test script command"},
        {CMD_TEST_INCREMENT, {0x0u, 0x10u, 1u, DATA_MASK, 1u}, "Block increment test script command"},
        {CMD_TEST_SEAM, {0x0u, DATA_MASK, 1u}, "Test seam script command"},
        {CMD_TEST_BYTE_ORDER, {0x0u, DATA_MASK, 1u}, "Test byte order script command"},
    };
    const std::string refusal =
        "An invalid attempt to access the target has been detected.\nThe hardware is "
        "inaccassable because it is free-running in non-preemtive mode.\nThe following "
        "action will be discarded:\n\n\t";
    for (const auto& c : cases) {
        ClearSink();
        t->accesses.clear();
        const std::string shown = Script().Add(c.command, c.args).Run(*t);
        EXPECT_TRUE(Has(shown, refusal)) << c.command << shown;
        EXPECT_TRUE(Has(shown, c.description)) << c.command;
        EXPECT_EQ(TheScreen().m_scriptFailures, 0) << c.command;
        EXPECT_EQ(TheScreen().m_warnings, 1) << c.command;
        // Refused accesses would be recorded too, so an empty list means that the command stopped
        // before it asked the target for a register.
        EXPECT_TRUE(t->accesses.empty()) << c.command;
    }
    uint8_t now = 0;
    ASSERT_EQ(t->GetMemMap().vmm_ReadImage(0x20, 1, DATA, &now, faults), 0);
    EXPECT_EQ(now, byte) << "no memory command or test touched the memory";
    EXPECT_EQ(t->registers[7], 5u);
}

// ---- Symbolic value commands on a CPU32 target ---------------------------------------------------------

constexpr int32_t VARS = 6; // the CPU32 reads its variables from this space

class ScriptValueCommands : public testing::Test {
protected:
    // The variables are laid out without overlap from 0x100 to 0x117. Memory gets values only for
    // u8, which is 16, for u16, which is 0x1234, and for the text; u32 and f32 serve as targets
    // for writes.
    void SetUp() override {
        ClearSink();
        eval_target::UseEvalTargets(manager);
        const int32_t slot = manager.add_target(target_kind::SIM32, target_sub_type::DEFAULT, "CPU");
        ASSERT_GE(slot, 0);
        t = &dynamic_cast<eval_target::Eval_Target&>(*manager.GetTarget(slot));
        global = t->GetSymbolTables().GetGlobalTable();
        Var("u8", KIND_UINT8, 1, 0x100);
        Var("u16", KIND_UINT16, 2, 0x102);
        Var("u32", KIND_UINT32, 4, 0x104);
        Var("f32", KIND_FLOAT, 4, 0x108);
        SymbolType* character = Type(KIND_SCHAR, 1);
        // Eight elements of one byte make a size of 8. The length and the element type are set
        // separately, since Type fills in only the kind and the size.
        SymbolType* array = Type(KIND_ARRAY, 8);
        array->m_length = 8;
        array->m_baseType = character;
        Var("name", array, 0x110);
        t->Map().Put(VARS, 0x100, 0x10, 1);
        t->Map().Put(VARS, 0x102, 0x1234, 2);
        const char text[] = "hello";
        // The size of the array counts the terminating zero, so six bytes are stored, from 0x110
        // to 0x115.
        for (uint32_t n = 0; n < sizeof text; ++n) {
            t->Map().Put(VARS, 0x110 + n, static_cast<uint8_t>(text[n]), 1);
        }
    }
    void TearDown() override { ClearSink(); }
    // Enters the type in the global table before returning it, so a caller may go on filling in
    // the same object, as the array above does.
    SymbolType* Type(uint32_t kind, int32_t size) {
        auto* type = new SymbolType(kind);
        type->m_size = size;
        global->AddType(type);
        return type;
    }
    // Marked as absolute, so that the location is the variable's address itself.
    void Var(const char* name, SymbolType* type, uint32_t address) {
        auto* s = new Symbol(name, 0);
        s->m_type = type;
        s->m_location = static_cast<int32_t>(address);
        s->m_isAbsolute = 1;
        global->AddSymbol(s);
    }
    // Makes a new type for each variable, even when the kind and size are already in the table.
    void Var(const char* name, uint32_t kind, int32_t size, uint32_t address) {
        Var(name, Type(kind, size), address);
    }
    Commands Script() { return Commands(TheSettings().GetScriptKind(target_kind::SIM32)); }

    Top_Obj_Mgr manager;
    eval_target::Eval_Target* t = nullptr;
    SymbolTable* global = nullptr;
};

TEST_F(ScriptValueCommands, FailuresStoreTheirCodesAndTitles) {
    // The rows rest on u8 being 16, u16 being 0x1234 and name being "hello". The text literals
    // carry their own quotes, as they would in a script expression. With a length of 3, "hel"
    // equals the start of "help"; with 4, "hell" and "help" differ. The value 16 lies between 15.5
    // and 16.5, so one floating check passes and the other fails. Commands that are not available
    // and failed writes count as failures but store no code.
    const struct {
        int32_t command;
        std::vector<Arg> args;
        bool fails;
        uint32_t code;
        const char* title;
    } cases[] = {
        {CMD_VERIFY_VAL, {std::string("u8"), std::string("=="), std::string("16")}, false, 0, ""},
        {CMD_VERIFY_VAL,
         {std::string("u8"), std::string("=="), std::string("17")},
         true,
         0x875b34f0,
         "verify_val()"},
        {CMD_VERIFY_STR, {std::string("name"), std::string("=="), std::string("\"hello\"")}, false, 0, ""},
        {CMD_VERIFY_STR,
         {std::string("name"), std::string("=="), std::string("\"help\"")},
         true,
         0x35f0697e,
         "verify_str()"},
        {CMD_VERIFY_STR_EX,
         {std::string("name"), std::string("=="), std::string("\"help\""), 3u},
         false,
         0,
         ""},
        {CMD_VERIFY_STR_EX,
         {std::string("name"), std::string("=="), std::string("\"help\""), 4u},
         true,
         0x9625ca23,
         "verify_str_ex()"},
        {CMD_VERIFY_VAL_INT, {std::string("u16"), std::string("=="), 0x1234u}, false, 0, ""},
        {CMD_VERIFY_VAL_INT,
         {std::string("u16"), std::string("<"), 0x1234u},
         true,
         0x875b34f1,
         "verify_val_int()"},
        {CMD_VERIFY_VAL_FP, {std::string("u8"), std::string(">"), 15.5L}, false, 0, ""},
        {CMD_VERIFY_VAL_FP,
         {std::string("u8"), std::string(">"), 16.5L},
         true,
         0x875b34f2,
         "verify_val_fp()"},
        {CMD_VERIFY, {std::string("u8")}, true, 0, "verify(), not available... use verify_val() instead"},
        {CMD_VERIFY_SCOPE, {std::string("u8"), 0u}, true, 0, "verify_scope() not available... may never be"},
        {CMD_WRITE, {std::string("u8")}, true, 0, "write(), not available... use write_val() instead"},
        {CMD_WRITE_VAL, {std::string("nothing"), std::string("1")}, true, 0, "write_val() failed"},
        {CMD_WRITE_STR, {std::string("nothing"), std::string("\"x\"")}, true, 0, "write_str() failed"},
        {CMD_WRITE_VAL_INT, {std::string("nothing"), 1u}, true, 0, "write_val_int()"},
        {CMD_WRITE_VAL_FP, {std::string("nothing"), 1.0L}, true, 0, "write_val_fp()"},
    };
    for (const auto& c : cases) {
        ClearSink();
        const std::string shown = Script().Add(c.command, c.args).Run(*t);
        EXPECT_EQ(TheScreen().m_scriptFailures, c.fails ? 1 : 0) << c.command << shown;
        EXPECT_EQ(TheScreen().m_currentCode, c.code) << c.command;
        if (c.fails) {
            EXPECT_TRUE(Has(shown, c.title)) << c.command << shown;
        }
    }
}

TEST_F(ScriptValueCommands, TheFailureTextIsTheLocationsIssue) {
    const std::string shown =
        Script().Add(CMD_VERIFY_VAL, {std::string("u8"), std::string("=="), std::string("17")}).Run(*t);
    // For each side the message gives the text of the expression and then its value in brackets,
    // so u8 appears with the 16 it held.
    EXPECT_TRUE(Has(shown, "Error in verify_val script command: u8 (16) == 17 (17) failed")) << shown;
    EXPECT_TRUE(Has(shown, "CPU")) << "the location names the target";
}

TEST_F(ScriptValueCommands, WritesReachTheVariables) {
    // The integer and floating commands take their value as a number, the other two as text that
    // still has to be evaluated.
    Script()
        .Add(CMD_WRITE_VAL, {std::string("u8"), std::string("0x2A")})
        .Add(CMD_WRITE_VAL_INT, {std::string("u16"), 0xBEEFu})
        .Add(CMD_WRITE_VAL_FP, {std::string("f32"), 2.5L})
        .Add(CMD_WRITE_STR, {std::string("name"), std::string("\"abc\"")})
        .Run(*t);
    EXPECT_EQ(t->Map().Get(VARS, 0x100, 1), 0x2Au);
    EXPECT_EQ(t->Map().Get(VARS, 0x102, 2), 0xBEEFu);
    // 2.5 is 1.25 times 2, which as a 32-bit float has the exponent field 128 and the fraction
    // 0.25, giving 0x40200000.
    EXPECT_EQ(t->Map().Get(VARS, 0x108, 4), 0x40200000u);
    EXPECT_EQ(t->Map().Get(VARS, 0x110, 4), 0x61626300u) << "the text and its terminating zero";
    EXPECT_EQ(TheScreen().m_scriptFailures, 0);
}

TEST_F(ScriptValueCommands, IntegerValuesAreCheckedAgainstTheLeftKindsRange) {
    // A value is accepted when it fits the kind either as an unsigned or as a negative number. For
    // u8, 0xFF is the largest that fits and 0x100 is one too many, while 0xFFFFFF80 is -128 when
    // read as signed. The left side of a verify is checked in the same way as the target of a
    // write.
    const struct {
        int32_t command;
        const char* left;
        uint32_t value;
        bool outOfRange;
    } cases[] = {
        {CMD_WRITE_VAL_INT, "u8", 0xFF, false},        {CMD_WRITE_VAL_INT, "u8", 0x100, true},
        {CMD_WRITE_VAL_INT, "u8", 0xFFFFFF80, false}, // a negative fits
        {CMD_WRITE_VAL_INT, "u16", 0x10000, true},     {CMD_WRITE_VAL_INT, "u32", 0xFFFFFFFF, false},
        {CMD_VERIFY_VAL_INT, "u8", 0x1FF, true},       {CMD_VERIFY_VAL_INT, "u16", 0xFFFF, false},
        {CMD_WRITE_VAL_INT, "f32", 0x12345678, false}, // a float is not checked
    };
    for (const auto& c : cases) {
        ClearSink();
        // Kept in a variable, unlike elsewhere, because its parser is asked for the warning count
        // after the run.
        Commands script = Script();
        if (c.command == CMD_WRITE_VAL_INT) {
            script.Add(CMD_WRITE_VAL_INT, {std::string(c.left), c.value});
        } else {
            script.Add(CMD_VERIFY_VAL_INT, {std::string(c.left), std::string("=="), c.value});
        }
        // Taken after the command was added, so the difference holds only what running it raised.
        const int32_t warningsBefore = script.parser.GetWarningCount();
        script.Run(*t);
        EXPECT_EQ(script.parser.GetWarningCount() - warningsBefore, c.outOfRange ? 1 : 0)
            << c.command << " " << c.left << " 0x" << std::hex << c.value;
    }
    // The clipped value is not what is written.
    ClearSink();
    // 0x12345 needs 17 bits. Keeping the low 16 gives 0x2345, whereas a value clipped to the range
    // of u16 would have been 0xFFFF.
    Script().Add(CMD_WRITE_VAL_INT, {std::string("u16"), 0x12345u}).Run(*t);
    EXPECT_EQ(t->Map().Get(VARS, 0x102, 2), 0x2345u) << "the write keeps the low bits of the value";
}

// ---- Report lines, through a script file in test-suite log mode ---------------------------------------

TEST_F(ScriptSimMemory, ReportLinesOfTheMemoryAndRegisterChecks) {
    test_target::Temp_Folder folder;
    const std::string script = folder.File("checks.VrexScript");
    // The stream is a temporary that is closed at the end of this statement, so the whole script
    // is on disk before the parser opens it. There is one command on each line, since the expected
    // report names the line numbers.
    std::ofstream(script) << ("verify_mem_u8(CPU32_SUPV_DATA_SPACE, 0x600, 0x0F, 0x05);\n"
                              "verify_mem_u8(CPU32_SUPV_DATA_SPACE, 0x600, 0xFF, 0x05);\n"
                              "verify_mem_u16(CPU32_SUPV_DATA_SPACE, 0x600, 0xFFFF, 0xA5B6);\n"
                              "verify_mem_u32(CPU32_SUPV_DATA_SPACE, 0x600, 0, 0);\n"
                              "verify_mem_u24(CPU32_SUPV_DATA_SPACE, 0x601, 0xFFFFFF, 0xB6C7D8);\n");
    Put(0x600, {0xA5, 0xB6, 0xC7, 0xD8});
    const std::vector<std::string> lines = {
        "File \"" + script + "\", Line 1 : Expected 0x05, Found 0x05 (0xA5 & 0x0F) [PASS]",
        "File \"" + script + "\", Line 2 : Expected 0x05, Found 0xA5 (0xA5 & 0xFF) [FAIL]",
        "File \"" + script + "\", Line 3 : Expected 0xA5B6, Found 0xA5B6 (0xA5B6 & 0xFFFF) [PASS]",
        "File \"" + script +
            "\", Line 4 : Expected 0x00000000, Found 0x00000000 (0xA5B6C7D8 & 0x00000000) [FAIL]",
        "File \"" + script +
            "\", Line 5 : Expected 0x00B6C7D8, Found 0x00B6C7D8 (0xA5B6C7D8 & 0x00FFFFFF) [PASS]",
    };
    // Run in a child process for the same reason as the register report. Here the script comes
    // from ParseFile and not from Commands, because the report lines need the file name and the
    // line of each command.
    EXPECT_EXIT(
        {
            TheScreen().SetLogFile(folder.File("run.log").c_str());
            TheScreen().SetReportMode(1);
            ScriptHelperParser parser(TheSettings().GetScriptKind(Sim12_Target::TYPE_CODE), 0, "checks", 1,
                                      0);
            File_Name file;
            File_Name report;
            file.set(script.c_str());
            report.set(folder.File("checks.report").c_str());
            if (parser.ParseFile(file, report) != 0) {
                // A code of its own, so that a script that could not be parsed is told apart from
                // a report line that is missing.
                std::exit(2);
            }
            CaptureScreen([&] { RunAll(parser, target()); });
            const std::string log = Slurp(folder.File("run.log"));
            for (const std::string& line : lines) {
                if (!Has(log, line)) {
                    std::fprintf(stderr, "missing: %s\nlog:\n%s\n", line.c_str(), log.c_str());
                    std::exit(1);
                }
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
