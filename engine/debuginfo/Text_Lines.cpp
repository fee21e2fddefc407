#include "engine/debuginfo/Text_Lines.h"

#include "common/File_Name.h"
#include "common/Text.h"

bool ReadTextLine(FILE* file, std::string& line) {
    line.clear();
    int c = 0;
    while ((c = std::fgetc(file)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty())
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

bool HasExtensionNoCase(const File_Name& path, const char* ext) {
    File_Name replaced;
    return replaced.replace_ext(path, ext) == 0 && replaced.path() != nullptr &&
           Text::CompareNoCase(replaced.path(), path.path()) == 0;
}
