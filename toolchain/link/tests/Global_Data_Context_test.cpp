// The symbol records of object files merged into the linker's tables: types from type words, the global
// merge with its duplicate and mismatch errors, data addresses in both memories, blocks, classes and
// scratchpad placement.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/link/Code_Image.h"
#include "toolchain/link/Symbol_Queries.h"
#include "toolchain/link/optimiser/tests/Atom_Chain_Support.h"
#include "toolchain/link/tests/Link_Process_Test.h"

namespace {

// Fixture that writes small textual object files into the test's folder and loads them into the
// link process, so that a test can look at the merged symbols and at the text on the console.
class Merge_Test : public link_test::Link_Process_Test {
protected:
    // Each text is one object file of its own, read as the entry reads them.
    int32_t LoadObjects(const std::vector<std::string>& bodies) {
        // Results are ORed together, so one failing object makes the whole call nonzero while the
        // objects after it are still loaded. Tests that expect an error can therefore still look
        // up the symbols afterwards.
        int32_t result = 0;
        for (size_t i = 0; i < bodies.size(); ++i) {
            // Numbered across calls: a later call reads other files.
            const std::string n = std::to_string(m_objects++);
            const std::string name = "o" + n + ".eao";
            Write(name, ".file \"o" + n + ".sta\";\n.line 1;\n" + bodies[i]);
            File_Name file;
            file.set(Path(name).c_str());
            // This comes before the load because the addresses in the body are relative to the
            // object: a .val of 0 in a second object lands after the first object's data.
            process->globals.StartObjectData(file);
            result |= LoadFile(Path(name));
        }
        return result;
    }
    Symbol* Global(const char* name) { return process->linker.symbols.FindGlobalByName(name); }
    Global_Data_Context& Globals() { return process->globals; }
    // Restarting the count makes the first object of a new process o0 again. The duplicate-symbol
    // case depends on this, since it expects the second object to be reported as o1.sta.
    void NewProcess() {
        Link_Process_Test::NewProcess();
        m_objects = 0;
    }

private:
    int32_t m_objects = 0;
};

// Builds one record on a line of its own. The caller's text must end its last directive with a
// semicolon: Def("x", ".scl 5;") gives ".def x; .scl 5; .endef;".
std::string Def(const std::string& name, const std::string& rest) {
    return ".def " + name + "; " + rest + " .endef;\n";
}

TEST_F(Merge_Test, TheGlobalMergeAndItsErrors) {
    struct Case {
        const char* name;
        std::vector<std::string> objects;
        std::string message; // empty: no error
        int32_t address;     // of the surviving "x", -2 when none is looked at
    };
    // In these records .scl 2 defines a global, 3 a static and 5 declares an extern. Type 4 takes
    // three bytes and type 5 four. In the third case y fills bytes 0 to 3 of the first object, so
    // x at .val 0 of the second ends up at 4. In the limit cases a fills 0 to 0x3FB: x at 0x3FC
    // ends exactly at 0x400, and at 0x3FD one byte past it. Engine-relative x at 0x1FE ends at
    // 0x201.
    const Case cases[] = {
        {"two definitions",
         {Def("x", ".val 0; .scl 2; .type 4;"), Def("x", ".val 0; .scl 2; .type 4;")},
         "LINK ERROR [30130] file \"" + Path("o1.sta") + "\" line 1: duplicate symbol 'x' found",
         0},
        {"a static twin",
         {Def("x", ".val 0; .scl 2; .type 4;"), Def("x", ".val 0; .scl 3; .type 4;")},
         "duplicate symbol 'x' found; ZELT does yet support static symbols with identical names in different "
         "file "
         "scopes",
         0},
        {"declared, then defined in the second object",
         {Def("y", ".val 0; .scl 2; .type 5;") + Def("x", ".scl 5; .type 4;"),
          Def("x", ".val 0; .scl 2; .type 4;")},
         "",
         4},
        {"defined, then declared",
         {Def("x", ".val 0; .scl 2; .type 4;"), Def("x", ".scl 5; .type 4;")},
         "",
         0},
        {"an extern of another type",
         {Def("x", ".scl 5; .type 3;"), Def("x", ".val 0; .scl 2; .type 4;")},
         "previous type definition of symbol 'x' does not match this definition",
         -2},
        {"one engine-relative",
         {Def("x", ".scl 5; .type 4;"), Def("x", ".val 0; .scl 2; .type 4; .engine;")},
         "previous address space of symbol 'x' does not match this defintion (one is _ENGINE, one is not)",
         -2},
        {"one static",
         {Def("x", ".scl 5; .type 4;"), Def("x", ".val 0; .scl 3; .type 4;")},
         "previous storage class of symbol 'x' does not match this defintion",
         -2},
        {"another visibility",
         {Def("x", ".scl 5; .type 4; .vis 1;"), Def("x", ".val 0; .scl 2; .type 4;")},
         "previous visibility of symbol 'x' does not match this defintion",
         -2},
        {"the global memory filled to its end",
         {Def("a", ".val 0; .scl 2; .type 0x35; .dim 255; .size 0x3FC;") +
          Def("x", ".val 0x3FC; .scl 2; .type 5;")},
         "",
         0x3FC},
        {"one byte beyond it",
         {Def("a", ".val 0; .scl 2; .type 0x35; .dim 255; .size 0x3FC;") +
          Def("x", ".val 0x3FD; .scl 2; .type 5;")},
         "the global memory limit of 0x400 bytes (or max specified by -ImpDataEnd) has been exceeded",
         0x3FD},
        {"engine-relative memory beyond 0x200",
         {Def("x", ".val 0x1FE; .scl 2; .type 4; .engine;")},
         "the engine-relative memory limit of 0x200 bytes has been exceeded",
         0x1FE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh process per case keeps the x of one case from being a duplicate in the next. The
        // console is emptied too, because the checks search its whole text.
        NewProcess();
        console.clear();
        const int32_t result = LoadObjects(c.objects);
        EXPECT_EQ(result != 0, !c.message.empty()) << console;
        if (!c.message.empty())
            EXPECT_NE(console.find(c.message), std::string::npos) << console;
        else
            EXPECT_EQ(console.find("ERROR"), std::string::npos) << console;
        // The address is checked after some failures as well. For the duplicates, 0 shows that the
        // first definition survived, since the second object's data would start at 4. For the
        // limits, the symbol keeps the address that went too far.
        if (c.address != -2) {
            const Symbol* x = Global("x");
            ASSERT_NE(x, nullptr);
            EXPECT_EQ(x->m_location, c.address);
            // A definition must win over an extern in either order, so the merged symbol may not
            // stay marked as a mere declaration.
            EXPECT_FALSE(x->m_declarationOnly);
        }
    }
}

TEST_F(Merge_Test, EachObjectsDataStartsOnAWordAfterTheLast) {
    // The first object ends at byte 6, since a takes 0 to 2 and b 3 to 5. Rounded up to a word,
    // that puts c at 8.
    ASSERT_EQ(LoadObjects({Def("a", ".val 0; .scl 2; .type 4;") + Def("b", ".val 3; .scl 2; .type 4;"),
                           Def("c", ".val 0; .scl 2; .type 0x32; .dim 5; .size 5;"),
                           Def("d", ".val 1; .scl 2; .type 4; .engine;")}),
              0)
        << console;
    EXPECT_EQ(Global("a")->m_location, 0);
    EXPECT_EQ(Global("b")->m_location, 3);
    EXPECT_EQ(Global("c")->m_location, 8);
    // The engine-relative d keeps its offset of 1: the global data of the objects before it does
    // not move it, because the two memories are counted separately.
    EXPECT_EQ(Global("d")->m_location, 1);
    EXPECT_TRUE(Global("d")->m_isEngineRelative);
    // Imported code keeps the data below its start, and ours ends where it is told.
    NewProcess();
    // The bounds belong to the process and must be set before its first object is loaded. With a
    // base of 0x100, f at .val 0x1FD starts at 0x2FD and its four bytes end at 0x301, one past the
    // end of 0x300.
    Globals().globalDataBase = 0x100;
    Globals().globalDataEnd = 0x300;
    console.clear();
    EXPECT_NE(LoadObjects({Def("e", ".val 0; .scl 2; .type 5;") + Def("f", ".val 0x1FD; .scl 2; .type 5;")}),
              0);
    EXPECT_EQ(Global("e")->m_location, 0x100);
    EXPECT_NE(console.find("[29884]"), std::string::npos) << console;
    // The translation units name their data in order.
    ASSERT_FALSE(process->linker.units.empty());
    // The new process has loaded one object, so the last unit is that object's. It lists f as
    // well, although f ran past the limit.
    const Link_Translation_Unit& unit = process->linker.units.back();
    ASSERT_EQ(unit.globalData.size(), 2u);
    EXPECT_EQ(unit.globalData[0].name, "e");
    EXPECT_EQ(unit.globalData[1].name, "f");
}

TEST_F(Merge_Test, TypeWordsAndTheirDerivations) {
    struct Case {
        const char* rest;
        uint32_t kind;
        int32_t size;
        uint32_t baseKind; // 0: none
        int32_t length;
    };
    // The low four bits of a type word select the basic type, and each two bits above them add a
    // derivation: 1 a pointer, 2 a function, 3 an array. So 0x14 is a pointer to type 4 and 0x34
    // an array of it, 4 elements of 3 bytes making 12. The top bit selects a second set of basic
    // types. A bit array counts bits in .dim, so 24 of them take 3 bytes.
    const Case cases[] = {
        {".type 0x14;", KIND_POINTER, 3, KIND_SINT24, 0},
        {".type 0x24;", KIND_FUNCTION, 0, KIND_SINT24, 0},
        {".type 0x34; .dim 4; .size 12;", KIND_ARRAY, 12, KIND_SINT24, 4},
        {".type 0xF;", KIND_UINT32, 4, 0, 0},
        {".type 0x8000000D;", KIND_UFRACT8, 1, 0, 0},
        {".type 0x80000007; .dim 24;", KIND_BOOL_BIT_ARRAY, 3, 0, 24},
        {".type 0x80000022;", KIND_FUNCTION, 0, KIND_ETPU_THREAD, 0},
        {".type 0x80000029;", KIND_FUNCTION, 0, KIND_ETPU_FRAGMENT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rest);
        Debug_Symbol_Record r;
        Write("t.eao", ".def t; .scl 200; " + std::string(c.rest) + " .endef;\n");
        // Replacing the merge callback hands the parsed record to the test instead of the symbol
        // tables, so BuildRecordType can be called on it directly. The callback refers to this
        // pass's r, so each case installs its own before loading.
        process->records.merge = [&r](const Debug_Symbol_Record& record) { r = record; };
        ASSERT_EQ(LoadFile(Path("t.eao")), 0) << console;
        const SymbolType* t = Globals().BuildRecordType(r);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->m_kind, c.kind);
        EXPECT_EQ(t->m_size, c.size);
        EXPECT_EQ(t->m_length, c.length);
        if (c.baseKind) {
            // A missing base type is compared as kind 0, so it shows up as a failed expectation
            // and not as a null dereference.
            EXPECT_EQ(t->m_baseType ? t->m_baseType->m_kind : 0u, c.baseKind);
        }
    }
}

TEST_F(Merge_Test, NestedArraysShareTheOuterSizeOnlyWhereEveryDimensionIsKnown) {
    // int16 m[2][3] of 12 bytes: the inner arrays are 6 bytes each.
    Debug_Symbol_Record r;
    // The flags say which fields of a hand-made record are filled in, as the reader would have set
    // them.
    r.flags = RECORD_TYPE | RECORD_DIMENSIONS | RECORD_SIZE | RECORD_STORAGE_CLASS;
    r.storageClass = 2;
    // 0xF3 is basic type 3 with two array derivations, since the F holds the bit pairs 11 and 11.
    // Dimensions are listed outermost first, so each of the 2 outer elements gets 12 / 2 = 6
    // bytes, which is 3 elements of 2 bytes.
    r.type = 0xF3;
    r.dimensions = {2, 3};
    r.size = 12;
    const SymbolType* t = Globals().BuildRecordType(r);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_length, 2);
    EXPECT_EQ(t->m_size, 12);
    EXPECT_EQ(t->m_baseType->m_length, 3);
    EXPECT_EQ(t->m_baseType->m_size, 6);
    // An unsized extern array keeps its inner sizes; a missing dimension is 0, not read before the list.
    r.dimensions = {0, 3};
    // With no outer size to divide, the inner size has to come from the element: 3 * 2 = 6 bytes.
    r.size = 0;
    t = Globals().BuildRecordType(r);
    EXPECT_EQ(t->m_size, 0);
    EXPECT_EQ(t->m_baseType->m_size, 6);
    // One dimension for two array levels belongs to the inner one. The outer length becomes 0 and
    // the outer size stays at the given 18, while the inner array is again 3 * 2 = 6 bytes and
    // takes no share of the 18.
    r.dimensions = {3};
    r.size = 18;
    t = Globals().BuildRecordType(r);
    EXPECT_EQ(t->m_length, 0);
    EXPECT_EQ(t->m_size, 18);
    EXPECT_EQ(t->m_baseType->m_length, 3);
    EXPECT_EQ(t->m_baseType->m_size, 6);
}

