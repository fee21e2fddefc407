/* The grammar of .eao object files: a flat, left-recursive list of directive forms, so the parser
   stack stays flat however long the file is. Each form hands its directive to the handler once it
   is complete. */

%code requires {
#include <cstdint>
#include "toolchain/asm/eao/Eao_Parse_Context.h"
}

%code provides {
int eao_lex(EAO_STYPE* value, void* scanner);
}

%code {
/* The C skeleton compiled as C++ never grows its stack, so it starts at its full depth. */
#define YYINITDEPTH 10000
#define YYMAXDEPTH 10000
static void eao_error(void* scanner, Eao_Parse_Context* ctx, const char* message);
#define B(form, word) ctx->Begin(form, (word).number)
#define N(token) ctx->Number((token).number)
#define T(token) ctx->Text((token).number)
#define E() ctx->End()
}

%define api.pure full
%define api.prefix {eao_}
%define api.value.type {Eao_Token}
%param {void* scanner}
%parse-param {Eao_Parse_Context* ctx}

%token NUMBER 258 NAME 259 STRING 260 TEXT 261 LEX_ERROR 262
%token W_PRODUCER 300
%token W_VERSION 301
%token W_TARGET 302
%token W_COMPDIR 303
%token W_FILE 304
%token W_LINE 305
%token W_STRIP_DEBUG_INFO 306
%token W_DEF 307
%token W_VAL 308
%token W_SCL 309
%token W_TYPE 310
%token W_SIZE 311
%token W_ALIGN 312
%token W_OFFSET 313
%token W_DIM 314
%token W_TAG 315
%token W_ALIAS 316
%token W_VIS 317
%token W_ETPUCLASS 318
%token W_VOLATILE 319
%token W_CONST 320
%token W_ENGINE 321
%token W_SCRATCHPAD 322
%token W_CAN_BE_REG_VAR 323
%token W_SAME_CHAN_FRAME_BASE 324
%token W_STACK_USAGE 325
%token W_SCRATCHPAD_USAGE 326
%token W_EOS 327
%token W_BF 328
%token W_EF 329
%token W_BB 330
%token W_EB 331
%token W_INIT 332
%token W_INITSYMREF 333
%token W_INIT_SIZE_OFFSET_DATA 334
%token W_INIT_SIZE_OFFSET_REF 335
%token W_INIT_BITFIELD_DATA 336
%token W_ENDEF 337
%token W_OPSTART 338
%token W_OPLABEL 339
%token W_OPEND 340
%token W_OPFORCEOPCODE 341
%token W_OPFORCEFORMAT 342
%token W_BREAKABLE 343
%token W_REGION 344
%token W_ENDREGION 345
%token W_OPT_DISABLE 346
%token W_OPT_DIS_START 347
%token W_OPT_DIS_END 348
%token W_OPT_BOUNDARY 349
%token W_OPT_VERIFY_BEGIN 350
%token W_OPT_VERIFY_END 351
%token W_INLINE_ASM_START 352
%token W_INLINE_ASM_END 353
%token W_VERIFY_WCTL 354
%token W_FORCE_WCTL 355
%token W_EXCLUDE_WCTL 356
%token W_LOOP_ITERATIONS_WCTL 357
%token W_VERIFY_CODE_SIZE 358
%token W_VERIFY_MEM_SIZE 359
%token W_PRAGMAWRITE 360
%token W_PRAGMAAUTODEFTEXT 361
%token W_PRAGMAAUTODEFMACRO 362
%token W_USER_THREAD_LABEL 363
%token W_DTSTART 364
%token W_DTDST 365
%token W_DTENDLABELS 366
%token W_DTENDJUMPS 367
%token W_DEFENTRY 368
%token W_ENDENTRY 369
%token W_ETTYPE 370
%token W_ETPIN 371
%token W_ETTABLE 372
%token W_ETLABEL 373
%token W_INDEX 374
%token W_ETPRELOAD 375
%token W_ETMATCH 376
%token W_ETCFSR 377

%%

file
    : directive
    | file directive
    ;

numbers
    : NUMBER { N($1); }
    | numbers ',' NUMBER { N($3); }
    ;

