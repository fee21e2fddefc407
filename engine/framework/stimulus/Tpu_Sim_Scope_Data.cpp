/*
 * Turns the pin states of a running target into logged transitions, skipping steps in which
 * nothing of interest changed. Each state passes through two masks, enable and constant, and is
 * compared with the last recorded state. With continuous verification on, it is also checked
 * against the behaviour master before it goes into the ring. The last state has to match the
 * newest ring entry, so Reset and LogPins update both together. A behaviour file recording takes
 * its lines from the same ring and is flushed each time the ring completes a lap, before its slots
 * are reused.
 */
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"

#include "common/Screen.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/time/Clock_Time.h"
#include "engine/scripting/Settings.h"

#include <cstring>

namespace {

constexpr int32_t KIND_MC33816 = 1;
constexpr int32_t KIND_TPU = 2;

// Node n is bit n mod 32 of word 3 - n div 32.
inline uint32_t& Word(uint32_t (&w)[4], int32_t node) {
    return w[3 - (node >> 5)];
}
inline uint32_t Bit(int32_t node) {
    return 1u << (node & 31);
}
inline bool Test(const uint32_t (&w)[4], int32_t node) {
    return ((w[3 - (node >> 5)] >> (node & 31)) & 1u) != 0;
}

inline bool Same(const uint32_t (&a)[4], const uint32_t* b) {
    return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3])) == 0;
}

} // namespace

// A recorded bit is (pin & enable) | constant. Enable alone logs the node, both bits hold it at 1,
// and neither holds it at 0.
Tpu_Sim_Scope_Data::Tpu_Sim_Scope_Data(Top_Obj_Mgr& manager, int32_t targetIndex, Top_Target* target,
                                       int32_t partnerKind)
    : Top_Partner(manager, targetIndex, partnerKind, 0), m_target(target),
      m_kind(TheSettings().GetPartnerTarget(partnerKind)) {
    if (m_kind == KIND_MC33816) {
        std::memset(m_enable, 0xFF, sizeof m_enable);
    } else if (m_kind == KIND_TPU) {
        // The upper half of word 0 is nodes 112 to 127.
        m_enable[0] = 0xFFFF0000;
    } else if (IsETpuKind()) {
        // Nodes 0..63 logged; 113, 64, 65, 66 and 69 held at 1.
        const uint32_t enable[4] = {0x00020000, 0x00000027, 0xFFFFFFFF, 0xFFFFFFFF};
        const uint32_t constant[4] = {0x00020000, 0x00000027, 0, 0};
        std::memcpy(m_enable, enable, sizeof m_enable);
        std::memcpy(m_constant, constant, sizeof m_constant);
    }
    EnableDisableNode(NODE_EBV_ERROR, true);
    EnableDisableNode(NODE_EBV_DIFF, true);
    // By default each thread group holds just the channel of its own number.
    for (int32_t g = 0; g < THREAD_GROUPS; ++g) {
        m_threadGroups[g] = 1u << g;
    }
    IndexThreadGroups();
    SetDefaultEbvPinMask();
}

// Turns the table round: bit n of group g becomes bit g of channel n, so MarkThread needs one
// lookup instead of a loop over groups. With channel 2 in groups 0 and 2 only, its byte is 5. It
// has to run again after any change to m_threadGroups.
void Tpu_Sim_Scope_Data::IndexThreadGroups() {
    for (int32_t n = 0; n < 32; ++n) {
        uint8_t groups = 0;
        for (int32_t g = 0; g < THREAD_GROUPS; ++g) {
            groups = static_cast<uint8_t>(groups | (((m_threadGroups[g] >> n) & 1u) << g));
        }
        m_groupsOfChannel[n] = groups;
    }
}

Tpu_Sim_Scope_Data::~Tpu_Sim_Scope_Data() = default;

void Tpu_Sim_Scope_Data::SetDefaultEbvPinMask() {
    std::memset(m_ebvPinMask, 0, sizeof m_ebvPinMask);
    if (m_kind == KIND_MC33816) {
        std::memset(m_ebvPinMask, 0xFF, sizeof m_ebvPinMask);
    } else if (m_kind == KIND_TPU) {
        // Nodes 111 to 127, the same ones that WritePinDump writes for this kind.
        m_ebvPinMask[0] = 0xFFFF8000;
    } else if (IsETpuKind()) {
        // Node 64 together with nodes 0 to 63, again matching the dump's columns.
        m_ebvPinMask[1] = 1;
        m_ebvPinMask[2] = m_ebvPinMask[3] = 0xFFFFFFFF;
    }
}

