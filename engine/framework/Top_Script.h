#pragma once
// A target's primary script: a partner that runs one script command per tick. This form keeps the file,
// its report file, the restart count and the names of the targets the script may address; it runs no
// commands and so never enters the tick cue.

#include "engine/framework/Top_Partner.h"

#include <cstdint>
#include <string>
#include <vector>

class Top_Script : public Top_Partner {
public:
    struct Target_Name {
        std::string name;
        int32_t slot;
        int32_t scriptKind;
    };

    Top_Script(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId, int32_t scriptKind,
               const char* name);

    // 0 when the file was taken as the script, 1 when it cannot be read.
    virtual int32_t LoadScript(const char* path, const char* reportPath);
    virtual void vts_Restart() { ++m_restarts; }
    virtual void vts_ResetWait() {}
    // True while the script has commands beyond the position.
    virtual bool HasCommandsBeyond(int32_t /*position*/) const { return false; }
    void AddTargetName(const char* name, int32_t slot, int32_t scriptKind);
    // The interrupt scripts ready to start, by mask word (0 channel interrupts 0..31, 1 data-transfer
    // requests 32..63, 2 bit 0 the global exception 64); this form runs no commands and has none ready.
    virtual uint32_t GetReadyIsrMask(int32_t /*word*/) const { return 0; }
    // Starts interrupt script n; 0 when it started.
    virtual int32_t ActivateOneIsr(int32_t /*number*/) { return 1; }

    int32_t vtp_GetFileName(File_Name& out, bool relative) override;
    const std::string& GetName() const { return m_name; }
    const std::string& GetPath() const { return m_path; }
    const std::string& GetReportPath() const { return m_reportPath; }
    int32_t GetScriptKind() const { return m_scriptKind; }
    int32_t GetRestartCount() const { return m_restarts; }
    const std::vector<Target_Name>& GetTargetNames() const { return m_targetNames; }

private:
    std::string m_name;
    std::string m_path;
    std::string m_reportPath;
    int32_t m_scriptKind;
    int32_t m_restarts = 0;
    std::vector<Target_Name> m_targetNames;
};
