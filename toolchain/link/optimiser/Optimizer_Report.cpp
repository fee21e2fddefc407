// The optimisation report: per thread, C function and source file, and for the whole build, an atom
// table with a column per register, flag and variable the code touches, and statistics of the code
// before and after optimisation. Both stages are collected while the optimiser works and written after
// the link.

#include <cctype>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/File_Name.h"
#include "common/Text.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuFitText.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/fitting/ETpuTransform.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Global_Data_Context.h"
#include "toolchain/link/Link_Appendf.h"
#include "toolchain/link/Symbol_Queries.h"
#include "toolchain/link/optimiser/Analyses_Settings.h"
#include "toolchain/link/optimiser/AtomGroup.h"
#include "toolchain/link/optimiser/Optimizer.h"
#include "toolchain/link/optimiser/Resource.h"

using namespace etpu_fit;

namespace {

// Ends the link with an internal error. Being noreturn, it lets callers use the value they have
// just checked without a return path of their own.
[[noreturn]] void Fatal(const char* text) {
    LinkFatalEnd(LINK_FATAL_INTERNAL, text);
}

// A name that is not mangled, or that fails to demangle, comes back unchanged, so callers have
// text to print either way. On success the second of the two demangled parts is returned. Both
// buffers are sized from the input, with one byte more for the terminator.
std::string MemberOrWhole(const std::string& name) {
    if (!Text::IsMangled(name.c_str()))
        return name;
    std::vector<char> a(name.size() + 1), b(name.size() + 1);
    if (Text::DemangleName(name.c_str(), a.data(), b.data(), a.size(), false) != 0)
        return name;
    return b.data();
}

// Indexed by resource state, in step with kStateClass. States come in pairs with the same text and
// differ by class: state 2 is "Wr" on Busy, state 3 is "Wr" on Unused. State 6 is a blank cell
// marked Busy and state 7 a blank cell with no class. A new state needs an entry in both arrays.
const char* kStateText[kResourceStateCount] = {"Rd",     "Rd",     "Wr",     "Wr",
                                               "Rd//Wr", "Rd//Wr", "&nbsp;", "&nbsp;"};
const char* kStateClass[kResourceStateCount] = {
    " class=Busy", " class=Unused", " class=Busy", " class=Unused",
    " class=Busy", " class=Unused", " class=Busy", ""};

// This list and the three after it sort opcode fields into the chan, ram, au and seq counts of
// GetGroupStats. One sub-instruction may hold fields from several lists and then adds one to each
// of those counts.
constexpr int32_t kChanFields[] = {14, 15, 55, 56, 57, 58, 43, 54, 62, 65, 68, 69, 72,
                                   73, 74, 77, 78, 79, 80, 81, 82, 83, 84, 85, 59};
constexpr int32_t kRamFields[] = {33, 34, 40, 37, 38, 41, 42, 35, 36, 39};
constexpr int32_t kAuFields[] = {3, 4, 2, 1, 29, 28, 30, 31, 24, 25, 26, 27, 32};
constexpr int32_t kSeqFields[] = {51, 52, 50, 48, 44, 47, 49, 53};

// The array length is deduced from the argument, so a field list can grow or shrink without a
// count to update.
template <size_t N> bool HasAnyField(const ETpuOpcode& op, const int32_t (&fields)[N]) {
    for (int32_t f : fields)
        if (op.HasField(f))
            return true;
    return false;
}

// Stage 0 is the code before optimisation and stage 1 the code after it. A setting with some other
// value, such as "Off", gives false for both stages.
bool ReportWanted(const Analyses_Settings& s, const char* group, int32_t stage) {
    return s.Is(group, "Both") || (stage == 0 && s.Is(group, "PreOnly")) ||
           (stage == 1 && s.Is(group, "PostOnly"));
}

// The kept texts of a tag, made on first use.
Optimizer::Html_Kept& Kept(std::deque<Optimizer::Html_Kept>& store, Atom* atom) {
    // The atom holds a bare pointer into the store. The store must stay a deque: adding at its end
    // does not move existing elements, while a growing vector would leave earlier atoms with
    // dangling pointers.
    if (atom->threadStats[0] == nullptr) {
        store.emplace_back();
        atom->threadStats[0] = &store.back();
    }
    return *static_cast<Optimizer::Html_Kept*>(atom->threadStats[0]);
}
// Gives null for an atom that had nothing collected. Unlike Kept it creates no entry, so the
// writing pass must test the result.
const Optimizer::Html_Kept* KeptOf(const Atom* atom) {
    return static_cast<const Optimizer::Html_Kept*>(atom->threadStats[0]);
}

} // namespace

// ---- Columns

