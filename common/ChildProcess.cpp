/*
 * Starts a child process, watches for its end and collects its output through a pipe. A non-null
 * m_process means that the child has not yet been seen to end; checkProcess and terminateProcess
 * store the exit code and then release the handle. The pipe outlives the process, so output left
 * in it can still be read, until getOutput finds it empty, a new start replaces it or the object
 * is destroyed.
 */
#include "common/ChildProcess.h"

#include <cstring>
#include <string>

#include "common/File_Name.h"
#include "common/Screen.h"
#include "platform/win/Files.h"

namespace {

void CopyCut(const char* text, char* buffer) {
    size_t n = text ? std::strlen(text) : 0;
    if (n > ChildProcess::BUFFER_SIZE - 1)
        n = ChildProcess::BUFFER_SIZE - 1;
    // Skipped for length 0, since text may be null then.
    if (n)
        std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

} // namespace

ChildProcess::ChildProcess()
    : m_commandLine(std::make_unique<char[]>(BUFFER_SIZE)),
      m_workingDirectory(std::make_unique<char[]>(BUFFER_SIZE)) {}

ChildProcess::~ChildProcess() {
    // A child still running is ended along with the object.
    if (m_process)
        terminateProcess();
    closePipe();
}

void ChildProcess::setCommandLine(const char* text) {
    CopyCut(text, m_commandLine.get());
    // start prefers a non-empty argument list, so it has to be emptied for the new command line to
    // take effect.
    m_arguments.clear();
}

void ChildProcess::setArguments(std::vector<std::string> arguments) {
    m_arguments = std::move(arguments);
}

void ChildProcess::setWorkingDirectory(const char* text) {
    CopyCut(text, m_workingDirectory.get());
}

int32_t ChildProcess::runPiped(bool showWindow) {
    return start(true, showWindow);
}

int32_t ChildProcess::run(bool showWindow) {
    return start(false, showWindow);
}

int32_t ChildProcess::start(bool piped, bool showWindow) {
    if (m_process)
        terminateProcess();
    // Set before anything can fail: after a failed start getExitCode gives -1 and no longer
    // reports that nothing has run.
    m_exitCode = -1;
    closePipe();
    // A second run has output of its own to read, whatever became of the first one's.
    m_reading = 1;
    if (piped && !win::CreatePipe(m_pipeRead, m_pipeWrite))
        return 1;
    const win::PipeHandle output = piped ? m_pipeWrite : win::INVALID_PIPE;
    m_process = m_arguments.empty()
                    ? win::CreateProcess(m_commandLine.get(), m_workingDirectory.get(), output, showWindow)
                    : win::CreateProcess(m_arguments, m_workingDirectory.get(), output, showWindow);
    if (!m_process) {
        closePipe();
        return 1;
    }
    return 0;
}

int32_t ChildProcess::checkProcess(uint32_t milliseconds) {
    if (!m_process)
        return 1;
    uint32_t waited = win::WaitForProcess(m_process, milliseconds);
    if (waited == win::WAIT_TIMEOUT)
        return 0;
    if (waited != win::WAIT_OBJECT_0) {
        TheScreen().Warning("ChildProcess::checkProcess()", win::LastErrorText().c_str());
        m_exitCode = -1;
        // A failed wait also counts as the end, or a caller polling for it would never stop.
        releaseProcess();
        return 1;
    }
    int32_t code = 0;
    if (win::GetExitCodeProcess(m_process, code))
        m_exitCode = code;
    else
        TheScreen().Warning("ChildProcess::checkProcess()", win::LastErrorText().c_str());
    // The exit code is read through the handle, so the handle is closed last.
    releaseProcess();
    return 1;
}

size_t ChildProcess::getOutput(char* buffer, size_t size) {
    // The end is checked before the pipe is examined. In the opposite order, a child could write
    // its last bytes and exit between the two steps, and the empty pipe would be taken for the end
    // of the output.
    checkProcess(0);
    if (!m_reading || !buffer || size == 0)
        return 0;
    if (m_pipeRead != win::INVALID_PIPE && m_pipeWrite != win::INVALID_PIPE) {
        uint32_t available = 0;
        if (!win::PeekPipe(m_pipeRead, available)) {
            // A pipe that cannot be examined would fail the same way on every later poll.
            TheScreen().Warning("ChildProcess::getOutput()", win::LastErrorText().c_str());
        } else if (available > 0) {
            // At most size bytes are taken; the rest waits in the pipe for the next call.
            uint32_t want = size < available ? static_cast<uint32_t>(size) : available;
            uint32_t got = 0;
            if (!win::ReadPipe(m_pipeRead, buffer, want, got)) {
                TheScreen().Warning("ChildProcess::getOutput()", win::LastErrorText().c_str());
                return 0;
            }
            return got;
        } else if (m_process) {
            // Empty but still running: more may come, so the pipe stays open.
            return 0;
        }
    }
    // Reached when the child has ended and the pipe is empty, when there is no pipe, or when it
    // could not be examined. Later calls return 0 at once until the next start.
    closePipe();
    m_reading = 0;
    return 0;
}

void ChildProcess::terminateProcess() {
    if (!m_process)
        return;
    win::TerminateProcess(m_process, 1);
    int32_t code = 0;
    if (win::GetExitCodeProcess(m_process, code))
        m_exitCode = code;
    else
        TheScreen().Warning("ChildProcess::terminateProcess()", win::LastErrorText().c_str());
    releaseProcess();
}

int32_t ChildProcess::getExitCode(int32_t& code) const {
    // Only a process object that was never started still holds NOT_RUN.
    if (m_exitCode == NOT_RUN)
        return 1;
    code = m_exitCode;
    return 0;
}

void ChildProcess::closePipe() {
    if (m_pipeRead != win::INVALID_PIPE)
        win::ClosePipe(m_pipeRead);
    if (m_pipeWrite != win::INVALID_PIPE)
        win::ClosePipe(m_pipeWrite);
    m_pipeRead = win::INVALID_PIPE;
    m_pipeWrite = win::INVALID_PIPE;
}

void ChildProcess::releaseProcess() {
    win::CloseProcess(m_process);
    m_process = nullptr;
}

int32_t run_batch_file(const File_Name& batchFile) {
    if (!batchFile.exists())
        return 1;
    // The shell runs in the batch file's folder, so the batch is named by its full path.
    std::string full = win::GetFullPathName(batchFile.path());
    size_t slash = full.find_last_of('/');
    if (slash == std::string::npos)
        return 1;
    // The slash is kept, so "/work/build.bat" gives "/work/" and a file in the root gives "/", not
    // an empty folder.
    std::string folder = full.substr(0, slash + 1);
    return win::RunCommandShell(win::ShellQuote(full.c_str()).c_str(), folder.c_str());
}
