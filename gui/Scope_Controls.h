#pragma once
// The logic analyzer's own controls: the combo box of one channel row with the row's overlay check
// box, and the static of a time read-out.

#include "platform/owl/Controls.h"

#include <cstdint>
#include <string>

class Scope_Win;
class Tpu_Sim_Scope_Data;
class Tpu_Vector;

// The overlay check box beside a row: it takes its own click and has the window apply the rules.
class MyCheckBox : public owl::TChildCheckBox {
public:
    MyCheckBox(Scope_Win& window, int32_t row);
    void Clicked() override;
    int32_t GetRow() const { return m_row; }

private:
    Scope_Win& m_window;
    int32_t m_row;
};

class Scope_Chan_List : public owl::TChildComboBox {
public:
    static constexpr int32_t kNoNode = 127;
    static constexpr int32_t kControlId = 150;

    Scope_Chan_List(Scope_Win& window, int32_t row, const owl::TFont* font);
    ~Scope_Chan_List() override;

    void SetupWindow() override;
    // 1 when the user asked to change what is logged.
    int32_t SelectNodeByName(const Tpu_Vector* names, const Tpu_Sim_Scope_Data* data,
                             const std::string& name);
    void Place(int32_t x, int32_t top, int32_t width, int32_t bottom);

    int32_t GetNode() const { return m_node; }
    void SetNode(int32_t node) { m_node = node; }
    MyCheckBox& GetCheckBox() { return *m_check; }
    const MyCheckBox& GetCheckBox() const { return *m_check; }
    int32_t GetTop() const { return m_top; }
    int32_t GetBottom() const { return m_bottom; }
    void ShowRow(bool shown);

private:
    int32_t m_node = kNoNode;
    MyCheckBox* m_check;
    const owl::TFont* m_listFont;
    int32_t m_top = 0;
    int32_t m_bottom = 0;
};

class MyStatic : public owl::TChildStatic {
public:
    MyStatic(Scope_Win& window, const owl::TFont* font);
    void SetupWindow() override;
    void Place(int32_t x, int32_t y, int32_t width);
    int32_t TextHeight() const;

private:
    const owl::TFont* m_staticFont;
};