namespace {

// Resource headers are plain character pointers, so their text needs an owner. Adding to a deque
// leaves the earlier strings where they are, which keeps the returned pointers valid until the
// deque is cleared.
const char* Keep(std::deque<std::string>& texts, std::string text) {
    texts.push_back(std::move(text));
    return texts.back().c_str();
}

// Adds one column per variable type and key, however many atoms access it. A repeated key returns
// early, so the name and offset of the first access are the ones shown.
void AddVariableColumn(std::deque<std::string>& texts, std::vector<Resource>& columns, int32_t type,
                       const std::string& key, const std::string& name, int32_t offset, bool& firstOfType) {
    for (const Resource& c : columns)
        if (c.type == type && strcasecmp(c.header[2], key.c_str()) == 0)
            return;
    // Starts from the table row at the index of the type, taking over its width and alignment. The
    // copy is then changed, which leaves the shared table as it was.
    Resource column = g_resourceTable[type];
    column.next = nullptr;
    // The heading of the variable type stays on the first column of that type; later columns blank
    // it.
    if (!firstOfType)
        column.header[0] = "";
    firstOfType = false;
    // An offset is shown as a suffix: "buf" with offset 4 becomes "buf+4", and with offset 0 it
    // stays "buf".
    column.header[1] =
        Keep(texts, offset != 0 ? Sprintf("%s+%d", name.c_str(), static_cast<int>(offset)) : name);
    // The key is more than a heading. HtmlTable reads the address and bit count back out of it
    // with sscanf, so its layout must match the formats used there.
    column.header[2] = Keep(texts, key);
    columns.push_back(column);
}
} // namespace

