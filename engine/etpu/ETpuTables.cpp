/*
 * Holds a set of static eTPU description tables, proves at construction that they agree with one
 * another, and then answers lookups on them: chip versions, instruction fields and their values,
 * opcode formats, simulation order, and registers with their bus encodings. TheETpuTables() builds
 * the one shared instance from ETpuTableSet::Standard(), and the constructor runs the checks in a
 * fixed order because later ones read indexes that earlier ones fill. The table rows are numbered
 * to match their position, so lookups can index directly once the checks have passed. Zero serves
 * as the end mark in the rows' inner lists and as the "none" answer for values and fields.
 */
#include "engine/etpu/ETpuTables.h"

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/etpu/ETpuTableData.h"

#include <cstdio>
#include <cstring>

namespace {

// Typed copies of the three bus field numbers, compared in CheckRegisterBus() with the int32_t
// field stored for a value.
constexpr int32_t kFieldAbd = EIF_ABD;
constexpr int32_t kFieldAbs = EIF_ABS;
constexpr int32_t kFieldBbs = EIF_BBS;

// Picks one of two wordings of a master/slave message, so the choice made by
// ETpuUsesShortMasterTexts() sits in one place.
const char* MasterText(const char* longText, const char* shortText) {
    return ETpuUsesShortMasterTexts() ? shortText : longText;
}

// Walks a field's value entries up to the terminator, at most 64 of them.
template <typename Fn> void ForEachValue(const ETpuFieldRow& row, Fn&& fn) {
    // A field may have no value list at all; it then simply contributes no entries.
    if (row.values == nullptr) {
        return;
    }
    // Value 0 is the end mark, so no real entry can carry it. The callback has no way to stop the
    // walk: a caller that wants the first match must remember that it has one, as
    // ValueToFieldAndPattern() and ValueOfPattern() do.
    for (int32_t i = 0; i < kETpuMaxValuesPerField && row.values[i].value != 0; ++i) {
        fn(row.values[i]);
    }
}

} // namespace

// Weak definition, so a program can link its own ordinary definition of this function and switch
// the wording without touching this code.
__attribute__((weak)) bool ETpuUsesShortMasterTexts() {
    return false;
}

// The set refers to the global tables rather than owning rows. The field, format and order spans
// have a fixed extent, which is why loops here run to kETpuFieldCount, kETpuFormatCount and
// kETpuOrderCount without asking for a size.
ETpuTableSet ETpuTableSet::Standard() {
    return ETpuTableSet{g_eTpuVersionTable,
                        std::span<const ETpuFieldRow, kETpuFieldCount>(g_eTpuInstrFieldTable),
                        std::span<const ETpuFormatRow, kETpuFormatCount>(g_eTpuFormatTable),
                        std::span<const ETpuOrderRow, kETpuOrderCount>(g_simInstrOrder),
                        g_registerBusLookup,
                        g_pLookupTable,
                        g_pLookupTableCount,
                        g_eTpuSubInstrTable};
}

// Built on the first call and shared afterwards. Code that runs during construction must use the
// object's own members and not this function, or the free GetETpuVersionTable() that calls it,
// because re-entering the initialisation of a local static is undefined behaviour.
const ETpuTables& TheETpuTables() {
    static const ETpuTables tables(ETpuTableSet::Standard());
    return tables;
}

namespace {
// Builds and checks the tables before the main program runs, as every program expects.
[[maybe_unused]] const ETpuTables& g_eTpuTablesAtStart = TheETpuTables();
} // namespace

const ETpuVersionRow* GetETpuVersionTable(int32_t subType) {
    return TheETpuTables().GetETpuVersionTable(subType);
}

// ---------------------------------------------------------------------------------------------------------
// Construction and the table checks.

ETpuTables::ETpuTables(const ETpuTableSet& set) : m_set(set) {
    // The index arrays start at their "nothing bound" marks, since BindSubOps() and the
    // sub-instruction loop below write only the slots that the tables mention.
    for (auto& op : m_valueOp) {
        op = kETpuNoSubOp;
    }
    for (auto& op : m_fieldOp) {
        op = kETpuNoSubOp;
    }
    for (auto& sub : m_subInstrOfField) {
        sub = ESI_NONE;
    }
    // The order matters. BuildValueIndex() must come before CheckRegisterBus(), which reads
    // m_valueField to learn which bus a value belongs to. CheckFieldNumbers() comes before
    // BuildValueIndex() because the index stores a field's position as its number.
    CheckVersions();
    CheckFieldNumbers();
    BuildValueIndex();
    CheckFormats();
    CheckValueOrder();
    BindSubOps();
    CheckRegisterBus();
    CheckPLookup();
    SubInstrTableChecker(m_set.subInstr);
    // Records for a field the sub-instruction row that lists it. If two rows list the same field,
    // the later row wins. The row number stored here has just been proved equal to the row's
    // position.
    for (const ETpuSubInstrRow& row : m_set.subInstr) {
        for (int32_t i = 0; i < kETpuMaxSubInstrFields && row.fields[i] != 0; ++i) {
            if (row.fields[i] > 0 && row.fields[i] < kETpuFieldCount) {
                m_subInstrOfField[row.fields[i]] = row.row;
            }
        }
    }
}

// Requires row i to carry the number i, so that a stored row number can double as an index into
// the table.
void SubInstrTableChecker(std::span<const ETpuSubInstrRow> rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].row != static_cast<int32_t>(i)) {
            TheScreen().FatalInternalError("Bad table, SubInstrTableChecker()", "");
        }
    }
}

