#pragma once
// The descriptor of one editable field of a register, configuration or memory window: which setting of
// the target holds the value, how the value travels in the setting request and how it is shown.
// Partners keep their descriptors in constant tables; a live field (Top_Access_Data) copies one when
// it is bound, so a table is never written.

#include <array>
#include <cstddef>
#include <cstdint>

// Field types; each names the class that shows it and the bits it takes of the value.
namespace uad_type {
constexpr uint32_t U128 = 0;
constexpr uint32_t U64 = 1;
constexpr uint32_t U32 = 2;
constexpr uint32_t U24 = 3;
constexpr uint32_t U20 = 4;
constexpr uint32_t U16 = 5;
constexpr uint32_t U15 = 6;
constexpr uint32_t U16_ALIGNED8 = 7; // 0xFFF8
constexpr uint32_t U12 = 8;
constexpr uint32_t U10 = 9;
constexpr uint32_t U8 = 10;
constexpr uint32_t U9 = 11;
constexpr uint32_t U7 = 12;
constexpr uint32_t U6 = 13;
constexpr uint32_t U5 = 14;
constexpr uint32_t U4 = 15;
constexpr uint32_t U1 = 16;
constexpr uint32_t BITS2 = 17;
constexpr uint32_t CONTEXT_ADDRESS = 18;
constexpr uint32_t ADDRESS = 19;
constexpr uint32_t CHARACTER = 20;
constexpr uint32_t STRING32 = 21;
constexpr uint32_t STRING1 = 22;
constexpr uint32_t STRING2 = 23;
constexpr uint32_t STRING3 = 24;
constexpr uint32_t STRING4 = 25;
// 26 is not a type.
constexpr uint32_t INT = 27;
constexpr uint32_t F64 = 28;
constexpr uint32_t FILE_NAME = 29;
constexpr uint32_t TARGET_TEXT = 30;
constexpr uint32_t TIME_TEXT = 31;
constexpr uint32_t COUNT = 32;
} // namespace uad_type

// How the value travels in the setting request (Setting_Access_Data).
namespace uad_kind {
constexpr uint32_t NONE = 0;
constexpr uint32_t V128 = 4;
constexpr uint32_t V64 = 5;
constexpr uint32_t V32 = 6;
constexpr uint32_t V24 = 7;
constexpr uint32_t V32_B = 8;
constexpr uint32_t V16 = 9;
constexpr uint32_t V8 = 10;
constexpr uint32_t BITS5 = 11;
constexpr uint32_t BITS4 = 12;
constexpr uint32_t BITS3 = 13;
constexpr uint32_t BITS2 = 14;
constexpr uint32_t BIT1 = 15;
constexpr uint32_t TIME_DISPLAY = 16; // the time, shown in the manager's time display
constexpr uint32_t TIME_NS = 17;      // the time, shown in nanoseconds
} // namespace uad_kind

class Universal_Access_Data {
public:
    static constexpr int32_t MAX_TEXTS = 16;

    uint32_t type = 0;
    // Passed to the target as the request's index; memory windows put the address space here.
    uint32_t index = 0;
    // Fields the selection moves when the caret leaves the field to the left / to the right.
    int32_t backStep = 1;
    int32_t forwardStep = 1;
    // Texts of an enumeration field, all of one length; the one after the last keyed text only sets the
    // width while the value is not available.
    const char* texts[MAX_TEXTS + 1] = {};
    // The key of each text; the leading nonzero keys count the texts.
    char keys[MAX_TEXTS] = {};
    uint8_t unused = 0;
    int32_t settingId = 0;
    uint32_t valueKind = 0;
    uint32_t bitShift = 0;
    // The channel (0-31, 32 the active one) of a channel register; the byte address in memory windows.
    uint32_t argument = 0;
    uint8_t readOnly = 0;
};

// The window interface passes a field table as an array of pointers; the table itself stays constant.
template <size_t N>
constexpr std::array<Universal_Access_Data*, N>
MakeFieldPointers(const std::array<Universal_Access_Data, N>& table) {
    std::array<Universal_Access_Data*, N> pointers{};
    for (size_t i = 0; i < N; ++i) {
        pointers[i] = const_cast<Universal_Access_Data*>(&table[i]);
    }
    return pointers;
}

// The choice texts of an enumeration field in value order, then the width-only text; one key a text.
template <size_t N>
constexpr void SetChoiceTexts(Universal_Access_Data& field, const char* keys, const char* const (&texts)[N]) {
    static_assert(N <= Universal_Access_Data::MAX_TEXTS + 1);
    for (size_t i = 0; i < N; ++i) {
        field.texts[i] = texts[i];
    }
    for (size_t i = 0; keys[i] != '\0' && i < Universal_Access_Data::MAX_TEXTS; ++i) {
        field.keys[i] = keys[i];
    }
}
