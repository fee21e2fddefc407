#pragma once
// The base of every CPU32 target (the instruction-set simulator, the board reached through the
// background-debug cable and the test bed): the buffered register set with its coherency flags, the
// status-register packing, the register settings and window, a cache of the on-chip peripheral
// registers, the names of the eight address spaces, the frame walk of the call-stack views and the
// disassembly dump window.

#include "engine/framework/run/Top_Partner.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/time/Time96.h"
#include "engine/framework/windows/Universal_Access_Data.h"

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

// The register settings, by their script names.
namespace cpu32_reg {
constexpr int32_t FIRST = 168;
constexpr int32_t REG_PC = 169;
constexpr int32_t REG_VBR = 170;
constexpr int32_t REG_USP = 171;
constexpr int32_t REG_SSP = 172;
constexpr int32_t REG_SFC = 173;
constexpr int32_t REG_DFC = 174;
constexpr int32_t REG_D0 = 175;
constexpr int32_t REG_A0 = 183;
constexpr int32_t REG_A7 = 190;
constexpr int32_t REG_SR = 191;
constexpr int32_t REG_CCR = 192;
constexpr int32_t LAST = 193;
// The peripheral registers by width, then the values derived from them.
constexpr int32_t PERIPHERAL_8 = 308;
constexpr int32_t PERIPHERAL_16 = 309;
constexpr int32_t PERIPHERAL_32 = 310;
constexpr int32_t PERIPHERAL_LAST = 368;
constexpr int32_t CLOCK_MHZ = 312;
constexpr int32_t CLOCK_HZ = 313;
constexpr int32_t WATCHDOG_PERIOD = 315;
constexpr int32_t PIT_PERIOD = 316;
constexpr int32_t PORT_C = 317;
constexpr int32_t PEPAR = 318;
constexpr int32_t DDRE = 319;
constexpr int32_t PORTE = 320;
constexpr int32_t PFPAR = 321;
constexpr int32_t DDRF = 322;
constexpr int32_t PORTF = 323;
constexpr int32_t TPURAM_BASE = 326;
constexpr int32_t SCI_BIT_TIME = 327;
constexpr int32_t SCI_DATA = 328;
constexpr int32_t QSPI_CLOCK = 329;
constexpr int32_t PQSPAR = 330;
constexpr int32_t DDRQS = 331;
constexpr int32_t PORTQS = 332;
constexpr int32_t QSPI_PCS_DELAY = 333;
constexpr int32_t QSPI_TRANSFER_DELAY = 334;
constexpr int32_t TCR1_PERIOD = 335;
constexpr int32_t TCR2_PERIOD = 336;
constexpr int32_t TCR2_TEXT = 337;
constexpr int32_t QCLK_HIGH = 338;
constexpr int32_t QCLK_LOW = 339;
constexpr int32_t QUEUE2_MODE = 340;
constexpr int32_t QUEUE2_INTERVAL = 342;
constexpr int32_t SAMPLE_TIME = 343;
constexpr int32_t CHANNEL_TEXT = 344;
constexpr int32_t PIN_TEXT = 345;
constexpr int32_t CTM_NUMBER = 346;
constexpr int32_t PRESCALER_PERIOD = 347;
constexpr int32_t PRESCALER_DIVIDER = 348;
constexpr int32_t DASM_A_TEXT = 349;
constexpr int32_t DASM_B_TEXT = 350;
constexpr int32_t PWM_CLOCK = 351;
constexpr int32_t SASM_TEXT = 352;
constexpr int32_t CAN_QUANTUM = 353;
constexpr int32_t CAN_PROPAGATION = 354;
constexpr int32_t CAN_RESYNC_JUMP = 355;
constexpr int32_t CAN_PHASE1 = 356;
constexpr int32_t CAN_PHASE2 = 357;
constexpr int32_t TCNT_PERIOD = 358;
constexpr int32_t TCNT_DIVIDER = 359;
constexpr int32_t TCNT_PCLK_TEXT = 360;
constexpr int32_t PWM_COUNT_PERIOD = 361;
constexpr int32_t PWM_DIVIDER = 362;
constexpr int32_t PWM_PCLK_TEXT = 363;
constexpr int32_t PWM_PERIOD = 364;
constexpr int32_t IC4_WORD = 365;
constexpr int32_t OC5_WORD = 366;
constexpr int32_t PA_CLOCK = 367;
constexpr int32_t PERCENT = 368;

constexpr int32_t INSTRUMENT_FIRST = 370;
constexpr int32_t CACHE_HITS = 392;
constexpr int32_t CACHE_MISSES = 393;
constexpr int32_t INSTRUMENT_LAST = 396;
} // namespace cpu32_reg

