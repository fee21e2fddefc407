/*
 * Keeps the complex breakpoints, each with its own list of conditions, and checks, describes,
 * saves and restores them. Both levels are NodeList chains: a head without data owns the first
 * element and each element owns the next, and callers address elements by zero-based position.
 * ComplexConditionTable decides which fields a condition type uses and their limits;
 * AddConditional, Describe and ConditionUsesField all work from it. SetLastHit counts hits and
 * latches legState, while SetLegState starts the counts again. Positions shift when an element is
 * removed, so a stored position holds only until the next deletion.
 */
#include "engine/framework/trace/ComplexBkpnts.h"

#include "common/Screen.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Project_Section.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kPramAddressMessage = "Address must be within the 8K of data space";
constexpr const char* kPinMessage = "Valid pin values are zero (low) and one (high)";
constexpr size_t kChannelListSize = 199;

} // namespace

// clang-format off
const ComplexConditionRow ComplexConditionTable[COMPLEX_CONDITION_ROWS] = {
    {CBT_INVALID, "", {CF_END}, 0, 0, "", 0, 0, "", 0, 31, 0, ""},
    {CBT_PC, "Program Counter", {CF_CHANNELS, CF_ADDRESS, CF_NTH_HIT, CF_END},
     0, 0, "", 0, 0, "", 0, 31, 32764, "Program counter must be within the 32K code limit"},
    {CBT_ACTIVE_CHAN, "Active Channel", {CF_CHANNELS, CF_NTH_HIT, CF_END},
     0, 0, "", 0, 0, "", 0, 31, 0, ""},
    {CBT_HSR, "HSR", {CF_CHANNELS, CF_VALUE, CF_NTH_HIT, CF_END},
     0, 0, "", 1, 7, "Valid Host Service Request values are one through seven", 0, 31, 0, ""},
    {CBT_ENTRY, "Thread", {CF_CHANNELS, CF_INDEX, CF_NTH_HIT, CF_END},
     0, 31, "Valid entry indexes are 0 through 31", 0, 0, "", 0, 31, 0, ""},
    {CBT_CHAN_FLAG, "Channel Flag", {CF_ONE_CHANNEL, CF_FLAG_INDEX, CF_SET_CLEAR, CF_NTH_HIT, CF_END},
     0, 1, "Valid channel flag indexes are zero and one", 0, 1, "Valid channel flag values are zero and one",
     0, 31, 0, ""},
    {CBT_PRAM24, "Parameter RAM", {CF_ADDRESS, CF_COMPARE, CF_VALUE, CF_NTH_HIT, CF_END},
     0, 0, "", -8388608, 8388607, "Valid parameter ram values are +//-8388607", 0, 31, 16380,
     kPramAddressMessage},
    {CBT_PRAM1, "Parameter RAM", {CF_ADDRESS, CF_INDEX, CF_SET_CLEAR, CF_NTH_HIT, CF_END},
     0, 31, "Valid parameter ram bit position indexes 0 through 31", 0, 1,
     "Valid Parameter RAM bit values are 0 and 1", 0, 31, 16380, kPramAddressMessage},
    {CBT_INPUT_PIN, "Input Pin", {CF_ONE_CHANNEL, CF_SET_CLEAR, CF_NTH_HIT, CF_END},
     0, 0, "", 0, 1, kPinMessage, 0, 31, 0, ""},
    {CBT_OUTPUT_PIN, "Output Pin", {CF_ONE_CHANNEL, CF_SET_CLEAR, CF_NTH_HIT, CF_END},
     0, 0, "", 0, 1, kPinMessage, 0, 31, 0, ""},
    {CBT_TCRCLK_PIN, "Clock Pin", {CF_SET_CLEAR, CF_NTH_HIT, CF_END},
     0, 0, "", 0, 1, kPinMessage, 0, 31, 0, ""},
};
// clang-format on

bool CheckComplexConditionTable(const ComplexConditionRow* rows, size_t count) {
    // Row n must describe type n, because RowOf and AddConditional use the type directly as the
    // index. A row inserted out of order would apply the limits and texts of another condition.
    for (size_t n = 0; n < count; ++n) {
        if (rows[n].type != static_cast<int32_t>(n)) {
            TheScreen().InternalError("Bad Table, NodeList::NodeList();", "");
            return false;
        }
    }
    return true;
}

