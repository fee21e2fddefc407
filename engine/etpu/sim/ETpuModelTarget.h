#pragma once
// The eTPU target whose engine is an external reference-model library, loaded at run time and driven
// in lock step with the simulated time. After every step the model's registers and channel state are
// mirrored into the register image, so every eTPU view, setting, trace and breakpoint works unchanged.
// Every call into the model is also written to a call log that reads as a list of C-like calls.

#include "engine/etpu/sim/Top_ETpu_Target.h"
#include "engine/framework/memory/Top_Mem_Map.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

class Target_Factory;

// The model's entry points by their call shape (signature kind 1 to 6).
using Model_Fn_Two = void (*)(uint32_t, uint32_t);     // 1 two integers
using Model_Fn_Result = void (*)(uint32_t, uint32_t*); // 2 an integer and a result pointer
using Model_Fn_Text = void (*)(const char*);           // 3 one text
using Model_Fn_State = void (*)(uint8_t*);             // 4 the state record
using Model_Fn_Count = void (*)(uint32_t*);            // 5 a 32-bit count
using Model_Fn_None = void (*)();                      // 6 no argument

struct ApiFuncRow {
    int32_t index;
    const char* name;
    int32_t kind;
    Model_Fn_Two two = nullptr;
    Model_Fn_Result result = nullptr;
    Model_Fn_Text text = nullptr;
    Model_Fn_State state = nullptr;
    Model_Fn_Count count = nullptr;
    Model_Fn_None none = nullptr;

    bool Bound() const { return two || result || text || state || count || none; }
};

enum Api_Func : int32_t {
    API_R16,
    API_R32,
    API_W16,
    API_W32,
    API_COMMENT,
    API_RUN_PREDEFINED_TEST,
    API_SET,
    API_WAIT,
    API_INITIAL_RESET,
    API_GET_SIM_CLKS,
    API_GET_STATE,
    API_REDIRECT_COUT,
    API_CODE_RD32,
    API_CODE_RD16,
    API_CODE_WR32,
    API_CODE_WR16,
    API_PRAM_RD32,
    API_PRAM_RD16,
    API_PRAM_RD8,
    API_PRAM_WR32,
    API_PRAM_WR16,
    API_PRAM_WR8,
    API_OPEN_VCD,
    API_CLOSE_VCD,
    API_FUNC_COUNT,
};

using ApiFuncTable = std::array<ApiFuncRow, API_FUNC_COUNT>;

// The table as the system declares it, every slot empty.
const ApiFuncTable& ApiFuncTableRows();

// The running program's folder with its trailing separator, where the external libraries are looked for.
std::string ETpuProgramFolder();

// The settings a target without a simulated engine reads from its pin word and TCR2: no sampled LSR,
// the input and output pins of the channel, the angle ticks. False for any other setting.
bool ReadPinWordSetting(Setting_Access_Data& d, const uint32_t (&pins)[4], uint32_t tcr2, uint32_t ticksPerTooth,
                        int32_t channel);

// The folder of the model's three files: VREX_ETPU_MODEL_DIR, else the system's temporary folder.
std::string ETpuModelFileFolder();
// A file of that folder ("GuiDll.log", "GuiApi.log", "GuiApi.vcd").
std::string ETpuModelFile(const char* name);

// Binds the model library of the sub-type from the program's folder into the table, opening the call
// log first when it is not open; every failure ends the program.
void BindETpuModel(ApiFuncTable& table, const char* logPath, int32_t subType);

// The model's state record.
struct ETpuModelState {
    static constexpr uint32_t BYTES = 8848;
    uint8_t bytes[BYTES];

    uint32_t Word(uint32_t offset) const {
        return uint32_t{bytes[offset]} | (uint32_t{bytes[offset + 1]} << 8) |
               (uint32_t{bytes[offset + 2]} << 16) | (uint32_t{bytes[offset + 3]} << 24);
    }
    uint32_t Channel(uint32_t channel, uint32_t offset) const { return Word(944 + 108 * channel + offset); }
};

class ETpuModelTarget;

class ETpuModelMemory : public Top_Mem_Map {
public:
    static constexpr uint32_t ATTRIBUTE_COUNT = 65536;
    static constexpr int32_t PARTNER_ID = 39;

    ETpuModelMemory(Top_Obj_Mgr& manager, int32_t slot);
    void SetTarget(ETpuModelTarget* target) { m_model = target; }

    int32_t vmm_MemAccess(Mem_Access_Data& request) override;
    int32_t vmm_ReadImage(uint32_t address, uint32_t length, int32_t space, uint8_t* bytes,
                          uint8_t* faults) override;
    int32_t vmm_WriteImage(uint8_t* bytes, uint32_t length, int32_t space, uint32_t address,
                           uint8_t* faults) override;

private:
    bool ReadWord(int32_t space, uint32_t address, uint32_t& word);
    ETpuModelTarget* m_model = nullptr;
};

