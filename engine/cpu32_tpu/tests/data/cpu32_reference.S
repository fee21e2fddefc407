/* Reference kernels: each runs instructions over tables of operands and stores, per case, a record of
 * 16 bytes: the mask of the condition codes the architecture defines for it, the condition codes right
 * after the operation, then D0, D1 and D2. At the end the buffer is written to standard output and the
 * kernel exits, as a Linux program does: trap #0 with d0 = 4 (write), d1 = 1, d2 = buffer, d3 = length,
 * then d0 = 1 (exit). One kernel is chosen by its define. */

#define C 1
#define V 2
#define Z 4
#define N 8
#define X 16
#define ALL 0x1f

    .text
    .globl _start
_start:
    lea out,%a1
    bra run

/* The record of one case, the mask in D4. */
    .macro REC
    move.w %d4,(%a1)+
    move.w %d5,(%a1)+
    move.l %d0,(%a1)+
    move.l %d1,(%a1)+
    move.l %d2,(%a1)+
    .endm

/* insn over every pair of vals (D0 destination, D1 source). */
    .macro PAIRS insn, ccrin, mask, table=vals, count=NV
    lea \table,%a2
    move.l #\count-1,%d6
1:  lea \table,%a3
    move.l #\count-1,%d7
2:  move.l (%a2),%d0
    move.l (%a3),%d1
    moveq #0,%d2
    move.w #\ccrin,%ccr
    \insn
    move.w %ccr,%d5
    move.w #\mask,%d4
    REC
    addq.l #4,%a3
    dbf %d7,2b
    addq.l #4,%a2
    dbf %d6,1b
    .endm

/* insn over every value of the table in D0 (D1 keeps the value). */
    .macro SINGLES insn, ccrin, mask, table=vals, count=NV
    lea \table,%a2
    move.l #\count-1,%d6
1:  move.l (%a2),%d0
    move.l %d0,%d1
    moveq #0,%d2
    move.w #\ccrin,%ccr
    \insn
    move.w %ccr,%d5
    move.w #\mask,%d4
    REC
    addq.l #4,%a2
    dbf %d6,1b
    .endm

/* insn with D1 counting 0 to 63 over each shift value in D0. */
    .macro COUNTS insn, ccrin, mask=ALL
    lea svals,%a2
    move.l #NS-1,%d6
1:  moveq #0,%d1
2:  move.l (%a2),%d0
    moveq #0,%d2
    move.w #\ccrin,%ccr
    \insn
    move.w %ccr,%d5
    move.w #\mask,%d4
    REC
    addq.l #1,%d1
    cmp.l #64,%d1
    bne 2b
    addq.l #4,%a2
    dbf %d6,1b
    .endm

/* op #1 to #8 over each shift value. */
    .macro IMMS op, ccrin
    .irp cnt,1,2,3,4,5,6,7,8
    lea svals,%a2
    move.l #NS-1,%d6
1:  move.l (%a2),%d0
    moveq #\cnt,%d1
    moveq #0,%d2
    move.w #\ccrin,%ccr
    \op #\cnt,%d0
    move.w %ccr,%d5
    move.w #ALL,%d4
    REC
    addq.l #4,%a2
    dbf %d6,1b
    .endr
    .endm

/* The word memory form: one shift of the word at scratch, through (A4) or (A4)+. qemu 7.2 takes the
 * shift's kind from bit 3 of the opcode, which is the addressing mode's there, so the arithmetic
 * shifts go through (A4) and the logical ones through (A4)+; it also leaves V clear for ASL, so V is
 * not compared there. */
    .macro MEMSHIFT op, ccrin, post=0, mask=ALL
    lea svals,%a2
    move.l #NS-1,%d6
1:  lea scratch,%a4
    move.w 2(%a2),(%a4)
    move.l (%a2),%d1
    moveq #0,%d2
    move.w #\ccrin,%ccr
    .if \post
    \op (%a4)+
    move.w %ccr,%d5
    move.w -(%a4),%d0
    .else
    \op (%a4)
    move.w %ccr,%d5
    move.w (%a4),%d0
    .endif
    move.w #\mask,%d4
    REC
    addq.l #4,%a2
    dbf %d6,1b
    .endm

/* A divide over dividends and divisors; D2 holds a high dividend or receives a remainder. On overflow
 * N and Z are undefined. */
    .macro DIVS insn, high=0
    lea dividends,%a2
    move.l #ND-1,%d6
1:  lea divisors,%a3
    move.l #NQ-1,%d7
2:  move.l (%a2),%d0
    move.l (%a3),%d1
    move.l #\high,%d2
    move.w #0,%ccr
    \insn
    move.w %ccr,%d5
    move.w #ALL,%d4
    btst #1,%d5
    beq 3f
    move.w #V+C,%d4
