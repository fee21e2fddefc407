/*
 * Hands out an interrupt script's path, or 1 when empty.
 */
#include "engine/framework/IsrScript.h"

#include "common/File_Name.h"

int32_t IsrScript::vtp_GetFileName(File_Name& out, bool) {
    return m_file.empty() ? 1 : out.set(m_file.c_str());
}
