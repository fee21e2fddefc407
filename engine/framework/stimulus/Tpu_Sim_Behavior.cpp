/*
 * Compares the pin levels of a simulated run with a recorded master, node by node, within
 * tolerances in microseconds. A master is loaded first, tolerances may then be set for the nodes
 * it covers, and pin states go to verify, directly or replayed from the scope data by VerifyAll.
 * Each node walks the master's ring with its own cursor, and the stored previous state tells which
 * pins changed. Failures pass through Fail, which limits the messages of each kind. Reset clears
 * the way for another master.
 */
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"

#include "common/Replaced_File.h"
#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/time/Clock_Time.h"
#include "engine/framework/time/TimeText.h"
#include "engine/scripting/Settings.h"
#include "platform/win/Files.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

namespace {

constexpr std::array<uint32_t, 4> kETpuNodes = {0, 1, 0xFFFFFFFF, 0xFFFFFFFF}; // nodes 0..64
constexpr std::array<uint32_t, 4> kOtherNodes = {0xFFFF8000, 0, 0, 0};         // nodes 111..127
constexpr std::array<uint32_t, 4> kChipNodes = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
constexpr int32_t kBvLineLength = 997;

// Word 0 holds nodes 96 to 127 and word 3 nodes 0 to 31. For node 70, 70 >> 5 is 2, which picks
// word 1, and 70 & 31 picks bit 6. The node must lie in 0 to 127.
bool MaskBit(const std::array<uint32_t, 4>& mask, int32_t node) {
    return ((mask[static_cast<size_t>(3 - (node >> 5))] >> (node & 31)) & 1u) != 0;
}
void SetMaskBit(std::array<uint32_t, 4>& mask, int32_t node) {
    mask[static_cast<size_t>(3 - (node >> 5))] |= 1u << (node & 31);
}
int32_t StateBit(const uint32_t (&state)[4], int32_t node) {
    return static_cast<int32_t>((state[3 - (node >> 5)] >> (node & 31)) & 1u);
}

long double Microseconds(const Time96& t) {
    return Time96::ToReal(t) / 1.0e9L;
}

// What each kind of failure is called in the line that counts those left unreported.
constexpr std::array<const char*, 6> kFailureKinds = {"initial pin condition failures (time)",
                                                      "initial pin condition failures (value)",
                                                      "late transitions",
                                                      "early transitions",
                                                      "transitions beyond the master's data",
                                                      "expected transitions not made"};

} // namespace

// Past the first failures of a kind only a count is kept: a run that has gone wrong would otherwise
// report every pin change for the rest of the run.
void Tpu_Sim_Behavior::Fail(Failure_Kind kind, const char* format, auto... args) {
    // The first 100 failures of a kind become messages; from the 101st on, only this count and the
    // screen's failure total grow. The count runs past the limit because ReportUnreportedFailures
    // subtracts the limit from it.
    int32_t& count = m_failures[static_cast<size_t>(kind)];
    if (count < kReportedFailures) {
        ++count;
        char text[512];
        std::snprintf(text, sizeof text, format, args...);
        TheScreen().BehaviorVerifyFailure(text, "");
        return;
    }
    ++count;
    ++TheScreen().m_behaviorFailures;
}

// Writes one note for each kind that went past the limit: a count of 103 gives "... and 3 more".
// Zeroing the counts gives the next run its full allowance of messages.
void Tpu_Sim_Behavior::ReportUnreportedFailures() {
    for (size_t k = 0; k < m_failures.size(); ++k) {
        if (m_failures[k] > kReportedFailures) {
            char text[128];
            std::snprintf(text, sizeof text, "... and %d more", m_failures[k] - kReportedFailures);
            TheScreen().BehaviorVerifyNote(text, kFailureKinds[k]);
        }
        m_failures[k] = 0;
    }
}

