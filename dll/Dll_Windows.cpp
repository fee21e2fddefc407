// Window texts of the engine library: the register-style windows and memory dumps of a target, rendered
// by the framework's window-field renderers from the partner that owns the window.

#include "dll/Dll_Engine.h"
#include "dll/Vrex_dll.h"

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Partner.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/windows/Mem_Win_Data.h"
#include "engine/framework/windows/Reg_Win_Data.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int32_t kMemoryCommand = 1285;
// Used when no table row matches; the byte count is then 0, so no line is printed from this space.
constexpr int32_t kNoSpace = 8;

// The window kind (its menu command) of each host window type 1 to 18.
constexpr int32_t kWindowCommands[] = {1287, 1278, 1289, kMemoryCommand, kMemoryCommand, kMemoryCommand,
                                       kMemoryCommand, kMemoryCommand, kMemoryCommand, kMemoryCommand,
                                       kMemoryCommand, 780, 1279, 801, 802, 836, 1288, 1281};

// One memory window of a target family: the host's window type selects it, bytes is the length
// dumped from address 0, and width is handed to SetWindowType.
struct Memory_Window {
    int32_t family;
    int32_t windowType;
    int32_t space;
    uint32_t bytes;
    uint32_t width;
};

// No pair of family and window type occurs twice, so the first match is the only one. For example,
// SIM33816 with type 4 dumps 128 bytes of space 5, while SIM33816 with type 5 has no row.
constexpr Memory_Window kMemoryWindows[] = {
    {target_type::SIM33816, 4, 5, 128, 2},    {target_type::SIM33816, 7, 6, 2048, 2},
    {target_type::SIM33816, 9, 7, 512, 2},    {target_type::SIM33816, 10, 4, 2048, 2},
    {target_type::ETPU_SIM, 4, 5, 16384, 4},  {target_type::ETPU_SIM, 5, 4, 16384, 4},
    {target_type::ETPU_SIM, 7, 6, 65536, 4},  {target_type::ETPU_SIM, 9, 7, 4096, 4},
    {target_type::ETPU_SIM, 11, 3, 3072, 4},  {target_type::SIM32, 4, 1, 65536, 2},
    {target_type::SIM32, 6, 5, 65536, 2},     {target_type::SIM32, 7, 2, 65536, 2},
    {target_type::SIM32, 8, 6, 65536, 2},
};

const Memory_Window* FindMemoryWindow(int32_t family, int32_t windowType) {
    for (const Memory_Window& row : kMemoryWindows) {
        if (row.family == family && row.windowType == windowType) {
            return &row;
        }
    }
    return nullptr;
}

// Whole lines, each with its line end, while they fit the host's buffer; the text is bounded by size.
void RenderMemory(int32_t slot, int32_t family, int32_t windowType, char* text, size_t size) {
    const Memory_Window* row = FindMemoryWindow(family, windowType);
    // A missing row is reported but does not end the call: the loop below runs zero times and the
    // host's text keeps what it had.
    if (!row) {
        TheScreen().InternalError("DLL Interface missing memory function code", "");
        TheScreen().InternalError("DLL Interface missing memory size", "");
    }
    const int32_t space = row ? row->space : kNoSpace;
    const uint32_t bytes = row ? row->bytes : 0;
    Mem_Win_Data window(dll::Manager(), slot, 0, space);
    window.SetWindowType(row ? row->width : 4, false, 0, space);
    window.SetAddressSpace(space);
    // The line step is asked for after the window type and space are set, so that it belongs to
    // the layout being printed.
    const uint32_t step = window.GetBytesPerLine();
    // Output is appended to the text already there. The search stops at size - 1, which stays in
    // range because the caller refuses sizes below 1.
    size_t length = ::strnlen(text, size - 1);
    char line[512];
    for (uint32_t address = 0; address < bytes; address += step) {
        window.FastPrintLine(address, line, sizeof line);
        const size_t n = std::strlen(line);
        // The line, its line end and the zero need n + 2 bytes; the test keeps a margom of 10
        // instead. With size 100 and 40 characters present, a line of 49 is added and one of 50 is
        // not.
        if (length + n + 10 < size) {
            std::memcpy(text + length, line, n);
            text[length + n] = '\n';
            length += n + 1;
            text[length] = '\0';
        }
    }
}

} // namespace

extern "C" {

int get_fast_text_win_text(int target, int window_type, char* text, int size) {
    dll::Engine_Call call;
    // A size of at least 1 is required because the last byte of the buffer is written at the end.
    if (!call || !text || size < 1) {
        return 1;
    }
    if (window_type < 1 || window_type > 18) {
        TheScreen().InternalError("Bad Window Type object passed to get_fast_text_win_text()", "");
        return 1;
    }
    // The low seven bits keep the slot within 0 to 127, whatever the host passes: 130 becomes 2
    // and -5 becomes 123. The cast to unsigned comes first so that the mask works on a
    // well-defined bit pattern.
    const int32_t slot = static_cast<int32_t>(static_cast<uint32_t>(target) & 0x7Fu);
    Top_Obj_Mgr& manager = dll::Manager();
    // Types start at 1 and the table at 0. Types 4 to 11 all give the memory command, so the type
    // itself is passed on to RenderMemory to tell them apart.
    const int32_t command = kWindowCommands[window_type - 1];
    const int32_t code = manager.GetDynamicFunctionCode(command, slot);
    // The command and slot give a function code, and the code gives the partner that owns the
    // window. Without a partner the host's text stays untouched.
    Top_Partner* partner = manager.GetPartnerClassFromDynamicFunctionCode(code);
    if (!partner) {
        return 1;
    }
    const auto bytes = static_cast<size_t>(size);
    if (command == kMemoryCommand) {
        RenderMemory(slot, manager.GetTargetFamily(slot), window_type, text, bytes);
    } else {
        Universal_Access_Data* const* fields = nullptr;
        int32_t count = 0;
        const char* windowTemplate = nullptr;
        int32_t option = 0;
        if (partner->vtp_GetWindowFormat(fields, count, windowTemplate, option, 0) != 0) {
            TheScreen().Unrecoverable("Bad partner class object passed to get_fast_text_win_text()", "");
        }
        Reg_Win_Data window(manager, partner->GetTargetIndex(), fields, count, windowTemplate,
                            partner->GetCacheKind());
        const char* rendered = window.vrwd_Render();
        // This replaces the host's text, unlike the memory branch, which appends. It copies while
        // the window object still exists, and a null rendering gives the empty text.
        dll::CopyText(text, rendered ? rendered : "", bytes);
    }
    text[bytes - 1] = '\0';
    return 0;
}

} // extern "C"
