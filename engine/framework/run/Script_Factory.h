#pragma once
// How the object manager makes scripts. The framework cannot name the script classes built above it, so
// the script library installs its creators here, with the driving program, before any target exists.
// With no creator a target has no script.

#include "engine/framework/run/Script_Partner.h"

#include <cstdint>
#include <functional>
#include <memory>

class Top_Obj_Mgr;

// The program that drives the run loop, which decides the commands a script leaves to it.
enum class Script_Program : int32_t {
    VREX,     // the windowed program: load_executable, dump_file and save_trace_buffer
    VREX_CL,  // the console runner: load_executable
    VREX_DLL, // the library: none
};

// What a creator is given besides the manager.
struct Script_Request {
    int32_t targetIndex = -5;
    int32_t partnerId = 0;
    int32_t scriptKind = 0;
    const char* name = "";        // the target's name, or "<target>_ISR" for an interrupt script
    const char* path = "";        // an interrupt script's label, the display text of its file name
    int32_t interruptNumber = -1; // -1 for a main script
};

class Script_Factory {
public:
    using Creator = std::function<std::unique_ptr<Script_Partner>(Top_Obj_Mgr&, const Script_Request&)>;

    // Either creator may be empty.
    void SetCreators(Creator mainScript, Creator isrScript, Script_Program program);
    bool HasMainCreator() const { return static_cast<bool>(m_main); }
    bool HasIsrCreator() const { return static_cast<bool>(m_isr); }
    // Null when there is no creator or it made nothing.
    std::unique_ptr<Script_Partner> CreateMain(Top_Obj_Mgr& manager, const Script_Request& request) const;
    std::unique_ptr<Script_Partner> CreateIsr(Top_Obj_Mgr& manager, const Script_Request& request) const;

    Script_Program GetProgram() const { return m_program; }
    // True when a script leaves the command to the driving program as the pending request.
    bool IsDeferred(int32_t commandId) const;

private:
    Creator m_main;
    Creator m_isr;
    Script_Program m_program = Script_Program::VREX_DLL;
};
