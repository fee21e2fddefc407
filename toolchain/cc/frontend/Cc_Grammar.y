/* The grammar of the eTPU C dialect. Each production builds its node on the node stack of its
   left-hand symbol and runs its semantic step; the value of a nonterminal is the node it built
   (null where an error production built none), so a parent never takes a part that is not there. */

%code requires {
#include "toolchain/cc/frontend/Cc_Scanner.h"
namespace cc {
class Cc_Parser;
}
}

%code provides {
int cc_yyparse(cc::Cc_Parser& parser);
namespace cc {
// The token code of a grammar symbol number.
int32_t SymbolCode(int32_t symbol);
}
}

%code {
#include <algorithm>
#include <cassert>
#include <cstdint>

#include "toolchain/cc/frontend/Cc_Parser.h"

#define YYINITDEPTH 10000
#define YYMAXDEPTH 10000

using namespace cc;

static int cc_yylex(CC_YYSTYPE* value, Cc_Parser& p) {
    return p.Scanner().Lex(*value);
}

static void cc_yyerror(Cc_Parser& p, const char* message) {
    p.StackOverflow(message);
}

#define P parser

// The look-ahead correction runs the automaton on a copy of the stack before each reduction a
// look-ahead asks for. Its verdict depends only on the look-ahead and on the states it reads, so
// the parser keeps the verdicts it found and runs the generated check only for a new top of stack.
template <class State, class Check>
static int CachedLookaheadCheck(cc::Cc_Parser& parser, const State* bottom, const State* top, int token,
                                Check check);
}

%define api.pure full
%define api.prefix {cc_yy}
%define api.value.type {cc::TokenValue}
%define parse.error custom
%define parse.lac full
%param {cc::Cc_Parser& parser}

/* From here on the parser's own correction checks go through the verdicts it keeps; the check that
   lists the expected tokens of a report, defined before this point, stays the generated one. */
%initial-action {
#define yy_lac(esa, es, capacity, ssp, token) \
    CachedLookaheadCheck(parser, yyss, ssp, token, [&] { return yy_lac(esa, es, capacity, ssp, token); })
}

/* The named tokens in the order their codes follow; single characters come before them all. */
%token TK_VOID TK_CHAR TK_SHORT TK_INT TK_LONG TK_SIGNED TK_UNSIGNED TK_FLOAT TK_DOUBLE
%token TK_INT8 TK_INT16 TK_INT24 TK_INT32 TK_FRACT TK_FRACT8 TK_FRACT16 TK_FRACT24 TK_FRACT32 TK_BOOL
%token TK_COMPLEX TK_CONST TK_VOLATILE TK_RESTRICT TK_ENGINE TK_AUTO TK_REGISTER TK_STATIC TK_EXTERN
%token TK_TYPEDEF TK_STRUCT TK_UNION TK_ENUM TK_IF TK_ELSE TK_FOR TK_DO TK_WHILE TK_SWITCH TK_CASE
%token TK_DEFAULT TK_BREAK TK_CONTINUE TK_GOTO TK_RETURN TK_PTR_OP TK_SIZEOF TK_INC_OP TK_DEC_OP
%token TK_LEFT_OP TK_RIGHT_OP TK_LE_OP TK_GE_OP TK_EQ_OP TK_NE_OP TK_OR_OP TK_AND_OP
%token TK_ADD_ASSIGN TK_SUB_ASSIGN TK_MUL_ASSIGN TK_DIV_ASSIGN TK_MOD_ASSIGN TK_LEFT_ASSIGN
%token TK_RIGHT_ASSIGN TK_AND_ASSIGN TK_XOR_ASSIGN TK_OR_ASSIGN
%token TK_IDENTIFIER TK_TYPE_NAME TK_CLASS_NAME TK_INTEGER_CONSTANT TK_CHARACTER_CONSTANT
%token TK_FLOAT_CONSTANT TK_STRING_LITERAL TK_INLINE TK_ETPU_CLASS TK_ETPU_THREAD TK_ETPU_FRAGMENT
%token TK_PUBLIC TK_PRIVATE TK_STATE_SWITCH TK_STATE_SWITCH_ENUM TK_ENTRY_TABLE TK_MATCHES_DISABLED
%token TK_MATCHES_ENABLED TK_PRELOAD_LOW TK_PRELOAD_HIGH TK_SCOPE TK_STANDARD_ET TK_ALTERNATE_ET
%token TK_INPUTPIN_ET TK_OUTPUTPIN_ET TK_CFSR TK_CONSTANT_TABLE TK_ASM_TEXT TK_PRAGMA TK_REGISTER_NAME

%precedence THEN
%precedence TK_ELSE

%expect 2

%%

translation_unit
    : external_declaration                      { $$.node = P.Unit(nullptr, $1.node); }
    | translation_unit external_declaration     { $$.node = P.Unit($1.node, $2.node); }
    | error                                     { $$.node = nullptr; }
    ;

external_declaration
    : function_definition                       { $$.node = P.Move(PN_function_definition, PN_external_declaration, $1.node); }
    | declaration                               { $$.node = P.Move(PN_declaration, PN_external_declaration, $1.node); }
    | inline_asm_group                          { $$.node = P.Move(PN_inline_asm_group, PN_external_declaration, $1.node); P.FileScopeAsm($$.node); }
    | TK_PRAGMA                                 { $$.node = nullptr; P.PragmaStatement($1.text); }
    ;

inline_asm_group
    : TK_ASM_TEXT                               { $$.node = P.Push(PN_inline_asm_group, P.Token($1.text, PN_inline_asm_line)); }
    | inline_asm_group TK_ASM_TEXT              { $$.node = P.Make(PN_inline_asm_group, PN_inline_asm_group, {{PN_inline_asm_group, $1.node}, {-1, P.Token($2.text, PN_inline_asm_line)}}); }
    ;

declaration
    : declaration_specifiers init_declarator_list ';'
                                                { $$.node = P.Make(PN_declaration, PN_declaration, {{PN_declaration_specifiers, $1.node}, {PN_init_declarator_list, $2.node}}); P.Step(STEP_DECLARATION_COMPLETED, $$.node); }
    | declaration_specifiers ';'                { $$.node = P.Move(PN_declaration_specifiers, PN_declaration, $1.node); P.Step(STEP_DECLARATION_COMPLETED, $$.node); }
    | declaration_specifiers error ';'          { P.Take(PN_declaration_specifiers, $1.node); $$.node = nullptr; P.Step(STEP_DECLARATION_COMPLETED, $1.node); }
    ;

declaration_specifiers
    : declaration_specifier_list                { $$.node = $1.node; P.Step(STEP_SPECIFIERS_RESOLVED, $$.node); }
    ;

declaration_specifier_list
    : declaration_specifier                     { $$.node = P.Move(PN_declaration_specifier, PN_declaration_specifiers, $1.node); P.Step(STEP_SPECIFIER_ADDED, $$.node); }
    | declaration_specifier_list declaration_specifier
                                                { $$.node = P.List(PN_declaration_specifiers, $1.node, PN_declaration_specifier, $2.node); P.Step(STEP_SPECIFIER_ADDED, $$.node); }
    ;

declaration_specifier
    : storage_class_specifier                   { $$.node = P.Move(PN_storage_class_specifier, PN_declaration_specifier, $1.node); }
    | type_specifier                            { $$.node = P.Move(PN_type_specifier, PN_declaration_specifier, $1.node); }
    | type_qualifier                            { $$.node = P.Move(PN_type_qualifier, PN_declaration_specifier, $1.node); }
    | function_specifier                        { $$.node = P.Move(PN_function_specifier, PN_declaration_specifier, $1.node); }
    ;

