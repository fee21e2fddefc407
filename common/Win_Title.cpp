/*
 * Builds a window title from a prefix, a trimmed text and the file's path, and keeps the result
 * until the next call replaces it. The text is taken from the first call alone; later calls reuse
 * that copy and ignore their argument.
 */
#include "common/Win_Title.h"

#include <cstring>
#include <string>

#include "common/File_Name.h"
#include "common/Text.h"

namespace {

constexpr size_t MAX_SECOND_TEXT = 1998;

bool IsTrailingJunk(char c) {
    return c == ' ' || c == '\t' || c == '|' || c == '\r' || c == '\n';
}

} // namespace

Win_Title::Win_Title() = default;

Win_Title::~Win_Title() = default;

const char* Win_Title::make(const char* text, File_Name& file, const char* prefix, bool shortForm) {
    if (!m_fixedSet) {
        // Set even when text is null or empty, so a later call cannot supply the fixed text
        // either.
        m_fixedSet = true;
        if (text && *text) {
            while (*text == ' ' || *text == '\t')
                ++text;
            size_t n = std::strlen(text);
            // Stops at one character, so a text of "|" stays as it is.
            while (n > 1 && IsTrailingJunk(text[n - 1]))
                --n;
            std::string fixed(text, n);
            m_fixedText = Text::DupString(fixed.c_str());
        }
    }
    std::string title;
    if (prefix && *prefix) {
        title = prefix;
        title += ": ";
    }
    if (m_fixedText)
        title += m_fixedText.get();
    if (file.is_set()) {
        title += ": ";
        title += file.path();
        if (file.has_text()) {
            title += " :: ";
            const char* second = file.text();
            size_t n = 0;
            while (n < MAX_SECOND_TEXT && second[n])
                ++n;
            title.append(second, n);
        }
        // Replaces all that was built above. has_dir() has to be asked before strip_dir() removes
        // the folder.
        if (shortForm) {
            title = file.has_dir() ? "~~\\" : "";
            file.strip_dir();
            title += file.path();
        }
    }
    m_title = Text::DupString(title.c_str());
    return m_title.get();
}
