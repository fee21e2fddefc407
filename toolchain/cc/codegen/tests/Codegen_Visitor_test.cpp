// The visitor's walk, its entry and exit work and its operand stack, on trees built here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/codegen/tests/Codegen_Test_Support.h"
#include "toolchain/cc/codegen/tests/Operand_Test_Support.h"

namespace {

using codegen_test::Node;
using codegen_test::Recording_Code;
using codegen_test::Visitor_Test;

using Log = std::vector<std::string>;

TEST_F(Visitor_Test, PostVisitRunsAfterAFalsePreVisitAndTheChildrenAreNotVisited) {
    Log log;
    Recording_Code add(log), leaf(log);
    // A false return from Generate stops the descent only; Complete is still called, so code that
    // visits its own children can finish its work there.
    add.visitChildren = false;
    visitor->SetKindCode(IN_ADD_OP, &add);
    visitor->SetKindCode(IN_CONST, &leaf);
    std::unique_ptr<IntermediateNode> tree(Node(IN_ADD_OP, 0, {Node(IN_CONST, 1), Node(IN_CONST, 2)}));
    visitor->Walk(tree.get());
    // Log entries are kind and value, so 32:0 is the add node and, below, 5:1 and 5:2 are its two
    // constants.
    EXPECT_EQ(log, (Log{"pre 32:0 lvalue 0", "post 32:0"}));

    log.clear();
    add.visitChildren = true;
    visitor->Walk(tree.get());
    EXPECT_EQ(log, (Log{"pre 32:0 lvalue 0", "pre 5:1 lvalue 0", "post 5:1", "pre 5:2 lvalue 0", "post 5:2",
                        "post 32:0"}));
    EXPECT_EQ(visitor->depth, 0);
}

TEST_F(Visitor_Test, AtVerbosityNineEveryNodeWritesItsPreAndPostLinesWithTheRegisters) {
    Log log;
    Recording_Code leaf(log);
    visitor->SetKindCode(IN_CONST, &leaf);
    // Register 2 is a, which is why the expected lines show a=1 and zero for the others. The
    // recording allocator frees erta, ertb and rar at the start, so these read zero too.
    registers.Claim(2);
    std::unique_ptr<IntermediateNode> tree(Node(IN_CONST, 1));
    visitor->Walk(tree.get());
    EXPECT_EQ(Object(), "") << "nothing below verbosity 9";
    helper.messages.verbosity = 9;
    visitor->Walk(tree.get());
    EXPECT_EQ(Object(),
              "//  PRE ( 5): diob=0, p=0, a=1, b=0, c=0, d=0, sr=0, mach=0, macl=0, erta=0, ertb=0, "
              "rar=0, \n"
              "// POST ( 5): diob=0, p=0, a=1, b=0, c=0, d=0, sr=0, mach=0, macl=0, erta=0, ertb=0, "
              "rar=0, \n");
}

TEST_F(Visitor_Test, AnOperandStackOutsideItsBoundsGetsMessageTwoAndIsNeverWrittenOrReadThere) {
    Log log;
    Recording_Code leaf(log);
    visitor->SetKindCode(IN_CONST, &leaf);
    std::unique_ptr<IntermediateNode> tree(Node(IN_CONST, 1));
    // The count is set directly, without pushes, to one value at the top bound and one below zero.
    // Slots run from 0 to 99, so a count of 100 means a full stack and is already reported by the
    // walk.
    for (int32_t count : {100, -1}) {
        console.clear();
        visitor->operandCount = count;
        visitor->Walk(tree.get());
        EXPECT_NE(console.find("CC ERROR [2]"), std::string::npos) << count;
        EXPECT_NE(
            console.find("code generation operation stack underflow or overflow (factory error - contact "
                         "Orvanta) : " +
                         std::to_string(count)),
            std::string::npos)
            << console;
    }
    console.clear();
    visitor->operandCount = 0;
    visitor->Walk(tree.get());
    EXPECT_EQ(console, "") << "0 is inside";

    // The last slot is written; the push past it writes nothing and reads as a cleared operand.
    visitor->operandCount = 99;
    visitor->Push(tree.get()).constant = 5;
    EXPECT_EQ(visitor->operands[99].constant, 5);
    // The push past the end still returns an operand that can be written, so callers need no check
    // of their own. The 6 stored in it must not turn up in a later read.
    CodeGenOperand& outside = visitor->Push(tree.get());
    outside.constant = 6;
    // The count goes from 99 to 101 over the two pushes: it advances even when no slot was
    // written, so it still matches the number of pushes.
    EXPECT_EQ(visitor->operandCount, 101);
    // With a count of 101, Top() would be slot 100, which does not exist and reads as cleared,
    // while Top(1) is slot 99 with its 5.
    EXPECT_TRUE(visitor->Top().IsCleared());
    EXPECT_EQ(visitor->Top(1).constant, 5);
    EXPECT_NE(console.find(": 101"), std::string::npos) << console;

    // A missing operand below the stack reads as a cleared one.
    visitor->operandCount = 1;
    visitor->operands[0].constant = 8;
    EXPECT_EQ(visitor->Top().constant, 8);
    // With a count of 1, one below the top would be slot -1.
    EXPECT_TRUE(visitor->Top(1).IsCleared());
    visitor->operandCount = -3;
    EXPECT_TRUE(visitor->Top().IsCleared());
}

TEST_F(Visitor_Test, EntryAndExitWorkTakeAndGiveBackTheRegistersOfTheListsAPartOfPTakingP) {
    Log log;
    Recording_Code leaf(log);
    visitor->SetKindCode(IN_CONST, &leaf);
    std::unique_ptr<IntermediateNode> tree(Node(IN_CONST, 1));
    // Each list is an array with its own count, and the count has to grow with every entry written
    // for the walk to see it.
    Cc_Code_Fields& code = tree->Code();
    code.releaseOnEntry[code.releaseOnEntryCount++] = Temporary(8);
    code.reserveOnEntry[code.reserveOnEntryCount++] = Temporary(2);
    code.reserveOnEntry[code.reserveOnEntryCount++] = Temporary(21);
    code.reserveOnEntry[code.reserveOnEntryCount++] = Temporary(IntermediateNodeCodeGenAction::REGISTER_C);
    code.releaseAfter[code.releaseAfterCount++] = Temporary(2);
    // Register 8 has to be busy for its release to mean anything. The log is cleared afterwards so
    // that it holds just what the walk does.
    registers.Claim(8);
    registers.log.clear();
    visitor->Walk(tree.get());
    // The order matters: releases on entry come before reservations, so a register given up at a
    // node can be taken again by the same node, and the releases after the node come last.
    // Register 2 is therefore claimed and then freed within one walk.
    EXPECT_EQ(registers.log, (Log{"free 8", "claim 2", "claim 21", "claim 4", "free 2"}));
    EXPECT_FALSE(registers.InUse(8));
    EXPECT_FALSE(registers.InUse(2));
    EXPECT_TRUE(registers.InUse(1)) << "p_15_8 takes p";
    EXPECT_TRUE(registers.InUse(4));
    // The reservation of c raised this count, and c is not among the registers released after the
    // node, so it stays raised once the walk is over.
    EXPECT_EQ(visitor->nonVolatileTemporaryLive, 1) << "a temporary in c is live";

    // Released at the entry of the next node, the temporary in c is no longer live.
    std::unique_ptr<IntermediateNode> next(Node(IN_CONST, 2));
    Cc_Code_Fields& after = next->Code();
    after.releaseOnEntry[after.releaseOnEntryCount++] = Temporary(IntermediateNodeCodeGenAction::REGISTER_C);
    visitor->Walk(next.get());
    EXPECT_EQ(visitor->nonVolatileTemporaryLive, 0);
    EXPECT_FALSE(registers.InUse(4));
}

TEST_F(Visitor_Test, OperatorsAndTestsEndAConditionContextOtherKindsAndDivisionDoNot) {
    struct Row {
        int32_t kind;
        bool clears;
    };
    const Row rows[] = {
        {IN_ADD_OP, true},
        {IN_SUB_OP, true},
        {IN_MUL_OP, true},
        {IN_DIV_OP, false},
        {IN_MOD_OP, true},
        {IN_BITWISE_AND_OP, true},
        {IN_SHIFT_RIGHT_OP, true},
        {IN_COMMA_OP, true},
        {IN_PRE_INCREMENT, true},
        {IN_POST_DECREMENT, true},
        {IN_UNARY_INDIRECTION, false},
        {IN_UNARY_ADDRESS, false},
        {IN_UNARY_PLUS, true},
        {IN_UNARY_MINUS, true},
        {IN_UNARY_COMPLEMENT, true},
        {IN_LOGICAL_NOT, false},
        {IN_LOGICAL_AND, false},
        {IN_LOGICAL_OR, false},
        {IN_MEMBER_REF_DOT, false},
        {IN_ARRAY_REF, false},
        {IN_EQUALS_TEST, true},
        {IN_LESS_THAN_TEST, true},
        {IN_GREATER_THAN_EQUALS_TEST, true},
        {IN_CONDITIONAL, false},
        {IN_NO_OP, false},
        {IN_ASSIGNMENT, true},
        {IN_ASSIGN_ADD, false},
        {IN_SEQUENCE_POINT, false},
        {IN_TYPE_CONVERSION, false},
        {IN_FUNCTION_CALL, false},
    };
    Log log;
    Recording_Code code(log);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        // The two predicates are tested directly first, then the walk is held to the same answer,
        // so a difference between them and the visitor shows up on the row concerned.
        EXPECT_EQ(codegen::IsOperatorKind(row.kind) || codegen::IsTestKind(row.kind), row.clears);
        // The kind needs code before it is walked, since one without code can make the visitor
        // skip nodes.
        visitor->SetKindCode(row.kind, &code);
        std::unique_ptr<IntermediateNode> node(Node(row.kind));
        // Set again for each row, because the walk does not restore a context it has ended: the
        // zero is still there after the node.
        visitor->conditionContext = 1;
        visitor->Walk(node.get());
        EXPECT_EQ(visitor->conditionContext, row.clears ? 0 : 1);
    }
}

