#pragma once
// The window of a kind whose own class is still to come: it shows the kind's name, and keeps the
// layout, workshops and commands every window has.

#include "gui/Top_Mdi_Win.h"

class Placeholder_Win : public Top_Mdi_Win {
public:
    using Top_Mdi_Win::Top_Mdi_Win;

    void SizeView(int32_t /*width*/, int32_t /*height*/) override {}
    void Paint(owl::TDC& dc, bool erase, owl::TRect& rect) override;
};