// Rows below RT_CHANNEL_VARS become one fixed column each. For a variable type the atoms of the
// group are scanned, and each distinct variable found adds a column in order of first access. The
// caller must keep htmlColumnTexts filled for as long as it uses the columns.
int32_t Optimizer::BuildTableColumns(std::vector<Resource>& columns, const AtomGroup& group) const {
    columns.clear();
    // One flag per variable type, indexed by the distance from RT_CHANNEL_VARS, so each type gets
    // its own first heading.
    bool first[3] = {true, true, true};
    for (int32_t row = 0; row < kResourceTypeCount; ++row) {
        const Resource& r = g_resourceTable[row];
        if (r.type == 14)
            continue;
        if (r.type < RT_CHANNEL_VARS) {
            Resource copy = r;
            copy.next = nullptr;
            columns.push_back(copy);
            continue;
        }
        // Accesses come in bits, the symbol lookups take bytes.
        for (const Atom* a = m_first; a; a = a->next) {
            if (!group.IsMember(a) || !a->IsOpcode() || !a->opcode)
                continue;
            int32_t kind = 0, addr = 0, size = 0;
            bool read = false;
            // A non-zero result means there is no variable access to show here. An access of
            // another type is left for the pass over that type's row.
            if (a->GetVarResourceType(kind, addr, size, read) != 0 || kind != r.type)
                continue;
            const ETpuOpcode& op = *a->opcode;
            bool& firstOfType = first[r.type - RT_CHANNEL_VARS];
            Symbol* s = nullptr;
            if (kind == RT_CHANNEL_VARS) {
                // The reference keeps the class and its offset once the access is placed; a hard-coded
                // access names no class and has no variable to show.
                const ETpuSymbolRef* ref = op.GetFieldSymbol(EIF_AID_6_0);
                if (ref == nullptr || ref->scope.empty())
                    continue;
                const char* cls = ref->scope.c_str();
                const int32_t extra = ref->offset;
                // For class Foo, byte address 0x10 and 24 bits the key is "Foo 0x10 24". The class
                // is part of it because the same address can hold different variables in different
                // classes.
                auto key = [&](int32_t at, int32_t bits) {
                    return Sprintf("%s 0x%02X %d", cls, static_cast<unsigned>(at), static_cast<int>(bits));
                };
                auto shown = [&](const Symbol* sym) { return MemberOrWhole(sym->m_name ? sym->m_name : ""); };
                Symbol* s8 = nullptr;
                Symbol* s24 = nullptr;
                // The lookups run from most to least exact: a symbol of the accessed size, the
                // 32-bit symbol around an 8 or 24-bit access, an 8 and a 24-bit symbol that
                // together fill a 32-bit access, and last the channel frame. Changing the order
                // could give an access a column other than its closest match.
                if (FindScopeSymbolAtAddress(m_linker, cls, addr, size / 8, s) == 0 && s) {
                    AddVariableColumn(htmlColumnTexts, columns, kind, key(addr, size), shown(s),
                                      addr - SymbolAddress(s), firstOfType);
                } else if ((size == 8 || size == 24) &&
                           FindScopeSymbolAtAddress(m_linker, cls, addr & ~3, 4, s) == 0 && s) {
                    // Rounding down to a multiple of four finds the word that holds the part. A
                    // 24-bit access at 0x11 is looked up at 0x10 and shares the column keyed 0x10
                    // with 32 bits.
                    AddVariableColumn(htmlColumnTexts, columns, kind, key(addr & ~3, 32), shown(s), 0,
                                      firstOfType);
                } else if (size == 32 && FindScopeSymbolAtAddress(m_linker, cls, addr, 1, s8) == 0 && s8 &&
                           FindScopeSymbolAtAddress(m_linker, cls, addr + 1, 3, s24) == 0 && s24) {
                    // A 32-bit access at 0x20 can cover two variables: 8 bits at 0x20 and 24 bits
                    // at 0x21. Each gets its own column, so the one access shows up under both.
                    AddVariableColumn(htmlColumnTexts, columns, kind, key(addr, 8), shown(s8),
                                      addr - SymbolAddress(s8), firstOfType);
                    AddVariableColumn(htmlColumnTexts, columns, kind, key(addr + 1, 24), shown(s24),
                                      addr + 1 - SymbolAddress(s24), firstOfType);
                } else if ((s = m_linker.FindChanFrameSymbol(cls, addr - extra)) != nullptr) {
                    // The frame lookup needs the start of the variable, so the offset of the
                    // reference is taken off the address first. The key keeps the accessed
                    // address, and the offset goes into the shown name.
                    AddVariableColumn(htmlColumnTexts, columns, kind, key(addr, size), shown(s), extra,
                                      firstOfType);
                } else {
                    Fatal("Unable to find a channel variable in the symbol table");
                }
                continue;
            }
            // Global and engine variables share the code below. They differ in the opcode field
            // that holds the reference and in the flag passed to the lookups.
            const bool engine = kind == RT_ENGINE_VARS;
            const ETpuSymbolRef* ref = op.GetFieldSymbol(engine ? EIF_AID_6_0_ENGINE : EIF_AID_7_0);
            // An access without a symbol reference is not skipped here, as it is for channel
            // variables. It goes on with offset 0 and is looked up by address.
            const int32_t extra = ref ? ref->offset : 0;
            auto key = [&](int32_t at, int32_t bits) {
                return Sprintf("0x%X %d", static_cast<unsigned>(at), static_cast<int>(bits));
            };
            auto name = [&](const Symbol* sym) { return std::string(sym->m_name ? sym->m_name : ""); };
            Symbol* s8 = nullptr;
            Symbol* s24 = nullptr;
            if ((s = m_linker.FindGlobalOrEngineSymbol(addr, size / 8, engine)) != nullptr) {
                AddVariableColumn(htmlColumnTexts, columns, kind, key(addr, size), name(s), extra,
                                  firstOfType);
            } else if ((size == 8 || size == 24) &&
                       (s = m_linker.FindGlobalOrEngineSymbol(addr & ~3, 4, engine)) != nullptr) {
                // The name of the whole word is shown without an offset, since the column stands
                // for all 32 bits and not for the part accessed.
                AddVariableColumn(htmlColumnTexts, columns, kind, key(addr & ~3, 32), name(s), 0,
                                  firstOfType);
            } else if (size == 32 && (s8 = m_linker.FindGlobalOrEngineSymbol(addr, 1, engine)) != nullptr &&
                       (s24 = m_linker.FindGlobalOrEngineSymbol(addr + 1, 3, engine)) != nullptr) {
                AddVariableColumn(htmlColumnTexts, columns, kind, key(addr, 8), name(s8), extra, firstOfType);
                AddVariableColumn(htmlColumnTexts, columns, kind, key(addr + 1, 24), name(s24), extra,
                                  firstOfType);
            } else if ((s = m_linker.FindGlobalSymbol(addr - extra, engine)) != nullptr) {
                AddVariableColumn(htmlColumnTexts, columns, kind, key(addr, size), name(s), extra,
                                  firstOfType);
            } else {
                Fatal(engine ? "Unable to find a engine variable in the symbol table"
                             : "Unable to find a global variable in the symbol table");
            }
        }
    }
    // The links are made after the last push_back, because a growing vector moves its elements and
    // would break them. For the same reason the vector must not be grown or copied while the links
    // are in use. Writing the bound as i + 1 also keeps an empty vector from wrapping below zero.
    for (size_t i = 0; i + 1 < columns.size(); ++i)
        columns[i].next = &columns[i + 1];
    return 0;
}

// Marks register columns that stay idle over the whole group as hidden. Nothing is erased, so the
// links between the columns remain valid.
void Optimizer::HideUnusedRegisterColumns(std::vector<Resource>& columns, const AtomGroup& group) const {
    for (Resource& c : columns) {
        if (c.hidden || c.type < 15 || c.type > 43)
            continue;
        bool used = false;
        for (const Atom* a = m_first; a && !used; a = a->next) {
            // A preload does not count as use, so a register touched by nothing else is still
            // hidden.
            if (!group.IsMember(a) || a->IsPreload())
                continue;
            // An opcode holding EIV_END_END is ignored for types 42 and 43. If it counted, that
            // value alone would keep these two columns visible.
            if ((c.type == 42 || c.type == 43) && a->IsOpcode() && a->opcode &&
                a->opcode->HasValue(EIV_END_END))
                continue;
            used = !a->IsRegIdle(c.type);
        }
        if (!used)
            c.hidden = 1;
    }
}

