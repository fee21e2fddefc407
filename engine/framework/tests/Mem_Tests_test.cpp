/*
 * Runs the static memory tests of Top_Mem_Map against simulated memory whose faults are chosen by
 * each case, and checks the failure count, the printed warnings and the exact accesses made. Every
 * access a test makes is logged first, then bent by the configured fault, then passed to the
 * simulated blocks. The fixture replaces the map for each case, because the log and its counters
 * only grow. Before a map is replaced, and again at the end of a test, it is checked for accesses
 * that were badly formed or strayed outside the blocks.
 */
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"

#include "Mem_Map_Fakes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using memfakes::Capture;
using memfakes::Fake_Mem_Target;

constexpr int32_t kSpace = 5;
// The blocks answer in space 6 as well, so a request sent there by mistake is caught by the
// recorded set of spaces and not by a missing block.
constexpr uint32_t kSpaces = 1u << 5 | 1u << 6;
// Only a placeholder: 0xFFFFFFFF is a real address in the High block, and it is the empty cell
// function that switches the cell fault off.
constexpr uint32_t kNoCell = 0xFFFFFFFF;
// A cursor that wraps would run on for billions of accesses; stop the program instead of hanging.
constexpr uint64_t kRunaway = 20'000'000;

// Reverses the four bytes: 0x11223344 becomes 0x44332211.
uint32_t Swap32(uint32_t v) {
    return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
}

// One request as it arrived. Narrow accesses use data[0] and leave the rest 0, and for a read the
// data is what the request held before the access, not the result.
struct Logged {
    uint32_t kind;
    uint32_t address;
    uint32_t data[4];
};

// Simulated memory with faults of its own, wired between the requester and the blocks: address lines
// tied or stuck, data bits tied or stuck on 32-bit writes, bytes swapped, one cell that keeps or spoils
// what is written over it, or a fault on every access. Every request is logged as the test made it.
class Faulty_Map : public Mem_Map_Sim {
public:
    explicit Faulty_Map(Top_Obj_Mgr& manager) : Mem_Map_Sim(manager, 0, 16, 0) {}

    // Takes the request through its stages in a fixed order: log it, wire the address, spoil and
    // swap write data, store or load, apply the cell, swap read data back. Logging comes first so
    // that the tests see what was asked, not what the fault made of it.
    int32_t vmm_MemAccess(Mem_Access_Data& r) override {
        Record(r);
        // Returns before the blocks are reached, so memory and the data in the request stay as
        // they were, yet the access is still in the log.
        if (faultAll) {
            r.busFault = 1;
            return 1;
        }
        const uint32_t asked = r.address;
        r.address = Wire(asked);
        const bool write = IsMemWrite(r.kind);
        const uint32_t size = MemAccessSize(r.kind);
        // The first comparison keeps the unsigned subtraction from wrapping. With the cell at
        // 0x1005, a 16-bit access at 0x1004 covers it (1 < 2) and one at 0x1006 does not.
        const bool coversCell = cell && r.address <= cellAddress && cellAddress - r.address < size;
        uint8_t before = 0;
        if (write) {
            // Masking with 7 drops the write bit, so a 32-bit write compares equal to its read
            // kind.
            if ((r.kind & 7) == MEM_READ_32) {
                // The tie carries ones only: with 3 tied to 4, writing 0x08 stores 0x18, while
                // 0x10 stays 0x10.
                if (dataTieFrom >= 0 && (r.data32 >> dataTieFrom & 1)) {
                    r.data32 |= 1u << dataTieTo;
                }
                r.data32 = (r.data32 & dataAnd) | dataOr;
            }
            Swap(r);
            // The old byte has to be fetched before the store overwrites it.
            before = coversCell ? Cell() : 0;
        }
        const int32_t result = Mem_Map_Sim::vmm_MemAccess(r);
        // Runs after the store, so the function sees both the old byte and the one just written,
        // and its answer is what memory keeps.
        if (write && coversCell) {
            SetCell(cell(before, Cell()));
        }
        if (!write) {
            Swap(r);
        }
        // Gives the caller back the address it sent, so a wired address does not leak into the
        // test's own cursor.
        r.address = asked;
        return result;
    }

    // Address line `to` follows line `from`; lines with a 0 in addressAnd are stuck at 0.
    uint32_t Wire(uint32_t a) const {
        if (addressTieFrom >= 0) {
            a = (a & ~(1u << addressTieTo)) | (a >> addressTieFrom & 1) << addressTieTo;
        }
        return a & addressAnd;
    }