specifier_qualifier_list
    : type_specifier                            { $$.node = P.Move(PN_type_specifier, PN_specifier_qualifier_list, $1.node); }
    | type_qualifier                            { $$.node = P.Move(PN_type_qualifier, PN_specifier_qualifier_list, $1.node); }
    | specifier_qualifier_list type_specifier   { $$.node = P.List(PN_specifier_qualifier_list, $1.node, PN_type_specifier, $2.node); }
    | specifier_qualifier_list type_qualifier   { $$.node = P.List(PN_specifier_qualifier_list, $1.node, PN_type_qualifier, $2.node); }
    ;

declarator
    : pointer direct_declarator                 { $$.node = P.Make(PN_declarator, PN_declarator, {{PN_pointer, $1.node}, {PN_direct_declarator, $2.node}}); }
    | direct_declarator                         { $$.node = P.Move(PN_direct_declarator, PN_declarator, $1.node); }
    | scope direct_declarator                   { $$.node = P.Make(PN_etpu_class_member_definition, PN_declarator, {{PN_scope, $1.node}, {PN_direct_declarator, $2.node}}); }
    ;

scope
    : scoping_name TK_SCOPE                     { $$.node = P.Move(PN_scoping_name, PN_scope, $1.node); }
    ;

scoping_name
    : TK_CLASS_NAME                             { $$.node = P.Push(PN_scoping_name, P.Token($1.text, PN_IDENTIFIER)); P.Step(STEP_MEMBER_CLASS, $$.node); }
    ;

direct_declarator
    : TK_IDENTIFIER                             { $$.node = P.Push(PN_direct_declarator, P.Token($1.text, PN_IDENTIFIER)); }
    | '(' declarator ')'                        { $$.node = P.Move(PN_declarator, PN_direct_declarator, $2.node); }
    | direct_declarator '[' constant_expression ']'
                                                { $$.node = P.Make(PN_array_declarator, PN_direct_declarator, {{PN_direct_declarator, $1.node}, {PN_constant_expression, $3.node}}); }
    | direct_declarator '[' ']'                 { $$.node = P.Make(PN_array_declarator, PN_direct_declarator, {{PN_direct_declarator, $1.node}}); }
    | function_declarator_open parameter_type_list ')'
                                                { $$.node = P.Make(PN_function_declarator, PN_direct_declarator, {{PN_direct_declarator, $1.node}, {PN_parameter_type_list, $2.node}}); P.Step(STEP_FUNCTION_DECLARATOR_CLOSED, $$.node); }
    | function_declarator_open ')'              { $$.node = P.Make(PN_function_declarator, PN_direct_declarator, {{PN_direct_declarator, $1.node}}); P.Step(STEP_FUNCTION_DECLARATOR_CLOSED, $$.node); }
    ;

function_declarator_open
    : direct_declarator '('                     { $$.node = $1.node; P.Step(STEP_PARAMETER_LEVEL_OPENED, $$.node); }
    ;

pointer
    : '*'                                       { $$.node = P.Push(PN_pointer, P.New(PN_pointer)); }
    | '*' type_qualifier_list                   { $$.node = P.Make(PN_pointer, PN_pointer, {{PN_type_qualifier_list, $2.node}}); }
    | '*' pointer                               { $$.node = P.Make(PN_pointer, PN_pointer, {{PN_pointer, $2.node}}); }
    | '*' type_qualifier_list pointer           { $$.node = P.Make(PN_pointer, PN_pointer, {{PN_type_qualifier_list, $2.node}, {PN_pointer, $3.node}}); }
    ;

type_qualifier_list
    : type_qualifier                            { $$.node = P.Move(PN_type_qualifier, PN_type_qualifier_list, $1.node); }
    | type_qualifier_list type_qualifier        { $$.node = P.List(PN_type_qualifier_list, $1.node, PN_type_qualifier, $2.node); }
    ;

parameter_type_list
    : parameter_list                            { $$.node = P.Move(PN_parameter_list, PN_parameter_type_list, $1.node); }
    ;

parameter_list
    : parameter_declaration                     { $$.node = P.Move(PN_parameter_declaration, PN_parameter_list, $1.node); }
    | parameter_list ',' parameter_declaration  { $$.node = P.List(PN_parameter_list, $1.node, PN_parameter_declaration, $3.node); }
    ;

parameter_declaration
    : declaration_specifiers declarator         { $$.node = P.Make(PN_parameter, PN_parameter_declaration, {{PN_declaration_specifiers, $1.node}, {PN_declarator, $2.node}}); P.Step(STEP_PARAMETER_NAMED, $$.node); }
    | declaration_specifiers                    { $$.node = P.Make(PN_parameter, PN_parameter_declaration, {{PN_declaration_specifiers, $1.node}}); P.Step(STEP_PARAMETER_NAMED, $$.node); }
    | declaration_specifiers abstract_declarator
                                                { $$.node = P.Make(PN_parameter, PN_parameter_declaration, {{PN_declaration_specifiers, $1.node}, {PN_abstract_declarator, $2.node}}); P.Step(STEP_PARAMETER_ABSTRACT, $$.node); }
    ;

type_name
    : specifier_qualifier_list                  { $$.node = P.Move(PN_specifier_qualifier_list, PN_type_name, $1.node); }
    | specifier_qualifier_list abstract_declarator
                                                { $$.node = P.Make(PN_type_name, PN_type_name, {{PN_specifier_qualifier_list, $1.node}, {PN_abstract_declarator, $2.node}}); }
    ;

abstract_declarator
    : pointer                                   { $$.node = P.Move(PN_pointer, PN_abstract_declarator, $1.node); }
    | pointer direct_abstract_declarator        { $$.node = P.Make(PN_abstract_declarator, PN_abstract_declarator, {{PN_pointer, $1.node}, {PN_direct_abstract_declarator, $2.node}}); }
    | direct_abstract_declarator                { $$.node = P.Move(PN_direct_abstract_declarator, PN_abstract_declarator, $1.node); }
    ;

direct_abstract_declarator
    : '(' abstract_declarator ')'               { $$.node = P.Move(PN_abstract_declarator, PN_direct_abstract_declarator, $2.node); }
    | '[' ']'                                   { $$.node = P.Push(PN_direct_abstract_declarator, P.New(PN_array_declarator)); }
    | '[' constant_expression ']'               { $$.node = P.Make(PN_array_declarator, PN_direct_abstract_declarator, {{PN_constant_expression, $2.node}}); }
    | direct_abstract_declarator '[' ']'        { $$.node = $1.node; }
    | direct_abstract_declarator '[' constant_expression ']'
                                                { $$.node = P.Make(PN_array_declarator, PN_direct_abstract_declarator, {{PN_direct_abstract_declarator, $1.node}, {PN_constant_expression, $3.node}}); }
    | abstract_function_open ')'                { $$.node = $1.node; P.Step(STEP_FUNCTION_DECLARATOR_CLOSED, $$.node); }
    | abstract_function_open parameter_type_list ')'
                                                { $$.node = P.Make(PN_function_declarator, PN_direct_abstract_declarator, {{PN_direct_abstract_declarator, $1.node}, {PN_parameter_type_list, $2.node}}); P.Step(STEP_FUNCTION_DECLARATOR_CLOSED, $$.node); }
    ;

abstract_function_open
    : direct_abstract_declarator '('            { $$.node = $1.node; P.Step(STEP_PARAMETER_LEVEL_OPENED, $$.node); }
    ;

function_definition
    : function compound_statement               { $$.node = P.Attach(PN_function, PN_function_definition, $1.node, PN_compound_statement, $2.node); P.Step(STEP_FUNCTION_DEFINITION_COMPLETED, $$.node); }
    ;

