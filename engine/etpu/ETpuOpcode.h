#pragma once
// One eTPU microinstruction in decoded form. The simulator cracks each code word once and then runs the
// ordered sub-operation list with the values precomputed in the execution record; the disassembler
// cracks without sub-operations; the tool chain builds opcodes the other way through the setters.

#include "engine/etpu/ETpuDisAsm.h"
#include "engine/etpu/ETpuTables.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

// The tool chain's label reference that names a field's constant.
struct ETpuSymbolRef {
    std::string scope; // scope or class, may be empty
    std::string name;
    int32_t offset = 0; // offset or extra value
};

// The part of the P register that a RAM access moves.
enum ETpuPPortion : int32_t { EPP_NONE = 0, EPP_31_0 = 1, EPP_31_24 = 2, EPP_23_0 = 3 };

// Sixteen bytes: a linked program holds one opcode per instruction, and each opcode a slot per field that
// it has written.
struct ETpuFieldSlot {
    uint32_t raw = 0;  // bit pattern, or the constant of an immediate, address or part-field
    int16_t value = 0; // 0 for a field that carries a raw number only
    uint8_t field = 0;
    uint8_t present : 1 = 0;
    uint8_t soft : 1 = 0; // set as a default; an explicit setting replaces it
    std::unique_ptr<ETpuSymbolRef> symbol;
};
static_assert(kETpuFieldCount <= 256 && kETpuValueCount <= 32767);

// The numbers of one slot without its label, and the slot's field, packed to compare as bytes.
struct ETpuSlotScalars {
    uint32_t raw = 0;
    int32_t value = 0;
    uint8_t present = 0;
    uint8_t soft = 0;
    uint8_t field = 0;
    uint8_t unused = 0;
};

// One entry of the sub-operation list: the routine's rank and the value or field that named it (0 for the
// routines the cracker adds).
struct ETpuSubOpNode {
    ETpuSubOp rank;
    int16_t source;
};

constexpr int32_t kETpuMaxSubOps = 64;
constexpr int32_t kETpuMaxReservedMessages = 5;

// Values computed once at decode time for the sub-operations.
struct ETpuExecRecord {
    int32_t globalRamAddress = -4;
    int32_t channelRamOffset = 0;
    int32_t diobPreStep = 0;
    uint8_t pramRegIsP = 0;
    uint8_t zeroInsteadOfRam = 0;
    int32_t ramWidth = 0;
    int32_t semaphore = 0;
    uint32_t immediate = 0;
    uint8_t logicalOrShift = 0;
    uint8_t flagsSampled = 0;
    int32_t signBit = -3;
    int32_t opSize = -2;
    int32_t opMask = -1;
    uint8_t signedExtension = 0;
    uint32_t bInvertMask = 0;
    uint32_t carryIn = 0;
    uint32_t shiftRightFill = 0;
    uint32_t mduResultMask = 0xFFFFFF;
    uint8_t absOfRegister = 0;
    int32_t mduBusyLength = 2;
    uint8_t matchAWritten = 0;
    uint8_t matchBWritten = 0;
    uint8_t ertAByDestination = 0;
    uint8_t ertBByDestination = 0;
    // The instruction loads ertA/ertB from the match registers.
    uint8_t readsMatches = 0;
    int32_t branchDestination = 0;
    int32_t execute = 1;
    uint8_t flush = 0;
    int32_t branchOnFalse = 0;
    int32_t flagMask = -1;
    int32_t pdcmRaw = 0;
    int32_t tbsARaw = 0;
    int32_t tbsBRaw = 0;
    const char* illegalMduMessage = nullptr;
    const char* reservedMessages[kETpuMaxReservedMessages + 1] = {};
};

class ETpuOpcode {
public:
    ETpuOpcode();
    ~ETpuOpcode();
    ETpuOpcode(ETpuOpcode&& other) noexcept;
    ETpuOpcode& operator=(ETpuOpcode&& other) noexcept;
    // A deep copy: every slot with its own copy of the label, and the tool chain's position and sizes.
    // The sub-operation list and the execution record stay the simulator's and are not copied.
    ETpuOpcode(const ETpuOpcode& other);
    ETpuOpcode& operator=(const ETpuOpcode& other);
    // The whole opcode, the sub-operation list and the execution record too: after a copy of a cracked
    // opcode this one is what cracking the same word would have made of it.
    void AssignWhole(const ETpuOpcode& other);