    size_t Count(uint32_t kind) const {
        size_t n = 0;
        for (const Logged& l : log) {
            n += l.kind == kind ? 1 : 0;
        }
        return n;
    }
    // The pointers lead into the log, so they hold only until another access is logged or the map
    // is replaced.
    std::vector<const Logged*> Of(uint32_t kind) const {
        std::vector<const Logged*> found;
        for (const Logged& l : log) {
            if (l.kind == kind) {
                found.push_back(&l);
            }
        }
        return found;
    }
    // Calls the base class directly: the look at memory is not logged and passes none of the
    // faults.
    uint8_t Byte(uint32_t address) {
        Mem_Access_Data r;
        r.Set(address, kSpace, MEM_READ_8);
        Mem_Map_Sim::vmm_MemAccess(r);
        return r.data8;
    }

    bool faultAll = false;
    int32_t addressTieFrom = -1;
    int32_t addressTieTo = 0;
    uint32_t addressAnd = 0xFFFFFFFF;
    int32_t dataTieFrom = -1;
    int32_t dataTieTo = 0;
    // The data faults act on 32-bit writes alone. Reads and other widths pass unchanged.
    uint32_t dataAnd = 0xFFFFFFFF;
    uint32_t dataOr = 0;
    bool swap16 = false;
    // Covers 16-bit accesses too, so setting swap16 as well does not swap them twice.
    bool littleEndian = false;
    uint32_t cellAddress = kNoCell;
    std::function<uint8_t(uint8_t before, uint8_t written)> cell;

    // Grows by one entry for every access, including those that fault.
    std::vector<Logged> log;
    std::set<int32_t> spaces;
    int32_t dirtyRequests = 0; // arrived with a mark or the report flag set
    int32_t outsideBlocks = 0; // touched a byte no block holds
    int32_t wrapped = 0;       // ran past the top of the address space
    // Starts at the largest value so that the first access replaces it. 64 bits leave room for an
    // access that ends above 0xFFFFFFFF.
    uint64_t lowest = ~0ull;   // lowest and highest byte touched
    uint64_t highest = 0;

private:
    void Record(const Mem_Access_Data& r) {
        // Stops the process once the log holds more than 20 million entries, before a cursor that
        // has wrapped can exhaust time or memory.
        if (log.size() > kRunaway) {
            std::fprintf(stderr, "memory test runs away at 0x%08X\n", r.address);
            std::abort();
        }
        Logged entry{r.kind, r.address, {}};
        switch (MemAccessSize(r.kind)) {
        case 1:
            entry.data[0] = r.data8;
            break;
        case 2:
            entry.data[0] = r.data16;
            break;
        case 4:
            entry.data[0] = r.data32;
            break;
        case 8:
            entry.data[0] = r.data64[0];
            entry.data[1] = r.data64[1];
            break;
        default:
            for (int i = 0; i < 4; ++i) {
                entry.data[i] = r.data128[i];
            }
            break;
        }
        log.push_back(entry);
        spaces.insert(r.space);
        dirtyRequests += (r.Faulted() || r.report) ? 1 : 0;
        // The sum is made in 64 bits: four bytes at 0xFFFFFFFF end at 0x100000002, where 32 bits
        // would give a harmless-looking 2.
        const uint64_t last = uint64_t{r.address} + MemAccessSize(r.kind) - 1;
        wrapped += last > 0xFFFFFFFF ? 1 : 0;
        lowest = std::min<uint64_t>(lowest, r.address);
        highest = std::max(highest, last);
        // The range check on the space comes first, so FindBlock is not called with a space out of
        // range. Only the first and last byte are looked up, which is enough here because the
        // blocks are far larger than an access and lie far apart. An end that wraps may land in
        // the Low block, which is why wrapping is counted separately.
        if (static_cast<uint32_t>(r.space) >= ADDRESS_SPACES || FindBlock(r.space, r.address).isNull ||
            FindBlock(r.space, static_cast<uint32_t>(last)).isNull) {
            ++outsideBlocks;
        }
    }
    // Used for writes before the store and for reads after the load. An access read back at its
    // own width therefore looks right, and the fault shows only when widths are mixed.
    void Swap(Mem_Access_Data& r) const {
        switch (r.kind & 7) {
        case MEM_READ_16:
            if (swap16 || littleEndian) {
                r.data16 = static_cast<uint16_t>(r.data16 << 8 | r.data16 >> 8);
            }
            break;
        case MEM_READ_32:
            r.data32 = littleEndian ? Swap32(r.data32) : r.data32;
            break;
        case MEM_READ_64:
            if (littleEndian) {
                // Both words trade places as well as being reversed, so the old first word must be
                // saved: 01020304 05060708 becomes 08070605 04030201.
                const uint32_t high = r.data64[0];
                r.data64[0] = Swap32(r.data64[1]);
                r.data64[1] = Swap32(high);
            }
            break;
        case MEM_READ_128:
            if (littleEndian) {
                // Works from a copy, because the loop overwrites words it still has to read from
                // the other end.
                const uint32_t w[4] = {r.data128[0], r.data128[1], r.data128[2], r.data128[3]};
                for (int i = 0; i < 4; ++i) {
                    r.data128[i] = Swap32(w[3 - i]);
                }
            }
            break;
        default:
            break;
        }
    }
    uint8_t Cell() { return Byte(cellAddress); }
    // Goes to the base class, so the correction is neither logged nor run through the cell
    // function again.
    void SetCell(uint8_t value) {
        Mem_Access_Data r;
        r.Set(cellAddress, kSpace, MEM_WRITE_8);
        r.data8 = value;
        Mem_Map_Sim::vmm_MemAccess(r);
    }
};

