/*
 * Runs the S-record and Intel Hex readers over files written by the tests, and checks the blocks
 * that reach a fake load target, the console output and the message code on the screen. SRec and
 * IHex build single records with a right checksum or one shifted on purpose. The fixture's Write
 * puts them in a folder, and Run parses a file twice, as a probe and then as a load. The readers
 * return 0 for a file they take and 1 for one they refuse.
 */
#include "engine/debuginfo/Intel_Hex_Parser.h"
#include "engine/debuginfo/Srecord_File.h"

#include "common/Screen.h"

#include "Fake_Load_Target.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using fake_load::Fake_Load_Target;

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    // Two digits and the terminating zero that snprintf writes.
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        out += pair;
    }
    return out;
}

// Neighbouring bytes differ, so a dropped or shifted byte shows in a comparison. The values wrap
// to 0 after 0xFF.
std::vector<uint8_t> Counting(size_t n, uint8_t first = 0) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(first + i);
    }
    return v;
}

// An S-record with a ones' complement checksum; adjust is added to the checksum byte.
std::string SRec(int type, uint32_t address, int addressLength, const std::vector<uint8_t>& data,
                 int adjust = 0) {
    std::vector<uint8_t> body;
    // The count covers the address, the data and the checksum: 2 + 16 + 1 = 19, or 0x13, for an S1
    // record with 16 bytes. It is a single byte, so a record with a 4-byte address can hold at
    // most 250 data bytes.
    body.push_back(static_cast<uint8_t>(addressLength + data.size() + 1));
    // The address goes out with its highest byte first.
    for (int i = addressLength - 1; i >= 0; --i) {
        body.push_back(static_cast<uint8_t>(address >> (8 * i)));
    }
    body.insert(body.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : body) {
        sum = static_cast<uint8_t>(sum + b);
    }
    // The sum takes in the count but not the type digit. For an S9 record at address 0 the body is
    // 03 00 00, so the checksum is 0xFF - 0x03 = 0xFC.
    body.push_back(static_cast<uint8_t>(0xFF - sum + adjust));
    return "S" + std::to_string(type) + Hex(body);
}

std::string IHex(int type, uint16_t address, const std::vector<uint8_t>& data, int adjust = 0) {
    // Unlike in an S-record, the count covers the data alone.
    std::vector<uint8_t> body = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                                 static_cast<uint8_t>(address), static_cast<uint8_t>(type)};
    body.insert(body.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : body) {
        sum = static_cast<uint8_t>(sum + b);
    }
    // Two's complement, so that all bytes with the checksum add up to 0 modulo 256: the
    // end-of-file record 00 00 00 01 gets 0xFF.
    body.push_back(static_cast<uint8_t>(-sum + adjust));
    return ":" + Hex(body);
}

