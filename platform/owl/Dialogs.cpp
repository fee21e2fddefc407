/*
 * Runs Qt's font and file dialogs on behalf of callers that describe their wishes in a data
 * structure. Each Execute sets the dialog up from that structure, runs it through RunModal and
 * writes the choice back only when it returns IDOK, so after IDCANCEL the caller's data is
 * unchanged.
 */
#include "platform/owl/Dialogs.h"

#include "platform/owl/Gdi.h"
#include "platform/owl/Modal.h"
#include "platform/owl/Window.h"
#include "platform/win/MessageBox.h"

#include <algorithm>

#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QStringList>
#include <QWidget>

namespace owl {

// The data is held by reference and must live until Execute has returned.
TChooseFontDialog::TChooseFontDialog(TWindow* parent, TData& data) : m_parent(parent), m_data(data) {}

int32_t TChooseFontDialog::Execute() {
    QFont initial(QString::fromStdString(m_data.logFont.faceName));
    if (m_data.logFont.faceName == "FixedSys") {
        initial = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    // The height is in pixels; zero or less leaves the font's default size.
    if (m_data.logFont.height > 0) {
        initial.setPixelSize(m_data.logFont.height);
    }
    if (m_data.style && m_data.style[0]) {
        initial.setStyleName(QString::fromUtf8(m_data.style));
    }
    QFontDialog dialog(initial, m_parent ? m_parent->GetHandle() : nullptr);
    dialog.setWindowTitle(kCaption);
    QFontDialog::FontDialogOptions options;
    if (m_data.fixedPitchOnly) {
        options |= QFontDialog::MonospacedFonts;
    }
    if (m_data.screenFontsOnly) {
        options |= QFontDialog::ScalableFonts | QFontDialog::NonScalableFonts;
    }
    dialog.setOptions(options);
    bool answered = false;
    const int32_t result = RunModal(dialog, kCaption, answered);
    // The result is a window-system code if answered is set, and Qt's own dialog code otherwise.
    const bool ok = answered ? result == win::IDOK : result == QDialog::Accepted;
    if (!ok) {
        return win::IDCANCEL;
    }
    QFont chosen = dialog.currentFont();
    // The limits are points, as the dialog's sizes are.
    const double points = chosen.pointSizeF();
    // With limits 8 and 24, a choice of 6 becomes 8 and one of 30 becomes 24; a limit of 0 is no
    // limit. Qt reports -1 points for a font sized in pixels, hence the test for a positive size.
    if (m_data.sizeMin > 0 && points > 0 && points < m_data.sizeMin) {
        chosen.setPointSize(m_data.sizeMin);
    }
    if (m_data.sizeMax > 0 && points > m_data.sizeMax) {
        chosen.setPointSize(m_data.sizeMax);
    }
    // QFontInfo describes the font Qt really matched, which may differ from the one asked for.
    const QFontInfo info(chosen);
    const int32_t pixels = info.pixelSize();
    if (m_data.mustExist && !QFontDatabase::hasFamily(info.family())) {
        return win::IDCANCEL;
    }
    m_data.logFont.faceName = info.family().toStdString();
    m_data.logFont.height = pixels;
    m_data.logFont.width = 0;
    // Only two weights come back, whatever finer weight was picked.
    m_data.logFont.weight = info.bold() ? 700 : 400;
    m_data.logFont.fixedPitch = info.fixedPitch();
    return win::IDOK;
}

TOpenSaveDialog::TOpenSaveDialog(TWindow* parent, TData& data, const char* title, bool save)
    : m_parent(parent), m_data(data), m_title(title ? title : ""), m_save(save) {}

int32_t TOpenSaveDialog::Execute() {
    QFileDialog dialog(m_parent ? m_parent->GetHandle() : nullptr, QString::fromStdString(m_title),
                       QString::fromStdString(m_data.initialDir));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(m_save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(m_data.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Windows' "description|*.a;*.b|" pairs as Qt's "description (*.a *.b)".
    QStringList filters;
    const QStringList parts = QString::fromStdString(m_data.filter).split('|');
    // A closing bar leaves an empty last part, which has no partner and is skipped:
    // "Text|*.a;*.b|" splits into three parts and gives the one filter "Text (*.a *.b)".
    for (qsizetype n = 0; n + 1 < parts.size(); n += 2) {
        QString patterns = parts[n + 1];
        patterns.replace(';', ' ');
        QString description = parts[n];
        description.replace(';', ' ');
        // A description that names its patterns already is taken as it is.
        filters << (description.contains('(') ? description : description + " (" + patterns + ")");
    }
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // filterIndex counts from 1. With three filters, 1 selects the first, 0 is raised to the
        // first and 9 lowered to the third. The list must not be empty here, or the upper bound
        // would fall below the lower.
        const qsizetype index = std::clamp<qsizetype>(m_data.filterIndex - 1, 0, filters.size() - 1);
        dialog.selectNameFilter(filters[index]);
    }
    QString suffix = QString::fromStdString(m_data.defaultExt);
    if (suffix.startsWith("*.")) {
        suffix = suffix.mid(2);
    }
    // "*.txt" has become "txt" by now, and "txt;doc" gives its first entry, "txt". "*.*" has
    // become "*", which is no extension, so no suffix is set.
    if (!suffix.contains('*')) {
        dialog.setDefaultSuffix(suffix.section(';', 0, 0));
    }
    if (!m_data.fileName.empty()) {
        dialog.selectFile(QString::fromStdString(m_data.fileName));
    }
    bool answered = false;
    const int32_t result = RunModal(dialog, m_title, answered);
    const bool ok = answered ? result == win::IDOK : result == QDialog::Accepted;
    const QStringList chosen = dialog.selectedFiles();
    if (!ok || chosen.isEmpty() || chosen.front().isEmpty()) {
        return win::IDCANCEL;
    }
    // A missing file is reported as a cancel, before fileName is touched.
    if (m_data.fileMustExist && !QFileInfo::exists(chosen.front())) {
        return win::IDCANCEL;
    }
    m_data.fileName = chosen.front().toStdString();
    return win::IDOK;
}

} // namespace owl