TEST_F(Merge_Test, AggregatesBlocksClassesAndLabels) {
    // The order of these records matters. The members a and b belong to S because they stand
    // between its opening record and the .scl 102 that closes it, and E0 and E1 belong to E in the
    // same way. Likewise loc and L1 belong to f's block because they come between .bb and .eb.
    const std::string text =
        Def("S", ".scl 10; .size 4;") + Def("a", ".val 0; .scl 8; .type 4;") +
        Def("b", ".val 3; .scl 8; .type 2;") + Def("S", ".scl 102; .tag S;") + Def("E", ".scl 15; .size 2;") +
        Def("E0", ".val 0; .scl 16;") + Def("E1", ".val 5; .scl 16;") + Def("E", ".scl 102;") +
        Def("s", ".val 0; .scl 2; .type 8; .tag S;") + Def("f", ".val -1; .scl 2; .type 0x24;") +
        Def("f", ".scl 101; .tag f; .bf;") + Def("f", ".scl 100; .tag f; .bb; .stackUsage 6;") +
        Def("loc", ".val 2; .scl 1; .type 4;") + Def("L1", ".scl 6;") + Def("f", ".scl 100; .tag f; .eb;") +
        Def("Cls", ".scl 201; .type 0x80000006;");
    ASSERT_EQ(LoadObjects({text}), 0) << console;
    const Symbol* s = Global("s");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->m_type, nullptr);
    EXPECT_EQ(s->m_type->m_kind, KIND_STRUCT);
    EXPECT_EQ(s->m_type->CountMembers(), 2);
    // With true the struct is reported as sint24, which is the type of its first member a; with
    // false it is reported by its kind.
    EXPECT_EQ(GetCTypeName(s->m_type, true), "sint24");
    EXPECT_EQ(GetCTypeName(s->m_type, false), "struct");
    const SymbolType* e = FindTypeByName(process->linker, "E", true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(GetCTypeName(e, false), "sint16");
    // The enumerator is found without a scope to start from, and its .val is kept as a literal
    // value, not as an address.
    const SymbolType* e1 = FindSymbolTypeInScopes(process->linker, "E1", nullptr, false);
    ASSERT_NE(e1, nullptr);
    EXPECT_EQ(e1->m_literalValue, 5);
    const ScopeBlock* block = FindFunctionScope(process->linker, "f");
    ASSERT_NE(block, nullptr);
    // The frame base is a symbol that lives in a register, so its location repeats the register
    // number of its type and is not a memory address.
    ASSERT_NE(block->m_frameBase, nullptr);
    EXPECT_STREQ(block->m_frameBase->m_name, "__SF__");
    EXPECT_STREQ(block->m_frameBase->m_type->m_name, "register_b");
    EXPECT_EQ(block->m_frameBase->m_location, block->m_frameBase->m_type->m_registerNumber);
    ASSERT_NE(block->FindLocal("loc"), nullptr);
    EXPECT_NE(block->m_labels, nullptr);
    int32_t usage = 0;
    // The function returns 0 when the name is known and writes the .stackUsage value given on the
    // .bb record. An unknown function, such as g, gives 1.
    EXPECT_EQ(GetFunctionStackUsage(process->linker, "f", usage), 0);
    EXPECT_EQ(usage, 6);
    EXPECT_EQ(GetFunctionStackUsage(process->linker, "g", usage), 1);
    const Link_Translation_Unit& unit = process->linker.units.back();
    // Four records name f (the definition, .bf, .bb and .eb), yet the unit lists the function
    // once.
    EXPECT_EQ(unit.functionNames, std::vector<std::string>{"f"});
    EXPECT_EQ(unit.labelNames, std::vector<std::string>{"L1"});
    // The same class at the same place is one declaration; another file's is a duplicate.
    console.clear();
    // This object is o1 while the first was o0. The line number is 1 in both, so it is the file
    // name that makes the class a duplicate.
    EXPECT_NE(LoadObjects({Def("Cls", ".scl 201; .type 0x80000006;")}), 0);
    EXPECT_NE(console.find("duplicate ZELT class 'Cls' found"), std::string::npos) << console;
}

