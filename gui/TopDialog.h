#pragma once
// The base of the program's own dialogs: a help page of the manual on control 100, 998 and F1, the
// IDE option flags moved into check boxes and radio buttons and back, and a target's channels shown
// as a list of their pin names.

#include "platform/owl/Dialog.h"

#include <cstddef>
#include <cstdint>

class Top_Target;
class Top_Trace;
class Vrex_Client;

struct Setting_Check_Pair {
    int32_t settingId;
    int32_t controlId;
};

class TopDialog : public owl::TDialog {
public:
    TopDialog(owl::TWindow* parent, const owl::TDialogResource& resource, Vrex_Client& client,
              int32_t helpId);

    bool Find(uint32_t commandId, bool run = true) override;
    void CmHelp();
    void SettingsToChecks(const Setting_Check_Pair* table, size_t rows);
    void ChecksToSettings(const Setting_Check_Pair* table, size_t rows);
    void FillChannelList(uint32_t mask, Top_Target& target, owl::TListBox& list);
    uint32_t ReadChannelList(Top_Target& target, const owl::TListBox& list);
    int32_t GetHelpId() const { return m_helpId; }

protected:
    Vrex_Client& m_client;
    int32_t m_helpId;
};

// The product's name, version and release date.
class About_Dialog : public TopDialog {
public:
    explicit About_Dialog(Vrex_Client& client);
    void SetupWindow() override;
};

// The developer's aids: the eTPU opcode window of the active target, and the breakpoint report.
class SecretDevelopmentDialog : public TopDialog {
public:
    explicit SecretDevelopmentDialog(Vrex_Client& client);
    bool Find(uint32_t commandId, bool run = true) override;
    void DoButton(uint32_t id);
};

// The trace options of one target: which kinds of record its trace keeps.
class TraceDialog : public TopDialog {
public:
    TraceDialog(Vrex_Client& client, Top_Trace& trace, int32_t targetIndex);
    void SetupWindow() override;
    void CmOk() override;

private:
    Top_Trace& m_trace;
    int32_t m_targetIndex;
};
