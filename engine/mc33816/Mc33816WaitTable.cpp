/*
 * Keeps the five wait rows and turns each one into a line of text for the window. CreateWaitEntry
 * fills a row and marks it created; until then RowDestination answers -1 and GetRowText gives a
 * placeholder line. The `enabled` flag is changed through At, which does no range check of its
 * own.
 */
#include "engine/mc33816/Mc33816WaitTable.h"

#include "common/Screen.h"
#include "engine/framework/windows/Universal_Access_Data.h"
#include "engine/mc33816/isa/Spd816Tables.h"

#include <cstdio>

namespace {

constexpr Universal_Access_Data RowField(int32_t settingId) {
    Universal_Access_Data field;
    field.type = uad_type::TARGET_TEXT;
    field.settingId = settingId;
    field.valueKind = uad_kind::NONE;
    field.readOnly = 1;
    return field;
}

constexpr std::array<Universal_Access_Data, Mc33816WaitTable::ROWS> kRowFields = {
    RowField(160), RowField(161), RowField(162), RowField(163), RowField(164)};
constexpr std::array<Universal_Access_Data*, Mc33816WaitTable::ROWS> kRowPointers =
    MakeFieldPointers(kRowFields);

// One %0% slot per row, in row order, so this text, kRowFields and ROWS have to change together.
constexpr const char* kTemplate =
    "       STATE  DESTINATION     EVENT\nRow 1:  %0%\nRow 2:  %0%\nRow 3:  %0%\nRow "
    "4:  %0%\nRow 5:  %0%\n";

} // namespace

Mc33816WaitTable::Mc33816WaitTable(Top_Obj_Mgr& manager, int32_t slot) : Top_Partner(manager, slot, KIND, 0) {
    Reset();
}

// Clearing `created` is enough to hide the destinations left behind, as both readers test it
// first.
void Mc33816WaitTable::Reset() {
    for (Row& row : m_rows) {
        row.created = 0;
        row.enabled = 0;
        row.condition = 0;
        row.evaluator = -1;
        row.parameter = -1;
        row.text[0] = '\0';
    }
}

int32_t Mc33816WaitTable::CreateWaitEntry(int32_t destination, int32_t row, int32_t condition,
                                          int32_t evaluator, int32_t parameter) {
    if (row < 0 || row >= ROWS) {
        TheScreen().InternalError("Bad index, Mc33816WaitTable::CreateWaitEntry()", "");
        return 1;
    }
    // `enabled` is left as it was, so rewriting an enabled row keeps it enabled.
    Row& r = At(row);
    r.destination = destination;
    r.condition = condition;
    r.evaluator = evaluator;
    r.parameter = parameter;
    r.created = 1;
    return 0;
}

int32_t Mc33816WaitTable::RowDestination(int32_t row) const {
    if (row < 0 || row >= ROWS) {
        return -1;
    }
    const Row& r = m_rows[static_cast<size_t>(row)];
    return r.created ? r.destination : -1;
}

// The text lives in the row's own buffer, so the pointer stays good until the next call for the
// same row overwrites it.
const char* Mc33816WaitTable::GetRowText(int32_t row, const char* label, bool waiting) {
    if (row < 0 || row >= ROWS) {
        TheScreen().FatalInternalError("Bad index, Mc33816WaitTable::GetRowText()", "");
    }
    Row& r = At(row);
    if (!r.created) {
        std::snprintf(r.text, sizeof r.text, " *       *            (not initialized)");
        return r.text;
    }
    // Declared outside the `if` because `label` may point at it until the final snprintf.
    char address[16];
    if (!label || !*label) {
        std::snprintf(address, sizeof address, "0x%03X", static_cast<uint32_t>(r.destination));
        label = address;
    }
    const char* state = !waiting ? " - " : r.enabled ? "ON " : "off";
    // The range test comes first because FindWaitRow treats a bad index as fatal.
    const char* name = r.condition >= 0 && r.condition < kSpd816ConditionRows
                           ? TheSpd816Tables().FindWaitRow(r.condition).name
                           : "???";
    std::snprintf(r.text, sizeof r.text, "%s   %-15s %s", state, label, name);
    return r.text;
}

int32_t Mc33816WaitTable::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                              const char*& text, int32_t& option, uint32_t) {
    fields = kRowPointers.data();
    count = ROWS;
    text = kTemplate;
    option = 0;
    return 0;
}