3:  REC
    addq.l #4,%a3
    dbf %d7,2b
    addq.l #4,%a2
    dbf %d6,1b
    .endm

/* Scc, Bcc and DBcc of one condition under every NZVC. */
    .macro CONDS cc
    moveq #0,%d3
1:  moveq #0,%d0
    move.l #0x00010000,%d1
    moveq #0,%d2
    move.w %d3,%ccr
    s\cc %d0
    .ifc \cc,t
    bra 4f
    .else
    .ifnc \cc,f
    b\cc 4f
    .endif
    .endif
    moveq #1,%d2
    bra 5f
4:  moveq #2,%d2
5:  move.w %d3,%ccr
    db\cc %d1,6f
    addq.l #4,%d2
    bra 7f
6:  addq.l #8,%d2
7:  move.w %d3,%d5
    moveq #0,%d4
    REC
    addq.l #1,%d3
    cmp.l #16,%d3
    bne 1b
    .endm

run:
#ifdef KERNEL_ARITH
    .irp size,b,w,l
    PAIRS "add.\size %d1,%d0", 0, ALL
    PAIRS "sub.\size %d1,%d0", 0, ALL
    PAIRS "cmp.\size %d1,%d0", X, ALL
    PAIRS "addx.\size %d1,%d0", X+Z, ALL
    PAIRS "addx.\size %d1,%d0", 0, ALL
    PAIRS "subx.\size %d1,%d0", X+Z, ALL
    PAIRS "subx.\size %d1,%d0", 0, ALL
    SINGLES "neg.\size %d0", 0, ALL
    SINGLES "negx.\size %d0", X+Z, ALL
    SINGLES "negx.\size %d0", Z, ALL
    .endr
    PAIRS "addi.w #0x7ff0,%d0", 0, ALL
    PAIRS "subq.l #3,%d0", X, ALL
    PAIRS "cmpa.w %d1,%a0; move.l %a0,%d2", 0, ALL, vals, NV
    PAIRS "move.l %d0,%a0; adda.w %d1,%a0; move.l %a0,%d0", 0, ALL
#endif
#ifdef KERNEL_LOGIC
    .irp size,b,w,l
    PAIRS "and.\size %d1,%d0", X+V+C, ALL
    PAIRS "or.\size %d1,%d0", X+V+C, ALL
    PAIRS "eor.\size %d1,%d0", V+C, ALL
    SINGLES "not.\size %d0", X+V+C, ALL
    SINGLES "tst.\size %d0", V+C, ALL
    SINGLES "clr.\size %d0", N+V+C, ALL
    .endr
    SINGLES "ext.w %d0", V+C, ALL
    SINGLES "ext.l %d0", V+C, ALL
    SINGLES "extb.l %d0", V+C, ALL
    SINGLES "swap %d0", V+C, ALL
    .irp cc,t,f,hi,ls,cc,cs,ne,eq,vc,vs,pl,mi,ge,lt,gt,le
    CONDS \cc
    .endr
#endif
#ifdef KERNEL_SHIFT
    .irp op,asl,asr,lsl,lsr,rol,ror,roxl,roxr
    .irp size,b,w,l
    COUNTS "\op\().\size %d1,%d0", X+C
    .ifc \op,roxl
    COUNTS "\op\().\size %d1,%d0", 0
    .endif
    .ifc \op,roxr
    COUNTS "\op\().\size %d1,%d0", 0
    .endif
    IMMS \op\().\size, X
    .endr
    .endr
    MEMSHIFT asl.w, X, 0, ALL-V
    MEMSHIFT asr.w, X
    MEMSHIFT lsl.w, X, 1
    MEMSHIFT lsr.w, X, 1
    .irp op,rol,ror,roxl,roxr
    MEMSHIFT \op\().w, X
    .endr
#endif
#ifdef KERNEL_MULDIV
    PAIRS "mulu.w %d1,%d0", V+C, ALL
    PAIRS "muls.w %d1,%d0", V+C, ALL
    PAIRS "mulu.l %d1,%d0", C, ALL
    PAIRS "muls.l %d1,%d0", C, ALL
    PAIRS "mulu.l %d1,%d2:%d0", V+C, ALL
    PAIRS "muls.l %d1,%d2:%d0", V+C, ALL
    DIVS "divu.w %d1,%d0"
    DIVS "divs.w %d1,%d0"
    DIVS "divu.l %d1,%d0"
    DIVS "divs.l %d1,%d0"
    DIVS "divul.l %d1,%d2:%d0"
    DIVS "divsl.l %d1,%d2:%d0"
    DIVS "divu.l %d1,%d2:%d0", 0
    DIVS "divu.l %d1,%d2:%d0", 5
    DIVS "divu.l %d1,%d2:%d0", 0x7fffffff
    DIVS "divs.l %d1,%d2:%d0", 0
    DIVS "divs.l %d1,%d2:%d0", 0xffffffff
    DIVS "divs.l %d1,%d2:%d0", 3
