/*
 * Runs the logic analyzer window: rows of pin traces over one shared time axis, two cursors, time
 * read-outs and a zoom history. The visible range is m_start plus m_span, which TimeAtX and
 * XAtTime convert to and from pixels. Commands, scroll bars and mouse handlers change the range or
 * the cursors and invalidate; Paint then redraws from that state. Layout needs the controls'
 * widgets and sets the pixel bounds and row count the rest relies on. The zoom commands end in
 * Scroll, which bounds the span. Channel choices travel as texts: names for settings, node numbers
 * across the options dialog.
 */
#include "gui/Scope_Win.h"

#include "common/String_List.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/stimulus/Tpu_Vector.h"
#include "engine/framework/time/Clock_Time.h"
#include "engine/framework/time/TimeText.h"
#include "engine/framework/time/Vrex_Time.h"
#include "engine/scripting/Win_Setting_Data.h"
#include "gui/Logic_Dialog.h"
#include "gui/Vrex_Client.h"
#include "platform/win/MessageBox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

using owl::TColor;
using owl::TPen;

constexpr uint32_t CM_PREV_CHANNEL = 305;
constexpr uint32_t CM_NEXT_CHANNEL = 307;
constexpr uint32_t CM_LEFT_CURSOR = 315;
constexpr uint32_t CM_RIGHT_CURSOR = 313;
constexpr uint32_t CM_PREV_TRANSITION = 311;
constexpr uint32_t CM_NEXT_TRANSITION = 309;
constexpr uint32_t CM_LOGIC_OPTIONS = 2310;
constexpr uint32_t CM_START_OF_DATA = 2200;
constexpr uint32_t CM_END_OF_DATA = 2201;
constexpr uint32_t CM_ZOOM_CURSORS = 2210;
constexpr uint32_t CM_ZOOM_BACK = 2211;
constexpr uint32_t CM_ZOOM_IN = 2209;
constexpr uint32_t CM_ZOOM_OUT = 2207;
constexpr uint32_t CM_SCOPE_HELP = 2214;
constexpr uint32_t CM_SET = 2215;
constexpr uint32_t CM_GOTO_TIME = 403;
constexpr int32_t ID_AUTO_SCROLL = 2202;
constexpr int32_t ID_VSCROLL = 191;
constexpr int32_t ID_HSCROLL = 192;
// A private scroll code that the zoom commands pass to Scroll. It moves nothing, but still runs
// the steps that bound the span, pull in the cursors and place the thumb.
constexpr uint32_t SB_CLAMP = 12;
constexpr int32_t kNoNode = Scope_Chan_List::kNoNode;

// Find looks a command up here before the base class gets it. CM_SET, the "Set" button, and
// CM_LOGIC_OPTIONS lead to the same handler. CM_GOTO_TIME is absent because GotoTime posts it to
// the client instead.
const owl::TResponseEntry<Scope_Win> kCommands[] = {
    {CM_PREV_CHANNEL, &Scope_Win::CmPrevChannel},
    {CM_NEXT_CHANNEL, &Scope_Win::CmNextChannel},
    {CM_LEFT_CURSOR, &Scope_Win::CmLeftCursor},
    {CM_RIGHT_CURSOR, &Scope_Win::CmRightCursor},
    {CM_PREV_TRANSITION, &Scope_Win::CmPrevTransition},
    {CM_NEXT_TRANSITION, &Scope_Win::CmNextTransition},
    {CM_LOGIC_OPTIONS, &Scope_Win::CmLogicOptions},
    {CM_START_OF_DATA, &Scope_Win::CmStartOfData},
    {CM_END_OF_DATA, &Scope_Win::CmEndOfData},
    {CM_ZOOM_CURSORS, &Scope_Win::CmZoomCursors},
    {CM_ZOOM_BACK, &Scope_Win::CmZoomBack},
    {CM_ZOOM_IN, &Scope_Win::CmZoomIn},
    {CM_ZOOM_OUT, &Scope_Win::CmZoomOut},
    {CM_SCOPE_HELP, &Scope_Win::CmHelpButton},
    {CM_SET, &Scope_Win::CmLogicOptions},
};

// The drawing objects.
const owl::TBrush kEvenBrush(TColor{240, 240, 255});
const owl::TBrush kOddBrush(TColor{255, 255, 255});
// Each row pen has the colour of its brush, so the outline that Rectangle draws merges with the
// row's background.
const TPen kEvenPen(TColor{240, 240, 255}, 1);
const TPen kOddPen(TColor{255, 255, 255}, 1);
const TPen kSelectedTrace(TColor{255, 0, 0}, 1);
const TPen kTrace(TColor{0, 0, 0}, 1);
const TPen kLeftActive(TColor{50, 50, 255}, 1);
const TPen kLeftInactive(TColor{0, 0, 127}, 1);
// The dotted right-cursor pens are drawn over a solid kRightBase line, so the gaps between the
// dots show the brighter green.
const TPen kRightActive(TColor{0, 191, 0}, 1, owl::PS_DOT);
const TPen kRightInactive(TColor{0, 127, 0}, 1, owl::PS_DOT);
const TPen kRightBase(TColor{0, 255, 0}, 1);
const TPen kLeftBars(TColor{50, 50, 255}, 3);
const TPen kRightBars(TColor{0, 191, 0}, 3);
const TPen kContextPen(TColor{255, 255, 0}, 3);
const TPen kOverlayPen(TColor{254, 208, 85}, 1);

// Splits a 64-bit count over the two lower words and leaves the high word at its default. For
// 8000000000000 the middle word is 1862 and the low word 2770894848. Larger times need a
// multiplication afterwards, as in MaxSpan.
Time96 Fs(uint64_t femtoseconds) {
    Time96 t;
    t.middle = static_cast<uint32_t>(femtoseconds >> 32);
    t.low = static_cast<uint32_t>(femtoseconds);
    return t;
}

// In femtoseconds: 8 ms for a new view, and 1 ns as the narrowest span that Scroll lets stand.
const Time96 kDefaultSpan = Fs(8000000000000ull);
const Time96 kMinSpan = Fs(1000000ull);

// The limit is 10^21 fs, or 1000000 s. That does not fit in 64 bits, whose top is about 1.8 *
// 10^19, so 10^18 is built first and multiplied by 1000 in the 96-bit type.
Time96 MaxSpan() {
    Time96 t = Fs(1000000000000000000ull);
    Time96::MulU32(t, 1000);
    return t;
}

// Div and Mul wrap the in-place operations. The argument is taken by value, so the caller's time
// stays unchanged and the result can be used inside an expression.
Time96 Div(Time96 t, uint32_t k) {
    Time96::DivU32(t, k);
    return t;
}

Time96 Mul(Time96 t, uint32_t k) {
    Time96::MulU32(t, k);
    return t;
}

// Returns a copy with the saturated mark cleared. Clock readings and computed times pass through
// here before they serve as view, cursor or scroll times.
Time96 Plain(const Time96& t) {
    Time96 p = t;
    p.saturated = 0;
    return p;
}

// ToWin and FromWin copy all three words and the saturated mark, so a time saved in the settings
// comes back exactly as it was.
Win_Time ToWin(const Time96& t) {
    return Win_Time{t.high, t.middle, t.low, t.saturated};
}

Time96 FromWin(const Win_Time& t) {
    Time96 r;
    r.high = t.high;
    r.middle = t.middle;
    r.low = t.low;
    r.saturated = t.saturated;
    return r;
}

constexpr const char* kPrefixes[Scope_Win::kReadouts] = {
    "",
    "Mouse: ",
    "",
    "Data Start:   ",
    "Context: ",
    "Current Time:   ",
    "Left Cursor: ",
    "Delta Cursor:   ",
    "Right Cursor: ",
};

// This is a printf format whose single %s takes the reason. A literal percent sign added to the
// text has to be doubled, and the text with the reason has to fit the 2048-character buffer in
// OverlayClicked or its end is cut off.
constexpr const char* kOverlayText =
    "Behavior verification data cannot be displayed for the following reason:\n\n   '%s'\n\nBehavior "
    "verification is used to verify that output pins are behaving properly,\nand constitute an important "
    "aspect of Automated Regression Testing. The following\nis a brief overview of Behavior Verification, "
    "however, a more detailed\ndescription can be found in the Vrex Reference Manual.\n\nStep 1, develop an "
    "Automated Behavior Verification Test Suite as follows.\n   - Generate a set of script commands that "
    "fully excersize  your code (test suite)\n   - When everything is working properly, run the test "
    "suite,\n     saving pin transition data to a 'Gold File'\n\nStep 2, as part of any future release, do "
    "the following.\n   - Load the gold file\n   - Enable Behavior Verification\n   - Assign global & "
    "channel-specific pin transition tolerances\n   - Rerun the test suite\n\nIf any pin transition is no "
    "longer within your specified tolerance, the test fails,\nand something has probably been broken and "
    "needs to be fixed.\n\nRead more about Behavior Verification in the Vrex Reference Manual";

// ---- Pictures ----------------------------------------------------------------------------------------

void PaintArrow(owl::TDC& dc, int32_t width, int32_t height, bool right) {
    dc.FillRect({0, 0, width, height}, owl::TBrush(TColor{0, 160, 0}));
    dc.SelectObject(TPen(TColor{255, 0, 0}, 1));
    const int32_t mid = height / 2;
    // Builds the arrow head from vertical lines that grow by one pixel at both ends as they move
    // away from the tip. With a height of 12, mid is 6 and the left arrow's lines stand at x 3 to
    // 8. LineTo leaves out its end point, hence the + 1.
    for (int32_t k = 0; k < mid; ++k) {
        const int32_t x = right ? width - 4 - k : 3 + k;
        dc.MoveTo(x, mid - k);
        dc.LineTo(x, mid + k + 1);
    }
    dc.SelectObject(TPen(TColor{255, 0, 0}, 3));
    dc.MoveTo(4, mid);
    dc.LineTo(width - 4, mid);
}

