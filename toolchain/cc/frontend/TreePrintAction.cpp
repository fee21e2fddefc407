#include "toolchain/cc/frontend/TreePrintAction.h"

TreePrintAction::~TreePrintAction() {
    if (m_file)
        std::fclose(m_file);
}

void TreePrintAction::SetFile(FILE* file) {
    if (m_file && m_file != file)
        std::fclose(m_file);
    m_file = file;
}

void TreePrintAction::Indent() const {
    FILE* out = Output();
    for (int32_t i = 0; i < m_depth; ++i)
        std::fputc(' ', out);
}