// Starts a new log from the given state. The enable and constant masks are kept, so the choice of
// logged nodes survives a reset, while the pin mask for behaviour files returns to its default.
void Tpu_Sim_Scope_Data::Reset(const uint32_t (&state)[4]) {
    if (m_kind != KIND_MC33816 && m_kind != KIND_TPU && !IsETpuKind()) {
        TheScreen().InternalError("Missing Tpu_Sim_Scope_Data:: reset stuff for a target", nullptr);
        return;
    }
    // A recording in progress gets the lines still due before the ring they come from is emptied.
    if (m_ebvRecording) {
        CloseEbvFile();
    }
    m_ebvPinsChosen = 0;
    m_ebvHeaderWritten = 0;
    m_ebvStartIndex = 0;
    // The initial entry is masked as every later one is: a node that is not logged would otherwise
    // start at its raw pin value and show a change at the first record that never happened.
    uint32_t recorded[4];
    for (int32_t k = 0; k < 4; ++k) {
        recorded[k] = (state[k] & m_enable[k]) | m_constant[k];
    }
    ResetBuffer(recorded, true);
    m_valid = 1;
    // LogPins compares against these copies, so they have to equal the entry just recorded,
    // including its zero data bytes.
    std::memcpy(m_last, recorded, sizeof m_last);
    std::memset(m_lastDataA, 0, sizeof m_lastDataA);
    std::memset(m_lastDataB, 0, sizeof m_lastDataB);
    SetDefaultEbvPinMask();
    m_ebvFirstLine = 1;
}

void Tpu_Sim_Scope_Data::LogPins(const Time96& time, const uint32_t (&pins)[4]) {
    LogPins(time, pins, m_behavior, false, nullptr, nullptr);
}

// Works in a fixed order: mask the pins, bring in file differences that fall before now, drop the
// step if nothing changed, verify, then record. With force set the comparison is passed over and
// the step is recorded regardless.
void Tpu_Sim_Scope_Data::LogPins(const Time96& time, const uint32_t (&pins)[4], Tpu_Sim_Behavior* behavior,
                                 bool force, const uint32_t* dataA, const uint32_t* dataB) {
    uint32_t state[4];
    for (int32_t k = 0; k < 4; ++k) {
        state[k] = (pins[k] & m_enable[k]) | m_constant[k];
    }
    const bool continuous = behavior && TheSettings().is(CONTINUOUS_VERIFY_ON) != 0;
    if (continuous) {
        // The error node reports the outcome of verification, so whatever the pins carry there is
        // dropped before the check.
        Word(state, NODE_EBV_ERROR) &= ~Bit(NODE_EBV_ERROR);
        if (behavior->IsEbvRunning()) {
            // The file's own changes before now go in at their times.
            Time96 at;
            // EbvCatchUp changes node 81 directly in m_last, so each extra entry is the previous
            // state with only that node flipped. They have to be recorded before the present step
            // to keep the ring in time order.
            while (behavior->EbvCatchUp(m_last, time, at) == 0) {
                Record(at, m_last, m_lastDataA, m_lastDataB);
                if (m_ebvRecording && GetWritePosition() == 0) {
                    FlushEbvAtWrap();
                }
            }
            behavior->EbvCheckNow(state, time);
        }
    }
    // dataB is compared only when dataA is given too. File differences were added to the state
    // above, so a change of node 81 alone is enough to get a step recorded.
    if (!force && Same(state, m_last) &&
        (!dataA || (Same(m_lastDataA, dataA) && (!dataB || Same(m_lastDataB, dataB))))) {
        return;
    }
    if (continuous && behavior->IsActive()) {
        // The TPU's first entry is checked against a .BV master before the first change.
        if (m_kind == KIND_TPU && !IsWrapped() && GetWritePosition() == 1 && !behavior->IsEbvRunning()) {
            uint32_t first[4];
            GetPins(0, first);
            behavior->verify(GetTime(0), first);
        }
        // A failed check is recorded in the entry and kept in m_last. At the next step the node
        // starts clear again, so even unchanged pins differ from m_last, and that step is verified
        // and recorded as well.
        if (behavior->verify(time, state) != 0) {
            Word(state, NODE_EBV_ERROR) |= Bit(NODE_EBV_ERROR);
        }
    }
    Record(time, state, dataA, dataB);
    std::memcpy(m_last, state, sizeof m_last);
    if (dataA) {
        std::memcpy(m_lastDataA, dataA, sizeof m_lastDataA);
    }
    if (dataB) {
        std::memcpy(m_lastDataB, dataB, sizeof m_lastDataB);
    }
    m_valid = 1;
    // A write position of 0 straight after a record means that the last slot was just filled; the
    // next record would overwrite index 0, whose line may still be due.
    if (m_ebvRecording && GetWritePosition() == 0) {
        FlushEbvAtWrap();
    }
}

