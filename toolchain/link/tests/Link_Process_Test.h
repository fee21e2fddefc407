#pragma once
// A linker process of the test's own in a fresh folder, its console kept, and objects loaded into it.

#include <memory>
#include <string>
#include <string_view>

#include "toolchain/link/Link_Object_Loader.h"
#include "toolchain/link/Link_Process.h"
#include "toolchain/link/tests/Link_Test_Fixture.h"

namespace link_test {

class Link_Process_Test : public Link_Folder_Test {
protected:
    void SetUp() override {
        Link_Folder_Test::SetUp();
        NewProcess();
    }
    void TearDown() override {
        process.reset();
        Link_Folder_Test::TearDown();
    }
    void NewProcess() {
        process = std::make_unique<Link_Process>();
        process->linker.SetConsole([this](std::string_view text) { console.append(text); });
    }
    // Each finished record is also kept in the handler's list; merged only when asked.
    void KeepRecords(bool alsoMerge) {
        Link_Process& p = *process;
        p.records.merge = [&p, alsoMerge](const Debug_Symbol_Record& r) {
            p.records.mergedRecords.push_back(r);
            if (alsoMerge)
                p.globals.MergeGlobalSymbol(r);
        };
    }
    int32_t LoadFile(const std::string& path) {
        File_Name file;
        file.set(path.c_str());
        return LoadObjectFiles(*process, file);
    }

    std::unique_ptr<Link_Process> process;
    std::string console;
};

} // namespace link_test
