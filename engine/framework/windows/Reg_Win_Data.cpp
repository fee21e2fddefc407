/*
 * Turns a template and a list of descriptors into editable window text and feeds key commands and
 * clicks back into it. BuildFields creates and places the fields, vrwd_Render writes their texts
 * and records the columns each one occupies, and the caret and click functions work from those
 * columns. vrwd_DoCommand offers a command to the selected field, which edits the rendered text in
 * place, then moves the selection and writes a pending edit when the field is left. The rendered
 * text is therefore both the display and the edit buffer, so an edit has to be parsed before the
 * next render replaces it.
 */
#include "engine/framework/windows/Reg_Win_Data.h"

#include "common/Screen.h"
#include "engine/framework/windows/Reg_Win_Commands.h"
#include "engine/framework/windows/Top_Access_Data.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

// Before the first render the text is this one; nothing is ever written into it.
char g_sharedEmptyText[1] = {'\0'};

// The caret "on the last character" of a field that is not known yet: the final clamp puts it there.
constexpr int32_t CARET_AT_END = INT32_MAX / 2;

[[noreturn]] void TooManyPercents(const char* windowTemplate) {
    char text[200];
    // The text passes through snprintf so that the doubled percent sign comes out as a single one.
    std::snprintf(text, sizeof text,
                  "Number of %% characters exceeds number of Universal_Access_Data elements in the following "
                  "register window template\r\n");
    TheScreen().Unrecoverable(text, windowTemplate);
}

} // namespace

// Until the first render m_text points at the shared empty text, and other functions compare
// against that pointer to learn whether a render has happened.
Reg_Win_Data::Reg_Win_Data(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t cacheArgument)
    : m_manager(manager), m_targetIndex(targetIndex), m_text(g_sharedEmptyText), m_template(""),
      m_cacheArgument(cacheArgument) {}

Reg_Win_Data::Reg_Win_Data(Top_Obj_Mgr& manager, int32_t targetIndex,
                           const Universal_Access_Data* const* descriptors, int32_t count,
                           const char* windowTemplate, int32_t cacheArgument)
    : Reg_Win_Data(manager, targetIndex, cacheArgument) {
    BuildFields(descriptors, count, windowTemplate);
}

// Defined here because the header only forward-declares Top_Access_Data, and destroying the
// unique_ptr array needs the complete type.
Reg_Win_Data::~Reg_Win_Data() = default;

// Creates the fields first, then walks the template once to give each its row and its ordinal
// within that row. Columns are not known yet; they come from vrwd_Render.
void Reg_Win_Data::BuildFields(const Universal_Access_Data* const* descriptors, int32_t count,
                               const char* windowTemplate) {
    DestroyFields();
    m_template = windowTemplate ? windowTemplate : "";
    const int32_t n = std::max(count, 0);
    m_fields = std::make_unique<std::unique_ptr<Top_Access_Data>[]>(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const Universal_Access_Data& descriptor = *descriptors[i];
        // Type 26 is below COUNT but has no valid row in the type table, so it is refused by
        // number.
        if (descriptor.type >= uad_type::COUNT || descriptor.type == 26) {
            TheScreen().Unrecoverable("Bad Universal Data Type passed to Reg_Win_Data::Reg_Win_Data()", "");
        }
        m_fields[static_cast<size_t>(i)] = Top_Access_Data::CreateBound(descriptor, m_manager, m_targetIndex);
    }
    m_count = n;

    int32_t percents = 0;
    int32_t row = 0;
    int32_t percentsOnLine = 0;
    for (const char* p = m_template; *p; ++p) {
        if (*p == '\n') {
            ++row;
            percentsOnLine = 0;
            continue;
        }
        if (*p != '%') {
            continue;
        }
        // Percent signs 0 and 1 enclose field 0, signs 2 and 3 field 1, and so on; the third sign,
        // with percents at 2, gives 2 / 2 = 1. The bound check must come before the array is
        // indexed.
        const int32_t field = percents / 2;
        if (field >= n) {
            TooManyPercents(m_template);
        }
        if (percents % 2 == 0) {
            // The opening sign places the field. FieldAbove and FieldBelow later use this row and
            // ordinal to keep to the same position in the neighbouring row.
            m_fields[static_cast<size_t>(field)]->SetRowPlace(row, percentsOnLine / 2);
        }
        ++percents;
        ++percentsOnLine;
    }
    // Catches a template with too few pairs and one with an unclosed sign: two descriptors need
    // exactly four signs, and three would leave the last field half open.
    if (percents != 2 * n) {
        TheScreen().Unrecoverable(
            "the number of fields in bufTemplate is not equal to The number of fields in the "
            "Universal_Access_Data initialization data",
            m_template);
    }
    m_selected = 0;
    m_caret = 0;
}