namespace {

const ComplexConditionRow* RowOf(int32_t type) {
    // Types can come from stored conditions, so both ends are checked before the table is indexed.
    // Type 0 is in range and yields the CBT_INVALID row, which has no name and no fields.
    if (type < 0 || static_cast<size_t>(type) >= COMPLEX_CONDITION_ROWS) {
        return nullptr;
    }
    return &ComplexConditionTable[type];
}

// Each piece is cut to 255 characters, while the collected text may grow beyond that. Arguments go
// straight to snprintf, so their types must match the format.
void AppendPiece(std::string& text, const char* format, auto... args) {
    char piece[256];
    std::snprintf(piece, sizeof piece, format, args...);
    text += piece;
}

} // namespace

// ---- NodeList -------------------------------------------------------------------------------------

NodeList::NodeList() : m_ownsElements(1) {
    // The table is fixed, so the first head checks it for the whole program.
    [[maybe_unused]] static const bool checked =
        CheckComplexConditionTable(ComplexConditionTable, COMPLEX_CONDITION_ROWS);
}

// Builds an element and hangs it on the end of head's chain. The object must come from new,
// because the chain's unique_ptr takes ownership of this and deletes it later. position becomes
// the number of elements that were there before: 0 for an empty list, 2 for a list of two.
NodeList::NodeList(NodeList& head, int32_t& position) {
    position = 0;
    NodeList* last = &head;
    while (last->m_link) {
        last = last->m_link.get();
        ++position;
    }
    last->m_link.reset(this);
}

NodeList::~NodeList() {
    // Just a head empties its chain; RemoveAll then takes the elements off one by one.
    if (m_ownsElements) {
        RemoveAll();
    }
}

// A walk starts with cursor at -1. With two elements the calls give positions 0 and 1, and the
// third returns 1 with cursor still 1 and element null. Each step counts again from the head, so
// removing an element during a walk makes the next step skip one unless the cursor is moved back.
int32_t NodeList::Next(int32_t& cursor, NodeList*& element) const {
    if (GetAt(cursor + 1, element) != 0) {
        return 1;
    }
    ++cursor;
    return 0;
}

int32_t NodeList::GetAt(int32_t position, NodeList*& element) const {
    element = nullptr;
    if (position < 0) {
        return 1;
    }
    NodeList* node = m_link.get();
    // Position 0 is the first element after the head, which has no position itself. For position 2
    // in a list of two, node runs off the end and becomes null, which is reported as 1.
    for (int32_t n = 0; node && n < position; ++n) {
        node = node->m_link.get();
    }
    element = node;
    return node ? 0 : 1;
}

int32_t NodeList::Remove(NodeList* element) {
    NodeList* previous = this;
    // Looks for the link that owns the element, since that is the pointer to change. Starting at
    // the head itself means the first element needs no special case.
    while (previous->m_link && previous->m_link.get() != element) {
        previous = previous->m_link.get();
    }
    // A null element lets the loop run to the end, so it is refused together with an element that
    // is not in this list.
    if (!element || !previous->m_link) {
        return 1;
    }
    // gone holds the element while its successor moves up to the previous link. When gone is
    // destroyed on return, it therefore takes nothing else with it. Pointers to the element are
    // dead afterwards.
    std::unique_ptr<NodeList> gone = std::move(previous->m_link);
    previous->m_link = std::move(gone->m_link);
    return 0;
}

int32_t NodeList::DeleteAt(int32_t position) {
    NodeList* element = nullptr;
    if (GetAt(position, element) != 0) {
        return 1;
    }
    return Remove(element);
}

void NodeList::RemoveAll() {
    // One at a time, so that a long chain does not unwind recursively.
    while (m_link) {
        // The rest of the chain is moved back to the head before first goes out of scope, so each
        // pass deletes one element with an empty link.
        std::unique_ptr<NodeList> first = std::move(m_link);
        m_link = std::move(first->m_link);
    }
}

int32_t NodeList::Count() const {
    int32_t count = 0;
    for (const NodeList* node = m_link.get(); node; node = node->m_link.get()) {
        ++count;
    }
    return count;
}

