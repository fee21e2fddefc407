/* The assembler's grammar for both syntaxes. The scanner decides which words exist; the first
   token of the input tells which syntax the statements follow. The operations of a sub-instruction
   are collected as word lists and read by the actions. */

%define api.pure full
%define api.token.prefix {T_}
%define parse.lac full
%define parse.error custom
%param {Asm_Parse_Context* ctx}
%expect 0

%code requires {
#include "toolchain/asm/Asm_Parse_Context.h"
}

%code {
#include <algorithm>

#include "toolchain/asm/Asm_Tokens.h"

// The stacks never grow, so the value type need not be trivially copyable; they hold 10000 entries.
#define YYINITDEPTH 10000
#define YYMAXDEPTH 10000
#define YYSTACK_USE_ALLOCA 0
namespace {
int yylex(YYSTYPE* value, Asm_Parse_Context* ctx) { return ctx->Lex(*value); }
void yyerror(Asm_Parse_Context* ctx, const char* text) { ctx->ParserMessage(text); }
}
}

%define api.value.type {Asm_Parse_Value}

%token TK_STRING 258
%token TK_NAME 259
%token TK_NUMBER 260
%token TK_PRAGMA 261
%token TK_MAX 262
%token TK_PBIT 263
%token TK_SPRM 264
%token TK_PRAM 265
%token TK_ENG 266
%token TK_CAST_S8 267
%token TK_CAST_S16 268
%token TK_CAST_S24 269
%token TK_CAST_U8 270
%token TK_CAST_U16 271
%token TK_CAST_U24 272
%token TK_CAST_U32 273
%token TK_CLASS_END 274
%token TK_DSEMI 275
%token TK_SCOPE 276
%token TK_INC 277
%token TK_DEC 278
%token TK_SWAP 279
%token TK_POW 280
%token TK_SHL 281
%token TK_SHR 282
%token TK_ROR 283
%token TK_EQ 284
%token TK_GE 285
%token TK_NE 286
%token TK_SHR_TO 287
%token TK_ROR_TO 288
%token TK_SHL_TO 289
%token TK_LARROW 290
%token TK_RARROW 291
%token TK_BIT 292
%token TK_SYMBOL_U24_TABLE 293
%token KW_FORMAT 300
%token KW_VERIFY_ALL_FAILED 301
%token KW_VERIFY_ERROR 302
%token KW_VERIFY_WARNING 303
%token KW_VERIFY_OPCODE 304
%token KW_VERIFY_VERSION 305
%token KW_VERIFY_SLIDE 306
%token KW_VERIFY_WCTL 307
%token KW_FORCE_WCTL 308
%token KW_EXCLUDE_WCTL 309
%token KW_WCTL_LOOP_ITERATIONS 310
%token KW_ORIGINAL_SRC_FILE 311
%token KW_VERIFY_CODE_SIZE 312
%token KW_VERIFY_MEMORY_SIZE 313
%token KW_DISPATCH_LIST_START 314
%token KW_DISPATCH_LIST_END 315
%token KW_SAME_CHANNEL_FRAME_BASE 316
%token KW_EXPORT_AUTODEF_MACRO 317
%token KW_EXPORT_AUTODEF_TEXT 318
%token KW_MIMIC_C_FUNC_START 319
%token KW_MIMIC_C_FUNC_END 320
%token KW_ETPU_FRAGMENT 321
%token KW_VOLATILE_START 322
%token KW_VOLATILE_END 323
%token KW_OPTIMIZATION_DISABLE_START 324
%token KW_OPTIMIZATION_DISABLE_END 325
%token KW_INLINE_ASM_START 326
%token KW_INLINE_ASM_END 327
%token KW_START 328
%token KW_END 329
%token KW_SAVE 330
%token KW_RESTORE 331
%token KW_RAR_CHUNK 332
%token KW_LOCAL_VAR 333
%token KW_COHERENT_BEGIN 334
%token KW_COHERENT_END 335
%token KW_OPTIMIZATION_VERIFY_BEGIN 336
%token KW_OPTIMIZATION_VERIFY_END 337
%token KW_DISABLE_OPTIMIZATION 338
%token KW_OPTIMIZATION_BOUNDARY_ALL 339
%token KW_ATOMIC 340
%token KW_ETPU_CLASS 341
%token KW_USING 342
%token KW_MEMBERFUNCTION 343
%token KW_U32 344
%token KW_U24 345
%token KW_U16 346
%token KW_U8 347
%token KW_S24 348
%token KW_S16 349
%token KW_S8 350
%token KW_INT32 351
%token KW_INT24 352
%token KW_INT8 353
%token KW_EXTERN 354
%token KW_VOLATILE 355
%token KW_ENGINE 356
%token KW_THREAD_TABLE 357
%token KW_ALTERNATE 358
%token KW_STANDARD 359
%token KW_OR 360
%token KW_HSR 361
%token KW_LSR 362
%token KW_FLAG0 363
%token KW_FLAG1 364
%token KW_PRE 365
%token KW_LOAD 366
%token KW_MATCHES 367
%token KW_X 368
%token KW_ALU 369
%token KW_RAM 370
%token KW_SEQ 371
%token KW_CHAN 372
%token KW_NOP 373
%token KW_FORCEOPCODE 374
%token KW_V 375
%token KW_N 376
%token KW_Z 377
%token KW_MV 378
%token KW_MN 379
%token KW_MC 380
%token KW_MZ 381
%token KW_CONSTANTLOOKUP 382
%token KW_JUMPTABLE 383
%token KW_ITERATIVE_SLIDE_TEST 384
%token KW_FLUSH 385
%token KW_NO_FLUSH 386
%token KW_P 387
%token KW_P_7_0 388
%token KW_P_15_8 389
%token KW_P_31_24 390
%token KW_P_31_0 391
%token KW_P_15_0 392
%token KW_P_31_16 393
%token KW_P_23_16 394
%token KW_DIOB 395
%token KW_SR 396
%token KW_A 397
%token KW_B 398
%token KW_D 399
%token KW_TCR1 400
%token KW_TCR2 401
%token KW_ERTA 402
%token KW_ERTB 403
%token KW_LINK 404
%token KW_NIL 405
%token KW_MACL 406
%token KW_MACH 407
%token KW_IF 408
%token KW_THEN 409
%token KW_GOTO 410
%token KW_CALL 411
%token KW_RETURN 412
%token KW_SET 413
%token KW_CLEAR 414
%token KW_OUTPUT 415
%token KW_MATCHA 416
%token KW_MATCHB 417
%token KW_TRANSITIONA 418
%token KW_TRANSITIONB 419
%token KW_ENABLE 420
%token KW_DISABLE 421
%token KW_UDCM 422
%token KW_INPUT 423
%token KW_BOTHINTR 424
%token KW_CURCHAN 425
%token KW_SVCDCHAN 426
%token KW_CHANNEL 427
%token KW_GLOBAL 428
%token KW_LOCK 429
%token KW_SEMAPHORE 430
%token KW_FREE 431
%token KW_CFLAG 432
%token KW_SAMPLEDTRANSITIONDETECTIONLATCHA 433
%token KW_SAMPLEDTRANSITIONDETECTIONLATCHB 434
%token KW_SAMPLEDMATCHRECOGNITIONLATCHA 435
%token KW_SAMPLEDMATCHRECOGNITIONLATCHB 436
%token KW_SAMPLEDLINKSERVICEREQUEST 437
%token KW_MACBUSY 438
%token KW_FUNCTIONMODE1 439
%token KW_FUNCTIONMODE0 440
%token KW_LESSTHAN 441
%token KW_LOWEROREQUAL 442
%token KW_CHANNELFLAG0 443
%token KW_CHANNELFLAG1 444
%token KW_SAMPLEDINPUTPIN 445
%token KW_EVENTINPUTPIN 446
%token KW_CURRENTOUTPUTPIN 447
%token KW_FUTUREOUTPUTPIN 448
%token KW_CURRENTINPUTPIN 449
%token KW_SEMAPHORELOCK 450
%token KW_CREG 451
%token KW_MAC 452
%token KW_PROGRAMCOUNTER 453
%token KW_DISCARDFLAGS 454
%token KW_SAMPLEFLAGS 455
%token KW_SAMPLEFLAGS8 456
%token KW_SAMPLEFLAGS16 457
%token KW_TOOTHPROGRAM 458
%token KW_TICKRATE 459
%token KW_RETURNADDR 460
%token KW_CHANBASE 461
%token KW_ENGINEBASE 462
%token KW_ENABLEMATCHTRANSITIONSERVICING 463
%token KW_DISABLEMATCHTRANSITIONSERVICING 464
%token KW_DISABLESERVICINGCONTINUOUSCAPTURE 465
%token KW_PIN 466
%token KW_NO 467
%token KW_CHANGE 468
%token KW_ON 469
%token KW_BUFFER 470
%token KW_WHEN 471
%token KW_AND 472
%token KW_ACTIONUNITA 473
%token KW_ACTIONUNITB 474
%token KW_MATCHENABLELATCHA 475
%token KW_MATCHENABLELATCHB 476
%token KW_MATCHENABLELATCHES 477
%token KW_CAPTURE 478
%token KW_MODE 479
%token KW_EITHER 480
%token KW_MATCH 481
%token KW_NON 482
%token KW_BLOCKING 483
%token KW_BOTH 484
%token KW_SINGLE 485
%token KW_DOUBLE 486
%token KW_TRANSITION 487
%token KW_ORDERED 488
%token KW_ENHANCED 489
%token KW_USER 490
%token KW_DEFINED 491
%token KW_IPACA 492
%token KW_IPACB 493
%token KW_OPACA 494
%token KW_OPACB 495
%token KW_OFF 496
%token KW_RISING 497
%token KW_FALLING 498
%token KW_ANY 499
%token KW_EDGE 500
%token KW_DETECTA 501
%token KW_DETECTB 502
%token KW_MATCHRECOGNITIONLATCHA 503
%token KW_MATCHRECOGNITIONLATCHB 504
%token KW_TRANSITIONDETECTIONLATCHA 505
%token KW_TRANSITIONDETECTIONLATCHB 506
%token KW_TRANSITIONDETECTIONLATCHES 507
%token KW_CHANNELINTR 508
%token KW_DATATRANSFERINTR 509
%token KW_GLOBALEXCEPTION 510
%token KW_LOCK_G0 511
%token KW_LOCK_G1 512
%token KW_LOCK_G2 513
%token KW_LOCK_G3 514
%token KW_AU 515
%token KW_ALU_IF 516
%token KW_MDU 517
%token KW_GT 518
%token KW_GE 519
%token KW_MULTS 520
%token KW_MULTU 521
%token KW_FMULTS 522
%token KW_FMULTU 523
%token KW_MACS 524
%token KW_MACU 525
%token KW_DIV 526
%token KW_P2928 527
%token KW_P2726 528
%token KW_P2524 529
%token KW_BY 530
%token KW_BY_DIOB 531
%token KW_ABS 532
%token KW_SHIFT 533
%token KW_MID 534
%token KW_SETB 535
%token KW_CLRB 536
%token KW_EXCB 537
%token KW_SEXT 538
%token KW_TRUE 539
%token KW_FALSE 540
%token KW_DISPATCH_GOTO 541
%token KW_DISPATCH_CALL 542
%token KW_FLAG10 543
%token KW_WRITE_MERA 544
%token KW_WRITE_MERB 545
%token KW_READ_MER12 546
%token KW_WRITE_ERTA 547
%token KW_WRITE_ERTB 548
%token KW_MATCH1_CAP1_GE 549
%token KW_MATCH1_CAP2_GE 550
%token KW_MATCH2_CAP1_GE 551
%token KW_MATCH2_CAP2_GE 552
%token KW_MATCH1_CAP1_EQ 553
%token KW_MATCH1_CAP2_EQ 554
%token KW_MATCH2_CAP1_EQ 555
%token KW_MATCH2_CAP2_EQ 556
%token KW_ENABLE_OUTPUT_BUFFER 557
%token KW_DISABLE_OUTPUT_BUFFER 558
%token KW_DETECT_INPUT_0_ON_MATCH 559
%token KW_DETECT_INPUT_1_ON_MATCH 560
%token KW_MTD 561
%token KW_DISABLE_MTSR_ENABLE_CC 562
%token KW_CLR_MRLA 563
%token KW_CLR_MRLB 564
%token KW_CLR_TDLA 565
%token KW_CLR_TDLB 566
%token KW_CLR_TDL 567
%token KW_CLR_LSR 568
%token KW_CLR_MRLE 569
%token KW_CLR_MRLEA 570
%token KW_CLR_MRLEB 571
%token KW_TRANSITION_LOW 572
%token KW_TRANSITION_HIGH 573
%token KW_TRANSITION_TOGGLE 574
%token KW_EM_B_ST 575
%token KW_EM_B_DT 576
%token KW_EM_NB_ST 577
%token KW_EM_NB_DT 578
%token KW_M2_ST 579
%token KW_M2_DT 580
%token KW_BM_ST 581
%token KW_BM_DT 582
%token KW_M2_O_ST 583
%token KW_M2_O_DT 584
%token KW_SM_ST 585
%token KW_SM_DT 586
%token KW_SM_ST_E 587
%token KW_P_ACCESS_8 588
%token KW_P_ACCESS_24 589
%token KW_P_ACCESS_32 590
%token TK_SYNTAX_ORV 600
%token TK_SYNTAX_FS 601