namespace {
// Null until a lookup is installed. This is constant initialisation, so it happens before any
// dynamic initialiser runs and cannot wipe out a lookup that another static initialiser has set.
ETpuRegisterRowLookup g_registerRowLookup = nullptr;
} // namespace

// Replaces the previous lookup; passing null returns ETpuRegisterRowOf() to its -1 answer.
void SetETpuRegisterRowLookup(ETpuRegisterRowLookup lookup) {
    g_registerRowLookup = lookup;
}

// Delegates to the installed lookup, and answers -1 while there is none.
int32_t ETpuRegisterRowOf(int32_t registerId) {
    return g_registerRowLookup != nullptr ? g_registerRowLookup(registerId) : -1;
}

void ETpuTables::CheckVersions() {
    // Sized once, parallel to the version table: entry i holds the names for version row i, and
    // GetEngineName() depends on that match.
    m_engineNames.resize(m_set.versions.size());
    for (size_t i = 0; i < m_set.versions.size(); ++i) {
        const ETpuVersionRow& row = m_set.versions[i];
        // Engine B is either absent or numbered directly after engine A: if A is 6, B must be 7 or
        // kETpuNoEngineB.
        if (row.subTypeB != kETpuNoEngineB && row.subTypeB != row.subTypeA + 1) {
            TheScreen().FatalInternalError("Dual target eTPU order mismatch, g_eTpuVersionTable[]", "");
        }
        if (!IsMaster(row.subTypeA)) {
            TheScreen().FatalInternalError(
                MasterText("eTPU Engine A is not the master (?\?\?)", "eTPU Engine A is not the master (?]"),
                "");
        }
        if (HasEngineB(row) && IsMaster(row.subTypeB)) {
            TheScreen().FatalInternalError(
                MasterText("eTPU Engine B is the master (?\?\?)", "eTPU Engine B is the master (?]"), "");
        }
        // Both names are composed even when the row has no engine B. snprintf cuts a long part
        // name to the buffer size and still terminates it.
        const char* kind = row.isETpu2 ? "(eTPU-2)" : "(eTPU-1)";
        std::snprintf(m_engineNames[i].a, sizeof m_engineNames[i].a, "%s Engine A %s", row.partName, kind);
        std::snprintf(m_engineNames[i].b, sizeof m_engineNames[i].b, "%s Engine B %s", row.partName, kind);
    }
}

// Requires a field's number to equal its position, which Field() and the direct uses of
// m_set.fields[f] take for granted.
void ETpuTables::CheckFieldNumbers() {
    for (int32_t i = 0; i < kETpuFieldCount; ++i) {
        m_fieldMask[i] = FieldMask(i);
        if (m_set.fields[i].field != i) {
            TheScreen().FatalInternalError("g_eTpuInstrFieldTable fields are out of order, ",
                                           m_set.fields[i].name);
        }
    }
}

void ETpuTables::BuildValueIndex() {
    // Clears the index first, because the duplicate tests below read a non-zero slot as "already
    // taken".
    for (int32_t m = 0; m < kETpuValueCount; ++m) {
        m_valueIndexValue[m] = 0;
        m_valueField[m] = 0;
        m_valueEntry[m] = nullptr;
    }
    for (int32_t f = 0; f < kETpuFieldCount; ++f) {
        ForEachValue(m_set.fields[f], [&](const ETpuValueEntry& entry) {
            // The range test must come first, since the number is used as an array index straight
            // after it.
            if (entry.value < 0 || entry.value >= kETpuValueCount) {
                // A number beyond the index cannot be stored; it leaves the index incomplete.
                TheScreen().FatalInternalError("Missing EIV VALUE in table g_eTpuInstrFieldTable[]", "");
            }
            // A second entry with the same number finds its own value already stored. With value 5
            // listed twice, slot 5 holds 5 the second time and the check fires.
            if (m_valueIndexValue[entry.value] != 0) {
                TheScreen().FatalInternalError("Multiple EIV fields found in table g_eTpuInstrFieldTable[]",
                                               "");
            }
            if (m_valueField[entry.value] != 0) {
                TheScreen().FatalInternalError("Multiple EIF fields found in table g_eTpuInstrFieldTable[]",
                                               "");
            }
            // The entry is kept by address, so the value lists must stay in place for as long as
            // this object is used.
            m_valueIndexValue[entry.value] = entry.value;
            m_valueField[entry.value] = f;
            m_valueEntry[entry.value] = &entry;
            // Direct lookup for patterns 0 to 63. When two entries of a field share a pattern, the
            // first one listed keeps the slot. ValueOfPattern() scans the list for larger patterns
            // and also takes the first match.
            if (entry.pattern < 64 && m_patternValue[f][entry.pattern] == 0) {
                m_patternValue[f][entry.pattern] = static_cast<int16_t>(entry.value);
            }
        });
    }
    // Finds the gaps: a number that no entry supplied still holds 0 and differs from its index.
    // Slot 0 passes because 0 is its proper content. The second test means that field 0 may not
    // own values, as its number reads as "no field".
    for (int32_t m = 0; m < kETpuValueCount; ++m) {
        if (m_valueIndexValue[m] != m) {
            TheScreen().FatalInternalError("Missing EIV VALUE in table g_eTpuInstrFieldTable[]", "");
        }
        if (m > 0 && m_valueField[m] == 0) {
            TheScreen().FatalInternalError("Missing EIF FIELD in table g_eTpuInstrFieldTable[]", "");
        }
    }
}