void Reg_Win_Data::DestroyFields() {
    m_fields.reset();
    m_count = 0;
}

char* Reg_Win_Data::RenderBuffer() {
    if (!m_buffer) {
        m_buffer = std::make_unique<char[]>(RENDER_BUFFER_SIZE);
    }
    return m_buffer.get();
}

// Needs a buffer from an earlier RenderBuffer call and a length that passed CheckRenderRoom, which
// leaves room for the terminator.
void Reg_Win_Data::SetRendered(size_t length) {
    m_buffer[length] = '\0';
    m_text = m_buffer.get();
    m_textLength = length;
}

void Reg_Win_Data::CheckRenderRoom(size_t length) {
    if (length >= RENDER_LIMIT) {
        TheScreen().Unrecoverable("Buffer overrun, Reg_Win_Data::vrwd_Render()", "");
    }
}

int32_t Reg_Win_Data::FieldWidth(int32_t index) const {
    return GetField(index).GetWidth();
}

// Copies template characters as they are and replaces each pair with its field's text. Fields are
// consumed in order, so the n-th pair takes the n-th field whatever its placeholder looks like.
const char* Reg_Win_Data::vrwd_Render() {
    char* buffer = RenderBuffer();
    size_t out = 0;
    int32_t field = 0;
    const char* p = m_template;
    while (*p) {
        // Every write is checked first, so a text too long for the buffer stops before it overruns.
        CheckRenderRoom(out);
        if (*p != '%' || field >= m_count) {
            buffer[out++] = *p++;
            continue;
        }
        Top_Access_Data& f = GetField(field++);
        char* start = buffer + out;
        // The preceding check guarantees at least one character of room. A text cut to exactly
        // fill the room brings out up to RENDER_LIMIT, so the check after the field turns the cut
        // into an error instead of showing a partial value.
        char* end = f.vuad_Format(start, RENDER_LIMIT - out);
        const size_t written = static_cast<size_t>(end - start);
        // The last column is inclusive: a text of 4 characters at offset 10 covers 10 to 13. The
        // columns are set before vuad_FormatBlank, which fills the field's width with the mark for
        // an unavailable value.
        f.SetColumns(static_cast<int32_t>(out), static_cast<int32_t>(out + written) - 1);
        f.vuad_FormatBlank(start);
        out += written;
        CheckRenderRoom(out);
        // Past the placeholder and its closing '%'.
        ++p;
        while (*p && *p != '%') {
            ++p;
        }
        if (*p) {
            ++p;
        }
    }
    CheckRenderRoom(out);
    SetRendered(out);
    return m_text;
}

void Reg_Win_Data::vrwd_ClampSelection() {
    m_selected = std::clamp(m_selected, 0, std::max(m_count - 1, 0));
}

void Reg_Win_Data::StepForward() {
    // The result may lie past the last field. It is left that way so that vrwd_ClampSelection,
    // which the memory lines override, can see that the caret ran off the end.
    m_selected += GetField(m_selected).forwardStep;
    m_caret = 0;
}