%%

input:
    TK_SYNTAX_ORV orv_list
  | TK_SYNTAX_FS fs_list
  ;

orv_list:
    %empty
  | orv_list orv_statement
  ;

orv_statement:
    TK_NAME ':'                                     { ctx->Label($1.token); }
  | TK_NAME '{' orv_list '}'
  | pragma
  | orv_subs TK_DSEMI                               { ctx->CompleteInstruction(false, 0); }
  | KW_FORCEOPCODE '(' TK_NUMBER ')' TK_DSEMI       { ctx->ForcedOpcode(static_cast<uint32_t>($3.number)); }
  | error TK_DSEMI                                  { yyerrok; ctx->StatementEnd(); }
  | error ';'                                       { yyerrok; ctx->StatementError(); }
  /* Declarations, tables, thread tables and code pragmas. */
  | decl_statement
  | const_table_body TK_DSEMI                       { ctx->EndConstantTable(); }
  | jump_table_body TK_DSEMI                        { ctx->EndJumpTable(); }
  | KW_USING TK_NAME '{'                            { ctx->BeginUsing($2.token); }
    orv_list '}'                                    { ctx->EndUsing(); }
  ;

orv_subs:
    orv_sub
  | orv_subs ';' orv_sub
  ;

orv_sub:
    KW_NOP
  | orv_unit items                                  { ctx->EndUnit(); }
  ;

orv_unit:
    KW_CHAN                                         { ctx->BeginUnit(KW_CHAN); }
  | KW_RAM                                          { ctx->BeginUnit(KW_RAM); }
  | KW_SEQ                                          { ctx->BeginUnit(KW_SEQ); }
  | KW_ALU                                          { ctx->BeginUnit(KW_ALU); }
  ;

fs_list:
    %empty
  | fs_list fs_statement
  ;

fs_statement:
    TK_NAME ':'                                     { ctx->Label($1.token); }
  | TK_NAME '{' fs_list '}'
  | pragma
  | fs_subs '.'                                     { ctx->CompleteInstruction(false, 0); }
  | '%' KW_FORCEOPCODE TK_NUMBER '.'                { ctx->ForcedOpcode(static_cast<uint32_t>($3.number)); }
  | '%' KW_FORCEOPCODE TK_NAME '.'                  { ctx->ForcedOpcodeName($3.token); }
  | error '.'                                       { yyerrok; ctx->StatementEnd(); }
  | error ';'                                       { yyerrok; ctx->StatementError(); }
  /* Declarations, tables, thread tables and code pragmas. */
  | decl_statement
  | const_table_body '.'                            { ctx->EndConstantTable(); }
  | jump_table_body '.'                             { ctx->EndJumpTable(); }
  | KW_USING TK_NAME '{'                            { ctx->BeginUsing($2.token); }
    fs_list '}'                                     { ctx->EndUsing(); }
  ;

fs_subs:
    fs_sub
  | fs_subs ';' fs_sub
  ;

fs_sub:
    KW_NOP
  | fs_unit items                                   { ctx->EndUnit(); }
  | fs_first item_tail items_tail                   { ctx->EndUnit(); }
  ;

fs_unit:
    KW_CHAN                                         { ctx->BeginUnit(KW_CHAN); }
  | KW_RAM                                          { ctx->BeginUnit(KW_RAM); }
  | KW_SEQ                                          { ctx->BeginUnit(KW_SEQ); }
  | KW_ALU                                          { ctx->BeginUnit(KW_ALU); }
  | KW_AU                                           { ctx->BeginUnit(KW_AU); }
  | KW_ALU_IF                                       { ctx->BeginUnit(KW_ALU_IF); }
  | KW_MDU                                          { ctx->BeginUnit(KW_MDU); }
  | KW_P_ACCESS_8                                   { ctx->BeginUnit(KW_P_ACCESS_8); }
  | KW_P_ACCESS_24                                  { ctx->BeginUnit(KW_P_ACCESS_24); }
  | KW_P_ACCESS_32                                  { ctx->BeginUnit(KW_P_ACCESS_32); }
  ;

fs_first:
    fs_first_word                                   { ctx->BeginUnit(0); ctx->Word($1.token); }
  ;

item_tail:
    %empty
  | item_tail word                                  { ctx->Word($2.token); }
  ;

items_tail:
    %empty
  | items_tail comma item
  ;

items:
    item
  | items comma item
  ;

comma:
    ','                                             { ctx->ItemBreak(); }
  ;

item:
    word                                            { ctx->Word($1.token); }
  | item word                                       { ctx->Word($2.token); }
  ;

pragma:
    TK_PRAGMA KW_FORMAT TK_NAME                     { ctx->SetForcedFormat($3.token); }
  | TK_PRAGMA KW_FORMAT TK_STRING                   { ctx->SetForcedFormat($3.token); }
  | TK_PRAGMA KW_ORIGINAL_SRC_FILE TK_STRING TK_NUMBER { ctx->SetOriginalSourcePosition($3.token, $4.number); }
  ;

/* The build writes these words into each alternative that ends in "word" (Asm_Grammar_Words.cmake):
   the parser then takes a word into its operation with one reduction, not two. */
