#pragma once
// A source file of a target's executable, as plain source lines or with the disassembly of every line
// between them, with the code timers' marks beside the lines that start or stop one.

#include "gui/Slow_Text_Win.h"

class File_Name;

class Source_Code_Win : public Slow_Text_Win {
public:
    static constexpr uint32_t kMixedViewBit = 1;
    static constexpr int32_t kTimers = 36;

    Source_Code_Win(Vrex_Client& client, Top_Obj_Mgr& manager, const Win_Setting_Data& settings,
                    Top_Partner& partner);

    bool Find(uint32_t commandId, bool run = true) override;
    void GetLineInfo(Line_Info& record, int32_t line) override;
    // The shown file's name as the partner gives it.
    void GetFileName(File_Name& out) const;
    void CmToggleMixed();
    bool IsMixed() const { return (m_view.flags & kMixedViewBit) != 0; }
};
