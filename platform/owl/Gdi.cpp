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
    bool pen = true;
    QColor penColor{Qt::black};
    bool brush = true;
    QColor brushColor{Qt::white};
    Qt::BrushStyle brushStyle = Qt::SolidPattern;
    QColor textColor{Qt::black};
    QColor bkColor{Qt::white};
    int32_t bkMode = TDC::OPAQUE;
};

namespace {

Qt::BrushStyle StyleOf(Hatch hatch) {
    switch (hatch) {
    case Hatch::DiagonalCross:
        return Qt::DiagCrossPattern;
    case Hatch::Cross:
        return Qt::CrossPattern;
    case Hatch::Horizontal:
        return Qt::HorPattern;
    case Hatch::Vertical:
        return Qt::VerPattern;
    case Hatch::ForwardDiagonal:
        return Qt::FDiagPattern;
    case Hatch::BackwardDiagonal:
        return Qt::BDiagPattern;
    case Hatch::None:
        break;
    }
    return Qt::SolidPattern;
}

} // namespace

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
    m_impl->pen = true;
    m_impl->penColor = ToQColor(pen.GetColor());
    // Width 0 is one pixel, as wide pens are centred on the figure's edge.
    m_impl->painter->setPen(QPen(m_impl->penColor, pen.GetWidth() <= 1 ? 0 : pen.GetWidth()));
}

void TDC::SelectObject(const TBrush& brush) {
    m_impl->brush = true;
    m_impl->brushColor = ToQColor(brush.GetColor());
    m_impl->brushStyle = StyleOf(brush.GetHatch());
}

void TDC::SelectNullPen() {
    m_impl->pen = false;
}

void TDC::SelectNullBrush() {
    m_impl->brush = false;
}

void TDC::SelectStockWhiteBrush() {
    SelectObject(TBrush(TColor{255, 255, 255}));
}

void TDC::SetBkMode(int32_t mode) {
    m_impl->bkMode = mode == TRANSPARENT ? TRANSPARENT : OPAQUE;
}

void TDC::SetBkColor(TColor color) {
    m_impl->bkColor = ToQColor(color);
}

void TDC::SetTextColor(TColor color) {
    m_impl->textColor = ToQColor(color);
}

void TDC::FillWithBrush(int32_t left, int32_t top, int32_t width, int32_t height) {
    if (!m_impl->brush || width <= 0 || height <= 0) {
        return;
    }
    QPainter& p = *m_impl->painter;
    if (m_impl->brushStyle != Qt::SolidPattern && m_impl->bkMode == OPAQUE) {
        p.fillRect(left, top, width, height, m_impl->bkColor);
    }
    // Hatches line up with the window, not with the figure.
    p.setBrushOrigin(0, 0);
    p.fillRect(left, top, width, height, QBrush(m_impl->brushColor, m_impl->brushStyle));
}

void TDC::FillRect(const TRect& rect, const TBrush& brush) {
    const bool had = m_impl->brush;
    const QColor color = m_impl->brushColor;
    const Qt::BrushStyle style = m_impl->brushStyle;
    SelectObject(brush);
    FillWithBrush(rect.left, rect.top, rect.Width(), rect.Height());
    m_impl->brush = had;
    m_impl->brushColor = color;
    m_impl->brushStyle = style;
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
    const QString shown = QString::fromUtf8(text ? text : "");
    QPainter& p = *m_impl->painter;
    if (m_impl->bkMode == OPAQUE) {
        p.fillRect(x, y, measure.horizontalAdvance(shown), measure.height(), m_impl->bkColor);
    }
    const QPen kept = p.pen();
    p.setPen(m_impl->textColor);
    p.drawText(x, y + measure.ascent(), shown);
    p.setPen(kept);
}

void TDC::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!m_impl->pen) {
        FillWithBrush(left, top, right - left - 1, bottom - top - 1);
        return;
    }
    FillWithBrush(left, top, right - left, bottom - top);
    if (right - left > 0 && bottom - top > 0) {
        QPainter& p = *m_impl->painter;
        p.setBrush(Qt::NoBrush);
        p.drawRect(left, top, right - left - 1, bottom - top - 1);
    }
}

void TDC::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    QPainter& p = *m_impl->painter;
    const QPen kept = p.pen();
    if (!m_impl->pen) {
        p.setPen(Qt::NoPen);
    }
    if (m_impl->brush) {
        if (m_impl->brushStyle != Qt::SolidPattern && m_impl->bkMode == OPAQUE) {
            p.setBrush(m_impl->bkColor);
            p.drawEllipse(left, top, right - left - 1, bottom - top - 1);
        }
        p.setBrush(QBrush(m_impl->brushColor, m_impl->brushStyle));
    } else {
        p.setBrush(Qt::NoBrush);
    }
    p.drawEllipse(left, top, right - left - 1, bottom - top - 1);
    p.setPen(kept);
}

void TDC::InvertRect(const TRect& rect) {
    QPainter& p = *m_impl->painter;
    const QPainter::CompositionMode kept = p.compositionMode();
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.fillRect(rect.left, rect.top, rect.Width(), rect.Height(), Qt::black);
    p.setCompositionMode(kept);
}

bool TDC::GetViewportOrg(TPoint& origin) const {
    const QTransform& t = m_impl->painter->worldTransform();
    if (!t.isTranslating() && !t.isIdentity()) {
        return false;
    }
    origin.x = static_cast<int32_t>(t.dx());
    origin.y = static_cast<int32_t>(t.dy());
    return true;
}

} // namespace owl