namespace {

// Reads one line of up to limit characters into buffer; the rest of a longer line is passed over so it
// never reads as a line of its own. length counts the line feed (a CR LF as one). 1 at the end.
int32_t ReadLine(std::FILE* file, char* buffer, size_t size, size_t& length) {
    if (!std::fgets(buffer, static_cast<int>(size), file)) {
        return 1;
    }
    length = std::strlen(buffer);
    bool ended = length > 0 && buffer[length - 1] == '\n';
    if (!ended) {
        int c;
        while ((c = std::fgetc(file)) != EOF && c != '\n') {
        }
        ended = c == '\n';
    }
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r')) {
        buffer[--length] = '\0';
    }
    // An empty line has length 1 whether it ended in LF or CR LF, which lets ReadBvFile recognise
    // it by length < 2.
    if (ended) {
        ++length;
    }
    return 0;
}

} // namespace

Tpu_Sim_Behavior::Tpu_Sim_Behavior(Top_Target& target, Tpu_Sim_Scope_Data* scopeData)
    : m_target(target), m_scopeData(scopeData) {
    m_previous.fill(0xFFFFFFFF);
    m_verifiable = DefaultVerifiable();
}

Tpu_Sim_Behavior::~Tpu_Sim_Behavior() {
    ReportUnreportedFailures();
    CloseEbvInput();
    FinishDiffFile();
}

bool Tpu_Sim_Behavior::IsETpuKind() const {
    const int32_t family = m_target.GetFamily();
    return family == target_type::ETPU_SIM || family == target_type::ETPU_TB;
}

// An MC33816 core's 128 chip signals are its nodes, each named by its own number.
bool Tpu_Sim_Behavior::IsChipKind() const {
    return m_target.GetFamily() == target_type::SIM33816;
}

std::array<uint32_t, 4> Tpu_Sim_Behavior::DefaultVerifiable() const {
    return IsETpuKind() ? kETpuNodes : IsChipKind() ? kChipNodes : kOtherNodes;
}

int32_t Tpu_Sim_Behavior::FirstNode() const {
    return IsETpuKind() || IsChipKind() ? 0 : 111;
}
int32_t Tpu_Sim_Behavior::LastNode() const {
    return IsETpuKind() ? 64 : 127;
}

// Two masks must agree: m_checked holds the nodes the loaded master covers, m_verifiable those
// selected, which SetEbvPinToleranceByNumber narrows to the pins given a tolerance.
bool Tpu_Sim_Behavior::IsCheckedNow(int32_t node) const {
    return MaskBit(m_verifiable, node) && MaskBit(m_checked, node);
}

// Targets other than the eTPU and chip kinds count pins from node 112, so node 115 is looked up as
// pin 3 and node 111 as -1. A failed lookup leaves the name empty, which WriteDiffHeader replaces
// with the node number.
void Tpu_Sim_Behavior::PinName(int32_t node, char* name, size_t size) const {
    name[0] = '\0';
    if (m_target.vtt_GetPinName(IsETpuKind() || IsChipKind() ? node : node - 112, name, size) != 0) {
        name[0] = '\0';
    }
}

void Tpu_Sim_Behavior::CloseEbvInput() {
    if (m_ebvInput) {
        std::fclose(m_ebvInput);
        m_ebvInput = nullptr;
    }
}

// Held-back failure counts are reported before the state they belong to goes. Clearing both flags
// behind IsActive lets a new master be loaded, and the default mask undoes any narrowing by pin
// tolerances.
void Tpu_Sim_Behavior::Reset() {
    ReportUnreportedFailures();
    m_masterLoaded = 0;
    m_ebvRunning = 0;
    CloseEbvInput();
    m_ebvCursor = 0;
    m_ebvColumns.clear();
    m_nodes.fill(Node_State{});
    m_checked.fill(0);
    m_tolerancesChosen = 0;
    m_verifiable = DefaultVerifiable();
    m_previous.fill(0xFFFFFFFF);
    m_firstCheck = 1;
    m_masterComplete = 0;
    TheSettings().SetIs(CONTINUOUS_VERIFY_ON, 0);
    FinishDiffFile();
    m_diffHeaderWritten = 0;
}

