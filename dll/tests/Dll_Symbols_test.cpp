// Symbols, local variables and window texts through the library, on the example's image as an ELF file
// whose DWARF gives the toggle function a channel-frame variable, locals and globals of several shapes,
// with the engine stopped inside the toggle's match thread.

#include "dll/tests/Dll_Example_Elf.h"
#include "dll/tests/Dll_Test_Support.h"
#include "dll/tests/Dll_Window_Render.h"

#include "dll/Dll_Engine.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/etpu/sim/tests/ETpu_Assemble.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using namespace dll_test;

constexpr int kMatchLine = 4;
// The first instruction after the call, and the subroutine after the image.
constexpr uint32_t kAfterCall = kToggleMatch + 4;
// One line past the call, so a stop on this line happens after the subroutine has returned and the
// return address has been set.
constexpr int kAfterCallLine = kMatchLine + 1;
constexpr uint32_t kSubroutine = kImageEnd;

// Builds the DWARF and the line table for the example and writes them with a patched image. The
// names, addresses and offsets chosen here are the numbers the tests below rely on, so a change to
// one of them has to be carried into the tests too.
void WriteSymbolElf(const fs::path& elfPath, const fs::path& sourcePath) {
    using namespace dwarf_build;
    const std::string file = sourcePath.string();
    Die unit = ExampleUnit(sourcePath);
    // This int is three bytes wide while int32 is four. That is why the test that checks half in
    // memory reads three bytes and puts them together itself.
    unit.Child(Die(TAG_BASE_TYPE).Label("int").Name("int").Data1(AT_BYTE_SIZE, 3).Data1(AT_ENCODING, 5));
    unit.Child(Die(TAG_BASE_TYPE).Label("int32").Name("int32").Data1(AT_BYTE_SIZE, 4).Data1(AT_ENCODING, 5));
    Die pair(TAG_STRUCTURE);
    // Two four-byte members at offsets 0 and 4 fill the eight bytes. For pr at 0x210 this puts
    // pr.b at 0x214, the address the first test writes directly.
    pair.Label("pair").Name("pair").Data1(AT_BYTE_SIZE, 8);
    pair.Child(Die(TAG_MEMBER).Name("a").Type("int32").Block(AT_DATA_MEMBER_LOCATION, Expr().PlusUconst(0)));
    pair.Child(Die(TAG_MEMBER).Name("b").Type("int32").Block(AT_DATA_MEMBER_LOCATION, Expr().PlusUconst(4)));
    unit.Child(std::move(pair));
    // The typedef lets the variable "both" reach the structure only through another name, so
    // listing it as expandable proves that typedefs are looked through.
    unit.Child(Die(TAG_TYPEDEF).Label("pair_t").Name("pair_t").Type("pair"));
    Die array(TAG_ARRAY);
    // The upper bound is the last valid index, so 3 means four int32 elements, 16 bytes in all.
    // With list at 0x220, list[2] lies at 0x220 + 2 * 4 = 0x228.
    array.Label("arr").Type("int32").Child(Die(TAG_SUBRANGE).Data1(AT_UPPER_BOUND, 3));
    unit.Child(std::move(array));
    // The type is given by label, so it must match a Label set on one of the type entries of this
    // unit.
    auto var = [](const std::string& name, const std::string& type, const std::vector<uint8_t>& location) {
        Die v(TAG_VARIABLE);
        v.Name(name).Type(type).Location(location);
        return v;
    };
    Die mode(TAG_ENUMERATION);
    mode.Label("mode").Name("mode").Data1(AT_BYTE_SIZE, 4);
    mode.Child(Die(TAG_ENUMERATOR).Name("IDLE").Data1(AT_CONST_VALUE, 0));
    mode.Child(Die(TAG_ENUMERATOR).Name("RUNNING").Data1(AT_CONST_VALUE, 1));
    mode.Child(Die(TAG_ENUMERATOR).Name("DONE").Data1(AT_CONST_VALUE, 2));
    unit.Child(std::move(mode));
    unit.Child(var("g", "int32", Expr().Addr(0x200)));
    unit.Child(var("state", "mode", Expr().Addr(0x204)));
    unit.Child(var("pr", "pair", Expr().Addr(0x210)));
    unit.Child(var("list", "arr", Expr().Addr(0x220)));
    // A unit-level variable addressed from register 31, the same register Toggle names as its
    // frame base. With channel 0's frame at 0x100 the offset 5 gives 0x105. Its function list ties
    // it to function 0, the one SetUp checks the target is running.
    Die half = var("half", "int", Expr().Breg(31, 5));
    half.Block(AT_ETPU_FUNCTIONS, {0});
    unit.Child(std::move(half));
    Die toggle(TAG_SUBPROGRAM);
    toggle.Name("Toggle").Flag(AT_EXTERNAL).Data1(AT_DECL_FILE, 1).Addr(AT_LOW_PC, kToggleStart);
    toggle.Addr(AT_HIGH_PC, 0x820).Block(AT_ETPU_FUNCTIONS, {0}).Block(AT_FRAME_BASE, Expr().Reg(31));
    // The offsets follow on without gaps: four bytes at 0x20, the eight-byte pair at 0x24, then
    // the array at 0x24 + 8 = 0x2C. The mangled first name is there to show that the library lists
    // it as "inner".
    toggle.Child(var("_Blk_OV613E_inner_", "int32", Expr().Fbreg(0x20)));
    toggle.Child(var("both", "pair_t", Expr().Fbreg(0x24)));
    toggle.Child(var("entries", "arr", Expr().Fbreg(0x2C)));
    unit.Child(std::move(toggle));
    Sections s = Builder().Build(unit);
    LineProgram lines;
    lines.files = {file};
    lines.SetAddress(kToggleStart).AdvanceLine(2).Copy();
    lines.AdvancePc(kToggleMatch - kToggleStart).AdvanceLine(kMatchLine - 2).Copy();
    lines.AdvancePc(kAfterCall - kToggleMatch).AdvanceLine(kAfterCallLine - kMatchLine).Copy();
    lines.AdvancePc(kCounterStart - kAfterCall).AdvanceLine(1).Copy();
    lines.AdvancePc(kImageEnd - kCounterStart).EndSequence();
    s.line = lines.Build();
    // The match thread first calls a subroutine that only returns, so that its return address is valid
    // where the test stops; its two instructions move up a word.
    WriteExampleElf(elfPath, kSubroutine + 4, s, [](std::vector<uint8_t>& code) {
        // Stores a word with its most significant byte first: the shifts run 24, 16, 8, 0, so
        // 0x11223344 becomes 11 22 33 44 in rising addresses.
        auto put = [&code](uint32_t address, uint32_t word) {
            for (uint32_t i = 0; i < 4; ++i) {
                code[address + i] = static_cast<uint8_t>(word >> (24 - 8 * i));
            }
        };
        // The eight bytes are taken out into a separate vector because source and target overlap
        // by four bytes; copying forward in place would overwrite the second instruction before it
        // was read. The copy must also come before the call is put over the first instruction.
        const std::vector<uint8_t> thread(code.begin() + kToggleMatch, code.begin() + kToggleMatch + 8);
        std::copy(thread.begin(), thread.end(), code.begin() + kAfterCall);
        using namespace etpu_sim_test;
        // The call takes the word freed at the start of the thread. The instruction after it is at
        // kAfterCall, which is the return address the frame test expects to find.
        put(kToggleMatch, Assemble(EFMT_E4, {EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_CALL, EIV_FLS_FLUSH},
                                   static_cast<int32_t>(kSubroutine)));
        // The subroutine is one instruction placed right after the original image, which is why
        // the image is written with an end of kSubroutine + 4.
        put(kSubroutine, Assemble(EFMT_D3, {EIV_RD_RETURN, EIV_FLS_FLUSH, EIV_END_NIL}));
    });
}

