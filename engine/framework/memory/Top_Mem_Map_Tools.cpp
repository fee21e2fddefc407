// The memory-tool request's dispatch on the map, the dump_file translation, find and fill.

#include "engine/framework/memory/Top_Mem_Map.h"

#include "common/Screen.h"
#include "engine/framework/memory/Mem_Tool.h"
#include "engine/framework/memory/Orv_Thread.h"
#include "engine/framework/trace/Top_Dis_Asm.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/File_Id.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Find and Fill move at most this many bytes per pass. It must stay a multiple of 4, so that each
// block of a fill starts on the first pattern byte, and larger than the longest search pattern, so
// that a search moves forward.
constexpr uint32_t kBlock = 512;

// No space number reaches this.
constexpr int32_t kSpaceCount = 8;

// The format has to take exactly one unsigned number, the address. Without a worker, or while it
// is not ready for a text, nothing is written.
void Explain(Orv_Thread* worker, const char* format, uint32_t address) {
    if (worker != nullptr && worker->IsExplanationReady()) {
        char text[64];
        std::snprintf(text, sizeof text, format, address);
        worker->WriteExplanationBuf(text);
    }
}

} // namespace

// Gives 0 when the map's request is ready for a dump and 1 after a warning. The range is checked
// before the request is touched, but the file type is checked last, so an unsupported type returns
// 1 with the other fields already replaced.
int32_t Top_Mem_Map::PrepareDumpFile(uint32_t start, uint32_t end, uint32_t spaceMask, int32_t fileId,
                                     uint32_t options) {
    namespace d = dump_option;
    // The length would wrap to nearly the whole address space.
    if (end < start) {
        char range[80];
        std::snprintf(range, sizeof range, "start 0x%X, end 0x%X", start, end);
        TheScreen().Warning("The dump_file() end address is below its start address; nothing was dumped. ",
                            range);
        return 1;
    }
    // The request's 32-bit length cannot hold the whole address space: it would wrap to an empty dump.
    if (start == 0 && end == 0xFFFFFFFFu) {
        TheScreen().Warning(
            "The dump_file() range covers the whole 4 GB address space, more than one dump can "
            "hold; nothing was dumped. ",
            "start 0x0, end 0xFFFFFFFF");
        return 1;
    }
    Mem_Tool_Data& request = *m_memTool;
    int32_t space = 0;
    CheckAddressSpace(spaceMask, space);
    if (space < 0 || space >= kSpaceCount) {
        // A bad space is reported, yet the preparation goes on with space 0 and can still return
        // 0.
        TheScreen().InternalError("Bad dump_file() script fc enum", "");
        space = 0;
    }
    request.space = static_cast<uint32_t>(space);
    request.start = start;
    // The end address belongs to the range: 0x100 to 0x1FF gives 0x100 bytes, and equal addresses
    // give 1.
    request.length = end - start + 1;
    request.lsbFirst = (options & d::ENDIAN_LSB_MSB) != 0 ? 1 : 0;
    // A code, not a byte count. If several width options are set, the narrowest wins: DATA16 with
    // DATA32 gives 1. With none of them it is 0.
    const uint32_t width = (options & d::DATA16) != 0   ? 1
                           : (options & d::DATA32) != 0 ? 2
                           : (options & d::DATA64) != 0 ? 3
                                                        : 0;
    request.imageWidth = width;
    request.cStructWidth = width;
    // The NO_ options and OUT_DEC switch something off, so their fields are 1 when the bit is
    // clear; the YES_ options and FILE_APPEND set theirs to 1 when the bit is present.
    request.showAddress = (options & d::NO_ADDR) == 0 ? 1 : 0;
    request.cStructAddress = request.showAddress;
    request.showBytes = (options & d::NO_HEX) == 0 ? 1 : 0;
    request.showMode = (options & d::NO_ADDR_MODE) == 0 ? 1 : 0;
    request.showSymbols = (options & d::NO_SYMBOLS) == 0 ? 1 : 0;
    request.pragma = (options & d::YES_PRAGMA) != 0 ? 1 : 0;
    request.blankLines = (options & d::YES_BLANK_LINES) != 0 ? 1 : 0;
    request.cStructHex = (options & d::OUT_DEC) == 0 ? 1 : 0;
    request.append = (options & d::FILE_APPEND) != 0 ? 1 : 0;
    switch (fileId) {
    case DIS_ASM_NAME:
        request.toolKind = MEM_TOOL_DIS_ASM;
        return 0;
    case SRECORD_NAME:
        request.toolKind = MEM_TOOL_SRECORD;
        return 0;
    case IHEX_NAME:
        request.toolKind = MEM_TOOL_IHEX;
        return 0;
    case IMAGE_NAME:
        request.toolKind = MEM_TOOL_IMAGE;
        return 0;
    case CSTRUCT_NAME:
        request.toolKind = MEM_TOOL_C_STRUCT;
        return 0;
    default:
        TheScreen().Warning("Unidentified or unsupported file type encountered in mem tool", "");
        return 1;
    }
}

