// Window texts of the MC33816 and CPU32 targets through the library: their register-style windows as
// their partners render them, and their memory windows, each over the address space, byte count and
// column width of its row, told apart by a marker the test writes at the start of each space.

#include "dll/tests/Dll_Test_Support.h"

#include "dll/tests/Dll_Window_Render.h"

#include "dll/Dll_Engine.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"

#include <cctype>
#include <cstdio>

namespace {

using namespace dll_test;

// Every space its own memory, so that each memory window shows what was written to its space alone.
constexpr const char* kBuild = R"(instantiate_target_ex1(SIM33816, CHAN_1_CORE_0, "Chip");
add_mem_block("Chip", 0x000, 0x7FF, "Code", MC33816_CODE_SPACE);
add_mem_block("Chip", 0x000, 0x07F, "Data", MC33816_DATA_SPACE);
add_mem_block("Chip", 0x000, 0x7FF, "Spi", MC33816_SPI_SPACE);
add_mem_block("Chip", 0x000, 0x1FF, "Pins", MC33816_PINS_SPACE);
add_non_mem_block("Chip", 0x800, 0xFFFFFFFF, "NoCode", MC33816_CODE_SPACE);
set_block_to_bus_fault("Chip", "NoCode", MC33816_CODE_SPACE, RW_ALL);
add_non_mem_block("Chip", 0x080, 0xFFFFFFFF, "NoData", MC33816_DATA_SPACE);
set_block_to_bus_fault("Chip", "NoData", MC33816_DATA_SPACE, RW_ALL);
add_non_mem_block("Chip", 0x800, 0xFFFFFFFF, "NoSpi", MC33816_SPI_SPACE);
set_block_to_bus_fault("Chip", "NoSpi", MC33816_SPI_SPACE, RW_ALL);
add_non_mem_block("Chip", 0x200, 0xFFFFFFFF, "NoPins", MC33816_PINS_SPACE);
set_block_to_bus_fault("Chip", "NoPins", MC33816_PINS_SPACE, RW_ALL);
add_non_mem_block("Chip", 0, 0xFFFFFFFF, "Unused", MC33816_UNUSED_SPACE);
set_block_to_bus_fault("Chip", "Unused", MC33816_UNUSED_SPACE, RW_ALL);
instantiate_target(SIM32, "Cpu");
add_mem_block("Cpu", 0x0000, 0xFFFF, "UserData", CPU32_USER_DATA_SPACE);
add_mem_block("Cpu", 0x0000, 0xFFFF, "UserCode", CPU32_USER_CODE_SPACE);
add_mem_block("Cpu", 0x0000, 0xFFFF, "SupvData", CPU32_SUPV_DATA_SPACE);
add_mem_block("Cpu", 0x0000, 0xFFFF, "SupvCode", CPU32_SUPV_CODE_SPACE);
add_non_mem_block("Cpu", 0x10000, 0xFFFFFFFF, "Above", CPU32_USER_DATA_SPACE + CPU32_USER_CODE_SPACE + CPU32_SUPV_DATA_SPACE + CPU32_SUPV_CODE_SPACE);
set_block_to_bus_fault("Cpu", "Above", CPU32_USER_DATA_SPACE + CPU32_USER_CODE_SPACE + CPU32_SUPV_DATA_SPACE + CPU32_SUPV_CODE_SPACE, RW_ALL);
add_non_mem_block("Cpu", 0, 0xFFFFFFFF, "Unused", CPU32_UNUSED_SPACE);
set_block_to_bus_fault("Cpu", "Unused", CPU32_UNUSED_SPACE, RW_ALL);
)";