int32_t Tpu_Sim_Behavior::FinishDiffFile() {
    if (!m_diffFile) {
        return 0;
    }
    // The error state is read before Discard or Commit ends the stream. m_diffOut opened it, so
    // the pointer here is only dropped, not closed. After a failed write the condition below skips
    // Commit.
    const bool failed = std::ferror(m_diffFile) != 0;
    m_diffFile = nullptr;
    // Written beside its name and renamed over it here: a run cut short leaves the old file whole.
    if (failed) {
        m_diffOut.Discard();
    }
    if (failed || !m_diffOut.Commit()) {
        TheScreen().Error("Unable to write the pin transition time difference file, ", m_diffName.c_str());
        return 1;
    }
    return 0;
}

bool Tpu_Sim_Behavior::IsNodeVerified(int32_t node) const {
    return node >= 0 && node < NODES && MaskBit(m_checked, node);
}

bool Tpu_Sim_Behavior::IsVerifiableNode(int32_t node) const {
    if (IsChipKind()) {
        return node >= 0 && node < NODES;
    }
    return IsETpuKind() ? node >= 0 && node <= 63 : node >= 112 && node <= 127;
}

// Loads a whole .BV file into the ring. An active master is refused, so Reset must come before a
// second load. Reading stops at an empty line, a malformed line or a full ring. A malformed line
// returns 1 but keeps what came before it as the master; an overrun returns 1 without marking a
// master as loaded.
int32_t Tpu_Sim_Behavior::ReadBvFile(const char* fileName) {
    if (IsActive()) {
        TheScreen().BehaviorVerifyFailure(
            "A behavior verification file (.BV or .EBV) has already been loaded", "");
        return 1;
    }
    std::FILE* file = fileName ? win::OpenFile(fileName, "r") : nullptr;
    if (!file) {
        TheScreen().BehaviorVerifyFailure("Unable to open the Behavior Verification file (.BV) for reading, ",
                                          fileName ? fileName : "");
        return 1;
    }
    static constexpr uint32_t kNoState[4] = {};
    ResetBuffer(kNoState, false);
    Clock_Time clock;
    clock.SetPeriod(static_cast<double>(m_target.GetClockPeriod()));
    const bool eTpu = IsETpuKind();
    const int32_t numbers = eTpu ? 5 : 3;
    const int64_t capacity = GetCapacity();

    int64_t recorded = 0;
    bool overrun = false;
    bool malformed = false;
    bool firstLine = true;
    bool holding = false;
    uint32_t held[4] = {};
    const Time96 zero;
    auto record = [&](const Time96& at, const uint32_t(&state)[4]) {
        if (recorded == capacity) {
            overrun = true;
            return;
        }
        Record(at, state, nullptr, nullptr);
        ++recorded;
    };

    char line[kBvLineLength + 1];
    size_t length = 0;
    while (!overrun && ReadLine(file, line, sizeof line, length) == 0) {
        unsigned int v[5] = {};
        const int found = std::sscanf(line, "%X,%X %X %X %X", &v[0], &v[1], &v[2], &v[3], &v[4]);
        // sscanf finds no field in an empty line, which ends the data without an error; any other
        // line with the wrong number of fields is malformed.
        if (found <= 0 && length < 2) {
            break;
        }
        if (found != numbers) {
            TheScreen().Error("Malformed Behavior Verification (.BV) data file, ", fileName);
            malformed = true;
            break;
        }
        uint32_t state[4] = {};
        if (eTpu) {
            state[1] = v[2];
            state[2] = v[3];
            state[3] = v[4];
        } else {
            // The low 16 bits become nodes 112 to 127 and bit 16 becomes node 111: 0x10001 gives
            // 0x00018000, which sets nodes 112 and 111.
            state[0] = (v[2] << 16) | (((v[2] >> 16) & 1u) << 15);
        }
        clock.SetCount(v[0], v[1]);
        const Time96 at = clock;
        const bool atZero = v[0] == 0 && v[1] == 0;
        // A first line at clock 0 is held until the next one is seen. With A at 0 and B at 2, only
        // B is recorded, at time 0; with A at 0 and B at 5, both are recorded at their own times.
        if (firstLine) {
            firstLine = false;
            if (atZero) {
                holding = true;
                std::memcpy(held, state, sizeof held);
                continue;
            }
        } else if (holding) {
            holding = false;
            // A second line at clock 2 replaces the state at clock 0.
            if (v[0] == 0 && v[1] == 2) {
                record(zero, state);
                continue;
            }
            record(zero, held);
        }
        record(at, state);
    }
    if (holding) {
        record(zero, held);
    }
    std::fclose(file);

    // The whole file has been read, so the last entry marks the master's end; verify uses that
    // time to decide when a missing transition has become a failure.
    m_masterComplete = 1;
    int32_t newest = 0;
    m_masterEndTime = GetLastIndex(newest) == 0 ? GetTime(newest) : Time96{};
    if (overrun) {
        TheScreen().Error("Pin Buffer overrun by Behavior Verification (.BV) data file, ", fileName);
        return 1;
    }
    m_checked = eTpu ? kETpuNodes : kOtherNodes;
    m_masterLoaded = 1;
    return malformed ? 1 : 0;
}