// ---- The two lists --------------------------------------------------------------------------------

ConditionList& ConditionList::Append(ConditionList& head, const ConditionData& data, int32_t& position) {
    auto* element = new ConditionList(head, position); // owned by head's chain
    // The element is already linked when its data arrives, so the returned reference belongs to
    // the list and must not be deleted by the caller.
    element->SetData(data);
    return *element;
}

ConditionList* ConditionList::At(int32_t position) const {
    NodeList* element = nullptr;
    // The cast is valid because a condition list is filled through Append, which creates nothing
    // but ConditionList elements.
    return GetAt(position, element) == 0 ? static_cast<ConditionList*>(element) : nullptr;
}

ConditionData ConditionList::GetData() const {
    // The values are given in the order of ConditionData's members, so reordering that struct
    // would mix them up here. hitCount and hitMark are run state and are not part of the data.
    return ConditionData{type, compare, target, index, channelMask, address, value, nthHit};
}

// Leaves hitCount and hitMark alone, so replacing the data of a condition does not restart its
// count.
void ConditionList::SetData(const ConditionData& data) {
    type = data.type;
    compare = data.compare;
    target = data.target;
    index = data.index;
    channelMask = data.channelMask;
    address = data.address;
    value = data.value;
    nthHit = data.nthHit;
}

// Each breakpoint element gets its own empty condition head, so the other methods can use
// conditions on an element without testing it.
BkpntList::BkpntList(BkpntList& head, int32_t& position)
    : NodeList(head, position), conditions(std::make_unique<ConditionList>()) {}

BkpntList& BkpntList::Append(BkpntList& head, int32_t& position) {
    return *new BkpntList(head, position); // owned by head's chain
}

BkpntList* BkpntList::At(int32_t position) const {
    NodeList* element = nullptr;
    return GetAt(position, element) == 0 ? static_cast<BkpntList*>(element) : nullptr;
}

int32_t BkpntList::GetSubAt(int32_t bkpnt, int32_t condition, ConditionList*& out) const {
    BkpntList* b = At(bkpnt);
    // A missing breakpoint and a missing condition give the same result: out null and return value
    // 1.
    out = b && b->conditions ? b->conditions->At(condition) : nullptr;
    return out ? 0 : 1;
}

// ---- Breakpoints ----------------------------------------------------------------------------------

ComplexBkpnts::ComplexBkpnts(Top_Obj_Mgr& manager) : m_manager(manager) {}

ComplexBkpnts::~ComplexBkpnts() = default;

int32_t ComplexBkpnts::AddBkpnt(int32_t& position) {
    // The new breakpoint goes to the end, so existing positions stay valid.
    BkpntList::Append(m_bkpnts, position);
    return 0;
}

int32_t ComplexBkpnts::DeleteBkpnt(int32_t position) {
    return m_bkpnts.DeleteAt(position);
}

void ComplexBkpnts::DeleteAll() {
    m_bkpnts.RemoveAll();
}

int32_t ComplexBkpnts::EnableBkpnt(int32_t position, bool on) {
    BkpntList* b = m_bkpnts.At(position);
    if (!b) {
        return 1;
    }
    // Switching a breakpoint on or off also takes away its last-hit mark. legState and the hit
    // counts of its conditions stay as they are.
    b->enabled = on ? 1 : 0;
    b->lastHit = 0;
    return 0;
}

void ComplexBkpnts::EnableAll(bool on) {
    int32_t cursor = -1;
    while (NextBkpnt(cursor) == 0) {
        EnableBkpnt(cursor, on);
    }
}

uint8_t ComplexBkpnts::IsBkpntEnabled(int32_t position) const {
    BkpntList* b = m_bkpnts.At(position);
    return b ? b->enabled : 0;
}

int32_t ComplexBkpnts::NextBkpnt(int32_t& cursor) const {
    NodeList* element = nullptr;
    return m_bkpnts.Next(cursor, element);
}

int32_t ComplexBkpnts::GetBkpntCount() {
    return m_bkpnts.Count();
}

// ---- Conditions -----------------------------------------------------------------------------------

