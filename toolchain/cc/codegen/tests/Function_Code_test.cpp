// The calling convention from both sides, and functions and calls of a real source through the built
// compiler in each memory model, the object read back and its words cracked.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/codegen/Cc_Code_Generator.h"
#include "toolchain/cc/codegen/Function_Code.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/tests/Codegen_Test_Support.h"
#include "toolchain/cc/codegen/tests/Memory_Test_Support.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

using namespace codegen;
using Log = std::vector<std::string>;

class Placement : public codegen_test::Visitor_Test {
protected:
    SymbolType* Type(int32_t size) {
        const uint32_t kind = size == 1   ? KIND_UINT8
                              : size == 2 ? KIND_UINT16
                              : size == 3 ? KIND_UINT24
                              : size == 4 ? KIND_UINT32
                                          : KIND_STRUCT;
        types.push_back(std::make_unique<SymbolType>(kind));
        types.back()->m_size = size;
        return types.back().get();
    }
    // A function type with the parameter chain and a scope with the same parameters.
    void Function(const std::vector<int32_t>& sizes, int32_t returnSize) {
        function = std::make_unique<SymbolType>(KIND_FUNCTION);
        function->m_baseType = returnSize > 0 ? Type(returnSize) : nullptr;
        // The scope would free the parameters, which the test owns.
        if (scope)
            scope->m_parameters = nullptr;
        scope = std::make_unique<ScopeBlock>();
        Symbol** tail = &scope->m_parameters;
        for (size_t i = 0; i < sizes.size(); ++i) {
            SymbolType* t = Type(sizes[i]);
            types.push_back(std::make_unique<SymbolType>(*t));
            function->AddParameter(types.back().get());
            symbols.push_back(std::make_unique<Symbol>(("p" + std::to_string(i)).c_str(), 0));
            symbols.back()->m_type = t;
            *tail = symbols.back().get();
            tail = &symbols.back()->m_next;
        }
    }
    struct Layout {
        std::vector<std::pair<int32_t, int32_t>> places; // register, offset
        int32_t area = 0;
        int32_t returnLocation = 0;
        bool operator==(const Layout&) const = default;
    };
    Layout Place(bool fromScope) {
        std::vector<Parameter_Place> records;
        int32_t count = 0;
        Layout l;
        frame = std::make_unique<Symbol>("_OV_SP_FUNC_f", 0);
        frame->m_type = Type(0);
        l.area = PlaceParameters(*visitor, nullptr, l.returnLocation, frame.get(), function.get(),
                                 fromScope ? scope.get() : nullptr, records, count);
        EXPECT_EQ(count, static_cast<int32_t>(records.size()));
        for (const Parameter_Place& p : records)
            l.places.emplace_back(p.reg, p.offset);
        return l;
    }
    void TearDown() override {
        if (scope)
            scope->m_parameters = nullptr;
        Visitor_Test::TearDown();
    }

    std::unique_ptr<SymbolType> function;
    std::unique_ptr<ScopeBlock> scope;
    std::unique_ptr<Symbol> frame;
    std::vector<std::unique_ptr<SymbolType>> types;
    std::vector<std::unique_ptr<Symbol>> symbols;
};

TEST_F(Placement, TheCallSiteAndThePrologueLayTheParametersOutAlike) {
    constexpr int32_t A = reg::A, SR = reg::SR, MACL = reg::MACL;
    struct Case {
        bool scratchpad;
        std::vector<int32_t> sizes;
        int32_t returnSize;
        Layout expected;
    };
    const Case cases[] = {
        // Three small values in a, sr and macl; a fourth at slot 0's low three bytes.
        {false, {3, 3, 3, 3}, 3, {{{A, 0}, {SR, 0}, {MACL, 0}, {-1, 1}}, 4, -1}},
        // A 32-bit value always in the frame, even first; a byte at slot offset 3.
        {false, {4, 1, 2, 3, 1}, 0, {{{-1, 0}, {A, 0}, {SR, 0}, {MACL, 0}, {-1, 7}}, 8, -2}},
        // A 32-bit result in the slot after the arguments.
        {false, {3, 3, 3, 1}, 4, {{{A, 0}, {SR, 0}, {MACL, 0}, {-1, 3}}, 8, 4}},
        // A structure of 8 bytes takes two words.
        {false, {8, 3}, 0, {{{-1, 0}, {A, 0}}, 8, -2}},
        // Scratchpad: a byte at the start of its word, 16 bits at 2, 24 at 1, each in the first word with
        // room, nothing in registers.
        {true, {1, 2, 3, 1}, 4, {{{-1, 0}, {-1, 2}, {-1, 5}, {-1, 4}}, 0, 8}},
    };
    for (const Case& c : cases) {
        helper.settings.globalScratchpad = c.scratchpad;
        Function(c.sizes, c.returnSize);
        SCOPED_TRACE(testing::PrintToString(c.sizes));
        const Layout fromType = Place(false);
        EXPECT_EQ(fromType.places, c.expected.places);
        EXPECT_EQ(fromType.area, c.expected.area);
        EXPECT_EQ(fromType.returnLocation, c.expected.returnLocation);
        EXPECT_TRUE(Place(true) == fromType) << "the prologue's layout differs from the call's";
    }
    // The scratchpad frame is as large as its highest byte used.
    EXPECT_EQ(frame->m_type->m_size, 12);
    EXPECT_EQ(symbols.back()->m_enclosing, frame.get())
        << "a scratchpad parameter lives in the frame variable";
}