TEST_F(Merge_Test, AMemberFunctionMetAgainAsAFunctionStaysTheMember) {
    // The second record differs in storage class and type and has -1 for its address. It must
    // neither raise a mismatch or duplicate error nor overwrite what the first record stored: the
    // owner C and the address 0x14.
    ASSERT_EQ(LoadObjects({Def("_C_OV613E_F_", ".val 0x14; .scl 3; .type 0; .etpuclass C;") +
                           Def("_C_OV613E_F_", ".val -1; .scl 2; .type 0x80000029;")}),
              0)
        << console;
    const Symbol* f = Global("_C_OV613E_F_");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->m_ownerName.get(), "C");
    EXPECT_EQ(f->m_location, 0x14);
}

TEST_F(Merge_Test, AnUnknownStorageClassIsFatal) {
    // The statement runs in a child process, of which the test sees the exit code and stderr.
    // Standard output and the linker's console are therefore both sent to stderr. The exit(0) is
    // reached if the linker carries on, and it fails the test because code 1 is expected. The
    // middle of the pattern allows other lines between the two texts.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            process->linker.SetConsole(
                [](std::string_view text) { fwrite(text.data(), 1, text.size(), stderr); });
            LoadObjects({Def("x", ".scl 7;")});
            std::exit(0);
        },
        testing::ExitedWithCode(1), "scl = 7\n(.|\n)*Unexpected symbol storage class encountered");
}