// Shortens a variable heading and turns all-capitals names with underscores into camel case. Null
// text gives an empty result.
void Optimizer::FormatVariableHeader(std::string& out, const char* text) {
    std::string t = text ? text : "";
    if (t.rfind("FS_ETPU_UART_", 0) == 0)
        t.erase(0, std::strlen("FS_ETPU_UART_"));
    if (t.size() > 1023)
        t.resize(1023);
    bool lower = false, upper = false, underscore = false;
    for (char c : t) {
        lower = lower || (c >= 'a' && c <= 'z');
        upper = upper || (c >= 'A' && c <= 'Z');
        underscore = underscore || c == '_';
    }
    // Text with a lower case letter, without capitals or without an underscore is kept as it is.
    // This also protects the key row: the "x" in "0x10 32" is lower case, so the key passes
    // through unchanged.
    if (lower || !upper || !underscore) {
        out = t;
        return;
    }
    out.clear();
    for (size_t i = 0; i < t.size(); ++i) {
        // An underscore is dropped and the character after it is raised: "FS_ETPU_UART_TX_DATA"
        // loses its prefix, and "TX_DATA" becomes "txData". A trailing underscore vanishes, and a
        // double one leaves a single underscore behind.
        if (t[i] == '_') {
            if (i + 1 >= t.size())
                break;
            // The cast matters because toupper is undefined for negative values other than EOF,
            // which a plain char above 127 can be.
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(t[++i])));
        } else {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
        }
    }
}

// ---- Atom tables

