// Calls, member references and array references: the trees they leave for the code generator, the
// messages of what they refuse, and that a refused one leaves nothing of its own on the expression
// stack. The intrinsic rows the front end knows alone, and the rules it applies to the rows a code
// generator adds.
//
// Until statements take their full expressions, a stand-in of the statement step takes each one off
// the stack and prints it with the intermediate-tree dump.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "toolchain/cc/frontend/Cc_Expressions.h"
#include "toolchain/cc/frontend/Cc_Library_Functions.h"
#include "toolchain/cc/frontend/CodeGenerator.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/IntermediateNodePrintAction.h"
#include "toolchain/cc/frontend/tests/Cc_Declare_Fixture.h"

using namespace cc;

namespace {

// The compiler's own dump of a tree, each line kept as "kind [raw type] : what the kind carries":
// without line numbers and source texts.
std::string Tree(IntermediateNode* root) {
    // open_memstream writes into a heap buffer it allocates itself. The buffer and size variables
    // take their final values when the stream is closed, and the buffer must be released with
    // free.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    {
        // The inner block ends the life of the print action before the stream is closed, so the
        // action never outlives the FILE it was given.
        IntermediateNodePrintAction print;
        print.SetFile(f, false);
        VisitTree(root, print);
    }
    // Closing flushes the dump and settles buffer and size, so neither can be read before this
    // point. The text is then copied into the string stream, which is why the buffer can be freed
    // before the loop starts.
    std::fclose(f);
    std::istringstream dump(std::string(buffer, size));
    std::free(buffer);
    std::string out;
    for (std::string line; std::getline(dump, line);) {
        // The quoted source text comes last on a dump line, so cutting from its opening mark drops
        // it whole. It goes first so that brackets in quoted source, as in "f8(a16, b16);", cannot
        // take part in the search for the closing bracket below.
        if (const size_t text = line.find(" : \""); text != std::string::npos)
            line.resize(text);
        // " (raw type N [NAME], line L)" becomes " [NAME]", or " [N]" where the raw type has no name.
        const size_t open = line.find(" (raw type ");
        // When there is no raw type part, open is npos, this search finds nothing either, and the
        // line passes through unchanged. Operator names such as "add_op (+)" do not match, because
        // the search above wants the whole " (raw type " text.
        const size_t close = line.find(')', open);
        if (open != std::string::npos && close != std::string::npos) {
            const std::string inner = line.substr(open + 11, close - open - 11);
            const size_t bracket = inner.find(" [");
            const size_t end = inner.find("], line ");
            if (bracket != std::string::npos && end != std::string::npos) {
                std::string name = inner.substr(bracket + 2, end - bracket - 2);
                // Calls to intrinsics carry their identifier as raw type, for which the dump has
                // no name. Falling back to the number is what lets the tests below expect lines
                // such as "function_call [40]".
                if (name == "UNKNOWN RAW TYPE")
                    name = inner.substr(0, bracket);
                // What follows the closing bracket is kept, since it holds the value or member
                // part, such as " : VAL = a16". The indentation before the node kind stays too,
                // and is the only sign of depth in the expected trees.
                line = line.substr(0, open) + " [" + name + "]" + line.substr(close + 1);
            }
        }
        out += line + "\n";
    }
    return out;
}

// A code generator's intrinsic rows, tried before the front end's own.
class Rows_Generator : public Absent_Code_Generator {
public:
    // Each row is a name, an identifier and a kind. CompileBody fills the vector before the helper
    // is given the generator, so the rows are in place before any name is looked up.
    std::vector<Library_Function_Row> rows;

    // LIBRARY_NONE from the own rows means the name is not among them, and the base class is
    // asked. With no rows at all the front end's identifiers still come back, so one generator
    // class serves the tables with and without extra rows.
    int32_t LookupLibraryFunction(const char* name) const override {
        const int32_t id = FindLibraryFunction(rows.data(), rows.size(), name);
        return id != LIBRARY_NONE ? id : Absent_Code_Generator::LookupLibraryFunction(name);
    }
    // The first row with the identifier decides the kind. A kind of 1 marks an intrinsic that
    // yields a value: ZELT_IsFlag0Set is entered that way below, and its expression finishes as
    // S32.
    int32_t LibraryFunctionKind(int32_t id) const override {
        for (const Library_Function_Row& r : rows)
            if (r.id == id)
                return r.kind;
        return Absent_Code_Generator::LibraryFunctionKind(id);
    }
};

// The statement step's stand-in: every full expression of a statement leaves the stack and is printed.
// A call finishes its own expression at once; that one stays for the enclosing expression.
class Statement_Stand_In : public Cc_Front_Semantics {
public:
    // The base class runs first, because it does the semantic work of the step. Only afterwards is
    // the node's intermediate tree looked at and, for a full expression, taken off the stack.
    void Step(ParseHelper& helper, int32_t step, ParseNode* node, int32_t detail) override {
        Cc_Front_Semantics::Step(helper, step, node, detail);
        if (step == STEP_CALL) {
            // One pointer is enough even for nested calls, since a call's own expression finishes
            // straight after its call step, before an enclosing call reaches its own.
            m_callFinishing = node;
            return;
        }
        // A step other than a finished expression, a null node, or a node without an intermediate
        // tree has nothing to take from the stack.
        if (step != STEP_EXPRESSION_FINISHED || !node || !node->intermediate)
            return;
        // This is the finish belonging to the call itself. Taking it here would rob the enclosing
        // expression of its operand: in "x + g(&x)" the addition still needs the result of g. The
        // mark is cleared so that it covers one finish and a later one is taken normally.
        if (node == m_callFinishing) {
            m_callFinishing = nullptr;
            return;
        }
        // Taking the result removes it from the expression stack, which is why RunTable can demand
        // an empty stack after the parse. The printed form and the node are stored together, so
        // both vectors have the same length and order.
        IntermediateNode* full = TakeExpressionResult(helper, node);
        trees.push_back(Tree(full));
        expressions.push_back(full);
    }
    std::vector<std::string> trees;
    std::vector<IntermediateNode*> expressions;

private:
    // Null while no call is waiting for the finish of its own expression.
    const ParseNode* m_callFinishing = nullptr;
};

