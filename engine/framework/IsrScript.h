#pragma once
// An interrupt-service script of a target: a script that runs when its interrupt is taken. Its file
// name carries the interrupt's text as the name's second free text, by which a saved window finds it.

#include "engine/framework/Top_Script.h"

#include <string>

class IsrScript : public Top_Script {
public:
    IsrScript(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId, int32_t scriptKind,
              const char* name, const char* path, int32_t interruptNumber)
        : Top_Script(manager, targetIndex, partnerId, scriptKind, name), m_file(path ? path : ""),
          m_interrupt(interruptNumber) {}

    int32_t GetInterruptNumber() const { return m_interrupt; }
    int32_t vtp_GetFileName(File_Name& out, bool) override;

private:
    std::string m_file;
    int32_t m_interrupt;
};
