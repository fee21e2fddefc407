#pragma once
// Common dialogs: the font dialog.

#include "platform/owl/Gdi.h"

#include <cstdint>

namespace owl {

class TWindow;

class TChooseFontDialog {
public:
    struct TData {
        TLogFont logFont;
        bool screenFontsOnly = true;
        bool fixedPitchOnly = true;
        bool mustExist = true;
        int32_t sizeMin = 0; // points; 0 none
        int32_t sizeMax = 0;
        const char* style = "";
    };

    TChooseFontDialog(TWindow* parent, TData& data);
    // IDOK with the chosen font in the data, IDCANCEL when the user cancelled.
    int32_t Execute();

    static constexpr const char* kCaption = "Font";

private:
    TWindow* m_parent;
    TData& m_data;
};

} // namespace owl
