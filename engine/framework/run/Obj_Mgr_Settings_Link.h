#pragma once
// What the object manager's project section needs of the settings.

#include "engine/scripting/Project_Section.h"

#include <cstdint>

class File_Name;

class Obj_Mgr_Settings_Link {
public:
    virtual ~Obj_Mgr_Settings_Link() = default;
    // The SETTINGS section.
    virtual void SaveSettings(Project_Section_Writer& writer) = 0;
    virtual int32_t RestoreSettings(Project_Section_Reader& reader) = 0;
    // 0 and the build script last run; 1 when none is set.
    virtual int32_t GetBuildScriptName(File_Name& out) = 0;
    // In place, relative to or resolved from the program's folder.
    virtual int32_t MakeProgramRelativePath(File_Name& path) = 0;
    virtual int32_t MakeProgramFullPath(File_Name& path) = 0;
};
