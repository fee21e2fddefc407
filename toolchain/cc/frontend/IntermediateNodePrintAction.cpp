/*
 * Writes the dump line of one tree node as a walk reaches it. The line is built in pieces:
 * indentation, the common fields, a detail chosen by the node's kind, then the quoted source text
 * if there is one. The node is only read.
 */
#include "toolchain/cc/frontend/IntermediateNodePrintAction.h"

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/IntermediateNode.h"

namespace {

// Passing null for %s is undefined, so a missing name prints as nothing.
const char* NameOf(const char* name) {
    return name ? name : "";
}

} // namespace

// The cast is unchecked: the walked tree must consist of IntermediateNode objects.
bool IntermediateNodePrintAction::PreVisit(BaseNode* base) {
    const IntermediateNode* node = static_cast<const IntermediateNode*>(base);
    FILE* out = Output();
    Indent();
    std::fprintf(out, "%s (raw type %d [%s], line %u)", IntermediateNode::KindName(node->kind),
                 static_cast<int>(node->rawType), IntermediateNode::RawTypeName(node->rawType),
                 static_cast<unsigned>(node->line));
    switch (node->kind) {
    case IN_SYMBOL:
        if (node->symbol)
            std::fprintf(out, " : VAL = %s", NameOf(node->symbol->m_name));
        else
            std::fputs(" : REFERENCED SYM", out);
        break;
    case IN_SYMBOL_WITH_OFFSET:
    case IN_SYMBOL_WITH_OFFSET_ARRAY_REF:
    case IN_SYMBOL_WITH_OFFSET_STRUCT_REF:
        if (node->symbol)
            std::fprintf(out, " : SYM = %s, OFFSET = %d", NameOf(node->symbol->m_name),
                         static_cast<int>(node->value));
        break;
    case IN_CONST:
        // Only the floating kinds keep their value in realValue. The rest print as signed 32-bit,
        // so a U32 constant with all bits set shows as -1.
        if (node->rawType == RT_F32 || node->rawType == RT_F64)
            std::fprintf(out, " : VAL = %f (real)", node->realValue);
        else
            std::fprintf(out, " : VAL = %d", static_cast<int>(node->value));
        break;
    case IN_SYMBOL_TYPE_LINK_CONST:
        if (node->Enumerator())
            std::fprintf(out, " : VAL = %s", NameOf(node->Enumerator()->m_name));
        break;
    case IN_LABEL_STATEMENT:
        std::fprintf(out, " : LABEL = %s", NameOf(node->LabelText()));
        break;
    case IN_MEMBER_REF_DOT:
    case IN_MEMBER_REF_PTR:
        // Only a bit-field's member type is used for a name and a size, with the offset counted in
        // bits; other members print "?" and the bare offset.
        if (node->type && node->type->m_kind == KIND_BITFIELD)
            std::fprintf(out, " : MEMBER = %s at offset %d bits, size = %d bits", NameOf(node->type->m_name),
                         static_cast<int>(node->value), static_cast<int>(node->type->m_size));
        else
            std::fprintf(out, " : MEMBER = ? at offset %d", static_cast<int>(node->value));
        break;
    default:
        break;
    }
    // Both branches end the line, which the pieces above leave open.
    if (node->SourceText())
        std::fprintf(out, " : \"%s\"\n", node->SourceText());
    else
        std::fputc('\n', out);
    return true;
}
