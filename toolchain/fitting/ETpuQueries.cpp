/*
 * Answers questions about one eTPU opcode, or a pair of them, from the field slots, and rewrites
 * the labels attached to address fields. The queries combine a field's presence, decoded value,
 * raw bits and symbol, and copy what they find to out parameters. Many lookups return 0 for found
 * and 1 for not found, while the yes/no tests return bool. Name pointers handed out point into the
 * opcode's own symbol, so they are good only while that symbol stays in place. The sub-instruction
 * tests share one table, built on first use.
 */
#include "toolchain/fitting/ETpuQueries.h"

#include "common/Screen.h"
#include "toolchain/fitting/ETpuFitSupport.h"

#include <cstring>
#include <vector>

namespace etpu_fit {

namespace {

constexpr const char* kAlreadySet = "The sub-instruction field has already been set";
constexpr const char* kInvalidFieldName = "Invalid opcode field name encountered";

constexpr int32_t kFlcClear0 = 345;
constexpr int32_t kFlcSet0 = 346;
constexpr int32_t kFlcClear1 = 347;
constexpr int32_t kFlcSet1 = 348;
constexpr int32_t kAbsChan = EIV_ABS_CHAN;

// Raw bits of 0 are not enough: an immediate with a symbol may get another value when the label is
// resolved, so it must not pass as zero.
bool PlainZero(const ETpuOpcode& op) {
    return op.HasImmediate() && op.Slot(EIF_BBS).raw == 0 && op.GetFieldSymbol(EIF_BBS) == nullptr;
}

bool Named(const ETpuSymbolRef* label) {
    return label != nullptr && !label->name.empty();
}

// Gives the width in bits, or -1 for any other size value. The access queries pass that -1 on to
// their callers.
int32_t WidthOf(const ETpuOpcode& op) {
    switch (ValueOf(op, EIF_RSIZ)) {
    case EIV_RSIZ_INT32:
        return 32;
    case EIV_RSIZ_INT24:
        return 24;
    case EIV_RSIZ_INT8:
        return 8;
    default:
        return -1;
    }
}

// A word address as the byte address that the access moves: a 24-bit access skips the word's top byte.
int32_t ByteAddressOf(const ETpuOpcode& op, int32_t field) {
    // Undoes the division by 4 made when an address is stored: raw 5 gives byte 20 for a 32-bit
    // access and 21 for a 24-bit one.
    return static_cast<int32_t>(op.Slot(field).raw * 4) + (op.HasValue(EIV_RSIZ_INT24) ? 1 : 0);
}

bool AnySet(const ETpuOpcode& op, std::initializer_list<int32_t> fields) {
    for (int32_t f : fields) {
        if (op.HasField(f)) {
            return true;
        }
    }
    return false;
}

// The fields of each kind of sub-instruction, gathered once: the optimiser's walks ask this of nearly
// every opcode they pass, and the table holds every kind's rows in one list.
struct Sub_Instr_Fields {
    std::vector<int32_t> ofKind[kETpuSubInstrCount];

