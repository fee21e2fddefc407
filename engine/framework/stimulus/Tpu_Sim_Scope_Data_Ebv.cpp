// The enhanced behaviour file (.EBV) output of the logic-analyzer data: the pins a script chose, one
// line per time at which they changed, written from the transition ring at every wrap and at close.

#include "engine/framework/run/Top_Target.h"
#include "engine/framework/stimulus/Ebv_Time.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"

#include "common/Screen.h"

#include <cstring>

namespace {

constexpr int32_t kTpuKind = 2;

// Word 0 holds the highest nodes: node 111 is bit 15 of word 0, node 64 is bit 0 of word 1.
bool InMask(const uint32_t (&mask)[4], int32_t node) {
    return ((mask[3 - (node >> 5)] >> (node & 31)) & 1u) != 0;
}

} // namespace

// Returns 1 without touching a recording that already runs; the file, its name and the start index
// are set only once the open has succeeded.
int32_t Tpu_Sim_Scope_Data::CreateEbvFile(const char* fileName) {
    if (!fileName || !*fileName) {
        return 1;
    }
    if (m_ebvRecording) {
        TheScreen().Error("An EBV file for writing has already been created.", "");
        return 1;
    }
    m_ebvFile = m_ebvOut.Open(fileName);
    if (!m_ebvFile) {
        TheScreen().Error("Unable to open the EBV file for writing, ", fileName);
        return 1;
    }
    m_ebvRecording = 1;
    m_ebvFileName = fileName;
    // Transitions logged before this call stay out of the file, since the output begins at the
    // entry written next.
    m_ebvStartIndex = static_cast<int32_t>(GetWritePosition());
    m_ebvHeaderWritten = 0;
    return 0;
}

// The target resolves the name, so without a target each name is reported as unknown.
int32_t Tpu_Sim_Scope_Data::AddEbvPin(const char* pinName) {
    int32_t node = 0;
    if (!pinName || !m_target || m_target->vtt_LookupPinName(pinName, node, 0) != 0) {
        TheScreen().Error("Unknown pin/node name specified: ", pinName ? pinName : "");
        return 1;
    }
    return AddEbvPinNumber(node);
}

int32_t Tpu_Sim_Scope_Data::AddEbvPinNumber(int32_t node) {
    // eTPU takes the channel nodes and node 64, TPU takes 111 to 127, and the other kinds accept
    // the whole 128-bit state.
    const bool inRange = IsETpuKind()         ? node >= 0 && node <= 64
                         : m_kind == kTpuKind ? node >= 111 && node <= 127
                                              : node >= 0 && node <= 127;
    if (!inRange) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", node);
        TheScreen().Error("Invalid pin number specified: ", number);
        return 1;
    }
    // A pin added after the header would give later lines a column that the header does not name.
    if (m_ebvHeaderWritten) {
        TheScreen().Error("Pins for output to the EBV file must be added before simulation begins stepping.",
                          "");
        return 1;
    }
    // The first chosen pin replaces whatever mask was in place; the following ones add to it.
    if (!m_ebvPinsChosen) {
        m_ebvPinsChosen = 1;
        std::memset(m_ebvPinMask, 0, sizeof m_ebvPinMask);
    }
    m_ebvPinMask[3 - (node >> 5)] |= 1u << (node & 31);
    return 0;
}

// Writes the column names once and returns 1 on any later call, so WriteEbvLines and CloseEbvFile
// can both call it and ignore the result.
int32_t Tpu_Sim_Scope_Data::WriteEbvHeader() {
    if (!m_ebvFile || m_ebvHeaderWritten) {
        return 1;
    }
    std::fputs("TIME (US), ", m_ebvFile);
    const bool eTpu = IsETpuKind();
    const int32_t first = eTpu ? 0 : 111;
    const int32_t last = eTpu ? 64 : 127;
    char name[128];
    for (int32_t node = first; node <= last; ++node) {
        if (!InMask(m_ebvPinMask, node)) {
            continue;
        }
        name[0] = '\0';
        // TPU names are asked for relative to node 112, so node 112 is asked for as 0 and node 111
        // as -1.
        if (!m_target || m_target->vtt_GetPinName(eTpu ? node : node - 112, name, sizeof name) != 0) {
            name[0] = '\0';
        }
        if (name[0]) {
            std::fprintf(m_ebvFile, "%s, ", name);
        } else {
            // A nameless pin still gets a heading, which keeps the headings in step with the
            // values below them.
            std::fprintf(m_ebvFile, "_pin_%d_, ", node);
        }
    }
    std::fputs("\n", m_ebvFile);
    m_ebvHeaderWritten = 1;
    return 0;
}

