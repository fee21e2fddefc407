#pragma once
// Painting objects: colours, pens, brushes, fonts and a device context that measures and draws with
// them. "FixedSys", the system's fixed font, is the window system's fixed-pitch font.

#include <cstdint>
#include <memory>
#include <string>

class QPainter;

namespace owl {

struct TColor {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    bool operator==(const TColor&) const = default;
};

enum class Hatch { None, DiagonalCross, Cross, Horizontal, Vertical, ForwardDiagonal, BackwardDiagonal };

struct TPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// Right and bottom lie outside, as in the window system.
struct TRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const TRect&) const = default;
};

// Pen styles: a dotted pen draws three pixels and leaves three; its gaps take the background colour
// when the background mode is opaque.
constexpr int32_t PS_SOLID = 0;
constexpr int32_t PS_DOT = 2;

class TPen {
public:
    TPen(TColor color, int32_t width, int32_t style = PS_SOLID);
    TColor GetColor() const { return m_color; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetStyle() const { return m_style; }

private:
    TColor m_color;
    int32_t m_width;
    int32_t m_style;
};

// The colour of the faces of buttons and dialogs.
TColor GetSys3DFaceColor();

class TBrush {
public:
    explicit TBrush(TColor color, Hatch hatch = Hatch::None);
    TColor GetColor() const { return m_color; }
    Hatch GetHatch() const { return m_hatch; }

private:
    TColor m_color;
    Hatch m_hatch;
};

// A font's logical description, as the font dialog takes and gives it.
struct TLogFont {
    std::string faceName;
    int32_t height = 0; // pixels
    int32_t width = 0;  // 0: the face's own
    int32_t weight = 400;
    bool fixedPitch = false;
};

struct TTextMetrics {
    int32_t averageCharWidth = 0;
    int32_t height = 0;
};

class TFont {
public:
    // Unusable (IsOk false) when no face of the window system matches.
    explicit TFont(const TLogFont& description);
    ~TFont();
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;

    bool IsOk() const;
    TLogFont GetObject() const { return m_description; }
    // The face that draws, which may differ from the one asked for.
    std::string GetActualFace() const;

    struct Impl;
    const Impl& GetImpl() const { return *m_impl; }

private:
    TLogFont m_description;
    std::unique_ptr<Impl> m_impl;
};

// A device context of the screen; measures and draws with what is selected.
class TDC {
public:
    TDC();
    // Paints into a window's surface; only valid while the window paints.
    explicit TDC(QPainter& painter);
    ~TDC();
    TDC(const TDC&) = delete;
    TDC& operator=(const TDC&) = delete;

    void SelectObject(const TFont& font);
    void SelectObject(const TPen& pen);
    void SelectObject(const TBrush& brush);
    // The stock objects that draw nothing: a rectangle without pen is one pixel smaller each way, one
    // without brush only its frame.
    void SelectNullPen();
    void SelectNullBrush();
    void SelectStockWhiteBrush();
    // The system's fixed font.
    void SelectStockFixedFont();
    bool GetTextMetrics(TTextMetrics& metrics) const;
    // False when the width cannot be measured.
    bool GetCharWidth(char first, char last, int32_t& width) const;
    // An opaque background fills the text's cell and a hatch's gaps with the background colour.
    enum Bk_Mode : int32_t { TRANSPARENT = 1, OPAQUE = 2 };
    void SetBkMode(int32_t mode);
    void SetBkColor(TColor color);
    void SetTextColor(TColor color);
    // Only left alignment from the reference point's top is drawn.
    void SetTextAlign(uint32_t align) { m_align = align; }
    void TextOut(int32_t x, int32_t y, const char* text);
    // The figure's right and bottom edge lie outside it.
    void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void InvertRect(const TRect& rect);
    // Lines from the current position; the end point is left out, as the window system does.
    void MoveTo(int32_t x, int32_t y);
    void LineTo(int32_t x, int32_t y);
    void FillRect(const TRect& rect, const TBrush& brush);
    // Where the document's origin lies in the window (negative once scrolled); false when unknown.
    bool GetViewportOrg(TPoint& origin) const;

    struct Impl;

private:
    void FillWithBrush(int32_t left, int32_t top, int32_t width, int32_t height);

    std::unique_ptr<Impl> m_impl;
    uint32_t m_align = 0;
};

} // namespace owl
