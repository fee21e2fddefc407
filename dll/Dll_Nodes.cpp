// Logic-analyzer node queries of the engine library: the recorded pin transitions and the master
// behaviour data, the test vectors' node names, the channel names, the log groups and the thread
// groups. Each export reads the target's partner; a node, record or selector out of its range, and a
// target without the partner, answer 1 with the outputs as they were.

#include "dll/Dll_Engine.h"
#include "dll/Vrex_dll.h"

#include "engine/framework/run/Top_Target.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/stimulus/Tpu_Sim_Pin_Data.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/stimulus/Tpu_Vector.h"

#include <cstdint>

namespace {

// Matches the pin state of a record, which get_node_datastamp hands out as four 32-bit words: 4
// times 32 is 128.
constexpr int32_t kNodes = 128;

// The recorded transitions (0) or the master behaviour data (1).
const Tpu_Sim_Pin_Data* PinData(int target, int source) {
    Top_Target* t = dll::TargetOfNumber(target);
    if (!t) {
        return nullptr;
    }
    if (source == 0) {
        return t->vtt_GetScopeData();
    }
    // An unknown selector gives null like a missing partner does, so callers test one pointer for
    // both.
    return source == 1 ? t->vtt_GetBehavior() : nullptr;
}

// Not const, unlike PinData, because the log and thread group exports change the partner through
// it.
Tpu_Sim_Scope_Data* ScopeData(int target) {
    Top_Target* t = dll::TargetOfNumber(target);
    return t ? t->vtt_GetScopeData() : nullptr;
}

Tpu_Vector* Vectors(int target) {
    Top_Target* t = dll::TargetOfNumber(target);
    return t ? t->vtt_GetVector() : nullptr;
}

bool IsNode(int node) {
    return node >= 0 && node < kNodes;
}

// An index of the ring that holds a record.
bool IsHeld(const Tpu_Sim_Pin_Data& pins, int index) {
    // The lower and upper bounds are tested before the write position comes into play, so a
    // negative index never reaches that comparison.
    if (pins.IsEmpty() || index < 0 || index >= pins.GetCapacity()) {
        return false;
    }
    const auto write = static_cast<int>(pins.GetWritePosition());
    // Once wrapped, the slot at the write position is left out. With capacity 8 and write position
    // 3, a wrapped ring holds 0 to 2 and 4 to 7, an unwrapped one only 0 to 2.
    return pins.IsWrapped() ? index != write : index < write;
}

// Limits the count get_index_time accepts. An unwrapped ring with write position 5 gives 5, so
// counts 0 to 4 pass.
int HeldCount(const Tpu_Sim_Pin_Data& pins) {
    return pins.IsWrapped() ? pins.GetCapacity() : static_cast<int>(pins.GetWritePosition());
}

// Value and time are read from the ring at the index, not taken from a cursor. Data is 0 when it
// was not asked for. The pointers, the node and the index must have been checked by the caller.
void PutCursor(const Tpu_Sim_Pin_Data& pins, int index, int node, bool withData, int* outIndex, int* value,
               int* data, int* w0, int* w1, int* w2) {
    *outIndex = index;
    *value = static_cast<int>(pins.GetEntry(index).NodeBit(node));
    *data = withData ? pins.GetNodeData(index, node) : 0;
    dll::PutTime(pins.GetTime(index), w0, w1, w2);
}

// Looks at the pointers without following them, so it can stand in the same condition as the other
// argument tests.
bool AnyNull(std::initializer_list<const void*> pointers) {
    for (const void* p : pointers) {
        if (!p) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" {

// Mode 0 wants the record at or before the time, mode 1 the one after it. Both start from the same
// search, and mode 1 then takes one step further.
int get_node_by_time(int target, int source, int time0, int time1, int time2, int mode, int node, int want_data,
                     int* index, int* value, int* data, int* out0, int* out1, int* out2) {
    dll::Engine_Call call;
    const Tpu_Sim_Pin_Data* pins = call ? PinData(target, source) : nullptr;
    if (!pins || !IsNode(node) || AnyNull({index, value, data, out0, out1, out2})) {
        return 1;
    }
    Time96 time;
    time.high = static_cast<uint32_t>(time0);
    time.middle = static_cast<uint32_t>(time1);
    time.low = static_cast<uint32_t>(time2);
    Pin_Node_Cursor cursor;
    cursor.node = node;
    // The last record at or before the time; none when the time comes before every record.
    const bool before = pins->GetNodeByTime(time, 0, cursor, false) == 0;
    if (pins->IsEmpty()) {
        return 1;
    }
    // In mode 1 with no record at or before the time, this index is used as the search left it,
    // without a step.
    int32_t at = cursor.index;
    if (mode == 0 && !before) {
        return 1;
    }
    // The record found is at or before the time, so the following one is the first after it.
    // NextIndex moves the index in place and reports when there is no further record.
    if (mode == 1 && before && pins->NextIndex(at) != 0) {
        return 1; // nothing after the time
    }
    PutCursor(*pins, at, node, want_data != 0, index, value, data, out0, out1, out2);
    return mode == 0 || mode == 1 ? 0 : 1;
}

// Directions 0 and 1 look for the node's previous or next change, not merely the neighbouring
// record. With another direction the call only looks up the time of the index and hands value and
// data back as they came in.
int get_node_by_index(int target, int source, int direction, int index, int node, int want_data, int value,
                      int data, int* out_index, int* out_value, int* out_data, int* out0, int* out1, int* out2) {
    dll::Engine_Call call;
    const Tpu_Sim_Pin_Data* pins = call ? PinData(target, source) : nullptr;
    if (!pins || !IsNode(node) || !IsHeld(*pins, index) ||
        AnyNull({out_index, out_value, out_data, out0, out1, out2})) {
        return 1;
    }
    // The search starts from the state the caller passes in, normally what an earlier call
    // returned. The value is reduced to 0 or 1 and data to its low byte, so 0x1FF becomes 0xFF.
    Pin_Node_Cursor cursor;
    cursor.node = node;
    cursor.index = index;
    cursor.value = static_cast<uint8_t>(value != 0 ? 1 : 0);
    cursor.data = static_cast<uint8_t>(data);
    const bool withData = want_data != 0;
    if (direction == 0 || direction == 1) {
        const int32_t moved =
            direction == 0 ? pins->GetPrevNodeChange(cursor, withData) : pins->GetNextNodeChange(cursor, withData);
        if (moved != 0) {
            return 1;
        }
        // The cursor supplies only the new index; PutCursor reads the value and the data again
        // from the ring.
        PutCursor(*pins, cursor.index, node, withData, out_index, out_value, out_data, out0, out1, out2);
        return 0;
    }
    *out_index = index;
    *out_value = value;
    *out_data = data;
    dll::PutTime(pins->GetTime(index), out0, out1, out2);
    return 0;
}

// Counts records from one end: forward from the oldest when from_oldest is 1, back from the last
// when it is 0. A count of 0 names that end itself.
int get_index_time(int target, int source, int from_oldest, int count, int* index, int* out0, int* out1,
                   int* out2) {
    dll::Engine_Call call;
    const Tpu_Sim_Pin_Data* pins = call ? PinData(target, source) : nullptr;
    if (!pins || (from_oldest != 0 && from_oldest != 1) || count < 0 || count >= HeldCount(*pins) ||
        AnyNull({index, out0, out1, out2})) {
        return 1;
    }
    int32_t at = 0;
    if (from_oldest == 1) {
        pins->GetOldestIndex(at);
        // With capacity 8, oldest index 6 and count 3, the sum 9 wraps to 1. The 64-bit sum keeps
        // a large index and count from overflowing before the remainder.
        at = static_cast<int32_t>((static_cast<int64_t>(at) + count) % pins->GetCapacity());
    } else {
        pins->GetLastIndex(at);
        // The capacity is added first because a C++ remainder of a negative number is negative.
        // Last index 1 and count 3 give 1 - 3 + 8 = 6.
        at = static_cast<int32_t>((static_cast<int64_t>(at) - count + pins->GetCapacity()) % pins->GetCapacity());
    }
    *index = at;
    dll::PutTime(pins->GetTime(at), out0, out1, out2);
    return 0;
}

// Hands out one whole record of the recorded transitions; the behaviour data cannot be chosen
// here. The time words come low word first, the opposite of the other exports, so they are set one
// by one.
int get_node_datastamp(int target, int index, int* next, int* time_low, int* time_middle, int* time_high,
                       int* pins96, int* pins64, int* pins32, int* pins0, int* extra0, int* extra1, int* extra2,
                       int* extra3, int* extra4, int* extra5, int* extra6, int* extra7) {
    dll::Engine_Call call;
    const Tpu_Sim_Pin_Data* pins = call ? PinData(target, 0) : nullptr;
    // The arrays only collect the pointers so that loops can fill them. Nothing is written through
    // them until the null tests below have passed.
    int* const words[] = {pins96, pins64, pins32, pins0};
    int* const extras[] = {extra0, extra1, extra2, extra3, extra4, extra5, extra6, extra7};
    if (!pins || !IsHeld(*pins, index) || AnyNull({next, time_low, time_middle, time_high}) ||
        AnyNull({pins96, pins64, pins32, pins0}) ||
        AnyNull({extra0, extra1, extra2, extra3, extra4, extra5, extra6, extra7})) {
        return 1;
    }
    // The next index is plain ring arithmetic: with capacity 8, index 7 is followed by 0. It is
    // not checked to hold a record, so the caller finds that out on its next call.
    const Pin_Transition& entry = pins->GetEntry(index);
    *next = index + 1 == pins->GetCapacity() ? 0 : index + 1;
    const Time96 time = entry.GetTime();
    *time_low = static_cast<int>(time.low);
    *time_middle = static_cast<int>(time.middle);
    *time_high = static_cast<int>(time.high);
    for (int32_t k = 0; k < 4; ++k) {
        *words[k] = static_cast<int>(entry.StateWord(k));
    }
    uint32_t a[4];
    uint32_t b[4];
    // The four words of the first set go to extra0 to extra3 and those of the second to extra4 to
    // extra7.
    pins->GetDataA(index, a);
    pins->GetDataB(index, b);
    for (int32_t k = 0; k < 4; ++k) {
        *extras[k] = static_cast<int>(a[k]);
        *extras[4 + k] = static_cast<int>(b[k]);
    }
    return 0;
}

// The answer is 0 whatever the lookup gave, so a caller has to judge an unknown name by the
// number.
int get_node_num_from_name(int target, const char* name, int* number) {
    dll::Engine_Call call;
    Tpu_Vector* vectors = call ? Vectors(target) : nullptr;
    if (!vectors || !name || !number) {
        return 1;
    }
    *number = vectors->node_by_name(name);
    return 0;
}

// Begins a walk over the node names that get_next_node_data continues. The answer is 1 when there
// is no name at all, as well as for bad arguments.
int get_first_node_data(int target, char* name, int* number, int* flag) {
    dll::Engine_Call call;
    Tpu_Vector* vectors = call ? Vectors(target) : nullptr;
    if (!vectors || !name || !number || !flag) {
        return 1;
    }
    int32_t node = 0;
    uint8_t renamed = 0;
    const char* first = vectors->GetFirstNode(node, renamed);
    if (!first) {
        return 1;
    }
    dll::CopyText(name, first, VREX_DLL_TEXT_SIZE);
    *number = node;
    *flag = renamed;
    return 0;
}

// The previous name marks the place in the walk, so no position is kept between calls. The end of
// the names is an answer of 1 with the outputs unchanged.
int get_next_node_data(int target, const char* name, char* next_name, int* number, int* flag) {
    dll::Engine_Call call;
    Tpu_Vector* vectors = call ? Vectors(target) : nullptr;
    if (!vectors || !name || !next_name || !number || !flag) {
        return 1;
    }
    int32_t node = 0;
    uint8_t renamed = 0;
    const char* next = vectors->GetNextNode(name, node, renamed);
    if (!next) {
        return 1;
    }
    dll::CopyText(next_name, next, VREX_DLL_TEXT_SIZE);
    *number = node;
    *flag = renamed;
    return 0;
}

// The channel is not checked here; vtt_GetPinName judges it, and any result but 0 becomes 1.
int get_chan_name(int target, int channel, char* name) {
    dll::Engine_Call call;
    Top_Target* t = call ? dll::TargetOfNumber(target) : nullptr;
    if (!t || !name) {
        return 1;
    }
    return t->vtt_GetPinName(channel, name, VREX_DLL_TEXT_SIZE) == 0 ? 0 : 1;
}

int get_node_log_enable(int target, int group, int* enabled) {
    dll::Engine_Call call;
    Tpu_Sim_Scope_Data* scope = call ? ScopeData(target) : nullptr;
    if (!scope || group < 0 || group >= PIN_LOG_GROUPS || !enabled) {
        return 1;
    }
    *enabled = scope->IsLogEnabled(group) ? 1 : 0;
    return 0;
}

// The output is cleared before the target and node are looked at, so a failing call with a valid
// pointer leaves 0 and not an old value.
int get_node_behavior_available(int target, int node, int* available) {
    dll::Engine_Call call;
    if (!available) {
        return 1;
    }
    *available = 0;
    Top_Target* t = call ? dll::TargetOfNumber(target) : nullptr;
    Tpu_Sim_Behavior* behavior = t ? t->vtt_GetBehavior() : nullptr;
    if (!behavior || !IsNode(node)) {
        return 1;
    }
    *available = behavior->IsNodeVerified(node) ? 1 : 0;
    return 0;
}

// The text is emptied first, so a refused group reads as an empty name. The names come from a
// table common to all targets, yet the target must still have its scope partner.
int get_node_group_info(int target, int group, char* text) {
    dll::Engine_Call call;
    if (!text) {
        return 1;
    }
    text[0] = '\0';
    if (!call || !ScopeData(target) || group < 0 || group >= PIN_LOG_GROUPS) {
        return 1;
    }
    dll::CopyText(text, g_pinLogGroups[group].name, VREX_DLL_TEXT_SIZE);
    return 0;
}

// A group out of range is passed over and still answers 0, where get_node_log_enable answers 1 for
// it.
int enable_disable_log_group(int target, int group, int enable) {
    dll::Engine_Call call;
    Tpu_Sim_Scope_Data* scope = call ? ScopeData(target) : nullptr;
    if (!scope) {
        return 1;
    }
    if (group >= 0 && group < PIN_LOG_GROUPS) {
        scope->EnableDisableLog(enable != 0, group);
    }
    return 0;
}

// The mask is read into a local, so the caller's value changes only when GetThreadGroup accepts
// the group.
int get_thread_group_mask(int target, int group, int* mask) {
    dll::Engine_Call call;
    Tpu_Sim_Scope_Data* scope = call ? ScopeData(target) : nullptr;
    uint32_t value = 0;
    if (!scope || !mask || scope->GetThreadGroup(group, value) != 0) {
        return 1;
    }
    *mask = static_cast<int>(value);
    return 0;
}

// The mask is taken as a bit pattern, so -1 sets all 32 bits.
int set_thread_group_mask(int target, int group, int mask) {
    dll::Engine_Call call;
    Tpu_Sim_Scope_Data* scope = call ? ScopeData(target) : nullptr;
    if (!scope || group < 0 || group >= Tpu_Sim_Scope_Data::THREAD_GROUPS) {
        return 1;
    }
    return scope->SetThreadGroup(static_cast<uint32_t>(mask), group) == 0 ? 0 : 1;
}

} // extern "C"
