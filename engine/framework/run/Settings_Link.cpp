/*
 * Each method passes its call straight to the object that TheSettings() returns and hands back any
 * result unchanged, so the link keeps no state of its own and adds no checks.
 */
#include "engine/framework/run/Settings_Link.h"

#include "engine/scripting/Settings.h"

void Settings_Link::SaveSettings(Project_Section_Writer& writer) {
    TheSettings().SaveSettings(writer);
}

int32_t Settings_Link::RestoreSettings(Project_Section_Reader& reader) {
    return TheSettings().RestoreSettings(reader);
}

int32_t Settings_Link::GetBuildScriptName(File_Name& out) {
    return TheSettings().GetBuildScriptName(out);
}

int32_t Settings_Link::MakeProgramRelativePath(File_Name& path) {
    return TheSettings().MakeProgramRelativePath(path);
}

int32_t Settings_Link::MakeProgramFullPath(File_Name& path) {
    return TheSettings().MakeProgramFullPath(path);
}
