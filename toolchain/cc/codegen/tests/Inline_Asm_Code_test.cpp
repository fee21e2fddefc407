// Inline assembly: line extraction, operand rewriting, type words and the assembler's command line as
// tables; whole compilations in process that run the built ZELT_asm (or a stand-in program) and read the
// temporary files, the messages and the spliced object.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "platform/win/Files.h"
#include "toolchain/cc/codegen/Cc_Code_Generator.h"
#include "toolchain/cc/codegen/Inline_Asm_Code.h"
#include "toolchain/cc/codegen/tests/Codegen_Test_Support.h"
#include "toolchain/cc/codegen/tests/Memory_Test_Support.h"
#include "toolchain/cc/frontend/Cc_Driver.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

using codegen::ExtractInlineAsmLine;
using codegen::InlineAsmTypeWord;
using codegen::RewriteInlineAsmOperands;

// A wrapper gives its inner text followed by one space, so "#asm(nop;;)" becomes "nop;; ". Text
// before the first wrapper is kept, but text between two wrappers and after the last is dropped:
// "before #asm(one;;) between #asm(two;;) after" ends as "before one;; two;; ". The closing
// parenthesis is found by nesting, which is why "a(b(c))" comes out whole. A line without a
// wrapper, even one holding a lone '#', comes back unchanged.
TEST(InlineAsmLine, WrappersGiveWhatIsInsideTheirOuterParentheses) {
    struct Case {
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {"    ram p = g;;", "    ram p = g;;"},
        {"#asm(nop;;)", "nop;; "},
        {"#asm(alu a = (b + 1);;)", "alu a = (b + 1);; "},
        // white space after '#' and between "asm" and '(' is kept only inside
        {"# \tasm (nop;;)", " nop;; "},
        {"before #asm(one;;) between #asm(two;;) after", "before one;; two;; "},
        {"#asm(a(b(c)))", "a(b(c)) "},
        {"x # y", "x # y"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractInlineAsmLine(c.text), c.want) << c.text;
}

// Variables and types built by hand: arr an array of four 4-byte words, s a structure with b at byte 3,
// list an array of three such structures.
class Operand_Rewriting : public ::testing::Test {
protected:
    // Runs before each test, so tests may add types and variables of their own without affecting
    // one another. The numbers agree with each other: four words of 4 bytes make the array's 16,
    // and three structures of 4 bytes make the list's 12.
    void SetUp() override {
        word = Type(KIND_SINT32, 4);
        byte = Type(KIND_SINT8, 1);
        arrayType = Type(KIND_ARRAY, 16);
        // m_length counts elements while m_size counts bytes of the whole array, so an index is
        // scaled by the size of m_baseType and not by this number.
        arrayType->m_length = 4;
        arrayType->m_baseType = word;
        structType = Type(KIND_STRUCT, 4);
        memberA = Type(KIND_MEMBER, 0);
        memberA->m_name = "a";
        memberA->m_baseType = byte;
        memberB = Type(KIND_MEMBER, 0);
        memberB->m_name = "b";
        memberB->m_offset = 3;
        memberB->m_baseType = byte;
        // Members form a chain that starts at the structure's m_nextMember and goes on through
        // each member's own m_nextMember. Here it runs a, then b, then null.
        structType->m_nextMember = memberA;
        memberA->m_nextMember = memberB;
        listType = Type(KIND_ARRAY, 12);
        listType->m_length = 3;
        listType->m_baseType = structType;
        arr = Variable("arr", arrayType);
        s = Variable("s", structType);
        list = Variable("list", listType);
    }
    // Every record already has one owner, its unique_ptr in types. The links are cut before the
    // vectors are destroyed, so that freeing one record cannot reach another through the chain.
    void TearDown() override {
        // The member chain is not owned by the structure's record.
        structType->m_nextMember = nullptr;
        memberA->m_nextMember = nullptr;
    }
    // The record lives on the heap and the vector holds only its owner, so the returned pointer
    // stays good when later calls make the vector grow. The fixture keeps it and must not delete
    // it.
    SymbolType* Type(uint32_t kind, int32_t size) {
        types.push_back(std::make_unique<SymbolType>(kind));
        types.back()->m_size = size;
        return types.back().get();
    }
    // Works like Type: the symbol is owned by the vector and the caller gets a borrowed pointer. A
    // null type is accepted, which the type word test uses.
    Symbol* Variable(const char* name, SymbolType* type) {
        symbols.push_back(std::make_unique<Symbol>(name, 0));
        symbols.back()->m_type = type;
        return symbols.back().get();
    }

    // Declared before symbols, so it is destroyed after them, and no symbol outlives the type it
    // points to.
    std::vector<std::unique_ptr<SymbolType>> types;
    std::vector<std::unique_ptr<Symbol>> symbols;
    // Borrowed pointers into the two vectors, null until SetUp has run.
    SymbolType* word = nullptr;
    SymbolType* byte = nullptr;
    SymbolType* arrayType = nullptr;
    SymbolType* structType = nullptr;
    SymbolType* memberA = nullptr;
    SymbolType* memberB = nullptr;
    SymbolType* listType = nullptr;
    Symbol* arr = nullptr;
    Symbol* s = nullptr;
    Symbol* list = nullptr;
};

// An operand becomes the variable's name, a plus sign and a byte offset. For list[2].b that is 2 *
// 4 for the index plus 3 for the member, giving list+11. Indexes are read as C constants: 0x3
// gives 3 * 4 = 12, and 010 is octal 8, giving 32. The latter lies past the array's 16 bytes, so
// no bounds are checked here. A bare aggregate name gets +0.
TEST_F(Operand_Rewriting, ConstantIndexesAndMembersBecomeOffsets) {
    struct Case {
        const char* line;
        const char* want;
    };
    const Case cases[] = {
        {"ram p = arr[2];;", "ram p = arr+8;;"},
        {"ram p = arr [ 0x3 ] ;;", "ram p = arr+12 ;;"},
        {"ram p = arr[010];;", "ram p = arr+32;;"},
        {"ram p = arr;;", "ram p = arr+0;;"},
        {"ram p = s.b;;", "ram p = s+3;;"},
        {"ram p = s . b;;", "ram p = s+3;;"},
        {"ram p = list[2].b;;", "ram p = list+11;;"},
        // what does not fit stays after the part before it
        {"ram p = arr[i];;", "ram p = arr+0[i];;"},
        {"ram p = arr[-1];;", "ram p = arr+0[-1];;"},
        {"ram p = s.zz;;", "ram p = s+0.zz;;"},
        {"ram p = list[1].q;;", "ram p = list+4.q;;"},
        // a longer identifier is not the variable
        {"ram p = my_arr[2];;", "ram p = my_arr[2];;"},
        {"ram p = arr2[2];;", "ram p = arr2[2];;"},
        // the last remembered is tried first, and only one reference is rewritten
        {"ram arr[1] = s.b;;", "ram arr[1] = s+3;;"},
        // s first occurs inside "sum": s is passed over and arr is taken
        {"ram sum = arr[1];;", "ram sum = arr+4;;"},
        {"nop;;", "nop;;"},
    };
    // The order matters, because the search goes from the back: s, then arr, then list. In "ram
    // arr[1] = s.b;;" it is therefore s that is rewritten and arr[1] that stays. In "ram p =
    // list[2].b;;" the first s sits inside "list", so the search moves on until it reaches list
    // itself.
    const std::vector<const Symbol*> remembered = {list, arr, s};
    for (const Case& c : cases) {
        // The rewriting changes its argument in place, so each case works on a copy and the
        // table's own text remains for the failure message.
        std::string line = c.line;
        RewriteInlineAsmOperands(line, remembered);
        EXPECT_EQ(line, c.want) << c.line;
    }
}

// Arrays are judged by their element and not by their total: five bytes of int8 give int8, and
// sixteen bytes of 4-byte words give int32. Sizes 2 and 3 both give int24, and so does a variable
// without a type.
TEST_F(Operand_Rewriting, TypeWordsFollowSizeAndWordOffset) {
    SymbolType* shortType = Type(KIND_SINT16, 2);
    SymbolType* int24 = Type(KIND_SINT24, 3);
    SymbolType* late = Type(KIND_STRUCT, 4);
    // Size 4 together with a word offset of 1 is expected to give int24, whereas the plain 4-byte
    // word gives int32. Size alone therefore does not settle the word.
    late->m_wordOffset = 1;
    SymbolType* bytes = Type(KIND_ARRAY, 5);
    bytes->m_length = 5;
    bytes->m_baseType = byte;
    // The typedef's own size is 0, so int32 can come only from following m_baseType to the word.
    SymbolType* alias = Type(KIND_TYPEDEF, 0);
    alias->m_baseType = word;
    struct Case {
        SymbolType* type;
        const char* want;
    };
    const Case cases[] = {{word, "int32"}, {alias, "int32"},     {arrayType, "int32"},
                          {late, "int24"}, {shortType, "int24"}, {int24, "int24"},
                          {byte, "int8"},  {bytes, "int8"},      {nullptr, "int24"}};
    for (const Case& c : cases) {
        Symbol* v = Variable("v", c.type);
        // The kind is printed to tell the cases apart, since they all use the name "v". The null
        // case has no kind to read and prints 0.
        EXPECT_STREQ(InlineAsmTypeWord(v), c.want) << (c.type ? c.type->m_kind : 0);
    }
}

// Checks the two forms of one command together: the argument vector, whose pieces carry no quotes,
// and the single line, where the program and both files are quoted. The table lists only the
// options between them, because the paths are the same in each case.
TEST(InlineAsmCommand, EachOptionGivesItsPiece) {
    struct Case {
        const char* name;
        int32_t target;
        // The compiler's verbosity is not simply copied: 5 becomes -verb=2, while 6 and 7 pass
        // through. Switching the output off overrides it, so 9 becomes -verb=0.
        int32_t verbosity;
        // Stored inverted in the helper, where allOutput is true when messages are on.
        bool outputOff;
        int32_t syntax;
        int32_t style;
        std::vector<std::string> want; // between the program and the two files
    };
    const Case cases[] = {
        {"defaults",
         1,
         5,
         false,
         1,
         TC_STYLE_ZELT,
         {"-target=eTPU1", "-verb=2", "-mangle-", "-inline", "-syntax=fs", "-msgStyle=ZELT"}},
        {"eTPU2, verbosity 7, own syntax, MSDV",
         4,
         7,
         false,
         0,
         TC_STYLE_MSDV,
         {"-target=eTPU2", "-verb=7", "-mangle-", "-inline", "-syntax=orv", "-msgStyle=MSDEV"}},
        {"verbosity 6 passes through, GNU",
         1,
         6,
         false,
         1,
         TC_STYLE_GNU,
         {"-target=eTPU1", "-verb=6", "-mangle-", "-inline", "-syntax=fs", "-msgStyle=GNU"}},
        {"messages switched off, DIAB has no style",
         1,
         9,
         true,
         1,
         TC_STYLE_DIAB,
         {"-target=eTPU1", "-verb=0", "-mangle-", "-inline", "-syntax=fs"}},
    };
    for (const Case& c : cases) {
        // A new helper for each case keeps one case's settings from reaching the next.
        ParseHelper helper;
        helper.settings.targetCode = c.target;
        helper.settings.asmSyntax = c.syntax;
        helper.messages.verbosity = c.verbosity;
        helper.messages.allOutput = !c.outputOff;
        helper.messages.style = c.style;
        codegen::Inline_Asm_Command command;
        // Null means success; otherwise the result is the text of the failure. The assertion stops
        // the test here, since the command is of no use to the comparisons below after a failure.
        ASSERT_EQ(codegen::BuildInlineAsmCommand(helper, "/bin/ZELT_asm", "/o/__u_inline_0.sta",
                                                 "/o/__u_inline_0.eao", command),
                  nullptr)
            << c.name;
        std::vector<std::string> want = {"/bin/ZELT_asm"};
        want.insert(want.end(), c.want.begin(), c.want.end());
        want.insert(want.end(), {"/o/__u_inline_0.sta", "-out=/o/__u_inline_0.eao"});
        EXPECT_EQ(command.arguments, want) << c.name;
        // The expected line ends each piece with a space, the last one included, so the comparison
        // fails if the trailing space is trimmed.
        std::string line = "\"/bin/ZELT_asm\" ";
        for (const std::string& piece : c.want)
            line += piece + " ";
        line += "\"/o/__u_inline_0.sta\" \"-out=/o/__u_inline_0.eao\" ";
        EXPECT_EQ(command.line, line) << c.name;
    }
}

// Three lengths meet three different outcomes. A program path of 4093 characters fails by itself
// with the first message. A source path of 4050 characters fails later, when it is added to the
// pieces before it, with the second. The third call is tight but succeeds.
TEST(InlineAsmCommand, TooLongPiecesAreFactoryErrors) {
    ParseHelper helper;
    codegen::Inline_Asm_Command command;
    const char* failure =
        codegen::BuildInlineAsmCommand(helper, std::string(4093, 'a'), "s.sta", "s.eao", command);
    ASSERT_NE(failure, nullptr);
    EXPECT_STREQ(failure, "unable to run ZELT assembler (factory error)");
    failure =
        codegen::BuildInlineAsmCommand(helper, "/bin/ZELT_asm", std::string(4050, 's'), "s.eao", command);
    ASSERT_NE(failure, nullptr);
    EXPECT_STREQ(failure, "overflow of ZELT assembler command buffer (factory error)");
    // Short of room for the message style, the piece alone is left out.
    failure = codegen::BuildInlineAsmCommand(helper, std::string(4022, 'a'), "s", "o", command);
    EXPECT_EQ(failure, nullptr);
    EXPECT_EQ(command.line.find("-msgStyle"), std::string::npos);
    // Leaving the style out must bring the whole line within the limit, files included, and not
    // merely avoid an error.
    EXPECT_LE(command.line.size(), codegen::Inline_Asm_Code::COMMAND_LIMIT);
}

// A block whose source cannot be made is reported, not dropped in silence.
TEST(InlineAsmFiles, ASourceThatCannotBeCreatedIsError850) {
    // Calls the block compiler directly on a hand-made tree, without the driver, so the one error
    // counted can come only from this block.
    ParseHelper helper;
    std::string console;
    helper.SetConsole([&console](std::string_view text) { console.append(text); });
    helper.settings.sourcePath = "u.c";
    // The temporary source is placed by the object's path. A folder that does not exist makes its
    // creation fail, whatever the name of the C source.
    helper.settings.objectPath = "/no_such_folder_for_inline_asm/u.eao";
    codegen_test::Recording_Registers registers;
    IntermediateNodeCodeGenAction visitor(helper, registers);
    IntermediateNode group(IN_INLINE_ASM_GROUP);
    auto* line = new IntermediateNode(IN_INLINE_ASM_LINE);
    line->SetSourceText("nop;;");
    group.AddChild(line);
    codegen::Inline_Asm_Code code;
    code.CompileInlineAssembly(visitor, &group);
    EXPECT_EQ(helper.messages.errors, 1u);
    EXPECT_NE(console.find("850"), std::string::npos) << console;
    EXPECT_NE(console.find("unable to create the inline assembly source file"), std::string::npos) << console;
    // The failed block still counts, so its number is used up and is not given to the next block.
    EXPECT_EQ(code.Blocks(), 1);
}

// ---------------------------------------------------------------------------------------------------------
// Whole compilations.

class Inline_Asm_Program : public Cc_Folder_Test {
protected:
    // Compiles unit.c in process; the real ZELT_asm unless an assembler is given.
    int32_t Compile(const std::string& source, std::vector<std::string> options = {},
                    const std::string& assembler = "") {
        // The source is written first because the driver reads it from disk. The rest follows
        // dependency: the generator is built from the helper, and both must be in place before
        // Main runs.
        Write("unit.c", source);
        helper = std::make_unique<ParseHelper>();
        generator = std::make_unique<Cc_Code_Generator>(*helper);
        // Tests may compile several times. Clearing here means that console holds the messages of
        // the latest run only.
        console.clear();
        helper->SetConsole([this](std::string_view text) { console.append(text); });
        helper->SetCodeGenerator(generator.get());
        // Must come before Main, since the blocks are assembled during that call.
        if (!assembler.empty())
            generator->InlineAssembly().SetAssembler(assembler);
        const std::string path = m_dir + "unit.c";
        const std::string out = "-out=" + m_dir + "unit.eao";
        // argv only borrows its characters from path, out and options. All three live until Main
        // returns, so they must not be changed or made temporary.
        std::vector<const char*> argv = {"ZELT_cc", path.c_str(), out.c_str()};
        for (const std::string& o : options)
            argv.push_back(o.c_str());
        // Zero is success. Tests that look only at the retained assembly source ignore this
        // result.
        return Cc_Driver::Main(*helper, static_cast<int32_t>(argv.size()), argv.data());
    }
    // The temporary files left in the folder.
    std::vector<std::string> Temporaries() const {
        // A temporary is recognised by a name starting with "__"; rfind with position 0 tests just
        // the start of the name. The result keeps the order List gives.
        std::vector<std::string> out;
        for (const std::string& name : List())
            if (name.rfind("__", 0) == 0)
                out.push_back(name);
        return out;
    }
    // The object's lines from each ".inlineAsmStart;" to its ".inlineAsmEnd;".
    static std::string Spliced(const std::string& object) {
        // Blocks are joined in the order they stand in the object, with nothing put between them.
        // An object without a start mark gives an empty string, which tests use to tell whether
        // anything was spliced.
        std::string out;
        for (size_t at = object.find(".inlineAsmStart;"); at != std::string::npos;
             at = object.find(".inlineAsmStart;", at + 1)) {
            // A start mark without an end mark stops the search, so an unfinished block adds
            // nothing.
            const size_t end = object.find(".inlineAsmEnd;", at);
            if (end == std::string::npos)
                break;
            // Copies through the newline that ends the end mark's line. If that newline is
            // missing, find gives npos, adding 1 wraps to 0, and subtracting at gives a huge
            // count, so substr takes the rest of the text.
            out += object.substr(at, object.find('\n', end) + 1 - at);
        }
        return out;
    }
    // A stand-in assembler: a shell script of the given body, which sees the arguments as "$@".
    std::string Script(const std::string& name, const std::string& body) {
        // A newly written file cannot be run as a program, so the owner's permissions are set
        // before its path is returned. The full path is what SetAssembler is given.
        Write(name, "#!/bin/sh\n" + body);
        std::filesystem::permissions(m_dir + name, std::filesystem::perms::owner_all);
        return m_dir + name;
    }

    // Kept after Compile returns so that tests can read the error count and the number of blocks.
    // The generator is declared after the helper it was built from and is therefore destroyed
    // first.
    std::unique_ptr<ParseHelper> helper;
    std::unique_ptr<Cc_Code_Generator> generator;
    std::string console;
};

const char* const kPlainFunction = "int g;\n"
                                   "int arr[4];\n"
                                   "void f(void)\n"
                                   "{\n"
                                   "    g = 1;\n"
                                   "#asm\n"
                                   "    ram p = g;;\n"
                                   "    ram arr[2] = p;;\n"
                                   "#endasm\n"
                                   "}\n";

// Compares the whole generated source, so a change in headings, blank lines or order shows up
// here. Position 7 appears twice on purpose: once for the block as a whole, ahead of
// inline_asm_start, and once for its first line.
TEST_F(Inline_Asm_Program, APlainFunctionsBlockIsDeclaredAssembledAndSpliced) {
    ASSERT_EQ(Compile(kPlainFunction, {"-asmSyntax=ORV", "-retainAsm"}), 0) << console;
    EXPECT_EQ(Read("__unit_inline_0.sta"), "// GLOBAL VAR DECLS\n\n"
                                           "int24\t\tg;\n"
                                           "int24\t\tarr;\n"
                                           "\n// ENGINE VAR DECLS\n\n"
                                           "\n\n// CHAN FRAME VAR DECLS\n\n"
                                           "\n\n// INLINE ASM\n\n"
                                           "#pragma original_src_file \"" +
                                               m_dir +
                                               "unit.c\" 7\n"
                                               "#pragma inline_asm_start\n"
                                               "#pragma optimization_disable_start\n\n"
                                               "#pragma original_src_file \"" +
                                               m_dir +
                                               "unit.c\" 7\n"
                                               "    ram p = g;;\n"
                                               "#pragma original_src_file \"" +
                                               m_dir +
                                               "unit.c\" 8\n"
                                               "    ram arr+8 = p;;\n"
                                               "\n#pragma optimization_disable_end\n"
                                               "#pragma inline_asm_end\n");
    // With -retainAsm both files stay, under plain names numbered from 0.
    EXPECT_EQ(Temporaries(), (std::vector<std::string>{"__unit_inline_0.eao", "__unit_inline_0.sta"}));
    // The spliced code is the assembler's own from its start line to its end line.
    const std::string assembled = Read("__unit_inline_0.eao");
    const std::string spliced = Spliced(Read("unit.eao"));
    // Two empty strings would also compare equal, so the presence of spliced code is checked
    // first.
    ASSERT_FALSE(spliced.empty());
    EXPECT_EQ(spliced, Spliced(assembled));
    // The write to arr+8 shows its offset twice: as 2 in the instruction and as the byte offset 8
    // in the reference that follows it.
    EXPECT_EQ(
        codegen_test::Texts(codegen_test::Listing(spliced)),
        (std::vector<std::string>{"ram p read 24 global 0", "ref AID_7_0_ OV6B2D_NAMELESS_CLASS g 0",
                                  "ram p write 24 global 2", "ref AID_7_0_ OV6B2D_NAMELESS_CLASS arr 8"}))
        << spliced;
}

TEST_F(Inline_Asm_Program, WithoutRetainAsmNothingStaysBehind) {
    ASSERT_EQ(Compile(kPlainFunction, {"-asmSyntax=ORV"}), 0) << console;
    EXPECT_TRUE(Temporaries().empty());
    // The absence of files proves nothing if no block was assembled, so the object must also
    // contain the block's code.
    EXPECT_FALSE(Spliced(Read("unit.eao")).empty());
}

// Without -retainAsm the compiler must choose other names when the plain ones may belong to
// someone else.
TEST_F(Inline_Asm_Program, AFileOfThePlainNameIsNeverTouched) {
    // What another compilation into this folder would have there.
    Write("__unit_inline_0.sta", "not ours\n");
    // The planted object has valid start and end marks. If the compiler read it by mistake, "not
    // ours" would be spliced into unit.eao, and the check below would find it.
    Write("__unit_inline_0.eao", ".inlineAsmStart;\nnot ours\n.inlineAsmEnd;\n");
    ASSERT_EQ(Compile(kPlainFunction, {"-asmSyntax=ORV"}), 0) << console;
    EXPECT_EQ(Read("__unit_inline_0.sta"), "not ours\n");
    EXPECT_EQ(Spliced(Read("unit.eao")).find("not ours"), std::string::npos);
    // The two remaining files are the planted ones; the compiler's own pair has been deleted.
    EXPECT_EQ(Temporaries().size(), 2u);
}

TEST_F(Inline_Asm_Program, ThreadOutsideAClassGetsAClassAndUsingBlockOfItsName) {
    const char* source = "int24 g;\n"
                         "_eTPU_thread Lone(_eTPU_matches_disabled)\n"
                         "{\n"
                         "    static int24 count;\n"
                         "#asm\n"
                         "    nop;;\n"
                         "#endasm\n"
                         "}\n";
    // The exit status is not checked. The test is about the retained source, which is read
    // whatever the compilation's result.
    Compile(source, {"-asmSyntax=ORV", "-retainAsm"});
    const std::string text = Read("__unit_inline_0.sta");
    const size_t chan = text.find("// CHAN FRAME VAR DECLS\n\n");
    ASSERT_NE(chan, std::string::npos) << text;
    // "// GLOBAL VAR DECLS" and its two newlines are 21 characters, so g must be the very first
    // declaration under the heading.
    EXPECT_EQ(text.find("int24\t\tg;\n"), text.find("// GLOBAL VAR DECLS\n\n") + 21) << text;
    // The search starts at chan, so a class written before that heading would not count.
    EXPECT_NE(text.find("_eTPU_class Lone\n{\n", chan), std::string::npos) << text;
    EXPECT_NE(text.find("};\n\n\n// INLINE ASM\n\nusing Lone\n{\n#pragma original_src_file"),
              std::string::npos)
        << text;
    // The using block opened before the instructions must be closed by the last line of the file.
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");
    EXPECT_EQ(text.find("mimic"), std::string::npos);
}

TEST_F(Inline_Asm_Program, AClassMethodDeclaresItsClassVariablesAndMemberFunctions) {
    const char* source = "int24 g;\n"
                         "_eTPU_class Pulse\n"
                         "{\n"
                         "public:\n"
                         "    int24 width;\n"
                         "    int8 flag;\n"
                         "    _eTPU_thread Start(_eTPU_matches_disabled);\n"
                         "    _eTPU_entry_table table;\n"
                         "};\n"
                         "_eTPU_thread Pulse::Start(_eTPU_matches_disabled)\n"
                         "{\n"
                         "#asm\n"
                         "    ram p = width;;\n"
                         "#endasm\n"
                         "}\n";
    ASSERT_EQ(Compile(source, {"-asmSyntax=ORV", "-retainAsm"}), 0) << console;
    const std::string text = Read("__unit_inline_0.sta");
    const size_t open = text.find("_eTPU_class Pulse\n{\n");
    ASSERT_NE(open, std::string::npos) << text;
    // The search for the closing brace starts at the class, so block holds this class's
    // declarations alone and the checks below cannot match text from elsewhere.
    const size_t close = text.find("};\n", open);
    const std::string block = text.substr(open, close - open);
    // The class's variables under the names the compiler's own references carry.
    EXPECT_NE(block.find("\tint24\t_Pulse_OV613E_width_;\n"), std::string::npos) << block;
    EXPECT_NE(block.find("\tint8\t_Pulse_OV613E_flag_;\n"), std::string::npos) << block;
    EXPECT_NE(block.find("\tMemberFunction\tStart;\n"), std::string::npos) << block;
    // The entry table is a member of the class in the C source but gets no declaration in the
    // assembly source.
    EXPECT_EQ(block.find("table"), std::string::npos) << block;
    EXPECT_NE(text.find("using Pulse\n{\n"), std::string::npos);
    EXPECT_EQ(text.find("mimic"), std::string::npos);
    const auto items = codegen_test::Texts(codegen_test::Listing(Spliced(Read("unit.eao"))));
    // The reference names the class and the long variable name, which shows that the spliced code
    // reaches width through the channel frame and not as a global.
    EXPECT_EQ(items, (std::vector<std::string>{"ram p read 24 chan 0",
                                               "ref AID_6_0_ Pulse _Pulse_OV613E_width_ 0"}));
    // The block says just width. The name in the instruction has to be replaced as well, or it
    // would not match the declaration above.
    EXPECT_NE(text.find("    ram p = _Pulse_OV613E_width_;;\n"), std::string::npos) << text;
}

// Outside any function there is no class to declare and no using block to open, yet the globals
// are still declared and the code is still spliced.
TEST_F(Inline_Asm_Program, AFileLevelBlockHasNoClassAndNoFunction) {
    ASSERT_EQ(Compile("int24 g;\n#asm\n  nop;;\n#endasm\n", {"-asmSyntax=ORV", "-retainAsm"}), 0) << console;
    const std::string text = Read("__unit_inline_0.sta");
    EXPECT_EQ(text.find("_eTPU_class"), std::string::npos) << text;
    EXPECT_EQ(text.find("using"), std::string::npos) << text;
    EXPECT_NE(text.find("int24\t\tg;\n"), std::string::npos) << text;
    EXPECT_NE(Spliced(Read("unit.eao")).find(".opstart"), std::string::npos);
}

TEST_F(Inline_Asm_Program, ScratchpadLocalsAreDeclaredAndHideTheGlobal) {
    const char* source = "int24 v;\n"
                         "int24 w;\n"
                         "void f(int24 a)\n"
                         "{\n"
                         "    int24 v = a;\n"
                         "#asm\n"
                         "    nop;;\n"
                         "#endasm\n"
                         "}\n";
    Compile(source, {"-asmSyntax=ORV", "-retainAsm", "-globalScratchpad"});
    const std::string text = Read("__unit_inline_0.sta");
    // Cuts the text before the engine section, so that both names are looked for among the global
    // declarations only.
    const std::string globals = text.substr(0, text.find("// ENGINE"));
    // the local v once (the scratchpad one), the global w; the global v is hidden
    EXPECT_EQ(globals.find("\tv;\n"), globals.rfind("\tv;\n")) << text;
    EXPECT_NE(globals.find("\tv;\n"), std::string::npos) << text;
    EXPECT_NE(globals.find("\tw;\n"), std::string::npos) << text;
}

TEST_F(Inline_Asm_Program, SourcePositionsFollowTheSyntaxsLineEnds) {
    // Freescale: a line ending in ';' continues its instruction, so the next gets no position. The own
    // syntax: the next line gets one only after ";;".
    struct Case {
        const char* syntax;
        const char* lines;
        std::vector<int32_t> positioned; // the lines that get a position of their own
    };
    const Case cases[] = {
        {"-asmSyntax=FS", "  nop;\n  nop.\n  ab\n  cd\n", {4, 6, 7}},
        {"-asmSyntax=ORV", "  nop;\n  nop.\n  ab\n  cd\n", {4}},
        {"-asmSyntax=ORV", "  nop;;\n  nop;;\n  a\n  b\n", {4, 5, 6}},
        // a line of one character leaves the flag as it was
        {"-asmSyntax=FS", "  nop.\n;\n  nop.\n", {4, 5, 6}},
    };
    for (const Case& c : cases) {
        Compile(std::string("void f(void)\n{\n#asm\n") + c.lines + "#endasm\n}\n", {c.syntax, "-retainAsm"});
        const std::string text = Read("__unit_inline_0.sta");
        const std::string body = text.substr(text.find("#pragma optimization_disable_start"));
        std::vector<int32_t> got;
        const std::string mark = "unit.c\" ";
        // The mark ends just before the number, and atoi stops at the newline after it.
        for (size_t at = body.find(mark); at != std::string::npos; at = body.find(mark, at + 1))
            got.push_back(std::atoi(body.c_str() + at + mark.size()));
        EXPECT_EQ(got, c.positioned) << c.syntax << "\n" << text;
        // Removing the retained files means that the next case cannot read this case's source by
        // mistake.
        for (const std::string& name : Temporaries())
            win::DeleteFile((m_dir + name).c_str());
    }
}

// Two blocks, the first wrong and the second good. A failed block must not stop the rest of the
// compilation, must not be counted as several errors and must not have its files overwritten by
// the block after it.
TEST_F(Inline_Asm_Program, AnAssemblerErrorIs850AndKeepsTheFilesAndTheNextBlockTakesTheNextNumber) {
    const char* source = "int24 g;\n"
                         "void f(void)\n"
                         "{\n"
                         "#asm\n"
                         "    this is no instruction;;\n"
                         "#endasm\n"
                         "    g = 2;\n"
                         "#asm\n"
                         "    nop;;\n"
                         "#endasm\n"
                         "}\n";
    EXPECT_NE(Compile(source, {"-asmSyntax=ORV"}), 0);
    EXPECT_NE(console.find("[850] file \"" + m_dir +
                           "unit.c\" line 5: ZELT assembler detected error with the "
                           "inline assembly (see assembler error messages for details)"),
              std::string::npos)
        << console;
    // The assembler's own message came through.
    EXPECT_NE(console.find("ERROR 20000"), std::string::npos) << console;
    EXPECT_EQ(helper->messages.errors, 1u);
    // The failed block keeps its source under the plain name; the good one, numbered 1, leaves nothing.
    EXPECT_NE(Read("__unit_inline_0.sta").find("this is no instruction"), std::string::npos);
    for (const std::string& name : Temporaries())
        EXPECT_EQ(name.rfind("__unit_inline_0.", 0), 0u) << name;
    // Both blocks are counted, so the failed one has used number 0 even though it gave no code.
    EXPECT_EQ(generator->InlineAssembly().Blocks(), 2);
}

TEST_F(Inline_Asm_Program, AMissingAssemblerIs850WithTheSourceKept) {
    EXPECT_NE(Compile(kPlainFunction, {"-asmSyntax=ORV"}, m_dir + "no_assembler_here"), 0);
    EXPECT_NE(console.find("[850]"), std::string::npos) << console;
    EXPECT_NE(console.find("unable to find the ZELT assembler (factory error)"), std::string::npos)
        << console;
    // The source is written before the assembler is started, so it is there even when no program
    // can be found. The rewritten arr+8 shows that it went through the operand step.
    EXPECT_NE(Read("__unit_inline_0.sta").find("ram arr+8 = p;;"), std::string::npos);
}

TEST_F(Inline_Asm_Program, AStandInAssemblerSeesTheCommandLineAndItsOutputIsJudged) {
    // Records its arguments; writes an object without a start line and succeeds.
    const std::string quiet = Script("quiet.sh", "for a in \"$@\"; do echo \"$a\"; done > \"" + m_dir +
                                                     "args.txt\"\n"
                                                     "for a in \"$@\"; do case \"$a\" in -out=*) echo "
                                                     "'.line 1;' > \"${a#-out=}\";; esac; done\n"
                                                     "echo assembler says hello\nexit 0\n");
    // The target is given in capitals and must reach the assembler as eTPU2. The DIAB style has no
    // counterpart there, so no message style may be passed.
    ASSERT_EQ(Compile(kPlainFunction, {"-asmSyntax=ORV", "-msgStyle=DIAB", "-target=ETPU2"}, quiet), 0)
        << console;
    EXPECT_NE(console.find("assembler says hello"), std::string::npos) << console;
    // An object without a start mark is no error: nothing is spliced and the error count stays at
    // zero.
    EXPECT_TRUE(Spliced(Read("unit.eao")).empty());
    EXPECT_EQ(helper->messages.errors, 0u);
    const std::string args = Read("args.txt");
    // Finding the text at position 0 fixes the order of the options and puts the source file right
    // after them. The match stops after "__unit_inline_0." because the rest of an unretained name
    // is not fixed.
    EXPECT_EQ(
        args.find("-target=eTPU2\n-verb=2\n-mangle-\n-inline\n-syntax=orv\n" + m_dir + "__unit_inline_0."),
        0u)
        << args;
    EXPECT_EQ(args.find("msgStyle"), std::string::npos) << args;
    EXPECT_NE(args.find("-out=" + m_dir + "__unit_inline_0."), std::string::npos) << args;
    EXPECT_TRUE(Temporaries().empty());

    // At verbosity 9 the command line is shown, the compiler's verbosity passed on.
    ASSERT_EQ(Compile(kPlainFunction, {"-asmSyntax=ORV", "-verb=9"}, quiet), 0) << console;
    EXPECT_NE(console.find("\tStart assembler process : \"" + quiet +
                           "\" -target=eTPU1 -verb=9 -mangle- -inline -syntax=orv -msgStyle=ZELT \"" + m_dir +
                           "__unit_inline_0."),
              std::string::npos)
        << console;
    // The prefix ends in an underscore, so unit.c and unit.eao are left alone.
    for (const std::string& name : List())
        if (name.rfind("unit_", 0) == 0)
            win::DeleteFile((m_dir + name).c_str());

    // A good run whose object is gone: reported, not a silent success without the block's code.
    const std::string vanishing = Script(
        "vanishing.sh", "for a in \"$@\"; do case \"$a\" in -out=*) rm -f \"${a#-out=}\";; esac; done\n");
    // The script's last command is rm -f, which succeeds even if the file is not there. The exit
    // status is therefore 0, and only the missing object can reveal the failure.
    EXPECT_NE(Compile(kPlainFunction, {"-asmSyntax=ORV"}, vanishing), 0);
    EXPECT_NE(console.find("[850]"), std::string::npos) << console;
    EXPECT_NE(console.find("unable to open the inline assembly object file"), std::string::npos) << console;

    // A non-zero exit is the assembler's error.
    const std::string failing = Script("failing.sh", "echo 'my own error'\nexit 3\n");
    EXPECT_NE(Compile(kPlainFunction, {"-asmSyntax=ORV"}, failing), 0);
    EXPECT_NE(console.find("my own error"), std::string::npos) << console;
    EXPECT_NE(console.find("ZELT assembler detected error"), std::string::npos) << console;
}

// The first and the last of 120 arrays are used, so a list that drops either end fails. The name
// a119 also starts with a1 and a11, which are remembered too and must be passed over as parts of a
// longer identifier. Elements are one byte, so index 1 gives +1.
TEST_F(Inline_Asm_Program, ManyAggregatesAreAllRemembered) {
    std::string source;
    for (int32_t i = 0; i < 120; ++i)
        source += "char a" + std::to_string(i) + "[2];\n";
    source += "void f(void)\n{\n#asm\n    ram p = a0[1];;\n    ram p = a119[1];;\n#endasm\n}\n";
    Compile(source, {"-asmSyntax=ORV", "-retainAsm"});
    const std::string text = Read("__unit_inline_0.sta");
    EXPECT_NE(text.find("ram p = a0+1;;"), std::string::npos) << console << text;
    EXPECT_NE(text.find("ram p = a119+1;;"), std::string::npos) << text;
}

} // namespace