    // Life cycle.
    void Reset();
    int32_t GetCrackedWord(uint32_t& word) const;
    void MarkCached(uint8_t flag1, uint8_t flag2);
    int32_t State() const { return m_state; }
    // The tool chain's assembled state.
    void SetAssembledWord(uint32_t word);

    // Cracking. A crack never fails on a bad word.
    int32_t CrackOpcode(uint32_t word, bool simulate);
    bool ClassifyFlow(uint32_t word, bool& conditional, bool& dispatch, bool& hasBranch);
    int32_t CrackToRawFields(uint32_t word);
    int32_t Unify();
    int32_t Quiesce();
    int32_t AddFunctions(bool simulate);
    int32_t PostCrackOpcode(bool simulate);
    int32_t CalculateCrackTimeCcsShift(int32_t& aWidth);
    int32_t CheckMduCarryInvert(bool longTexts, int32_t& id, const char*& message) const;
    // The word of the present fields in a format: its ONES bits and each encoded field's raw value at its
    // placement; 1 when a raw value does not fit its field.
    int32_t AssembleRawFields(int32_t format, uint32_t& word) const;

    // Field access.
    bool HasField(int32_t field) const {
        return field >= 0 && field < kETpuFieldCount && Slot(field).present != 0;
    }
    bool HasValue(int32_t value) const {
        int32_t field = m_tables->FieldOfValue(value);
        if (field == 0) {
            return false;
        }
        const ETpuFieldSlot& slot = Slot(field);
        return slot.present != 0 && slot.value == value;
    }
    int32_t GetFieldValue(int32_t field, int32_t& value) const;
    uint32_t RawValue(int32_t field) const;
    // A field that was never written answers an empty slot of field 0.
    const ETpuFieldSlot& Slot(int32_t field) const { return SlotAt(m_index[field]); }
    bool IsFieldSet(int32_t field, const char*& message) const;
    int32_t SetFieldValue(int32_t value, const char*& message);
    int32_t SetFieldDefault(int32_t value, const char*& message);
    int32_t SetFieldConst(int32_t field, uint32_t constant, const char*& message);
    int32_t ReplaceFieldConst(int32_t field, uint32_t constant, bool keepSymbol, const char*& message);
    int32_t SetFieldValueAndConst(int32_t value, uint32_t constant, const char*& message);
    void ClearField(int32_t field);
    // Clears the value but leaves the label, which the object writer still reads from the slot.
    void ClearFieldKeepLabel(int32_t field);
    void SetFieldSymbol(int32_t field, std::unique_ptr<ETpuSymbolRef> symbol);
    const ETpuSymbolRef* GetFieldSymbol(int32_t field) const {
        return field >= 0 && field < kETpuFieldCount ? Slot(field).symbol.get() : nullptr;
    }
    // False only when no slot holds a label.
    bool MayHoldSymbols() const { return m_hasSymbols != 0; }
    // The slots whose numbers are not all zero, in field order, and the setting back of one: what a step
    // that rewrites only numbers leaves can be replayed on an opcode without labels. -1 when more than
    // max slots hold numbers.
    int32_t GetUsedSlotScalars(ETpuSlotScalars* out, int32_t max) const;
    void SetSlotScalars(const ETpuSlotScalars& in) {
        ETpuFieldSlot& slot = Touch(in.field);
        slot.raw = in.raw;
        slot.value = in.value;
        slot.present = in.present;
        slot.soft = in.soft;
    }
    int32_t GetFieldSymbolText(int32_t field, char* buffer, size_t size) const;
    int32_t GetForcedFormat(int32_t& format) const;
    int32_t GetForcedOpcode(uint32_t& word) const;
    bool IsFormatForced() const { return HasField(EIF_FORMAT_FORCED); }
    bool IsOpcodeForced() const { return HasField(EIF_OPCODE_FORCED); }
    // False when no field carries a symbol (true does not promise one).
    bool MayHaveSymbols() const { return m_hasSymbols != 0; }
    bool IsCrackFormat(int32_t format) const;