// The operands' values in stack order, bottom first.
std::vector<int32_t> Stack(IntermediateNodeCodeGenAction& g) {
    // Reads the slots directly, without the bounds handling of Top(), so the count must not exceed
    // 100. A count of zero or less gives an empty list.
    std::vector<int32_t> values;
    for (int32_t i = 0; i < g.operandCount; ++i)
        values.push_back(g.operands[i].constant);
    return values;
}

// A compound assignment's code visits its own children, value first.
class Own_Visit : public codegen::Node_Code {
public:
    bool Generate(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        g.VisitChild(node, 1);
        g.VisitChild(node, 0);
        // False keeps the visitor from descending a second time, which would push both operands
        // twice.
        return false;
    }
    bool Complete(IntermediateNodeCodeGenAction&, IntermediateNode*) override { return true; }
};

TEST_F(Visitor_Test, OperandsAreSwappedBackOnlyAfterAnAutomaticDescentWalkedTwoChildrenLastToFirst) {
    Log log;
    Recording_Code leaf(log), op(log);
    leaf.pushOnComplete = true;
    visitor->SetKindCode(IN_CONST, &leaf);
    visitor->SetKindCode(IN_SUB_OP, &op);
    Own_Visit own;
    visitor->SetKindCode(IN_ASSIGN_ADD, &own);

    // The automatic descent ran last to first: the two operands are put back in child order.
    std::unique_ptr<IntermediateNode> sub(Node(IN_SUB_OP, 0, {Node(IN_CONST, 1), Node(IN_CONST, 2)}));
    sub->SetReverseOrder(true);
    visitor->Walk(sub.get());
    EXPECT_EQ(log, (Log{"pre 33:0 lvalue 0", "pre 5:2 lvalue 0", "post 5:2", "pre 5:1 lvalue 0", "post 5:1",
                        "post 33:0"}));
    // The walk pushed 2 and then 1; the swap puts them back as 1, 2, so an operator's code finds
    // its left operand below its right one in either order of evaluation.
    EXPECT_EQ(Stack(*visitor), (std::vector<int32_t>{1, 2}));

    // x += 1 with the flag: the node's code visited its children itself; the slot below stays where it is.
    visitor->operandCount = 0;
    // The 9 is a marker for an operand of an outer expression, which no swap for this node may
    // touch.
    visitor->Push(nullptr).constant = 9;
    std::unique_ptr<IntermediateNode> assign(Node(IN_ASSIGN_ADD, 0, {Node(IN_CONST, 3), Node(IN_CONST, 4)}));
    assign->SetReverseOrder(true);
    visitor->Walk(assign.get());
    // The node's own code pushed 4 and then 3, and that order stands even with the flag set. A
    // swap here would give 9, 3, 4 and undo the order the code chose.
    EXPECT_EQ(Stack(*visitor), (std::vector<int32_t>{9, 4, 3}));

    // One child walked last to first has nothing to swap with but the slot below.
    visitor->operandCount = 0;
    visitor->Push(nullptr).constant = 9;
    std::unique_ptr<IntermediateNode> single(Node(IN_SUB_OP, 0, {Node(IN_CONST, 5)}));
    single->SetReverseOrder(true);
    visitor->Walk(single.get());
    // Swapping the top two slots on the strength of the flag alone would give 5, 9 and so exchange
    // the child's value with an operand of another expression.
    EXPECT_EQ(Stack(*visitor), (std::vector<int32_t>{9, 5}));

    // Without the flag nothing is swapped.
    visitor->operandCount = 0;
    std::unique_ptr<IntermediateNode> plain(Node(IN_SUB_OP, 0, {Node(IN_CONST, 6), Node(IN_CONST, 7)}));
    visitor->Walk(plain.get());
    EXPECT_EQ(Stack(*visitor), (std::vector<int32_t>{6, 7}));
}