// Declarations of the first line; the body starts on line 4.
const char* kDeclarations =
    "struct S { int24 m; unsigned int8 bf : 3; _Bool flag; int8 c; } s, *ps;"
    " int8 f8(int8 a, int24 b); int24 g(int24 *p); void h(struct S sv); void v(void);"
    " int24 arr[4], *p, x, i; int8 m6[4][6]; unsigned int8 u8; int16 a16, b16; unsigned int16 u16;"
    " int32 l32; fract16 f16; chan_struct channel;";

// What one compilation leaves behind. The helper holds a plain pointer to the generator, so the
// generator lives on the heap and keeps its address when the run is moved. The nodes in
// expressions are plain pointers that the run does not free, and the tests read them while the run
// is still in scope.
struct Postfix_Run {
    Cc_Compiled compiled;
    std::unique_ptr<Rows_Generator> generator;
    std::vector<std::string> trees;
    std::vector<IntermediateNode*> expressions;
    // Each tree already ends in a line break, so plain joining gives the text of all statements in
    // source order.
    std::string Trees() const {
        std::string out;
        for (const std::string& t : trees)
            out += t;
        return out;
    }
};

Postfix_Run CompileBody(const std::string& declarations, const std::string& body, int32_t target = 1,
                        std::vector<Library_Function_Row> rows = {}) {
    Postfix_Run run;
    run.generator = std::make_unique<Rows_Generator>();
    run.generator->rows = std::move(rows);
    Cc_Compiled& c = run.compiled;
    c.helper = std::make_unique<ParseHelper>();
    std::string* console = &c.console;
    c.helper->SetConsole([console](std::string_view t) { console->append(t); });
    // The target and the code generator are set before the built-in symbols are declared and
    // before the parser runs, so whatever those steps take from either is already in place.
    c.helper->settings.targetCode = target;
    c.helper->SetCodeGenerator(run.generator.get());
    DeclareBuiltinSymbols(*c.helper);
    c.helper->FindOrAddTable("t.c");
    c.scanner = std::make_unique<BisonHelper>(*c.helper);
    c.helper->SetPositionSource(c.scanner.get());
    // A non-fatal check, because gtest's ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(c.scanner->PushText(declarations + "\nvoid fn(void)\n{\n" + body + "\n}\n", "t.c"));
    // The semantics object is local and the parser works on it by reference, so it is created
    // before the parser. Its vectors are copied into the run below, before it goes out of scope.
    Statement_Stand_In semantics;
    Cc_Parser parser(*c.helper, *c.scanner, semantics);
    c.result = parser.Run();
    c.scanner->CloseAll();
    // The scanner serves as position source only for the parse. The helper is detached from it
    // before the run is handed back.
    c.helper->SetPositionSource(nullptr);
    // The messages are split out of the console text only now, when the parser has finished and
    // everything it reports has been collected.
    c.messages = MessagesOf(c.console);
    run.trees = semantics.trees;
    run.expressions = semantics.expressions;
    return run;
}

// One row of a table test. The tree is the joined dump of all statements in the body, and each
// message reads as its code, the line after "@", then the text. An empty message list means that
// not even a warning may appear.
struct Tree_Case {
    const char* declarations; // after the common ones, on the same line
    const char* body;
    int32_t target;
    std::string tree;
    std::vector<std::string> messages;
};

// Compiles each case from scratch, with its own helper, scanner and copy of the rows, so no
// symbol, message or stack entry passes from one case to the next and the order of the cases does
// not matter.
void RunTable(const std::vector<Tree_Case>& cases, std::vector<Library_Function_Row> rows = {}) {
    for (const Tree_Case& t : cases) {
        // The cases share the same check lines, so the body is added to each failure to tell which
        // one it came from.
        SCOPED_TRACE(t.body);
        const Postfix_Run run =
            CompileBody(std::string(kDeclarations) + " " + t.declarations, t.body, t.target, rows);
        EXPECT_EQ(run.Trees(), t.tree);
        // The whole lists are compared as joined text, so an extra message fails the case just as
        // a missing one does. The raw console is printed on failure.
        EXPECT_EQ(Joined(run.compiled.messages), Joined(t.messages)) << run.compiled.console;
        // Whatever was refused, nothing of it stays behind.
        EXPECT_EQ(run.compiled.helper->declarations.expressions.Count(), 0u);
    }
}

// "item0, item1, ..." up to n - 1; without numbers when numbered is false.
std::string Listed(const std::string& item, int n, bool numbered) {
    std::string out;
    // Listed("int8 q", 3, true) gives "int8 q0, int8 q1, int8 q2". The separator is left out for k
    // = 0 alone, and n = 0 gives an empty string.
    for (int k = 0; k < n; ++k)
        out += (k ? ", " : "") + item + (numbered ? std::to_string(k) : "");
    return out;
}