    // Predicates of the tool chain and the disassembler.
    static bool IsAFormat(int32_t format) { return format >= 0 && format <= 3; }
    static bool IsBFormat(int32_t format) { return format >= 4 && format <= 10; }
    bool IsMduOp() const;
    // The steps the multiply-divide unit stays busy after the operation of that ALU value starts; the
    // simulator's execution record and the linker's thread-length analysis both take it from here.
    static int32_t MduLatencyOfAlu(int32_t alu);
    int32_t GetMduOperands(int32_t& aSource, int32_t& bSource) const;
    bool IsDivide() const;
    bool IsShiftOp() const;
    bool IsLogicalOp() const;
    static bool IsLogicalOrShiftValue(int32_t value) { return value >= 33 && value <= 42; }
    bool HasImmediate() const { return HasValue(EIV_BBS_IMM); }
    bool IsSymbolImmediate() const;
    bool IsRegisterBSource() const;
    bool IsAlternateSource() const;
    bool IsAlternateDestination() const;
    bool IsByteLaneImmediate() const;
    bool IsTwoByteMaskImmediate() const;
    bool IsShiftAmountImmediate() const;
    bool IsSpecialImmediate() const;
    bool GetSpecialAddConstant(uint32_t& constant) const;

    // What the tool chain keeps with an opcode: where it came from, the part of the P register that its
    // RAM access moves (ETpuPPortion) and the width of its operation (8, 16 or 24; 0 unknown).
    void SetSourcePosition(const char* file, int32_t line, int32_t position);
    const std::string& SourceFile() const { return m_srcFile != nullptr ? *m_srcFile : NoSourceFile(); }
    int32_t SourceLine() const { return m_srcLine; }
    int32_t SourcePosition() const { return m_srcPosition; }
    void SetPPortion(int32_t portion) { m_pPortion = portion; }
    int32_t PPortion() const { return m_pPortion; }
    void SetOperationWidth(int32_t width) { m_opWidth = width; }
    int32_t OperationWidth() const { return m_opWidth; }

    // The linker's transformations move whole slots between opcodes: every word of the slot and a label
    // of its own. The opcode is left unfitted.
    void CopySlot(int32_t field, const ETpuOpcode& from) {
        const ETpuFieldSlot& source = from.Slot(field);
        const ETpuSlotScalars numbers{source.raw, source.value, source.present, source.soft, 0, 0};
        std::unique_ptr<ETpuSymbolRef> symbol =
            source.symbol != nullptr ? std::make_unique<ETpuSymbolRef>(*source.symbol) : nullptr;
        ETpuFieldSlot& slot = Touch(field);
        slot.present = numbers.present;
        slot.value = static_cast<int16_t>(numbers.value);
        slot.soft = numbers.soft;
        slot.raw = numbers.raw;
        slot.symbol = std::move(symbol);
        m_hasSymbols = m_hasSymbols != 0 || slot.symbol != nullptr ? 1 : 0;
        m_state = 0;
    }

    // Sub-operation list, in rank order.
    void AddSubOp(ETpuSubOp subOp, bool simulate, int16_t source = 0);
    void RemoveSubOp(ETpuSubOp subOp);
    void RemoveFieldSubOps(int32_t field);
    void ClearFuncList() { m_funcCount = 0; }
    std::span<const ETpuSubOpNode> FuncList() const {
        return {m_funcList.get(), static_cast<size_t>(m_funcCount)};
    }

    // ------------------------------------------------------------------------------------------------
    // Disassembly text (ETpuDisAsm.cpp). The lines name branch destinations through the lookup, which may
    // be null. Every line buffer holds lineSize characters; the format-name outputs (may be null) too.

    // Cracks the word without sub-operations and returns the number of lines written.
    static int32_t DisAsm(uint32_t word, char* const* lines, int32_t lineCount, char* formatName1,
                          char* formatName2, size_t lineSize, const ETpuLabelLookup* labels);
    // The lines of this opcode, which must hold a word (cracked, or assembled by the tool chain).
    int32_t DisAsmChild(char* const* lines, int32_t lineCount, char* formatName1, char* formatName2,
                        size_t lineSize, const ETpuLabelLookup* labels) const;
    // Line 0 or 1 of an entry-table word; 1 for an index outside 0..31 or another line.
    static int32_t DisAsmEntryWord(uint32_t entryWord, int32_t entryIndex, int32_t line, char* text,
                                   size_t size, int32_t tableType);
    // The raw field dump of a cracked opcode: format, then every present field as name=text.
    void GetFieldStr(char* buffer, size_t size, bool hideFormatFields) const;

