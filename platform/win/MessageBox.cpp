/*
 * Hands each box to the one installed function or, with none installed, prints it and answers at
 * once without waiting for input.
 */
#include "platform/win/MessageBox.h"

#include <cstdio>
#include <utility>

namespace win {
namespace {

// Built on first use, so it is ready even for static initialisers elsewhere.
MessageBoxService& Service() {
    static MessageBoxService service;
    return service;
}

} // namespace

void SetMessageBoxService(MessageBoxService service) {
    Service() = std::move(service);
}

int32_t MessageBox(void* owner, const char* text, const char* caption, uint32_t type) {
    if (Service()) {
        return Service()(owner, text, caption, type);
    }
    std::fprintf(stderr, "%s\n%s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    // The low four bits hold the button set: MB_YESNO | MB_ICONWARNING is 0x34, which masks to 4
    // and answers IDYES.
    return (type & 0x000F) == MB_YESNO ? IDYES : IDOK;
}

} // namespace win
