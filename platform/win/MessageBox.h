#pragma once
// Message boxes. The system asks its questions through task-modal boxes; which front end answers them
// is decided by the program: the windowed program installs a real dialog, the engine library never
// reaches here (its host's handler answers), and the console programs keep the default service,
// which prints the text to standard error and takes the box's default answer.

#include <cstdint>
#include <functional>

namespace win {

// Box types, combined with |.
constexpr uint32_t MB_OK = 0x0000;
constexpr uint32_t MB_OKCANCEL = 0x0001;
constexpr uint32_t MB_YESNOCANCEL = 0x0003;
constexpr uint32_t MB_YESNO = 0x0004;
constexpr uint32_t MB_ICONERROR = 0x0010;
constexpr uint32_t MB_ICONWARNING = 0x0030;
constexpr uint32_t MB_ICONINFORMATION = 0x0040;
constexpr uint32_t MB_DEFBUTTON2 = 0x0100;
constexpr uint32_t MB_TASKMODAL = 0x2000;

// Answers.
constexpr int32_t IDOK = 1;
constexpr int32_t IDCANCEL = 2;
constexpr int32_t IDYES = 6;
constexpr int32_t IDNO = 7;

using MessageBoxService =
    std::function<int32_t(void* owner, const char* text, const char* caption, uint32_t type)>;

// Installs the service that answers every box; an empty function restores the default.
void SetMessageBoxService(MessageBoxService service);

int32_t MessageBox(void* owner, const char* text, const char* caption, uint32_t type);

} // namespace win
