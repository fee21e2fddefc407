// The settings' window-settings stack: where a window that opens finds its layout.

#include "common/File_Name.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "engine/scripting/Project_Script.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Win_Setting_Data.h"

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Keeps window layouts on a linked stack in which each entry owns the one below it. Built-in rows,
// a settings file, the project and the program's windows all push copies tagged with a state, and
// searches run from the top, so the latest push wins. PopBestWindow loosens its demands pass by
// pass, while WriteOpenWindows moves the open entries into the project. The built-in layouts must
// be pushed before a window is matched, because an empty stack or a missing match is a fatal
// error.
bool ValidKind(int32_t kind) {
    return kind >= 0 && kind < kWindowKindCount;
}

// A folder of its own for one parse report: the program's folder may be read-only, and parallel runs
// of the program share it. Empty when none could be made.
std::filesystem::path MakeReportFolder() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) {
        return {};
    }
    std::random_device device;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::path folder = base / ("vrex_settings_" + std::to_string(device()));
        // The call returns false for a folder that already exists, so a name taken by another run
        // is never shared and the next random number is tried.
        if (std::filesystem::create_directory(folder, error)) {
            return folder;
        }
    }
    return {};
}

bool SameNameAndExt(const File_Name& a, const File_Name& b) {
    char left[File_Name::BUFFER_SIZE];
    char right[File_Name::BUFFER_SIZE];
    // A path that yields no file name matches nothing, not even another such path.
    if (a.get_name_ext(left, sizeof left) != 0 || b.get_name_ext(right, sizeof right) != 0) {
        return false;
    }
    return Text::CompareNoCase(left, right) == 0;
}

} // namespace

void Settings::PushWindowSetting(const Win_Setting_Data& setting, int32_t state) {
    auto entry = std::make_unique<Win_Setting_Data>(setting.layout);
    entry->copy(setting);
    entry->m_state = state;
    // The old top has to move below the new entry before m_windowStack is overwritten, or the
    // whole stack would be destroyed.
    entry->m_next = std::move(m_windowStack);
    m_windowStack = std::move(entry);
}

void Settings::PushWindow(const Win_Setting_Data& setting) {
    PushWindowSetting(setting, WIN_STATE_CLOSED);
}

void Settings::PushOpenWindow(const Win_Setting_Data& setting) {
    PushWindowSetting(setting, WIN_STATE_OPEN);
}

void Settings::PushDefaultLayouts() {
    for (const Win_Layout_Record& layout : g_windowLayoutTable) {
        PushWindowSetting(Win_Setting_Data(layout), WIN_STATE_BUILT_IN);
    }
}

// Only a missing file gives 1; a file without any record gives 0 and pushes nothing.
int32_t Settings::ReadWindowSettingsFile(const File_Name& path, int32_t state) {
    if (!path.exists()) {
        return 1;
    }
    const std::filesystem::path folder = MakeReportFolder();
    File_Name report;
    if (!folder.empty()) {
        report.set((folder / "Settings.Report").string().c_str());
    }
    const Screen& screen = TheScreen();
    // Compared after the parse: if the count has changed, messages were issued and the report is
    // kept.
    const int32_t counted = screen.CountSum();
    {
        // The inner block destroys the script before its report folder is removed below.
        Project_Script script;
        script.OpenForRead(path, report);
        // One record serves the whole loop, because each push makes its own copy.
        Win_Setting_Data record(Win_Layout_Record{});
        while (record.Restore(script) == 0) {
            PushWindowSetting(record, state);
        }
    }
    // A report that the parse pointed the user to stays; a clean one is of no use to anyone.
    if (!folder.empty() && screen.CountSum() == counted) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    return 0;
}

void Settings::ReadProjectWindows(Project_Section_Reader& project) {
    Win_Setting_Data record(Win_Layout_Record{});
    // The last record read ends on top, so PopProjectWindow hands the windows out in reverse order
    // of the file.
    while (record.Restore(project) == 0) {
        PushWindowSetting(record, WIN_STATE_PROJECT);
    }
}

int32_t Settings::PopProjectWindow(Win_Setting_Data& out) {
    // Only the top is looked at: project entries below one of another state are not reached.
    if (!m_windowStack || m_windowStack->m_state != WIN_STATE_PROJECT) {
        return 1;
    }
    std::unique_ptr<Win_Setting_Data> top = pop(m_windowStack.get());
    out.copy(*top);
    return 0;
}