namespace {

// The code items of a listing: words and their references.
std::vector<std::string> CodeItems(const std::string& object) {
    // Labels are left out because the two sources compared below surround the same instructions
    // with different text. What remains is the instructions and their references, in order.
    std::vector<std::string> out;
    for (const std::string& item : codegen_test::Texts(codegen_test::Listing(object)))
        if (item.rfind("label ", 0) != 0)
            out.push_back(item);
    return out;
}

// Runs the built programs as separate processes and compares two routes to the same code: C source
// with inline blocks, and an assembly source with the addresses worked out by hand. The lines
// cover a global, an array element, a class variable, a member written with spaces around the dot,
// and the "#asm(...)" form.
TEST_F(Inline_Asm_Program, TheBuiltCompilerSplicesWhatTheAssemblerMakesOfTheSameLines) {
    Write("e.c", "int24 g;\n"
                 "int24 arr[4];\n"
                 "struct S { int24 w; int24 x; } s;\n"
                 "struct S list[3];\n"
                 "_eTPU_class Pulse\n"
                 "{\n"
                 "public:\n"
                 "    int24 width;\n"
                 "    _eTPU_thread Start(_eTPU_matches_disabled);\n"
                 "    _eTPU_entry_table table;\n"
                 "};\n"
                 "_eTPU_thread Pulse::Start(_eTPU_matches_disabled)\n"
                 "{\n"
                 "    g = 1;\n"
                 "#asm\n"
                 "    ram p = g;;\n"
                 "    ram arr[2] = p;;\n"
                 "    ram p = width;;\n"
                 "    ram s . x = p;;\n"
                 "#endasm\n"
                 "    g = 2;\n"
                 "#asm( ram p = list[1].x;; )\n"
                 "}\n");
    // Both output streams go to a file, which is printed if the command fails. The file names are
    // relative because the shell is started in the test's folder.
    const std::string cc = win::ShellQuote(VREX_BIN_DIR "/ZELT_cc") + " -asmSyntax=ORV e.c >cc.txt 2>&1";
    ASSERT_EQ(win::RunCommandShell(cc.c_str(), m_dir.c_str()), 0) << Read("cc.txt");
    // The same lines, addresses written out, in an assembly source of their own.
    Write("e.sta", "int24 g;\n"
                   "int24 arr;\n"
                   "int24 s;\n"
                   "int24 list;\n"
                   "_eTPU_class Pulse\n"
                   "{\n"
                   "    int24 _Pulse_OV613E_width_;\n"
                   "};\n"
                   "using Pulse\n"
                   "{\n"
                   "    ram p = g;;\n"
                   "    ram arr+8 = p;;\n"
                   "    ram p = _Pulse_OV613E_width_;;\n"
                   "    ram s+4 = p;;\n"
                   "    ram p = list+12;;\n"
                   "}\n");
    // The hand-made source is assembled without -inline, as an ordinary program, so its object has
    // no start and end marks and is read whole below, not through Spliced.
    const std::string as = win::ShellQuote(VREX_BIN_DIR "/ZELT_asm") +
                           " -mangle- -syntax=orv e.sta -out=alone.eao >asm.txt 2>&1";
    ASSERT_EQ(win::RunCommandShell(as.c_str(), m_dir.c_str()), 0) << Read("asm.txt");
    const std::vector<std::string> spliced = CodeItems(Spliced(Read("e.eao")));
    // Five instructions, each with one reference, make ten items. The count also rules out a match
    // between two empty lists. The addresses follow from 4-byte steps: x is at 4 in the structure,
    // so list[1].x is 8 + 4 = 12.
    EXPECT_EQ(spliced.size(), 10u);
    EXPECT_EQ(spliced, CodeItems(Read("alone.eao")));
    EXPECT_TRUE(Temporaries().empty());
}

} // namespace
