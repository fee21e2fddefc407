// Storage allocation: globals and engine-relative variables in their regions, channel frames of
// eTPU functions by size class with their aliases and "__STACKBASE" last, the frame's threads, the
// entry-table count, and the string literals' anonymous arrays.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "toolchain/cc/frontend/Cc_Storage.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/tests/Cc_Declare_Fixture.h"
#include "toolchain/cc/frontend/tests/Cc_Pipeline_Fixture.h"

using namespace cc;

namespace {

// "name@address" with its alias ("via _OV_CHAN_ALIAS_0@4:uint32"), its channel flag and owner.
std::string Placed(const Symbol* s) {
    // A null name prints as "?", so a nameless symbol shows up in a comparison instead of crashing
    // the test.
    std::string out = std::string(s->m_name ? s->m_name : "?") + "@" + std::to_string(s->m_location);
    // For an aliased symbol the first number is the offset inside the alias, not in the frame.
    // "z@0 via _OV_CHAN_ALIAS_0@4:uint32" is therefore frame byte 4 + 0 = 4, and "c@1" behind an
    // alias at 5 is frame byte 6.
    if (const Symbol* a = s->m_aliasParent)
        out += " via " + std::string(a->m_name) + "@" + std::to_string(a->m_location) + ":" +
               (a->m_type && a->m_type->m_name ? a->m_type->m_name : "?");
    // A channel-relative symbol without an owner prints "-", so a missing owner differs from a
    // missing flag, which prints nothing.
    if (s->m_isChannelRelative)
        out += std::string(" cr ") + (s->m_ownerName ? s->m_ownerName.get() : "-");
    return out;
}

// Follows m_next, so the result has the order of the list and not that of the addresses; a null
// list gives an empty vector.
std::vector<std::string> PlacedList(Symbol* list) {
    std::vector<std::string> out;
    for (Symbol* s = list; s; s = s->m_next)
        out.push_back(Placed(s));
    return out;
}

// Places the file's globals one after the other in list order. A variable that finds no room shows
// only through its location of -1 and the message on the console, so callers compare both.
void PlaceGlobals(Cc_Compiled& run) {
    for (Symbol* s = run.File()->m_globals; s; s = s->m_next)
        AllocateGlobalVariable(*run.helper, s);
}

TEST(Cc_Storage, GlobalAndEngineRegions) {
    struct Case {
        const char* source;
        std::vector<std::string> placed; // in table order
        // One past the highest global byte in use: c at 4 with one byte gives 5. Engine-relative
        // variables and entry tables do not count towards it.
        int32_t globalHighWater;
        // Written as "E530 text" without a line, the form rebuilt below from the console.
        std::vector<std::string> messages;
    };
    // In the first case b takes bytes 1 to 3 and c goes on to 4. In the second a takes bytes 2 and
    // 3 and leaves byte 0 to b; the four-byte struct at 8 then ends at 12. In the third big fills
    // 256 * 4 = 1024 bytes, so both later variables fail, each with its own message. In the fourth
    // e fills the 128 * 4 = 512 engine-relative bytes, while g still gets global byte 0, as the
    // two regions are counted apart.
    const Case cases[] = {
        // Never split into a 24-bit slot.
        {"int8 a; int24 b; int8 c;", {"a@0", "b@1", "c@4"}, 5, {}},
        {"int16 a; int8 b; int32 c; struct { int8 x; int24 y; } s;", {"a@2", "b@0", "c@4", "s@8"}, 12, {}},
        {"int32 big[256]; int8 more; int8 also;",
         {"big@0", "more@-1", "also@-1"},
         1024,
         {"E530 cannot allocate space for 'more'; out of global memory",
          "E530 cannot allocate space for 'also'; out of global memory"}},
        {"_ENGINE int32 e[128]; _ENGINE int8 f; int8 g;",
         {"e@0", "f@-1", "g@0"},
         1,
         {"E960 cannot allocate space for 'f'; out of engine-relative memory"}},
        {"_eTPU_entry_table t;", {"t@0"}, 0, {}},
    };
    for (const Case& c : cases) {
        // The target is set before the parse, since the parser refuses _ENGINE for targets without
        // that address space and the engine case expects the out-of-memory message alone.
        Cc_Compiled run = CompileText(c.source, [](ParseHelper& h) { h.settings.targetCode = 4; });
        std::string console;
        // Set after the compile, so the string collects just what the placement prints.
        run.helper->SetConsole([&](std::string_view t) { console.append(t); });
        PlaceGlobals(run);
        // After the parse no line is current, as in the pipeline's placement.
        std::vector<std::string> messages = run.messages;
        // Turns each "CC ERROR [530] text" line into "E530 text". The marker is 10 characters
        // long, so the number starts at at + 10 and runs to the bracket; the text starts 2 past
        // the bracket and ends before the newline. The messages of the parse are already in the
        // list, so an unexpected one fails the comparison too.
        for (size_t at = console.find("CC ERROR ["); at != std::string::npos;
             at = console.find("CC ERROR [", at + 1)) {
            const size_t close = console.find("] ", at);
            const size_t end = console.find('\n', at);
            messages.push_back("E" + console.substr(at + 10, close - at - 10) + " " +
                               console.substr(close + 2, end - close - 2));
        }
        EXPECT_EQ(PlacedList(run.File()->m_globals), c.placed) << c.source;
        EXPECT_EQ(GlobalMemoryHighWater(*run.helper), c.globalHighWater) << c.source;
        EXPECT_EQ(Joined(messages), Joined(c.messages)) << c.source << "\n" << console;
    }
}

TEST(Cc_Storage, PlacementLineAtVerbosityNine) {
    // The two values stand on either side of the threshold: 8 must print nothing, 9 one line for
    // each variable.
    for (int32_t verbosity : {8, 9}) {
        Cc_Compiled run = CompileText("int8 a; int24 b;");
        // Raised after the compile, so the parse itself runs at its usual verbosity and adds
        // nothing to the expected text.
        run.helper->messages.verbosity = verbosity;
        std::string console;
        run.helper->SetConsole([&](std::string_view t) { console.append(t); });
        PlaceGlobals(run);
        EXPECT_EQ(console,
                  verbosity == 9 ? "global var 'a' allocated at 0x0\nglobal var 'b' allocated at 0x1\n" : "");
    }
}

// Channel frames built by hand: the list in declaration order, placed by size class.
struct Frame_Case {
    const char* what;
    // In declaration order, which need not be the order of placement: in the stack base case w
    // comes last and still gets byte 0.
    std::vector<std::pair<const char*, uint32_t>> symbols; // name and kind
    int32_t packing;
    // One entry for each of the symbols above, in the same order; the aliases appear only behind
    // "via".
    std::vector<std::string> placed;
    // One past the last byte a variable takes. The alias does not count: in the first case it
    // spans bytes 4 to 7, but z ends at 5 and the size is 6.
    int32_t size;
};

TEST(Cc_Storage, ChannelFrameBySizeClass) {
    // A 24-bit variable sits at bytes 1 to 3 of a word, hence y at 1 and "__STACKBASE" at 5. A
    // byte at the start of a word is addressed directly; the other bytes go through an alias, so
    // b, c and d are offsets 0, 1 and 2 in the uint24 at 1. Packed tight, z takes bytes 4 and 5
    // through a uint32 alias; for fast access it takes 6 and 7 through a uint24 alias at 5,
    // leaving 4 and 5 free, and the size grows from 6 to 8.
    const Frame_Case cases[] = {
        {"x, y, z packed tight",
         {{"x", KIND_SINT8}, {"y", KIND_SINT24}, {"z", KIND_SINT16}},
         CC_PACKTIGHT,
         {"x@0 cr F", "y@1 cr F", "z@0 via _OV_CHAN_ALIAS_0@4:uint32 cr F"},
         6},
        {"four bytes of one word",
         {{"a", KIND_UINT8}, {"b", KIND_UINT8}, {"c", KIND_UINT8}, {"d", KIND_UINT8}},
         CC_PACKTIGHT,
         {"a@0 cr F", "b@0 via _OV_CHAN_ALIAS_0@1:uint24 cr F", "c@1 via _OV_CHAN_ALIAS_0@1:uint24 cr F",
          "d@2 via _OV_CHAN_ALIAS_0@1:uint24 cr F"},
         4},
        {"stack base after everything",
         {{"__STACKBASE", KIND_SINT24}, {"a", KIND_UINT8}, {"w", KIND_SINT32}},
         CC_PACKTIGHT,
         {"__STACKBASE@5 cr F", "a@4 cr F", "w@0 cr F"},
         8},
        {"x, y, z for fast access",
         {{"x", KIND_SINT8}, {"y", KIND_SINT24}, {"z", KIND_SINT16}},
         CC_FASTACCESS,
         {"x@0 cr F", "y@1 cr F", "z@1 via _OV_CHAN_ALIAS_0@5:uint24 cr F"},
         8},
    };
    for (const Frame_Case& c : cases) {
        // The prototype only supplies a function symbol F to stand as the current function; it has
        // no body, so the parse places no frame of its own.
        Cc_Compiled run = CompileText("void F(void);");
        ParseHelper& helper = *run.helper;
        helper.settings.packStatic = c.packing;
        helper.declaring.currentFunction = run.Global("F");
        // Starts from an empty frame, so the aliases count from 0 and the map has no taken bytes.
        ClearChannelFrame(helper);
        std::vector<std::unique_ptr<Symbol>> symbols;
        for (const auto& [name, kind] : c.symbols) {
            // Kinds not named here fall through to 3 bytes, which fits KIND_SINT24. A case with
            // another kind of a different size needs a branch of its own.
            const int32_t size = kind == KIND_SINT8 || kind == KIND_UINT8 ? 1
                                 : kind == KIND_SINT16                    ? 2
                                 : kind == KIND_SINT32                    ? 4
                                                                          : 3;
            auto s = std::make_unique<Symbol>(name, 0);
            s->m_type = helper.declarations.NewType(kind, size);
            // Flag and owner are set by hand because these symbols never pass through a
            // declaration; without the flag Placed would leave out " cr F".
            s->m_isChannelRelative = 1;
            s->m_ownerName.reset(new char[2]{'F', 0});
            // The frame gets a plain pointer while the vector keeps the ownership. Moving the
            // unique_ptr does not move the symbol, so the pointer stays good as long as the vector
            // lives.
            helper.declaring.channelFrame.push_back(s.get());
            symbols.push_back(std::move(s));
        }
        AllocateChannelFrame(helper, nullptr);
        std::vector<std::string> placed;
        // Read back from the test's own vector, so the order is that of the declarations whatever
        // order the placement took.
        for (const auto& s : symbols)
            placed.push_back(Placed(s.get()));
        EXPECT_EQ(placed, c.placed) << c.what;
        EXPECT_EQ(ChannelFrameSize(helper), c.size) << c.what;
        // The aliases are symbols made by the placement, not by the test, so their flag, owner and
        // storage class are checked apart.
        for (const Symbol* alias : helper.declaring.storage.channelAliases) {
            EXPECT_EQ(alias->m_isChannelRelative, 1) << c.what;
            EXPECT_STREQ(alias->m_ownerName.get(), "F") << c.what;
            EXPECT_EQ(alias->m_storageClass, 4) << c.what;
        }
        helper.declaring.currentFunction = nullptr;
    }
}

// An alias made for a byte off the word start widens when a variable lands below it.
TEST(Cc_Storage, AliasWidensToTheWholeWord) {
    Cc_Compiled run = CompileText("void F(void);");
    ParseHelper& helper = *run.helper;
    helper.declaring.currentFunction = run.Global("F");
    ClearChannelFrame(helper);
    // Neither symbol gets the channel flag, so the expected strings below end without " cr F".
    Symbol z("z", 0), c("c", 0);
    z.m_type = helper.declarations.NewType(KIND_SINT16, 2);
    c.m_type = helper.declarations.NewType(KIND_UINT8, 1);
    // With bytes 0 to 5 taken, c lands at 6 through a uint24 alias at 5; z at 4 then widens it.
    uint8_t* map = helper.declaring.storage.frame.Map();
    map[0] = map[1] = map[2] = map[3] = 1;
    map[4] = map[5] = 1;
    AllocateChannelVariable(helper, &c, nullptr);
    EXPECT_EQ(Placed(&c), "c@1 via _OV_CHAN_ALIAS_0@5:uint24");
    // Frees the two bytes just below the alias, so z lands at 4, outside the uint24 that starts at
    // 5.
    map[4] = map[5] = 0;
    AllocateChannelVariable(helper, &z, nullptr);
    EXPECT_EQ(Placed(&z), "z@0 via _OV_CHAN_ALIAS_0@4:uint32");
    // c has not moved: it was 5 + 1 = 6 and is now 4 + 2 = 6. The start of the alias went down by
    // one, so the offset of the variable already behind it had to go up by one.
    EXPECT_EQ(Placed(&c), "c@2 via _OV_CHAN_ALIAS_0@4:uint32");
    // The alias was changed in place; a second one for the same word would make this 2.
    EXPECT_EQ(helper.declaring.storage.channelAliases.size(), 1u);
    helper.declaring.currentFunction = nullptr;
}

// An eTPU function: parameters and statics in the frame, "__STACKBASE" last, a return at the end of
// each thread, the aliases in front of the parameters, one entry table.
TEST(Cc_Storage, EtpuFunctionFrameAndThreads) {
    for (int32_t packing : {CC_PACKTIGHT, CC_FASTACCESS}) {
        const Cc_Compiled run = CompileText("void F(int8 p, int24 q)\n"
                                            "{\n"
                                            "    static int16 s;\n"
                                            "    static int8 t;\n"
                                            "    static const int8 k = 3;\n"
                                            "    { int local; }\n"
                                            "    { }\n"
                                            "}\n"
                                            "static int after;\n",
                                            [packing](ParseHelper& h) {
                                                // The name must be in the set before the parse, as
                                                // this is what makes F an eTPU function with a
                                                // channel frame.
                                                h.declaring.etpuFunctionNames.insert("F");
                                                h.settings.packStatic = packing;
                                            });
        // Without entry conditions every entry of the function's table stays undefined.
        std::string undefined;
        for (int i = 0; i < 32; ++i)
            undefined += "E942@8 Entry vector " + std::to_string(i) + " not defined\n";
        EXPECT_EQ(Joined(run.messages), undefined) << run.console;
        ScopeBlock* block = run.File()->m_functionBlocks;
        ASSERT_NE(block, nullptr);
        // p and q fill the first word, bytes 0 and 1 to 3, under both packings. Just the alias for
        // the second word differs: a uint32 at 4 or a uint24 at 5.
        const std::vector<std::string> tight = {"_OV_CHAN_ALIAS_0@4 cr F", "p@0 cr F", "q@1 cr F"};
        const std::vector<std::string> fast = {"_OV_CHAN_ALIAS_0@5 cr F", "p@0 cr F", "q@1 cr F"};
        EXPECT_EQ(PlacedList(block->m_parameters), packing == CC_PACKTIGHT ? tight : fast) << packing;
        // Packed tight, s takes bytes 4 and 5 and t byte 6, both through the alias. For fast
        // access s is at 5 + 1 = 6 and t gets byte 4 directly. "__STACKBASE" heads the list though
        // it is placed last, at the first free 24-bit slot, 9. The constant k gets no room in the
        // frame and keeps -1.
        const std::vector<std::string> staticsTight = {"__STACKBASE@9 cr F",
                                                       "s@0 via _OV_CHAN_ALIAS_0@4:uint32 cr F",
                                                       "t@2 via _OV_CHAN_ALIAS_0@4:uint32 cr F", "k@-1"};
        const std::vector<std::string> staticsFast = {
            "__STACKBASE@9 cr F", "s@1 via _OV_CHAN_ALIAS_0@5:uint24 cr F", "t@4 cr F", "k@-1"};
        EXPECT_EQ(PlacedList(block->m_statics), packing == CC_PACKTIGHT ? staticsTight : staticsFast)
            << packing;
        // Called a pointer, but its kind is a 24-bit integer, so it is placed like any other
        // 3-byte variable.
        const SymbolType* stackBase = block->FindStatic("__STACKBASE")->m_type;
        EXPECT_STREQ(stackBase->m_name, "void *");
        EXPECT_EQ(stackBase->m_kind, KIND_SINT24);
        EXPECT_EQ(stackBase->m_size, 3);
        // "__STACKBASE" at 9 plus its 3 bytes gives 12 under both packings.
        EXPECT_EQ(ChannelFrameSize(*run.helper), 12) << packing;
        EXPECT_EQ(run.helper->declaring.function.entryTables, 1);
        // The return type is a thread; each top-level block ends in a return.
        ASSERT_EQ(run.helper->FileScopeQueue().size(), 1u);
        IntermediateNode* node = run.helper->FileScopeQueue()[0];
        EXPECT_EQ(node->rawType, RT_ETPU_THREAD);
        // The declarations leave no nodes, so only the two inner blocks remain. Each is wrapped in
        // a statement and holds the added return, even the one that is empty in the source.
        EXPECT_EQ(DumpTree(node),
                  "function (raw type 28 [eTPU thread], line 1) : \"void F(int8 p, int24 q)\"\n"
                  " compound_statement (raw type 0 [_Bool], line 8) : \"}\"\n"
                  "  statement (raw type 0 [_Bool], line 6) : \"    { int local; }\"\n"
                  "   compound_statement (raw type 0 [_Bool], line 6) : \"    { int local; }\"\n"
                  "    statement (raw type 0 [_Bool], line 6) : \"    { int local; }\"\n"
                  "     return_statement (raw type 0 [_Bool], line 6) : \"    { int local; }\"\n"
                  "  statement (raw type 0 [_Bool], line 7) : \"    { }\"\n"
                  "   compound_statement (raw type 0 [_Bool], line 7) : \"    { }\"\n"
                  "    statement (raw type 0 [_Bool], line 7) : \"    { }\"\n"
                  "     return_statement (raw type 0 [_Bool], line 7) : \"    { }\"\n");
        // A static after the function is a file-level one.
        ASSERT_NE(run.Global("after"), nullptr);
        // The frame is closed with the function: a static that follows must not get the channel
        // flag.
        EXPECT_EQ(run.Global("after")->m_isChannelRelative, 0);
        EXPECT_EQ(block->FindStatic("k")->m_isChannelRelative, 0);
    }
}

TEST(Cc_Storage, ChannelMemoryRunsOut) {
    const Cc_Compiled run =
        CompileText("void F(void)\n{\n    static int32 big[128];\n    static int8 more;\n}\n",
                    [](ParseHelper& h) { h.declaring.etpuFunctionNames.insert("F"); });
    EXPECT_EQ(Joined(run.messages), "E905@5 cannot allocate space for 'more'; out of channel memory\n"
                                    "E905@5 cannot allocate space for '__STACKBASE'; out of channel memory\n")
        << run.console;
    ScopeBlock* block = run.File()->m_functionBlocks;
    // An error before the end: no entry table; the block is the file's all the same.
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(run.helper->declaring.function.entryTables, 0);
    EXPECT_EQ(block->FindStatic("big")->m_location, 0);
    EXPECT_EQ(block->FindStatic("more")->m_location, -1);
    // A failed placement leaves the size as it was, at the end of big.
    EXPECT_EQ(ChannelFrameSize(*run.helper), 512);
}

TEST(Cc_Storage, TheThirtyThirdEtpuFunctionHasNoEntryTable) {
    std::string source;
    for (int i = 0; i < 33; ++i)
        source += "void F" + std::to_string(i) + "(void) { if (hsr == 1) { } else { } }\n";
    const Cc_Compiled run = CompileText(source, [](ParseHelper& h) {
        // Registers F0 to F33, one name more than the source defines; a name without a function
        // has no effect on the result.
        for (int i = 0; i < 34; ++i)
            h.declaring.etpuFunctionNames.insert("F" + std::to_string(i));
    });
    EXPECT_EQ(Joined(run.messages), "E946@33 too many entry tables have been defined in this file\n")
        << run.console;
    // The count stops at 32 and does not take in the refused table.
    EXPECT_EQ(run.helper->declaring.function.entryTables, 32);
    int32_t blocks = 0;
    for (ScopeBlock* b = run.File()->m_functionBlocks; b; b = b->m_nextSibling)
        ++blocks;
    // The block of the refused function is not in the file's list, unlike that of a function whose
    // frame ran out of memory, which stays.
    EXPECT_EQ(blocks, 32);
}

TEST(Cc_Storage, StringLiteralArrays) {
    for (bool signedChar : {false, true}) {
        Cc_Compiled run =
            CompileText("int8 before;", [signedChar](ParseHelper& h) { h.settings.signedChar = signedChar; });
        // Placed first, so that byte 0 is taken and the strings have to start behind it.
        PlaceGlobals(run);
        SymbolValue text;
        const uint8_t bytes[] = {'h', 'i', 0};
        // The length takes in the closing zero, which is why the array below has 3 elements for a
        // text of 2 characters.
        text.SetBytes(bytes, 3);
        Symbol* first = MakeGlobalString(*run.helper, text);
        // The same text a second time gives a new array with the next number; equal literals are
        // not shared.
        Symbol* second = MakeGlobalString(*run.helper, text);
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(first->m_name, "OV_GLOBAL_STRING_0");
        EXPECT_STREQ(second->m_name, "OV_GLOBAL_STRING_1");
        const SymbolType* array = first->m_type;
        EXPECT_EQ(array->m_kind, KIND_ARRAY);
        EXPECT_EQ(array->m_length, 3);
        EXPECT_EQ(array->m_size, 3);
        // The signedChar setting alone decides the element kind; length, size and address are the
        // same for both.
        EXPECT_EQ(array->m_baseType->m_kind, signedChar ? KIND_SINT8 : KIND_UINT8);
        EXPECT_EQ(first->m_isStatic, 1);
        EXPECT_EQ(first->m_storageClass, 4);
        // Strings start on a word: byte 0 is taken, so the first goes to 4 and not to 1. It ends
        // at 6, and the second starts at the next word, 8.
        EXPECT_EQ(first->m_location, 4);
        EXPECT_EQ(second->m_location, 8);
        EXPECT_TRUE(run.helper->DirectivesWritten().count(first));
        ASSERT_NE(first->m_initialValues, nullptr);
        // Byte 1 of the three is 'i', so the array carries the text as its initial value.
        EXPECT_EQ(first->m_initialValues->GetValueByte(1, 3), 'i');
    }
}

} // namespace