void PaintLeftArrow(owl::TDC& dc, int32_t width, int32_t height) {
    PaintArrow(dc, width, height, false);
}

void PaintRightArrow(owl::TDC& dc, int32_t width, int32_t height) {
    PaintArrow(dc, width, height, true);
}

// Leaves the 3-pixel pen of the handle selected, so a caller that goes on drawing has to select
// its own pen first. The handle reaches 3 pixels beyond the circle's box, which a picture has to
// leave room for.
void PaintLens(owl::TDC& dc, int32_t x, int32_t y, int32_t size) {
    dc.SelectObject(TPen(TColor{0, 0, 0}, 1));
    dc.SelectObject(owl::TBrush(TColor{200, 230, 255}));
    dc.Ellipse(x, y, x + size, y + size);
    dc.SelectObject(TPen(TColor{0, 0, 0}, 3));
    dc.MoveTo(x + size - 2, y + size - 2);
    dc.LineTo(x + size + 3, y + size + 3);
}

void PaintMagnifier(owl::TDC& dc, bool plus) {
    PaintLens(dc, 11, 1, 12);
    // Goes back to the thin pen, since PaintLens ended with the thick one. The lens spans 11 to 23
    // across and 1 to 13 down, so the strokes of the sign cross at its centre, 17, 7.
    dc.SelectObject(TPen(TColor{0, 0, 0}, 1));
    dc.MoveTo(14, 7);
    dc.LineTo(21, 7);
    if (plus) {
        dc.MoveTo(17, 4);
        dc.LineTo(17, 11);
    }
}

void PaintZoomIn(owl::TDC& dc, int32_t, int32_t) {
    PaintMagnifier(dc, true);
}

void PaintZoomOut(owl::TDC& dc, int32_t, int32_t) {
    PaintMagnifier(dc, false);
}

void PaintZoomBack(owl::TDC& dc, int32_t, int32_t) {
    PaintLens(dc, 2, 3, 8);
    PaintLens(dc, 14, 3, 8);
    PaintLens(dc, 26, 3, 8);
}

void PaintZoomCursors(owl::TDC& dc, int32_t, int32_t height) {
    // The two bars have the colours of the active left and right cursor pens, which ties the
    // button to the lines it zooms to.
    dc.FillRect({3, 1, 7, height - 1}, owl::TBrush(TColor{50, 50, 255}));
    dc.FillRect({30, 1, 34, height - 1}, owl::TBrush(TColor{0, 191, 0}));
    PaintLens(dc, 12, 2, 10);
}

const owl::TBtnBitmap kPictures[] = {
    {180, 17, 12, PaintLeftArrow}, {181, 17, 12, PaintRightArrow}, {182, 37, 17, PaintZoomIn},
    {183, 37, 17, PaintZoomOut},   {184, 37, 17, PaintZoomBack},   {185, 37, 17, PaintZoomCursors},
};

// Returns a reference into the constant table, so it stays valid for the whole run. An id that is
// not in the table gets the first picture instead of failing.
const owl::TBtnBitmap& Picture(int32_t id) {
    for (const owl::TBtnBitmap& picture : kPictures) {
        if (picture.id == id) {
            return picture;
        }
    }
    return kPictures[0];
}

// The pointer shapes: an inverting line with a cross bar, an open and a closed hand.
const owl::TCursorResource kInScope = {
    "inscope",
    15,
    15,
    {
        "...............i................", "...............i................",
        "...............i................", "...............i................",
        "...............i................", "...............i................",
        "...............i................", "...............i................",
        "...............i................", "...............i................",
        "...............i................", "...............i................",
        "...............i................", "...............i................",
        "...............i................", "..........iiiiiiiiiii...........",
        "...............i................", "...............i................",
        "...............i................", "...............i................",
        "...............i................", "...............i................",
        "...............i................", "...............i................",
        "...............i................", "...............i................",
        "...............i................", "...............i................",
        "...............i................", "...............i................",
        "...............i................", "...............i................",
    },
};

// Shown by EvMouseMove while the pointer is over a read-out whose time can be picked up and no
// drag is going on.
const owl::TCursorResource kReadyDrag = {
    "ReadyDrag",
    15,
    15,
    {
        "................................", "................................",
        "................................", "................................",
        "................................", "................................",
        "...........XX.XX.XX.............", "..........XooXooXooX............",
        "..........XooXooXooX.XX.........", "..........XooXooXooXXooX........",
        "..........XooXooXooXXooX........", "..........XooXooXooXXooX........",
        "......XX..XooooooooooooX........", ".....XooX.XooooooooooooX........",
        ".....XoooXXooooooooooooX........", "......XooXoooooooooooooX........",
        ".......XoooooooooooooooX........", "........XooooooooooooooX........",
        ".........XoooooooooooooX........", "..........XoooooooooooX.........",
        "...........XooooooooooX.........", "............XooooooooX..........",
        "............XXXXXXXXXX..........", "................................",
        "................................", "................................",
        "................................", "................................",
        "................................", "................................",
        "................................", "................................",
    },
};

// Shown from the moment EvLButtonDown picks up a read-out's time until EvLButtonUp resets the
// pointer.
const owl::TCursorResource kDragging = {
    "Dragging",
    15,
    15,
    {
        "................................", "................................",
        "................................", "................................",
        "................................", "................................",
        "................................", "................................",
        "................................", "................................",
        "...........XX.XX.XX.............", "..........XooXooXooXXX..........",
        "..........XooooooooooX..........", ".........XXoooooooooooX.........",
        "........XooooooooooooooX........", "........XooooooooooooooX........",
        ".........XoooooooooooooX........", "..........XooooooooooooX........",
        "...........XoooooooooooX........", "............XooooooooooX........",
        "............XoooooooooX.........", ".............XooooooooX.........",
        ".............XXXXXXXXXX.........", "................................",
        "................................", "................................",
        "................................", "................................",
        "................................", "................................",
        "................................", "................................",
    },
};

} // namespace

// ---- Construction ------------------------------------------------------------------------------------

Scope_Win::Scope_Win(Vrex_Client& client, Top_Obj_Mgr& manager, const Win_Setting_Data& settings,
                     Top_Partner& partner)
    : Top_Mdi_Win(client, manager, settings, partner), m_data(dynamic_cast<Tpu_Sim_Scope_Data*>(&partner)),
      m_time(&manager.GetTime()) {
    // These defaults hold when the settings carry no scope record: a view from 0 to 8 ms with the
    // cursors at 2 and 6 ms. A partner of another type leaves m_data null, which ReadoutTime, the
    // transition commands and Paint test for.
    m_start = Time96{};
    m_span = kDefaultSpan;
    m_leftCursor = Fs(2000000000000ull);
    m_rightCursor = Fs(6000000000000ull);
    // Fills every zoom slot with a usable view, so that zooming back before any zoom was stored
    // does not bring up a span of zero.
    for (int32_t n = 0; n < kZoomLevels; ++n) {
        m_zoomStart[static_cast<size_t>(n)] = Time96{};
        m_zoomSpan[static_cast<size_t>(n)] = kDefaultSpan;
    }
    if (Top_Target* target = manager.GetTarget(GetTargetIndex())) {
        m_names = target->vtt_GetVector();
    }
    owl::TLogFont face;
    face.faceName = "Times New Roman";
    face.height = 14;
    face.weight = 400;
    m_font = std::make_unique<owl::TFont>(face);
    // The rows and read-outs get a pointer to this font, not a copy, so m_font has to outlive
    // them. A font that could not be made is passed on as null.
    const owl::TFont* font = m_font->IsOk() ? m_font.get() : nullptr;
    for (int32_t row = 0; row < kRows; ++row) {
        m_rows.push_back(std::make_unique<Scope_Chan_List>(*this, row, font));
    }
    for (int32_t n = 0; n < kReadouts; ++n) {
        m_readouts.push_back(std::make_unique<MyStatic>(*this, font));
    }
    const struct {
        int32_t id;
        const char* text;
        int32_t picture;
    } buttons[] = {
        {CM_START_OF_DATA, "", 180}, {CM_END_OF_DATA, "", 181}, {CM_ZOOM_IN, "", 182},
        {CM_ZOOM_OUT, "", 183},      {CM_ZOOM_BACK, "ZB", 184}, {CM_ZOOM_CURSORS, "ZC", 185},
        {CM_SCOPE_HELP, "?", 0},     {CM_SET, "Set", 0},
    };
    for (const auto& button : buttons) {
        if (button.picture) {
            // A picture number of 0 marks a plain text button; the others get a glyph button with
            // the matching entry of kPictures.
            m_buttons.push_back(
                std::make_unique<owl::TGlyphButton>(*this, button.id, button.text, Picture(button.picture)));
        } else {
            m_buttons.push_back(std::make_unique<owl::TChildButton>(*this, button.id, button.text));
        }
    }
    m_autoScroll = std::make_unique<owl::TChildCheckBox>(*this, ID_AUTO_SCROLL, "Auto-Scroll");
    if (font) {
        m_autoScroll->SetFont(*font);
    }
    m_vbar = std::make_unique<owl::TChildScrollBar>(*this, ID_VSCROLL, false);
    m_hbar = std::make_unique<owl::TChildScrollBar>(*this, ID_HSCROLL, true);

    if (const Win_Scope_Setting* record = settings.Scope()) {
        // Pushing kZoomLevels views goes once round the ring and brings m_zoomIndex back to where
        // it was. get_settings writes the oldest view first, so the newest one lands just behind
        // the index, where BackZoom looks first. m_start and m_span serve as carriers here and get
        // the real view afterwards.
        for (int32_t n = 0; n < kZoomLevels; ++n) {
            m_start = FromWin(record->zoomLeftTime[n]);
            m_span = FromWin(record->zoomTimeWidth[n]);
            PushZoom();
        }
        m_start = FromWin(record->leftTime);
        m_span = FromWin(record->timeWidth);
        // A saved row outside the present range is pulled to the nearest valid one, because
        // m_selectedRow is later used as an index without another test. The names, first row and
        // check boxes of the record are applied in RestoreSettings.
        m_selectedRow = std::clamp(static_cast<int32_t>(record->selectedChannel), 0, kRows - 1);
        m_timeDisplay = static_cast<int32_t>(record->timeOption);
        m_leftCursor = FromWin(record->leftCursorTime);
        m_rightCursor = FromWin(record->rightCursorWidth);
        m_activeCursor = record->selectedCursor ? 1 : 0;
    }
}

