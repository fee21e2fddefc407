/*
 * Carries out pens, brushes, fonts and device contexts with Qt. A font turns its description into
 * a QFont once, on construction, and remembers whether the system has the face. Selecting an
 * object into a context copies its settings into the context's Impl, so the object need not
 * outlive the selection. Font and pen also go straight to the painter, while brush, colours and
 * background mode wait in Impl until a figure is drawn. Drawing methods put back the painter's pen
 * or modes they change for their own use, because later calls rely on them.
 */
#include "platform/owl/Gdi.h"
#include "platform/owl/Gdi_Qt.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace owl {

struct TFont::Impl {
    QFont font;
    bool ok = false;
};

namespace {

// The system's fixed font is the window system's fixed-pitch font.
bool IsSystemFixed(const std::string& face) {
    // An empty name counts too, so a default TLogFont yields the fixed font.
    return face == "FixedSys" || face.empty();
}

// Faces of the first platform and the ones that stand for them here.
QString StandIn(const std::string& face) {
    if (face == "Times New Roman" && !QFontDatabase::hasFamily(QStringLiteral("Times New Roman"))) {
        return QStringLiteral("DejaVu Serif");
    }
    return QString::fromStdString(face);
}

// The face the window system resolves its fixed font to, not the alias it names it by.
QString FaceFor(const std::string& face) {
    if (IsSystemFixed(face)) {
        // TFont's constructor looks this name up among the installed families, so it has to be a
        // resolved family name.
        return QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    }
    return StandIn(face);
}

QColor ToQColor(TColor c) {
    return QColor(c.red, c.green, c.blue);
}

} // namespace

TPen::TPen(TColor color, int32_t width, int32_t style) : m_color(color), m_width(width), m_style(style) {}

TColor GetSys3DFaceColor() {
    const QColor face = QGuiApplication::palette().color(QPalette::Button);
    return TColor{static_cast<uint8_t>(face.red()), static_cast<uint8_t>(face.green()),
                  static_cast<uint8_t>(face.blue())};
}

TBrush::TBrush(TColor color, Hatch hatch) : m_color(color), m_hatch(hatch) {}

TFont::TFont(const TLogFont& description) : m_description(description), m_impl(std::make_unique<Impl>()) {
    const QString face = FaceFor(description.faceName);
    m_impl->font = QFont(face);
    // Qt accepts only positive pixel sizes; a height of zero or less leaves the font at Qt's
    // default size.
    if (description.height > 0) {
        m_impl->font.setPixelSize(description.height);
    }
    // Only two weights come out: 700 and above is bold, so 600 still draws as normal.
    m_impl->font.setWeight(description.weight >= 700 ? QFont::Bold : QFont::Normal);
    m_impl->font.setFixedPitch(description.fixedPitch || IsSystemFixed(description.faceName));
    m_impl->font.setStyleHint(QFont::TypeWriter);
    // Qt silently substitutes another family for one it lacks, so the QFont itself cannot tell;
    // the font database decides.
    m_impl->ok = !face.isEmpty() && QFontDatabase::hasFamily(face);
}

// Defined here because unique_ptr can only delete Impl where the type is complete.
TFont::~TFont() = default;

bool TFont::IsOk() const {
    return m_impl->ok;
}

// QFont would repeat the family that was asked for; QFontInfo reports the one that was matched.
std::string TFont::GetActualFace() const {
    return QFontInfo(m_impl->font).family().toStdString();
}

// The selected state of a context. The pen and brush flags are false while a null object is
// selected; the colours and styles beside them then keep their old values and must not be used.
struct TDC::Impl {
    // Declared before the painter on it, so that on destruction the painter ends before its image
    // goes.
    QImage surface{1, 1, QImage::Format_RGB32};
    std::optional<QPainter> own;
    // The painter that the methods draw with: either the one in own or one borrowed from the
    // caller, which is never deleted here.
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
    int32_t penWidth = 1;
    int32_t penStyle = PS_SOLID;
    QPoint position;
};