    Sub_Instr_Fields() {
        for (const ETpuSubInstrRow& r : TheETpuTables().SubInstrRows()) {
            // A kind outside the range would index past ofKind, so such rows are dropped.
            if (r.row < 0 || r.row >= kETpuSubInstrCount) {
                continue;
            }
            // A row's list ends at its first 0 or, when it is full, at the array's length. Rows of
            // the same kind add to the same list.
            for (int32_t i = 0; i < kETpuMaxSubInstrFields && r.fields[i] != 0; ++i) {
                ofKind[r.row].push_back(r.fields[i]);
            }
        }
    }
};

// One present field of the kind is enough, so a field listed under two kinds makes both of them
// answer true.
bool HasSubInstr(const ETpuOpcode& op, int32_t row) {
    // Built by the first call and reused afterwards, so later changes to the opcode tables would
    // not show up here.
    static const Sub_Instr_Fields kinds;
    if (row < 0 || row >= kETpuSubInstrCount) {
        return false;
    }
    for (int32_t field : kinds.ofKind[row]) {
        if (op.HasField(field)) {
            return true;
        }
    }
    return false;
}

// Returns the CCS value, else the CCSV value, skipping either when it says discard. CCS wins when
// both sample, and 0 means that no flags are sampled.
int32_t FlagSampling(const ETpuOpcode& op) {
    if (op.HasField(EIF_CCS) && !op.HasValue(EIV_CCS_DISCARD)) {
        return op.Slot(EIF_CCS).value;
    }
    if (op.HasField(EIF_CCSV) && !op.HasValue(EIV_CCSV_DISCARD)) {
        return op.Slot(EIF_CCSV).value;
    }
    return 0;
}

// A null scope or name becomes an empty string, because assigning a null pointer to a std::string
// is undefined. The opcode takes ownership of the new symbol.
void SetLabel(ETpuOpcode& op, int32_t field, const char* scope, const char* name, int32_t extra) {
    auto label = std::make_unique<ETpuSymbolRef>();
    label->scope = scope != nullptr ? scope : "";
    label->name = name != nullptr ? name : "";
    label->offset = extra;
    op.SetFieldSymbol(field, std::move(label));
}

// Fails only when the opcode lacks the wanted direction, and then leaves info alone. A missing or
// unusable address is not a failure: byteAddress becomes -1, and the caller has to look at it and
// at kind.
int32_t RamInfoOf(const ETpuOpcode& op, int32_t rw, RamInfo& info) {
    if (!op.HasValue(rw)) {
        return 1;
    }
    info = RamInfo{};
    if (GetRamByteAddress(op, info.byteAddress) != 0) {
        info.byteAddress = -1;
    }
    info.rsiz = ValueOf(op, EIF_RSIZ);
    info.pd = ValueOf(op, EIF_PD);
    info.zero = op.HasValue(EIV_ZRO_ZERO);
    // The first field present decides, so STC counts only when none of the three address fields
    // tested before it is there. An access with just EIF_AID_2_0 has a byte address but the kind
    // RK_NONE.
    info.kind = op.HasField(EIF_AID_7_0)          ? RK_GLOBAL
                : op.HasField(EIF_AID_6_0)        ? RK_CHANNEL
                : op.HasField(EIF_AID_6_0_ENGINE) ? RK_ENGINE
                : op.HasField(EIF_STC)            ? RK_BY_DIOB
                                                  : RK_NONE;
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Labels.

int32_t SetFieldLabel(int32_t field, ETpuOpcode& opcode, const char* scope, const char* name, uint32_t value,
                      int32_t extra, const char*& message) {
    // Field 0 is refused because it stands for "no such field", which is also how the name lookup
    // below reports failure.
    if (field <= 0 || field >= kETpuFieldCount) {
        message = kInvalidFieldName;
        return 1;
    }
    // A field whose soft mark is not 0 may be replaced; one that was set firmly is refused and
    // left unchanged.
    if (opcode.HasField(field) && opcode.Slot(field).soft == 0) {
        message = kAlreadySet;
        return 1;
    }
    // The old content goes before the new constant is tried, so a refused constant does not bring
    // it back.
    opcode.ClearField(field);
    if (opcode.SetFieldConst(field, value, message) != 0) {
        return 1;
    }
    SetLabel(opcode, field, scope, name, extra);
    return 0;
}

// Looks the field up by name and attaches the label with the constant 0, so that the address rests
// on the label and extra alone.
int32_t SetFieldLabelByName(const char* fieldName, ETpuOpcode& opcode, const char* scope, const char* name,
                            int32_t extra, const char*& message) {
    // Whole names are compared: a name read from an object file may be shorter than any of ours.
    int32_t field = fieldName != nullptr && std::strcmp(fieldName, "AID_6_0_") == 0
                        ? EIF_AID_6_0
                        : ETpuTables::FieldOfAsciiName(fieldName);
    if (field == 0) {
        message = kInvalidFieldName;
        return 1;
    }
    // Clearing here lets the label replace a field that is already set, which SetFieldLabel by
    // itself would refuse.
    opcode.ClearField(field);
    return SetFieldLabel(field, opcode, scope, name, 0, extra, message);
}

// Walks the labels one call at a time: start with position 0 or less and call until the result is
// 1. Each hit moves position just past the field found, so the caller must pass the same variable
// back unchanged.
int32_t GetNextLabelField(const ETpuOpcode& opcode, int32_t& position, LabelField& out) {
    if (!opcode.MayHoldSymbols()) {
        return 1; // most opcodes have no label at all
    }
    for (int32_t field = position < 0 ? 0 : position; field < kETpuFieldCount; ++field) {
        const ETpuSymbolRef* label = opcode.GetFieldSymbol(field);
        // A symbol with an empty name, such as SetResolvedRamAddress leaves, has nothing to look
        // up and is skipped.
        if (!opcode.HasField(field) || !Named(label)) {
            continue;
        }
        position = field + 1;
        out = LabelField{};
        out.field = field;
        out.scope = label->scope.c_str();
        out.name = label->name.c_str();
        out.extra = label->offset;
        // For the address fields, largest is a limit in words and shift turns bytes into words:
        // 127 with a shift of 2 means that byte 508 is the last word a channel address reaches.
        switch (field) {
        case EIF_BBS:
            out.largest = 0xFFFFFF;
            break;
        case EIF_AID_7_0:
            out.largest = 255;
            out.shift = 2;
            break;
        case EIF_AID_6_0:
        case EIF_AID_6_0_ENGINE:
            out.largest = 127;
            out.shift = 2;
            break;
        case EIF_AID_2_0:
            out.largest = 7;
            out.shift = 2;
            break;
        case EIF_BAF_13_0:
            out.largest = 0x3FFF;
            out.shift = 2;
            out.bitPosition = 5;
            break;
        default:
            // When the error call returns, the label is still handed out, with the default limits
            // of LabelField.
            TheScreen().InternalError("Unsupported label type", TheETpuTables().FieldName(field));
            break;
        }
        return 0;
    }
    return 1;
}

// Any symbol on the branch address counts, even one with an empty name, so callers that need a
// real label must check the name themselves.
int32_t GetBranchLabel(const ETpuOpcode& opcode, const char*& scope, const char*& name) {
    const ETpuSymbolRef* label = opcode.GetFieldSymbol(EIF_BAF_13_0);
    if (label == nullptr) {
        return 1;
    }
    scope = label->scope.c_str();
    name = label->name.c_str();
    return 0;
}

// Stores the word address and puts a fresh symbol on it: byte 45 becomes word 11, which a 24-bit
// access reads back as 11 * 4 + 1 = 45. On failure the symbol is not touched.
int32_t SetChanVarAddress(int32_t byteAddress, ETpuOpcode& opcode, const char* name, int32_t extra) {
    const char* message = nullptr;
    if (opcode.ReplaceFieldConst(EIF_AID_6_0, static_cast<uint32_t>(byteAddress) / 4, true, message) != 0) {
        return 1;
    }
    const ETpuSymbolRef* old = opcode.GetFieldSymbol(EIF_AID_6_0);
    std::string keep =
        old != nullptr && name != nullptr && old->name == name ? old->name : (name ? name : "");
    // The new symbol has no scope. IsChanVarAccessAt still matches it, as it compares names only,
    // but GetChanVarRef needs a scope and returns 1 from here on.
    SetLabel(opcode, EIF_AID_6_0, "", keep.c_str(), extra);
    return 0;
}

// The symbol has neither scope nor name, so GetNextLabelField passes over it. It is kept for its
// offset, which GetEngineVarMimimal subtracts from the byte address.
int32_t SetResolvedRamAddress(bool engineRelative, int32_t byteAddress, ETpuOpcode& opcode, int32_t extra) {
    int32_t field = engineRelative ? EIF_AID_6_0_ENGINE : EIF_AID_7_0;
    const char* message = nullptr;
    if (opcode.ReplaceFieldConst(field, static_cast<uint32_t>(byteAddress) / 4, true, message) != 0) {
        return 1;
    }
    SetLabel(opcode, field, "", "", extra);
    return 0;
}

// Compares whole words, so bytes 20 and 21 both match a field holding 5. An 8-bit access does not
// match, whatever its address and name.
bool IsChanVarAccessAt(int32_t byteAddress, const ETpuOpcode& opcode, const char* name) {
    const ETpuSymbolRef* label = opcode.GetFieldSymbol(EIF_AID_6_0);
    return opcode.HasField(EIF_AID_6_0) &&
           opcode.Slot(EIF_AID_6_0).raw == static_cast<uint32_t>(byteAddress) / 4 && label != nullptr &&
           name != nullptr && label->name == name &&
           (opcode.HasValue(EIV_RSIZ_INT32) || opcode.HasValue(EIV_RSIZ_INT24));
}

// The path is emptied even on failure, while line keeps its old value. A negative line number
// means that the opcode has no source position.
int32_t GetSrcFileAndLine(std::string& path, const ETpuOpcode& opcode, int32_t& line) {
    path.clear();
    if (opcode.SourceFile().empty() || opcode.SourceLine() < 0) {
        return 1;
    }
    path = opcode.SourceFile();
    line = opcode.SourceLine();
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// RAM access.

int32_t GetRamByteAddress(const ETpuOpcode& opcode, int32_t& byteAddress) {
    for (int32_t field : {EIF_AID_7_0, EIF_AID_6_0, EIF_AID_2_0, EIF_AID_6_0_ENGINE}) {
        if (opcode.HasField(field)) {
            // All ones means that there is no usable address. The search stops at once, without
            // trying the remaining fields, and byteAddress keeps its old value.
            if (opcode.Slot(field).raw == 0xFFFFFFFFu) {
                return 1;
            }
            byteAddress = ByteAddressOf(opcode, field);
            return 0;
        }
    }
    return 1;
}

// A read must have a known kind, so RK_NONE gives 1 here although info has been filled.
// GetRamWriteInfo accepts such an opcode, and its callers must check kind.
int32_t GetRamReadInfo(const ETpuOpcode& opcode, RamInfo& info) {
    if (RamInfoOf(opcode, EIV_RW_READ, info) != 0) {
        return 1;
    }
    return info.kind == RK_NONE ? 1 : 0;
}

int32_t GetRamWriteInfo(const ETpuOpcode& opcode, RamInfo& info) {
    return RamInfoOf(opcode, EIV_RW_WRITE, info);
}

// Needs both the field and a named symbol. The flag read is false for anything but a read,
// including an opcode that has no RW field.
int32_t GetFieldVarRef(int32_t field, const ETpuOpcode& opcode, const char*& name, int32_t& width,
                       int32_t& extra, bool& read) {
    const ETpuSymbolRef* label = opcode.GetFieldSymbol(field);
    if (!opcode.HasField(field) || !Named(label)) {
        return 1;
    }
    name = label->name.c_str();
    width = WidthOf(opcode);
    extra = label->offset;
    read = opcode.HasValue(EIV_RW_READ);
    return 0;
}

int32_t GetRamAccess(int32_t field, const ETpuOpcode& opcode, int32_t& byteAddress, int32_t& width,
                     bool& read) {
    if (!opcode.HasField(field)) {
        return 1;
    }
    byteAddress = ByteAddressOf(opcode, field);
    width = WidthOf(opcode);
    read = opcode.HasValue(EIV_RW_READ);
    return 0;
}

// Needs a scope as well as a name, since the scope is handed out as the class name.
int32_t GetChanVarRef(const ETpuOpcode& opcode, const char*& className, const char*& name, int32_t& width,
                      int32_t& extra, bool& read) {
    const ETpuSymbolRef* label = opcode.GetFieldSymbol(EIF_AID_6_0);
    if (!opcode.HasField(EIF_AID_6_0) || label == nullptr || label->scope.empty() || label->name.empty()) {
        return 1;
    }
    className = label->scope.c_str();
    name = label->name.c_str();
    width = WidthOf(opcode);
    extra = label->offset;
    read = opcode.HasValue(EIV_RW_READ);
    return 0;
}

int32_t GetChanRamAccess(const ETpuOpcode& opcode, int32_t& byteAddress, int32_t& width, bool& read) {
    return GetRamAccess(EIF_AID_6_0, opcode, byteAddress, width, read);
}

void GetEngineVarMimimal(bool& read, const ETpuOpcode& opcode, int32_t& byteAddress, int32_t& width,
                         int32_t& offset) {
    const ETpuSymbolRef* label = opcode.GetFieldSymbol(EIF_AID_6_0_ENGINE);
    // The label is tested first because its offset is used below. The code after the fatal error
    // relies on that call not returning.
    if (label == nullptr || !opcode.HasField(EIF_RW) ||
        GetRamAccess(EIF_AID_6_0_ENGINE, opcode, byteAddress, width, read) != 0) {
        TheScreen().FatalInternalError("GetEngineVarMimimal() called while not in the minimal state", "");
    }
    // Leaves the part of the address that the label's offset does not cover: byte address 21 with
    // a label offset of 8 gives 13.
    offset = byteAddress - label->offset;
}

// The channel counterpart of GetEngineVarMimimal, which also insists on a scope, because that
// becomes the class name. The symbol's name may be empty.
void GetChannelVarMimimal(const ETpuOpcode& opcode, bool& read, int32_t& byteAddress, int32_t& width,
                          const char*& className, int32_t& offset) {
    const ETpuSymbolRef* label = opcode.GetFieldSymbol(EIF_AID_6_0);
    if (label == nullptr || label->scope.empty() || !opcode.HasField(EIF_RW) ||
        GetRamAccess(EIF_AID_6_0, opcode, byteAddress, width, read) != 0) {
        TheScreen().FatalInternalError("GetChannelVarMimimal() called while not in the minimal state", "");
    }
    className = label->scope.c_str();
    offset = byteAddress - label->offset;
}

// ---------------------------------------------------------------------------------------------------------
// Program flow and moves.

int32_t GetFlowInfo(const ETpuOpcode& opcode, FlowInfo& info) {
    // The tests run from strongest to weakest: an end hides a return, a return hides a dispatch,
    // and the branch fields count only when none of these is present. The result is always 0.
    info = FlowInfo{};
    bool flush = opcode.HasValue(EIV_FLS_FLUSH);
    if (opcode.HasValue(EIV_END_END)) {
        info.kind = FK_END;
    } else if (opcode.HasValue(EIV_RD_RETURN) || opcode.HasValue(EIV_RTN_RETURN)) {
        info.kind = FK_RETURN;
    } else if (opcode.HasValue(EIV_RD_DISPATCH_CALL)) {
        info.kind = FK_DISPATCH_CALL;
    } else if (opcode.HasValue(EIV_RD_DISPATCH_JUMP)) {
        // A false condition that is expected to be true can never hold, so this branch is never
        // taken and counts as no flow at all.
        info.kind = FK_DISPATCH_JUMP;
    } else if (!opcode.HasField(EIF_BCC) ||
               (opcode.HasValue(EIV_BCC_FALSE) && opcode.HasValue(EIV_BCF_TRUE))) {
        info.kind = FK_NONE;
    } else {
        // The never-taken pair was sorted out above, so a false condition here is one expected to
        // be false, which always holds.
        bool always = opcode.HasValue(EIV_BCC_FALSE);
        info.kind = opcode.HasValue(EIV_JC_CALL) ? (always ? FK_CALL : FK_CONDITIONAL_CALL)
                                                 : (always ? FK_GOTO : FK_CONDITIONAL_GOTO);
        // A missing BCF field is read as "expected false", in line with the test for an
        // unconditional branch above.
        TheETpuTables().BranchCondition(
            ValueOf(opcode, EIF_BCC),
            opcode.HasField(EIF_BCF) ? int32_t{opcode.Slot(EIF_BCF).value} : EIV_BCF_FALSE, info.condition);
        const ETpuSymbolRef* label = opcode.GetFieldSymbol(EIF_BAF_13_0);
        // With a named label the address is not settled yet, so it is given as -1. Otherwise the
        // raw word address is turned into bytes: 16 becomes 64.
        if (Named(label)) {
            info.label = label->name;
            info.address = -1;
        } else {
            info.address = static_cast<int32_t>(opcode.RawValue(EIF_BAF_13_0) * 4);
        }
    }
    // With no flow change or an end, flush is reported as true whatever the FLS field says.
    info.flush = info.kind == FK_NONE || info.kind == FK_END ? true : flush;
    return 0;
}

// A move is an addition of zero. The mere presence of CIN, BINV or SRC rules it out, whatever
// their values, and info is then left unchanged.
bool GetMoveInfo(const ETpuOpcode& opcode, MoveInfo& info) {
    if (!opcode.HasValue(EIV_ALU_ADD) || !PlainZero(opcode) || AnySet(opcode, {EIF_CIN, EIF_BINV, EIF_SRC})) {
        return false;
    }
    info.flagSampling = FlagSampling(opcode);
    // NIL is turned into 0, so callers can test for "no size or condition" with one comparison.
    info.asce = opcode.HasValue(EIV_ASCE_NIL) ? 0 : ValueOf(opcode, EIF_ASCE);
    info.abs = ValueOf(opcode, EIF_ABS);
    info.abd = ValueOf(opcode, EIF_ABD);
    info.sext = ValueOf(opcode, EIF_SEXT);
    return true;
}

// Accepts only a full copy: flag sampling, a size or condition in ASCE, or sign extension each
// make it false, because the opcode would then do more or less than copy the register.
bool GetPlainMove(int32_t& abd, int32_t& abs, const ETpuOpcode& opcode) {
    MoveInfo move;
    if (!GetMoveInfo(opcode, move) || move.flagSampling != 0 || move.asce != 0 || move.sext != 0) {
        return false;
    }
    abd = move.abd;
    abs = move.abs;
    return true;
}

// In spite of its name this wants an 8-bit or 16-bit move. A full-width one, whose asce is 0,
// gives false, and sign extension is not looked at.
bool IsSimpleMove(const ETpuOpcode& opcode) {
    MoveInfo move;
    return GetMoveInfo(opcode, move) && move.flagSampling == 0 &&
           (move.asce == EIV_ASCE_SIZE8 || move.asce == EIV_ASCE_SIZE16);
}

// Adding the immediate to the constant-zero source yields the immediate itself. When label is not
// null the number may still change, so callers must not rely on immediate alone.
bool GetLoadImmediate(const ETpuOpcode& opcode, uint32_t& immediate, const ETpuSymbolRef*& label,
                      int32_t& abd) {
    if (!opcode.HasValue(EIV_ALU_ADD) || !opcode.HasValue(EIV_ABS_U24_0) || !opcode.HasImmediate() ||
        FlagSampling(opcode) != 0) {
        return false;
    }
    immediate = opcode.Slot(EIF_BBS).raw;
    label = opcode.GetFieldSymbol(EIF_BBS);
    abd = ValueOf(opcode, EIF_ABD);
    return true;
}

// Covers operations that combine a real register with an immediate, whatever the ALU function.
// Constant zero as the source is excluded, so no opcode passes both this and GetLoadImmediate.
bool GetImmediateOperands(const ETpuOpcode& opcode, uint32_t& immediate, const ETpuSymbolRef*& label,
                          int32_t& abs, int32_t& abd) {
    if (!opcode.HasImmediate() || !opcode.HasField(EIF_ABS) || opcode.HasValue(EIV_ABS_U24_0)) {
        return false;
    }
    immediate = opcode.Slot(EIF_BBS).raw;
    label = opcode.GetFieldSymbol(EIF_BBS);
    abs = opcode.Slot(EIF_ABS).value;
    abd = ValueOf(opcode, EIF_ABD);
    return true;
}

bool GetStcReadSize(const ETpuOpcode& opcode, int32_t& width) {
    if (!opcode.HasField(EIF_STC) || !opcode.HasValue(EIV_RW_READ)) {
        return false;
    }
    switch (ValueOf(opcode, EIF_RSIZ)) {
    case EIV_RSIZ_INT32:
        width = 32;
        break;
    case EIV_RSIZ_INT8:
        width = 8;
        break;
    case EIV_RSIZ_RESERVED:
        width = 0;
        break;
    // Unlike WidthOf, which gives -1, other size values count as 24 bits here.
    default:
        width = 24;
        break;
    }
    return true;
}

// With an ALU field the destination in ABD decides alone. Otherwise only a RAM read can load a
// register, and either flag switches that part off.
bool WritesRegister(const ETpuOpcode& opcode, int32_t registerId, bool flag1, bool flag2) {
    const ETpuTables& tables = TheETpuTables();
    if (opcode.HasField(EIF_ALU)) {
        return tables.AbdToReg(ValueOf(opcode, EIF_ABD)) == registerId;
    }
    if (!HasRamSubInstr(opcode) || flag1 || flag2 || !opcode.HasValue(EIV_RW_READ)) {
        return false;
    }
    // Missing fields get defaults: P for the register and 24 bits for the size. A 32-bit load into
    // P is matched only by register id 15; other pairs go through RamAccessReg.
    int32_t pd = opcode.HasField(EIF_PD) ? int32_t{opcode.Slot(EIF_PD).value} : EIV_PD_P;
    int32_t loaded =
        pd == EIV_PD_P && opcode.HasValue(EIV_RSIZ_INT32)
            ? 15
            : ETpuTables::RamAccessReg(pd, opcode.HasField(EIF_RSIZ) ? int32_t{opcode.Slot(EIF_RSIZ).value}
                                                                     : EIV_RSIZ_INT24);
    return loaded == registerId;
}

// ---------------------------------------------------------------------------------------------------------
// Yes/no tests.

int32_t CountUsedFields(const ETpuOpcode& opcode) {
    int32_t count = 0;
    // Starts at 1 because 0 is not a field, and stops before EIF_RSV, so the count depends on the
    // order of the field numbers.
    for (int32_t f = 1; f < EIF_RSV; ++f) {
        count += opcode.HasField(f) ? 1 : 0;
    }
    return count;
}

bool HasChannelSubInstr(const ETpuOpcode& opcode) {
    return HasSubInstr(opcode, ESI_CHANNEL);
}

bool HasRamSubInstr(const ETpuOpcode& opcode) {
    return HasSubInstr(opcode, ESI_RAM);
}

bool HasAluSubInstr(const ETpuOpcode& opcode) {
    return HasSubInstr(opcode, ESI_ALU);
}

bool HasFlowSubInstr(const ETpuOpcode& opcode) {
    return HasSubInstr(opcode, ESI_FLOW);
}

// Each of the four kinds present adds 50, so an ALU operation with a RAM access scores 100 and all
// four score 200. An end by itself does not count as flow here.
int32_t GetSlotEfficiency(const ETpuOpcode& opcode) {
    bool flow = opcode.HasField(EIF_BCC) || opcode.HasValue(EIV_RD_RETURN) ||
                opcode.HasValue(EIV_RTN_RETURN) || opcode.HasValue(EIV_RD_DISPATCH_JUMP) ||
                opcode.HasValue(EIV_RD_DISPATCH_CALL);
    return 50 * ((HasChannelSubInstr(opcode) ? 1 : 0) + (HasAluSubInstr(opcode) ? 1 : 0) +
                 (HasRamSubInstr(opcode) ? 1 : 0) + (flow ? 1 : 0));
}

// Only the tested condition matters, not the outcome expected in BCF or whether the opcode jumps
// or calls.
bool BranchesOnChannelState(const ETpuOpcode& opcode) {
    switch (ValueOf(opcode, EIF_BCC)) {
    case 281: // ChannelFlag0
    case 282: // ChannelFlag1
    case 307: // SampledTransitionDetectionLatchA
    case 308: // SampledTransitionDetectionLatchB
    case 309: // SampledMatchRecognitionLatchA
    case 310: // SampledMatchRecognitionLatchB
    case 311: // SampledLinkServiceRequest
    case 315: // SampledInputPin
    case 316: // EventInputPin
    case 327: // CurrentOutputPin
    case 328: // CurrentInputPin
        return true;
    default:
        return false;
    }
}

bool ChangesChannelFlag0(const ETpuOpcode& opcode) {
    return opcode.HasValue(kFlcClear0) || opcode.HasValue(kFlcSet0);
}

bool ChangesChannelFlag1(const ETpuOpcode& opcode) {
    return opcode.HasValue(kFlcClear1) || opcode.HasValue(kFlcSet1);
}

// Copies CHAN onto itself through an add of zero. The value stays the same, so the write to CHAN
// is what matters, and such an opcode must not be dropped as a useless move.
bool IsChanReload(const ETpuOpcode& opcode) {
    return opcode.HasValue(EIV_ABD_CHAN) && opcode.HasValue(kAbsChan) && PlainZero(opcode) &&
           opcode.HasValue(EIV_ALU_ADD);
}

bool ExecutesConditionally(const ETpuOpcode& opcode) {
    for (int32_t value : {EIV_ASCE_IF_C1, EIV_ASCE_IF_C0, EIV_ASCE_IF_Z1, EIV_ASCE_IF_Z0, EIV_ASCE_IF_N1})
        if (opcode.HasValue(value))
            return true;
    return false;
}

// The order of the arguments matters: the reload must be first, and second is searched for fields
// that act on the channel.
bool ConflictsWithChanReload(const ETpuOpcode& first, const ETpuOpcode& second) {
    return IsChanReload(first) &&
           AnySet(second, {EIF_FLC, EIF_CIRC, EIF_TDL, EIF_PSC_PSCS, EIF_MRLA, EIF_MRLB, EIF_MRLE, EIF_OPACA,
                           EIF_OPACB, EIF_TBSA, EIF_TBS_B, EIF_PDCM, EIF_IPACA, EIF_IPACB, EIF_MTD});
}

// A CCS or CCSV field keeps the operation alive even when its value is discard, so this errs
// towards keeping opcodes.
bool IsDeadAluOp(const ETpuOpcode& opcode) {
    return opcode.HasValue(EIV_ABD_NIL) && !opcode.HasField(EIF_CCS) && !opcode.HasField(EIF_CCSV);
}

bool WritesChannelOrRam(const ETpuOpcode& opcode) {
    return opcode.HasValue(EIV_RW_WRITE) ||
           AnySet(opcode,
                  {EIF_CIRC, EIF_TDL, EIF_PSC_PSCS, EIF_MRLA, EIF_ERWA, EIF_MRLB, EIF_ERWB, EIF_MRLE,
                   EIF_OPACA, EIF_OPACB, EIF_TBSA, EIF_TBS_B, EIF_PDCM, EIF_IPACA, EIF_IPACB, EIF_MTD});
}

// Looks at the condition in ASCE, not at the branch fields. The range test needs the values from
// IF_C1 to IF_N1 to stay consecutive.
bool IsFlowChange(const ETpuOpcode& opcode) {
    int32_t asce = ValueOf(opcode, EIF_ASCE);
    return asce >= EIV_ASCE_IF_C1 && asce <= EIV_ASCE_IF_N1;
}

bool SamplesAluFlags(const ETpuOpcode& opcode) {
    return opcode.HasValue(EIV_CCS_SAVE) || opcode.HasValue(EIV_CCSV_SAVE8) ||
           opcode.HasValue(EIV_CCSV_SAVE16) || opcode.HasValue(EIV_CCSV_DEFAULT);
}

// A subset of SamplesAluFlags: the 8-bit and 16-bit saves are left out, since they fix the width
// themselves.
bool SamplesFlagsBySize(const ETpuOpcode& opcode) {
    return opcode.HasValue(EIV_CCS_SAVE) || opcode.HasValue(EIV_CCSV_DEFAULT);
}

// Relies on the ABD values from P to A being consecutive; a new value placed between them would
// count as a basic register.
bool WritesBasicRegister(const ETpuOpcode& opcode) {
    int32_t abd = ValueOf(opcode, EIF_ABD);
    return abd >= EIV_ABD_P && abd <= EIV_ABD_A;
}

// Matches DIOB = B + immediate with any immediate, so the offset itself is not checked.
bool IsSaveStateOpcode(const ETpuOpcode& opcode) {
    return opcode.HasValue(EIV_ABD_DIOB) && opcode.HasValue(EIV_ALU_ADD) && opcode.HasValue(EIV_ABS_B) &&
           opcode.HasImmediate();
}

bool IsFlushedReturn(const ETpuOpcode& opcode) {
    return opcode.HasValue(EIV_FLS_FLUSH) &&
           (opcode.HasValue(EIV_RD_RETURN) || opcode.HasValue(EIV_RTN_RETURN));
}

// A false condition expected to be false always holds. All three fields must be present, which is
// stricter than GetFlowInfo, where a missing BCF counts as false and a missing JC as a goto.
bool IsUnconditionalGoto(const ETpuOpcode& opcode) {
    return opcode.HasValue(EIV_BCC_FALSE) && opcode.HasValue(EIV_BCF_FALSE) && opcode.HasValue(EIV_JC_GOTO);
}

bool IsUnconditionalCall(const ETpuOpcode& opcode) {
    return opcode.HasValue(EIV_BCC_FALSE) && opcode.HasValue(EIV_BCF_FALSE) && opcode.HasValue(EIV_JC_CALL);
}

bool IsUnconditionalFlushedGoto(const ETpuOpcode& opcode) {
    return IsUnconditionalGoto(opcode) && opcode.HasValue(EIV_FLS_FLUSH);
}

bool IsPlainFlushedGoto(const ETpuOpcode& opcode) {
    return IsUnconditionalFlushedGoto(opcode);
}

bool IsUnconditionalFlushedCall(const ETpuOpcode& opcode) {
    return IsUnconditionalCall(opcode) && opcode.HasValue(EIV_FLS_FLUSH);
}

// Means conditional gotos only: a false condition is excluded, so an opcode accepted by
// IsUnconditionalFlushedGoto gives false here.
bool IsFlushedGoto(const ETpuOpcode& opcode) {
    return opcode.HasValue(EIV_JC_GOTO) && opcode.HasField(EIF_BCC) && !opcode.HasValue(EIV_BCC_FALSE) &&
           opcode.HasValue(EIV_FLS_FLUSH);
}

bool IsCall(const ETpuOpcode& opcode) {
    return opcode.HasValue(EIV_JC_CALL);
}

// Compares presence, value, raw bits and symbol of every field. Source positions and soft marks
// are left out, so equal opcodes from different source lines count as the same.
bool IsSameAs(const ETpuOpcode& first, const ETpuOpcode& second) {
    for (int32_t f = 0; f < kETpuFieldCount; ++f) {
        const ETpuFieldSlot& a = first.Slot(f);
        const ETpuFieldSlot& b = second.Slot(f);
        if (a.present != b.present || a.value != b.value || a.raw != b.raw) {
            return false;
        }
        const ETpuSymbolRef* la = a.symbol.get();
        const ETpuSymbolRef* lb = b.symbol.get();
        // After this test both symbols are null or both are set, so checking la alone is enough
        // before lb is used.
        if ((la == nullptr) != (lb == nullptr)) {
            return false;
        }
        if (la != nullptr && (la->name != lb->name || la->offset != lb->offset || la->scope != lb->scope)) {
            return false;
        }
    }
    return true;
}

} // namespace etpu_fit