TEST(Cc_Postfix_Calls, ArgumentsAreConvertedToTheirParameters) {
    // A call standing as a statement shows two nested sequence points: the outer one from the
    // statement's full expression, the inner one from the call finishing its own. Inside a larger
    // expression, as in "x + g(&x)", only the inner one sits beneath the addition. The arguments
    // appear as children of the call in source order.
    RunTable({
        // Narrowing with the warning, widening without.
        {"",
         "f8(a16, b16);",
         1,
         "expression_sequence_point [S8]\n"
         " expression_sequence_point [S8]\n"
         "  function_call [S8]\n"
         "   type_conversion [S8]\n"
         "    symbol [S16] : VAL = a16\n"
         "   type_conversion [S24]\n"
         "    symbol [S16] : VAL = b16\n",
         {"W401@4 type mismatch; signed int16 expression result being converted to signed char for "
          "assignment"}},
        // Constants convert in place.
        {"",
         "f8(1, 2);",
         1,
         "expression_sequence_point [S8]\n"
         " expression_sequence_point [S8]\n"
         "  function_call [S8]\n"
         "   const [S8] : VAL = 1\n"
         "   const [S24] : VAL = 2\n",
         {}},
        // The same type passes as it is; a null pointer constant takes the pointer's type.
        {"",
         "g(p); g(0); g(arr); h(s); v();",
         1,
         "expression_sequence_point [S24]\n"
         " expression_sequence_point [S24]\n"
         "  function_call [S24]\n"
         "   symbol [pointer] : VAL = p\n"
         "expression_sequence_point [S24]\n"
         " expression_sequence_point [S24]\n"
         "  function_call [S24]\n"
         "   const [pointer] : VAL = 0\n"
         "expression_sequence_point [S24]\n"
         " expression_sequence_point [S24]\n"
         "  function_call [S24]\n"
         "   symbol [array] : VAL = arr\n"
         "expression_sequence_point [void]\n"
         " expression_sequence_point [void]\n"
         "  function_call [void]\n"
         "   symbol [struct/union] : VAL = s\n"
         "expression_sequence_point [void]\n"
         " expression_sequence_point [void]\n"
         "  function_call [void]\n",
         {}},
        // A call inside an expression is finished at once, and the operation takes its result.
        {"",
         "x + g(&x);",
         1,
         "expression_sequence_point [S24]\n"
         " add_op (+) [S24]\n"
         "  symbol [S24] : VAL = x\n"
         "  expression_sequence_point [S24]\n"
         "   function_call [S24]\n"
         "    unary-address (&) [pointer]\n"
         "     symbol [S24] : VAL = x\n",
         {}},
        // A function named as an argument passes its address.
        {"void take(int24 (*cb)(int24 *q));",
         "take(g);",
         1,
         "expression_sequence_point [void]\n"
         " expression_sequence_point [void]\n"
         "  function_call [void]\n"
         "   symbol [function ptr] : VAL = g\n",
         {}},
        // Return types: an enumeration by its size, a structure, a pointer.
        {"enum Small { SA, SB } small(void); struct S give(void); int8 *where(void);",
         "small(); give(); where();",
         1,
         "expression_sequence_point [S8]\n"
         " expression_sequence_point [S8]\n"
         "  function_call [S8]\n"
         "expression_sequence_point [struct/union]\n"
         " expression_sequence_point [struct/union]\n"
         "  function_call [struct/union]\n"
         "expression_sequence_point [pointer]\n"
         " expression_sequence_point [pointer]\n"
         "  function_call [pointer]\n",
         {}},
    });
}

TEST(Cc_Postfix_Calls, MismatchedArgumentsAreRefusedWithBothTypes) {
    // A refused call leaves this one node for the whole statement, with no sequence point around
    // it, however many arguments or operators the statement had.
    const std::string invalid = "INVALID [_Bool]\n";
    // Argument numbers in the messages count from 0. "f8(1)" lacks its second argument, so
    // argument 1 is reported with no type found, and in "f8(1, 2, 3)" the extra one is argument 2
    // with no type expected. Small constants such as 1 are typed 'signed char', which is why
    // "g(1)" fails while the null pointer constant in "g(0)" passes.
    RunTable({
        {"",
         "g(1);",
         1,
         invalid,
         {"E461@4 the argument 0 type does not match the function 'g' declaration, expected 'int24 *' but "
          "found 'signed char'"}},
        // The side that is missing has no type to name.
        {"",
         "f8(1);",
         1,
         invalid,
         {"E461@4 the argument 1 type does not match the function 'f8' declaration, expected 'signed int24' "
          "but found '<unknown>'"}},
        {"",
         "f8(1, 2, 3);",
         1,
         invalid,
         {"E461@4 the argument 2 type does not match the function 'f8' declaration, expected '<unknown>' but "
          "found 'signed char'"}},
        {"",
         "v(x);",
         1,
         invalid,
         {"E461@4 the argument 0 type does not match the function 'v' declaration, expected '<unknown>' but "
          "found 'signed int24'"}},
        {"",
         "h(x);",
         1,
         invalid,
         {"E461@4 the argument 0 type does not match the function 'h' declaration, expected 'struct S' but "
          "found 'signed int24'"}},
        {"",
         "g(s);",
         1,
         invalid,
         {"E461@4 the argument 0 type does not match the function 'g' declaration, expected 'int24 *' but "
          "found 'struct S'"}},
        {"enum Colour { RED } paint(enum Colour c);",
         "paint(2.5);",
         1,
         invalid,
         {"E461@4 the argument 0 type does not match the function 'paint' declaration, expected 'signed "
          "char' "
          "but found 'UNKNOWN'"}},
        // Each refusal takes its own operands: the enclosing operation reports nothing more.
        {"",
         "x + g(1) * 2;",
         1,
         invalid,
         {"E461@4 the argument 0 type does not match the function 'g' declaration, expected 'int24 *' but "
          "found 'signed char'"}},
        {"",
         "f8(g(1), x);",
         1,
         invalid,
         {"E461@4 the argument 0 type does not match the function 'g' declaration, expected 'int24 *' but "
          "found 'signed char'"}},
    });
}

TEST(Cc_Postfix_Calls, CalleesThatAreNoDeclaredFunction) {
    const std::string invalid = "INVALID [_Bool]\n";
    RunTable({
        {"struct T { int24 (*q)(int24 a); } *pt;",
         "pt->q(3);",
         1,
         invalid,
         {"E1@4 call via function pointer not supported yet"}},
        {"int24 (*fp)(int24 a);", "fp(3);", 1, invalid, {"E1@4 call via function pointer not supported yet"}},
        {"", "x(3);", 1, invalid, {"E403@4 the declaration of function 'x' could not be found"}},
        // The identifier was refused already; the call adds nothing.
        {"", "nowhere(3) + x;", 1, invalid, {"E401@4 undeclared variable 'nowhere' being used"}},
        // The return type the call cannot have: the call is built all the same.
        {"fract32 wide(void);",
         "wide();",
         1,
         "expression_sequence_point [function ptr]\n"
         " expression_sequence_point [function ptr]\n"
         "  function_call [function ptr]\n",
         {"E1@1 32 bit _Fract types not supported yet",
          "E1@4 the return type of this function call not supported"}},
    });
}