TEST_F(Merge_Test, ScratchpadVariablesArePlacedAfterTheData) {
    ASSERT_EQ(LoadObjects({Def("g", ".val 0; .scl 2; .type 5;") +
                           Def("sp1", ".val 0; .scl 2; .type 4; .scratchpad;") +
                           Def("sp2", ".val 1; .scl 2; .type 2; .scratchpad;") +
                           Def("sp3", ".val 0; .scl 2; .type 4; .scratchpad; .engine;")}),
              0)
        << console;
    EXPECT_TRUE(Globals().CheckMemoryLimits(false));
    // g takes bytes 0 to 3, so the first free word is at 4.
    EXPECT_EQ(Global("sp1")->m_location, 4);
    // Its two low bits are kept: byte 1 of the next free word.
    EXPECT_EQ(Global("sp2")->m_location, 9);
    // The area is counted in whole words: sp1 uses the word at 4 and sp2 the word at 8, which
    // gives 8 bytes from 4. Engine scratchpad has its own count, where the three bytes of sp3
    // round up to 4.
    EXPECT_EQ(Globals().globalScratchpadBase, 4);
    EXPECT_EQ(Globals().globalScratchpadSize, 8);
    EXPECT_EQ(Global("sp3")->m_location, 0);
    EXPECT_EQ(Globals().engineScratchpadSize, 4);
    // The final placement drops what no opcode references.
    EXPECT_TRUE(Globals().CheckMemoryLimits(true));
    // These objects hold records but no code, so nothing refers to sp1 and the final pass turns it
    // into a declaration.
    EXPECT_TRUE(Global("sp1")->m_declarationOnly);
    // A full memory stops the placement.
    NewProcess();
    // The data itself still fits: a ends at 0x3FC and b takes one byte there. The next free word
    // would be 0x400, the end of memory, so loading succeeds and it is the placement of sp that
    // fails.
    ASSERT_EQ(LoadObjects({Def("a", ".val 0; .scl 2; .type 0x35; .dim 255; .size 0x3FC;") +
                           Def("b", ".val 0x3FC; .scl 2; .type 2;") +
                           Def("sp", ".val 0; .scl 2; .type 5; .scratchpad;")}),
              0);
    console.clear();
    EXPECT_FALSE(Globals().CheckMemoryLimits(false));
    EXPECT_NE(console.find("[29884]"), std::string::npos) << console;
}

