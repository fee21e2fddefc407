#pragma once
// The CPU32 target that runs on a real board over the background-debug cable: its registers live in the
// processor and are buffered here, kept coherent by three flags; it runs the board free (go and stop)
// or one instruction per tick.

#include "engine/cpu32_tpu/Bdm_Hardware.h"
#include "engine/cpu32_tpu/Top_Cpu32.h"
#include "engine/framework/memory/Top_Mem_Map.h"

#include <memory>

class Bdm32_Target;
class Hardware_Partner;

// The board target's configuration window: the project's files and the script failures.
class Bdm32_Config : public Top_Partner {
public:
    static constexpr int32_t PARTNER_KIND = 94;
    static constexpr int32_t FIELD_COUNT = 9;
    static const char* const kTemplate;

    Bdm32_Config(Top_Obj_Mgr& manager, int32_t slot) : Top_Partner(manager, slot, PARTNER_KIND, 0) {}
    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& flags, uint32_t selection) override;
};

class Mem_Map_Bdm32 : public Top_Mem_Map {
public:
    static constexpr uint32_t ATTRIBUTE_COUNT = 65536;
    static constexpr int32_t PARTNER_KIND = 93;

    Mem_Map_Bdm32(Top_Obj_Mgr& manager, int32_t targetIndex, Bdm32_Target& target);

    int32_t vmm_MemAccess(Mem_Access_Data& request) override;
    int32_t vmm_ReadImage(uint32_t address, uint32_t length, int32_t space, uint8_t* bytes,
                          uint8_t* faults) override;
    int32_t vmm_WriteImage(uint8_t* bytes, uint32_t length, int32_t space, uint32_t address,
                           uint8_t* faults) override;
    void vmm_FlushCache() override;
    void vmm_FreeCache() override;

    void SetHardware(Bdm32_Hardware* hardware) { m_hardware = hardware; }

private:
    Bdm32_Hardware* m_hardware = nullptr;
    Bdm32_Target& m_target;
};

class Bdm32_Target : public Top_Cpu32 {
public:
    static constexpr int32_t TYPE_CODE = 153;
    static constexpr int32_t PARTNER_KIND = 95;
    static constexpr int32_t TICK_PRIORITY = 0x5FFFF0;
    static constexpr int32_t CALIBRATE_BDM_LINK = 294;
    static constexpr int32_t DUMP_PARTNER_KIND = 96;
    static constexpr int32_t HARDWARE_PARTNER_KIND = 98;

    Bdm32_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType, int32_t port);
    ~Bdm32_Target() override;

    bool HasHardware() const { return m_hardware != nullptr; }
    // The board's windows; absent on a target whose board did not answer.
    Cpu32_Dump* GetBoardDump() const { return m_boardDump.get(); }
    Bdm32_Config* GetConfig() const { return m_config.get(); }
    Hardware_Partner* GetHardwareView() const { return m_hardwareView.get(); }
    Bdm32_Hardware* GetHardware() const { return m_hardware.get(); }
    bool IsFreeRunningNow() const { return m_freeRunning != 0; }

    int32_t Step(int32_t& stopReason) override;
    void vtt_Reset() override;
    int32_t vtt_SetHwGoMode(int32_t mode) override;
    void vtt_Go() override;
    bool vtt_IsFreeRunning(bool poll) override;
    void vtt_Stop() override;
    int32_t vtt_GetPC() override;
    int32_t DoScriptCommand(TopScriptHelper& parser, int32_t commandId) override;
    int32_t vtt_ResetInstrumentation() override;
    int32_t vtt_SetClockPeriod(double femtoseconds) override;
    int32_t vtt_RefreshRegisters() override;
    int32_t vtt_SettingxAccess(Setting_Access_Data& data) override;
    void vtt_SaveSettings(Project_Section_Writer& writer) override;
    void vtt_LoadSettings(Project_Section_Reader& reader) override;
    int32_t vtt_SetTimer(const Run_Timer& timer) override;
    int32_t vtt_GetTimer(Run_Timer& timer) override;
    bool vtt_SupportsTimers() override { return true; }
    int32_t GetTimerIndex() const { return m_timerIndex; }

    // The clock synthesizer fields for a frequency and crystal; false when even the widest setting
    // needs a Y above its six bits (Y is then 63).
    static bool SynthesizerFields(uint32_t frequency, uint32_t crystal, uint32_t& y, uint32_t& w,
                                  uint32_t& x);

private:
    Mem_Map_Bdm32& BdmMap();
    // The board's own settings; 1 when the id is not one of them.
    int32_t BoardSetting(Setting_Access_Data& data);

    std::unique_ptr<Cpu32_Dump> m_boardDump;
    std::unique_ptr<Bdm32_Config> m_config;
    std::unique_ptr<Hardware_Partner> m_hardwareView;
    std::unique_ptr<Bdm32_Hardware> m_hardware;
    uint8_t m_freeRunning = 0;
    int32_t m_timerIndex = 0;
};
