#pragma once
// The application object and its message loop. The loop handles the window system's events one
// batch at a time through ProcessMsg; a batch that handled nothing is an idle point, where the
// application calls IdleAction again while it returns true and otherwise waits for events. Objects
// whose deletion was deferred are deleted at each idle point, since no other loop runs here.
// Modal dialogs run loops of their own, which are neither batches nor idle points.
//
// The window system starts before the application object, so that the program's start-up checks can
// ask for the screen and show message boxes: Start_Window_System lives across the whole entry.

#include <cstdint>
#include <memory>
#include <string>

namespace owl {

class TDecoratedMDIFrame;

class Start_Window_System {
public:
    Start_Window_System(int& argc, char** argv);
    ~Start_Window_System();
    Start_Window_System(const Start_Window_System&) = delete;
    Start_Window_System& operator=(const Start_Window_System&) = delete;

    // Installs the window system's message box and screen in the platform services.
    static void InstallServices();
    static bool IsRunning();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// What one batch of the loop is.
struct TMsg {
    bool wait = false; // wait for events first
    bool handledSomething = false;
};

class TApplication {
public:
    explicit TApplication(const char* name);
    virtual ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Initialises, makes and shows the main window, then runs the loop until the main window has been
    // closed and destroyed; 0.
    int32_t Run();
    // Handles one batch of events.
    virtual bool ProcessMsg(TMsg& msg);
    // Handles events that wait, one batch, through ProcessMsg; what a handler would call to keep the
    // program responsive.
    void PumpWaitingMessages();
    virtual bool IdleAction(long idleCount);
    // The first step of Run, which makes the main window; Run makes it at once when it is already made.
    void InitInstance();

    const char* GetName() const { return m_name.c_str(); }
    TDecoratedMDIFrame* GetMainWindow() const { return m_mainWindow.get(); }
    static TApplication* GetApplication();

protected:
    virtual void InitMainWindow();
    // The application owns it.
    void SetMainWindow(TDecoratedMDIFrame* frame);

private:
    std::string m_name;
    std::unique_ptr<TDecoratedMDIFrame> m_mainWindow;
    bool m_initialised = false;
};

} // namespace owl
