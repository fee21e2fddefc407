#include "engine/debuginfo/Top_Record_Parser.h"

#include "common/Screen.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "platform/win/Files.h"

#include <cstdio>
#include <cstring>

namespace {

// The next line without its line end (LF, CR LF or a lone CR before LF); false at the end of the file.
bool ReadLine(FILE* file, std::string& line) {
    line.clear();
    char chunk[4096];
    bool any = false;
    while (std::fgets(chunk, sizeof chunk, file)) {
        any = true;
        const size_t n = std::strlen(chunk);
        line.append(chunk, n);
        if (n > 0 && chunk[n - 1] == '\n') {
            break;
        }
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return any;
}

} // namespace

int32_t Top_Record_Parser::ParseFile(const char* path, int32_t mode, int32_t& asmRowsPerLine) {
    ResetParser();
    m_declined.clear();
    m_mode = mode;
    m_total = 0;
    asmRowsPerLine = 1;
    FILE* file = path ? win::OpenFile(path, "rb") : nullptr;
    if (!file) {
        return 1;
    }
    std::string line;
    uint8_t data[MAX_RECORD_BYTES];
    long number = 0;
    // A file without a single line holds no record: no record reader takes it.
    int32_t result = 1;
    while (ReadLine(file, line)) {
        ++number;
        uint32_t address = 0;
        int32_t count = 0;
        result = ParseLine(line.c_str(), line.size(), data, address, count);
        if (result != 0) {
            // A file whose first lines were records, or whose failing line looks like one, is this
            // format's with a fault: the text names the line, also when no reader took the file.
            const bool ours = number > 1 || LooksLikeRecord(line.c_str(), line.size());
            if (mode == LOAD || ours) {
                const char* format =
                    "Failed to succesfully parse the following %s file.\n%s\nOccured on line "
                    "%ld of file %s";
                const int needed =
                    std::snprintf(nullptr, 0, format, m_formatName, m_message.c_str(), number, path);
                std::string text(static_cast<size_t>(needed > 0 ? needed : 0) + 1, '\0');
                std::snprintf(text.data(), text.size(), format, m_formatName, m_message.c_str(), number,
                              path);
                text.pop_back();
                if (mode == LOAD)
                    TheScreen().Warning(text.c_str(), "");
                else
                    m_declined = std::move(text);
            }
            break;
        }
        if (count > 0 && mode == LOAD) {
            Target().AddCodeBlock(data, count, LOAD_SPACE_PROGRAM, address, LOAD_KIND_OPCODES);
            m_total += static_cast<uint32_t>(count);
        }
    }
    std::fclose(file);
    if (result == 0) {
        char text[300];
        std::snprintf(text, sizeof text, "Unknown vendor's %s File", m_formatName);
        Target().SetFileType(text);
    }
    return result;
}
