#pragma once
// The lock-step test bed: an eTPU target with no engine of its own that follows the simulator in time
// and compares its register image, step by step, with a reference: another eTPU target (as a rule the
// reference-model target) or a lock-step log recorded earlier. While comparing with a target it
// records the target's register changes into the log, so that a run can be replayed without it.

#include "engine/etpu/sim/Top_ETpu_Target.h"
#include "engine/framework/memory/Top_Mem_Map.h"

#include <cstdint>
#include <cstdio>
#include <string>

class File_Name;

// A memory map with nothing behind it: every access and image transfer succeeds and moves nothing.
class TestBedETpu_Mem_Map : public Top_Mem_Map {
public:
    static constexpr uint32_t ATTRIBUTE_COUNT = 131072;
    static constexpr int32_t PARTNER_ID = 65;

    TestBedETpu_Mem_Map(Top_Obj_Mgr& manager, int32_t slot)
        : Top_Mem_Map(manager, slot, ATTRIBUTE_COUNT, PARTNER_ID) {}
    int32_t vmm_MemAccess(Mem_Access_Data&) override { return 0; }
    int32_t vmm_ReadImage(uint32_t, uint32_t, int32_t, uint8_t*, uint8_t*) override { return 0; }
    int32_t vmm_WriteImage(uint8_t*, uint32_t, int32_t, uint32_t, uint8_t*) override { return 0; }
};

class TestBedETpu : public Top_ETpu_Target {
public:
    static constexpr int32_t TYPE = 157;
    static constexpr int32_t SUB_TYPE = 16;
    static constexpr int32_t PRIORITY = 0xF00000;
    static constexpr uint32_t CLOCK_PERIOD = 500000000;
    static constexpr int32_t REGISTERS = 20;

    TestBedETpu(Top_Obj_Mgr& manager, int32_t slot, int32_t simulatorSlot, int32_t referenceSlot);
    ~TestBedETpu() override;

    int32_t Step(int32_t& stopReason) override;
    void vtt_Reset() override;
    void vtt_Stop() override;
    int32_t vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) override;
    int32_t vtt_LoadCode(const char* path) override;
    int32_t vtt_GetPC() override { return NO_ADDRESS; }
    int32_t vtt_ReadPinStates(uint32_t (&states)[4]) override;
    int32_t vtt_WritePinStates(const uint32_t (&)[4]) override { return 1; }
    bool vtt_IsMduBusy() override { return false; }
    bool vtt_IsInThread(bool& firstInstruction) override {
        firstInstruction = false;
        return true;
    }
    int32_t GetNthChan(int32_t) override { return 0; }
    void vtt_WriteTpr(uint32_t) override {}
    uint32_t vtt_ReadTpr() override { return 0; }

    bool IsLogMode() const { return m_referenceSlot == NO_TARGET; }
    // The lock-step log's file: the simulator's executable with the extension "LockStepLog".
    bool GetLogFileName(File_Name& out);
    void Compare();

private:
    Top_ETpu_Target* Simulator();
    Top_ETpu_Target* Reference();
    void ReadLog(Top_ETpu_Target& simulator);
    void Record(const Top_ETpu_Target& reference);
    // The paragraphs of the registers that differ; empty when the images agree.
    void CompareImages(Top_ETpu_Target& simulator, const ETpuRegisterImage& reference, std::string& reasons);
    // The user note's file and line prefix for the simulator's PC; false when the PC has no source line.
    bool SourceOf(Top_ETpu_Target& simulator, std::string& file, int32_t& line);
    void CloseLog();
    // The simulator's registers from the reference's, so that both sides start equal.
    static void StartEqual(Top_ETpu_Target& simulator, const ETpuRegisterImage& reference);

    int32_t m_simulatorSlot;
    int32_t m_referenceSlot;
    uint8_t m_macSeen = 0;
    Time96 m_lastMismatch;
    std::FILE* m_log = nullptr;
    Time96 m_logTime;
    int32_t m_lineNumber = -2;
    // Set for a new log: the first recording writes every register.
    uint8_t m_writeAll = 0;
    // The missing log is reported once until the next reset.
    uint8_t m_missingReported = 0;
    // A time line was written to the open log.
    uint8_t m_logWritten = 0;
    // Set by a reset: the first compare makes the simulator start equal to the reference.
    uint8_t m_startPending = 0;
};
