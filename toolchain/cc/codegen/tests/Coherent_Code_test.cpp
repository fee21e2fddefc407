// Coherent reads and writes of a real source through the front end and the generator, with the rows of
// the coherent intrinsics given to the generator: the object read back, its words cracked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/codegen/Cc_Code_Generator.h"
#include "toolchain/cc/codegen/tests/Codegen_Test_Support.h"
#include "toolchain/cc/codegen/tests/Memory_Test_Support.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

using Log = std::vector<std::string>;

class Coherent_Program : public Cc_Folder_Test {
protected:
    void Compile(const std::string& name, const std::vector<std::string>& options = {}) {
        std::ifstream in(std::string(VREX_TEST_DATA_DIR) + "/" + name);
        std::stringstream source;
        source << in.rdbuf();
        Write(name, source.str());
        console.clear();
        helper = std::make_unique<ParseHelper>();
        generator = std::make_unique<Cc_Code_Generator>(*helper);
        int32_t id = 42;
        for (const char* intrinsic :
             {"_CoherentRead24_24", "_CoherentWrite24_24", "_CoherentRead24_32", "_CoherentWrite24_32"})
            generator->AddLibraryRow(intrinsic, id++, 0, 7, {EIV_NOP_FORCE});
        helper->SetConsole([this](std::string_view text) { console.append(text); });
        helper->SetCodeGenerator(generator.get());
        FILE* capture = std::tmpfile();
        ASSERT_NE(capture, nullptr);
        generator->SetVisitorSetup([capture](IntermediateNodeCodeGenAction& v) { v.out.SetFile(capture); });
        codegen_test::CompileInProcess(*helper, m_dir + name, m_dir + "unit.eao", options);
        object = codegen_test::ReadText(capture);
        std::fclose(capture);
    }
    // A function's items, from its start record to its end record.
    Log Body(const std::string& function) const {
        const size_t from = object.find(".def; .bf; .scl 101; .tag " + function + ";");
        const size_t to = object.find(".def; .ef; .scl 101; .tag " + function + ";", from);
        if (from == std::string::npos || to == std::string::npos)
            return {};
        return codegen_test::Texts(
            codegen_test::Listing(".file \"x.c\";\n" + object.substr(from, to - from)));
    }

    std::unique_ptr<ParseHelper> helper;
    std::unique_ptr<Cc_Code_Generator> generator;
    std::string console;
    std::string object;
};

// Each form's two accesses in their region, the forced nop only before two direct ones, and the
// accesses' sizes by the sources: the 32-bit one always in p.
TEST_F(Coherent_Program, EachFormPutsItsTwoAccessesBackToBackInItsRegion) {
    Compile("coherent_calls.c");
    struct Case {
        const char* function;
        bool nop;
        Log region;
        // The raw text of the region holds the move of the first source's address into diob.
        bool combined = false;
    };
    const Case cases[] = {
        {"ReadDirect", true, {"ram p read 24 global 2", "ram diob read 24 global 3"}},
        {"ReadWide", true, {"ram diob read 24 global 2", "ram p read 32 global 5"}},
        {"ReadFirstThroughPointer", false, {"ram p read 24 diob", "ram diob read 24 global 3"}},
        {"ReadSecondThroughPointer", false, {"ram p read 32 diob", "ram diob read 24 global 2"}},
        {"ReadBothThroughPointers", false, {"ram p read 24 diob", "ram diob read 24 diob"}, true},
        {"WriteDirect", true, {"ram p write 24 global 0", "ram diob write 24 global 1"}},
        {"WriteWide", true, {"ram diob write 24 global 0", "ram p write 32 global 4"}},
        {"WriteFirstThroughPointer", false, {"ram p write 24 diob", "ram diob write 24 global 1"}, true},
        {"WriteSecondThroughPointer", false, {"ram p write 24 diob", "ram diob write 24 global 0"}, true},
    };
    EXPECT_EQ(codegen_test::MessageIds(console), (Log{"546", "546"})) << console;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        const Log body = Body(c.function);
        const std::string open =
            "region coherentRam _" + std::string(c.function) + "_OV613E___COHERENT_RAM_REGION_";
        const auto at = std::find_if(body.begin(), body.end(),
                                     [&](const std::string& s) { return s.rfind(open, 0) == 0; });
        ASSERT_NE(at, body.end()) << testing::PrintToString(body);
        EXPECT_EQ(at != body.begin() && *(at - 1) == "op nop;;", c.nop) << testing::PrintToString(body);
        Log region;
        for (auto it = at + 1; it != body.end() && it->rfind("endregion", 0) != 0; ++it)
            if (it->rfind("ref ", 0) != 0)
                region.push_back(*it);
        EXPECT_EQ(region, c.region) << testing::PrintToString(body);
        const std::string name = at->substr(std::string("region coherentRam ").size());
        const size_t from = object.find(".region coherentRam, " + name + ";");
        const std::string text = object.substr(from, object.find(".endregion " + name + ";", from) - from);
        EXPECT_EQ(text.find("alu    diob = ") != std::string::npos, c.combined) << text;
    }
    // The first source's value, read last into diob, goes to the first destination.
    const Log both = Body("ReadBothThroughPointers");
    const auto end = std::find_if(both.begin(), both.end(), [](const std::string& s) {
        return s.find("endregion _ReadBothThroughPointers_OV613E___COHERENT") == 0;
    });
    ASSERT_NE(end, both.end());
    EXPECT_EQ(*(end + 1), "ram diob write 24 global 0") << testing::PrintToString(both);
}

// The sources of a read and the destinations of a write must be memory without side effects; the
// destination of a read may be a register variable.
TEST_F(Coherent_Program, RegisterOperandsAndSideEffectsAreRefusedWhereTheAccessIsCoherent) {
    Compile("coherent_calls.c");
    for (const std::string& text :
         {"CC ERROR [546] file \"" + m_dir +
              "coherent_calls.c\" line 57: side effect "
              "operations not allowed in _CoherentRead() function src arguments",
          "CC ERROR [546] file \"" + m_dir +
              "coherent_calls.c\" line 62: side effect "
              "operations not allowed in _CoherentWrite<>() function dest arguments"})
        EXPECT_NE(console.find(text), std::string::npos) << text << console;
    const Log refused = Body("ReadSideEffect");
    EXPECT_TRUE(std::none_of(refused.begin(), refused.end(), [](const std::string& s) {
        return s.find("coherentRam") != std::string::npos;
    })) << testing::PrintToString(refused);
    Compile("coherent_values.c");
    EXPECT_EQ(codegen_test::MessageIds(console), (Log{"545", "545"})) << console;
    const std::string text = "requested coherent parameter is allocated to a register, not RAM";
    for (const char* line : {"line 14: ", "line 19: "})
        EXPECT_NE(console.find(std::string(line) + text), std::string::npos) << line << console;
    // The value form: the memory itself; the second value lands in the register variable a.
    const Log values = Body("ReadValues");
    const Log region = {"ram p read 24 global 2", "ram diob read 24 global 3"};
    Log accesses;
    for (const std::string& s : values)
        if (s.rfind("ram ", 0) == 0 && s.find("read") != std::string::npos)
            accesses.push_back(s);
    EXPECT_EQ(accesses, region) << testing::PrintToString(values);
    EXPECT_NE(std::find(values.begin(), values.end(), "op alu    a = sr+0x0;;"), values.end())
        << testing::PrintToString(values);
}

} // namespace