int32_t Optimizer::HtmlTable(std::string& out, const char* title, const AtomGroup& group, int32_t stage) {
    // Returns 0 both here and after a table has been written, and 1 when the build is too large.
    // Text is appended to the output, so earlier content is kept.
    if (settings.Is("OptimizationReportFile", "Force Off"))
        return 0;
    // The number of the last atom stands for the size of the build. At 10000 the table is still
    // made; from 10001 it is refused. The flag keeps the message to one, although this runs for
    // many groups.
    if (m_last && m_last->atomNumber > 10000) {
        if (!hugeBuildReported)
            m_linker.ReportLinkMessage(66695, LINK_ERROR, LINK_POS_NONE,
                                       "An optimization report on a HUGE build was requested.\nThis can take "
                                       "forever and crash the linker, suggest disabling");
        hugeBuildReported = true;
        return 1;
    }
    if (IsOptLogOn())
        m_linker.Printf("HTML:     Thread,%s\n", title);
    std::vector<Resource> columns;
    BuildTableColumns(columns, group);
    // Hiding must follow building, since it works on the finished column list.
    HideUnusedRegisterColumns(columns, group);
    out += "<small><p>";
    out += title;
    out += "</small><p>\n\n";
    out += "<table border=3 cellpadding=5 cellspacing=0 ";
    out += stage == 1 ? "BORDERCOLORLIGHT=\"#33CCFF\" BORDERCOLORDARK=\"#0000CC\" BORDERCOLOR=\"#33CCFF\" "
                      : "BORDERCOLORLIGHT=\"#FFBBEE\" BORDERCOLORDARK=\"#AA0000\" BORDERCOLOR=\"#FFBBEE\" ";
    out += ">\n\n";
    for (const Resource& c : columns)
        if (!c.hidden)
            out += Sprintf("\t<col width=%d; text-align=%s>\n", static_cast<int>(c.width),
                           c.centre ? "\"center\"" : "\"left\"");
    out += "\n";
    for (int32_t row = 0; row < kResourceHeaderRows; ++row) {
        out += "\t<tr>\n";
        for (const Resource& c : columns) {
            int32_t rowSpan = 0, colSpan = 0;
            Resource::GetHeaderSpan(rowSpan, row, &c, colSpan);
            // A zero span in either direction means this column writes no cell in the current
            // header row.
            if (rowSpan == 0 || colSpan == 0)
                continue;
            std::string text = c.header[row];
            // Row 0 is a type heading and is printed as stored. The lower rows of variable columns
            // hold a name or a key and go through the name formatting.
            if (c.type >= RT_CHANNEL_VARS && row >= 1) {
                std::string formatted;
                FormatVariableHeader(formatted, text.c_str());
                text = MemberOrWhole(formatted);
            }
            out += Sprintf("\t\t<td colspan=%d rowspan=%d>%s</td>\n", static_cast<int>(colSpan),
                           static_cast<int>(rowSpan), text.c_str());
        }
        out += "\t</tr>\n\n";
    }
    out += "\n";
    const bool filter = settings.Is("HtmlAnalysesFilterElOps", "Full");
    for (const Atom* a = m_first; a; a = a->next) {
        if (!group.IsMember(a))
            continue;
        // With the filter set to "Full", eliminated atoms are left out, together with a spacer
        // directly after one, which would otherwise remain as a stray row.
        if (filter && (a->IsTagOf(AT_ELIMINATED) ||
                       (a->IsTagOf(AT_SPACER) && a->prev && a->prev->IsTagOf(AT_ELIMINATED))))
            continue;
        out += "\t<tr height=15>\n";
        bool skipNext = false;
        for (const Resource& c : columns) {
            // The hidden test comes before the skip test, so a hidden column does not use up the
            // skip meant for the next visible one.
            if (c.hidden)
                continue;
            if (skipNext) {
                skipNext = false;
                continue;
            }
            const int32_t t = c.type;
            if (t >= 47)
                Fatal("Unsupported resource encountered, Optimizer::HtmlTable();");
            if (t == 0) {
                if (a->IsLabel() && !a->labelName.empty()) {
                    WriteHtmlCell(" class=NormalLeft", MemberOrWhole(a->labelName).c_str(), out, true, false,
                                  false);
                    // The label cell also takes the place of the next visible column. Without the
                    // skip, the row would have one cell too many and everything after it would
                    // shift right.
                    skipNext = true;
                } else {
                    WriteHtmlCell(" class=NormalLeft", "&nbsp;", out, false, false, false);
                }
            } else if (t == 1) {
                const char* cls = "";
                // The order decides the colour: a moved opcode matches this test and the next, and
                // is shown as moved.
                if (a->IsMovedAtom())
                    cls = " class=MediumBlue";
                else if (a->IsOpcode() || a->IsSpacerInsideGroup())
                    cls = " class=LightBlue";
                else if (a->IsTagOf(AT_ELIMINATED))
                    cls = " class=LightRedLeft";
                else if (a->IsOptVerifyTag())
                    cls = " class=VagueRed";
                else if (a->IsRealTag())
                    cls = " class=LightGreen";
                WriteHtmlCell(cls, a->GetText(settings).c_str(), out, false, false, false);
            } else if (t == 2) {
                WriteHtmlCell(" class=Tiny",
                              a->srcLine == -3 ? "&nbsp;"
                                               : Sprintf("%d", static_cast<int>(a->srcLine)).c_str(),
                              out, false, false, false);
            } else if (t == 3) {
                std::string text = "&nbsp;";
                // Covers an atom that is a part of an opcode; a whole opcode leaves this cell
                // blank. A failed copy leaves it blank too.
                if (a->IsOpcode() && a->opcode && !a->IsWholeOpcode()) {
                    ETpuOpcode copy;
                    if (GetCopy(*a->opcode, copy) == 0)
                        GetFittableFormats(copy, text);
                }
                WriteHtmlCell("", text.c_str(), out, false, false, false);
            } else if (t == 4) {
                std::string text = "&nbsp;";
                // The combined formats are printed once, on the first atom of a run of
                // neighbouring opcodes. The rest of the run gets a blank cell, as its predecessor
                // is also an opcode.
                if (a->IsOpcode() && a->opcode && !(a->prev && a->prev->IsOpcode())) {
                    ETpuOpcode copy;
                    if (Atom::CombineGroup(a, copy) != 0)
                        Fatal("Unable to get opcode copy for HTML");
                    GetFittableFormats(copy, text);
                }
                WriteHtmlCell("", text.c_str(), out, false, false, false);
            } else if (t == 5) {
                WriteHtmlCell("", "n/a", out, false, false, false);
            } else if (t == 6) {
                std::string text = "&nbsp;";
                if (a->IsOpcode() && a->opcode) {
                    std::vector<char> buffer(8192);
                    a->opcode->GetFieldStr(buffer.data(), buffer.size(), false);
                    text = buffer.data();
                }
                WriteHtmlCell("", text.c_str(), out, false, false, false);
            } else if (t <= 10) {
                WriteHtmlCell("", a->GetOpcodeFieldTypeStr(t).c_str(), out, false, false, false);
            } else if (t <= 13) {
                bool notSequential = false;
                const std::string text = a->GetTempInfo(t, notSequential, settings);
                WriteHtmlCell(notSequential ? " class=Node" : "", text.c_str(), out, false, false, t == 12);
            } else if (t <= 43) {
                int32_t state = kNoResourceState;
                // A register without a state is normal and gives a blank cell. Variable columns
                // are stricter: there a failed query ends the link.
                if (a->GetRegResourceState(t, state) != 0 || state == kNoResourceState) {
                    WriteHtmlCell("", "&nbsp;", out, false, false, false);
                    continue;
                }
                // Checked before the state is used as an index, since both state arrays hold
                // exactly kResourceStateCount entries.
                if (state < 0 || state >= kResourceStateCount)
                    Fatal("Bad Resource State passed to GetResourceStr();");
                WriteHtmlCell(kStateClass[state], kStateText[state], out, false, false, false);
            } else {
                int32_t addr = 0, bits = 0;
                char space = '-';
                if (t == RT_CHANNEL_VARS) {
                    char cls[1024];
                    // Reads back the key made in BuildTableColumns: "Foo 0x10 24" gives the class,
                    // address 16 and 24 bits. The width of 1023 leaves room for the terminator in
                    // the buffer of 1024, so the two must change together.
                    if (std::sscanf(c.header[2], "%1023s %x %d", cls, &addr, &bits) != 3)
                        Fatal("Unable to determine channel variables's addr & num bits");
                    space = 'c';
                } else if (std::sscanf(c.header[2], "%x %d", &addr, &bits) != 2) {
                    Fatal(t == RT_GLOBAL_VARS ? "Unable to determine global variables's addr & num bits"
                                              : "Unable to determine Engine variables's addr & num bits");
                } else {
                    // The address alone is ambiguous, so a letter tells the state query which
                    // space is meant: "c" for channel, "-" for global and "." for engine.
                    space = t == RT_GLOBAL_VARS ? '-' : '.';
                }
                int32_t state = kNoResourceState;
                if (a->GetVarResourceState(addr, space, state, bits) != 0)
                    Fatal(t == RT_CHANNEL_VARS  ? "Unable to get the channel variable state"
                          : t == RT_GLOBAL_VARS ? "Unable to get the global variable state"
                                                : "Unable to get the Engine variable state");
                if (state < 0 || state >= kResourceStateCount)
                    Fatal("Bad Resource State passed to GetResourceStr();");
                WriteHtmlCell(kStateClass[state], kStateText[state], out, false, false, false);
            }
        }
        out += "\t</tr>\n\n";
    }
    out += "</table>\n\n";
    out += "<div style=\"page-break-after:always;\"> </div>\n\n";
    // The headers point into these texts, so they can be released only after the last row is
    // written. The columns themselves end with this call, and the next table starts with an empty
    // store.
    htmlColumnTexts.clear();
    return 0;
}