function
    : declaration_specifiers declarator         { $$.node = P.Make(PN_function, PN_function, {{PN_declaration_specifiers, $1.node}, {PN_declarator, $2.node}}); P.Step(STEP_FUNCTION_HEAD_EXPLICIT, $$.node); }
    | declarator                                { ParseNode* type = P.New(PN_INT); P.Step(STEP_SPECIFIERS_RESOLVED, type); $$.node = P.Make(PN_function, PN_function, {{-1, type}, {PN_declarator, $1.node}}); P.Step(STEP_FUNCTION_HEAD_IMPLICIT, $$.node); }
    ;

storage_class_specifier
    : TK_EXTERN                                 { $$.node = P.Push(PN_storage_class_specifier, P.New(PN_EXTERN)); }
    | TK_STATIC                                 { $$.node = P.Push(PN_storage_class_specifier, P.New(PN_STATIC)); }
    | TK_TYPEDEF                                { $$.node = P.Push(PN_storage_class_specifier, P.New(PN_TYPEDEF)); }
    | TK_AUTO                                   { $$.node = P.Push(PN_storage_class_specifier, P.New(PN_AUTO)); }
    | TK_REGISTER                               { $$.node = P.Push(PN_storage_class_specifier, P.New(PN_REGISTER)); }
    | TK_REGISTER TK_REGISTER_NAME              { $$.node = P.Push(PN_storage_class_specifier, P.Token($2.text, PN_REGISTER_NAME)); }
    ;

type_qualifier
    : TK_CONST                                  { $$.node = P.Push(PN_type_qualifier, P.New(PN_CONST)); }
    | TK_RESTRICT                               { $$.node = P.Push(PN_type_qualifier, P.New(PN_RESTRICT)); }
    | TK_VOLATILE                               { $$.node = P.Push(PN_type_qualifier, P.New(PN_VOLATILE)); }
    | TK_ENGINE                                 { $$.node = P.Push(PN_type_qualifier, P.New(PN_ENGINE_ADDR_SPACE)); }
    | TK_STANDARD_ET                            { $$.node = P.Push(PN_type_qualifier, P.New(PN_eTPU_standard_ET)); }
    | TK_ALTERNATE_ET                           { $$.node = P.Push(PN_type_qualifier, P.New(PN_eTPU_alternate_ET)); }
    | TK_INPUTPIN_ET                            { $$.node = P.Push(PN_type_qualifier, P.New(PN_eTPU_inputpin_ET)); }
    | TK_OUTPUTPIN_ET                           { $$.node = P.Push(PN_type_qualifier, P.New(PN_eTPU_outputpin_ET)); }
    | TK_CFSR                                   { $$.node = P.Push(PN_type_qualifier, P.Integer(PN_eTPU_cfsr_ET, $1.integer)); }
    ;

type_specifier
    : basic_type_specifier                      { $$.node = P.Move(PN_basic_type_specifier, PN_type_specifier, $1.node); }
    | etpu_class_specifier                      { $$.node = P.Move(PN_etpu_class_specifier, PN_type_specifier, $1.node); }
    | struct_union_specifier                    { $$.node = P.Move(PN_struct_union_specifier, PN_type_specifier, $1.node); }
    | enum_specifier                            { $$.node = P.Move(PN_enum_specifier, PN_type_specifier, $1.node); }
    | eTPU_state_switch_enum                    { $$.node = P.Move(PN_eTPU_state_switch_enum, PN_type_specifier, $1.node); }
    | TK_TYPE_NAME                              { $$.node = P.Push(PN_type_specifier, P.Token($1.text, PN_TYPENAME)); }
    ;

basic_type_specifier
    : basic_type_name                           { $$.node = P.Move(PN_basic_type_name, PN_basic_type_specifier, $1.node); }
    ;

basic_type_name
    : TK_INT                                    { $$.node = P.Basic(PN_INT); }
    | TK_CHAR                                   { $$.node = P.Basic(PN_CHAR); }
    | TK_SHORT                                  { $$.node = P.Basic(PN_SHORT); }
    | TK_LONG                                   { $$.node = P.Basic(PN_LONG); }
    | TK_SIGNED                                 { $$.node = P.Basic(PN_SIGNED); }
    | TK_UNSIGNED                               { $$.node = P.Basic(PN_UNSIGNED); }
    | TK_VOID                                   { $$.node = P.Basic(PN_VOID); }
    | TK_INT8                                   { $$.node = P.Basic(PN_INT8); }
    | TK_INT16                                  { $$.node = P.Basic(PN_INT16); }
    | TK_INT24                                  { $$.node = P.Basic(PN_INT24); }
    | TK_INT32                                  { $$.node = P.Basic(PN_INT32); }
    | TK_FRACT                                  { $$.node = P.Basic(PN_FRACT); }
    | TK_FRACT8                                 { $$.node = P.Basic(PN_FRACT8); }
    | TK_FRACT16                                { $$.node = P.Basic(PN_FRACT16); }
    | TK_FRACT24                                { $$.node = P.Basic(PN_FRACT24); }
    | TK_FRACT32                                { $$.node = P.Basic(PN_FRACT32); }
    | TK_BOOL                                   { $$.node = P.Basic(PN_BOOL); }
    | TK_FLOAT                                  { $$.node = P.Basic(PN_FLOAT); }
    | TK_DOUBLE                                 { $$.node = P.Basic(PN_DOUBLE); }
    | TK_COMPLEX                                { $$.node = P.Basic(PN_COMPLEX); }
    | TK_ETPU_THREAD                            { $$.node = P.Basic(PN_eTPU_thread); }
    | TK_ETPU_FRAGMENT                          { $$.node = P.Basic(PN_eTPU_fragment); }
    | TK_MATCHES_DISABLED                       { $$.node = P.Basic(PN_eTPU_matches_disabled); }
    | TK_MATCHES_ENABLED                        { $$.node = P.Basic(PN_eTPU_matches_enabled); }
    | TK_PRELOAD_LOW                            { $$.node = P.Basic(PN_eTPU_preload_low); }
    | TK_PRELOAD_HIGH                           { $$.node = P.Basic(PN_eTPU_preload_high); }
    | TK_ENTRY_TABLE                            { $$.node = P.Basic(PN_eTPU_entry_table); }
    | TK_CONSTANT_TABLE                         { $$.node = P.Basic(PN_eTPU_constant_table); }
    ;

function_specifier
    : TK_INLINE                                 { $$.node = P.Push(PN_function_specifier, P.New(PN_inline)); }
    ;

etpu_class_specifier
    : etpu_class_decl_start struct_declaration_list '}'
                                                { $$.node = P.Make(PN_eTPU_class, PN_etpu_class_specifier, {{PN_etpu_class_decl_start, $1.node}, {PN_struct_declaration_list, $2.node}}); P.Step(STEP_CLASS_COMPLETED, $$.node); }
    ;

etpu_class_decl_start
    : TK_ETPU_CLASS TK_IDENTIFIER '{'           { $$.node = P.Make(PN_etpu_class_decl_start, PN_etpu_class_decl_start, {{-1, P.Token($2.text, PN_IDENTIFIER)}}); P.Step(STEP_CLASS_OPENED, $$.node); }
    /* A name taken by a type, or none, still opens the body, which the refusal then drops (w45enum). */
    | TK_ETPU_CLASS TK_TYPE_NAME '{'            { $$.node = P.Make(PN_etpu_class_decl_start, PN_etpu_class_decl_start, {{-1, P.Token($2.text, PN_IDENTIFIER)}}); P.Step(STEP_CLASS_OPENED, $$.node); }
    | TK_ETPU_CLASS '{'                         { $$.node = P.Push(PN_etpu_class_decl_start, P.New(PN_etpu_class_decl_start)); P.Step(STEP_CLASS_OPENED, $$.node); }
    ;

