/*
 * Implements the window fields that show one value of a target as text and turn typed text back
 * into a write. Binding copies a descriptor into the field; formatting then reads the setting
 * through a request, shifts and masks it, and prints it in the form of the concrete class. Typing
 * goes through vuad_IsValidChar, which in most classes changes the rendered text in place, and
 * vuad_ParseText later reads the field's columns and calls vuad_WriteValue. A field must be bound
 * before it reaches its target, and its columns must be set by a render before its text can be
 * parsed.
 */
#include "engine/framework/windows/Top_Access_Data.h"

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/time/TimeText.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// How much of the value a type shows.
enum Mask_Width : uint8_t { MASK_NONE, MASK_32, MASK_64, MASK_128 };

// The mask and the digit count are independent: a mask of 0x7FFF covers 15 bits yet prints as four
// digits. A digit count of 0 marks a type whose text has no fixed hexadecimal length.
struct Type_Row {
    uint32_t type;
    uint8_t valid;
    Mask_Width width;
    uint32_t mask32; // for MASK_32
    int32_t digits;  // hexadecimal digits of the text form
};

constexpr Type_Row kTypes[] = {
    {0, 1, MASK_128, 0, 32},         {1, 1, MASK_64, 0, 16},          {2, 1, MASK_32, 0xFFFFFFFF, 8},
    {3, 1, MASK_32, 0xFFFFFF, 6},    {4, 1, MASK_32, 0xFFFFF, 5},     {5, 1, MASK_32, 0xFFFF, 4},
    {6, 1, MASK_32, 0x7FFF, 4},      {7, 1, MASK_32, 0xFFF8, 4},      {8, 1, MASK_32, 0xFFF, 3},
    {9, 1, MASK_32, 0x3FF, 3},       {10, 1, MASK_32, 0xFF, 2},       {11, 1, MASK_32, 0x1FF, 3},
    {12, 1, MASK_32, 0x7F, 2},       {13, 1, MASK_32, 0x3F, 2},       {14, 1, MASK_32, 0x1F, 2},
    {15, 1, MASK_32, 0xF, 1},        {16, 1, MASK_32, 1, 1},          {17, 1, MASK_32, 3, 2},
    {18, 1, MASK_128, 0, 4},         {19, 1, MASK_32, 0xFFFFFFFF, 4}, {20, 1, MASK_32, 0xFF, 0},
    {21, 1, MASK_32, 0xFFFFFFFF, 0}, {22, 1, MASK_32, 1, 0},          {23, 1, MASK_32, 3, 0},
    {24, 1, MASK_32, 7, 0},          {25, 1, MASK_32, 0xF, 0},        {26, 0, MASK_NONE, 0, 0},
    {27, 1, MASK_32, 0xFFFFFFFF, 0}, {28, 1, MASK_64, 0, 0},          {29, 1, MASK_32, 0xFFFFFFFF, 0},
    {30, 1, MASK_NONE, 0, 0},        {31, 1, MASK_NONE, 0, 0},
};
static_assert(std::size(kTypes) == uad_type::COUNT);
// Evaluated at compile time: a row inserted or moved out of place stops the build, because RowOf
// indexes the table directly by type.
constexpr bool RowsInOrder() {
    for (size_t i = 0; i < std::size(kTypes); ++i) {
        if (kTypes[i].type != i) {
            return false;
        }
    }
    return true;
}
static_assert(RowsInOrder(), "the type table is indexed by type");

[[noreturn]] void UnknownType() {
    TheScreen().Unrecoverable("Unknown UAD Data Type", "");
}

// The range is tested first so that an unknown type cannot index past the table.
const Type_Row& RowOf(uint32_t type) {
    if (type >= uad_type::COUNT || !kTypes[type].valid) {
        UnknownType();
    }
    return kTypes[type];
}

UInt128 And(const UInt128& a, const UInt128& b) {
    UInt128 r;
    for (int i = 0; i < 4; ++i) {
        r.word[i] = a.word[i] & b.word[i];
    }
    return r;
}