void ETpuTables::CheckFormats() {
    for (int32_t fmt = 0; fmt < kETpuFormatCount; ++fmt) {
        const ETpuFormatRow& row = m_set.formats[fmt];
        if (row.format != fmt) {
            TheScreen().FatalInternalError("ETpuTables::ETpuTables(), format table", "");
        }
        // An implied value makes sense only if the format has a placement for that value's field.
        for (int32_t k = 0; k < kETpuMaxImplied && row.implied[k] != 0; ++k) {
            if (!FormatHasField(fmt, FieldOfValue(row.implied[k]))) {
                TheScreen().FatalInternalError("a format's implied field-value does not have that field", "");
            }
        }
        // Compares a placement only with those after it, so a pair is tested once. EIF_RSV is
        // exempt and may fill several separate gaps in one opcode.
        for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
            if (row.placements[a].field == EIF_RSV) {
                continue;
            }
            for (int32_t b = a + 1; b < kETpuMaxPlacements && row.placements[b].field != 0; ++b) {
                if (row.placements[b].field == row.placements[a].field) {
                    TheScreen().FatalInternalError("a field appears twice in a format", "");
                }
            }
        }
    }
    // Second pass: proves that the 32 opcode bits are fully divided among fields, fixed ones and
    // fixed zeroes.
    for (int32_t fmt = 0; fmt < kETpuFormatCount; ++fmt) {
        const ETpuFormatRow& row = m_set.formats[fmt];
        uint32_t used = 0;
        for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
            const ETpuPlacement& p = row.placements[a];
            // A shift outside 0 to 31 marks a field that takes no opcode bits, which
            // FormatHasField() reports as not encoded when the shift is above 31. Skipping it also
            // avoids a shift by 32 or more, which is undefined for a 32-bit value.
            if (p.shift >= 32 || p.shift < 0) {
                continue;
            }
            // A 3-bit field at shift 4 gives 0x7 << 4 = 0x70. Sharing bits is accepted only if
            // this placement carries the overlap flag, so the flag belongs on the later of the two
            // placements.
            uint32_t bits = FieldMask(p.field) << p.shift;
            if ((bits & used) != 0 && p.overlap == 0) {
                TheScreen().FatalInternalError("Overlap found in field", FieldName(p.field));
            }
            used |= bits;
        }
        // Fixed bits may not fall inside a field, and a bit may not be required to be both one and
        // zero; such a format could match no opcode in FormatOfOpcode().
        if ((row.ones & used) != 0) {
            TheScreen().FatalInternalError("Overlap found in ONES", row.name);
        }
        if ((row.zeroes & used) != 0 || (row.zeroes & row.ones) != 0) {
            TheScreen().FatalInternalError("Overlap found in ZEROES", row.name);
        }
        // A bit that no field or fixed mask claims would be ignored when decoding, so the union
        // must be the full word.
        if ((row.ones | row.zeroes | used) != 0xFFFFFFFFu) {
            TheScreen().FatalInternalError("Portion of opcode not accounted for", row.name);
        }
    }
}

// Walking the fields in order, the entries that are not aliases must be numbered 1, 2, 3 and so on
// without a gap. After value 7 the next such entry must be 8, even across a field boundary. As
// BuildValueIndex() has already shown that numbers are unique and complete, aliases take the
// numbers above this run.
void ETpuTables::CheckValueOrder() {
    int32_t previous = 0;
    for (int32_t f = 0; f < kETpuFieldCount; ++f) {
        if (m_set.fields[f].field != f) {
            TheScreen().FatalInternalError("ETpuInstrFieldTable:  field != index", m_set.fields[f].name);
        }
        ForEachValue(m_set.fields[f], [&](const ETpuValueEntry& entry) {
            // An alias neither has to fit the sequence nor advances it.
            if (entry.alias != 0) {
                return;
            }
            if (entry.value != previous + 1) {
                TheScreen().FatalInternalError("ETpuInstrFieldTable:  value out of order",
                                               m_set.fields[f].name);
            }
            previous = entry.value;
        });
    }
    for (int32_t f = 0; f < kETpuFieldCount; ++f) {
        if (m_set.fields[f].field != f) {
            TheScreen().Unrecoverable("ETpuTables::ETpuTables(), Instr Field table", m_set.fields[f].name);
        }
    }
}

void ETpuTables::BindSubOps() {
    // Binds fields and values that have a simulation operation to their row in the order table.
    // The row's position becomes the sub-op number, so moving rows changes the ranks that
    // OrderRank() returns.
    bool marked[kETpuOrderCount] = {};
    auto find = [&](int32_t kind, int32_t number) -> ETpuSubOp {
        for (int32_t r = 0; r < kETpuOrderCount; ++r) {
            const ETpuOrderRow& row = m_set.order[r];
            // The kind must match before the names are compared, because field numbers and value
            // numbers overlap: 12 can be a field as well as a value.
            if (row.kind != kind) {
                continue;
            }
            for (int32_t n = 0; n < kETpuMaxOrderNames && row.names[n] != 0; ++n) {
                if (row.names[n] == number) {
                    return static_cast<ETpuSubOp>(r);
                }
            }
        }
        // The lambda has no return after this report, so it relies on FatalInternalError() not
        // coming back.
        TheScreen().FatalInternalError("a simulation instruction is missing from the order table", "");
    };
    for (int32_t f = 0; f < kETpuFieldCount; ++f) {
        const ETpuFieldRow& row = m_set.fields[f];
        // One field can produce a field sub-op and, through its entries, separate value sub-ops;
        // the two are bound independently.
        if (row.fieldOp != EOP_NONE) {
            m_fieldOp[f] = find(SOK_FIELD, f);
            marked[m_fieldOp[f]] = true;
        }
        ForEachValue(row, [&](const ETpuValueEntry& entry) {
            if (entry.op != EOP_NONE) {
                m_valueOp[entry.value] = find(SOK_VALUE, entry.value);
                marked[m_valueOp[entry.value]] = true;
            }
        });
    }
    // Rows 0 to 3 must have been claimed by a field or value above. Rows of kind SOK_ADDED cannot
    // be marked here, since find is asked only for the other two kinds; AddedSubOp() looks those
    // up.
    for (int32_t r = 0; r < 4; ++r) {
        if (!marked[r]) {
            TheScreen().Unrecoverable("Bad g_simInstrOrder table", "");
        }
    }
}

