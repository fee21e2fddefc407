/*
 * Turns a table of control rows into a running Qt dialog. The constructor makes one control object
 * per row, and these keep text, checks and selections whether or not widgets exist; Execute then
 * has the widgets built, each showing its object's state, and runs the dialog. Push buttons and F1
 * go through Find, while a check or radio click first changes the control object and then calls
 * EvCheckClicked. Typed text and list selections stay in the widgets until Execute takes them back
 * after the run.
 */
#include "platform/owl/Dialog.h"

#include "platform/owl/Modal.h"
#include "platform/win/MessageBox.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace owl {

namespace {

constexpr uint32_t CM_HELP_KEY = 323;

bool IsButton(Control_Kind kind) {
    return kind == Control_Kind::PushButton || kind == Control_Kind::DefPushButton;
}

// The constructor makes a TCheckBox for exactly these kinds, and CreateWidget casts to TCheckBox
// without a check on the strength of it. A new kind of check has to be added here as well.
bool IsCheck(Control_Kind kind) {
    return kind == Control_Kind::CheckBox || kind == Control_Kind::ThreeState ||
           kind == Control_Kind::RadioButton;
}

// F1 reaches the dialog's table wherever the focus is inside it.
class Dialog_Widget final : public QDialog {
public:
    Dialog_Widget(QWidget* parent, TDialog& dialog) : QDialog(parent), m_dialog(dialog) {}

protected:
    // Plain F1 stops here even if no table takes the command, since Find's answer is ignored.
    // Other keys keep QDialog's handling, so Escape closes the dialog without passing through
    // CloseWindow.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
            m_dialog.Find(CM_HELP_KEY);
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    TDialog& m_dialog;
};

} // namespace

void TControl::SetText(const std::string& text) {
    m_text = text;
    Show();
}

// Showing at once carries over whatever the program set before the widget existed.
void TControl::Attach(QWidget* widget) {
    m_widget = widget;
    Show();
}

// May be called with no widget: qobject_cast of a null pointer gives null, so no branch is taken
// and only the stored state counts. The overrides rely on the same.
void TControl::Show() {
    const QString text = QString::fromStdString(m_text);
    if (auto* label = qobject_cast<QLabel*>(m_widget); label && GetKind() == Control_Kind::Bitmap) {
        // The layer has no bitmaps of its own: a plate with the resource's initial stands for one.
        QPixmap plate(48, 48);
        plate.fill(QColor(0, 0, 128));
        QPainter painter(&plate);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(30);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(plate.rect(), Qt::AlignCenter, text.left(1));
        // Painting has to end before the pixmap is handed to the label.
        painter.end();
        label->setPixmap(plate);
    } else if (label) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QPushButton*>(m_widget)) {
        button->setText(text);
    }
}

void TCheckBox::SetCheck(int32_t check) {
    m_check = check;
    Show();
}

// Runs after Qt has already changed the widget by its own rules, so the new state is worked out
// from m_check and Show then overrules the widget. Three states go 0, 1, 2, 0, whereas Qt's own
// order puts the partial state before the checked one. A radio button clicked while checked stays
// checked, although Qt has just cleared it.
void TCheckBox::Click() {
    switch (GetKind()) {
    case Control_Kind::RadioButton:
        for (TCheckBox* other : m_dialog.GroupOf(*this)) {
            other->SetCheck(other == this ? BF_CHECKED : BF_UNCHECKED);
        }
        break;
    case Control_Kind::ThreeState:
        SetCheck((m_check + 1) % 3);
        break;
    default:
        SetCheck(m_check == BF_UNCHECKED ? BF_CHECKED : BF_UNCHECKED);
        break;
    }
}

// Setting the state from code does not emit Qt's clicked signal, so this cannot lead back into
// Click. A radio button has no third look: any value but BF_CHECKED shows as unchecked.
void TCheckBox::Show() {
    if (auto* box = qobject_cast<QCheckBox*>(m_widget)) {
        box->setText(QString::fromStdString(m_text));
        box->setCheckState(m_check == BF_CHECKED         ? Qt::Checked
                           : m_check == BF_INDETERMINATE ? Qt::PartiallyChecked
                                                         : Qt::Unchecked);
    } else if (auto* radio = qobject_cast<QRadioButton*>(m_widget)) {
        radio->setText(QString::fromStdString(m_text));
        radio->setChecked(m_check == BF_CHECKED);
    }
}

void TEdit::Show() {
    if (auto* edit = qobject_cast<QLineEdit*>(m_widget)) {
        edit->setText(QString::fromStdString(m_text));
    }
}

// Until this runs, GetText still gives the text from before the user's typing. Execute calls it
// after the run; code that needs the text while the dialog is up must call it first.
void TEdit::Take() {
    if (auto* edit = qobject_cast<QLineEdit*>(m_widget)) {
        m_text = edit->text().toStdString();
    }
}

void TListBox::ClearList() {
    m_items.clear();
    Show();
}