word:
    TK_STRING
  | TK_NAME
  | TK_NUMBER
  | TK_MAX
  | TK_PBIT
  | TK_SPRM
  | TK_PRAM
  | TK_ENG
  | TK_CAST_S8
  | TK_CAST_S16
  | TK_CAST_S24
  | TK_CAST_U8
  | TK_CAST_U16
  | TK_CAST_U24
  | TK_CAST_U32
  | TK_SCOPE
  | TK_INC
  | TK_DEC
  | TK_SWAP
  | TK_POW
  | TK_SHL
  | TK_SHR
  | TK_ROR
  | TK_EQ
  | TK_GE
  | TK_NE
  | TK_SHR_TO
  | TK_ROR_TO
  | TK_SHL_TO
  | TK_LARROW
  | TK_RARROW
  | TK_BIT
  | KW_FORMAT
  | KW_VERIFY_ALL_FAILED
  | KW_VERIFY_ERROR
  | KW_VERIFY_WARNING
  | KW_VERIFY_OPCODE
  | KW_VERIFY_VERSION
  | KW_VERIFY_SLIDE
  | KW_VERIFY_WCTL
  | KW_FORCE_WCTL
  | KW_EXCLUDE_WCTL
  | KW_WCTL_LOOP_ITERATIONS
  | KW_ORIGINAL_SRC_FILE
  | KW_VERIFY_CODE_SIZE
  | KW_VERIFY_MEMORY_SIZE
  | KW_DISPATCH_LIST_START
  | KW_DISPATCH_LIST_END
  | KW_SAME_CHANNEL_FRAME_BASE
  | KW_EXPORT_AUTODEF_MACRO
  | KW_EXPORT_AUTODEF_TEXT
  | KW_MIMIC_C_FUNC_START
  | KW_MIMIC_C_FUNC_END
  | KW_ETPU_FRAGMENT
  | KW_VOLATILE_START
  | KW_VOLATILE_END
  | KW_OPTIMIZATION_DISABLE_START
  | KW_OPTIMIZATION_DISABLE_END
  | KW_INLINE_ASM_START
  | KW_INLINE_ASM_END
  | KW_START
  | KW_END
  | KW_SAVE
  | KW_RESTORE
  | KW_RAR_CHUNK
  | KW_LOCAL_VAR
  | KW_COHERENT_BEGIN
  | KW_COHERENT_END
  | KW_OPTIMIZATION_VERIFY_BEGIN
  | KW_OPTIMIZATION_VERIFY_END
  | KW_DISABLE_OPTIMIZATION
  | KW_OPTIMIZATION_BOUNDARY_ALL
  | KW_ATOMIC
  | KW_ETPU_CLASS
  | KW_USING
  | KW_MEMBERFUNCTION
  | KW_U32
  | KW_U24
  | KW_U16
  | KW_U8
  | KW_S24
  | KW_S16
  | KW_S8
  | KW_INT32
  | KW_INT24
  | KW_INT8
  | KW_EXTERN
  | KW_VOLATILE
  | KW_ENGINE
  | KW_THREAD_TABLE
  | KW_ALTERNATE
  | KW_STANDARD
  | KW_OR
  | KW_HSR
  | KW_LSR
  | KW_FLAG0
  | KW_FLAG1
  | KW_PRE
  | KW_LOAD
  | KW_MATCHES
  | KW_X
  | KW_ALU
  | KW_RAM
  | KW_SEQ
  | KW_CHAN
  | KW_NOP
  | KW_FORCEOPCODE
  | KW_V
  | KW_N
  | KW_Z
  | KW_MV
  | KW_MN
  | KW_MC
  | KW_MZ
  | KW_CONSTANTLOOKUP
  | KW_JUMPTABLE
  | KW_ITERATIVE_SLIDE_TEST
  | KW_FLUSH
  | KW_NO_FLUSH
  | KW_P
  | KW_P_7_0
  | KW_P_15_8
  | KW_P_31_24
  | KW_P_31_0
  | KW_P_15_0
  | KW_P_31_16
  | KW_P_23_16
  | KW_DIOB
  | KW_SR
  | KW_A
  | KW_B
  | KW_D
  | KW_TCR1
  | KW_TCR2
  | KW_ERTA
  | KW_ERTB
  | KW_LINK
  | KW_NIL
  | KW_MACL
  | KW_MACH
  | KW_IF
  | KW_THEN
  | KW_GOTO
  | KW_CALL
  | KW_RETURN
  | KW_SET
  | KW_CLEAR
  | KW_OUTPUT
  | KW_MATCHA
  | KW_MATCHB
  | KW_TRANSITIONA
  | KW_TRANSITIONB
  | KW_ENABLE
  | KW_DISABLE
  | KW_UDCM
  | KW_INPUT
  | KW_BOTHINTR
  | KW_CURCHAN
  | KW_SVCDCHAN
  | KW_CHANNEL
  | KW_GLOBAL
  | KW_LOCK
  | KW_SEMAPHORE
  | KW_FREE
  | KW_CFLAG
  | KW_SAMPLEDTRANSITIONDETECTIONLATCHA
  | KW_SAMPLEDTRANSITIONDETECTIONLATCHB
  | KW_SAMPLEDMATCHRECOGNITIONLATCHA
  | KW_SAMPLEDMATCHRECOGNITIONLATCHB
  | KW_SAMPLEDLINKSERVICEREQUEST
  | KW_MACBUSY
  | KW_FUNCTIONMODE1
  | KW_FUNCTIONMODE0
  | KW_LESSTHAN
  | KW_LOWEROREQUAL
  | KW_CHANNELFLAG0
  | KW_CHANNELFLAG1
  | KW_SAMPLEDINPUTPIN
  | KW_EVENTINPUTPIN
  | KW_CURRENTOUTPUTPIN
  | KW_FUTUREOUTPUTPIN
  | KW_CURRENTINPUTPIN
  | KW_SEMAPHORELOCK
  | KW_CREG
  | KW_MAC
  | KW_PROGRAMCOUNTER
  | KW_DISCARDFLAGS
  | KW_SAMPLEFLAGS
  | KW_SAMPLEFLAGS8
  | KW_SAMPLEFLAGS16
  | KW_TOOTHPROGRAM
  | KW_TICKRATE
  | KW_RETURNADDR
  | KW_CHANBASE
  | KW_ENGINEBASE
  | KW_ENABLEMATCHTRANSITIONSERVICING
  | KW_DISABLEMATCHTRANSITIONSERVICING
  | KW_DISABLESERVICINGCONTINUOUSCAPTURE
  | KW_PIN
  | KW_NO
  | KW_CHANGE
  | KW_ON
  | KW_BUFFER
  | KW_WHEN
  | KW_AND
  | KW_ACTIONUNITA
  | KW_ACTIONUNITB
  | KW_MATCHENABLELATCHA
  | KW_MATCHENABLELATCHB
  | KW_MATCHENABLELATCHES
  | KW_CAPTURE
  | KW_MODE
  | KW_EITHER
  | KW_MATCH
  | KW_NON
  | KW_BLOCKING
  | KW_BOTH
  | KW_SINGLE
  | KW_DOUBLE
  | KW_TRANSITION
  | KW_ORDERED
  | KW_ENHANCED
  | KW_USER
  | KW_DEFINED
  | KW_IPACA
  | KW_IPACB
  | KW_OPACA
  | KW_OPACB
  | KW_OFF
  | KW_RISING
  | KW_FALLING
  | KW_ANY
  | KW_EDGE
  | KW_DETECTA
  | KW_DETECTB
  | KW_MATCHRECOGNITIONLATCHA
  | KW_MATCHRECOGNITIONLATCHB
  | KW_TRANSITIONDETECTIONLATCHA
  | KW_TRANSITIONDETECTIONLATCHB
  | KW_TRANSITIONDETECTIONLATCHES
  | KW_CHANNELINTR
  | KW_DATATRANSFERINTR
  | KW_GLOBALEXCEPTION
  | KW_LOCK_G0
  | KW_LOCK_G1
  | KW_LOCK_G2
  | KW_LOCK_G3
  | KW_AU
  | KW_ALU_IF
  | KW_MDU
  | KW_GT
  | KW_GE
  | KW_MULTS
  | KW_MULTU
  | KW_FMULTS
  | KW_FMULTU
  | KW_MACS
  | KW_MACU
  | KW_DIV
  | KW_P2928
  | KW_P2726
  | KW_P2524
  | KW_BY
  | KW_BY_DIOB
  | KW_ABS
  | KW_SHIFT
  | KW_MID
  | KW_SETB
  | KW_CLRB
  | KW_EXCB
  | KW_SEXT
  | KW_TRUE
  | KW_FALSE
  | KW_DISPATCH_GOTO
  | KW_DISPATCH_CALL
  | KW_FLAG10
  | KW_WRITE_MERA
  | KW_WRITE_MERB
  | KW_READ_MER12
  | KW_WRITE_ERTA
  | KW_WRITE_ERTB
  | KW_MATCH1_CAP1_GE
  | KW_MATCH1_CAP2_GE
  | KW_MATCH2_CAP1_GE
  | KW_MATCH2_CAP2_GE
  | KW_MATCH1_CAP1_EQ
  | KW_MATCH1_CAP2_EQ
  | KW_MATCH2_CAP1_EQ
  | KW_MATCH2_CAP2_EQ
  | KW_ENABLE_OUTPUT_BUFFER
  | KW_DISABLE_OUTPUT_BUFFER
  | KW_DETECT_INPUT_0_ON_MATCH
  | KW_DETECT_INPUT_1_ON_MATCH
  | KW_MTD
  | KW_DISABLE_MTSR_ENABLE_CC
  | KW_CLR_MRLA
  | KW_CLR_MRLB
  | KW_CLR_TDLA
  | KW_CLR_TDLB
  | KW_CLR_TDL
  | KW_CLR_LSR
  | KW_CLR_MRLE
  | KW_CLR_MRLEA
  | KW_CLR_MRLEB
  | KW_TRANSITION_LOW
  | KW_TRANSITION_HIGH
  | KW_TRANSITION_TOGGLE
  | KW_EM_B_ST
  | KW_EM_B_DT
  | KW_EM_NB_ST
  | KW_EM_NB_DT
  | KW_M2_ST
  | KW_M2_DT
  | KW_BM_ST
  | KW_BM_DT
  | KW_M2_O_ST
  | KW_M2_O_DT
  | KW_SM_ST
  | KW_SM_DT
  | KW_SM_ST_E
  | KW_P_ACCESS_8
  | KW_P_ACCESS_24
  | KW_P_ACCESS_32
  | '='
  | '('
  | ')'
  | '*'
  | '+'
  | '-'
  | '!'
  | '&'
  | '|'
  | '^'
  | '~'
  | '<'
  | '>'
  | '/'
  | '%'
  | '?'
  | '@'
  | '['
  | ']'
  | ':'
  | '#'
  | '$'
  | '\''
  | '\\'
  | '`'
  ;

