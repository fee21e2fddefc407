#pragma once
// The intermediate-tree dump: one line per node, indented by depth, with the kind, the raw type, the
// line and what the kind carries.

#include "toolchain/cc/frontend/TreePrintAction.h"

class IntermediateNodePrintAction : public TreePrintAction {
public:
    bool PreVisit(BaseNode* node) override;
};
