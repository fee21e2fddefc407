/*
 * Writes the indent of a tree dump and holds the stream it goes to, closing a replaced file only
 * when it owns it.
 */
#include "toolchain/cc/frontend/TreePrintAction.h"

#include <string>

TreePrintAction::~TreePrintAction() {
    if (m_file && m_owned)
        std::fclose(m_file);
}

// Handing over the current file again keeps it open and only changes who owns it.
void TreePrintAction::SetFile(FILE* file, bool owned) {
    if (m_file && m_owned && m_file != file)
        std::fclose(m_file);
    m_file = file;
    m_owned = file && owned;
}

void TreePrintAction::Indent() const {
    // Deep chains indent by tens of thousands of blanks: write them in blocks.
    static const std::string kBlanks(256, ' ');
    FILE* out = Output();
    for (int32_t left = m_depth; left > 0;) {
        const size_t n = left < 256 ? static_cast<size_t>(left) : kBlanks.size();
        std::fwrite(kBlanks.data(), 1, n, out);
        left -= static_cast<int32_t>(n);
    }
}
