#include "common/Replaced_File.h"

#include "platform/win/Files.h"
#include "platform/win/Process.h"

FILE* Replaced_File::Open(const char* path) {
    Discard();
    switch (win::GetPathKind(path)) {
    case win::PathKind::Directory:
        return nullptr;
    case win::PathKind::Other:
        // Renaming over a device or a pipe would put a plain file in its place.
        m_stream = win::OpenFile(path, "wb");
        m_direct = m_stream != nullptr;
        return m_stream;
    default:
        break;
    }
    const std::string target = win::FollowLinks(path);
    m_stream = win::CreateTempBeside(target.c_str(), m_temp);
    if (!m_stream) {
        return nullptr;
    }
    m_path = target;
    win::AddInterruptFile(m_temp.c_str());
    return m_stream;
}

bool Replaced_File::Commit() {
    if (!m_stream) {
        return false;
    }
    if (m_direct) {
        m_direct = false;
        const bool ok = std::fflush(m_stream) == 0 && std::ferror(m_stream) == 0;
        const bool closed = std::fclose(m_stream) == 0;
        m_stream = nullptr;
        return ok && closed;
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
    if (m_direct) {
        m_direct = false;
        std::fclose(m_stream);
        m_stream = nullptr;
        return;
    }
    std::fclose(m_stream);
    m_stream = nullptr;
    win::DropInterruptFile(m_temp.c_str());
    win::DeleteFile(m_temp.c_str());
}
