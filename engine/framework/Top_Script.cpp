/*
 * Takes a script file for a target without opening it: LoadScript checks that the file exists and
 * keeps its path, which vtp_GetFileName hands out later.
 */
#include "engine/framework/Top_Script.h"

#include "common/File_Name.h"

Top_Script::Top_Script(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId, int32_t scriptKind,
                       const char* name)
    : Top_Partner(manager, targetIndex, partnerId, 0), m_name(name ? name : ""), m_scriptKind(scriptKind) {}

int32_t Top_Script::LoadScript(const char* path, const char* reportPath) {
    File_Name file;
    if (!path || file.set(path) != 0 || !file.exists()) {
        // A refused file leaves the earlier script and its report path in place.
        return 1;
    }
    m_path = path;
    m_reportPath = reportPath ? reportPath : "";
    return 0;
}

void Top_Script::AddTargetName(const char* name, int32_t slot, int32_t scriptKind) {
    m_targetNames.push_back({name ? name : "", slot, scriptKind});
}

int32_t Top_Script::vtp_GetFileName(File_Name& out, bool) {
    return m_path.empty() ? 1 : out.set(m_path.c_str());
}