struct_union_specifier
    : struct_union_decl_start struct_declaration_list '}'
                                                { $$.node = P.Make(PN_struct_union_specifier, PN_struct_union_specifier, {{PN_struct_union_decl_start, $1.node}, {PN_struct_declaration_list, $2.node}}); P.Step(STEP_STRUCT_COMPLETED, $$.node); }
    | struct_union TK_IDENTIFIER                { $$.node = P.Make(PN_struct_union_specifier, PN_struct_union_specifier, {{PN_struct_union, $1.node}, {-1, P.Token($2.text, PN_IDENTIFIER)}}); P.Step(STEP_STRUCT_BY_TAG, $$.node); }
    ;

struct_union_decl_start
    : struct_union TK_IDENTIFIER '{'            { $$.node = P.Make(PN_struct_union_decl_start, PN_struct_union_decl_start, {{PN_struct_union, $1.node}, {-1, P.Token($2.text, PN_IDENTIFIER)}}); P.Step(STEP_STRUCT_OPENED_TAG, $$.node); }
    | struct_union '{'                          { $$.node = P.Move(PN_struct_union, PN_struct_union_decl_start, $1.node); P.Step(STEP_STRUCT_OPENED, $$.node); }
    ;

struct_union
    : TK_STRUCT                                 { $$.node = P.Push(PN_struct_union, P.New(PN_struct)); }
    | TK_UNION                                  { $$.node = P.Push(PN_struct_union, P.New(PN_union)); }
    ;

struct_declaration_list
    : struct_declaration                        { $$.node = P.Move(PN_struct_declaration, PN_struct_declaration_list, $1.node); }
    | struct_declaration_list struct_declaration
                                                { $$.node = P.List(PN_struct_declaration_list, $1.node, PN_struct_declaration, $2.node); }
    ;

struct_declaration
    : specifier_qualifier_list struct_declarator_list ';'
                                                { $$.node = P.Make(PN_struct_declaration, PN_struct_declaration, {{PN_specifier_qualifier_list, $1.node}, {PN_struct_declarator_list, $2.node}}); P.Step(STEP_MEMBERS_DECLARED, $$.node); }
    | TK_PUBLIC ':'                             { $$.node = P.Push(PN_struct_declaration, P.New(PN_struct_declaration)); P.Step(STEP_ACCESS_PUBLIC, $$.node); }
    | TK_PRIVATE ':'                            { $$.node = P.Push(PN_struct_declaration, P.New(PN_struct_declaration)); P.Step(STEP_ACCESS_PRIVATE, $$.node); }
    | error ';'                                 { $$.node = nullptr; }
    ;

struct_declarator_list
    : struct_declarator                         { $$.node = P.Move(PN_struct_declarator, PN_struct_declarator_list, $1.node); }
    | struct_declarator_list ',' struct_declarator
                                                { $$.node = P.List(PN_struct_declarator_list, $1.node, PN_struct_declarator, $3.node); }
    ;

struct_declarator
    : declarator                                { $$.node = P.Move(PN_declarator, PN_struct_declarator, $1.node); }
    | declarator ':' constant_expression        { $$.node = P.Make(PN_bitfield, PN_struct_declarator, {{PN_declarator, $1.node}, {PN_constant_expression, $3.node}}); }
    | ':' constant_expression                   { $$.node = P.Make(PN_bitfield, PN_struct_declarator, {{PN_constant_expression, $2.node}}); }
    ;

enum_specifier
    : begin_enumerator_list complete_enumerator_list
                                                { $$.node = P.Make(PN_enum_specifier, PN_enum_specifier, {{PN_begin_enumerator_list, $1.node}, {PN_complete_enumerator_list, $2.node}}); P.Step(STEP_ENUM_COMPLETED, $$.node); }
    | TK_ENUM TK_IDENTIFIER                     { $$.node = P.Make(PN_enum_specifier, PN_enum_specifier, {{-1, P.Token($2.text, PN_IDENTIFIER)}}); P.Step(STEP_ENUM_BY_TAG, $$.node); }
    ;

eTPU_state_switch_enum
    : begin_state_switch_list complete_enumerator_list
                                                { $$.node = P.Make(PN_eTPU_state_switch_enum, PN_eTPU_state_switch_enum, {{PN_begin_enumerator_list, $1.node}, {PN_complete_enumerator_list, $2.node}}); P.Step(STEP_ENUM_COMPLETED, $$.node); }
    | TK_STATE_SWITCH_ENUM TK_IDENTIFIER        { $$.node = P.Make(PN_eTPU_state_switch_enum, PN_eTPU_state_switch_enum, {{-1, P.Token($2.text, PN_IDENTIFIER)}}); P.Step(STEP_STATE_ENUM_BY_TAG, $$.node); }
    ;

begin_enumerator_list
    : TK_ENUM TK_IDENTIFIER '{'                 { $$.node = P.Make(PN_begin_enumerator_list, PN_begin_enumerator_list, {{-1, P.Token($2.text, PN_IDENTIFIER)}}); P.Step(STEP_ENUM_OPENED, $$.node); }
    | TK_ENUM '{'                               { $$.node = P.Push(PN_begin_enumerator_list, P.New(PN_begin_enumerator_list)); P.Step(STEP_ENUM_OPENED, $$.node); }
    ;

begin_state_switch_list
    : TK_STATE_SWITCH_ENUM TK_IDENTIFIER '{'    { $$.node = P.Make(PN_begin_enumerator_list, PN_begin_enumerator_list, {{-1, P.Token($2.text, PN_IDENTIFIER)}}); P.Step(STEP_STATE_ENUM_OPENED, $$.node); }
    | TK_STATE_SWITCH_ENUM '{'                  { $$.node = P.Push(PN_begin_enumerator_list, P.New(PN_begin_enumerator_list)); P.Step(STEP_STATE_ENUM_OPENED, $$.node); }
    ;

complete_enumerator_list
    : enumerator_list '}'                       { $$.node = P.Move(PN_enumerator_list, PN_complete_enumerator_list, $1.node); }
    | enumerator_list ',' '}'                   { $$.node = P.Move(PN_enumerator_list, PN_complete_enumerator_list, $1.node); }
    ;

enumerator_list
    : enumerator                                { $$.node = P.Move(PN_enumerator, PN_enumerator_list, $1.node); }
    | enumerator_list ',' enumerator            { $$.node = P.List(PN_enumerator_list, $1.node, PN_enumerator, $3.node); }
    ;

enumerator
    : TK_IDENTIFIER                             { $$.node = P.Make(PN_enumerator, PN_enumerator, {{-1, P.Token($1.text, PN_IDENTIFIER)}}); P.Step(STEP_ENUMERATOR_DECLARED, $$.node); }
    | TK_IDENTIFIER '=' constant_expression     { $$.node = P.Make(PN_enumerator, PN_enumerator, {{-1, P.Token($1.text, PN_IDENTIFIER)}, {PN_constant_expression, $3.node}}); P.Step(STEP_ENUMERATOR_DECLARED, $$.node); }
    /* The name of a typedef: a conflict in its own scope, hidden in an inner one (w45enum). */
    | TK_TYPE_NAME                              { $$.node = P.Make(PN_enumerator, PN_enumerator, {{-1, P.Token($1.text, PN_IDENTIFIER)}}); P.Step(STEP_ENUMERATOR_DECLARED, $$.node); }
    | TK_TYPE_NAME '=' constant_expression      { $$.node = P.Make(PN_enumerator, PN_enumerator, {{-1, P.Token($1.text, PN_IDENTIFIER)}, {PN_constant_expression, $3.node}}); P.Step(STEP_ENUMERATOR_DECLARED, $$.node); }
    | error                                     { $$.node = nullptr; }
    ;

