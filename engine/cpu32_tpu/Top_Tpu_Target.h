#pragma once
// The base of the TPU targets: the TPU type, the host-interface registers as ports over the target's
// data space, the settings of those registers and the names of the address spaces, and the view
// partners whose templates show the TPU's state.

#include "engine/framework/memory/Mem_Reg.h"
#include "engine/framework/run/Top_Target.h"

#include <cstdint>
#include <memory>

class Tpu_View;

namespace tpu_reg {
// Byte offsets of the host-interface registers in the data space.
constexpr uint32_t TPUMCR = 0x00;
constexpr uint32_t TICR = 0x08;
constexpr uint32_t CIER = 0x0A;
constexpr uint32_t CFSR = 0x0C;
constexpr uint32_t HSQR = 0x14;
constexpr uint32_t HSRR = 0x18;
constexpr uint32_t CPR = 0x1C;
constexpr uint32_t CISR = 0x20;
constexpr uint32_t TPUMCR2 = 0x28;
constexpr uint32_t TPUMCR3 = 0x2A;
constexpr uint32_t PARAMETER_RAM = 0x100;
constexpr int32_t DATA_SPACE = 5;
constexpr int32_t PROGRAM_SPACE = 6;
constexpr int32_t PIN_SPACE = 7;
} // namespace tpu_reg

namespace tpu_setting {
constexpr int32_t CFSR0 = 399;
constexpr int32_t CPR0 = 403;
constexpr int32_t HSRR0 = 405;
constexpr int32_t HSQR0 = 407;
constexpr int32_t CISR = 409;
constexpr int32_t CIER = 410;
constexpr int32_t TYPE_NAME = 614;
constexpr int32_t PARAMETER_RAM = 585;

// Sequencer. Addresses are microcode addresses; the banks exist from the TPU2 on.
constexpr int32_t RETURN_ADDRESS = 421;
constexpr int32_t PREFETCH_ADDRESS = 422;
constexpr int32_t PREFETCH_WORD = 423;
constexpr int32_t SEQUENCER_MODE_TEXT = 424;
constexpr int32_t CODE_BANK = 425;
constexpr int32_t ENTRY_BANK = 426;
constexpr int32_t MICROINSTRUCTIONS = 615;
// One per channel, the request's index the channel.
constexpr int32_t ISR_FILE_NAME = 619;

// Execution unit; the H2_ settings are those of the channel the microengine had two steps ago.
constexpr int32_t ERT = 430;
constexpr int32_t P_HIGH = 432;
constexpr int32_t P_LOW = 433;
constexpr int32_t DEC = 434;
constexpr int32_t A_BUS = 437;
constexpr int32_t B_BUS = 438;
constexpr int32_t RESULT_BUS = 439;
constexpr int32_t BRANCH_MRL = 444;
constexpr int32_t BRANCH_TDL = 445;
constexpr int32_t BRANCH_HSQ1 = 450;
constexpr int32_t BRANCH_HSQ0 = 451;
constexpr int32_t H2_FLAG2 = 447;
constexpr int32_t H2_FLAG1 = 448;
constexpr int32_t H2_FLAG0 = 449;
constexpr int32_t H2_PIN_STATE_LATCH = 452;
constexpr int32_t H2_PIN = 453;

// A channel's own state.
constexpr int32_t MATCH = 586;
constexpr int32_t CAPTURE = 587;
constexpr int32_t HSQR_BIT0 = 588;
constexpr int32_t HSQR_BIT1 = 589;
constexpr int32_t FLAG2 = 592;
constexpr int32_t MRLE = 593;
constexpr int32_t MRL = 594;
constexpr int32_t TDL = 595;
constexpr int32_t CAPTURE_TCR2 = 600;
constexpr int32_t MATCH_TCR2 = 601;
constexpr int32_t DIRECTION = 602;
constexpr int32_t PIN = 603;
constexpr int32_t PIN_ACTION = 604;
constexpr int32_t MATCH_ON_EQUAL = 605;

// Prescaler fields of the module configuration registers.
constexpr int32_t PSCK = 607;
constexpr int32_t DIV2 = 608;
constexpr int32_t EPSCKE = 609;
constexpr int32_t EPSCK = 610;
constexpr int32_t T2CG = 611;
constexpr int32_t T2CSL = 612;
constexpr int32_t TCR2PSCK2 = 613;
} // namespace tpu_setting

class Top_Tpu_Target : public Top_Target {
public:
    static constexpr int32_t RAM_VIEW_KIND = 28;
    static constexpr int32_t HOST_VIEW_KIND = 23;
    static constexpr int32_t AU_VIEW_KIND = 26;
    static constexpr int32_t CHAN_VIEW_KIND = 27;
    static constexpr int32_t SCHEDULER_VIEW_KIND = 24;
    static constexpr int32_t SEQUENCER_VIEW_KIND = 25;

    Top_Tpu_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t type, int32_t subType,
                   std::unique_ptr<Top_Mem_Map> memMap, std::unique_ptr<Top_Dis_Asm> disAsm,
                   std::unique_ptr<Script_Partner> script);
    ~Top_Tpu_Target() override;

    int32_t vtt_SettingxAccess(Setting_Access_Data& data) override;
    int32_t vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) override;

    int32_t GetTpuType() const { return m_tpuType; }

    // Whether the pair is a row of the type table, and the name of a type (" ? " when no row has it).
    static bool IsTypeRow(int32_t type, int32_t bytes);
    static const char* TypeName(int32_t type);

    const U64_Mem_Reg& CfsrPort() const { return m_cfsr; }
    const U32_Mem_Reg& CprPort() const { return m_cpr; }
    const Hsrr& HsrrPort() const { return m_hsrr; }
    const U32_Mem_Reg& HsqrPort() const { return m_hsqr; }
    const U16_Mem_Reg& CisrPort() const { return m_cisr; }
    const U16_Mem_Reg& CierPort() const { return m_cier; }

    Tpu_View& GetRamView() const { return *m_ramView; }
    Tpu_View& GetHostView() const { return *m_hostView; }
    Tpu_View& GetAuView() const { return *m_auView; }
    Tpu_View& GetChanView() const { return *m_chanView; }
    Tpu_View& GetSchedulerView() const { return *m_schedulerView; }
    Tpu_View& GetSequencerView() const { return *m_sequencerView; }

protected:
    void SetTpuType(int32_t type) { m_tpuType = type; }

private:
    int32_t m_tpuType = 1;
    std::unique_ptr<Tpu_View> m_ramView;
    std::unique_ptr<Tpu_View> m_hostView;
    std::unique_ptr<Tpu_View> m_auView;
    std::unique_ptr<Tpu_View> m_chanView;
    std::unique_ptr<Tpu_View> m_schedulerView;
    std::unique_ptr<Tpu_View> m_sequencerView;
    U64_Mem_Reg m_cfsr;
    U32_Mem_Reg m_cpr;
    Hsrr m_hsrr;
    U32_Mem_Reg m_hsqr;
    U16_Mem_Reg m_cisr;
    U16_Mem_Reg m_cier;
};
