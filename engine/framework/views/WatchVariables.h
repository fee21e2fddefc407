#pragma once
// The watch view of a target. This form shows no text yet; it holds the view's registry slot
// and window kind so that menus and saved windows can name it.

#include "engine/framework/run/Top_Partner.h"

class WatchVariables : public Top_Partner {
public:
    WatchVariables(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId)
        : Top_Partner(manager, targetIndex, partnerId, 0) {}
};