init_declarator_list
    : init_declarator                           { $$.node = P.Move(PN_init_declarator, PN_init_declarator_list, $1.node); }
    | init_declarator_list ',' init_declarator  { $$.node = P.List(PN_init_declarator_list, $1.node, PN_init_declarator, $3.node); }
    ;

init_declarator
    : declarator                                { $$.node = P.Move(PN_declarator, PN_init_declarator, $1.node); P.Step(STEP_DECLARATOR_DECLARED, $$.node); }
    | declarator '=' initializer                { $$.node = P.Make(PN_initializer, PN_init_declarator, {{PN_declarator, $1.node}, {PN_initializer, $3.node}}); P.Step(STEP_DECLARATOR_DECLARED_INITIALIZED, $$.node); }
    ;

initializer
    : assignment_expression                     { $$.node = P.Move(PN_assignment_expression, PN_initializer, $1.node); P.Step(STEP_EXPRESSION_INITIALIZER, $$.node); }
    | initializer_open initializer_list '}'     { $$.node = P.Move(PN_initializer_list, PN_initializer, $2.node); P.Step(STEP_BRACE_INITIALIZER_CLOSED, $$.node); }
    | initializer_open initializer_list ',' '}' { $$.node = P.Move(PN_initializer_list, PN_initializer, $2.node); P.Step(STEP_BRACE_INITIALIZER_CLOSED, $$.node); }
    ;

initializer_open
    : '{'                                       { $$.node = nullptr; P.Step(STEP_BRACE_INITIALIZER_OPENED, nullptr); }
    ;

initializer_list
    : initializer                               { $$.node = P.Move(PN_initializer, PN_initializer_list, $1.node); }
    | error                                     { $$.node = nullptr; }
    | initializer_list ',' initializer          { $$.node = P.List(PN_initializer_list, $1.node, PN_initializer, $3.node); }
    | initializer_list ',' error                { $$.node = $1.node; }
    ;

compound_statement
    : lexical_block '}'                         { $$.node = P.Move(PN_lexical_block, PN_compound_statement, $1.node); P.Step(STEP_BLOCK_CLOSED, $$.node); }
    | lexical_block block_item_list '}'         { $$.node = P.Attach(PN_lexical_block, PN_compound_statement, $1.node, PN_block_item_list, $2.node); P.Step(STEP_BLOCK_CLOSED, $$.node); }
    ;

lexical_block
    : '{'                                       { $$.node = P.Push(PN_lexical_block, P.New(PN_lexical_block)); P.Step(STEP_BLOCK_OPENED, $$.node); }
    ;

block_item_list
    : block_item                                { $$.node = P.Move(PN_block_item, PN_block_item_list, $1.node); }
    | block_item_list block_item                { $$.node = P.List(PN_block_item_list, $1.node, PN_block_item, $2.node); }
    ;

block_item
    : declaration                               { $$.node = P.Move(PN_declaration, PN_block_item, $1.node); }
    | statement                                 { $$.node = P.Move(PN_statement, PN_block_item, $1.node); }
    ;

statement
    : labeled_statement                         { $$.node = P.Move(PN_labeled_statement, PN_statement, $1.node); }
    | compound_statement                        { $$.node = P.Move(PN_compound_statement, PN_statement, $1.node); P.Step(STEP_STATEMENT_SCOPE_CHECKED, $$.node); }
    | expression_statement                      { $$.node = P.Move(PN_expression_statement, PN_statement, $1.node); P.Step(STEP_STATEMENT_SCOPE_CHECKED, $$.node); }
    | selection_statement                       { $$.node = P.Move(PN_selection_statement, PN_statement, $1.node); P.Step(STEP_STATEMENT_SCOPE_CHECKED, $$.node); }
    | iteration_statement                       { $$.node = P.Move(PN_iteration_statement, PN_statement, $1.node); P.Step(STEP_STATEMENT_SCOPE_CHECKED, $$.node); }
    | jump_statement                            { $$.node = P.Move(PN_jump_statement, PN_statement, $1.node); P.Step(STEP_STATEMENT_SCOPE_CHECKED, $$.node); }
    | inline_asm_group                          { $$.node = P.Move(PN_inline_asm_group, PN_statement, $1.node); P.StatementAsm($$.node); }
    | TK_PRAGMA                                 { $$.node = nullptr; P.PragmaStatement($1.text); }
    | error ';'                                 { $$.node = nullptr; }
    | error '}'                                 { $$.node = nullptr; }
    ;

labeled_statement
    : label statement                           { $$.node = P.Attach(PN_LABEL, PN_labeled_statement, $1.node, PN_statement, $2.node); P.Step(STEP_LABELED_COMPLETED, $$.node); }
    | label declaration                         { P.LabelDeclaration(false); $$.node = P.Attach(PN_LABEL, PN_labeled_statement, $1.node, PN_declaration, $2.node); P.Step(STEP_LABELED_COMPLETED, $$.node); }
    | case_statement ':' statement              { $$.node = P.Make(PN_case_statement, PN_labeled_statement, {{PN_case_statement, $1.node}, {PN_statement, $3.node}}); P.Step(STEP_LABELED_COMPLETED, $$.node); }
    | case_statement ':' declaration            { P.LabelDeclaration(true); $$.node = P.Make(PN_case_statement, PN_labeled_statement, {{PN_case_statement, $1.node}, {PN_declaration, $3.node}}); P.Step(STEP_LABELED_COMPLETED, $$.node); }
    ;

label
    : TK_IDENTIFIER ':'                         { $$.node = P.Push(PN_LABEL, P.Token($1.text, PN_LABEL)); P.Step(STEP_LABEL_DECLARED, $$.node); }
    ;

case_statement
    : TK_CASE constant_expression               { $$.node = P.Make(PN_CASE, PN_case_statement, {{PN_constant_expression, $2.node}}); P.Step(STEP_CASE_LABEL, $$.node); }
    | TK_DEFAULT                                { $$.node = P.Push(PN_case_statement, P.New(PN_DEFAULT)); P.Step(STEP_CASE_LABEL, $$.node); }
    ;

selection_statement
    : TK_IF '(' expression ')' statement %prec THEN
                                                { P.Step(STEP_EXPRESSION_FINISHED, $3.node); $$.node = P.Make(PN_IF_THEN, PN_selection_statement, {{PN_expression, $3.node}, {PN_statement, $5.node}}); P.Step(STEP_IF_STATEMENT, $$.node, 10); }
    | TK_IF '(' expression ')' statement TK_ELSE statement
                                                { P.Step(STEP_EXPRESSION_FINISHED, $3.node); $$.node = P.Make(PN_IF_THEN_ELSE, PN_selection_statement, {{PN_expression, $3.node}, {PN_statement, $5.node}, {PN_statement, $7.node}}); P.Step(STEP_IF_STATEMENT, $$.node, 11); }
    | TK_SWITCH '(' expression ')' statement    { P.Step(STEP_EXPRESSION_FINISHED, $3.node); $$.node = P.Make(PN_SWITCH, PN_selection_statement, {{PN_expression, $3.node}, {PN_statement, $5.node}}); P.Step(STEP_SWITCH, $$.node, 0); }
    | TK_STATE_SWITCH '(' expression ')' statement
                                                { P.Step(STEP_EXPRESSION_FINISHED, $3.node); $$.node = P.Make(PN_SWITCH, PN_selection_statement, {{PN_expression, $3.node}, {PN_statement, $5.node}}); P.Step(STEP_SWITCH, $$.node, 1); }
    ;