using Fault = std::function<void(Faulty_Map&)>;

const Fault kGood = [](Faulty_Map&) {};
const Fault kFaultAll = [](Faulty_Map& m) { m.faultAll = true; };
const Fault kLittleEndian = [](Faulty_Map& m) { m.littleEndian = true; };
const Fault kSwap16 = [](Faulty_Map& m) { m.swap16 = true; };
// The mask has one bit per access kind, so 128-bit writes and all other widths in the Low block
// still work.
const Fault k128BitReadsFault = [](Faulty_Map& m) {
    EXPECT_EQ(m.SetBlockAttr("Low", kSpaces, 1u << MEM_READ_128, BLOCK_ATTR_BUS_FAULT), 0);
};
// The byte reads 0xEE after any write that covers it, whatever was there or was written.
Fault StuckByte(uint32_t address) {
    return [address](Faulty_Map& m) {
        m.cellAddress = address;
        m.cell = [](uint8_t, uint8_t) { return uint8_t{0xEE}; };
    };
}

class Mem_Tests : public testing::Test {
protected:
    // The counter starts above zero: a test adds to it and never resets it.
    static constexpr int32_t kPrior = 5;

    struct Outcome {
        int32_t failures;
        std::string out;
    };

    Mem_Tests() { Fresh(kGood); }
    // The slot is emptied while the map still exists, since the members are destroyed after this
    // body.
    ~Mem_Tests() override { manager.SetMemMap(0, nullptr); }

    // Checks the last map of a test, which no further call to Fresh would examine.
    void TearDown() override { CheckRequests(); }

    // A new map with the two blocks and the fault, after checking what the old one was asked.
    void Fresh(const Fault& fault) {
        if (owned) {
            CheckRequests();
        }
        // The old map is freed by this assignment while the manager still points at it, so it must
        // be registered anew before any access.
        owned = std::make_unique<Faulty_Map>(manager);
        map = owned.get();
        manager.SetMemMap(0, map);
        map->SetTargetLink(&target);
        EXPECT_EQ(map->AddMemBlockWithStorage(0, 0x3FFF, "Low", kSpaces), 0);
        EXPECT_EQ(map->AddMemBlockWithStorage(0xFFFFF000, 0xFFFFFFFF, "High", kSpaces), 0);
        // Comes last because a fault may change the attributes of a block, which must exist by
        // then.
        fault(*map);
    }
    void CheckRequests() {
        EXPECT_EQ(map->dirtyRequests, 0);
        EXPECT_EQ(map->outsideBlocks, 0);
        EXPECT_EQ(map->wrapped, 0);
        // Without any access the set of spaces is empty and would not equal the expected one.
        if (!map->log.empty()) {
            EXPECT_EQ(map->spaces, std::set<int32_t>{kSpace});
        }
    }

    // Starts the counter at 5 and returns the difference, so a test that reset the counter to 0
    // would report a negative number of failures.
    Outcome Run(const std::function<void(int32_t&)>& test) {
        int32_t failures = kPrior;
        std::string out = Capture([&] { test(failures); });
        return {failures - kPrior, out};
    }

    Top_Obj_Mgr manager;
    Fake_Mem_Target target;
    std::unique_ptr<Faulty_Map> owned;
    Faulty_Map* map = nullptr;
};

// ---- Address lines ---------------------------------------------------------------------------------