UInt128 Or(const UInt128& a, const UInt128& b) {
    UInt128 r;
    for (int i = 0; i < 4; ++i) {
        r.word[i] = a.word[i] | b.word[i];
    }
    return r;
}

UInt128 Not(const UInt128& a) {
    UInt128 r;
    for (int i = 0; i < 4; ++i) {
        r.word[i] = ~a.word[i];
    }
    return r;
}

// Limits the count before the cast, so a huge unsigned shift cannot become a negative one.
int32_t ShiftCount(uint32_t bitShift) {
    return static_cast<int32_t>(std::min<uint32_t>(bitShift, 128));
}

// word[3] is the least significant word, and the 32-bit values of this code live there.
UInt128 Low(uint32_t word) {
    UInt128 v;
    v.word[3] = word;
    return v;
}

// The value as the request carries it for the kind.
UInt128 ValueOf(const Setting_Access_Data& r, uint32_t kind) {
    UInt128 v;
    switch (kind) {
    case uad_kind::V128:
        std::copy(std::begin(r.value128), std::end(r.value128), v.word);
        break;
    case uad_kind::V64:
        // The first element is the upper half, so the pair fills the two low words in the same
        // most-significant-first order as the 128-bit form.
        v.word[2] = r.value64[0];
        v.word[3] = r.value64[1];
        break;
    case uad_kind::V32:
    case uad_kind::V32_B:
        v.word[3] = r.value32;
        break;
    case uad_kind::V24:
        v.word[3] = r.value24 & 0xFFFFFFu;
        break;
    case uad_kind::V16:
        v.word[3] = r.value16;
        break;
    case uad_kind::V8:
        v.word[3] = r.value8;
        break;
    case uad_kind::BITS5:
        v.word[3] = r.Bits5();
        break;
    case uad_kind::BITS4:
        v.word[3] = r.Bits4();
        break;
    case uad_kind::BITS3:
        v.word[3] = r.Bits3();
        break;
    case uad_kind::BITS2:
        v.word[3] = r.Bits2();
        break;
    case uad_kind::BIT1:
        v.word[3] = r.Bit1();
        break;
    case uad_kind::TIME_DISPLAY:
    case uad_kind::TIME_NS:
        // A time is 96 bits and occupies the three lower words, with its high part in word[1].
        v.word[1] = r.time.high;
        v.word[2] = r.time.middle;
        v.word[3] = r.time.low;
        break;
    default:
        break;
    }
    return v;
}

// Every width view from one raw value, so the target finds it whichever view it reads.
void FillViews(Setting_Access_Data& r, const UInt128& v) {
    // The narrower views keep just the low bits: from 0x12345678, value8 becomes 0x78, value16
    // 0x5678 and value24 0x345678.
    const uint32_t low = v.word[3];
    r.SetBit1(low);
    r.SetBits2(low);
    r.SetBits3(low);
    r.SetBits4(low);
    r.SetBits5(low);
    r.value8 = static_cast<uint8_t>(low);
    r.value16 = static_cast<uint16_t>(low);
    r.value24 = low & 0xFFFFFFu;
    r.value32 = low;
    r.value64[0] = v.word[2];
    r.value64[1] = v.word[3];
    std::copy(std::begin(v.word), std::end(v.word), r.value128);
}

int32_t HexValue(char c) {
    // The cast matters because isxdigit is undefined for negative values other than EOF, which a
    // signed char could produce. The table is consulted just for real hexadecimal digits.
    return std::isxdigit(static_cast<unsigned char>(c)) ? Text::Tables().at(TEXT_HEX_VALUE, c) : -1;
}

// Up to n characters as one hexadecimal number (leading blanks skipped, stopping at the first other
// character); false when there is no digit.
bool ParseHexGroup(const char* s, size_t n, uint32_t& out) {
    size_t i = 0;
    while (i < n && s[i] == ' ') {
        ++i;
    }
    uint32_t value = 0;
    size_t digits = 0;
    for (; i < n; ++i, ++digits) {
        int32_t d = HexValue(s[i]);
        if (d < 0) {
            break;
        }
        // Each digit shifts the earlier ones up by four bits, so "1F" gives 1 and then 0x1F. Eight
        // digits fill the word; further ones would push the first out at the top.
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    out = value;
    return digits > 0;
}

const char* OrEmpty(const char* text) {
    return text ? text : "";
}

constexpr const char* kUnequalTexts =
    "All strings in each Universal Access Data element must have the exact same number of "
    "characters.\r\nThe following string was not the same size as it's element partners:\r\n\r\n       ";

} // namespace

