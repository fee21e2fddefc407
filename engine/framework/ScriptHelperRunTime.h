#pragma once
// Runs the script blocks that a target's own code writes into its mailbox (backdoor scripting). This
// form keeps the memory and the script kind it was made for and runs no block yet.

#include "engine/framework/Time96.h"

#include <cstdint>

class Top_Mem_Map;

class ScriptHelperRunTime {
public:
    ScriptHelperRunTime(Top_Mem_Map& map, int32_t scriptKind) : m_map(map), m_scriptKind(scriptKind) {}

    // 0 when the block ran; this form runs none and answers 1.
    int32_t RunHeader(int32_t /*n*/, int32_t /*byteOrder*/, uint8_t& /*pendingFlag*/,
                      Time96& /*pendingTime*/) {
        return 1;
    }
    Top_Mem_Map& GetMap() const { return m_map; }
    int32_t GetScriptKind() const { return m_scriptKind; }

private:
    Top_Mem_Map& m_map;
    int32_t m_scriptKind;
};
