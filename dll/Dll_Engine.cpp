#include "dll/Dll_Engine.h"

#include "common/File_Name.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "engine/framework/run/Empty_Target.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Partner.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/time/Time96.h"
#include "engine/framework/views/SourceCodeFile.h"
#include "engine/scripting/Settings.h"
#include "engine/wiring/Engine_Wiring.h"
#include "platform/win/Library_File.h"

#include <atomic>
#include <cstring>
#include <string>

namespace dll {

namespace {

std::atomic<bool> g_inEngine{false};

// Built when the library is loaded. The manager is deleted only when the library is unloaded: a
// process that ends from inside an export (exit, an unrecoverable error) still runs the library's
// destructors, and those would then pull the manager out from under the frames that are using it.
class Engine_Holder {
public:
    Engine_Holder() {
        TheScreen().SetForm(Screen_Form::Library);
        m_manager = new Top_Obj_Mgr;
        WireEngine(*m_manager, Script_Program::VREX_DLL);
        // ZELT_cpp is found beside the library until the host names another program path.
        const std::string self = win::GetLibraryFileName(reinterpret_cast<const void*>(&Manager));
        if (!self.empty()) {
            TheSettings().SetProgramPath(self.c_str());
        }
    }
    ~Engine_Holder() {
        if (g_inEngine.load()) {
            return;
        }
        // What the targets still report as they go reaches no handler of a host that may be gone.
        TheScreen().SetHandler(nullptr);
        delete m_manager;
        m_manager = nullptr;
        TheScreen().RegisterObjMgr(nullptr);
    }
    Engine_Holder(const Engine_Holder&) = delete;
    Engine_Holder& operator=(const Engine_Holder&) = delete;

    Top_Obj_Mgr& Get() { return *m_manager; }

private:
    Top_Obj_Mgr* m_manager = nullptr;
};

Engine_Holder g_holder;

} // namespace

Top_Obj_Mgr& Manager() {
    return g_holder.Get();
}

Engine_Call::Engine_Call() : m_entered(!g_inEngine.exchange(true)) {}

Engine_Call::~Engine_Call() {
    if (m_entered) {
        g_inEngine.store(false);
    }
}

Top_Target* RealTarget(int32_t index) {
    if (index < 0 || index >= Top_Obj_Mgr::TARGET_SLOTS) {
        return nullptr;
    }
    Top_Obj_Mgr& manager = Manager();
    Top_Target* target = manager.GetTarget(index);
    return target && target != &manager.GetEmptyTarget() && target->GetTargetIndex() == index ? target
                                                                                              : nullptr;
}

Top_Target* TargetOfNumber(int number) {
    return RealTarget(static_cast<int32_t>(static_cast<uint32_t>(number) & 0x7Fu));
}

void PutTime(const Time96& time, int* high, int* middle, int* low) {
    *high = static_cast<int>(time.high);
    *middle = static_cast<int>(time.middle);
    *low = static_cast<int>(time.low);
}

int32_t FindTarget(const char* name) {
    if (!name) {
        return NO_TARGET;
    }
    Top_Obj_Mgr& manager = Manager();
    int32_t it = NO_TARGET;
    while (manager.NextTarget(it) == 0) {
        if (Text::CompareNoCase(manager.GetTargetName(it), name) == 0) {
            return it;
        }
    }
    return NO_TARGET;
}

bool IsSameFile(const char* hostName, const char* engineName) {
    if (!hostName || !engineName || !*engineName) {
        return false;
    }
    File_Name engine;
    if (engine.set(engineName) != 0) {
        return false;
    }
    TheSettings().MakeFullPath(engine);
    return engine.path() && File_Name::same_path(hostName, engine.path());
}

bool PartnerHoldsFile(Top_Partner& partner, const char* hostName) {
    File_Name file;
    return partner.vtp_GetFileName(file, false) == 0 && IsSameFile(hostName, file.path());
}

int32_t FirstRowOfOpcode(const SourceCodeFile& source, int32_t row) {
    const auto& rows = source.GetRows();
    while (row > 0 && static_cast<size_t>(row) < rows.size() && rows[static_cast<size_t>(row)].subLine > 0) {
        --row;
    }
    return row;
}

bool CopyFileName(char* out, const char* name) {
    if (!out) {
        return false;
    }
    const size_t length = name ? std::strlen(name) : 0;
    if (length >= kFileSize) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, name ? name : "", length + 1);
    return true;
}

void CopyText(char* out, const char* text, size_t size) {
    if (!out || size == 0) {
        return;
    }
    const size_t length = text ? ::strnlen(text, size - 1) : 0;
    if (length > 0) {
        std::memcpy(out, text, length);
    }
    out[length] = '\0';
}

} // namespace dll
