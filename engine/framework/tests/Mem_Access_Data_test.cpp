/*
 * Checks the memory request and its lookup helpers by themselves, without a map, a target or a
 * manager. The tests fix the order and spacing of the request's fields, the numbering that ties
 * each read kind to its write kind, which fields ClearMarks may touch, and the exact text of the
 * names for kinds and address spaces. Each test builds what it needs, so they share no state and
 * can run in any order.
 */
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/memory/Mem_Map_Sim.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

TEST(Mem_Access_Data, FieldsKeepTheirOrder) {
    EXPECT_LT(offsetof(Mem_Access_Data, address), offsetof(Mem_Access_Data, data8));
    EXPECT_LT(offsetof(Mem_Access_Data, data8), offsetof(Mem_Access_Data, data16));
    EXPECT_LT(offsetof(Mem_Access_Data, data16), offsetof(Mem_Access_Data, data24));
    EXPECT_LT(offsetof(Mem_Access_Data, data24), offsetof(Mem_Access_Data, data32));
    EXPECT_LT(offsetof(Mem_Access_Data, data32), offsetof(Mem_Access_Data, data64));
    // From here on the distances are exact: data128 begins right after the 8 bytes of data64, and
    // space right after the 16 bytes of data128. A field or padding slipped in between fails here.
    EXPECT_EQ(offsetof(Mem_Access_Data, data128), offsetof(Mem_Access_Data, data64) + 8);
    EXPECT_EQ(offsetof(Mem_Access_Data, space), offsetof(Mem_Access_Data, data128) + 16);
    EXPECT_LT(offsetof(Mem_Access_Data, space), offsetof(Mem_Access_Data, kind));
    EXPECT_LT(offsetof(Mem_Access_Data, kind), offsetof(Mem_Access_Data, busFault));
    // The four marks must stay single bytes in a row with waitStates directly behind them, so
    // widening one mark breaks the lines below.
    EXPECT_EQ(offsetof(Mem_Access_Data, addressFault), offsetof(Mem_Access_Data, busFault) + 1);
    EXPECT_EQ(offsetof(Mem_Access_Data, privilegeFault), offsetof(Mem_Access_Data, busFault) + 2);
    EXPECT_EQ(offsetof(Mem_Access_Data, report), offsetof(Mem_Access_Data, busFault) + 3);
    EXPECT_EQ(offsetof(Mem_Access_Data, waitStates), offsetof(Mem_Access_Data, busFault) + 4);
}

TEST(Mem_Access_Data, KindsPairReadsWithWritesAndSizes) {
    // Reads are kinds 2 to 7 and writes 10 to 15, so adding 8 turns a read into the write of the
    // same size. Kinds 0, 1, 8 and 9 belong to neither group and have size 0.
    for (uint32_t read = MEM_READ_8; read <= MEM_READ_128; ++read) {
        EXPECT_FALSE(IsMemWrite(read));
        EXPECT_TRUE(IsMemWrite(read + 8));
        EXPECT_EQ(MemAccessSize(read), MemAccessSize(read + 8));
    }
    EXPECT_EQ(MemAccessSize(MEM_READ_8), 1u);
    EXPECT_EQ(MemAccessSize(MEM_READ_16), 2u);
    EXPECT_EQ(MemAccessSize(MEM_READ_24), 3u);
    EXPECT_EQ(MemAccessSize(MEM_WRITE_32), 4u);
    EXPECT_EQ(MemAccessSize(MEM_WRITE_64), 8u);
    EXPECT_EQ(MemAccessSize(MEM_READ_128), 16u);
    for (uint32_t unused : {0u, 1u, 8u, 9u}) {
        EXPECT_EQ(MemAccessSize(unused), 0u);
    }
}

TEST(Mem_Access_Data, ClearMarksLeavesDataAndWaitStates) {
    Mem_Access_Data r;
    // The data and the wait states get nonzero values first, so that a ClearMarks which wiped the
    // whole request would be noticed.
    r.data32 = 0x12345678;
    r.waitStates = 9;
    r.busFault = r.addressFault = r.privilegeFault = r.report = 1;
    EXPECT_TRUE(r.Faulted());
    r.ClearMarks();
    EXPECT_FALSE(r.Faulted());
    EXPECT_EQ(r.report, 0);
    EXPECT_EQ(r.data32, 0x12345678u);
    EXPECT_EQ(r.waitStates, 9u);
}

TEST(Mem_Access_Data, NameTablesKeepTheirBlanks) {
    struct Case {
        uint32_t kind;
        const char* trace;
        const char* report;
    };
    // Short names are padded with blanks to eight characters, which keeps the columns of the map
    // report aligned; trimming them changes the report's text.
    const Case cases[] = {
        {0, "Unused type 0", "UNUSED_MEM_ACCESS_TYPE_0"},
        {2, "8-Bit  Read", "Read_8  "},
        {3, "16-Bit Read", "Read_16 "},
        {7, "128-Bit Read", "Read_128 "},
        {8, "Unused type 3", "UNUSED_MEM_ACCESS_TYPE_3"},
        {9, "Unused type 4", "UNUSED_MEM_ACCESS_TYPE_4"},
        {10, "8-Bit  Write", "Write_8 "},
        {11, "16-Bit Write", "Write_16"},
        {15, "128-Bit Write", "Write_128"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(MemAccessTraceName(c.kind), c.trace) << c.kind;
        EXPECT_STREQ(Mem_Map_Sim::LookupAccessTypeName(c.kind), c.report) << c.kind;
    }
    // Every row carries its own index, which catches a row inserted or moved without renumbering.
    for (uint32_t k = 0; k < MEM_ACCESS_KINDS; ++k) {
        EXPECT_EQ(g_memAccessKindTable[k].row, k);
    }
    // Trace names wrap at 16; report names clamp.
    EXPECT_STREQ(MemAccessTraceName(16 + 5), "32-Bit Read");
    // 21 wraps to kind 5, the 32-bit read, whereas 99 is past the table and gives its last row,
    // kind 15.
    EXPECT_STREQ(Mem_Map_Sim::LookupAccessTypeName(99), "Write_128");
}

TEST(Mem_Access_Data, SpaceNamesClampToTheEightSpaces) {
    const char* names[] = {"FC0", "User Data Space",       "User Program Space",       "FC3",
                           "FC4", "Supervisor Data Space", "Supervisor Program Space", "FC7"};
    for (int32_t s = 0; s < ADDRESS_SPACES; ++s) {
        EXPECT_STREQ(Mem_Map_Sim::LookupFuncCodeName(s), names[s]);
    }
    // The index is signed, so values below 0 need the lower clamp as well as values above 7 the
    // upper one.
    EXPECT_STREQ(Mem_Map_Sim::LookupFuncCodeName(-3), "FC0");
    EXPECT_STREQ(Mem_Map_Sim::LookupFuncCodeName(12), "FC7");
}

} // namespace