fs_first_word:
    TK_STRING
  | TK_NUMBER
  | TK_MAX
  | TK_PBIT
  | TK_SPRM
  | TK_PRAM
  | TK_ENG
  | TK_CAST_S8
  | TK_CAST_S16
  | TK_CAST_S24
  | TK_CAST_U8
  | TK_CAST_U16
  | TK_CAST_U24
  | TK_CAST_U32
  | TK_INC
  | TK_DEC
  | TK_SWAP
  | TK_POW
  | TK_SHL
  | TK_SHR
  | TK_ROR
  | TK_EQ
  | TK_GE
  | TK_NE
  | TK_SHR_TO
  | TK_ROR_TO
  | TK_SHL_TO
  | TK_LARROW
  | TK_RARROW
  | TK_BIT
  | KW_FORMAT
  | KW_VERIFY_ALL_FAILED
  | KW_VERIFY_ERROR
  | KW_VERIFY_WARNING
  | KW_VERIFY_OPCODE
  | KW_VERIFY_VERSION
  | KW_VERIFY_SLIDE
  | KW_VERIFY_WCTL
  | KW_FORCE_WCTL
  | KW_EXCLUDE_WCTL
  | KW_WCTL_LOOP_ITERATIONS
  | KW_ORIGINAL_SRC_FILE
  | KW_VERIFY_CODE_SIZE
  | KW_VERIFY_MEMORY_SIZE
  | KW_DISPATCH_LIST_START
  | KW_DISPATCH_LIST_END
  | KW_SAME_CHANNEL_FRAME_BASE
  | KW_EXPORT_AUTODEF_MACRO
  | KW_EXPORT_AUTODEF_TEXT
  | KW_MIMIC_C_FUNC_START
  | KW_MIMIC_C_FUNC_END
  | KW_VOLATILE_START
  | KW_VOLATILE_END
  | KW_OPTIMIZATION_DISABLE_START
  | KW_OPTIMIZATION_DISABLE_END
  | KW_INLINE_ASM_START
  | KW_INLINE_ASM_END
  | KW_START
  | KW_END
  | KW_SAVE
  | KW_RESTORE
  | KW_RAR_CHUNK
  | KW_LOCAL_VAR
  | KW_COHERENT_BEGIN
  | KW_COHERENT_END
  | KW_OPTIMIZATION_VERIFY_BEGIN
  | KW_OPTIMIZATION_VERIFY_END
  | KW_DISABLE_OPTIMIZATION
  | KW_OPTIMIZATION_BOUNDARY_ALL
  | KW_ATOMIC
  | KW_U32
  | KW_U24
  | KW_U16
  | KW_U8
  | KW_S24
  | KW_S16
  | KW_S8
  | KW_ALTERNATE
  | KW_STANDARD
  | KW_OR
  | KW_HSR
  | KW_LSR
  | KW_FLAG0
  | KW_FLAG1
  | KW_PRE
  | KW_LOAD
  | KW_MATCHES
  | KW_X
  | KW_FORCEOPCODE
  | KW_V
  | KW_N
  | KW_Z
  | KW_MV
  | KW_MN
  | KW_MC
  | KW_MZ
  | KW_ITERATIVE_SLIDE_TEST
  | KW_FLUSH
  | KW_NO_FLUSH
  | KW_P
  | KW_P_7_0
  | KW_P_15_8
  | KW_P_31_24
  | KW_P_31_0
  | KW_P_15_0
  | KW_P_31_16
  | KW_P_23_16
  | KW_DIOB
  | KW_SR
  | KW_A
  | KW_B
  | KW_D
  | KW_TCR1
  | KW_TCR2
  | KW_ERTA
  | KW_ERTB
  | KW_LINK
  | KW_NIL
  | KW_MACL
  | KW_MACH
  | KW_IF
  | KW_THEN
  | KW_GOTO
  | KW_CALL
  | KW_RETURN
  | KW_SET
  | KW_CLEAR
  | KW_OUTPUT
  | KW_MATCHA
  | KW_MATCHB
  | KW_TRANSITIONA
  | KW_TRANSITIONB
  | KW_ENABLE
  | KW_DISABLE
  | KW_UDCM
  | KW_INPUT
  | KW_BOTHINTR
  | KW_CURCHAN
  | KW_SVCDCHAN
  | KW_CHANNEL
  | KW_GLOBAL
  | KW_LOCK
  | KW_SEMAPHORE
  | KW_FREE
  | KW_CFLAG
  | KW_SAMPLEDTRANSITIONDETECTIONLATCHA
  | KW_SAMPLEDTRANSITIONDETECTIONLATCHB
  | KW_SAMPLEDMATCHRECOGNITIONLATCHA
  | KW_SAMPLEDMATCHRECOGNITIONLATCHB
  | KW_SAMPLEDLINKSERVICEREQUEST
  | KW_MACBUSY
  | KW_FUNCTIONMODE1
  | KW_FUNCTIONMODE0
  | KW_LESSTHAN
  | KW_LOWEROREQUAL
  | KW_CHANNELFLAG0
  | KW_CHANNELFLAG1
  | KW_SAMPLEDINPUTPIN
  | KW_EVENTINPUTPIN
  | KW_CURRENTOUTPUTPIN
  | KW_FUTUREOUTPUTPIN
  | KW_CURRENTINPUTPIN
  | KW_SEMAPHORELOCK
  | KW_CREG
  | KW_MAC
  | KW_PROGRAMCOUNTER
  | KW_DISCARDFLAGS
  | KW_SAMPLEFLAGS
  | KW_SAMPLEFLAGS8
  | KW_SAMPLEFLAGS16
  | KW_TOOTHPROGRAM
  | KW_TICKRATE
  | KW_RETURNADDR
  | KW_CHANBASE
  | KW_ENGINEBASE
  | KW_ENABLEMATCHTRANSITIONSERVICING
  | KW_DISABLEMATCHTRANSITIONSERVICING
  | KW_DISABLESERVICINGCONTINUOUSCAPTURE
  | KW_PIN
  | KW_NO
  | KW_CHANGE
  | KW_ON
  | KW_BUFFER
  | KW_WHEN
  | KW_AND
  | KW_ACTIONUNITA
  | KW_ACTIONUNITB
  | KW_MATCHENABLELATCHA
  | KW_MATCHENABLELATCHB
  | KW_MATCHENABLELATCHES
  | KW_CAPTURE
  | KW_MODE
  | KW_EITHER
  | KW_MATCH
  | KW_NON
  | KW_BLOCKING
  | KW_BOTH
  | KW_SINGLE
  | KW_DOUBLE
  | KW_TRANSITION
  | KW_ORDERED
  | KW_ENHANCED
  | KW_USER
  | KW_DEFINED
  | KW_IPACA
  | KW_IPACB
  | KW_OPACA
  | KW_OPACB
  | KW_OFF
  | KW_RISING
  | KW_FALLING
  | KW_ANY
  | KW_EDGE
  | KW_DETECTA
  | KW_DETECTB
  | KW_MATCHRECOGNITIONLATCHA
  | KW_MATCHRECOGNITIONLATCHB
  | KW_TRANSITIONDETECTIONLATCHA
  | KW_TRANSITIONDETECTIONLATCHB
  | KW_TRANSITIONDETECTIONLATCHES
  | KW_CHANNELINTR
  | KW_DATATRANSFERINTR
  | KW_GLOBALEXCEPTION
  | KW_LOCK_G0
  | KW_LOCK_G1
  | KW_LOCK_G2
  | KW_LOCK_G3
  | KW_GT
  | KW_GE
  | KW_MULTS
  | KW_MULTU
  | KW_FMULTS
  | KW_FMULTU
  | KW_MACS
  | KW_MACU
  | KW_DIV
  | KW_P2928
  | KW_P2726
  | KW_P2524
  | KW_BY
  | KW_BY_DIOB
  | KW_ABS
  | KW_SHIFT
  | KW_MID
  | KW_SETB
  | KW_CLRB
  | KW_EXCB
  | KW_SEXT
  | KW_TRUE
  | KW_FALSE
  | KW_DISPATCH_GOTO
  | KW_DISPATCH_CALL
  | KW_FLAG10
  | KW_WRITE_MERA
  | KW_WRITE_MERB
  | KW_READ_MER12
  | KW_WRITE_ERTA
  | KW_WRITE_ERTB
  | KW_MATCH1_CAP1_GE
  | KW_MATCH1_CAP2_GE
  | KW_MATCH2_CAP1_GE
  | KW_MATCH2_CAP2_GE
  | KW_MATCH1_CAP1_EQ
  | KW_MATCH1_CAP2_EQ
  | KW_MATCH2_CAP1_EQ
  | KW_MATCH2_CAP2_EQ
  | KW_ENABLE_OUTPUT_BUFFER
  | KW_DISABLE_OUTPUT_BUFFER
  | KW_DETECT_INPUT_0_ON_MATCH
  | KW_DETECT_INPUT_1_ON_MATCH
  | KW_MTD
  | KW_DISABLE_MTSR_ENABLE_CC
  | KW_CLR_MRLA
  | KW_CLR_MRLB
  | KW_CLR_TDLA
  | KW_CLR_TDLB
  | KW_CLR_TDL
  | KW_CLR_LSR
  | KW_CLR_MRLE
  | KW_CLR_MRLEA
  | KW_CLR_MRLEB
  | KW_TRANSITION_LOW
  | KW_TRANSITION_HIGH
  | KW_TRANSITION_TOGGLE
  | KW_EM_B_ST
  | KW_EM_B_DT
  | KW_EM_NB_ST
  | KW_EM_NB_DT
  | KW_M2_ST
  | KW_M2_DT
  | KW_BM_ST
  | KW_BM_DT
  | KW_M2_O_ST
  | KW_M2_O_DT
  | KW_SM_ST
  | KW_SM_DT
  | KW_SM_ST_E
  | '='
  | '('
  | ')'
  | '*'
  | '+'
  | '-'
  | '!'
  | '&'
  | '|'
  | '^'
  | '~'
  | '<'
  | '>'
  | '/'
  | '?'
  | '@'
  | '['
  | ']'
  | ':'
  | '#'
  | '$'
  | '\''
  | '\\'
  | '`'
  ;



/* Declarations, tables, thread tables and code pragmas. Words that start these statements are no
   first words of a Freescale sub-instruction. */

decl_statement:
    KW_ETPU_CLASS TK_NAME '{'                       { ctx->BeginClassDeclaration($2.token); }
    class_members '}' ';'                           { ctx->EndClassDeclaration(); }
  | decl_line
  | const_table_head ';'                            { ctx->DeclareConstantTable(); }
  | thread_table
  | decl_pragma
  ;

class_members:
    %empty
  | class_members decl_line
  | class_members TK_PRAGMA KW_ORIGINAL_SRC_FILE TK_STRING TK_NUMBER { ctx->SetOriginalSourcePosition($4.token, $5.number); }
  ;

decl_line:
    decl_type decl_names ';'                        { ctx->EndDeclaration(); }
  ;

decl_type:
    KW_MEMBERFUNCTION                               { ctx->DeclType(OBJ_MEMBER_FUNCTION); }
  | decl_extern decl_volatile decl_engine decl_int
  ;

decl_extern:
    %empty
  | KW_EXTERN                                       { ctx->DeclFlag(KW_EXTERN); }
  ;

decl_volatile:
    %empty
  | KW_VOLATILE                                     { ctx->DeclFlag(KW_VOLATILE); }
  ;

decl_engine:
    %empty
  | KW_ENGINE                                       { ctx->DeclFlag(KW_ENGINE); }
  ;

decl_int:
    KW_INT32                                        { ctx->DeclType(OBJ_U32); }
  | KW_INT24                                        { ctx->DeclType(OBJ_U24); }
  | KW_INT8                                         { ctx->DeclType(OBJ_U8); }
  ;

decl_names:
    TK_NAME                                         { ctx->DeclareName($1.token); }
  | decl_names ',' TK_NAME                          { ctx->DeclareName($3.token); }
  ;

const_table_head:
    decl_extern KW_CONSTANTLOOKUP table_register TK_NAME '[' TK_NUMBER ']'
                                                    { ctx->ConstantTableHead($3.number, $4.token, $6.number); }
  ;

table_register:
    KW_P                                            { $$.number = KW_P; }
  | KW_A                                            { $$.number = KW_A; }
  | KW_SR                                           { $$.number = KW_SR; }
  | KW_DIOB                                         { $$.number = KW_DIOB; }
  ;

const_table_body:
    const_table_head '=' '{'                        { ctx->BeginConstantTable(); }
    const_items opt_comma '}'
  ;

const_items:
    const_value                                     { ctx->ConstantElement($1.number); }
  | const_items ',' const_value                     { ctx->ConstantElement($3.number); }
  ;

const_value:
    TK_NUMBER
  | '-' TK_NUMBER                                   { $$.number = static_cast<int32_t>(0u - static_cast<uint32_t>($2.number)); }
  ;

opt_comma:
    %empty
  | ','
  ;

jump_table_body:
    KW_JUMPTABLE TK_NAME '[' ']' '=' '{'            { ctx->BeginJumpTable($2.token); }
    jump_items opt_comma '}'
  ;

jump_items:
    jump_destination
  | jump_items ',' jump_destination
  ;

jump_destination:
    TK_NAME                                         { ctx->JumpDestination($1.token, false); }
  | TK_SCOPE TK_NAME                                { ctx->JumpDestination($2.token, true); }
  ;

thread_table:
    KW_THREAD_TABLE thread_table_type TK_NAME '{'   { ctx->BeginThreadTable($2.token, $3.token); }
    thread_items '}' ';'                            { ctx->EndThreadTable(); }
  ;

thread_table_type:
    KW_STANDARD
  | KW_ALTERNATE
  ;

thread_items:
    %empty
  | thread_items thread_word                        { ctx->ThreadTableItem($2.token); }
  ;

thread_word:
    '|'
  | TK_NUMBER
  | TK_NAME
  | TK_SCOPE
  | KW_X
  | KW_OR
  | KW_HSR
  | KW_LSR
  | KW_LINK
  | KW_MATCHA
  | KW_MATCHB
  | KW_TRANSITIONA
  | KW_TRANSITIONB
  | KW_PIN
  | KW_INPUT
  | KW_OUTPUT
  | KW_FLAG0
  | KW_FLAG1
  | KW_PRE
  | KW_LOAD
  | KW_MATCHES
  ;