// Register requests that log what they are asked and hand out a chosen temporary.
class Recording_Requests : public codegen::Register_Requests {
public:
    // The log is shared with the node code of the same test, so the entries show how requests and
    // code calls interleave.
    explicit Recording_Requests(Log& log) : m_log(log) {}
    int32_t TakeTemporary(IntermediateNodeCodeGenAction&, IntermediateNode*) override {
        m_log.push_back("take");
        return temporary;
    }
    void MoveRegister(IntermediateNodeCodeGenAction&, IntermediateNode*, int32_t from, int32_t to) override {
        m_log.push_back("move " + std::to_string(from) + " " + std::to_string(to));
    }
    void ReloadVariable(IntermediateNodeCodeGenAction&, IntermediateNode*, Symbol*, int32_t reg) override {
        m_log.push_back("reload " + std::to_string(reg));
    }
    // The register handed out by every request; a negative value stands for no temporary being
    // left.
    int32_t temporary = 2;

private:
    Log& m_log;
};

TEST_F(Visitor_Test, ACachedArrayReferenceIsReadOnceFromACopyOfTheCachedAddress) {
    Log log;
    Recording_Code array(log), leaf(log);
    Recording_Requests requests(log);
    visitor->SetKindCode(IN_ARRAY_REF, &array);
    visitor->SetKindCode(IN_CONST, &leaf);
    visitor->SetRegisterRequests(&requests);
    std::unique_ptr<IntermediateNode> tree(Node(IN_ARRAY_REF, 0, {Node(IN_CONST, 1), Node(IN_CONST, 2)}));
    Cc_Code_Fields& code = tree->Code();
    // Setting cacheUse makes the visitor take the value from this temporary in place of computing
    // the node. The release list is still honoured, as the freeing of 8 shows.
    code.cacheUse = Temporary(4);
    code.releaseAfter[code.releaseAfterCount++] = Temporary(8);
    registers.log.clear();
    visitor->Walk(tree.get());
    // Generate is skipped but Complete still runs, since the cached value is an address and the
    // read through it has yet to be done. The address is first moved from 4 into 2, so the cached
    // copy in 4 is left as it was.
    EXPECT_EQ(log, (Log{"take", "move 4 2", "post 58:0"})) << "the children are not visited";
    EXPECT_EQ(registers.log, (Log{"free 8"}));
    ASSERT_EQ(visitor->operandCount, 1);
    EXPECT_EQ(visitor->Top().reg, 2);
    EXPECT_EQ(visitor->Top().inRegister, 1);
    EXPECT_EQ(visitor->Top().memoryClass, 5);
    EXPECT_EQ(visitor->Top().symbol, code.cacheUse);

    // Already in the temporary's register: no move. With no temporary left: 510, the access still once.
    for (int32_t temporary : {4, -1}) {
        log.clear();
        console.clear();
        // The walk before left its operand on the stack, so the count is put back for each round.
        visitor->operandCount = 0;
        requests.temporary = temporary;
        visitor->Walk(tree.get());
        // Both rounds log the same calls, one take and one Complete without a move; only the
        // console tells the reused register from the missing one.
        if (temporary < 0) {
            EXPECT_EQ(log, (Log{"take", "post 58:0"}));
            EXPECT_NE(console.find("CC ERROR [510]"), std::string::npos) << console;
        } else {
            EXPECT_EQ(log, (Log{"take", "post 58:0"}));
            EXPECT_EQ(console, "");
        }
    }

    // Any other cached value is the temporary itself: no access, its registers freed once.
    log.clear();
    registers.log.clear();
    visitor->operandCount = 0;
    Recording_Code add(log);
    visitor->SetKindCode(IN_ADD_OP, &add);
    std::unique_ptr<IntermediateNode> sum(Node(IN_ADD_OP, 0, {Node(IN_CONST, 1), Node(IN_CONST, 2)}));
    Cc_Code_Fields& sumCode = sum->Code();
    sumCode.cacheUse = Temporary(5);
    sumCode.releaseAfter[sumCode.releaseAfterCount++] = Temporary(3);
    SymbolType bit(KIND_BIT);
    bit.m_offset = 5;
    sum->type = &bit;
    visitor->Walk(sum.get());
    // Neither Generate nor Complete is called here, unlike the array reference above: the
    // temporary already holds the finished value.
    EXPECT_EQ(log, Log{});
    // The release after the node has to happen on this path as well, although none of the node's
    // code runs; without it register 3 would stay busy.
    EXPECT_EQ(registers.log, (Log{"free 3"}));
    EXPECT_EQ(visitor->Top().reg, 5);
    EXPECT_EQ(visitor->Top().isRegisterVariable, 1);
    EXPECT_EQ(visitor->Top().type, &bit);
    EXPECT_EQ(visitor->Top().bitOffset, 5) << "a single bit's offset comes with its type";
    // The position is the constant 5 from the type, so no register holds it, which -1 stands for.
    EXPECT_EQ(visitor->Top().bitPositionReg, -1);
}