int32_t ComplexBkpnts::GetConditional(int32_t position, int32_t& cursor, ConditionData& out) {
    ConditionList* c = nullptr;
    // Walks the conditions of one breakpoint like Next does: cursor starts at -1 and moves only on
    // success, and out is left untouched at the end.
    if (m_bkpnts.GetSubAt(position, cursor + 1, c) != 0) {
        return 1;
    }
    ++cursor;
    out = c->GetData();
    return 0;
}

int32_t ComplexBkpnts::AddConditional(int32_t position, const ConditionData& data, const char*& message) {
    // The general text is set first and remains even on success, so the return value, not the
    // message, tells whether the condition was added. Messages point to constant text and are not
    // to be freed.
    message = "Unkown Conditional Error";
    BkpntList* b = m_bkpnts.At(position);
    // This range keeps out type 0 and makes the direct table access below stay inside the known
    // rows.
    if (!b || data.type < CBT_PC || data.type > CBT_TCRCLK_PIN) {
        return 1;
    }
    const ComplexConditionRow& row = ComplexConditionTable[data.type];
    // Limits apply only to fields the row lists, so unused fields may hold anything. A CBT_HSR
    // condition is refused with value 0 or 8 but its index is not looked at.
    if ((ConditionUsesField(data.type, CF_INDEX) || ConditionUsesField(data.type, CF_FLAG_INDEX)) &&
        (data.index < row.indexMin || data.index > row.indexMax)) {
        message = row.indexMessage;
        return 1;
    }
    if ((ConditionUsesField(data.type, CF_VALUE) || ConditionUsesField(data.type, CF_SET_CLEAR)) &&
        (data.value < row.valueMin || data.value > row.valueMax)) {
        message = row.valueMessage;
        return 1;
    }
    // Counts the channels in the mask. 0x10 is one channel and suits every type; 0x30 is two,
    // which CBT_PC accepts and CBT_CHAN_FLAG refuses.
    const int32_t channels = std::popcount(data.channelMask);
    if ((ConditionUsesField(data.type, CF_ONE_CHANNEL) && channels != 1) ||
        (ConditionUsesField(data.type, CF_CHANNELS) && channels < 1)) {
        message = "Invalid Channel number encountered";
        return 1;
    }
    if (ConditionUsesField(data.type, CF_ADDRESS) && data.address > row.addressMax) {
        message = row.addressMessage;
        return 1;
    }
    ConditionData stored = data;
    // The address is rounded down to its four-byte word and moved on by one: 0x106 becomes 0x104
    // and then 0x105. This changes the stored copy alone, so reading the condition back can give
    // another address than the caller passed.
    if (data.type == CBT_PRAM24) {
        // The low three bytes of the 32-bit parameter word.
        stored.address = ((data.address < 0xFFFFu ? data.address : 0xFFFFu) & ~3u) | 1u;
    } else if (data.type == CBT_PRAM1 && (data.address & 3u) != 0) {
        message = "Complex PRAM bit conditional breakpoints's address must be on a double-even boundary";
        return 1;
    }
    int32_t ignored = 0;
    ConditionList& added = ConditionList::Append(*b->conditions, stored, ignored);
    added.hitCount = 0;
    added.hitMark = 0;
    return 0;
}

int32_t ComplexBkpnts::RemoveConditional(int32_t position, int32_t condition) {
    BkpntList* b = m_bkpnts.At(position);
    // Conditions behind the removed one move down by one position.
    return b ? b->conditions->DeleteAt(condition) : 1;
}

int32_t ComplexBkpnts::GetConditionalData(int32_t position, int32_t condition, ConditionData& out) const {
    ConditionList* c = nullptr;
    if (m_bkpnts.GetSubAt(position, condition, c) != 0) {
        return 1;
    }
    out = c->GetData();
    return 0;
}

int32_t ComplexBkpnts::SetConditionalData(int32_t position, int32_t condition, const ConditionData& data) {
    ConditionList* c = nullptr;
    if (m_bkpnts.GetSubAt(position, condition, c) != 0) {
        return 1;
    }
    // Stores the data as given; the limits and the address rounding of AddConditional are not
    // applied here, so the caller must pass values already in their final form.
    c->SetData(data);
    return 0;
}

// ---- Edge latch and hits --------------------------------------------------------------------------