int32_t Tpu_Sim_Behavior::EbvBlock() const {
    const int32_t half = GetCapacity() / 2;
    return half < 1000 ? half : 1000;
}

void Tpu_Sim_Behavior::ReadMoreEbv() {
    if (m_ebvRunning && m_ebvInput) {
        EbvReadLines(EbvBlock());
    }
}

// Takes one full pin state of the run and checks each selected node. The first call after a reset
// or rewind checks the starting condition. Later calls treat a node as changed, and look for the
// matching master entry, or as unchanged, and move its cursor past entries already due. With an
// empty master the result is 0.
int32_t Tpu_Sim_Behavior::verify(const Time96& time, const uint32_t (&actual)[4]) {
    if (IsEmpty()) {
        ReadMoreEbv();
        if (IsEmpty()) {
            return 0;
        }
    }
    const long double k = Microseconds(time);
    // The line of the time-difference file: the time, then one difference per verified node.
    char diffLine[4096];
    size_t diffLength = 0;
    if (m_diffFile) {
        if (!m_diffHeaderWritten) {
            WriteDiffHeader();
        }
        TimeText text;
        diffLength = static_cast<size_t>(
            std::snprintf(diffLine, sizeof diffLine, "%s, ",
                          FormatTime(text, time, TIME_UNIT_US, 12, 3, true, true, nullptr)));
    }
    bool failed = false;
    bool anyChange = false;
    char name[128];
    const int32_t last = LastNode();
    for (int32_t n = FirstNode(); n <= last; ++n) {
        if (!IsCheckedNow(n)) {
            continue;
        }
        Node_State& node = m_nodes[static_cast<size_t>(n)];
        const int32_t bit = StateBit(actual, n);
        const long double offset = node.offset;
        const long double tolerance = node.tolerance;
        // Cursors are kept per node because offsets differ: the same master entry can be due for
        // one pin and still ahead for another.
        int32_t e = node.cursor;
        long double delta = 0.0L;
        if (m_firstCheck) {
            const long double m = Microseconds(GetTime(e));
            if (std::fabs(m - k) > tolerance) {
                PinName(n, name, sizeof name);
                Fail(FAIL_INITIAL_TIME,
                     "Initial Pin Condition Failure at time %.3f us on pin %s; verification expected at time "
                     "%.3f us",
                     static_cast<double>(k), name, static_cast<double>(m));
                failed = true;
            }
            const int32_t expected = static_cast<int32_t>(GetEntry(e).NodeBit(n));
            if (expected != bit) {
                PinName(n, name, sizeof name);
                Fail(FAIL_INITIAL_VALUE, "Initial Pin Condition Failure on pin %s, expected %d.", name,
                     expected);
                failed = true;
            }
        } else if (bit !=
                   static_cast<int32_t>((m_previous[static_cast<size_t>(3 - (n >> 5))] >> (n & 31)) & 1u)) {
            anyChange = true;
            for (;;) {
                if (static_cast<int32_t>(GetEntry(e).NodeBit(n)) == bit) {
                    const long double m = Microseconds(GetTime(e));
                    const long double due = m + offset;
                    // The offset is taken once: the difference is the one the tolerance is held to.
                    delta = k - due;
                    // With a master time of 10 us, an offset of 0.5 and a tolerance of 0.2, the
                    // change is due at 10.5. At 10.8 it is 0.3 late and at 10.2 it is 0.3 early,
                    // and both fail; at 10.6 it passes.
                    if (k >= due && k - due > tolerance) {
                        PinName(n, name, sizeof name);
                        Fail(FAIL_LATE,
                             "Pin \"%s\" failed at time %.3Lf us; its transition to %d occurred %.3f us too "
                             "late "
                             "(offset of %.3f us)",
                             name, m, bit, static_cast<double>(k - due), node.offset);
                        failed = true;
                    } else if (k < due && due - k > tolerance) {
                        PinName(n, name, sizeof name);
                        Fail(FAIL_EARLY,
                             "Pin \"%s\" failed at time %.3Lf us; its transition to %d occurred %.3f us too "
                             "soon "
                             "(offset of %.3f us)",
                             name, m, bit, static_cast<double>(due - k), node.offset);
                        failed = true;
                    }
                    break;
                }
                // A result of 0 means e has moved to the next entry. At the end of the ring one
                // more block of a running .EBV file is tried; if that adds nothing, the new level
                // has no counterpart in the master.
                if (NextIndex(e) != 0) {
                    ReadMoreEbv();
                    if (NextIndex(e) != 0) {
                        PinName(n, name, sizeof name);
                        Fail(FAIL_BEYOND_MASTER,
                             "Out of verification buffer pin data and the current pin state %d for pin "
                             "\"%s\" does "
                             "not match the last verification buffer entry.  Did behavior verification not "
                             "end at "
                             "the same time as the behavior verification saved master buffer?",
                             bit, name);
                        failed = true;
                        break;
                    }
                }
            }
        } else {
            // The pin kept its level, so the cursor passes each due entry that agrees with it and
            // stops at the first that is not yet due or shows the other level.
            for (;;) {
                const long double m = Microseconds(GetTime(e));
                if (k < m + offset) {
                    break;
                }
                const int32_t expected = static_cast<int32_t>(GetEntry(e).NodeBit(n));
                if (expected == bit) {
                    if (NextIndex(e) != 0) {
                        ReadMoreEbv();
                        NextIndex(e);
                        break;
                    }
                    continue;
                }
                // A pin that disagrees with a due entry may still change, and the branch above
                // then judges it as late. It fails here only when the complete master's end is
                // within the tolerance and the entry is overdue by more than that. With an entry
                // at 10 us, an end at 20, no offset and a tolerance of 0.5, a call at 12 reports
                // nothing and one at 19.6 fails.
                if (m_masterComplete && Microseconds(m_masterEndTime) + offset - k <= tolerance &&
                    k - (m + offset) > tolerance) {
                    PinName(n, name, sizeof name);
                    Fail(FAIL_NOT_MADE,
                         "Pin \"%s\" failed at time %.3Lf us; it was expected to transition to %d", name, m,
                         expected);
                    failed = true;
                }
                break;
            }
        }
        node.cursor = e;
        // snprintf returns the length it wanted, so diffLength can pass the buffer's size; this
        // test then keeps the subtraction below from wrapping round. A pin that did not change
        // gets 0.000.
        if (m_diffFile && diffLength < sizeof diffLine) {
            diffLength += static_cast<size_t>(std::snprintf(
                diffLine + diffLength, sizeof diffLine - diffLength, "%.3f, ", static_cast<double>(delta)));
        }
    }
    m_firstCheck = 0;
    std::memcpy(m_previous.data(), actual, sizeof actual);
    if (m_diffFile && anyChange) {
        std::fprintf(m_diffFile, "%s\n", diffLine);
    }
    return failed ? 1 : 0;
}