TEST_F(Placement, MoreParametersThanTheRecordsHoldAndAFullScratchpadMapAreErrors) {
    Function(std::vector<int32_t>(PARAMETER_LIMIT + 1, 3), 0);
    EXPECT_EQ(Place(false).places.size(), static_cast<size_t>(PARAMETER_LIMIT));
    EXPECT_EQ(codegen_test::MessageIds(console), Log{"1"});
    console.clear();
    helper.settings.globalScratchpad = true;
    Function(std::vector<int32_t>(SCRATCHPAD_MAP_SIZE / 8 + 1, 8), 0);
    Place(false);
    EXPECT_EQ(codegen_test::MessageIds(console), Log{"530"});
}

TEST(Latched_Tests, EachIndexHasItsKindAndAnotherIndexTheFirst) {
    const int32_t kinds[] = {9, 10, 11, 12, 13, 14, 15, 16};
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(LatchedTestInfo(i).kind, kinds[i]);
    EXPECT_STREQ(LatchedTestInfo(7).text, "[sampledpin == 1]");
    EXPECT_STREQ(LatchedTestInfo(8).text, "[tdla == 1]");
    EXPECT_EQ(LatchedTestInfo(-1).kind, 9);
}

// The real compiler on a source of threads calling C functions.
class Call_Program : public Cc_Folder_Test {
protected:
    Log Compile(const std::vector<std::string>& options, const std::string& name = "calls.c") {
        std::ifstream in(std::string(VREX_TEST_DATA_DIR) + "/" + name);
        std::stringstream source;
        source << in.rdbuf();
        Write(name, source.str());
        std::vector<std::string> args = {name, "-out=calls.eao"};
        args.insert(args.end(), options.begin(), options.end());
        const Cc_Run run = Run(args);
        EXPECT_EQ(run.code, 0) << run.console;
        return codegen_test::Texts(codegen_test::Listing(Read("calls.eao")));
    }
    // The items from the function's entry label (after its symbol's record) on to the next function's
    // record (or the end).
    static Log Body(const Log& all, const std::string& label, const std::string& until) {
        auto from = all.end();
        for (auto it = all.begin(); it != all.end(); ++it)
            if (*it == "label " + label)
                from = it;
        auto to = until.empty() ? all.end() : std::find(from, all.end(), "label " + until);
        return Log(from, to);
    }
    // The first item that starts with the text.
    static size_t Prefixed(const Log& items, const std::string& text) {
        return static_cast<size_t>(std::find_if(items.begin(), items.end(),
                                                [&](const std::string& s) { return s.rfind(text, 0) == 0; }) -
                                   items.begin());
    }
    static size_t Index(const Log& items, const std::string& item) {
        return static_cast<size_t>(std::find(items.begin(), items.end(), item) - items.begin());
    }
    static bool Contains(const Log& items, const std::string& item) {
        return std::find(items.begin(), items.end(), item) != items.end();
    }
};