int32_t ComplexBkpnts::GetLegState(int32_t position, uint8_t& enabled, uint8_t& legState) {
    BkpntList* b = m_bkpnts.At(position);
    if (!b) {
        return 1;
    }
    enabled = b->enabled;
    legState = b->legState;
    return 0;
}

void ComplexBkpnts::ClearLegState(int32_t position) {
    if (BkpntList* b = m_bkpnts.At(position)) {
        // Drops the latch alone. Hit counts and the last-hit mark survive, unlike with
        // SetLegState(position, 0).
        b->legState = 0;
    }
}

void ComplexBkpnts::SetLegState(int32_t position, uint8_t value) {
    BkpntList* b = m_bkpnts.At(position);
    if (!b) {
        return;
    }
    b->legState = value;
    // Setting the latch from outside is a fresh start: the last-hit mark goes and each condition
    // counts from zero again, so a partly counted nthHit is lost.
    b->lastHit = 0;
    int32_t cursor = -1;
    NodeList* element = nullptr;
    while (b->conditions->Next(cursor, element) == 0) {
        static_cast<ConditionList*>(element)->hitCount = 0;
    }
}

void ComplexBkpnts::ResetLegStates() {
    int32_t cursor = -1;
    while (NextBkpnt(cursor) == 0) {
        SetLegState(cursor, 0);
    }
}

bool ComplexBkpnts::UpdateAnyEnabled() {
    // Recomputed from the list on each call. Adding, deleting or enabling breakpoints does not
    // update m_anyEnabled, so call this after such changes. One enabled breakpoint settles the
    // answer and ends the walk.
    m_anyEnabled = 0;
    int32_t cursor = -1;
    while (NextBkpnt(cursor) == 0) {
        if (IsBkpntEnabled(cursor)) {
            m_anyEnabled = 1;
            break;
        }
    }
    return m_anyEnabled != 0;
}

void ComplexBkpnts::SetLastHit(int32_t position, int32_t& hit) {
    hit = 0;
    BkpntList* b = m_bkpnts.At(position);
    if (!b) {
        return;
    }
    // Latches the breakpoint whether or not a count is reached; hit reports separately that at
    // least one condition reached its nthHit.
    b->legState = 1;
    int32_t cursor = -1;
    NodeList* element = nullptr;
    while (b->conditions->Next(cursor, element) == 0) {
        auto* c = static_cast<ConditionList*>(element);
        c->hitMark = 1;
        // The count restarts on reaching nthHit, so with nthHit 3 the calls 3, 6 and 9 report a
        // hit. With nthHit 1 each call does.
        if (++c->hitCount == c->nthHit) {
            c->hitCount = 0;
            hit = 1;
            MarkLastHit(position);
        }
    }
}

void ComplexBkpnts::MarkLastHit(int32_t position) {
    int32_t cursor = -1;
    NodeList* element = nullptr;
    while (m_bkpnts.Next(cursor, element) == 0) {
        // Sets the mark on one breakpoint and clears it on the others, so at most one carries it.
        // A position that does not exist, such as -1, clears them all.
        static_cast<BkpntList*>(element)->lastHit = cursor == position ? 1 : 0;
    }
}

uint8_t ComplexBkpnts::IsLastHit(int32_t position) const {
    BkpntList* b = m_bkpnts.At(position);
    return b ? b->lastHit : 0;
}

// ---- Table and texts ------------------------------------------------------------------------------

bool ComplexBkpnts::ConditionUsesField(int32_t type, int32_t field) {
    const ComplexConditionRow* row = RowOf(type);
    // CF_END ends a field list and is no field, so asking for it gives false, as does an unknown
    // type.
    if (!row || field == CF_END) {
        return false;
    }
    for (int32_t code : row->fields) {
        if (code == CF_END) {
            break;
        }
        if (code == field) {
            return true;
        }
    }
    return false;
}

const char* ComplexBkpnts::CompareTypeToStr(int32_t compare) {
    switch (compare) {
    case CMP_NOT_EQUAL:
        return "!=";
    case CMP_GREATER_EQUAL:
        return ">=";
    case CMP_GREATER:
        return ">";
    case CMP_EQUAL:
        return "==";
    case CMP_LESS_EQUAL:
        return "<=";
    case CMP_LESS:
        return "<";
    default:
        return "INVALID CBT STRING";
    }
}

