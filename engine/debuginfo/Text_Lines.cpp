/*
 * Helpers for reading text files line by line and for matching paths by extension; the functions
 * share no state, so they can be called in any order.
 */
#include "engine/debuginfo/Text_Lines.h"

#include "common/File_Name.h"
#include "common/Target_Type.h"
#include "common/Text.h"

#include <cctype>

bool ReadTextLine(FILE* file, std::string& line) {
    line.clear();
    int c = 0;
    while ((c = std::fgetc(file)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    // A last line without a line feed still counts: the end of the file gives false only when no
    // character was collected before it.
    if (c == EOF && line.empty())
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

bool HasExtensionNoCase(const File_Name& path, const char* ext) {
    File_Name replaced;
    // The path has the extension when putting that extension on it changes nothing but letter
    // case, so prog.UC matches uc.
    return replaced.replace_ext(path, ext) == 0 && replaced.path() != nullptr &&
           Text::CompareNoCase(replaced.path(), path.path()) == 0;
}

std::vector<std::string> SplitTokens(const std::string& line) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        const size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i > start)
            tokens.emplace_back(line, start, i - start);
    }
    return tokens;
}

bool IsTpuOrETpuTarget(int32_t type) {
    return type == target_type::TPU_SIM || type == target_type::ETPU_SIM || type == target_type::ETPU_DBG ||
           type == target_type::ETPU_TB;
}

void AbsolutePath(const File_Name& given, File_Name& full) {
    if (full.full_path(given) != 0 || full.path() == nullptr)
        full = given;
}