// The argument goes both ways: its kind, file and target say what is wanted, and the match is
// copied over it. The four passes demand path, name and target, then name and target, then the
// target, and finally the kind alone. For a window without a file the first three passes are the
// same.
void Settings::PopBestWindow(Win_Setting_Data& wanted) {
    const int32_t kind = wanted.Kind();
    if (!m_windowStack || !ValidKind(kind)) {
        TheScreen().FatalInternalError("Settings::PopBestWindow()", "");
    }
    // Stored paths are relative to the project; one that cannot be made relative is compared as is.
    File_Name wantedPath;
    wantedPath.copy(wanted.file);
    if (wantedPath.is_set()) {
        MakeRelativePath(wantedPath);
    }

    const bool fileWindow = IsFileWindow(kind);
    bool samePath = fileWindow;
    bool sameName = fileWindow;
    bool sameTarget = true;
    auto matches = [&](const Win_Setting_Data& entry) {
        if (entry.Kind() != kind) {
            return false;
        }
        // While a path or name is demanded, a file missing on either side rules the entry out.
        const bool bothSet = entry.file.is_set() && wanted.file.is_set();
        if (samePath && (!bothSet || !File_Name::same_path(entry.file.path(), wantedPath.path()))) {
            return false;
        }
        if (sameName && (!bothSet || !SameNameAndExt(entry.file, wanted.file))) {
            return false;
        }
        return !sameTarget || entry.Target() == wanted.Target();
    };

    Win_Setting_Data* match = nullptr;
    for (int scan = 0; scan < 4 && !match; ++scan) {
        if (scan == 1) {
            samePath = false;
        } else if (scan == 2) {
            sameName = false;
        } else if (scan == 3) {
            sameTarget = false;
        }
        // Within a pass the most recent entry wins, but a closer match deep in the stack beats a
        // looser one on top, since its pass comes earlier.
        for (Win_Setting_Data* entry = m_windowStack.get(); entry; entry = entry->m_next.get()) {
            if (matches(*entry)) {
                match = entry;
                break;
            }
        }
    }
    if (!match) {
        TheScreen().FatalInternalError("Settings::PopBestWindow()", "");
    }
    // Copied before the pop, whose discarded result destroys the entry.
    wanted.copy(*match);
    if (match->m_state != WIN_STATE_DEFAULTS && match->m_state != WIN_STATE_BUILT_IN) {
        pop(match);
    }
}

// Replaces only the layout; file and target of the setting stay. The kind is checked first because
// it also serves as the index into the built-in table, used when the settings file gave nothing
// for it.
void Settings::GetDefaultWindowLayout(Win_Setting_Data& setting) const {
    const int32_t kind = setting.Kind();
    if (!ValidKind(kind)) {
        TheScreen().InternalError("Settings::GetDefaultWindowLayout()", "");
        return;
    }
    for (const Win_Setting_Data* entry = m_windowStack.get(); entry; entry = entry->m_next.get()) {
        if (entry->m_state == WIN_STATE_DEFAULTS && entry->Kind() == kind) {
            setting.layout = entry->layout;
            return;
        }
    }
    setting.layout = g_windowLayoutTable[kind];
}

void Settings::WriteOpenWindows(Project_Script& project) {
    // The entries are collected first, since popping during the walk would destroy the one whose
    // link is needed next. The pointers stay valid because pop only changes who owns the others.
    std::vector<Win_Setting_Data*> open;
    for (Win_Setting_Data* entry = m_windowStack.get(); entry; entry = entry->m_next.get()) {
        if (entry->m_state == WIN_STATE_OPEN) {
            open.push_back(entry);
        }
    }
    // The stack holds the last pushed on top; the project lists the windows in the order they came.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        (*it)->Save(project);
        // Removing what was saved keeps a later call from writing the same window again.
        pop(*it);
    }
}

Win_Setting_Data* Settings::FindWindowSetting(int32_t state) const {
    Win_Setting_Data* entry = m_windowStack.get();
    while (entry && entry->m_state != state) {
        entry = entry->m_next.get();
    }
    // Goes on to the oldest entry of the run: with open, project, project, defaults from the top,
    // a search for project returns the third.
    while (entry && entry->m_next && entry->m_next->m_state == state) {
        entry = entry->m_next.get();
    }
    return entry;
}

std::unique_ptr<Win_Setting_Data> Settings::pop(Win_Setting_Data* entry) {
    // Points at the owning pointer, either the stack's head or some entry's m_next, so that the
    // top needs no special case.
    std::unique_ptr<Win_Setting_Data>* link = &m_windowStack;
    while (*link && link->get() != entry) {
        link = &(*link)->m_next;
    }
    // An entry that is not on the stack runs the loop to its end and is fatal, as is null.
    if (!entry || !*link) {
        TheScreen().FatalInternalError("Settings::pop()", "");
    }
    // The rest of the stack is linked back in before returning; otherwise the caller would receive
    // it along with the entry.
    std::unique_ptr<Win_Setting_Data> taken = std::move(*link);
    *link = std::move(taken->m_next);
    return taken;
}