class ETpuModelTarget : public Top_ETpu_Target {
public:
    static constexpr int32_t TYPE = 148;
    static constexpr uint32_t BREAKPOINT_OPCODE = 0xE010001C;
    static constexpr uint32_t MODEL_BREAKPOINT_OPCODE = 0x1FF0FFFF;
    static constexpr uint32_t INTERNAL_ADDRESS = 512;

    ETpuModelTarget(Top_Obj_Mgr& manager, int32_t slot, int32_t subType);
    ~ETpuModelTarget() override;

    int32_t Step(int32_t& stopReason) override;
    int32_t vtt_SettingxAccess(Setting_Access_Data& data) override;
    void vtt_Reset() override;
    int32_t vtt_LoadCode(const char* path) override;
    int32_t vtt_GetPC() override { return static_cast<int32_t>(m_regs.pc); }
    int32_t DoScriptCommand(TopScriptHelper& parser, int32_t commandId) override;
    int32_t vtt_ReadPinStates(uint32_t (&states)[4]) override;
    int32_t vtt_WritePinStates(const uint32_t (&states)[4]) override;
    int32_t vtt_ReadInternalImage(uint32_t offset, uint32_t length, int32_t space, uint8_t* bytes,
                                  uint8_t* faults) override;
    int32_t vtt_CreateIsrScripts() override;
    bool vtt_IsMduBusy() override { return m_regs.mbsy != 0 || m_previousMacBusy != 0; }
    bool vtt_IsInThread(bool& firstInstruction) override {
        firstInstruction = false;
        return true;
    }
    int32_t GetNthChan(int32_t step) override;
    void vtt_WriteTpr(uint32_t value) override { m_tpr = value; }
    uint32_t vtt_ReadTpr() override { return m_tpr & 0xFFFF; }

    // ---- The model's entry points, each through its wrapper and the call log ----
    uint32_t DllR16(uint32_t address);
    uint32_t DllR32(uint32_t address);
    void DllW16(uint32_t address, uint32_t value);
    void DllW32(uint32_t address, uint32_t value);
    // The log writer: a text that begins with "--> " is a call line, any other text a comment.
    void DllCOMMENT(const char* text);
    void DllSET(int32_t pin, uint32_t level);
    void DllWAIT(uint32_t unit, uint32_t count);
    void DllPORTABLE_SLAVE_INITIAL_RESET(const char* test);
    void DllGET_State(ETpuModelState& state);
    void DllREDIRECT_COUT_TO_FILE(const char* path);
    uint32_t DllCodeRd32(uint32_t address);
    uint32_t DllCodeRd16(uint32_t address);
    void DllCodeWr32(uint32_t address, uint32_t value);
    void DllCodeWr16(uint32_t address, uint32_t value);
    uint32_t DllPramRd32(uint32_t address);
    uint32_t DllPramRd16(uint32_t address);
    uint32_t DllPramRd8(uint32_t address);
    void DllPramWr32(uint32_t address, uint32_t value);
    void DllPramWr16(uint32_t address, uint32_t value);
    void DllPramWr8(uint32_t address, uint32_t value);
    void DllOpenVCD(const char* path);
    void DllCloseVCD();

    // What the memory map asks of the target.
    bool ReadsInternalWord(uint32_t address, uint32_t length) const {
        return address == INTERNAL_ADDRESS && length == 4;
    }
    uint32_t InternalWord() const { return m_internalWord; }
    // The derived phase, 1..4, or 0.
    int32_t GetPhase() const { return m_phase; }
    const uint32_t (&PinWord())[4] { return m_pins; }
    // Settles the model's phase before a host service request write; false when it never did.
    bool SynchronizePhase();
    // The errors the read/write diagnostics counted.
    int32_t RunDiagnostics();
    void RefreshImage();
    void SendPins();

private:
    void CallLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void VerifyLines(const ETpuModelState& state);
    void MoveTimeOneMicrocycle();

    ApiFuncTable m_api;
    uint32_t m_pins[4] = {};
    uint32_t m_previousPins[4] = {};
    uint32_t m_tracedTcr1 = 0;
    uint32_t m_tracedTcr2 = 0;
    int32_t m_history[4] = {};
    uint8_t m_previousMacBusy = 0;
    uint32_t m_tpr = 0;
    int32_t m_phaseSample = -1;
    int32_t m_phase = 0;
    uint32_t m_internalWord = 0;
    uint32_t m_modelPc = 0;
    // What the Verify lines last logged.
    uint32_t m_loggedPc = 0xFFFFFFFF;
    uint32_t m_loggedTcr1 = 0xFFFFFFFF;
    uint32_t m_loggedTcr2 = 0xFFFFFFFF;
    ETpuModelState m_state{};
    char m_phaseText[8] = {};
};

// Makes the factory create the reference-model target (type 148 with a model sub-type) and the
// lock-step test bed (type 157).
void RegisterETpuModelTargets(Target_Factory& factory);