TEST_F(Mem_Tests, AddressLinesFindTheFirstLineThatIsNotIndependent) {
    struct Case {
        const char* name;
        uint32_t first;
        uint32_t last;
        Fault fault;
        int32_t failures;
        const char* warning;
    };
    const Case cases[] = {
        {"sound", 0x1000, 0x1FFF, kGood, 0, nullptr},
        {"line 5 follows line 4", 0x1000, 0x1FFF,
         [](Faulty_Map& m) {
             m.addressTieFrom = 4;
             m.addressTieTo = 5;
         },
         1, "Address bit 5 stuck"},
        {"line 9 stuck at 0", 0x1000, 0x1FFF, [](Faulty_Map& m) { m.addressAnd = ~(1u << 9); }, 1,
         "Address bit 9 stuck"},
        {"line 9 stuck, range too short to reach it", 0x1000, 0x11FF,
         [](Faulty_Map& m) { m.addressAnd = ~(1u << 9); }, 0, nullptr},
        // Line 4 is set in the first address, so its partner lies below the range and is not tried.
        {"line 4 stuck, first address has it set", 0x1010, 0x103F,
         [](Faulty_Map& m) { m.addressAnd = ~(1u << 4); }, 0, nullptr},
        {"faults everywhere", 0x1000, 0x1FFF, kFaultAll, 1, nullptr},
        {"sound at the top", 0xFFFFF000, 0xFFFFFFFF, kGood, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.fault);
        Outcome o = Run([&](int32_t& f) { Top_Mem_Map::TestAddressLines(*map, f, c.first, c.last, kSpace); });
        EXPECT_EQ(o.failures, c.failures);
        if (c.warning) {
            EXPECT_NE(o.out.find(c.warning), std::string::npos) << o.out;
            // Exactly one warning: the search ends at the first bad line.
            EXPECT_EQ(memfakes::CountOf(o.out, "Address bit"), 1);
        } else {
            EXPECT_EQ(o.out.find("Address bit"), std::string::npos) << o.out;
        }
    }
}

TEST_F(Mem_Tests, AddressLinesPairTheFirstAddressWithEachPartnerInsideTheRange) {
    Run([&](int32_t& f) { Top_Mem_Map::TestAddressLines(*map, f, 0x1000, 0x1FFF, kSpace); });
    std::vector<uint32_t> partners;
    std::vector<uint32_t> patterns;
    for (const Logged* l : map->Of(MEM_WRITE_8)) {
        // The first address is written before its partner in each round, so patterns already has
        // an entry when the partner's complement is compared with it.
        if (l->address == 0x1000) {
            patterns.push_back(l->data[0]);
        } else {
            partners.push_back(l->address);
            EXPECT_EQ(l->data[0], static_cast<uint8_t>(~patterns.back()));
        }
    }
    std::vector<uint32_t> expectedPartners;
    std::vector<uint32_t> expectedPatterns;
    // The range spans 0x1000 bytes, so bits 0 to 11 have partners inside it. Bit 11 gives partner
    // 0x1800 and pattern 0xCB.
    for (uint32_t bit = 0; bit < 12; ++bit) {
        expectedPartners.push_back(0x1000 | 1u << bit);
        expectedPatterns.push_back(0xC0 + bit);
    }
    EXPECT_EQ(partners, expectedPartners);
    EXPECT_EQ(patterns, expectedPatterns);
    // Per bit: first read back, partner read back, first read again.
    EXPECT_EQ(map->Count(MEM_READ_8), 36u);
}

TEST_F(Mem_Tests, AddressLinesOverOneAddressTestNothing) {
    Outcome o = Run([&](int32_t& f) { Top_Mem_Map::TestAddressLines(*map, f, 0x1234, 0x1234, kSpace); });
    EXPECT_EQ(o.failures, 0);
    // With the first and last address equal, no partner fits, and memory is not touched at all.
    EXPECT_TRUE(map->log.empty());
}

// ---- Data lines ------------------------------------------------------------------------------------

