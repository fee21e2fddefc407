/*
 * Supplies targets with predictable memory and disassembly, file readers that follow a script, and
 * a breakpoint manager that logs its calls. UseLoadTargets and UseScriptedReaders put creators
 * into the manager's factories, so they must run before the manager builds the target or reader
 * concerned. A Scripted_Reader answers ParseFile from its Reader_Script, logs the call and, on a
 * load, can change the target through onLoad. The readers keep references to the scripts and the
 * log, so both must outlive them.
 */
#pragma once
// A target with a word-addressed memory of its own, a disassembler that shows every opcode in three
// lines, and readers whose answers the tests script: what the code-load and source-view tests run on.

#include "common/Target_Type.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/Top_File_Parser.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/trace/Top_Dis_Asm.h"

#include "Framework_Fakes.h"

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace load_fixtures {

// 64 KB of memory in every space; writes from the refused address on fail.
class Word_Map : public Top_Mem_Map {
public:
    static constexpr uint32_t SIZE = 0x10000;
    Word_Map(Top_Obj_Mgr& manager, int32_t slot) : Top_Mem_Map(manager, slot, SIZE, 39), bytes(SIZE, 0) {}

    // Single accesses fail with a bus fault, so a test's bytes can be reached only through the two
    // image functions or the bytes vector.
    int32_t vmm_MemAccess(Mem_Access_Data& request) override {
        request.busFault = 1;
        return 1;
    }
    // A bad address does not stop the read. Four bytes from 0xFFFE give two stored bytes, then two
    // zeros marked as faults, and the result is 1. The faults array may be null.
    int32_t vmm_ReadImage(uint32_t address, uint32_t length, int32_t, uint8_t* out,
                          uint8_t* faults) override {
        int32_t result = 0;
        for (uint32_t i = 0; i < length; ++i) {
            const bool bad = address + i >= SIZE;
            out[i] = bad ? 0 : bytes[address + i];
            if (faults) {
                faults[i] = bad ? 1 : 0;
            }
            result |= bad ? 1 : 0;
        }
        return result;
    }
    // Bytes below the refused address are stored even though the call reports failure. With
    // refuseFrom at 0x102, four bytes written to 0x100 change the first two, give faults 0, 0, 1,
    // 1 and return 1.
    int32_t vmm_WriteImage(uint8_t* in, uint32_t length, int32_t, uint32_t address,
                           uint8_t* faults) override {
        int32_t result = 0;
        for (uint32_t i = 0; i < length; ++i) {
            const bool bad = address + i >= SIZE || address + i >= refuseFrom;
            if (!bad) {
                bytes[address + i] = in[i];
            }
            if (faults) {
                faults[i] = bad ? 1 : 0;
            }
            result |= bad ? 1 : 0;
        }
        return result;
    }

    int32_t vmm_InitMemory() override {
        ++inits;
        return 0;
    }

    std::vector<uint8_t> bytes;
    // The default lies above SIZE, so nothing inside the map is refused until a test lowers it.
    uint32_t refuseFrom = 0xFFFFFFFF;
    int32_t inits = 0;
};

// Every opcode is 4 bytes shown in three lines.
class Three_Line_Dis_Asm : public Top_Dis_Asm {
public:
    using Top_Dis_Asm::Top_Dis_Asm;
    int32_t vda_OneOpcode(Dis_Asm_Data& record) override {
        record.SetText(Dis_Asm_Data::T_ADDRESS, "%04X", record.address);
        record.SetText(Dis_Asm_Data::T_BYTES, "B%d", record.lineIndex);
        record.SetText(Dis_Asm_Data::T_TEXT, "op%X.%d", record.address, record.lineIndex);
        record.SetText(Dis_Asm_Data::T_SYMBOLS, "sym");
        record.size = 4;
        // The step stays 0 on the first two lines, which keeps a caller at the same address, and
        // the third line moves it on by 4. Address 0x10 thus gives op10.0, op10.1 and op10.2
        // before 0x14 is reached.
        record.step = record.lineIndex == 2 ? 4 : 0;
        return 0;
    }
};

// The dispatches map, filled by the tests, is the one source for both dispatch destinations and
// branch marks. An address with an entry counts as a branch even if its list of destinations is
// empty.
class Load_Target : public Top_Target {
public:
    Load_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
        : Top_Target(manager, slot, target_kind::ETPU_SIM, subType, std::make_unique<Word_Map>(manager, slot),
                     std::make_unique<Three_Line_Dis_Asm>(manager, slot), nullptr) {}
    int32_t Step(int32_t&) override { return 0; }
    // The name and the usable mark are filled in for any space; the return value is what tells
    // space 0 from the rest.
    int32_t vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) override {
        name = "Code";
        usable = true;
        return space == 0 ? 0 : 1;
    }
    int32_t vtt_GetPC() override { return pc; }
    // The cursor is the index of the destination handed out last, so a walk starts at -1. With two
    // destinations it goes to 0, then 1, and the third call returns 1 and leaves the cursor alone.
    int32_t vtt_CheckDispatchAddress(int32_t& cursor, uint32_t address, uint32_t& destination) override {
        auto it = dispatches.find(address);
        if (it == dispatches.end() || cursor + 1 >= static_cast<int32_t>(it->second.size())) {
            return 1;
        }
        destination = it->second[static_cast<size_t>(++cursor)];
        return 0;
    }
    void vtt_ClassifyOpcode(uint32_t address, bool& isCall, bool& isBranch) override {
        isCall = false;
        isBranch = dispatches.count(address) != 0;
    }
    // A memory configuration only where a test asks for one: the executable writers read it too.
    int32_t vtt_SetMemoryConfig(int32_t kind, int32_t size) override {
        if (!hasMemoryConfig) {
            return 1;
        }
        memoryConfig = {kind, size};
        return 0;
    }
    int32_t vtt_GetMemoryConfig(int32_t& kind, int32_t& size) override {
        if (!hasMemoryConfig) {
            return 1;
        }
        kind = memoryConfig.first;
        size = memoryConfig.second;
        return 0;
    }
    // The static cast holds because the constructor installs a Word_Map; another map type there
    // would need this changed too.
    Word_Map& Map() { return static_cast<Word_Map&>(GetMemMap()); }

    int32_t pc = NO_ADDRESS;
    std::map<uint32_t, std::vector<uint32_t>> dispatches;
    bool hasMemoryConfig = false;
    // This is what a test reads back if it switches hasMemoryConfig on without setting a
    // configuration first.
    std::pair<int32_t, int32_t> memoryConfig{1, 2048};
};

