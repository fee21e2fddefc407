#pragma once
// The object manager's link to the global settings: their project section and the build script's path.

#include "engine/framework/run/Obj_Mgr_Settings_Link.h"

class Settings_Link final : public Obj_Mgr_Settings_Link {
public:
    void SaveSettings(Project_Section_Writer& writer) override;
    int32_t RestoreSettings(Project_Section_Reader& reader) override;
    int32_t GetBuildScriptName(File_Name& out) override;
    int32_t MakeProgramRelativePath(File_Name& path) override;
    int32_t MakeProgramFullPath(File_Name& path) override;
};