void ETpuTables::CheckRegisterBus() {
    for (size_t i = 0; i < m_set.registerBus.size(); ++i) {
        // Row 0 describes register 15, row 1 register 16, and so on without gaps.
        if (m_set.registerBus[i].reg != static_cast<int32_t>(i) + 15) {
            TheScreen().FatalInternalError("Out-of-order or missing entry in RegisterBusLookup()", "");
        }
    }
    if (m_set.registerBus.size() != static_cast<size_t>(kETpuRegisterBusCount)) {
        TheScreen().FatalInternalError("g_registerBusLookup size mismatch", "");
    }
    // Counts how often a value number appears in the three bus columns together. Zero or negative
    // entries stand for no encoding and are not counted.
    int32_t count[kETpuValueCount] = {};
    for (const ETpuRegisterBusRow& row : m_set.registerBus) {
        for (int32_t v : {row.abd, row.abs, row.bbs}) {
            if (v > 0 && v < kETpuValueCount) {
                ++count[v];
            }
        }
    }
    for (int32_t v = 1; v < kETpuValueCount; ++v) {
        // Exactly one use is the normal case, and it makes the reverse lookups such as AbdToReg()
        // unambiguous.
        if (count[v] == 1) {
            continue;
        }
        int32_t field = m_valueField[v];
        // Apart from the listed numbers, a bus value that is unused or used twice is fatal. The
        // exemptions are literal value numbers: 16 and 26 to 32 for the destination, 80, 90 and 92
        // to 96 for the first source, 101 to 104 for the second. Inserting a value earlier in the
        // field table shifts them, and they must then be updated here.
        if (field == kFieldAbd && v != 16 && !(v >= 26 && v <= 32)) {
            TheScreen().FatalInternalError("Duplicate or missing a-Bus-Dst in table CheckTables()", "");
        }
        if ((field == kFieldAbs && v != 80 && v != 90 && !(v >= 92 && v <= 96)) ||
            (field == kFieldBbs && !(v >= 101 && v <= 104))) {
            TheScreen().FatalInternalError("Duplicate or missing a-Bus-Src in table CheckTables()", "");
        }
    }
}

void ETpuTables::CheckPLookup() {
    // Bounded by the actual size as well as the expected count, so a short table is not read past
    // its end before the size test below reports it.
    for (size_t i = 0; i < m_set.pLookup.size() && i < static_cast<size_t>(kETpuPLookupCount); ++i) {
        if (m_set.pLookup[i].index != static_cast<int32_t>(i)) {
            TheScreen().FatalInternalError("Bad table row, g_pLookupTable", "");
        }
    }
    if (m_set.pLookupCount != kETpuPLookupCount ||
        m_set.pLookup.size() < static_cast<size_t>(kETpuPLookupCount)) {
        TheScreen().FatalInternalError("Bad table size, g_pLookupTable", "");
    }
}

// ---------------------------------------------------------------------------------------------------------
// Versions.

const ETpuVersionRow* ETpuTables::GetETpuVersionTable(int32_t subType) const {
    // Either engine's sub type finds the row, and the first matching row wins. The function ends
    // without a return after the fatal report, so callers use the result without a null check.
    for (const ETpuVersionRow& row : m_set.versions) {
        if (row.subTypeA == subType || row.subTypeB == subType) {
            return &row;
        }
    }
    TheScreen().FatalInternalError("Unable to locate eTPU Table, GetETpuVersionTable()", "");
}

// Maps the two sub type ranges, both ends included, to generation 1 or 2; anything outside them
// gives 0.
int32_t ETpuTables::SubTypeToVersion(int32_t subType) {
    if (subType >= target_sub_type::FIRST_ETPU1 && subType <= target_sub_type::LAST_ETPU1) {
        return 1;
    }
    if (subType >= target_sub_type::FIRST_ETPU2 && subType <= target_sub_type::LAST_ETPU2) {
        return 2;
    }
    return 0;
}

bool ETpuTables::IsModelSubType(int32_t subType) {
    return subType == target_sub_type::ETPU_ONE_ZEVEVI_MODEL ||
           subType == target_sub_type::ETPU_TWO_ZEVEVI_MODEL;
}

int32_t ETpuTables::MasterInRow(const ETpuVersionRow& row, int32_t subType) {
    // Answers 1 for engine A, 0 for engine B, and -1 when the sub type is both or neither. Testing
    // both columns is what separates a proper match from a row that repeats one number.
    if (row.subTypeA == subType && row.subTypeB != subType) {
        return 1;
    }
    if (row.subTypeB == subType && row.subTypeA != subType) {
        return 0;
    }
    return -1;
}