decl_pragma:
    TK_PRAGMA KW_OPTIMIZATION_BOUNDARY_ALL          { ctx->MarkerPragma(TAG_OPT_BOUNDARY); }
  | TK_PRAGMA KW_DISABLE_OPTIMIZATION TK_NUMBER     { ctx->DisableOptimization($3.number); }
  | TK_PRAGMA KW_FORCE_WCTL scoped_name TK_NUMBER TK_NAME TK_NUMBER TK_NAME
                                                    { ctx->WctlPragma(TAG_FORCE_WCTL, $3.number, $3.token, $4.number, $5.token, $6.number, $7.token); }
  | TK_PRAGMA KW_VERIFY_WCTL scoped_name TK_NUMBER TK_NAME TK_NUMBER TK_NAME
                                                    { ctx->WctlPragma(TAG_VERIFY_WCTL, $3.number, $3.token, $4.number, $5.token, $6.number, $7.token); }
  | TK_PRAGMA KW_EXCLUDE_WCTL                       { ctx->HoldPosition(); }
    scoped_name                                     { ctx->ExcludeWctl($4.number, $4.token); ctx->ReleasePosition(); }
  | TK_PRAGMA KW_WCTL_LOOP_ITERATIONS TK_NUMBER     { ctx->LoopIterations($3.number); }
  | TK_PRAGMA KW_VERIFY_CODE_SIZE scoped_name TK_NUMBER TK_NAME
                                                    { ctx->VerifyCodeSize($3.number, $3.token, $4.number, $5.token); }
  | TK_PRAGMA KW_VERIFY_MEMORY_SIZE TK_NAME TK_NUMBER TK_NAME
                                                    { ctx->VerifyMemorySize($3.token, $4.number, $5.token); }
  | TK_PRAGMA KW_DISPATCH_LIST_START dispatch_labels
  | TK_PRAGMA KW_DISPATCH_LIST_END                  { ctx->DispatchListEnd(); }
  | TK_PRAGMA KW_SAME_CHANNEL_FRAME_BASE            { ctx->HoldPosition(); }
    scoped_name                                     { ctx->SameChannelFrameBase($4.number, $4.token); ctx->ReleasePosition(); }
  | TK_PRAGMA KW_MIMIC_C_FUNC_START                 { ctx->MimicStart(false); }
    mimic_fragment

  | TK_PRAGMA KW_MIMIC_C_FUNC_END                   { ctx->MimicEnd(); }
  | TK_PRAGMA KW_OPTIMIZATION_DISABLE_START         { ctx->MarkerPragma(TAG_OPT_DISABLE_BEGIN); }
  | TK_PRAGMA KW_OPTIMIZATION_DISABLE_END           { ctx->MarkerPragma(TAG_OPT_DISABLE_END); }
  | TK_PRAGMA KW_INLINE_ASM_START                   { ctx->MarkerPragma(TAG_INLINE_ASM_BEGIN); }
  | TK_PRAGMA KW_INLINE_ASM_END                     { ctx->MarkerPragma(TAG_INLINE_ASM_END); }
  | TK_PRAGMA KW_OPTIMIZATION_VERIFY_BEGIN          { ctx->MarkerPragma(TAG_OPT_VERIFY_BEGIN); }
  | TK_PRAGMA KW_OPTIMIZATION_VERIFY_END TK_NUMBER TK_NUMBER
                                                    { ctx->OptimizationVerifyEnd($3.number, $4.number); }
  | TK_PRAGMA KW_COHERENT_BEGIN                     { ctx->CoherentBegin(); }
  | TK_PRAGMA KW_COHERENT_END                       { ctx->CoherentEnd(); }
  | TK_PRAGMA KW_ATOMIC                             { ctx->MarkerPragma(TAG_ATOMIC_BEGIN); }
  | TK_PRAGMA region_edge region_way region_what TK_STRING
                                                    { ctx->RegionPragma($2.number, $3.number, $4.number, $5.token); }
  | TK_PRAGMA KW_EXPORT_AUTODEF_MACRO TK_STRING ',' autodef_value
                                                    { ctx->ExportAutodefMacro($3.token, $5.token); }
  | TK_PRAGMA KW_EXPORT_AUTODEF_TEXT TK_STRING      { ctx->ExportAutodefText($3.token); }
  | TK_PRAGMA KW_VERIFY_WARNING TK_NUMBER           { if (ctx->VerifyWarning($3.number)) YYABORT; }
  | TK_PRAGMA KW_VERIFY_ERROR TK_NUMBER             { if (ctx->VerifyError($3.number)) YYABORT; }
  | TK_PRAGMA KW_VERIFY_OPCODE const_value opt_comma const_value
                                                    { ctx->VerifyOpcode(static_cast<uint32_t>($3.number), static_cast<uint32_t>($5.number)); }
  | TK_PRAGMA KW_VERIFY_VERSION version_relation TK_STRING TK_STRING
                                                    { ctx->VerifyVersion($3.token, $4.token, $5.token); }
  | TK_PRAGMA KW_VERIFY_SLIDE TK_NAME opt_comma const_value opt_comma const_value slide_combine
                                                    { ctx->VerifySlide($3.token, static_cast<uint32_t>($5.number), static_cast<uint32_t>($7.number), static_cast<uint32_t>($8.number)); }
  | TK_PRAGMA KW_ITERATIVE_SLIDE_TEST TK_NAME       { ctx->IterativeSlideTest($3.token); }
  ;

/* Relations that the Freescale vocabulary also knows as condition words. */
version_relation:
    TK_NAME
  | KW_LESSTHAN
  | KW_GT
  | KW_GE
  ;

/* The combine word of a slide entry; -1 (a slide test) when it is left out. */
slide_combine:
    %empty                                          { $$.number = -1; }
  | ',' const_value                                 { $$.number = $2.number; }
  ;

/* A class and an optional member: the class's token in number, the member's in token (-1 for none). */
scoped_name:
    TK_NAME                                         { $$.number = $1.token; $$.token = -1; }
  | TK_NAME TK_SCOPE TK_NAME                        { $$.number = $1.token; $$.token = $3.token; }
  ;

mimic_fragment:
    %empty
  | KW_ETPU_FRAGMENT                                { ctx->SetFragment(true); }
  ;

dispatch_labels:
    TK_NAME                                         { ctx->DispatchListLabel($1.token); }
  | dispatch_labels ',' TK_NAME                     { ctx->DispatchListLabel($3.token); }
  ;

region_edge:
    KW_START                                        { $$.number = KW_START; }
  | KW_END                                          { $$.number = KW_END; }
  ;

region_way:
    KW_SAVE                                         { $$.number = KW_SAVE; }
  | KW_RESTORE                                      { $$.number = KW_RESTORE; }
  ;

region_what:
    KW_RAR_CHUNK                                    { $$.number = KW_RAR_CHUNK; }
  | KW_LOCAL_VAR                                    { $$.number = KW_LOCAL_VAR; }
  ;

autodef_value:
    TK_NUMBER
  | TK_NAME
  | TK_STRING
  ;

%%

namespace {

// The token number of each symbol kind, for the expected-token lists.
struct Token_Numbers {
    int32_t of[YYNTOKENS];
    Token_Numbers() {
        for (int32_t& n : of)
            n = -1;
        for (int32_t t = YYMAXUTOK; t >= 0; --t)
            of[YYTRANSLATE(t)] = t;
    }
};

} // namespace

static int yyreport_syntax_error(const yypcontext_t* yyctx, Asm_Parse_Context* ctx) {
    static const Token_Numbers numbers;
    yysymbol_kind_t expected[100];
    const int n = yypcontext_expected_tokens(yyctx, expected, 100);
    std::vector<int32_t> tokens;
    for (int i = 0; i < n; ++i) {
        if (expected[i] == YYSYMBOL_YYerror || expected[i] == YYSYMBOL_YYUNDEF)
            continue;
        if (numbers.of[expected[i]] >= 0)
            tokens.push_back(numbers.of[expected[i]]);
    }
    std::sort(tokens.begin(), tokens.end());
    ctx->SyntaxError(yypcontext_token(yyctx) == YYSYMBOL_YYEOF, tokens);
    return 0;
}

// 1 when the parse stopped, at an error it could not recover from or at the stack limit.
int32_t Asm_Parse_Context::Parse() { return yyparse(this) == 0 ? 0 : 1; }