// Each test gets its own folder and a newly opened example, stopped at the breakpoint after the
// call. The static helpers wrap the library's buffer-based calls, so that the tests can compare
// strings and structures.
class DllSymbols : public testing::Test {
protected:
    void SetUp() override {
        // Set before the example is opened, so that messages from opening and running are recorded
        // and can be printed by the assertions that follow.
        set_screen_handler(RecordingHandler);
        WriteFile(example / "toggle.c", "// toggle\n\nvoid Toggle(void) {\n\n    toggle();\n}\n");
        WriteSymbolElf(example / "toggle.elf", example / "toggle.c");
        WriteFile(example / "symbols.cmd", ScriptWithoutExit());
        ASSERT_EQ(OpenExample(example, "symbols.cmd", "toggle.elf"), 0) << Record().All();
        // The source file has to exist and the executable has to be loaded by now, since the
        // breakpoint is given as a file and a line. The line after the call is chosen so that the
        // thread is still active while its return address is already valid.
        ASSERT_EQ(add_breakpoint(example.Path("toggle.c").c_str(), kAfterCallLine, 1, -1), 0);
        ASSERT_EQ(Command(11), 0);
        RunUntilStopped();
        ASSERT_FALSE(Target().vtt_IsIdle()) << "stopped inside the thread: " << Record().All();
        ASSERT_EQ(Target().vtt_GetFunctionNumber(), 0);
        // Drops the messages of opening and running, so that a test which looks for a message
        // finds only those of its own calls.
        Record() = Handler_Record{};
    }
    // Looks the target up on each call instead of keeping a reference. It dereferences the result
    // directly, so the example must have been opened before.
    static Top_Target& Target() { return *dll::Manager().GetTarget(0); }
    // Evaluates through the engine itself, past the library's exported functions, which makes it
    // the reference the library's answers are compared with. The text starts empty, so an
    // evaluation that writes nothing gives an empty string.
    static std::string Watch(const char* expression) {
        char text[VREX_DLL_TEXT_SIZE] = "";
        Target().EvaluateWatch(expression, text, sizeof text, nullptr, nullptr);
        return text;
    }
    struct Answer {
        int result;
        std::string value;
        std::string expression;
        int symbolFlag;
    };
    // Both texts are passed in and out: the library may change the buffers, and the answer carries
    // what they hold after the call. With write 0 the value is read, with 1 it is stored. The flag
    // starts at -1, so a 0 in the answer shows that the call set it.
    static Answer Eval(const std::string& expression, const std::string& value = "", int write = 0) {
        char text[VREX_DLL_TEXT_SIZE];
        char valueText[VREX_DLL_TEXT_SIZE];
        char extra[VREX_DLL_TEXT_SIZE] = "";
        std::snprintf(text, sizeof text, "%s", expression.c_str());
        std::snprintf(valueText, sizeof valueText, "%s", value.c_str());
        int symbolFlag = -1;
        int resultFlag = -1;
        int flags = 0;
        const int result = get_set_symbol_by_name(0, text, valueText, extra, -1, &symbolFlag, 0, 0, &resultFlag,
                                                  &flags, write);
        return {result, valueText, text, symbolFlag};
    }
    // The defaulted comparison covers the name and both numbers, so a whole list can be checked
    // against an expected one, order included.
    struct Local {
        std::string name;
        int flag;
        int expandable;
        bool operator==(const Local&) const = default;
    };
    // Asks for the entries 0 to count - 1 and leaves the handle unreleased; that remains the
    // caller's task. The numbers start at -1, so one the library did not fill in shows up in the
    // comparison.
    static std::vector<Local> Locals(const void* handle, int count) {
        std::vector<Local> out;
        for (int i = 0; i < count; ++i) {
            char name[VREX_DLL_TEXT_SIZE] = "";
            int flag = -1;
            int expandable = -1;
            EXPECT_EQ(get_local_variable_by_index(0, handle, i, name, &flag, &expandable), 0) << i;
            out.push_back({name, flag, expandable});
        }
        return out;
    }

