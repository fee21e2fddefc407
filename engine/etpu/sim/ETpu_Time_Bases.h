#pragma once
// The state of one engine's time bases and angle clock that the register image does not hold: the
// configuration derived from TBCR, MCR and REDCR, the prescaler countdowns, the STAC import, and the
// angle clock with its tooth program register.

#include <cstdint>

struct ETpuTimeBases {
    // What the configuration gives.
    uint8_t tcr1Enabled = 0;
    uint8_t tcr2Enabled = 0;
    uint32_t tcr1Ctl = 0;
    int32_t tcr1Prescale = 1;
    int32_t tcr1Countdown = 1;
    uint32_t tcr2Ctl = 0;
    int32_t tcr2Prescale = 4;
    int32_t tcr2Countdown = 1;
    // Both time bases count only system clocks, or are off, and neither is imported: what the common
    // microcycle checks, derived with the configuration.
    uint8_t countsOnClock = 1;
    // STAC import, per time base.
    uint8_t client[2] = {};
    int32_t server[2] = {};
    uint8_t importValid[2] = {};
    // The time bases as they stood when this engine's latest microcycle began, for its STAC clients.
    uint32_t atStart[2] = {};

    uint8_t tcrclkLevel = 0;
    uint32_t lastTracedTcr2 = 0;

    // Angle clock.
    int32_t angleCountdown = 0x8000;
    uint32_t fraction = 0;
    uint32_t angleTicks = 0;
    uint32_t toothCount = 0;
    uint32_t cycleCount = 0;
    uint8_t last = 0;
    uint8_t missCnt = 0;
    uint8_t iphPrevious = 0;
    uint8_t hold = 0;
    uint8_t bit10 = 0;
    uint32_t ticks = 1; // TICKS + 1
    uint32_t tprBuffer = 0;
    uint8_t tprPending = 0;
    uint8_t lastConsumed = 0;
    uint8_t lastAtTooth = 0;
    uint8_t iphRequest = 0;
    uint8_t iphMarker = 0;
    uint32_t amSeen = 0;
    const char* toothText = "No tooth yet detected";

    // Warnings given once until the next reset: TCR1CTL 1, TCR2CTL 5, TCR2CTL 6, TCR1CS.
    uint8_t warned[4] = {};

    // Microcycles taken at once by idle skipping since construction.
    uint64_t skipped = 0;

    // Text buffers of the setting ids, valid until the same id is read again.
    char tcrclkText[24] = {};
    char angleText[32] = {};
    char degreesText[16] = {};
};
