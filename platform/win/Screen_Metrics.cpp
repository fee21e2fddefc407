/*
 * Answers screen size queries from an installed service, or from kConsoleScreen while the stored
 * function is empty.
 */
#include "platform/win/Screen_Metrics.h"

#include <utility>

namespace win {

namespace {

constexpr ScreenSize kConsoleScreen = {1280, 1024};

// Built on first use, so a service can be installed even during static initialisation.
ScreenMetricsService& Service() {
    static ScreenMetricsService service;
    return service;
}

} // namespace

void SetScreenMetricsService(ScreenMetricsService service) {
    Service() = std::move(service);
}

int32_t GetSystemMetrics(int32_t index) {
    ScreenSize size = Service() ? Service()() : kConsoleScreen;
    switch (index) {
    case SM_CXSCREEN:
        return size.width;
    case SM_CYSCREEN:
        return size.height;
    default:
        return 0;
    }
}

} // namespace win
