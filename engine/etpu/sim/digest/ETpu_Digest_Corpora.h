#pragma once
// The projects the digest harness compares: the benchmark mixes, and random programs from a seed.

#include "engine/etpu/sim/digest/ETpu_Digest.h"

#include <cstdint>

// The mix of channel functions: busy (scale 1) or mostly idle (100), one engine or a bound pair, the
// trace off or every kind on, no nodes (0), a state node per function (1) or eight expression nodes (2);
// bit g of loggedGroups logs the logic-analyzer group g (0 TCRCLK, 1 counters, 2 angle mode, 3 threads,
// 4 channel nodes) besides the pins.
Digest_Project_Maker MixProject(uint32_t scale, bool pair, bool traced, int32_t nodeKind,
                                uint32_t loggedGroups = 0);

// One engine with nothing to serve, its time bases counting from its reset on, reset over a pin memory
// whose first word an earlier run left as given: only the counts change the pin word.
Digest_Project_Maker IdleFromResetProject(uint32_t pinWord0);

// A random program: valid words of random formats (each checked by cracking it) with branches kept in
// the code, random entry tables, channel functions, priorities, entry-table conditions and function
// modes, time-base configurations, host service requests, parameter RAM writes and input-pin edges at
// random microcycles, some seeds a bound pair, traced, with a breakpoint word in the code, with
// expression nodes on parameter RAM, or with logic-analyzer groups logged besides the pins.
Digest_Project_Maker RandomProject(uint32_t seed);
// What a seed's project is, for the report of a difference.
std::string DescribeRandomProject(uint32_t seed);
