#pragma once
// A source of ours compiled in process by the real front end and the generator that ZELT_cc installs:
// its console, and each function's items as the object has them (a word as its disassembly, labels and
// references), read back by the object-file reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "toolchain/cc/codegen/Cc_Code_Generator.h"
#include "toolchain/cc/codegen/tests/Codegen_Test_Support.h"
#include "toolchain/cc/codegen/tests/Memory_Test_Support.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace codegen_test {

using Log = std::vector<std::string>;

inline std::string ReadDataFile(const std::string& name) {
    std::ifstream in(std::string(VREX_TEST_DATA_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Unit_Program : public Cc_Folder_Test {
protected:
    // The data source and the header the sources share, compiled; the object is kept even after an error.
    int32_t Compile(const std::string& name, const std::vector<std::string>& options = {}) {
        Write("library_functions.h", ReadDataFile("library_functions.h"));
        Write(name, ReadDataFile(name));
        helper = std::make_unique<ParseHelper>();
        generator = std::make_unique<Cc_Code_Generator>(*helper);
        console.clear();
        helper->SetConsole([this](std::string_view text) { console.append(text); });
        helper->SetCodeGenerator(generator.get());
        FILE* capture = std::tmpfile();
        EXPECT_NE(capture, nullptr);
        if (!capture)
            return -1;
        generator->SetVisitorSetup([capture](IntermediateNodeCodeGenAction& v) { v.out.SetFile(capture); });
        const int32_t code = CompileInProcess(*helper, m_dir + name, m_dir + "unit.eao", options);
        object = ReadText(capture);
        std::fclose(capture);
        all.clear();
        for (const std::string& item : Texts(Listing(object)))
            if (item.rfind("ref AID", 0) != 0)
                all.push_back(item);
        return code;
    }
    // The function's items, from its start record to its end record.
    Log Body(const std::string& function) const {
        Log out;
        for (const std::string& item : Texts(Listing(Section(function))))
            if (item.rfind("ref AID", 0) != 0)
                out.push_back(item);
        return out;
    }
    // The function's object text, from its start record to its end record.
    std::string Section(const std::string& function) const {
        const size_t from = object.find(".def; .bf; .scl 101; .tag " + function + ";");
        const size_t to = object.find(".def; .ef; .scl 101; .tag " + function + ";", from);
        return from == std::string::npos || to == std::string::npos ? "" : object.substr(from, to - from);
    }
    // The instructions of the function ("op ..." and RAM texts).
    Log Instructions(const std::string& function) const {
        Log out;
        for (const std::string& item : Body(function))
            if (item.rfind("op ", 0) == 0 || item.rfind("ram ", 0) == 0)
                out.push_back(item);
        return out;
    }
    static size_t Count(const std::string& text, const std::string& piece) {
        size_t n = 0;
        for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
            ++n;
        return n;
    }
    // "E920@12" for an error at its line, "W" for a warning.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        static const std::regex message("CC (ERROR|WARNING) \\[(\\d+)\\] file \"[^\"]*\" line (\\d+)");
        for (auto it = std::sregex_iterator(console.begin(), console.end(), message);
             it != std::sregex_iterator(); ++it)
            out.push_back(((*it)[1] == "WARNING" ? "W" : "E") + (*it)[2].str() + "@" + (*it)[3].str());
        return out;
    }

    std::unique_ptr<ParseHelper> helper;
    std::unique_ptr<Cc_Code_Generator> generator;
    std::string console;
    std::string object;
    Log all;
};

} // namespace codegen_test
