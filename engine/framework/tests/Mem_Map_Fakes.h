/*
 * Lets a test stand on either side of a memory map. A map under test gets the fake target below it
 * and, where it reads options, the settings link; code that calls a map gets the recording map
 * instead. Public fields serve both as switches to set before a call, such as refuse and faultAll,
 * and as records to read afterwards, such as internalAddresses and log. Capture collects what is
 * printed meanwhile, and CountOf counts a phrase in it.
 */
#pragma once
// Doubles for the memory-map tests: a target link that records what the map asks of its target, a
// settings link for the option flags the map reads, and a map of plain bytes that logs every request.

#include "common/Screen.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/memory/Mem_Map_Target_Link.h"
#include "engine/framework/memory/Top_Mem_Map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace memfakes {

// Google Test allows one stdout capture at a time, so the body must not call Capture itself.
inline std::string Capture(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

// Counts matches that do not overlap, as the search goes on behind each one: "aa" is found twice
// in "aaaa". The part needs at least one character, since its length is what moves the search
// forward.
inline int64_t CountOf(const std::string& text, const std::string& part) {
    int64_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

// Installs the flags it holds for the test's lifetime; unknown flags read 0.
class Flag_Settings : public Screen_Settings_Link {
public:
    // Remembers the link in place before installing itself. Two of these alive at once must
    // therefore end in reverse order, or the wrong link is put back.
    explicit Flag_Settings(std::map<uint32_t, int32_t> flags) : flags(std::move(flags)) {
        m_previous = TheScreen().GetSettingsLink();
        TheScreen().SetSettingsLink(this);
    }
    ~Flag_Settings() override { TheScreen().SetSettingsLink(m_previous); }
    // Uses find, so asking for an unknown flag does not add it to the flags a test may look at.
    int32_t is(uint32_t id) override {
        auto it = flags.find(id);
        return it == flags.end() ? 0 : it->second;
    }
    void SetIs(uint32_t id, int32_t value) override { flags[id] = value; }
    const char* GetDisplayName() override { return "test"; }
    int32_t GetProjectFileName(File_Name&) override { return 1; }
    std::map<uint32_t, int32_t> flags;

private:
    // Not owned; it is only handed back to the screen at the end.
    Screen_Settings_Link* m_previous;
};

// A target that serves 64 bytes of internal registers and names every slot "T<n>".
class Fake_Mem_Target : public Mem_Map_Target_Link {
public:
    // Only the presence of an address in callAt or branchAt counts: an entry set to false still
    // makes the opcode a call or a branch. One address may be both.
    void vtt_ClassifyOpcode(uint32_t address, bool& isCall, bool& isBranch) override {
        classified.push_back(address);
        isCall = callAt.count(address) != 0;
        isBranch = branchAt.count(address) != 0;
    }
    int32_t vtt_InternalMemAccess(Mem_Access_Data& r) override {
        // Recorded before the range check, so refused accesses appear in the list too.
        internalAddresses.push_back(r.address);
        // The item must end within the 64 bytes: a 32-bit access at 60 is served, one at 62 is
        // refused as a whole.
        if (refuse || r.address + MemAccessSize(r.kind) > sizeof registers) {
            return 1;
        }
        uint8_t* p = registers + r.address;
        switch (r.kind) {
        case MEM_READ_8:
            r.data8 = p[0];
            break;
        case MEM_READ_16:
            r.data16 = static_cast<uint16_t>(p[0] << 8 | p[1]);
            break;
        case MEM_READ_32:
            // The top byte is widened to unsigned before the shift, because a byte of 0x80 or more
            // moved up by 24 does not fit an int.
            r.data32 = static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
            break;
        case MEM_WRITE_8:
            p[0] = r.data8;
            break;
        case MEM_WRITE_16:
            p[0] = static_cast<uint8_t>(r.data16 >> 8);
            p[1] = static_cast<uint8_t>(r.data16);
            break;
        case MEM_WRITE_32:
            for (int i = 0; i < 4; ++i) {
                p[i] = static_cast<uint8_t>(r.data32 >> (24 - 8 * i));
            }
            break;
        // The 24-, 64- and 128-bit kinds are refused like an address out of range.
        default:
            return 1;
        }
        return 0;
    }
    // Serves the whole range or nothing; on refusal neither buffer is touched. On success the
    // fault bytes are cleared, one per data byte.
    int32_t vtt_ReadInternalImage(uint32_t offset, uint32_t length, int32_t, uint8_t* bytes,
                                  uint8_t* faults) override {
        if (refuse || offset + length > sizeof registers) {
            return 1;
        }
        std::memcpy(bytes, registers + offset, length);
        std::memset(faults, 0, length);
        return 0;
    }
    // Takes the bytes first and the offset last, the reverse of the read.
    int32_t vtt_WriteInternalImage(const uint8_t* bytes, uint32_t length, int32_t, uint32_t offset,
                                   uint8_t* faults) override {
        if (refuse || offset + length > sizeof registers) {
            return 1;
        }
        std::memcpy(registers + offset, bytes, length);
        std::memset(faults, 0, length);
        return 0;
    }
    int32_t GetTargetFamily() override { return family; }
    const char* GetTargetName(int32_t index) override {
        // A std::map does not move its strings when others are added, so the pointer returned for
        // one slot stays usable while further slots are named.
        names[index] = "T" + std::to_string(index);
        return names[index].c_str();
    }
    int32_t ToggleAddressBkpnt(uint32_t address) override {
        toggled.push_back(address);
        return toggleResult;
    }
    void ClearAddressBkpnts() override { ++cleared; }

    int32_t family = 0;
    bool refuse = false;
    uint8_t registers[64] = {};
    std::map<uint32_t, bool> callAt;
    std::map<uint32_t, bool> branchAt;
    std::vector<uint32_t> classified;
    std::vector<uint32_t> internalAddresses;
    std::map<int32_t, std::string> names;
    std::vector<uint32_t> toggled;
    int32_t toggleResult = 0;
    int32_t cleared = 0;
};

// 64 KB of plain big-endian bytes in every space; every request is logged as "<kind>@<address>".
class Recording_Map : public Top_Mem_Map {
public:
    Recording_Map(Top_Obj_Mgr& manager, int32_t target) : Top_Mem_Map(manager, target, 16, 0) {}

    int32_t vmm_MemAccess(Mem_Access_Data& r) override {
        // Logged before anything can fail, so faulted requests are included. A 32-bit read of 0x10
        // gives "5@16", both numbers in decimal. The entry of the same index in spaces belongs to
        // the same request.
        log.push_back(std::to_string(r.kind) + "@" + std::to_string(r.address));
        spaces.push_back(r.space);
        if (faultAll) {
            r.busFault = 1;
            return 1;
        }
        const uint32_t n = MemAccessSize(r.kind);
        // Only the low 16 bits of the address count, so 0x12345 reaches byte 0x2345. The space is
        // not part of the lookup: all spaces share these bytes.
        uint8_t* p = bytes.data() + (r.address & 0xFFFF);
        // Common form of the 32-, 64- and 128-bit items, with the word for the lowest address
        // first.
        uint32_t words[4] = {};
        if (IsMemWrite(r.kind)) {
            switch (r.kind) {
            case MEM_WRITE_8:
                p[0] = r.data8;
                return 0;
            case MEM_WRITE_16:
                p[0] = static_cast<uint8_t>(r.data16 >> 8);
                p[1] = static_cast<uint8_t>(r.data16);
                return 0;
            case MEM_WRITE_32:
                words[0] = r.data32;
                break;
            case MEM_WRITE_64:
                words[0] = r.data64[0];
                words[1] = r.data64[1];
                break;
            case MEM_WRITE_128:
                for (int i = 0; i < 4; ++i) {
                    words[i] = r.data128[i];
                }
                break;
            // A kind without a case here, such as MEM_WRITE_24, is logged and answered with
            // success but stores nothing.
            default:
                return 0;
            }
            for (uint32_t i = 0; i < n; ++i) {
                // Byte i comes from word i / 4, top byte first: byte 5 is word 1 shifted right by
                // 16.
                p[i] = static_cast<uint8_t>(words[i / 4] >> (24 - 8 * (i % 4)));
            }
            return 0;
        }
        // Builds each word by shifting earlier bytes up, so 12 34 56 78 becomes 0x12345678. Items
        // under four bytes skip the loop and are read straight from p below.
        for (uint32_t i = 0; i < n && n >= 4; ++i) {
            words[i / 4] = words[i / 4] << 8 | p[i];
        }
        switch (r.kind) {
        case MEM_READ_8:
            r.data8 = p[0];
            break;
        case MEM_READ_16:
            r.data16 = static_cast<uint16_t>(p[0] << 8 | p[1]);
            break;
        case MEM_READ_32:
            r.data32 = words[0];
            break;
        case MEM_READ_64:
            r.data64[0] = words[0];
            r.data64[1] = words[1];
            break;
        case MEM_READ_128:
            for (int i = 0; i < 4; ++i) {
                r.data128[i] = words[i];
            }
            break;
        default:
            break;
        }
        return 0;
    }
    // Image calls leave log and spaces alone. With faultAll set the bytes are still copied, but
    // every fault byte is 1 and the call returns 1; the write below does the same.
    int32_t vmm_ReadImage(uint32_t address, uint32_t length, int32_t, uint8_t* out,
                          uint8_t* faults) override {
        for (uint32_t i = 0; i < length; ++i) {
            out[i] = bytes[(address + i) & 0xFFFF];
            faults[i] = faultAll ? 1 : 0;
        }
        return faultAll ? 1 : 0;
    }
    int32_t vmm_WriteImage(uint8_t* in, uint32_t length, int32_t, uint32_t address,
                           uint8_t* faults) override {
        for (uint32_t i = 0; i < length; ++i) {
            bytes[(address + i) & 0xFFFF] = in[i];
            faults[i] = faultAll ? 1 : 0;
        }
        return faultAll ? 1 : 0;
    }

    // Unlike the accesses this does not fold the address, which must be at most 0xFFFC.
    uint32_t Word(uint32_t address) const {
        return static_cast<uint32_t>(bytes[address]) << 24 | bytes[address + 1] << 16 |
               bytes[address + 2] << 8 | bytes[address + 3];
    }

    // Round brackets make 65536 zero bytes; a braced list would be read as the elements
    // themselves.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000, 0);
    std::vector<std::string> log;
    std::vector<int32_t> spaces;
    bool faultAll = false;
};

} // namespace memfakes
