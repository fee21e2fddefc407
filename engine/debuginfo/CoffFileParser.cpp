/*
 * Opens a file, picks a dialect object from its first header bytes and lets that object load the
 * contents into the target. A probe only asks the dialect whether the file is executable and drops
 * it again, while a load keeps it in m_dialect. ParseFile returns 0 for success and 1 for failure.
 */
#include "engine/debuginfo/CoffFileParser.h"

#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/CoffFileDiab.h"
#include "engine/debuginfo/CoffFileIntrol.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "platform/win/Files.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Closes the file on each way out of ParseFile. A null path or a failed open leaves a null handle,
// which the destructor skips.
class Open_File {
public:
    explicit Open_File(const char* path) : m_file(path ? win::OpenFile(path, "rb") : nullptr) {}
    Open_File(const Open_File&) = delete;
    Open_File& operator=(const Open_File&) = delete;
    ~Open_File() {
        if (m_file) {
            std::fclose(m_file);
        }
    }
    FILE* get() const { return m_file; }

private:
    FILE* m_file;
};

} // namespace

CoffFileParser::CoffFileParser(Code_Load_Target& target) : Top_File_Parser(target) {}

CoffFileParser::~CoffFileParser() = default;

int32_t CoffFileParser::ParseFile(const char* path, int32_t mode, int32_t& asmRowsPerLine) {
    asmRowsPerLine = ROWS_PER_LINE;
    m_dialect.reset();
    Open_File file(path);
    if (!file.get()) {
        std::fprintf(stderr, "File %s could not be opened.\n", path ? path : "");
        return 1;
    }
    uint64_t size = 0;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        const long end = std::ftell(file.get());
        size = end < 0 ? 0 : uint64_t(end);
    }
    Coff_Stream stream(file.get(), size);
    if (!stream.ReadAt(0, m_header, sizeof m_header)) {
        std::fprintf(stderr, "COFF file header could not be read.\n");
        return 1;
    }
    if (m_header[0] == 0x81 && m_header[1] == 0x01) {
        m_dialect.reset(new (std::nothrow) CoffFileIntrol(*this, m_header));
    } else if (m_header[0] == 0x01 && (m_header[1] == 0x50 || m_header[1] == 0x70)) {
        // The stamp as stored: the GNU linker writes 0.
        const bool stamped = m_header[4] | m_header[5] | m_header[6] | m_header[7];
        if (stamped) {
            m_dialect.reset(new (std::nothrow) CoffFileDiab(*this, m_header));
        } else {
            m_dialect.reset(new (std::nothrow) CoffFileGnu(*this, m_header));
        }
    } else {
        return 1;
    }
    if (!m_dialect) {
        return 1;
    }
    if (mode == PROBE) {
        const bool executable = m_dialect->IsExecutable();
        m_dialect.reset();
        return executable ? 0 : 1;
    }
    // Each step needs the one before: symbols take names from the string table, and line entries
    // need the tables made from the symbols. The first failure skips the rest, so Prune and
    // SetFileType run only after a full load.
    if (m_dialect->ReadStringTable(stream) != 0 || m_dialect->ReadSymbols(stream) != 0 ||
        m_dialect->ReadSections(stream) != 0) {
        return 1;
    }
    Target().GetSymbolTables().Prune();
    Target().SetFileType(m_dialect->GetFileTypeText());
    return 0;
}