TEST_F(Call_Program, TheStackModelPlacesTheMemoryArgumentFirstAndSavesTheReturnAddressAfterTheSlots) {
    const Log all = Compile({});
    const Log start = Body(all, "_Pulse_OV613E_Start_", "");
    // The fourth argument of the second call: diob at the callee's slot 0 + 1, written before any register.
    const std::string prefix = "region placeArgumentOnSF __Pulse_OV613E_Start__OV613E___ARG_3_ON_SF_REGION_";
    const size_t memory = Prefixed(start, prefix);
    ASSERT_LT(memory, start.size()) << testing::PrintToString(start);
    const std::string call = start[memory].substr(prefix.size());
    EXPECT_LT(
        memory,
        Index(start, "region placeArgumentInReg __Pulse_OV613E_Start__OV613E___ARG_0_IN_REG_REGION_" + call));
    EXPECT_EQ(start[memory + 1], "op alu    diob = b+0x1;;");
    EXPECT_EQ(start[memory + 2], "ram p write 24 diob++");
    for (const char* callee : {"Add3", "Add4"})
        EXPECT_TRUE(Contains(start, std::string("ref BAF_13_0_ StandardTest ") + callee + " 0")) << callee;
    // The thread's frame is the stack base, read into b once at its start.
    EXPECT_EQ(start[1], "ram p read 24 chan 1");
    EXPECT_EQ(start[3], "op alu    b = p+0x0;;");

    // A function that calls saves RAR after its parameter slot and restores it in a region of the same
    // number, last.
    const Log twice = Body(all, "Twice", "_Pulse_OV613E_Start_");
    const size_t save = Index(twice, "region saveReturnAddress _Twice_OV613E___RAR_REGION_0_");
    const size_t restore = Index(twice, "region restoreReturnAddress _Twice_OV613E___RAR_REGION_0_");
    ASSERT_LT(restore, twice.size()) << testing::PrintToString(twice);
    EXPECT_LT(save, restore);
    EXPECT_EQ(twice[Index(twice, "region saveStateBase _Twice_OV613E___STATE_SAVE_REGION_") + 1],
              "op alu    diob = b+0x1;;")
        << "the parameter lives in a register: RAR takes the first slot";
    EXPECT_EQ(twice[save + 1], "op alu    p = ReturnAddr+0x0;;");
    EXPECT_EQ(twice[save + 2], "ram p write 24 diob++");
    EXPECT_EQ(twice[restore + 1], "ram p read 24 --diob");
    EXPECT_EQ(twice[restore + 2], "op alu    ReturnAddr = p+0x0;;");
    EXPECT_EQ(twice.back(), "op seq   return, flush;;");
    // A function that calls nothing keeps its return address and ends with return.
    const Log add3 = Body(all, "Add3", "Add4");
    EXPECT_FALSE(Contains(add3, "region saveReturnAddress _Add3_OV613E___RAR_REGION_0_"));
}

// The block copy of a wide argument gives its register back: the calls that follow still find registers
// for their frame and their index.
TEST_F(Call_Program, ThirtyTwoBitAndStructureArgumentsAreCopiedIntoTheCalleesSlots) {
    const Log all = Body(Compile({}, "wide_calls.c"), "Caller", "");
    Log caller;
    std::copy_if(all.begin(), all.end(), std::back_inserter(caller),
                 [](const std::string& s) { return s.rfind("ref AID", 0) != 0; });
    // The 32-bit value at the new frame's slot 0, the small argument in a.
    const Log wide = {"ram p read 32 global 0", "endregion _Caller_OV613E___PROC_ARG_0_REGION_0_",
                      "op alu    diob = b+0x8;;", "ram p write 32 diob"};
    EXPECT_NE(std::search(caller.begin(), caller.end(), wide.begin(), wide.end()), caller.end())
        << testing::PrintToString(caller);
    // The structure's bytes 1 to 7 (global words 1 and 2) at the new frame's bytes 1 to 7: three, then four.
    const Log pair = {"ram p read 24 global 1", "op alu    diob = b+0x9;;", "ram p write 24 diob",
                      "ram p read 32 global 2", "op alu    diob = b+0xC;;", "ram p write 32 diob"};
    EXPECT_NE(std::search(caller.begin(), caller.end(), pair.begin(), pair.end()), caller.end())
        << testing::PrintToString(caller);
    for (const char* callee : {"TakeWide", "TakePair"})
        EXPECT_TRUE(Contains(caller, std::string("ref BAF_13_0_ StandardTest ") + callee + " 0")) << callee;
    EXPECT_EQ(std::count(caller.begin(), caller.end(), "op alu    a = p+0x0;;"), 1)
        << "the second call's small argument comes from p";
}

// The callee writes a wide result where the caller reads it back, after b is its own again: the slot
// after the arguments, at the type's offset in its word, plus the new frame's offset.
TEST_F(Call_Program, WideAndStructureResultsPassThroughTheSlotAfterTheArguments) {
    Log all;
    for (const std::string& s : Compile({}, "results.c"))
        if (s.rfind("ref ", 0) != 0)
            all.push_back(s);
    auto has = [](const Log& items, const Log& run) {
        return std::search(items.begin(), items.end(), run.begin(), run.end()) != items.end();
    };
    // The 32-bit parameter at slot 0, the result in slot 1.
    const Log wide = Body(all, "Wide", "MakePair");
    EXPECT_TRUE(has(wide, {"op alu    diob = b+0x4;;", "ram p write 32 diob"}))
        << testing::PrintToString(wide);
    const Log takeWide = Body(all, "TakeWide", "TakePair");
    EXPECT_TRUE(has(takeWide, {"op alu    diob = b+0x8;;", "ram p write 32 diob", "op alu    b = b+0x8;;"}))
        << testing::PrintToString(takeWide);
    const auto restore = std::find_if(takeWide.begin(), takeWide.end(), [](const std::string& s) {
        return s.rfind("region restoreStackFrame _TakeWide_OV613E___SF_REGION_", 0) == 0;
    });
    const auto restored = std::find_if(restore, takeWide.end(), [](const std::string& s) {
        return s.rfind("endregion _TakeWide_OV613E___SF_REGION_", 0) == 0;
    });
    ASSERT_NE(restored, takeWide.end()) << testing::PrintToString(takeWide);
    EXPECT_EQ(Log(restored + 1, restored + 4),
              (Log{"op alu    diob = b+0xC;;", "ram p read 32 diob", "ram p write 32 global 0"}));
    // The structure: its bytes 1 to 7, three then four, from the callee's local to the slot and from the
    // slot to the global.
    const Log pair = Body(all, "MakePair", "TakeWide");
    EXPECT_TRUE(has(pair, {"op alu    diob = b+0x1;;", "ram p write 24 diob"}))
        << testing::PrintToString(pair);
    EXPECT_TRUE(has(pair, {"op alu    diob = b+0x4;;", "ram p write 32 diob"}))
        << testing::PrintToString(pair);
    const Log takePair = Body(all, "TakePair", "CopyPair");
    EXPECT_TRUE(has(takePair, {"op alu    diob = b+0x9;;", "ram p read 24 diob", "ram p write 24 global 2",
                               "op alu    diob = b+0xC;;", "ram p read 32 diob", "ram p write 32 global 3"}))
        << testing::PrintToString(takePair);
    // A structure assigned from a variable is copied too.
    const Log copy = Body(all, "CopyPair", "");
    EXPECT_TRUE(has(copy, {"ram p read 24 global 4", "ram p write 24 global 2", "ram p read 32 global 5",
                           "ram p write 32 global 3"}))
        << testing::PrintToString(copy);
}