TEST_F(Mem_Tests, DataLinesNameTheBitAndWhatItIsStuckTo) {
    struct Case {
        const char* name;
        Fault fault;
        int32_t failures;
        const char* warning;
    };
    // The second number is the extra bit found in the word read back, or 32 when there is none.
    // Bit 7 stuck at 0 turns 0x80 into 0, so 32 is named. Bit 20 stuck at 1 already spoils the
    // first pattern, 1 read as 0x100001, so the blame falls on bit 0.
    const Case cases[] = {
        {"sound", kGood, 0, nullptr},
        {"bit 3 drives bit 4",
         [](Faulty_Map& m) {
             m.dataTieFrom = 3;
             m.dataTieTo = 4;
         },
         1, "Data bit 3 stuck to data bit 4"},
        {"bit 7 stuck at 0", [](Faulty_Map& m) { m.dataAnd = ~(1u << 7); }, 1,
         "Data bit 7 stuck to data bit 32"},
        {"bit 20 stuck at 1", [](Faulty_Map& m) { m.dataOr = 1u << 20; }, 1,
         "Data bit 0 stuck to data bit 20"},
        // The write fault is counted and the read fault ends the test.
        {"faults everywhere", kFaultAll, 2, "Data bit 0 stuck to data bit 32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.fault);
        Outcome o = Run([&](int32_t& f) { Top_Mem_Map::TestDataLines(*map, f, 0x2000, kSpace); });
        EXPECT_EQ(o.failures, c.failures);
        if (c.warning) {
            EXPECT_NE(o.out.find(c.warning), std::string::npos) << o.out;
            EXPECT_EQ(memfakes::CountOf(o.out, "Data bit"), 1);
        } else {
            EXPECT_EQ(o.out.find("Data bit"), std::string::npos) << o.out;
        }
    }
}

TEST_F(Mem_Tests, DataLinesWalkOneBitThroughTheWord) {
    Run([&](int32_t& f) { Top_Mem_Map::TestDataLines(*map, f, 0x2000, kSpace); });
    const std::vector<const Logged*> writes = map->Of(MEM_WRITE_32);
    ASSERT_EQ(writes.size(), 32u);
    for (uint32_t bit = 0; bit < 32; ++bit) {
        EXPECT_EQ(writes[bit]->address, 0x2000u);
        EXPECT_EQ(writes[bit]->data[0], 1u << bit);
    }
    EXPECT_EQ(map->Count(MEM_READ_32), 32u);
    // One write and one read for each bit, and no other access, so the word is not restored
    // afterwards.
    EXPECT_EQ(map->log.size(), 64u);
}

// ---- Pseudo-random data ----------------------------------------------------------------------------

TEST_F(Mem_Tests, RandomNeedsTwoItemsBelowTheEvenEnd) {
    struct Case {
        uint32_t start;
        uint32_t end;
        int32_t failures;
        std::set<uint32_t> items;
    };
    // The end is rounded down to even and is exclusive: 0 to 3 leaves only the item at 0 and
    // fails, while 0 to 5 has items at 0 and 2. A range too short or reversed costs one failure
    // and makes no access.
    const Case cases[] = {
        {0, 3, 1, {}},
        {0, 4, 0, {0, 2}},
        {0, 5, 0, {0, 2}},
        {0x10, 0x10, 1, {}},
        {0x20, 0x10, 1, {}},
        {0xFFFFFFFA, 0xFFFFFFFD, 1, {}},
        // Below an even end of 0xFFFFFFFE one item is enough.
        {0xFFFFFFFC, 0xFFFFFFFF, 0, {0xFFFFFFFC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.start << ".." << c.end);
        Fresh(kGood);
        Outcome o = Run([&](int32_t& f) { Top_Mem_Map::TestRandom(*map, f, c.start, c.end, kSpace); });
        EXPECT_EQ(o.failures, c.failures);
        std::set<uint32_t> items;
        for (const Logged& l : map->log) {
            EXPECT_TRUE(l.kind == MEM_WRITE_16 || l.kind == MEM_READ_16);
            items.insert(l.address);
        }
        EXPECT_EQ(items, c.items);
        // Four passes over each item.
        EXPECT_EQ(map->log.size(), 4 * c.items.size());
    }
}

TEST_F(Mem_Tests, RandomWritesTheSequenceThenItsComplement) {
    Outcome o = Run([&](int32_t& f) { Top_Mem_Map::TestRandom(*map, f, 0x100, 0x106, kSpace); });
    EXPECT_EQ(o.failures, 0);
    std::vector<uint32_t> written;
    for (const Logged* l : map->Of(MEM_WRITE_16)) {
        // Packs address and data into one number for the comparison. The addresses here fit in 16
        // bits, so the shift loses nothing.
        written.push_back(l->address << 16 | l->data[0]);
    }
    // The second half repeats the addresses with inverted data: 0x7FA4 and then 0x805B at 0x100.
    EXPECT_EQ(written,
              (std::vector<uint32_t>{0x1007FA4, 0x102F222, 0x1043178, 0x100805B, 0x1020DDD, 0x104CE87}));
    // The complement was written last and stays in memory: 0x805B at 0x100 and 0xCE87 at 0x104.
    EXPECT_EQ(map->Byte(0x100), 0x80);
    EXPECT_EQ(map->Byte(0x105), 0x87);
}

TEST_F(Mem_Tests, RandomCountsFailuresPerPass) {
    struct Case {
        const char* name;
        Fault fault;
        int32_t failures;
    };
    // The cell at 0x1233 is the low byte of the item at 0x1232. That byte is 0x20 in the first
    // sequence and 0xDF in the complement, so forcing bit 0x10 to 1 harms only the first.
    const Case cases[] = {
        {"sound", kGood, 0},
        // Each of the four passes stops at its first fault.
        {"faults everywhere", kFaultAll, 4},
        // One bit stuck at 1 is wrong in exactly one of the two read passes.
        {"one bit stuck at 1",
         [](Faulty_Map& m) {
             m.cellAddress = 0x1233;
             m.cell = [](uint8_t, uint8_t written) { return static_cast<uint8_t>(written | 0x10); };
         },
         1},
        // A byte stuck at a value that neither the item (0x6A20) nor its complement holds there is wrong
        // in both read passes, which go on past it.
        {"one byte stuck at 0xEE", StuckByte(0x1233), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.fault);
        Outcome o = Run([&](int32_t& f) { Top_Mem_Map::TestRandom(*map, f, 0x1000, 0x2000, kSpace); });
        EXPECT_EQ(o.failures, c.failures);
    }
}

TEST_F(Mem_Tests, RandomEndsAtTheTopOfTheAddressSpace) {
    Outcome o = Run([&](int32_t& f) { Top_Mem_Map::TestRandom(*map, f, 0xFFFFFF00, 0xFFFFFFFF, kSpace); });
    EXPECT_EQ(o.failures, 0);
    // The even end is 0xFFFFFFFE, which leaves 0xFE bytes or 127 items, each passed over four
    // times. The last byte touched is therefore 0xFFFFFFFD.
    EXPECT_EQ(map->log.size(), 4u * 127u);
    EXPECT_EQ(map->lowest, 0xFFFFFF00u);
    EXPECT_EQ(map->highest, 0xFFFFFFFDu);
}

// ---- Increment -------------------------------------------------------------------------------------

TEST_F(Mem_Tests, IncrementCoversTheWholeItemsBelowTheEnd) {
    struct Case {
        uint32_t start;
        uint32_t end;
        size_t items[5]; // of 8, 16, 32, 64 and 128 bits
    };
    // The end is exclusive and an incomplete item is dropped: the 31 bytes of the last case hold
    // 15, 7, 3 and 1 wider items. Items are laid from the start address without alignment, as the
    // case at 0x1001 shows.
    const Case cases[] = {
        {0, 8, {8, 4, 2, 1, 0}},
        {0, 2, {2, 1, 0, 0, 0}},
        {0, 1, {1, 0, 0, 0, 0}},
        {0x10, 0x10, {0, 0, 0, 0, 0}},
        {0x20, 0x10, {0, 0, 0, 0, 0}},
        {0x1001, 0x1021, {32, 16, 8, 4, 2}},
        {0xFFFFFFE0, 0xFFFFFFFF, {31, 15, 7, 3, 1}},
    };
    constexpr uint32_t kWrites[5] = {MEM_WRITE_8, MEM_WRITE_16, MEM_WRITE_32, MEM_WRITE_64, MEM_WRITE_128};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.start << ".." << c.end);
        Fresh(kGood);
        Outcome o =
            Run([&](int32_t& f) { Top_Mem_Map::TestIncrement(*map, f, c.start, c.end, 0x55, kSpace); });
        EXPECT_EQ(o.failures, 0);
        size_t total = 0;
        for (int w = 0; w < 5; ++w) {
            EXPECT_EQ(map->Count(kWrites[w]), c.items[w]) << "width " << w;
            // Clearing the write bit turns a write kind into the read kind of the same width.
            EXPECT_EQ(map->Count(kWrites[w] & ~MEM_WRITE_BIT), c.items[w]) << "width " << w;
            total += 2 * c.items[w];
        }
        EXPECT_EQ(map->log.size(), total);
        if (total != 0) {
            EXPECT_GE(map->lowest, c.start);
            // Strictly below the end, since the end address itself is not part of the range.
            EXPECT_LT(map->highest, c.end);
        }
    }
}

