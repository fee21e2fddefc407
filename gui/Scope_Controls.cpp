/*
 * Provides the controls of a scope window's rows: a node list with an overlay check box beside it,
 * and a static text. The list creates, places, shows and deletes its check box, whose clicks go to
 * the window with the row number. Fonts are optional and are set in SetupWindow.
 */
#include "gui/Scope_Controls.h"

#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/stimulus/Tpu_Vector.h"
#include "gui/Scope_Win.h"
#include "platform/win/MessageBox.h"

#include <cstdio>

MyCheckBox::MyCheckBox(Scope_Win& window, int32_t row)
    : TChildCheckBox(window, Scope_Chan_List::kControlId, ""), m_window(window), m_row(row) {
    MoveWindow(1, 1, 2, 3);
}

void MyCheckBox::Clicked() {
    m_window.OverlayClicked(m_row);
}

Scope_Chan_List::Scope_Chan_List(Scope_Win& window, int32_t row, const owl::TFont* font)
    : TChildComboBox(window, kControlId), m_check(new MyCheckBox(window, row)), m_listFont(font) {
    MoveWindow(1, 10, 120, 20);
}

Scope_Chan_List::~Scope_Chan_List() {
    // The box's parent is the scope window, but this list made it and so deletes it.
    delete m_check;
}

void Scope_Chan_List::SetupWindow() {
    if (m_listFont) {
        SetFont(*m_listFont);
    }
    m_check->Create();
}

// Returns 1 only if the user agrees to change what is logged; the node is selected either way. The
// question needs a real node replacing a different real one, so a row's first selection is silent.
int32_t Scope_Chan_List::SelectNodeByName(const Tpu_Vector* names, const Tpu_Sim_Scope_Data* data,
                                          const std::string& name) {
    const int32_t old = m_node;
    m_node = names ? names->node_by_name(name.c_str()) : kNoNode;
    // Results outside the range 0 to kNoNode become kNoNode, the single mark of an empty row.
    if (m_node < 0 || m_node > kNoNode) {
        m_node = kNoNode;
    }
    if (m_node == old || m_node == kNoNode || old == kNoNode || !data || data->IsNodeLogged(m_node)) {
        return 0;
    }
    const char* group = nullptr;
    int32_t number = 0;
    if (data->GetGroupInfo(m_node, group, number) != 0 || !group) {
        group = "Unknown group";
    }
    char text[1024];
    std::snprintf(text, sizeof text,
                  "You have selected a pin or node to be viewed\nthat is not currently being logged in the "
                  "logic analyzer's buffer\n\nIn order for future transitions of this pin or node\nto be "
                  "visible in the logic analyzer, the following group must be enabled:\n\n\t%s\n\nWould "
                  "you like to modify which nodes and pins are logged?",
                  group);
    return MessageBox(text, "Node selected is not being logged", win::MB_YESNO) == win::IDYES ? 1 : 0;
}

void Scope_Chan_List::Place(int32_t x, int32_t top, int32_t width, int32_t bottom) {
    m_top = top;
    m_bottom = bottom;
    // Leaves two pixels above and below: a row from 20 to 44 gives a box at 22, 20 high.
    m_check->MoveWindow(x + width + 1, top + 2, 10, bottom - top - 4);
    SetDropDownHeight(450);
    MoveWindow(x, top, width, bottom - top);
}

void Scope_Chan_List::ShowRow(bool shown) {
    Show(shown);
    m_check->Show(shown);
}

MyStatic::MyStatic(Scope_Win& window, const owl::TFont* font) : TChildStatic(window, 0), m_staticFont(font) {}

void MyStatic::SetupWindow() {
    if (m_staticFont) {
        SetFont(*m_staticFont);
    }
}

void MyStatic::Place(int32_t x, int32_t y, int32_t width) {
    MoveWindow(x, y, width, TextHeight());
}

// Falls back to 15 when there is no font or its metrics cannot be read.
int32_t MyStatic::TextHeight() const {
    if (!m_staticFont) {
        return 15;
    }
    owl::TDC dc;
    dc.SelectObject(*m_staticFont);
    owl::TTextMetrics metrics;
    return dc.GetTextMetrics(metrics) ? metrics.height : 15;
}
