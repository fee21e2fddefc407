// Playback of enhanced behaviour files: the file's pin states become the master, read in blocks as the
// run reaches them, and node 81 of the logged state shows whether the chosen pins differ from it.

#include "engine/framework/run/Top_Target.h"
#include "engine/framework/stimulus/Ebv_Time.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"

#include "common/Screen.h"
#include "common/Text.h"
#include "platform/win/Files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kEbvLineSize = 4095; // lines of up to 4,094 characters
constexpr const char* kDataError = "Error in Behavior Verification (.EBV) data file encountered";

// Nodes count up from bit 0 of the last word, so node 81 is bit 17 of word 1: 81 >> 5 is 2, 3 - 2
// is 1, and 81 & 31 is 17.
int32_t Node81(const uint32_t (&state)[4]) {
    return static_cast<int32_t>(
        (state[3 - (Tpu_Sim_Behavior::EBV_DIFF_NODE >> 5)] >> (Tpu_Sim_Behavior::EBV_DIFF_NODE & 31)) & 1u);
}

void SetNode81(uint32_t (&state)[4], bool on) {
    const uint32_t bit = 1u << (Tpu_Sim_Behavior::EBV_DIFF_NODE & 31);
    uint32_t& word = state[3 - (Tpu_Sim_Behavior::EBV_DIFF_NODE >> 5)];
    word = on ? word | bit : word & ~bit;
}

// The mask uses the same word order as the state, so a node whose mask bit is clear can differ
// without counting.
bool DiffersOn(const Pin_Transition& entry, const uint32_t (&state)[4], const std::array<uint32_t, 4>& mask) {
    for (int32_t k = 0; k < 4; ++k) {
        if (((entry.StateWord(k) ^ state[k]) & mask[static_cast<size_t>(k)]) != 0) {
            return true;
        }
    }
    return false;
}

// The next comma-separated field of a line, cut out in place; null when the line has no more fields.
char* NextField(char*& rest) {
    if (!rest) {
        return nullptr;
    }
    char* field = rest;
    char* comma = std::strchr(rest, ',');
    if (comma) {
        *comma = '\0';
        rest = comma + 1;
    } else {
        // A null rest marks the line as used up, which differs from an empty last field: "1,2,"
        // yields "1", "2" and an empty field before the null.
        rest = nullptr;
    }
    return field;
}

// The whole field is a decimal integer, blanks around it allowed.
bool ScanInt(const char* field, long& value) {
    // strtol sets errno on overflow but does not clear it on success, so an old value would make a
    // good number look bad.
    errno = 0;
    char* end = nullptr;
    value = std::strtol(field, &end, 10);
    // No digits at all leaves end at the start of the field, so an empty or blank field is refused
    // here and does not read as 0.
    if (end == field || errno != 0) {
        return false;
    }
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') {
        ++end;
    }
    return *end == '\0';
}

// One physical line without its line end; the rest of an overlong line is passed over. 1 at the end.
int32_t ReadEbvLine(std::FILE* file, char* buffer, size_t size) {
    if (!std::fgets(buffer, static_cast<int>(size), file)) {
        return 1;
    }
    size_t length = std::strlen(buffer);
    // A missing newline means either an overlong line or a last line without a line end. The loop
    // drops the remainder so that the next call starts on a fresh line, and at the end of the file
    // it stops at once.
    if (length == 0 || buffer[length - 1] != '\n') {
        int c;
        while ((c = std::fgetc(file)) != EOF && c != '\n') {
        }
    }
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r')) {
        buffer[--length] = '\0';
    }
    return 0;
}

} // namespace

// Checks the header line, turns its column names into nodes, empties the ring and reads the first
// block. Returns 0 once playback is set up and 1 on a refusal, in which case the ring still has
// its earlier entries because it is reset only after the whole header has passed.
int32_t Tpu_Sim_Behavior::RunEbvFile(const char* fileName) {
    if (IsActive()) {
        TheScreen().BehaviorVerifyFailure(
            "A behavior verification file (.BV or .EBV) has already been loaded", "");
        return 1;
    }
    std::FILE* file = fileName && *fileName ? win::OpenFile(fileName, "r") : nullptr;
    if (!file) {
        TheScreen().Error("Unable to open Behavior Verification (.EBV) data file, ",
                          fileName ? fileName : "");
        return 1;
    }
    char line[kEbvLineSize];
    char* rest = line;
    const char* first = nullptr;
    if (ReadEbvLine(file, line, sizeof line) == 0) {
        first = NextField(rest);
    }
    // An empty file leaves first null and fails here like a wrong header. The comparison is exact,
    // so blanks or other letter case in the first field are refused too.
    if (!first || std::strcmp(first, "TIME (US)") != 0) {
        std::fclose(file);
        TheScreen().Error("Malformed Behavior Verification (.EBV) data file, ", fileName);
        return 1;
    }
    m_checked.fill(0);
    m_ebvColumns.clear();
    while (char* field = NextField(rest)) {
        char* name = Text::StripWhite(field);
        // The first blank name ends the column list, so a header may finish with a comma.
        if (!name || !*name) {
            break;
        }
        int32_t node = 0;
        if (m_target.vtt_LookupPinName(name, node, 0) != 0) {
            std::fclose(file);
            m_ebvColumns.clear();
            TheScreen().Error("Unknown pin/node name found in Behavior Verification (.EBV) file: ", name);
            return 1;
        }
        if (node >= 0 && node < NODES) {
            m_checked[static_cast<size_t>(3 - (node >> 5))] |= 1u << (node & 31);
        }
        // A node outside the state is still pushed, because data fields are matched to columns by
        // position and leaving one out would shift those after it.
        m_ebvColumns.push_back(node);
    }
    static constexpr uint32_t kNoState[4] = {};
    // No initial entry is recorded, so index 0, where the cursor starts, holds the first data line
    // of the file.
    ResetBuffer(kNoState, false);
    m_ebvInput = file;
    m_masterComplete = 0;
    m_masterEndTime = Time96{};
    m_ebvCursor = 0;
    EbvReadLines(EbvBlock());
    if (IsEmpty()) {
        // A cursor of -1 means that no entry is left to compare. EbvCatchUp and EbvCheckNow both
        // return early on it, so a header without data lines does no harm.
        m_ebvCursor = -1;
    }
    m_ebvRunning = 1;
    return 0;
}