// While a behaviour file plays, node 81 can change through the file alone, so steps with unchanged
// pins matter too.
bool Tpu_Sim_Scope_Data::NeedsEveryStep() const {
    return m_behavior && m_behavior->IsEbvRunning() && TheSettings().is(CONTINUOUS_VERIFY_ON) != 0;
}

// Gives the pin bits whose change can lead to a new record. Held nodes are left out, since the
// masks fix their recorded value; with verification on, or a last state out of step with the
// masks, all bits count.
void Tpu_Sim_Scope_Data::RecordedBits(uint32_t (&bits)[4]) const {
    // Masks changed since the last record leave the last state out of its recorded form: until a call
    // brings it back, the next call records whatever changed.
    bool recordedForm = !(m_behavior && TheSettings().is(CONTINUOUS_VERIFY_ON) != 0);
    for (int32_t k = 0; k < 4; ++k) {
        recordedForm = recordedForm && m_last[k] == ((m_last[k] & m_enable[k]) | m_constant[k]);
    }
    for (int32_t k = 0; k < 4; ++k) {
        bits[k] = recordedForm ? m_enable[k] & ~m_constant[k] : 0xFFFFFFFF;
    }
}

// Writes the lines from the start index to the end of the ring, then continues from index 0. It
// has to run directly after the record that completes a lap.
void Tpu_Sim_Scope_Data::FlushEbvAtWrap() {
    WriteEbvLines(m_ebvStartIndex, GetCapacity() - 1);
    m_ebvStartIndex = 0;
}

// Disabling freezes the node at its newest recorded value instead of forcing it to 0, so the log
// shows no change that did not happen. A node last seen at 1 gets both mask bits, one at 0 gets
// neither.
void Tpu_Sim_Scope_Data::EnableDisableNode(int32_t node, bool enable) {
    if (node < 0 || node > 127) {
        TheScreen().InternalError("Invalid node, Tpu_Sim_Scope_Data::EnableDisableNode()", nullptr);
        return;
    }
    if (enable) {
        Word(m_enable, node) |= Bit(node);
        Word(m_constant, node) &= ~Bit(node);
        return;
    }
    // The freeze needs a recorded value to copy, which is why an empty ring is fatal here;
    // enabling does not look at the ring.
    int32_t newest = 0;
    if (GetLastIndex(newest) != 0) {
        TheScreen().FatalInternalError("Empty buffer found, this is not allowed", nullptr);
    }
    if (GetEntry(newest).NodeBit(node) != 0) {
        Word(m_enable, node) |= Bit(node);
        Word(m_constant, node) |= Bit(node);
    } else {
        Word(m_enable, node) &= ~Bit(node);
        Word(m_constant, node) &= ~Bit(node);
    }
}

namespace {

// The member list of a group for a kind; 0 members for the MC33816, -1 for a kind without groups.
int32_t GroupMembers(int32_t kind, bool etpu, int32_t group, const int32_t*& nodes) {
    // The group indexes the table unchecked, so callers have to keep it within 0 to PIN_LOG_GROUPS
    // - 1.
    nodes = nullptr;
    if (etpu) {
        nodes = g_pinLogGroups[group].etpu;
        return g_pinLogGroups[group].etpuCount;
    }
    if (kind == KIND_TPU) {
        nodes = g_pinLogGroups[group].tpu;
        return g_pinLogGroups[group].tpuCount;
    }
    return kind == KIND_MC33816 ? 0 : -1;
}

} // namespace

void Tpu_Sim_Scope_Data::EnableDisableLog(bool enable, int32_t group) {
    const int32_t* nodes = nullptr;
    // A group number out of range counts as an empty group and changes nothing; only an
    // unsupported kind of target is reported.
    const int32_t count =
        group >= 0 && group < PIN_LOG_GROUPS ? GroupMembers(m_kind, IsETpuKind(), group, nodes) : 0;
    if (count < 0) {
        TheScreen().InternalError("Unsupported Target Type Encountered, ScopeData::EnableDisableLog()",
                                  nullptr);
        return;
    }
    for (int32_t k = 0; k < count; ++k) {
        EnableDisableNode(nodes[k], enable);
    }
}

bool Tpu_Sim_Scope_Data::IsLogEnabled(int32_t group) const {
    const int32_t* nodes = nullptr;
    const int32_t count =
        group >= 0 && group < PIN_LOG_GROUPS ? GroupMembers(m_kind, IsETpuKind(), group, nodes) : 0;
    if (count < 0) {
        TheScreen().InternalError("Unsupported Target Type Encountered, ScopeData::IsLogEnabled()", nullptr);
        return false;
    }
    // The first member stands for the whole group, so nodes of a group switched one by one may
    // differ from this answer.
    return count > 0 && IsNodeLogged(nodes[0]);
}