static_assert(static_cast<int>(T_TK_STRING) == static_cast<int>(TK_STRING));
static_assert(static_cast<int>(T_TK_NAME) == static_cast<int>(TK_NAME));
static_assert(static_cast<int>(T_TK_NUMBER) == static_cast<int>(TK_NUMBER));
static_assert(static_cast<int>(T_TK_PRAGMA) == static_cast<int>(TK_PRAGMA));
static_assert(static_cast<int>(T_TK_MAX) == static_cast<int>(TK_MAX));
static_assert(static_cast<int>(T_TK_PBIT) == static_cast<int>(TK_PBIT));
static_assert(static_cast<int>(T_TK_SPRM) == static_cast<int>(TK_SPRM));
static_assert(static_cast<int>(T_TK_PRAM) == static_cast<int>(TK_PRAM));
static_assert(static_cast<int>(T_TK_ENG) == static_cast<int>(TK_ENG));
static_assert(static_cast<int>(T_TK_CAST_S8) == static_cast<int>(TK_CAST_S8));
static_assert(static_cast<int>(T_TK_CAST_S16) == static_cast<int>(TK_CAST_S16));
static_assert(static_cast<int>(T_TK_CAST_S24) == static_cast<int>(TK_CAST_S24));
static_assert(static_cast<int>(T_TK_CAST_U8) == static_cast<int>(TK_CAST_U8));
static_assert(static_cast<int>(T_TK_CAST_U16) == static_cast<int>(TK_CAST_U16));
static_assert(static_cast<int>(T_TK_CAST_U24) == static_cast<int>(TK_CAST_U24));
static_assert(static_cast<int>(T_TK_CAST_U32) == static_cast<int>(TK_CAST_U32));
static_assert(static_cast<int>(T_TK_CLASS_END) == static_cast<int>(TK_CLASS_END));
static_assert(static_cast<int>(T_TK_DSEMI) == static_cast<int>(TK_DSEMI));
static_assert(static_cast<int>(T_TK_SCOPE) == static_cast<int>(TK_SCOPE));
static_assert(static_cast<int>(T_TK_INC) == static_cast<int>(TK_INC));
static_assert(static_cast<int>(T_TK_DEC) == static_cast<int>(TK_DEC));
static_assert(static_cast<int>(T_TK_SWAP) == static_cast<int>(TK_SWAP));
static_assert(static_cast<int>(T_TK_POW) == static_cast<int>(TK_POW));
static_assert(static_cast<int>(T_TK_SHL) == static_cast<int>(TK_SHL));
static_assert(static_cast<int>(T_TK_SHR) == static_cast<int>(TK_SHR));
static_assert(static_cast<int>(T_TK_ROR) == static_cast<int>(TK_ROR));
static_assert(static_cast<int>(T_TK_EQ) == static_cast<int>(TK_EQ));
static_assert(static_cast<int>(T_TK_GE) == static_cast<int>(TK_GE));
static_assert(static_cast<int>(T_TK_NE) == static_cast<int>(TK_NE));
static_assert(static_cast<int>(T_TK_SHR_TO) == static_cast<int>(TK_SHR_TO));
static_assert(static_cast<int>(T_TK_ROR_TO) == static_cast<int>(TK_ROR_TO));
static_assert(static_cast<int>(T_TK_SHL_TO) == static_cast<int>(TK_SHL_TO));
static_assert(static_cast<int>(T_TK_LARROW) == static_cast<int>(TK_LARROW));
static_assert(static_cast<int>(T_TK_RARROW) == static_cast<int>(TK_RARROW));
static_assert(static_cast<int>(T_TK_BIT) == static_cast<int>(TK_BIT));
static_assert(static_cast<int>(T_TK_SYMBOL_U24_TABLE) == static_cast<int>(TK_SYMBOL_U24_TABLE));
static_assert(static_cast<int>(T_KW_FORMAT) == static_cast<int>(KW_FORMAT));
static_assert(static_cast<int>(T_KW_VERIFY_ALL_FAILED) == static_cast<int>(KW_VERIFY_ALL_FAILED));
static_assert(static_cast<int>(T_KW_VERIFY_ERROR) == static_cast<int>(KW_VERIFY_ERROR));
static_assert(static_cast<int>(T_KW_VERIFY_WARNING) == static_cast<int>(KW_VERIFY_WARNING));
static_assert(static_cast<int>(T_KW_VERIFY_OPCODE) == static_cast<int>(KW_VERIFY_OPCODE));
static_assert(static_cast<int>(T_KW_VERIFY_VERSION) == static_cast<int>(KW_VERIFY_VERSION));
static_assert(static_cast<int>(T_KW_VERIFY_SLIDE) == static_cast<int>(KW_VERIFY_SLIDE));
static_assert(static_cast<int>(T_KW_VERIFY_WCTL) == static_cast<int>(KW_VERIFY_WCTL));
static_assert(static_cast<int>(T_KW_FORCE_WCTL) == static_cast<int>(KW_FORCE_WCTL));
static_assert(static_cast<int>(T_KW_EXCLUDE_WCTL) == static_cast<int>(KW_EXCLUDE_WCTL));
static_assert(static_cast<int>(T_KW_WCTL_LOOP_ITERATIONS) == static_cast<int>(KW_WCTL_LOOP_ITERATIONS));
static_assert(static_cast<int>(T_KW_ORIGINAL_SRC_FILE) == static_cast<int>(KW_ORIGINAL_SRC_FILE));
static_assert(static_cast<int>(T_KW_VERIFY_CODE_SIZE) == static_cast<int>(KW_VERIFY_CODE_SIZE));
static_assert(static_cast<int>(T_KW_VERIFY_MEMORY_SIZE) == static_cast<int>(KW_VERIFY_MEMORY_SIZE));
static_assert(static_cast<int>(T_KW_DISPATCH_LIST_START) == static_cast<int>(KW_DISPATCH_LIST_START));
static_assert(static_cast<int>(T_KW_DISPATCH_LIST_END) == static_cast<int>(KW_DISPATCH_LIST_END));
static_assert(static_cast<int>(T_KW_SAME_CHANNEL_FRAME_BASE) == static_cast<int>(KW_SAME_CHANNEL_FRAME_BASE));
static_assert(static_cast<int>(T_KW_EXPORT_AUTODEF_MACRO) == static_cast<int>(KW_EXPORT_AUTODEF_MACRO));
static_assert(static_cast<int>(T_KW_EXPORT_AUTODEF_TEXT) == static_cast<int>(KW_EXPORT_AUTODEF_TEXT));
static_assert(static_cast<int>(T_KW_MIMIC_C_FUNC_START) == static_cast<int>(KW_MIMIC_C_FUNC_START));
static_assert(static_cast<int>(T_KW_MIMIC_C_FUNC_END) == static_cast<int>(KW_MIMIC_C_FUNC_END));
static_assert(static_cast<int>(T_KW_ETPU_FRAGMENT) == static_cast<int>(KW_ETPU_FRAGMENT));
static_assert(static_cast<int>(T_KW_VOLATILE_START) == static_cast<int>(KW_VOLATILE_START));
static_assert(static_cast<int>(T_KW_VOLATILE_END) == static_cast<int>(KW_VOLATILE_END));
static_assert(static_cast<int>(T_KW_OPTIMIZATION_DISABLE_START) == static_cast<int>(KW_OPTIMIZATION_DISABLE_START));
static_assert(static_cast<int>(T_KW_OPTIMIZATION_DISABLE_END) == static_cast<int>(KW_OPTIMIZATION_DISABLE_END));
static_assert(static_cast<int>(T_KW_INLINE_ASM_START) == static_cast<int>(KW_INLINE_ASM_START));
static_assert(static_cast<int>(T_KW_INLINE_ASM_END) == static_cast<int>(KW_INLINE_ASM_END));
static_assert(static_cast<int>(T_KW_START) == static_cast<int>(KW_START));
static_assert(static_cast<int>(T_KW_END) == static_cast<int>(KW_END));
static_assert(static_cast<int>(T_KW_SAVE) == static_cast<int>(KW_SAVE));
static_assert(static_cast<int>(T_KW_RESTORE) == static_cast<int>(KW_RESTORE));
static_assert(static_cast<int>(T_KW_RAR_CHUNK) == static_cast<int>(KW_RAR_CHUNK));
static_assert(static_cast<int>(T_KW_LOCAL_VAR) == static_cast<int>(KW_LOCAL_VAR));
static_assert(static_cast<int>(T_KW_COHERENT_BEGIN) == static_cast<int>(KW_COHERENT_BEGIN));
static_assert(static_cast<int>(T_KW_COHERENT_END) == static_cast<int>(KW_COHERENT_END));
static_assert(static_cast<int>(T_KW_OPTIMIZATION_VERIFY_BEGIN) == static_cast<int>(KW_OPTIMIZATION_VERIFY_BEGIN));
static_assert(static_cast<int>(T_KW_OPTIMIZATION_VERIFY_END) == static_cast<int>(KW_OPTIMIZATION_VERIFY_END));
static_assert(static_cast<int>(T_KW_DISABLE_OPTIMIZATION) == static_cast<int>(KW_DISABLE_OPTIMIZATION));
static_assert(static_cast<int>(T_KW_OPTIMIZATION_BOUNDARY_ALL) == static_cast<int>(KW_OPTIMIZATION_BOUNDARY_ALL));
static_assert(static_cast<int>(T_KW_ATOMIC) == static_cast<int>(KW_ATOMIC));
static_assert(static_cast<int>(T_KW_ETPU_CLASS) == static_cast<int>(KW_ETPU_CLASS));
static_assert(static_cast<int>(T_KW_USING) == static_cast<int>(KW_USING));
static_assert(static_cast<int>(T_KW_MEMBERFUNCTION) == static_cast<int>(KW_MEMBERFUNCTION));
static_assert(static_cast<int>(T_KW_U32) == static_cast<int>(KW_U32));
static_assert(static_cast<int>(T_KW_U24) == static_cast<int>(KW_U24));
static_assert(static_cast<int>(T_KW_U16) == static_cast<int>(KW_U16));
static_assert(static_cast<int>(T_KW_U8) == static_cast<int>(KW_U8));
static_assert(static_cast<int>(T_KW_S24) == static_cast<int>(KW_S24));
static_assert(static_cast<int>(T_KW_S16) == static_cast<int>(KW_S16));
static_assert(static_cast<int>(T_KW_S8) == static_cast<int>(KW_S8));
static_assert(static_cast<int>(T_KW_INT32) == static_cast<int>(KW_INT32));
static_assert(static_cast<int>(T_KW_INT24) == static_cast<int>(KW_INT24));
static_assert(static_cast<int>(T_KW_INT8) == static_cast<int>(KW_INT8));
static_assert(static_cast<int>(T_KW_EXTERN) == static_cast<int>(KW_EXTERN));
static_assert(static_cast<int>(T_KW_VOLATILE) == static_cast<int>(KW_VOLATILE));
static_assert(static_cast<int>(T_KW_ENGINE) == static_cast<int>(KW_ENGINE));
static_assert(static_cast<int>(T_KW_THREAD_TABLE) == static_cast<int>(KW_THREAD_TABLE));
static_assert(static_cast<int>(T_KW_ALTERNATE) == static_cast<int>(KW_ALTERNATE));
static_assert(static_cast<int>(T_KW_STANDARD) == static_cast<int>(KW_STANDARD));
static_assert(static_cast<int>(T_KW_OR) == static_cast<int>(KW_OR));
static_assert(static_cast<int>(T_KW_HSR) == static_cast<int>(KW_HSR));
static_assert(static_cast<int>(T_KW_LSR) == static_cast<int>(KW_LSR));
static_assert(static_cast<int>(T_KW_FLAG0) == static_cast<int>(KW_FLAG0));
static_assert(static_cast<int>(T_KW_FLAG1) == static_cast<int>(KW_FLAG1));
static_assert(static_cast<int>(T_KW_PRE) == static_cast<int>(KW_PRE));
static_assert(static_cast<int>(T_KW_LOAD) == static_cast<int>(KW_LOAD));
static_assert(static_cast<int>(T_KW_MATCHES) == static_cast<int>(KW_MATCHES));
static_assert(static_cast<int>(T_KW_X) == static_cast<int>(KW_X));
static_assert(static_cast<int>(T_KW_ALU) == static_cast<int>(KW_ALU));
static_assert(static_cast<int>(T_KW_RAM) == static_cast<int>(KW_RAM));
static_assert(static_cast<int>(T_KW_SEQ) == static_cast<int>(KW_SEQ));
static_assert(static_cast<int>(T_KW_CHAN) == static_cast<int>(KW_CHAN));
static_assert(static_cast<int>(T_KW_NOP) == static_cast<int>(KW_NOP));
static_assert(static_cast<int>(T_KW_FORCEOPCODE) == static_cast<int>(KW_FORCEOPCODE));
static_assert(static_cast<int>(T_KW_V) == static_cast<int>(KW_V));
static_assert(static_cast<int>(T_KW_N) == static_cast<int>(KW_N));
static_assert(static_cast<int>(T_KW_Z) == static_cast<int>(KW_Z));
static_assert(static_cast<int>(T_KW_MV) == static_cast<int>(KW_MV));
static_assert(static_cast<int>(T_KW_MN) == static_cast<int>(KW_MN));
static_assert(static_cast<int>(T_KW_MC) == static_cast<int>(KW_MC));
static_assert(static_cast<int>(T_KW_MZ) == static_cast<int>(KW_MZ));
static_assert(static_cast<int>(T_KW_CONSTANTLOOKUP) == static_cast<int>(KW_CONSTANTLOOKUP));
static_assert(static_cast<int>(T_KW_JUMPTABLE) == static_cast<int>(KW_JUMPTABLE));
static_assert(static_cast<int>(T_KW_ITERATIVE_SLIDE_TEST) == static_cast<int>(KW_ITERATIVE_SLIDE_TEST));
static_assert(static_cast<int>(T_KW_FLUSH) == static_cast<int>(KW_FLUSH));
static_assert(static_cast<int>(T_KW_NO_FLUSH) == static_cast<int>(KW_NO_FLUSH));
static_assert(static_cast<int>(T_KW_P) == static_cast<int>(KW_P));
static_assert(static_cast<int>(T_KW_P_7_0) == static_cast<int>(KW_P_7_0));
static_assert(static_cast<int>(T_KW_P_15_8) == static_cast<int>(KW_P_15_8));
static_assert(static_cast<int>(T_KW_P_31_24) == static_cast<int>(KW_P_31_24));
static_assert(static_cast<int>(T_KW_P_31_0) == static_cast<int>(KW_P_31_0));
static_assert(static_cast<int>(T_KW_P_15_0) == static_cast<int>(KW_P_15_0));
static_assert(static_cast<int>(T_KW_P_31_16) == static_cast<int>(KW_P_31_16));
static_assert(static_cast<int>(T_KW_P_23_16) == static_cast<int>(KW_P_23_16));
static_assert(static_cast<int>(T_KW_DIOB) == static_cast<int>(KW_DIOB));
static_assert(static_cast<int>(T_KW_SR) == static_cast<int>(KW_SR));
static_assert(static_cast<int>(T_KW_A) == static_cast<int>(KW_A));
static_assert(static_cast<int>(T_KW_B) == static_cast<int>(KW_B));
static_assert(static_cast<int>(T_KW_D) == static_cast<int>(KW_D));
static_assert(static_cast<int>(T_KW_TCR1) == static_cast<int>(KW_TCR1));
static_assert(static_cast<int>(T_KW_TCR2) == static_cast<int>(KW_TCR2));
static_assert(static_cast<int>(T_KW_ERTA) == static_cast<int>(KW_ERTA));
static_assert(static_cast<int>(T_KW_ERTB) == static_cast<int>(KW_ERTB));
static_assert(static_cast<int>(T_KW_LINK) == static_cast<int>(KW_LINK));
static_assert(static_cast<int>(T_KW_NIL) == static_cast<int>(KW_NIL));
static_assert(static_cast<int>(T_KW_MACL) == static_cast<int>(KW_MACL));
static_assert(static_cast<int>(T_KW_MACH) == static_cast<int>(KW_MACH));
static_assert(static_cast<int>(T_KW_IF) == static_cast<int>(KW_IF));
static_assert(static_cast<int>(T_KW_THEN) == static_cast<int>(KW_THEN));
static_assert(static_cast<int>(T_KW_GOTO) == static_cast<int>(KW_GOTO));
static_assert(static_cast<int>(T_KW_CALL) == static_cast<int>(KW_CALL));
static_assert(static_cast<int>(T_KW_RETURN) == static_cast<int>(KW_RETURN));
static_assert(static_cast<int>(T_KW_SET) == static_cast<int>(KW_SET));
static_assert(static_cast<int>(T_KW_CLEAR) == static_cast<int>(KW_CLEAR));
static_assert(static_cast<int>(T_KW_OUTPUT) == static_cast<int>(KW_OUTPUT));
static_assert(static_cast<int>(T_KW_MATCHA) == static_cast<int>(KW_MATCHA));
static_assert(static_cast<int>(T_KW_MATCHB) == static_cast<int>(KW_MATCHB));
static_assert(static_cast<int>(T_KW_TRANSITIONA) == static_cast<int>(KW_TRANSITIONA));
static_assert(static_cast<int>(T_KW_TRANSITIONB) == static_cast<int>(KW_TRANSITIONB));
static_assert(static_cast<int>(T_KW_ENABLE) == static_cast<int>(KW_ENABLE));
static_assert(static_cast<int>(T_KW_DISABLE) == static_cast<int>(KW_DISABLE));
static_assert(static_cast<int>(T_KW_UDCM) == static_cast<int>(KW_UDCM));
static_assert(static_cast<int>(T_KW_INPUT) == static_cast<int>(KW_INPUT));
static_assert(static_cast<int>(T_KW_BOTHINTR) == static_cast<int>(KW_BOTHINTR));
static_assert(static_cast<int>(T_KW_CURCHAN) == static_cast<int>(KW_CURCHAN));
static_assert(static_cast<int>(T_KW_SVCDCHAN) == static_cast<int>(KW_SVCDCHAN));
static_assert(static_cast<int>(T_KW_CHANNEL) == static_cast<int>(KW_CHANNEL));
static_assert(static_cast<int>(T_KW_GLOBAL) == static_cast<int>(KW_GLOBAL));
static_assert(static_cast<int>(T_KW_LOCK) == static_cast<int>(KW_LOCK));
static_assert(static_cast<int>(T_KW_SEMAPHORE) == static_cast<int>(KW_SEMAPHORE));
static_assert(static_cast<int>(T_KW_FREE) == static_cast<int>(KW_FREE));
static_assert(static_cast<int>(T_KW_CFLAG) == static_cast<int>(KW_CFLAG));
static_assert(static_cast<int>(T_KW_SAMPLEDTRANSITIONDETECTIONLATCHA) == static_cast<int>(KW_SAMPLEDTRANSITIONDETECTIONLATCHA));
static_assert(static_cast<int>(T_KW_SAMPLEDTRANSITIONDETECTIONLATCHB) == static_cast<int>(KW_SAMPLEDTRANSITIONDETECTIONLATCHB));
static_assert(static_cast<int>(T_KW_SAMPLEDMATCHRECOGNITIONLATCHA) == static_cast<int>(KW_SAMPLEDMATCHRECOGNITIONLATCHA));
static_assert(static_cast<int>(T_KW_SAMPLEDMATCHRECOGNITIONLATCHB) == static_cast<int>(KW_SAMPLEDMATCHRECOGNITIONLATCHB));
static_assert(static_cast<int>(T_KW_SAMPLEDLINKSERVICEREQUEST) == static_cast<int>(KW_SAMPLEDLINKSERVICEREQUEST));
static_assert(static_cast<int>(T_KW_MACBUSY) == static_cast<int>(KW_MACBUSY));
static_assert(static_cast<int>(T_KW_FUNCTIONMODE1) == static_cast<int>(KW_FUNCTIONMODE1));
static_assert(static_cast<int>(T_KW_FUNCTIONMODE0) == static_cast<int>(KW_FUNCTIONMODE0));
static_assert(static_cast<int>(T_KW_LESSTHAN) == static_cast<int>(KW_LESSTHAN));
static_assert(static_cast<int>(T_KW_LOWEROREQUAL) == static_cast<int>(KW_LOWEROREQUAL));
static_assert(static_cast<int>(T_KW_CHANNELFLAG0) == static_cast<int>(KW_CHANNELFLAG0));
static_assert(static_cast<int>(T_KW_CHANNELFLAG1) == static_cast<int>(KW_CHANNELFLAG1));
static_assert(static_cast<int>(T_KW_SAMPLEDINPUTPIN) == static_cast<int>(KW_SAMPLEDINPUTPIN));
static_assert(static_cast<int>(T_KW_EVENTINPUTPIN) == static_cast<int>(KW_EVENTINPUTPIN));
static_assert(static_cast<int>(T_KW_CURRENTOUTPUTPIN) == static_cast<int>(KW_CURRENTOUTPUTPIN));
static_assert(static_cast<int>(T_KW_FUTUREOUTPUTPIN) == static_cast<int>(KW_FUTUREOUTPUTPIN));
static_assert(static_cast<int>(T_KW_CURRENTINPUTPIN) == static_cast<int>(KW_CURRENTINPUTPIN));
static_assert(static_cast<int>(T_KW_SEMAPHORELOCK) == static_cast<int>(KW_SEMAPHORELOCK));
static_assert(static_cast<int>(T_KW_CREG) == static_cast<int>(KW_CREG));
static_assert(static_cast<int>(T_KW_MAC) == static_cast<int>(KW_MAC));
static_assert(static_cast<int>(T_KW_PROGRAMCOUNTER) == static_cast<int>(KW_PROGRAMCOUNTER));
static_assert(static_cast<int>(T_KW_DISCARDFLAGS) == static_cast<int>(KW_DISCARDFLAGS));
static_assert(static_cast<int>(T_KW_SAMPLEFLAGS) == static_cast<int>(KW_SAMPLEFLAGS));
static_assert(static_cast<int>(T_KW_SAMPLEFLAGS8) == static_cast<int>(KW_SAMPLEFLAGS8));
static_assert(static_cast<int>(T_KW_SAMPLEFLAGS16) == static_cast<int>(KW_SAMPLEFLAGS16));
static_assert(static_cast<int>(T_KW_TOOTHPROGRAM) == static_cast<int>(KW_TOOTHPROGRAM));
static_assert(static_cast<int>(T_KW_TICKRATE) == static_cast<int>(KW_TICKRATE));
static_assert(static_cast<int>(T_KW_RETURNADDR) == static_cast<int>(KW_RETURNADDR));
static_assert(static_cast<int>(T_KW_CHANBASE) == static_cast<int>(KW_CHANBASE));
static_assert(static_cast<int>(T_KW_ENGINEBASE) == static_cast<int>(KW_ENGINEBASE));
static_assert(static_cast<int>(T_KW_ENABLEMATCHTRANSITIONSERVICING) == static_cast<int>(KW_ENABLEMATCHTRANSITIONSERVICING));
static_assert(static_cast<int>(T_KW_DISABLEMATCHTRANSITIONSERVICING) == static_cast<int>(KW_DISABLEMATCHTRANSITIONSERVICING));
static_assert(static_cast<int>(T_KW_DISABLESERVICINGCONTINUOUSCAPTURE) == static_cast<int>(KW_DISABLESERVICINGCONTINUOUSCAPTURE));
static_assert(static_cast<int>(T_KW_PIN) == static_cast<int>(KW_PIN));
static_assert(static_cast<int>(T_KW_NO) == static_cast<int>(KW_NO));
static_assert(static_cast<int>(T_KW_CHANGE) == static_cast<int>(KW_CHANGE));
static_assert(static_cast<int>(T_KW_ON) == static_cast<int>(KW_ON));
static_assert(static_cast<int>(T_KW_BUFFER) == static_cast<int>(KW_BUFFER));
static_assert(static_cast<int>(T_KW_WHEN) == static_cast<int>(KW_WHEN));
static_assert(static_cast<int>(T_KW_AND) == static_cast<int>(KW_AND));
static_assert(static_cast<int>(T_KW_ACTIONUNITA) == static_cast<int>(KW_ACTIONUNITA));
static_assert(static_cast<int>(T_KW_ACTIONUNITB) == static_cast<int>(KW_ACTIONUNITB));
static_assert(static_cast<int>(T_KW_MATCHENABLELATCHA) == static_cast<int>(KW_MATCHENABLELATCHA));
static_assert(static_cast<int>(T_KW_MATCHENABLELATCHB) == static_cast<int>(KW_MATCHENABLELATCHB));
static_assert(static_cast<int>(T_KW_MATCHENABLELATCHES) == static_cast<int>(KW_MATCHENABLELATCHES));
static_assert(static_cast<int>(T_KW_CAPTURE) == static_cast<int>(KW_CAPTURE));
static_assert(static_cast<int>(T_KW_MODE) == static_cast<int>(KW_MODE));
static_assert(static_cast<int>(T_KW_EITHER) == static_cast<int>(KW_EITHER));
static_assert(static_cast<int>(T_KW_MATCH) == static_cast<int>(KW_MATCH));
static_assert(static_cast<int>(T_KW_NON) == static_cast<int>(KW_NON));
static_assert(static_cast<int>(T_KW_BLOCKING) == static_cast<int>(KW_BLOCKING));
static_assert(static_cast<int>(T_KW_BOTH) == static_cast<int>(KW_BOTH));
static_assert(static_cast<int>(T_KW_SINGLE) == static_cast<int>(KW_SINGLE));
static_assert(static_cast<int>(T_KW_DOUBLE) == static_cast<int>(KW_DOUBLE));
static_assert(static_cast<int>(T_KW_TRANSITION) == static_cast<int>(KW_TRANSITION));
static_assert(static_cast<int>(T_KW_ORDERED) == static_cast<int>(KW_ORDERED));
static_assert(static_cast<int>(T_KW_ENHANCED) == static_cast<int>(KW_ENHANCED));
static_assert(static_cast<int>(T_KW_USER) == static_cast<int>(KW_USER));
static_assert(static_cast<int>(T_KW_DEFINED) == static_cast<int>(KW_DEFINED));
static_assert(static_cast<int>(T_KW_IPACA) == static_cast<int>(KW_IPACA));
static_assert(static_cast<int>(T_KW_IPACB) == static_cast<int>(KW_IPACB));
static_assert(static_cast<int>(T_KW_OPACA) == static_cast<int>(KW_OPACA));
static_assert(static_cast<int>(T_KW_OPACB) == static_cast<int>(KW_OPACB));
static_assert(static_cast<int>(T_KW_OFF) == static_cast<int>(KW_OFF));
static_assert(static_cast<int>(T_KW_RISING) == static_cast<int>(KW_RISING));
static_assert(static_cast<int>(T_KW_FALLING) == static_cast<int>(KW_FALLING));
static_assert(static_cast<int>(T_KW_ANY) == static_cast<int>(KW_ANY));
static_assert(static_cast<int>(T_KW_EDGE) == static_cast<int>(KW_EDGE));
static_assert(static_cast<int>(T_KW_DETECTA) == static_cast<int>(KW_DETECTA));
static_assert(static_cast<int>(T_KW_DETECTB) == static_cast<int>(KW_DETECTB));
static_assert(static_cast<int>(T_KW_MATCHRECOGNITIONLATCHA) == static_cast<int>(KW_MATCHRECOGNITIONLATCHA));
static_assert(static_cast<int>(T_KW_MATCHRECOGNITIONLATCHB) == static_cast<int>(KW_MATCHRECOGNITIONLATCHB));
static_assert(static_cast<int>(T_KW_TRANSITIONDETECTIONLATCHA) == static_cast<int>(KW_TRANSITIONDETECTIONLATCHA));
static_assert(static_cast<int>(T_KW_TRANSITIONDETECTIONLATCHB) == static_cast<int>(KW_TRANSITIONDETECTIONLATCHB));
static_assert(static_cast<int>(T_KW_TRANSITIONDETECTIONLATCHES) == static_cast<int>(KW_TRANSITIONDETECTIONLATCHES));
static_assert(static_cast<int>(T_KW_CHANNELINTR) == static_cast<int>(KW_CHANNELINTR));
static_assert(static_cast<int>(T_KW_DATATRANSFERINTR) == static_cast<int>(KW_DATATRANSFERINTR));
static_assert(static_cast<int>(T_KW_GLOBALEXCEPTION) == static_cast<int>(KW_GLOBALEXCEPTION));
static_assert(static_cast<int>(T_KW_LOCK_G0) == static_cast<int>(KW_LOCK_G0));
static_assert(static_cast<int>(T_KW_LOCK_G1) == static_cast<int>(KW_LOCK_G1));
static_assert(static_cast<int>(T_KW_LOCK_G2) == static_cast<int>(KW_LOCK_G2));
static_assert(static_cast<int>(T_KW_LOCK_G3) == static_cast<int>(KW_LOCK_G3));
static_assert(static_cast<int>(T_KW_AU) == static_cast<int>(KW_AU));
static_assert(static_cast<int>(T_KW_ALU_IF) == static_cast<int>(KW_ALU_IF));
static_assert(static_cast<int>(T_KW_MDU) == static_cast<int>(KW_MDU));
static_assert(static_cast<int>(T_KW_GT) == static_cast<int>(KW_GT));
static_assert(static_cast<int>(T_KW_GE) == static_cast<int>(KW_GE));
static_assert(static_cast<int>(T_KW_MULTS) == static_cast<int>(KW_MULTS));
static_assert(static_cast<int>(T_KW_MULTU) == static_cast<int>(KW_MULTU));
static_assert(static_cast<int>(T_KW_FMULTS) == static_cast<int>(KW_FMULTS));
static_assert(static_cast<int>(T_KW_FMULTU) == static_cast<int>(KW_FMULTU));
static_assert(static_cast<int>(T_KW_MACS) == static_cast<int>(KW_MACS));
static_assert(static_cast<int>(T_KW_MACU) == static_cast<int>(KW_MACU));
static_assert(static_cast<int>(T_KW_DIV) == static_cast<int>(KW_DIV));
static_assert(static_cast<int>(T_KW_P2928) == static_cast<int>(KW_P2928));
static_assert(static_cast<int>(T_KW_P2726) == static_cast<int>(KW_P2726));
static_assert(static_cast<int>(T_KW_P2524) == static_cast<int>(KW_P2524));
static_assert(static_cast<int>(T_KW_BY) == static_cast<int>(KW_BY));
static_assert(static_cast<int>(T_KW_BY_DIOB) == static_cast<int>(KW_BY_DIOB));
static_assert(static_cast<int>(T_KW_ABS) == static_cast<int>(KW_ABS));
static_assert(static_cast<int>(T_KW_SHIFT) == static_cast<int>(KW_SHIFT));
static_assert(static_cast<int>(T_KW_MID) == static_cast<int>(KW_MID));
static_assert(static_cast<int>(T_KW_SETB) == static_cast<int>(KW_SETB));
static_assert(static_cast<int>(T_KW_CLRB) == static_cast<int>(KW_CLRB));
static_assert(static_cast<int>(T_KW_EXCB) == static_cast<int>(KW_EXCB));
static_assert(static_cast<int>(T_KW_SEXT) == static_cast<int>(KW_SEXT));
static_assert(static_cast<int>(T_KW_TRUE) == static_cast<int>(KW_TRUE));
static_assert(static_cast<int>(T_KW_FALSE) == static_cast<int>(KW_FALSE));
static_assert(static_cast<int>(T_KW_DISPATCH_GOTO) == static_cast<int>(KW_DISPATCH_GOTO));
static_assert(static_cast<int>(T_KW_DISPATCH_CALL) == static_cast<int>(KW_DISPATCH_CALL));
static_assert(static_cast<int>(T_KW_FLAG10) == static_cast<int>(KW_FLAG10));
static_assert(static_cast<int>(T_KW_WRITE_MERA) == static_cast<int>(KW_WRITE_MERA));
static_assert(static_cast<int>(T_KW_WRITE_MERB) == static_cast<int>(KW_WRITE_MERB));
static_assert(static_cast<int>(T_KW_READ_MER12) == static_cast<int>(KW_READ_MER12));
static_assert(static_cast<int>(T_KW_WRITE_ERTA) == static_cast<int>(KW_WRITE_ERTA));
static_assert(static_cast<int>(T_KW_WRITE_ERTB) == static_cast<int>(KW_WRITE_ERTB));
static_assert(static_cast<int>(T_KW_MATCH1_CAP1_GE) == static_cast<int>(KW_MATCH1_CAP1_GE));
static_assert(static_cast<int>(T_KW_MATCH1_CAP2_GE) == static_cast<int>(KW_MATCH1_CAP2_GE));
static_assert(static_cast<int>(T_KW_MATCH2_CAP1_GE) == static_cast<int>(KW_MATCH2_CAP1_GE));
static_assert(static_cast<int>(T_KW_MATCH2_CAP2_GE) == static_cast<int>(KW_MATCH2_CAP2_GE));
static_assert(static_cast<int>(T_KW_MATCH1_CAP1_EQ) == static_cast<int>(KW_MATCH1_CAP1_EQ));
static_assert(static_cast<int>(T_KW_MATCH1_CAP2_EQ) == static_cast<int>(KW_MATCH1_CAP2_EQ));
static_assert(static_cast<int>(T_KW_MATCH2_CAP1_EQ) == static_cast<int>(KW_MATCH2_CAP1_EQ));
static_assert(static_cast<int>(T_KW_MATCH2_CAP2_EQ) == static_cast<int>(KW_MATCH2_CAP2_EQ));
static_assert(static_cast<int>(T_KW_ENABLE_OUTPUT_BUFFER) == static_cast<int>(KW_ENABLE_OUTPUT_BUFFER));
static_assert(static_cast<int>(T_KW_DISABLE_OUTPUT_BUFFER) == static_cast<int>(KW_DISABLE_OUTPUT_BUFFER));
static_assert(static_cast<int>(T_KW_DETECT_INPUT_0_ON_MATCH) == static_cast<int>(KW_DETECT_INPUT_0_ON_MATCH));
static_assert(static_cast<int>(T_KW_DETECT_INPUT_1_ON_MATCH) == static_cast<int>(KW_DETECT_INPUT_1_ON_MATCH));
static_assert(static_cast<int>(T_KW_MTD) == static_cast<int>(KW_MTD));
static_assert(static_cast<int>(T_KW_DISABLE_MTSR_ENABLE_CC) == static_cast<int>(KW_DISABLE_MTSR_ENABLE_CC));
static_assert(static_cast<int>(T_KW_CLR_MRLA) == static_cast<int>(KW_CLR_MRLA));
static_assert(static_cast<int>(T_KW_CLR_MRLB) == static_cast<int>(KW_CLR_MRLB));
static_assert(static_cast<int>(T_KW_CLR_TDLA) == static_cast<int>(KW_CLR_TDLA));
static_assert(static_cast<int>(T_KW_CLR_TDLB) == static_cast<int>(KW_CLR_TDLB));
static_assert(static_cast<int>(T_KW_CLR_TDL) == static_cast<int>(KW_CLR_TDL));
static_assert(static_cast<int>(T_KW_CLR_LSR) == static_cast<int>(KW_CLR_LSR));
static_assert(static_cast<int>(T_KW_CLR_MRLE) == static_cast<int>(KW_CLR_MRLE));
static_assert(static_cast<int>(T_KW_CLR_MRLEA) == static_cast<int>(KW_CLR_MRLEA));
static_assert(static_cast<int>(T_KW_CLR_MRLEB) == static_cast<int>(KW_CLR_MRLEB));
static_assert(static_cast<int>(T_KW_TRANSITION_LOW) == static_cast<int>(KW_TRANSITION_LOW));
static_assert(static_cast<int>(T_KW_TRANSITION_HIGH) == static_cast<int>(KW_TRANSITION_HIGH));
static_assert(static_cast<int>(T_KW_TRANSITION_TOGGLE) == static_cast<int>(KW_TRANSITION_TOGGLE));
static_assert(static_cast<int>(T_KW_EM_B_ST) == static_cast<int>(KW_EM_B_ST));
static_assert(static_cast<int>(T_KW_EM_B_DT) == static_cast<int>(KW_EM_B_DT));
static_assert(static_cast<int>(T_KW_EM_NB_ST) == static_cast<int>(KW_EM_NB_ST));
static_assert(static_cast<int>(T_KW_EM_NB_DT) == static_cast<int>(KW_EM_NB_DT));
static_assert(static_cast<int>(T_KW_M2_ST) == static_cast<int>(KW_M2_ST));
static_assert(static_cast<int>(T_KW_M2_DT) == static_cast<int>(KW_M2_DT));
static_assert(static_cast<int>(T_KW_BM_ST) == static_cast<int>(KW_BM_ST));
static_assert(static_cast<int>(T_KW_BM_DT) == static_cast<int>(KW_BM_DT));
static_assert(static_cast<int>(T_KW_M2_O_ST) == static_cast<int>(KW_M2_O_ST));
static_assert(static_cast<int>(T_KW_M2_O_DT) == static_cast<int>(KW_M2_O_DT));
static_assert(static_cast<int>(T_KW_SM_ST) == static_cast<int>(KW_SM_ST));
static_assert(static_cast<int>(T_KW_SM_DT) == static_cast<int>(KW_SM_DT));
static_assert(static_cast<int>(T_KW_SM_ST_E) == static_cast<int>(KW_SM_ST_E));
static_assert(static_cast<int>(T_KW_P_ACCESS_8) == static_cast<int>(KW_P_ACCESS_8));
static_assert(static_cast<int>(T_KW_P_ACCESS_24) == static_cast<int>(KW_P_ACCESS_24));
static_assert(static_cast<int>(T_KW_P_ACCESS_32) == static_cast<int>(KW_P_ACCESS_32));
static_assert(static_cast<int>(T_TK_SYNTAX_ORV) == static_cast<int>(TK_SYNTAX_ORV));
static_assert(static_cast<int>(T_TK_SYNTAX_FS) == static_cast<int>(TK_SYNTAX_FS));
