/*
 * Holds one 32-bit eTPU micro-instruction as a sparse set of named fields and converts between
 * that set and the instruction word. Fields live in numbered slots that a per-field index and a
 * touched bitmap lead to, and a slot may own a symbol label. Cracking runs in a fixed order: raw
 * bits go into fields, part-fields and encodings are unified, fields without effect are dropped,
 * sub-operations are listed by rank, and the execution record is filled last. Each step reads what
 * the one before left in the slots, so the order can't be changed. The setters work on the same
 * slots for building an opcode by hand, and AssembleRawFields packs them into a word again.
 */
#include "engine/etpu/ETpuOpcode.h"

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/etpu/ETpuTableData.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

constexpr const char* kAlreadySet = "The sub-instruction field has already been set";
constexpr const char* kAlreadySpecified =
    "The requested field value goes in a sub-instruction field that has already been specified.";
constexpr const char* kNoField = "Internal error:  Instruction field value failed to resolve a valid field";
constexpr const char* kExceedsMaximum = "Constant exceeds maximum allowed by field";
constexpr const char* kNoMduMessage = "No illegal MDU message was filled in";

constexpr const char* kShortUnsignedMdu =
    "An unsigned MDU operation was detected in which the BINV feild is active.\nThis is an illegal "
    "micro-instruction combination, sorry.\n";
constexpr const char* kShortSignedMdu =
    "A signed MDU operation was detected with an illegal combination of the CIN and BINV fields.\nThis is "
    "invalid and the micro-instruction is therefore illegal.\n";
constexpr const char* kLongSignedMdu =
    "A signed MDU operation was detected\nin which the BINV field is set to zero and the CIN field is set to "
    "one,\nOR the BINV field is set to one and the CIN field is set to zero.\nThis is invalid and the "
    "micro-instruction is therefore illegal.\n\r\nNote that this message can be disabled in the \"Messages\" "
    "dialog box.\r\nSelect the \"Messages\" sub-menu from the \"Options\" menu.";
constexpr const char* kLongUnsignedMdu =
    "An unsigned MDU operation was detected in which the BINV field is asserted (zero).\nThis is invalid and "
    "the micro-instruction is therefore illegal.\n\r\nNote that this message can be disabled in the "
    "\"Messages\" dialog box.\r\nSelect the \"Messages\" sub-menu from the \"Options\" menu.";
constexpr const char* kLongFractionalMdu =
    "A fractional-multiply micro-instruction was detected in which the BINV field is set to zero.\nThis is "
    "invalid and the micro-instruction is therefore illegal.\nNote that signed fractional multiplies are "
    "treated as unsigned in terms of allowed MDU BINV and CIN combinations\r\n\r\nNote that this message can "
    "be disabled in the \"Messages\" dialog box.\r\nSelect the \"Messages\" sub-menu from the \"Options\" "
    "menu.";

constexpr uint32_t kNopWord = 0x4FFFFFFFu;
// Marks that no immediate was assembled from part-fields. It is negative, so it can't be mistaken
// for an assembled 24-bit constant, and in particular not for 0 or 1, the two that Unify tests
// for.
constexpr int32_t kNoImmediate = -0x10000;

// Fields whose values the unity table translates; only their values are unity sources.
constexpr int32_t kEncodingFields[] = {EIF_T2D,    EIF_T2ABD, EIF_T4ABS, EIF_T4BBS,
                                       EIF_ALUOPI, EIF_ALUOP, EIF_SHF};

// Linear search that needs no runtime tables, so it can run inside the static_assert below. A
// value of 0 ends a row's list, and the result 0 means that no field owns the value.
constexpr int32_t CompileTimeFieldOfValue(int32_t value) {
    for (const ETpuFieldRow& row : g_eTpuInstrFieldTable) {
        for (int32_t i = 0; row.values[i].value != 0; ++i) {
            if (row.values[i].value == value) {
                return row.field;
            }
        }
    }
    return 0;
}

// Unify looks up unity rows just for the fields in kEncodingFields. A table row whose source
// belonged to another field would be skipped silently, so such a table stops the build here.
constexpr bool UnitySourcesAreEncodings() {
    for (const ETpuUnityRow& row : g_eTpuUnityTable) {
        int32_t field = CompileTimeFieldOfValue(row.source);
        bool found = false;
        for (int32_t f : kEncodingFields) {
            found = found || f == field;
        }
        if (!found) {
            return false;
        }
    }
    return true;
}
static_assert(UnitySourcesAreEncodings());

// The unity rows of each source value, in table order.
constexpr int32_t kMaxUnityRowsPerSource = 4;
// Lets Unify go from a source value straight to its rows instead of walking the whole unity table.
// The stored numbers are later used as positions in g_eTpuUnityTable.
struct UnityIndex {
    int16_t rows[kETpuValueCount][kMaxUnityRowsPerSource] = {};
    int8_t count[kETpuValueCount] = {};
};

constexpr UnityIndex BuildUnityIndex() {
    UnityIndex index;
    for (const ETpuUnityRow& row : g_eTpuUnityTable) {
        // A throw reached during constant evaluation is a compile error, so a table that outgrows
        // the array fails the build rather than writing past the end. When kMaxUnityRowsPerSource
        // is raised, the local row array in Unify has to grow with it.
        if (index.count[row.source] == kMaxUnityRowsPerSource) {
            throw "too many unity rows for one source";
        }
        index.rows[row.source][index.count[row.source]++] = static_cast<int16_t>(row.row);
    }
    return index;
}
constexpr UnityIndex kUnityIndex = BuildUnityIndex();

// Bus width of each unified value and how many rows name it.
struct BusWidthIndex {
    int8_t width[kETpuValueCount] = {};
    int8_t count[kETpuValueCount] = {};
};

// If a value appears in more than one row, the last width wins and the count goes above 1.
// CalculateCrackTimeCcsShift uses the count to report duplicates and to tell an unlisted value
// (count 0) from a listed one.
constexpr BusWidthIndex BuildBusWidthIndex() {
    BusWidthIndex index;
    for (const ETpuBusWidthRow& row : g_eTpuBusWidthTable) {
        index.width[row.value] = static_cast<int8_t>(row.width);
        ++index.count[row.value];
    }
    return index;
}
constexpr BusWidthIndex kBusWidthIndex = BuildBusWidthIndex();

// Returns nullptr for an ALU value without an MDU row, which CheckMduCarryInvert takes as nothing
// to check.
constexpr const ETpuMduRow* MduRowOf(int32_t alu) {
    for (const ETpuMduRow& row : g_eTpuMduTable) {
        if (row.alu == alu) {
            return &row;
        }
    }
    return nullptr;
}

constexpr bool IsMduValue(int32_t alu) {
    return alu >= 48 && alu <= 62;
}

// Any width other than 8 or 16 yields the 24-bit mask 0xFFFFFF, so an unknown width is treated as
// a full register.
uint32_t AllOnesOfWidth(int32_t width) {
    return width == 8 ? 0xFFu : width == 16 ? 0xFFFFu : 0xFFFFFFu;
}

// Takes the number of the top bit, not a width: 7 gives 0xFF, 15 gives 0xFFFF, and everything else
// gives the 24-bit mask.
uint32_t MaskOfIndex(int32_t index) {
    return index == 7 ? 0xFFu : index == 15 ? 0xFFFFu : 0xFFFFFFu;
}

// The local static keeps the reference from the first call, so constructing further opcodes
// doesn't call TheETpuTables again.
const ETpuTables& T() {
    static const ETpuTables& tables = TheETpuTables();
    return tables;
}

