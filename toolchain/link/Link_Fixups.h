#pragma once
// What only placement decides, written back into the symbol tables: scope and label addresses, the
// channel-function numbers that own each symbol, state-switch values, the stack-base symbols that no code
// uses, the entry-table debug symbols, the line maps and the bytes of initialisers that refer to other
// symbols. Each returns 0 for success and 1 for failure.

#include <cstdint>

struct Link_Process;

class Link_Fixups {
public:
    explicit Link_Fixups(Link_Process& process) : m_p(process) {}

    int32_t FixupStackBaseSyms();
    int32_t FixupDispatchDeltas();
    int32_t FixupScopeBounds();
    int32_t FixupLabels();
    int32_t FixupChannelSyms();
    int32_t FixupStaticInitializers();
    int32_t RetrieveEntryTableData();
    int32_t RetrieveOpcodeLineData(uint32_t codeSize);
    int32_t RetrieveEntryOpcodeData();

private:
    void Log(const char* text);

    Link_Process& m_p;
};