namespace {

// None falls out of the switch to the solid pattern, and the drawing methods take any other
// pattern as a sign that there are gaps to consider.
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

// A context without a window paints on its own one-pixel image, which is enough to measure text.
// The painter's font is taken over so that measuring works before a font is selected.
TDC::TDC() : m_impl(std::make_unique<Impl>()) {
    m_impl->own.emplace(&m_impl->surface);
    m_impl->painter = &*m_impl->own;
    m_impl->font = m_impl->painter->font();
}

// The painter must outlive the context, which keeps only a pointer to it.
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
    m_impl->penWidth = pen.GetWidth() <= 1 ? 1 : pen.GetWidth();
    m_impl->penStyle = pen.GetStyle();
    QPen shown(m_impl->penColor, pen.GetWidth() <= 1 ? 0 : pen.GetWidth());
    // Qt's default square cap would lengthen each dash and eat into the gaps.
    shown.setCapStyle(Qt::FlatCap);
    if (pen.GetStyle() == PS_DOT) {
        // Qt counts dash lengths in pen widths, not pixels; the two agree for a one-pixel pen.
        shown.setDashPattern({3.0, 3.0});
    }
    m_impl->painter->setPen(shown);
}

// The painter is not told: Ellipse and FillWithBrush build the Qt brush from these fields when
// they need it.
void TDC::SelectObject(const TBrush& brush) {
    m_impl->brush = true;
    m_impl->brushColor = ToQColor(brush.GetColor());
    m_impl->brushStyle = StyleOf(brush.GetHatch());
}

// Only the flag changes and the painter keeps its old pen, so each method that draws lines has to
// test the flag.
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
    // Anything but TRANSPARENT counts as opaque.
    m_impl->bkMode = mode == TRANSPARENT ? TRANSPARENT : OPAQUE;
}

void TDC::SetBkColor(TColor color) {
    m_impl->bkColor = ToQColor(color);
}

void TDC::SetTextColor(TColor color) {
    m_impl->textColor = ToQColor(color);
}

// The inside of Rectangle and FillRect. It takes a size rather than a right and bottom edge, and
// draws nothing for a null brush or an empty size.
void TDC::FillWithBrush(int32_t left, int32_t top, int32_t width, int32_t height) {
    if (!m_impl->brush || width <= 0 || height <= 0) {
        return;
    }
    QPainter& p = *m_impl->painter;
    // Qt leaves the gaps of a hatch untouched, so an opaque background has to be laid down first.
    if (m_impl->brushStyle != Qt::SolidPattern && m_impl->bkMode == OPAQUE) {
        p.fillRect(left, top, width, height, m_impl->bkColor);
    }
    // Hatches line up with the window, not with the figure.
    p.setBrushOrigin(0, 0);
    p.fillRect(left, top, width, height, QBrush(m_impl->brushColor, m_impl->brushStyle));
}

// Borrows the selection for one fill and then restores it. The three saved fields are the ones
// SelectObject changes for a brush; a new one there must be saved here too.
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

// A range that runs backwards returns false with width untouched.
bool TDC::GetCharWidth(char first, char last, int32_t& width) const {
    if (last < first) {
        return false;
    }
    const QFontMetrics measure(m_impl->font);
    width = measure.horizontalAdvance(QChar(first));
    return width > 0;
}

// The point is the top left of the text's cell, while Qt draws from the baseline, so the ascent is
// added: y 10 with an ascent of 12 draws at 22. Null text is treated as empty.
void TDC::TextOut(int32_t x, int32_t y, const char* text) {
    const QFontMetrics measure(m_impl->font);
    const QString shown = QString::fromUtf8(text ? text : "");
    QPainter& p = *m_impl->painter;
    if (m_impl->bkMode == OPAQUE) {
        p.fillRect(x, y, measure.horizontalAdvance(shown), measure.height(), m_impl->bkColor);
    }
    // Qt draws text in the pen's colour, so the selected pen is set aside and put back for later
    // lines.
    const QPen kept = p.pen();
    p.setPen(m_impl->textColor);
    p.drawText(x, y + measure.ascent(), shown);
    p.setPen(kept);
}