TEST_F(Visitor_Test, BorrowedRegistersAreReloadedAndTakenAfterTheNode) {
    Log log;
    Recording_Code leaf(log);
    Recording_Requests requests(log);
    visitor->SetKindCode(IN_CONST, &leaf);
    visitor->SetRegisterRequests(&requests);
    std::unique_ptr<IntermediateNode> tree(Node(IN_CONST, 1));
    Cc_Code_Fields& code = tree->Code();
    // The two arrays run in parallel: entry i names a register and the variable to be put back
    // into it, and borrowedCount says how many entries are valid.
    code.borrowedRegisters[0] = 5;
    code.borrowedVariables[0] = Temporary(5);
    code.borrowedCount = 1;
    registers.log.clear();
    visitor->Walk(tree.get());
    // The reload falls between Generate and Complete, so Complete already finds the variable back
    // in its register.
    EXPECT_EQ(log, (Log{"pre 5:1 lvalue 0", "reload 5", "post 5:1"}));
    // The register is claimed again as part of giving it back, so it is not handed out as a
    // temporary while it holds the variable.
    EXPECT_EQ(registers.log, (Log{"claim 5"}));
}

TEST_F(Visitor_Test, ChildrenInAnAddressPositionAreVisitedInLvalueContext) {
    struct Row {
        int32_t parent;
        int32_t child;
        uint8_t inherited;
        uint8_t expected;
    };
    // A child position does one of three things to the context: it sets it (the operand of an
    // increment or an address operator, the target of an assignment), clears it (what lies below
    // an indirection, a member or an array reference), or passes it on. The value of a compound
    // assignment and the operands of an add are of the last sort: 1 stays 1.
    const Row rows[] = {
        {IN_PRE_INCREMENT, 0, 0, 1},
        {IN_POST_DECREMENT, 0, 0, 1},
        {IN_UNARY_ADDRESS, 0, 0, 1},
        {IN_ASSIGNMENT, 0, 0, 1},
        {IN_ASSIGN_BITWISE_XOR, 0, 0, 1},
        {IN_ASSIGNMENT, 1, 0, 0},
        {IN_ASSIGN_ADD, 1, 1, 1},
        {IN_UNARY_INDIRECTION, 0, 1, 0},
        {IN_MEMBER_REF_DOT, 0, 1, 0},
        {IN_MEMBER_REF_PTR, 0, 1, 0},
        {IN_ARRAY_REF, 1, 1, 0},
        {IN_ARRAY_REF, 0, 1, 0},
        {IN_ADD_OP, 0, 1, 1},
        {IN_ADD_OP, 1, 0, 0},
        {IN_SEQUENCE_POINT, 0, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.parent) + " child " + std::to_string(row.child));
        std::unique_ptr<IntermediateNode> node(Node(row.parent));
        visitor->lvalueContext = row.inherited;
        // BeforeChild and AfterChild must be called in pairs: the first changes the context and
        // raises the depth, the second restores both.
        visitor->BeforeChild(node.get(), row.child);
        EXPECT_EQ(visitor->lvalueContext, row.expected);
        EXPECT_EQ(visitor->depth, 1);
        visitor->AfterChild(node.get(), row.child);
        EXPECT_EQ(visitor->lvalueContext, row.inherited);
        EXPECT_EQ(visitor->depth, 0);
    }

    // &*p: the address operator's child in the context, the pointer below it not.
    Log log;
    Recording_Code code(log);
    for (int32_t kind : {IN_UNARY_ADDRESS, IN_UNARY_INDIRECTION, IN_SYMBOL})
        visitor->SetKindCode(kind, &code);
    visitor->lvalueContext = 0;
    std::unique_ptr<IntermediateNode> tree(
        Node(IN_UNARY_ADDRESS, 0, {Node(IN_UNARY_INDIRECTION, 0, {Node(IN_SYMBOL)})}));
    visitor->Walk(tree.get());
    // 49 is the address operator, 48 the indirection and 1 the symbol. The context is 1 for the
    // indirection alone, so p itself is read as a value.
    EXPECT_EQ(log, (Log{"pre 49:0 lvalue 0", "pre 48:0 lvalue 1", "pre 1:0 lvalue 0", "post 1:0", "post 48:0",
                        "post 49:0"}));
}