// An operand that failed was reported where it failed: the postfix operation only passes it on.
TEST(Cc_Postfix_Calls, FailedOperandsAreNotReportedAgain) {
    const std::string invalid = "INVALID [_Bool]\n";
    // Operands that fail independently are each reported once, in source order: "f8(nowhere,
    // s.nope)" gives two messages but a single invalid node. The call, member or array reference
    // above them must recognise an operand that is already invalid, or it would add an argument or
    // type message of its own.
    RunTable({
        {"",
         "f8(nowhere, s.nope);",
         1,
         invalid,
         {"E401@4 undeclared variable 'nowhere' being used",
          "E471@4 a member of name 'nope' not found in struct/union"}},
        {"",
         "g(1)(2);",
         1,
         invalid,
         {"E461@4 the argument 0 type does not match the function 'g' declaration, expected 'int24 *' but "
          "found 'signed char'"}},
        {"", "nowhere.m + x;", 1, invalid, {"E401@4 undeclared variable 'nowhere' being used"}},
        {"", "s.nope.m;", 1, invalid, {"E471@4 a member of name 'nope' not found in struct/union"}},
        {"",
         "arr[nowhere] + arr[l32];",
         1,
         invalid,
         {"E401@4 undeclared variable 'nowhere' being used",
          "E406@4 type 'signed int32' cannot be used as an array reference"}},
    });
}

TEST(Cc_Postfix_Calls, ThreadsTakeNoArguments) {
    // The tolerated constant is not dropped: it stays in the tree as a child of the call, so
    // "T(0)" and "T()" give different trees. In the last case the refused second statement does
    // not disturb the tree of the first.
    RunTable({
        {"_eTPU_thread T(_eTPU_matches_enabled);",
         "T();",
         1,
         "expression_sequence_point [eTPU thread]\n"
         " expression_sequence_point [eTPU thread]\n"
         "  function_call [eTPU thread]\n",
         {}},
        {"_eTPU_thread T(_eTPU_matches_enabled);",
         "T(x);",
         1,
         "INVALID [_Bool]\n",
         {"E461@4 calls to _eTPU_thread functions must have no (void) arguments"}},
        // A constant stands for void, but a value after it is refused too.
        {"_eTPU_thread T(_eTPU_matches_enabled);",
         "T(0); T(0, x);",
         1,
         "expression_sequence_point [eTPU thread]\n"
         " expression_sequence_point [eTPU thread]\n"
         "  function_call [eTPU thread]\n"
         "   const [S8] : VAL = 0\n"
         "INVALID [_Bool]\n",
         {"E461@4 calls to _eTPU_thread functions must have no (void) arguments"}},
    });
}

TEST(Cc_Postfix_Calls, TheArgumentCountEndsAt256) {
    // 256 arguments are the most a call may have, so the first run stays exactly on the limit and
    // the second goes one past it. Constants are passed to int8 parameters, which keeps conversion
    // warnings out of both.
    const std::string ones256 = Listed("1", 256, false);
    const std::string parameters256 = Listed("int8 q", 256, true);
    const Postfix_Run fine = CompileBody(std::string(kDeclarations) + " void many(" + parameters256 + ");",
                                         "many(" + ones256 + ");");
    EXPECT_TRUE(fine.compiled.messages.empty()) << fine.compiled.console;
    // Fatal, because the next line indexes the vector and would read past its end if nothing had
    // been taken.
    ASSERT_EQ(fine.expressions.size(), 1u);
    // The first step down leaves the statement's sequence point and the second the call's own,
    // which reaches the call node. Its children are the arguments alone.
    EXPECT_EQ(fine.expressions[0]->FirstChild()->FirstChild()->CountChildren(), 256);

    // One more: refused once, at the 257th, and none of the 257 stays behind for the addition.
    const Postfix_Run over = CompileBody(std::string(kDeclarations) + " void many(" + parameters256 + ");",
                                         "x + many(" + ones256 + ", x) + x;");
    EXPECT_EQ(Joined(over.compiled.messages), Joined({"E460@4 exceeded max argument count of 256"}))
        << over.compiled.console;
    EXPECT_EQ(over.Trees(), "INVALID [_Bool]\n");
    // Arguments left on the stack by the refusal would be counted here, even if the messages and
    // the tree were right.
    EXPECT_EQ(over.compiled.helper->declarations.expressions.Count(), 0u);
}

