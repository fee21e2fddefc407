/* The directive grammar of the preprocessor: text lines, directive lines, if-sections and the
   constant expressions of #if and #elif. The scanner pushes its tokens one at a time. */

%code requires {
#include <cstdint>
class Cpp_Parser;
struct Cpp_Semantic {
    int32_t value;
};
}

%code provides {
int32_t CppGrammarSymbolCode(int32_t symbolKind);
}

%code {
#include "toolchain/cpp/Cpp_Parser.h"
#define YYMAXDEPTH 10000
static void yyerror(Cpp_Parser* parser, const char* message);
}

%define api.pure full
%define api.push-pull push
%define api.prefix {cpp_yy}
%define api.value.type {Cpp_Semantic}
%define parse.error custom
%parse-param {Cpp_Parser* parser}

%token END 0
%token IF 257 IFDEF 258 IFNDEF 259 ELIF 260 ELSE 261 ENDIF 262 INCLUDE 263 LINE 264 DEFINE 265
%token UNDEF 266 ERRORDIR 267 PRAGMA 268 DEAD_IF 269 DEAD_ELIF 270 NL 271 ARROW 272 SIZEOF 273
%token INC 274 DEC 275 LSHIFT 276 RSHIFT 277 LE 278 GE 279 EQ 280 NE 281 OROR 282 ANDAND 283
%token PLUS_ASSIGN 284 MINUS_ASSIGN 285 MUL_ASSIGN 286 DIV_ASSIGN 287 MOD_ASSIGN 288
%token LSHIFT_ASSIGN 289 RSHIFT_ASSIGN 290 AND_ASSIGN 291 XOR_ASSIGN 292 OR_ASSIGN 293
%token HASHHASH 294 DG_LBRACKET 295 DG_RBRACKET 296 DG_LBRACE 297 DG_RBRACE 298 DG_HASH 299
%token DG_HASHHASH 300 HASH 301 IDENTIFIER 302 INTEGER 303 CHARCONST 304 FLOATCONST 305 STRING 306
%token APP_HEADER 307 SYS_HEADER 308 MACRO_NAME 309 MACRO_DEFINE_LP 310 MACRO_DEFINE_RP 311
%token FUNC_NAME 312 FUNC_LP 313 FUNC_RP 314 ELLIPSIS 315 DEFINED 316 SINGLE_CHAR 317 PP_NUMBER 318
%token PUNCTUATOR 319 PRAGMA_WRITE 320 PRAGMA_LETTER 321 LITERAL 322 LITERAL_RPAREN 323
%token LITERAL_RBRACE 324 LITERAL_RBRACKET 325 LITERAL_GT 326 UPLUS 327 UMINUS 328

%right '?' ':'
%left OROR
%left ANDAND
%left '|'
%left '^'
%left '&'
%left EQ NE
%left '<' '>' LE GE
%left LSHIFT RSHIFT
%left '+' '-'
%left '*' '/' '%'
%precedence UPLUS UMINUS '!' '~'

/* "#" alone on a line is the null directive, not a text line made of "#". */
%expect 1

%%

input
    : lines
    | error
    ;

lines
    : line
    | lines line
    ;

line
    : if_section
    | control_line
    | text_line
    ;

if_section
    : if_line opt_lines opt_elif_parts opt_else endif_line
    ;

opt_lines
    : %empty
    | lines
    ;

opt_elif_parts
    : %empty
    | elif_parts
    ;

elif_parts
    : elif_line opt_lines
    | elif_parts elif_line opt_lines
    ;

opt_else
    : %empty
    | else_line opt_lines
    ;

if_line
    : if_head expression NL   { parser->SetCondition($2.value); }
    | DEAD_IF NL              { parser->SetCondition(0); }
    | IFDEF IDENTIFIER NL
    | IFNDEF IDENTIFIER NL
    ;

if_head
    : IF token_sequence NL
    ;

elif_line
    : elif_head expression NL { parser->SetCondition($2.value); }
    | DEAD_ELIF NL            { parser->SetCondition(0); }
    ;

elif_head
    : ELIF token_sequence NL
    ;

else_line
    : ELSE NL
    ;

endif_line
    : ENDIF NL
    ;

control_line
    : INCLUDE APP_HEADER NL
    | INCLUDE APP_HEADER ';' NL
    | INCLUDE SYS_HEADER NL
    | INCLUDE token_sequence NL
    | define_head MACRO_NAME NL
    | define_head MACRO_NAME token_list NL
    | define_head function_head NL
    | define_head function_head token_list NL
    | UNDEF IDENTIFIER NL
    | ERRORDIR NL
    | ERRORDIR token_list NL
    | PRAGMA NL
    | PRAGMA token_sequence NL
    | pragma_write_head NL
    | pragma_write_head token_sequence NL
    | HASH NL
    | LINE NL
    ;

define_head
    : DEFINE
    ;

function_head
    : MACRO_DEFINE_LP MACRO_DEFINE_RP
    | MACRO_DEFINE_LP parameters MACRO_DEFINE_RP
    ;

parameters
    : IDENTIFIER
    | parameters ',' IDENTIFIER
    ;

pragma_write_head
    : PRAGMA PRAGMA_WRITE PRAGMA_LETTER ','
    ;