iteration_statement
    : TK_WHILE '(' expression ')' statement     { $$.node = P.Make(PN_WHILE, PN_iteration_statement, {{PN_expression, $3.node}, {PN_statement, $5.node}}); P.Step(STEP_LOOP, $$.node, 16); }
    | TK_DO statement TK_WHILE '(' expression ')' ';'
                                                { $$.node = P.Make(PN_DO_WHILE, PN_iteration_statement, {{PN_expression, $5.node}, {PN_statement, $2.node}}); P.Step(STEP_LOOP, $$.node, 17); }
    | for_loop_statement statement              { $$.node = P.Make(PN_for_loop_statement, PN_iteration_statement, {{PN_for_loop_statement, $1.node}, {PN_statement, $2.node}}); P.Step(STEP_FOR_COMPLETED, $$.node); }
    ;

for_loop_statement
    : for_open optional_expression ';' optional_expression ';' optional_expression ')'
                                                { $$.node = P.ForHead($2.node, $4.node, $6.node, false); }
    | for_declaration optional_expression ';' optional_expression ')'
                                                { $$.node = P.ForHead(nullptr, $2.node, $4.node, true); }
    | for_open error ')'                        { $$.node = nullptr; }
    | for_declaration error ')'                 { $$.node = nullptr; }
    ;

for_open
    : TK_FOR '('                                { $$.node = nullptr; P.Step(STEP_FOR_OPENED, nullptr); }
    ;

for_declaration
    : for_open declaration                      { $$.node = nullptr; P.Take(PN_declaration, $2.node); P.Step(STEP_FOR_DECLARATION, $2.node); }
    ;

optional_expression
    : %empty                                    { $$.node = nullptr; }
    | expression                                { $$.node = $1.node; }
    ;

jump_statement
    : TK_GOTO TK_IDENTIFIER ';'                 { $$.node = P.Push(PN_jump_statement, P.Token($2.text, PN_GOTO)); P.Step(STEP_GOTO, $$.node); }
    | TK_CONTINUE ';'                           { $$.node = P.Push(PN_jump_statement, P.New(PN_CONTINUE)); P.Step(STEP_CONTINUE, $$.node); }
    | TK_BREAK ';'                              { $$.node = P.Push(PN_jump_statement, P.New(PN_BREAK)); P.Step(STEP_BREAK, $$.node); }
    | TK_RETURN ';'                             { $$.node = P.Push(PN_jump_statement, P.New(PN_RETURN)); P.Step(STEP_RETURN, $$.node); }
    | TK_RETURN expression ';'                  { $$.node = P.Make(PN_RETURN, PN_jump_statement, {{PN_expression, $2.node}}); P.Step(STEP_RETURN, $$.node); }
    ;

expression_statement
    : expression ';'                            { $$.node = P.Move(PN_expression, PN_expression_statement, $1.node); P.Step(STEP_EXPRESSION_FINISHED, $$.node); }
    | ';'                                       { $$.node = P.Push(PN_expression_statement, P.New(PN_expression)); }
    ;

expression
    : assignment_expression                     { $$.node = P.Move(PN_assignment_expression, PN_expression, $1.node); }
    | expression ',' assignment_expression      { $$.node = P.Make(PN_COMMA, PN_expression, {{PN_expression, $1.node}, {PN_assignment_expression, $3.node}}); P.Step(STEP_COMMA, $$.node); }
    | expression error assignment_expression    { P.Take(PN_assignment_expression, $3.node); $$.node = $1.node; }
    ;

assignment_expression
    : conditional_expression                    { $$.node = P.Move(PN_conditional_expression, PN_assignment_expression, $1.node); }
    | unary_expression assignment_operator assignment_expression
                                                { $$.node = P.Make(PN_assignment, PN_assignment_expression, {{PN_unary_expression, $1.node}, {PN_assignment_operator, $2.node}, {PN_assignment_expression, $3.node}}); P.Step(STEP_ASSIGNMENT, $$.node); }
    ;

assignment_operator
    : '='                                       { $$.node = P.Push(PN_assignment_operator, P.New(PN_ASSIGN_EQUAL)); }
    | TK_MUL_ASSIGN                             { $$.node = P.Push(PN_assignment_operator, P.New(PN_ASSIGN_MUL)); }
    | TK_DIV_ASSIGN                             { $$.node = P.Push(PN_assignment_operator, P.New(PN_ASSIGN_DIV)); }
    | TK_MOD_ASSIGN                             { $$.node = P.Push(PN_assignment_operator, P.New(PN_ASSIGN_MOD)); }
    | TK_ADD_ASSIGN                             { $$.node = P.Push(PN_assignment_operator, P.New(PN_ASSIGN_ADD)); }
    | TK_SUB_ASSIGN                             { $$.node = P.Push(PN_assignment_operator, P.New(PN_ASSIGN_SUB)); }
    | TK_LEFT_ASSIGN                            { $$.node = P.Push(PN_assignment_operator, P.New(PN_ASSIGN_SHL)); }
    | TK_RIGHT_ASSIGN                           { $$.node = P.Push(PN_assignment_operator, P.New(PN_ASSIGN_SHR)); }
    | TK_AND_ASSIGN                             { $$.node = P.Push(PN_assignment_operator, P.New(PN_ASSIGN_AND)); }
    | TK_OR_ASSIGN                              { $$.node = P.Push(PN_assignment_operator, P.New(PN_ASSIGN_OR)); }
    | TK_XOR_ASSIGN                             { $$.node = P.Push(PN_assignment_operator, P.New(PN_ASSIGN_XOR)); }
    ;

conditional_expression
    : logical_or_expression                     { $$.node = P.Move(PN_logical_or_expression, PN_conditional_expression, $1.node); }
    | logical_or_expression '?' expression ':' conditional_expression
                                                { $$.node = P.Make(PN_conditional_expression, PN_conditional_expression, {{PN_logical_or_expression, $1.node}, {PN_expression, $3.node}, {PN_conditional_expression, $5.node}}); P.Step(STEP_CONDITIONAL, $$.node); }
    ;

constant_expression
    : conditional_expression                    { $$.node = P.Move(PN_conditional_expression, PN_constant_expression, $1.node); }
    ;

logical_or_expression
    : logical_and_expression                    { $$.node = P.Move(PN_logical_and_expression, PN_logical_or_expression, $1.node); }
    | logical_or_expression TK_OR_OP logical_and_expression
                                                { $$.node = P.Make(PN_logical_or_expression, PN_logical_or_expression, {{PN_logical_or_expression, $1.node}, {PN_logical_and_expression, $3.node}}); P.Step(STEP_LOGICAL_OR, $$.node); }
    ;

logical_and_expression
    : inclusive_or_expression                   { $$.node = P.Move(PN_inclusive_or_expression, PN_logical_and_expression, $1.node); }
    | logical_and_expression TK_AND_OP inclusive_or_expression
                                                { $$.node = P.Make(PN_logical_and_expression, PN_logical_and_expression, {{PN_logical_and_expression, $1.node}, {PN_inclusive_or_expression, $3.node}}); P.Step(STEP_LOGICAL_AND, $$.node); }
    ;

inclusive_or_expression
    : exclusive_or_expression                   { $$.node = P.Move(PN_exclusive_or_expression, PN_inclusive_or_expression, $1.node); }
    | inclusive_or_expression '|' exclusive_or_expression
                                                { $$.node = P.Binary(PN_OR, 39, PN_inclusive_or_expression, $1.node, PN_exclusive_or_expression, $3.node); }
    ;

exclusive_or_expression
    : and_expression                            { $$.node = P.Move(PN_and_expression, PN_exclusive_or_expression, $1.node); }
    | exclusive_or_expression '^' and_expression
                                                { $$.node = P.Binary(PN_XOR, 38, PN_exclusive_or_expression, $1.node, PN_and_expression, $3.node); }
    ;

