#pragma once
// The windowed program's application object: it makes the client and the frame, and guards the
// handling of events against being entered again from inside a handler.

#include "platform/owl/Application.h"

#include <cstdint>

class Vrex_Client;

class Vrex_Application : public owl::TApplication {
public:
    explicit Vrex_Application(const char* name);

    // A batch handled while another one is still being handled is the unrecoverable error
    // "ProcessMsg Reentrance".
    bool ProcessMsg(owl::TMsg& msg) override;
    Vrex_Client* GetClient() const { return m_client; }

    // Batches being handled now.
    static int32_t GetDepth();

protected:
    void InitMainWindow() override;

private:
    Vrex_Client* m_client = nullptr;
};