// ---- Statistics

void Optimizer::GetGroupStats(const char* name, const AtomGroup& group, Group_Stats& s) {
    if (IsOptLogOn())
        m_linker.Printf("HTML:     Stats.get,%s\n", name);
    // Everything is reset first, so results from an earlier group cannot leak into the sums.
    s = Group_Stats();
    s.name = name ? name : "";
    s.opcodes = group.CountOpcodes();
    for (const Atom* a = m_first; a; a = a->next) {
        if (!group.IsMember(a))
            continue;
        // Busy and wasted registers are counted for every member, before the opcode test below.
        // One atom can add up to 29 to the busy count, one for each type from 15 to 43.
        for (int32_t t = 15; t <= 43; ++t) {
            const Resource_Record r = a->GetRecord(t);
            s.busy += r.busy ? 1 : 0;
            // An unused write counts as wasted, except when a preload makes it to type 24, 25 or
            // RT_P_31_24.
            if (r.writeUnused && !(a->IsPreload() && (t == 24 || t == 25 || t == RT_P_31_24)))
                ++s.wasted;
        }
        if (!a->IsOpcode() || !a->opcode)
            continue;
        const ETpuOpcode& op = *a->opcode;
        ++s.subInstrs;
        s.chan += HasAnyField(op, kChanFields) ? 1 : 0;
        s.ram += HasAnyField(op, kRamFields) ? 1 : 0;
        s.au += HasAnyField(op, kAuFields) ? 1 : 0;
        s.seq += HasAnyField(op, kSeqFields) ? 1 : 0;
        s.fields += CountUsedFields(op);
        if (!a->IsFullOpcode())
            continue;
        ETpuOpcode copy;
        // A forced opcode is decoded from its own word instead of being combined from its group.
        // If that fails, a warning is given and it adds nothing to the efficiency sum, while the
        // link goes on.
        if (op.IsOpcodeForced()) {
            uint32_t word = 0;
            if (op.GetForcedOpcode(word) != 0 || copy.CrackOpcode(word, false) != 0) {
                m_linker.ReportOpcodeMessage(op, 53678, LINK_WARNING,
                                             "Forced Opcode Skipped for Slot Effeciency calculation");
                continue;
            }
        } else if (Atom::CombineGroup(a, copy) != 0) {
            Fatal("Unable to combine sub-instructions");
        }
        s.efficiencySum += GetSlotEfficiency(copy);
    }
    // A group without opcodes skips the division and keeps the average from the reset. With a sum
    // of 150 over 4 opcodes the average is 37.5.
    if (s.opcodes > 0)
        s.average = static_cast<float>(s.efficiencySum) / static_cast<float>(s.opcodes);
}

// Adds the figures of one stage to a list: the stage label in column 0, seven counts in 1 to 7,
// the average in 8, and busy and wasted in 9 and 10. Both stages use the same list, so the initial
// and optimised figures end up together.
void Optimizer::AddGroupStats(Stat_List& list, const char* name, const Group_Stats& s, const char* stage) {
    if (IsOptLogOn())
        m_linker.Printf("HTML:     Stats.buf,%s\n", name);
    HtmlAddStatStr(stage, list, 0, nullptr);
    // The order of this array sets the column of each count. An added count also needs a new loop
    // bound and shifts the fixed columns 8 to 10.
    const int32_t counts[] = {s.opcodes, s.subInstrs, s.chan, s.ram, s.au, s.seq, s.fields};
    for (int32_t i = 0; i < 7; ++i)
        HtmlAddStatStr(Sprintf("%d", static_cast<int>(counts[i])).c_str(), list, i + 1, nullptr);
    HtmlAddStatStr(Sprintf("%1.1f", static_cast<double>(s.average)).c_str(), list, 8, nullptr);
    HtmlAddStatStr(Sprintf("%d", static_cast<int>(s.busy)).c_str(), list, 9, nullptr);
    HtmlAddStatStr(Sprintf("%d", static_cast<int>(s.wasted)).c_str(), list, 10, nullptr);
}