// ---- Top_Access_Data ----

std::unique_ptr<Top_Access_Data> Top_Access_Data::Create(uint32_t type) {
    // Types that share a class differ in their table row alone: the two 16-bit types print alike,
    // but the aligned one masks with 0xFFF8. The object does not know its type until vuad_Bind
    // copies the descriptor.
    switch (type) {
    case uad_type::U128:
        return std::make_unique<U128_Data>();
    case uad_type::U64:
        return std::make_unique<U64_Data>();
    case uad_type::U32:
        return std::make_unique<U32_Data>();
    case uad_type::U24:
        return std::make_unique<U24_Data>();
    case uad_type::U20:
        return std::make_unique<U20_Data>();
    case uad_type::U16:
    case uad_type::U16_ALIGNED8:
        return std::make_unique<U16_Data>();
    case uad_type::U15:
        return std::make_unique<U15_Data>();
    case uad_type::U12:
        return std::make_unique<U12_Data>();
    case uad_type::U10:
        return std::make_unique<U10_Data>();
    case uad_type::U8:
    case uad_type::U7:
    case uad_type::U6:
        return std::make_unique<U8_Data>();
    case uad_type::U9:
        return std::make_unique<U9_Data>();
    case uad_type::U5:
        return std::make_unique<U5_Data>();
    case uad_type::U4:
        return std::make_unique<U4_Data>();
    case uad_type::U1:
        return std::make_unique<U1_Data>();
    case uad_type::BITS2:
        return std::make_unique<_2Bit_Data>();
    case uad_type::CONTEXT_ADDRESS:
        return std::make_unique<ContextAddrData>();
    case uad_type::ADDRESS:
        return std::make_unique<Address_Data>();
    case uad_type::CHARACTER:
        return std::make_unique<Char_Data>();
    case uad_type::STRING32:
    case uad_type::STRING1:
    case uad_type::STRING2:
    case uad_type::STRING3:
    case uad_type::STRING4:
        return std::make_unique<String_Data>();
    case uad_type::INT:
        return std::make_unique<Int_Data>();
    case uad_type::F64:
        return std::make_unique<F64_Data>();
    case uad_type::FILE_NAME:
        return std::make_unique<File_Name_Data>();
    case uad_type::TARGET_TEXT:
    case uad_type::TIME_TEXT:
        return std::make_unique<Random_Data>();
    default:
        UnknownType();
    }
}

// Gives a field that is ready for use; one from Create alone has no manager, and Target refuses
// it.
std::unique_ptr<Top_Access_Data> Top_Access_Data::CreateBound(const Universal_Access_Data& descriptor,
                                                              Top_Obj_Mgr& manager, int32_t targetIndex) {
    std::unique_ptr<Top_Access_Data> field = Create(descriptor.type);
    field->vuad_Bind(descriptor, manager, targetIndex);
    return field;
}

// The 128-bit case sets the two upper words and falls through to set the lower two. Types without
// a numeric value get an empty mask, so vuad_ReadValue returns 0 for them.
UInt128 Top_Access_Data::TypeMask(uint32_t type) {
    const Type_Row& row = RowOf(type);
    UInt128 mask;
    switch (row.width) {
    case MASK_128:
        mask.word[0] = mask.word[1] = 0xFFFFFFFFu;
        [[fallthrough]];
    case MASK_64:
        mask.word[2] = mask.word[3] = 0xFFFFFFFFu;
        break;
    case MASK_32:
        mask.word[3] = row.mask32;
        break;
    case MASK_NONE:
        break;
    }
    return mask;
}

Top_Access_Data::Top_Access_Data() = default;
Top_Access_Data::~Top_Access_Data() = default;