// The multiply intrinsics become a multiplication of their two arguments.
TEST(Cc_Postfix_Calls, MultiplyIntrinsicsBecomeMultiplications) {
    // The multiplication takes the place of the call node under the same two sequence points and
    // is typed by the declared return type, so a fract24 function gives SFRACT24. The last two
    // cases show that the number of operands is checked apart from the declaration: with three
    // declared and three given, argument 2 is still refused with no type expected.
    RunTable({
        // A signed 16-bit second operand is widened to a 24-bit fract...
        {"int24 muli16r16(int16 a, int16 b);",
         "muli16r16(a16, b16);",
         1,
         "expression_sequence_point [S24]\n"
         " expression_sequence_point [S24]\n"
         "  mul_op (*) [S24]\n"
         "   symbol [S16] : VAL = a16\n"
         "   type_conversion [SFRACT24]\n"
         "    symbol [S16] : VAL = b16\n",
         {}},
        // ...an unsigned one is not.
        {"int24 muli16r16(int16 a, unsigned int16 b);",
         "muli16r16(a16, u16);",
         1,
         "expression_sequence_point [S24]\n"
         " expression_sequence_point [S24]\n"
         "  mul_op (*) [S24]\n"
         "   symbol [S16] : VAL = a16\n"
         "   symbol [U16] : VAL = u16\n",
         {}},
        // 24-bit and S24 second operands stay.
        {"fract24 muli24r24u(int24 a, int24 b);",
         "muli24r24u(x, i);",
         1,
         "expression_sequence_point [SFRACT24]\n"
         " expression_sequence_point [SFRACT24]\n"
         "  mul_op (*) [SFRACT24]\n"
         "   symbol [S24] : VAL = x\n"
         "   symbol [S24] : VAL = i\n",
         {}},
        {"int24 mulir(int24 a, int8 b);",
         "mulir(x, 3);",
         1,
         "expression_sequence_point [S24]\n"
         " expression_sequence_point [S24]\n"
         "  mul_op (*) [S24]\n"
         "   symbol [S24] : VAL = x\n"
         "   const [SFRACT24] : VAL = 3\n",
         {}},
        // Whatever the declaration says, two operands or nothing.
        {"int24 muli8r8(int8 a);",
         "muli8r8(u8);",
         1,
         "INVALID [_Bool]\n",
         {"E461@4 the argument 1 type does not match the function 'muli8r8' declaration, expected "
          "'<unknown>' "
          "but found '<unknown>'"}},
        {"int24 muli8r8(int8 a, int8 b, int8 c);",
         "muli8r8(u8, u8, u8);",
         1,
         "INVALID [_Bool]\n",
         {"E461@4 the argument 2 type does not match the function 'muli8r8' declaration, expected "
          "'<unknown>' "
          "but found 'unsigned char'"}},
    });
}

TEST(Cc_Postfix_Calls, IntrinsicsCarryTheirIdentifier) {
    // The rows the front end knows without a code generator.
    RunTable({
        {"void _AtomicBegin(void); void ZELT_DisableMatchesInThread(void);",
         "_AtomicBegin(); ZELT_DisableMatchesInThread(); __match_enable(); __nop();",
         1,
         "expression_sequence_point [void]\n"
         " expression_sequence_point [void]\n"
         "  function_call [40]\n"
         "expression_sequence_point [void]\n"
         " expression_sequence_point [void]\n"
         "  function_call [35]\n"
         "expression_sequence_point [void]\n"
         " expression_sequence_point [void]\n"
         "  function_call [36]\n"
         // No row: an ordinary call.
         "expression_sequence_point [void]\n"
         " expression_sequence_point [void]\n"
         "  function_call [void]\n",
         {}},
        {"void _WCTLLoopIteration(int24 n);",
         "_WCTLLoopIteration(10);",
         1,
         "expression_sequence_point [void]\n"
         " expression_sequence_point [void]\n"
         "  function_call [49]\n"
         "   const [S24] : VAL = 10\n",
         {}},
    });
    // Rows a code generator adds: 67 to 116 are converted to the declared return type, 117 is not; a
    // value-yielding intrinsic finishes as a 32-bit value.
    const std::vector<Library_Function_Row> rows = {
        {"__rotate_right_1_b7_0", 67, 0}, {"__edge_116", 116, 0}, {"ZELT_ClrFlag0", 117, 0},
        {"ZELT_IsFlag0Set", 213, 1},      {"__nop", 37, 0},
    };
    // The identifiers 67 and 116 are the two ends of the converted range and 117 is the first one
    // beyond it, so a shifted bound would change a tree here. ZELT_IsFlag0Set is declared as _Bool
    // but finishes as S32, because its row has kind 1. With a row of its own __nop now carries 37,
    // where the table above shows an ordinary void call.
    RunTable({{"unsigned int8 __rotate_right_1_b7_0(unsigned int8 n); int16 __edge_116(int24 n);"
               " void ZELT_ClrFlag0(void); _Bool ZELT_IsFlag0Set(void);",
               "__rotate_right_1_b7_0(u8); __edge_116(x); ZELT_ClrFlag0(); ZELT_IsFlag0Set(); __nop();",
               1,
               "expression_sequence_point [U8]\n"
               " expression_sequence_point [U8]\n"
               "  type_conversion [U8]\n"
               "   function_call [67]\n"
               "    symbol [U8] : VAL = u8\n"
               "expression_sequence_point [S16]\n"
               " expression_sequence_point [S16]\n"
               "  type_conversion [S16]\n"
               "   function_call [116]\n"
               "    symbol [S24] : VAL = x\n"
               "expression_sequence_point [void]\n"
               " expression_sequence_point [void]\n"
               "  function_call [117]\n"
               "expression_sequence_point [S32]\n"
               " expression_sequence_point [S32]\n"
               "  function_call [213]\n"
               "expression_sequence_point [void]\n"
               " expression_sequence_point [void]\n"
               "  function_call [37]\n",
               {}}},
             rows);
}

TEST(Cc_Postfix_Calls, TheCallKeepsWhatTheCodeGeneratorReads) {
    const Postfix_Run run = CompileBody(std::string(kDeclarations) + " int24 __edge_116(int24 n);",
                                        "  f8(a16, 7);\n__edge_116(x);", 1, {{"__edge_116", 116, 0}});
    ASSERT_EQ(run.expressions.size(), 2u) << run.compiled.console;
    const IntermediateNode* call = run.expressions[0]->FirstChild()->FirstChild();
    ASSERT_EQ(call->kind, IN_FUNCTION_CALL);
    ASSERT_NE(call->symbol, nullptr);
    EXPECT_STREQ(call->symbol->m_name, "f8");
    // The node is typed by the base type of the function's type, which is its return type. The
    // function itself is reached through the symbol and is not among the children, so the count
    // below is that of the arguments, 2.
    EXPECT_EQ(call->type, call->symbol->m_type->m_baseType);
    EXPECT_EQ(call->isLvalue, 0);
    EXPECT_EQ(call->line, 4);
    EXPECT_STREQ(call->SourceText(), "  f8(a16, 7);");
    EXPECT_EQ(call->CountChildren(), 2);
    const IntermediateNode* conversion = run.expressions[1]->FirstChild()->FirstChild();
    ASSERT_EQ(conversion->kind, IN_TYPE_CONVERSION);
    // The conversion on top of the call remembers the raw type from before it, here the identifier
    // 116. This way the intrinsic can still be recognised from the conversion node alone.
    EXPECT_EQ(conversion->preConversionRawType, 116);
    EXPECT_EQ(conversion->line, 5);
}

