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
};

enum class Hatch { None, DiagonalCross };

class TPen {
public:
    TPen(TColor color, int32_t width);
    TColor GetColor() const { return m_color; }
    int32_t GetWidth() const { return m_width; }

private:
    TColor m_color;
    int32_t m_width;
};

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
    // The system's fixed font.
    void SelectStockFixedFont();
    bool GetTextMetrics(TTextMetrics& metrics) const;
    // False when the width cannot be measured.
    bool GetCharWidth(char first, char last, int32_t& width) const;
    void TextOut(int32_t x, int32_t y, const char* text);
    void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace owl