TEST_F(Mem_Tests, IncrementWritesTheSumOfIncrementAndAddress) {
    // The sums wrap past 32 bits and are cut to the item's width.
    Outcome o = Run([&](int32_t& f) { Top_Mem_Map::TestIncrement(*map, f, 0x20, 0x40, 0xFFFFFFF0, kSpace); });
    EXPECT_EQ(o.failures, 0);
    struct Case {
        uint32_t kind;
        size_t n;
        uint32_t address;
        uint32_t data[4];
    };
    // A narrow item holds increment plus its address: 0xFFFFFFF0 + 0x20 wraps to 0x10. In wide
    // items the last word uses the item's own address and each word before it 4 more, so the
    // 64-bit item at 0x28 is 0x1C, 0x18. Unlisted words are 0, as they are in the log.
    const Case cases[] = {
        {MEM_WRITE_8, 0, 0x20, {0x10}},
        {MEM_WRITE_8, 31, 0x3F, {0x2F}},
        {MEM_WRITE_16, 1, 0x22, {0x0012}},
        {MEM_WRITE_32, 7, 0x3C, {0x2C}},
        {MEM_WRITE_64, 1, 0x28, {0x1C, 0x18}},
        {MEM_WRITE_128, 0, 0x20, {0x1C, 0x18, 0x14, 0x10}},
        {MEM_WRITE_128, 1, 0x30, {0x2C, 0x28, 0x24, 0x20}},
    };
    for (const Case& c : cases) {
        const std::vector<const Logged*> writes = map->Of(c.kind);
        // Stops the test before the index below could run past the writes found.
        ASSERT_GT(writes.size(), c.n);
        const Logged& l = *writes[c.n];
        EXPECT_EQ(l.address, c.address);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(l.data[i], c.data[i]) << "kind " << c.kind << " item " << c.n << " word " << i;
        }
    }
    // The 128-bit pass is the last: its words are what the memory keeps.
    EXPECT_EQ(map->Byte(0x2F), 0x10);
    EXPECT_EQ(map->Byte(0x23), 0x1C);
}

