/*
 * Supplies an Access_Services object for code generation in which most operations emit nothing.
 * Such a call notes what kind of access was needed and then has the generator skip the rest of the
 * function being compiled, so the lack is recorded and no code follows from a half-done access.
 * Frame slots are only noted, the channel field and single bit calls can decline quietly, and
 * turning a condition into a value is passed on to the real routine. One object without fields
 * serves every caller.
 */
#include "toolchain/cc/codegen/Access_Services.h"

#include "toolchain/cc/codegen/Condition_Code.h"
#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"

namespace codegen {

namespace {

// The operands are left unnamed and untouched, so after a load the destination holds whatever it
// held before. Callers get no failure signal from the void operations; the skip requested through
// the generator is what stops the function.
class Unbuilt_Access : public Access_Services {
public:
    void LoadFromMemory(G& g, int32_t, CodeGenOperand&, IntermediateNode* node, int32_t, bool, bool,
                        bool) override {
        Missing(g, node, "memory access");
    }
    void StoreToMemory(G& g, CodeGenOperand&, CodeGenOperand&, IntermediateNode* node, int32_t, int32_t, bool,
                       bool, bool) override {
        Missing(g, node, "memory access");
    }
    void LoadFrameVariable(G& g, int32_t, CodeGenOperand&, IntermediateNode* node, int32_t, bool,
                           bool) override {
        Missing(g, node, "frame access");
    }
    void StoreFrameVariable(G& g, int32_t, CodeGenOperand&, CodeGenOperand&, IntermediateNode* node, int32_t,
                            bool, bool, bool) override {
        Missing(g, node, "frame access");
    }
    void LoadThroughPointer(G& g, CodeGenOperand&, IntermediateNode* node, int32_t, int32_t, bool,
                            bool) override {
        Missing(g, node, "pointer access");
    }
    void StoreThroughPointer(G& g, CodeGenOperand&, CodeGenOperand&, IntermediateNode* node, int32_t, int32_t,
                             bool, bool, bool) override {
        Missing(g, node, "pointer access");
    }
    void ChannelAddress(G& g, int32_t, Symbol*, IntermediateNode* node, int32_t) override {
        Missing(g, node, "variable addresses");
    }
    void EngineAddress(G& g, int32_t, Symbol*, IntermediateNode* node, int32_t) override {
        Missing(g, node, "variable addresses");
    }
    void FrameAddress(G& g, int32_t, Symbol*, IntermediateNode* node, int32_t) override {
        Missing(g, node, "variable addresses");
    }
    void CopyMemory(G& g, IntermediateNode* node, CodeGenOperand&, CodeGenOperand&) override {
        Missing(g, node, "memory copies");
    }
    // There is no node to hand to SkipRestOfFunction here, so the call can only note the lack. The
    // -1 stands for no slot and must not be used as an offset.
    int32_t AllocateFrameSlot(G& g, Symbol*) override {
        g.NoteMissing("frame slots");
        return -1;
    }
    int32_t LoadConstant(G& g, IntermediateNode* node, int32_t, int32_t, int32_t, Symbol*, bool) override {
        return Missing(g, node, "register emitters");
    }
    int32_t MoveRegister(G& g, IntermediateNode* node, int32_t, int32_t, int32_t, int32_t, int32_t, Symbol*,
                         bool) override {
        return Missing(g, node, "register emitters");
    }
    int32_t AluRegisterRegister(G& g, IntermediateNode* node, int32_t, int32_t, int32_t, int32_t, bool,
                                bool) override {
        return Missing(g, node, "register emitters");
    }
    int32_t AccessVariable(G& g, IntermediateNode* node, int32_t, int32_t, Symbol*, int32_t, int32_t, bool,
                           bool) override {
        return Missing(g, node, "variable access");
    }
    // False means the destination is neither a channel field nor a condition code field, and
    // nothing was noted. True means the assignment has been dealt with here, although only by
    // noting it and skipping.
    bool AssignField(G& g, CodeGenOperand& destination, CodeGenOperand&, IntermediateNode* node) override {
        if (!destination.isChannelField && !destination.isCcField)
            return false;
        Missing(g, node, "channel fields");
        return true;
    }
    void WriteBitField(G& g, CodeGenOperand&, CodeGenOperand&, IntermediateNode* node) override {
        Missing(g, node, "bit fields");
    }
    void WriteSingleBit(G& g, CodeGenOperand&, CodeGenOperand&, IntermediateNode* node, bool) override {
        Missing(g, node, "single bits");
    }
    void ReadBitField(G& g, CodeGenOperand&, IntermediateNode* node) override {
        Missing(g, node, "bit fields");
    }
    // The result is false either way; keep decides whether the lack is recorded. With keep set,
    // nothing is noted and generation of the function goes on.
    bool ReadSingleBit(G& g, CodeGenOperand&, IntermediateNode* node, bool keep) override {
        if (!keep)
            Missing(g, node, "single bits");
        return false;
    }
    void ConditionToValue(G& g, IntermediateNode* node, CodeGenOperand& condition) override {
        // The namespace prefix is required: the plain name would find this member, which takes the
        // same arguments, and call itself without end.
        codegen::ConditionToValue(g, node, condition);
    }

private:
    // Common end of the operations that cannot be carried out. The fixed 1 lets the overrides that
    // return int32_t finish in one statement; it measures nothing, and the void ones ignore it.
    static int32_t Missing(G& g, IntermediateNode* node, const char* what) {
        g.NoteMissing(what);
        g.SkipRestOfFunction(node);
        return 1;
    }
};

Unbuilt_Access g_unbuiltAccess;

} // namespace

// The object lives as long as the program, so callers may keep the reference but must not delete
// it.
Access_Services& UnbuiltAccessServices() {
    return g_unbuiltAccess;
}

} // namespace codegen