    Example_Folder example;
};

TEST_F(DllSymbols, ValuesAreReadAndWrittenAsTheWatchTextsShowThem) {
    // The value 42 in big-endian order, written straight to memory at 0x214, which is pr.b: the
    // structure at 0x210 plus the member offset 4. This gives the reads below one value known
    // without the expression evaluator.
    uint8_t bytes[4] = {0, 0, 0, 42};
    uint8_t faults[4] = {};
    Target().GetMemMap().vmm_WriteImage(bytes, 4, 5, 0x214, faults);
    for (const char* expression : {"g", "pr.b", "list[2]", "half", "@0.half"}) {
        const Answer read = Eval(expression);
        EXPECT_EQ(read.result, 0) << expression;
        EXPECT_EQ(read.value, Watch(expression)) << expression;
        EXPECT_EQ(read.expression, expression);
        EXPECT_EQ(read.symbolFlag, 0);
    }
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // 42 and leaves open what follows the number.
    EXPECT_EQ(Eval("pr.b").value.rfind("42", 0), 0u) << Eval("pr.b").value;

    // The blanks around 77 must be trimmed before the number is read. After a successful write the
    // buffer no longer holds the typed text but the text of the value now stored, so it must equal
    // what Watch shows.
    for (const char* expression : {"g", "pr.b", "list[2]", "half"}) {
        const Answer written = Eval(expression, " 77 ", 1);
        EXPECT_EQ(written.result, 0) << expression;
        EXPECT_EQ(written.value, Watch(expression)) << "the value now stored: " << expression;
        EXPECT_EQ(written.value.rfind("77", 0), 0u) << written.value;
    }
    // Checks the write in raw memory, independent of any symbol lookup. The three bytes are joined
    // with the most significant first, so 0, 0, 77 gives 77.
    uint8_t half[3] = {};
    Target().GetMemMap().vmm_ReadImage(0x105, 3, 5, half, faults);
    EXPECT_EQ((half[0] << 16) | (half[1] << 8) | half[2], 77) << "in channel 0's frame at 0x100";

    // Every failing step of a write answers 1; the host's text stays, trimmed once trimming was reached.
    const struct {
        const char* expression;
        const char* typed;
        const char* after;
    } failures[] = {
        {"nothing", " 5 ", " 5 "}, // the first evaluation fails
        {"g", " zz ", "zz"},       // no number
        {"pr", "5", "5"},          // a structure takes no number
    };
    for (const auto& f : failures) {
        const Answer written = Eval(f.expression, f.typed, 1);
        EXPECT_EQ(written.result, 1) << f.expression;
        EXPECT_EQ(written.value, f.after) << f.expression;
    }
    EXPECT_EQ(Eval("g").value.rfind("77", 0), 0u) << "nothing was written";
    EXPECT_EQ(Eval("nothing").result, 1);
}