// Keeps the items in std::string order, so capitals sort before small letters. An equal text goes
// in after those already there: adding "b" to "a", "b", "c" returns 2. The index is taken before
// the insert, which may invalidate the iterator.
int32_t TListBox::AddString(const std::string& text) {
    const auto at = std::upper_bound(m_items.begin(), m_items.end(), text,
                                     [](const std::string& t, const Item& item) { return t < item.text; });
    const auto index = static_cast<int32_t>(at - m_items.begin());
    m_items.insert(at, Item{text, false});
    Show();
    return index;
}

// Case counts, and among duplicates the first index is returned.
int32_t TListBox::FindStringExact(const std::string& text) const {
    for (size_t n = 0; n < m_items.size(); ++n) {
        if (m_items[n].text == text) {
            return static_cast<int32_t>(n);
        }
    }
    return -1;
}

bool TListBox::GetSel(int32_t index) const {
    return index >= 0 && index < GetCount() && m_items[static_cast<size_t>(index)].selected;
}

// An index out of range is ignored, so the -1 of a failed FindStringExact may be passed straight
// in.
void TListBox::SetSel(int32_t index, bool selected) {
    if (index >= 0 && index < GetCount()) {
        m_items[static_cast<size_t>(index)].selected = selected;
        Show();
    }
}

int32_t TListBox::GetSelCount() const {
    return static_cast<int32_t>(
        std::count_if(m_items.begin(), m_items.end(), [](const Item& i) { return i.selected; }));
}

void TListBox::Show() {
    auto* list = qobject_cast<QListWidget*>(m_widget);
    if (!list) {
        return;
    }
    list->clear();
    for (const Item& item : m_items) {
        // Giving the list as parent appends the row and makes the list its owner. The row must be
        // in the list before it can be selected. Rows keep the order of m_items, which Take
        // depends on to match them by index.
        auto* row = new QListWidgetItem(QString::fromStdString(item.text), list);
        row->setSelected(item.selected);
    }
}

void TListBox::Take() {
    if (auto* list = qobject_cast<QListWidget*>(m_widget)) {
        for (int32_t n = 0; n < list->count() && n < GetCount(); ++n) {
            m_items[static_cast<size_t>(n)].selected = list->item(n)->isSelected();
        }
    }
}

// The base class gets no parent; the owner is kept apart and serves as the parent widget in
// CreateWidget. The resource and its rows are held by reference, so they must outlive the dialog,
// and each row needs a text that is not null. Since the controls exist from here on, a caller can
// fill them before Execute.
TDialog::TDialog(TWindow* parent, const TDialogResource& resource)
    : TWindow(nullptr, resource.caption), m_owner(parent), m_resource(resource) {
    for (size_t n = 0; n < resource.count; ++n) {
        const TDialogControl& row = resource.controls[n];
        if (IsCheck(row.kind)) {
            m_controls.push_back(std::make_unique<TCheckBox>(*this, row));
        } else if (row.kind == Control_Kind::Edit) {
            m_controls.push_back(std::make_unique<TEdit>(*this, row));
        } else if (row.kind == Control_Kind::ListBox) {
            m_controls.push_back(std::make_unique<TListBox>(*this, row));
        } else {
            m_controls.push_back(std::make_unique<TControl>(*this, row));
        }
    }
}

// Detach deletes no widget; it only makes the controls forget theirs.
TDialog::~TDialog() {
    for (auto& control : m_controls) {
        control->Detach();
    }
}

