/*
 * Builds parameter-RAM accesses, index set-ups, ALU operations, branches and conditional moves in
 * the shared g.instruction. An emitter turns register ids and operation codes into field values,
 * passes them to a builder, and gives the builder's result to Emitted or WriteAccess, which report
 * a failure or write the instruction. While g.atomicAccumulate is set nothing is written, so the
 * caller can gather several operations into one instruction. A memory access also draws a number
 * from g.volatileRegionCounter, even when it ends without output, and a volatile one is enclosed
 * in region directives. Emitters that sample flags update g.statementFlags after their instruction
 * has succeeded.
 */
#include "toolchain/cc/codegen/Memory_Emitters.h"

#include <cstdio>
#include <string>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/codegen/Access_Services.h"
#include "toolchain/cc/codegen/Instruction_Builders.h"
#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/frontend/Cc_Messages.h"

namespace codegen {

using G = IntermediateNodeCodeGenAction;

namespace {

constexpr const char* kBadDataRegister = "invalid load/store register encountered";
constexpr const char* kBadIndexRegister = "invalid index register encountered";
constexpr const char* kUnsupportedType = "unsupported type encountered (factory error)";
constexpr const char* kUnsupportedSize = "unsupported data size encountered (factory error)";
constexpr const char* kNoAddressKind = "'%s' has no parameter-RAM address kind for this access (factory error)";
// A symbolic immediate is fitted as wide as any address it may become.
constexpr uint32_t kAddressPlaceholder = 1023;
// The immediate that AluLinkConstant passes along with a named constant; the name itself travels
// in the Symbol_Operand.
constexpr uint32_t kLinkConstantPlaceholder = 255;

// The builders get this as an argument, and Emitted and WriteAccess consult it again before
// writing, so it must not change between the two unless that is intended, as in ConditionalMove.
bool Accumulating(const G& g) {
    return g.atomicAccumulate != 0;
}

// A negative id gives 0, and an id beyond P_15_0 gives the NIL destination, which names no
// register. The test relies on the order of the register ids.
int32_t Destination(int32_t id) {
    if (id < 0)
        return 0;
    return id > reg::P_15_0 ? int32_t{EIV_ABD_NIL} : RegisterToFieldValueA(id);
}

// ZERO is the last id accepted, and it must stay inside the range because LoadConstant adds its
// value to that register.
int32_t Source(int32_t id) {
    return id < 0 || id > reg::ZERO ? 0 : RegisterToFieldValueB(id);
}

// Four registers have a B-bus source value here; another id yields 0, which is passed on to the
// builder.
int32_t BBusSource(int32_t id) {
    return id == reg::DIOB || id == reg::P || id == reg::A || id == reg::SR ? RegisterToBBusSourceValue(id) : 0;
}

// The entries of the flag-validity record, 1 to 4.
void SetFlagEntry(G& g, int32_t entry, int32_t value) {
    // Entries count from 1 and the array from 0, so entry 4 is statementFlags[3].
    g.statementFlags[entry - 1] = value;
}

// After an addition or subtraction all four entries are valid, unlike after a logic operation,
// which clears entries 1 and 3.
void FlagsAfterArithmetic(G& g) {
    for (int32_t entry = 1; entry <= 4; ++entry)
        SetFlagEntry(g, entry, 1);
}

// The flags of a logic operation hold no addition's carry or overflow.
void FlagsAfterLogic(G& g) {
    SetFlagEntry(g, 1, 0);
    SetFlagEntry(g, 3, 0);
    SetFlagEntry(g, 2, 1);
    SetFlagEntry(g, 4, 1);
}

bool IsArithmetic(int32_t operation) {
    return operation == alu::ADD || operation == alu::ADD_CARRY || operation == alu::SUBTRACT;
}

void FlagsAfter(G& g, int32_t operation) {
    if (IsArithmetic(operation))
        FlagsAfterArithmetic(g);
    else
        FlagsAfterLogic(g);
}

// 0 for a code without an ALU operation: the builder then fails.
int32_t AluOperation(int32_t operation) {
    // SUBTRACT has no case because AluRegisterRegister sends it to BuildSubtract instead of asking
    // for an operation value.
    switch (operation) {
    case alu::ADD:
        return EIV_ALU_ADD;
    case alu::ADD_CARRY:
        return EIV_ALU_ADD_CARRY;
    case alu::AND:
        return EIV_ALU_AND;
    case alu::XOR:
        return EIV_ALU_XOR;
    case alu::OR:
        return EIV_ALU_OR;
    default:
        return 0;
    }
}

// Builders return 0 for success, while this returns true for success, so callers that return a
// status turn it round once more. A failed build is reported and nothing is written.
bool Emitted(G& g, IntermediateNode* node, int32_t result) {
    if (result != 0) {
        g.ReportBuilderFailure(node);
        return false;
    }
    if (!Accumulating(g))
        g.WriteInstruction();
    return true;
}

// The parts of p share one field value, since the access size and not this field tells how much is
// moved. A result of 0 marks a register that cannot carry the data, which AccessVariable turns
// into an error.
int32_t DataRegisterValue(int32_t id) {
    if (id == reg::DIOB)
        return EIV_PD_DIOB;
    if (id == reg::P || (id >= reg::P_31_24 && id <= reg::P_31_0))
        return EIV_PD_P;
    return 0;
}

int32_t ModeValue(int32_t mode) {
    return mode == index_mode::NO_CHANGE        ? int32_t{EIV_STC_NO_CHANGE}
           : mode == index_mode::POST_INCREMENT ? int32_t{EIV_STC_POST_INC}
                                                : int32_t{EIV_STC_PRE_DEC};
}

// The size table of the sized and zero indexed accesses; 0 for another code.
int32_t SizedValue(int32_t sizeCode) {
    // This table sees no byte offset, so 16 bits take the 24-bit access in every position, where
    // DirectSize would pick the 32-bit one for an aligned datum.
    switch (sizeCode) {
    case size_code::BITS_8:
        return EIV_RSIZ_INT8;
    case size_code::BITS_16:
    case size_code::BITS_24:
        return EIV_RSIZ_INT24;
    case size_code::BITS_32:
        return EIV_RSIZ_INT32;
    default:
        return 0;
    }
}

// The access that reaches a datum of the size at the byte address: its size and its address.
bool DirectSize(int32_t sizeCode, int32_t byteAddress, int32_t& size, int32_t& address) {
    // The 24-bit access of a word is addressed at word + 1. A 16-bit datum at byte 6 has word 4
    // and is not aligned, so it gets INT24 at address 5; at byte 4 it is aligned and gets INT32 at
    // address 4.
    const int32_t word = byteAddress & ~3;
    const bool aligned = (byteAddress & 3) == 0;
    switch (sizeCode) {
    // A byte at the word's start has an access of its own. One at byte 5, 6 or 7 is reached
    // through the 24-bit access at 5, which covers those three bytes.
    case size_code::BITS_8:
        size = aligned ? EIV_RSIZ_INT8 : EIV_RSIZ_INT24;
        address = aligned ? byteAddress : word + 1;
        return true;
    case size_code::BITS_16:
        size = aligned ? EIV_RSIZ_INT32 : EIV_RSIZ_INT24;
        address = aligned ? byteAddress : word + 1;
        return true;
    case size_code::BITS_24:
        // The low address bits do not count here: bytes 4 and 5 both give address 5.
        size = EIV_RSIZ_INT24;
        address = word + 1;
        return true;
    case size_code::BITS_32:
        size = EIV_RSIZ_INT32;
        address = word;
        return true;
    default:
        return false;
    }
}

// A register symbol located at the channel base counts as channel memory too, because its pointer
// is the base itself.
bool IsChannelKind(const Symbol* s) {
    return s->m_isChannelRelative || (s->m_isRegister && s->m_location == reg::CHAN_BASE);
}

bool IsEngineKind(const Symbol* s) {
    return s->m_isEngineRelative || (s->m_isRegister && s->m_location == reg::ENGINE_BASE);
}

// The address field of a variable's kind; 0 for none.
int32_t AddressField(const Symbol* s, bool relativeOnly) {
    if (!s)
        return 0;
    if (IsChannelKind(s))
        return EIF_AID_6_0;
    // The relative kinds are tested before the absolute one, since a symbol can be both absolute
    // and engine-relative and must then take the engine field.
    if (IsEngineKind(s))
        return EIF_AID_6_0_ENGINE;
    // ZeroVariable sets relativeOnly, so an absolute variable gives 0 there and ends in the
    // address-kind error.
    if (s->m_isAbsolute && !relativeOnly)
        return EIF_AID_7_0;
    return 0;
}

// Where this is false the access is built from its numeric address alone, with no reference for
// the linker. A register symbol's name labels no memory, so it does not count.
bool Named(const Symbol* s) {
    return s && s->m_name && s->m_name[0] != '\0' && !s->m_isRegister;
}

// The reference of an access: whole words from the symbol, so that the linker's address keeps the
// access's own alignment whatever the datum's place in its word.
Symbol_Operand Reference(const G& g, const Symbol* s, int32_t accessAddress, int32_t symbolAddress) {
    // Both addresses are cut to words before the subtraction. An access at 13 for a symbol at 6
    // gives 3 - 1 = 2 words, so the addend is 8 and not the byte distance 7.
    const int32_t words = (accessAddress >> 2) - (symbolAddress >> 2);
    return {ReferenceClass(g, s), s->m_name, words * 4};
}

// Encloses one memory access in region directives. It is created at the start of an emitter, so
// that the number is taken before any early return, and WriteAccess later opens and closes it
// around the written instruction.
class Volatile_Region {
public:
    // Every memory access takes its number, wrapped or not.
    Volatile_Region(G& g, IntermediateNode* node, bool isVolatile) : m_g(g) {
        // The counter advances for non-volatile and accumulated accesses as well, so a region's
        // number depends on its place among all the accesses and not just among the volatile ones.
        const int32_t number = g.volatileRegionCounter++;
        if (!isVolatile || Accumulating(g))
            return;
        char label[64];
        // The prefix has 18 characters and a 32-bit number at most 11, so the label fits the
        // buffer.
        std::snprintf(label, sizeof label, "__VOLATILE_REGION_%d", static_cast<int>(number));
        g.MangleLocalLabel(label, m_name, node);
    }
    void Open() {
        if (!m_name.empty())
            m_g.Out().Printf(".region volatile, %s;\n", m_name.c_str());
    }
    void Close() {
        if (!m_name.empty())
            m_g.Out().Printf(".endregion %s;\n", m_name.c_str());
    }

private:
    G& m_g;
    // Empty means that there is no region, which turns Open and Close into no-ops.
    std::string m_name;
};

// Writes the built access inside its region.
int32_t WriteAccess(G& g, IntermediateNode* node, Volatile_Region& region, int32_t built) {
    // The failure is handled before Open, so a failed build cannot leave a region directive
    // without its instruction.
    if (built != 0) {
        g.ReportBuilderFailure(node);
        return 1;
    }
    if (Accumulating(g))
        return 0;
    region.Open();
    g.WriteInstruction();
    region.Close();
    return 0;
}

int32_t Error(G& g, IntermediateNode* node, int32_t id, const char* text) {
    // The text goes through "%s", so a percent sign in it is not read as a format. The fixed
    // result 1 lets callers report and return in one statement.
    g.Report(id, node, CC_SEV_ERROR, "%s", text);
    return 1;
}

int32_t NoAddressKind(G& g, IntermediateNode* node, const Symbol* s) {
    g.Report(1, node, CC_SEV_ERROR, kNoAddressKind, s && s->m_name ? s->m_name : "");
    return 1;
}

int32_t ImmediateOperation(G& g, IntermediateNode* node, int32_t destination, int32_t operation,
                           int32_t source, uint32_t immediate, const Symbol_Operand* symbol, bool sampleFlags) {
    // Emitted answers true for success; the emitters return 0 for it, hence the conversion.
    return Emitted(g, node,
                   BuildAluImmediate(g.instruction, Destination(destination), operation, Source(source),
                                     sampleFlags, immediate, symbol, g.Texts(), Accumulating(g)))
               ? 0
               : 1;
}

bool HoldsNamedRegisterVariable(const G& g, int32_t id) {
    const Symbol* s = FindRegisterVariableInScope(g.currentScope, id);
    return s && (s->m_isNamedRegister || s->m_storageClass == 3);
}

} // namespace

const char* ReferenceClass(const G& g, const Symbol* symbol) {
    if (!symbol || !symbol->m_isChannelRelative)
        return nullptr;
    if (g.currentClass && g.currentClass->m_name)
        return g.currentClass->m_name;
    // With neither a class nor a function name the result is an empty string and not null, because
    // null stands for the global class.
    return g.functionSymbol && g.functionSymbol->m_name ? g.functionSymbol->m_name : "";
}

int32_t AccessVariable(G& g, IntermediateNode* node, int32_t sizeCode, int32_t dataRegister, Symbol* variable,
                       int32_t byteAddress, int32_t addend, bool read, bool isVolatile) {
    // Created ahead of the output-file test, so the access takes its number even when nothing is
    // emitted.
    Volatile_Region region(g, node, isVolatile);
    if (!g.Out().File())
        return 0;
    const int32_t data = DataRegisterValue(dataRegister);
    if (data == 0)
        return Error(g, node, 2, kBadDataRegister);
    const int32_t field = AddressField(variable, false);
    if (field == 0)
        return NoAddressKind(g, node, variable);
    int32_t size = 0, address = 0;
    if (!DirectSize(sizeCode, byteAddress, size, address))
        return Error(g, node, 1, kUnsupportedType);
    // byteAddress already includes the addend, so subtracting it gives the symbol's own address.
    // For a 32-bit datum at 12 with addend 4 the symbol is at 8, and the reference becomes the
    // symbol plus 4.
    Symbol_Operand reference;
    if (Named(variable))
        reference = Reference(g, variable, address, byteAddress - addend);
    return WriteAccess(g, node, region,
                       BuildRamAccess(g.instruction, data, read ? EIV_RW_READ : EIV_RW_WRITE, size, field,
                                      address, Named(variable) ? &reference : nullptr, g.Texts(),
                                      Accumulating(g)));
}

int32_t ZeroVariable(G& g, IntermediateNode* node, int32_t sizeCode, Symbol* variable, int32_t byteAddress,
                     int32_t addend, bool isVolatile) {
    Volatile_Region region(g, node, isVolatile);
    if (!g.Out().File())
        return 0;
    const int32_t field = AddressField(variable, true);
    if (field == 0)
        return NoAddressKind(g, node, variable);
    int32_t size = 0;
    // The starting choice is the word's 24-bit access, address 9 for bytes 8 to 11. An 8-bit datum
    // at the start of its word replaces it with its own address, so the other three bytes keep
    // their values.
    int32_t address = (byteAddress & ~3) + 1;
    if (sizeCode == size_code::BITS_8 && (byteAddress & 3) == 0) {
        size = EIV_RSIZ_INT8;
        address = byteAddress;
    } else if (sizeCode == size_code::BITS_8) {
        g.Report(1, node, CC_SEV_ERROR, "%s", "fast zero of 8-bit data in lower 24 not supported yet (factory error)");
        size = EIV_RSIZ_INT24;
    } else if (sizeCode == size_code::BITS_24) {
        size = EIV_RSIZ_INT24;
    } else {
        // Sizes other than 8 and 24 bits are refused here, so a caller must zero them by an
        // ordinary store.
        return Error(g, node, 1, kUnsupportedType);
    }
    Symbol_Operand reference;
    if (Named(variable))
        reference = Reference(g, variable, address, byteAddress - addend);
    return WriteAccess(g, node, region,
                       BuildRamAccessZero(g.instruction, EIV_PD_P, EIV_RW_WRITE, size, field, address,
                                          Named(variable) ? &reference : nullptr, g.Texts(), Accumulating(g)));
}

// Leaves base plus offset in diob, the register the indexed accesses go through. A negative base
// takes up to two instructions, a read of the pointer and an add; a base register takes at most
// one.
int32_t SetIndexRegister(G& g, IntermediateNode* node, const Index_Setup& setup) {
    if (setup.claimFailed)
        return Error(g, node, 2, kBadIndexRegister);
    Symbol_Operand symbolic;
    if (setup.symbol)
        symbolic = {ReferenceClass(g, setup.symbol), setup.symbol->m_name ? setup.symbol->m_name : "",
                    setup.addend};
    // With a symbol, setup.offset plays no part: the linker's address and the addend held in
    // symbolic take its place, and the immediate just asks for enough width.
    const uint32_t immediate = setup.symbol ? kAddressPlaceholder : static_cast<uint32_t>(setup.offset + setup.addend);
    if (setup.base < 0) {
        const int32_t field = AddressField(setup.pointer, false);
        if (field == 0)
            return NoAddressKind(g, node, setup.pointer);
        // The pointer is read as the low 24 bits of its word, so a pointer address of 12 becomes
        // 13.
        const int32_t address = (setup.pointerAddress & ~3) + 1;
        Symbol_Operand pointer;
        if (Named(setup.pointer))
            pointer = Reference(g, setup.pointer, address, setup.pointerAddress);
        // The read has to be emitted before the add below, which uses diob as its source.
        if (!Emitted(g, node,
                     BuildRamAccess(g.instruction, EIV_PD_DIOB, EIV_RW_READ, EIV_RSIZ_INT24, field, address,
                                    Named(setup.pointer) ? &pointer : nullptr, g.Texts(), Accumulating(g))))
            return 1;
        // With nothing to add, the loaded pointer is already the final address and the second
        // instruction is saved.
        if (setup.offset == 0 && setup.addend == 0 && !setup.symbol)
            return 0;
        return ImmediateOperation(g, node, reg::DIOB, EIV_ALU_ADD, reg::DIOB, immediate,
                                  setup.symbol ? &symbolic : nullptr, false);
    }
    // This is a warning, and the set-up goes on with the register as its base.
    if (HoldsNamedRegisterVariable(g, setup.base))
        g.Report(961, node, CC_SEV_WARNING,
                 "although the '%s' register is assigned to a named register variable, it is also used as the "
                 "stack frame base and there may be a conflict",
                 RegisterName(setup.base));
    // The address is already in diob, so no instruction is needed and success is returned.
    if (setup.base == reg::DIOB && setup.offset == 0 && setup.addend == 0 && !setup.symbol)
        return 0;
    return ImmediateOperation(g, node, reg::DIOB, EIV_ALU_ADD, setup.base, immediate,
                              setup.symbol ? &symbolic : nullptr, false);
}

int32_t AccessIndexed(G& g, IntermediateNode* node, int32_t dataRegister, bool claimFailed, int32_t byteOffset,
                      int32_t sizeCode, int32_t mode, bool read, bool isVolatile) {
    Volatile_Region region(g, node, isVolatile);
    if (!g.Out().File())
        return 0;
    // The caller passes on its own failure to claim the index register, and it becomes a message
    // here, after the access has taken its number.
    if (claimFailed)
        return Error(g, node, 2, kBadIndexRegister);
    if (dataRegister != reg::DIOB && dataRegister != reg::P)
        return Error(g, node, 2, kBadDataRegister);
    // The offset serves to choose the size and is not added to anything: diob must already hold
    // the address. A 16-bit datum at offset 8 takes INT32, one at offset 6 takes INT24.
    const bool aligned = (byteOffset & 3) == 0;
    int32_t size = 0;
    switch (sizeCode) {
    case size_code::BITS_8:
        size = aligned ? EIV_RSIZ_INT8 : EIV_RSIZ_INT24;
        break;
    case size_code::BITS_16:
        size = aligned ? EIV_RSIZ_INT32 : EIV_RSIZ_INT24;
        break;
    case size_code::BITS_24:
        size = EIV_RSIZ_INT24;
        break;
    case size_code::BITS_32:
        size = EIV_RSIZ_INT32;
        break;
    default:
        return Error(g, node, 1, kUnsupportedSize);
    }
    return WriteAccess(g, node, region,
                       BuildFourFields(g.instruction, DataRegisterValue(dataRegister),
                                       read ? EIV_RW_READ : EIV_RW_WRITE, size, ModeValue(mode), g.Texts(),
                                       Accumulating(g)));
}

int32_t AccessIndexedSized(G& g, IntermediateNode* node, int32_t dataRegister, int32_t sizeCode, int32_t mode,
                           bool read, bool isVolatile) {
    Volatile_Region region(g, node, isVolatile);
    if (!g.Out().File())
        return 0;
    // Besides diob and whole p, this form accepts two parts of p, which AccessIndexed refuses.
    if (dataRegister != reg::DIOB && dataRegister != reg::P && dataRegister != reg::P_31_24 &&
        dataRegister != reg::P_31_0)
        return Error(g, node, 2, kBadDataRegister);
    const int32_t size = SizedValue(sizeCode);
    if (size == 0)
        return Error(g, node, 1, kUnsupportedSize);
    return WriteAccess(g, node, region,
                       BuildFourFields(g.instruction, DataRegisterValue(dataRegister),
                                       read ? EIV_RW_READ : EIV_RW_WRITE, size, ModeValue(mode), g.Texts(),
                                       Accumulating(g)));
}

int32_t ZeroIndexed(G& g, IntermediateNode* node, int32_t sizeCode, int32_t mode, bool isVolatile) {
    Volatile_Region region(g, node, isVolatile);
    if (!g.Out().File())
        return 0;
    // No data register is checked, because the zeroing form has p fixed as its register field.
    const int32_t size = SizedValue(sizeCode);
    if (size == 0)
        return Error(g, node, 1, kUnsupportedSize);
    return WriteAccess(g, node, region,
                       BuildFourFieldsRamZero(g.instruction, EIV_PD_P, EIV_RW_WRITE, size, ModeValue(mode),
                                              g.Texts(), Accumulating(g)));
}

namespace {

// The set-up of a two-instruction form; when the call ends there, its access still takes its number.
bool SetUpBeforeAccess(G& g, IntermediateNode* node, const Index_Setup& setup, int32_t& result) {
    if (g.Out().File() && SetIndexRegister(g, node, setup) == 0)
        return true;
    // Without an output file nothing went wrong and the result is 0; with one, this point is
    // reached after SetIndexRegister has reported its error.
    result = g.Out().File() ? 1 : 0;
    ++g.volatileRegionCounter;
    return false;
}

} // namespace

int32_t AccessIndexedWithSetup(G& g, IntermediateNode* node, const Index_Setup& setup, int32_t dataRegister,
                               int32_t sizeCode, int32_t mode, bool read, bool isVolatile) {
    int32_t result = 0;
    if (!SetUpBeforeAccess(g, node, setup, result))
        return result;
    // The claim failure is passed as false because SetIndexRegister has already tested
    // setup.claimFailed. The offset goes along for its alignment alone, as diob holds the full
    // address by now.
    return AccessIndexed(g, node, dataRegister, false, setup.offset, sizeCode, mode, read, isVolatile);
}

int32_t ZeroIndexedWithSetup(G& g, IntermediateNode* node, const Index_Setup& setup, int32_t sizeCode,
                             bool isVolatile) {
    int32_t result = 0;
    if (!SetUpBeforeAccess(g, node, setup, result))
        return result;
    return ZeroIndexed(g, node, sizeCode, index_mode::NO_CHANGE, isVolatile);
}

int32_t LoadConstant(G& g, IntermediateNode* node, int32_t destination, int32_t value, int32_t addend,
                     Symbol* symbol, bool sampleFlags) {
    // The sum is formed in 64 bits so that two large 32-bit values cannot overflow. A negative sum
    // is then cut to 24 bits, so -1 becomes 0xFFFFFF, which is above 0xFFFF and therefore also
    // switches flag sampling off.
    int64_t sum = int64_t{value} + addend;
    if (sum < 0)
        sum &= 0xFFFFFF;
    // Such an immediate is built without flag sampling, so no flag entry may claim it.
    if (sum >= 0x10000)
        sampleFlags = false;
    Symbol_Operand symbolic;
    if (symbol)
        symbolic = {ReferenceClass(g, symbol), symbol->m_name ? symbol->m_name : "", addend};
    const uint32_t immediate = symbol ? kAddressPlaceholder : static_cast<uint32_t>(sum);
    // The constant is loaded by adding it to the zero register, so loading and adding share one
    // builder path.
    if (ImmediateOperation(g, node, destination, EIV_ALU_ADD, reg::ZERO, immediate, symbol ? &symbolic : nullptr,
                           sampleFlags) != 0)
        return 1;
    // Although this is built as an addition, the record is the one a logic operation leaves:
    // entries 1 and 3 are not valid after a constant load. A failed build has returned before this
    // and leaves the record alone.
    if (sampleFlags) {
        SetFlagEntry(g, 1, 0);
        SetFlagEntry(g, 3, 0);
        SetFlagEntry(g, 2, 1);
        SetFlagEntry(g, 4, 1);
    }
    return 0;
}

int32_t MoveRegister(G& g, IntermediateNode* node, int32_t destination, int32_t source, int32_t operation,
                     int32_t immediate, int32_t addend, Symbol* symbol, bool sampleFlags) {
    // A move of a register onto itself with nothing to add needs no instruction, unless its flags
    // are wanted. chan is excepted, so writing chan to itself is still emitted.
    if (destination == source && destination != reg::CHAN && operation == alu::ADD && immediate == 0 &&
        addend == 0 && !symbol && !sampleFlags)
        return 0;
    Symbol_Operand symbolic;
    if (symbol)
        symbolic = {ReferenceClass(g, symbol), symbol->m_name ? symbol->m_name : "", addend};
    // The sum is cut to the 24 bits of a register: an immediate of 5 with addend -6 gives
    // 0xFFFFFF. With a symbol the addend travels in symbolic instead.
    const uint32_t value = symbol ? kAddressPlaceholder : static_cast<uint32_t>(immediate + addend) & 0xFFFFFF;
    if (ImmediateOperation(g, node, destination, AluOperation(operation), source, value,
                           symbol ? &symbolic : nullptr, sampleFlags) != 0)
        return 1;
    if (sampleFlags)
        FlagsAfter(g, operation);
    return 0;
}

int32_t AluLinkConstant(G& g, IntermediateNode* node, int32_t destination, int32_t source, int32_t operation,
                        const char* constant, const char* className, bool sampleFlags) {
    const bool noConstant = !constant || constant[0] == '\0';
    // An empty constant adds nothing, so the self-move can be dropped under the same exceptions as
    // in MoveRegister.
    if (noConstant && destination == source && destination != reg::CHAN && operation == alu::ADD &&
        !sampleFlags)
        return 0;
    // A null constant is passed as an empty string, and the class name is taken from the caller
    // instead of being derived by ReferenceClass.
    const Symbol_Operand symbolic{className, constant ? constant : "", 0};
    if (ImmediateOperation(g, node, destination, AluOperation(operation), source, kLinkConstantPlaceholder,
                           &symbolic, sampleFlags) != 0)
        return 1;
    if (sampleFlags)
        FlagsAfter(g, operation);
    return 0;
}

int32_t AluRegisterRegister(G& g, IntermediateNode* node, int32_t destination, int32_t aSource,
                            int32_t bSource, int32_t operation, bool invertB, bool sampleFlags) {
    // These codes are refused outright; other codes without an ALU operation reach the builder as
    // 0 and fail there.
    if (operation >= 8 && operation <= 13)
        return Error(g, node, 520, "unsupported operation");
    const int32_t b = BBusSource(bSource);
    // Subtraction has a builder of its own that takes no inversion, so invertB has no effect on
    // it.
    const int32_t built =
        operation == alu::SUBTRACT
            ? BuildSubtract(g.instruction, Destination(destination), Source(aSource), b, sampleFlags, g.Texts(),
                            Accumulating(g))
            : BuildAluRegister(g.instruction, Destination(destination), AluOperation(operation), Source(aSource),
                               b, invertB, sampleFlags, g.Texts(), Accumulating(g));
    if (!Emitted(g, node, built))
        return 1;
    if (sampleFlags)
        FlagsAfter(g, operation);
    return 0;
}

int32_t EmitConditionalJump(G& g, IntermediateNode* node, int32_t conditionCode, bool branchWhenFalse,
                            const char* label, int32_t explicitCondition) {
    // A code without a case below leaves the condition at 0, which goes to the builder as it is.
    int32_t condition = 0;
    bool invert = false;
    switch (conditionCode) {
    case 1:
        condition = EIV_BCC_Z;
        break;
    case 2:
        condition = EIV_BCC_N;
        break;
    case 3:
        condition = EIV_BCC_CFLAG;
        break;
    // Codes 4 to 7 are tested through the opposite condition, so they set invert and the branch
    // sense is turned round after the switch.
    case 4:
    case 5:
        condition = EIV_BCC_LESS_THAN;
        invert = true;
        break;
    case 6:
    case 7:
        condition = EIV_BCC_LOWER_OR_EQUAL;
        invert = true;
        break;
    case 8:
        condition = explicitCondition;
        break;
    case 9:
        condition = EIV_BCC_SAMPLED_TDLA;
        break;
    case 10:
        condition = EIV_BCC_SAMPLED_TDLB;
        break;
    case 11:
        condition = EIV_BCC_SAMPLED_MRLA;
        break;
    case 12:
        condition = EIV_BCC_SAMPLED_MRLB;
        break;
    case 13:
        condition = EIV_BCC_SAMPLED_LSR;
        break;
    case 14:
        condition = EIV_BCC_FUNCTION_MODE0;
        break;
    case 15:
        condition = EIV_BCC_FUNCTION_MODE1;
        break;
    case 16:
        condition = EIV_BCC_SAMPLED_INPUT_PIN;
        break;
    case 22:
        // Branch-when-false on false always jumps, branch-when-true never: the caller's sense stands.
        condition = EIV_BCC_FALSE;
        break;
    default:
        break;
    }
    // The two senses are combined so that they cancel out. Code 4 with branchWhenFalse set gives
    // true != true, so the branch is taken when LESS_THAN is true.
    const bool whenFalse = branchWhenFalse != invert;
    return Emitted(g, node,
                   BuildBranch(g.instruction, condition, whenFalse ? EIV_BCF_FALSE : EIV_BCF_TRUE, EIV_JC_GOTO, true,
                               label, g.Texts(), Accumulating(g)))
               ? 0
               : 1;
}

int32_t ConditionalMove(G& g, IntermediateNode* node, int32_t condition, bool sense, int32_t destination,
                        int32_t source) {
    // The field stays 0 for a combination that cannot be expressed, such as condition 2 with sense
    // true, and is refused before any state is touched. Condition 1 with sense false selects the
    // move when Z is 1.
    int32_t field = 0;
    if (condition == 1)
        field = sense ? EIV_ASCE_IF_Z0 : EIV_ASCE_IF_Z1;
    else if (condition == 2 && !sense)
        field = EIV_ASCE_IF_N1;
    else if (condition == 3)
        field = sense ? EIV_ASCE_IF_C0 : EIV_ASCE_IF_C1;
    if (field == 0)
        return Error(g, node, 520, "unsupported ASCE operation specified");
    const bool outer = Accumulating(g);
    // A new instruction is started when this call owns it. Inside an outer accumulation a reset
    // would lose the fields gathered so far.
    if (!outer)
        g.instruction.Reset();
    // Accumulation is forced so that the addition of 0 and the condition field end up in the same
    // instruction; otherwise the move would stand without its condition.
    g.atomicAccumulate = 1;
    int32_t built = BuildAluImmediate(g.instruction, Destination(destination), EIV_ALU_ADD, Source(source), false, 0,
                                      nullptr, g.Texts(), true);
    if (built == 0)
        built = AddField(g.instruction, field, g.Texts());
    // The caller's state is restored on failure as well, and before Emitted, which reads it to
    // decide whether to write.
    g.atomicAccumulate = outer ? 1 : 0;
    // The builder ran in accumulating mode, so the opcode is completed here when no outer
    // accumulation is going to do it.
    if (built == 0 && !outer)
        built = EmitOpcode(g.Texts(), g.instruction);
    return Emitted(g, node, built) ? 0 : 1;
}

} // namespace codegen
