#pragma once
// Screen metrics. The windowed program installs a service that answers from the real screen; until
// then (and always in the console programs) the answer is a fixed 1280 by 1024 screen.

#include <cstdint>
#include <functional>

namespace win {

constexpr int32_t SM_CXSCREEN = 0;
constexpr int32_t SM_CYSCREEN = 1;

struct ScreenSize {
    int32_t width;
    int32_t height;
};

using ScreenMetricsService = std::function<ScreenSize()>;

// Installs the service; an empty function restores the fixed answer.
void SetScreenMetricsService(ScreenMetricsService service);

// The screen's width or height in pixels; 0 for any other index.
int32_t GetSystemMetrics(int32_t index);

} // namespace win
