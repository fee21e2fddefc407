/*
 * Walks the sibling links of the parse tree and reads the scanner's place through the helper's
 * position source. Current asks AsScanner for the concrete scanner, because the line's text comes
 * from a BisonHelper; another source leaves the text empty.
 */
#include "toolchain/cc/frontend/Cc_Node_Access.h"

#include <typeinfo>

#include "toolchain/cc/frontend/Cc_Scanner.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/ParseNode.h"

namespace cc {

ParseNode* ChildAt(const ParseNode* node, int32_t index) {
    if (!node)
        return nullptr;
    BaseNode* c = node->GetFirstChild();
    // The walk stops with null when the list is shorter than the index. An index of 0 or below
    // gives the first child.
    for (int32_t i = 0; c && i < index; ++i)
        c = c->GetNext();
    return static_cast<ParseNode*>(c);
}

int32_t ChildCount(const ParseNode* node) {
    int32_t n = 0;
    for (BaseNode* c = node ? node->GetFirstChild() : nullptr; c; c = c->GetNext())
        ++n;
    return n;
}

const BisonHelper* AsScanner(const Cc_Position_Source* source) {
    if (!source)
        return nullptr;
    // Nodes ask for every expression; the exact type answers without walking the hierarchy.
    if (typeid(*source) == typeid(BisonHelper))
        return static_cast<const BisonHelper*>(source);
    return dynamic_cast<const BisonHelper*>(source);
}

Here Current(const ParseHelper& helper) {
    Here here;
    const Cc_Position_Source* source = helper.PositionSource();
    if (!source)
        return here;
    here.file = source->CurrentFile(here.line);
    // With no current file, the last one stands in and is handed the line too.
    if (!here.file)
        here.file = source->LastFile(here.line);
    if (const BisonHelper* scanner = AsScanner(source))
        here.text = scanner->CurrentSourceLine();
    return here;
}

} // namespace cc
