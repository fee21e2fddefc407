/*
 * Writes one output file so that it is kept whole or not at all: Open drops an earlier run, Write
 * records a short write, and Close commits only when none was recorded.
 */
#include "toolchain/common/Tc_Object_Sink.h"

bool Tc_Object_Sink::Open(const std::string& path) {
    Discard();
    m_path = path;
    m_failed = false;
    return m_file.Open(path.c_str()) != nullptr;
}

void Tc_Object_Sink::Write(std::string_view text) {
    if (FILE* stream = Stream(); stream && std::fwrite(text.data(), 1, text.size(), stream) != text.size())
        m_failed = true;
}

bool Tc_Object_Sink::Close() {
    if (!m_file.Stream())
        return false;
    if (m_failed) {
        m_file.Discard();
        return false;
    }
    return m_file.Commit();
}

void Tc_Object_Sink::Discard() {
    m_file.Discard();
}