void Reg_Win_Data::StepBack() {
    m_selected -= GetField(m_selected).backStep;
    m_caret = CARET_AT_END;
}

// The first loop backs up to the last field of the nearest earlier row, the second to the same
// ordinal or the closest lower one. From ordinal 1 below a row of four fields, it reaches ordinal
// 3 and then goes back to 1. From the top row it ends on field 0.
void Reg_Win_Data::FieldAbove() {
    const Top_Access_Data& start = GetField(m_selected);
    const int32_t row = start.GetRow();
    const int32_t ordinal = start.GetOrdinal();
    while (m_selected > 0 && GetField(m_selected).GetRow() >= row) {
        --m_selected;
    }
    while (m_selected > 0 && GetField(m_selected).GetOrdinal() > ordinal) {
        --m_selected;
    }
}

// The first loop stops on the first field of a later row; the second advances towards the starting
// ordinal but not beyond the row directly below. A shorter row thus gives its last field, and the
// bottom row leads to the last field of all.
void Reg_Win_Data::FieldBelow() {
    const Top_Access_Data& start = GetField(m_selected);
    const int32_t row = start.GetRow();
    const int32_t ordinal = start.GetOrdinal();
    const int32_t last = m_count - 1;
    while (m_selected < last && GetField(m_selected).GetRow() <= row) {
        ++m_selected;
    }
    while (m_selected < last && GetField(m_selected).GetOrdinal() < ordinal &&
           GetField(m_selected + 1).GetRow() == row + 1) {
        ++m_selected;
    }
}

void Reg_Win_Data::WriteEditedField(int32_t index) {
    m_edited = 0;
    m_valueWritten = 1;
    // The typed characters exist only in m_text, so they are parsed before vrwd_Render overwrites
    // them with the target's current values.
    GetField(index).vuad_ParseText(m_text);
    Top_Target* target = m_manager.GetTarget(m_targetIndex);
    // The +1 and -1 calls bracket the render with the same argument and must stay paired.
    target->vtt_CacheScope(m_cacheArgument, 1);
    vrwd_Render();
    target->vtt_CacheScope(m_cacheArgument, -1);
}