Scope_Win::~Scope_Win() {
    // The controls' widgets go before the window's own.
    m_rows.clear();
    m_readouts.clear();
    m_buttons.clear();
    m_autoScroll.reset();
    m_vbar.reset();
    m_hbar.reset();
}

// The widgets have to be created before the lists are filled and Layout runs, as Layout returns at
// once while the horizontal bar has no handle. The empty list of names sets all rows to "[OFF]"
// until RestoreSettings brings the saved ones.
void Scope_Win::SetupWindow() {
    Top_Mdi_Win::SetupWindow();
    for (auto& row : m_rows) {
        row->Create();
    }
    for (auto& readout : m_readouts) {
        readout->Create();
    }
    for (auto& button : m_buttons) {
        button->Create();
    }
    m_autoScroll->Create();
    m_vbar->Create();
    m_hbar->Create();
    m_hbar->SetLineMagnitude(1);
    m_hbar->SetPageMagnitude(2);
    String_List none;
    ApplyChannelNames(none, false);
    Layout(m_firstRow, true);
}

// Tries this window's table first and falls back to the base class, so an id listed in both is
// taken here.
bool Scope_Win::Find(uint32_t commandId, bool run) {
    return owl::FindInTable(*this, kCommands, commandId, run) || Top_Mdi_Win::Find(commandId, run);
}

owl::TChildButton* Scope_Win::Button(int32_t id) {
    for (auto& button : m_buttons) {
        if (button->GetId() == id) {
            return button.get();
        }
    }
    return nullptr;
}

// ---- Settings ----------------------------------------------------------------------------------------

void Scope_Win::RestoreSettings(const Win_Setting_Data& settings) {
    // The names go first, then the layout, then the boxes. Ticks are set straight from the mask
    // without OverlayClicked, so restoring raises no message.
    ApplyChannelNames(settings.texts, false);
    const Win_Scope_Setting* record = settings.Scope();
    if (record) {
        m_firstRow = std::clamp(static_cast<int32_t>(record->firstChannel), 0, kRows - 1);
    }
    Layout(m_firstRow, true);
    // Without a saved record auto-scroll starts switched on.
    m_autoScroll->SetCheck(!record || record->isScroll ? 1 : 0);
    // Bit n of the mask belongs to row n: a mask of 5 ticks rows 0 and 2 and clears the others.
    // With no record, the low 16 bits are set.
    const uint32_t mask = record ? record->behaviorDisplay : 0xFFFFu;
    for (int32_t row = 0; row < kRows; ++row) {
        Row(row).GetCheckBox().SetCheck(((mask >> row) & 1u) != 0 ? 1 : 0);
    }
}

void Scope_Win::get_settings(Win_Setting_Data& settings) {
    CollectChannelNames(settings.texts, false);
    Top_Mdi_Win::get_settings(settings);
    // A record that came with the settings (a stacked layout's) is filled as well: it would keep an old
    // view otherwise.
    Win_Scope_Setting& record = settings.MakeScope();
    record.leftTime = ToWin(m_start);
    record.timeWidth = ToWin(m_span);
    record.selectedChannel = static_cast<uint32_t>(m_selectedRow);
    record.timeOption = static_cast<uint32_t>(m_timeDisplay);
    record.isScroll = m_autoScroll->GetCheck() ? 1 : 0;
    record.firstChannel = static_cast<uint32_t>(m_firstRow);
    record.leftCursorTime = ToWin(m_leftCursor);
    record.rightCursorWidth = ToWin(m_rightCursor);
    record.selectedCursor = static_cast<uint32_t>(m_activeCursor);
    for (int32_t n = 0; n < kZoomLevels; ++n) {
        // Starts at the slot that the next PushZoom would overwrite, which holds the oldest view,
        // and goes round from there. With 4 levels and an index of 1 the order would be 1, 2, 3,
        // 0. The constructor relies on this order.
        const size_t at = static_cast<size_t>((m_zoomIndex + n) % kZoomLevels);
        record.zoomLeftTime[n] = ToWin(m_zoomStart[at]);
        record.zoomTimeWidth[n] = ToWin(m_zoomSpan[at]);
    }
    uint32_t mask = 0;
    for (int32_t row = 0; row < kRows; ++row) {
        if (m_rows[static_cast<size_t>(row)]->GetCheckBox().GetCheck()) {
            // The shift needs kRows to be at most 32; more rows would need a wider mask here and
            // in RestoreSettings.
            mask |= 1u << row;
        }
    }
    record.behaviorDisplay = mask;
}

// Rebuilds all the drop-down lists from the node table and selects the entry given for each row.
// Entry n belongs to row n, and rows beyond the last entry become "[OFF]". With numeric set, the
// entries are node numbers that are first turned into the names the table now has.
void Scope_Win::ApplyChannelNames(const String_List& texts, bool numeric) {
    std::vector<std::string> entries;
    int32_t position = 0;
    const char* text = nullptr;
    for (texts.first(position); texts.next(position, text) == 0;) {
        entries.emplace_back(text ? text : "");
    }
    for (int32_t row = 0; row < kRows; ++row) {
        Scope_Chan_List& list = Row(row);
        std::string entry =
            static_cast<size_t>(row) < entries.size() ? entries[static_cast<size_t>(row)] : "";
        // Resets the row before the search, so a name that the table does not know leaves the row
        // off instead of on its former node.
        list.SetNode(kNoNode);
        list.ClearList();
        list.AddString("[OFF]");
        list.SetSelIndex(0);
        if (numeric) {
            char* end = nullptr;
            const long node = std::strtol(entry.c_str(), &end, 10);
            uint8_t renamed = 0;
            // The whole entry has to be a number: "12" is looked up, while "12a" or an empty entry
            // gives no name and leaves the row off.
            const char* name = end != entry.c_str() && *end == '\0' && m_names
                                   ? m_names->GetNodeNameByNumber(static_cast<int32_t>(node), renamed)
                                   : nullptr;
            entry = name ? name : "";
        }
        if (!m_names) {
            continue;
        }
        // The whole table is walked even after a match, because the loop also fills the list. If
        // two entries have the same text, the later one ends up selected.
        for (const char* name = m_names->GetFirstNodeName(); name; name = m_names->GetNextNodeName(name)) {
            const int32_t index = list.AddString(name);
            if (entry == name) {
                list.SetSelIndex(index);
                list.SetNode(m_names->node_by_name(name));
            }
        }
    }
}

void Scope_Win::CollectChannelNames(String_List& texts, bool numeric) {
    texts.clear();
    for (auto& row : m_rows) {
        const std::string text = row->GetSelText(63);
        if (text.empty()) {
            continue;
        }
        if (numeric) {
            // Every row keeps its place. One that shows nothing gets an empty entry, which comes back as
            // "[OFF]": its number 127 is also a node of the eTPU's table, whose name it would show.
            const int32_t node = row->GetNode();
            // The temporary string from to_string lives until the end of this full expression, so
            // its pointer is valid during the call. Keeping that pointer in a variable for a later
            // statement would leave it dangling.
            texts.add_back(node == kNoNode ? "" : std::to_string(node).c_str(), String_List::ADD_BACK);
        } else {
            texts.add_back(text.c_str(), String_List::ADD_BACK);
        }
    }
}

// Refills the lists from the node table while keeping each row's choice by name. A row whose name
// is no longer in the table turns to "[OFF]".
void Scope_Win::ReloadChannelLists() {
    String_List texts;
    CollectChannelNames(texts, false);
    ApplyChannelNames(texts, false);
    Layout(m_firstRow, true);
}

// Stores node numbers, not names, so that a node renamed before ReapplyChannels runs is found
// again under its new name.
void Scope_Win::RememberChannels() {
    String_List texts;
    CollectChannelNames(texts, true);
    m_remembered.clear();
    int32_t position = 0;
    const char* text = nullptr;
    for (texts.first(position); texts.next(position, text) == 0;) {
        m_remembered.emplace_back(text ? text : "");
    }
    m_hasRemembered = true;
}