#endif
#ifdef KERNEL_BCD_BITS
    PAIRS "abcd %d1,%d0", X+Z, X+Z+C, bcd, NB
    PAIRS "abcd %d1,%d0", 0, X+Z+C, bcd, NB
    PAIRS "sbcd %d1,%d0", X+Z, X+Z+C, bcd, NB
    PAIRS "sbcd %d1,%d0", Z, X+Z+C, bcd, NB
    SINGLES "nbcd %d0", X+Z, X+Z+C, bcd, NB
    SINGLES "nbcd %d0", Z, X+Z+C, bcd, NB
    .irp op,btst,bchg,bclr,bset
    COUNTS "\op %d1,%d0", N+V+C
    COUNTS "lea scratch,%a4; move.b %d0,(%a4); \op %d1,(%a4); move.b (%a4),%d0", X
    COUNTS "\op #5,%d0; move.w %ccr,%d2; \op #13,%d0", 0
    .endr
#endif
#ifdef KERNEL_FLOW
    /* MOVEM both ways, the address register in the list, and the order in memory. */
    lea scratch+64,%a4
    moveq #1,%d0
    moveq #2,%d1
    move.l #0xfffe8001,%d2
    move.l #0x44444444,%d3
    movem.l %d0-%d3/%a4,-(%a4)
    move.l %a4,%d0
    moveq #0,%d4
    REC
    move.l scratch+44,%d0
    move.l scratch+48,%d1
    move.l scratch+60,%d2
    REC
    lea scratch+44,%a4
    movem.w (%a4)+,%d0-%d2
    REC
    move.l %a4,%d0
    REC
    lea scratch,%a4
    movem.l %d0-%d2,(%a4)
    movem.l (%a4)+,%d1/%a4
    move.l %a4,%d0
    REC
    /* A byte pushed and popped through A7 moves it by a word. */
    move.l %sp,%a5
    move.l #0x12345678,%d0
    move.b %d0,-(%sp)
    move.l %a5,%d1
    sub.l %sp,%d1
    move.b (%sp)+,%d2
    move.l %a5,%d0
    sub.l %sp,%d0
    REC
    /* LINK, UNLK and RTD through a call. */
    move.l %sp,%a5
    move.l #0x66666666,%a6
    pea 0x1234
    bsr sub
    move.l %a5,%d0
    sub.l %sp,%d0
    move.l %a6,%d1
    REC
    move.l #0xa5a5a5a5,%a6
    link.l %a6,#-0x10010
    move.l %a5,%d0
    sub.l %sp,%d0
    move.l %a5,%d1
    sub.l %a6,%d1
    move.l (%a6),%d2
    unlk %a6
    REC
    move.l %a6,%d0
    move.l %a5,%d1
    sub.l %sp,%d1
    REC
#endif
    move.l %a1,%d3
    lea out,%a0
    sub.l %a0,%d3
    move.l %a0,%d2
    moveq #4,%d0
    moveq #1,%d1
    trap #0
    moveq #1,%d0
    moveq #0,%d1
    trap #0
    bra .

sub:
    link %a6,#-8
    move.l %a5,%d0
    sub.l %sp,%d0
    move.l %a6,%d1
    sub.l %sp,%d1
    move.l (%a6),%d2
    REC
    unlk %a6
    rtd #4

    .data
    .align 4
vals:
    .long 0, 1, 2, 0x7f, 0x80, 0xff, 0x7fff, 0x8000, 0xffff, 0x7fffffff, 0x80000000, 0xffffffff
    .long 0x12345678, 0x89abcdef
    .equ NV, (. - vals) / 4
svals:
    .long 0x80000001, 0x12345678, 0xffffff80, 0x00c0fe81
    .equ NS, (. - svals) / 4
dividends:
    .long 0, 1, 100, 0x7fff, 0x10000, 0x12345678, 0x7fffffff, 0x80000000, 0xfffffff9, 0xffff8000
    .equ ND, (. - dividends) / 4
/* No divisor whose word or long is 0 or -1. */
divisors:
    .long 1, 2, 7, 0x7fff, 0x8000, 0xfffe, 0x10001, 0x7ffffffe, 0x80000003, 0xfffffff9
    .equ NQ, (. - divisors) / 4
bcd:
    .long 0x00, 0x01, 0x09, 0x10, 0x45, 0x50, 0x67, 0x99
    .equ NB, (. - bcd) / 4

    .bss
    .align 4
scratch:
    .skip 128
out:
    .skip 0x28000
