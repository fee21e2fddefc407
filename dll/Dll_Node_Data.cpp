// Discrete nodes (logged variables) and analog nodes (MC33816 waveforms) of the engine library. The
// discrete node's fields map onto the host's: kind the display kind, the bounds its scale, the extended
// text its expression, the values its index list and the two words its context numbers; its logging
// flag is "bound" (it samples) and its extended flag "an expression node".

#include "dll/Dll_Engine.h"
#include "dll/Vrex_dll.h"

#include "common/Screen.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/stimulus/AnalogNodeMgr.h"
#include "engine/framework/stimulus/DiscreteNodeMgr.h"
#include "engine/framework/views/Symbol_Evaluator.h"

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Null stands for an unknown target as well as for one without a discrete manager, so callers need
// a single test. They ask only while their own Engine_Call holds.
DiscreteNodeMgr* Discrete(int target) {
    Top_Target* t = dll::TargetOfNumber(target);
    return t ? t->vtt_GetDiscreteNodeMgr() : nullptr;
}

AnalogNodeMgr* Analog(int target) {
    Top_Target* t = dll::TargetOfNumber(target);
    return t ? t->vtt_GetAnalogNodeMgr() : nullptr;
}

// The words travel as signed ints because the exported interface has only int parameters. The
// casts keep the bit pattern: -1 becomes 0xFFFFFFFF. w0 is the high word, the same order the time
// outputs use.
Time96 TimeOf(int w0, int w1, int w2) {
    Time96 time;
    time.high = static_cast<uint32_t>(w0);
    time.middle = static_cast<uint32_t>(w1);
    time.low = static_cast<uint32_t>(w2);
    return time;
}

// Before the ring wraps only the slots below top have been filled; afterwards the whole capacity
// counts. With capacity 8 and top 3, index 2 passes and 3 fails, but once wrapped 3 passes too.
// Both step-by-index exports use this to refuse a start index before a cursor is built on it.
bool Held(int32_t index, int32_t capacity, int32_t top, bool wrapped) {
    return index >= 0 && index < capacity && (wrapped || index < top);
}

// Reinterprets the bits rather than converting the number: 0x3F800000 gives 1.0, where a plain
// cast would give 1065353216.0. Going through memcpy avoids reading an integer object through a
// float pointer.
float FloatOf(uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A state node is not extended even if it carries an expression. A true result also guarantees a
// non-null expression, which get_discrete_node_extended_data depends on when it copies the text.
bool IsExtended(const DiscreteNode& node) {
    return !node.IsStateNode() && node.expression() != nullptr;
}

// Takes a node number, not a list position. A number that no longer resolves counts as not logging
// instead of as an error.
int32_t LoggingOf(const DiscreteNodeMgr& nodes, int32_t number) {
    const DiscreteNode* node = nodes.FindNodeByIndex(number);
    return node && node->IsBound() ? 1 : 0;
}

// Shared tail of the two analog info exports, which have already checked the pointers. The scales
// arrive as raw float bits, hence FloatOf. The minimum goes to bound1 and the maximum to bound2,
// the reverse of the discrete exports, where bound1 receives the maximum.
int AnalogInfo(const AnalogNodeInfo& info, char* node_text, float* bound1, float* bound2, int* id,
                      int* flag) {
    dll::CopyText(node_text, info.unit ? info.unit : "", VREX_DLL_TEXT_SIZE);
    *bound1 = FloatOf(info.scaleMin);
    *bound2 = FloatOf(info.scaleMax);
    *id = static_cast<int>(info.nodeId);
    *flag = info.isAlias;
    return 0;
}

} // namespace

