// dump_file in an eTPU target's script, as the console program runs it: the tool writes its file in
// place from the target's memory.

#include "engine/scripting/File_Id.h"
#include "engine/wiring/tests/ETpu_Script_Command_Fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace etpu_sim_test;

// ETPU_DATA_SPACE names this space.
constexpr int32_t kDataSpace = 5;

// Binary mode keeps the line ends as written. A file that cannot be opened gives an empty string,
// which then shows up as a wrong record count.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The address and data bytes of S3 records, in file order.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> S3Records(const std::string& text) {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // A record of another type, such as a header or a terminator, fails here, so the dump must
        // consist of S3 records alone.
        EXPECT_EQ(line.substr(0, 2), "S3") << line;
        const auto count = static_cast<uint32_t>(std::stoul(line.substr(2, 2), nullptr, 16));
        std::vector<uint8_t> data;
        // The count covers four address bytes, the data and one checksum byte: a count of 0x15 is
        // 21, which leaves 16 data bytes. Adding 5 to n instead of subtracting it from the
        // unsigned count avoids a wrap when the count is below 5.
        for (uint32_t n = 0; n + 5 < count; ++n) {
            // Data starts at column 12, after two characters of type, two of count and eight of
            // address. The checksum is not verified.
            data.push_back(static_cast<uint8_t>(std::stoul(line.substr(12 + 2 * n, 2), nullptr, 16)));
        }
        out.emplace_back(static_cast<uint32_t>(std::stoul(line.substr(4, 8), nullptr, 16)), data);
    }
    return out;
}

class ETpu_Dump_File : public ETpuScriptCommands {
protected:
    std::string Run(const std::string& text) { return ETpuScriptCommands::Run(text, "dump"); }
};

TEST_F(ETpu_Dump_File, WritesTheSrecordFileOfTheDataRam) {
    // 0x24 is 36 bytes, the inclusive range 0x40 to 0x63 of the command below. At 16 bytes a
    // record that makes 16, 16 and 4, hence three records.
    std::vector<uint8_t> bytes(0x24);
    for (size_t n = 0; n < bytes.size(); ++n) {
        // The values run from 0xA0 to 0xC3 without repeating, so a shifted or swapped byte shows
        // in the comparison.
        bytes[n] = static_cast<uint8_t>(0xA0 + n);
    }
    std::vector<uint8_t> faults(bytes.size());
    ASSERT_EQ(target->GetMemMap().vmm_WriteImage(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                                 kDataSpace, 0x40, faults.data()),
              0);
    const std::string out =
        Run("dump_file(0x40, 0x63, ETPU_DATA_SPACE, \"ram.srec\", SRECORD, DUMP_FILE_DEFAULT);\n");
    EXPECT_EQ(out, "");
    const auto records = S3Records(ReadText(folder.File("ram.srec")));
    ASSERT_EQ(records.size(), 3u);
    std::vector<uint8_t> back;
    for (size_t n = 0; n < records.size(); ++n) {
        // The records must start at 0x40, 0x50 and 0x60, without a gap or an overlap.
        EXPECT_EQ(records[n].first, 0x40u + 16 * n);
        back.insert(back.end(), records[n].second.begin(), records[n].second.end());
    }
    EXPECT_EQ(back, bytes);
    File_Name name;
    bool isSet = false;
    // The command also leaves its file in the target under SRECORD_NAME, as a full path although
    // the script gave a bare name.
    ASSERT_EQ(target->GetFileName(SRECORD_NAME, name, isSet, false), 0);
    EXPECT_EQ(std::string(name.path()), folder.File("ram.srec"));
}

// 0x3F is one below the start, the nearest end that must be refused. The refusal has to come
// before the file is created, so none may exist afterwards.
TEST_F(ETpu_Dump_File, AnEndBelowTheStartIsRefused) {
    const std::string out =
        Run("dump_file(0x40, 0x3F, ETPU_DATA_SPACE, \"ram.srec\", SRECORD, DUMP_FILE_DEFAULT);\n");
    EXPECT_NE(out.find("end address is below its start address"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(folder.File("ram.srec")));
}

} // namespace
