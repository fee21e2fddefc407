#include "toolchain/cc/frontend/TreePrintAction.h"

TreePrintAction::~TreePrintAction() {
    if (m_file && m_owned)
        std::fclose(m_file);
}

void TreePrintAction::SetFile(FILE* file, bool owned) {
    if (m_file && m_owned && m_file != file)
        std::fclose(m_file);
    m_file = file;
    m_owned = file && owned;
}

void TreePrintAction::Indent() const {
    FILE* out = Output();
    for (int32_t i = 0; i < m_depth; ++i)
        std::fputc(' ', out);
}
