#include "engine/framework/trace/Top_Dis_Asm.h"

#include "common/File_Name.h"
#include "common/Replaced_File.h"
#include "common/Screen.h"
#include "engine/framework/memory/Mem_Tool_Data.h"
#include "engine/framework/memory/Orv_Thread.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Settings.h"

#include <cstdio>
#include <memory>

namespace {

// Labels past the end of the range are written only this many words on.
constexpr uint32_t kWordsPastEnd = 64;

// Column text, address, bytes, mode and symbols of a first line, with their separators, fit this.
constexpr size_t kLineSize = 16 + 2 + 12 + 4 * (Dis_Asm_Data::TEXT_SIZE + 2) + 64;

} // namespace

int32_t Top_Dis_Asm::dump(const Mem_Tool_Data& request, Orv_Thread* worker) {
    const uint32_t start = request.start;
    const uint32_t length = request.length;
    const uint32_t end = start + length;

    Top_Target* target = m_manager.GetTarget(m_target);
    File_Name fileName;
    bool isSet = false;
    if (target == nullptr || target->GetFileName(DIS_ASM_NAME, fileName, isSet, false) != 0) {
        TheScreen().Warning("There is no available dis-assembled file name", "");
        return 1;
    }
    const char* name = fileName.path();
    if (fileName.is_empty()) {
        TheScreen().Warning("Invalid dis-assembly file name. ", name);
        return 1;
    }
    if (length == 0) {
        TheScreen().Warning("Dis-Assembly address range is invalid (Must be >=1)", "");
        return 1;
    }
    if (length > Dis_Asm_Data::MAX_RANGE) {
        TheScreen().Warning("Maximum Dis-Assembly address range is exceeded.\nMaximum range is one mega-byte",
                            "");
        return 1;
    }
    auto record = std::make_unique<Dis_Asm_Data>();
    // A range that runs past the end of the address space has no end to stop at.
    if (record->SetRange(start, length) != 0) {
        TheScreen().Warning("Dis-Assembly address range is invalid (Must be >=1)", "");
        return 1;
    }

    // Written beside the name and renamed over it at the end: a dump that fails leaves the old file as
    // it was.
    Replaced_File out;
    FILE* file = out.Open(name);
    if (file == nullptr) {
        TheScreen().Warning("Unable to open the following file for dumping dissambled code.", name);
        return 1;
    }
    const char* commentStart = "";
    const char* commentEnd = "";
    TheSettings().GetCommentDelimiters(m_manager.GetTargetFamily(m_target), commentStart, commentEnd);

    if (request.showSymbols != 0) {
        for (uint32_t a = start; a < end && a >= start; a += 4) {
            record->address = a;
            record->lineIndex = 0;
            vda_GetDestination(*record);
            if (a > 0xFFFFFFFFu - 4) {
                break;
            }
        }
    }

    int32_t result = 0;
    bool stopped = false;
    uint64_t done = 0;
    uint32_t a = start;
    record->lineIndex = 0;
    char text[kLineSize];
    char line[kLineSize];
    while (a < end) {
        record->ClearTexts();
        record->address = a;
        if (vda_OneOpcode(*record) != 0) {
            TheScreen().Warning("Unable to dump dissasembled code to the following file", name);
            result = 1;
            break;
        }
        if (static_cast<uint64_t>(a) + static_cast<uint64_t>(record->size) > end) {
            break; // the opcode would run past the range
        }
        const bool firstLine = record->lineIndex == 0;
        if (firstLine) {
            // The label is written whole, so that the file assembles again with the names its
            // instructions use.
            if (const char* label = record->LabelAt(a)) {
                std::fprintf(file, "%s:\n", label);
            }
            if (request.pragma != 0) {
                std::fprintf(file, "\t#pragma format \"%s\"\n", record->Text(Dis_Asm_Data::T_FORMAT));
            }
        }
        std::snprintf(text, sizeof text, "%s %s", record->Text(Dis_Asm_Data::T_TEXT),
                      firstLine ? commentStart : "");
        int used = std::snprintf(line, sizeof line, "%-16s ", text);
        auto append = [&](const char* format, const char* value) {
            if (used >= 0 && static_cast<size_t>(used) < sizeof line) {
                used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), format, value);
            }
        };
        if (firstLine) {
            if (request.showAddress != 0 && used >= 0 && static_cast<size_t>(used) < sizeof line) {
                used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), "[%04X],", a);
            }
            if (request.showBytes != 0) {
                append(" %s,", record->Text(Dis_Asm_Data::T_BYTES));
            }
            if (request.showMode != 0) {
                append(" %s,", record->Text(Dis_Asm_Data::T_MODE));
            }
            if (request.showSymbols != 0) {
                append(" %s", record->Text(Dis_Asm_Data::T_SYMBOLS));
            }
        }
        append("%s", commentEnd);
        if (used < 0 || static_cast<size_t>(used) >= sizeof line) {
            TheScreen().FatalInternalError("Buffer overrun, Top_Dis_Asm::dump()", "");
        }
        std::fprintf(file, "\t%s\n", line);

        const int32_t step = record->step;
        if (step == 0) {
            ++record->lineIndex;
        } else {
            record->lineIndex = 0;
            if (request.blankLines != 0) {
                std::fputs("\n", file);
            }
        }
        if (step > 0 && a > 0xFFFFFFFFu - static_cast<uint32_t>(step)) {
            break;
        }
        a += static_cast<uint32_t>(step);
        done += static_cast<uint64_t>(step > 0 ? step : 0);
        if (worker != nullptr) {
            worker->SetPercentDone(static_cast<int32_t>((done * 100 / length) % 101));
            if (worker->IsStopRequested()) {
                stopped = true;
                result = 1;
                break;
            }
        }
        // A disassembler that never steps would hold the dump at one address.
        if (record->lineIndex >= 255) {
            TheScreen().Warning("Unable to dump dissasembled code to the following file", name);
            result = 1;
            break;
        }
    }

    if (result == 0 && !stopped) {
        // Labels just past the range stand at their own words, after the nops that lead up to them.
        uint32_t pending = 0;
        for (uint32_t w = 0; w < kWordsPastEnd; ++w) {
            const uint64_t word = static_cast<uint64_t>(end) + 4u * w;
            if (word > 0xFFFFFFFFu) {
                break;
            }
            if (const char* label = record->LabelAt(static_cast<uint32_t>(word))) {
                for (; pending > 0; --pending) {
                    std::fputs("nop;;\n", file);
                }
                std::fprintf(file, "%s:\n", label);
            }
            ++pending;
        }
    }

    record.reset();
    // A dump stopped by the user keeps what it wrote so far.
    if (result != 0 && !stopped) {
        out.Discard();
    } else if (!out.Commit()) {
        TheScreen().Warning("Unable to dump dissasembled code to the following file", name);
        result = 1;
    }
    return result;
}