int32_t ComplexBkpnts::StrToCompareType(const char* text) {
    if (!text) {
        return CMP_INVALID;
    }
    // Compares with the texts of CompareTypeToStr, so both directions stay in step when a symbol
    // changes. The loop needs the compare values to run without gaps from CMP_NOT_EQUAL to
    // CMP_LESS. The match is exact: a blank around the symbol gives CMP_INVALID.
    for (int32_t compare = CMP_NOT_EQUAL; compare <= CMP_LESS; ++compare) {
        if (std::strcmp(text, CompareTypeToStr(compare)) == 0) {
            return compare;
        }
    }
    return CMP_INVALID;
}

int32_t ComplexBkpnts::GetConditionBitIndex(const ConditionData& data) {
    // Gives the lowest channel of the mask: 0x28 gives 3. An empty mask gives 0, the same as
    // channel 0, because countr_zero would return the bit width of the type.
    return data.channelMask ? std::countr_zero(data.channelMask) : 0;
}

int32_t ComplexBkpnts::Describe(int32_t position, int32_t condition, char* text, size_t length) {
    ConditionList* c = nullptr;
    std::string out = "Invalid";
    int32_t result = 1;
    const ComplexConditionRow* row = nullptr;
    // The row is looked up only once c is known to exist. If either step fails, the text stays
    // Invalid and the result 1.
    if (m_bkpnts.GetSubAt(position, condition, c) == 0 && (row = RowOf(c->type)) != nullptr) {
        result = 0;
        out = row->name;
        // The pieces follow the order of the row's field list. A CBT_PRAM24 condition at 0x105
        // that tests for equality with -1 reads: Parameter RAM, addr=0x105, == , value=-1
        // (0xFFFFFF).
        for (int32_t code : row->fields) {
            if (code == CF_END) {
                break;
            }
            switch (code) {
            case CF_NTH_HIT:
                // A count of 1 is the plain case and is left out of the text.
                if (c->nthHit != 1) {
                    AppendPiece(out, ", NthHit=%d", static_cast<int32_t>(c->nthHit));
                }
                break;
            case CF_INDEX:
                AppendPiece(out, ", index=%d", c->index);
                break;
            case CF_FLAG_INDEX:
                AppendPiece(out, ", %s", c->index ? "Flag1" : "Flag0");
                break;
            case CF_ONE_CHANNEL:
            case CF_CHANNELS: {
                char channels[kChannelListSize] = "";
                // The low seven bits of target select the target that formats the channel list.
                m_manager.GetTarget(static_cast<int32_t>(c->target & 0x7F))
                    ->FormatChannelList(c->channelMask, "", channels, sizeof channels);
                AppendPiece(out, ", %s", channels);
                break;
            }
            case CF_ADDRESS:
                AppendPiece(out, ", addr=0x%X", c->address);
                break;
            case CF_COMPARE:
                AppendPiece(out, ", %s ", CompareTypeToStr(c->compare));
                break;
            case CF_VALUE:
                AppendPiece(out, ", value=%d", c->value);
                if (c->type == CBT_PRAM24) {
                    // The mask shows a negative value as its 24-bit pattern; without it -1 would
                    // print as 0xFFFFFFFF.
                    AppendPiece(out, " (0x%X)", static_cast<uint32_t>(c->value) & 0xFFFFFFu);
                }
                break;
            case CF_SET_CLEAR:
                AppendPiece(out, ", %s", c->value ? "Set" : "Clear");
                break;
            default:
                break;
            }
        }
    }
    if (text && length > 0) {
        // length is taken as the buffer size, terminator included, so that no caller is overrun.
        std::snprintf(text, length, "%s", out.c_str());
    }
    return result;
}

// ---- Project section ------------------------------------------------------------------------------

