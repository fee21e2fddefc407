/*
 * Drives a memory port against a simulated map with separate code and data spaces, then checks two
 * free helpers, a file compare and a bit test. The fixture registers the map with the manager
 * under index 2, and the port is built with the same manager and index, so each access runs port,
 * manager, map. Writes in one test leave bytes that later reads in the same test depend on, so the
 * order of statements matters.
 */
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/memory/Mem_Port.h"
#include "engine/framework/run/Top_Obj_Mgr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

class Port : public testing::Test {
protected:
    Port() {
        EXPECT_EQ(map.AddMemBlockWithStorage(0, 0xFF, "Code", 1u << 6), 0);
        EXPECT_EQ(map.AddMemBlockWithStorage(0, 0xFF, "Data", 1u << 5), 0);
        EXPECT_EQ(map.AddMemBlockWithStorage(0x100, 0x1FF, "Rom", 1u << 6), 0);
        // The mask 0xFF00 selects access kinds 8 to 15, the writes, so Rom refuses writes while
        // reads of it still go through.
        EXPECT_EQ(map.SetBlockAttr("Rom", 1u << 6, 0xFF00, BLOCK_ATTR_BUS_FAULT), 0);
        manager.SetMemMap(2, &map);
    }
    // Unregisters the map first, because the members are destroyed only after this body has run.
    ~Port() override { manager.SetMemMap(2, nullptr); }

    Top_Obj_Mgr manager;
    Mem_Map_Sim map{manager, 2, 16, 0};
    Mem_Port port{manager, 2};
};

TEST_F(Port, PlainFormsUseProgramSpaceAndDataFormsDataSpace) {
    EXPECT_EQ(port.Write32(0x10, 0x11223344), 0);
    EXPECT_EQ(port.DataWrite32(0x10, 0x55667788), 0);
    EXPECT_EQ(port.Read32(0x10), 0x11223344u);
    EXPECT_EQ(port.DataRead32(0x10), 0x55667788u);
    // The high byte lies at the lowest address: 0x11223344 at 0x10 leaves 0x3344 at 0x12.
    EXPECT_EQ(port.Read16(0x12), 0x3344);
    EXPECT_EQ(port.DataRead8(0x13), 0x88);
    EXPECT_EQ(port.Write8(0x20, 0xAB), 0);
    EXPECT_EQ(port.DataWrite16(0x20, 0xCDEF), 0);
    EXPECT_EQ(port.Read8(0x20), 0xAB);
    EXPECT_EQ(port.DataRead16(0x20), 0xCDEF);
    EXPECT_EQ(port.GetRequest().space, 5);
}

TEST_F(Port, PointerFormsAdvanceOnlyWhenAsked) {
    uint32_t address = 0x40;
    port.Write8(&address, 1, 1);
    port.Write16(&address, 0x0203, 1);
    port.Write8(&address, 4, 0);
    EXPECT_EQ(address, 0x43u);
    port.DataWrite32(&address, 0xA0A1A2A3, 1);
    EXPECT_EQ(address, 0x47u);
    address = 0x40;
    EXPECT_EQ(port.Read32(&address, 1), 0x01020304u);
    EXPECT_EQ(address, 0x44u);
    // Zero, because the 32-bit data write at 0x43 went to the other space and code bytes from 0x44
    // on were not written.
    EXPECT_EQ(port.Read16(&address, 1), 0);
    EXPECT_EQ(port.Read8(&address, 0), 0);
    EXPECT_EQ(address, 0x46u);
    address = 0x43;
    EXPECT_EQ(port.DataRead8(&address, 1), 0xA0);
    EXPECT_EQ(port.DataRead16(&address, 1), 0xA1A2);
    // Starts at 0x46, the last byte of 0xA0A1A2A3, so 0xA3 comes first and three unwritten zero
    // bytes follow.
    EXPECT_EQ(port.DataRead32(&address, 1), 0xA3000000u);
    EXPECT_EQ(address, 0x4Au);
}

TEST_F(Port, WritesAnswerTheirBusFaultAndReadsKeepWhatTheRequestHeld) {
    EXPECT_EQ(port.Write16(0x100, 0x1234), 1);
    EXPECT_EQ(port.Read16(0x100), 0);
    port.Write32(0x30, 0xCAFEBABE);
    EXPECT_EQ(port.Read32(0x30), 0xCAFEBABEu);
    port.Write32(0x100, 0);
    EXPECT_EQ(port.Read32(0x100), 0u);
}

TEST_F(Port, TheWriteTestCountsFaultingWrites) {
    uint32_t address = 0x100;
    EXPECT_EQ(port.WriteTest(&address, 0), 4);
    EXPECT_EQ(address, 0x100u);
    EXPECT_EQ(port.WriteTest(&address, 1), 4);
    // Four writes move the address by 8 in total, two bytes for each write.
    EXPECT_EQ(address, 0x108u);
    EXPECT_EQ(port.WriteTest(0x50), 0);
    EXPECT_EQ(port.Read32(0x50), 0x12345678u);
    EXPECT_EQ(port.Read32(0x54), 0x9ABCDEF0u);
    // Straddling the fault boundary: the last two writes fault.
    EXPECT_EQ(port.WriteTest(0xFC), 2);
}

TEST(CompareFilesFc, ExitStatusesOfTheFileCompare) {
    char folder[] = "/tmp/fcXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string a = std::string(folder) + "/a.txt";
    const std::string b = std::string(folder) + "/b.txt";
    const std::string c = std::string(folder) + "/c.txt";
    auto write = [](const std::string& path, const char* text) {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs(text, f);
        std::fclose(f);
    };
    write(a, "same\r\n");
    write(b, "same\r\n");
    write(c, "same\n");
    EXPECT_EQ(CompareFilesFc(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(CompareFilesFc(a.c_str(), c.c_str()), 1);
    EXPECT_EQ(CompareFilesFc(a.c_str(), (std::string(folder) + "/none").c_str()), 2);
    EXPECT_EQ(CompareFilesFc((std::string(folder) + "/none").c_str(), a.c_str()), 2);
    EXPECT_EQ(CompareFilesFc(nullptr, a.c_str()), -1);
    std::remove(a.c_str());
    std::remove(b.c_str());
    std::remove(c.c_str());
    // rmdir removes only an empty folder, so the three files have to go first.
    rmdir(folder);
}

TEST(TestBit, BitNModulo32OfAByte) {
    EXPECT_TRUE(TestBit(0x80, 7));
    EXPECT_TRUE(TestBit(0x80, 39));
    EXPECT_FALSE(TestBit(0x80, 6));
    // Bit 8 lies beyond the byte, and the index wraps at 32, not at 8.
    EXPECT_FALSE(TestBit(0xFF, 8));
    EXPECT_TRUE(TestBit(0x01, 32));
}

} // namespace
