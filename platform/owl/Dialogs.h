#pragma once
// Common dialogs: the font dialog and the file open and save dialogs.

#include "platform/owl/Gdi.h"

#include <cstdint>
#include <string>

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

// A file to open or to save as. The filter is Windows' text: pairs of a description and a pattern list
// ("*.a;*.b"), each followed by '|'.
class TOpenSaveDialog {
public:
    struct TData {
        std::string filter;
        int32_t filterIndex = 1; // from 1, as Windows counts
        std::string fileName;    // in: the proposed name; out: the chosen path
        std::string initialDir;
        std::string defaultExt;
        bool fileMustExist = false;
    };

    TOpenSaveDialog(TWindow* parent, TData& data, const char* title, bool save);
    // IDOK with the chosen path in the data, IDCANCEL when the user cancelled.
    int32_t Execute();

private:
    TWindow* m_parent;
    TData& m_data;
    std::string m_title;
    bool m_save;
};

} // namespace owl
