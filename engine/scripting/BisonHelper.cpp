/*
 * Keeps a non-owning pointer, null until SetCurrent gives it a parser, and forwards PopFile to
 * that parser. The null test comes first, so HasOpenFile is asked only of a parser that is set.
 */
#include "engine/scripting/BisonHelper.h"

#include "common/Screen.h"
#include "engine/scripting/ScriptHelperParser.h"

namespace {

ScriptHelperParser* g_current = nullptr;

} // namespace

ScriptHelperParser* BisonHelper::Current() {
    return g_current;
}

void BisonHelper::SetCurrent(ScriptHelperParser* parser) {
    g_current = parser;
}

int32_t BisonHelper::PopFile() {
    if (!g_current || !g_current->HasOpenFile()) {
        TheScreen().Unrecoverable("An attempt was made to pop a file off the stack when the stack contains "
                                  "no entries, BisonHelper::PopFile()",
                                  "");
    }
    return g_current->PopFile();
}
