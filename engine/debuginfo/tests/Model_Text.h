/*
 * Walks the model from the top, the global table first and then the file tables by index, and
 * streams plain lines. Table passes symbol lists to Symbols and block trees to Scopes, which calls
 * itself for nested blocks; each symbol shown goes through Sym, which ends its line with Type. The
 * order of the text is the order of the model's own links, so two models with the same symbols in
 * another order give different texts.
 */
#pragma once
// A text of a symbol model for comparing two models: every table with its symbols, scopes and both line
// lists, each symbol with its flags, location, mask, role, value and its type spelled out. Which table
// owns a type does not show, and a missing type reads as void (the readers give "void" for none).
#include "engine/debuginfo/LineMap.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace model_text {

// The depth bounds the recursion, since types can refer back to themselves, as a structure holding
// a pointer to its own kind does. At depth 0 a type still prints its own fields, but not its base
// or members.
inline void Type(std::ostream& os, const SymbolType* t, int32_t depth) {
    if (t == nullptr || t->m_kind == KIND_VOID) {
        os << "void";
        return;
    }
    os << t->m_kind << ":" << (t->m_name ? t->m_name : "") << "/s" << t->m_size << "/o" << t->m_offset << "/n"
       << t->m_length << "/v" << t->m_literalValue;
    if (t->m_standalone)
        os << "/alone";
    if (depth == 0)
        return;
    os << "<";
    Type(os, t->m_baseType, depth - 1);
    os << ">";
    if (t->m_nextMember != nullptr) {
        os << "{";
        // Members are linked through the same field that starts the list, so each member prints
        // the ones after it again, one level lower: in a list a, b, c the text of a also holds b
        // and c.
        for (const SymbolType* m = t->m_nextMember; m != nullptr; m = m->m_nextMember) {
            Type(os, m, depth - 1);
            os << ";";
        }
        os << "}";
    }
}

inline void Sym(std::ostream& os, const Symbol* s, const char* indent) {
    os << indent << (s->m_name ? s->m_name : "?") << " @" << s->m_location << " r" << int(s->m_isRegister)
       << " a" << int(s->m_isAbsolute) << " c" << int(s->m_isChannelRelative) << " e"
       << int(s->m_isEngineRelative) << " m" << s->m_functionMask << " role" << s->m_role;
    // The getters return 0 on success. A double is tried first, then a string, and the raw word is
    // what remains.
    if (const SymbolValue* v = s->m_constantValue.get()) {
        os << " =";
        double d = 0;
        const char* text = nullptr;
        if (v->GetDouble(d) == 0)
            os << d;
        else if (v->GetString(text) == 0)
            os << text;
        else
            os << static_cast<int32_t>(v->m_word);
    }
    os << " : ";
    // Depth 4 shows up to five types along a chain of base types.
    Type(os, s->m_type, 4);
    os << "\n";
}

inline void Symbols(std::ostream& os, const char* title, const Symbol* s, const char* indent) {
    for (; s != nullptr; s = s->m_next) {
        // Only symbols in lists are filtered; a block's function symbol and frame base go straight
        // to Sym.
        if (s->m_hidden || s->m_addedByLoad)
            continue;
        os << indent << title << " ";
        Sym(os, s, "");
    }
}

inline void Scopes(std::ostream& os, const ScopeBlock* first, const std::string& indent) {
    for (const ScopeBlock* b = first; b != nullptr; b = b->m_nextSibling) {
        // The hex setting stays on the stream, so it is put back to decimal before the symbols
        // print their numbers.
        os << indent << "scope " << std::hex << b->m_entryAddr << "/" << b->m_startAddr << "/" << b->m_endAddr
           << "/" << b->m_exitAddr << std::dec << "\n";
        if (b->m_functionSymbol)
            Sym(os, b->m_functionSymbol, (indent + " function ").c_str());
        if (b->m_frameBase)
            Sym(os, b->m_frameBase, (indent + " frame ").c_str());
        Symbols(os, "parameter", b->m_parameters, (indent + " ").c_str());
        Symbols(os, "local", b->m_locals, (indent + " ").c_str());
        Symbols(os, "static", b->m_statics, (indent + " ").c_str());
        Symbols(os, "label", b->m_labels, (indent + " ").c_str());
        Scopes(os, b->m_firstChild, indent + "  ");
    }
}

inline void Table(std::ostream& os, const SymbolTable& t) {
    os << "table " << (t.GetFileName() ? t.GetFileName() : "(global)") << "\n";
    Symbols(os, "global", t.m_globals, " ");
    Scopes(os, t.m_functionBlocks, " ");
    Scopes(os, t.m_functionNumBlocks, " ");
    // Both headings are printed even when their list is empty.
    for (bool entry : {false, true}) {
        os << (entry ? " entry lines" : " lines");
        for (const LineRecord* r = t.GetLineListHead(entry); r; r = r->m_next)
            os << " " << r->m_line << "@" << std::hex << r->m_address << std::dec;
        os << "\n";
    }
}

inline std::string Describe(SymbolTableManager& m) {
    std::ostringstream os;
    Table(os, *m.GetGlobalTable());
    for (int32_t i = 0; i < m.CountTables(); ++i)
        Table(os, *m.FileTable(i));
    return os.str();
}

} // namespace model_text