TEST_F(Merge_Test, SiblingBlocksShareAScratchpadLocation) {
    // The blocks nest as f { b1 { x1 } b2 { x2 b3 { x3 } } }. The three variables start at the
    // different addresses 0, 4 and 8, so equal locations later can come only from sharing.
    const std::string text =
        Def("f", ".val -1; .scl 2; .type 0x24;") + Def("f", ".scl 100; .tag f; .bb;") +
        Def("b1", ".scl 100; .tag b1; .bb;") + Def("x1", ".val 0; .scl 3; .type 4; .scratchpad;") +
        Def("b1", ".scl 100; .tag b1; .eb;") + Def("b2", ".scl 100; .tag b2; .bb;") +
        Def("x2", ".val 4; .scl 3; .type 4; .scratchpad;") + Def("b3", ".scl 100; .tag b3; .bb;") +
        Def("x3", ".val 8; .scl 3; .type 4; .scratchpad;") + Def("b3", ".scl 100; .tag b3; .eb;") +
        Def("b2", ".scl 100; .tag b2; .eb;") + Def("f", ".scl 100; .tag f; .eb;");
    ASSERT_EQ(LoadObjects({text}), 0) << console;
    const ScopeBlock* f = FindFunctionScope(process->linker, "f");
    ASSERT_NE(f, nullptr);
    // Child blocks are linked in the order they were opened, so b1 is the first child and b2 its
    // sibling. The variables have .scl 3 and are therefore looked up as statics of their block.
    Symbol* x1 = f->m_firstChild->FindStatic("x1");
    Symbol* x2 = f->m_firstChild->m_nextSibling->FindStatic("x2");
    Symbol* x3 = f->m_firstChild->m_nextSibling->m_firstChild->FindStatic("x3");
    ASSERT_TRUE(x1 && x2 && x3);
    // True means that the variable needs a place of its own, false that it took over the location
    // of an earlier one. The order of the calls matters: x1 comes first and starts the chain that
    // x2 then joins.
    EXPECT_TRUE(Globals().ShareScratchpadLocation(x1));
    EXPECT_FALSE(Globals().ShareScratchpadLocation(x2));
    EXPECT_EQ(x2->m_location, x1->m_location);
    // x3's block lies inside x2's, which is in the chain: it needs its own place.
    EXPECT_TRUE(Globals().ShareScratchpadLocation(x3));
}