bool Top_Access_Data::vuad_GetFileRef(int32_t&, int32_t&) {
    return false;
}

// The default adds no characters, so the returned end equals the start and the field is empty.
char* Top_Access_Data::vuad_Format(char* output, size_t) {
    return output;
}

// Replaces the text of an unavailable value with blanks and one dash near the middle: for width 4
// the dash lands at (4 - 1) / 2 = 1. It must run after vuad_Format, whose read decides whether the
// value is available.
void Top_Access_Data::vuad_FormatBlank(char* output) {
    const int32_t width = GetWidth();
    if (m_available || width <= 0 || !output) {
        return;
    }
    std::memset(output, ' ', static_cast<size_t>(width));
    output[(width - 1) / 2] = '-';
}

bool Top_Access_Data::vuad_IsValidChar(int32_t, char*, int32_t, bool&) {
    return false;
}

uint32_t Top_Access_Data::vuad_ParseText(const char*) {
    return 0;
}

// Copies the descriptor into the field's own base part, so later changes such as a new channel
// affect this field and not the shared descriptor.
void Top_Access_Data::vuad_Bind(const Universal_Access_Data& descriptor, Top_Obj_Mgr& manager,
                                int32_t targetIndex) {
    static_cast<Universal_Access_Data&>(*this) = descriptor;
    m_manager = &manager;
    m_targetIndex = targetIndex;
    m_editable = readOnly ? 0 : 1;
    m_available = 1;
    int32_t count = 0;
    // The list of keys ends at the first zero, and its length is the number of selectable texts.
    while (count < MAX_TEXTS && keys[count] != 0) {
        ++count;
    }
    m_textCountMinusOne = count - 1;
    // texts[count] is kept on purpose, since TextFor shows it when the value is unavailable.
    // Entries after it are cleared.
    for (int32_t i = count + 1; i <= MAX_TEXTS; ++i) {
        texts[i] = nullptr;
    }
    for (int32_t i = 1; i < count; ++i) {
        // Choices are redrawn over one another within the field's columns, so their lengths have
        // to agree. A missing text counts as empty.
        if (std::strlen(OrEmpty(texts[i])) != std::strlen(OrEmpty(texts[0]))) {
            std::string message = kUnequalTexts;
            message.append(OrEmpty(texts[i]), std::min<size_t>(std::strlen(OrEmpty(texts[i])), 200));
            TheScreen().Unrecoverable(message.c_str(), "");
        }
    }
}

Top_Target& Top_Access_Data::Target() const {
    if (!m_manager) {
        TheScreen().FatalInternalError("A window field was used before it was bound", "");
    }
    return *m_manager->GetTarget(m_targetIndex);
}

// Some descriptor members travel under other names: argument becomes the request's address and
// bitShift its size. The valid flag starts at 1, so the field counts as available unless the
// access clears it.
void Top_Access_Data::FillRequest(Setting_Access_Data& request, int32_t direction) const {
    request.id = settingId;
    request.direction = direction;
    request.valueKind = valueKind;
    request.index = static_cast<int32_t>(index);
    request.address = argument;
    request.size = bitShift;
    request.ready = 1;
    request.valid = 1;
}

// One read refreshes three things: the availability flag, the text that m_lastText points to, and
// the masked value. It returns the low word for callers that need no more than 32 bits.
uint32_t Top_Access_Data::vuad_ReadValue(UInt128& value, File_Name* path) {
    Setting_Access_Data request;
    FillRequest(request, 0);
    Target().vtt_SettingxAccess(request);
    m_available = request.valid ? 1 : 0;
    const UInt128 raw = ValueOf(request, valueKind);
    if (type == uad_type::TIME_TEXT) {
        TimeText timeText;
        const char* text;
        if (valueKind == uad_kind::TIME_DISPLAY) {
            text = m_manager->GetTime().FormatWithDisplay(request.time, timeText);
        } else if (valueKind == uad_kind::TIME_NS) {
            text = FormatTime(timeText, request.time, TIME_UNIT_NS, 3, 2, false, false, nullptr);
        } else {
            text = FormatTime(timeText, request.time, TIME_UNIT_US, 1, 3, true, false, nullptr);
        }
        // The formatted time may live in the local timeText, so it is copied into the field before
        // m_lastText refers to it.
        std::snprintf(m_text, sizeof m_text, "%s", OrEmpty(text));
        m_lastText = m_text;
    } else if (request.text) {
        std::snprintf(m_text, sizeof m_text, "%s", request.text);
        m_lastText = m_text;
    } else {
        m_lastText = "";
    }
    if (path) {
        path->copy(request.path);
    }
    // Shifts first and masks second. With a raw value of 0xABCD, a shift of 4 and a mask of 0xFF,
    // the field's value is 0xABC and then 0xBC.
    value = And(UInt128::ShiftedRight(raw, ShiftCount(bitShift)), TypeMask(type));
    return value.word[3];
}