// The "Dis-Assembly Dump" window of a CPU32 target: twenty disassembled lines from its start address.
class Cpu32_Dump : public Top_Partner {
public:
    static constexpr int32_t PARTNER_KIND = 68;
    static constexpr int32_t LINES = 20;

    Cpu32_Dump(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerKind = PARTNER_KIND)
        : Top_Partner(manager, targetIndex, partnerKind, 0) {}

    const char* vtp_GetTextFormat() override;
    int32_t vtp_RenderText(char* buffer, size_t size) override;
    void SetStartAddress(int32_t address) { m_start = address; }
    int32_t GetStartAddress() const { return m_start; }

private:
    int32_t m_start = 0;
};

// A register window of one on-chip module at its offset inside the peripheral window. Its window
// reads through the peripheral cache (cache kind 1). Its copy of the field table carries the module
// offset in the upper half of every argument.
class Perphl_Partner : public Top_Partner {
public:
    Perphl_Partner(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId, int32_t moduleOffset,
                   int32_t fieldCount, const Universal_Access_Data* fields, const char* layout,
                   const char* title);

    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& flags, uint32_t selection) override;
    const char* vtp_GetTitle(const Partner_View&) override { return m_title; }
    int32_t GetModuleOffset() const { return m_moduleOffset; }

private:
    int32_t m_moduleOffset;
    const char* m_title;
    const char* m_layout;
    std::vector<Universal_Access_Data> m_fields;
    std::vector<Universal_Access_Data*> m_pointers;
};

// The TPU parameter RAM window of the sub-types with a TPU: sixteen channel lines of eight words.
class Cpu32_Tpu_Par_Ram : public Top_Partner {
public:
    static constexpr int32_t PARTNER_KIND = 110;
    static constexpr int32_t FIELD_COUNT = 128;
    // Ends the process when the window does not hold the module's parameter RAM.
    Cpu32_Tpu_Par_Ram(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t subType, uint32_t windowSize);
    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& flags, uint32_t selection) override;
    const char* vtp_GetTitle(const Partner_View&) override { return "TPU - Parameter RAM"; }
    int32_t GetSubType() const { return m_subType; }

private:
    int32_t m_subType;
    std::array<Universal_Access_Data, FIELD_COUNT> m_fields{};
    std::array<Universal_Access_Data*, FIELD_COUNT> m_pointers{};
};

// The background-debug instrumentation counts.
class Cpu32_Instrmnt : public Top_Partner {
public:
    static constexpr int32_t PARTNER_KIND = 99;
    static constexpr int32_t FIELD_COUNT = 27;
    Cpu32_Instrmnt(Top_Obj_Mgr& manager, int32_t targetIndex)
        : Top_Partner(manager, targetIndex, PARTNER_KIND, 0) {}
    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& flags, uint32_t selection) override;
    const char* vtp_GetTitle(const Partner_View&) override { return "BDM Instrumentation"; }
};

// One module view: sub-type, module offset, partner id and title, and on the row that defines a view
// its field table, template and field count; a row without them repeats those of the row above.
struct Cpu32_View_Row {
    int32_t subType;
    int32_t moduleOffset;
    int32_t partnerId;
    const char* title;
    const Universal_Access_Data* fields = nullptr;
    const char* layout = nullptr;
    int32_t fieldCount = 0;
};
constexpr int32_t CPU32_VIEW_COUNT = 79;
extern const std::array<Cpu32_View_Row, CPU32_VIEW_COUNT> g_cpu32ViewTable;
// The row with the repeats resolved; the table is checked on first use.
const Cpu32_View_Row& Cpu32ViewFormat(int32_t row);

// The system clock of a SIM clock synthesizer word and a crystal, in hertz.
uint64_t Cpu32SystemClockHz(uint16_t synthesizer, uint32_t crystal);

