#pragma once
// A file name with a line number, carried by a String_List entry.

#include <cstdint>

#include "common/File_Name.h"
#include "common/String_Object.h"

class FileNameAndLine : public String_Object {
public:
    FileNameAndLine(const File_Name& path, int32_t line);
    ~FileNameAndLine() override;
    String_Object* Clone() const override;

    // 1 when the line is negative or the path empty.
    int32_t get(File_Name& path, int32_t& line) const;

private:
    File_Name m_path;
    int32_t m_line;
};
