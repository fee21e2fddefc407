#pragma once
// The memory of a simulated target, laid out by the build script as named blocks in each of the eight
// address spaces: blocks with storage, blocks that read a fill word, blocks that fault, blocks docked to
// another target's memory (directly or through a sign-extended 24-bit view) and blocks whose registers the
// target serves itself, each with its own wait states per access kind.
//
// Each space is a search tree of non-overlapping blocks, never rebalanced, whose leaves all point at one
// shared empty block that holds every address no block claims. A request walks its space's tree to the
// block that holds its address and calls the handler that the block gives its access kind. The walk is
// fronted by the last block hit in each space, which a change of the tree forgets.

#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/memory/Mem_Pages.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Run_Codes.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

class Mem_Map_Sim;
struct Mem_Block;
struct Mem_Access_Entry;

using Mem_Handler = void (*)(Mem_Map_Sim& map, Mem_Access_Data& request, Mem_Block& block,
                             const Mem_Access_Entry& entry);

// Forwarded accesses use the request's own space.
constexpr int32_t DOCK_OWN_SPACE = -17;

// How a block serves one access kind.
struct Mem_Access_Entry {
    Mem_Handler handler = nullptr;
    uint32_t arg1 = 0;
    uint32_t arg2 = 0;
    int32_t dockTarget = NO_TARGET;
    uint32_t dockOffset = 0;
    int32_t dockSpace = DOCK_OWN_SPACE;
    uint8_t evenWaits = 2;
    uint8_t oddWaits = 4;
    uint8_t addressFault = 0;
    uint32_t misalignMask = 0; // bit k: kind k faults at odd addresses
    uint8_t dock24 = 0;
};

// One block in one address space. A block with storage holds it contiguously, or, when large, in pages.
struct Mem_Block {
    const char* name = "";
    uint8_t* storage = nullptr;
    Mem_Pages* pages = nullptr;
    std::array<Mem_Access_Entry, MEM_ACCESS_KINDS> entries{};
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t size = 0; // last - first
    Mem_Block* higher = nullptr;
    Mem_Block* lower = nullptr;
    uint32_t fillWord = 0xFFFFFFFF;
    uint8_t isNull = 0;
    uint8_t internal = 0;
    // Counts the writes into the storage, which every space's block of it shares; null without storage.
    uint32_t* writes = nullptr;

    bool Holds(uint32_t address) const { return address - first <= size; }
};

struct Mem_Handler_Row {
    int32_t row;
    const char* name;
    Mem_Handler handler;
};

// Handler rows.
enum Mem_Handler_Index : int32_t {
    HANDLER_BAD_ACCESS = 0,
    HANDLER_SIM_READ_8 = 1,
    HANDLER_SIM_WRITE_8 = 7,
    HANDLER_BLANK = 13,
    HANDLER_DOCK = 14,
    HANDLER_BUS_FAULT = 15,
    HANDLER_PRIV_VIOLATION = 16,
    HANDLER_ROWS = 17,
};

// What SetBlockAttr changes; the build-script command of each is given.
enum Mem_Block_Attr : int32_t {
    BLOCK_ATTR_OFF,            // 268 set_block_to_off
    BLOCK_ATTR_FILL,           // 269 set_block_off_data, 270 set_block_off_data32: a = fill word
    BLOCK_ATTR_BUS_FAULT,      // 271 set_block_to_bus_fault
    BLOCK_ATTR_INTERNAL,       // 272 set_block_to_internal
    BLOCK_ATTR_PRIV_VIOLATION, // 273 set_block_to_priv_viol
    BLOCK_ATTR_ADDRESS_FAULT,  // 274 set_block_to_addrs_fault
    BLOCK_ATTR_TIMING,         // 275 set_block_timing: a = even, b = odd wait states
    BLOCK_ATTR_DOCK,           // 276 set_block_to_dock: a = target index, b = offset
    BLOCK_ATTR_DOCK_24,        // 277 set_block_to_dock_24: a = target index, b = offset
    BLOCK_ATTR_DOCK_SPACE,     // 278 set_block_dock_space: a = destination space mask
};

