#pragma once
// The change-notifying register of 16-bit registers; it behaves as the base does.

#include "common/EventReg.h"

class U16EventReg : public EventReg {
public:
    ~U16EventReg() override = default;
};
