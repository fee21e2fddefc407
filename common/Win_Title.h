#pragma once
// The title of an MDI window: an optional prefix (the target's name), a fixed text chosen on the first
// build, and the window's file.

#include <memory>

class File_Name;

class Win_Title {
public:
    Win_Title();
    virtual ~Win_Title();
    Win_Title(const Win_Title&) = delete;
    Win_Title& operator=(const Win_Title&) = delete;

    // The new title, owned by this object. With shortForm the title is only the file's name (after
    // "~~\" when the path had a folder) and file is cut to its name and extension.
    const char* make(const char* text, File_Name& file, const char* prefix, bool shortForm);

private:
    std::unique_ptr<char[]> m_fixedText;
    bool m_fixedSet = false;
    std::unique_ptr<char[]> m_title;
};