directive
    : W_PRODUCER NAME ';' { B(EAO_PRODUCER, $1); T($2); E(); }
    | W_VERSION NUMBER ',' NUMBER ',' NAME ';' { B(EAO_VERSION, $1); N($2); N($4); T($6); E(); }
    | W_TARGET NAME ';' { B(EAO_TARGET, $1); T($2); E(); }
    | W_COMPDIR STRING ';' { B(EAO_COMPDIR, $1); T($2); E(); }
    | W_FILE STRING ';' { B(EAO_FILE, $1); T($2); E(); }
    | W_FILE STRING ',' NUMBER ';' { B(EAO_FILE_LINE, $1); T($2); N($4); E(); }
    | W_LINE NUMBER ';' { B(EAO_LINE, $1); N($2); E(); }
    | W_STRIP_DEBUG_INFO ';' { B(EAO_STRIP_DEBUG_INFO, $1); E(); }
    | W_DEF NAME ';' { B(EAO_DEF, $1); T($2); E(); }
    | W_DEF ';' { B(EAO_DEF_MARKER, $1); E(); }
    | W_VAL NUMBER ';' { B(EAO_VAL, $1); N($2); E(); }
    | W_SCL NUMBER ';' { B(EAO_SCL, $1); N($2); E(); }
    | W_TYPE NUMBER ';' { B(EAO_TYPE, $1); N($2); E(); }
    | W_SIZE NUMBER ';' { B(EAO_SIZE, $1); N($2); E(); }
    | W_ALIGN NUMBER ';' { B(EAO_ALIGN, $1); N($2); E(); }
    | W_OFFSET NUMBER ';' { B(EAO_OFFSET, $1); N($2); E(); }
    | W_DIM { B(EAO_DIM, $1); } numbers ';' { E(); }
    | W_TAG NAME ';' { B(EAO_TAG, $1); T($2); E(); }
    | W_ALIAS NAME ';' { B(EAO_ALIAS, $1); T($2); E(); }
    | W_VIS NUMBER ';' { B(EAO_VIS, $1); N($2); E(); }
    | W_ETPUCLASS NAME ';' { B(EAO_ETPUCLASS, $1); T($2); E(); }
    | W_VOLATILE NUMBER ';' { B(EAO_VOLATILE, $1); N($2); E(); }
    | W_CONST NUMBER ';' { B(EAO_CONST, $1); N($2); E(); }
    | W_ENGINE ';' { B(EAO_ENGINE, $1); E(); }
    | W_SCRATCHPAD ';' { B(EAO_SCRATCHPAD, $1); E(); }
    | W_CAN_BE_REG_VAR ';' { B(EAO_CAN_BE_REG_VAR, $1); E(); }
    | W_SAME_CHAN_FRAME_BASE ';' { B(EAO_SAME_CHAN_FRAME_BASE, $1); E(); }
    | W_STACK_USAGE NUMBER ';' { B(EAO_STACK_USAGE, $1); N($2); E(); }
    | W_SCRATCHPAD_USAGE NUMBER ';' { B(EAO_SCRATCHPAD_USAGE, $1); N($2); E(); }
    | W_EOS ';' { B(EAO_EOS, $1); E(); }
    | W_BF ';' { B(EAO_BF, $1); E(); }
    | W_EF ';' { B(EAO_EF, $1); E(); }
    | W_BB ';' { B(EAO_BB, $1); E(); }
    | W_EB ';' { B(EAO_EB, $1); E(); }
    | W_INIT { B(EAO_INIT, $1); } numbers ';' { E(); }
    | W_INITSYMREF NAME ',' NUMBER ';' { B(EAO_INITSYMREF, $1); T($2); N($4); E(); }
    | W_INIT_SIZE_OFFSET_DATA NUMBER ',' NUMBER ',' NUMBER ';' { B(EAO_INIT_SIZE_OFFSET_DATA, $1); N($2); N($4); N($6); E(); }
    | W_INIT_SIZE_OFFSET_REF NUMBER ',' NUMBER ',' NAME ',' NUMBER ';' { B(EAO_INIT_SIZE_OFFSET_REF, $1); N($2); N($4); T($6); N($8); E(); }
    | W_INIT_BITFIELD_DATA NUMBER ',' NUMBER ',' NUMBER ',' NUMBER ';' { B(EAO_INIT_BITFIELD_DATA, $1); N($2); N($4); N($6); N($8); E(); }
    | W_ENDEF ';' { B(EAO_ENDEF, $1); E(); }
    | W_OPSTART NUMBER ';' { B(EAO_OPSTART, $1); N($2); E(); }
    | W_OPLABEL NAME ',' NAME ',' NAME ',' NUMBER ';' { B(EAO_OPLABEL, $1); T($2); T($4); T($6); N($8); E(); }
    | W_OPEND ';' { B(EAO_OPEND, $1); E(); }
    | W_OPFORCEOPCODE NUMBER ';' { B(EAO_OPFORCEOPCODE, $1); N($2); E(); }
    | W_OPFORCEFORMAT NAME ';' { B(EAO_OPFORCEFORMAT, $1); T($2); E(); }
    | W_BREAKABLE ';' { B(EAO_BREAKABLE, $1); E(); }
    | W_REGION NAME ',' NAME ';' { B(EAO_REGION, $1); T($2); T($4); E(); }
    | W_ENDREGION NAME ';' { B(EAO_ENDREGION, $1); T($2); E(); }
    | W_OPT_DISABLE NUMBER ';' { B(EAO_OPT_DISABLE, $1); N($2); E(); }
    | W_OPT_DIS_START ';' { B(EAO_OPT_DIS_START, $1); E(); }
    | W_OPT_DIS_END ';' { B(EAO_OPT_DIS_END, $1); E(); }
    | W_OPT_BOUNDARY ';' { B(EAO_OPT_BOUNDARY, $1); E(); }
    | W_OPT_VERIFY_BEGIN ';' { B(EAO_OPT_VERIFY_BEGIN, $1); E(); }
    | W_OPT_VERIFY_END NUMBER ',' NUMBER ';' { B(EAO_OPT_VERIFY_END, $1); N($2); N($4); E(); }
    | W_INLINE_ASM_START ';' { B(EAO_INLINE_ASM_START, $1); E(); }
    | W_INLINE_ASM_END ';' { B(EAO_INLINE_ASM_END, $1); E(); }
    | W_VERIFY_WCTL NAME ',' NUMBER ',' NUMBER ';' { B(EAO_VERIFY_WCTL, $1); T($2); N($4); N($6); E(); }
    | W_VERIFY_WCTL NAME ',' NAME ',' NUMBER ',' NUMBER ';' { B(EAO_VERIFY_WCTL_THREAD, $1); T($2); T($4); N($6); N($8); E(); }
    | W_FORCE_WCTL NAME ',' NUMBER ',' NUMBER ';' { B(EAO_FORCE_WCTL, $1); T($2); N($4); N($6); E(); }
    | W_FORCE_WCTL NAME ',' NAME ',' NUMBER ',' NUMBER ';' { B(EAO_FORCE_WCTL_THREAD, $1); T($2); T($4); N($6); N($8); E(); }
    | W_EXCLUDE_WCTL NAME ';' { B(EAO_EXCLUDE_WCTL, $1); T($2); E(); }
    | W_LOOP_ITERATIONS_WCTL NUMBER ';' { B(EAO_LOOP_ITERATIONS_WCTL, $1); N($2); E(); }
    | W_VERIFY_CODE_SIZE NAME ',' NUMBER ';' { B(EAO_VERIFY_CODE_SIZE, $1); T($2); N($4); E(); }
    | W_VERIFY_MEM_SIZE NAME ',' NUMBER ';' { B(EAO_VERIFY_MEM_SIZE, $1); T($2); N($4); E(); }
    | W_PRAGMAWRITE TEXT { B(EAO_PRAGMAWRITE, $1); T($2); E(); }
    | W_PRAGMAAUTODEFTEXT STRING ';' { B(EAO_PRAGMAAUTODEFTEXT, $1); T($2); E(); }
    | W_PRAGMAAUTODEFMACRO STRING ',' STRING ';' { B(EAO_PRAGMAAUTODEFMACRO, $1); T($2); T($4); E(); }
    | W_USER_THREAD_LABEL NAME ',' NAME ';' { B(EAO_USER_THREAD_LABEL, $1); T($2); T($4); E(); }
    | W_DTSTART NAME ',' NAME ',' NUMBER ';' { B(EAO_DTSTART, $1); T($2); T($4); N($6); E(); }
    | W_DTDST NAME ',' NUMBER ';' { B(EAO_DTDST, $1); T($2); N($4); E(); }
    | W_DTENDLABELS ';' { B(EAO_DTENDLABELS, $1); E(); }
    | W_DTENDJUMPS ';' { B(EAO_DTENDJUMPS, $1); E(); }
    | W_DEFENTRY ';' { B(EAO_DEFENTRY, $1); E(); }
    | W_ENDENTRY ';' { B(EAO_ENDENTRY, $1); E(); }
    | W_ETTYPE NAME ';' { B(EAO_ETTYPE, $1); T($2); E(); }
    | W_ETPIN NAME ';' { B(EAO_ETPIN, $1); T($2); E(); }
    | W_ETTABLE NAME ';' { B(EAO_ETTABLE, $1); T($2); E(); }
    | W_ETLABEL NAME ';' { B(EAO_ETLABEL, $1); T($2); E(); }
    | W_INDEX NUMBER ';' { B(EAO_INDEX, $1); N($2); E(); }
    | W_ETPRELOAD NAME ';' { B(EAO_ETPRELOAD, $1); T($2); E(); }
    | W_ETMATCH NAME ';' { B(EAO_ETMATCH, $1); T($2); E(); }
    | W_ETCFSR NUMBER ';' { B(EAO_ETCFSR, $1); N($2); E(); }
    ;

%%

static void eao_error(void*, Eao_Parse_Context* ctx, const char* message) {
    ctx->Stop(message);
}