void Scope_Win::ReapplyChannels() {
    // Without this test a window that remembered nothing would apply an empty list and switch all
    // its rows off. That can concern a window added between the two passes of CmLogicOptions.
    if (!m_hasRemembered) {
        return;
    }
    String_List texts;
    for (const std::string& text : m_remembered) {
        texts.add_back(text.c_str(), String_List::ADD_BACK);
    }
    // The rows now follow the numbers. The memory is emptied afterwards, so a second call without
    // a new RememberChannels changes nothing.
    ApplyChannelNames(texts, true);
    Layout(m_firstRow, true);
    m_remembered.clear();
    m_hasRemembered = false;
}

void Scope_Win::SetTimeDisplay(int32_t mode) {
    m_timeDisplay = mode;
    Invalidate();
}

// Every scope window of the client remembers its channels, not just this one, as each of them
// shows names from a node table. The inner block destroys the dialog before the lists are rebuilt.
void Scope_Win::CmLogicOptions() {
    for (owl::TMDIChild* child : m_client.GetMDIChildren()) {
        if (auto* scope = dynamic_cast<Scope_Win*>(child)) {
            scope->RememberChannels();
        }
    }
    {
        LogicDialog dialog(*this, m_client);
        dialog.Execute();
    }
    for (owl::TMDIChild* child : m_client.GetMDIChildren()) {
        if (auto* scope = dynamic_cast<Scope_Win*>(child)) {
            scope->ReapplyChannels();
        }
    }
    m_client.refresh_windows(0, 0, 0, 0, 0, 0, 1);
}

void Scope_Win::CmHelpButton() {
    CmHelp();
}

// ---- Refresh -----------------------------------------------------------------------------------------

void Scope_Win::Refresh(Refresh_Data& record) {
    Top_Mdi_Win::Refresh(record);
    OnRefresh(record);
}

void Scope_Win::OnRefresh(const Refresh_Data& record) {
    // With auto-scroll off the window ignores the refresh altogether: it does not even invalidate,
    // so the traces stay as they are until something else causes a repaint.
    if (!m_autoScroll->GetCheck()) {
        return;
    }
    if (record.invalidate == 1) {
        CmEndOfData();
    } else {
        Invalidate();
    }
    // Comes after the jump to the end of the data, so in this mode the context time decides what
    // is visible. ScrollToTime leaves the view alone if the context is already in it.
    if (record.followMode == 3) {
        Time96 context;
        bool valid = false;
        m_manager.GetContextTime(context, valid);
        if (valid) {
            ScrollToTime(context);
        }
    }
}

// ---- Layout ------------------------------------------------------------------------------------------

void Scope_Win::Layout(int32_t firstRow, bool keep) {
    // The destructor clears m_rows first, so the test on it also keeps m_hbar from being used
    // after its reset. Before SetupWindow the bar exists but has no handle, and there is nothing
    // to place.
    if (m_rows.empty() || !m_hbar->GetHandle()) {
        return;
    }
    const owl::TRect client = GetClientRect();
    const int32_t L = client.left;
    const int32_t T = client.top;
    const int32_t R = client.right;
    const int32_t B = client.bottom;
    const int32_t h = m_readouts[0]->TextHeight();
    // The trace area keeps 138 pixels at the left for the rows' controls and 19 at the right for
    // the vertical bar. For a client from 0 to 657, m_x0 is 138, m_x1 is 638 and W is 501.
    m_x0 = L + 138;
    m_y0 = T + 2;
    m_x1 = R - 19;
    const int32_t W = m_x1 - m_x0 + 1;

    const int32_t y3 = B - 2 - h;
    const int32_t y2 = y3 - (h + 2);
    const int32_t y1 = y2 - (h + 2);
    const int32_t ys[3] = {y1, y2, y3};
    for (int32_t n = 0; n < kReadouts; ++n) {
        // Places the read-outs in a grid of three columns and three lines, filled line by line.
        // The order of kPrefixes therefore also decides where each one stands.
        m_readouts[static_cast<size_t>(n)]->Place(m_x0 + (n % 3) * W / 3, ys[n / 3], W / 3);
    }

    const struct {
        uint32_t id;
        int32_t x;
        int32_t y;
    } places[] = {
        {CM_SCOPE_HELP, L + 15, B - 22},   {CM_SET, L + 69, B - 22},     {CM_ZOOM_BACK, L + 15, B - 44},
        {CM_ZOOM_CURSORS, L + 69, B - 44}, {CM_ZOOM_IN, L + 15, B - 66}, {CM_ZOOM_OUT, L + 69, B - 66},
    };
    for (const auto& place : places) {
        Button(static_cast<int32_t>(place.id))->MoveWindow(place.x, place.y, 40, 20);
    }
    const int32_t checkTop = B - 66 - (h + 2);
    m_autoScroll->MoveWindow(L + 15, checkTop, 111, h);

    // The bar goes above whichever is higher, the button column or the read-outs. With B at 400
    // and h at 14, checkTop is 318 and y1 - 18 is 334, so yb is 318 and the traces end at m_y1 =
    // 315.
    const int32_t yb = std::min(checkTop, y1 - 18);
    m_y1 = yb - 3;
    Button(CM_START_OF_DATA)->MoveWindow(m_x0, yb, 20, 16);
    Button(CM_END_OF_DATA)->MoveWindow(m_x0 + W - 20, yb, 20, 16);
    m_hbar->MoveWindow(m_x0 + 20, yb, W - 40, 16);
    m_hbar->SetRange(0, 10000);
    m_hbar->SetLineMagnitude(1);
    m_hbar->SetPageMagnitude(2);
    m_hbar->SetPosition(5000);
    // Has to match the position just set: Scroll takes the difference between the two as the
    // user's movement, and a stale value would look like a scroll.
    m_lastScroll = 5000;
    // A new layout moves the areas a drag was started in, so any drag in progress is dropped.
    m_drag = DRAG_NONE;

    const int32_t height = m_y1 - m_y0;
    // A row needs at least 25 pixels: a height of 313 has room for 12. A window too low for one
    // row gives 0, which the guards below and in Paint allow for.
    const int32_t n = std::clamp(height / 25, 0, kRows);
    m_visibleRows = n;
    m_vbar->MoveWindow(R - 15, m_y0, 13, std::max(height, 0));
    m_vbar->SetPageSize(0);
    m_vbar->SetRange(n, n + kRows - 1);
    m_vbar->SetPageSize(n);
    m_vbar->SetPageMagnitude(std::max(n, 1));
    // The bar's position is the first row plus n, so position 15 with 12 visible rows means row 3.
    // A resize passes keep as true, since the old position was set with the old n and would be
    // misread after n changed.
    int32_t first = keep ? firstRow : m_vbar->GetPosition() - n;
    // Clamping the last row first and counting back from it keeps the window filled at the end of
    // the list. If kRows were 16 and n 12, a wish for row 10 gives last = 15 and first = 4.
    const int32_t last = std::clamp(first + n - 1, 0, kRows - 1);
    first = std::clamp(last - n + 1, 0, kRows - 1);
    m_firstRow = first;
    m_vbar->SetPosition(first + n);

    for (int32_t row = 0; row < kRows; ++row) {
        Scope_Chan_List& list = Row(row);
        const int32_t k = row - first;
        // The test for n > 0 also protects the divisions by n in the block below.
        const bool shown = n > 0 && k >= 0 && k < n;
        if (shown) {
            // Multiplying before dividing spreads the leftover pixels over the rows. With a height
            // of 313, 12 rows and m_y0 at 2, the first rows span 2 to 28 and 28 to 54, and the
            // last one ends exactly at m_y1.
            list.Place(L + 2, m_y0 + k * height / n, 120, m_y0 + (k + 1) * height / n);
        }
        list.ShowRow(shown);
    }
    SetBkgndColor(owl::GetSys3DFaceColor());
    Invalidate();
    for (auto& readout : m_readouts) {
        readout->Invalidate();
    }
}

void Scope_Win::EvSize(int32_t /*width*/, int32_t /*height*/) {
    if (m_rows.empty()) {
        return;
    }
    // Makes EvMouseMove ignore the mouse until Paint has gone through to its end, where this flag
    // is cleared.
    m_resizePending = 1;
    Layout(m_firstRow, true);
    Invalidate();
}

// ---- Time axis ---------------------------------------------------------------------------------------

Time96 Scope_Win::ViewEnd() const {
    return Time96::Add(m_start, m_span);
}

Time96 Scope_Win::Now() const {
    return Plain(m_time->GetCurrentTime());
}

// Both ends count as visible. It is written with "less than" alone, so a time equal to the start
// or the end passes.
bool Scope_Win::ViewHolds(const Time96& time) const {
    return !(time < m_start) && !(ViewEnd() < time);
}

Time96 Scope_Win::TimeAtX(int32_t x) const {
    int32_t d = m_x1 - m_x0;
    // A window squeezed to no width would otherwise divide by zero here.
    if (d < 2) {
        d = 1;
    }
    // m_x0 maps to the view's start and m_x1 to its end. With m_x0 at 138, m_x1 at 638 and a view
    // of 0 to 8 ms, x = 263 gives 125 / 500 and thus 2 ms.
    const long double fraction = static_cast<long double>(x - m_x0) / static_cast<long double>(d);
    return Plain(Time96::Add(m_start, Time96::MulReal(m_span, fraction)));
}

int32_t Scope_Win::XAtTime(const Time96& time) const {
    // A time before the view gives m_x0, which spares the subtraction a negative result. A time
    // after the view gives an x beyond m_x1, so callers have to check or clip that side.
    const Time96 offset = time < m_start ? Time96{} : Time96::Sub(time, m_start);
    const double r = Time96::Ratio(offset, m_span);
    return m_x0 + static_cast<int32_t>(std::trunc(r * (m_x1 - m_x0)));
}

