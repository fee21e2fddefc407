#pragma once
// Compiling a source in-process with the front end's pragma handler on the scanner and an object
// file that collects what the pragmas write.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "toolchain/cc/frontend/Cc_Pragmas.h"
#include "toolchain/cc/frontend/tests/Cc_Declare_Fixture.h"

struct Cc_Pragma_Run : Cc_Compiled {
    std::string object;
};

inline Cc_Pragma_Run CompileWithPragmas(const std::string& source,
                                        const std::function<void(ParseHelper&)>& setup = {}) {
    Cc_Pragma_Run run;
    run.helper = std::make_unique<ParseHelper>();
    std::string* console = &run.console;
    run.helper->SetConsole([console](std::string_view t) { console->append(t); });
    DeclareBuiltinSymbols(*run.helper);
    run.helper->FindOrAddTable("t.c");
    FILE* object = std::tmpfile();
    run.helper->SetObjectFile(object);
    if (setup)
        setup(*run.helper);
    const std::unique_ptr<cc::Cc_Pragma_Handler> pragmas = cc::MakePragmaHandler(*run.helper);
    run.scanner = std::make_unique<cc::BisonHelper>(*run.helper);
    run.scanner->SetPragmaHandler(pragmas.get());
    run.helper->SetPositionSource(run.scanner.get());
    EXPECT_TRUE(run.scanner->PushText(source, "t.c"));
    cc::Cc_Front_Semantics semantics;
    cc::Cc_Parser parser(*run.helper, *run.scanner, semantics);
    run.result = parser.Run();
    run.scanner->CloseAll();
    run.helper->SetPositionSource(nullptr);
    // The helper is returned and outlives the file, so it lets go of the pointer before the file
    // is closed below.
    run.helper->SetObjectFile(nullptr);
    // When no temporary file could be made, the object text stays empty.
    if (object) {
        // The writes left the position at the end, and C requires a reposition between writing and
        // reading one stream.
        std::rewind(object);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, object)) > 0)
            run.object.append(buffer, n);
        std::fclose(object);
    }
    run.messages = MessagesOf(run.console);
    return run;
}