extern "C" {

// The expression is evaluated before any node is made, and the outcome decides what the node is
// given: the symbol and value found, or neither. symbol_flags may be null; text may not, and needs
// room for VREX_DLL_TEXT_SIZE characters.
int add_discrete_node_symbol(int target, const char* expression, char* text, int* symbol_flags, int scope_a,
                             int scope_b, int keep_on_error) {
    dll::Engine_Call call;
    Top_Target* t = call ? dll::TargetOfNumber(target) : nullptr;
    DiscreteNodeMgr* nodes = t ? t->vtt_GetDiscreteNodeMgr() : nullptr;
    if (!nodes || !expression || !text) {
        return 1;
    }
    // The value text is built in a local buffer so that the caller's text changes only when the
    // evaluation succeeds.
    char valueText[VREX_DLL_TEXT_SIZE] = "";
    SymbolValue value;
    Symbol* found = nullptr;
    uint8_t pointerFlag = 0;
    const int32_t failed =
        Evaluate(value, expression, nullptr, scope_a, scope_b, &found, valueText, sizeof valueText, 0, nullptr,
                 nullptr, *t, dll::Manager(), nullptr, nullptr, 0, &pointerFlag, nullptr, 0);
    // Written before the failure test, so this output can change even when the call goes on to
    // answer 1.
    if (symbol_flags) {
        *symbol_flags = pointerFlag ? 1 : 0;
    }
    if (failed != 0) {
        if (keep_on_error == 0) {
            return 1;
        }
        // The node is kept by its expression alone, without symbol or value. The answer is 0
        // although text was not written, so a caller that sets keep_on_error cannot tell this case
        // by the return value.
        nodes->AddNode(nullptr, expression, nullptr, expression, nullptr, scope_a, scope_b);
        return 0;
    }
    nodes->AddNode(found, expression, &value, expression, nullptr, scope_a, scope_b);
    dll::CopyText(text, valueText, VREX_DLL_TEXT_SIZE);
    return 0;
}

// No result is taken from the removal, so 0 means that the request reached the manager, not that a
// node of that name was there.
int remove_discrete_node_symbol(int target, const char* name) {
    dll::Engine_Call call;
    DiscreteNodeMgr* nodes = call ? Discrete(target) : nullptr;
    if (!nodes || !name) {
        return 1;
    }
    nodes->RemoveNodeByName(name);
    return 0;
}

// The index is a position in the manager's list, while the number handed back is the node's own
// and is what the exports taking a number look up. The flag is 1 for a bound or an extended node;
// logging is 1 for a bound one only, so an unbound expression node answers flag 1 and logging 0.
int get_discrete_node_by_index(int target, int index, char* name, int* number, int* kind, float* bound1,
                               float* bound2, int* flag, int* logging) {
    dll::Engine_Call call;
    DiscreteNodeMgr* nodes = call ? Discrete(target) : nullptr;
    const DiscreteNode* node = nodes ? nodes->NodeAt(index) : nullptr;
    if (!node || !name || !number || !kind || !bound1 || !bound2 || !flag || !logging) {
        return 1;
    }
    dll::CopyText(name, node->name() ? node->name() : "", VREX_DLL_TEXT_SIZE);
    *number = node->nodeIndex();
    *kind = static_cast<int>(node->displayKind());
    *bound1 = node->scaleMax();
    *bound2 = static_cast<float>(node->scaleMin());
    *flag = node->IsBound() || IsExtended(*node) ? 1 : 0;
    *logging = LoggingOf(*nodes, node->nodeIndex());
    return 0;
}

// The bound parameters stand here as bound2 then bound1, opposite to get_discrete_node_by_index.
// Both are float pointers, so a mix-up compiles silently. bound1 still receives the maximum, which
// the info holds as raw float bits, while the minimum is converted as a number.
int get_discrete_node_by_name(int target, const char* name, int* number, int* kind, float* bound2, float* bound1,
                              int* flag) {
    dll::Engine_Call call;
    DiscreteNodeMgr* nodes = call ? Discrete(target) : nullptr;
    DiscreteNodeInfo info;
    // The name lookup comes last in the chain, so it runs only once the manager and the pointers
    // have passed.
    if (!nodes || !name || !number || !kind || !bound1 || !bound2 || !flag ||
        nodes->GetNodeInfoByName(name, info) != 0) {
        return 1;
    }
    // The flag depends on the node itself, so it is fetched again by number. Should that fail, the
    // flag is 0 and the call still succeeds.
    const DiscreteNode* node = nodes->FindNodeByIndex(info.nodeIndex);
    *number = info.nodeIndex;
    *kind = static_cast<int>(info.displayKind);
    *bound1 = FloatOf(info.scaleMax);
    *bound2 = static_cast<float>(info.scaleMin);
    *flag = node && (node->IsBound() || IsExtended(*node)) ? 1 : 0;
    return 0;
}

// The caller's values array needs room for VREX_DLL_VALUES ints, the end mark included. A node
// that is not extended is refused before anything is written.
int get_discrete_node_extended_data(int target, int number, char* text, int* values, int* word1, int* word2) {
    dll::Engine_Call call;
    DiscreteNodeMgr* nodes = call ? Discrete(target) : nullptr;
    const DiscreteNode* node = nodes ? nodes->FindNodeByIndex(number) : nullptr;
    if (!node || !IsExtended(*node) || !text || !values || !word1 || !word2) {
        return 1;
    }
    dll::CopyText(text, node->expression(), VREX_DLL_TEXT_SIZE);
    // The list and its -1 fit the published room; a longer one is cut and still ended.
    int32_t n = 0;
    // A list of 4, 7, -1 copies two entries and leaves n at 2, where the end mark then goes. A
    // null list gives n 0, so the caller receives just the -1.
    for (const int32_t* list = node->indexList(); list && list[n] != -1 && n < VREX_DLL_VALUES - 1; ++n) {
        values[n] = list[n];
    }
    values[n] = -1;
    *word1 = node->context1();
    *word2 = node->context2();
    return 0;
}

// The mode goes to FindByTime as it is, and that method's result decides whether the call
// succeeds. state_text may be null as long as want_text is 0.
int get_discrete_node_state_by_time(int target, int time0, int time1, int time2, int mode, int number, int* index,
                                    float* value, int* out0, int* out1, int* out2, int want_text,
                                    char* state_text) {
    dll::Engine_Call call;
    DiscreteNodeMgr* nodes = call ? Discrete(target) : nullptr;
    const DiscreteNode* node = nodes ? nodes->FindNodeByIndex(number) : nullptr;
    if (!node || !index || !value || !out0 || !out1 || !out2 || (want_text && !state_text)) {
        return 1;
    }
    int32_t at = 0;
    DiscreteSample sample;
    // The search fills locals, so a failed one leaves the caller's outputs unchanged.
    if (node->FindByTime(TimeOf(time0, time1, time2), mode, at, sample) != 0) {
        return 1;
    }
    *index = at;
    *value = sample.value;
    dll::PutTime(sample.time, out0, out1, out2);
    if (want_text) {
        // A sample without a label gives an empty text, not a failure.
        const char* label = node->GetSampleLabel(at);
        dll::CopyText(state_text, label ? label : "", VREX_DLL_TEXT_SIZE);
    }
    return 0;
}

// Direction 0 steps to the previous sample and 1 to the next. The index that comes back can be
// passed in again, so a host can walk the samples one call at a time until the answer is 1.
int get_discrete_node_state_by_index(int target, int direction, int number, int index, int* out_index,
                                     float* value, int* out0, int* out1, int* out2) {
    dll::Engine_Call call;
    DiscreteNodeMgr* nodes = call ? Discrete(target) : nullptr;
    const DiscreteNode* node = nodes ? nodes->FindNodeByIndex(number) : nullptr;
    if (!node || (direction != 0 && direction != 1) ||
        !Held(index, node->capacity(), node->top(), node->wrapped() != 0) || !out_index || !value || !out0 ||
        !out1 || !out2) {
        return 1;
    }
    DiscreteCursor cursor;
    cursor.index = index;
    // The cursor goes in holding the start index and comes out holding the neighbour's index,
    // value and time.
    if ((direction == 0 ? node->GetPrevSample(cursor) : node->GetNextSample(cursor)) != 0) {
        return 1;
    }
    *out_index = cursor.index;
    *value = cursor.value;
    dll::PutTime(cursor.time, out0, out1, out2);
    return 0;
}

// The two results start inverted, the maximum at -FLT_MAX and the minimum at FLT_MAX, so that an
// ordinary sample replaces both. They are set before the scan, so a range that fails has still
// overwritten the caller's values.
int get_discrete_node_data_range(int target, int number, int all, int from0, int from1, int from2, int to0,
                                 int to1, int to2, float* max, float* min) {
    dll::Engine_Call call;
    DiscreteNodeMgr* nodes = call ? Discrete(target) : nullptr;
    const DiscreteNode* node = nodes ? nodes->FindNodeByIndex(number) : nullptr;
    if (!node || !max || !min) {
        return 1;
    }
    *max = -FLT_MAX;
    *min = FLT_MAX;
    // With all set, the six time words are ignored and the answer is 0 whatever the scan met.
    if (all != 0) {
        node->MinMaxAll(*max, *min);
        return 0;
    }
    return node->MinMaxRange(TimeOf(from0, from1, from2), TimeOf(to0, to1, to2), *max, *min) == 0 ? 0 : 1;
}

// The modes other than 0 and 1 are refused here, before the manager is asked. The point is a
// local, so the outputs change only on success.
int get_analog_node_by_time(int target, int time0, int time1, int time2, int mode, int node, int* index,
                            float* value, int* out0, int* out1, int* out2) {
    dll::Engine_Call call;
    AnalogNodeMgr* analog = call ? Analog(target) : nullptr;
    AnalogPoint point;
    if (!analog || (mode != 0 && mode != 1) || !index || !value || !out0 || !out1 || !out2 ||
        analog->GetValueAtTime(static_cast<uint32_t>(node), TimeOf(time0, time1, time2), mode, point) != 0) {
        return 1;
    }
    *index = point.index;
    *value = point.value;
    dll::PutTime(point.time, out0, out1, out2);
    return 0;
}

// The analog counterpart of get_discrete_node_state_by_index, with the same directions and the
// same way of walking on from the returned index.
int get_analog_node_by_index(int target, int direction, int node, int index, int* out_index, float* value,
                             int* out0, int* out1, int* out2) {
    dll::Engine_Call call;
    AnalogNodeMgr* analog = call ? Analog(target) : nullptr;
    const AnalogNodeData* data = analog ? analog->FindNode(static_cast<uint32_t>(node)) : nullptr;
    // The order matters: the null test on data must come before Held, whose arguments read the
    // capacity and top through it.
    if (!data || (direction != 0 && direction != 1) ||
        !Held(index, data->capacity(), data->top(), data->wrapped() != 0) || !out_index || !value || !out0 ||
        !out1 || !out2) {
        return 1;
    }
    // An analog cursor also carries the node id, so both fields have to be set before the step.
    AnalogCursor cursor;
    cursor.nodeId = static_cast<uint32_t>(node);
    cursor.index = index;
    if ((direction == 0 ? data->GetPrevSample(cursor) : data->GetNextSample(cursor)) != 0) {
        return 1;
    }
    *out_index = cursor.index;
    *value = cursor.value;
    dll::PutTime(cursor.time, out0, out1, out2);
    return 0;
}

// A refused Engine_Call is tested on its own so that it returns quietly; the message is for a
// target that has no analog manager.
int get_analog_node_last_data(int target, int node, float* value, int* out0, int* out1, int* out2) {
    dll::Engine_Call call;
    if (!call) {
        return 1;
    }
    AnalogNodeMgr* analog = Analog(target);
    if (!analog) {
        TheScreen().InternalError("Analog data not available?", "");
        return 1;
    }
    AnalogPoint point;
    if (!value || !out0 || !out1 || !out2 || analog->GetLastSample(static_cast<uint32_t>(node), point) != 0) {
        return 1;
    }
    *value = point.value;
    dll::PutTime(point.time, out0, out1, out2);
    return 0;
}

// The node must exist before the two results are set to their inverted start values, so an unknown
// node leaves them alone while a failing scan does not.
int get_analog_node_data_range(int target, int node, int all, int from0, int from1, int from2, int to0, int to1,
                               int to2, float* max, float* min) {
    dll::Engine_Call call;
    AnalogNodeMgr* analog = call ? Analog(target) : nullptr;
    if (!analog || !max || !min || !analog->FindNode(static_cast<uint32_t>(node))) {
        return 1;
    }
    *max = -FLT_MAX;
    *min = FLT_MAX;
    const auto id = static_cast<uint32_t>(node);
    // Here the result of the full scan counts as well, unlike in get_discrete_node_data_range,
    // which ignores it.
    const int32_t result = all != 0
                               ? analog->MinMaxAll(id, *max, *min)
                               : analog->MinMaxRange(id, TimeOf(from0, from1, from2), TimeOf(to0, to1, to2), *max, *min);
    return result == 0 ? 0 : 1;
}

// Both text buffers need room for VREX_DLL_TEXT_SIZE characters. The index is the one GetNodeInfo
// takes; the id handed back is the one for the exports that take a node.
int get_analog_node_data_by_index(int target, int index, char* name, char* node_text, float* bound1,
                                  float* bound2, int* id, int* flag) {
    dll::Engine_Call call;
    AnalogNodeMgr* analog = call ? Analog(target) : nullptr;
    AnalogNodeInfo info;
    if (!analog || !name || !node_text || !bound1 || !bound2 || !id || !flag ||
        analog->GetNodeInfo(index, info) != 0) {
        return 1;
    }
    dll::CopyText(name, info.name ? info.name : "", VREX_DLL_TEXT_SIZE);
    return AnalogInfo(info, node_text, bound1, bound2, id, flag);
}

// The name is input and output at once: it is searched for, then overwritten with the name of the
// node found. It must be a writable buffer of VREX_DLL_TEXT_SIZE characters, not a literal.
int get_analog_node_data_by_name(int target, char* name, char* node_text, float* bound1, float* bound2, int* id,
                                 int* flag) {
    dll::Engine_Call call;
    AnalogNodeMgr* analog = call ? Analog(target) : nullptr;
    AnalogNodeInfo info;
    if (!analog || !name || !node_text || !bound1 || !bound2 || !id || !flag ||
        analog->GetNodeInfoByName(name, info) != 0) {
        return 1;
    }
    // Held in a string of its own first, so that writing the caller's buffer cannot disturb the
    // text being copied.
    const std::string found = info.name ? info.name : "";
    dll::CopyText(name, found.c_str(), VREX_DLL_TEXT_SIZE);
    return AnalogInfo(info, node_text, bound1, bound2, id, flag);
}

} // extern "C"