// Fill and find are dispatched before the target is checked, because they work through the map's
// own reads and writes and so also run on a map without a target. The result is that of the chosen
// tool, or 1 when none could be run.
int32_t Top_Mem_Map::RunMemTool(Mem_Tool_Data& request, Orv_Thread* worker) {
    Top_Target* target = GetManager().GetTarget(GetTargetIndex());
    switch (request.toolKind) {
    case MEM_TOOL_FILL:
        return Fill(request, worker);
    case MEM_TOOL_FIND:
        return Find(request, worker);
    default:
        break;
    }
    // This has to come before the second switch, whose default takes every kind left over as a C
    // structure dump.
    if (request.toolKind > MEM_TOOL_FIND) {
        TheScreen().InternalError("Unknown Memory Tool capability encountered", "");
        return 1;
    }
    // The dumps write the target's files; a map without its target has none.
    if (target == nullptr) {
        return 1;
    }
    Mem_Tool tool(*target, *this);
    switch (request.toolKind) {
    case MEM_TOOL_DIS_ASM:
        return target->GetDisAsm().dump(request, worker);
    case MEM_TOOL_IMAGE:
        return tool.DumpImage(request, worker);
    case MEM_TOOL_SRECORD:
        return tool.DumpSrecord(request, worker);
    case MEM_TOOL_IHEX:
        return tool.DumpIntelHex(request, worker);
    default:
        return tool.DumpCStruct(request, worker);
    }
}

// Gives the offset of the first match, counted from the start of the buffer: 02 03 in 01 02 03 02
// 03 sets position to 1. Without a match position keeps its old value.
bool Top_Mem_Map::FindInBuffer(const uint8_t* bytes, uint32_t count, const uint8_t* pattern,
                               uint32_t patternLength, uint32_t& position) {
    // An empty pattern has to be refused here, since std::search would report it as found at the
    // very first byte.
    if (patternLength == 0 || patternLength > count || bytes == nullptr || pattern == nullptr) {
        return false;
    }
    const uint8_t* end = bytes + count;
    const uint8_t* found = std::search(bytes, end, pattern, pattern + patternLength);
    if (found == end) {
        return false;
    }
    position = static_cast<uint32_t>(found - bytes);
    return true;
}

