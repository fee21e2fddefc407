#include "platform/owl/Gdi.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <optional>

namespace owl {

struct TFont::Impl {
    QFont font;
    bool ok = false;
};

namespace {

// The system's fixed font is the window system's fixed-pitch font.
bool IsSystemFixed(const std::string& face) {
    return face == "FixedSys" || face.empty();
}

// The face the window system resolves its fixed font to, not the alias it names it by.
QString FaceFor(const std::string& face) {
    if (IsSystemFixed(face)) {
        return QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    }
    return QString::fromStdString(face);
}

QColor ToQColor(TColor c) {
    return QColor(c.red, c.green, c.blue);
}

} // namespace

TPen::TPen(TColor color, int32_t width) : m_color(color), m_width(width) {}

TBrush::TBrush(TColor color, Hatch hatch) : m_color(color), m_hatch(hatch) {}

TFont::TFont(const TLogFont& description) : m_description(description), m_impl(std::make_unique<Impl>()) {
    const QString face = FaceFor(description.faceName);
    m_impl->font = QFont(face);
    if (description.height > 0) {
        m_impl->font.setPixelSize(description.height);
    }
    m_impl->font.setWeight(description.weight >= 700 ? QFont::Bold : QFont::Normal);
    m_impl->font.setFixedPitch(description.fixedPitch || IsSystemFixed(description.faceName));
    m_impl->font.setStyleHint(QFont::TypeWriter);
    m_impl->ok = !face.isEmpty() && QFontDatabase::hasFamily(face);
}

TFont::~TFont() = default;

bool TFont::IsOk() const {
    return m_impl->ok;
}

std::string TFont::GetActualFace() const {
    return QFontInfo(m_impl->font).family().toStdString();
}

struct TDC::Impl {
    QImage surface{1, 1, QImage::Format_RGB32};
    std::optional<QPainter> own;
    QPainter* painter = nullptr;
    QFont font;
};

TDC::TDC() : m_impl(std::make_unique<Impl>()) {
    m_impl->own.emplace(&m_impl->surface);
    m_impl->painter = &*m_impl->own;
    m_impl->font = m_impl->painter->font();
}

TDC::TDC(QPainter& painter) : m_impl(std::make_unique<Impl>()) {
    m_impl->painter = &painter;
    m_impl->font = painter.font();
}

TDC::~TDC() = default;

void TDC::SelectObject(const TFont& font) {
    m_impl->font = font.GetImpl().font;
    m_impl->painter->setFont(m_impl->font);
}

void TDC::SelectObject(const TPen& pen) {
    m_impl->painter->setPen(QPen(ToQColor(pen.GetColor()), pen.GetWidth()));
}

void TDC::SelectObject(const TBrush& brush) {
    m_impl->painter->setBrush(
        QBrush(ToQColor(brush.GetColor()), brush.GetHatch() == Hatch::DiagonalCross ? Qt::DiagCrossPattern
                                                                                     : Qt::SolidPattern));
}

void TDC::SelectStockFixedFont() {
    m_impl->font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_impl->painter->setFont(m_impl->font);
}

bool TDC::GetTextMetrics(TTextMetrics& metrics) const {
    const QFontMetrics measure(m_impl->font);
    metrics.averageCharWidth = measure.averageCharWidth();
    metrics.height = measure.height();
    return metrics.height > 0;
}

bool TDC::GetCharWidth(char first, char last, int32_t& width) const {
    if (last < first) {
        return false;
    }
    const QFontMetrics measure(m_impl->font);
    width = measure.horizontalAdvance(QChar(first));
    return width > 0;
}

void TDC::TextOut(int32_t x, int32_t y, const char* text) {
    const QFontMetrics measure(m_impl->font);
    m_impl->painter->drawText(x, y + measure.ascent(), QString::fromUtf8(text ? text : ""));
}

void TDC::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    m_impl->painter->drawRect(left, top, right - left - 1, bottom - top - 1);
}

} // namespace owl