class Top_Cpu32 : public Top_Target {
public:
    static constexpr int32_t PERIPHERAL_SPACE = 5;
    static constexpr int32_t STACK_SPACE = 6;
    static constexpr int32_t CACHE_KIND_PERIPHERAL = 1;
    static constexpr int32_t REGISTER_FIELDS = 30;

    // The memory map is the subclass's; the target owns a CPU32 disassembler.
    Top_Cpu32(Top_Obj_Mgr& manager, int32_t slot, int32_t partnerId, int32_t subType,
              std::unique_ptr<Top_Mem_Map> memMap);
    ~Top_Cpu32() override;

    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& option, uint32_t selection) override;
    int32_t vtt_SettingxAccess(Setting_Access_Data& data) override;
    int32_t vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) override;
    void vtt_ClassifyOpcode(uint32_t address, bool& isCall, bool& isBranch) override;
    int32_t vtt_GetPC() override;
    int32_t vtt_GetFramePointer() override;
    int32_t vtt_GetFramePointerAt(uint32_t address, uint32_t frame) override;
    int32_t vtt_GetReturnAddress() override;
    // The caller's frame (the saved A6) and the return address saved in the frame.
    int32_t vtt_GetCallerFrame(uint32_t frame, uint32_t& callerFrame, uint32_t& address) override;
    void vtt_CacheScope(int32_t cacheKind, int32_t delta) override;

    // Makes the buffered registers coherent with the hardware; 1 when they could not be.
    virtual int32_t vtt_RefreshRegisters();
    virtual void vtt_WriteStatusFlags(uint32_t value);
    virtual void vtt_SelectStackPointer(uint32_t supervisor);

    // A byte, word or long (width 308, 309, 310) of the peripheral window; 0, or 1 when it could not be
    // read or lies outside the window.
    int32_t ReadPeripheralCache(int32_t width, int32_t moduleOffset, int32_t registerOffset, uint32_t& value);
    // Written through the target's memory in the peripheral space; the cached image is left alone.
    int32_t WritePeripheralRegister(int32_t width, int32_t moduleOffset, int32_t registerOffset,
                                    uint32_t value);
    // The clock the SIM's synthesizer makes of the crystal: 0 with the frequency and the period, 1 when the
    // register cannot be read or the frequency is 0.
    int32_t GetSystemClock(uint64_t& hertz, Time96& period);
    // True when both targets hold the same PC, VBR, SSP, USP, status register, D0 to D7 and A0 to A6.
    static bool CompareRegisters(Top_Cpu32& first, Top_Cpu32& second);

    uint16_t PackStatusRegister() const;
    uint32_t GetDataRegister(int32_t n) const { return m_d[static_cast<size_t>(n & 7)]; }
    uint32_t GetAddressRegister(int32_t n) const { return *m_a[static_cast<size_t>(n & 7)]; }
    uint32_t GetSsp() const { return m_ssp; }
    uint32_t GetUsp() const { return m_usp; }
    bool IsSupervisor() const { return m_supervisor != 0; }
    bool IsDirty() const { return m_dirty != 0; }
    bool IsStale() const { return m_stale != 0; }
    bool IsPcStale() const { return m_pcStale != 0; }
    uint32_t GetPeripheralBase() const { return static_cast<uint32_t>(m_peripheralBase); }
    uint32_t GetPeripheralSize() const { return m_peripheralSize; }
    int32_t GetSimOffset() const { return m_simOffset; }
    int32_t GetCacheHits() const { return m_cacheHits; }
    int32_t GetCacheMisses() const { return m_cacheMisses; }
    Cpu32_Dump& GetDump() { return *m_dump; }
    Perphl_Partner* GetPeripheralView(int32_t row) const { return m_views[static_cast<size_t>(row)].get(); }
    Cpu32_Tpu_Par_Ram* GetTpuParRam() const { return m_tpuParRam.get(); }
    Cpu32_Instrmnt* GetInstrumentation() const { return m_instrumentation.get(); }