// Reads the setting first so that bits outside the field survive the write. With an old value of
// 0xABCD, a shift of 4 and a mask of 0xFF, writing 0x12 keeps 0xA00D, adds 0x120 and sends 0xA12D.
void Top_Access_Data::vuad_WriteValue(const UInt128& value) {
    Setting_Access_Data request;
    FillRequest(request, 0);
    Top_Target& target = Target();
    target.vtt_SettingxAccess(request);
    const UInt128 old = ValueOf(request, valueKind);
    const int32_t shift = ShiftCount(bitShift);
    const UInt128 mask = UInt128::ShiftedLeft(TypeMask(type), shift);
    const UInt128 raw = Or(And(UInt128::ShiftedLeft(value, shift), mask), And(old, Not(mask)));
    FillViews(request, raw);
    // Sets the request up again after the read, this time with direction 1 for the write; the
    // value views filled just before are not touched by it.
    FillRequest(request, 1);
    target.vtt_SettingxAccess(request);
}

int32_t Top_Access_Data::vuad_GetLocation(uint32_t, uint32_t&, Time96&, uint8_t&) {
    return 1;
}

// Writes no terminator, because the characters land in the middle of a larger text. The returned
// end tells the caller how many were written, fewer than the text has when room is short.
char* Top_Access_Data::Put(char* output, size_t room, const char* text) {
    const size_t length = std::min(std::strlen(OrEmpty(text)), room);
    std::memcpy(output, OrEmpty(text), length);
    return output + length;
}

// Copies the field's columns out of the whole window text, at most size - 1 characters, and
// terminates the copy. It gives an empty string when there is no text or the field has no column
// yet.
size_t Top_Access_Data::FieldText(const char* text, char* buffer, size_t size) const {
    size_t length = 0;
    if (text && m_firstColumn >= 0 && size > 0) {
        const char* start = text + m_firstColumn;
        const size_t width = static_cast<size_t>(std::max(GetWidth(), 0));
        while (length < width && length + 1 < size && start[length] != 0) {
            buffer[length] = start[length];
            ++length;
        }
    }
    if (size > 0) {
        buffer[length] = 0;
    }
    return length;
}

// Redraws the field within the width it already has, so that the neighbouring fields and the
// recorded columns stay as they are.
void Top_Access_Data::RenderInPlace(char* text) {
    if (text && m_firstColumn >= 0 && GetWidth() > 0) {
        char* at = text + m_firstColumn;
        vuad_Format(at, static_cast<size_t>(GetWidth()));
        vuad_FormatBlank(at);
    }
}

// ---- Top_Hex_Data ----

char* Top_Hex_Data::vuad_Format(char* output, size_t room) {
    UInt128 v;
    vuad_ReadValue(v, nullptr);
    const Type_Row& row = RowOf(type);
    char text[40];
    if (row.digits == 32) {
        std::snprintf(text, sizeof text, "%08X%08X%08X%08X", v.word[0], v.word[1], v.word[2], v.word[3]);
    } else if (row.digits == 16) {
        std::snprintf(text, sizeof text, "%08X%08X", v.word[2], v.word[3]);
    } else {
        // The digit count is a minimum, not a limit; it is the type's mask that keeps larger
        // values from printing wider. At least one digit is requested for types whose row says 0.
        std::snprintf(text, sizeof text, "%0*X", std::max(row.digits, 1), v.word[3]);
    }
    return Put(output, room, text);
}