int32_t Tpu_Sim_Behavior::StopEbvFile() {
    CloseEbvInput();
    return 0;
}

// Appends up to count data lines to the ring as master entries. Returns 1 only for a malformed
// line; reaching the end of the file, or having no file open, gives 0, so a caller has to look at
// the ring to learn whether anything was added.
int32_t Tpu_Sim_Behavior::EbvReadLines(int32_t count) {
    if (!m_ebvInput) {
        return 0;
    }
    char line[kEbvLineSize];
    for (int32_t read = 0; read < count; ++read) {
        if (ReadEbvLine(m_ebvInput, line, sizeof line) != 0) {
            m_masterComplete = 1;
            int32_t newest = 0;
            // The master ends at its newest entry, or at time 0 when no line was ever recorded.
            m_masterEndTime = GetLastIndex(newest) == 0 ? GetTime(newest) : Time96{};
            CloseEbvInput();
            return 0;
        }
        char* rest = line;
        const char* timeField = NextField(rest);
        Time96 time;
        bool bad = !timeField || ParseEbvTime(timeField, time) != 0;
        uint32_t state[4] = {};
        // Each column goes to the node its header names, in whatever order the header lists them.
        for (size_t c = 0; !bad && c < m_ebvColumns.size(); ++c) {
            const char* field = NextField(rest);
            long value = 0;
            if (!field || !ScanInt(field, value)) {
                bad = true;
                break;
            }
            const int32_t node = m_ebvColumns[c];
            // Only the lowest bit of the number counts, so 3 sets the node and 2 leaves it clear.
            if (node >= 0 && node < NODES && (value & 1) != 0) {
                state[3 - (node >> 5)] |= 1u << (node & 31);
            }
        }
        // Blank fields after the last column are accepted, as a trailing comma makes them; a field
        // with text means that line and header disagree.
        while (!bad && rest) {
            char* extra = Text::StripWhite(NextField(rest));
            bad = extra && *extra;
        }
        if (bad) {
            TheScreen().Error(kDataError, "");
            // The reading stops here; what came before stays the master.
            m_masterComplete = 1;
            int32_t newest = 0;
            m_masterEndTime = GetLastIndex(newest) == 0 ? GetTime(newest) : Time96{};
            CloseEbvInput();
            return 1;
        }
        for (int32_t k = 0; k < 4; ++k) {
            state[k] &= m_checked[static_cast<size_t>(k)];
        }
        Record(time, state, nullptr, nullptr);
    }
    return 0;
}

// Plays the file's entries earlier than now against the given state and stops at each one that
// flips node 81. It then returns 0 with that entry's time in changeTime, and the caller calls
// again until it gets 1. With entries at 1, 2 and 3 and now at 3, those at 1 and 2 are consumed
// and the one at 3 stays at the cursor for EbvCheckNow.
int32_t Tpu_Sim_Behavior::EbvCatchUp(uint32_t (&state)[4], const Time96& now, Time96& changeTime) {
    // A .BV master is no file to catch up with.
    if (!m_ebvRunning || m_ebvCursor < 0) {
        return 1;
    }
    for (;;) {
        changeTime = GetTime(m_ebvCursor);
        if (!(changeTime < now)) {
            return 1;
        }
        const int32_t before = Node81(state);
        SetNode81(state, DiffersOn(GetEntry(m_ebvCursor), state, m_checked));
        // The cursor stays on the last entry when there is no next one, so the same step can be
        // tried again after another block is read. If that fails as well, the file is exhausted.
        if (NextIndex(m_ebvCursor) != 0) {
            EbvReadLines(EbvBlock());
            if (NextIndex(m_ebvCursor) != 0) {
                m_ebvCursor = -1;
            }
        }
        // changeTime was taken before the cursor moved on, so it still belongs to the entry that
        // caused the flip. This test comes before the one for an exhausted file so that a flip at
        // the last entry is reported.
        if (Node81(state) != before) {
            return 0;
        }
        if (m_ebvCursor < 0) {
            return 1;
        }
    }
}

// Compares the state with the file entry in force at now and sets node 81 if they differ; it does
// not clear the node. EbvCatchUp has to run first, so that the cursor is at the first entry not
// earlier than now.
void Tpu_Sim_Behavior::EbvCheckNow(uint32_t (&state)[4], const Time96& now) {
    if (!m_ebvRunning || m_ebvCursor < 0) {
        return;
    }
    int32_t e = m_ebvCursor;
    // When the cursor's entry lies in the future, the one before it is in force: with entries at 1
    // and 3 and now at 2, the entry at 1 is compared. The step back uses a local copy, so the
    // cursor itself keeps its place.
    if (now < GetTime(e) && PrevIndex(e) != 0) {
        return; // nothing of the file is in force yet
    }
    if (DiffersOn(GetEntry(e), state, m_checked)) {
        SetNode81(state, true);
    }
}