TEST(Cc_Postfix_Library, TheFrontEndsOwnRows) {
    size_t count = 0;
    const Library_Function_Row* rows = FrontEndLibraryRows(count);
    // The expected table, written out by hand. The identifiers 35 and 36 each have two names, so a
    // name leads to one identifier but an identifier does not lead back to one name.
    const struct {
        const char* name;
        int32_t id;
    } named[] = {
        {"__match_disable", 35},
        {"ZELT_DisableMatchesInThread", 35},
        {"__match_enable", 36},
        {"ZELT_EnableMatchesInThread", 36},
        {"__preload_p01", 38},
        {"__preload_p23", 39},
        {"_AtomicBegin", 40},
        {"_AtomicEnd", 41},
        {"_OptimizationBoundaryAll", 46},
        {"_OptimizationDisableStart", 47},
        {"_OptimizationDisableEnd", 48},
        {"_WCTLLoopIteration", 49},
        {"mulir", 52},
        {"muliur", 53},
        {"muli8r8", 54},
        {"muli8ur8", 55},
        {"muli16r16", 56},
        {"muli16ur16", 57},
        {"muli24r8", 58},
        {"muli24ur8", 59},
        {"muli24r16", 60},
        {"muli24ur16", 61},
        {"muli8r8u", 62},
        {"muli16r16u", 63},
        {"muli24r24u", 64},
    };
    const Absent_Code_Generator absent;
    for (const auto& n : named) {
        // Each name is looked up directly in the rows and through the generator without rows of
        // its own, and both ways must agree.
        EXPECT_EQ(FindLibraryFunction(rows, count, n.name), n.id) << n.name;
        EXPECT_EQ(absent.LookupLibraryFunction(n.name), n.id) << n.name;
        EXPECT_EQ(absent.LibraryFunctionKind(n.id), 0) << n.name;
    }
    // Every listed name was found above and the names differ, so equal counts mean that the front
    // end has no row missing from this list. A new row there needs an entry here.
    EXPECT_EQ(count, sizeof named / sizeof named[0]);
    // Names match as a whole and by case: "MULIR", "mulir " with a trailing space, and "muli16r1",
    // a mere beginning of "muli16r16", are all unknown.
    for (const char* none : {"__nop", "__read_mer", "MULIR", "mulir ", "", "muli16r1"})
        EXPECT_EQ(absent.LookupLibraryFunction(none), CodeGenerator::LIBRARY_NONE) << none;
    EXPECT_EQ(absent.LookupLibraryFunction(nullptr), CodeGenerator::LIBRARY_NONE);
    // The kind of an identifier without a row is 0. In the tests, 213 has kind 1 only where a
    // table passes a row for it.
    EXPECT_EQ(absent.LibraryFunctionKind(213), 0);
}

TEST(Cc_Postfix_Members, ReferencesCarryTheMembersOffsetAndType) {
    // In struct S the bit field sits in byte 0, m takes bytes 1 to 3, flag is at 4 and c at 5. The
    // dump names the member only for a bit field and prints "?" otherwise, so the offset and type
    // are what tell plain members apart. Bit offset 5 with a width of 3 ends the field at the edge
    // of its byte, 5 + 3 = 8.
    RunTable({
        // The layout fills the byte before the 24-bit m with the bit field, then flag and c follow m.
        {"",
         "s.m; ps->c; s.flag;",
         1,
         "expression_sequence_point [S24]\n"
         " member_ref_dot_op (.) [S24] : MEMBER = ? at offset 1\n"
         "  symbol [struct/union] : VAL = s\n"
         "expression_sequence_point [S8]\n"
         " member_ref_ptr_op (->) [S8] : MEMBER = ? at offset 5\n"
         "  symbol [pointer] : VAL = ps\n"
         "expression_sequence_point [_Bool]\n"
         " member_ref_dot_op (.) [_Bool] : MEMBER = ? at offset 4\n"
         "  symbol [struct/union] : VAL = s\n",
         {}},
        // A bit field is typed by its own record: its bit offset (in the unit at byte 0, the hole before
        // m) and width.
        {"",
         "s.bf;",
         1,
         "expression_sequence_point [U8]\n"
         " member_ref_dot_op (.) [U8] : MEMBER = bf at offset 5 bits, size = 3 bits\n"
         "  symbol [struct/union] : VAL = s\n",
         {}},
        // Offsets are within the member's own structure; the larger member comes first.
        {"struct In { int8 a; struct S inner; } outer;",
         "outer.inner.c;",
         1,
         "expression_sequence_point [S8]\n"
         " member_ref_dot_op (.) [S8] : MEMBER = ? at offset 5\n"
         "  member_ref_dot_op (.) [struct/union] : MEMBER = ? at offset 0\n"
         "   symbol [struct/union] : VAL = outer\n",
         {}},
    });
}

TEST(Cc_Postfix_Members, RefusedReferencesLeaveOneInvalidNode) {
    const std::string invalid = "INVALID [_Bool]\n";
    // The two arrow cases fail for different reasons under the same message: s is a structure but
    // no pointer, and p is a pointer but to an int24. The hint about the target needs three things
    // at once: the channel struct, target 1, and a name the other target knows in exactly that
    // spelling. Each of the last three cases breaks one of them.
    RunTable({
        {"",
         "x.m;",
         1,
         invalid,
         {"E470@4 the expression to which a member reference (.) has been applied is not of a valid type "
          "(struct or union)"}},
        {"",
         "s->m;",
         1,
         invalid,
         {"E470@4 the expression to which a member reference (->) has been applied is not of a valid type "
          "(pointer to struct or union)"}},
        {"",
         "p->m;",
         1,
         invalid,
         {"E470@4 the expression to which a member reference (->) has been applied is not of a valid type "
          "(pointer to struct or union)"}},
        {"", "x + s.nope * 2;", 1, invalid, {"E471@4 a member of name 'nope' not found in struct/union"}},
        // An eTPU2 field on eTPU1 gets the hint; an unknown name and an ordinary struct do not.
        {"",
         "channel.PRSS;",
         1,
         invalid,
         {"E471@4 the member of name 'PRSS' is not found in the eTPU1 channel struct; did you want to "
          "compile "
          "for an eTPU2 target? (-target=etpu2)"}},
        {"", "channel.prss;", 1, invalid, {"E471@4 a member of name 'prss' not found in struct/union"}},
        {"", "channel.NOPE;", 4, invalid, {"E471@4 a member of name 'NOPE' not found in struct/union"}},
        {"struct Own { int8 a; } own;",
         "own.PRSS;",
         1,
         invalid,
         {"E471@4 a member of name 'PRSS' not found in struct/union"}},
    });
}