// The fixture gives each test a project with two targets from the script above: target 0 is the
// SIM33816 chip, target 1 the SIM32 processor. The tests address them by these indexes, so the
// order of the two instantiate commands matters.
class DllWindows : public testing::Test {
protected:
    // The handler goes in first, so that a message raised while the project opens is in the record
    // printed when the step fails.
    void SetUp() override {
        set_screen_handler(RecordingHandler);
        WriteFile(example / "chips.VrexBuild", kBuild);
        ASSERT_EQ(OpenProject(example, "chips.VrexBuild"), 0) << Record().All();
        char name[VREX_DLL_TEXT_SIZE] = "";
        // The result of get_target tells the family, 3 for the first target and 2 for the second.
        // A fatal failure here keeps the test body from running against the wrong targets.
        ASSERT_EQ(get_target(0, name), 3) << name;
        ASSERT_EQ(get_target(1, name), 2) << name;
        // Drops what the opening reported, so that a test finds only its own messages.
        Record() = Handler_Record{};
    }
    // Fetches a window's text and expects the call to return 0. The buffer starts as an empty
    // string followed by filler, so a call that writes nothing gives "", and the returned string
    // ends at the first NUL.
    static std::string Text(int target, int type, size_t size = 300000) {
        std::vector<char> text(size, 'x');
        text[0] = '\0';
        EXPECT_EQ(get_fast_text_win_text(target, type, text.data(), static_cast<int>(size)), 0) << type;
        return text.data();
    }
    // A newline at the very end adds no empty line, and an empty text gives no lines at all; the
    // line counts below depend on both.
    static std::vector<std::string> LinesOf(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Built before SetUp runs and destroyed after the test, which removes the folder with the
    // written script.
    Example_Folder example;
};

TEST_F(DllWindows, RegisterStyleWindowsAreTheirPartnersRenders) {
    // The type selects the text asked of the library, the command finds the same window's partner
    // in the engine.
    const struct {
        int target;
        int type;
        int command;
    } windows[] = {{0, 12, 780}, {1, 1, 1287}, {1, 2, 1278}, {1, 3, 1289}, {1, 18, 1281}};
    for (const auto& w : windows) {
        const std::string rendered = PartnerRender(w.target, w.command);
        // Without this check two empty texts would pass as equal.
        EXPECT_FALSE(rendered.empty()) << w.target << " " << w.type;
        EXPECT_EQ(Text(w.target, w.type), rendered) << w.target << " " << w.type;
    }
    // The refused calls below must leave the buffer alone, which its old content proves at the
    // end.
    char text[64] = "kept";
    for (int type : {14, 15, 16, 17}) {
        EXPECT_EQ(get_fast_text_win_text(0, type, text, sizeof text), 1) << "eTPU windows only: " << type;
        EXPECT_EQ(get_fast_text_win_text(1, type, text, sizeof text), 1) << type;
    }
    EXPECT_EQ(get_fast_text_win_text(1, 12, text, sizeof text), 1) << "the CPU32 has no wait table";
    EXPECT_STREQ(text, "kept");
}

TEST_F(DllWindows, MemoryWindowsShowTheirRowsSpaceSizeAndWidth) {
    // The byte counts are the sizes of the blocks in the script: 0x000 to 0x07F is 128 bytes,
    // 0x0000 to 0xFFFF is 65536.
    const struct {
        int target;
        int type;
        int32_t space;
        uint32_t bytes;
    } rows[] = {{0, 4, 5, 128},   {0, 7, 6, 2048},  {0, 9, 7, 512},   {0, 10, 4, 2048},
                {1, 4, 1, 65536}, {1, 6, 5, 65536}, {1, 7, 2, 65536}, {1, 8, 6, 65536}};
    // All markers are written before the first window is read, so a window over the wrong space
    // shows another row's marker or none.
    for (const auto& row : rows) {
        // The second byte differs in each row: space 5 with type 4 gives 0x54, space 4 with type
        // 10 gives 0x4A.
        uint8_t marker[4] = {0xA0, static_cast<uint8_t>(0x10 * row.space + row.type), 0x5E, 0x77};
        uint8_t faults[4] = {};
        dll::Manager().GetTarget(row.target)->GetMemMap().vmm_WriteImage(marker, 4, row.space, 0, faults);
    }
    for (const auto& row : rows) {
        const std::vector<std::string> lines = LinesOf(Text(row.target, row.type));
        ASSERT_GE(lines.size(), 2u) << row.target << " " << row.type;
        char marked[32];
        std::snprintf(marked, sizeof marked, "a0%02x 5e77", 0x10 * row.space + row.type);
        std::string first = lines[0];
        for (char& c : first) {
            // The case of the hex digits is not under test. The cast is needed because tolower is
            // undefined for negative values other than EOF.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        EXPECT_NE(first.find(marked), std::string::npos)
            << "space " << row.space << ", two-byte columns: " << lines[0];
        // The second line's address is the line's byte count.
        const auto step = static_cast<uint32_t>(std::stoul(lines[1], nullptr, 16));
        // The step divides the byte count below, so zero must stop the test here.
        ASSERT_GT(step, 0u) << lines[1];
        // With a step of 16, for example, 128 bytes make 8 lines and the last one starts at 112.
        EXPECT_EQ(lines.size(), row.bytes / step) << row.target << " " << row.type;
        EXPECT_EQ(std::stoul(lines.back(), nullptr, 16), row.bytes - step) << lines.back();
    }

    // A window type without a row for the family: both diagnostics, no lines.
    for (const auto& [target, type] : {std::pair{0, 5}, std::pair{0, 11}, std::pair{1, 5}, std::pair{1, 9}}) {
        // Cleared for each pair, or the diagnostics of the pair before would satisfy the checks.
        Record() = Handler_Record{};
        EXPECT_EQ(Text(target, type), "") << target << " " << type;
        EXPECT_TRUE(Record().Any("DLL Interface missing memory function code")) << target << " " << type;
        EXPECT_TRUE(Record().Any("DLL Interface missing memory size"));
    }
}

} // namespace