TEST_F(Mem_Tests, IncrementCountsEveryWrongItem) {
    struct Case {
        const char* name;
        Fault fault;
        int32_t failures;
    };
    // A wrong item does not end a pass, so with every access faulting the total is one failure per
    // item, 124 in all. Write faults add nothing to it.
    const Case cases[] = {
        {"sound", kGood, 0},
        // One item of each width holds the byte; no item has 0xEE anywhere.
        {"one byte stuck at 0xEE", StuckByte(0x1005), 5},
        // 0x1000..0x1040 holds four 128-bit items; their reads fault and return nothing.
        {"128-bit reads fault", k128BitReadsFault, 4},
        // With this increment no item is zero, so every faulted read differs.
        {"faults everywhere", kFaultAll, 64 + 32 + 16 + 8 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.fault);
        Outcome o =
            Run([&](int32_t& f) { Top_Mem_Map::TestIncrement(*map, f, 0x1000, 0x1040, 0x101, kSpace); });
        EXPECT_EQ(o.failures, c.failures);
    }
}

// ---- Seam ------------------------------------------------------------------------------------------

// Per position: eight 32-bit writes and the reads at every offset of each width in the wide pass; 32
// byte reads after each narrower or wider write pass; a clear of all positions before each pass.
constexpr int32_t kPositions = 33;
// An access of w bytes fits into the 32-byte window at 32 - w + 1 offsets: 32, 31, 29, 25 and 17
// for the five widths, 134 reads in all.
constexpr int32_t kWideReads = 32 + 31 + 29 + 25 + 17;

TEST_F(Mem_Tests, SeamCountsEachFaultyAccessAndRunsToTheEnd) {
    struct Case {
        const char* name;
        Fault fault;
        int32_t failures;
    };
    // For the case where everything faults, the sum is 99 + 33 + 4686 + 198 + 4224 = 9240.
    const Case cases[] = {
        {"sound", kGood, 0},
        // Counted: the clears before the first, fifth and sixth pass and the check after the first; the
        // writes of the 32-, 64- and 128-bit passes; every read.
        {"faults everywhere", kFaultAll,
         3 * kPositions + kPositions + kPositions * (8 + kWideReads) + kPositions * (4 + 2) +
             4 * kPositions * 32},
        {"128-bit reads fault", k128BitReadsFault, kPositions * 17},
        // Every 16-bit read in the wide pass and every byte after the 16-bit writes is wrong.
        {"bytes of 16-bit accesses swapped", kSwap16, kPositions * 31 + kPositions * 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.fault);
        Outcome o = Run([&](int32_t& f) { Top_Mem_Map::TestSeam(*map, f, 0x1000, kSpace); });
        EXPECT_EQ(o.failures, c.failures);
        // The window starts from 16 bytes below the address to 16 above it, and each one is 32
        // bytes long.
        EXPECT_EQ(map->lowest, 0x1000u - 16);
        EXPECT_EQ(map->highest, 0x1000u + 16 + 31);
    }
}