TEST_F(DllSymbols, AnExpressionThatDoesNotFitIsRefusedAndOthersComeBackWhole) {
    // The two lengths lie on either side of the limit: one character less than the buffer size
    // leaves room for the terminating zero, while the full size puts that zero just past it.
    const std::string longest(VREX_DLL_TEXT_SIZE - 1, 'g');
    const std::string tooLong(VREX_DLL_TEXT_SIZE, 'g');
    // The vector is one byte longer than the library's text size. The library finds no zero within
    // its limit, but the string comparison below still ends inside the vector.
    std::vector<char> text(tooLong.begin(), tooLong.end()); // no terminating zero within the buffer
    text.push_back('\0');
    char value[VREX_DLL_TEXT_SIZE] = "kept";
    char extra[VREX_DLL_TEXT_SIZE] = "";
    int flag = -1;
    EXPECT_EQ(get_set_symbol_by_name(0, text.data(), value, extra, -1, &flag, 0, 0, &flag, &flag, 0), 1);
    EXPECT_STREQ(value, "kept");
    EXPECT_EQ(std::string(text.data()), tooLong) << "nothing copied back";
    // This one fits and fails only because no symbol has that name; the expression must come back
    // uncut all the same.
    const Answer longName = Eval(longest);
    EXPECT_EQ(longName.result, 1);
    EXPECT_EQ(longName.expression, longest);
    EXPECT_EQ(get_symbol_by_index(), 1);
}

