/*
 * Holds the two script creators and the driving program's identity, set together by SetCreators.
 * Creation calls the matching creator, and IsDeferred answers from the program alone.
 */
#include "engine/framework/run/Script_Factory.h"

#include "engine/scripting/Script_Command_Table.h"

void Script_Factory::SetCreators(Creator mainScript, Creator isrScript, Script_Program program) {
    m_main = std::move(mainScript);
    m_isr = std::move(isrScript);
    m_program = program;
}

std::unique_ptr<Script_Partner> Script_Factory::CreateMain(Top_Obj_Mgr& manager,
                                                           const Script_Request& request) const {
    // An empty std::function would throw when called, so a creator that is not installed yields
    // null instead.
    return m_main ? m_main(manager, request) : nullptr;
}

std::unique_ptr<Script_Partner> Script_Factory::CreateIsr(Top_Obj_Mgr& manager,
                                                          const Script_Request& request) const {
    return m_isr ? m_isr(manager, request) : nullptr;
}

// With no SetCreators call the program is VREX_DLL, so nothing is deferred.
bool Script_Factory::IsDeferred(int32_t commandId) const {
    switch (m_program) {
    case Script_Program::VREX:
        return commandId == CMD_LOAD_EXECUTABLE || commandId == CMD_DUMP_FILE ||
               commandId == CMD_SAVE_TRACE_BUFFER;
    case Script_Program::VREX_CL:
        return commandId == CMD_LOAD_EXECUTABLE;
    case Script_Program::VREX_DLL:
        break;
    }
    return false;
}