int32_t Scope_Win::LeftCursorX() const {
    if (m_leftCursor < m_start) {
        // A left cursor before the view is placed outside it by a sixteenth of the width, 31
        // pixels for 500. Paint then leaves it out, yet it still counts in EvLButtonDown when the
        // nearer cursor is sought. RightCursorX mirrors this at the other side.
        return m_x0 - (m_x1 - m_x0) / 16;
    }
    if (ViewEnd() < m_leftCursor) {
        return m_x1;
    }
    return XAtTime(m_leftCursor);
}

int32_t Scope_Win::RightCursorX() const {
    if (ViewEnd() < m_rightCursor) {
        return m_x1 + (m_x1 - m_x0) / 16;
    }
    if (m_rightCursor < m_start) {
        return m_x0;
    }
    return XAtTime(m_rightCursor);
}

// Returns 0 with the time, or 1 if there is none to show, in which case SetReadout writes the
// prefix alone. draggable tells the mouse handlers whether the time may be picked up, which
// excludes the mouse time and an invalid context.
int32_t Scope_Win::ReadoutTime(int32_t readout, Time96& time, bool& draggable) const {
    draggable = true;
    switch (readout) {
    case RO_VIEW_START:
        time = m_start;
        return 0;
    case RO_MOUSE:
        draggable = false;
        time = m_mouseTime;
        return m_mouseInside ? 0 : 1;
    case RO_VIEW_END:
        time = ViewEnd();
        return 0;
    case RO_DATA_START:
        time = Time96{};
        if (m_data && !m_data->IsEmpty()) {
            int32_t oldest = 0;
            m_data->GetOldestIndex(oldest);
            time = m_data->GetTime(oldest);
        }
        return 0;
    case RO_CONTEXT: {
        bool valid = false;
        m_manager.GetContextTime(time, valid);
        draggable = valid;
        return 0;
    }
    case RO_CURRENT:
        time = Now();
        return 0;
    case RO_LEFT_CURSOR:
        time = m_leftCursor;
        return 0;
    case RO_DELTA:
        // Relies on the left cursor being at or before the right one, as the mouse handlers and
        // OrderCursors arrange.
        time = Time96::Sub(m_rightCursor, m_leftCursor);
        return 0;
    case RO_RIGHT_CURSOR:
        time = m_rightCursor;
        return 0;
    default:
        draggable = false;
        return 1;
    }
}

int32_t Scope_Win::ReadoutAt(owl::TPoint point, int32_t& readout) const {
    // The controls report their rectangles in screen coordinates, so the point is converted first.
    // The right and bottom edges are left out, so a point on a shared border belongs to one
    // read-out. Returns 0 on a hit, and readout is left untouched on a miss.
    const owl::TPoint screen = ClientToScreen(point);
    for (int32_t n = 0; n < kReadouts; ++n) {
        const owl::TRect r = m_readouts[static_cast<size_t>(n)]->GetWindowRect();
        if (screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom) {
            readout = n;
            return 0;
        }
    }
    return 1;
}

void Scope_Win::SetReadout(const char* prefix, int32_t readout) {
    Time96 time;
    bool draggable = false;
    char text[256];
    if (ReadoutTime(readout, time, draggable) != 0) {
        // Three forms: the prefix alone when there is no time, a number with its unit when
        // m_timeDisplay is 0, and otherwise clock counts in hexadecimal based on the target's
        // clock period.
        std::snprintf(text, sizeof text, "%s", prefix);
    } else if (m_timeDisplay == 0) {
        int32_t unit = 0;
        int32_t digits = 1;
        int32_t decimals = 0;
        m_time->GetDisplaySettings(unit, digits, decimals);
        TimeText formatted;
        const char* unitName = "";
        const char* number = FormatTime(formatted, time, unit, digits, decimals, true, false, &unitName);
        std::snprintf(text, sizeof text, "%s%s %s", prefix, number, unitName ? unitName : "");
    } else {
        Clock_Time clocks;
        clocks.SetTime(time.high, time.middle, time.low);
        if (Top_Target* target = m_manager.GetTarget(GetTargetIndex())) {
            clocks.period = target->GetClockPeriod();
        }
        TimeText formatted;
        std::snprintf(text, sizeof text, "%s%s", prefix, FormatClocksHex(formatted, clocks));
    }
    m_readouts[static_cast<size_t>(readout)]->SetText(text);
}

// Refreshes the read-outs that a mouse move can change, so EvMouseMove can keep them current
// without repainting the window.
void Scope_Win::UpdateCursorReadouts() {
    for (int32_t readout : {RO_LEFT_CURSOR, RO_RIGHT_CURSOR, RO_DELTA, RO_MOUSE}) {
        SetReadout(kPrefixes[readout], readout);
    }
}

void Scope_Win::OrderCursors() {
    if (m_rightCursor < m_leftCursor) {
        std::swap(m_leftCursor, m_rightCursor);
        // The active mark follows the cursor that was moved. If the right cursor jumps from 6 ms
        // to 1 ms while the left is at 2 ms, the times are swapped and the left one, now at 1 ms,
        // becomes active.
        m_activeCursor = m_activeCursor ? 0 : 1;
    }
}

// ---- Zoom and scroll ---------------------------------------------------------------------------------

void Scope_Win::PushZoom() {
    m_zoomStart[static_cast<size_t>(m_zoomIndex)] = m_start;
    m_zoomSpan[static_cast<size_t>(m_zoomIndex)] = m_span;
    m_zoomIndex = (m_zoomIndex + 1) % kZoomLevels;
}

void Scope_Win::BackZoom() {
    // Adding kZoomLevels - 1 before the remainder steps back one slot without going negative. The
    // swap keeps the present view in the slot it came from, so repeated steps back go round the
    // ring instead of losing it.
    m_zoomIndex = (m_zoomIndex + kZoomLevels - 1) % kZoomLevels;
    std::swap(m_start, m_zoomStart[static_cast<size_t>(m_zoomIndex)]);
    std::swap(m_span, m_zoomSpan[static_cast<size_t>(m_zoomIndex)]);
}

void Scope_Win::Scroll(uint32_t code) {
    // The bar has already moved when this runs, so the difference to the last position tells the
    // direction. How far the view goes is decided by step, which depends on the code.
    int32_t delta = m_hbar->GetPosition() - m_lastScroll;
    Time96 step = Div(m_span, 10);
    const Time96 now = Now();
    // The furthest start for scrolling right leaves a tenth of the view empty after the present
    // time. At 20 ms with a span of 8 ms it is 12.8 ms, so the view ends at 20.8 ms. If everything
    // so far fits in the span, it is 0.
    const Time96 lastStart =
        now < m_span || now == m_span ? Time96{} : Time96::Add(Time96::Sub(now, m_span), Div(m_span, 10));
    auto top = [&] {
        m_start = Time96{};
        delta = 0;
    };
    switch (code) {
    case owl::SB_LINELEFT:
    case owl::SB_LINERIGHT:
        step = Div(m_span, 5);
        break;
    case owl::SB_PAGELEFT:
    case owl::SB_PAGERIGHT:
        step = m_span;
        break;
    case owl::SB_THUMBTRACK:
        if (m_span < now) {
            // One unit of the thumb stands for 1/10000 of the time outside the view. At 20 ms with
            // a span of 8 ms, a move by 500 gives 0.05 * 12 = 0.6 ms. The sign is dropped because
            // delta gives the direction below.
            step = Plain(Time96::MulReal(Time96::Sub(now, m_span), std::fabs(0.0001L * delta)));
        } else {
            top();
        }
        break;
    case owl::SB_LEFT:
        top();
        break;
    case owl::SB_RIGHT:
        m_start = lastStart;
        delta = 0;
        break;
    case SB_CLAMP:
        delta = 0;
        break;
    default:
        break;
    }
    if (delta < 0) {
        // Stops at time 0 instead of subtracting below it.
        m_start = m_start < step || m_start == step ? Time96{} : Time96::Sub(m_start, step);
    } else if (delta > 0) {
        m_start = Time96::Add(m_start, step);
        // The right limit applies when scrolling right. A zoom comes with delta 0 and may leave
        // the start beyond it; the thumb position is then clamped to 10000.
        if (lastStart < m_start) {
            m_start = lastStart;
        }
    }
    const double r = Time96::Ratio(m_start, lastStart);
    m_hbar->SetPosition(std::clamp(static_cast<int32_t>(std::trunc(r * 10000.0)), 0, 10000));
    // Brings in a right cursor that fell before the view and a left cursor that fell behind it.
    // Each goes to the nearest edge, and the order of the two is kept. A left cursor before the
    // view or a right one after it stays where it is.
    if (m_rightCursor < m_start) {
        m_rightCursor = m_start;
    }
    if (ViewEnd() < m_leftCursor) {
        m_leftCursor = ViewEnd();
    }
    if (m_span < kMinSpan) {
        m_span = kMinSpan;
    }
    if (MaxSpan() < m_span) {
        m_span = MaxSpan();
    }
    Invalidate();
    // Read back from the bar, so that the next difference starts at the position the bar really
    // took.
    m_lastScroll = m_hbar->GetPosition();
}

void Scope_Win::CmStartOfData() {
    Scroll(owl::SB_LEFT);
}

void Scope_Win::CmEndOfData() {
    Scroll(owl::SB_RIGHT);
}