// Puts the digit into the rendered text in upper case and leaves commit false, so several digits
// can be typed before the value is written. The range test comes first because isxdigit accepts no
// arbitrary integers.
bool Top_Hex_Data::vuad_IsValidChar(int32_t command, char* text, int32_t column, bool& commit) {
    if (command <= 0 || command > 255 || !std::isxdigit(command) || !text || column < 0) {
        return false;
    }
    text[column] = static_cast<char>(std::toupper(command));
    commit = false;
    return true;
}

// The length of the field on screen decides how the digits are grouped: 32 and 16 characters are
// read as words of eight digits, any other length as a single number for the low word.
uint32_t Top_Hex_Data::vuad_ParseText(const char* text) {
    char field[TEXT_SIZE];
    const size_t length = FieldText(text, field, sizeof field);
    UInt128 value;
    bool parsed;
    if (length == 32) {
        parsed = true;
        for (size_t i = 0; i < 4; ++i) {
            // ParseHexGroup stands before the && so that it runs for each group even after an
            // earlier one failed.
            parsed = ParseHexGroup(field + 8 * i, 8, value.word[i]) && parsed;
        }
    } else if (length == 16) {
        parsed = ParseHexGroup(field, 8, value.word[2]);
        parsed = ParseHexGroup(field + 8, 8, value.word[3]) && parsed;
    } else {
        parsed = ParseHexGroup(field, length, value.word[3]);
    }
    // A field without digits, such as one showing just the dash of an unavailable value, writes
    // nothing to the target.
    if (!parsed) {
        return 0;
    }
    vuad_WriteValue(value);
    return value.word[3];
}

// ---- U1_Data and _2Bit_Data ----

char* U1_Data::vuad_Format(char* output, size_t room) {
    UInt128 v;
    const uint32_t bit = vuad_ReadValue(v, nullptr) & 1u;
    return Put(output, room, bit ? "1" : "0");
}

bool U1_Data::vuad_IsValidChar(int32_t command, char* text, int32_t column, bool& commit) {
    if (!text || column < 0) {
        return false;
    }
    if (command == '0' || command == '1') {
        text[column] = static_cast<char>(command);
    } else if (command == TOGGLE_COMMAND) {
        // Anything other than '1' counts as 0 and toggles to '1'.
        text[column] = text[column] == '1' ? '0' : '1';
    } else {
        return false;
    }
    // One character is the whole value, so it is written without waiting for the caret to leave.
    commit = true;
    return true;
}

char* _2Bit_Data::vuad_Format(char* output, size_t room) {
    UInt128 v;
    const uint32_t bits = vuad_ReadValue(v, nullptr);
    // The higher bit comes first, so the value 2 prints as "10".
    const char text[3] = {(bits & 2u) ? '1' : '0', (bits & 1u) ? '1' : '0', 0};
    return Put(output, room, text);
}

bool _2Bit_Data::vuad_IsValidChar(int32_t command, char* text, int32_t column, bool& commit) {
    if (!U1_Data::vuad_IsValidChar(command, text, column, commit)) {
        return false;
    }
    // The first of the two digits leaves the edit open so that the second can follow; typing the
    // second, or toggling either, commits.
    if (command != TOGGLE_COMMAND && column == GetFirstColumn()) {
        commit = false;
    }
    return true;
}

uint32_t _2Bit_Data::vuad_ParseText(const char* text) {
    char field[4];
    if (FieldText(text, field, sizeof field) < 2) {
        return 0;
    }
    // Reads the digits back in printed order: "10" gives 2 * 1 + 0 = 2.
    const uint32_t value = 2u * (field[0] == '1' ? 1u : 0u) + (field[1] == '1' ? 1u : 0u);
    vuad_WriteValue(Low(value));
    return value;
}

// ---- Address_Data ----

char* Address_Data::vuad_Format(char* output, size_t room) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", m_address);
    m_available = 1;
    return Put(output, room, text);
}

