#pragma once
// The base of the tree dumps: the depth of the node being printed and the output, standard output
// unless a file is handed over, which the action then owns and closes.

#include <cstdint>
#include <cstdio>

#include "common/BaseNode.h"

class TreePrintAction : public BaseNodeAction {
public:
    TreePrintAction() = default;
    ~TreePrintAction() override;
    TreePrintAction(const TreePrintAction&) = delete;
    TreePrintAction& operator=(const TreePrintAction&) = delete;

    // Unless told otherwise the action owns the file from now on; null returns to standard output.
    void SetFile(FILE* file, bool owned = true);
    FILE* Output() const { return m_file ? m_file : stdout; }
    int32_t Depth() const { return m_depth; }

    void BeforeChild(BaseNode*, int32_t) override { ++m_depth; }
    void AfterChild(BaseNode*, int32_t) override { --m_depth; }
    bool PostVisit(BaseNode*) override { return true; }

protected:
    void Indent() const;

private:
    FILE* m_file = nullptr;
    bool m_owned = false;
    int32_t m_depth = 0;
};
