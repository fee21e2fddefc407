/*
 * Maps code addresses to source lines, function bounds and frame-offset ranges through the symbol
 * table. Line lookup goes straight to the table's line map, while both scope queries go through
 * FunctionAt and so also fail while the target is idle. Each query resets its outputs first, so a
 * failed call leaves no stale values.
 */
#include "engine/framework/SourceCodeFile.h"

#include "common/File_Name.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/framework/Top_Obj_Mgr.h"
#include "engine/framework/Top_Target.h"

namespace {
// Keeps a function without locals or parameters distinct from the zeros of a failed lookup.
constexpr int32_t kNoRange = -9999;
} // namespace

int32_t SourceCodeFile::vtp_GetFileName(File_Name& out, bool) {
    return m_path.empty() ? 1 : out.set(m_path.c_str());
}

int32_t SourceCodeFile::FindLineOfAddress(uint32_t address, int32_t& line, int32_t& sourceRow,
                                          int32_t& row) const {
    line = -1;
    sourceRow = -1;
    row = -1;
    if (!m_table || address == 0xFFFFFFFF) {
        return 1;
    }
    const LineMap& lines = m_table->GetLineMap();
    // Both bounds are inclusive: with line addresses 0x100 to 0x140, 0x140 passes and 0x141 is
    // refused instead of matching the last line.
    if (lines.HasNoLines() || address < lines.LowestLineAddress(false) ||
        address > lines.HighestLineAddress(false)) {
        return 1;
    }
    uint32_t found = lines.AddressToNearestLine(address, false);
    // Zero means no line was found, so it must not reach the outputs as a line number.
    if (found == 0) {
        return 1;
    }
    line = static_cast<int32_t>(found);
    sourceRow = line;
    row = line;
    return 0;
}

const ScopeBlock* SourceCodeFile::FunctionAt(uint32_t address) {
    if (!m_table || GetManager().GetTarget(GetTargetIndex())->vtt_IsIdle()) {
        return nullptr;
    }
    return m_table->FindScope(address);
}

bool SourceCodeFile::GetScopeAddresses(uint32_t address, uint32_t& entry, uint32_t& start, uint32_t& end) {
    entry = 0;
    start = 0;
    end = 0;
    const ScopeBlock* scope = FunctionAt(address);
    if (!scope) {
        return false;
    }
    entry = scope->m_entryAddr;
    start = scope->m_startAddr;
    end = scope->m_endAddr;
    return true;
}

bool SourceCodeFile::GetFrameRanges(uint32_t address, int32_t& localsLow, int32_t& localsHigh,
                                    int32_t& paramsLow, int32_t& paramsHigh) {
    localsLow = 0;
    localsHigh = 0;
    paramsLow = 0;
    paramsHigh = 0;
    const ScopeBlock* scope = FunctionAt(address);
    if (!scope) {
        return false;
    }
    // A missing range is not a failure; the call still returns true, and locals and parameters are
    // judged separately.
    if (!scope->GetLocalOffsetRange(localsLow, localsHigh)) {
        localsLow = localsHigh = kNoRange;
    }
    if (!scope->GetParameterOffsetRange(paramsLow, paramsHigh)) {
        paramsLow = paramsHigh = kNoRange;
    }
    return true;
}