TEST_F(DllSymbols, LocalHandlesListTheFunctionAndFrameZero) {
    int count = -1;
    void* handle = nullptr;
    // Frame -1 asks for the function the target is stopped in. Frame 0 further down has to give
    // the same list.
    ASSERT_EQ(get_local_variable_handle(0, -1, &count, &handle), 0);
    // The channel variable is no local of an unmangled function.
    const std::vector<Local> expected = {{"inner", 0, 0}, {"both", 0, 1}, {"entries", 0, 1}};
    EXPECT_EQ(Locals(handle, count), expected) << "mangled by their member part, typedefs looked through";
    EXPECT_EQ(*static_cast<const int*>(handle), count) << "the count leads the block";
    // Valid indexes run from 0 to count - 1, so the two nearest values outside, count and -1, are
    // both refused.
    char name[VREX_DLL_TEXT_SIZE] = "";
    int flag = 0;
    int expandable = 0;
    EXPECT_EQ(get_local_variable_by_index(0, handle, count, name, &flag, &expandable), 1);
    EXPECT_EQ(get_local_variable_by_index(0, handle, -1, name, &flag, &expandable), 1);
    EXPECT_EQ(release_local_variable_handle(0, handle), 0);

    // The call stack: the thread's call made its return address valid, so frame 0 is the current
    // function; an eTPU walks no further.
    ASSERT_EQ(Target().vtt_GetReturnAddress(), static_cast<int32_t>(kAfterCall));
    int frameCount = -1;
    void* frame0 = nullptr;
    ASSERT_EQ(get_local_variable_handle(0, 0, &frameCount, &frame0), 0);
    EXPECT_EQ(Locals(frame0, frameCount), expected);
    EXPECT_EQ(release_local_variable_handle(0, frame0), 0);
    // Even when the frame does not exist, the call sets the count to 0 and hands out a block with
    // a count of 0, which the caller has to release like any other.
    for (int frame : {1, 100}) {
        void* none = nullptr;
        frameCount = -1;
        EXPECT_EQ(get_local_variable_handle(0, frame, &frameCount, &none), 1) << frame;
        EXPECT_EQ(frameCount, 0);
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(*static_cast<const int*>(none), 0);
        EXPECT_EQ(release_local_variable_handle(0, none), 0) << "a failed call's handle is released too";
    }

    // Entry tables are dropped, however many follow each other.
    for (const char* entry : {"_Blk_OV613E_inner_", "both"}) {
        Symbol* found[4] = {};
        int32_t n = 0;
        Target().GetSymbolTables().CollectSymbolsByName(entry, found, 4, n);
        ASSERT_EQ(n, 1) << entry;
        found[0]->m_role = SYMBOL_ROLE_ENTRY_TABLE;
    }
    // A new handle is needed to see the changed roles, and only the unmarked array is left in it.
    ASSERT_EQ(get_local_variable_handle(0, -1, &count, &handle), 0);
    EXPECT_EQ(Locals(handle, count), (std::vector<Local>{{"entries", 0, 1}}));
    EXPECT_EQ(release_local_variable_handle(0, handle), 0);
}

TEST_F(DllSymbols, HandlesTheLibraryDidNotHandOutOrNoLongerHoldsAreRefused) {
    int count = 0;
    void* handle = nullptr;
    char name[VREX_DLL_TEXT_SIZE] = "untouched";
    int flag = 0;
    int expandable = 0;
    // Both outputs are required. When either is null the call fails, and the handle variable that
    // was passed stays null.
    EXPECT_EQ(get_local_variable_handle(0, -1, nullptr, &handle), 1);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(get_local_variable_handle(0, -1, &count, nullptr), 1);
    EXPECT_EQ(get_local_variable_handle(5, -1, &count, &handle), 1) << "an empty slot";
    EXPECT_EQ(handle, nullptr);

    // A block laid out as a handle, that the library never handed out.
    struct {
        int count;
        void* entries[VREX_DLL_LOCALS];
    } foreign = {1, {name}};
    const struct {
        const char* what;
        void* handle;
    } bad[] = {{"null", nullptr}, {"foreign", &foreign}};
    for (const auto& b : bad) {
        EXPECT_EQ(get_local_variable_by_index(0, b.handle, 0, name, &flag, &expandable), 1) << b.what;
        EXPECT_EQ(release_local_variable_handle(0, b.handle), 1) << b.what;
    }
    EXPECT_STREQ(name, "untouched");

    ASSERT_EQ(get_local_variable_handle(0, -1, &count, &handle), 0);
    ASSERT_GT(count, 0);
    EXPECT_EQ(release_local_variable_handle(0, handle), 0);
    // After the release the address is unknown to the library again, so a second release fails
    // just as a lookup does.
    EXPECT_EQ(get_local_variable_by_index(0, handle, 0, name, &flag, &expandable), 1) << "released";
    EXPECT_EQ(release_local_variable_handle(0, handle), 1) << "released twice";

    // A handle kept over a new executable refers to freed symbols: it is only released.
    ASSERT_EQ(get_local_variable_handle(0, -1, &count, &handle), 0);
    // Loading the executable again replaces the symbols the open handle points to. Lookups through
    // it must fail without touching the name, but the release still succeeds, so a host can clean
    // up after a reload.
    File_Buffer image(example.Path("toggle.elf"));
    ASSERT_EQ(do_file("eTPU", image, 5, 0, 0), 0) << Record().All();
    EXPECT_EQ(get_local_variable_by_index(0, handle, 0, name, &flag, &expandable), 1) << "stale";
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(release_local_variable_handle(0, handle), 0);

    // A count the host overwrote is refused.
    ASSERT_EQ(get_local_variable_handle(0, -1, &count, &handle), 0);
    *static_cast<int*>(handle) = VREX_DLL_LOCALS + 1;
    // The count is one more than a handle can hold. The refused release does not give the handle
    // up: once the right count is put back, the release succeeds.
    EXPECT_EQ(get_local_variable_by_index(0, handle, 0, name, &flag, &expandable), 1);
    EXPECT_EQ(release_local_variable_handle(0, handle), 1);
    *static_cast<int*>(handle) = count;
    EXPECT_EQ(release_local_variable_handle(0, handle), 0);
}