bool ETpuTables::IsMaster(int32_t subType) const {
    // The -1 case is fatal, so a normal return is a definite yes or no.
    int32_t master = MasterInRow(*GetETpuVersionTable(subType), subType);
    if (master < 0) {
        TheScreen().FatalInternalError(MasterText("Bad ETpuTables, both/neither master & slave (?\?\?)",
                                                  "Bad ETpuTables, both/neither master & slave (?]"),
                                       "");
    }
    return master == 1;
}

bool ETpuTables::HasEngineB(const ETpuVersionRow& row) {
    return row.subTypeB != kETpuNoEngineB;
}

// Fills the four outputs from the version row and returns 0; an unknown sub type has already been
// reported as fatal by the row lookup.
int32_t ETpuTables::GetMemSizes(int32_t subType, uint32_t& codeSize, uint32_t& dataSize, bool& hasEngineB,
                                bool& isETpu2) const {
    const ETpuVersionRow* row = GetETpuVersionTable(subType);
    codeSize = row->codeSize;
    dataSize = row->dataSize;
    hasEngineB = HasEngineB(*row);
    isETpu2 = row->isETpu2 != 0;
    return 0;
}

bool ETpuTables::HasOutputPinVectoring(int32_t subType) const {
    return GetETpuVersionTable(subType)->outputPinVectoring != 0;
}
bool ETpuTables::HasOffDataRegister(int32_t subType) const {
    return GetETpuVersionTable(subType)->offDataRegister != 0;
}
bool ETpuTables::GetRevisionFlag1(int32_t subType) const {
    return GetETpuVersionTable(subType)->revision1 != 0;
}
bool ETpuTables::GetRevisionFlag2(int32_t subType) const {
    return GetETpuVersionTable(subType)->revision2 != 0;
}
bool ETpuTables::GetRevisionFlag3(int32_t subType) const {
    return GetETpuVersionTable(subType)->revision3 != 0;
}
bool ETpuTables::GetRevisionFlag4(int32_t subType) const {
    return GetETpuVersionTable(subType)->revision4 != 0;
}
bool ETpuTables::IsETpu2(int32_t subType) const {
    return GetETpuVersionTable(subType)->isETpu2 != 0;
}

const char* ETpuTables::GetEngineName(int32_t subType) const {
    const ETpuVersionRow* row = GetETpuVersionTable(subType);
    // The row pointer points into m_set.versions, so subtracting the table's start gives the index
    // shared with m_engineNames.
    const EngineNames& names = m_engineNames[static_cast<size_t>(row - m_set.versions.data())];
    return IsMaster(subType) ? names.a : names.b;
}

// ---------------------------------------------------------------------------------------------------------
// Fields and values.

const ETpuFieldRow* ETpuTables::Field(int32_t field, const char* query) const {
    // Reports a bad number with InternalError() and returns null, so the accessors below can fall
    // back to a neutral answer. The query text names the accessor in the report.
    if (field < 0 || field >= kETpuFieldCount) {
        TheScreen().InternalError("Field number out of range,", query);
        return nullptr;
    }
    return &m_set.fields[field];
}

// Returns 0 on success and 1 on failure. Value 0 also fails, without a report, because no entry
// can carry the end mark. On failure the two outputs are left as they were.
int32_t ETpuTables::ValueToFieldAndPattern(int32_t value, uint32_t& pattern, int32_t& field) const {
    if (value < 0 || value >= kETpuValueCount) {
        TheScreen().InternalError("Value number out of range,", "ETpuTables::ValueToFieldAndPattern()");
        return 1;
    }
    int32_t f = m_valueField[value];
    int32_t result = 1;
    ForEachValue(m_set.fields[f], [&](const ETpuValueEntry& entry) {
        // The result doubles as the "already found" flag, since the walk goes on after a match.
        if (result == 0 || entry.value != value) {
            return;
        }
        pattern = entry.pattern;
        if (m_valueIndexValue[value] != value || m_set.fields[f].field != f) {
            TheScreen().FatalInternalError("Bad table", "");
        }
        field = f;
        result = 0;
    });
    return result;
}

// Returns 0 when the field is bad or has no such pattern. Small patterns use the table filled by
// BuildValueIndex(); larger ones need the scan.
int32_t ETpuTables::ValueOfPattern(int32_t field, uint32_t pattern) const {
    const ETpuFieldRow* row = Field(field, "ETpuTables::ValueOfPattern()");
    if (row == nullptr) {
        return 0;
    }
    if (pattern < 64) {
        return m_patternValue[field][pattern];
    }
    int32_t found = 0;
    ForEachValue(*row, [&](const ETpuValueEntry& entry) {
        if (found == 0 && entry.pattern == pattern) {
            found = entry.value;
        }
    });
    return found;
}

// Returns 1 both without an entry and without a text. In the first case the outputs are untouched;
// in the second, text becomes "" and suppressed is still set.
int32_t ETpuTables::FindValue(int32_t value, const char*& text, int32_t& suppressed) const {
    const ETpuValueEntry* entry = ValueEntry(value);
    if (entry == nullptr) {
        return 1;
    }
    suppressed = m_set.fields[m_valueField[value]].plainTextSuppressed;
    text = entry->text != nullptr ? entry->text : "";
    return entry->text != nullptr ? 0 : 1;
}

const char* ETpuTables::ValueText(int32_t value) const {
    const ETpuValueEntry* entry = ValueEntry(value);
    return entry != nullptr && entry->text != nullptr ? entry->text : "";
}