QWidget* TDialog::CreateWidget(QWidget* /*parentWidget*/) {
    auto* dialog = new Dialog_Widget(m_owner ? m_owner->GetHandle() : nullptr, *this);
    auto* column = new QVBoxLayout(dialog);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (auto& control : m_controls) {
        const TDialogControl& row = control->Row();
        QWidget* widget = nullptr;
        switch (row.kind) {
        case Control_Kind::Static:
        case Control_Kind::Bitmap: {
            auto* label = new QLabel(dialog);
            label->setAlignment((row.style & SS_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft);
            label->setWordWrap(true);
            widget = label;
            break;
        }
        case Control_Kind::PushButton:
        case Control_Kind::DefPushButton: {
            auto* button = new QPushButton(dialog);
            button->setDefault(row.kind == Control_Kind::DefPushButton);
            // In a QDialog a push button is auto-default unless told otherwise, and would take
            // Enter from the DefPushButton when it has the focus.
            button->setAutoDefault(false);
            QObject::connect(button, &QPushButton::clicked, dialog,
                             [this, id = row.id] { Find(static_cast<uint32_t>(id)); });
            widget = button;
            break;
        }
        case Control_Kind::CheckBox:
        case Control_Kind::ThreeState: {
            auto* box = new QCheckBox(dialog);
            box->setTristate(row.kind == Control_Kind::ThreeState);
            auto* check = static_cast<TCheckBox*>(control.get());
            // Click comes first so that EvCheckClicked finds the new state in the control object.
            QObject::connect(box, &QCheckBox::clicked, dialog, [this, check] {
                check->Click();
                EvCheckClicked(check->GetId());
            });
            widget = box;
            break;
        }
        case Control_Kind::RadioButton: {
            auto* radio = new QRadioButton(dialog);
            // The group is the layer's, so that a check the program sets leaves the others alone.
            radio->setAutoExclusive(false);
            auto* check = static_cast<TCheckBox*>(control.get());
            QObject::connect(radio, &QRadioButton::clicked, dialog, [this, check] {
                check->Click();
                EvCheckClicked(check->GetId());
            });
            widget = radio;
            break;
        }
        case Control_Kind::Edit:
            widget = new QLineEdit(dialog);
            break;
        case Control_Kind::ListBox: {
            auto* list = new QListWidget(dialog);
            list->setSelectionMode(QAbstractItemView::MultiSelection);
            widget = list;
            break;
        }
        }
        // The object name lets Qt code find the widget by its control id.
        widget->setObjectName(QString::number(row.id));
        if (IsButton(row.kind)) {
            buttons->addWidget(widget);
        } else {
            column->addWidget(widget);
        }
        control->Attach(widget);
    }
    // Added last, so the push buttons end up at the foot wherever their rows stand in the table.
    column->addLayout(buttons);
    if (m_hasBackground) {
        QPalette palette = dialog->palette();
        palette.setColor(QPalette::Window, QColor(m_background.red, m_background.green, m_background.blue));
        dialog->setPalette(palette);
        dialog->setAutoFillBackground(true);
    }
    m_dialog = dialog;
    return dialog;
}

// A result given to CloseWindow wins over the one from RunModal, which counts only if answered is
// set. Closing by Escape sets neither, so the caller gets IDCANCEL rather than Qt's own code.
int32_t TDialog::Execute() {
    m_ended = false;
    m_result = win::IDCANCEL;
    Create();
    bool answered = false;
    // A dialog without a caption goes by its number: id 12 gives "#12".
    const std::string key = m_resource.caption && m_resource.caption[0] ? m_resource.caption
                                                                        : "#" + std::to_string(m_resource.id);
    const int32_t result = RunModal(*m_dialog, key, answered);
    // Done however the run ended, so after a cancel the controls hold the user's changes too.
    for (auto& control : m_controls) {
        if (auto* edit = dynamic_cast<TEdit*>(control.get())) {
            edit->Take();
        } else if (auto* list = dynamic_cast<TListBox*>(control.get())) {
            list->Take();
        }
    }
    return m_ended ? m_result : answered ? result : win::IDCANCEL;
}

// The result is stored before done, which ends the modal run that Execute is waiting on.
void TDialog::CloseWindow(int32_t result) {
    m_ended = true;
    m_result = result;
    if (m_dialog) {
        m_dialog->done(result);
    }
}

// With run false it only tells whether the command would be taken.
bool TDialog::Find(uint32_t commandId, bool run) {
    if (commandId == win::IDOK || commandId == win::IDCANCEL) {
        if (run) {
            commandId == win::IDOK ? CmOk() : CmCancel();
        }
        return true;
    }
    return false;
}

// An override that returns without calling this, or CloseWindow, keeps the dialog open.
void TDialog::CmOk() {
    CloseWindow(win::IDOK);
}

void TDialog::CmCancel() {
    CloseWindow(win::IDCANCEL);
}

TControl* TDialog::GetControl(int32_t id) const {
    for (const auto& control : m_controls) {
        if (control->GetId() == id) {
            return control.get();
        }
    }
    return nullptr;
}

// Null both for an unknown id and for a control of another kind; GetEdit and GetListBox work
// alike.
TCheckBox* TDialog::GetCheckBox(int32_t id) const {
    return dynamic_cast<TCheckBox*>(GetControl(id));
}

TEdit* TDialog::GetEdit(int32_t id) const {
    return dynamic_cast<TEdit*>(GetControl(id));
}

TListBox* TDialog::GetListBox(int32_t id) const {
    return dynamic_cast<TListBox*>(GetControl(id));
}

// Collects radio buttons in table order, starting afresh at each group mark until the button has
// been met; the next mark then ends the search. With marks on A and C in A, B, C, D, E, asking for
// D drops A and B and returns C, D, E, while asking for B stops at C with A, B. Other controls in
// between are left out but do not end a group.
std::vector<TCheckBox*> TDialog::GroupOf(const TCheckBox& button) const {
    std::vector<TCheckBox*> group;
    bool inGroup = false;
    for (const auto& control : m_controls) {
        const TDialogControl& row = control->Row();
        if (row.group) {
            if (inGroup) {
                break;
            }
            group.clear();
        }
        if (row.kind == Control_Kind::RadioButton) {
            group.push_back(static_cast<TCheckBox*>(control.get()));
        }
        inGroup = inGroup || control.get() == &button;
    }
    return group;
}

// The colour is kept for CreateWidget and also applied at once if the widget exists.
void TDialog::SetBkgndColor(TColor color) {
    m_hasBackground = true;
    m_background = color;
    if (m_dialog) {
        QPalette palette = m_dialog->palette();
        palette.setColor(QPalette::Window, QColor(color.red, color.green, color.blue));
        m_dialog->setPalette(palette);
        m_dialog->setAutoFillBackground(true);
    }
}

void TDialog::SetForeground() {
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
    }
}

} // namespace owl
