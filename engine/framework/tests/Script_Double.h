#pragma once
// A script of the framework tests: it records what the framework asks of a script and runs nothing.

#include "common/File_Name.h"
#include "engine/framework/run/Script_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/scripting/ScriptHelperParser.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fakes {

class Script_Double : public Script_Partner {
public:
    struct Target_Name {
        std::string name;
        int32_t scriptKind;
        int32_t targetIndex;
    };

    Script_Double(Top_Obj_Mgr& manager, const Script_Request& r)
        : Script_Partner(manager, r.targetIndex, r.partnerId),
          parser(r.scriptKind, 0, r.name, 1, r.targetIndex), name(r.name ? r.name : ""),
          isrPath(r.path ? r.path : ""), interrupt(r.interruptNumber) {}

    // The file has to exist but is never opened or parsed. On failure the result is 1 and the path
    // and report of an earlier load stay as they were.
    int32_t LoadFile(const char* scriptPath, const char* reportPath) override {
        File_Name file;
        if (!scriptPath || file.set(scriptPath) != 0 || !file.exists()) {
            return 1;
        }
        path = scriptPath;
        reportFile = reportPath ? reportPath : "";
        return 0;
    }
    void vts_Restart(bool add, bool keepFile) override { restarts.emplace_back(add, keepFile); }
    void vts_ResetWait() override { ++resetWaits; }
    void Schedule(int32_t, long double, int32_t mode) override { codeTagMode = mode; }
    void DeQueueUntilEvent(bool wait) override { waiting = wait; }
    bool IsWaitingForEvent() const override { return waiting; }
    int32_t GetCodeTagTimeoutMode() const override { return codeTagMode; }
    void ClearCodeTagWait() override { codeTagMode = 0; }
    void SetTimeToNow() override {}
    bool IsDone() const override { return true; }
    void AddTargetName(const char* target, int32_t scriptKind, int32_t targetIndex) override {
        // A null name is stored as an empty text, since a std::string can't be built from null.
        targetNames.push_back({target ? target : "", scriptKind, targetIndex});
    }
    bool HasPendingInstructions(int32_t) const override { return pendingInstructions; }
    void Backup() override {}
    void Advance() override {}
    TopScriptHelper& GetParser() override { return parser; }
    const char* FormatLocation() override { return ""; }
    int32_t GetInterruptNumber() const override { return interrupt; }
    // A main script's file is the one loaded; an interrupt script's the one it was made with.
    int32_t vtp_GetFileName(File_Name& out, bool) override {
        const std::string& file = interrupt < 0 ? path : isrPath;
        return file.empty() ? 1 : out.set(file.c_str());
    }

    // Constructed before name, in declaration order, so the constructor passes it r.name and not
    // the member.
    ScriptHelperParser parser;
    std::string name;
    std::string isrPath;
    int32_t interrupt;
    std::string path;
    std::string reportFile;
    std::vector<std::pair<bool, bool>> restarts;
    int32_t resetWaits = 0;
    int32_t codeTagMode = 0;
    bool waiting = false;
    // No method here sets this; a test does, to steer HasPendingInstructions.
    bool pendingInstructions = false;
    std::vector<Target_Name> targetNames;
};

inline void UseScriptDoubles(Top_Obj_Mgr& manager) {
    auto make = [](Top_Obj_Mgr& m, const Script_Request& r) -> std::unique_ptr<Script_Partner> {
        return std::make_unique<Script_Double>(m, r);
    };
    manager.GetScriptFactory().SetCreators(make, make, Script_Program::VREX_DLL);
}

inline Script_Double& DoubleOf(Script_Partner& script) {
    // The reference cast throws std::bad_cast when the script is not a double.
    return dynamic_cast<Script_Double&>(script);
}

} // namespace fakes
