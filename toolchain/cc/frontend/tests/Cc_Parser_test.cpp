#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/tests/Cc_Parse_Fixture.h"

namespace {

// The opening of the tree of "void f(void) ...", with the parenthesis of function( left open: the
// text appended to it supplies the body and one closing parenthesis more. The table below reads
// this string while it is being built, and objects of one source file are initialized in the order
// they stand, so it has to stay above the table.
const std::string kF = "function(VOID,function_declarator(IDENTIFIER:f,parameter(VOID)),";

// One source text with everything its parse must yield. The name becomes part of the test's name,
// so two cases must still differ after their spaces and punctuation have turned into underscores.
struct Tree_Case {
    const char* name;
    std::string source;
    std::string tree;
    std::vector<std::string> messages; // whole console lines after the banner
    bool knowsNames = false;           // T is a type name, Pwm a class
};

class Parser_Trees : public Cc_Parse_Test, public ::testing::WithParamInterface<Tree_Case> {};

TEST_P(Parser_Trees, SourceBuildsItsTree) {
    const Tree_Case& c = GetParam();
    // Parse enters the names before it reads the text, so they have to be added first. The
    // recorder declares nothing, so even "typedef int T; T y;" needs T known beforehand for the
    // second declaration to be read as one; for the same reason the T inside the typedef itself
    // comes out as TYPENAME.
    if (c.knowsNames) {
        names.AddType("T");
        names.AddClass("Pwm");
    }
    const Cc_Parse_Run run = Parse(c.source);
    // A parse that recovers from its syntax errors still returns 0, so the cases with errors pass
    // here too and have their messages checked below.
    EXPECT_EQ(run.result, 0) << run.console;
    // A missing root becomes "(none)", so a failed parse shows up as a mismatch together with its
    // console text; Compact itself would dereference the null pointer.
    EXPECT_EQ(run.root ? Compact(run.root) : "(none)", c.tree) << run.console;
    std::vector<std::string> messages;
    // A run with messages prints the banner as well, so it is taken out and a case lists just its
    // messages. The whole lists are compared, so a case with an empty list also asserts that its
    // source parses without a warning or an error.
    for (const std::string& line : run.lines)
        if (line != "   compiling ...")
            messages.push_back(line);
    EXPECT_EQ(messages, c.messages);
}

const char* kWarnLabel = "   CC WARNING [220] file \"t.c\" line 2: per ANSI C, only statements should follow "
                         "labels, not declarations - although ZELT accepts this, it is recommended the user "
                         "change their code";
const char* kWarnCase =
    "   CC WARNING [220] file \"t.c\" line 1: per ANSI C, only statements should follow case "
    "statement labels, not declarations - although ZELT accepts this, it is recommended the "
    "user change their code";

// Lists nest to the left, and a list of one has no list node: statements a; b; c; give
// block_item_list(block_item_list(a,b),c), while a single statement stands directly under
// lexical_block. Specifiers, parameters, declarators and translation units follow the same
// pattern. An empty statement is a bare "expression". Absent parts of a for head leave no
// placeholder, so for (;;) has a FOR without children, and a declaration in the head does not
// appear in the tree at all: for (int i = 0; i < n; i++) shows only the condition and the
// increment.
const Tree_Case kTrees[] = {
    {"declarators",
     "int a, *b, c[3], d[];",
     "declaration(INT,init_declarator_list(init_declarator_list(init_declarator_list(IDENTIFIER:a,declarator("
     "pointer,IDENTIFIER:b)),array_declarator(IDENTIFIER:c,INTEGER_CONST:3)),array_declarator(IDENTIFIER:d))"
     ")",
     {}},
    {"specifier list with an initializer",
     "static const volatile unsigned long x = 1;",
     "declaration(declaration_specifiers(declaration_specifiers(declaration_specifiers(declaration_"
     "specifiers("
     "STATIC,CONST),VOLATILE),UNSIGNED),LONG),initializer(IDENTIFIER:x,INTEGER_CONST:1))",
     {}},
    {"pointers with qualifiers",
     "int * const * volatile restrict p;",
     "declaration(INT,declarator(pointer(CONST,pointer(type_qualifier_list(VOLATILE,RESTRICT))),IDENTIFIER:p)"
     ")",
     {}},
    {"prototypes: named, void, empty",
     "extern int f(int a, char *b); int g(void); int h();",
     "translation_unit(translation_unit(declaration(declaration_specifiers(EXTERN,INT),function_declarator("
     "IDENTIFIER:f,parameter_list(parameter(INT,IDENTIFIER:a),parameter(CHAR,declarator(pointer,IDENTIFIER:b)"
     ")))),"
     "declaration(INT,function_declarator(IDENTIFIER:g,parameter(VOID)))),declaration(INT,function_"
     "declarator("
     "IDENTIFIER:h)))",
     {}},
    {"abstract declarators",
     "int k(int, char *, int [4], int (*)(int), int (*)[2], int *[]);",
     "declaration(INT,function_declarator(IDENTIFIER:k,parameter_list(parameter_list(parameter_list("
     "parameter_list("
     "parameter_list(parameter(INT),parameter(CHAR,pointer)),parameter(INT,array_declarator(INTEGER_CONST:4))"
     "),"
     "parameter(INT,function_declarator(pointer,parameter(INT)))),parameter(INT,array_declarator(pointer,"
     "INTEGER_CONST:2))),parameter(INT,abstract_declarator(pointer,array_declarator)))))",
     {}},
    {"parenthesized declarator and function pointer",
     "int (*fp)(int);",
     "declaration(INT,function_declarator(declarator(pointer,IDENTIFIER:fp),parameter(INT)))",
     {}},
    {"typedef name as a type",
     "typedef int T; T y;",
     "translation_unit(declaration_specifiers(declaration_specifiers(TYPEDEF,INT),TYPENAME:T),declaration("
     "TYPENAME:T,IDENTIFIER:y))",
     {},
     true},
    {"named register and address space",
     "register _A int r; _ENGINE int e; auto int au;",
     "translation_unit(translation_unit(declaration(declaration_specifiers(REGISTER_NAME:_A,INT),IDENTIFIER:"
     "r),"
     "declaration(declaration_specifiers(ENGINE_ADDR_SPACE,INT),IDENTIFIER:e)),declaration(declaration_"
     "specifiers("
     "AUTO,INT),IDENTIFIER:au))",
     {}},
    {"plain register",
     "register int r;",
     "declaration(declaration_specifiers(REGISTER,INT),IDENTIFIER:r)",
     {}},
    {"every basic type name",
     "int8 a; int16 b; int24 c; int32 d; _Fract e; fract8 f; fract16 g; fract24 h; fract32 i; _Bool j; float "
     "k; "
     "double l; _Complex m; signed n; short o; void *p; char q;",
     "translation_unit(translation_unit(translation_unit(translation_unit(translation_unit(translation_unit("
     "translation_unit(translation_unit(translation_unit(translation_unit(translation_unit(translation_unit("
     "translation_unit(translation_unit(translation_unit(translation_unit(declaration(INT8,IDENTIFIER:a),"
     "declaration("
     "INT16,IDENTIFIER:b)),declaration(INT24,IDENTIFIER:c)),declaration(INT32,IDENTIFIER:d)),declaration("
     "FRACT,"
     "IDENTIFIER:e)),declaration(FRACT8,IDENTIFIER:f)),declaration(FRACT16,IDENTIFIER:g)),declaration("
     "FRACT24,"
     "IDENTIFIER:h)),declaration(FRACT32,IDENTIFIER:i)),declaration(_BOOL,IDENTIFIER:j)),declaration(FLOAT,"
     "IDENTIFIER:k)),declaration(DOUBLE,IDENTIFIER:l)),declaration(_COMPLEX,IDENTIFIER:m)),declaration("
     "SIGNED,"
     "IDENTIFIER:n)),declaration(SHORT,IDENTIFIER:o)),declaration(VOID,declarator(pointer,IDENTIFIER:p))),"
     "declaration(CHAR,IDENTIFIER:q))",
     {}},
    {"eTPU base types",
     "_eTPU_fragment fg(void); _eTPU_matches_enabled me; _eTPU_preload_low pl; _eTPU_preload_high ph; "
     "_eTPU_constant_table ct;",
     "translation_unit(translation_unit(translation_unit(translation_unit(declaration(_eTPU_fragment,"
     "function_declarator(IDENTIFIER:fg,parameter(VOID))),declaration(_eTPU_matches_enabled,IDENTIFIER:me)),"
     "declaration(_eTPU_preload_low,IDENTIFIER:pl)),declaration(_eTPU_preload_high,IDENTIFIER:ph)),"
     "declaration("
     "_eTPU_constant_table,IDENTIFIER:ct))",
     {}},
    {"entry-table qualifiers on a class member",
     "_eTPU_standard_ET _eTPU_inputpin_ET _eTPU_cfsr_3_ET _eTPU_entry_table Pwm::ET = { 1 }; "
     "_eTPU_alternate_ET _eTPU_outputpin_ET _eTPU_cfsr_autocfsr_ET int z;",
     "translation_unit(declaration(declaration_specifiers(declaration_specifiers(declaration_specifiers("
     "_eTPU_standard_ET,_eTPU_inputpin_ET),_eTPU_cfsr_[cfsr]_ET:3),_eTPU_entry_table),initializer("
     "etpu_class_member_definition(IDENTIFIER:Pwm,IDENTIFIER:ET),INTEGER_CONST:1)),declaration(declaration_"
     "specifiers("
     "declaration_specifiers(declaration_specifiers(_eTPU_alternate_ET,_eTPU_outputpin_ET),_eTPU_cfsr_[cfsr]_"
     "ET:-1),"
     "INT),IDENTIFIER:z))",
     {},
     true},
    {"class body with access sections",
     "_eTPU_class Pwm { public: int x; _eTPU_thread T1(_eTPU_matches_disabled); private: int y; };",
     "_eTPU_class(etpu_class_decl_start(IDENTIFIER:Pwm),struct_declaration_list(struct_declaration_list("
     "struct_declaration_list(struct_declaration_list(struct_declaration,struct_declaration(INT,IDENTIFIER:x)"
     "),"
     "struct_declaration(_eTPU_thread,function_declarator(IDENTIFIER:T1,parameter(_eTPU_matches_disabled)))),"
     "struct_declaration),struct_declaration(INT,IDENTIFIER:y)))",
     {}},
    {"member definition outside the class",
     "_eTPU_thread Pwm::T1(_eTPU_matches_disabled) { }",
     "function(_eTPU_thread,etpu_class_member_definition(IDENTIFIER:Pwm,function_declarator(IDENTIFIER:T1,"
     "parameter(_eTPU_matches_disabled))),lexical_block)",
     {},
     true},
    {"function definitions: inline and implicit int",
     "inline int q(void) { return 0; } f(void) { return 0; }",
     "translation_unit(function(declaration_specifiers(inline,INT),function_declarator(IDENTIFIER:q,"
     "parameter(VOID)),"
     "lexical_block(RETURN(INTEGER_CONST:0))),function(INT,function_declarator(IDENTIFIER:f,parameter(VOID)),"
     "lexical_block(RETURN(INTEGER_CONST:0))))",
     {}},
    {"struct with bit fields, union by tag",
     "struct S { int a; unsigned b : 3; int : 2; }; union U u;",
     "translation_unit(struct_union_specifier(struct_union_decl_start(struct,IDENTIFIER:S),struct_"
     "declaration_list("
     "struct_declaration_list(struct_declaration(INT,IDENTIFIER:a),struct_declaration(UNSIGNED,bitfield("
     "IDENTIFIER:b,"
     "INTEGER_CONST:3))),struct_declaration(INT,bitfield(INTEGER_CONST:2)))),declaration(struct_union_"
     "specifier("
     "union,IDENTIFIER:U),IDENTIFIER:u))",
     {}},
    {"untagged struct, members in one declaration",
     "struct { char c, d; } anon;",
     "declaration(struct_union_specifier(struct,struct_declaration(CHAR,struct_declarator_list(IDENTIFIER:c,"
     "IDENTIFIER:d))),IDENTIFIER:anon)",
     {}},
    {"enumerations: values, trailing comma, by tag, untagged",
     "enum E { A, B = 2, C, }; enum E ev; enum { D } d;",
     "translation_unit(translation_unit(enum_specifier(begin_enumerator_list(IDENTIFIER:E),enumerator_list("
     "enumerator_list(enumerator(IDENTIFIER:A),enumerator(IDENTIFIER:B,INTEGER_CONST:2)),enumerator("
     "IDENTIFIER:C))),"
     "declaration(enum_specifier(IDENTIFIER:E),IDENTIFIER:ev)),declaration(enum_specifier(begin_enumerator_"
     "list,"
     "enumerator(IDENTIFIER:D)),IDENTIFIER:d))",
     {}},
    {"state-switch enumerations",
     "_eTPU_state_switch_enum SS { S0, S1 } ss; _eTPU_state_switch_enum SS s2;",
     "translation_unit(declaration(eTPU_state_switch_enum(begin_enumerator_list(IDENTIFIER:SS),enumerator_"
     "list("
     "enumerator(IDENTIFIER:S0),enumerator(IDENTIFIER:S1))),IDENTIFIER:ss),declaration(eTPU_state_switch_"
     "enum("
     "IDENTIFIER:SS),IDENTIFIER:s2))",
     {}},
    {"brace initializers, nested, trailing comma",
     "int arr[2][2] = { {1, 2}, {3, 4}, }; int s = { 1 };",
     "translation_unit(declaration(INT,initializer(array_declarator(array_declarator(IDENTIFIER:arr,"
     "INTEGER_CONST:2),INTEGER_CONST:2),initializer_list(initializer_list(INTEGER_CONST:1,INTEGER_CONST:2),"
     "initializer_list(INTEGER_CONST:3,INTEGER_CONST:4)))),declaration(INT,initializer(IDENTIFIER:s,"
     "INTEGER_CONST:1)))",
     {}},
    {"adjacent string literals join",
     "char *str = \"ab\" \"cd\" \"\" \"ef\";",
     "declaration(CHAR,initializer(declarator(pointer,IDENTIFIER:str),STRING_LITERAL:\"abcdef\"))",
     {}},
    {"declaration after a label warns",
     "void f(void) {\n x: int y; }",
     kF + "lexical_block(LABEL:x(declaration(INT,IDENTIFIER:y))))",
     {kWarnLabel}},
    {"declaration after case warns",
     "void f(void) { switch (a) { case 1: int y; default: break; } }",
     kF + "lexical_block(SWITCH(IDENTIFIER:a,lexical_block(block_item_list(case_statement(CASE(INTEGER_CONST:"
          "1),"
          "declaration(INT,IDENTIFIER:y)),case_statement(DEFAULT,BREAK))))))",
     {kWarnCase}},
    {"assignment is right-associative",
     "void f(void) { a = b = c; }",
     kF + "lexical_block(assignment(IDENTIFIER:a,assign_equal =,assignment(IDENTIFIER:b,assign_equal =,"
          "IDENTIFIER:c))))",
     {}},
    {"minus is left-associative",
     "void f(void) { a - b - c; }",
     kF + "lexical_block(minus -(minus -(IDENTIFIER:a,IDENTIFIER:b),IDENTIFIER:c)))",
     {}},
    {"else binds to the nearest if",
     "void f(void) { if (x) if (y) s1; else s2; }",
     kF + "lexical_block(if_then(IDENTIFIER:x,if_then_else(IDENTIFIER:y,IDENTIFIER:s1,IDENTIFIER:s2))))",
     {}},
    {"the eight for forms",
     "void f(void) { for (i = 0; i < n; i++) ; for (i = 0; i < n; ) ; for (i = 0; ; i++) ; for (i = 0; ; ) ; "
     "for ( ; i < n; i++) ; for ( ; i < n; ) ; for ( ; ; i++) ; for (;;) ; }",
     kF + "lexical_block(block_item_list(block_item_list(block_item_list(block_item_list(block_item_list("
          "block_item_list(block_item_list(for_loop_statement(FOR(assignment(IDENTIFIER:i,assign_equal =,"
          "INTEGER_CONST:0),less_than <(IDENTIFIER:i,IDENTIFIER:n),post_increment "
          "++(IDENTIFIER:i)),expression),"
          "for_loop_statement(FOR(assignment(IDENTIFIER:i,assign_equal =,INTEGER_CONST:0),less_than "
          "<(IDENTIFIER:i,"
          "IDENTIFIER:n)),expression)),for_loop_statement(FOR(assignment(IDENTIFIER:i,assign_equal =,"
          "INTEGER_CONST:0),post_increment ++(IDENTIFIER:i)),expression)),for_loop_statement(FOR(assignment("
          "IDENTIFIER:i,assign_equal =,INTEGER_CONST:0)),expression)),for_loop_statement(FOR(less_than <("
          "IDENTIFIER:i,IDENTIFIER:n),post_increment ++(IDENTIFIER:i)),expression)),for_loop_statement(FOR("
          "less_than <(IDENTIFIER:i,IDENTIFIER:n)),expression)),for_loop_statement(FOR(post_increment ++("
          "IDENTIFIER:i)),expression)),for_loop_statement(FOR,expression))))",
     {}},
    {"for with a declaration",
     "void f(void) { for (int i = 0; i < n; i++) ; for (int i = 0; ; ) ; }",
     kF + "lexical_block(block_item_list(for_loop_statement(FOR(less_than <(IDENTIFIER:i,IDENTIFIER:n),"
          "post_increment ++(IDENTIFIER:i)),expression),for_loop_statement(FOR,expression))))",
     {}},
    {"while and do",
     "void f(void) { while (x) x--; do { x++; } while (x < 3); }",
     kF + "lexical_block(block_item_list(WHILE(IDENTIFIER:x,post_decrement "
          "--(IDENTIFIER:x)),DO-WHILE(less_than <("
          "IDENTIFIER:x,INTEGER_CONST:3),lexical_block(post_increment ++(IDENTIFIER:x))))))",
     {}},
    {"jumps and an empty labeled statement",
     "void f(void) { goto L; L: ; continue; break; return; return 1; }",
     kF + "lexical_block(block_item_list(block_item_list(block_item_list(block_item_list(block_item_list("
          "GOTO:L,"
          "LABEL:L(expression)),CONTINUE),BREAK),RETURN),RETURN(INTEGER_CONST:1))))",
     {}},
    {"state switch",
     "void f(void) { _eTPU_state_switch (s) { case S0: break; } }",
     kF + "lexical_block(SWITCH(IDENTIFIER:s,lexical_block(case_statement(CASE(IDENTIFIER:S0),BREAK)))))",
     {}},
    {"compound assignments",
     "void f(void) { a *= 2; a /= 2; a %= 2; a += 1; a -= 1; a <<= 1; a >>= 1; a &= 1; a |= 1; a ^= 1; }",
     kF +
         "lexical_block(block_item_list(block_item_list(block_item_list(block_item_list(block_item_list("
         "block_item_list(block_item_list(block_item_list(block_item_list(assignment(IDENTIFIER:a,assign_add "
         "*=,"
         "INTEGER_CONST:2),assignment(IDENTIFIER:a,assign_add /=,INTEGER_CONST:2)),assignment(IDENTIFIER:a,"
         "assign_add %=,INTEGER_CONST:2)),assignment(IDENTIFIER:a,assign_add +=,INTEGER_CONST:1)),assignment("
         "IDENTIFIER:a,assign_sub -=,INTEGER_CONST:1)),assignment(IDENTIFIER:a,assign_shift_left <<=,"
         "INTEGER_CONST:1)),assignment(IDENTIFIER:a,assign_shift_right >>=,INTEGER_CONST:1)),assignment("
         "IDENTIFIER:a,assign_bitwise_and &=,INTEGER_CONST:1)),assignment(IDENTIFIER:a,assign_bitwise_or |=,"
         "INTEGER_CONST:1)),assignment(IDENTIFIER:a,assign_bitwise_xor ^=,INTEGER_CONST:1))))",
     {}},
    {"precedence of the binary levels",
     "void f(void) { x = a ? b : c || d && e | f ^ g & h == i < j << k + l * m; }",
     kF + "lexical_block(assignment(IDENTIFIER:x,assign_equal "
          "=,conditional_expression(IDENTIFIER:a,IDENTIFIER:"
          "b,logical_or_expression(IDENTIFIER:c,logical_and_expression(IDENTIFIER:d,or |(IDENTIFIER:e,xor "
          "^(IDE"
          "NTIFIER:f,and &(IDENTIFIER:g,equal ==(IDENTIFIER:h,less_than <(IDENTIFIER:i,left shift "
          "<<(IDENTIFIER"
          ":j,plus +(IDENTIFIER:k,multiply *(IDENTIFIER:l,IDENTIFIER:m))))))))))))))",
     {}},
    {"the other binary operators",
     "void f(void) { x = a != b > c <= d >= e >> f - g / h % i; }",
     kF + "lexical_block(assignment(IDENTIFIER:x,assign_equal =,not_equal !=(IDENTIFIER:a,greater_than_equal "
          ">="
          "(less_than_equal <=(greater_than >(IDENTIFIER:b,IDENTIFIER:c),IDENTIFIER:d),right shift "
          ">>(IDENTIFIE"
          "R:e,minus -(IDENTIFIER:f,modulus %(divide /(IDENTIFIER:g,IDENTIFIER:h),IDENTIFIER:i))))))))",
     {}},
    {"casts and unary operators",
     "void f(void) { x = (char *) -y; x = ++a + --a + !a + ~a + *p + &a + +a + sizeof a + sizeof (int); }",
     kF + "lexical_block(block_item_list(assignment(IDENTIFIER:x,assign_equal "
          "=,cast_expression(type_name(CHAR,"
          "pointer),unary -(IDENTIFIER:y))),assignment(IDENTIFIER:x,assign_equal =,plus +(plus +(plus +(plus "
          "+("
          "plus +(plus +(plus +(plus +(++ pre_increment(IDENTIFIER:a),-- pre_decrement(IDENTIFIER:a)),unary "
          "!(I"
          "DENTIFIER:a)),unary ~(IDENTIFIER:a)),unary *(IDENTIFIER:p)),unary &(IDENTIFIER:a)),unary "
          "+(IDENTIFIE"
          "R:a)),IDENTIFIER:a),sizeof(INT))))))",
     {}},
    {"postfix expressions and constants",
     "void f(void) { x = a[1](2, 3).m->n++--; g(); x = (a, b); x = 'c' + 1.5; }",
     kF +
         "lexical_block(block_item_list(block_item_list(block_item_list(assignment(IDENTIFIER:x,assign_equal "
         "=,"
         "post_decrement --(post_increment ++(struct member ref ->(struct member ref .(function_call(array "
         "ref []("
         "IDENTIFIER:a,INTEGER_CONST:1),argument_list(argument(INTEGER_CONST:2),argument(INTEGER_CONST:3))),"
         "IDENTIFIER:m),IDENTIFIER:n)))),function_call(IDENTIFIER:g)),assignment(IDENTIFIER:x,assign_equal =,"
         "comma ,(IDENTIFIER:a,IDENTIFIER:b))),assignment(IDENTIFIER:x,assign_equal =,plus "
         "+(CHARACTER_CONST:'c',"
         "FLOAT_CONST:1.5)))))",
     {}},
    {"mixed declarations and statements, empty blocks",
     "void f(void) { int a = 1, b; a = 2; int c; { } ; }",
     kF + "lexical_block(block_item_list(block_item_list(block_item_list(block_item_list(declaration(INT,"
          "init_declarator_list(initializer(IDENTIFIER:a,INTEGER_CONST:1),IDENTIFIER:b)),assignment("
          "IDENTIFIER:a,"
          "assign_equal =,INTEGER_CONST:2)),declaration(INT,IDENTIFIER:c)),lexical_block),expression)))",
     {}},
    {"a deferred pragma statement builds no node",
     "void f(void) {\n#pragma atomic_begin\n x = 1; }",
     kF + "lexical_block(assignment(IDENTIFIER:x,assign_equal =,INTEGER_CONST:1)))",
     {}},
    {"assembly in a function and at file level",
     "#asm\nnop\n#endasm\nvoid f(void) { #asm( ram\n p ) }",
     "translation_unit(inline_asm_line:nop," + kF + "lexical_block(inline_asm_line: ram p )))",
     {}},
    // Recovery: a missing part is left out, nothing else goes.
    {"an erroneous statement leaves the others",
     "void f(void) { a b; c; }",
     kF + "lexical_block(IDENTIFIER:c))",
     {"   CC ERROR [200] file \"t.c\" line 1: syntax error, near 'b', expected '%', '&', '(', '*', '+', ',', "
      "'-', "
      "'.', '/', ':', ';', '<', '=', '>', '?', '[', '^', '|', '->', '++', '--', '<<', '>>', '<=', '>=', "
      "'==', "
      "'!=', '||', '&&', '+=', '-=', '*=', '/=', '%=', '<<=', '>>=', '&=', '^=', or '|='"}},
    {"a for head in error keeps its body",
     "void f(void) { for (a b) x; y; }",
     kF + "lexical_block(block_item_list(for_loop_statement(IDENTIFIER:x),IDENTIFIER:y)))",
     {"   CC ERROR [200] file \"t.c\" line 1: syntax error, near 'b', expected '%', '&', '(', '*', '+', ',', "
      "'-', "
      "'.', '/', ';', '<', '=', '>', '?', '[', '^', '|', '->', '++', '--', '<<', '>>', '<=', '>=', '==', "
      "'!=', "
      "'||', '&&', '+=', '-=', '*=', '/=', '%=', '<<=', '>>=', '&=', '^=', or '|='"}},
    {"an else branch in error does not take the then branch",
     "void f(void) { if (x) a; else b c; }",
     kF + "lexical_block(if_then_else(IDENTIFIER:x,IDENTIFIER:a)))",
     {"   CC ERROR [200] file \"t.c\" line 1: syntax error, near 'c', expected '%', '&', '(', '*', '+', ',', "
      "'-', "
      "'.', '/', ':', ';', '<', '=', '>', '?', '[', '^', '|', '->', '++', '--', '<<', '>>', '<=', '>=', "
      "'==', "
      "'!=', '||', '&&', '+=', '-=', '*=', '/=', '%=', '<<=', '>>=', '&=', '^=', or '|='"}},
    {"an enumerator, an initializer and a member in error",
     "enum E { A, 3, B }; int x[] = { 1, +, 3 }; struct S { int a; 3; int b; };",
     "translation_unit(translation_unit(enum_specifier(begin_enumerator_list(IDENTIFIER:E),enumerator("
     "IDENTIFIER:B)),"
     "declaration(INT,initializer(array_declarator(IDENTIFIER:x),initializer_list(INTEGER_CONST:1,INTEGER_"
     "CONST:3)))),"
     "struct_union_specifier(struct_union_decl_start(struct,IDENTIFIER:S),struct_declaration_list(struct_"
     "declaration("
     "INT,IDENTIFIER:a),struct_declaration(INT,IDENTIFIER:b))))",
     {"   CC ERROR [200] file \"t.c\" line 1: syntax error, near '3', expected '}', '<IDENTIFIER>', or "
      "'<TYPENAME>'",
      "   CC ERROR [200] file \"t.c\" line 1: syntax error, near ',', expected '!', '&', '(', '*', '+', '-', "
      "'~', "
      "'sizeof', '++', '--', '<IDENTIFIER>', '<INTEGER CONSTANT>', ''<CHARACTER CONSTANT>'', '<FLOAT "
      "CONSTANT>', or "
      "'\"<STRING LITERAL>\"'",
      "   CC ERROR [200] file \"t.c\" line 1: syntax error, near '3', expected '}', 'void', 'char', 'short', "
      "'int', "
      "'long', 'signed', 'unsigned', 'float', 'double', 'int8', 'int16', 'int24', 'int32', '_Fract', "
      "'fract8', "
      "'fract16', 'fract24', 'fract32', '_Bool', '_Complex', 'const', 'volatile', 'restrict', '_ENGINE', "
      "'struct', "
      "'union', 'enum', '<TYPENAME>', '_eTPU_class', '_eTPU_thread', '_eTPU_fragment', 'public', 'private', "
      "'_eTPU_state_switch_enum', '_eTPU_entry_table', '_eTPU_matches_disabled', '_eTPU_matches_enabled', "
      "'_eTPU_preload_low', '_eTPU_preload_high', '_eTPU_standard_ET', '_eTPU_alternate_ET', "
      "'_eTPU_inputpin_ET', "
      "'_eTPU_outputpin_ET', '_eTPU_cfsr_[]', or '_eTPU_constant_table'"}},
};

// googletest accepts only letters, digits and underscores in the name of a parameterized case and
// wants each name once. Every other character therefore becomes an underscore: "prototypes: named,
// void, empty" runs as prototypes__named__void__empty.
INSTANTIATE_TEST_SUITE_P(Cases, Parser_Trees, ::testing::ValuesIn(kTrees),
                         [](const ::testing::TestParamInfo<Tree_Case>& info) {
                             std::string name;
                             // std::isalnum is defined only for unsigned char values and EOF,
                             // hence the cast where char may be signed.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

class Parser : public Cc_Parse_Test {
protected:
    // Keeps the error lines in console order and leaves out the banner and warnings. The match is
    // made line by line, so it relies on a message having no newline inside it.
    static std::vector<std::string> Errors(const Cc_Parse_Run& run) {
        std::vector<std::string> out;
        for (const std::string& line : run.lines)
            if (line.find("CC ERROR") != std::string::npos)
                out.push_back(line);
        return out;
    }
};

TEST_F(Parser, DumpPrintsKindFileLineAndValue) {
    // A marker names an included header; its nodes carry its name without the folder.
    const Cc_Parse_Run run = Parse("# 1 \"t.c\"\nint a = 'q';\n\ndouble d = 2.5;\nchar *s = \"x\";\n");
    ASSERT_EQ(run.result, 0) << run.console;
    // Compact leaves out file and line, so positions are checked on the dump. It indents by one
    // space per level and prints the double with six decimals, where Compact would show 2.5.
    EXPECT_EQ(run.tree, "translation_unit (file 't.c', line 4)\n"
                        " translation_unit (file 't.c', line 3)\n"
                        "  declaration (file 't.c', line 1)\n"
                        "   INT (file 't.c', line 1)\n"
                        "   initializer (file 't.c', line 1)\n"
                        "    IDENTIFIER (file 't.c', line 1) : a\n"
                        "    CHARACTER_CONST (file 't.c', line 1) : 'q'\n"
                        "  declaration (file 't.c', line 3)\n"
                        "   DOUBLE (file 't.c', line 3)\n"
                        "   initializer (file 't.c', line 3)\n"
                        "    IDENTIFIER (file 't.c', line 3) : d\n"
                        "    FLOAT_CONST (file 't.c', line 3) : 2.500000\n"
                        " declaration (file 't.c', line 4)\n"
                        "  CHAR (file 't.c', line 4)\n"
                        "  initializer (file 't.c', line 4)\n"
                        "   declarator (file 't.c', line 4)\n"
                        "    pointer (file 't.c', line 4)\n"
                        "    IDENTIFIER (file 't.c', line 4) : s\n"
                        "   STRING_LITERAL (file 't.c', line 4) : \"x\"\n");
    // Numbers that stand for no kind must still give a text, because Compact and the step recorder
    // build a std::string straight from the result and a null pointer would be undefined behaviour
    // there.
    EXPECT_EQ(ParseNode::KindName(202), std::string("UNKNOWN NODE TYPE"));
    EXPECT_EQ(ParseNode::KindName(-1), std::string("UNKNOWN NODE TYPE"));
    EXPECT_EQ(ParseNode::KindName(180), std::string("_eTPU_cfsr_[cfsr]_ET"));
}

// Pins the full text of syntax errors, including the list of tokens acceptable at that point. The
// lists follow from the grammar, so a rule that lets one more token stand at such a place changes
// the expected text here as well.
TEST_F(Parser, SyntaxErrorTexts) {
    struct Case {
        std::string source;
        std::vector<std::string> errors;
        int result;
    };
    // A literal this long is shown in the message as three question marks in place of its text.
    // The expected string escapes them because two question marks followed by an apostrophe form a
    // trigraph, which a compiler that replaces trigraphs would turn into a caret.
    const std::string big(300, 'x');
    const Case cases[] = {
        {"int a b;",
         {"   CC ERROR [200] file \"t.c\" line 1: syntax error, near 'b', expected '(', ',', ';', '=', '[', "
          "or '{'"},
         0},
        {"\n\nint f(void) {",
         {"   CC ERROR [200] file \"t.c\" line 3: syntax error, unexpected EOF encountered, expected '!', "
          "'&', '(', "
          "'*', '+', '-', ';', '{', '}', '~', 'void', 'char', 'short', 'int', 'long', 'signed', 'unsigned', "
          "'float', "
          "'double', 'int8', 'int16', 'int24', 'int32', '_Fract', 'fract8', 'fract16', 'fract24', 'fract32', "
          "'_Bool', '_Complex', 'const', 'volatile', 'restrict', '_ENGINE', 'auto', 'register', 'static', "
          "'extern', "
          "'typedef', 'struct', 'union', 'enum', 'if', 'for', 'do', 'while', 'switch', 'case', 'default', "
          "'break', "
          "'continue', 'goto', 'return', 'sizeof', '++', '--', '<IDENTIFIER>', '<TYPENAME>', '<INTEGER "
          "CONSTANT>', "
          "''<CHARACTER CONSTANT>'', '<FLOAT CONSTANT>', '\"<STRING LITERAL>\"', 'inline', '_eTPU_class', "
          "'_eTPU_thread', '_eTPU_fragment', '_eTPU_state_switch', '_eTPU_state_switch_enum', "
          "'_eTPU_entry_table', "
          "'_eTPU_matches_disabled', '_eTPU_matches_enabled', '_eTPU_preload_low', '_eTPU_preload_high', "
          "'_eTPU_standard_ET', '_eTPU_alternate_ET', '_eTPU_inputpin_ET', '_eTPU_outputpin_ET', "
          "'_eTPU_cfsr_[]', "
          "'_eTPU_constant_table', '', or ''"},
         1},
        {"", {}, 0},
        {"\n\n", {}, 0},
        {"int x = 1 \"" + big + "\";",
         {"   CC ERROR [200] file \"t.c\" line 1: syntax error, near '\?\?\?', expected '%', '&', '(', '*', "
          "'+', ',', "
          "'-', '.', '/', ';', '<', '=', '>', '?', '[', '^', '|', '->', '++', '--', '<<', '>>', '<=', '>=', "
          "'==', "
          "'!=', '||', '&&', '+=', '-=', '*=', '/=', '%=', '<<=', '>>=', '&=', '^=', or '|='"},
         0},
        {"int x = p 3;",
         {"   CC ERROR [200] file \"t.c\" line 1: syntax error, near '3', expected '%', '&', '(', '*', '+', "
          "',', "
          "'-', '.', '/', ';', '<', '=', '>', '?', '[', '^', '|', '->', '++', '--', '<<', '>>', '<=', '>=', "
          "'==', "
          "'!=', '||', '&&', '+=', '-=', '*=', '/=', '%=', '<<=', '>>=', '&=', '^=', or '|='"},
         0},
        {"int f(int a, ...);",
         {"   CC ERROR [200] file \"t.c\" line 1: syntax error, near '.', expected 'void', 'char', 'short', "
          "'int', "
          "'long', 'signed', 'unsigned', 'float', 'double', 'int8', 'int16', 'int24', 'int32', '_Fract', "
          "'fract8', "
          "'fract16', 'fract24', 'fract32', '_Bool', '_Complex', 'const', 'volatile', 'restrict', '_ENGINE', "
          "'auto', "
          "'register', 'static', 'extern', 'typedef', 'struct', 'union', 'enum', '<TYPENAME>', 'inline', "
          "'_eTPU_class', '_eTPU_thread', '_eTPU_fragment', '_eTPU_state_switch_enum', '_eTPU_entry_table', "
          "'_eTPU_matches_disabled', '_eTPU_matches_enabled', '_eTPU_preload_low', '_eTPU_preload_high', "
          "'_eTPU_standard_ET', '_eTPU_alternate_ET', '_eTPU_inputpin_ET', '_eTPU_outputpin_ET', "
          "'_eTPU_cfsr_[]', "
          "or '_eTPU_constant_table'"},
         0},
        {"int\n\na = 1 +;",
         {"   CC ERROR [200] file \"t.c\" line 3: syntax error, near ';', expected '!', '&', '(', '*', '+', "
          "'-', '~', "
          "'sizeof', '++', '--', '<IDENTIFIER>', '<INTEGER CONSTANT>', ''<CHARACTER CONSTANT>'', '<FLOAT "
          "CONSTANT>', "
          "or '\"<STRING LITERAL>\"'"},
         0},
    };
    for (const Case& c : cases) {
        const Cc_Parse_Run run = Parse(c.source);
        EXPECT_EQ(Errors(run), c.errors) << c.source;
        EXPECT_EQ(run.result, c.result) << c.source;
        // A source without errors must not even print the banner, which Errors would have filtered
        // out unnoticed. This covers the empty text and the text of newlines only.
        if (c.errors.empty()) {
            EXPECT_EQ(run.console, "") << c.source;
        }
    }
}

TEST_F(Parser, LookaheadVerdictsHoldOnlyForTheStatesTheyRead) {
    // In each pair the look-ahead meets the same two states on top; only a state further down tells
    // the statement where it is taken from the one where it is an error. Run one after the other,
    // each reports what it reports alone.
    const std::pair<const char*, const char*> pairs[] = {
        {"x = b + c;", "x = (b + c;"},      {"x = (b + c);", "x = b + c);"},
        {"x = b * c + d;", "y[b * c + d;"}, {"f(b, c + d);", "x = b, c + d);"},
        {"x = y[b + c];", "x = f(b + c];"}, {"if (b < c) x = 1;", "x = b < c);"},
        {"x = (b + c;", "x = b + c;"},      {"x = b + c);", "x = (b + c);"},
    };
    auto errorsOf = [this](const std::string& body) {
        return Errors(Parse("void f(void) { " + body + " }"));
    };
    for (const auto& [first, second] : pairs) {
        std::vector<std::string> expected = errorsOf(first);
        const std::vector<std::string> alone = errorsOf(second);
        expected.insert(expected.end(), alone.begin(), alone.end());
        // Guards against a pair in which neither statement fails, which would compare two empty
        // lists and prove nothing.
        EXPECT_FALSE(expected.empty()) << first << " / " << second;
        // Both bodies go through one parser here, the second in a function g of its own, so
        // whatever the parser keeps from its look-ahead in f is still there when it meets the
        // second statement.
        EXPECT_EQ(
            Errors(Parse("void f(void) { " + std::string(first) + " } void g(void) { " + second + " }")),
            expected)
            << first << " then " << second;
    }
}

// After an error the parser reports nothing until three tokens have been shifted, the usual yacc
// rule that keeps one mistake from causing a string of messages. Errors in between are still
// recovered from, just not printed.
TEST_F(Parser, ThreeShiftsBeforeTheNextReport) {
    // After b, ';' c ';' are three shifts, so e is reported; after e only ';' f, so g is not, and after
    // g only ';' h, so i is not.
    const Cc_Parse_Run run = Parse("void f(void) { a b; c; d e; f g; h i j; }");
    const std::vector<std::string> errors = Errors(run);
    ASSERT_EQ(errors.size(), 2u) << run.console;
    EXPECT_NE(errors[0].find("near 'b'"), std::string::npos);
    EXPECT_NE(errors[1].find("near 'e'"), std::string::npos);
    // Between b and g stand only ';' and c, two shifts, so the second error passes in silence. One
    // more ';' in between, as after c in the text above, is enough to have the next one reported.
    const Cc_Parse_Run quiet = Parse("void f(void) { a b; c g; }");
    EXPECT_EQ(Errors(quiet).size(), 1u) << quiet.console;
}

TEST_F(Parser, StackOverflowPastTenThousandLevels) {
    // Every '(' stays on the parse stack until its ')' comes, so 12000 of them pass the limit
    // before the first ')' is read. There is no recovery from an overflow: the result is 1, and
    // Parse takes a root only for result 0, hence the null root below.
    const Cc_Parse_Run deep =
        Parse("int x = " + std::string(12000, '(') + "1" + std::string(12000, ')') + ";");
    EXPECT_EQ(deep.result, 1);
    EXPECT_EQ(Errors(deep),
              (std::vector<std::string>{"   CC ERROR [200] file \"t.c\" line 1: yacc stack overflow"}));
    EXPECT_EQ(deep.root, nullptr);
    // Well within the limit. Parentheses build no node of their own, so this tree is just a small
    // initializer and Parse can dump it although the source is nested 2000 deep.
    const Cc_Parse_Run fits = Parse("int x = " + std::string(2000, '(') + "1" + std::string(2000, ')') + ";");
    EXPECT_EQ(fits.result, 0) << fits.console.substr(0, 300);
    EXPECT_EQ(fits.console, "");
}

// Counts the nodes and the deepest level the visit reaches.
class Depth_Action : public BaseNodeAction {
public:
    // Together with AfterChild this keeps depth at the level of the node being visited, with the
    // root at 0. The inner assignment raises the record and the depth at once: from depth 2 with
    // record 2 both become 3, while from depth 1 with record 3 only the depth changes, to 2.
    void BeforeChild(BaseNode*, int32_t) override {
        depth = depth + 1 > deepest ? (deepest = depth + 1) : depth + 1;
    }
    bool PreVisit(BaseNode*) override { return ++nodes > 0; }
    bool PostVisit(BaseNode*) override { return true; }
    void AfterChild(BaseNode*, int32_t) override { --depth; }
    size_t nodes = 0;
    int32_t depth = 0;
    int32_t deepest = 0;
};

// Builds a tree that is deep in two ways: the list of declarations nests to the left, and so do
// the terms of the sum. A visit that called itself for each level would need some 40000 stack
// frames, so VisitTree is run over the tree twice, with a counter and with the printer.
TEST_F(Parser, TensOfThousandsOfDeclarationsAndTermsDumpWithoutRecursion) {
    constexpr int32_t N = 40000;
    std::string source;
    for (int32_t i = 0; i < N; ++i)
        source += "int v" + std::to_string(i) + ";\n";
    source += "int sum = 0";
    for (int32_t i = 0; i < N; ++i)
        source += " + 1";
    source += ";\n";
    // The dump is turned off because it indents by one space per level: a single node on each of
    // 40000 levels would already take about 800 million spaces in memory.
    const Cc_Parse_Run run = Parse(source, false);
    ASSERT_EQ(run.result, 0) << run.console.substr(0, 300);
    ASSERT_NE(run.root, nullptr);
    Depth_Action count;
    // The visit should find 240005 nodes: 40000 list nodes, 120003 for the 40001 declarations
    // (declaration, INT and the name or initializer), 1 for the name sum, and 80001 for the 40000
    // plus nodes and 40001 constants of its value.
    VisitTree(run.root, count);
    // N list nodes over N + 1 declarations of three nodes; the sum N plus nodes deep.
    EXPECT_EQ(count.nodes, static_cast<size_t>(N) + (N + 1) * 3 + 1 + 2 * N + 1);
    EXPECT_EQ(count.depth, 0);
    // The last declaration hangs at level 1 under the root, its initializer at 2 and the topmost
    // plus at 3. The 40000 nested plus nodes end at level 40002, and the innermost constants lie
    // at 40003. The list side reaches only N + 1.
    EXPECT_EQ(count.deepest, N + 3);
    // The dump itself (its indentation grows with the depth, so it goes nowhere here).
    FILE* sink = std::fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    ParseNodePrintAction print;
    print.SetFile(sink);
    // Nothing compares the output; the check is that the printing visit comes back from a tree
    // this deep.
    VisitTree(run.root, print);
}

// A parse that drops its finished declarations runs the same steps with the same console as one that
// keeps them, and holds little more than a batch of nodes at its end; a node that error recovery left
// on a stack, or a string literal whose join no step took, keeps every node from there on.
TEST_F(Parser, DroppedDeclarationsRunTheSameStepsAndKeepLittle) {
    // Each round adds an array with an initializer, 9 tree nodes, and a function with a loop, 17,
    // so the 600 declarations come to about 8400 nodes with their list nodes. Both stay far below
    // LARGEST, so the limit used further down, one batch plus LARGEST, leaves room for a
    // declaration beyond the batch.
    std::string many;
    for (int32_t i = 0; i < 300; ++i)
        many += "int v" + std::to_string(i) + "[2] = {1, 2};\nvoid f" + std::to_string(i) +
                "(int a) { while (a) { a = a - 1; } }\n";
    // Each declaration of the text above takes fewer nodes than this.
    constexpr size_t LARGEST = 100;
    struct Case {
        const char* name;
        const char* first; // before the declarations above
        bool drops;
    };
    const Case cases[] = {
        {"declarations and definitions", "", true},
        {"assembly at file level", "int a;\n#asm\n  nop\n  nop2\n#endasm\n", true},
        {"recovered syntax error", "int a;\nint b c;\n", false}, // the error leaves a node on a stack
        {"string literal joined", "char *s = \"a\" \"b\";\n", false},
        {"string literal alone", "char *s = \"a\";\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.first + many;
        // Holds what has to be equal in both runs, plus syntaxNodes, which may differ. The texts
        // are copies, because the helper, scanner and parser are gone once parse returns.
        struct Outcome {
            int result;
            std::vector<std::string> steps;
            std::string console;
            size_t syntaxNodes;
            int32_t rootKind;
            std::string assembly; // the file-level groups' lines
        };
        // Repeats the setup of the fixture's Parse, which runs the parser at once and leaves no
        // place to switch dropping on. The recorder is local as well: the fixture's own would
        // gather the steps of both runs in one list.
        auto parse = [&](bool drop) {
            ParseHelper helper;
            std::string console;
            helper.SetConsole([&console](std::string_view t) { console.append(t); });
            cc::BisonHelper scanner(helper);
            names.EnterInto(helper);
            scanner.SetPragmaHandler(&pragmas);
            EXPECT_TRUE(scanner.PushText(text, "t.c"));
            Recording_Semantics steps;
            cc::Cc_Parser parser(helper, scanner, steps);
            // Has to come before Run, which does the whole parse in a single call.
            if (drop)
                parser.DropFinishedDeclarations();
            // The parse happens inside this initializer, as its first member; the other members
            // are filled in from what it leaves behind. rootKind stays PN_INVALID if the
            // translation_unit stack has no top afterwards.
            Outcome o{parser.Run(), {}, {}, 0, PN_INVALID, {}};
            scanner.CloseAll();
            o.steps = steps.steps;
            o.console = console;
            o.syntaxNodes = helper.SyntaxNodes().Count();
            if (const ParseNode* root = helper.NodeStack(PN_translation_unit).Top())
                o.rootKind = root->kind;
            for (const IntermediateNode* group : helper.FileScopeQueue())
                for (const IntermediateNode* line = group->FirstChild(); line; line = line->Next())
                    o.assembly += std::string(line->SourceText()) + "@" + std::to_string(line->line) + "\n";
            return o;
        };
        const Outcome kept = parse(false);
        const Outcome dropped = parse(true);
        EXPECT_EQ(dropped.result, kept.result);
        // Steps are recorded by kind name and detail, so equal lists show that each step still got
        // a node of the same kind although earlier ones had been dropped.
        EXPECT_EQ(dropped.steps, kept.steps);
        EXPECT_EQ(dropped.console, kept.console);
        EXPECT_EQ(dropped.assembly, kept.assembly);
        EXPECT_EQ(dropped.rootKind, kept.rootKind);
        // Gives the next limit its meaning: a text short enough to stay below it would pass even
        // if nothing had been dropped.
        EXPECT_GT(kept.syntaxNodes, 10 * (cc::Cc_Parser::DROP_BATCH + LARGEST));
        // Where dropping is held back the two counts must match exactly. The branches can go
        // without braces because googletest guards its macros against a dangling else.
        if (c.drops)
            EXPECT_LT(dropped.syntaxNodes, cc::Cc_Parser::DROP_BATCH + LARGEST);
        else
            EXPECT_EQ(dropped.syntaxNodes, kept.syntaxNodes);
    }
}

// The list breaks at c while the level of f's parameters is open. That level has to end through
// the discarding step; otherwise the recorder's count would stay at 1 and ParameterLevelOpen would
// answer true for everything that follows.
TEST_F(Parser, ErrorInAParameterListClosesTheInnermostLevel) {
    const Cc_Parse_Run run = Parse("int f(int a, int b c, int d);\nint k;");
    EXPECT_EQ(Errors(run).size(), 1u) << run.console;
    EXPECT_EQ(semantics.levels, 0);
    EXPECT_NE(run.tree.find("IDENTIFIER (file 't.c', line 2) : k"), std::string::npos) << run.tree;
    const std::vector<std::string>& s = semantics.steps;
    EXPECT_NE(std::find(s.begin(), s.end(), "parameter level discarded"), s.end());
}

TEST_F(Parser, StepsRunAfterTheirProductions) {
    // Steps follow the reductions, so operands come before their operator: for x = a - 1 * -b the
    // order is x, a, 1, b, then the unary minus, the multiplication, the subtraction and the
    // assignment. The for head runs before the body, and the loop is completed after it. The
    // condition of the if is finished only after both branches have been checked, just before the
    // step of the if statement itself.
    Parse("int f(int a) { for (int i = 0; ; ) x = a - 1 * -b; if (a) ; else ; do ; while (a); }");
    // A trailing number is the step's detail. The lone ';' of the if, else and do branches appears
    // as "statement scope checked expression", since an empty statement is an expression node
    // without children.
    const std::vector<std::string> expected = {"specifier added INT",
                                               "specifiers resolved INT",
                                               "parameter level opened IDENTIFIER",
                                               "specifier added INT",
                                               "specifiers resolved INT",
                                               "parameter named parameter",
                                               "function declarator closed function_declarator",
                                               "function head explicit function",
                                               "block opened lexical_block",
                                               "for opened",
                                               "specifier added INT",
                                               "specifiers resolved INT",
                                               "constant INTEGER_CONST",
                                               "expression initializer INTEGER_CONST",
                                               "declarator declared initialized initializer",
                                               "declaration completed declaration",
                                               "for declaration declaration",
                                               "for head FOR 24",
                                               "identifier use IDENTIFIER",
                                               "identifier use IDENTIFIER",
                                               "constant INTEGER_CONST",
                                               "identifier use IDENTIFIER",
                                               "unary unary - 51",
                                               "binary multiply * 34",
                                               "binary minus - 33",
                                               "assignment assignment",
                                               "expression finished assignment",
                                               "statement scope checked assignment",
                                               "for completed for_loop_statement",
                                               "statement scope checked for_loop_statement",
                                               "identifier use IDENTIFIER",
                                               "statement scope checked expression",
                                               "statement scope checked expression",
                                               "expression finished IDENTIFIER",
                                               "if statement if_then_else 11",
                                               "statement scope checked if_then_else",
                                               "statement scope checked expression",
                                               "identifier use IDENTIFIER",
                                               "loop DO-WHILE 17",
                                               "statement scope checked DO-WHILE",
                                               "block closed lexical_block",
                                               "function definition completed function"};
    // The whole recording can be compared because googletest builds a new fixture for each test; a
    // second Parse in this test would append its steps to the same list.
    EXPECT_EQ(semantics.steps, expected);
}

TEST_F(Parser, DeferredPragmaRunsAgainInStatementOrder) {
    const Cc_Parse_Run run =
        Parse("void f(void) {\n  a = 1;\n#pragma atomic_begin\n  b = 2;\n#pragma once\n}\n");
    EXPECT_EQ(run.result, 0) << run.console;
    EXPECT_EQ(pragmas.calls, (std::vector<std::string>{"scan #pragma atomic_begin",
                                                       "parse #pragma atomic_begin", "scan #pragma once"}));
    const std::vector<std::string>& s = semantics.steps;
    EXPECT_NE(std::find(s.begin(), s.end(), "pragma statement"), s.end());
    // The lines after the pragma keep their numbers.
    EXPECT_NE(run.tree.find("IDENTIFIER (file 't.c', line 4) : b"), std::string::npos) << run.tree;
}

TEST_F(Parser, AssemblyGroupsBecomeIntermediateNodes) {
    // By line, #asm is 1, nop 2, nop2 3, #endasm 4, the function 5, #asm( 6, ram 7 and p) 8. Only
    // the group at file level goes into the queue, hence its single entry; the one in the function
    // shows up as a step and as an inline_asm_line node in the tree.
    const Cc_Parse_Run run = Parse("#asm\n  nop\n  nop2\n#endasm\nvoid f(void) {\n#asm(\nram\n  p)\n}\n");
    ASSERT_EQ(run.result, 0) << run.console;
    ASSERT_EQ(run.helper->FileScopeQueue().size(), 1u);
    IntermediateNode* group = run.helper->FileScopeQueue()[0];
    EXPECT_EQ(group->kind, IN_INLINE_ASM_GROUP);
    // The group carries the line of its first text line, not that of #asm.
    EXPECT_EQ(group->line, 2);
    ASSERT_EQ(group->CountChildren(), 2);
    // Each source line is a child of its own, with its leading spaces kept and its own line
    // number.
    EXPECT_EQ(std::string(group->FirstChild()->SourceText()), "  nop");
    EXPECT_EQ(group->FirstChild()->Next()->line, 3);
    EXPECT_EQ(std::string(group->FirstChild()->Next()->SourceText()), "  nop2");
    EXPECT_EQ(group->FirstChild()->sourceFile->name, "t.c");
    const std::vector<std::string>& s = semantics.steps;
    EXPECT_NE(std::find(s.begin(), s.end(), "inline asm statement inline_asm_line"), s.end());
    EXPECT_NE(run.tree.find("inline_asm_line (file 't.c', line 8) : ram  p"), std::string::npos) << run.tree;
}

TEST_F(Parser, AssemblyPastItsBufferIsAnError) {
    const Cc_Parse_Run run = Parse("#asm\n" + std::string(5000, 'n') + "\n#endasm\nint x;\n");
    // Of the 5000 characters 4096 stay and 904 are lost, which is reported under 201, apart from
    // the 200 of syntax errors. It is the only error, so the parse goes on normally with the
    // declaration after #endasm.
    EXPECT_EQ(Errors(run),
              (std::vector<std::string>{"   CC ERROR [201] file \"t.c\" line 2: inline assembly text "
                                        "longer than 4096 characters; the rest of it is dropped"}));
    ASSERT_EQ(run.helper->FileScopeQueue().size(), 1u);
    // With a single line of assembly the text is read from the queue entry itself, whereas the
    // two-line group in the test before has its lines as children.
    EXPECT_EQ(std::string(run.helper->FileScopeQueue()[0]->SourceText()), std::string(4096, 'n'));
}

TEST_F(Parser, TokenNames) {
    struct Case {
        int32_t code;
        const char* name;
    };
    // The control characters 7, 10 and 13 print as their escapes in quotes, a printable one as
    // itself, and others as "char" with their number, which takes in 127 and 200. Class and
    // register names have an empty display name, so the fixture's Tokens writes a label of its own
    // for them.
    for (const Case& c :
         {Case{0, "[end of file]"}, Case{256, "[error]"}, Case{7, "'\\a'"}, Case{10, "'\\n'"},
          Case{13, "'\\r'"}, Case{';', ";"}, Case{1, "char 1"}, Case{127, "char 127"}, Case{200, "char 200"},
          Case{TK_PTR_OP, "->"}, Case{TK_IDENTIFIER, "<IDENTIFIER>"}, Case{TK_CLASS_NAME, ""},
          Case{TK_CFSR, "_eTPU_cfsr_[]"}, Case{TK_REGISTER_NAME, ""}, Case{TK_SCOPE, "::"}})
        EXPECT_EQ(std::string(cc::Cc_Parser::TokenName(c.code)), c.name) << c.code;
}

} // namespace
