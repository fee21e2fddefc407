#include "common/Replaced_File.h"

#include "platform/win/Files.h"
#include "platform/win/Process.h"

FILE* Replaced_File::Open(const char* path) {
    Discard();
    m_stream = win::CreateTempBeside(path, m_temp);
    if (!m_stream) {
        return nullptr;
    }
    m_path = path;
    win::AddInterruptFile(m_temp.c_str());
    return m_stream;
}

bool Replaced_File::Commit() {
    if (!m_stream) {
        return false;
    }
    // On the disk before the rename, so that a crash leaves the old file or the whole new one.
    bool ok = win::FlushFileBuffers(m_stream);
    ok = std::fclose(m_stream) == 0 && ok;
    m_stream = nullptr;
    win::DropInterruptFile(m_temp.c_str());
    if (!ok || !win::ReplaceFile(m_temp.c_str(), m_path.c_str())) {
        win::DeleteFile(m_temp.c_str());
        return false;
    }
    return true;
}

void Replaced_File::Discard() {
    if (!m_stream) {
        return;
    }
    std::fclose(m_stream);
    m_stream = nullptr;
    win::DropInterruptFile(m_temp.c_str());
    win::DeleteFile(m_temp.c_str());
}
