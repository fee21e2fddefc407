// Fuzz target over the script scanner and parser. The first byte picks the script kind and whether a
// target name is known; the rest is the file. The same text is also the file "self.inc" beside it, so
// an input can include itself; includes reach no file outside the fuzzer's own folder.

#include "common/File_Name.h"
#include "common/Screen.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "platform/win/Files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

namespace {

const std::string& Folder() {
    // Never destroyed, so that the handler that removes the folder at exit can still read it.
    static const std::string* folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = tmp && *tmp ? tmp : "/tmp";
        std::random_device device;
        auto* dir = new std::string(base + "/script_fuzz_" + std::to_string(device()));
        win::CreateDirectory(dir->c_str());
        return dir;
    }();
    static const bool removed = (std::atexit([] { win::RemoveDirectory(Folder().c_str()); }), true);
    (void)removed;
    return *folder;
}

bool WriteFile(const std::string& path, std::string_view text) {
    FILE* f = win::OpenFile(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

int32_t QuietHandler(const char*, const char*, int32_t) {
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) {
        return 0;
    }
    // Messages of the sink go to a handler that drops them, not to the console.
    TheScreen().SetForm(Screen_Form::Library);
    TheScreen().SetHandler(QuietHandler);

    const uint8_t selector = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string script = Folder() + "/fuzz.script";
    const std::string self = Folder() + "/self.inc";
    const std::string report = Folder() + "/fuzz.Report";
    if (!WriteFile(script, text) || !WriteFile(self, text)) {
        return 0;
    }

    const int32_t kind = 1 + selector % 12;
    {
        ScriptHelperParser parser(kind, 0, (selector & 0x10) ? "Karvo" : nullptr, -1, 0);
        parser.SetIncludeFence(Folder().c_str());
        if (selector & 0x20) {
            parser.AddTargetName("Karvo", kind, 0);
            parser.AddTargetName("Other", script_kind::ETPU_SIM, 1);
        }
        File_Name scriptName;
        File_Name reportName;
        scriptName.set(script.c_str());
        reportName.set(report.c_str());
        parser.ParseFile(scriptName, reportName);
        // Walk what was parsed, as an executor would.
        int32_t line = 0;
        while (parser.NextInstruction(line) == 0) {
            parser.GetCommandName();
            parser.FormatLocation("Karvo", "fuzz");
        }
    }
    win::DeleteFile(script.c_str());
    win::DeleteFile(self.c_str());
    win::DeleteFile(report.c_str());
    return 0;
}

// For the plain driver: the folder to remove at the end.
std::string ScriptFuzzFolder() {
    return Folder();
}
