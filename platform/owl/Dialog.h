#pragma once
// Modal dialogs made from a resource: a table of controls (id, kind, text, group start, style) that the
// layer lays out itself, top to bottom, the push buttons in a row at the foot. The control objects
// hold their state and outlive the run, so that a caller may read them after the dialog has ended.
//
// A click on a push button, and F1, reach the dialog's response table as commands with the control's
// id (F1 as 323); ids 1 and 2 end the run with IDOK and IDCANCEL unless a table takes them first.

#include "platform/owl/Window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace owl {

enum class Control_Kind : int32_t {
    Static,
    Bitmap,
    PushButton,
    DefPushButton,
    CheckBox,    // automatic
    ThreeState,  // automatic, three states
    RadioButton, // automatic within its group
    Edit,
    ListBox, // sorted, several selected
};

// Style bits of a control row.
constexpr uint32_t SS_CENTER = 0x1;

struct TDialogControl {
    int32_t id;
    Control_Kind kind;
    const char* text;
    bool group = false; // a radio group starts here
    uint32_t style = 0;
};

struct TDialogResource {
    uint32_t id;
    const char* caption;
    const TDialogControl* controls;
    size_t count;
};

class TDialog;

// One control of a dialog. Its state lives here; the widget shows it while the dialog is up.
class TControl {
public:
    TControl(TDialog& dialog, const TDialogControl& row) : m_dialog(dialog), m_row(row), m_text(row.text) {}
    virtual ~TControl() = default;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    int32_t GetId() const { return m_row.id; }
    Control_Kind GetKind() const { return m_row.kind; }
    const TDialogControl& Row() const { return m_row; }
    const std::string& GetText() const { return m_text; }
    void SetText(const std::string& text);
    // While the dialog is up.
    QWidget* GetHandle() const { return m_widget; }

    // The layer's own: the widget made and shown, then gone.
    void Attach(QWidget* widget);
    void Detach() { m_widget = nullptr; }
    virtual void Show();

protected:
    TDialog& m_dialog;
    const TDialogControl& m_row;
    std::string m_text;
    QWidget* m_widget = nullptr;
};

using TStatic = TControl;
using TButton = TControl;

constexpr int32_t BF_UNCHECKED = 0;
constexpr int32_t BF_CHECKED = 1;
constexpr int32_t BF_INDETERMINATE = 2;

class TCheckBox : public TControl {
public:
    using TControl::TControl;
    int32_t GetCheck() const { return m_check; }
    // Set by the program: a radio button's group is left alone.
    void SetCheck(int32_t check);
    // As a click does: a check box turns (through the third state when it has one), a radio button
    // becomes the checked one of its group.
    void Click();
    void Show() override;

private:
    int32_t m_check = BF_UNCHECKED;
};

using TRadioButton = TCheckBox;

class TEdit : public TControl {
public:
    using TControl::TControl;
    void Show() override;
    // What the user typed, taken before the widget goes.
    void Take();
};

class TListBox : public TControl {
public:
    using TControl::TControl;
    void ClearList();
    // The sorted index at which the text went in.
    int32_t AddString(const std::string& text);
    int32_t GetCount() const { return static_cast<int32_t>(m_items.size()); }
    const std::string& GetString(int32_t index) const { return m_items[static_cast<size_t>(index)].text; }
    int32_t FindStringExact(const std::string& text) const;
    bool GetSel(int32_t index) const;
    void SetSel(int32_t index, bool selected);
    int32_t GetSelCount() const;
    void Show() override;
    void Take();

private:
    struct Item {
        std::string text;
        bool selected = false;
    };
    std::vector<Item> m_items;
};

class TDialog : public TWindow {
public:
    // The parent's window owns the dialog on the screen; commands stay with the dialog's own table.
    TDialog(TWindow* parent, const TDialogResource& resource);
    ~TDialog() override;

    // Runs the dialog modally: IDOK, IDCANCEL or the dialog's own code.
    int32_t Execute();
    // Ends the run with the result.
    void CloseWindow(int32_t result);
    bool Find(uint32_t commandId, bool run = true) override;
    virtual void CmOk();
    virtual void CmCancel();
    // A check box or radio button was clicked (after it turned).
    virtual void EvCheckClicked(int32_t /*id*/) {}

    const TDialogResource& Resource() const { return m_resource; }
    TControl* GetControl(int32_t id) const;
    TCheckBox* GetCheckBox(int32_t id) const;
    TEdit* GetEdit(int32_t id) const;
    TListBox* GetListBox(int32_t id) const;
    // The controls of the radio group the control is in, itself included.
    std::vector<TCheckBox*> GroupOf(const TCheckBox& button) const;
    void SetBkgndColor(TColor color);
    void SetForeground();
    bool IsRunning() const { return m_dialog != nullptr; }

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    TWindow* m_owner;
    const TDialogResource& m_resource;
    std::vector<std::unique_ptr<TControl>> m_controls;
    QDialog* m_dialog = nullptr;
    int32_t m_result = 2;
    bool m_ended = false;
    bool m_hasBackground = false;
    TColor m_background;
};

} // namespace owl
