// The #pragma write expansion in process, for what a compiled source cannot carry: records without a
// source, texts the compiler's preprocessor would refuse, and identifiers and expansions of any length.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Link_Pragma_Write.h"
#include "toolchain/link/tests/Link_Process_Test.h"

namespace pragma_write_test {

using link_test::MessageIds;

class Pragma_Write : public link_test::Link_Process_Test {
protected:
    // An enum whose literals are named by the pairs.
    void Enum(const char* tag, const std::vector<std::pair<std::string, int32_t>>& literals) {
        SymbolType* e = Owned(new SymbolType(KIND_ENUM), tag);
        e->m_size = 1;
        SymbolType** last = &e->m_nextMember;
        for (const auto& [name, value] : literals) {
            SymbolType* lit = Owned(new SymbolType(KIND_LITERAL), name.c_str());
            lit->m_literalValue = value;
            process->linker.symbols.GetGlobalTable()->AddType(lit);
            *last = lit;
            last = &lit->m_nextMember;
        }
        process->linker.symbols.GetGlobalTable()->AddType(e);
    }
    SymbolType* Owned(SymbolType* t, const char* name) {
        char* copy = new char[std::strlen(name) + 1];
        std::strcpy(copy, name);
        t->m_name = copy;
        t->m_ownsName = 1;
        return t;
    }
    std::string Expand(const std::string& text) {
        Host_Macro_Expander expander(*process, nullptr);
        std::string out;
        expander.Expand(7, text, out);
        return out;
    }
    void Record(int32_t letter, const std::string& text, const std::string& source) {
        Link_Pragma_Write w;
        w.file = letter;
        w.message = text;
        w.source = source;
        process->linker.AddPragmaWrite(w);
    }
};

TEST_F(Pragma_Write, TextsTheCompilerWouldNotCarry) {
    Enum("mode", {{"IDLE", 0}, {"RUN", 5}, {"RUN", 9}});
    Enum("other", {{"LONG", 3}});
    SymbolType* odd = Owned(new SymbolType(KIND_STRUCT), "odd_t");
    odd->m_size = 5;
    process->linker.symbols.GetGlobalTable()->AddType(odd);
    const std::string longName(5000, 'n');
    Enum("wide", {{longName, 42}});
    struct Row {
        const char* text;
        const char* expected;
    };
    const Row rows[] = {
        // The first literal of a name wins.
        {"RUN LONG xRUN RUN1 _RUN", "5 3 xRUN RUN1 _RUN"},
        {"::ETPUliteral* x", "[ERROR: syntax error in host interface macro ::ETPUliteral]* x"},
        {"::ETPUliteral(a(b)c) d", "a(b)c d"},
        {"::ETPUliteral(open", "[ERROR: syntax error in host interface macro ::ETPUliteral](open"},
        {"::ETPU ::ETPUcode_x ::", "::ETPU ::ETPUcode_x ::"},
        {"// ::ETPUentrybase RUN", "// 0x0000 RUN"},
        {"a/RUN */ RUN", "a/5 */ 5"},
        // A structure type above 4 bytes by name is rounded up to a multiple of 4; no engine data and no
        // engine scratchpad give a size of 0.
        {"::ETPUsizeof(odd_t) ::ETPUenginedatasize", " 8 0x0000"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Expand(r.text), r.expected) << r.text;
    // Assembly threads use no stack; a C thread whose stack usage no symbol records leaves it unknown.
    EXPECT_EQ(Expand("::ETPUchanframebase(1)"), "0x0000");
    process->optimizer.AddTagAtomLinkTime("c.eao", AT_NEW_UNIT);
    process->optimizer.SetUnitProducerId(1);
    process->optimizer.AddLabelAtomLinkTime(0, "Lost", "c.c", 1);
    Atom::SetToThreadStart(process->optimizer.Last());
    EXPECT_EQ(Expand("::ETPUchanframebase(1)"),
              "[ERROR: chanframebase could not be computed due to stack size error](1)");
    // Identifiers of any length are read whole.
    EXPECT_EQ(Expand(longName + " " + longName + "x"), "42 " + longName + "x");
    // An expansion far beyond any fixed buffer.
    std::string many;
    for (int32_t i = 0; i < 20000; ++i)
        many += "::ETPUnames ";
    EXPECT_EQ(Expand(many).size(), 20000u * (63 * 4 + 2 + 1));
}

TEST_F(Pragma_Write, RecordsWithoutAFileAreWarnedAndDropped) {
    Record(0, "lost", "");
    Record(0, "lost too", "");
    Record(1, "::ETPUfilename(" + Path("named.h") + ")kept", "");
    Record(1, "also kept", "");
    Record(2, "by source", Path("unit"));
    EXPECT_EQ(WritePragmaWriteFiles(*process), 0);
    EXPECT_EQ(MessageIds(console), (std::vector<int32_t>{95352, 95352})) << console;
    EXPECT_NE(console.find("there is no output file for the #pragma write"), std::string::npos);
    EXPECT_EQ(Read("named.h"), "kept\nalso kept\n");
    EXPECT_EQ(Read("unit_CPU.c"), "by source\n");
}

} // namespace pragma_write_test