// GoogleTest builds a new fixture for each test, so the target and the kept output start fresh;
// the folder and the message code need SetUp.
class RecordReaders : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's files.
        folder = std::filesystem::temp_directory_path() /
                 ("records_" + std::to_string(getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        // The screen outlives the fixture, so a code left by an earlier test would otherwise still
        // be there.
        TheScreen().m_currentCode = 0;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string Write(const std::string& text, const std::string& name = "file.txt") {
        const std::string path = (folder / name).string();
        // Binary mode keeps the line ends exactly as the test gives them. The stream is a
        // temporary that closes at the end of this statement, so the file is complete before a
        // reader opens it.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Probe, then load; the load's console output is kept.
    template <class Reader> int32_t Run(const std::string& path, int32_t& probe) {
        // One reader does both passes, so state left over from the probe would show in the load.
        Reader reader(target);
        int32_t rows = 0;
        probe = reader.ParseFile(path.c_str(), 0, rows);
        EXPECT_EQ(rows, 1);
        // A test that calls Run again after a load must clear target.blocks first, or this check
        // fails on the old blocks.
        EXPECT_TRUE(target.blocks.empty()) << "a probe loads nothing";
        testing::internal::CaptureStdout();
        const int32_t result = reader.ParseFile(path.c_str(), 1, rows);
        shown = testing::internal::GetCapturedStdout();
        return result;
    }

    std::filesystem::path folder;
    Fake_Load_Target target;
    std::string shown;
};

// One line and what it should give. Empty bytes on a valid line mean that nothing is loaded, and
// the address is then not compared; message is set only for lines that are refused.
struct Record_Case {
    const char* what;
    std::string line;
    int32_t result;
    uint32_t address;
    std::vector<uint8_t> bytes;
    const char* message;
};

TEST_F(RecordReaders, SRecordLinesOneByOne) {
    std::vector<uint8_t> sixteen = Counting(16, 0x10);
    std::string extra = SRec(1, 0, 2, sixteen);
    // The extra 00 byte goes in before the two checksum digits. It does not change the sum, so
    // only the length is wrong: 17 data bytes where the count allows 16.
    extra.insert(extra.size() - 2, "00");
    // An S1 record passes with its bytes summing to 0xFF or, with adjust 1, to 0x00; adjust 5 is
    // refused. S7 and S8 records load data if they carry it. The hand-written lines have matching
    // checksums, so their size is what fails: in S1020000FD the count 2 is used up by the address
    // and leaves no room for the checksum.
    const std::vector<Record_Case> cases = {
        {"S0 header", SRec(0, 0, 2, {'h', 'd', 'r'}), 0, 0, {}, nullptr},
        {"S5 count", SRec(5, 3, 2, {}), 0, 0, {}, nullptr},
        {"S9 start", SRec(9, 0x100, 2, {}), 0, 0, {}, nullptr},
        {"S1 data", SRec(1, 0, 2, sixteen), 0, 0, sixteen, nullptr},
        {"S1 sum 0x00", SRec(1, 0, 2, sixteen, 1), 0, 0, sixteen, nullptr},
        {"S2 data", SRec(2, 0x123456, 3, {1, 2, 3}), 0, 0x123456, {1, 2, 3}, nullptr},
        {"S3 data", SRec(3, 0x89ABCDEF, 4, {9}), 0, 0x89ABCDEF, {9}, nullptr},
        {"S7 with data", SRec(7, 0x1000, 4, {7, 7}), 0, 0x1000, {7, 7}, nullptr},
        {"S8 with data", SRec(8, 0x2000, 3, {8}), 0, 0x2000, {8}, nullptr},
        {"S7 start only", SRec(7, 0x1000, 4, {}), 0, 0, {}, nullptr},
        {"S4", SRec(4, 0, 2, {1}), 1, 0, {}, "Unknown Record Type."},
        {"S6", SRec(6, 0, 3, {1}), 1, 0, {}, "Unknown Record Type."},
        {"bad checksum", SRec(1, 0, 2, {1, 2}, 5), 1, 0, {}, "Bad checksum."},
        {"one byte too many", extra, 1, 0, {}, "Problem encountered with SRecord size."},
        {"count below address", "S1020000FD", 1, 0, {}, "Problem encountered with SRecord size."},
        {"short address", "S303FC", 1, 0, {}, "Unable to find address field"},
        {"no type", "Sx", 1, 0, {}, "Unable to find type and length feilds."},
    };
    for (const Record_Case& c : cases) {
        target.blocks.clear();
        // A value that no reader sets, so a refused file can be seen to leave the type alone.
        target.fileType = "none";
        int32_t probe = -1;
        const int32_t result = Run<Srecord_File>(Write(c.line + "\n"), probe);
        EXPECT_EQ(probe, c.result) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(target.fileType, "Unknown vendor's S-Record File") << c.what;
            if (c.bytes.empty()) {
                EXPECT_TRUE(target.blocks.empty()) << c.what;
            } else {
                ASSERT_EQ(target.blocks.size(), 1u) << c.what;
                EXPECT_EQ(target.blocks[0].address, c.address) << c.what;
                EXPECT_EQ(target.blocks[0].bytes, c.bytes) << c.what;
                EXPECT_EQ(target.blocks[0].space, LOAD_SPACE_PROGRAM);
                EXPECT_EQ(target.blocks[0].kind, LOAD_KIND_OPCODES);
            }
        } else {
            EXPECT_EQ(target.fileType, "none") << c.what << ": a refused file names no type";
            // Only the load pass is captured, so this text comes from the load and not from the
            // probe.
            EXPECT_NE(
                shown.find(std::string("S-Record file.\n") + c.message + "\nOccured on line 1 of file "),
                std::string::npos)
                << c.what << "\n"
                << shown;
        }
    }
}

TEST_F(RecordReaders, SRecordFilesAsAWhole) {
    int32_t probe = -1;
    // A record of byte count 0xFF is 514 characters long.
    const std::string longest = SRec(3, 0x100, 4, Counting(250));
    ASSERT_EQ(longest.size(), 514u);
    // The carriage returns must not count towards a record's length, and the last record has no
    // line end at all.
    const std::string path = Write(SRec(0, 0, 2, {'x'}) + "\r\n" + longest + "\r\n" + SRec(5, 1, 2, {}) +
                                   "\r\n" + SRec(7, 0x100, 4, {}));
    EXPECT_EQ(Run<Srecord_File>(path, probe), 0) << shown;
    EXPECT_EQ(probe, 0);
    ASSERT_EQ(target.blocks.size(), 1u);
    EXPECT_EQ(target.blocks[0].bytes, Counting(250));

    // Only header, count and start records: recognised, nothing loaded.
    target.blocks.clear();
    EXPECT_EQ(
        Run<Srecord_File>(
            Write(SRec(0, 0, 2, {}) + "\n" + SRec(5, 0, 2, {}) + "\n" + SRec(9, 0, 2, {}) + "\n"), probe),
        0);
    EXPECT_TRUE(target.blocks.empty());

    // An empty file holds no record at all: neither reader takes it.
    target.fileType = "none";
    const std::string empty = Write("", "empty.txt");
    EXPECT_EQ(Run<Srecord_File>(empty, probe), 1);
    EXPECT_EQ(probe, 1);
    EXPECT_EQ(Run<Intel_Hex_Parser>(empty, probe), 1);
    EXPECT_EQ(target.fileType, "none");
    EXPECT_EQ(shown, "") << "an empty file is declined silently";

    // A missing file sets the rows and is declined.
    Srecord_File reader(target);
    int32_t rows = 0;
    EXPECT_EQ(reader.ParseFile((folder / "missing.s19").string().c_str(), 0, rows), 1);
    EXPECT_EQ(rows, 1);

    // A failing line keeps the blocks of the lines before it, and names its line and path.
    target.blocks.clear();
    // The second record is well formed but for its checksum, which is 3 too high.
    const std::string partial = Write(SRec(1, 0, 2, {1}) + "\n" + SRec(1, 2, 2, {2}, 3) + "\n");
    EXPECT_EQ(Run<Srecord_File>(partial, probe), 1);
    EXPECT_EQ(target.blocks.size(), 1u);
    EXPECT_NE(
        shown.find(
            "Failed to succesfully parse the following S-Record file.\nBad checksum.\nOccured on line 2 "
            "of file " +
            partial),
        std::string::npos)
        << shown;
}

TEST_F(RecordReaders, ALongPathInTheLoadWarningIsReportedWhole) {
    // Six folders of 180 characters with their separators come to 6 * 181 = 1086 characters, past
    // the 1024 asserted below, while each single name stays within the usual limit of 255.
    std::string name(180, 'd');
    std::filesystem::path deep = folder;
    for (int i = 0; i < 6; ++i) {
        deep /= name;
    }
    std::filesystem::create_directories(deep);
    const std::string path = (deep / "bad.s19").string();
    ASSERT_GT(path.size(), 1024u);
    std::ofstream(path) << "S9030000FC\nnonsense\n";
    int32_t probe = -1;
    EXPECT_EQ(Run<Srecord_File>(path, probe), 1);
    EXPECT_NE(shown.find("Occured on line 2 of file " + path), std::string::npos);
}

TEST_F(RecordReaders, IntelHexLinesOneByOne) {
    struct Intel_Case {
        const char* what;
        std::string line;
        uint32_t code; // 0: the line is valid
        const char* message;
    };
    // 64 data bytes are accepted and 65 are not. The hand-written records with a type have right
    // checksums, so the length is what fails: in :030000000102FA the count says 3 but two bytes
    // follow, and 03 + 01 + 02 = 06 still matches 0xFA.
    const std::vector<Intel_Case> cases = {
        {"data", IHex(0, 0x10, {1, 2, 3}), 0, nullptr},
        {"64 bytes", IHex(0, 0, Counting(64)), 0, nullptr},
        {"end of file", IHex(1, 0, {}), 0, nullptr},
        {"segment", IHex(2, 0, {0x10, 0x00}), 0, nullptr},
        {"start segment", IHex(3, 0, {0, 0, 1, 0}), 0, nullptr},
        {"linear", IHex(4, 0, {0x00, 0x01}), 0, nullptr},
        {"start linear", IHex(5, 0, {0, 0, 1, 0}), 0, nullptr},
        {"bad checksum", IHex(0, 0, {1}, 1), 0xCCFC5210, "Bad checksum."},
        {"no fields", ":0000", 0xFD2C09CC, "Unable to find type and length feilds."},
        {"type 6", IHex(6, 0, {}), 0xD82C84DB, "Bad or unsupported Intel Hex type encountered"},
        {"65 bytes", IHex(0, 0, Counting(65)), 0x30690ADD, "Bad record length encountered in Intel Hex file"},
        {"count and length differ", ":030000000102FA", 0x30690ADD,
         "Bad record length encountered in Intel Hex file"},
        {"short segment", ":00000002FE", 0xBFC14F0E, "Bad Intel-Hex Extended Segment Address record found"},
        {"short start segment", ":00000003FD", 0x04BE46F2,
         "Bad Intel-Hex Start Extended Segment Address found"},
        {"short linear", ":00000004FC", 0xF3912A00, "Bad Intel Hex Extended Linear Address record found"},
        {"short start linear", ":00000005FB", 0x7023CF82,
         "Bad Intel-Hex Start Extended Linear Address found"},
    };
    for (const Intel_Case& c : cases) {
        // Both line ends must give the same result, so a carriage return may not count as part of
        // the record.
        for (const char* end : {"\n", "\r\n"}) {
            target.blocks.clear();
            // A code set by the case before would otherwise fail the next valid line, which
            // expects 0.
            TheScreen().m_currentCode = 0;
            int32_t probe = -1;
            const int32_t result = Run<Intel_Hex_Parser>(Write(c.line + end), probe);
            const int32_t expected = c.code == 0 ? 0 : 1;
            EXPECT_EQ(probe, expected) << c.what;
            EXPECT_EQ(result, expected) << c.what;
            EXPECT_EQ(TheScreen().m_currentCode, c.code) << c.what;
            if (c.message) {
                EXPECT_NE(shown.find(std::string("Intel Hex file.\n") + c.message + "\nOccured on line 1"),
                          std::string::npos)
                    << c.what << "\n"
                    << shown;
            } else {
                EXPECT_EQ(target.fileType, "Unknown vendor's Intel Hex File");
            }
        }
    }
}

TEST_F(RecordReaders, IntelHexBasesMoveTheData) {
    int32_t probe = -1;
    // The linear base 0x0001 is the upper half of the address: 0x10000 + 0x10 = 0x10010. The
    // segment base 0x1000 is multiplied by 16: 0x10000 + 0x20 = 0x10020. It replaces the linear
    // base; added to it, the result would be 0x20020.
    const std::string path = Write(IHex(4, 0, {0x00, 0x01}) + "\r\n" + IHex(0, 0x10, {0xAA}) + "\r\n" +
                                   IHex(2, 0, {0x10, 0x00}) + "\r\n" + IHex(0, 0x20, {0xBB, 0xCC}) + "\r\n" +
                                   IHex(1, 0, {}) + "\r\n" + IHex(0, 0x30, {0xDD}));
    EXPECT_EQ(Run<Intel_Hex_Parser>(path, probe), 0) << shown;
    ASSERT_EQ(target.blocks.size(), 3u);
    EXPECT_EQ(target.blocks[0].address, 0x10010u);
    EXPECT_EQ(target.blocks[1].address, 0x10020u);
    EXPECT_EQ(target.blocks[1].bytes, (std::vector<uint8_t>{0xBB, 0xCC}));
    // The segment base is also still in force after that record.
    EXPECT_EQ(target.blocks[2].address, 0x10030u) << "reading goes on after the end-of-file record";

    // The base is per file: a new parse starts from 0.
    target.blocks.clear();
    EXPECT_EQ(Run<Intel_Hex_Parser>(Write(IHex(0, 0x10, {1})), probe), 0);
    // at() throws when nothing was loaded, so the test fails there and does not read outside the
    // vector.
    EXPECT_EQ(target.blocks.at(0).address, 0x10u);

    // A bad fifth line: format name, message, line number and path, with the message code armed.
    target.blocks.clear();
    std::string text;
    for (int i = 0; i < 4; ++i) {
        text += IHex(0, static_cast<uint16_t>(i), {static_cast<uint8_t>(i)}) + "\n";
    }
    // Four good lines of one byte each come first, which gives the four blocks and the line number
    // 5 expected below.
    const std::string bad = Write(text + IHex(0, 9, {1}, 2) + "\n");
    EXPECT_EQ(Run<Intel_Hex_Parser>(bad, probe), 1);
    EXPECT_EQ(target.blocks.size(), 4u);
    EXPECT_NE(
        shown.find(
            "Failed to succesfully parse the following Intel Hex file.\nBad checksum.\nOccured on line 5 "
            "of file " +
            bad),
        std::string::npos)
        << shown;
    EXPECT_EQ(TheScreen().m_currentCode, 0xCCFC5210u);
}

TEST_F(RecordReaders, AProbeArmsNoMessageCode) {
    // Called without Run, because Run follows the probe with a load, and a refused load sets the
    // code.
    Intel_Hex_Parser reader(target);
    int32_t rows = 0;
    EXPECT_EQ(reader.ParseFile(Write(IHex(7, 0, {}) + "\n").c_str(), 0, rows), 1);
    EXPECT_EQ(TheScreen().m_currentCode, 0u);
    // The reason is still there for the caller to ask for, though the probe leaves the screen's
    // code alone.
    EXPECT_EQ(reader.GetMessage(), "Bad or unsupported Intel Hex type encountered");
}

} // namespace