TEST_F(Visitor_Test, TheWalkSurvivesTreesFarDeeperThanTheParserBuilds) {
    constexpr int32_t kLevels = 100000;
    Log log;
    Recording_Code leaf(log);
    visitor->SetKindCode(IN_CONST, &leaf);
    std::vector<IntermediateNode*> nodes;
    nodes.push_back(Node(IN_NO_OP));
    for (int32_t i = 1; i < kLevels; ++i) {
        nodes.push_back(Node(IN_NO_OP));
        // Each node becomes the only child of the one before it, which makes a chain of 100000
        // levels with the constant at its foot.
        nodes[i - 1]->AddChild(nodes.back());
    }
    nodes.back()->AddChild(Node(IN_CONST, 1));
    // The constant joins the list as well, so that the loop at the end frees it along with the
    // chain.
    nodes.push_back(static_cast<IntermediateNode*>(nodes.back()->GetFirstChild()));
    visitor->Walk(nodes.front());
    // The no-op nodes have no code installed and are still passed through; had they counted as
    // kinds without code, the constant might not have been reached.
    EXPECT_EQ(log, (Log{"pre 5:1 lvalue 0", "post 5:1"}));
    EXPECT_EQ(visitor->depth, 0);
    EXPECT_TRUE(visitor->lvalueStack.empty());
    // Freed one by one: the nodes' own destruction would recurse as deep as the tree.
    for (IntermediateNode* n : nodes) {
        // The links have to go before the delete, or deleting the first node would take its
        // children with it and the later entries of the list would be freed twice.
        n->ForgetLinks();
        delete n;
    }
}