// Returns 0 for a match, no match, a read error and a stop alike. The caller learns the outcome
// from findResult, and a read error also shows a warning.
int32_t Top_Mem_Map::Find(Mem_Tool_Data& request, Orv_Thread* worker) {
    constexpr uint32_t kTextKept = Mem_Tool_Data::FIND_TEXT_SIZE - 1;
    uint8_t pattern[kTextKept];
    uint32_t patternLength = 0;
    const bool isText = request.findOption == 8;
    if (isText) {
        // The bounded length keeps the scan inside findText even if the text has no terminator
        // within the kept size.
        patternLength = static_cast<uint32_t>(strnlen(request.findText, kTextKept));
        for (uint32_t n = 0; n < patternLength; ++n) {
            // toupper is defined only for unsigned character values and EOF, so a plain char above
            // 0x7F has to be converted first.
            const auto c = static_cast<uint8_t>(request.findText[n]);
            pattern[n] = request.ignoreCase != 0 ? static_cast<uint8_t>(std::toupper(c)) : c;
        }
    } else if (request.findOption < 8) {
        // Options 0 to 7 stand for 1 to 8 raw bytes: option 3 searches for the first 4 bytes of
        // findBytes.
        patternLength = request.findOption + 1;
        std::memcpy(pattern, request.findBytes, patternLength);
    } else {
        TheScreen().FatalInternalError("Bad Find option passed to Top_Mem_Map::Find()", "");
    }

    // Set before the first read, so that each way out without a match leaves NO_ADDRESS and not
    // the result of an earlier search.
    request.findResult = Top_Target::NO_ADDRESS;
    const uint64_t length = request.length;
    uint64_t remaining = length;
    uint64_t done = 0;
    uint32_t address = request.start;
    const auto space = static_cast<int32_t>(request.space);
    // Consecutive blocks overlap by the pattern, so a match across a border is found in the next one.
    const uint32_t advance = kBlock - patternLength;
    uint8_t bytes[kBlock];
    uint8_t faults[kBlock];
    bool failed = false;
    bool ended = true;
    while (remaining > 0) {
        Explain(worker, "Searching at address %04X", address);
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(remaining, kBlock));
        std::memset(faults, 0, count);
        const int32_t read = vmm_ReadImage(address, count, space, bytes, faults);
        // A failed call or a single flagged byte ends the search. The block is not searched at
        // all, even if a match lies in front of the bad byte.
        if (read != 0 || std::any_of(faults, faults + count, [](uint8_t f) { return f != 0; })) {
            failed = true;
            break;
        }
        // The pattern was put in upper case above, so the block must be too. Only this local copy
        // changes, not the target's memory.
        if (isText && request.ignoreCase != 0) {
            for (uint32_t n = 0; n < count; ++n) {
                bytes[n] = static_cast<uint8_t>(std::toupper(bytes[n]));
            }
        }
        uint32_t position = 0;
        if (FindInBuffer(bytes, count, pattern, patternLength, position)) {
            // The first match in address order ends the search. Addresses from 0x80000000 up
            // become negative in the signed result.
            request.findResult = static_cast<int32_t>(address + position);
            break;
        }
        // A last block shorter than the pattern adds nothing.
        done += count > patternLength ? count - patternLength : 0;
        // With a 4-byte pattern the step is 508. A match at offsets 510 to 513 does not fit in the
        // first block, 0 to 511, but lies at position 2 of the second, which starts at 508.
        address += advance;
        remaining -= std::min<uint64_t>(remaining, advance);
        // The overlap keeps done short of the total: 1000 bytes and a 4-byte pattern give 508,
        // then 996. The last block therefore reports the full length instead.
        Orv_Thread::ReportProgress(worker, remaining == 0 ? length : done, length);
        if (Orv_Thread::IsStopRequested(worker)) {
            // Keeps the closing report below from showing a stopped search as complete.
            ended = false;
            break;
        }
    }
    if (failed) {
        char detail[64];
        std::snprintf(detail, sizeof detail, "Error at or around address %d", static_cast<int32_t>(address));
        TheScreen().Warning("Unable to complete Find operation because errors were encountered. ", detail);
    } else if (ended && worker != nullptr) {
        // An early match leaves the progress part of the way, so it is brought to the end here.
        worker->ReportProgress(length, length);
    }
    return 0;
}

