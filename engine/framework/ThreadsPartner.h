#pragma once
// The thread-statistics view of a target. This form shows no text yet; it holds the view's registry slot
// and window kind so that menus and saved windows can name it.

#include "engine/framework/Top_Partner.h"

class ThreadsPartner : public Top_Partner {
public:
    ThreadsPartner(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId)
        : Top_Partner(manager, targetIndex, partnerId, 0) {}
};