// The register-style windows of the eTPU target, each as its partner's template renders it.
TEST_F(DllSymbols, WindowTextsAreTheirPartnersRenders) {
    // Pairs each window type with the command number whose rendering serves as the expected text.
    const struct {
        int type;
        int command;
    } windows[] = {{1, 1287}, {2, 1278}, {3, 1289}, {14, 801}, {15, 802}, {16, 836}, {17, 1288}};
    for (const auto& w : windows) {
        const std::string rendered = PartnerRender(0, w.command);
        // The buffer has room to spare and is filled with x, so the comparison holds only if the
        // library wrote its own terminating zero right after the text.
        std::vector<char> text(rendered.size() + 100, 'x');
        EXPECT_EQ(get_fast_text_win_text(128, w.type, text.data(), static_cast<int>(text.size())), 0)
            << "target numbers are taken modulo 128";
        EXPECT_EQ(std::string(text.data()), rendered) << w.type;
        // A size of 11 leaves ten characters and the terminating zero. The buffer is exactly that
        // long, so there is no slack to hide a longer write.
        std::vector<char> cut(11, 'x');
        EXPECT_EQ(get_fast_text_win_text(0, w.type, cut.data(), 11), 0);
        EXPECT_EQ(std::string(cut.data()), rendered.substr(0, 10)) << "cut at the size: " << w.type;
    }

    Record() = Handler_Record{};
    char text[64] = "kept";
    for (int type : {0, 19}) {
        EXPECT_EQ(get_fast_text_win_text(0, type, text, sizeof text), 1);
        EXPECT_TRUE(Record().Any("Bad Window Type object passed to get_fast_text_win_text()")) << type;
    }
    EXPECT_EQ(get_fast_text_win_text(0, 12, text, sizeof text), 1) << "an eTPU target has no wait table";
    EXPECT_STREQ(text, "kept");
    for (int size : {0, -1}) {
        EXPECT_EQ(get_fast_text_win_text(0, 1, text, size), 1) << size;
    }
    EXPECT_STREQ(text, "kept");
    // One byte is enough for the terminating zero alone, so size 1 succeeds with an empty text,
    // while sizes 0 and -1 fail and leave the buffer as it was.
    EXPECT_EQ(get_fast_text_win_text(0, 1, text, 1), 0);
    EXPECT_STREQ(text, "");

    // The earlier messages are dropped first. The call answers 0 here, so only the two messages
    // and the text left empty tell that nothing could be shown.
    Record() = Handler_Record{};
    text[0] = '\0';
    EXPECT_EQ(get_fast_text_win_text(0, 6, text, sizeof text), 0) << "no memory entry for eTPU type 6";
    EXPECT_TRUE(Record().Any("DLL Interface missing memory function code"));
    EXPECT_TRUE(Record().Any("DLL Interface missing memory size"));
    EXPECT_STREQ(text, "");
}

