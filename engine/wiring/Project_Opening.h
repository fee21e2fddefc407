#pragma once
// The reading of the settings' project that every program that runs one shares: the file must parse
// without errors (its report lies beside it), an older or newer file version is warned about, and its
// MCU section is restored, whose build script creates the targets and whose settings load their files.

#include <cstdint>
#include <functional>

class Project_Section_Reader;
class Top_Obj_Mgr;

// 0 when the MCU section was restored whole; 1 after the reason was reported, or silently when the
// command line named no project.
int32_t ReadSettingsProject(Top_Obj_Mgr& manager);
// The same, then the rest of the file, after the MCU section, is handed to rest (the windowed program
// reads its window records from there).
int32_t ReadSettingsProject(Top_Obj_Mgr& manager, const std::function<void(Project_Section_Reader&)>& rest);