void Scope_Win::CmZoomIn() {
    // The old view is stored first. The zoom centres on the active cursor if it is visible,
    // otherwise on the middle of the view. With a view of 0 to 8 ms and the cursor at 2 ms, the
    // span becomes 2 ms and the view 1 to 3 ms.
    PushZoom();
    const Time96 centre = ViewHolds(m_activeCursor ? m_rightCursor : m_leftCursor)
                              ? (m_activeCursor ? m_rightCursor : m_leftCursor)
                              : Time96::Add(m_start, Div(m_span, 2));
    m_span = Div(m_span, 4);
    const Time96 half = Div(m_span, 2);
    m_start = centre < half ? Time96{} : Time96::Sub(centre, half);
    Scroll(SB_CLAMP);
}

void Scope_Win::CmZoomOut() {
    PushZoom();
    const Time96 cursor = m_activeCursor ? m_rightCursor : m_leftCursor;
    const Time96 centre = ViewHolds(cursor) ? cursor : Time96::Add(m_start, Div(m_span, 2));
    m_span = Mul(m_span, 4);
    const Time96 half = Div(m_span, 2);
    // If half of the widened view does not fit before the centre, the view starts at 0 and the
    // cursor is no longer centred: at 2 ms with a new span of 32 ms, the view is 0 to 32 ms.
    m_start = centre < half ? Time96{} : Time96::Sub(centre, half);
    Scroll(SB_CLAMP);
}

void Scope_Win::CmZoomCursors() {
    PushZoom();
    m_span = Time96::Sub(m_rightCursor, m_leftCursor);
    // Leaves a margin of 1/64 of the distance at both sides. Cursors at 2 and 6 ms give a margin
    // of 0.0625 ms and a view from 1.9375 to 6.0625 ms. Cursors at the same time give a span of 0,
    // which Scroll raises to kMinSpan.
    const Time96 m = Div(m_span, 64);
    m_start = m_leftCursor < m ? Time96{} : Time96::Sub(m_leftCursor, m);
    m_span = Time96::Add(m_span, Mul(m, 2));
    Scroll(SB_CLAMP);
}

void Scope_Win::CmZoomBack() {
    // There is no PushZoom here, as the swap in BackZoom already keeps the present view.
    BackZoom();
    Scroll(SB_CLAMP);
}

// Moves the view just when the time lies outside it, and then leaves a tenth of the span between
// the time and the nearer edge. With a view of 0 to 8 ms, a time of 10 ms gives a start of 2.8 ms.
// The span stays the same.
void Scope_Win::ScrollToTime(const Time96& time) {
    const Time96 m = Div(m_span, 10);
    if (time < m_start) {
        m_start = m < time ? Time96::Sub(time, m) : Time96{};
    } else if (ViewEnd() < time) {
        m_start = Plain(Time96::Add(Time96::Sub(time, m_span), m));
    }
    Invalidate();
}

void Scope_Win::GotoTime(const Time96& time) {
    m_time->SelectGotoAbsolute();
    m_time->SetGotoAbsTime(time);
    // A time that is not later than the present one, an equal one included, is reached by
    // resetting first. The goto itself is posted to the client, so the time has to be stored in
    // m_time beforehand.
    if (!(Now() < time)) {
        m_client.CmReset();
    }
    m_client.PostCommandLater(CM_GOTO_TIME);
}

// ---- Commands ----------------------------------------------------------------------------------------

void Scope_Win::CmPrevChannel() {
    m_selectedRow = std::max(m_selectedRow - 1, 0);
    // Scrolls by just as much as the selected row needs to become visible. CmNextChannel does the
    // same at the lower edge: with 12 rows shown from row 0, selecting row 12 makes row 1 the
    // first.
    if (m_selectedRow < m_firstRow) {
        m_firstRow = m_selectedRow;
    }
    Layout(m_firstRow, true);
}

void Scope_Win::CmNextChannel() {
    m_selectedRow = std::min(m_selectedRow + 1, kRows - 1);
    if (m_selectedRow > m_firstRow + m_visibleRows - 1) {
        m_firstRow = m_selectedRow - m_visibleRows + 1;
    }
    Layout(m_firstRow, true);
}

// Chooses which cursor the transition and zoom commands act on, 0 for the left and 1 for the
// right. It stops at the ends instead of wrapping, and no cursor time changes.
void Scope_Win::CmLeftCursor() {
    m_activeCursor = std::max(m_activeCursor - 1, 0);
    Invalidate();
}

void Scope_Win::CmRightCursor() {
    m_activeCursor = std::min(m_activeCursor + 1, 1);
    Invalidate();
}

// Asks the target on each call and keeps no pointer. It returns null when there is no target, so
// callers have to test the result.
Tpu_Sim_Behavior* Scope_Win::Behavior() const {
    Top_Target* target = m_manager.GetTarget(GetTargetIndex());
    return target ? target->vtt_GetBehavior() : nullptr;
}

// The overlay needs a ticked box, behaviour data, a row that is not off, and gold data for that
// node. The order matters: the null test has to come before IsNodeVerified.
bool Scope_Win::IsOverlayShown(int32_t row) const {
    const Scope_Chan_List& list = *m_rows[static_cast<size_t>(row)];
    Tpu_Sim_Behavior* behavior = Behavior();
    return list.GetCheckBox().GetCheck() && behavior && list.GetNode() != kNoNode &&
           behavior->IsNodeVerified(list.GetNode());
}

void Scope_Win::CmNextTransition() {
    const int32_t node = Row(m_selectedRow).GetNode();
    Time96& cursor = m_activeCursor ? m_rightCursor : m_leftCursor;
    Time96 t = cursor;
    const Time96 now = Now();
    Tpu_Sim_Behavior* behavior = IsOverlayShown(m_selectedRow) ? Behavior() : nullptr;
    Pin_Node_Cursor a;
    Pin_Node_Cursor b;
    a.node = node & 127;
    b.node = node & 127;
    bool aValid = false;
    if (m_data && node != kNoNode && !m_data->IsEmpty()) {
        m_data->GetNodeByTime(t, 0, a, false);
        aValid = true;
        // Steps on to the first change strictly after the cursor. Without that strictness, a
        // cursor already sitting on a change would stay there. A non-zero return means there is no
        // further change.
        while (!(t < a.time) && m_data->GetNextNodeChange(a, false) == 0) {
        }
    }
    bool bShown = false;
    if (behavior && !behavior->IsEmpty()) {
        behavior->GetNodeByTime(t, 0, b, false);
        bShown = true;
        while (!(t < b.time) && behavior->GetNextNodeChange(b, false) == 0) {
        }
    }
    bool rule = true;
    // The earlier of the two changes wins. With the cursor at 2 ms, a pin change at 5 ms and a
    // gold change at 4 ms, the gold one is taken through the rule below.
    if (aValid && t < a.time) {
        if (!(bShown && !(a.time < b.time) && t < b.time)) {
            t = a.time;
            rule = false;
        }
    }
    if (rule) {
        // The gold data can reach beyond the present time, so its change counts if it lies before
        // now. With no usable change in either, the cursor goes to the present time.
        t = bShown && t < b.time && b.time < now ? b.time : now;
    }
    // cursor refers to one of the two members, so it has to be written before OrderCursors may
    // swap them.
    cursor = t;
    ScrollToTime(t);
    OrderCursors();
    Invalidate();
}

void Scope_Win::CmPrevTransition() {
    const int32_t node = Row(m_selectedRow).GetNode();
    Time96& cursor = m_activeCursor ? m_rightCursor : m_leftCursor;
    const Time96 t = cursor;
    Tpu_Sim_Behavior* behavior = IsOverlayShown(m_selectedRow) ? Behavior() : nullptr;
    // Finds the last change strictly before t. The step back and the step forward put c on a
    // change rather than on the record the lookup met, and the loop then goes back as far as
    // needed. It returns false if no change lies before t.
    auto walk = [&t](const Tpu_Sim_Pin_Data& data, Pin_Node_Cursor& c) {
        data.GetNodeByTime(t, 1, c, false);
        if (data.GetPrevNodeChange(c, false) == 0) {
            data.GetNextNodeChange(c, false);
        }
        while (!(c.time < t)) {
            if (data.GetPrevNodeChange(c, false) != 0) {
                return false;
            }
        }
        return true;
    };
    Pin_Node_Cursor a;
    Pin_Node_Cursor b;
    a.node = node & 127;
    b.node = node & 127;
    const bool aFound = m_data && node != kNoNode && !m_data->IsEmpty() && walk(*m_data, a);
    // Without the overlay the behaviour cursor stays at time 0 and counts as found.
    const bool bFound = behavior && !behavior->IsEmpty() ? walk(*behavior, b) : true;
    if (!aFound && !bFound) {
        return;
    }
    Time96 to;
    if (aFound && bFound) {
        // The later of the two is the one closest before the cursor. Without the overlay b is at
        // 0, so a change found in the pin data wins, and if there is none the cursor goes to time
        // 0.
        to = a.time < b.time ? b.time : a.time;
    } else {
        to = aFound ? a.time : b.time;
    }
    cursor = to;
    ScrollToTime(to);
    OrderCursors();
    Invalidate();
}

// ---- Rows and their boxes ----------------------------------------------------------------------------