TEST(Cc_Postfix_Members, ChannelFieldsFollowTheTarget) {
    // FLAG0 exists on both targets but at different places, bit 22 on target 4 and bit 19 on
    // target 1. An offset taken from the wrong target's layout would therefore show, even though
    // the name is found.
    RunTable({
        {"",
         "channel.PRSS; channel.FLAG0;",
         4,
         "expression_sequence_point [S24]\n"
         " member_ref_dot_op (.) [S24] : MEMBER = PRSS at offset 27 bits, size = 1 bits\n"
         "  symbol [struct/union] : VAL = channel\n"
         "expression_sequence_point [S24]\n"
         " member_ref_dot_op (.) [S24] : MEMBER = FLAG0 at offset 22 bits, size = 1 bits\n"
         "  symbol [struct/union] : VAL = channel\n",
         {}},
        {"",
         "channel.FLAG0; channel.CIRC;",
         1,
         "expression_sequence_point [S24]\n"
         " member_ref_dot_op (.) [S24] : MEMBER = FLAG0 at offset 19 bits, size = 1 bits\n"
         "  symbol [struct/union] : VAL = channel\n"
         "expression_sequence_point [S24]\n"
         " member_ref_dot_op (.) [S24] : MEMBER = CIRC at offset 0 bits, size = 2 bits\n"
         "  symbol [struct/union] : VAL = channel\n",
         {}},
    });
}

TEST(Cc_Postfix_Members, TheNodeKeepsWhatTheCodeGeneratorReads) {
    const Postfix_Run run = CompileBody(kDeclarations, "s.bf;\nps->m;");
    ASSERT_EQ(run.expressions.size(), 2u) << run.compiled.console;
    // A member reference is no call, so only the statement's sequence point lies above it and one
    // step down reaches the node.
    const IntermediateNode* bitField = run.expressions[0]->FirstChild();
    ASSERT_EQ(bitField->kind, IN_MEMBER_REF_DOT);
    ASSERT_NE(bitField->type, nullptr);
    // The node's type is the bit field's own record, which holds the name, position and width. The
    // dump's raw type for the same node is U8, so code that needs the field's place must read the
    // type and not the raw type.
    EXPECT_EQ(bitField->type->m_kind, KIND_BITFIELD);
    EXPECT_STREQ(bitField->type->m_name, "bf");
    EXPECT_EQ(bitField->isLvalue, 1);
    ASSERT_NE(bitField->symbol, nullptr);
    // The symbol is the object the reference starts from, not the member. For "ps->m" it is
    // likewise the pointer ps.
    EXPECT_STREQ(bitField->symbol->m_name, "s");
    const IntermediateNode* member = run.expressions[1]->FirstChild();
    ASSERT_EQ(member->kind, IN_MEMBER_REF_PTR);
    ASSERT_NE(member->type, nullptr);
    EXPECT_EQ(member->type->m_kind, KIND_SINT24);
    EXPECT_STREQ(member->symbol->m_name, "ps");
    EXPECT_EQ(member->line, 5);
}

