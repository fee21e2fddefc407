#pragma once
// The eTPU target that is a real eTPU module in a ColdFire part, reached through the background-debug
// cable's library, which is loaded at run time and bound by name. The core is halted, run and stepped
// through its debug module; the module's host registers, parameter RAM and code RAM are read and
// written over the bus. The register image stays at its reset values except for the PC.

#include "engine/etpu/sim/Top_ETpu_Target.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "platform/unit_cfz/Unit_Cfz_Calls.h"

#include <cstdint>

class Target_Factory;

namespace win {
struct Library;
}

// The cable's fourteen calls; a slot is null when the library lacks the function or was not found.
struct Cfz_Calls {
    Cfz_Open_Port open_port = nullptr;
    Cfz_Close_Port close_port = nullptr;
    Cfz_Go_To_Background go_to_background = nullptr;
    Cfz_Check_Critical_Error check_critical_error = nullptr;
    Cfz_Write_Debug_Module write_debug_module = nullptr;
    Cfz_Read_Debug_Module read_debug_module = nullptr;
    Cfz_Read_Data_Byte read_data_byte = nullptr;
    Cfz_Read_Data_Word read_data_word = nullptr;
    Cfz_Read_Data_Long read_data_long = nullptr;
    Cfz_Write_Data_Byte write_data_byte = nullptr;
    Cfz_Write_Data_Word write_data_word = nullptr;
    Cfz_Write_Data_Long write_data_long = nullptr;
    Cfz_Put_Data_Byte_Block put_data_byte_block = nullptr;
    Cfz_Get_Data_Byte_Block_With_Errors get_data_byte_block_with_errors = nullptr;
};

class ETpuDbgTarget;

class ETpuDbgMemory : public Top_Mem_Map {
public:
    static constexpr uint32_t ATTRIBUTE_COUNT = 65536;
    static constexpr int32_t PARTNER_ID = 52;

    ETpuDbgMemory(Top_Obj_Mgr& manager, int32_t slot);
    void SetTarget(ETpuDbgTarget* target) { m_target = target; }

    int32_t vmm_MemAccess(Mem_Access_Data& request) override;
    int32_t vmm_ReadImage(uint32_t address, uint32_t length, int32_t space, uint8_t* bytes,
                          uint8_t* faults) override;
    int32_t vmm_WriteImage(uint8_t* bytes, uint32_t length, int32_t space, uint32_t address,
                           uint8_t* faults) override;

private:
    ETpuDbgTarget* m_target = nullptr;
};

class ETpuDbgTarget : public Top_ETpu_Target {
public:
    static constexpr int32_t TYPE = 149;
    static constexpr uint32_t MODULE_BASE = 0x401D0000;
    static constexpr uint32_t DATA_OFFSET = 0x8000;
    static constexpr uint32_t PROGRAM_OFFSET = 0x10000;
    // Bytes of each space the bus reaches: host registers, parameter RAM, code RAM.
    static constexpr uint32_t CONTROL_EXTENT = 3072;
    static constexpr uint32_t DATA_EXTENT = 0x4000;
    static constexpr uint32_t PROGRAM_EXTENT = 0x10000;
    static constexpr uint32_t VIS_BIT = 1u << 6;
    static constexpr uint32_t ENGINE_A_CONFIG = 20;
    static constexpr uint32_t MDIS_BIT = 1u << 30;
    static constexpr uint32_t REG_CONFIG = 129;
    static constexpr uint32_t REG_CONTROL = 130;
    static constexpr uint32_t REG_STATUS = 132;
    static constexpr uint32_t REG_PC = 198;
    static constexpr uint32_t CONTROL_VALUE = 0x30002000;
    static constexpr uint32_t HALT = 0x1000;
    static constexpr uint32_t RUN = 0x1000000;
    static constexpr uint32_t SINGLE_STEP = 0x1000100;
    static constexpr uint32_t HALTED_STATUS = 0x30;
    static constexpr uint32_t RESET_PC = 256;

    ETpuDbgTarget(Top_Obj_Mgr& manager, int32_t slot, int32_t subType);
    ~ETpuDbgTarget() override;

    int32_t set_to_running(int32_t runType, int32_t count, int32_t extra) override;
    int32_t Step(int32_t& stopReason) override;
    int32_t vtt_SettingxAccess(Setting_Access_Data& data) override;
    void vtt_Reset() override;
    int32_t vtt_SetHwGoMode(int32_t mode) override;
    void vtt_Go() override { m_running = true; }
    bool vtt_IsFreeRunning(bool poll) override;
    void vtt_Stop() override;
    int32_t vtt_LoadCode(const char* path) override;
    int32_t vtt_GetPC() override { return static_cast<int32_t>(ReadDebugModule(REG_PC)); }
    int32_t DoScriptCommand(TopScriptHelper& parser, int32_t commandId) override;
    int32_t vtt_ReadPinStates(uint32_t (&states)[4]) override;
    int32_t vtt_WritePinStates(const uint32_t (&states)[4]) override;
    bool vtt_IsMduBusy() override { return m_regs.mbsy != 0; }
    bool vtt_IsInThread(bool& firstInstruction) override {
        firstInstruction = false;
        return true;
    }
    int32_t GetNthChan(int32_t /*step*/) override { return static_cast<int32_t>(m_regs.chan); }
    void vtt_WriteTpr(uint32_t value) override { m_tpr = value & 0xFFFF; }
    uint32_t vtt_ReadTpr() override { return m_tpr; }

    // Whether the cable answered without error at construction; shared by every hardware target.
    static bool HardwareReachable();
    // False when the cable library or one of its calls was not found: every call then does nothing.
    bool CableBound() const { return m_bound; }

    // ---- The cable's calls; with no cable they do nothing and reads answer 0 ----
    void WriteDebugModule(uint32_t reg, uint32_t value);
    uint32_t ReadDebugModule(uint32_t reg);
    uint32_t ReadData(uint32_t address, uint32_t bytes);
    void WriteData(uint32_t address, uint32_t bytes, uint32_t value);
    void PutBlock(uint32_t address, uint32_t count, const uint8_t* bytes);
    // False when nothing was read: every byte is then flagged.
    bool GetBlock(uint32_t address, uint32_t count, uint8_t* bytes, uint8_t* errors);
    // Read-modify-write of the module configuration word's VIS bit.
    void SetVis(bool visible);

private:
    void Bind();
    // True when the cable reported an error since the previous check.
    bool CableError();

    win::Library* m_library = nullptr;
    Cfz_Calls m_cable;
    bool m_bound = false;
    bool m_running = false;
    uint32_t m_tpr = 0;
    uint32_t m_pins[4] = {};
    uint32_t m_previousPins[4] = {};
};

// Makes the factory create the hardware eTPU target (type 149).
void RegisterETpuDbgTarget(Target_Factory& factory);
