/* The grammar of the script language: statements, argument lists and the three kinds of constant
   expression. The actions hand each command and argument to the current parser object; every
   problem is reported through it, and the parse goes on.

   Token numbers are the argument-type codes of the command table: 279 is a string and 281 a
   floating-point argument, 267 to 278 are the integer types, which the scanner never returns. */

%require "3.6"
%define api.prefix {script_yy}
%define api.pure full
%define parse.error simple

%code requires {
#include <cstdint>
}

%code provides {
int script_yylex(SCRIPT_YYSTYPE* value);
}

%code {
#include "engine/scripting/BisonHelper.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/Script_Command_Table.h"

#include <cstring>
#include <string>

// The parser stack starts with 200 entries and grows to at most 10000.
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

namespace {

ScriptHelperParser& P() { return *BisonHelper::Current(); }

void script_yyerror(const char* message) {
    // The generated parser's two messages, in this system's words.
    P().ReportError(std::strcmp(message, "memory exhausted") == 0 ? "parser stack overflow" : "parse error", "", -1);
}

uint32_t Divide(uint32_t a, uint32_t b, bool remainder) {
    if (b == 0) {
        P().ReportWarning("Divide by zero", "", -1, 1);
        return 0;
    }
    return remainder ? a % b : a / b;
}

long double DivideReal(long double a, long double b) {
    if (b >= -1e-14L && b <= 1e-14L) {
        P().ReportWarning("Divide by zero", "", -1, 1);
        return 0;
    }
    return a / b;
}

uint32_t EnumError(const char* text) {
    P().ReportError(text, "", -1);
    return 0;
}

long double FloatError() {
    P().ReportError("Bitwise floating point expressions not allowed", "", -1);
    return 0;
}

} // namespace
}

%union {
    uint32_t integer;
    const char* text;
    long double real;
}

%token TOK_U32 258
%token TOK_U24 259
%token TOK_U16 260
%token TOK_U8 261
%token TOK_DEFINE 262
%token TOK_INCLUDE 263
%token TOK_SHIFT_RIGHT 264
%token TOK_SHIFT_LEFT 265
%token TOK_LINE_MARKER 266
%token <text> TOK_STRING 279
%token <text> TOK_IDENTIFIER 280
%token <real> TOK_FLOAT 281
%token <integer> TOK_INTEGER 282
%token <integer> TOK_TARGET_NAME 283
%token <integer> TOK_ENUM_VALUE 284
%token <integer> TOK_COMMAND 285

%type <integer> int_expr enum_expr width assignment
%type <text> strings
%type <real> float_expr

%left '|'
%left '^'
%left '&'
%left TOK_SHIFT_LEFT TOK_SHIFT_RIGHT
%left '+' '-'
%left '*' '/' '%'
%precedence '~'

%start script

%%

script
    : %empty
    | script statement
    | script error
    ;

statement
    : command
    | memory_statement
    | TOK_DEFINE
    | TOK_INCLUDE TOK_STRING                    { P().PushFile($2, nullptr); }
    | line_marker
    | TOK_IDENTIFIER                            { P().ReportError("Unknown script command encountered", $1, -1); }
    ;

command
    : command_head argument_list ';'            { P().EndFunction(); }
    ;

command_head
    : TOK_COMMAND '('                           { P().OpenFunction(static_cast<int32_t>($1), TopScriptHelper::kNoTarget); }
    | TOK_TARGET_NAME '.' TOK_COMMAND '('       { P().OpenFunction(static_cast<int32_t>($3), static_cast<int32_t>($1)); }
    ;

/* A ")" at this level closes nothing: the list ends at the ";". */
argument_list
    : ')'
    | argument
    | argument_list ',' argument
    | argument_list ')'
    ;

argument
    : int_expr                                  { P().AddIntArg($1); }
    | enum_expr                                 { P().AddEnumArg($1); }
    | float_expr                                { P().AddFloatArg($1); }
    | strings                                   { P().AddStringArg($1); }
    | TOK_IDENTIFIER                            { P().ReportError("Bad text encountered", $1, P().GetArgCount()); }
    ;

strings
    : TOK_STRING                                { $$ = P().Scanner().Keep(P().UnquoteString($1)); }
    | strings TOK_STRING                        { $$ = P().Scanner().Keep(std::string($1) + P().UnquoteString($2)); }
    ;

memory_statement
    : memory_star '(' cast int_expr ')' assignment int_expr ';'
        {
            P().AddIntArg($4);
            P().AddIntArg($6);
            P().AddIntArg($7);
            P().EndFunction();
        }
    ;

memory_star
    : '*'                                       { P().OpenFunction(CMD_MODIFY_MEM_U32, TopScriptHelper::kNoTarget); }
    ;

cast
    : '(' width '*' ')'                         { P().AddEnumArg(0x20); P().SetFunction(static_cast<int32_t>($2)); }
    | '(' TOK_ENUM_VALUE width '*' ')'          { P().AddEnumArg($2); P().SetFunction(static_cast<int32_t>($3)); }
    ;