// Works in three stages: the selected field may take the command as input, the command then moves
// the caret or selection, and finally a pending edit is written and both positions are clamped.
// The starting field is remembered because the edit belongs to it, not to the field that ends up
// selected.
int32_t Reg_Win_Data::vrwd_DoCommand(int32_t command) {
    namespace cmd = reg_win_command;
    if (m_count == 0) {
        return command == cmd::NONE ? 0 : 1;
    }
    // The fields edit the rendered text in place: there must be one.
    if (m_text == g_sharedEmptyText) {
        vrwd_Render();
    }
    // Not the line wrap: a selection set from outside asks for no other line.
    m_selected = std::clamp(m_selected, 0, m_count - 1);
    const int32_t start = m_selected;
    Top_Access_Data& field = GetField(start);
    bool commit = false;
    bool taken = false;
    if (field.IsAvailable() && field.IsEditable()) {
        bool fieldCommits = false;
        taken = field.vuad_IsValidChar(command, m_text, GetCaretColumn(), fieldCommits);
        if (taken) {
            if (command != cmd::TOGGLE) {
                // An accepted character becomes a movement. A hexadecimal digit acts as
                // CARET_RIGHT and leaves the edit pending, while a '1' in a one-bit field is
                // complete and acts as STEP_FORWARD. TOGGLE is kept as it is, so the selection
                // stays on the field.
                command = fieldCommits ? cmd::STEP_FORWARD : cmd::CARET_RIGHT;
            }
            commit = fieldCommits;
            m_edited = 1;
        }
    } else {
        // A field that cannot be edited has no use for a caret inside it; setting commit makes the
        // left and right keys leave it at once.
        commit = true;
    }

    int32_t result = 0;
    bool steppedBack = false;
    switch (command) {
    case cmd::NONE:
        break;
    case cmd::BACKSPACE:
    case cmd::CARET_LEFT:
        if (--m_caret < 0 || commit) {
            StepBack();
            steppedBack = true;
        }
        break;
    case cmd::TAB:
    case cmd::NEXT_FIELD:
    case cmd::SELECT_ELSEWHERE:
        ++m_selected;
        m_caret = 0;
        break;
    case cmd::ENTER:
    case cmd::COMMIT:
        commit = true;
        break;
    case cmd::ESCAPE:
    case cmd::REDRAW:
        // The typed text is dropped with the old rendering, so nothing is left to write.
        m_edited = 0;
        vrwd_Render();
        break;
    case cmd::FIELD_ABOVE:
        FieldAbove();
        break;
    case cmd::FIELD_BELOW:
        FieldBelow();
        break;
    case cmd::CARET_RIGHT:
        // With a width of 4, moving right from offset 3 gives 4 and leaves the field.
        if (++m_caret >= field.GetWidth() || commit) {
            StepForward();
        }
        break;
    case cmd::PREVIOUS_FIELD:
        --m_selected;
        m_caret = 0;
        break;
    case cmd::STEP_FORWARD:
        StepForward();
        // Clamped here, before vrwd_ClampSelection, so that completing the last field by typing
        // does not look like a move past the end.
        if (m_selected >= m_count) {
            m_selected = m_count - 1;
            m_caret = CARET_AT_END;
        }
        break;
    case cmd::TOGGLE:
        // Only a field that toggles or cycles makes it a command.
        result = taken ? 0 : 1;
        break;
    default:
        // Characters the field accepted were turned into movements above, so a character that
        // arrives here was refused.
        result = 1;
        break;
    }

    vrwd_ClampSelection();
    // Stepping back onto the same field (at the first field, say) leaves the caret at its start.
    if (steppedBack && m_selected == start) {
        m_caret = 0;
    }
    // An edit is written when the field is left or when the command or field demands it. Moving
    // within the field keeps it pending.
    if ((m_selected != start || commit) && m_edited) {
        WriteEditedField(start);
    }
    m_selected = std::clamp(m_selected, 0, m_count - 1);
    // Resolves CARET_AT_END to a real offset, 7 for a field of width 8, and gives 0 for an empty
    // field.
    m_caret = std::clamp(m_caret, 0, std::max(FieldWidth(m_selected) - 1, 0));
    return result;
}

// This is an offset into the whole text, newlines included; GetCaretPos converts it to a screen
// position.
int32_t Reg_Win_Data::GetCaretColumn() const {
    if (m_count == 0) {
        return 0;
    }
    return GetField(m_selected).GetFirstColumn() + m_caret;
}

// Counts the newlines before the caret. In a text of two lines "AB" and "CD", offset 4 gives row 1
// with the line starting at 3, hence column 1.
void Reg_Win_Data::GetCaretPos(int32_t& column, int32_t& row, bool& editable) const {
    const int32_t caret = std::min<int32_t>(GetCaretColumn(), static_cast<int32_t>(m_textLength));
    row = 0;
    int32_t lineStart = 0;
    for (int32_t i = 0; i < caret; ++i) {
        if (m_text[i] == '\n') {
            ++row;
            lineStart = i + 1;
        }
    }
    column = caret - lineStart;
    editable = m_count > 0 && GetField(m_selected).IsEditable();
}

const char* Reg_Win_Data::GetFieldPos(int32_t& column, int32_t& row, int32_t& width) const {
    if (m_count == 0) {
        column = row = width = 0;
        return m_text;
    }
    const Top_Access_Data& field = GetField(m_selected);
    const int32_t first = std::min<int32_t>(field.GetFirstColumn(), static_cast<int32_t>(m_textLength));
    row = 0;
    int32_t lineStart = 0;
    for (int32_t i = 0; i < first; ++i) {
        if (m_text[i] == '\n') {
            ++row;
            lineStart = i + 1;
        }
    }
    column = first - lineStart;
    width = field.GetWidth();
    return m_text + first;
}

