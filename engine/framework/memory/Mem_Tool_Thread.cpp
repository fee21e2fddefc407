/*
 * Runs the map's stored tool request and joins before its members go.
 */
#include "engine/framework/memory/Mem_Tool_Thread.h"

#include "engine/framework/memory/Top_Mem_Map.h"

Mem_Tool_Thread::~Mem_Tool_Thread() {
    Wait();
}

int32_t Mem_Tool_Thread::Run() {
    m_toolResult = m_map.RunMemTool(m_map.GetMemToolData(), this);
    return 0;
}