void Optimizer::WriteHtmlTitleTable(const char* name, std::string& out) {
    out += "<table width=100% height=40 cellpadding=5 >\n    <tr valign=middle>\n        <td \" "
           "bgcolor=\"D6D3Ce\" textcolor=\"00FF99\">\n            <p><strong> ";
    out += WctlDisplayName(name ? name : "");
    out += "</strong></p>\n        </td>\n    </tr>\n</table>\n";
}

// ---- Collecting and writing

int32_t Optimizer::CollectThreadStats(int32_t stage) {
    // Runs once per stage, because the code before optimisation must be captured before it is
    // changed. The tables are appended to the kept texts, so collecting one stage twice would
    // repeat its tables.
    const Analyses_Settings& s = settings;
    if (IsOptLogOn())
        m_linker.Print("HTML:     === Threads and Stats ===\n");
    // Tables are built only when the report will write them: a build too large for them then fails
    // only when they were asked for.
    const bool report = m_linker.optimizationReport && !s.Is("OptimizationReportFile", "Force Off");
    const bool threadTables = report && ReportWanted(s, "HtmlAnalysesThreadTables", stage);
    const bool allTables = report && ReportWanted(s, "HtmlAnalysesAllAtomTables", stage);
    // The statistics do not depend on the report being wanted, unlike the tables, so they are
    // gathered even when no table is built.
    const bool threadStats = s.Is("HtmlStatistics", "ByThreadOnly") || s.Is("HtmlStatistics", "Full");
    const bool totalStats = s.Is("HtmlStatistics", "TotalOnly") || s.Is("HtmlStatistics", "Full");
    // One table per source file is needed just for "Many Small", where each source file gets its
    // own report. It is stored on the source file tag, where the writing pass finds it.
    if (s.Is("OptimizationReportFile", "Many Small") && allTables)
        for (Atom* a = m_first; a; a = a->next)
            if (a->IsTagOf(AT_SOURCE_FILE_BREAK)) {
                Html_Kept& kept = Kept(htmlKept, a);
                AtomGroup group(*this, a);
                HtmlTable(stage == 0 ? kept.initial : kept.optimised, a->tagText.c_str(), group, stage);
            }
    for (Atom* a = m_first; a; a = a->next) {
        if (!a->IsThreadOrCFuncStart())
            continue;
        // The table of "_Error_handler_entry" is left out unless library tables are "Full". Its
        // statistics are not affected by this.
        const bool table = threadTables && (s.Is("HtmlAnalysesLibFuncTables", "Full") ||
                                            a->labelName != "_Error_handler_entry");
        // Leaves before Kept is called, so a start atom with nothing to store gets no entry.
        if (!table && !threadStats)
            continue;
        const std::string name = MemberOrWhole(a->labelName);
        Html_Kept& kept = Kept(htmlKept, a);
        AtomGroup group(*this, a);
        if (table)
            HtmlTable(stage == 0 ? kept.initial : kept.optimised, name.c_str(), group, stage);
        if (threadStats) {
            Group_Stats stats;
            GetGroupStats(name.c_str(), group, stats);
            AddGroupStats(kept.stats, name.c_str(), stats, stage == 0 ? "Initial" : "Optimized");
        }
    }
    const char* label = stage == 0 ? "Initial" : "Optimized";
    std::string& buildText = stage == 0 ? htmlBuild.initial : htmlBuild.optimised;
    // The library setting picks which full build table is made: "Off" gives the one without the
    // library, "Full" the one with it. The total statistics cover both groups whatever it says.
    const bool withoutLibTable = allTables && s.Is("HtmlAnalysesLibFuncTables", "Off");
    const bool withLibTable = allTables && s.Is("HtmlAnalysesLibFuncTables", "Full");
    if (withoutLibTable || totalStats) {
        AtomGroup group(*this, 1);
        if (withoutLibTable)
            HtmlTable(buildText, "Full Build (-LIB)", group, stage);
        if (totalStats) {
            Group_Stats stats;
            GetGroupStats("Full Build (-LIB)", group, stats);
            AddGroupStats(htmlBuild.stats, "Full Build (-LIB)", stats, label);
        }
    }
    if (withLibTable || totalStats) {
        AtomGroup group(*this, 0);
        if (withLibTable)
            HtmlTable(buildText, "Full Build (+LIB)", group, stage);
        if (totalStats) {
            Group_Stats stats;
            GetGroupStats("Full Build (+LIB)", group, stats);
            // The figures with the library go to a list of their own, because the report prints
            // them as a separate table.
            AddGroupStats(htmlBuildLibStats, "Full Build (+LIB)", stats, label);
        }
    }
    return 0;
}

