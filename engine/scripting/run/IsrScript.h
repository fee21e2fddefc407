#pragma once
// The script of one interrupt source of a target: the host's interrupt service routine stood in for by a
// script file. The target starts it (through its main script) while the interrupt is pending and
// enabled; the script is expected to clear the interrupt before its last command. The main script of
// such a target is itself one of these, of no interrupt (see PrimaryScript).

#include "common/File_Name.h"
#include "engine/scripting/run/Top_Script.h"

#include <cstdint>

class PrimaryScript;

// Interrupt sources of the eTPU targets: channels, data-transfer requests of the channels, the global
// exception.
constexpr int32_t ETPU_INTERRUPT_COUNT = 65;
constexpr int32_t ETPU_FIRST_DATA_INTERRUPT = 32;
constexpr int32_t ETPU_EXCEPTION_INTERRUPT = 64;
// The channel interrupts of the TPU.
constexpr int32_t TPU_INTERRUPT_COUNT = 16;

class IsrScript : public Top_Script {
public:
    // The parser predefines macroName with the interrupt number; the label names the interrupt source
    // as the display text of the script's file name.
    IsrScript(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId, int32_t scriptKind,
              int32_t interruptNumber, const char* macroName, const char* label);
    ~IsrScript() override;

    // An interrupt script's own file (with its label); 1 while none is loaded.
    int32_t vtp_GetFileName(File_Name& out, bool relative) override;
    int32_t vts_ExecuteCommand(int32_t commandId) override;
    int32_t vts_SetFileName(const char* path) override;
    int32_t vts_GetReportFileName(File_Name& out) override;
    int32_t vts_SetReportFileName(const char* path) override;
    // Refreshes the main script's masks; an interrupt script then warns when its interrupt is still
    // pending and enabled.
    void vts_DoScriptIsDone() override;
    int32_t GetInterruptNumber() const override { return m_interruptNumber; }

    // Out of the tick cue, no file, no text, no commands: the script is closed and is never started.
    void Close();
    const char* GetLabel() const { return m_scriptFile.text(); }

protected:
    // The main script of the script's target, null when it has no interrupt scripts.
    PrimaryScript* MainScript() const;
    bool IsPrimary() const { return m_interruptNumber < 0; }

private:
    File_Name m_scriptFile;
    File_Name m_reportFile;
    int32_t m_interruptNumber;
};