TEST_F(Merge_Test, SiblingBlocksShareTheirScratchpadVariablesInTheFinalPlacement) {
    // x1 and x2 in sibling blocks of Work, x3 in a block inside x1's; the compiler gives all three the
    // same provisional address, and the global-scratchpad model keeps them in scratchpad memory.
    Write("sp.c",
          "_eTPU_class K\n{\npublic:\n    int24 in;\n    int24 out;\n    _eTPU_thread "
          "Go(_eTPU_matches_disabled);\n"
          "};\n\nint24 Work(int24 a)\n{\n    int24 r = 0;\n    if (a > 3) {\n"
          "        int24 x1 = a + 1;\n        int24* p1 = &x1;\n        if (a > 5) {\n"
          "            int24 x3 = a + 3;\n            int24* p3 = &x3;\n            r = *p3;\n        }\n"
          "        r = r + *p1;\n    } else {\n        int24 x2 = a + 2;\n        int24* p2 = &x2;\n"
          "        r = *p2 - a;\n    }\n    return r;\n}\n\n"
          "_eTPU_thread K::Go(_eTPU_matches_disabled)\n{\n    out = Work(in);\n}\n");
    const link_test::Run_Result compiled =
        RunProgram(VREX_BIN_DIR "/ZELT_cc", {"sp.c", "-globalscratchpad", "-verb=0", "-out=sp.eao"});
    ASSERT_EQ(compiled.code, 0) << compiled.console;
    File_Name file;
    file.set(Path("sp.eao").c_str());
    Globals().StartObjectData(file);
    ASSERT_EQ(LoadFile(Path("sp.eao")), 0) << console;
    ScopeBlock* work = FindFunctionScope(process->linker, "Work");
    ASSERT_NE(work, nullptr);
    // Searches the block tree below Work with an explicit stack, so the test does not depend on
    // how many blocks the compiler wraps around each variable. The three names are unique, which
    // makes the visiting order irrelevant.
    const auto variable = [&](const char* name) {
        std::vector<ScopeBlock*> pending = {work};
        while (!pending.empty()) {
            ScopeBlock* b = pending.back();
            pending.pop_back();
            if (Symbol* s = b->FindStatic(name))
                return s;
            for (ScopeBlock* c = b->m_firstChild; c; c = c->m_nextSibling)
                pending.push_back(c);
        }
        // The cast gives this return the same type as the one above, which the lambda's deduced
        // return type requires.
        return static_cast<Symbol*>(nullptr);
    };
    Symbol* x1 = variable("x1");
    Symbol* x2 = variable("x2");
    Symbol* x3 = variable("x3");
    ASSERT_TRUE(x1 && x2 && x3);
    EXPECT_TRUE(x1->m_isScratchpad && x2->m_isScratchpad && x3->m_isScratchpad);
    EXPECT_EQ(x1->m_location, x2->m_location);
    // Loading places every one in a place of its own, keeping its two low bits.
    ASSERT_TRUE(Globals().CheckMemoryLimits(false)) << console;
    // The addresses are copied now because the final placement below changes the symbols in place.
    const std::vector<int32_t> loaded = {x1->m_location, x2->m_location, x3->m_location};
    // A set drops equal values, so a size of 3 proves that the three addresses differ.
    EXPECT_EQ(std::set<int32_t>(loaded.begin(), loaded.end()).size(), 3u);
    for (const int32_t at : loaded)
        EXPECT_EQ(at & 3, 1);
    // The passes before placement, as the link runs them; then the final placement shares.
    ASSERT_EQ(CheckAndFix(*process), 0) << console;
    // This has to come before the final placement, which drops variables that no opcode refers to.
    // The code in Work uses all three, so none may be dropped.
    ASSERT_EQ(ResolveThreadsAndReferences(*process, -1), 0) << console;
    ASSERT_TRUE(Globals().CheckMemoryLimits(true)) << console;
    EXPECT_FALSE(x1->m_declarationOnly || x2->m_declarationOnly || x3->m_declarationOnly);
    // x1 and x2 are in opposite branches of the if and are never live together. x3 is live while
    // x1 still is, because *p1 is read after the inner block, so those two must stay apart.
    EXPECT_EQ(x2->m_location, x1->m_location);
    EXPECT_NE(x3->m_location, x1->m_location);
    EXPECT_EQ(x1->m_location & 3, 1);
    EXPECT_EQ(x3->m_location & 3, 1);
    // The variables lie inside the scratchpad area.
    EXPECT_GE(x1->m_location, Globals().globalScratchpadBase);
    // A variable takes three bytes, so location + 3 is the first byte after it and may equal the
    // end of the area.
    EXPECT_LE(x3->m_location + 3, Globals().globalScratchpadBase + Globals().globalScratchpadSize);
    // Work's argument frame is read at its second byte: still a variable, which nothing is placed over.
    const Symbol* frame = process->linker.symbols.FindGlobalByName("_OV_SP_FUNC_Work");
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->m_declarationOnly);
    // Each variable's write, on its own source line, goes where the variable now lies.
    const std::string source = Read("sp.c");
    for (const Symbol* x : {x1, x2, x3}) {
        const std::string definition = std::string("int24 ") + x->m_name + " = ";
        const size_t at = source.find(definition);
        ASSERT_NE(at, std::string::npos);
        // The line number is one more than the number of newlines before the definition, to match
        // the source lines recorded on the opcodes.
        const int32_t line = 1 + static_cast<int32_t>(std::count(source.begin(), source.begin() + at, '\n'));
        int32_t writes = 0;
        for (const Atom* a = process->optimizer.First(); a; a = a->next) {
            int32_t address = 0;
            int32_t width = 0;
            bool read = false;
            // The order of the tests matters: the opcode pointer is checked before it is used, and
            // GetRamAccess must have filled in read before that is looked at. A nonzero result
            // means the opcode is passed over, as are reads and opcodes of other lines.
            if (!a->IsOpcode() || !a->opcode || a->opcode->SourceLine() != line ||
                etpu_fit::GetRamAccess(EIF_AID_7_0, *a->opcode, address, width, read) != 0 || read)
                continue;
            ++writes;
            EXPECT_EQ(address, x->m_location) << x->m_name;
        }
        // The count is needed because a loop that found no write would otherwise pass without
        // comparing an address.
        EXPECT_EQ(writes, 1) << x->m_name;
    }
}

} // namespace
