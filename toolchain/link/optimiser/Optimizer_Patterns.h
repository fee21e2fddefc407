#pragma once
// The pattern matcher of the optimiser: it reads the atom chain as a sequence of atom classes and rewrites
// short instruction patterns (a branch around one operation, an if/else of two loads and stores or of two
// flag operations, two bitwise immediates on one register, a size-override move that feeds the MDU).

#include <cstdint>

class Atom;
class Optimizer;

class PatternOpt {
public:
    // The classes the recogniser reads; 258 and 259 start the two sets, 0 ends the chain.
    enum Atom_Class : int32_t {
        PC_END = 0,
        PC_SET1 = 258,
        PC_SET2 = 259,
        PC_OTHER = 260,
        PC_RAMRD = 261,
        PC_RAMWR = 262,
        PC_ALU = 263,
        PC_OR = 264,
        PC_AND = 265,
        PC_XOR = 266,
        PC_MOVE = 267,
        PC_MDU = 268,
        PC_CHAN = 269,
        PC_CGOTOF = 270,
        PC_UGOTOF = 271,
        PC_UCALLF = 272,
        PC_FORK = 273,
        PC_JOIN = 274,
        PC_LABEL = 275,
    };

    virtual ~PatternOpt() = default;

    // One run of a set over the whole chain: the number of rewrites.
    int32_t Run(Optimizer& optimizer, int32_t startClass);
    // The errors of the last run that counted: those after at least three classes were shifted.
    int32_t ErrorsCounted() const { return m_errors; }

    // The class of one atom; -1 for the tags that the recogniser steps over.
    static int32_t ClassOf(const Atom& atom);
    // The class of the next atom after the cursor that is not stepped over (0 at the end); the cursor
    // moves to that atom.
    int32_t NextAtomClass(Atom*& cursor) const;

    // The actions, each the number of rewrites (0 when a condition refuses).
    int32_t ConditionalAluIf(Atom* cgoto, Atom* fork, Atom* ramRead, Atom* op, Atom* join);
    int32_t ConditionalAluIfElse(Atom* cgoto, Atom* fork, Atom* read1, Atom* write1, Atom* ugoto, Atom* label,
                                 Atom* read2, Atom* write2, Atom* join);
    int32_t IfElseChannelFlags(Atom* cgoto, Atom* fork, Atom* chan1, Atom* ugoto, Atom* label, Atom* chan2,
                               Atom* join);
    int32_t CombineBitwiseImm(Atom* first, Atom* second);
    int32_t SizeOverrideMac(Atom* move, Atom* mdu);

    // The ASCE value that executes an operation exactly when the branch would not skip it; 0 for none.
    static int32_t BranchConditionToAsce(const Atom& cgoto);
    // The narrower MDU operation for a size override (8 or 16), the move's sign extension and the
    // operation; 0 when the table has no row.
    static int32_t NarrowMduOperation(int32_t overrideBits, bool signedExtension, int32_t alu);
    // The folded immediate of two bitwise operations of the ALU value; false when it cannot be encoded.
    static bool FoldBitwise(int32_t alu, uint32_t first, uint32_t second, uint32_t& folded);

    // The fixed words the patterns insert.
    static constexpr uint32_t kMoveDiobToPIfZ = 0x1C0B7602;
    static constexpr uint32_t kMoveDiobToPIfC = 0x1C0B7502;
    static constexpr uint32_t kMoveDiobToPIfN = 0x1C0B7702;
    static constexpr uint32_t kClearFlag0 = 0xFFFE7E;
    static constexpr uint32_t kSetFlag0 = 0xFFFEFE;
    static constexpr uint32_t kClearFlag1 = 0xFFFF7E;
    static constexpr uint32_t kSetFlag1 = 0xFFFFFE;

private:
    bool IsClearPathTo(const Atom* move, const Atom* mdu) const;
    void NumberNewAtoms(Atom* first, Atom* last) const;
    bool Disabled(const Atom* up, const Atom* down) const;

    Optimizer* m_optimizer = nullptr;
    int32_t m_pushBack = 0;
    Atom* m_lastBitwise = nullptr;
    Atom* m_lastMove = nullptr;
    int32_t m_count = 0;
    int32_t m_errors = 0;
};

// The one matcher of the link.
PatternOpt& ThePatternOpt();