TEST(Cc_Postfix_Arrays, IndexesAreScaledByTheElementSize) {
    // The array always ends up as the first child and the index as the second, also for "3[arr]".
    // A constant index is multiplied at once, 3 * 4 = 12. For a variable, a power of two becomes a
    // shift, 4 being 1 << 2, and other sizes a multiplication. The size constant takes the
    // smallest fitting type: a row of 6 bytes is U8, while 100 * 4 = 400 exceeds 255 and is U16.
    // In "rows[1]" the element is a row of three int24, so the offset is 1 * 12.
    RunTable({
        // An int24 element takes 4 bytes: a constant folds, a variable shifts.
        {"",
         "arr[3]; 3[arr]; arr[i];",
         1,
         "expression_sequence_point [S24]\n"
         " array_ref_op ([]) [S24]\n"
         "  symbol [array] : VAL = arr\n"
         "  const [S24] : VAL = 12\n"
         "expression_sequence_point [S24]\n"
         " array_ref_op ([]) [S24]\n"
         "  symbol [array] : VAL = arr\n"
         "  const [S24] : VAL = 12\n"
         "expression_sequence_point [S24]\n"
         " array_ref_op ([]) [S24]\n"
         "  symbol [array] : VAL = arr\n"
         "  shift-left_op (<<) [S24]\n"
         "   symbol [S24] : VAL = i\n"
         "   const [S24] : VAL = 2\n",
         {}},
        // Rows of six bytes: a multiplication by a U8 constant; one byte: no scaling.
        {"",
         "m6[i]; m6[i][u8];",
         1,
         "expression_sequence_point [array]\n"
         " array_ref_op ([]) [array]\n"
         "  symbol [array] : VAL = m6\n"
         "  mul_op (*) [S24]\n"
         "   symbol [S24] : VAL = i\n"
         "   const [U8] : VAL = 6\n"
         "expression_sequence_point [S8]\n"
         " array_ref_op ([]) [S8]\n"
         "  array_ref_op ([]) [array]\n"
         "   symbol [array] : VAL = m6\n"
         "   mul_op (*) [S24]\n"
         "    symbol [S24] : VAL = i\n"
         "    const [U8] : VAL = 6\n"
         "  type_conversion [S24]\n"
         "   symbol [U8] : VAL = u8\n",
         {}},
        {"int24 big[2][100];",
         "big[i];",
         1,
         "expression_sequence_point [array]\n"
         " array_ref_op ([]) [array]\n"
         "  symbol [array] : VAL = big\n"
         "  mul_op (*) [S24]\n"
         "   symbol [S24] : VAL = i\n"
         "   const [U16] : VAL = 400\n",
         {}},
        // A narrow index is widened to S24 before it is scaled, so that a negative one stays negative.
        {"signed int8 s8;",
         "arr[s8]; arr[a16];",
         1,
         "expression_sequence_point [S24]\n"
         " array_ref_op ([]) [S24]\n"
         "  symbol [array] : VAL = arr\n"
         "  shift-left_op (<<) [S24]\n"
         "   type_conversion [S24]\n"
         "    symbol [S8] : VAL = s8\n"
         "   const [S24] : VAL = 2\n"
         "expression_sequence_point [S24]\n"
         " array_ref_op ([]) [S24]\n"
         "  symbol [array] : VAL = arr\n"
         "  shift-left_op (<<) [S24]\n"
         "   type_conversion [S24]\n"
         "    symbol [S16] : VAL = a16\n"
         "   const [S24] : VAL = 2\n",
         {}},
        // Through a pointer, and a pointer to rows.
        {"int24 (*rows)[3];",
         "p[u8]; rows[1];",
         1,
         "expression_sequence_point [S24]\n"
         " array_ref_op ([]) [S24]\n"
         "  symbol [pointer] : VAL = p\n"
         "  shift-left_op (<<) [S24]\n"
         "   type_conversion [S24]\n"
         "    symbol [U8] : VAL = u8\n"
         "   const [S24] : VAL = 2\n"
         "expression_sequence_point [array]\n"
         " array_ref_op ([]) [array]\n"
         "  symbol [pointer] : VAL = rows\n"
         "  const [S24] : VAL = 12\n",
         {}},
        // A string literal's characters are plain chars, not to be assigned.
        {"",
         "\"abc\"[i]; 2[\"abc\"];",
         1,
         "expression_sequence_point [U8]\n"
         " array_ref_op ([]) [U8]\n"
         "  const [const char *] : VAL = 0\n"
         "  symbol [S24] : VAL = i\n"
         "expression_sequence_point [U8]\n"
         " array_ref_op ([]) [U8]\n"
         "  const [const char *] : VAL = 0\n"
         "  const [S24] : VAL = 2\n",
         {}},
        // _Bool bits are indexed as they are.
        {"_Bool bits[8];",
         "bits[i];",
         1,
         "expression_sequence_point [_Bool]\n"
         " array_ref_op ([]) [_Bool]\n"
         "  symbol [bit_array] : VAL = bits\n"
         "  symbol [S24] : VAL = i\n",
         {}},
    });
}

TEST(Cc_Postfix_Arrays, RefusedReferences) {
    const std::string invalid = "INVALID [_Bool]\n";
    // A wrong index type such as int32 or fract16 names that type, while a base that cannot be
    // indexed, or a structure as index, gets the general message. In the last case the constant
    // 1.5 is cut to 1 and then scaled, 1 * 4 = 4, so the message does not mean that the tree is
    // missing.
    RunTable({
        {"", "arr[l32];", 1, invalid, {"E406@4 type 'signed int32' cannot be used as an array reference"}},
        {"",
         "x + arr[f16] * 2;",
         1,
         invalid,
         {"E406@4 type 'signed fract16' cannot be used as an array reference"}},
        {"", "x[3];", 1, invalid, {"E480@4 invalid array reference"}},
        {"", "arr[s];", 1, invalid, {"E480@4 invalid array reference"}},
        {"extern struct Open open[];", "open[i];", 1, invalid, {"E480@4 incomplete array 'open' referenced"}},
        // A constant of another type is refused, and the reference is still built.
        {"",
         "arr[1.5];",
         1,
         "expression_sequence_point [S24]\n"
         " array_ref_op ([]) [S24]\n"
         "  symbol [array] : VAL = arr\n"
         "  const [S24] : VAL = 4\n",
         {"E480@4 array index must be of integer type",
          "W420@4 conversion of floating point constant to integer type"}},
    });
}

TEST(Cc_Postfix_Arrays, TheNodeKeepsWhatTheCodeGeneratorReads) {
    const Postfix_Run run = CompileBody(kDeclarations, "arr[i];\np[2];\nm6[1];");
    ASSERT_EQ(run.expressions.size(), 3u) << run.compiled.console;
    const IntermediateNode* element = run.expressions[0]->FirstChild();
    ASSERT_EQ(element->kind, IN_ARRAY_REF);
    EXPECT_EQ(element->isLvalue, 1);
    ASSERT_NE(element->symbol, nullptr);
    EXPECT_STREQ(element->symbol->m_name, "arr");
    EXPECT_EQ(element->type->m_kind, KIND_SINT24);
    const IntermediateNode* scale = element->FirstChild()->Next();
    EXPECT_EQ(scale->line, 4);
    EXPECT_EQ(scale->FirstChild()->Next()->line, 0);
    // Through a pointer the node names no object; a row is no lvalue.
    const IntermediateNode* pointed = run.expressions[1]->FirstChild();
    // This differs from a member reference through a pointer, whose node does name the pointer as
    // its symbol.
    EXPECT_EQ(pointed->symbol, nullptr);
    EXPECT_EQ(pointed->isLvalue, 1);
    const IntermediateNode* row = run.expressions[2]->FirstChild();
    // The type of "m6[1]" is still an array of six int8, and an array as a whole cannot be
    // assigned. Only a further index, as in "m6[i][u8]", reaches a single element.
    EXPECT_EQ(row->isLvalue, 0);
    EXPECT_EQ(row->type->m_kind, KIND_ARRAY);
}

} // namespace