// Meant for the end of a replay, when m_previous holds the final levels. A node fails if any
// master entry from its cursor on shows another level, and only the first such entry is reported
// for it.
int32_t Tpu_Sim_Behavior::FailWhatIsStillDue() {
    bool failed = false;
    char name[128];
    for (int32_t n = FirstNode(); n <= LastNode(); ++n) {
        if (!IsCheckedNow(n)) {
            continue;
        }
        const int32_t bit = MaskBit(m_previous, n) ? 1 : 0;
        int32_t e = m_nodes[static_cast<size_t>(n)].cursor;
        do {
            const int32_t expected = static_cast<int32_t>(GetEntry(e).NodeBit(n));
            if (expected != bit) {
                PinName(n, name, sizeof name);
                Fail(FAIL_NOT_MADE, "Pin \"%s\" failed at time %.3Lf us; it was expected to transition to %d",
                     name, Microseconds(GetTime(e)), expected);
                failed = true;
                break;
            }
        } while (NextIndex(e) == 0);
    }
    return failed ? 1 : 0;
}

// Replays the scope data through verify and adds at most one to failures, however many pins fail.
// It needs a loaded .BV master and a recording with nothing overwritten, since otherwise the start
// of the run is gone. Returning 1 for one of these preconditions leaves the count unchanged.
int32_t Tpu_Sim_Behavior::VerifyAll(int32_t& failures) {
    if (!m_masterLoaded) {
        TheScreen().BehaviorVerifyFailure(
            "No master Behavior Verification file (.BV) has been (succesfully?) loaded", "");
        return 1;
    }
    if (m_scopeData && m_scopeData->HasOverwritten()) {
        TheScreen().BehaviorVerifyFailure("The current number of pin transitions has exceeded the limit "
                                          "supported by the behavior verification "
                                          "test",
                                          "");
        return 1;
    }
    int32_t index = 0;
    if (!m_scopeData || m_scopeData->GetOldestIndex(index) != 0 || IsEmpty()) {
        return 1;
    }
    // Continuous verification may have moved every cursor already: the run is verified from its start.
    int32_t oldest = 0;
    GetOldestIndex(oldest);
    for (Node_State& node : m_nodes) {
        node.cursor = oldest;
    }
    // Makes the next verify call a starting check again, so the first recorded state is not
    // compared with levels left from the live run.
    m_firstCheck = 1;
    m_previous.fill(0xFFFFFFFF);

    const int32_t before = failures;
    const int32_t continuous = TheSettings().is(CONTINUOUS_VERIFY_ON);
    // The setting is forced on only for the replay and put back below, so the loop must leave by
    // break, not by return.
    TheSettings().SetIs(CONTINUOUS_VERIFY_ON, 1);
    bool failed = false;
    do {
        uint32_t state[4];
        m_scopeData->GetPins(index, state);
        if (verify(m_scopeData->GetTime(index), state) != 0) {
            failed = true;
            break;
        }
    } while (m_scopeData->NextIndex(index) == 0);
    if (!failed && FailWhatIsStillDue() != 0) {
        failed = true;
    }
    if (failed) {
        ++failures;
    }
    TheSettings().SetIs(CONTINUOUS_VERIFY_ON, continuous);
    return failures != before ? 1 : 0;
}