// Distinguishes the two kinds of failure: "Invalid" means there is no such entry, while "" means
// the entry has no description.
const char* ETpuTables::ValueDescription(int32_t value) const {
    const ETpuValueEntry* entry = ValueEntry(value);
    if (entry == nullptr) {
        return "Invalid";
    }
    return entry->description != nullptr ? entry->description : "";
}

const char* ETpuTables::FieldName(int32_t field) const {
    const ETpuFieldRow* row = Field(field, "ETpuTables::FieldName()");
    return row != nullptr ? row->name : "";
}

int32_t ETpuTables::FieldBits(int32_t field) const {
    const ETpuFieldRow* row = Field(field, "ETpuTables::FieldBits()");
    return row != nullptr ? row->bits : 0;
}

int32_t ETpuTables::FieldGroup(int32_t field) const {
    const ETpuFieldRow* row = Field(field, "ETpuTables::FieldGroup()");
    return row != nullptr ? row->group : EIG_NONE;
}

bool ETpuTables::IsPseudoField(int32_t field) const {
    const ETpuFieldRow* row = Field(field, "ETpuTables::IsPseudoField()");
    return row != nullptr && row->pseudo != 0;
}

uint32_t ETpuTables::FieldMask(int32_t field) const {
    const ETpuFieldRow* row = Field(field, "ETpuTables::FieldMask()");
    // Gives the unshifted mask: 5 bits become (1 << 5) - 1 = 0x1F. Zero or negative widths give 0,
    // and 32 is handled apart because shifting a 32-bit one by 32 is undefined.
    if (row == nullptr || row->bits <= 0) {
        return 0;
    }
    return row->bits >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << row->bits) - 1;
}

int32_t ETpuTables::FieldTextOp(int32_t field) const {
    const ETpuFieldRow* row = Field(field, "ETpuTables::FieldTextOp()");
    return row != nullptr ? row->textOp : ETO_NONE;
}

int32_t ETpuTables::FieldPlainTextSuppressed(int32_t field) const {
    const ETpuFieldRow* row = Field(field, "ETpuTables::FieldPlainTextSuppressed()");
    return row != nullptr ? row->plainTextSuppressed : 0;
}

// A default of 0 counts as no default: the output is then 0 and the answer false. For a bad field
// number the output is not written.
bool ETpuTables::GetFieldDefault(int32_t field, int32_t& value) const {
    const ETpuFieldRow* row = Field(field, "ETpuTables::GetFieldDefault()");
    if (row == nullptr) {
        return false;
    }
    value = row->defaultValue;
    return value != 0;
}

// Turns a field name into an identifier by replacing brackets and colons, so "AID[6:0]" becomes
// "AID_6_0_".
void ETpuTables::MakeAsciiFieldName(int32_t field, char* buffer, size_t size) const {
    const char* name = FieldName(field);
    size_t length = std::strlen(name);
    // The buffer needs room for the name plus its terminator: a name of 8 characters needs at
    // least 9 bytes.
    if (buffer == nullptr || length >= size) {
        TheScreen().FatalInternalError("Buffer overrun, ETpuTables::MakeAsciiFieldName()", "");
    }
    // Runs through index length itself so that the terminator is copied too.
    for (size_t i = 0; i <= length; ++i) {
        char c = name[i];
        buffer[i] = (c == '[' || c == ']' || c == ':') ? '_' : c;
    }
}

// Recognises only the names listed here, compared exactly and with case; null or another text
// gives 0.
int32_t ETpuTables::FieldOfAsciiName(const char* text) {
    static constexpr struct {
        const char* name;
        int32_t field;
    } kNames[] = {
        {"AID_6_0_", EIF_AID_6_0},   {"AID_7_0_", EIF_AID_7_0}, {"AID_6_0_Engine", EIF_AID_6_0_ENGINE},
        {"BAF_13_0_", EIF_BAF_13_0}, {"BBS", EIF_BBS},
    };
    if (text == nullptr) {
        return 0;
    }
    for (const auto& n : kNames) {
        if (std::strcmp(text, n.name) == 0) {
            return n.field;
        }
    }
    return 0;
}

// The pair is ordered: a row that lets value X be set over a present Y does not allow Y over X
// unless that is listed as well.
bool ETpuTables::MayBeSetTwice(int32_t newValue, int32_t presentValue) {
    for (const ETpuValuePairRow& row : g_eTpuTwiceSettable) {
        if (row.newValue == newValue && row.presentValue == presentValue) {
            return true;
        }
    }
    return false;
}

bool ETpuTables::IsTrapValue(int32_t value) const {
    const ETpuValueEntry* entry = ValueEntry(value);
    return entry != nullptr && entry->op == EOP_TRAP;
}

// ---------------------------------------------------------------------------------------------------------
// Formats.

const ETpuFormatRow* ETpuTables::Format(int32_t format) const {
    // Returns null for a bad number without reporting it; the name lookups turn that into a fatal
    // error, while the yes/no queries answer false.
    return format >= 0 && format < kETpuFormatCount ? &m_set.formats[format] : nullptr;
}

int32_t ETpuTables::FormatOfOpcode(uint32_t opcode) const {
    for (int32_t fmt = 0; fmt < kETpuFormatCount; ++fmt) {
        const ETpuFormatRow& row = m_set.formats[fmt];
        // The first format in table order wins. With ones 0xC0000000 and zeroes 0x20000000, opcode
        // 0xC0000001 matches, but 0xE0000000 does not because bit 29 must be clear. Bits inside
        // fields play no part.
        if ((opcode & row.ones) == row.ones && (opcode & row.zeroes) == 0) {
            return fmt;
        }
    }
    return kETpuNoFormat;
}

