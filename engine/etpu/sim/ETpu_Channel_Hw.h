#pragma once
// The match and transition logic around each channel, outside the microengine: the channel mode as
// sixteen masks, the enable masks derived from them and the latches, and what the update of a step
// keeps between steps. Every item holds one bit per channel, so a step touches only the channels whose
// bits are set.

#include "engine/etpu/sim/Top_ETpu_Target.h"

#include <array>
#include <cstdint>

// The mode masks, in the column order of the mode table.
enum ETpuModeMask : int32_t {
    MODE_MSR_HIGH = 0,
    MODE_MSR_LOW,
    MODE_MCAP,
    MODE_M1ET,
    MODE_M1EM2,
    MODE_M1BM2,
    MODE_M2BM1,
    MODE_M2BT,
    MODE_T1BM1,
    MODE_T2BM1,
    MODE_TBM2,
    MODE_T1ET2,
    MODE_TSR,
    MODE_TCAP,
    MODE_B_ACTION_WINS,
    MODE_NO_CROSS_CAPTURE,
    MODE_MASK_COUNT
};

struct ETpuChannelHw {
    // The user-defined mode word of a channel the microcode has not written.
    static constexpr uint32_t UDCM_UNWRITTEN = 0xFF39604B;

    std::array<uint32_t, MODE_MASK_COUNT> mode{};
    // The mode whose masks each channel holds (a mode without masks keeps the previous ones).
    std::array<uint8_t, 32> maskMode{};
    U32EventReg tdlShadowA, tdlShadowB;
    uint32_t mrlAMay = 0, mrlBMay = 0, tdlAMay = 0, tdlBMay = 0;
    // What the match enable masks take from everything but the match enables, as last derived.
    uint32_t mrlARest = 0, mrlBRest = 0;
    // Set (to 1) by every write the enable masks or the requests depend on. Within a quiet burst, where the
    // requests are known to be current: RECOMPUTE_MASKS; RECOMPUTE_ENABLES where, besides, nothing but the
    // match enables was written since the masks were last derived.
    static constexpr uint8_t RECOMPUTE_MASKS = 2;
    static constexpr uint8_t RECOMPUTE_ENABLES = 3;
    uint8_t recompute = 1;
    uint32_t previousInputs = 0;
    // Bit set when the unit's last capture took TCR1.
    uint32_t capturedTcr1A = 0, capturedTcr1B = 0;
    // A tooth edge seen by channel 1 or 2 in the angle modes, for the angle clock.
    uint8_t angleTooth = 0;

    uint32_t Mask(ETpuModeMask m) const { return mode[static_cast<size_t>(m)]; }
};
