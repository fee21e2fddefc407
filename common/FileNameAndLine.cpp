/*
 * Holds a path and a line number as a clonable object, handing both back when they are usable.
 */
#include "common/FileNameAndLine.h"

FileNameAndLine::FileNameAndLine(const File_Name& path, int32_t line) : m_path(path), m_line(line) {}

FileNameAndLine::~FileNameAndLine() = default;

String_Object* FileNameAndLine::Clone() const {
    return new FileNameAndLine(m_path, m_line);
}

int32_t FileNameAndLine::get(File_Name& path, int32_t& line) const {
    // On this failure both outputs keep their old values.
    if (m_line < 0 || m_path.is_empty())
        return 1;
    path = m_path;
    line = m_line;
    return 0;
}