// Walks the ring from first to last, both included, and writes a line only where a chosen pin
// differs from the line before.
int32_t Tpu_Sim_Scope_Data::WriteEbvLines(int32_t first, int32_t last) {
    if (!m_ebvFile) {
        return 0;
    }
    WriteEbvHeader();
    // Starting at the write position is a whole lap once the ring has wrapped, and nothing before.
    if (IsEmpty() || (first == static_cast<int32_t>(GetWritePosition()) && !IsWrapped())) {
        return 0;
    }
    const bool eTpu = IsETpuKind();
    const int32_t lowNode = eTpu ? 0 : 111;
    const int32_t highNode = eTpu ? 64 : 127;
    char time[64];
    int32_t index = first;
    for (;;) {
        int32_t next = index;
        const bool hasNext = index != last && NextIndex(next) == 0;
        // Of entries at one time only the last counts.
        const bool superseded = hasNext && GetTime(next) == GetTime(index);
        if (!superseded) {
            const Pin_Transition& entry = GetEntry(index);
            uint32_t masked[4];
            for (int32_t k = 0; k < 4; ++k) {
                // Masking comes before the comparison, so a change in a node that was not chosen
                // gives no line.
                masked[k] = entry.StateWord(k) & m_ebvPinMask[k];
            }
            // The first line goes out unconditionally, as there is no earlier written state to
            // compare it with.
            if (m_ebvFirstLine || std::memcmp(masked, m_ebvLastMasked, sizeof masked) != 0) {
                std::fprintf(m_ebvFile, "%s, ", FormatEbvTime(time, sizeof time, entry.GetTime()));
                for (int32_t node = lowNode; node <= highNode; ++node) {
                    if (InMask(m_ebvPinMask, node)) {
                        std::fprintf(m_ebvFile, "%d, ", InMask(masked, node) ? 1 : 0);
                    }
                }
                std::fputs("\n", m_ebvFile);
                std::memcpy(m_ebvLastMasked, masked, sizeof masked);
                m_ebvFirstLine = 0;
            }
        }
        if (!hasNext) {
            break;
        }
        index = next;
    }
    return 0;
}

// Writes the entries still waiting, then commits the new file, or discards it after a write error;
// recording ends either way.
int32_t Tpu_Sim_Scope_Data::CloseEbvFile() {
    if (!m_ebvRecording) {
        TheScreen().BehaviorVerifyFailure(
            "Unable to save the Enhanced Behavior Verification file (EBV) because it "
            "was never created with \"create_ebehavior_file()\".",
            "");
        return 1;
    }
    // A start index at the write position means everything has gone out already.
    int32_t newest = 0;
    if (m_ebvStartIndex != static_cast<int32_t>(GetWritePosition()) && GetLastIndex(newest) == 0) {
        WriteEbvLines(m_ebvStartIndex, newest);
    }
    // Gives a recording without a single transition its header; otherwise this call does nothing.
    WriteEbvHeader();
    // The error flag has to be read while the stream is still open, before Discard or Commit ends
    // it.
    const bool failed = std::ferror(m_ebvFile) != 0;
    bool closeFailed = false;
    if (failed) {
        m_ebvOut.Discard();
    } else {
        closeFailed = !m_ebvOut.Commit();
    }
    m_ebvFile = nullptr;
    m_ebvRecording = 0;
    if (failed || closeFailed) {
        TheScreen().Error("Unable to save the Enhanced Behavior Verification file (EBV), ",
                          m_ebvFileName.c_str());
    }
    m_ebvFileName.clear();
    return failed || closeFailed ? 1 : 0;
}