TEST_F(DllSymbols, MemoryWindowsKeepOnlyTheLinesThatFit) {
    // The code memory: the example's image, 16 bytes a line.
    std::vector<char> all(200000, 'x');
    all[0] = '\0';
    ASSERT_EQ(get_fast_text_win_text(0, 7, all.data(), static_cast<int>(all.size())), 0);
    const std::string whole(all.data());
    std::vector<std::string> lines;
    std::istringstream in(whole);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 65536u / 16u);
    EXPECT_EQ(lines[0].rfind("0000: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0x80].rfind("0800: ", 0), 0u) << lines[0x80];
    EXPECT_EQ(whole.back(), '\n');

    std::vector<char> small(100, 'x');
    small[0] = '\0';
    ASSERT_EQ(get_fast_text_win_text(0, 7, small.data(), 100), 0);
    const std::string fitted(small.data());
    // Rebuilds the expected text with the same rule: a line is kept if the text so far, the line
    // and 10 more characters stay below the size. With nothing kept yet, a line of 89 characters
    // fits in 100, as 0 + 89 + 10 = 99, and one of 90 does not.
    std::string expected;
    for (const std::string& line : lines) {
        if (expected.size() + line.size() + 10 < 100) {
            expected += line + "\n";
        }
    }
    EXPECT_EQ(fitted, expected);
    // Without this check the comparison above would also pass if no line fitted at all.
    EXPECT_FALSE(fitted.empty());

    // A host text without its terminating zero is measured within the size only.
    std::vector<char> full(50, 'y');
    // The 50 bytes hold no zero, so the existing text counts as filling the buffer. No line is
    // added, and the last byte becomes the terminating zero, leaving 49 characters.
    EXPECT_EQ(get_fast_text_win_text(0, 7, full.data(), 50), 0);
    EXPECT_EQ(std::string(full.data()), std::string(49, 'y'));
}

// Logged variables: added while stopped, sampled by the runs between two stops.
TEST_F(DllSymbols, DiscreteNodesLogTheirVariablesChanges) {
    char text[VREX_DLL_TEXT_SIZE] = "";
    int flags = -1;
    ASSERT_EQ(add_discrete_node_symbol(0, "g", text, &flags, -1, 0, 0), 0);
    EXPECT_EQ(std::string(text), Watch("g"));
    ASSERT_EQ(add_discrete_node_symbol(0, "state", text, &flags, -1, 0, 0), 0);
    std::snprintf(text, sizeof text, "%s", "kept");
    // The last argument decides what happens to an expression that cannot be evaluated: with 0 the
    // node is refused, with 1 it is added without a value. The text is left alone both times.
    EXPECT_EQ(add_discrete_node_symbol(0, "nothing", text, &flags, -1, 0, 0), 1) << "not kept on error";
    ASSERT_EQ(add_discrete_node_symbol(0, "missing", text, &flags, -1, 0, 1), 0) << "kept on error";
    EXPECT_STREQ(text, "kept");

    // The breakpoint from SetUp would otherwise be able to end a run before its time.
    delete_all_breakpoints();
    int until = 8;
    // Each value is written while the target is stopped and then sampled by a run, the first up to
    // 8 and the second up to 12. In state, 3 matches no enumerator, while the final 1 is RUNNING.
    for (const char* value : {"3", "1"}) {
        ASSERT_EQ(Eval("g", value, 1).result, 0);
        ASSERT_EQ(Eval("state", value, 1).result, 0);
        ASSERT_EQ(RunToTime(17, 0, 0, until), 0);
        RunUntilStopped();
        until += 4;
    }

    // The nodes in their order, by position and by name.
    std::vector<std::string> names;
    std::vector<int> numbers;
    for (int i = 0;; ++i) {
        char name[VREX_DLL_TEXT_SIZE] = "";
        int number = -1;
        int kind = -1;
        float b1 = 0;
        float b2 = 0;
        int flag = -1;
        int logging = -1;
        // The end of the list is found by the first index that is refused, so the loop needs no
        // count from the library.
        if (get_discrete_node_by_index(0, i, name, &number, &kind, &b1, &b2, &flag, &logging) != 0) {
            break;
        }
        names.emplace_back(name);
        numbers.push_back(number);
        // The node kept despite its error is listed but not logged.
        EXPECT_EQ(logging, names.back() == "missing" ? 0 : 1) << name;
        int byName = -1;
        int kindByName = -1;
        float n2 = 1;
        float n1 = 1;
        int flagByName = -1;
        ASSERT_EQ(get_discrete_node_by_name(0, name, &byName, &kindByName, &n2, &n1, &flagByName), 0);
        EXPECT_EQ(byName, number);
        EXPECT_EQ(kindByName, kind);
        EXPECT_EQ(n1, b1) << "the second bound comes first by name";
        EXPECT_EQ(n2, b2);
        EXPECT_EQ(flagByName, flag);
    }
    ASSERT_EQ(names, (std::vector<std::string>{"g", "state", "missing"}));
    int n = 0;
    int k = 0;
    float f = 0;
    int fl = 0;
    EXPECT_EQ(get_discrete_node_by_name(0, "nothing", &n, &k, &f, &f, &fl), 1);

    // g's samples, by time and index: its value before the runs, then 3, then 1.
    auto samples = [&](int number) {
        std::vector<float> values;
        int index = -1;
        float value = 0;
        int w0 = 0;
        int w1 = 0;
        int w2 = 0;
        char state[VREX_DLL_TEXT_SIZE] = "";
        if (get_discrete_node_state_by_time(0, 0, 0, 0, 1, number, &index, &value, &w0, &w1, &w2, 0, state) != 0) {
            return values;
        }
        values.push_back(value);
        for (int next = -1; get_discrete_node_state_by_index(0, 1, number, index, &next, &value, &w0, &w1, &w2) == 0;
             index = next) {
            values.push_back(value);
        }
        return values;
    };
    const std::vector<float> g = samples(numbers[0]);
    ASSERT_GE(g.size(), 2u) << (g.empty() ? -1.0f : g[0]) << " at " << Now();
    // Only the last two samples are fixed, since the number of samples before the first run is
    // left open.
    EXPECT_EQ(g[g.size() - 2], 3.0f);
    EXPECT_EQ(g.back(), 1.0f);
    float max = 0;
    float min = 0;
    EXPECT_EQ(get_discrete_node_data_range(0, numbers[0], 1, 0, 0, 0, 0, 0, 0, &max, &min), 0);
    EXPECT_EQ(max, 3.0f);
    // The value g had before the runs may be in the range too, so the minimum may lie below 1.
    EXPECT_LE(min, 1.0f);

    // The enumerated one names its states.
    int index = -1;
    float value = 0;
    int w[3];
    char state[VREX_DLL_TEXT_SIZE] = "";
    // The time is 2 * 10^10 units and needs more than 32 bits, so it is passed as two ints: the
    // high half is 4 and the low half 2820130816, which becomes -1474836480 as an int.
    const uint64_t later = 20 * 1000000000ull; // 20 us, after the last run
    ASSERT_EQ(get_discrete_node_state_by_time(0, 0, static_cast<int>(later >> 32), static_cast<int>(later), 0,
                                              numbers[1], &index, &value, &w[0], &w[1], &w[2], 1, state),
              0);
    EXPECT_EQ(value, 1.0f);
    EXPECT_STREQ(state, "RUNNING");
    EXPECT_EQ(get_discrete_node_state_by_time(0, 0, 0, 0, 2, numbers[1], &index, &value, &w[0], &w[1], &w[2], 0,
                                              state),
              1)
        << "another mode";

    // The extended record: the expression, an empty list and the two context numbers.
    char expression[VREX_DLL_TEXT_SIZE] = "";
    int values[VREX_DLL_VALUES];
    // The starting values 0 and 7 differ from the expected -1 and 0, so the checks pass only if
    // the call writes both numbers.
    int word1 = 0;
    int word2 = 7;
    ASSERT_EQ(get_discrete_node_extended_data(0, numbers[0], expression, values, &word1, &word2), 0);
    EXPECT_STREQ(expression, "g");
    EXPECT_EQ(values[0], -1);
    EXPECT_EQ(word1, -1);
    EXPECT_EQ(word2, 0);
    EXPECT_EQ(get_discrete_node_extended_data(0, 999, expression, values, &word1, &word2), 1);

    // The name must be gone from the lookup afterwards; the return value cannot show this, as it
    // is the same for the second removal.
    EXPECT_EQ(remove_discrete_node_symbol(0, "state"), 0);
    EXPECT_EQ(remove_discrete_node_symbol(0, "state"), 0) << "0 also when nothing matched";
    EXPECT_EQ(get_discrete_node_by_name(0, "state", &n, &k, &f, &f, &fl), 1);
    int out = 0;
    EXPECT_EQ(get_discrete_node_state_by_index(0, 1, numbers[0], 100000, &out, &value, &w[0], &w[1], &w[2]), 1)
        << "a sample index outside the ring";
    EXPECT_EQ(get_discrete_node_state_by_index(0, 2, numbers[0], 0, &out, &value, &w[0], &w[1], &w[2]), 1);

    // The eTPU target has no analog data.
    Record() = Handler_Record{};
    float analog = 0;
    EXPECT_EQ(get_analog_node_last_data(0, 1, &analog, &w[0], &w[1], &w[2]), 1);
    EXPECT_TRUE(Record().Any("Analog data not available?"));
}

} // namespace