const char* ETpuTables::FormatNameOfOpcode(uint32_t opcode) const {
    int32_t fmt = FormatOfOpcode(opcode);
    return fmt == kETpuNoFormat ? "INVALID FORMAT" : m_set.formats[fmt].name;
}

const char* ETpuTables::LookupFormatStrMini(int32_t format) const {
    const ETpuFormatRow* row = Format(format);
    if (row == nullptr) {
        TheScreen().FatalInternalError("Invalid format passed to ETpuTables::LookupFormatStrMini();", "");
    }
    return row->shortName;
}

const char* ETpuTables::LookupFormatStr(int32_t format) const {
    const ETpuFormatRow* row = Format(format);
    if (row == nullptr) {
        TheScreen().FatalInternalError("Invalid format passed to ETpuTables::LookupFormatStrMini();", "");
    }
    return row->name;
}

// Compares the full name, not the short one, and returns kETpuNoFormat for null or an unknown
// name.
int32_t ETpuTables::FormatByName(const char* name) const {
    if (name == nullptr) {
        return kETpuNoFormat;
    }
    for (int32_t fmt = 0; fmt < kETpuFormatCount; ++fmt) {
        if (std::strcmp(m_set.formats[fmt].name, name) == 0) {
            return fmt;
        }
    }
    return kETpuNoFormat;
}

bool ETpuTables::FormatImpliesValue(int32_t format, int32_t value) const {
    const ETpuFormatRow* row = Format(format);
    // Value 0 is the list's end mark, so it can never count as implied.
    if (row == nullptr || value == 0) {
        return false;
    }
    for (int32_t k = 0; k < kETpuMaxImplied && row->implied[k] != 0; ++k) {
        if (row->implied[k] == value) {
            return true;
        }
    }
    return false;
}

bool ETpuTables::FormatImpliesField(int32_t format, int32_t field) const {
    const ETpuFormatRow* row = Format(format);
    if (row == nullptr || field == 0) {
        return false;
    }
    for (int32_t k = 0; k < kETpuMaxImplied && row->implied[k] != 0; ++k) {
        if (FieldOfValue(row->implied[k]) == field) {
            return true;
        }
    }
    return false;
}

bool ETpuTables::FormatHasField(int32_t format, int32_t field, bool* notEncoded) const {
    const ETpuFormatRow* row = Format(format);
    if (row == nullptr || field == 0) {
        return false;
    }
    for (int32_t a = 0; a < kETpuMaxPlacements && row->placements[a].field != 0; ++a) {
        if (row->placements[a].field == field) {
            // Written only when the field is found, so a caller must set its flag beforehand if it
            // reads it after a false answer.
            if (notEncoded != nullptr) {
                *notEncoded = row->placements[a].shift > 31;
            }
            return true;
        }
    }
    return false;
}

// If the format fixes this field to an implied value, other values of the field are refused. When
// value 7 of a field is implied, value 8 of the same field fails here, while 7 goes on to the
// placement test.
bool ETpuTables::FormatAcceptsValue(int32_t format, int32_t value) const {
    int32_t field = FieldOfValue(value);
    if (field == 0) {
        return false;
    }
    if (FormatImpliesField(format, field) && !FormatImpliesValue(format, value)) {
        return false;
    }
    return FormatHasField(format, field);
}

// ---------------------------------------------------------------------------------------------------------
// Order.

ETpuSubOp ETpuTables::OrderRank(ETpuSubOp subOp) const {
    // A sub-op already is its row position in the order table, so the rank is the number itself;
    // the work here is refusing one outside the table.
    if (subOp < 0 || subOp >= kETpuOrderCount) {
        TheScreen().FatalInternalError("a simulation instruction is missing from the order table", "");
    }
    return subOp;
}

// Added operations are identified by the first name in their row. Being static, this reads the
// global order table directly, and returns kETpuNoSubOp if there is no such row.
ETpuSubOp ETpuTables::AddedSubOp(int32_t addedOp) {
    for (int32_t r = 0; r < kETpuOrderCount; ++r) {
        if (g_simInstrOrder[r].kind == SOK_ADDED && g_simInstrOrder[r].names[0] == addedOp) {
            return static_cast<ETpuSubOp>(r);
        }
    }
    return kETpuNoSubOp;
}

// ---------------------------------------------------------------------------------------------------------
// Registers and buses.

const ETpuRegisterBusRow* ETpuTables::RegRow(int32_t reg) const {
    for (const ETpuRegisterBusRow& row : m_set.registerBus) {
        if (row.reg == reg) {
            return &row;
        }
    }
    return nullptr;
}

int32_t ETpuTables::RegToAbd(int32_t reg) const {
    const ETpuRegisterBusRow* row = RegRow(reg);
    return row != nullptr ? row->abd : 0;
}

int32_t ETpuTables::RegToAbs(int32_t reg) const {
    const ETpuRegisterBusRow* row = RegRow(reg);
    return row != nullptr ? row->abs : 0;
}

int32_t ETpuTables::RegToBbs(int32_t reg) const {
    const ETpuRegisterBusRow* row = RegRow(reg);
    return row != nullptr ? row->bbs : 0;
}

int32_t ETpuTables::RegWidth(int32_t reg) const {
    const ETpuRegisterBusRow* row = RegRow(reg);
    return row != nullptr ? row->width : -1;
}