void TDC::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!m_impl->pen) {
        // Without a pen, left 10 and right 20 fill nine pixels, 10 to 18.
        FillWithBrush(left, top, right - left - 1, bottom - top - 1);
        return;
    }
    FillWithBrush(left, top, right - left, bottom - top);
    if (right - left > 0 && bottom - top > 0) {
        QPainter& p = *m_impl->painter;
        // The inside is already filled, and an earlier Ellipse may have left its brush in the
        // painter, which would paint over it.
        p.setBrush(Qt::NoBrush);
        // Qt's outline reaches one pixel beyond the given size: with left 10 and right 20 a width
        // of 9 puts the frame on pixels 10 and 19.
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
        // A hatch on an opaque background takes two passes: the ellipse in the background colour,
        // then the hatched one over it.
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
    // This mode flips the pixels already there and ignores the source colour, so inverting the
    // same rectangle twice restores it.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.fillRect(rect.left, rect.top, rect.Width(), rect.Height(), Qt::black);
    p.setCompositionMode(kept);
}

void TDC::MoveTo(int32_t x, int32_t y) {
    m_impl->position = QPoint(x, y);
}

void TDC::LineTo(int32_t x, int32_t y) {
    const QPoint from = m_impl->position;
    // The position moves even when nothing is drawn, so that a following line starts from the
    // right place.
    m_impl->position = QPoint(x, y);
    if (!m_impl->pen || from == m_impl->position) {
        return;
    }
    QPainter& p = *m_impl->painter;
    // The last point is left out: a straight line stops one pixel short of it.
    QPoint to(x, y);
    if (from.y() == y) {
        to.rx() += x > from.x() ? -1 : 1;
    } else if (from.x() == x) {
        to.ry() += y > from.y() ? -1 : 1;
    }
    const Qt::BGMode keptMode = p.backgroundMode();
    const QBrush keptBackground = p.background();
    // In opaque mode Qt fills the gaps between dashes with the background brush.
    if (m_impl->penStyle == PS_DOT && m_impl->bkMode == OPAQUE) {
        p.setBackgroundMode(Qt::OpaqueMode);
        p.setBackground(m_impl->bkColor);
    } else {
        p.setBackgroundMode(Qt::TransparentMode);
    }
    if (m_impl->penWidth > 1 && (from.x() == x || from.y() == y)) {
        // A wide pen covers its width across the line, from the first point up to the last.
        const int32_t half = m_impl->penWidth / 2;
        // Taking the smaller end makes both directions work. With width 3, a line from (10,5) to
        // (20,5) fills x 10 to 19 and y 4 to 6; drawn backwards from (20,5) to (10,5), it fills x
        // 11 to 20.
        const int32_t left = std::min(from.x(), to.x());
        const int32_t top = std::min(from.y(), to.y());
        const int32_t width = std::abs(to.x() - from.x()) + 1;
        const int32_t height = std::abs(to.y() - from.y()) + 1;
        if (from.x() == x) {
            p.fillRect(left - half, top, m_impl->penWidth, height, m_impl->penColor);
        } else {
            p.fillRect(left, top - half, width, m_impl->penWidth, m_impl->penColor);
        }
    } else {
        // A flat cap leaves the last point out, as the window system does.
        p.drawLine(from, QPoint(x, y));
    }
    // Left opaque, the mode would also put a background behind text drawn later.
    p.setBackgroundMode(keptMode);
    p.setBackground(keptBackground);
}

// Reads the shift from the painter's transform: one moved up by 40 pixels gives a y of -40.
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

namespace owl {
// The reference is good only as long as the font object lives.
const QFont& QtFontOf(const TFont& font) {
    return font.GetImpl().font;
}
} // namespace owl
