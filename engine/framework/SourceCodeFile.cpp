#include "engine/framework/SourceCodeFile.h"

#include "common/File_Name.h"

int32_t SourceCodeFile::vtp_GetFileName(File_Name& out, bool) {
    return m_path.empty() ? 1 : out.set(m_path.c_str());
}