and_expression
    : equality_expression                       { $$.node = P.Move(PN_equality_expression, PN_and_expression, $1.node); }
    | and_expression '&' equality_expression    { $$.node = P.Binary(PN_AND, 37, PN_and_expression, $1.node, PN_equality_expression, $3.node); }
    ;

equality_expression
    : relational_expression                     { $$.node = P.Move(PN_relational_expression, PN_equality_expression, $1.node); }
    | equality_expression TK_EQ_OP relational_expression
                                                { $$.node = P.Binary(PN_EQ, 59, PN_equality_expression, $1.node, PN_relational_expression, $3.node); }
    | equality_expression TK_NE_OP relational_expression
                                                { $$.node = P.Binary(PN_NE, 60, PN_equality_expression, $1.node, PN_relational_expression, $3.node); }
    ;

relational_expression
    : shift_expression                          { $$.node = P.Move(PN_shift_expression, PN_relational_expression, $1.node); }
    | relational_expression '<' shift_expression
                                                { $$.node = P.Binary(PN_LT, 61, PN_relational_expression, $1.node, PN_shift_expression, $3.node); }
    | relational_expression '>' shift_expression
                                                { $$.node = P.Binary(PN_GT, 63, PN_relational_expression, $1.node, PN_shift_expression, $3.node); }
    | relational_expression TK_LE_OP shift_expression
                                                { $$.node = P.Binary(PN_LE, 62, PN_relational_expression, $1.node, PN_shift_expression, $3.node); }
    | relational_expression TK_GE_OP shift_expression
                                                { $$.node = P.Binary(PN_GE, 64, PN_relational_expression, $1.node, PN_shift_expression, $3.node); }
    ;

shift_expression
    : additive_expression                       { $$.node = P.Move(PN_additive_expression, PN_shift_expression, $1.node); }
    | shift_expression TK_LEFT_OP additive_expression
                                                { $$.node = P.Binary(PN_SHL, 40, PN_shift_expression, $1.node, PN_additive_expression, $3.node); }
    | shift_expression TK_RIGHT_OP additive_expression
                                                { $$.node = P.Binary(PN_SHR, 42, PN_shift_expression, $1.node, PN_additive_expression, $3.node); }
    ;

additive_expression
    : multiplicative_expression                 { $$.node = P.Move(PN_multiplicative_expression, PN_additive_expression, $1.node); }
    | additive_expression '+' multiplicative_expression
                                                { $$.node = P.Binary(PN_PLUS, 32, PN_additive_expression, $1.node, PN_multiplicative_expression, $3.node); }
    | additive_expression '-' multiplicative_expression
                                                { $$.node = P.Binary(PN_MINUS, 33, PN_additive_expression, $1.node, PN_multiplicative_expression, $3.node); }
    ;

multiplicative_expression
    : cast_expression                           { $$.node = P.Move(PN_cast_expression, PN_multiplicative_expression, $1.node); }
    | multiplicative_expression '*' cast_expression
                                                { $$.node = P.Binary(PN_MULTIPLY, 34, PN_multiplicative_expression, $1.node, PN_cast_expression, $3.node); }
    | multiplicative_expression '/' cast_expression
                                                { $$.node = P.Binary(PN_DIVIDE, 35, PN_multiplicative_expression, $1.node, PN_cast_expression, $3.node); }
    | multiplicative_expression '%' cast_expression
                                                { $$.node = P.Binary(PN_MODULUS, 36, PN_multiplicative_expression, $1.node, PN_cast_expression, $3.node); }
    ;

cast_expression
    : unary_expression                          { $$.node = P.Move(PN_unary_expression, PN_cast_expression, $1.node); }
    | '(' type_name ')' cast_expression         { $$.node = P.Make(PN_cast_expression, PN_cast_expression, {{PN_type_name, $2.node}, {PN_cast_expression, $4.node}}); P.Step(STEP_CAST, $$.node); }
    ;

unary_expression
    : postfix_expression                        { $$.node = P.Move(PN_postfix_expression, PN_unary_expression, $1.node); }
    | TK_INC_OP unary_expression                { $$.node = P.Make(PN_PRE_INCREMENT, PN_unary_expression, {{PN_unary_expression, $2.node}}); P.Step(STEP_UNARY, $$.node, 44); }
    | TK_DEC_OP unary_expression                { $$.node = P.Make(PN_PRE_DECREMENT, PN_unary_expression, {{PN_unary_expression, $2.node}}); P.Step(STEP_UNARY, $$.node, 46); }
    | unary_operator cast_expression            { $$.node = P.Attach(PN_unary_operator, PN_unary_expression, $1.node, PN_cast_expression, $2.node); P.Step(STEP_UNARY, $$.node, P.UnaryCode($$.node)); }
    | TK_SIZEOF unary_expression                { $$.node = $2.node; P.Step(STEP_SIZEOF_EXPRESSION, $$.node); }
    | TK_SIZEOF '(' type_name ')'               { $$.node = P.Make(PN_SIZEOF, PN_unary_expression, {{PN_type_name, $3.node}}); P.Step(STEP_SIZEOF_TYPE, $$.node); }
    ;

unary_operator
    : '&'                                       { $$.node = P.Push(PN_unary_operator, P.New(PN_UNARY_AMP)); }
    | '*'                                       { $$.node = P.Push(PN_unary_operator, P.New(PN_UNARY_STAR)); }
    | '+'                                       { $$.node = P.Push(PN_unary_operator, P.New(PN_UNARY_PLUS)); }
    | '-'                                       { $$.node = P.Push(PN_unary_operator, P.New(PN_UNARY_MINUS)); }
    | '~'                                       { $$.node = P.Push(PN_unary_operator, P.New(PN_UNARY_TILDE)); }
    | '!'                                       { $$.node = P.Push(PN_unary_operator, P.New(PN_UNARY_NOT)); }
    ;

postfix_expression
    : primary_expression                        { $$.node = P.Move(PN_primary_expression, PN_postfix_expression, $1.node); }
    | postfix_expression '[' expression ']'     { $$.node = P.Make(PN_ARRAY_REF, PN_postfix_expression, {{PN_postfix_expression, $1.node}, {PN_expression, $3.node}}); P.Step(STEP_ARRAY_REFERENCE, $$.node); }
    | postfix_expression '(' ')'                { $$.node = P.Make(PN_function_call, PN_postfix_expression, {{PN_postfix_expression, $1.node}}); P.Step(STEP_CALL, $$.node); P.Step(STEP_EXPRESSION_FINISHED, $$.node); }
    | postfix_expression '(' argument_list ')'  { $$.node = P.Make(PN_function_call, PN_postfix_expression, {{PN_postfix_expression, $1.node}, {PN_argument_list, $3.node}}); P.Step(STEP_CALL, $$.node); P.Step(STEP_EXPRESSION_FINISHED, $$.node); }
    | postfix_expression '.' TK_IDENTIFIER      { $$.node = P.Make(PN_MEMBER_DOT, PN_postfix_expression, {{PN_postfix_expression, $1.node}, {-1, P.Token($3.text, PN_IDENTIFIER)}}); P.Step(STEP_MEMBER_REFERENCE, $$.node); }
    | postfix_expression TK_PTR_OP TK_IDENTIFIER
                                                { $$.node = P.Make(PN_MEMBER_ARROW, PN_postfix_expression, {{PN_postfix_expression, $1.node}, {-1, P.Token($3.text, PN_IDENTIFIER)}}); P.Step(STEP_MEMBER_REFERENCE, $$.node); }
    | postfix_expression TK_INC_OP              { $$.node = P.Make(PN_POST_INCREMENT, PN_postfix_expression, {{PN_postfix_expression, $1.node}}); P.Step(STEP_UNARY, $$.node, 45); }
    | postfix_expression TK_DEC_OP              { $$.node = P.Make(PN_POST_DECREMENT, PN_postfix_expression, {{PN_postfix_expression, $1.node}}); P.Step(STEP_UNARY, $$.node, 47); }
    ;