// Changes just the field's own address; no request is sent.
void Address_Data::vuad_WriteValue(const UInt128& value) {
    m_address = value.word[3];
}

uint32_t Address_Data::vuad_ReadValue(UInt128& value, File_Name*) {
    value = Low(m_address);
    m_available = 1;
    return m_address;
}

// ---- Char_Data ----

char* Char_Data::vuad_Format(char* output, size_t room) {
    UInt128 v;
    const char code = static_cast<char>(vuad_ReadValue(v, nullptr) & 0xFFu);
    // The byte goes through the printable table, so what appears is the table's character for that
    // code.
    const char text[2] = {static_cast<char>(Text::Tables().at(TEXT_PRINTABLE, code)), 0};
    return Put(output, room, text);
}

bool Char_Data::vuad_IsValidChar(int32_t command, char* text, int32_t column, bool& commit) {
    if (command < 0 || command > 255 || !text || column < 0) {
        return false;
    }
    // Letters, digits, punctuation and the space are typed into the field; control codes are
    // refused and stay commands of the window.
    if (!std::isalnum(command) && !std::ispunct(command) && command != ' ') {
        return false;
    }
    text[column] = static_cast<char>(command);
    commit = false;
    return true;
}

uint32_t Char_Data::vuad_ParseText(const char* text) {
    char field[4];
    if (FieldText(text, field, sizeof field) < 1) {
        return 0;
    }
    // The cast to an unsigned byte keeps codes above 127 from being sign-extended into the upper
    // bits.
    const uint32_t code = static_cast<uint8_t>(field[0]);
    vuad_WriteValue(Low(code));
    return code;
}

// ---- String_Data ----

const char* String_Data::TextFor(uint32_t value, bool available) const {
    const int32_t count = GetTextCount();
    if (!available || count == 0) {
        return OrEmpty(texts[count]);
    }
    const uint32_t last = static_cast<uint32_t>(count - 1);
    return OrEmpty(texts[std::min(value, last)]);
}

char* String_Data::vuad_Format(char* output, size_t room) {
    UInt128 v;
    const uint32_t value = vuad_ReadValue(v, nullptr);
    return Put(output, room, TextFor(value, m_available != 0));
}

// Writes the new value to the target directly instead of leaving typed text to be parsed.
// Characters select by key, and the toggle command moves to the following text.
bool String_Data::vuad_IsValidChar(int32_t command, char* text, int32_t, bool& commit) {
    const bool character = command > 0 && command <= 255;
    if ((!character && command != TOGGLE_COMMAND) || !m_editable || !m_available || GetTextCount() == 0) {
        return false;
    }
    UInt128 v;
    const uint32_t value = vuad_ReadValue(v, nullptr);
    bool written = false;
    if (command == TOGGLE_COMMAND) {
        // Wraps after the last text: with three texts, 2 is followed by 0, and so is a value
        // already beyond the range.
        const uint32_t next = value + 1 >= static_cast<uint32_t>(GetTextCount()) ? 0 : value + 1;
        vuad_WriteValue(Low(next));
        written = true;
    } else {
        for (int32_t i = 0; i < GetTextCount(); ++i) {
            // The position of the matching key is itself the value written, so the order of keys
            // and texts in the descriptor has meaning.
            if (keys[i] == static_cast<char>(command)) {
                vuad_WriteValue(Low(static_cast<uint32_t>(i)));
                written = true;
                break;
            }
        }
    }
    // The field is redrawn from the target, so the text shows the value that a new read returns,
    // not the character typed.
    RenderInPlace(text);
    if (written) {
        commit = true;
    }
    return written;
}

// vuad_IsValidChar has already written the choice, so nothing is left to do when the window
// commits.
uint32_t String_Data::vuad_ParseText(const char*) {
    return 0;
}

// ---- ContextAddrData ----

char* ContextAddrData::vuad_Format(char* output, size_t room) {
    UInt128 v;
    vuad_ReadValue(v, nullptr);
    char text[16];
    if (m_available) {
        std::snprintf(text, sizeof text, "%04X", v.word[3]);
    } else {
        std::snprintf(text, sizeof text, "XXXX");
    }
    // Availability is set back to 1 after choosing the text; otherwise vuad_FormatBlank would
    // replace the XXXX with blanks and a dash.
    m_available = 1;
    return Put(output, room, text);
}