// Relies on the columns rising with the field index. With fields at 0-3 and 6-9, offset 5 selects
// the second field at caret 0 when snap is set, and otherwise the first field at caret 3.
bool Reg_Win_Data::FindAtOffset(int32_t offset, bool snap) {
    for (int32_t i = 0; i < m_count; ++i) {
        const Top_Access_Data& field = GetField(i);
        if (field.GetLastColumn() < offset) {
            continue;
        }
        if (offset >= field.GetFirstColumn() || snap) {
            m_selected = i;
            m_caret = std::clamp(offset - field.GetFirstColumn(), 0, field.GetWidth());
        } else if (i > 0) {
            m_selected = i - 1;
            m_caret = std::max(FieldWidth(i - 1) - 1, 0);
        } else {
            return false;
        }
        return true;
    }
    return false;
}

// Leaves the selection unchanged when nothing is found and, unlike SelectAtPos, does not write a
// pending edit.
void Reg_Win_Data::SelectAtOffset(int32_t offset, bool snap) {
    FindAtOffset(offset, snap);
}

bool Reg_Win_Data::SelectAtPos(int32_t column, int32_t row, bool snap) {
    if (m_text == g_sharedEmptyText) {
        vrwd_Render();
    }
    const int32_t beforeIndex = m_selected;
    const int32_t beforeCaret = m_caret;
    int32_t offset = 0;
    // Stops at the terminator as well, so a row below the text ends at the text's end.
    for (int32_t r = 0; r < row && m_text[offset];) {
        if (m_text[offset++] == '\n') {
            ++r;
        }
    }
    for (int32_t c = 0; c < column; ++c) {
        if (!m_text[offset]) {
            break;
        }
        if (m_text[offset] == '\n') {
            ++offset;
            // The click was to the right of the line's text. Without snap, a gap before the next
            // line's first field selects the field that precedes it.
            snap = false;
            break;
        }
        ++offset;
    }
    vrwd_DoCommand(reg_win_command::SELECT_ELSEWHERE);
    // The click chooses the place itself: leaving the field must not ask for another line, and a click
    // where no field is leaves the selection where it was (after the pending edit is written).
    m_lineUpRequest = 0;
    m_lineDownRequest = 0;
    if (!FindAtOffset(offset, snap)) {
        m_selected = beforeIndex;
        m_caret = beforeCaret;
    }
    vrwd_ClampSelection();
    if (m_count > 0) {
        m_caret = std::clamp(m_caret, 0, std::max(FieldWidth(m_selected) - 1, 0));
    }
    return m_selected != beforeIndex || m_caret != beforeCaret;
}

// Takes effect at the next access, since each field sends its argument as the address of its
// request.
void Reg_Win_Data::SetChannel(uint32_t channel) {
    for (int32_t i = 0; i < m_count; ++i) {
        GetField(i).argument = channel;
    }
}

bool Reg_Win_Data::TakeValueWritten() {
    const bool written = m_valueWritten != 0;
    m_valueWritten = 0;
    return written;
}

// A file field clears its change mark when asked, so a second call reports no change.
bool Reg_Win_Data::GetSelectedFile(int32_t& targetIndex, int32_t& settingId) {
    if (m_count == 0) {
        return false;
    }
    return GetField(m_selected).vuad_GetFileRef(targetIndex, settingId);
}

int32_t Reg_Win_Data::GetSelectedLocation(uint32_t selection, uint32_t& address, Time96& time,
                                          uint8_t& found) {
    if (m_count == 0) {
        return 1;
    }
    return GetField(m_selected).vuad_GetLocation(selection, address, time, found);
}