// A direct view of block storage for requesters that run every microcycle: origin addresses first..last
// of the window's space are the bytes at storage. It is valid while the generations of the map it was
// resolved in and of the map that holds the storage stay as they were. A requester that stores through
// it counts the write (Wrote), as the map's own write paths do, so that readers sampling on a change of
// the count see every write.
struct Mem_Window {
    uint8_t* storage = nullptr;
    uint32_t first = 1;
    uint32_t last = 0;
    const Mem_Map_Sim* origin = nullptr;
    uint32_t originGeneration = 0;
    const Mem_Map_Sim* holder = nullptr;
    uint32_t holderGeneration = 0;
    uint32_t* writes = nullptr;

    bool Holds(uint32_t address, uint32_t width) const {
        return storage && address - first <= last - first && last - address >= width - 1;
    }
    uint8_t* At(uint32_t address) const { return storage + (address - first); }
    void Wrote() const { ++*writes; }
    inline bool Current() const;
};

// What vmm_MemAccess would charge and refuse for each access kind of a timed window's block: the wait
// states at even and odd addresses, and whether an odd address faults (the requester leaves such an
// access to vmm_MemAccess).
struct Mem_Window_Timing {
    std::array<uint8_t, MEM_ACCESS_KINDS> evenWaits{};
    std::array<uint8_t, MEM_ACCESS_KINDS> oddWaits{};
    std::array<uint8_t, MEM_ACCESS_KINDS> oddFaults{};
};

class Mem_Map_Sim : public Top_Mem_Map {
public:
    static constexpr int32_t MAX_BLOCKS = 1000;
    // Larger blocks keep their storage in pages allocated on first write.
    static constexpr uint64_t PAGED_ABOVE = 16u << 20;

    Mem_Map_Sim(Top_Obj_Mgr& manager, int32_t targetIndex, uint32_t attributeCount, int32_t partnerId);
    ~Mem_Map_Sim() override;

    // Kind 1 clears every attribute word; every kind but 2 clears the coverage.
    virtual void vmm_Reset(int32_t kind);
    virtual void ResetMap();

    Mem_Map_Sim* vmm_GetSimMap() override { return this; }
    int32_t vmm_MemAccess(Mem_Access_Data& request) override;
    int32_t vmm_ReadImage(uint32_t address, uint32_t length, int32_t space, uint8_t* bytes,
                          uint8_t* faults) override;
    int32_t vmm_WriteImage(uint8_t* bytes, uint32_t length, int32_t space, uint32_t address,
                           uint8_t* faults) override;

    // Layout, as the build script's commands 266 to 278 ask for it; 0 done, 1 refused after a warning
    // (the map keeps everything laid out before).
    int32_t AddMemBlockWithStorage(uint32_t first, uint32_t last, const char* name, uint32_t spaces);
    // With storage a block with these bytes (last - first + 1 of them), without a blank block.
    int32_t AddMemBlock(uint32_t first, uint32_t last, const char* name, uint32_t spaces,
                        std::unique_ptr<uint8_t[]> storage);
    static bool CheckRange(uint32_t first, uint32_t last, const char* name);
    int32_t SetBlockAttr(const char* name, uint32_t spaces, uint32_t kinds, Mem_Block_Attr attribute,
                         uint32_t a = 0, uint32_t b = 0);
    int32_t SetBlockOffData(const char* name, uint32_t spaces, uint32_t word) {
        return SetBlockAttr(name, spaces, 0, BLOCK_ATTR_FILL, word);
    }
    // The byte form of set_block_off_data: the byte in all four lanes.
    int32_t SetBlockOffData8(const char* name, uint32_t spaces, uint8_t byte) {
        return SetBlockOffData(name, spaces, 0x01010101u * byte);
    }
    // Always 1; the word is that of the highest space of the mask, unchanged for an unknown name.
    int32_t GetBlockOffData(const char* name, uint32_t spaces, uint32_t& word) const;

    // The "MEMORY MAP REPORT" to the open file, or to a file opened for the name; 0 when the map is sound.
    int32_t WriteReport(const char* fileName, FILE* file);

