#pragma once
// The main script of a target with interrupt scripts: loads and closes them on script commands, keeps the
// masks of the loaded and the running ones, and starts one when the target finds its interrupt pending
// and enabled.

#include "engine/scripting/run/IsrScript.h"

#include <array>
#include <cstdint>

class PrimaryScript : public IsrScript {
public:
    // Mask word 0 holds interrupts 0..31, word 1 32..63, word 2 64 and up.
    static constexpr int32_t MASK_WORDS = 3;

    PrimaryScript(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId, int32_t scriptKind,
                  const char* targetName, int32_t interruptCount);

    // Every interrupt script is armed alike, so that a step of one command or a run to a script line ends
    // on whichever script runs first.
    int32_t set_to_running(int32_t runType, int32_t count, int32_t extra) override;
    int32_t vts_ExecuteCommand(int32_t commandId) override;
    // The interrupt scripts are rewound (or reread), none is running; then the main script restarts.
    void vts_Restart(bool add, bool keepFile) override;

    // Loaded and not running: the interrupts whose scripts may be started now; 0 for another word.
    uint32_t GetReadyIsrMask(int32_t word) const override;
    // Starts the script of interrupt n at the current time; 0 when it started.
    int32_t ActivateOneIsr(int32_t number) override;

    // 0 when the file was loaded.
    int32_t LoadIsr(const char* file, int32_t number);
    void CloseIsr(int32_t number);
    void RefreshIsrMasks();

    int32_t GetInterruptCount() const { return m_interruptCount; }
    uint32_t GetLoadedMask(int32_t word) const { return MaskWord(m_loaded, word); }
    uint32_t GetActiveMask(int32_t word) const { return MaskWord(m_active, word); }

private:
    using Mask = std::array<uint32_t, MASK_WORDS>;
    static uint32_t MaskWord(const Mask& mask, int32_t word) {
        return word >= 0 && word < MASK_WORDS ? mask[static_cast<size_t>(word)] : 0;
    }
    static void SetBit(Mask& mask, int32_t n) {
        if (n >= 0 && n < 32 * MASK_WORDS) {
            mask[static_cast<size_t>(n / 32)] |= 1u << (n % 32);
        }
    }
    // The script of interrupt n, reported when there is none.
    IsrScript* FindIsr(int32_t number);
    // Every interrupt script of the target, by its partner kind.
    template <typename Visit> void ForEachIsr(Visit visit);
    // 0 when the command was one of the loads and closes.
    int32_t DoIsrFileCommand(int32_t commandId);

    Mask m_loaded{};
    Mask m_active{};
    int32_t m_interruptCount;
};