int32_t ContextAddrData::vuad_GetLocation(uint32_t selection, uint32_t& address, Time96& time,
                                          uint8_t& found) {
    return Target().vtt_GetContextAddress(settingId, selection, address, time, found);
}

// ---- File_Name_Data ----

bool File_Name_Data::vuad_GetFileRef(int32_t& targetIndex, int32_t& setting) {
    const bool changed = m_changed != 0;
    m_changed = 0;
    targetIndex = GetTargetIndex();
    setting = settingId;
    return changed;
}

char* File_Name_Data::vuad_Format(char* output, size_t room) {
    UInt128 v;
    // The read also copies the request's path into m_file, and that path is what the field shows.
    vuad_ReadValue(v, &m_file);
    return Put(output, room, m_file.is_set() ? m_file.path() : "-No File Open-");
}

// No name is typed here. A character or the toggle command just marks the field as wanting another
// file, which vuad_GetFileRef then hands to the caller.
bool File_Name_Data::vuad_IsValidChar(int32_t command, char* text, int32_t, bool& commit) {
    if ((command < 1 || command > 255) && command != TOGGLE_COMMAND) {
        return false;
    }
    m_changed = 1;
    RenderInPlace(text);
    commit = true;
    return true;
}

// ---- Random_Data ----

char* Random_Data::vuad_Format(char* output, size_t room) {
    UInt128 v;
    vuad_ReadValue(v, nullptr);
    // The text is the one vuad_ReadValue has just stored; the numeric value is ignored.
    return Put(output, room, m_lastText);
}

// Redraws the field but refuses the command, so the window goes on to handle it as its own.
bool Random_Data::vuad_IsValidChar(int32_t, char* text, int32_t, bool& commit) {
    RenderInPlace(text);
    commit = true;
    return false;
}

// ---- Int_Data ----

char* Int_Data::vuad_Format(char* output, size_t room) {
    UInt128 v;
    const uint32_t value = vuad_ReadValue(v, nullptr);
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(value));
    return Put(output, room, text);
}

// Window commands (control keys, caret moves) stay with the window.
bool Int_Data::vuad_IsValidChar(int32_t command, char* text, int32_t column, bool& commit) {
    if (command < ' ' || command > 255 || !text || column < 0) {
        return false;
    }
    text[column] = static_cast<char>(command);
    // Each accepted character commits at once, so the number is parsed again after every
    // keystroke. Non-digits are accepted here and left to vuad_ParseText.
    commit = true;
    return true;
}

uint32_t Int_Data::vuad_ParseText(const char* text) {
    char field[TEXT_SIZE];
    FieldText(text, field, sizeof field);
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an old ERANGE would otherwise
    // reject a good number.
    errno = 0;
    const long long parsed = std::strtoll(field, &end, 10);
    // Rejects text without a number and values outside 32 bits, leaving the target unchanged. A
    // number followed by other characters passes with its leading part: "12x" gives 12.
    if (end == field || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) {
        return 0;
    }
    const uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(parsed));
    vuad_WriteValue(Low(value));
    return value;
}

// ---- F64_Data ----

char* F64_Data::vuad_Format(char* output, size_t room) {
    UInt128 v;
    vuad_ReadValue(v, nullptr);
    // word[3] supplies the upper 32 bits of the double and word[2] the lower. The bits are then
    // copied with memcpy, which reinterprets them without converting the number.
    const uint64_t bits = (static_cast<uint64_t>(v.word[3]) << 32) | v.word[2];
    double number;
    std::memcpy(&number, &bits, sizeof number);
    char text[48];
    std::snprintf(text, sizeof text, "%1.8e", number);
    return Put(output, room, text);
}

bool F64_Data::vuad_IsValidChar(int32_t command, char*, int32_t, bool& commit) {
    if (command < ' ' || command > 255) {
        return false;
    }
    commit = true;
    return true;
}