TEST_F(Call_Program, TheScratchpadModelsKeepFramesAndSavesInVariablesOfTheirOwn) {
    for (const auto& options : {std::vector<std::string>{"-globalScratchpad"},
                                std::vector<std::string>{"-engineScratchpad", "-target=ETPU2"}}) {
        SCOPED_TRACE(options[0]);
        const Log all = Compile(options);
        for (const char* variable : {"_OV_SP_FUNC_Add4", "_OV_SP_RAR_REG_Twice_0"})
            EXPECT_TRUE(Contains(all, std::string("label ") + variable)) << variable;
        EXPECT_FALSE(std::any_of(all.begin(), all.end(), [](const std::string& s) {
            return s.find("saveStateBase") != std::string::npos;
        })) << "no frame register in a scratchpad model";
        const Log start = Body(all, "_Pulse_OV613E_Start_", "");
        const size_t memory =
            Prefixed(start, "region placeArgumentInSP __Pulse_OV613E_Start__OV613E___ARG_3_IN_SP_REGION_");
        ASSERT_LT(memory, start.size()) << testing::PrintToString(start);
        const std::string field = options[0] == "-globalScratchpad" ? "global" : "engine";
        EXPECT_EQ(start[memory + 1].substr(0, 15 + field.size()), "ram p write 24 " + field)
            << start[memory + 1];
    }
}

} // namespace

namespace {

using namespace codegen;

// What a function's body finds once the prologue and the body's block have bound their variables: the
// order registers go to variables in, and the register of each parameter and local ("memory" for none).
// The statements are not generated.
class Prologue_Recorder : public Node_Code {
public:
    bool Generate(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        const std::string function =
            g.functionSymbol && g.functionSymbol->m_name ? g.functionSymbol->m_name : "";
        if (block)
            block->Generate(g, node);
        if (orders.count(function))
            return false;
        auto* allocator = dynamic_cast<Code_Register_Allocator*>(&g.Registers());
        std::vector<std::string>& order = orders[function];
        for (int32_t slot = 0; allocator && allocator->RegisterVariableOrder().At(slot) != -1; ++slot)
            order.push_back(RegisterName(allocator->RegisterVariableOrder().At(slot)));
        for (ScopeBlock* s = node->Scope(); s; s = s->m_parent)
            for (Symbol* list : {s->m_parameters, s->m_locals})
                for (Symbol* v = list; v; v = v->m_next)
                    if (v->m_name && !places.count(function + "." + v->m_name))
                        places[function + "." + v->m_name] =
                            v->m_isRegister ? RegisterName(v->m_location) : std::string("memory");
        return false;
    }
    bool Complete(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        return block ? block->Complete(g, node) : true;
    }