// Writes what CollectThreadStats kept, so that must have run for both stages first. Returns 1 if a
// file could not be opened or closed and 0 otherwise; a failure does not stop the remaining files
// from being tried.
int32_t Optimizer::WriteOptimizationReport(const char* path, const char* title) {
    const Analyses_Settings& s = settings;
    if (IsOptLogOn())
        m_linker.Print("HTML:     Print Optimization Report\n");
    Html_Stream stream;
    int32_t failed = 0;
    std::string failedPath;
    auto open = [&](const std::string& file, const std::string& pageTitle) {
        WriteHtmlHead(pageTitle.c_str(), stream, file.c_str());
        if (stream.file == nullptr) {
            m_linker.ReportLinkMessage(59585, LINK_ERROR, LINK_POS_NONE,
                                       "Unable to open the Optimization Report File, \"%s\"", file.c_str());
            failed = 1;
        }
        // Remembered for close, which has no path of its own but must name the file in its
        // message.
        failedPath = file;
    };
    auto close = [&] {
        // Nothing is open before the first source file or after a failed open, so close can be
        // called freely in both cases.
        if (stream.file == nullptr)
            return;
        stream.Write("</body>\n</html>\n");
        if (stream.Close() != 0) {
            m_linker.ReportLinkMessage(59585, LINK_ERROR, LINK_POS_NONE,
                                       "Unable to open the Optimization Report File, \"%s\"",
                                       failedPath.c_str());
            failed = 1;
        }
    };
    if (s.Is("OptimizationReportFile", "Default"))
        open(path ? path : "", title ? title : "");
    const bool manySmall = s.Is("OptimizationReportFile", "Many Small");
    const bool allPre =
        s.Is("HtmlAnalysesAllAtomTables", "PreOnly") || s.Is("HtmlAnalysesAllAtomTables", "Both");
    const bool allPost =
        s.Is("HtmlAnalysesAllAtomTables", "PostOnly") || s.Is("HtmlAnalysesAllAtomTables", "Both");
    const bool threadPre =
        s.Is("HtmlAnalysesThreadTables", "PreOnly") || s.Is("HtmlAnalysesThreadTables", "Both");
    const bool threadPost =
        s.Is("HtmlAnalysesThreadTables", "PostOnly") || s.Is("HtmlAnalysesThreadTables", "Both");
    const bool threadStats = s.Is("HtmlStatistics", "ByThreadOnly") || s.Is("HtmlStatistics", "Full");
    for (const Atom* a = m_first; a; a = a->next) {
        const Html_Kept* kept = KeptOf(a);
        if (a->IsTagOf(AT_SOURCE_FILE_BREAK) && manySmall) {
            // Each source file tag ends the previous report and starts the next. The threads that
            // follow the tag in the atom list are therefore written to the file of that source.
            close();
            File_Name source, folder, name, file;
            source.set(a->tagText.c_str());
            name.remove_ext(source);
            name.strip_dir();
            const std::string base = name.path() ? name.path() : "";
            folder.set(path ? path : "");
            folder.strip_name();
            // The source name without folder and extension gets a suffix, so "uart" becomes
            // "uart__ro.html", placed in the folder of the given path.
            file.combine(folder, (base + "__ro.html").c_str());
            open(file.path() ? file.path() : "", base);
            // The pointer is null if nothing was collected for this source file. The page then has
            // its head but no atom table.
            if (!s.Is("HtmlAnalysesAllAtomTables", "Off") && kept) {
                if (allPre)
                    stream.Write(kept->initial);
                if (allPost)
                    stream.Write(kept->optimised);
            }
            continue;
        }
        if (!a->IsThreadOrCFuncStart())
            continue;
        if (!threadPre && !threadPost && !threadStats)
            continue;
        std::string text;
        WriteHtmlTitleTable(a->labelName.c_str(), text);
        // The tables of both stages go between the title and the statistics, the initial one
        // first, so they can be compared.
        if (kept && threadPre)
            text += kept->initial;
        if (kept && threadPost)
            text += kept->optimised;
        // A thread with no kept entry still gets a statistics table, made from an empty list.
        if (threadStats)
            WriteStatTable(text, kept ? kept->stats : Stat_List(), a->labelName.c_str(), true);
        stream.Write(text);
    }
    // The part for the whole build goes to whichever file is open after the loop. With "Many
    // Small" that is the report of the last source file.
    std::string text;
    if (allPre)
        text += htmlBuild.initial;
    if (allPost)
        text += htmlBuild.optimised;
    WriteHtmlTitleTable("Entire Build", text);
    if (s.Is("HtmlStatistics", "TotalOnly") || s.Is("HtmlStatistics", "Full")) {
        WriteStatTable(text, htmlBuild.stats, "Entire Build (Except Lib)", true);
        WriteStatTable(text, htmlBuildLibStats, "Entire Build (Including  Lib)", true);
    }
    stream.Write(text);
    // Closing comes before the return, so a failure at this last step still reaches the result.
    close();
    return failed;
}
