#pragma once
// The CPU32 test bed: runs the simulated CPU32 and the board over the background-debug cable side by
// side, one instruction each per tick, and stops the run where their registers differ. It executes
// nothing itself; it refers to the two targets by slot only.

#include "engine/cpu32_tpu/Top_Cpu32.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Partner.h"

#include <cstdint>
#include <memory>
#include <string>

class Reg_Win_Data;
class Target_Factory;

// Nothing behind it: every access and image transfer succeeds and moves nothing.
class Test_Bed32_Mem_Map : public Top_Mem_Map {
public:
    static constexpr uint32_t ATTRIBUTE_COUNT = 131072;
    static constexpr int32_t PARTNER_KIND = 65;

    Test_Bed32_Mem_Map(Top_Obj_Mgr& manager, int32_t slot)
        : Top_Mem_Map(manager, slot, ATTRIBUTE_COUNT, PARTNER_KIND) {}
    int32_t vmm_MemAccess(Mem_Access_Data&) override { return 0; }
    int32_t vmm_ReadImage(uint32_t, uint32_t, int32_t, uint8_t*, uint8_t*) override { return 0; }
    int32_t vmm_WriteImage(uint8_t*, uint32_t, int32_t, uint32_t, uint8_t*) override { return 0; }
};

// The executables the two targets run.
class Test_Bed32_Config : public Top_Partner {
public:
    static constexpr int32_t PARTNER_KIND = 142;

    Test_Bed32_Config(Top_Obj_Mgr& manager, int32_t slot, int32_t simulatorSlot, int32_t boardSlot)
        : Top_Partner(manager, slot, PARTNER_KIND, 0), m_simulatorSlot(simulatorSlot),
          m_boardSlot(boardSlot) {}
    const char* vtp_GetTextFormat() override { return "Sim File: %s\r\nBDM File: %s\r\n"; }
    int32_t vtp_RenderText(char* buffer, size_t size) override;

private:
    int32_t m_simulatorSlot;
    int32_t m_boardSlot;
};

// The board's register window with every letter and digit that equals the simulator's blanked out.
class Test_Bed32_Deltas : public Top_Partner {
public:
    static constexpr int32_t PARTNER_KIND = 143;

    // Ends the process when either target has no register window.
    Test_Bed32_Deltas(Top_Obj_Mgr& manager, int32_t slot, int32_t simulatorSlot, int32_t boardSlot);
    ~Test_Bed32_Deltas() override;
    const char* vtp_GetTextFormat() override;
    int32_t vtp_RenderText(char* buffer, size_t size) override;

    // The board's text against the simulator's, walked to the shorter of the two.
    static std::string Differences(const char* board, const char* simulator);

private:
    std::unique_ptr<Reg_Win_Data> MakeRenderer(int32_t slot);

    int32_t m_simulatorSlot;
    int32_t m_boardSlot;
    std::unique_ptr<Reg_Win_Data> m_simulator;
    std::unique_ptr<Reg_Win_Data> m_board;
    std::string m_text;
};

class Test_Bed32 : public Top_Cpu32 {
public:
    static constexpr int32_t TYPE_CODE = 155;
    // The bed's first tick after a reset comes before the board's (0x5FFFF0).
    static constexpr int32_t START_PRIORITY = 0x5FFFE0;

    Test_Bed32(Top_Obj_Mgr& manager, int32_t slot, int32_t subType, int32_t simulatorSlot, int32_t boardSlot);
    ~Test_Bed32() override;

    int32_t Step(int32_t& stopReason) override;
    int32_t vtt_SettingxAccess(Setting_Access_Data& data) override;
    void vtt_Reset() override;
    int32_t vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) override;
    int32_t vtt_LoadCode(const char* path) override;

    int32_t GetSimulatorSlot() const { return m_simulatorSlot; }
    int32_t GetBoardSlot() const { return m_boardSlot; }
    Test_Bed32_Config& GetConfig() { return *m_config; }
    Test_Bed32_Deltas& GetDeltas() { return *m_deltas; }

    // The first load after program start goes to neither target; tests start a new program here.
    static void ForgetFirstLoad();

private:
    Top_Cpu32* Simulator();
    Top_Cpu32* Board();
    // The board ticks next at the simulator's next-event time, and the bed with it.
    void FollowSimulator();

    int32_t m_simulatorSlot;
    int32_t m_boardSlot;
    std::unique_ptr<Test_Bed32_Config> m_config;
    std::unique_ptr<Test_Bed32_Deltas> m_deltas;
    uint8_t m_startPending = 0;
};

// The bed's creator: only for a "Sim32" that is a simulator and a "MyBdm32" that is a board.
void RegisterTestBed32(Target_Factory& factory);