int32_t ETpuTables::AbdToReg(int32_t value) const {
    // Zero means no encoding in a bus column, so searching for it could return an unrelated
    // register that lacks that bus.
    if (value != 0) {
        for (const ETpuRegisterBusRow& row : m_set.registerBus) {
            if (row.abd == value) {
                return row.reg;
            }
        }
    }
    return kETpuNoRegister;
}

int32_t ETpuTables::SourceToReg(int32_t value) const {
    if (value != 0) {
        for (const ETpuRegisterBusRow& row : m_set.registerBus) {
            // Accepts either source bus. For values that CheckRegisterBus() allows to repeat, the
            // first row in the table decides.
            if (row.abs == value || row.bbs == value) {
                return row.reg;
            }
        }
    }
    return kETpuNoRegister;
}

int32_t ETpuTables::ValueToReg(int32_t value) const {
    if (value != 0) {
        for (const ETpuRegisterBusRow& row : m_set.registerBus) {
            if (row.abd == value || row.abs == value || row.bbs == value) {
                return row.reg;
            }
        }
    }
    return kETpuNoRegister;
}

// EIV_ABD_NIL is given the full 24 bits without a register lookup. Other values take the width of
// their register, or -1 if they name none.
int32_t ETpuTables::ValueWidth(int32_t value) const {
    if (value == EIV_ABD_NIL) {
        return 24;
    }
    int32_t reg = ValueToReg(value);
    return reg == kETpuNoRegister ? -1 : RegWidth(reg);
}

// Returns 0 with a mask for the widths 5, 8, 16 and 24: a 16-bit register gives 0xFFFF. Another
// width, including the -1 for no register, gives mask 0 and returns 1.
int32_t ETpuTables::ValueMask(int32_t value, uint32_t& mask) const {
    switch (ValueWidth(value)) {
    case 5:
        mask = 0x1F;
        break;
    case 8:
        mask = 0xFF;
        break;
    case 16:
        mask = 0xFFFF;
        break;
    case 24:
        mask = 0xFFFFFF;
        break;
    default:
        mask = 0;
        break;
    }
    return mask == 0 ? 1 : 0;
}

// EIV_PD_DIOB selects register 16 whatever the access size. With EIV_PD_P the size matters: 24
// bits means register 15 and 8 bits register 37, while other sizes give kETpuNoRegister.
int32_t ETpuTables::RamAccessReg(int32_t pdValue, int32_t rsizValue) {
    if (pdValue == EIV_PD_DIOB) {
        return 16;
    }
    if (pdValue == EIV_PD_P) {
        if (rsizValue == EIV_RSIZ_INT24) {
            return 15;
        }
        if (rsizValue == EIV_RSIZ_INT8) {
            return 37;
        }
    }
    return kETpuNoRegister;
}

// Covers registers 15 and 16 only, so it does not fully reverse RamAccessReg(): register 37 gives
// 0 here.
int32_t ETpuTables::RegToPd(int32_t reg) {
    if (reg == 15) {
        return EIV_PD_P;
    }
    if (reg == 16) {
        return EIV_PD_DIOB;
    }
    return 0;
}

int32_t ETpuTables::BranchCondition(int32_t bccValue, int32_t bcfValue,
                                    ETpuBranchCondition& condition) const {
    // Both arguments must belong to their expected fields; otherwise the result is 1 and the
    // condition is left unwritten.
    if (FieldOfValue(bccValue) != EIF_BCC || FieldOfValue(bcfValue) != EIF_BCF) {
        return 1;
    }
    bool whenTrue = bcfValue == EIV_BCF_TRUE;
    // A condition that is constantly false needs no run-time test: branching when it is true never
    // happens, and branching when it is false always does. Other conditions keep their value for
    // evaluation later.
    if (bccValue == EIV_BCC_FALSE) {
        condition = {whenTrue ? EBK_NEVER : EBK_ALWAYS, 0};
    } else {
        condition = {whenTrue ? EBK_IF_TRUE : EBK_IF_FALSE, bccValue};
    }
    return 0;
}

// Finds the row by its key and returns its two members, exchanged if swap is set. Both outputs are
// 0 when no row has the key.
void ETpuTables::PairLookup(int32_t value, bool swap, int32_t& first, int32_t& second) {
    first = 0;
    second = 0;
    for (int32_t i = 0; i < g_eTpuPairTableCount; ++i) {
        const ETpuPairRow& row = g_eTpuPairTable[i];
        if (row.key == value) {
            first = swap ? row.second : row.first;
            second = swap ? row.first : row.second;
            return;
        }
    }
}

bool ETpuTables::IsPair(int32_t x, int32_t y) {
    for (int32_t i = 0; i < g_eTpuPairTableCount; ++i) {
        const ETpuPairRow& row = g_eTpuPairTable[i];
        // Accepts the two members in either order and ignores the row's key.
        if ((row.first == x && row.second == y) || (row.first == y && row.second == x)) {
            return true;
        }
    }
    return false;
}

bool ETpuTables::IsPLookupClear(int32_t value) const {
    // Checks both the stated count and the real span size before indexing. A bad number is
    // reported and answered with false, the same answer as for a row whose flag is set.
    if (value < 0 || value >= m_set.pLookupCount || static_cast<size_t>(value) >= m_set.pLookup.size()) {
        TheScreen().InternalError("Value number out of range,", "ETpuTables::IsPLookupClear()");
        return false;
    }
    return m_set.pLookup[value].flag == 0;
}