protected:
    // The values derived from peripheral registers (ids 311 to 368).
    virtual int32_t PeripheralValueAccess(Setting_Access_Data& data);
    // The use of a QADC port pin by its data direction, the multiplexer, QACR1 and the queue-2 mode;
    // nullptr (reported) when the pin has no text for that use.
    static const char* GetQadcPinsStr(uint32_t bit, uint32_t direction, bool mux, uint32_t qacr1,
                                      uint32_t mode);
    // The input a conversion command word's channel names, padded to 25 columns, in that channel's text.
    const char* QadcChannelText(uint32_t channel, bool mux, uint32_t qacr1, uint32_t mode);
    void SetStale(bool registers, bool pc) {
        m_stale = registers ? 1 : 0;
        m_pcStale = pc ? 1 : 0;
    }
    void ClearDirty() { m_dirty = 0; }
    void SetDirty() { m_dirty = 1; }
    void SetPC(uint32_t pc) { m_pc = pc; }
    // The live registers, for a target that executes instructions itself.
    uint32_t& RegD(int32_t n) { return m_d[static_cast<size_t>(n & 7)]; }
    uint32_t& RegA(int32_t n) { return *m_a[static_cast<size_t>(n & 7)]; }
    uint32_t& RegPC() { return m_pc; }
    uint32_t& RegVBR() { return m_vbr; }
    uint32_t& RegUSP() { return m_usp; }
    uint32_t& RegSSP() { return m_ssp; }
    uint32_t& RegSFC() { return m_sfc; }
    uint32_t& RegDFC() { return m_dfc; }
    uint8_t& FlagC() { return m_flags[0]; }
    uint8_t& FlagV() { return m_flags[1]; }
    uint8_t& FlagZ() { return m_flags[2]; }
    uint8_t& FlagN() { return m_flags[3]; }
    // C, V, Z and N as the bytes of one word, in memory order.
    uint32_t ConditionFlags() const { return std::bit_cast<uint32_t>(m_flags); }
    uint8_t& FlagX() { return m_x; }
    uint8_t& IntMask() { return m_mask; }

    // The value a write request carries by its kind, and a read's value in every width.
    static uint32_t WrittenValue(const Setting_Access_Data& data);
    static void PutValue(Setting_Access_Data& data, uint32_t value);

private:
    int32_t RegisterAccess(Setting_Access_Data& data);
    int32_t PeripheralAccess(Setting_Access_Data& data);
    // The long word at the address in the stack space; false when it could not be read.
    bool ReadStackLong(uint32_t address, uint32_t& value);
    // True when the PC is outside the body of the function holding it: its frame is not built yet.
    bool FrameNotBuilt();
    void RefreshIfStale(bool evenWhenFree);

    uint8_t m_supervisor = 1;
    uint32_t m_pc = 0;
    uint32_t m_vbr = 0;
    uint32_t m_ssp = 0;
    uint32_t m_usp = 0;
    uint32_t m_sfc = 0;
    uint32_t m_dfc = 0;
    std::array<uint32_t, 7> m_aRegs{};
    std::array<uint32_t*, 8> m_a{};
    std::array<uint32_t, 8> m_d{};
    // C, V, Z and N, each 0 or 1, side by side: a condition test reads them with one load.
    std::array<uint8_t, 4> m_flags{};
    uint8_t m_x = 0;
    uint8_t m_mask = 0;
    uint8_t m_trace = 0;
    int32_t m_cacheHits = 0;
    int32_t m_cacheMisses = 0;
    std::unique_ptr<Cpu32_Tpu_Par_Ram> m_tpuParRam;
    std::unique_ptr<Cpu32_Instrmnt> m_instrumentation;
    std::array<std::unique_ptr<Perphl_Partner>, CPU32_VIEW_COUNT> m_views;
    int32_t m_simOffset = 0;
    // The SCI data register is never read: reading it would take the received character.
    uint16_t m_lastSciData = 85;
    std::array<char, 128> m_text{};
    std::array<std::array<char, 100>, 64> m_channelTexts{};
    uint32_t m_peripheralSize = 4;
    int32_t m_peripheralBase = 0;
    std::vector<uint8_t> m_image;
    std::vector<uint8_t> m_valid;
    int32_t m_cacheScopes = 0;
    uint8_t m_dirty = 0;
    uint8_t m_stale = 1;
    uint8_t m_pcStale = 1;
    std::unique_ptr<Cpu32_Dump> m_dump;
};