// The numbers of one slot into another, all read before any is written, so that the two flag bits go
// into one store.
void CopyNumbers(const ETpuFieldSlot& from, ETpuFieldSlot& to) {
    const uint32_t raw = from.raw;
    const int16_t value = from.value;
    const uint8_t field = from.field;
    const uint8_t present = from.present;
    const uint8_t soft = from.soft;
    to.raw = raw;
    to.value = value;
    to.field = field;
    to.present = present;
    to.soft = soft;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Life cycle.

ETpuOpcode::ETpuOpcode() : m_tables(&T()) {
    Reset();
}

ETpuOpcode::~ETpuOpcode() {
    ClearFuncList();
}

// Reset runs first because copy assignment leaves the execution record, the scratch values and the
// sub-operation list alone. The copy therefore starts with those blank; AssignWhole is the way to
// carry them over too.
ETpuOpcode::ETpuOpcode(const ETpuOpcode& other) : m_tables(other.m_tables) {
    Reset();
    *this = other;
}

// The sub-operation array changes owner, and the source's count is zeroed so that it no longer
// claims entries in an array it gave away. The slots need TakeSlots, because inline ones can't be
// handed over by pointer.
ETpuOpcode::ETpuOpcode(ETpuOpcode&& other) noexcept
    : m_exec(other.m_exec), m_cacheValid(other.m_cacheValid), m_cacheFlag1(other.m_cacheFlag1),
      m_cacheFlag2(other.m_cacheFlag2), m_tables(other.m_tables), m_funcCount(other.m_funcCount),
      m_word(other.m_word), m_state(other.m_state), m_srcFile(std::move(other.m_srcFile)),
      m_srcLine(other.m_srcLine), m_srcPosition(other.m_srcPosition), m_pPortion(other.m_pPortion),
      m_opWidth(other.m_opWidth) {
    std::copy(std::begin(other.m_scratch), std::end(other.m_scratch), std::begin(m_scratch));
    m_funcList = std::move(other.m_funcList);
    other.m_funcCount = 0;
    TakeSlots(other);
}

ETpuOpcode& ETpuOpcode::operator=(ETpuOpcode&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    m_exec = other.m_exec;
    std::copy(std::begin(other.m_scratch), std::end(other.m_scratch), std::begin(m_scratch));
    m_cacheValid = other.m_cacheValid;
    m_cacheFlag1 = other.m_cacheFlag1;
    m_cacheFlag2 = other.m_cacheFlag2;
    m_tables = other.m_tables;
    // Swapping leaves this object's old array with the source for later reuse. With the source's
    // count set to 0 below, its old contents are not read as entries.
    m_funcList.swap(other.m_funcList);
    m_funcCount = other.m_funcCount;
    other.m_funcCount = 0;
    m_word = other.m_word;
    m_state = other.m_state;
    m_srcFile = std::move(other.m_srcFile);
    m_srcLine = other.m_srcLine;
    m_srcPosition = other.m_srcPosition;
    m_pPortion = other.m_pPortion;
    m_opWidth = other.m_opWidth;
    TakeSlots(other);
    return *this;
}

// Takes over the slots, labels included, and leaves the source empty but usable, with a used count
// of 1. Slot 0 is reserved: an index of 0 means the field has no slot, so real slots are numbered
// from 1.
void ETpuOpcode::TakeSlots(ETpuOpcode& other) noexcept {
    DropSlots();
    std::copy(std::begin(other.m_index), std::end(other.m_index), std::begin(m_index));
    std::copy(std::begin(other.m_touched), std::end(other.m_touched), std::begin(m_touched));
    // Inline slots are part of the other object itself, so they have to be moved one by one. A
    // heap block simply changes hands, after which both store pointers must be set again: the
    // source falls back to its inline array if it got no block in return.
    if (other.m_store == other.m_inline) {
        for (int32_t at = 1; at < other.m_used; ++at) {
            ETpuFieldSlot& from = other.m_inline[at];
            ETpuFieldSlot& to = m_store[at];
            CopyNumbers(from, to);
            to.symbol = std::move(from.symbol);
        }
    } else {
        // This one's block (its labels freed above) goes with the other.
        m_overflow.swap(other.m_overflow);
        m_store = m_overflow.get();
        other.m_store = other.m_overflow != nullptr ? other.m_overflow.get() : other.m_inline;
    }
    m_used = other.m_used;
    m_hasSymbols = other.m_hasSymbols;
    std::fill(std::begin(other.m_index), std::end(other.m_index), uint8_t{0});
    std::fill(std::begin(other.m_touched), std::end(other.m_touched), uint64_t{0});
    other.m_used = 1;
    other.m_hasSymbols = 0;
}

// Moves the inline slots to a heap block with room for one slot per field plus the reserved slot
// 0, so it doesn't have to grow again. Slots keep their numbers, which keeps m_index valid without
// an update. References into the inline array taken earlier no longer point at the live slot.
void ETpuOpcode::MoveToBlock() {
    m_overflow = std::make_unique<ETpuFieldSlot[]>(kETpuFieldCount + 1);
    for (int32_t at = 0; at < m_used; ++at) {
        ETpuFieldSlot& from = m_inline[at];
        ETpuFieldSlot& to = m_overflow[at];
        CopyNumbers(from, to);
        to.symbol = std::move(from.symbol);
    }
    m_store = m_overflow.get();
}

// m_hasSymbols may be set although no label is left, but while it is 0 no slot owns one. That lets
// the common case without labels skip the walk over the slots. The numbers in the slots are not
// wiped; clearing the index makes them unreachable.
void ETpuOpcode::DropSlots() {
    if (m_hasSymbols != 0) {
        for (int32_t at = 1; at < m_used; ++at) {
            m_store[at].symbol.reset();
        }
        m_hasSymbols = 0;
    }
    // Cheaper as a whole than field by field.
    std::fill(std::begin(m_index), std::end(m_index), uint8_t{0});
    std::fill(std::begin(m_touched), std::end(m_touched), uint64_t{0});
    m_used = 1;
}

// Copies the fields with deep copies of their labels, the word, the state and the source position.
// The execution record, scratch values, cache flags and sub-operation list of the target stay as
// they were; AssignWhole copies those as well.
ETpuOpcode& ETpuOpcode::operator=(const ETpuOpcode& other) {
    if (this == &other) {
        return *this;
    }
    DropSlots();
    for (size_t w = 0; w < std::size(m_touched); ++w) {
        // Each round handles the lowest set bit and then clears it with bits &= bits - 1. With w =
        // 1 and bits = 0b1010, the fields visited are 65 and 67. The other loops over m_touched
        // work the same way.
        for (uint64_t bits = other.m_touched[w]; bits != 0; bits &= bits - 1) {
            const int32_t f = static_cast<int32_t>(w * 64) + std::countr_zero(bits);
            const ETpuFieldSlot& from = other.Slot(f);
            ETpuFieldSlot& to = Touch(f);
            to.present = from.present;
            to.value = from.value;
            to.soft = from.soft;
            to.raw = from.raw;
            to.symbol = from.symbol != nullptr ? std::make_unique<ETpuSymbolRef>(*from.symbol) : nullptr;
        }
    }
    m_hasSymbols = other.m_hasSymbols;
    m_word = other.m_word;
    m_state = other.m_state;
    m_srcFile = other.m_srcFile;
    m_srcLine = other.m_srcLine;
    m_srcPosition = other.m_srcPosition;
    m_pPortion = other.m_pPortion;
    m_opWidth = other.m_opWidth;
    return *this;
}

// Unlike copy assignment, this also takes the execution record, scratch values, cache flags and
// sub-operation list, so the target ends up as a full duplicate.
void ETpuOpcode::AssignWhole(const ETpuOpcode& other) {
    if (this == &other) {
        return;
    }
    // Labels are individually owned and need the deep copy of operator=. Without them the slots
    // are plain numbers, and keeping the source's slot numbering allows the index and bitmap to be
    // copied as they are.
    if (m_hasSymbols != 0 || other.m_hasSymbols != 0) {
        *this = other;
    } else {
        // Without labels on either side the other's slots are taken over in place, numbers only.
        std::copy(std::begin(other.m_index), std::end(other.m_index), std::begin(m_index));
        std::copy(std::begin(other.m_touched), std::end(other.m_touched), std::begin(m_touched));
        // The source may use more slots than fit inline. The move has to happen before m_used is
        // overwritten, because MoveToBlock copies as many slots as m_used says.
        if (other.m_used > kInlineSlots && m_store == m_inline) {
            MoveToBlock();
        }
        m_used = other.m_used;
        for (int32_t at = 1; at < m_used; ++at) {
            const ETpuFieldSlot& from = other.SlotAt(static_cast<uint8_t>(at));
            ETpuFieldSlot& to = SlotAt(static_cast<uint8_t>(at));
            CopyNumbers(from, to);
        }
        m_word = other.m_word;
        m_state = other.m_state;
        m_srcFile = other.m_srcFile;
        m_srcLine = other.m_srcLine;
        m_srcPosition = other.m_srcPosition;
        m_pPortion = other.m_pPortion;
        m_opWidth = other.m_opWidth;
    }
    CopyFuncList(other);
    m_exec = other.m_exec;
    std::copy(std::begin(other.m_scratch), std::end(other.m_scratch), std::begin(m_scratch));
    m_cacheValid = other.m_cacheValid;
    m_cacheFlag1 = other.m_cacheFlag1;
    m_cacheFlag2 = other.m_cacheFlag2;
}

// The array is allocated at full size on first need and kept afterwards, so an empty source just
// sets the count to 0. Entries beyond m_funcCount are uninitialised and must not be read.
void ETpuOpcode::CopyFuncList(const ETpuOpcode& other) {
    if (other.m_funcCount != 0) {
        if (m_funcList == nullptr) {
            m_funcList = std::make_unique_for_overwrite<ETpuSubOpNode[]>(kETpuMaxSubOps);
        }
        std::copy(other.m_funcList.get(), other.m_funcList.get() + other.m_funcCount, m_funcList.get());
    }
    m_funcCount = other.m_funcCount;
}

const std::string& ETpuOpcode::NoSourceFile() {
    static const std::string none;
    return none;
}

// A null or empty name means no source file. Otherwise opcodes that follow each other with the
// same name share one string, and the memory of the last name is per thread, so no lock is needed.
void ETpuOpcode::SetSourcePosition(const char* file, int32_t line, int32_t position) {
    if (file == nullptr || *file == '\0') {
        m_srcFile.reset();
    } else {
        // The opcodes of a file come one after the other.
        thread_local std::shared_ptr<const std::string> last;
        if (last == nullptr || *last != file) {
            last = std::make_shared<const std::string>(file);
        }
        m_srcFile = last;
    }
    m_srcLine = line;
    m_srcPosition = position;
}

// Puts the opcode into state 2, in which no word can be read. State 0 means that fields were set
// or a word was cracked, and state 1 that SetAssembledWord stored a word that no later field
// change has made stale.
void ETpuOpcode::Reset() {
    DropSlots();
    ClearFuncList();
    m_scratch[0] = 0;
    m_scratch[1] = 0;
    m_scratch[2] = -1;
    m_state = 2;
    m_word = 0xFFFFFFFFu;
    m_srcFile.reset();
    m_srcLine = -1;
    m_srcPosition = 0;
    m_pPortion = 0;
    m_opWidth = 0;
    m_exec = ETpuExecRecord{};
    m_exec.illegalMduMessage = kNoMduMessage;
}

// Fails with 1 and leaves word unchanged while the opcode is still in the blank state that Reset
// sets.
int32_t ETpuOpcode::GetCrackedWord(uint32_t& word) const {
    if (m_state != 0 && m_state != 1) {
        return 1;
    }
    word = m_word;
    return 0;
}

void ETpuOpcode::MarkCached(uint8_t flag1, uint8_t flag2) {
    m_cacheFlag1 = flag1;
    m_cacheFlag2 = flag2;
    m_cacheValid = 1;
}

void ETpuOpcode::SetAssembledWord(uint32_t word) {
    m_word = word;
    m_state = 1;
}

// ---------------------------------------------------------------------------------------------------------
// Field access.

int32_t ETpuOpcode::GetFieldValue(int32_t field, int32_t& value) const {
    // The accepted range is the literal 1 to 90, so field 0 is refused even if it has a slot. On
    // failure value is left unchanged.
    if (field < 1 || field > 90 || Slot(field).present == 0) {
        return 1;
    }
    value = Slot(field).value;
    return 0;
}

uint32_t ETpuOpcode::RawValue(int32_t field) const {
    return HasField(field) ? Slot(field).raw : 0;
}

// A soft field, one that came from a default, counts as not set, so an explicit setting may
// replace it. The message is written just when the result is true.
bool ETpuOpcode::IsFieldSet(int32_t field, const char*& message) const {
    if (HasField(field) && Slot(field).soft == 0) {
        message = kAlreadySet;
        return true;
    }
    return false;
}

// Shared core of SetFieldValue and SetFieldDefault. The field is derived from the value, and the
// value's table pattern becomes the raw bits. Any label on the field is dropped, since it belonged
// to the earlier content.
int32_t ETpuOpcode::SetValue(int32_t value, bool isDefault, const char*& message) {
    int32_t field = m_tables->FieldOfValue(value);
    const ETpuValueEntry* entry = m_tables->ValueEntry(value);
    if (field == 0 || entry == nullptr) {
        message = kNoField;
        return 1;
    }
    uint32_t pattern = entry->pattern;
    // An immediate has no fixed pattern: its bits come from the caller. Setting it here would
    // store the table's pattern as the constant, which is why SetFieldValueAndConst exists.
    if (value == EIV_BBS_IMM) {
        TheScreen().FatalInternalError("EIV_BBS_IMM must always be set along with it's value", "");
    }
    ETpuFieldSlot& slot = Touch(field);
    // An explicit setting is protected unless the tables allow this pair of values. A default
    // arriving later gives way without an error, while a second explicit setting is refused with a
    // message. Defaults can therefore be applied after the explicit settings.
    if (slot.present != 0 && slot.soft == 0 && !ETpuTables::MayBeSetTwice(value, slot.value)) {
        if (isDefault) {
            return 0;
        }
        message = kAlreadySpecified;
        return 1;
    }
    slot.present = 1;
    slot.value = value;
    slot.raw = pattern;
    slot.symbol.reset();
    slot.soft = isDefault ? 1 : 0;
    m_state = 0;
    return 0;
}

int32_t ETpuOpcode::SetFieldValue(int32_t value, const char*& message) {
    return SetValue(value, false, message);
}

int32_t ETpuOpcode::SetFieldDefault(int32_t value, const char*& message) {
    return SetValue(value, true, message);
}

// Sets a field by number rather than by named value. An explicit earlier setting blocks it, a
// default doesn't. An existing label on the field survives, which SetValue would have dropped.
int32_t ETpuOpcode::SetFieldConst(int32_t field, uint32_t constant, const char*& message) {
    if (field < 0 || field >= kETpuFieldCount) {
        TheScreen().InternalError("Field number out of range,", "ETpuOpcode::SetFieldConst()");
        message = kNoField;
        return 1;
    }
    if (IsFieldSet(field, message)) {
        return 1;
    }
    // EIF_BBS is exempt because its raw value is the whole immediate, not the few bits the field
    // has in the instruction word.
    if (field != EIF_BBS && constant > m_tables->FieldMask(field)) {
        message = kExceedsMaximum;
        return 1;
    }
    ETpuFieldSlot& slot = Touch(field);
    slot.present = 1;
    slot.soft = 0;
    slot.raw = constant;
    // Recording EIV_BBS_IMM makes later HasValue tests see the B source as an immediate. Other
    // fields get value 0, which stands for no named value.
    slot.value = field == EIF_BBS ? EIV_BBS_IMM : 0;
    m_state = 0;
    return 0;
}

// Overwrites a field even if it was set explicitly. The label is taken out first, so it is lost
// unless keepSymbol asks for it back. If the constant is too large, the field is left absent, yet
// a kept label is still put back.
int32_t ETpuOpcode::ReplaceFieldConst(int32_t field, uint32_t constant, bool keepSymbol,
                                      const char*& message) {
    if (field < 0 || field >= kETpuFieldCount) {
        TheScreen().InternalError("Field number out of range,", "ETpuOpcode::ReplaceFieldConst()");
        message = kNoField;
        return 1;
    }
    ETpuFieldSlot& slot = Touch(field);
    std::unique_ptr<ETpuSymbolRef> symbol = std::move(slot.symbol);
    // Without this, the already-set check in SetFieldConst would refuse an explicitly set field.
    slot.present = 0;
    int32_t result = SetFieldConst(field, constant, message);
    if (keepSymbol && symbol != nullptr) {
        m_hasSymbols = 1;
        slot.symbol = std::move(symbol);
    }
    return result;
}

// The way to set an immediate together with its bits, with no limit check on the constant. It
// fails when the B source was already set explicitly, so callers that replace an immediate clear
// the field first, as SetImmediate does.
int32_t ETpuOpcode::SetFieldValueAndConst(int32_t value, uint32_t constant, const char*& message) {
    if (value != EIV_BBS_IMM) {
        TheScreen().FatalInternalError("Function SetFieldValueAndConst only supported for EIV_BBS_IMM", "");
    }
    if (IsFieldSet(EIF_BBS, message)) {
        return 1;
    }
    ETpuFieldSlot& slot = Touch(EIF_BBS);
    slot.present = 1;
    slot.soft = 0;
    slot.value = EIV_BBS_IMM;
    slot.raw = constant;
    m_state = 0;
    return 0;
}

void ETpuOpcode::ClearField(int32_t field) {
    if (const uint8_t at = m_index[field]; at != 0)
        m_store[at].symbol.reset();
    ClearFieldKeepLabel(field);
}

// The slot stays allocated and its touched bit stays set; just the numbers are zeroed. Loops over
// m_touched therefore have to check for slots that hold nothing.
void ETpuOpcode::ClearFieldKeepLabel(int32_t field) {
    if (const uint8_t at = m_index[field]; at != 0) {
        ETpuFieldSlot& slot = m_store[at];
        slot.present = 0;
        slot.soft = 0;
        slot.value = 0;
        slot.raw = 0;
    }
    // A stored assembled word no longer matches the fields. A blank opcode stays in state 2, so
    // clearing a field doesn't make its word readable.
    if (m_state == 1) {
        m_state = 0;
    }
}

// Attaches a label without making the field present. m_hasSymbols has to be raised here, because
// DropSlots and AssignWhole skip the label handling when it is 0.
void ETpuOpcode::SetFieldSymbol(int32_t field, std::unique_ptr<ETpuSymbolRef> symbol) {
    if (field < 0 || field >= kETpuFieldCount) {
        TheScreen().InternalError("Field number out of range,", "ETpuOpcode::SetFieldSymbol()");
        return;
    }
    m_hasSymbols = 1;
    Touch(field).symbol = std::move(symbol);
    m_state = 0;
}

// Writes the slot numbers in field order and returns how many entries were written. Labels are not
// part of the output. The field number is stored in a byte, hence the static_assert.
int32_t ETpuOpcode::GetUsedSlotScalars(ETpuSlotScalars* out, int32_t max) const {
    static_assert(kETpuFieldCount <= 256);
    int32_t count = 0;
    for (size_t w = 0; w < std::size(m_touched); ++w) {
        for (uint64_t bits = m_touched[w]; bits != 0; bits &= bits - 1) {
            const int32_t f = static_cast<int32_t>(w * 64) + std::countr_zero(bits);
            const ETpuFieldSlot& slot = Slot(f);
            // Touched and later cleared fields keep their slot, so they show up here with all
            // numbers zero and are passed over.
            if (slot.raw == 0 && slot.value == 0 && slot.present == 0 && slot.soft == 0) {
                continue;
            }
            // With more entries than max the result is -1, although the first max entries have
            // been written by then.
            if (count == max) {
                return -1;
            }
            out[count++] =
                ETpuSlotScalars{slot.raw, slot.value, slot.present, slot.soft, static_cast<uint8_t>(f), 0};
        }
    }
    return count;
}

int32_t ETpuOpcode::GetFieldSymbolText(int32_t field, char* buffer, size_t size) const {
    const ETpuSymbolRef* symbol = GetFieldSymbol(field);
    if (symbol == nullptr || symbol->name.empty() || buffer == nullptr || size == 0) {
        return 1;
    }
    // A name that is not mangled is copied as it stands.
    Text::DemangleToText(symbol->name.c_str(), buffer, size);
    return 0;
}

int32_t ETpuOpcode::GetForcedFormat(int32_t& format) const {
    if (!HasField(EIF_FORMAT_FORCED)) {
        return 1;
    }
    format = static_cast<int32_t>(Slot(EIF_FORMAT_FORCED).raw);
    return 0;
}

int32_t ETpuOpcode::GetForcedOpcode(uint32_t& word) const {
    if (!HasField(EIF_OPCODE_FORCED)) {
        return 1;
    }
    word = Slot(EIF_OPCODE_FORCED).raw;
    return 0;
}

bool ETpuOpcode::IsCrackFormat(int32_t format) const {
    if (!HasField(EIF_FORMAT_CRACKED)) {
        TheScreen().FatalInternalError("IsCrackFormat can only be called by a cracked opcode!", "");
    }
    return static_cast<int32_t>(Slot(EIF_FORMAT_CRACKED).raw) == format;
}

// ---------------------------------------------------------------------------------------------------------
// Predicates.

int32_t ETpuOpcode::MduLatencyOfAlu(int32_t alu) {
    // The case numbers are ALU values. Those not listed, whether MDU operations or not, get 2, the
    // same figure PostCrackOpcode starts from when there is no ALU field at all.
    switch (alu) {
    case 48:
    case 49:
    case 50:
        return 13;
    case 54:
    case 57:
    case 60:
    case 62:
        return 3;
    case 55:
    case 58:
    case 51:
    case 52:
        return 4;
    default:
        return 2;
    }
}

bool ETpuOpcode::IsMduOp() const {
    return IsMduValue(FieldValueOrZero(EIF_ALU));
}

// Hands out the value numbers of the A and B sources; a source that isn't present comes back as 0.
// For a non-MDU opcode it fails and leaves both outputs unchanged.
int32_t ETpuOpcode::GetMduOperands(int32_t& aSource, int32_t& bSource) const {
    if (!IsMduOp()) {
        return 1;
    }
    aSource = FieldValueOrZero(EIF_ABS);
    bSource = FieldValueOrZero(EIF_BBS);
    return 0;
}

bool ETpuOpcode::IsDivide() const {
    int32_t alu = FieldValueOrZero(EIF_ALU);
    return alu == 48 || alu == 49 || alu == 50;
}

bool ETpuOpcode::IsShiftOp() const {
    int32_t alu = FieldValueOrZero(EIF_ALU);
    return alu >= 37 && alu <= 39;
}

bool ETpuOpcode::IsLogicalOp() const {
    int32_t alu = FieldValueOrZero(EIF_ALU);
    return alu >= 33 && alu <= 35;
}

bool ETpuOpcode::IsSymbolImmediate() const {
    return HasImmediate() && Slot(EIF_BBS).symbol != nullptr;
}

bool ETpuOpcode::IsRegisterBSource() const {
    int32_t bbs = FieldValueOrZero(EIF_BBS);
    return bbs >= 97 && bbs <= 100;
}

bool ETpuOpcode::IsAlternateSource() const {
    int32_t abs = FieldValueOrZero(EIF_ABS);
    return (abs >= 81 && abs <= 91) || abs == 96;
}

bool ETpuOpcode::IsAlternateDestination() const {
    int32_t abd = FieldValueOrZero(EIF_ABD);
    return abd >= 17 && abd <= 25;
}

// True when the set bits fit within one of the three bytes: 0x001200 passes, 0x001201 doesn't.
// Zero passes as well, and a bit above bit 23 makes every comparison fail.
bool ETpuOpcode::IsByteLaneImmediate() const {
    if (!HasImmediate()) {
        return false;
    }
    uint32_t imm = Slot(EIF_BBS).raw;
    return imm == (imm & 0xFF0000u) || imm == (imm & 0xFF00u) || imm == (imm & 0xFFu);
}

// True when at least two of the three bytes are 0xFF, so 0x12FFFF, 0xFF12FF and 0xFFFF12 pass, and
// so does 0xFFFFFF. These are the shapes that Unify builds for unity conditions 11 to 13.
bool ETpuOpcode::IsTwoByteMaskImmediate() const {
    if (!HasImmediate()) {
        return false;
    }
    uint32_t imm = Slot(EIF_BBS).raw;
    return (imm & 0xFFFFu) == 0xFFFFu || (imm & 0xFF00FFu) == 0xFF00FFu || (imm & 0xFFFF00u) == 0xFFFF00u;
}

bool ETpuOpcode::IsShiftAmountImmediate() const {
    if (!HasImmediate()) {
        return false;
    }
    uint32_t imm = Slot(EIF_BBS).raw;
    return imm == 1 || imm == 2 || imm == 4 || imm == 8 || imm == 16;
}

// A zero that carries a label is refused, while the other three constants are accepted with or
// without one.
bool ETpuOpcode::IsSpecialImmediate() const {
    if (!HasImmediate()) {
        return false;
    }
    uint32_t imm = Slot(EIF_BBS).raw;
    return (imm == 0 && Slot(EIF_BBS).symbol == nullptr) || imm == 1 || imm == 0xFFFFFFu || imm == 0x800000u;
}

// Recognises the constants that Unify makes when it folds an add with carry, inversion or shift
// into a plain add. The A source has to be absent or zero. constant is written just on success.
bool ETpuOpcode::GetSpecialAddConstant(uint32_t& constant) const {
    if (!HasImmediate() || !HasValue(EIV_ALU_ADD)) {
        return false;
    }
    if (HasField(EIF_ABS) && !HasValue(EIV_ABS_U24_0)) {
        return false;
    }
    // An opcode with one of these fields already uses carry, inversion, flag, size, shift-register
    // or extension control, so it can't be the plain form.
    for (int32_t f : {EIF_CIN, EIF_BINV, EIF_CCS, EIF_CCSV, EIF_ASCE, EIF_SRC, EIF_SEXT}) {
        if (HasField(f)) {
            return false;
        }
    }
    uint32_t imm = Slot(EIF_BBS).raw;
    int32_t destination = HasField(EIF_ABD) ? m_tables->ValueWidth(Slot(EIF_ABD).value) : 24;
    // The all-ones and all-ones-minus-one forms depend on the destination width: 0xFFFE counts for
    // a 16-bit destination but not for a 24-bit one. 0xFFFFFE is accepted at any width. The absent
    // destination is taken as 24 bits.
    bool special = imm == 2 || imm == 0x400000u || imm == 0xFFFFFEu ||
                   (destination == 16 && (imm == 0xFFFFu || imm == 0xFFFEu)) ||
                   (destination == 8 && (imm == 0xFFu || imm == 0xFEu));
    if (special) {
        constant = imm;
    }
    return special;
}

// ---------------------------------------------------------------------------------------------------------
// Sub-operation list.

void ETpuOpcode::AddSubOp(ETpuSubOp subOp, bool simulate, int16_t source) {
    // Callers pass simulate straight through, so with simulate false the list stays empty and no
    // array is allocated.
    if (!simulate) {
        return;
    }
    ETpuSubOp rank = m_tables->OrderRank(subOp);
    if (m_funcCount == kETpuMaxSubOps) {
        TheScreen().FatalInternalError("Too many sub-operations in one opcode, ETpuOpcode::AddSubOp()", "");
    }
    if (m_funcList == nullptr) {
        m_funcList = std::make_unique_for_overwrite<ETpuSubOpNode[]>(kETpuMaxSubOps);
    }
    // Insertion from the back keeps the list sorted by rank. Equal ranks keep the order in which
    // they were added: into ranks 3, 5, 5 a new 5 goes last and a new 4 goes right after the 3.
    int32_t at = m_funcCount;
    while (at > 0 && m_funcList[at - 1].rank > rank) {
        m_funcList[at] = m_funcList[at - 1];
        --at;
    }
    m_funcList[at] = ETpuSubOpNode{rank, source};
    ++m_funcCount;
}

// Removes the first match and closes the gap, so the remaining order is kept. Finding no match is
// not an error, and many callers ask to remove operations that may not be in the list.
void ETpuOpcode::RemoveSubOp(ETpuSubOp subOp) {
    for (int32_t i = 0; i < m_funcCount; ++i) {
        if (m_funcList[i].rank == subOp) {
            for (int32_t k = i + 1; k < m_funcCount; ++k) {
                m_funcList[k - 1] = m_funcList[k];
            }
            --m_funcCount;
            return;
        }
    }
}

// Asks for removal of the field's own operation and of the operation of each value the field can
// take. It doesn't look at the current value, so it still works after the field has been cleared,
// which PostCrackOpcode relies on.
void ETpuOpcode::RemoveFieldSubOps(int32_t field) {
    const ETpuTables& tables = *m_tables;
    if (field < 0 || field >= kETpuFieldCount) {
        return;
    }
    ETpuSubOp fieldOp = tables.FieldSubOp(field);
    if (fieldOp != kETpuNoSubOp) {
        RemoveSubOp(fieldOp);
    }
    const ETpuValueEntry* values = g_eTpuInstrFieldTable[field].values;
    for (int32_t i = 0; i < kETpuMaxValuesPerField && values[i].value != 0; ++i) {
        ETpuSubOp op = tables.ValueSubOp(values[i].value);
        if (op != kETpuNoSubOp) {
            RemoveSubOp(op);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Cracking.

int32_t ETpuOpcode::CrackOpcode(uint32_t word, bool simulate) {
    // The whole opcode is rebuilt from the word: earlier fields, labels and source position are
    // lost. With simulate false the fields and execution record are still worked out, but no
    // sub-operations are listed. Failures of the steps are reported as fatal, so the result is 0.
    ClearFuncList();
    Reset();
    m_word = word;
    m_state = 0;
    const char* message = nullptr;
    // The format has to be stored before the raw crack, because the later steps read it back from
    // this field to choose placements, widths and conditions.
    SetFieldConst(EIF_FORMAT_CRACKED, static_cast<uint32_t>(m_tables->FormatOfOpcode(word)), message);
    ClearField(EIF_FORMAT_FORCED);
    if (CrackToRawFields(word) != 0) {
        TheScreen().FatalInternalError("Unable to crack an opcode into raw fields", "");
    }
    // Unify must come before Quiesce, which judges whole fields such as EIF_ALU and EIF_BCC. Those
    // don't exist until the parts and encodings have been turned into them.
    if (Unify() != 0) {
        TheScreen().FatalInternalError("Following Crack, unable to unify the fields", "");
    }
    if (Quiesce() != 0) {
        TheScreen().FatalInternalError("Following Crack, unable to disable unused", "");
    }
    // Runs on the fields that survived Quiesce, so dropped ones leave no sub-operations.
    // PostCrackOpcode comes last because it takes operations out of this list again and adds
    // warnings to it.
    if (AddFunctions(simulate) != 0) {
        TheScreen().FatalInternalError("Following Crack, unable to add functions", "");
    }
    if (PostCrackOpcode(simulate) != 0) {
        TheScreen().FatalInternalError("Following Crack, unable to disable unused", "");
    }
    return 0;
}

// Does a full crack, so this object's earlier content is replaced. The return value is the same as
// hasBranch. Since Quiesce drops a branch whose condition can't be met, such a word isn't reported
// as a branch.
bool ETpuOpcode::ClassifyFlow(uint32_t word, bool& conditional, bool& dispatch, bool& hasBranch) {
    m_word = word;
    CrackOpcode(word, false);
    dispatch = HasField(EIF_RD) && !HasValue(EIV_RD_RETURN) && !HasValue(EIV_RD_NIL);
    conditional = dispatch;
    // Relies on the conditional ASCE values being numbered without gaps from EIV_ASCE_IF_C1 to
    // EIV_ASCE_IF_N1.
    for (int32_t v = EIV_ASCE_IF_C1; v <= EIV_ASCE_IF_N1; ++v) {
        conditional = conditional || HasValue(v);
    }
    // A branch with EIV_BCC_FALSE that got past Quiesce doesn't make the flow conditional, since
    // its condition is a constant.
    conditional = conditional || (HasField(EIF_BCC) && !HasValue(EIV_BCC_FALSE));
    hasBranch = HasField(EIF_BCC);
    return hasBranch;
}

// Cuts each placed field out of the word by shift and mask and looks up the named value of the
// resulting pattern. A format number outside the table leaves the fields as they are and still
// counts as success.
int32_t ETpuOpcode::CrackToRawFields(uint32_t word) {
    const ETpuTables& tables = *m_tables;
    int32_t format = static_cast<int32_t>(RawValue(EIF_FORMAT_CRACKED));
    if (format < 0 || format >= kETpuFormatCount) {
        return 0;
    }
    const ETpuFormatRow& row = tables.FormatRow(format);
    for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
        const ETpuPlacement& p = row.placements[a];
        // Shifting a 32-bit value by 32 or more is undefined in C++, so such placements are
        // skipped. AssembleRawFields skips them too.
        if (p.shift >= 32) {
            continue;
        }
        ETpuFieldSlot& slot = Touch(p.field);
        slot.raw = (word >> p.shift) & tables.PlacedFieldMask(p.field);
        slot.value = tables.PlacedValueOfPattern(p.field, slot.raw);
        slot.present = 1;
    }
    ClearField(0);
    // Implied values follow from the format alone and have no bits in the word, so just the value
    // is recorded. A 0 ends the list.
    for (int32_t k = 0; k < kETpuMaxImplied && row.implied[k] != 0; ++k) {
        ETpuFieldSlot& slot = Touch(tables.FieldOfValue(row.implied[k]));
        slot.present = 1;
        slot.value = row.implied[k];
    }
    // This one word gets an extra marker value in addition to its cracked fields.
    if (word == kNopWord) {
        const char* message = nullptr;
        if (SetFieldValue(EIV_NOP_FORCE, message) != 0) {
            TheScreen().FatalInternalError("NOP, but unable to set NOP field", "");
        }
    }
    return 0;
}

// Puts a new immediate in place whatever was there before. EIF_BBS has to be cleared first, or the
// setter would refuse it as already set; clearing also drops its label.
void ETpuOpcode::SetImmediate(uint32_t immediate) {
    const char* message = nullptr;
    for (int32_t f = EIF_IMM_23_16; f <= EIF_IMM_1_0; ++f) {
        ClearField(f);
    }
    ClearField(EIF_BBS);
    SetFieldValueAndConst(EIV_BBS_IMM, immediate, message);
}

// Turns the raw pieces into the fields the later steps work with. In order: part-fields are
// joined, the immediate is assembled, unity rows translate the encodings, the encodings are
// cleared, and arithmetic on constants is folded. Each stage uses fields that the next one removes
// or rewrites.
int32_t ETpuOpcode::Unify() {
    const char* message = nullptr;

    // Part-fields into their composite fields.
    auto compose = [&](int32_t composite, int32_t value, std::initializer_list<int32_t> parts) {
        ClearField(composite);
        int32_t result = SetFieldValue(value, message);
        for (int32_t part : parts) {
            ClearField(part);
        }
        return result;
    };
    // Gives a part that the format doesn't carry a chosen default, where RawValue would return 0.
    auto partOr = [&](int32_t field, uint32_t missing) {
        return HasField(field) ? RawValue(field) : missing;
    };
    // Value numbers of a composite field are consecutive, so the first number plus the joined bits
    // names the value. With parts 1, 2 and 3 this is 125 + 16 + 8 + 3 = 152. The argument is
    // computed before compose clears the parts. The composites below follow the same scheme with
    // their own first number.
    if (HasField(EIF_ALUOPI_4_4) &&
        compose(EIF_ALUOPI,
                static_cast<int32_t>(125 + RawValue(EIF_ALUOPI_4_4) * 16 + RawValue(EIF_ALUOPI_3_2) * 4 +
                                     RawValue(EIF_ALUOPI_1_0)),
                {EIF_ALUOPI_4_4, EIF_ALUOPI_3_2, EIF_ALUOPI_1_0}) != 0) {
        return 1;
    }
    if (HasField(EIF_FLC_2_2) &&
        compose(EIF_FLC, static_cast<int32_t>(345 + RawValue(EIF_FLC_2_2) * 4 + RawValue(EIF_FLC_1_0)),
                {EIF_FLC_2_2, EIF_FLC_1_0}) != 0) {
        return 1;
    }
    if (HasField(EIF_BCC_4_0) &&
        compose(EIF_BCC, static_cast<int32_t>(267 + RawValue(EIF_BCC_5_5) * 32 + RawValue(EIF_BCC_4_0)),
                {EIF_BCC_5_5, EIF_BCC_4_0}) != 0) {
        return 1;
    }
    // An absent upper bit counts as 1: with a lower bit of 0 the value is 369 + 2 + 0 = 371,
    // whereas a default of 0 would name 369. EIF_MRLE and EIF_ERWA treat their optional part in
    // the same way.
    if (HasField(EIF_TDL_0_0) &&
        compose(EIF_TDL, static_cast<int32_t>(369 + partOr(EIF_TDL_1_1, 1) * 2 + RawValue(EIF_TDL_0_0)),
                {EIF_TDL_1_1, EIF_TDL_0_0}) != 0) {
        return 1;
    }
    if (HasField(EIF_MRLE_1_1) &&
        compose(EIF_MRLE, static_cast<int32_t>(391 + RawValue(EIF_MRLE_1_1) * 2 + partOr(EIF_MRLE_0_0, 1)),
                {EIF_MRLE_1_1, EIF_MRLE_0_0}) != 0) {
        return 1;
    }
    if (HasField(EIF_PSC_TDL_1_1) &&
        compose(EIF_PSC_PSCS,
                static_cast<int32_t>(373 + RawValue(EIF_PSC_TDL_1_1) * 2 + RawValue(EIF_PSC_TDL_0_0)),
                {EIF_PSC_TDL_1_1, EIF_PSC_TDL_0_0}) != 0) {
        return 1;
    }
    if (HasField(EIF_ERWA_0_0) &&
        compose(EIF_ERWA, static_cast<int32_t>(383 + partOr(EIF_ERWA_1_1, 1) * 2 + RawValue(EIF_ERWA_0_0)),
                {EIF_ERWA_1_1, EIF_ERWA_0_0}) != 0) {
        return 1;
    }
    if (HasField(EIF_CIRC_1_0) &&
        compose(EIF_CIRC, static_cast<int32_t>(361 + RawValue(EIF_CIRC_2_2) * 4 + RawValue(EIF_CIRC_1_0)),
                {EIF_CIRC_2_2, EIF_CIRC_1_0}) != 0) {
        return 1;
    }

    // The immediate from its parts.
    int32_t assembled = kNoImmediate;
    // The presence of the lowest part decides whether there is an immediate; other absent parts
    // add 0. Parts 0x12, 5, 1, 1, 0, 0x0D and 2, from the top down, give 0x120000 + 0xA000 +
    // 0x1000 + 0x200 + 0 + 0x34 + 2 = 0x12B236.
    if (HasField(EIF_IMM_1_0)) {
        uint32_t imm = (RawValue(EIF_IMM_23_16) << 16) + (RawValue(EIF_IMM_15_13) << 13) +
                       (RawValue(EIF_IMM_12_12) << 12) + (RawValue(EIF_IMM_11_9) << 9) +
                       (RawValue(EIF_IMM_8_8) << 8) + (RawValue(EIF_IMM_7_2) << 2) + RawValue(EIF_IMM_1_0);
        for (int32_t f = EIF_IMM_23_16; f <= EIF_IMM_1_0; ++f) {
            ClearField(f);
        }
        if (SetFieldValueAndConst(EIV_BBS_IMM, imm, message) != 0) {
            return 1;
        }
        // Remembered apart from the field because unity rows may scale or mask the stored
        // immediate, while the constant rules further down ask for the value as it was encoded.
        assembled = static_cast<int32_t>(imm);
    }

    // A 24-bit p access through AID[2:0] is a channel access through AID[6:0].
    if (HasField(EIF_AID_2_0) && HasValue(EIV_RSIZ_INT24) && HasValue(EIV_PD_P)) {
        uint32_t aid = RawValue(EIF_AID_2_0);
        ClearField(EIF_AID_2_0);
        ClearField(EIF_AID_6_0);
        if (SetFieldConst(EIF_AID_6_0, aid, message) != 0) {
            TheScreen().FatalInternalError("Unable to crack-unify to the EIF_AID_6_0 fields", "");
        }
    }

    // Conditions of the unity table.
    int32_t format = static_cast<int32_t>(RawValue(EIF_FORMAT_CRACKED));
    bool f = format == EFMT_B1 || format == EFMT_B2 || format == EFMT_B4 || format == EFMT_B5;
    // The alternate bank can be chosen by a field of its own or by a T4BBS value, but the T4BBS
    // values count just in the four formats tested above.
    bool altDest =
        HasValue(EIV_ABDE_ALTERNATE) || (f && (HasValue(EIV_T4BBS_ABDE) || HasValue(EIV_T4BBS_ABDE_ABSE)));
    bool altSrc =
        HasValue(EIV_ABSE_ALTERNATE) || (f && (HasValue(EIV_T4BBS_ABSE) || HasValue(EIV_T4BBS_ABDE_ABSE)));
    int32_t t4bbs = FieldValueOrZero(EIF_T4BBS);
    bool registerB = t4bbs >= EIV_T4BBS_P_P && t4bbs <= EIV_T4BBS_DIOB_DIOB;
    // Carry and inversion together with an empty B source stand for the constant 0x800000. Both
    // fields are cleared at once because the constant now carries their meaning; left in place,
    // they would alter it a second time.
    bool maxCarry = HasValue(EIV_CIN_1) && HasValue(EIV_BINV_INVERTED) && HasValue(EIV_T4BBS_NIL_NIL);
    if (maxCarry) {
        ClearField(EIF_CIN);
        ClearField(EIF_BINV);
    }

    // The unity rows of the present encodings, in table order. The rows never make a source present, so
    // visiting only these is the same as walking the whole table.
    int16_t rows[32];
    // Seven encoding fields with at most four rows each give at most 28 entries, which fits the 32
    // places of the array.
    int32_t rowCount = 0;
    for (int32_t field : kEncodingFields) {
        if (!HasField(field)) {
            continue;
        }
        int32_t source = Slot(field).value;
        for (int32_t k = 0; k < kUnityIndex.count[source]; ++k) {
            int16_t r = kUnityIndex.rows[source][k];
            int32_t at = rowCount++;
            // Insertion sort restores table order across the fields. Order matters: a setter
            // refuses a field that an earlier row has set, and the scaling conditions act on the
            // immediate that is there at that moment.
            while (at > 0 && rows[at - 1] > r) {
                rows[at] = rows[at - 1];
                --at;
            }
            rows[at] = r;
        }
    }
    for (int32_t i = 0; i < rowCount; ++i) {
        const ETpuUnityRow& row = g_eTpuUnityTable[rows[i]];
        bool holds = true;
        // Conditions 1 to 6 and 15 decide whether the row applies at all; 15 switches it off. The
        // other numbers let the row through, and 7 to 13 may then adjust the B source in the
        // second switch.
        switch (row.condition) {
        case 1:
            holds = !altDest;
            break;
        case 2:
            holds = altDest;
            break;
        case 3:
            holds = !altSrc;
            break;
        case 4:
            holds = altSrc;
            break;
        case 5:
            holds = !f;
            break;
        case 6:
            holds = f;
            break;
        case 15:
            holds = false;
            break;
        default:
            break;
        }
        if (!holds) {
            continue;
        }
        // An immediate assembled from the word has priority, so the row supplies a constant just
        // when there is no B source yet.
        if (row.target == EIV_BBS_IMM) {
            if (!HasField(EIF_BBS) &&
                SetFieldValueAndConst(EIV_BBS_IMM, maxCarry ? 0x800000u : 0u, message) != 0) {
                TheScreen().Error("Unable to UNIFY EIV_BBS_IMM from unity table\n", message);
            }
        } else if (SetFieldValue(row.target, message) != 0) {
            TheScreen().Error("Unable to UNIFY from unity table\n", message);
        }
        uint32_t& imm = Touch(EIF_BBS).raw;
        bool immediate = HasValue(EIV_BBS_IMM);
        switch (row.condition) {
        // With no register as B source, inversion and carry are worked into a constant and then
        // removed. Inverted zero without carry is 0xFFFFFF; inverted zero plus carry wraps around
        // to 0 in 24 bits. The 0x800000 case was settled before the loop.
        case 7:
            if (!registerB) {
                uint32_t value = maxCarry                                                ? 0x800000u
                                 : (HasValue(EIV_BINV_INVERTED) && !HasValue(EIV_CIN_1)) ? 0xFFFFFFu
                                                                                         : 0u;
                ClearField(EIF_BBS);
                ClearField(EIF_CIN);
                ClearField(EIF_BINV);
                if (SetFieldValueAndConst(EIV_BBS_IMM, value, message) != 0) {
                    TheScreen().Error("Unable to UNIFY EIV_BBS_IMM from unity table\n", message);
                }
            }
            break;
        // Conditions 8 and 9 move the encoded byte into a higher lane: 0x12 becomes 0x120000 or
        // 0x1200.
        case 8:
            if (immediate) {
                imm <<= 16;
            }
            break;
        case 9:
            if (immediate) {
                imm <<= 8;
            }
            break;
        // Conditions 11 to 13 place the byte in one lane and fill the other two with ones: 0x12
        // becomes 0x12FFFF, 0xFF12FF or 0xFFFF12.
        case 11:
            if (immediate) {
                imm = imm * 0x10000u + 0xFFFFu;
            }
            break;
        case 12:
            if (immediate) {
                imm = (imm << 8) | 0xFF00FFu;
            }
            break;
        case 13:
            if (immediate) {
                imm |= 0xFFFF00u;
            }
            break;
        default:
            break;
        }
    }

    // The encodings are gone now.
    for (int32_t field :
         {EIF_T2D, EIF_T2ABD, EIF_T4ABS, EIF_T4BBS, EIF_ABSE, EIF_ABDE, EIF_ALUOPI, EIF_ALUOP, EIF_SHF}) {
        ClearField(field);
    }

    // Special constants. The conditions are all taken before any of them changes the opcode, so that the
    // carry that "+,<<1" folds into its constant is dropped by the carry rule as well.
    int32_t alu = FieldValueOrZero(EIF_ALU);
    bool imm0 = HasValue(EIV_BBS_IMM) && Slot(EIF_BBS).raw == 0;
    // A flag field set to discard counts as no sampling. Most constant folds below are left out
    // when flags are sampled.
    bool flagsSampled = (HasField(EIF_CCS) && !HasValue(EIV_CCS_DISCARD)) ||
                        (HasField(EIF_CCSV) && !HasValue(EIV_CCSV_DISCARD));
    bool cin1 = HasValue(EIV_CIN_1);
    bool cin0 = HasValue(EIV_CIN_0);
    bool binvInverted = HasValue(EIV_BINV_INVERTED);
    // True as well after the 0x800000 case above, because that case cleared EIF_BINV. The halving
    // rule depends on this: it needs both maxCarry and a plain B source.
    bool binvPlain = !HasField(EIF_BINV) || HasValue(EIV_BINV_NOT_INVERTED);
    bool abs0 = HasValue(EIV_ABS_U24_0);
    bool plain = (!HasField(EIF_ASCE) || HasValue(EIV_ASCE_NIL)) &&
                 (!HasField(EIF_SEXT) || HasValue(EIV_SEXT_UNSIGNED)) &&
                 (!HasField(EIF_SRC) || HasValue(EIV_SRC_NIL));
    int32_t destWidth = HasField(EIF_ABD) ? m_tables->ValueWidth(Slot(EIF_ABD).value) : 24;
    bool carryFolds = false;
    switch (alu) {
    case 43:
    case 45:
    case 46:
    case 47:
    case 48:
    case 49:
    case 50:
    case 52:
    case 56:
    case 57:
    case 58:
    case 59:
    case 60:
    case 61:
    case 62:
        // Zero plus a carry of 1 is the same as adding 1, so the carry moves into the immediate.
        // An encoded 1 ends up in the same form.
        carryFolds = assembled == 1 || (cin1 && !binvInverted && imm0);
        break;
    default:
        break;
    }
    // The ranges 37 to 39 and 33 to 35 are the ones of IsShiftOp and IsLogicalOp. For them an
    // immediate that the unity rows built from an encoded zero, such as 0x00FFFF, is kept and not
    // reset to 0.
    bool zeroImmediate = assembled == 0 && alu != 0 && !(alu >= 37 && alu <= 39) && !(alu >= 33 && alu <= 35);
    // 0 + ~0 + 0 has every bit set, cut to the destination width: 0xFF for 8 bits, 0xFFFF for 16.
    // Inversion is cleared along with the carry, as it would turn the constant back into 0.
    bool allOnes = alu == EIV_ALU_ADD && cin0 && binvInverted && abs0 && imm0 && !flagsSampled;
    // (0 + 0 + 1) << 1 is 2, so the shifted add becomes a plain add of 2.
    bool two = alu == EIV_ALU_ADD_SHL1 && cin1 && binvPlain && abs0 && imm0 && plain && !flagsSampled;
    // ~0 << 1 is all ones but the lowest bit: 0xFFFE for a 16-bit destination, 0xFFFFFE for a
    // 24-bit one.
    bool minusTwo = alu == EIV_ALU_ADD_SHL1 && binvInverted && abs0 && (!HasField(EIF_CIN) || cin0) &&
                    plain && imm0 && !flagsSampled;
    // 0x800000 >> 1 is 0x400000, so the right-shifting add becomes a plain add of that constant.
    bool half = alu == EIV_ALU_ADD_SHR1 && maxCarry && abs0 && binvPlain && plain && !flagsSampled;
    if (zeroImmediate) {
        ClearField(EIF_BBS);
        if (SetFieldValueAndConst(EIV_BBS_IMM, 0, message) != 0) {
            TheScreen().Error("Unable to convert an IMM==0 to EIV_BBS_U8_0\n", message);
        }
    }
    if (carryFolds) {
        ClearField(EIF_CIN);
        SetImmediate(1);
    }
    if (allOnes) {
        ClearField(EIF_CIN);
        ClearField(EIF_BINV);
        SetImmediate(AllOnesOfWidth(destWidth));
    }
    // Has to follow the carry rule, which leaves an immediate of 1 for the same opcode; run the
    // other way round, that 1 would replace the 2. EIF_ALU is cleared first, since the setter
    // refuses to overwrite an explicit value.
    if (two) {
        SetImmediate(2);
        ClearField(EIF_ALU);
        SetFieldValue(EIV_ALU_ADD, message);
    }
    if (minusTwo) {
        // The inversion is folded into the constant; kept, it would invert the constant again.
        ClearField(EIF_CIN);
        ClearField(EIF_BINV);
        SetImmediate(AllOnesOfWidth(destWidth) - 1);
        ClearField(EIF_ALU);
        SetFieldValue(EIV_ALU_ADD, message);
    }
    if (half) {
        SetImmediate(0x400000u);
        ClearField(EIF_ALU);
        SetFieldValue(EIV_ALU_ADD, message);
    }

    if (HasValue(EIV_CCSV_DEFAULT)) {
        ClearField(EIF_CCSV);
        if (SetFieldValue(EIV_CCS_SAVE, message) != 0) {
            TheScreen().Error("Unable to UNIFY EIV_CCSV_DEFAULT as EIV_CCS_SAVE\n", message);
        }
    }
    return 0;
}

// Clears fields that have no effect in the present combination, so that AddFunctions lists no
// operations for them. It expects unified fields.
int32_t ETpuOpcode::Quiesce() {
    // Each row names a value that makes another field meaningless. Rows take effect in table
    // order, so a field cleared by one row no longer triggers a later row through its value.
    for (const ETpuQuiesceRow& row : g_eTpuQuiesceTable) {
        if (HasValue(row.value)) {
            ClearField(row.field);
        }
    }
    int32_t alu = FieldValueOrZero(EIF_ALU);
    // An ALU operation with no destination, no flag field and no shift-register field leaves no
    // result. The exceptions are kept: MDU operations, the bit-to-C-flag operation and the two
    // reserved encodings.
    if (HasField(EIF_ALU) && !HasField(EIF_SRC) && !HasField(EIF_CCS) && !HasField(EIF_CCSV) &&
        (!HasField(EIF_ABD) || HasValue(EIV_ABD_NIL)) && alu != EIV_ALU_BIT_CFLAG && !IsMduValue(alu) &&
        alu != EIV_ALU_RESERVED_ALUOP && alu != EIV_ALU_RESERVED_ALUOPI) {
        for (int32_t f : {EIF_ABS, EIF_BBS, EIF_ALU, EIF_ABD, EIF_T4ABS, EIF_T4BBS, EIF_ABSE, EIF_ABDE,
                          EIF_CIN, EIF_BINV, EIF_SEXT, EIF_IMM_23_16, EIF_IMM_15_13, EIF_IMM_12_12,
                          EIF_IMM_11_9, EIF_IMM_8_8, EIF_IMM_7_2, EIF_IMM_1_0}) {
            ClearField(f);
        }
    }
    if (HasField(EIF_AID_6_0)) {
        ClearField(EIF_AID_2_0);
    }
    // With no RAM step selected, the access fields go as a group. A reserved size is left in place
    // because PostCrackOpcode still tests for it.
    if (HasValue(EIV_STC_NIL)) {
        if (!HasValue(EIV_RSIZ_RESERVED)) {
            ClearField(EIF_RSIZ);
        }
        for (int32_t f : {EIF_STC, EIF_PD, EIF_RW, EIF_ZRO}) {
            ClearField(f);
        }
    }
    if (HasField(EIF_FLC) && !HasValue(EIV_FLC_NIL)) {
        ClearField(EIF_FLC_FLAGS);
        ClearField(EIF_FLC_FLAGS2);
    }
    // Branching on a constant false when the condition must be true can't be taken, so the target,
    // flush and condition parts go as well.
    if (HasValue(EIV_BCC_FALSE) && HasValue(EIV_BCF_TRUE)) {
        for (int32_t f : {EIF_BCC, EIF_BCC_5_5, EIF_BCC_4_0, EIF_BCF, EIF_JC, EIF_BAF_13_0, EIF_FLS}) {
            ClearField(f);
        }
    }
    return 0;
}

// Stores the pointer, not a copy, so the text must outlive the execution record. Once the array is
// full, further messages are dropped silently.
void ETpuOpcode::AppendReservedMessage(const char* text) {
    for (int32_t i = 0; i < kETpuMaxReservedMessages; ++i) {
        if (m_exec.reservedMessages[i] == nullptr) {
            m_exec.reservedMessages[i] = text;
            return;
        }
    }
}

// Lists the sub-operations of the present fields. A field can contribute two: one tied to the
// field itself, with the field number as source, and one tied to its current value, with the value
// number as source. AddSubOp puts them in rank order, so the walk order matters just for equal
// ranks.
int32_t ETpuOpcode::AddFunctions(bool simulate) {
    if (!simulate) {
        return 0;
    }
    const ETpuTables& tables = *m_tables;
    // The written fields in field order, field 0 left out.
    for (size_t w = 0; w < std::size(m_touched); ++w) {
        for (uint64_t bits = m_touched[w] & (w == 0 ? ~uint64_t{1} : ~uint64_t{0}); bits != 0;
             bits &= bits - 1) {
            const int32_t f = static_cast<int32_t>(w * 64) + std::countr_zero(bits);
            const ETpuFieldSlot& slot = Slot(f);
            if (slot.present == 0) {
                continue;
            }
            ETpuSubOp fieldOp = tables.FieldSubOp(f);
            if (fieldOp != kETpuNoSubOp) {
                AddSubOp(fieldOp, true, static_cast<int16_t>(f));
            }
            const ETpuValueEntry* entry = tables.ValueEntry(slot.value);
            if (entry == nullptr) {
                continue;
            }
            // Trapping values also leave their description for the user; descriptions of one
            // character or none are not recorded.
            if (entry->op == EOP_TRAP && entry->description != nullptr &&
                std::strlen(entry->description) > 1) {
                AppendReservedMessage(entry->description);
            }
            if (entry->op != EOP_NONE) {
                AddSubOp(tables.ValueSubOp(slot.value), true, static_cast<int16_t>(slot.value));
            }
        }
    }
    return 0;
}

// Fills the execution record from the final fields, then corrects the sub-operation list for
// combinations that a field-by-field walk can't see. It relies on a record freshly reset by
// CrackOpcode, since several entries are written just when their field is present.
int32_t ETpuOpcode::PostCrackOpcode(bool simulate) {
    const ETpuTables& tables = *m_tables;
    ETpuExecRecord& e = m_exec;
    const char* message = nullptr;

    e.mduBusyLength = 2;
    e.absOfRegister = 0;
    e.mduResultMask = 0xFFFFFF;

    // The field counts 32-bit words and the record holds bytes, so a raw 5 becomes 20. The 8-bit
    // form addresses global RAM, the others are offsets into channel RAM, and the first one
    // present wins.
    if (HasField(EIF_AID_7_0)) {
        e.globalRamAddress = static_cast<int32_t>(RawValue(EIF_AID_7_0) * 4);
    } else if (HasField(EIF_AID_6_0)) {
        e.channelRamOffset = static_cast<int32_t>(RawValue(EIF_AID_6_0) * 4);
    } else if (HasField(EIF_AID_2_0)) {
        e.channelRamOffset = static_cast<int32_t>(RawValue(EIF_AID_2_0) * 4);
    } else if (HasField(EIF_AID_6_0_ENGINE)) {
        e.channelRamOffset = static_cast<int32_t>(RawValue(EIF_AID_6_0_ENGINE) * 4);
    }
    e.diobPreStep = HasValue(EIV_STC_PRE_DEC) ? -4 : 0;
    e.immediate = HasValue(EIV_BBS_IMM) ? Slot(EIF_BBS).raw : 0;
    e.signedExtension = HasValue(EIV_SEXT_SIGNED) ? 1 : 0;

    int32_t alu = FieldValueOrZero(EIF_ALU);
    if (alu != 0) {
        e.logicalOrShift = (alu >= 33 && alu <= 42) || (alu >= 45 && alu <= 47);
        e.mduBusyLength = MduLatencyOfAlu(alu);
        // The result is cut to 8 bits for ALU value 48 and to 16 bits for 49; the others keep 24
        // bits.
        e.mduResultMask = alu == 48 ? 0xFF : alu == 49 ? 0xFFFF : 0xFFFFFF;
        int32_t id = 0;
        const char* mduMessage = nullptr;
        if (CheckMduCarryInvert(true, id, mduMessage) != 0) {
            AddSubOp(kSubOpIllegalMduWarning, simulate);
            e.illegalMduMessage = mduMessage;
        }
        // For ALU values 33 to 42 the carry input isn't used, so setting it earns a warning in the
        // list instead of an effect.
        if (HasValue(EIV_CIN_1) && alu >= 33 && alu <= 42) {
            AddSubOp(kSubOpIgnoredCarryWarning, simulate);
        }
    }

    e.matchAWritten = 0;
    e.matchBWritten = 0;
    e.ertAByDestination = 0;
    e.ertBByDestination = 0;
    e.readsMatches = HasValue(EIV_ERTA_EQ_MATCHA) ? 1 : 0;
    // Per register, a write through the destination bus takes precedence over a write requested by
    // ERWA or ERWB, so at most one of the two marks is set for each.
    if (HasValue(EIV_ERTA_EQ_MATCHA)) {
        if (HasValue(EIV_ABD_ERTA)) {
            e.ertAByDestination = 1;
        } else if (HasValue(EIV_ERWA_WRITE)) {
            e.matchAWritten = 1;
        }
        if (HasValue(EIV_ABD_ERTB)) {
            e.ertBByDestination = 1;
        } else if (HasValue(EIV_ERWB_WRITE)) {
            e.matchBWritten = 1;
        }
    }

    int32_t bbs = FieldValueOrZero(EIF_BBS);
    e.absOfRegister = HasValue(EIV_ALU_ABS_VAL) && bbs >= 97 && bbs <= 100;
    e.shiftRightFill = HasField(EIF_SRC) && HasValue(EIV_ALU_ADD_SHR1) ? 0x800000u : 0u;
    // Written as a mask so that inversion can be a plain XOR: all ones inverts the B source, zero
    // leaves it alone.
    e.bInvertMask = HasValue(EIV_BINV_INVERTED) ? 0xFFFFFFFFu : 0u;
    e.carryIn = HasValue(EIV_CIN_1) ? 1u : 0u;

    int32_t aWidth = 0;
    // Has to run before the zero-move test and the MDU flag test below, which read flagsSampled.
    // aWidth stays 0 if there is no ALU field, and then no size operation is added.
    CalculateCrackTimeCcsShift(aWidth);

    e.branchDestination = static_cast<int32_t>(RawValue(EIF_BAF_13_0) * 4);
    if (HasField(EIF_FLS)) {
        e.flush = HasValue(EIV_FLS_FLUSH) || HasValue(EIV_RTN_RETURN);
    }
    // P is the default: without EIF_PD the access goes through P, and just a present field with
    // another value changes that.
    e.pramRegIsP = !(HasField(EIF_PD) && !HasValue(EIV_PD_P));
    e.zeroInsteadOfRam = HasValue(EIV_ZRO_ZERO) ? 1 : 0;
    switch (FieldValueOrZero(EIF_RSIZ)) {
    case EIV_RSIZ_INT32:
        e.ramWidth = 32;
        break;
    case EIV_RSIZ_INT8:
        e.ramWidth = 8;
        break;
    case EIV_RSIZ_RESERVED:
        e.ramWidth = 0;
        break;
    default:
        e.ramWidth = 24;
        break;
    }
    // Overrides the size chosen above, and must come before the address adjustment, which depends
    // on the final width. With it a word at byte 20 is addressed at 21, and a pre-step of -4
    // becomes -3.
    if (HasValue(EIV_PD_DIOB) && !HasValue(EIV_ZRO_ZERO)) {
        e.ramWidth = 24;
    }
    // The parameter RAM is big-endian: a 24-bit access moves bytes 1 to 3 of the word, an 8-bit one byte 0.
    if (e.ramWidth == 24) {
        e.globalRamAddress = (e.globalRamAddress & ~3) | 1;
        e.channelRamOffset = (e.channelRamOffset & ~3) | 1;
        e.diobPreStep = (e.diobPreStep & ~3) | 1;
    } else if (e.ramWidth == 8) {
        e.globalRamAddress &= ~3;
        e.channelRamOffset &= ~3;
        e.diobPreStep &= ~3;
    }
    e.branchOnFalse = HasValue(EIV_BCF_FALSE) ? 1 : 0;

    // A move of zero to nowhere does nothing.
    if (e.flagsSampled == 0 && (!HasField(EIF_ABD) || HasValue(EIV_ABD_NIL)) && HasValue(EIV_ABS_U24_0) &&
        alu != EIV_ALU_RESERVED_ALUOP && alu != EIV_ALU_RESERVED_ALUOPI && !IsMduValue(alu)) {
        for (int32_t f : {EIF_ABD, EIF_ALU, EIF_ABS, EIF_BBS, EIF_BINV, EIF_CIN, EIF_ALUOPI, EIF_ALUOP,
                          EIF_SHF, EIF_CCS, EIF_CCSV}) {
            ClearField(f);
        }
        // AddFunctions has already listed operations for these fields, so clearing the fields
        // alone would leave the move in the list.
        if (simulate) {
            for (int32_t f : {EIF_ABD, EIF_ALU, EIF_ABS, EIF_BBS}) {
                RemoveFieldSubOps(f);
            }
        }
    }

    // Read again from the field, because the zero-move rule may just have cleared EIF_ALU.
    bool mdu = IsMduValue(FieldValueOrZero(EIF_ALU));
    if (simulate) {
        if (HasValue(EIV_RSIZ_RESERVED)) {
            RemoveFieldSubOps(EIF_STC);
            if (HasValue(EIV_RW_WRITE)) {
                RemoveFieldSubOps(EIF_RW);
            }
        }
        // Sign extension needs a source size. If the opcode names none, the size operation follows
        // from the A source's bus width; a 24-bit source needs none.
        if (HasValue(EIV_SEXT_SIGNED) && !HasValue(EIV_ASCE_SIZE8) && !HasValue(EIV_ASCE_SIZE16)) {
            if (aWidth == 8) {
                AddSubOp(tables.ValueSubOp(EIV_ASCE_SIZE8), true, EIV_ASCE_SIZE8);
            } else if (aWidth == 16) {
                AddSubOp(tables.ValueSubOp(EIV_ASCE_SIZE16), true, EIV_ASCE_SIZE16);
            }
        }
        // An MDU result doesn't go to the destination bus field, so its write operations are taken
        // out. At the end of this method the field is set to EIV_ABD_MAC instead.
        if (mdu && HasField(EIF_ABD)) {
            RemoveFieldSubOps(EIF_ABD);
        }
        if (HasValue(EIV_RW_READ) && HasValue(EIV_PD_DIOB)) {
            RemoveSubOp(tables.ValueSubOp(EIV_STC_POST_INC));
        }
        // Flag saving by an MDU operation is replaced by a warning in the list.
        if (mdu && e.flagsSampled != 0) {
            RemoveSubOp(tables.ValueSubOp(EIV_CCS_SAVE));
            AddSubOp(kSubOpMduFlagWarning, true);
        }
        if (HasValue(EIV_ABD_CHAN)) {
            AddSubOp(kSubOpChannelCondition, true);
        }
    }

    if (HasField(EIF_PDCM)) {
        e.pdcmRaw = static_cast<int32_t>(RawValue(EIF_PDCM));
        if (HasValue(EIV_PDCM_USER_DEFINED)) {
            RemoveSubOp(tables.FieldSubOp(EIF_PDCM));
        }
    }
    if (HasField(EIF_TBSA)) {
        e.tbsARaw = static_cast<int32_t>(RawValue(EIF_TBSA));
    }
    if (HasField(EIF_TBS_B)) {
        e.tbsBRaw = static_cast<int32_t>(RawValue(EIF_TBS_B));
    }

    if (HasField(EIF_SMPR)) {
        // The four values are consecutive, so the distance from EIV_SMPR_0 is the semaphore
        // number. 255 marks an unknown value.
        int32_t smpr = Slot(EIF_SMPR).value;
        if (smpr >= EIV_SMPR_0 && smpr <= EIV_SMPR_3) {
            e.semaphore = smpr - EIV_SMPR_0;
        } else {
            e.semaphore = 255;
            TheScreen().Error("Inavlid semaphore number, PostCrackOpcode()", "");
        }
    }

    if (HasValue(EIV_STC_POST_INC) && HasValue(EIV_ABD_DIOB)) {
        RemoveSubOp(tables.ValueSubOp(EIV_STC_POST_INC));
    }

    // Left to the end because the width calculation, the operation removals and the channel test
    // above need the destination as it was encoded. No sub-operation is listed for the new value,
    // as AddFunctions has already run.
    if (mdu) {
        ClearField(EIF_ABD);
        if (SetFieldValue(EIV_ABD_MAC, message) != 0) {
            return 1;
        }
    }
    return 0;
}

// Works out at which bit sign and carry are taken and how wide the operation is, from the widths
// of the destination and both sources. aWidth returns the A source's width and is left unchanged
// when there is no ALU field.
int32_t ETpuOpcode::CalculateCrackTimeCcsShift(int32_t& aWidth) {
    ETpuExecRecord& e = m_exec;
    // The three negative numbers mark that there is no operation; they are not usable as a bit
    // number, size or mask.
    if (!HasField(EIF_ALU)) {
        e.signBit = -3;
        e.opSize = -2;
        e.opMask = -1;
        return 0;
    }
    int32_t width[3] = {0, 0, 0}; // destination, A source, B source
    const int32_t busField[3] = {EIF_ABD, EIF_ABS, EIF_BBS};
    for (int32_t bus = 0; bus < 3; ++bus) {
        if (!HasField(busField[bus])) {
            continue;
        }
        int32_t value = Slot(busField[bus]).value;
        if (kBusWidthIndex.count[value] == 0) {
            continue;
        }
        if (kBusWidthIndex.count[value] > 1) {
            TheScreen().Error("ETpuOpcode::CalculateCrackTimeCcsShift(), duplicate bus", "");
        }
        width[bus] = kBusWidthIndex.width[value];
    }
    int32_t& dst = width[0];
    int32_t& a = width[1];
    int32_t& b = width[2];
    if (dst == 0) {
        dst = 24;
    }
    int32_t format = static_cast<int32_t>(RawValue(EIF_FORMAT_CRACKED));
    // In the A formats the B operand is an immediate whose width follows from the format, whatever
    // the bus table says.
    switch (format) {
    case EFMT_A1:
        b = 24;
        break;
    case EFMT_A2:
        b = 16;
        break;
    case EFMT_A3:
    case EFMT_A4:
        b = 8;
        break;
    default:
        if (IsBFormat(format) && HasValue(EIV_BBS_IMM)) {
            // These constants are the ones Unify folds from carry and inversion. The small and
            // near-all-ones ones count as 8 bits wide, so they don't widen the operation: 0xFFFF
            // added to an 8-bit A source still gives an 8-bit operation. An immediate not in the
            // list keeps the width from the bus table.
            switch (Slot(EIF_BBS).raw) {
            case 0:
            case 1:
            case 2:
            case 0xFE:
            case 0xFF:
            case 0xFFFE:
            case 0xFFFF:
            case 0xFFFFFE:
            case 0xFFFFFF:
                b = 8;
                break;
            case 0x400000:
            case 0x800000:
                b = 24;
                break;
            default:
                break;
            }
        }
        break;
    }
    // An explicit size of the A source overrides the width of the register it comes from.
    if (HasValue(EIV_ASCE_SIZE8)) {
        a = 8;
    } else if (HasValue(EIV_ASCE_SIZE16)) {
        a = 16;
    }
    // For these operations the B operand counts as 8 bits, so the A source and destination alone
    // decide the size.
    switch (Slot(EIF_ALU).value) {
    case EIV_ALU_BITSET:
    case EIV_ALU_BITCLR:
    case EIV_ALU_BIT_CFLAG:
    case EIV_ALU_SHL:
    case EIV_ALU_SHR:
    case EIV_ALU_ROR:
    case EIV_ALU_ABS_VAL:
        b = 8;
        break;
    default:
        break;
    }
    if (a == 0 || b == 0) {
        TheScreen().FatalInternalError("ETpuOpcode::CalculateCrackTimeCcsShift(), missing bus", "");
    }
    int32_t index;
    // Widths are destination, A, B: 8, 24, 24 gives bit 7; 24, 8, 8 also gives 7; 24, 16, 8 gives
    // 15; 24, 24, 8 gives 23. An 8-bit destination decides alone, otherwise the wider source
    // counts up to the destination's width.
    if (dst == 8 || (a == 8 && b == 8)) {
        index = 7;
    } else if (dst == 16 && (a >= 16 || b >= 16)) {
        index = 15;
    } else if (dst == 24 && ((a == 16 && (b == 8 || b == 16)) || (b == 16 && (a == 8 || a == 16)))) {
        index = 15;
    } else if (dst == 24 && (a == 24 || b == 24)) {
        index = 23;
    } else {
        TheScreen().Error("ETpuOpcode::CalculateCrackTimeCcsShift(), bad table", "");
        index = 23;
    }
    e.signBit = index;
    e.opSize = index + 1;
    e.opMask = static_cast<int32_t>(MaskOfIndex(index));
    // Moves the point where flags are sampled without touching opSize or opMask: a 24-bit
    // operation with an 8-bit save has sign bit 7 and flag mask 0xFF, but still an operation mask
    // of 0xFFFFFF.
    if (HasValue(EIV_CCSV_SAVE8)) {
        e.signBit = 7;
    } else if (HasValue(EIV_CCSV_SAVE16)) {
        e.signBit = 15;
    }
    e.flagsSampled = (HasField(EIF_CCS) && !HasValue(EIV_CCS_DISCARD)) ||
                     (HasField(EIF_CCSV) && !HasValue(EIV_CCSV_DISCARD));
    e.flagMask = static_cast<int32_t>(MaskOfIndex(e.signBit));
    aWidth = a;
    return 0;
}

// Returns 1 with an identifier and text for a forbidden pair of carry and inversion, and 0 with
// both outputs unchanged otherwise, including for an ALU value without an MDU row. longTexts
// selects the longer wording.
int32_t ETpuOpcode::CheckMduCarryInvert(bool longTexts, int32_t& id, const char*& message) const {
    if (!HasField(EIF_ALU)) {
        return 0;
    }
    const ETpuMduRow* row = MduRowOf(Slot(EIF_ALU).value);
    if (row == nullptr) {
        return 0;
    }
    bool inverted = HasValue(EIV_BINV_INVERTED);
    if (row->isSigned == 0 && inverted) {
        id = 11723;
        message = !longTexts                         ? kShortUnsignedMdu
                  : row->longText == EMDU_FRACTIONAL ? kLongFractionalMdu
                                                     : kLongUnsignedMdu;
        return 1;
    }
    // Signed operations need both or neither: the B source goes in as it is or as its two's
    // complement, ~B + 1. One without the other is refused.
    if (row->isSigned != 0 && inverted != HasValue(EIV_CIN_1)) {
        id = 65213;
        message = longTexts ? kLongSignedMdu : kShortSignedMdu;
        return 1;
    }
    return 0;
}

// Packs the fields into a word for the given format and doesn't change the opcode; storing the
// result is left to SetAssembledWord. On failure word is unchanged. Fields that the format has no
// place for are ignored without an error.
int32_t ETpuOpcode::AssembleRawFields(int32_t format, uint32_t& word) const {
    if (format < 0 || format >= kETpuFormatCount) {
        return 1;
    }
    const ETpuTables& tables = *m_tables;
    const ETpuFormatRow& row = tables.FormatRow(format);
    // The format's preset bits come first and fields are ORed in, so a field absent from the
    // opcode keeps the preset bits at its place.
    uint32_t result = row.ones;
    for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
        const ETpuPlacement& p = row.placements[a];
        if (p.shift >= 32 || !HasField(p.field)) {
            continue;
        }
        uint32_t raw = Slot(p.field).raw;
        // A value too wide for its field would spill into the neighbouring bits, so the whole
        // assembly fails instead.
        if (raw > tables.FieldMask(p.field)) {
            return 1;
        }
        result |= raw << p.shift;
    }
    word = result;
    return 0;
}