int32_t Tpu_Sim_Behavior::SetEbvPinTolerance(const char* pinName, int32_t kind, double offset,
                                             double tolerance) {
    int32_t node = 0;
    if (!pinName || m_target.vtt_LookupPinName(pinName, node, 0) != 0) {
        TheScreen().Error("Unknown pin/node name specified: ", pinName ? pinName : "");
        return 1;
    }
    return SetEbvPinToleranceByNumber(node, kind, offset, tolerance);
}

// The master has to be loaded first, since only nodes in m_checked are accepted.
int32_t Tpu_Sim_Behavior::SetEbvPinToleranceByNumber(int32_t node, int32_t kind, double offset,
                                                     double tolerance) {
    const bool inRange = IsChipKind()   ? node >= 0 && node < NODES
                         : IsETpuKind() ? node >= 0 && node <= 64
                                        : node >= 111 && node <= 127;
    if (!inRange) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", node);
        TheScreen().Error("Invalid pin number specified: ", number);
        return 1;
    }
    if (!MaskBit(m_checked, node)) {
        char name[128];
        PinName(node, name, sizeof name);
        char text[300];
        std::snprintf(text, sizeof text,
                      "The pin \"%s\" (%d) is not part of the specified EBV file and cannot be verified",
                      name, node);
        TheScreen().Error(text, "");
        return 1;
    }
    // The first pin given a tolerance empties the default selection: after calls for nodes 3 and
    // 7, only those two are verified. Reset restores the default.
    if (!m_tolerancesChosen) {
        m_tolerancesChosen = 1;
        m_verifiable.fill(0);
    }
    SetMaskBit(m_verifiable, node);
    Node_State& state = m_nodes[static_cast<size_t>(node)];
    state.toleranceKind = kind;
    state.offset = offset;
    if (kind == 0) {
        state.tolerance = tolerance;
    } else if (kind == 1) {
        state.secondKind = tolerance;
    }
    return 0;
}