    Node_Code* block = nullptr;
    std::map<std::string, std::vector<std::string>> orders;
    std::map<std::string, std::string> places;
};

class Prologue_Program : public Cc_Folder_Test {
protected:
    // The source compiled in process with the options, the body of every function replaced by the recorder.
    int32_t Compile(const std::string& name, const std::vector<std::string>& options) {
        std::ifstream in(std::string(VREX_TEST_DATA_DIR) + "/" + name);
        std::stringstream source;
        source << in.rdbuf();
        Write(name, source.str());
        recorder = std::make_unique<Prologue_Recorder>();
        console.clear();
        helper = std::make_unique<ParseHelper>();
        generator = std::make_unique<Cc_Code_Generator>(*helper);
        helper->SetConsole([this](std::string_view text) { console.append(text); });
        generator->SetVisitorSetup([this](IntermediateNodeCodeGenAction& v) {
            recorder->block = v.KindCode(IN_COMPOUND_STATEMENT);
            v.SetKindCode(IN_COMPOUND_STATEMENT, recorder.get());
        });
        helper->SetCodeGenerator(generator.get());
        return codegen_test::CompileInProcess(*helper, m_dir + name, m_dir + "unit.eao", options);
    }
    std::unique_ptr<ParseHelper> helper;
    std::unique_ptr<Cc_Code_Generator> generator;
    std::unique_ptr<Prologue_Recorder> recorder;
    std::string console;
};

TEST_F(Prologue_Program, TheRegisterVariableOrderFollowsTheFunctionsShapeAndModel) {
    using Order = std::vector<std::string>;
    struct Case {
        std::vector<std::string> options;
        const char* function;
        Order order;
    };
    const Case cases[] = {
        // A thread takes every register it does not need for something else, diob never.
        {{}, "_Shape_OV613E_Plain_", {"sr", "d", "erta", "ertb", "macl", "c", "b"}},
        {{"-optDis=0x10"}, "_Shape_OV613E_Plain_", {"d", "erta", "ertb", "macl", "c", "b"}},
        {{"-optDis=0x11"}, "_Shape_OV613E_Plain_", {"sr", "d", "erta", "ertb", "macl", "c", "b"}},
        // A fragment call keeps the ERTs and b, and gives mach instead of macl.
        {{}, "_Shape_OV613E_Jumps_", {"sr", "d", "mach", "c"}},
        // A call leaves only the registers the callee saves.
        {{}, "Calls", {"d", "c"}},
        {{"-globalScratchpad"}, "Calls", {"d", "c"}},
        // The multiply-divide unit owns mac; b then stays out too.
        {{}, "Multiplies", {"sr", "d", "c"}},
        // Stack model: b is the frame register, diob the frame's index.
        {{}, "Simple", {"sr", "d", "macl", "c", "b"}},
        {{"-globalScratchpad"}, "Simple", {"sr", "diob", "d", "macl", "c", "b"}},
        {{"-engineScratchpad", "-target=ETPU2"}, "Simple", {"sr", "diob", "d", "macl", "c", "b"}},
        {{"-globalScratchpad", "-optDis=0x11"}, "Simple", {"sr", "d", "macl", "c", "b"}},
        // An indirection needs diob as its index.
        {{"-globalScratchpad"}, "Indirect", {"sr", "d", "macl", "c", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + testing::PrintToString(c.options));
        Compile("register_order.c", c.options);
        ASSERT_EQ(recorder->orders.count(c.function), 1u) << console;
        EXPECT_EQ(recorder->orders[c.function], c.order);
    }
}

TEST_F(Prologue_Program, LocalsAreBoundByUseCountAndDisabledRegistersAreSkipped) {
    struct Case {
        std::vector<std::string> options;
        const char* often;
        const char* rare;
    };
    const Case cases[] = {
        {{}, "sr", "d"},
        // erta and ertb stand in a thread's order but are busy from the function's start.
        {{"-regDis=6"}, "d", "macl"},
        {{"-regDis=6", "-regDis=5"}, "macl", "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        Compile("register_order.c", c.options);
        EXPECT_EQ(recorder->places["_Shape_OV613E_Plain_.often"], c.often) << console;
        EXPECT_EQ(recorder->places["_Shape_OV613E_Plain_.rare"], c.rare);
    }
}

// The frame register of the stack model cannot be given up; the scratchpad models have none.
TEST_F(Prologue_Program, DisablingBInTheStackModelIsRefusedForFunctionsOnly) {
    Compile("register_order.c", {"-regDis=3"});
    std::vector<std::string> refusals;
    for (size_t at = console.find("CC ERROR [500]"); at != std::string::npos;
         at = console.find("CC ERROR [500]", at + 1))
        refusals.push_back(
            console.substr(console.find("line ", at),
                           console.find(':', console.find("line ", at)) - console.find("line ", at)));
    EXPECT_EQ(refusals, (std::vector<std::string>{"line 29", "line 34", "line 39", "line 44"})) << console;
    EXPECT_NE(console.find("stack frame register allocated by code; code using the stack cannot be compiled"),
              std::string::npos);
    Compile("register_order.c", {"-regDis=3", "-globalScratchpad"});
    EXPECT_EQ(console.find("CC ERROR [500]"), std::string::npos) << console;
}

// A thread called from another is a jump: the statement after it is stranded (523), the statement before
// it and the thread's implicit end are not.
TEST_F(Prologue_Program, CodeAfterAThreadCallIsStranded) {
    Write("jump.c", "_eTPU_class K\n{\npublic:\n    _eTPU_thread T(_eTPU_matches_disabled);\n"
                    "    _eTPU_thread U(_eTPU_matches_disabled);\n    _eTPU_entry_table table;\n};\n"
                    "int24 g;\n_eTPU_thread K::U(_eTPU_matches_disabled)\n{\n    g = 2;\n}\n"
                    "_eTPU_thread K::T(_eTPU_matches_disabled)\n{\n    g = 1;\n    U();\n    g = 3;\n}\n");
    const Cc_Run run = Run({"jump.c", "-out=jump.eao"});
    EXPECT_EQ(run.code, 0) << run.console;
    EXPECT_EQ(codegen_test::MessageIds(run.console), std::vector<std::string>{"W523"}) << run.console;
    EXPECT_NE(
        run.console.find("line 17: code may be stranded as it follows a no-return call to an _eTPU_thread "
                         "or _eTPU_fragment"),
        std::string::npos)
        << run.console;
    const Log items = codegen_test::Texts(codegen_test::Listing(Read("jump.eao")));
    EXPECT_NE(std::find(items.begin(), items.end(), "ref BAF_13_0_ StandardTest _K_OV613E_U_ 0"), items.end())
        << testing::PrintToString(items);
}

// The index register that placed memory arguments is given back: the next call's saves find it.
TEST_F(Prologue_Program, MemoryArgumentsGiveTheIndexRegisterBack) {
    Write("index.c",
          "int24 Sum4(int24 a, int24 b, int24 c, int24 d) { return a + b + c + d; }\n"
          "int24 Add3(int24 a, int24 b, int24 c) { return a + b + c; }\n"
          "int24 r, s, x;\n"
          "void F(void)\n{\n    r = Sum4(x, 1, 2, 3);\n    s = Add3(Add3(x, 1, 2), x, Add3(1, 2, 3));\n}\n");
    const Cc_Run run = Run({"index.c", "-out=index.eao"});
    EXPECT_EQ(run.code, 0) << run.console;
    EXPECT_EQ(codegen_test::MessageIds(run.console), std::vector<std::string>{}) << run.console;
}

// An address passed as an argument is the value itself: nothing is read through it before the call, in
// a register or in the callee's frame.
TEST_F(Prologue_Program, AddressArgumentsArePassedNotReadThrough) {
    Write("addresses.c", "void R(int24 *d1, int24 *s1, int24 *d2, int24 *s2);\nint24 a1, a2, b1, b2;\n"
                         "void F(void)\n{\n    R(&a1, &b1, &a2, &b2);\n}\n");
    const Cc_Run run = Run({"addresses.c", "-out=addresses.eao"});
    EXPECT_EQ(run.code, 0) << run.console;
    EXPECT_EQ(codegen_test::MessageIds(run.console), std::vector<std::string>{}) << run.console;
    std::vector<std::string> ram, addresses;
    for (const codegen_test::Listing_Item& item : codegen_test::Listing(Read("addresses.eao"))) {
        if (item.text.rfind("ref BAF", 0) == 0)
            break;
        if (item.text.rfind("ram ", 0) == 0)
            ram.push_back(item.text);
        if (item.text.rfind("ref BBS", 0) == 0)
            addresses.push_back(item.text.substr(item.text.rfind(' ', item.text.size() - 3) + 1));
    }
    // The saves of the prologue and the fourth address's slot are writes; nothing is read.
    ASSERT_FALSE(ram.empty()) << Read("addresses.eao");
    for (const std::string& access : ram)
        EXPECT_EQ(access.find(" read "), std::string::npos) << access << "\n" << Read("addresses.eao");
    EXPECT_EQ(addresses, (std::vector<std::string>{"b2 0", "a1 0", "b1 0", "a2 0"})) << Read("addresses.eao");
}

// diob bound to a register variable of the file: the epilogue's index request warns instead of evicting
// it, and a 24-bit store that would want diob writes from the value's own store register.
TEST_F(Prologue_Program, AFileRegisterVariableInDiobIsWarnedOfAndNeverOverwritten) {
    Write("diob.c", "int24 g;\nregister _DIOB int24 *rp;\n"
                    "void Plain(void)\n{\n    g = 5 + g;\n}\n"
                    "void Through(void)\n{\n    g = *rp;\n}\n");
    const Cc_Run run = Run({"diob.c", "-out=diob.eao"});
    EXPECT_EQ(run.code, 0) << run.console;
    EXPECT_EQ(codegen_test::MessageIds(run.console), (std::vector<std::string>{"W960", "W960"}))
        << run.console;
    EXPECT_NE(run.console.find("line 3: although the diob register"), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("line 7: although the diob register"), std::string::npos) << run.console;
    std::ifstream in(m_dir + "diob.eao");
    std::stringstream object;
    object << in.rdbuf();
    std::vector<std::string> ram;
    for (const codegen_test::Listing_Item& item : codegen_test::Listing(object.str()))
        if (item.isWord) {
            EXPECT_EQ(item.text.find("op diob ="), std::string::npos) << item.text;
            if (item.text.rfind("ram ", 0) == 0)
                ram.push_back(item.text);
        }
    EXPECT_EQ(ram, (std::vector<std::string>{"ram p read 24 global 0", "ram p write 24 global 0",
                                             "ram p read 24 diob", "ram p write 24 global 0"}))
        << object.str();
}

// A thread that ends in a fragment call leaves no stranded-code warning to the next function.
TEST_F(Prologue_Program, TheNoReturnMarkEndsWithItsFunction) {
    Write("strand.c", "void Callee(void);\n_eTPU_fragment Tail(void);\n"
                      "_eTPU_class K\n{\npublic:\n    _eTPU_thread T(_eTPU_matches_disabled);\n"
                      "    _eTPU_entry_table table;\n};\n"
                      "_eTPU_thread K::T(_eTPU_matches_disabled)\n{\n    Tail();\n}\n"
                      "void After(void)\n{\n    Callee();\n}\n");
    const Cc_Run run = Run({"strand.c", "-out=strand.eao"});
    EXPECT_EQ(run.code, 0) << run.console;
    EXPECT_EQ(codegen_test::MessageIds(run.console), std::vector<std::string>{}) << run.console;
}

} // namespace

namespace {

using namespace codegen;

// The real generator on intrinsic calls, with the rows of the intrinsics the front end does not know;
// the object is kept even when an error discards the compiler's.
class Intrinsic_Program : public Cc_Folder_Test {
protected:
    void Compile(const std::vector<std::string>& options = {}) {
        std::ifstream in(std::string(VREX_TEST_DATA_DIR) + "/intrinsic_calls.c");
        std::stringstream source;
        source << in.rdbuf();
        Write("intrinsic_calls.c", source.str());
        helper = std::make_unique<ParseHelper>();
        generator = std::make_unique<Cc_Code_Generator>(*helper);
        generator->AddLibraryRow("__nop", 37, 0, 7, {EIV_NOP_FORCE});
        generator->AddLibraryRow("ZELT_ClearAllEvents", 187, 0, 7,
                                 {EIV_LSR_CLEAR, EIV_MRLA_CLEAR, EIV_MRLB_CLEAR, EIV_TDL_CLEAR_BOTH});
        generator->AddLibraryRow("ZELT_NotYet", 150, 0, 7, {0});
        generator->AddLibraryRow("ZELT_OtherTarget", 151, 0, 4, {EIV_NOP_FORCE});
        helper->SetConsole([this](std::string_view text) { console.append(text); });
        helper->SetCodeGenerator(generator.get());
        FILE* capture = std::tmpfile();
        ASSERT_NE(capture, nullptr);
        generator->SetVisitorSetup([capture](IntermediateNodeCodeGenAction& v) { v.out.SetFile(capture); });
        codegen_test::CompileInProcess(*helper, m_dir + "intrinsic_calls.c", m_dir + "unit.eao", options);
        object = codegen_test::ReadText(capture);
        std::fclose(capture);
    }
    // A function's text, from its start record to its end record.
    std::string Section(const std::string& function) const {
        const size_t from = object.find(".def; .bf; .scl 101; .tag " + function + ";");
        const size_t to = object.find(".def; .ef; .scl 101; .tag " + function + ";", from);
        return from == std::string::npos || to == std::string::npos ? "" : object.substr(from, to - from);
    }
    static size_t Count(const std::string& text, const std::string& piece) {
        size_t n = 0;
        for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
            ++n;
        return n;
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        static const std::regex message("CC (ERROR|WARNING) \\[(\\d+)\\] file \"[^\"]*\" line (\\d+)");
        for (auto it = std::sregex_iterator(console.begin(), console.end(), message);
             it != std::sregex_iterator(); ++it)
            out.push_back(((*it)[1] == "WARNING" ? "W" : "") + (*it)[2].str() + "@" + (*it)[3].str());
        return out;
    }

    std::unique_ptr<ParseHelper> helper;
    std::unique_ptr<Cc_Code_Generator> generator;
    std::string console;
    std::string object;
};

TEST_F(Intrinsic_Program, RegionsMarkersAndOneInstructionRowsInTheObject) {
    Compile();
    // A nop survives optimisation: between two boundaries, alone in an atomic region.
    const std::string nop = Section("Nop");
    const std::regex nopForm(
        "\n\\.optBoundary;\n\\.region atomic, (_Nop_OV613E___ATOMIC_REGION_\\d+_);\n\t// [^\n]*\n"
        "\\.opstart 0x([0-9a-f]{8}); \\.opend;\n\\.endregion \\1;\n\\.optBoundary;\n\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(nop, m, nopForm)) << nop;
    EXPECT_TRUE(codegen_test::Has(static_cast<uint32_t>(std::stoul(m[2].str(), nullptr, 16)), EIV_NOP_FORCE));

    // The inner pair of a nested region is counted and ignored.
    const std::string nested = Section("Nested");
    EXPECT_EQ(Count(nested, ".region atomic,"), 1u) << nested;
    EXPECT_EQ(Count(nested, ".endregion __Nested_OV613E___ATOMIC_REGION_"), 0u);
    EXPECT_EQ(Count(nested, ".endregion _Nested_OV613E___ATOMIC_REGION_"), 1u) << nested;

    const std::string markers = Section("Markers");
    size_t at = 0;
    for (const char* marker : {"\n.optBoundary;\n\n", "\n.optDisStart;\n\n", "\n.optDisEnd;\n\n",
                               "\n.loopIterationsWCTL 5;\n\n"}) {
        at = markers.find(marker, at);
        EXPECT_NE(at, std::string::npos) << marker << markers;
    }

    // All four fields of the channel function in one instruction, before the return.
    const std::vector<uint32_t> words =
        codegen_test::Words(codegen_test::Listing(".file \"x.c\";\n" + Section("ClearAll")));
    ASSERT_EQ(words.size(), 2u) << Section("ClearAll");
    for (const int32_t field : {EIV_LSR_CLEAR, EIV_MRLA_CLEAR, EIV_MRLB_CLEAR, EIV_TDL_CLEAR_BOTH})
        EXPECT_TRUE(codegen_test::Has(words[0], field)) << field;
}

TEST_F(Intrinsic_Program, UnmatchedRegionEndsAndMissingRowsAreReportedAtTheirCalls) {
    Compile();
    // The load inside the nested region is that statement's only code, and it has no effect. The region
    // left open by the last but one function takes nothing of the last.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"W540@23", "W550@24", "540@31", "920@49", "920@54",
                                                    "541@61", "541@63", "500@75", "500@76"}))
        << console;
    // The region's end fits what it collected into one instruction, and says when it cannot.
    EXPECT_NE(console.find("line 76: Could not fit requested operation into a single opcode: \n"),
              std::string::npos)
        << console;
    for (const char* text : {"_AtomicBegin() found within another atomic region (nested atomic regions)",
                             "_AtomicEnd() found without a matching _AtomicBegin()",
                             "this library function 'ZELT_NotYet' not supported yet",
                             "this library function 'ZELT_OtherTarget' not supported on the compile target",
                             "_AtomicEnd() is not within the matching scope of the _AtomicBegin()",
                             "Leaving scope of _AtomicBegin() and no _AtomicEnd() has been found"})
        EXPECT_NE(console.find(text), std::string::npos) << text;
    console.clear();
    Compile({"-target=ETPU2"});
    EXPECT_EQ(console.find("not supported on the compile target"), std::string::npos) << console;
}

// Through the built compiler: after each multiply or divide a label of its own and one branch back to it
// while the unit is busy; the code after the wait reads the operands again.
TEST_F(Intrinsic_Program, EachMultiplyOrDivideWaitsForTheUnitOnItsOwnLabel) {
    Write("mdu.c",
          "int24 a1, b1, r1;\nvoid __mults8(int24 a, int24 b);\nvoid __divu8(int24 a, int24 b);\n"
          "void __rotate_right_1(int24 a);\n"
          "void Mul(void)\n{\n    __mults8(a1, b1);\n    __divu8(a1, 3);\n    __rotate_right_1(a1);\n"
          "    r1 = a1;\n}\n");
    const Cc_Run run = Run({"mdu.c", "-out=mdu.eao"});
    ASSERT_EQ(run.code, 0) << run.console;
    object = Read("mdu.eao");
    const std::string mul = Section("Mul");
    ASSERT_FALSE(mul.empty()) << object;
    for (int n = 0; n < 2; ++n) {
        const std::string label = "_Mul_OV613E___MAC_INTRINSIC_WAIT_" + std::to_string(n) + "_";
        const std::string definition = ".def " + label + "; .val 0xffffffff; .scl 200; .type 0xe; .endef;\n";
        const size_t at = mul.find(definition);
        ASSERT_NE(at, std::string::npos) << mul;
        // The first instruction after the label branches to it while the unit is busy.
        const size_t op = mul.find(".opstart ", at);
        ASSERT_NE(op, std::string::npos);
        const std::string between = mul.substr(at + definition.size(), op - at - definition.size());
        const std::string line = mul.substr(op, mul.find('\n', op) - op);
        EXPECT_NE(line.find(".oplabel BAF_13_0_,StandardTest," + label + ",0;"), std::string::npos) << line;
        EXPECT_NE(between.find("seq   if MacBusy==true then goto Mul::__MAC_INTRINSIC_WAIT_" +
                               std::to_string(n) + ", flush;"),
                  std::string::npos)
            << between;
    }
    // The rotate is no multiply-divide operation: no third wait.
    EXPECT_EQ(Count(mul, ".def _Mul_OV613E___MAC_INTRINSIC_WAIT_"), 2u) << mul;
}

} // namespace