TEST_F(Mem_Tests, SeamKeepsItsPositionsInsideTheAddressSpace) {
    struct Case {
        uint32_t address;
        uint64_t lowest;
        uint64_t highest;
        int32_t positions;
    };
    // Window starts are cut off at 0 and at 0xFFFFFFE0, the last start whose 32 bytes still fit.
    // Address 5 keeps starts 0 to 21, which makes 22. For 0xFFFFFFFF the lower start would already
    // be too high, and a single window at 0xFFFFFFE0 remains.
    const Case cases[] = {
        {0x10, 0, 0x10 + 16 + 31, 33},
        {0, 0, 16 + 31, 17},
        {5, 0, 5 + 16 + 31, 22},
        {0xFFFFFFD0, 0xFFFFFFC0, 0xFFFFFFFF, 33},
        {0xFFFFFFE0, 0xFFFFFFD0, 0xFFFFFFFF, 17},
        {0xFFFFFFFF, 0xFFFFFFE0, 0xFFFFFFFF, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        Fresh(kGood);
        Outcome o = Run([&](int32_t& f) { Top_Mem_Map::TestSeam(*map, f, c.address, kSpace); });
        EXPECT_EQ(o.failures, 0);
        EXPECT_EQ(map->lowest, c.lowest);
        EXPECT_EQ(map->highest, c.highest);
        // Eight 32-bit writes fill one window, so this count gives the number of positions
        // actually visited.
        EXPECT_EQ(map->Count(MEM_WRITE_32), static_cast<size_t>(8 * c.positions));
        EXPECT_EQ(map->Count(MEM_READ_128), static_cast<size_t>(17 * c.positions));
    }
}

// ---- Byte order ------------------------------------------------------------------------------------

TEST_F(Mem_Tests, ByteOrderWantsTheMostSignificantByteFirst) {
    struct Case {
        const char* name;
        uint32_t address;
        Fault fault;
        int32_t failures;
    };
    // Swapping acts on both the write and the read, so these failures come from reading data at a
    // width other than the one it was written with. Eight bytes from 0xFFFFFFF8 end exactly at the
    // top and still pass.
    const Case cases[] = {
        {"sound", 0x1000, kGood, 0},
        {"sound, odd address", 0x1001, kGood, 0},
        {"little-endian", 0x1000, kLittleEndian, 8},
        {"bytes of 16-bit accesses swapped", 0x1000, kSwap16, 4},
        {"faults everywhere", 0x1000, kFaultAll, 12},
        {"sound, last eight bytes", 0xFFFFFFF8, kGood, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.fault);
        Outcome o = Run([&](int32_t& f) { Top_Mem_Map::TestByteOrder(*map, f, c.address, kSpace); });
        EXPECT_EQ(o.failures, c.failures);
        EXPECT_EQ(map->lowest, c.address);
        EXPECT_EQ(map->highest, c.address + 7u);
    }
}

TEST_F(Mem_Tests, ByteOrderPastTheTopFailsWithoutTouchingMemory) {
    // Eight bytes from 0xFFFFFFF9 would end at 0x100000000, one past the top. That costs one
    // failure and no access is made.
    Outcome o = Run([&](int32_t& f) { Top_Mem_Map::TestByteOrder(*map, f, 0xFFFFFFF9, kSpace); });
    EXPECT_EQ(o.failures, 1);
    EXPECT_TRUE(map->log.empty());
}

// ---- Other spaces ----------------------------------------------------------------------------------

TEST(Mem_Tests_Spaces, EveryRequestCarriesTheTestsSpace) {
    Top_Obj_Mgr manager;
    Fake_Mem_Target target;
    Faulty_Map map{manager};
    manager.SetMemMap(0, &map);
    map.SetTargetLink(&target);
    // The block answers in space 6 alone, so a request that fell back to space 5 would be counted
    // as outside the blocks.
    ASSERT_EQ(map.AddMemBlockWithStorage(0, 0xFFF, "Code", 1u << 6), 0);
    int32_t failures = 0;
    // All six tests add to the same counter, so the single check for 0 afterwards covers each of
    // them.
    Top_Mem_Map::TestAddressLines(map, failures, 0, 0xFFF, 6);
    Top_Mem_Map::TestDataLines(map, failures, 0x100, 6);
    Top_Mem_Map::TestRandom(map, failures, 0, 0x100, 6);
    Top_Mem_Map::TestIncrement(map, failures, 0, 0x100, 1, 6);
    Top_Mem_Map::TestSeam(map, failures, 0x80, 6);
    Top_Mem_Map::TestByteOrder(map, failures, 0x80, 6);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(map.spaces, std::set<int32_t>{6});
    EXPECT_EQ(map.outsideBlocks, 0);
    EXPECT_EQ(map.dirtyRequests, 0);
    // The map is a local destroyed before the manager, so its slot is emptied while both still
    // exist.
    manager.SetMemMap(0, nullptr);
}

} // namespace