// Overwrites values set earlier for single pins, so calls for those belong after this one. The
// selection of nodes stays as it was.
int32_t Tpu_Sim_Behavior::SetEbvGlobalTolerance(int32_t kind, double offset, double tolerance) {
    for (Node_State& node : m_nodes) {
        node.toleranceKind = kind;
        node.offset = offset;
        if (kind == 0) {
            node.tolerance = tolerance;
        } else if (kind == 1) {
            node.secondKind = tolerance;
        }
    }
    return 0;
}

int32_t Tpu_Sim_Behavior::CreateEbvDiffFile(const char* fileName) {
    if (m_diffFile) {
        TheScreen().Error("An EBV file for writing has already been created.", "");
        return 1;
    }
    m_diffFile = fileName && *fileName ? m_diffOut.Open(fileName) : nullptr;
    m_diffName = fileName ? fileName : "";
    if (!m_diffFile) {
        TheScreen().Error("Unable to open the pin transition time difference file for writing, ",
                          fileName ? fileName : "");
        return 1;
    }
    // The header waits for the first verify call, because its columns depend on the nodes selected
    // by then.
    m_diffHeaderWritten = 0;
    return 0;
}

int32_t Tpu_Sim_Behavior::CloseEbvDiffFile() {
    if (!m_diffFile) {
        TheScreen().Error("Requesting to close and EBV Time Difference File when none is open", "");
        return 1;
    }
    m_diffHeaderWritten = 0;
    return FinishDiffFile();
}

// Uses the same node order and the same test as the loop in verify, so that names and differences
// line up. A selection changed after the header is written would shift the columns.
void Tpu_Sim_Behavior::WriteDiffHeader() {
    if (!m_diffFile) {
        return;
    }
    std::fputs("TIME (US), ", m_diffFile);
    char name[128];
    for (int32_t n = FirstNode(); n <= LastNode(); ++n) {
        if (!IsCheckedNow(n)) {
            continue;
        }
        PinName(n, name, sizeof name);
        if (name[0]) {
            std::fprintf(m_diffFile, "%s, ", name);
        } else {
            std::fprintf(m_diffFile, "_pin_%d_, ", n);
        }
    }
    std::fputs("\n", m_diffFile);
    m_diffHeaderWritten = 1;
}