bool Tpu_Sim_Scope_Data::IsNodeLogged(int32_t node) const {
    if (node < 0 || node > 127) {
        return false;
    }
    // Equal mask bits mean a held node, at 1 when both are set and at 0 when both are clear, so
    // only unequal bits mean that the pin is followed.
    return Test(m_enable, node) != Test(m_constant, node);
}

void Tpu_Sim_Scope_Data::LogAllNodes() {
    std::memset(m_enable, 0xFF, sizeof m_enable);
    std::memset(m_constant, 0, sizeof m_constant);
}

// Searches the lists of the present kind, so one node can belong to different groups: node 111 is
// in group 0 for the TPU and in group 4 for the eTPU. Without a match, name and group are still
// set, the group to one past the last.
int32_t Tpu_Sim_Scope_Data::GetGroupInfo(int32_t node, const char*& name, int32_t& group) const {
    for (int32_t g = 0; g < PIN_LOG_GROUPS; ++g) {
        const int32_t* nodes = nullptr;
        const int32_t count = GroupMembers(m_kind, IsETpuKind(), g, nodes);
        if (count < 0) {
            TheScreen().InternalError("Unsupported Target Type Encountered, ScopeData::GetGroupInfo()",
                                      nullptr);
            break;
        }
        for (int32_t k = 0; k < count; ++k) {
            if (nodes[k] == node) {
                name = g_pinLogGroups[g].name;
                group = g;
                return 0;
            }
        }
    }
    name = "Invalid Group of pins";
    group = PIN_LOG_GROUPS;
    return 1;
}

// Start with counter at 0 and call until 1 comes back; each success hands out one node and
// advances the counter.
int32_t Tpu_Sim_Scope_Data::NextGroupMember(int32_t group, int32_t& counter, int32_t& node) const {
    if (group < 0 || group >= PIN_LOG_GROUPS || (m_kind != KIND_TPU && !IsETpuKind())) {
        return 1;
    }
    const int32_t* nodes = nullptr;
    const int32_t count = GroupMembers(m_kind, IsETpuKind(), group, nodes);
    if (counter < 0 || counter >= count) {
        return 1;
    }
    node = nodes[counter++];
    return 0;
}

int32_t Tpu_Sim_Scope_Data::GetThreadGroup(int32_t group, uint32_t& mask) const {
    if (group < 0 || group >= THREAD_GROUPS) {
        return 1;
    }
    mask = m_threadGroups[group];
    return 0;
}

int32_t Tpu_Sim_Scope_Data::SetThreadGroup(uint32_t mask, int32_t group) {
    if (group < 0 || group >= THREAD_GROUPS) {
        return 1;
    }
    m_threadGroups[group] = mask;
    // MarkThread reads only the per-channel table, so a new mask would have no effect there
    // without this call.
    IndexThreadGroups();
    return 0;
}

// Edits the caller's pin words only; nothing is recorded until they are passed to LogPins. For the
// eTPU a start clears nodes 112 and 113 and an end sets 113, while for both kinds the group nodes
// of the channel are set at a start and cleared at an end.
void Tpu_Sim_Scope_Data::MarkThread(int32_t channel, uint32_t (&pins)[4], bool started) const {
    const bool etpu = IsETpuKind();
    const int32_t first = etpu ? 114 : 96;
    if (etpu) {
        if (started) {
            Word(pins, 112) &= ~(Bit(112) | Bit(113));
        } else {
            Word(pins, 113) |= Bit(113);
        }
    }
    // The group nodes follow one another within one pin word.
    static_assert(THREAD_GROUPS <= 8 && (96 & 31) + THREAD_GROUPS <= 32 && (114 & 31) + THREAD_GROUPS <= 32);
    // All groups of the channel are placed in one shift. A group byte of 4, meaning group 2,
    // shifted by 114 & 31 = 18 becomes bit 20 of word 0, which is node 116.
    const uint32_t bits = uint32_t{m_groupsOfChannel[channel & 31]} << (first & 31);
    uint32_t& word = Word(pins, first);
    word = started ? word | bits : word & ~bits;
}

int32_t Tpu_Sim_Scope_Data::WritePinDataDump(const char* fileName, bool force) const {
    // Without a target there is no clock to ask, so times are converted to clock counts with the
    // default period.
    const double period =
        m_target ? static_cast<double>(m_target->GetClockPeriod()) : Clock_Time::DEFAULT_PERIOD;
    return WritePinDump(fileName, m_kind, period, force);
}