void Scope_Win::OverlayClicked(int32_t row) {
    Scope_Chan_List& list = Row(row);
    MyCheckBox& box = list.GetCheckBox();
    if (box.GetCheck()) {
        Tpu_Sim_Behavior* behavior = Behavior();
        const char* reason = nullptr;
        // Tells whether the tick is taken back along with the message. It stays when no gold file
        // is loaded, and is removed for the other reasons.
        bool clear = true;
        if (list.GetNode() == kNoNode) {
            reason = "This waveform is not being displayed in this Logic Analyzer Channel";
        } else if (behavior && !behavior->IsVerifiableNode(list.GetNode())) {
            // At time 0 these tests are skipped, so a box can be ticked before a gold file is
            // loaded or data is there. IsOverlayShown still decides later what is drawn.
            reason = "Behavior Verification Data for this type of node is not supported";
        } else if (!(Now() == Time96{}) && behavior) {
            if (!behavior->IsActive()) {
                reason = "No Behavior Verification (gold) file is loaded";
                clear = false;
            } else if (!behavior->IsNodeVerified(list.GetNode())) {
                reason = "Behavior Verification Data for this channel is not available";
            }
        }
        if (reason) {
            char text[2048];
            std::snprintf(text, sizeof text, kOverlayText, reason);
            MessageBox(text, "Behavior Data Cannot Be Displayed", win::MB_OK);
            if (clear) {
                box.SetCheck(0);
            }
        }
    }
    Invalidate();
}

void Scope_Win::SelectionChanged() {
    Tpu_Sim_Behavior* behavior = Behavior();
    for (int32_t row = 0; row < kRows; ++row) {
        Scope_Chan_List& list = Row(row);
        const int32_t old = list.GetNode();
        // A result other than 0 asks for the options dialog. That refills all the rows, so the
        // node is read again afterwards instead of being kept from before. The Scope_Chan_List
        // objects themselves are not replaced, which keeps the reference list valid.
        if (list.SelectNodeByName(m_names, m_data, list.GetSelText(63)) != 0) {
            CmLogicOptions();
        }
        const int32_t node = list.GetNode();
        // Ticks the box by itself when a row goes from off to a node that can be verified.
        // Changing from one node to another leaves the user's choice alone.
        if (old == kNoNode && node != kNoNode && behavior && behavior->IsVerifiableNode(node) &&
            (Now() == Time96{} || behavior->IsNodeVerified(node))) {
            list.GetCheckBox().SetCheck(1);
        }
    }
    Invalidate();
}

void Scope_Win::EvChildNotify(owl::TChildControl& control, uint32_t code) {
    if (&control == m_vbar.get()) {
        // The first argument has no effect here: with keep false, Layout takes the first row from
        // the bar.
        Layout(0, false);
    } else if (&control == m_hbar.get()) {
        Scroll(code);
    } else if (control.GetId() == Scope_Chan_List::kControlId && code == owl::CBN_SELCHANGE) {
        SelectionChanged();
    }
}

// ---- Mouse -------------------------------------------------------------------------------------------

namespace {

// All four edges count as inside, unlike in ReadoutAt, so the last column of the area still
// belongs to it.
bool Inside(const owl::TRect& area, owl::TPoint point) {
    return point.x >= area.left && point.x <= area.right && point.y >= area.top && point.y <= area.bottom;
}

} // namespace

void Scope_Win::EvRButtonDown(owl::TPoint point) {
    if (Inside(GetTraceArea(), point)) {
        GotoTime(TimeAtX(point.x));
    } else {
        ContextMenu(point);
    }
}

void Scope_Win::EvLButtonDblClk(owl::TPoint point) {
    if (Inside(GetTraceArea(), point)) {
        return;
    }
    int32_t readout = 0;
    Time96 time;
    bool draggable = false;
    // The tests have to run in this order, since ReadoutTime needs the read-out that ReadoutAt
    // found. A time that cannot be dragged cannot be used for a goto either.
    if (ReadoutAt(point, readout) == 0 && ReadoutTime(readout, time, draggable) == 0 && draggable) {
        GotoTime(time);
    }
}

void Scope_Win::EvLButtonDown(owl::TPoint point) {
    if (Inside(GetTraceArea(), point)) {
        SetCursor(&kInScope);
        const int32_t xL = LeftCursorX();
        const int32_t xR = RightCursorX();
        // The middle between the cursors decides which one is taken; doubling x avoids rounding.
        // If both lie before a view from 138 to 638, they count as 107 and 138, so any click
        // inside takes the right one.
        m_drag = 2 * point.x < xL + xR ? DRAG_LEFT : DRAG_RIGHT;
        const int32_t x = m_drag == DRAG_LEFT ? xL : xR;
        if (x >= m_x0 && x <= m_x1) {
            // m_drag is already set, so this repaint leaves out the line of the cursor being
            // dragged. The line of the kInScope pointer stands in for it until the button is
            // released.
            InvalidateRect({x - 2, m_y0 - 2, x + 3, m_y1 + 3});
            UpdateWindow();
        }
        return;
    }
    int32_t readout = 0;
    Time96 time;
    bool draggable = false;
    if (m_drag == DRAG_NONE && ReadoutAt(point, readout) == 0 && ReadoutTime(readout, time, draggable) == 0 &&
        draggable) {
        SetCursor(&kDragging);
        // Copies the time at the moment it is picked up, so the drop uses that value even if the
        // read-out changes during the drag.
        m_dragTime = time;
        m_drag = DRAG_TIME;
    }
}

void Scope_Win::EvMouseMove(owl::TPoint point) {
    // The guard stops a move that arrives while this one is still being handled, which placing the
    // pointer with SetCursorPos below can cause. The resize flag blocks moves until a full repaint
    // is done.
    if (m_resizePending || m_mouseGuard) {
        return;
    }
    m_mouseGuard = 1;
    const owl::TRect area = GetTraceArea();
    if ((m_drag == DRAG_LEFT || m_drag == DRAG_RIGHT) && !Inside(area, point)) {
        point.x = std::clamp(point.x, m_x0, m_x1);
        point.y = std::clamp(point.y, m_y0, m_y1);
        owl::SetCursorPos(ClientToScreen(point));
    }
    if (m_drag == DRAG_LEFT || m_drag == DRAG_RIGHT) {
        const Time96 t = TimeAtX(point.x);
        // A cursor dragged past the other one hands over the drag, which keeps left at or before
        // right. With cursors at 2 and 6 ms, dragging the left to 7 ms sets left to 6 ms, switches
        // to the right cursor and puts that at 7 ms.
        if (m_drag == DRAG_LEFT && m_rightCursor < t) {
            m_leftCursor = m_rightCursor;
            m_drag = DRAG_RIGHT;
        } else if (m_drag == DRAG_RIGHT && t < m_leftCursor) {
            m_rightCursor = m_leftCursor;
            m_drag = DRAG_LEFT;
        }
        (m_drag == DRAG_LEFT ? m_leftCursor : m_rightCursor) = t;
    }
    m_mouseInside = Inside(area, point);
    if (m_mouseInside) {
        m_mouseTime = TimeAtX(point.x);
    }
    UpdateCursorReadouts();
    if (m_drag == DRAG_NONE) {
        int32_t readout = 0;
        Time96 time;
        bool draggable = false;
        const bool over = !m_mouseInside && ReadoutAt(point, readout) == 0 &&
                          ReadoutTime(readout, time, draggable) == 0 && draggable;
        SetCursor(over ? &kReadyDrag : nullptr);
    }
    m_mouseGuard = 0;
}

void Scope_Win::EvLButtonUp(owl::TPoint point) {
    if (m_drag == DRAG_NONE) {
        return;
    }
    const owl::TRect area = GetTraceArea();
    const bool inside = Inside(area, point);
    if (m_drag == DRAG_LEFT || m_drag == DRAG_RIGHT) {
        int32_t x = point.x;
        // A release at the border or outside is moved one pixel inward, so the cursor stays within
        // the visible range.
        if (x <= m_x0) {
            x = m_x0 + 1;
        }
        if (x >= m_x1) {
            x = m_x1 - 1;
        }
        m_activeCursor = m_drag == DRAG_LEFT ? 0 : 1;
        (m_drag == DRAG_LEFT ? m_leftCursor : m_rightCursor) = TimeAtX(x);
    }
    // A time dropped on the traces is first brought into view, with the old view stored for
    // zooming back. The goto for it follows further down.
    if (m_drag == DRAG_TIME && inside && !ViewHolds(m_dragTime)) {
        PushZoom();
        ScrollToTime(m_dragTime);
    }
    // Pulling x inward can carry the dragged cursor one pixel past the other, for instance when
    // the left one is at m_x1 and the right one is released there. The swap restores their order.
    if (m_rightCursor < m_leftCursor) {
        std::swap(m_leftCursor, m_rightCursor);
    }
    if (m_drag == DRAG_TIME) {
        int32_t readout = 0;
        if (!inside && ReadoutAt(point, readout) == 0) {
            switch (readout) {
            case RO_VIEW_START:
                if (!(m_dragTime == m_start)) {
                    PushZoom();
                    m_start = m_dragTime;
                }
                break;
            case RO_VIEW_END:
                // The dropped time becomes the end of the view. With a span of 8 ms, dropping 20
                // ms gives 12 to 20 ms. A time that does not exceed the span cannot keep it, so
                // dropping 5 ms gives 0 to 5 ms.
                if (!(m_span < m_dragTime)) {
                    PushZoom();
                    m_span = m_dragTime;
                    m_start = Time96{};
                } else if (!(Time96::Sub(m_dragTime, m_span) == m_start)) {
                    PushZoom();
                    m_start = Time96::Sub(m_dragTime, m_span);
                }
                break;
            case RO_LEFT_CURSOR:
                m_leftCursor = m_dragTime;
                break;
            case RO_RIGHT_CURSOR:
                m_rightCursor = m_dragTime;
                break;
            case RO_CURRENT:
                GotoTime(m_dragTime);
                break;
            default:
                break;
            }
            // A time dropped on a cursor read-out can put the cursors in the wrong order, so this
            // runs before the new layout and repaint show them.
            OrderCursors();
            Layout(m_firstRow, true);
        } else if (inside) {
            GotoTime(m_dragTime);
            OrderCursors();
            Layout(m_firstRow, true);
        }
    }
    m_drag = DRAG_NONE;
    SetCursor(nullptr);
    Invalidate();
    UpdateWindow();
}