width
    : TOK_U32                                   { $$ = CMD_MODIFY_MEM_U32; }
    | TOK_U24                                   { $$ = CMD_MODIFY_MEM_U24; }
    | TOK_U16                                   { $$ = CMD_MODIFY_MEM_U16; }
    | TOK_U8                                    { $$ = CMD_MODIFY_MEM_U8; }
    ;

assignment
    : '='                                       { $$ = 1; }
    | '&' '='                                   { $$ = 2; }
    | '|' '='                                   { $$ = 3; }
    | '^' '='                                   { $$ = 4; }
    | TOK_SHIFT_RIGHT '='                       { $$ = 5; }
    | TOK_SHIFT_LEFT '='                        { $$ = 6; }
    | '+' '='                                   { $$ = 7; }
    | '-' '='                                   { $$ = 8; }
    | '*' '='                                   { $$ = 9; }
    | '/' '='                                   { $$ = 10; }
    | '%' '='                                   { $$ = 11; }
    ;

line_marker
    : line_marker_head
    | line_marker_head TOK_INTEGER              { P().ApplyLineMarker(static_cast<int32_t>($2)); }
    ;

line_marker_head
    : TOK_LINE_MARKER TOK_INTEGER TOK_STRING    { P().NoteLineMarker(static_cast<int32_t>($2), $3); }
    ;

int_expr
    : TOK_INTEGER
    | '(' int_expr ')'                          { $$ = $2; }
    | int_expr '|' int_expr                     { $$ = $1 | $3; }
    | int_expr '^' int_expr                     { $$ = $1 ^ $3; }
    | int_expr '&' int_expr                     { $$ = $1 & $3; }
    | int_expr TOK_SHIFT_LEFT int_expr          { $$ = $1 << ($3 & 31u); }
    | int_expr TOK_SHIFT_RIGHT int_expr         { $$ = $1 >> ($3 & 31u); }
    | int_expr '+' int_expr                     { $$ = $1 + $3; }
    | int_expr '-' int_expr                     { $$ = $1 - $3; }
    | '-' int_expr %prec '-'                    { $$ = 0u - $2; }
    | int_expr '*' int_expr                     { $$ = $1 * $3; }
    | int_expr '/' int_expr                     { $$ = Divide($1, $3, false); }
    | int_expr '%' int_expr                     { $$ = Divide($1, $3, true); }
    | '~' int_expr                              { $$ = ~$2; }
    ;

enum_expr
    : TOK_ENUM_VALUE
    | '(' enum_expr ')'                         { $$ = $2; }
    | enum_expr '+' enum_expr                   { $$ = $1 + $3; }
    | enum_expr '-' enum_expr                   { $$ = $1 - $3; }
    | enum_expr '*' enum_expr                   { $$ = EnumError("Multiply in enumerated data expressions not allowed"); }
    | enum_expr '/' enum_expr                   { $$ = EnumError("Divide in enumerated data expressions not allowed"); }
    | enum_expr '%' enum_expr                   { $$ = EnumError("Bitwise enumerated data expressions not allowed"); }
    | enum_expr '|' enum_expr                   { $$ = EnumError("Bitwise enumerated data expressions not allowed"); }
    | enum_expr '^' enum_expr                   { $$ = EnumError("Bitwise enumerated data expressions not allowed"); }
    | enum_expr '&' enum_expr                   { $$ = EnumError("Bitwise enumerated data expressions not allowed"); }
    | enum_expr TOK_SHIFT_LEFT enum_expr        { $$ = EnumError("Bitwise enumerated data expressions not allowed"); }
    | enum_expr TOK_SHIFT_RIGHT enum_expr       { $$ = EnumError("Bitwise enumerated data expressions not allowed"); }
    | '~' enum_expr                             { $$ = EnumError("Bitwise enumerated data expressions not allowed"); }
    ;

float_expr
    : TOK_FLOAT
    | '(' float_expr ')'                        { $$ = $2; }
    | float_expr '+' float_expr                 { $$ = $1 + $3; }
    | float_expr '-' float_expr                 { $$ = $1 - $3; }
    | '-' float_expr %prec '-'                  { $$ = -$2; }
    | float_expr '*' float_expr                 { $$ = $1 * $3; }
    | float_expr '/' float_expr                 { $$ = DivideReal($1, $3); }
    | float_expr '%' float_expr                 { $$ = FloatError(); }
    | float_expr '|' float_expr                 { $$ = FloatError(); }
    | float_expr '^' float_expr                 { $$ = FloatError(); }
    | float_expr '&' float_expr                 { $$ = FloatError(); }
    | float_expr TOK_SHIFT_LEFT float_expr      { $$ = FloatError(); }
    | float_expr TOK_SHIFT_RIGHT float_expr     { $$ = FloatError(); }
    | '~' float_expr                            { $$ = FloatError(); }
    ;

%%

int script_yylex(SCRIPT_YYSTYPE* value) {
    Script_Token_Value token;
    const int32_t code = P().Scanner().Next(token);
    if (code == TOK_FLOAT) {
        value->real = token.real;
    } else if (code == TOK_STRING || code == TOK_IDENTIFIER) {
        value->text = token.text;
    } else {
        value->integer = token.integer;
    }
    return code;
}

int32_t ScriptParse() {
    if (!BisonHelper::Current()) {
        return 1;
    }
    return script_yyparse();
}