    // The field text routines: each appends its item to the group's line and may leave the address
    // expression of a named RAM symbol in the group's comment.
    void DisAsmArithText(ETpuTextCursor& out, ETpuTextCursor& comment, const ETpuLabelLookup* labels) const;
    void DisAsmRamText(ETpuTextCursor& out, ETpuTextCursor& comment, const ETpuLabelLookup* labels) const;
    void DisAsmReservedSizeText(ETpuTextCursor& out, ETpuTextCursor& comment,
                                const ETpuLabelLookup* labels) const;
    void DisAsmSemaphoreText(ETpuTextCursor& out, ETpuTextCursor& comment,
                             const ETpuLabelLookup* labels) const;
    void DisAsmBranchText(ETpuTextCursor& out, ETpuTextCursor& comment, const ETpuLabelLookup* labels) const;
    void DisAsmReturnText(ETpuTextCursor& out, ETpuTextCursor& comment, const ETpuLabelLookup* labels) const;
    // ------------------------------------------------------------------------------------------------

    // Written by the post-crack stage, read (and the execute flag rewritten) by the sub-operations.
    ETpuExecRecord m_exec;
    // Scratch words for the sub-operations.
    int32_t m_scratch[3] = {0, 0, -1};
    uint8_t m_cacheValid = 0;
    uint8_t m_cacheFlag1 = 0;
    uint8_t m_cacheFlag2 = 0;

private:
    void DisAsmFieldText(int32_t field, ETpuTextCursor& out, ETpuTextCursor& comment,
                         const ETpuLabelLookup* labels) const;
    int32_t SetValue(int32_t value, bool isDefault, const char*& message);
    int32_t FieldValueOrZero(int32_t field) const {
        const ETpuFieldSlot& slot = Slot(field);
        return slot.present != 0 ? slot.value : 0;
    }
    void SetImmediate(uint32_t immediate);
    void AppendReservedMessage(const char* text);

    // Slots are handed out in the order the fields are first written, from the opcode itself (a cracked
    // word writes fewer than that) or, once more fields are written, from a block that then holds them all
    // until the opcode goes. Number 0 is the empty slot that every unwritten field reads. The move to the
    // block is the one time a slot moves: no reference to a slot is held across the first write of another
    // field.
    static constexpr int32_t kInlineSlots = 32;
    const ETpuFieldSlot& SlotAt(uint8_t at) const { return m_store[at]; }
    ETpuFieldSlot& SlotAt(uint8_t at) { return m_store[at]; }
    // Every write of a slot goes through here: a field whose bit is clear has no slot, so that a reset and
    // the listing of the used slots visit the written ones alone.
    ETpuFieldSlot& Touch(int32_t field) {
        uint8_t at = m_index[field];
        if (at == 0) {
            at = m_used;
            if (at == kInlineSlots && m_store == m_inline) {
                MoveToBlock();
            }
            // A slot not handed out holds no label.
            ETpuFieldSlot& slot = m_store[at];
            slot.raw = 0;
            slot.value = 0;
            slot.field = static_cast<uint8_t>(field);
            slot.present = 0;
            slot.soft = 0;
            m_used = static_cast<uint8_t>(at + 1);
            m_index[field] = at;
            m_touched[field >> 6] |= uint64_t{1} << (field & 63);
            return slot;
        }
        return m_store[at];
    }
    void MoveToBlock();
    // Every field back to no slot, the labels freed.
    void DropSlots();
    // Takes the slots of the other, which is left with none.
    void TakeSlots(ETpuOpcode& other) noexcept;

    const ETpuTables* m_tables;
    uint8_t m_index[kETpuFieldCount] = {};
    uint8_t m_used = 1;
    uint64_t m_touched[(kETpuFieldCount + 63) / 64] = {};
    ETpuFieldSlot* m_store = m_inline;
    ETpuFieldSlot m_inline[kInlineSlots];
    std::unique_ptr<ETpuFieldSlot[]> m_overflow;
    // Only a crack for the simulator lists sub-operations; the block is made then and kept.
    std::unique_ptr<ETpuSubOpNode[]> m_funcList;
    int32_t m_funcCount = 0;
    void CopyFuncList(const ETpuOpcode& other);
    uint32_t m_word = 0xFFFFFFFFu;
    int32_t m_state = 2;
    uint8_t m_hasSymbols = 0; // lets a reset skip the symbol slots
    // Opcodes of one file share its name: a linked program holds one opcode per instruction.
    std::shared_ptr<const std::string> m_srcFile;
    static const std::string& NoSourceFile();
    int32_t m_srcLine = -1;
    int32_t m_srcPosition = 0;
    int32_t m_pPortion = 0;
    int32_t m_opWidth = 0;
};