// What one reader place answers, and what its load leaves on the target.
struct Reader_Script {
    int32_t probe = 1;
    int32_t load = 1;
    int32_t rows = 1;
    std::function<void(Code_Load_Target&)> onLoad;
};

// A simulated CPU32 of the tests' own: a real simulated memory map and the three-line disassembler.
class Cpu32_Memory_Target : public Top_Target {
public:
    Cpu32_Memory_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
        : Top_Target(manager, slot, target_kind::SIM32, subType,
                     std::make_unique<Mem_Map_Sim>(manager, slot, 0x100, 0x41),
                     std::make_unique<Three_Line_Dis_Asm>(manager, slot), nullptr) {}
    int32_t Step(int32_t&) override { return 0; }
    // Accepts any space number, unlike Load_Target, which knows only space 0.
    int32_t vtt_GetAddressSpaceName(int32_t, const char*& name, bool& usable) override {
        name = "Space";
        usable = true;
        return 0;
    }
};

class Scripted_Reader : public Top_File_Parser {
public:
    Scripted_Reader(Code_Load_Target& target, int32_t place, const Reader_Script& script, fakes::Log& log)
        : Top_File_Parser(target), m_place(place), m_script(script), m_log(log) {}
    int32_t ParseFile(const char*, int32_t mode, int32_t& rows) override {
        rows = m_script.rows;
        m_log.push_back(std::to_string(m_place) + (mode == 0 ? " probe" : " load"));
        if (mode == 0) {
            return m_script.probe;
        }
        // The hook runs before the result is returned, so a script can leave changes on the target
        // and still report a failed load.
        if (m_script.onLoad) {
            m_script.onLoad(Target());
        }
        return m_script.load;
    }

private:
    int32_t m_place;
    // Held by reference, so a test can edit the script after the reader exists. Growing the vector
    // of scripts while a reader lives could move the element away from under it.
    const Reader_Script& m_script;
    fakes::Log& m_log;
};

inline void UseScriptedReaders(Top_Obj_Mgr& manager, std::vector<Reader_Script>& scripts, fakes::Log& log) {
    // Gives each reader kind an entry before a creator can index the vector. Scripts the test has
    // already filled in keep their values, and the added ones get the defaults.
    scripts.resize(READER_COUNT);
    for (int32_t k = 0; k < READER_COUNT; ++k) {
        manager.GetCodeReaderFactory().SetCreator(
            static_cast<Code_Reader_Kind>(k), [k, &scripts, &log](Code_Load_Target& target) {
                return std::make_unique<Scripted_Reader>(target, k, scripts[static_cast<size_t>(k)], log);
            });
    }
}

inline void UseLoadTargets(Top_Obj_Mgr& manager) {
    manager.GetTargetFactory().SetCreator(TARGET_CLASS_ETPU_SIM, [](Top_Obj_Mgr& m, const Target_Request& r) {
        return std::make_unique<Load_Target>(m, r.slot, r.subType);
    });
}

// The breakpoint manager's answers to a load, recorded.
class Load_Bkpnts : public fakes::Fake_Bkpnts {
public:
    using Fake_Bkpnts::Fake_Bkpnts;
    // The removals and the tag scan go into one log, so a test can check their order during a load
    // as well as the target number.
    void RemoveActionTags(int32_t t) override { log.push_back(fakes::Format("remove tags %d", t)); }
    void RemoveUserBkpnts(int32_t t) override { log.push_back(fakes::Format("remove user %d", t)); }
    void RemoveScriptResumeBkpnts(int32_t t) override { log.push_back(fakes::Format("remove resume %d", t)); }
    void RemoveScriptBkpnts(int32_t t) override { log.push_back(fakes::Format("remove script %d", t)); }
    int32_t ScanSourceTags(int32_t t) override {
        log.push_back(fakes::Format("scan tags %d", t));
        return scanResult;
    }
    // Set by a test to make the tag scan report another result.
    int32_t scanResult = 0;
};

} // namespace load_fixtures