// ---- Painting ----------------------------------------------------------------------------------------

void Scope_Win::Paint(owl::TDC& dc, bool /*erase*/, owl::TRect& rect) {
    if (m_rows.empty()) {
        return;
    }
    // The read-outs are brought up to date on each paint, so a handler that changed the view or a
    // cursor just has to invalidate.
    SetReadout(kPrefixes[RO_VIEW_START], RO_VIEW_START);
    SetReadout(kPrefixes[RO_VIEW_END], RO_VIEW_END);
    SetReadout(kPrefixes[RO_CURRENT], RO_CURRENT);
    SetReadout(kPrefixes[RO_DATA_START], RO_DATA_START);
    UpdateCursorReadouts();
    const int32_t xL = LeftCursorX();
    const int32_t xR = RightCursorX();
    const int32_t c = m_activeCursor == 0 ? xL + 4 : xR - 4;
    // An update that lies wholly within the trace area cannot touch the frame, so the bars around
    // it are skipped.
    const bool insideArea =
        rect.left >= m_x0 && rect.right <= m_x1 && rect.top >= m_y0 && rect.bottom <= m_y1;
    const int32_t first = m_firstRow;
    const int32_t last = first + m_visibleRows - 1;

    if (!insideArea) {
        dc.SelectObject(kRightInactive);
        // The line along the top joins the two cursors. The clamps keep it at the area when a
        // cursor lies outside the view, and the shift by 7 leaves a short stub when both are off
        // the same side.
        dc.MoveTo(std::clamp(xL, m_x0 - 7, m_x1 - 7), 0);
        dc.LineTo(std::clamp(xR, m_x0 + 7, m_x1 + 7), 0);
        dc.SelectObject(m_activeCursor == 0 ? kLeftBars : kRightBars);
        for (int32_t y : {0, m_y1}) {
            dc.MoveTo(std::clamp(c - 7, m_x0, m_x1), y);
            dc.LineTo(std::clamp(c + 7, m_x0, m_x1), y);
        }
        if (m_selectedRow >= first && m_selectedRow <= last) {
            const Scope_Chan_List& row = Row(m_selectedRow);
            dc.SelectObject(kLeftBars);
            for (int32_t x : {m_x0 - 2, m_x1 + 1}) {
                dc.MoveTo(x, row.GetTop() + 1);
                dc.LineTo(x, row.GetBottom() - 2);
            }
        }
    }

    // Limits all row drawing to the part being updated, which DrawTrace uses as well to bound its
    // walk through the data.
    const int32_t left = std::max(rect.left, m_x0);
    const int32_t right = std::min(rect.right, m_x1);
    for (int32_t n = first; n <= last && m_visibleRows > 0; ++n) {
        const Scope_Chan_List& row = Row(n);
        if (row.GetNode() == kNoNode) {
            continue;
        }
        const bool even = n % 2 == 0;
        dc.SelectObject(even ? kEvenBrush : kOddBrush);
        dc.SelectObject(even ? kEvenPen : kOddPen);
        // The backgrounds have to come before the context line, cursors and traces, as they would
        // cover them. A row that is off keeps the window's own background.
        dc.Rectangle(left, row.GetTop(), right, row.GetBottom());
    }

    SetReadout(kPrefixes[RO_CONTEXT], RO_CONTEXT);
    Time96 context;
    bool valid = false;
    m_manager.GetContextTime(context, valid);
    if (valid && ViewHolds(context)) {
        const int32_t x = XAtTime(context);
        dc.SelectObject(kContextPen);
        dc.MoveTo(x, m_y0);
        dc.LineTo(x, m_y1);
    }

    // The cursor under drag is left out, and so is one that LeftCursorX or RightCursorX placed
    // outside the view.
    if (m_drag != DRAG_LEFT && xL >= m_x0) {
        dc.SelectObject(m_activeCursor == 0 ? kLeftActive : kLeftInactive);
        dc.MoveTo(xL, m_y0 - 2);
        dc.LineTo(xL, m_y1 + 2);
    }
    if (m_drag != DRAG_RIGHT && xR <= m_x1) {
        dc.SelectObject(kRightBase);
        dc.MoveTo(xR, m_y0 - 2);
        dc.LineTo(xR, m_y1 + 2);
        // In transparent mode the gaps of the dotted pen leave the solid line below visible.
        // Opaque mode is set again for the drawing that follows.
        dc.SetBkMode(owl::TDC::TRANSPARENT);
        dc.SelectObject(m_activeCursor == 1 ? kRightActive : kRightInactive);
        dc.MoveTo(xR, m_y0 - 2);
        dc.LineTo(xR, m_y1 + 2);
        dc.SetBkMode(owl::TDC::OPAQUE);
    }

    auto inStrip = [&](int32_t x) {
        return rect.left >= x - 2 && rect.right <= x + 3 && rect.top >= m_y0 && rect.bottom <= m_y1 + 1;
    };
    if ((m_drag != DRAG_LEFT && inStrip(xL)) || (m_drag != DRAG_RIGHT && inStrip(xR))) {
        return;
    }

    Tpu_Sim_Behavior* behavior = Behavior();
    for (int32_t n = first; n <= last && m_visibleRows > 0; ++n) {
        const Scope_Chan_List& row = Row(n);
        if (row.GetNode() == kNoNode) {
            continue;
        }
        // The gold trace goes first and the real one over it. Where both agree the real trace
        // covers it, so the overlay colour shows where they differ.
        if (behavior && IsOverlayShown(n)) {
            dc.SelectObject(kOverlayPen);
            DrawTrace(dc, n, left, right, *behavior);
        }
        if (m_data) {
            dc.SelectObject(n == m_selectedRow ? kSelectedTrace : kTrace);
            DrawTrace(dc, n, left, right, *m_data);
        }
    }
    // Reached just by a paint that gets to the end. The early returns above leave the flag set,
    // and the mouse stays ignored until a later paint finishes.
    m_resizePending = 0;
}

void Scope_Win::DrawTrace(owl::TDC& dc, int32_t row, int32_t xa, int32_t xb, const Tpu_Sim_Pin_Data& data) {
    if (data.IsEmpty() || xb < xa) {
        return;
    }
    const Scope_Chan_List& list = Row(row);
    const Time96 ta = TimeAtX(xa);
    const Time96 tb = TimeAtX(xb);
    Pin_Node_Cursor a;
    a.node = list.GetNode() & 127;
    // Steps back from the left edge to the change that set the level there, so the first piece has
    // the right height. e marks a change beyond the right edge, where the walk can stop.
    data.GetNodeByTime(ta, 0, a, false);
    data.GetPrevNodeChange(a, false);
    Pin_Node_Cursor e;
    e.node = a.node;
    data.GetNodeByTime(tb, 1, e, false);
    data.GetNextNodeChange(e, false);
    const Time96 now = Now();
    if (now < ta || tb < a.time) {
        return;
    }
    // The trace ends at the present time, and it starts at the first change if the data begins
    // later than the left edge.
    if (now < tb) {
        xb = XAtTime(now);
    }
    if (ta < a.time) {
        xa = XAtTime(a.time);
    }
    // Holds the level for the last piece. It follows each drawn or passed change, but not one
    // beyond the right edge. Screen y grows downwards, so the high level has the smaller value.
    uint8_t level = a.value;
    const int32_t yHigh = list.GetTop() + 2;
    const int32_t yLow = list.GetBottom() - 4;
    int32_t lastEdge = INT32_MIN;
    for (;;) {
        Pin_Node_Cursor b = a;
        const bool end = data.GetNextNodeChange(b, false) != 0;
        // Gold data may run on beyond the present time; changes after it are not shown.
        if (now < b.time) {
            break;
        }
        if (b.value != a.value && !(tb < b.time)) {
            level = b.value;
            if (!(b.time < ta)) {
                const int32_t x = XAtTime(b.time);
                // Several changes can fall on the same pixel column. The vertical line spans the
                // full height, so one per column is enough.
                if (x != lastEdge) {
                    dc.MoveTo(x, yHigh);
                    dc.LineTo(x, yLow);
                    lastEdge = x;
                }
                if (xa != x) {
                    const int32_t y = a.value ? yHigh : yLow;
                    // The level before the change is drawn from the last edge up to this one. In a
                    // view of 0 to 8 ms from 138 to 638, a pin rising at 2 ms and falling at 4 ms
                    // gives low 138 to 263 and high 263 to 388.
                    dc.MoveTo(xa, y);
                    dc.LineTo(std::min(x, xb), y);
                    xa = x;
                }
            }
        }
        a = b;
        // Nothing after the view's end is drawn: the walk ends with the first change past it.
        if (end || b.index == e.index || tb < b.time) {
            break;
        }
    }
    // Draws the piece after the last edge, which the loop leaves open. For a pin without a change
    // in the view, this is the whole trace.
    const int32_t y = level ? yHigh : yLow;
    dc.MoveTo(xa, y);
    dc.LineTo(xb, y);
}