primary_expression
    : TK_IDENTIFIER                             { $$.node = P.Push(PN_primary_expression, P.Token($1.text, PN_IDENTIFIER)); P.Step(STEP_IDENTIFIER_USE, $$.node); }
    | constant                                  { $$.node = P.Move(PN_constant, PN_primary_expression, $1.node); }
    | string_constant                           { $$.node = P.Move(PN_STRING_CONST, PN_primary_expression, $1.node); P.Step(STEP_STRING_LITERAL, $$.node); }
    | '(' expression ')'                        { $$.node = P.Move(PN_expression, PN_primary_expression, $2.node); }
    ;

string_constant
    : TK_STRING_LITERAL                         { $$.node = P.Push(PN_STRING_CONST, P.Token($1.text, PN_STRING_LITERAL)); }
    | string_constant TK_STRING_LITERAL         { $$.node = $1.node; P.AppendStringLiteral($$.node, $2.text); }
    ;

argument_list
    : assignment_expression                     { $$.node = P.Make(PN_argument, PN_argument_list, {{PN_assignment_expression, $1.node}}); }
    | argument_list ',' assignment_expression   { ParseNode* argument = P.Make(PN_argument, PN_argument, {{PN_assignment_expression, $3.node}}); $$.node = P.List(PN_argument_list, $1.node, PN_argument, argument); }
    ;

constant
    : TK_INTEGER_CONSTANT                       { $$.node = P.Push(PN_constant, P.Integer(PN_INTEGER_CONST, $1.integer)); P.Step(STEP_CONSTANT, $$.node); }
    | TK_CHARACTER_CONSTANT                     { $$.node = P.Push(PN_constant, P.Character($1.character)); P.Step(STEP_CONSTANT, $$.node); }
    | TK_FLOAT_CONSTANT                         { $$.node = P.Push(PN_constant, P.Real($1.real)); P.Step(STEP_CONSTANT, $$.node); }
    ;

%%

int32_t cc::SymbolCode(int32_t symbol) {
    static int32_t codes[YYNTOKENS];
    static bool filled = false;
    if (!filled) {
        for (int32_t& c : codes)
            c = -1;
        for (int32_t code = 0; code <= YYMAXUTOK; ++code) {
            const int32_t kind = YYTRANSLATE(code);
            if (kind >= 0 && kind < YYNTOKENS && codes[kind] < 0)
                codes[kind] = code;
        }
        filled = true;
    }
    return symbol >= 0 && symbol < YYNTOKENS ? codes[symbol] : -1;
}

static int yyreport_syntax_error(const yypcontext_t* context, cc::Cc_Parser& parser) {
    yysymbol_kind_t expected[YYNTOKENS];
    const int n = yypcontext_expected_tokens(context, expected, YYNTOKENS);
    std::vector<int32_t> codes;
    for (int i = 0; i < n; ++i)
        if (expected[i] != YYSYMBOL_YYEMPTY)
            codes.push_back(cc::SymbolCode(expected[i]));
    std::sort(codes.begin(), codes.end());
    const yysymbol_kind_t lookahead = yypcontext_token(context);
    parser.SyntaxError(lookahead == YYSYMBOL_YYEOF ? 0 : cc::SymbolCode(lookahead), codes);
    return 0;
}

namespace {

// The generated check's walk over the tables, telling how many states below the top it read.
// 0: the token is shifted in the end, 1: it is an error, -1: the walk went deeper than a verdict keeps.
template <class State>
int WalkLookahead(const State* bottom, const State* top, int token, int& depth) {
    using Verdict = cc::Cc_Parser::Lookahead_Verdict;
    if (token == YYSYMBOL_YYUNDEF)
        return 1;
    State pushed[Verdict::MAX_DEPTH + 1];
    int count = 0; // states pushed above the part of the stack still in place
    const State* kept = top;
    depth = 0;
    for (;;) {
        const int state = count ? pushed[count - 1] : *kept;
        int rule = yypact[state];
        if (yypact_value_is_default(rule) || (rule += token) < 0 || YYLAST < rule || yycheck[rule] != token) {
            rule = yydefact[state];
            if (rule == 0)
                return 1;
        } else {
            rule = yytable[rule];
            if (yytable_value_is_error(rule))
                return 1;
            if (rule > 0)
                return 0;
            rule = -rule;
        }
        int length = yyr2[rule];
        const int fromPushed = std::min(length, count);
        count -= fromPushed;
        length -= fromPushed;
        if (length > kept - bottom)
            return -1;
        kept -= length;
        depth = std::max(depth, static_cast<int>(top - kept));
        if (depth > static_cast<int>(Verdict::MAX_DEPTH) || count == static_cast<int>(Verdict::MAX_DEPTH))
            return -1;
        const int below = count ? pushed[count - 1] : *kept;
        const int lhs = yyr1[rule] - YYNTOKENS;
        const int i = yypgoto[lhs] + below;
        pushed[count++] = static_cast<State>(0 <= i && i <= YYLAST && yycheck[i] == below ? yytable[i]
                                                                                        : yydefgoto[lhs]);
    }
}

} // namespace

template <class State, class Check>
static int CachedLookaheadCheck(cc::Cc_Parser& parser, const State* bottom, const State* top, int token,
                                Check check) {
    static_assert(sizeof(State) == sizeof(int16_t), "parser states are not 16-bit");
    using Verdict = cc::Cc_Parser::Lookahead_Verdict;
    std::vector<Verdict>& verdicts = parser.LookaheadVerdicts();
    if (verdicts.empty())
        verdicts.resize(cc::Cc_Parser::LOOKAHEAD_SLOTS);
    const ptrdiff_t height = top - bottom;
    // A set of verdicts per look-ahead and two top states: verdicts that differ deeper down share it.
    const uint32_t key = static_cast<uint32_t>(token) << 20 ^ static_cast<uint32_t>(top[0]) << 10 ^
                         static_cast<uint32_t>(height > 0 ? top[-1] + 1 : 0);
    constexpr size_t ways = cc::Cc_Parser::LOOKAHEAD_WAYS;
    static_assert(cc::Cc_Parser::LOOKAHEAD_SLOTS == ways << 9, "set index takes 9 bits");
    Verdict* set = &verdicts[((key * 2654435761u) >> 23) * ways];
    for (size_t w = 0; w < ways; ++w) {
        const Verdict& v = set[w];
        if (v.token != token || v.depth > height)
            continue;
        int d = 0;
        while (d <= v.depth && v.states[d] == top[-d])
            ++d;
        if (d > v.depth)
            return v.result;
    }
    const int result = check();
    int depth = 0;
    const int walked = WalkLookahead(bottom, top, token, depth);
    assert(walked < 0 || result < 0 || walked == result);
    if (walked >= 0 && walked == result) {
        // The newest first; the oldest of a full set goes.
        for (size_t w = ways - 1; w > 0; --w)
            set[w] = set[w - 1];
        Verdict& v = set[0];
        v.token = static_cast<int16_t>(token);
        v.depth = static_cast<int16_t>(depth);
        v.result = static_cast<int16_t>(result);
        for (int d = 0; d <= depth; ++d)
            v.states[d] = top[-d];
    }
    return result;
}

int cc::Cc_Parser::Run() {
    // The driver gives 2 when its stack ran out; for the caller that is an abandoned parse too.
    return cc_yyparse(*this) == 0 ? 0 : 1;
}