// Spreads the value over a 4-byte pattern, repeats that through a block and writes block after
// block. Only an unknown fill option gives 1; write and verify errors are counted and shown as
// warnings, and the result is still 0.
int32_t Top_Mem_Map::Fill(Mem_Tool_Data& request, Orv_Thread* worker) {
    uint8_t pattern[4];
    uint64_t length = request.length;
    const bool lsb = request.lsbFirst != 0;
    switch (request.fillOption) {
    case 0:
        std::memset(pattern, request.fill8, sizeof pattern);
        break;
    case 1: {
        // The value 0x1234 is laid out as 34 12 34 12 with the least significant byte first,
        // otherwise as 12 34 12 34.
        const auto high = static_cast<uint8_t>(request.fill16 >> 8);
        const auto low = static_cast<uint8_t>(request.fill16);
        pattern[0] = pattern[2] = lsb ? low : high;
        pattern[1] = pattern[3] = lsb ? high : low;
        // An odd last byte is left unwritten: a length of 7 becomes 6.
        length &= ~uint64_t{1};
        break;
    }
    case 2:
        for (uint32_t n = 0; n < 4; ++n) {
            // For 0x11223344 the bytes are 44 33 22 11 with the least significant first, otherwise
            // 11 22 33 44.
            const uint32_t shift = lsb ? 8 * n : 8 * (3 - n);
            pattern[n] = static_cast<uint8_t>(request.fill32 >> shift);
        }
        // Only whole 32-bit values are written: 7 bytes become 4, and fewer than 4 become none, so
        // that the loop does not run.
        length &= ~uint64_t{3};
        break;
    default:
        request.fillOption = 0;
        TheScreen().InternalError("Bad Fill option passed to Top_Mem_Map::Fill()", "");
        return 1;
    }
    uint8_t buffer[kBlock];
    for (uint32_t n = 0; n < kBlock; ++n) {
        buffer[n] = pattern[n % 4];
    }
    const auto space = static_cast<int32_t>(request.space);
    uint32_t address = request.start;
    uint64_t remaining = length;
    uint64_t done = 0;
    int32_t errors = 0;
    uint8_t written[kBlock];
    uint8_t readBack[kBlock];
    uint8_t faults[kBlock];
    while (remaining > 0) {
        Explain(worker, "Filling at address %04X", address);
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(remaining, kBlock));
        // The count so far tells the block with the first errors from later ones; only that block
        // shows its address.
        const int32_t before = errors;
        // Stands for the whole block until the verify finds the first bad byte.
        uint32_t errorAddress = address;
        bool placed = false;
        // A write through a sign-extending dock changes the bytes it is given.
        std::memcpy(written, buffer, count);
        std::memset(faults, 0, count);
        // A failed write counts once for its block, and the fill goes on with the next.
        if (vmm_WriteImage(written, count, space, address, faults) != 0) {
            ++errors;
        }
        if (request.verify != 0) {
            std::memset(faults, 0, count);
            const int32_t read = vmm_ReadImage(address, count, space, readBack, faults);
            int32_t bad = 0;
            for (uint32_t n = 0; n < count; ++n) {
                // The comparison is with buffer, which still holds the intended bytes, and not
                // with written, which the write may have changed.
                if (faults[n] != 0 || readBack[n] != buffer[n]) {
                    if (!placed) {
                        errorAddress = address + n;
                        placed = true;
                    }
                    ++bad;
                }
            }
            // A read that failed without naming its bytes counts once.
            errors += bad != 0 ? bad : (read != 0 ? 1 : 0);
        }
        if (before == 0 && errors != 0) {
            char detail[64];
            std::snprintf(detail, sizeof detail, "Error at or around address %04X", errorAddress);
            TheScreen().Warning("Error encountered during Fill operation. ", detail);
        }
        done += count;
        Orv_Thread::ReportProgress(worker, done, length);
        address += kBlock;
        // Blocks already written stay filled after a stop, and the error total below is still
        // shown.
        if (Orv_Thread::IsStopRequested(worker)) {
            break;
        }
        remaining -= count;
    }
    if (errors != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%d errors encountered during Fill operation", errors);
        TheScreen().Warning(text, "");
    }
    return 0;
}