    // Names and block queries of the report.
    static const char* LookupFuncCodeName(int32_t space);
    static const char* LookupAccessTypeName(uint32_t kind);
    static const char* GetBlockKindName(const Mem_Block& block);
    static bool HasStorage(const Mem_Block& block) { return block.storage || block.pages; }
    static bool IsBlank(const Mem_Block& block) { return !block.isNull && !HasStorage(block); }
    static bool IsInternal(const Mem_Block& block) { return block.internal != 0; }
    static bool IsDocked(const Mem_Block& block) { return block.entries[0].dockTarget != NO_TARGET; }
    static const char* FindHandlerName(Mem_Handler handler, uint32_t arg1, uint32_t arg2);
    static const Mem_Handler_Row& GetHandlerRow(int32_t row);
    static void CheckHandlerTable(std::span<const Mem_Handler_Row> table);
    // The two handlers without a row.
    static Mem_Handler Dock24Handler();
    static Mem_Handler InternalHandler();

    // A window over the bytes at the address when the block there (following plain docks) has storage
    // whose handlers only move bytes for every read kind, and for every write kind when writes are asked
    // for too; false leaves the window empty, and the requester then takes vmm_MemAccess.
    bool ResolveWindow(int32_t space, uint32_t address, bool withWrites, Mem_Window& window) const;
    // As ResolveWindow for a block of this map (not docked) whose accesses may also fault at odd addresses
    // and take wait states, which the timing gives.
    bool ResolveTimedWindow(int32_t space, uint32_t address, bool withWrites, Mem_Window& window,
                            Mem_Window_Timing& timing) const;
    // Changes whenever a block is added or an attribute changes.
    uint32_t GetLayoutGeneration() const { return m_layoutGeneration; }

    // The block that holds the address (the empty block when none does).
    const Mem_Block& FindBlock(int32_t space, uint32_t address) const;
    const Mem_Block& GetEmptyBlock() const { return m_empty; }
    int32_t GetRegisteredCount() const { return m_registryCount; }

private:
    struct Registry_Entry {
        uint32_t first = 0xFFFFFFFC;
        uint32_t writes = 0;
        std::unique_ptr<char[]> name;
        std::unique_ptr<uint8_t[]> storage;
        std::unique_ptr<Mem_Pages> pages;
        uint32_t spaces = 0;
    };

    Mem_Block* Lookup(int32_t space, uint32_t address) {
        Mem_Block* cached = m_lastHit[static_cast<size_t>(space)];
        if (cached && cached->Holds(address)) {
            return cached;
        }
        return Walk(space, address);
    }
    Mem_Block* Walk(int32_t space, uint32_t address);
    Mem_Block* FindMutable(int32_t space, uint32_t address) const;

    // 0 when the block would go in, 1 after the overlap warning.
    int32_t CheckInsert(int32_t space, uint32_t first, uint32_t last) const;
    void Insert(int32_t space, Mem_Block* block);
    int32_t AddBlock(uint32_t first, uint32_t last, const char* name, uint32_t spaces,
                     std::unique_ptr<uint8_t[]> storage, std::unique_ptr<Mem_Pages> pages);
    Mem_Block* NewBlock(const char* name, uint32_t first, uint32_t last, uint8_t* storage, Mem_Pages* pages,
                        uint32_t* writes);
    Mem_Block* CopyBlock(const Mem_Block& from, uint32_t first, uint32_t last);
    void FreeBlock(Mem_Block* block);
    int32_t FindRegistered(const char* name) const;

    // True when the block's docks lead back into it.
    bool DocksIntoCycle(const Mem_Block& block, int32_t space) const;
    bool FollowDocks(const Mem_Block* origin, const Mem_Block& block, int32_t space, uint32_t from,
                     uint32_t to, int32_t depth) const;
    bool RangeLeadsTo(const Mem_Block* origin, int32_t space, uint32_t first, uint32_t last,
                      int32_t depth) const;

    int32_t Transfer(bool write, uint8_t* bytes, uint32_t length, int32_t space, uint32_t address,
                     uint8_t* faults);

    std::array<Mem_Block*, ADDRESS_SPACES> m_roots{};
    std::array<Mem_Block*, ADDRESS_SPACES> m_lastHit{};
    std::array<Registry_Entry, MAX_BLOCKS> m_registry;
    int32_t m_registryCount = 0;
    Mem_Block m_empty;
    std::vector<std::unique_ptr<Mem_Block>> m_blocks;
    int32_t m_resetKind = 0;
    uint32_t m_layoutGeneration = 1;
};

inline bool Mem_Window::Current() const {
    return origin && origin->GetLayoutGeneration() == originGeneration &&
           holder->GetLayoutGeneration() == holderGeneration;
}
