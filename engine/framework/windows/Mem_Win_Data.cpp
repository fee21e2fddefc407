/*
 * Keeps one line of a memory window as a row of fields: the address, then the items, then
 * optionally one character per byte. A table of layouts fixes item size, bytes per line and
 * template, and MakeFields turns the chosen row into descriptors and fields. Field 0 holds the
 * line address and rendering derives the other fields' addresses from it; the address space is
 * stored in the fields' index, so it has to be set again after a rebuild. Selection steps that run
 * off the line become line up or down requests, which the owner collects with the Take methods.
 * FastPrintLine prints a line at a given address without moving the fields.
 */
#include "engine/framework/windows/Mem_Win_Data.h"

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/framework/windows/Reg_Win_Commands.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/windows/Top_Access_Data.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"

#include <cstdio>
#include <cstring>

namespace {

// The columns are row number, item size, bytes per line, character flag, field count, width and
// template. Rows of the same item size and character flag must stand from narrow to wide, because
// ChooseRow keeps the last one that fits.
constexpr Mem_Line_Layout kLayouts[Mem_Win_Data::LAYOUT_COUNT] = {
    {0, 1, 4, 0, 5, 21, "%000000%: %% %% %% %%"},
    {1, 1, 8, 0, 9, 34, "%000000%: %% %% %% %%  %% %% %% %%"},
    {2, 1, 16, 0, 17, 61, "%000000%: %% %% %% %%  %% %% %% %%   %% %% %% %%  %% %% %% %%"},
    {3, 1, 32, 0, 33, 114,
     "%000000%: %% %% %% %%  %% %% %% %%   %% %% %% %%  %% %% %% %%  %% %% %% %%  %% %% %% %%   %% %% %% %%  "
     "%% %% %% %%"},
    {4, 1, 4, 1, 9, 30, "%000000%: %% %% %% %%  |  %%%%%%%%"},
    {5, 1, 8, 1, 17, 47, "%000000%: %% %% %% %%  %% %% %% %%  |  %%%%%%%%%%%%%%%%"},
    {6, 1, 16, 1, 33, 82,
     "%000000%: %% %% %% %%  %% %% %% %%   %% %% %% %%  %% %% %% %%  |  %%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%"},
    {7, 1, 32, 1, 65, 151,
     "%000000%: %% %% %% %%  %% %% %% %%   %% %% %% %%  %% %% %% %%  %% %% %% %%  %% %% %% %%   %% %% %% %%  "
     "%% %% %% %%  |  %%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%"},
    {8, 2, 8, 0, 5, 29, "%000000%: %00% %00% %00% %00%"},
    {9, 2, 16, 0, 9, 50, "%000000%: %00% %00% %00% %00%  %00% %00% %00% %00%"},
    {10, 2, 32, 0, 17, 93,
     "%000000%: %00% %00% %00% %00%  %00% %00% %00% %00%   %00% %00% %00% %00%  %00% %00% %00% %00%"},
    {11, 2, 8, 1, 13, 42, "%000000%: %00% %00% %00% %00%  |  %%%%%%%%%%%%%%%%"},
    {12, 2, 16, 1, 25, 71,
     "%000000%: %00% %00% %00% %00%  %00% %00% %00% %00%  |  %%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%"},
    {13, 2, 32, 1, 49, 129,
     "%000000%: %00% %00% %00% %00%  %00% %00% %00% %00%  %00% %00% %00% %00%  %00% %00% %00% %00%  |  "
     "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%"},
    {14, 4, 16, 0, 5, 45, "%000000%: %000000% %000000% %000000% %000000%"},
    {15, 4, 32, 0, 9, 82,
     "%000000%: %000000% %000000% %000000% %000000%  %000000% %000000% %000000% %000000%"},
    {16, 4, 64, 0, 17, 157,
     "%000000%: %000000% %000000% %000000% %000000%  %000000% %000000% %000000% %000000%   %000000% %000000% "
     "%000000% %000000%  %000000% %000000% %000000% %000000%"},
    {17, 4, 16, 1, 21, 66,
     "%000000%: %000000% %000000% %000000% %000000%  |  %%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%"},
    {18, 4, 32, 1, 41, 119,
     "%000000%: %000000% %000000% %000000% %000000%  %000000% %000000% %000000% %000000%  |  "
     "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%"},
    {19, 4, 64, 1, 81, 225,
     "%000000%: %000000% %000000% %000000% %000000%  %000000% %000000% %000000% %000000%  %000000% %000000% "
     "%000000% %000000%  %000000% %000000% %000000% %000000%  |  "
     "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%"
     "%%%%%%%%%"
     "%%%%%%%%%%%%%%%%"},
};

// Sizes the stack buffers of FastPrintLine; LayoutsAgree rejects a layout with longer lines.
constexpr size_t MAX_LINE_BYTES = 64;

constexpr int32_t TemplateLength(const char* text) {
    int32_t n = 0;
    while (text[n]) {
        ++n;
    }
    return n;
}

constexpr int32_t CountPercents(const char* text) {
    int32_t n = 0;
    for (; *text; ++text) {
        n += *text == '%' ? 1 : 0;
    }
    return n;
}

// A character field takes two places in the template, "%%", but prints one, so one place per byte
// is taken off. Row 4 has a template of 34 characters and 4 character fields, which gives 30.
constexpr int32_t WidthOf(const Mem_Line_Layout& layout) {
    return TemplateLength(layout.text) - (layout.hasChars ? static_cast<int32_t>(layout.bytesPerLine) : 0);
}

// Each row carries its number, one '%' pair per field, the fields its bytes need and the width it states.
constexpr bool LayoutsAgree() {
    // Row 4 as an example: 1 address, 4 items and 4 characters make 9 fields, so its template must
    // hold 18 percent signs. A mismatch stops the build instead of shifting fields at run time.
    for (uint32_t r = 0; r < Mem_Win_Data::LAYOUT_COUNT; ++r) {
        const Mem_Line_Layout& l = kLayouts[r];
        const uint32_t items = l.bytesPerLine / l.itemSize;
        const uint32_t chars = l.hasChars ? l.bytesPerLine : 0;
        if (l.row != r || l.bytesPerLine > MAX_LINE_BYTES || l.bytesPerLine % l.itemSize != 0 ||
            CountPercents(l.text) != 2 * l.fieldCount ||
            static_cast<int32_t>(1 + items + chars) != l.fieldCount || WidthOf(l) != l.width) {
            return false;
        }
    }
    return true;
}
static_assert(LayoutsAgree(), "memory line layouts");

// The item fields of each size: class, memory setting and how the value travels.
struct Item_Kind {
    uint32_t type;
    int32_t settingId;
    uint32_t valueKind;
};

constexpr Item_Kind ItemKind(uint32_t itemSize) {
    switch (itemSize) {
    case 2:
        return {uad_type::U16, setting_id::MEMORY_16, uad_kind::V16};
    case 4:
        return {uad_type::U32, setting_id::MEMORY_32, uad_kind::V32};
    default:
        return {uad_type::U8, setting_id::MEMORY_8, uad_kind::V8};
    }
}

// The field type each place of a layout holds.
uint32_t PlaceType(const Mem_Line_Layout& layout, int32_t field) {
    const int32_t items = static_cast<int32_t>(layout.bytesPerLine / layout.itemSize);
    if (field == 0) {
        return uad_type::ADDRESS;
    }
    return field <= items ? ItemKind(layout.itemSize).type : uad_type::CHARACTER;
}

// Because this is declared noreturn, the room checks in Line_Writer have no exit path of their
// own. FatalInternalError must therefore not come back.
[[noreturn]] void FastPrintFault() {
    TheScreen().FatalInternalError("Mem_Win_Data::FastPrintLine()", "");
}

// The fast printer's output, every write checked against the room first.
class Line_Writer {
public:
    Line_Writer(char* text, size_t size) : m_text(text), m_size(size) {}
    void Put(const char* part, size_t n) {
        // The >= keeps one place free for the terminator: 21 characters of text need a buffer of
        // at least 22.
        if (m_size == 0 || m_at + n >= m_size) {
            FastPrintFault();
        }
        std::memcpy(m_text + m_at, part, n);
        m_at += n;
    }
    void Put(char c) { Put(&c, 1); }
    void PutHex(uint32_t value, int32_t digits) {
        char part[16];
        // The digit count is a minimum, not a limit: 0x12345 with 4 digits prints five characters.
        // A 32-bit value needs at most eight, so part has room for the digit counts used here.
        const int n = std::snprintf(part, sizeof part, "%0*X", digits, value);
        Put(part, static_cast<size_t>(n));
    }
    void Finish() {
        if (m_size == 0 || m_at >= m_size) {
            FastPrintFault();
        }
        m_text[m_at] = '\0';
    }

private:
    char* m_text;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace

const Mem_Line_Layout& Mem_Win_Data::GetLayout(uint32_t row) {
    return kLayouts[row < LAYOUT_COUNT ? row : 0];
}

int32_t Mem_Win_Data::LayoutWidth(const Mem_Line_Layout& layout) {
    return WidthOf(layout);
}

// MakeFields already sets m_row, so SetLayoutRow finds the row in place and doesn't build the
// fields twice. The space is set before that call because SetLayoutRow renders the line at address
// 0.
Mem_Win_Data::Mem_Win_Data(Top_Obj_Mgr& manager, int32_t targetIndex, uint32_t row, int32_t space)
    : Reg_Win_Data(manager, targetIndex, 0) {
    if (row >= LAYOUT_COUNT) {
        TheScreen().Warning("Illegal mem_window type request encountered", "");
        row = 0;
    }
    MakeFields(row);
    SetAddressSpace(space);
    SetLayoutRow(row);
    SetAddressSpace(space);
}

Mem_Win_Data::~Mem_Win_Data() {
    // The fields go before the descriptors they were made from.
    DestroyFields();
}

// Replaces the fields with those of a layout whose row the caller has already checked. The new
// fields don't take over the old address space, so callers set it again afterwards.
void Mem_Win_Data::MakeFields(uint32_t row) {
    const Mem_Line_Layout& layout = GetLayout(row);
    const size_t count = static_cast<size_t>(layout.fieldCount);
    const uint32_t items = layout.bytesPerLine / layout.itemSize;
    // The old fields were made from the old descriptors, so they have to go before the assignment
    // below frees those.
    DestroyFields();
    m_descriptors = std::make_unique<Universal_Access_Data[]>(count);
    m_descriptorList = std::make_unique<const Universal_Access_Data*[]>(count);
    m_descriptors[0].type = uad_type::ADDRESS;
    const Item_Kind item = ItemKind(layout.itemSize);
    for (size_t i = 1; i < count; ++i) {
        Universal_Access_Data& d = m_descriptors[i];
        const bool isItem = i <= items;
        d.type = isItem ? item.type : uad_type::CHARACTER;
        // Character fields read memory a byte at a time whatever the item size, so they get the
        // 8-bit setting.
        d.settingId = isItem ? item.settingId : setting_id::MEMORY_8;
        d.valueKind = isItem ? item.valueKind : uad_kind::V8;
    }
    for (size_t i = 0; i < count; ++i) {
        m_descriptorList[i] = &m_descriptors[i];
    }
    BuildFields(m_descriptorList.get(), layout.fieldCount, layout.text);
    m_row = row;
}

void Mem_Win_Data::SetLayoutRow(uint32_t row) {
    if (row >= LAYOUT_COUNT) {
        TheScreen().Warning("Illegal mem_window type request encountered", "");
        row = 0;
    }
    // Rebuilds only when the row or the field count differs, and carries the address space over
    // the rebuild. Steps and address below are set again in either case.
    if (row != m_row || GetFieldCount() != GetLayout(row).fieldCount) {
        const int32_t space = GetAddressSpace();
        MakeFields(row);
        SetAddressSpace(space);
    }
    // Drops a pending address change and puts the line back to address 0, so a caller that wants
    // to keep its place must set the address again.
    m_addressChanged = 0;
    m_row = row;
    SetLineAddressAndRender(0);

    const Mem_Line_Layout& layout = GetLayout(row);
    const int32_t count = layout.fieldCount;
    const int32_t bytes = static_cast<int32_t>(layout.bytesPerLine);
    if (!layout.hasChars) {
        // The steps jump over the address field when they wrap. With 5 fields, 4 + 2 = 6 becomes 6
        // - 5 = 1, the first item, in vrwd_ClampSelection; backwards, 1 - 2 = -1 becomes 4, the
        // last item.
        GetField(count - 1).forwardStep = 2;
        GetField(1).backStep = 2;
        return;
    }
    // Each half wraps within itself: the items onto the items, the characters onto the characters.
    GetField(count - bytes - 1).forwardStep = bytes + 2;
    GetField(1).backStep = bytes + 2;
    GetField(count - 1).forwardStep = count - bytes + 1;
    GetField(count - bytes).backStep = count - bytes + 1;
}

// Takes the last matching layout strictly narrower than the window, or the first match when none
// is. For bytes without characters the widths are 21, 34, 61 and 114, so a window of 80 gets row
// 2, one of 61 gets row 1 and one of 10 still gets row 0. An item size that isn't in the table
// gives -1.
int32_t Mem_Win_Data::ChooseRow(uint32_t itemSize, bool hasChars, int32_t windowWidth) {
    int32_t chosen = -1;
    for (const Mem_Line_Layout& layout : kLayouts) {
        if (layout.itemSize != itemSize || (layout.hasChars != 0) != hasChars) {
            continue;
        }
        if (chosen < 0 || WidthOf(layout) < windowWidth) {
            chosen = static_cast<int32_t>(layout.row);
        }
    }
    return chosen;
}

// Just looks a row up and changes nothing; an unknown item size quietly becomes row 0, where
// SetWindowType warns.
uint32_t Mem_Win_Data::FindWindowType(uint32_t itemSize, bool hasChars, int32_t windowWidth) {
    const int32_t row = ChooseRow(itemSize, hasChars, windowWidth);
    return row < 0 ? 0 : static_cast<uint32_t>(row);
}

// Returns 1 after a rebuild, which also puts the line at address 0. Returns 0 when the chosen row
// is already current, and then the fields, the address and the space are left as they are.
int32_t Mem_Win_Data::SetWindowType(uint32_t itemSize, bool hasChars, int32_t windowWidth, int32_t space) {
    int32_t row = ChooseRow(itemSize, hasChars, windowWidth);
    if (row < 0) {
        TheScreen().Warning("Illegal mem_window type request encountered", "");
        row = 0;
    }
    if (static_cast<uint32_t>(row) == m_row) {
        return 0;
    }
    MakeFields(static_cast<uint32_t>(row));
    SetAddressSpace(space);
    SetLayoutRow(static_cast<uint32_t>(row));
    SetAddressSpace(space);
    return 1;
}

// The fields are the sole store of the space: GetAddressSpace reads it back from field 0, so every
// field must get the same value.
void Mem_Win_Data::SetAddressSpace(int32_t space) {
    for (int32_t i = 0; i < GetFieldCount(); ++i) {
        GetField(i).index = static_cast<uint32_t>(space);
    }
}

int32_t Mem_Win_Data::GetAddressSpace() const {
    return GetFieldCount() > 0 ? static_cast<int32_t>(GetField(0).index) : 0;
}

// Goes through the line address again, so that items and characters follow when field 0 has
// changed since the last render.
const char* Mem_Win_Data::vrwd_Render() {
    return SetLineAddressAndRender(GetLineAddress());
}

uint32_t Mem_Win_Data::GetLineAddress() const {
    return static_cast<const Address_Data&>(GetField(0)).GetAddress();
}

const char* Mem_Win_Data::SetLineAddressAndRender(uint32_t address) {
    const Mem_Line_Layout& layout = GetLayout(m_row);
    static_cast<Address_Data&>(GetField(0)).SetAddress(address);
    const int32_t items = static_cast<int32_t>(layout.bytesPerLine / layout.itemSize);
    for (int32_t i = 0; i < items; ++i) {
        // In row 17 at 0x100 the four items get 0x100, 0x104, 0x108 and 0x10C, while the sixteen
        // characters below get 0x100 to 0x10F.
        GetField(1 + i).argument = address + layout.itemSize * static_cast<uint32_t>(i);
    }
    if (layout.hasChars) {
        const int32_t first = GetFieldCount() - static_cast<int32_t>(layout.bytesPerLine);
        for (int32_t i = 0; i < static_cast<int32_t>(layout.bytesPerLine); ++i) {
            GetField(first + i).argument = address + static_cast<uint32_t>(i);
        }
    }
    // Calls the base version by name; the override would come straight back here and never end.
    return Reg_Win_Data::vrwd_Render();
}

void Mem_Win_Data::SetLineAddress(uint32_t address) {
    if (address == GetLineAddress()) {
        return;
    }
    // The address is set before the command runs, so vrwd_DoCommand sees it as the starting value
    // and this move by itself doesn't raise m_addressChanged.
    static_cast<Address_Data&>(GetField(0)).SetAddress(address);
    vrwd_DoCommand(reg_win_command::COMMIT);
    vrwd_Render();
}

uint32_t Mem_Win_Data::GetCaretAddress() const {
    const Mem_Line_Layout& layout = GetLayout(m_row);
    const int32_t index = GetSelectedIndex();
    if (index <= 0) {
        return 0;
    }
    const uint32_t line = GetLineAddress();
    const int32_t firstChar = GetFieldCount() - static_cast<int32_t>(layout.bytesPerLine);
    if (layout.hasChars && index >= firstChar) {
        return line + static_cast<uint32_t>(index - firstChar);
    }
    return line + layout.itemSize * static_cast<uint32_t>(index - 1) +
           static_cast<uint32_t>(GetCaretOffset()) / 2;
}

// Selects the item that covers a byte offset, which must be below the bytes per line. Offset 6
// with 4-byte items gives field 6 / 4 + 1 = 2 and caret 2 * (6 - 4) = 4, the first digit of the
// item's third byte pair.
void Mem_Win_Data::goto_offset(uint32_t offset) {
    const Mem_Line_Layout& layout = GetLayout(m_row);
    if (offset >= layout.bytesPerLine) {
        TheScreen().FatalInternalError("Mem_Win_Data::goto_offset(U32 offset)", "");
    }
    const uint32_t index = offset / layout.itemSize + 1;
    SetSelection(static_cast<int32_t>(index),
                 static_cast<int32_t>(2 * (offset - layout.itemSize * (index - 1))));
}

// Reading clears the flag, so a change is reported once. The address is filled in even when the
// result is false.
bool Mem_Win_Data::TakeAddressChange(uint32_t& address) {
    const bool changed = m_addressChanged != 0;
    m_addressChanged = 0;
    address = GetLineAddress();
    return changed;
}

// Set by vrwd_ClampSelection when the selection runs off the front of the line. It is lost if
// another command that reaches the base class runs before it is taken.
bool Mem_Win_Data::TakeLineUpRequest() {
    const bool request = m_lineUpRequest != 0;
    m_lineUpRequest = 0;
    return request;
}

bool Mem_Win_Data::TakeLineDownRequest() {
    const bool request = m_lineDownRequest != 0;
    m_lineDownRequest = 0;
    return request;
}

int32_t Mem_Win_Data::vrwd_DoCommand(int32_t command) {
    // The window scrolls for these instead.
    if (command == reg_win_command::FIELD_ABOVE || command == reg_win_command::FIELD_BELOW) {
        return 1;
    }
    // Cleared before the base class runs, so that a request found afterwards comes from this
    // command and not an earlier one.
    m_lineUpRequest = 0;
    m_lineDownRequest = 0;
    const uint32_t before = GetLineAddress();
    const int32_t result = Reg_Win_Data::vrwd_DoCommand(command);
    // Comparing the address around the command catches a change whichever command made it.
    if (GetLineAddress() != before) {
        m_addressChanged = 1;
    }
    return result;
}

// Moves an index outside the line to the other end, keeping the caret offset, and records that the
// line should move. The index is shifted by one line's count at most; the base class then clamps
// the result.
void Mem_Win_Data::vrwd_ClampSelection() {
    const int32_t count = GetFieldCount();
    const int32_t index = GetSelectedIndex();
    if (index < 0) {
        SetSelection(count + index, GetCaretOffset());
        m_lineUpRequest = 1;
    } else if (index >= count) {
        SetSelection(index - count, GetCaretOffset());
        m_lineDownRequest = 1;
    }
    Reg_Win_Data::vrwd_ClampSelection();
}

// Reads the whole line in one go and prints it from the layout, leaving the fields and the line
// address untouched. The text buffer needs room for the terminator as well.
void Mem_Win_Data::FastPrintLine(uint32_t address, char* text, size_t size) {
    const Mem_Line_Layout& layout = GetLayout(m_row);
    for (int32_t i = 0; i < GetFieldCount(); ++i) {
        // The printing below goes by the layout and not by the fields, so the two must describe
        // the same line.
        if (GetField(i).type != PlaceType(layout, i)) {
            FastPrintFault();
        }
    }
    const uint32_t bytes = layout.bytesPerLine;
    uint8_t data[MAX_LINE_BYTES] = {};
    uint8_t faults[MAX_LINE_BYTES] = {};
    Top_Target* target = GetManager().GetTarget(GetTargetIndex());
    const int32_t space = static_cast<int32_t>(GetField(1).index);
    // If the read as a whole fails, every byte is marked faulted and the line still prints, with
    // dashes in place of values.
    if (target->GetMemMap().vmm_ReadImage(address, bytes, space, data, faults) != 0) {
        std::memset(data, 0xFF, sizeof data);
        std::memset(faults, 1, sizeof faults);
    }
    PrintLineBytes(layout, address, data, faults, target->GetByteOrder() != 0, text, size);
}

void Mem_Win_Data::PrintLineBytes(const Mem_Line_Layout& layout, uint32_t address, const uint8_t* data,
                                  const uint8_t* faults, bool littleEndian, char* text, size_t size) {
    // An item's value in the target's byte order; any faulted byte of it faults the item.
    auto item = [&](uint32_t first, uint32_t n, bool& faulted) {
        uint32_t value = 0;
        faulted = false;
        for (uint32_t k = 0; k < n; ++k) {
            // The most significant byte is taken first, which is the last one in little endian:
            // bytes 78 56 34 12 give 0x12345678 there and 0x78563412 in big endian.
            const uint32_t b = first + (littleEndian ? n - 1 - k : k);
            value = value << 8 | data[b];
            faulted = faulted || faults[b] != 0;
        }
        return value;
    };

    Line_Writer out(text, size);
    const int32_t firstChar = layout.fieldCount - static_cast<int32_t>(layout.bytesPerLine);
    int32_t field = 0;
    // Walks the template: text outside a '%' pair is copied, and a pair is replaced by the next
    // field's value.
    for (const char* p = layout.text; *p;) {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        bool faulted = false;
        switch (PlaceType(layout, field)) {
        case uad_type::U32: {
            const uint32_t value = item(4 * static_cast<uint32_t>(field - 1), 4, faulted);
            // The dash texts are as wide as the digits they replace, 8, 4 or 2 characters, so the
            // columns after a faulted item stay aligned.
            faulted ? out.Put("   -    ", 8) : out.PutHex(value, 8);
            break;
        }
        case uad_type::U16: {
            const uint32_t value = item(2 * static_cast<uint32_t>(field - 1), 2, faulted);
            faulted ? out.Put(" -  ", 4) : out.PutHex(value, 4);
            break;
        }
        case uad_type::U8: {
            const uint32_t value = item(static_cast<uint32_t>(field - 1), 1, faulted);
            faulted ? out.Put("- ", 2) : out.PutHex(value, 2);
            break;
        }
        case uad_type::ADDRESS:
            out.PutHex(address, 4);
            break;
        default: {
            // Each character by its own byte's fault.
            const uint32_t b = static_cast<uint32_t>(field - firstChar);
            out.Put(faults[b]
                        ? '-'
                        : static_cast<char>(Text::Tables().at(TEXT_PRINTABLE, static_cast<char>(data[b]))));
            break;
        }
        }
        // Skips from the opening '%' past the closing one: eight characters for "%000000%", two
        // for "%%". That is how a run of adjacent character pairs splits into single fields.
        ++field;
        ++p;
        while (*p && *p != '%') {
            ++p;
        }
        if (*p) {
            ++p;
        }
    }
    out.Finish();
}