TEST_F(Visitor_Test, AKindWithoutCodeWritesNothingAndSkipsTheRestOfItsFunctionOnly) {
    Log log;
    Recording_Code function(log), statement(log);
    visitor->SetKindCode(IN_FUNCTION, &function);
    visitor->SetKindCode(IN_STATEMENT, &statement);
    std::unique_ptr<IntermediateNode> root(Node(
        IN_ROOT, 0,
        {Node(IN_FUNCTION, 1, {Node(IN_STATEMENT, 1), Node(IN_RETURN_STATEMENT, 2), Node(IN_STATEMENT, 3)}),
         Node(IN_FUNCTION, 2, {Node(IN_STATEMENT, 4), Node(IN_GOTO_STATEMENT, 5)}),
         Node(IN_FUNCTION, 3, {Node(IN_STATEMENT, 6)})}));
    visitor->Walk(root.get());
    // Function 1 stops at its return statement, so statement 3 and the function's own Complete are
    // missing from the log. Function 2 ends the same way at its goto. Function 3 has code for each
    // of its nodes and is walked to the end.
    EXPECT_EQ(log, (Log{"pre 30:1 lvalue 0", "pre 7:1 lvalue 0", "post 7:1", "pre 30:2 lvalue 0",
                        "pre 7:4 lvalue 0", "post 7:4", "pre 30:3 lvalue 0", "pre 7:6 lvalue 0", "post 7:6",
                        "post 30:3"}));
    // The kinds are listed by name and number in the order they were met.
    EXPECT_EQ(visitor->MissingCode(), (Log{"return_statement (14)", "goto_statement (25)"}));
    EXPECT_EQ(Object(), "");
    EXPECT_EQ(visitor->depth, 0);

    // The root has code of its own only when it holds entry tables to write.
    IntermediateNodeCodeGenAction fresh(helper, registers);
    std::unique_ptr<IntermediateNode> empty(Node(IN_ROOT));
    fresh.Walk(empty.get());
    EXPECT_TRUE(fresh.MissingCode().empty());
    // Without this flag the same empty root was accepted silently; with it the root has work to
    // do, and having no code installed for it is recorded like any other kind.
    fresh.SetRootHasEntryTables(true);
    fresh.Walk(empty.get());
    EXPECT_EQ(fresh.MissingCode(), (Log{"root (29)"}));
}

} // namespace

namespace {

TEST_F(Visitor_Test, WithTheRealRequestsACachedAddressIsCopiedIntoATemporaryByAMove) {
    Log log;
    Recording_Code array(log);
    visitor->SetKindCode(IN_ARRAY_REF, &array);
    std::unique_ptr<IntermediateNode> cached(Node(IN_ARRAY_REF, 2));
    cached->Code().cacheUse = Temporary(codegen::reg::C);
    // The cached address occupies c, so c must be busy, or the request for a temporary could hand
    // out the very register the address is in.
    registers.Claim(codegen::reg::C);
    visitor->Walk(cached.get());
    // No recording requests are installed here, so the log holds only the array code's Complete;
    // the take and the move show in the allocator and in the object text.
    EXPECT_EQ(log, (Log{"post 58:2"}));
    ASSERT_EQ(visitor->operandCount, 1);
    EXPECT_EQ(visitor->Top().reg, codegen::reg::A);
    // The temporary is still claimed after the walk, because the operand left on the stack refers
    // to it.
    EXPECT_TRUE(registers.InUse(codegen::reg::A));
    EXPECT_EQ(codegen_test::Trace(Object()), (Log{"move a<-c"}));
    EXPECT_EQ(visitor->MissingCode(), Log{});
}

} // namespace
