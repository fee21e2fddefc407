#pragma once
// Compiling a source in-process through the front end's own semantic steps: a fresh ParseHelper
// with the built-in symbols, its messages as "E300@2 text" / "W310@2 text" entries, and lookups of
// what the declarations made.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Parser.h"
#include "toolchain/cc/frontend/Cc_Scanner.h"
#include "toolchain/cc/frontend/Cc_Semantic_Steps.h"
#include "toolchain/cc/frontend/ParseHelper.h"

// The front end's steps, with a hook after every declaration (its count, from 1).
class Hooked_Semantics : public cc::Cc_Front_Semantics {
public:
    void Step(ParseHelper& helper, int32_t step, ParseNode* node, int32_t detail) override {
        cc::Cc_Front_Semantics::Step(helper, step, node, detail);
        if (step == cc::STEP_DECLARATION_COMPLETED && afterDeclaration)
            afterDeclaration(helper, ++declarations);
    }
    std::function<void(ParseHelper&, int32_t)> afterDeclaration;
    int32_t declarations = 0;
};

struct Cc_Compiled {
    std::unique_ptr<ParseHelper> helper;
    std::unique_ptr<cc::BisonHelper> scanner;
    int result = -1;
    std::string console;
    std::vector<std::string> messages;

    SymbolTable* File() const { return helper->Symbols().FindTable("t.c"); }
    // The file's global of that name, and how many it has.
    Symbol* Global(const char* name) const {
        SymbolTable* t = File();
        return t ? t->FindGlobal(name) : nullptr;
    }
    int32_t Globals(const char* name) const {
        SymbolTable* t = File();
        return t ? t->CountByName(name) : 0;
    }
    // The file's type records of that name, newest first.
    std::vector<SymbolType*> Types(const char* name) const {
        std::vector<SymbolType*> found;
        if (SymbolTable* t = File())
            for (SymbolType* type = t->m_types; type; type = type->m_nextType)
                if (type->m_name && std::strcmp(type->m_name, name) == 0)
                    found.push_back(type);
        return found;
    }
    SymbolType* Type(const char* name) const {
        const std::vector<SymbolType*> found = Types(name);
        return found.empty() ? nullptr : found.front();
    }
};

// The messages of a console text as "E300@2 text" / "W310@2 text" entries.
inline std::vector<std::string> MessagesOf(const std::string& console) {
    std::vector<std::string> messages;
    // "CC ERROR [id] file "name" line n: text", and the warning form.
    size_t start = 0;
    while (start < console.size()) {
        size_t end = console.find('\n', start);
        if (end == std::string::npos)
            end = console.size();
        const std::string line = console.substr(start, end - start);
        start = end + 1;
        const size_t error = line.find("CC ERROR [");
        const size_t warning = line.find("CC WARNING [");
        if (error == std::string::npos && warning == std::string::npos)
            continue;
        const size_t open = line.find('[');
        const size_t close = line.find(']', open);
        const size_t at = line.find(" line ", close);
        const size_t colon = at == std::string::npos ? at : line.find(": ", at);
        if (close == std::string::npos || colon == std::string::npos)
            continue;
        messages.push_back(std::string(error != std::string::npos ? "E" : "W") +
                           line.substr(open + 1, close - open - 1) + "@" +
                           line.substr(at + 6, colon - at - 6) + " " + line.substr(colon + 2));
    }
    return messages;
}

// setup runs before the parse; hook after each declaration.
inline Cc_Compiled CompileText(const std::string& source, const std::function<void(ParseHelper&)>& setup = {},
                               const std::function<void(ParseHelper&, int32_t)>& hook = {}) {
    Cc_Compiled run;
    run.helper = std::make_unique<ParseHelper>();
    std::string* console = &run.console;
    run.helper->SetConsole([console](std::string_view t) { console->append(t); });
    DeclareBuiltinSymbols(*run.helper);
    run.helper->FindOrAddTable("t.c");
    if (setup)
        setup(*run.helper);
    run.scanner = std::make_unique<cc::BisonHelper>(*run.helper);
    run.helper->SetPositionSource(run.scanner.get());
    EXPECT_TRUE(run.scanner->PushText(source, "t.c"));
    Hooked_Semantics semantics;
    semantics.afterDeclaration = hook;
    cc::Cc_Parser parser(*run.helper, *run.scanner, semantics);
    run.result = parser.Run();
    run.scanner->CloseAll();
    run.helper->SetPositionSource(nullptr);
    run.messages = MessagesOf(run.console);
    return run;
}

inline std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}