text_line
    : NL
    | token_sequence NL
    ;

token_sequence
    : item
    | token_sequence item
    ;

item
    : token
    | FUNC_NAME FUNC_LP FUNC_RP
    | FUNC_NAME FUNC_LP token_list FUNC_RP
    | DEFINED IDENTIFIER
    | DEFINED '(' IDENTIFIER ')'
    | LITERAL '(' opt_token_list LITERAL_RPAREN
    | LITERAL '{' opt_token_list LITERAL_RBRACE
    | LITERAL '[' opt_token_list LITERAL_RBRACKET
    | LITERAL '<' opt_token_list LITERAL_GT
    ;

opt_token_list
    : %empty
    | token_list
    ;

token_list
    : token
    | token_list token
    ;

token
    : IDENTIFIER | PP_NUMBER | CHARCONST | STRING | SINGLE_CHAR
    | ARROW | INC | DEC | LSHIFT | RSHIFT | LE | GE | EQ | NE | OROR | ANDAND
    | PLUS_ASSIGN | MINUS_ASSIGN | MUL_ASSIGN | DIV_ASSIGN | MOD_ASSIGN | LSHIFT_ASSIGN | RSHIFT_ASSIGN
    | AND_ASSIGN | XOR_ASSIGN | OR_ASSIGN | HASHHASH | DG_LBRACKET | DG_RBRACKET | DG_LBRACE | DG_RBRACE
    | DG_HASH | DG_HASHHASH | HASH | ELLIPSIS
    | '[' | ']' | '(' | ')' | '{' | '}' | '.' | '&' | '*' | '+' | '-' | '~' | '!' | '/' | '%'
    | '<' | '>' | '^' | '|' | '?' | ':' | ';' | '=' | ','
    ;

expression
    : expr
    ;

expr
    : INTEGER                 { $$.value = $1.value; }
    | CHARCONST               { $$.value = $1.value; }
    | '(' expr ')'            { $$.value = $2.value; }
    | expr '?' expr ':' expr  { $$.value = $1.value ? $3.value : $5.value; }
    | expr OROR expr          { $$.value = ($1.value || $3.value) ? 1 : 0; }
    | expr ANDAND expr        { $$.value = ($1.value && $3.value) ? 1 : 0; }
    | expr '|' expr           { $$.value = $1.value | $3.value; }
    | expr '^' expr           { $$.value = $1.value ^ $3.value; }
    | expr '&' expr           { $$.value = $1.value & $3.value; }
    | expr EQ expr            { $$.value = $1.value == $3.value; }
    | expr NE expr            { $$.value = $1.value != $3.value; }
    | expr '<' expr           { $$.value = $1.value < $3.value; }
    | expr '>' expr           { $$.value = $1.value > $3.value; }
    | expr LE expr            { $$.value = $1.value <= $3.value; }
    | expr GE expr            { $$.value = $1.value >= $3.value; }
    | expr LSHIFT expr        { $$.value = static_cast<int32_t>(static_cast<uint32_t>($1.value) << ($3.value & 31)); }
    | expr RSHIFT expr        { $$.value = $1.value >> ($3.value & 31); }
    | expr '+' expr           { $$.value = static_cast<int32_t>(static_cast<uint32_t>($1.value) + static_cast<uint32_t>($3.value)); }
    | expr '-' expr           { $$.value = static_cast<int32_t>(static_cast<uint32_t>($1.value) - static_cast<uint32_t>($3.value)); }
    | expr '*' expr           { $$.value = static_cast<int32_t>(static_cast<uint32_t>($1.value) * static_cast<uint32_t>($3.value)); }
    | expr '/' expr           { $$.value = parser->Divide($1.value, $3.value, false); }
    | expr '%' expr           { $$.value = parser->Divide($1.value, $3.value, true); }
    | '+' expr %prec UPLUS    { $$.value = $2.value; }
    | '-' expr %prec UMINUS   { $$.value = static_cast<int32_t>(0u - static_cast<uint32_t>($2.value)); }
    | '~' expr                { $$.value = ~$2.value; }
    | '!' expr                { $$.value = !$2.value; }
    ;

%%

static int yyreport_syntax_error(const yypcontext_t* context, Cpp_Parser* parser) {
    yysymbol_kind_t expected[YYNTOKENS];
    const int count = yypcontext_expected_tokens(context, expected, YYNTOKENS);
    int32_t codes[YYNTOKENS];
    int n = 0;
    for (int i = 0; i < count && n < 100; ++i)
        codes[n++] = CppGrammarSymbolCode(expected[i]);
    parser->SyntaxError(yypcontext_token(context) == YYSYMBOL_YYEOF, codes, n);
    return 0;
}

static void yyerror(Cpp_Parser* parser, const char*) { parser->StackExhausted(); }

int32_t CppGrammarSymbolCode(int32_t symbolKind) {
    if (symbolKind == YYSYMBOL_YYEOF)
        return 0;
    if (symbolKind == YYSYMBOL_YYerror)
        return 256;
    for (int32_t code = 1; code <= YYMAXUTOK; ++code)
        if (YYTRANSLATE(code) == symbolKind)
            return code;
    return 0;
}
