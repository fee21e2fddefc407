#pragma once
// Common-subexpression temporaries: an expression, an array element address or a small load computed more
// than once in a statement and the statements after it in its block is given a register temporary. The
// first occurrence computes into it, the later ones read it, and a node releases it; the expression code
// acts on these marks.
//
// A temporary's register is held from its computation to its release in the order the code is generated.
// A loop, an if or a switch after the computation is taken as one step: when anything in it could change
// the value the walk ends before it; otherwise the temporary may be read inside and is released after it,
// so that no later iteration or branch finds the register reused.

#include <cstdint>
#include <vector>

class IntermediateNode;
class IntermediateNodeCodeGenAction;
class Symbol;

namespace codegen {

struct Cse_Candidate {
    IntermediateNode* node = nullptr;
    bool isExpr = false;
    bool isAddr = false;
    bool isLoad = false;
    double score = 0;
};

// Whether the node is a candidate of an enabled kind (optimisations 0x21 to 0x23, by id), with its score.
bool ScoreCseCandidate(const uint8_t* optimisations, const IntermediateNode* node, bool lvalue,
                       Cse_Candidate& candidate);
// The n-th candidate (from 1) of the statement's own expressions, in evaluation order; false when there is
// none. underMdu skips candidates below a multiply, divide or modulus.
bool FindCseCandidate(const uint8_t* optimisations, IntermediateNode* statement, int32_t n, bool underMdu,
                      Cse_Candidate& found);
bool IsSameExpression(const IntermediateNode* a, const IntermediateNode* b);

// One walk over the occurrences of a candidate: counting, or marking with the temporary.
struct Cse_Walk {
    bool mark = false;
    const IntermediateNode* candidate = nullptr;
    bool inMdu = false;
    Symbol* temporary = nullptr;
    int32_t statements = 0;
    int32_t occurrences = 0;
    int32_t target = 0;
    // What the candidate reads.
    std::vector<const Symbol*> symbols;
    bool readsChannel = false;
    bool readsBase = false;
    bool readsMemory = false;
    bool readsThroughPointer = false;
    bool isLoad = false;
};
void CollectCseSymbols(Cse_Walk& walk);
// Whether the node could change the cached value or split the code path.
bool IsCseKill(const Cse_Walk& walk, const IntermediateNode* node, bool lvalue);
// Walks from the statement on through the following statements of its block; the occurrences found.
int32_t WalkCseOccurrences(Cse_Walk& walk, IntermediateNode* statement);

class Cse_Code {
public:
    // At most one temporary per call; the register used, or -1 when none was free.
    int32_t CacheCommonSubexpression(IntermediateNodeCodeGenAction& g, IntermediateNode* statement);
    int32_t Temporaries() const { return m_temporaries; }

private:
    int32_t m_temporaries = 0;
};

} // namespace codegen