void ComplexBkpnts::SaveSettings(Project_Section_Writer& writer) {
    // An empty list writes nothing, not even an empty section.
    if (m_bkpnts.Count() == 0) {
        return;
    }
    writer.StartSection(project_file::COMPLEX_BKPNTS, 0);
    int32_t cursor = -1;
    NodeList* element = nullptr;
    while (m_bkpnts.Next(cursor, element) == 0) {
        auto* b = static_cast<BkpntList*>(element);
        // Each breakpoint is a section with the same id as the one around it. RestoreSettings
        // tells the two levels apart by whether a breakpoint is open, so the starts and ends must
        // stay balanced.
        writer.StartSection(project_file::COMPLEX_BKPNTS, 0);
        writer.WriteU32(project_file::XPNT_0, 0, b->enabled);
        int32_t n = -1;
        NodeList* node = nullptr;
        while (b->conditions->Next(n, node) == 0) {
            auto* c = static_cast<ConditionList*>(node);
            int32_t compare = c->compare;
            // An out-of-range compare is reported and written as the nearest valid value; the
            // condition in memory keeps what it had.
            if (compare < CMP_INVALID || compare > CMP_LESS) {
                TheScreen().InternalError("Invalid Complex Breakpoint Test Value Found", "");
                compare = compare < CMP_INVALID ? CMP_INVALID : CMP_LESS;
            }
            // The order of the first eight arguments is the order in which RestoreSettings reads
            // them back, so the two must change together. Hit counts and latches are not saved.
            writer.WriteBkpntConditional(c->type, compare, static_cast<int32_t>(c->target),
                                         static_cast<int32_t>(c->nthHit), c->index, c->channelMask,
                                         c->address, c->value, 0, 0, 0);
        }
        writer.EndSection(project_file::COMPLEX_BKPNTS, 0);
    }
    writer.EndSection(project_file::COMPLEX_BKPNTS, 0);
}

int32_t ComplexBkpnts::RestoreSettings(Project_Section_Reader& reader) {
    // open is the position of the breakpoint being read, or -1 between breakpoints. The start of
    // the surrounding section must already have been read, as each start with this id adds a
    // breakpoint here. Restored breakpoints are appended to those already in the list.
    int32_t open = -1;
    while (reader.NextCommand() == 0) {
        switch (reader.GetCommandId()) {
        case CMD_START_OBJECT_SETTINGS:
            if (reader.GetIntArg(0) == project_file::COMPLEX_BKPNTS) {
                open = -1;
                if (AddBkpnt(open) != 0) {
                    TheScreen().InternalError(
                        "unable to add complex breakpoint, ComplexBkpnts::RestoreSettings();", "");
                }
            }
            break;
        case CMD_END_OBJECT_SETTINGS:
            // An end with no breakpoint open closes the surrounding section and finishes the
            // restore; otherwise it closes just the current breakpoint.
            if (open < 0) {
                return 0;
            }
            open = -1;
            break;
        case CMD_SET_U32:
            if (open >= 0 && reader.GetIntArg(0) == project_file::XPNT_0 && reader.GetIntArg(1) == 0) {
                if (BkpntList* b = m_bkpnts.At(open)) {
                    // Only bit 0 counts, so enabled is 0 or 1 whatever the file holds.
                    b->enabled = static_cast<uint8_t>(reader.GetUnsignedArg(2) & 1u);
                }
            }
            break;
        case CMD_SET_BKPNT_CONDITIONAL: {
            if (open < 0) {
                TheScreen().InternalError(
                    "Conditional found when not in bkpnt, ComplexBkpnts::RestoreSettings();", "");
                break;
            }
            ConditionData data;
            data.type = reader.GetIntArg(0);
            data.compare = reader.GetIntArg(1);
            data.target = reader.GetUnsignedArg(2);
            data.nthHit = reader.GetUnsignedArg(3);
            data.index = reader.GetIntArg(4);
            data.channelMask = reader.GetUnsignedArg(5);
            data.address = reader.GetUnsignedArg(6);
            data.value = reader.GetIntArg(7);
            const char* message = "";
            // Restored conditions pass the same checks as new ones. One that fails is reported and
            // left out, and reading goes on with the same breakpoint still open.
            if (AddConditional(open, data, message) != 0) {
                TheScreen().InternalError("Unable to add conditional, ComplexBkpnts::RestoreSettings();",
                                          message);
            }
            break;
        }
        default:
            break;
        }
    }
    // The commands ran out before the surrounding section ended. What was read until then stays in
    // the list.
    return 1;
}
