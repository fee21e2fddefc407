#pragma once
// The worker that runs a memory map's tool request under the progress dialog: the request is filled
// first (by the tool pages or PrepareDumpFile) and is not changed while the worker runs.

#include "engine/framework/memory/Orv_Thread.h"

#include <cstdint>

class Top_Mem_Map;

class Mem_Tool_Thread : public Orv_Thread {
public:
    explicit Mem_Tool_Thread(Top_Mem_Map& map) : m_map(map) {}
    ~Mem_Tool_Thread() override;

    // Runs the map's request with this worker as its progress sink; 0.
    int32_t Run() override;
    // What the tool gave.
    int32_t GetToolResult() const { return m_toolResult; }

private:
    Top_Mem_Map& m_map;
    int32_t m_toolResult = 0;
};
