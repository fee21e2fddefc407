// The HTML analyses file: worst-case thread lengths, latencies, code size per source file and the call
// tree with its stack usage; and the page pieces that the optimisation report shares with it.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/Calendar_Date.h"
#include "common/Text.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Global_Data_Context.h"
#include "toolchain/link/Link_Appendf.h"
#include "toolchain/link/Link_Object_Loader.h"
#include "toolchain/link/Link_Sys_Config.h"
#include "toolchain/link/optimiser/Analyses_Settings.h"
#include "toolchain/link/optimiser/Html_Stat_Table.h"
#include "toolchain/link/optimiser/Optimizer.h"

namespace {

// Gathers link results into lists of labelled rows, turns each list into an HTML table and puts
// the tables into one page. WriteAnalysesHtml drives this: it opens the stream, lets one section
// builder at a time fill a string, and writes that string before the next builder runs. The
// builders add cells through AddStat, which finds a row by index and title, then hand the list to
// WriteStatTable. Thread, channel and function titles carry a running number in an HTML comment,
// so equal names still get separate rows. States that should be impossible end the link through
// Fatal.
[[noreturn]] void Fatal(const char* text) {
    LinkFatalEnd(LINK_FATAL_INTERNAL, text);
}

// The part after the mangling marker of a mangled name; false for a plain one.
bool MemberPart(const char* name, std::string& member, std::string* cls = nullptr) {
    // On a false return neither member nor cls has been touched, so callers can keep using what
    // they held before.
    if (name == nullptr || !Text::IsMangled(name))
        return false;
    const size_t n = std::strlen(name) + 1;
    // Both buffers are sized for the whole name plus its terminator, and that same size is passed
    // on as the limit. A name that looks mangled but fails to demangle is treated like a plain
    // one.
    std::vector<char> a(n), b(n);
    if (Text::DemangleName(name, a.data(), b.data(), n, false) != 0)
        return false;
    member = b.data();
    if (cls)
        *cls = a.data();
    return true;
}

// Embedded in the page, so the HTML needs no companion file. Cells refer to these classes by name,
// with Normal as the fallback in WriteHtmlCell, so renaming a class here silently drops the
// styling wherever the old name is still used.
constexpr const char* kStyleSheet =
    "<style id=\"Resource Dependency Analyses_18854_Styles\">\n"
    ".Normal        { font-size: 11.0pt; text-align: center; }\n"
    ".NormalLeft    { font-size: 11.0pt; text-align: left; }\n"
    ".LightGrey     { background: #DDDDDD; font-size: 11.0pt; text-align: center; }\n"
    ".LightBlue     { background: #E0FFFF; font-size: 11.0pt; text-align: left; }\n"
    ".MediumBlue    { background: #C0E8F0; font-size: 11.0pt; text-align: center; }\n"
    ".LightGreen    { background: #00CC00; font-size: 11.0pt; text-align: center; }\n"
    ".Yellow        { background: #FFFF00; font-size: 12.0pt; text-align: center; }\n"
    ".LightRed      { background: #FFC0D0; font-size: 11.0pt; text-align: center; }\n"
    ".LightRedLeft  { background: #FFC0D0; font-size: 11.0pt; text-align: left; }\n"
    ".LightYellow   { background: #FFFF99; font-size: 11.0pt; text-align: center; }\n"
    ".VagueRed      { background: #FFF0E0; font-size: 11.0pt; text-align: center; }\n"
    ".Purple        { background: #FFC0F0; font-size: 11.0pt; text-align: center; }\n"
    ".Busy          { background: #FFFF99; font-size: 11.0pt; text-align: center; }\n"
    ".Arc           { background: #CCCCCC; font-size: 11.0pt; text-align: center; }\n"
    ".Node          { background: #33FF33; font-size: 11.0pt; text-align: center; }\n"
    ".Unused        { background: #FF7777; font-size: 11.0pt; text-align: center; }\n"
    ".ChangedCode   { background: #FFE8F4; font-size: 8.5pt; text-align: center; }\n"
    ".tiny          { font-size: 8.5pt; text-align: center; color: lime; }\n"
    ".TableTitle    { background: #FFFFFF; font-size: 12.0pt; text-align: center; color: black; font-weight: "
    "bold; }\n"
    ".TableH1C1     { background: #FFFF00; font-size: 12.0pt; text-align: left; }\n"
    ".TableH1Cn     { background: #FFFF00; font-size: 12.0pt; text-align: center; color: black; font-weight: "
    "bold; }\n"
    ".TableH2C1     { background: #F0F0F8; font-size: 11.0pt; text-align: left; }\n"
    ".TableH2Cn     { background: #F0F0F8; font-size: 12.0pt; text-align: center; color: black; font-weight: "
    "bold; }\n"
    ".TableBodyC1   { font-size: 11.0pt; text-align: left; }\n"
    ".TableBodyCn   { font-size: 11.0pt; text-align: center; }\n"
    ".TableBodyWcC1 { font-size: 12.0pt; text-align: left; color: red; font-weight: bold; }\n"
    ".TableBodyWcCn { font-size: 12.0pt; text-align: center; color: red; font-weight: bold; }\n"
    "</style>\n\n";

// Takes effect when the page is printed: each statistics table is followed by a new sheet.
constexpr const char* kPageBreak = "<div style=\"page-break-after:always;\"> </div>\n\n";

void SetValue(Optimizer::Stat_Cell* cell, const std::string& text) {
    // A value keeps at most 99 characters and the rest is cut without notice. Markup inside the
    // value counts towards that limit; row titles are not cut.
    cell->value = text.substr(0, 99);
}

void AddValue(Optimizer::Stat_List& list, int32_t index, const char* key, const std::string& text) {
    // Adds one cell per call. Repeating the call with the same index and key extends the same row,
    // which is how the builders below fill the columns from left to right.
    SetValue(Optimizer::AddStat(list, index, key), text);
}

// The code of one source file.
struct Src_Info {
    // Must stay the first member: new records are made with a brace list that holds nothing but
    // the name.
    std::string name;
    int32_t opcodes = 0;
    // Both addresses are -1 until a full opcode has been seen. The start is the first address met
    // in list order, while the stop is the highest one.
    int32_t start = -1;
    int32_t stop = -1;
    bool startPending = true;
};

// The C-function starts that the code between the two tags enters, each once, in the order found.
std::vector<const Atom*> FindCallees(const ETpuLinker& linker, const Atom* up, const Atom* down) {
    std::vector<const Atom*> callees;
    // The range includes the first tag and leaves out the second. It also ends at the end of the
    // list, should the second tag not be met.
    for (const Atom* a = up; a && a != down; a = a->next)
        for (const ExePath* p = a->OutPaths(); p; p = p->next)
            if (p->IsCFuncEntry(linker) && std::find(callees.begin(), callees.end(), p->to) == callees.end())
                callees.push_back(p->to);
    return callees;
}

} // namespace

// Shared by the call tree and FormatIndentedKey and not reset between runs. The number goes into
// an HTML comment, invisible in the browser, but it makes each key unique. Without it AddStat
// would take two calls of the same function for one row and append the second call's values to the
// first.
int32_t Optimizer::commentCounter = 0;

// ---- Streams and page pieces

void Optimizer::Html_Stream::Write(const std::string& text) {
    // A failure sticks: after the first short write, or with no file at all, further text is
    // dropped. Callers can therefore write a whole page without checks and ask Close for the
    // outcome.
    if (file == nullptr || failed)
        return;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size())
        failed = true;
}

int32_t Optimizer::Html_Stream::Close() {
    if (file == nullptr)
        return 1;
    // Buffered data may reach the disk only here, so a failing fclose counts as a failed write.
    // Clearing the pointer afterwards keeps the destructor from closing the file a second time.
    if (std::fclose(file) != 0)
        failed = true;
    file = nullptr;
    return failed ? 1 : 0;
}

Optimizer::Html_Stream::~Html_Stream() {
    // Covers streams that were not closed explicitly; any error at this point goes unreported.
    if (file)
        std::fclose(file);
}

std::string Optimizer::HtmlPageHead(const char* title) {
    char stamp[64];
    Calendar_Date::LocalTimestamp(stamp, sizeof stamp);
    // WriteAnalysesHtml inserts text right behind the opening title tag and relies on the page
    // starting with exactly these characters. Change both places together.
    std::string out = "<html>\n<head>\n<title>";
    out += title ? title : "";
    out +=
        "</title>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\n</head>\n\n";
    out += kStyleSheet;
    out += "<body bgcolor=\"#FFFFFF\">\n\n";
    out += "<small><p> Created on ";
    out += stamp;
    out += "</p></small>\n\n";
    return out;
}

void Optimizer::WriteHtmlHead(const char* title, Html_Stream& stream, const char* path) {
    // The stream must not already hold an open file, because its handle is overwritten. A null
    // path or a failed open leaves the stream marked as failed, and the write below then does
    // nothing. Binary mode keeps the line ends as they are on every platform.
    stream.file = path ? std::fopen(path, "wb") : nullptr;
    stream.failed = stream.file == nullptr;
    stream.Write(HtmlPageHead(title));
}

// ---- Statistics tables

Optimizer::Stat_Cell* Optimizer::AddStat(Stat_List& list, int32_t index, const char* key) {
    // Returns a pointer into a row that later calls extend, so fill the cell before adding the
    // next one. An index outside the row table ends the link.
    if (index < 0 || index >= kStatRowCount)
        Fatal("Optimizer::AddStat()");
    const Stat_Row_Template& t = g_statRowTable[index];
    Stat_Cell cell;
    cell.index = index;
    cell.title = key ? key : t.title;
    cell.firstClass = t.firstRowClassStr;
    cell.otherClass = t.otherRowsClassStr;
    // The first row with the same index and title gets the new cell as its next column. A null key
    // matches on the index alone: four calls with index 22 and no key give one heading row of four
    // cells. Titles are compared with the row's first cell, and a key without a match opens a new
    // row at the end.
    for (Stat_Row& row : list)
        if (!row.empty() && row.front().index == index && (key == nullptr || row.front().title == key)) {
            row.push_back(std::move(cell));
            return &row.back();
        }
    list.emplace_back();
    list.back().push_back(std::move(cell));
    return &list.back().back();
}

Optimizer::Stat_Cell* Optimizer::HtmlAddStatStr(const char* text, Stat_List& list, int32_t index,
                                                const char* key) {
    if (text == nullptr)
        Fatal("Optimizer::HtmlAddStatStr()");
    // Unlike AddValue, this returns the cell, so the caller can go on changing it, for example its
    // style classes.
    Stat_Cell* cell = AddStat(list, index, key);
    SetValue(cell, text);
    return cell;
}

void Optimizer::WriteHtmlCell(const char* cls, const char* value, std::string& out, bool twoColumns,
                              bool demangle, bool bold) {
    // The value goes out unescaped, because callers pass line breaks, small print and HTML
    // comments in it. A null value gives an empty cell. With demangle set, a mangled name is
    // reduced to its member part and a plain name is shown unchanged.
    std::string shown = value ? value : "";
    std::string member;
    if (demangle && MemberPart(shown.c_str(), member))
        shown = member;
    out += "\t\t<td ";
    out += twoColumns ? "colspan=2" : "";
    out += " ";
    // The class string has to bring its own attribute name, as the fallback shows; it is pasted
    // into the tag as it stands.
    out += cls && *cls ? cls : " class=Normal";
    out += ">";
    out += bold ? "<b>" : "";
    out += shown;
    out += bold ? "</b>" : "";
    out += "</td>\n";
}

int32_t Optimizer::WriteStatTable(std::string& out, const Stat_List& list, const char* heading,
                                  bool statisticsFor) {
    if (heading) {
        out += "<h3>";
        out += statisticsFor ? "Statistics for " : "";
        out += WctlDisplayName(heading);
        out += "</h3>\n";
    }
    out += "<blockquote>\n<table border=1 cellpadding=0 cellspacing=0>\n\n";
    out += "\t<col width=400 align=left>\n";
    // Column widths follow the first row, so the heading row should be added first and have as
    // many values as the rows below it.
    if (!list.empty())
        for (size_t i = 0; i < list.front().size(); ++i)
            out += "\t<col width=75 align=center>\n";
    for (const Stat_Row& row : list) {
        out += "\t<tr>\n";
        // The title comes from the row's first cell and makes the left column; the loop then
        // prints that same cell's value along with the others. A row of two cells thus gives three
        // columns. No check for an empty row is needed, since AddStat creates a row together with
        // its first cell.
        WriteHtmlCell(row.front().firstClass, row.front().title.c_str(), out, false, false, false);
        for (const Stat_Cell& cell : row)
            WriteHtmlCell(cell.otherClass, cell.value.c_str(), out, false, false, false);
        out += "\t</tr>\n\n";
    }
    out += "</table>\n\n</blockquote>\n";
    out += kPageBreak;
    return 0;
}

void Optimizer::FormatIndentedKey(std::string& out, int32_t depth, const char* name) {
    // The buffer is cleared first, so it can be reused. Depth 2 with the name Foo and a counter of
    // 7 gives two indents, Foo, and a hidden 7; the counter then stands at 8.
    out.clear();
    for (int32_t i = 0; i < depth; ++i)
        out += "&nbsp;&nbsp;&nbsp;";
    out += Sprintf("%s <!-- %d -->", name ? name : "", static_cast<int>(commentCounter++));
}

// ---- The analyses file

int32_t Optimizer::WriteThreadLengthTable(std::string& out) const {
    Stat_List list;
    AddValue(list, 17, nullptr, "Steps");
    AddValue(list, 17, nullptr, "Ram Accesses");
    // Each flag records that a certain mark was used in the table, so that the footnotes below
    // explain just the marks the reader can find there.
    bool cna = false, pair = false, mac = false, na = false, excluded = false, disabled = false;
    int32_t number = 0;
    Wctl_Entry e;
    // The loop has no step of its own: it relies on DiscoverThreadLength to move the index on and
    // to return nonzero when no entry is left.
    for (int32_t index = -1; DiscoverThreadLength(index, e) == 0;) {
        // The row index selects the style: 18 for classes, 19 for tables, and 21 or 20 for the
        // remaining kinds, depending on whether the entry is marked as the worst. Classes and
        // tables keep their own style even when that mark is set.
        int32_t row = e.worst ? 21 : 20;
        const char* prefix = "";
        if (e.kind == WCTL_CLASS) {
            row = 18;
        } else if (e.kind == WCTL_TABLE) {
            row = 19;
            prefix = "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
        } else if (e.kind == WCTL_THREAD) {
            prefix = "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
        }
        // A local number is enough here, as keys need to differ only within this list. The same
        // key is used for both values below, which puts steps and RAM accesses side by side in one
        // row.
        const std::string key =
            Sprintf("%s %s%s <!-- %d -->", prefix, e.name.c_str(),
                    e.excluded ? "&nbsp;&nbsp;&nbsp;<b>[excluded]</b>" : "", static_cast<int>(number++));
        excluded = excluded || e.excluded;
        std::string steps, rams;
        if (!e.countable) {
            steps = rams = "--";
        } else if (e.status == 0 && !e.cFunctionStart) {
            steps = Sprintf("%d", static_cast<int>(e.endSteps));
            rams = Sprintf("%d", static_cast<int>(e.endRams));
        } else if (e.status == 0) {
            // A C function can finish by two routes. With no end route the return figures stand
            // alone; with no return route the end figures appear as "na (55)"; with both, 40
            // return steps and 55 end steps appear as "40 (55)".
            if (e.endSteps == kWctlNone) {
                steps = Sprintf("%d", static_cast<int>(e.returnSteps));
                rams = Sprintf("%d", static_cast<int>(e.returnRams));
            } else if (e.returnSteps == kWctlNone) {
                steps = Sprintf("na (%d)", static_cast<int>(e.endSteps));
                rams = Sprintf("na (%d)", static_cast<int>(e.endRams));
                na = true;
            } else {
                steps = Sprintf("%d (%d)", static_cast<int>(e.returnSteps), static_cast<int>(e.endSteps));
                rams = Sprintf("%d (%d)", static_cast<int>(e.returnRams), static_cast<int>(e.endRams));
                pair = true;
            }
        } else if (e.status == 2 || e.status == 4) {
            steps = rams = "cna<br />loop";
            cna = true;
        } else if (e.status == 8) {
            steps = rams = "cna<br />MAC";
            mac = true;
        } else if (e.status == 16 || e.status == 32) {
            steps = rams = "cna<br />unused";
            cna = true;
        } else if (e.status == 64) {
            steps = rams = "cna<br />Disabled";
            disabled = true;
        } else {
            steps = rams = "cna";
            cna = true;
        }
        AddValue(list, row, key.c_str(), steps);
        AddValue(list, row, key.c_str(), rams);
    }
    WriteStatTable(out, list, "Worst Case Thread Lengths", false);
    if (cna)
        out += "\n<small><p>Note: worst case data marked as 'cna' could not be analyzed.  See the ZELT "
               "documentation for an explanation.</p></small>\n\n";
    if (pair)
        out += "\n<small><p>Note: for 'C' functions that both 'return' and 'end', the number in parentheses "
               "is the Worst Case 'end' route.</p></small>\n\n";
    if (mac)
        out += "\n<small><p>Note: MAC operations must follow the MAC-busy guidelines.  See the ZELT "
               "documentation for an explanation.</p></small>\n\n";
    if (na)
        out += "\n<small><p>Note: 'na' is used to denote 'C' functions that have no 'return' "
               "route.</p></small>\n\n";
    if (excluded)
        out += "\n<small><p>Note: [excluded] is used to denote threads that are excluded from a class's and "
               "entry table's WCTL.</p></small>\n\n";
    if (disabled)
        out += "\n<small><p>WCTL disabled on the command line</p></small>\n\n";
    return 0;
}

int32_t Optimizer::WriteWorstCaseLatencyTable(std::string& out, const SystemConfig* config) const {
    Stat_List list;
    for (const char* head : {"Priority", "WCTL*", "Max WCL", "Actual WCL"})
        AddValue(list, 22, nullptr, head);
    // Without a valid configuration the table still appears with its headings alone, followed by a
    // note that explains why it is empty.
    const bool loaded = config != nullptr && config->valid;
    if (loaded) {
        int32_t number = 0;
        for (size_t i = 0; i < config->used.size() && i < config->channels.size(); ++i) {
            const Sys_Channel& c = config->channels[static_cast<size_t>(config->used[i])];
            if (!c.used)
                continue;
            const std::string key =
                "&nbsp;&nbsp;&nbsp;" + Sprintf("Engine %s,  Channel %d, %s <!-- %d -->",
                                               c.engine == 0 ? "A" : "B", static_cast<int>(c.channel),
                                               c.name.c_str(), static_cast<int>(number++));
            // A priority outside the four known ones is printed as INVALID instead of stopping the
            // report.
            const char* priority = c.priority == SYS_PRIORITY_HIGH     ? "High"
                                   : c.priority == SYS_PRIORITY_MIDDLE ? "Middle"
                                   : c.priority == SYS_PRIORITY_LOW    ? "Low"
                                   : c.priority == SYS_PRIORITY_OFF    ? "Off"
                                                                       : "INVALID";
            // Zero means different things in these columns: a thread time or latency of 0 is shown
            // as a dash, while a maximum latency of 0 is a real value and appears as "0.00 us". A
            // negative maximum gives the dash.
            const float threadTime = static_cast<float>(c.threadTime);
            const float maxLatency = static_cast<float>(c.maxLatency);
            const float latency = static_cast<float>(c.latency);
            AddValue(list, 23, key.c_str(), priority);
            AddValue(list, 23, key.c_str(),
                     threadTime > 0
                         ? Sprintf("%3.2f us<br><small>(%d,%d)</small>", static_cast<double>(threadTime),
                                   static_cast<int>(c.threadSteps), static_cast<int>(c.threadRam))
                         : "-");
            AddValue(list, 23, key.c_str(),
                     maxLatency >= 0 ? Sprintf("%3.2f us", static_cast<double>(maxLatency)) : "-");
            AddValue(list, 23, key.c_str(),
                     latency > 0 ? Sprintf("%3.2f us<br><small>(%d,%d)</small>", static_cast<double>(latency),
                                           static_cast<int>(c.latencySteps), static_cast<int>(c.latencyRam))
                                 : "-");
        }
    }
    WriteStatTable(out, list, "Worst Case Latency", false);
    if (!loaded) {
        out += "\n<small><p>Note: No System Configuration file was loaded (see "
               "-sysConfig=&ltFileName&gt)</p></small>\n\n";
        return 0;
    }
    out += "\n<small><p>Note: WCTL (Worst Case Thread Length) includes the Steps, RAM's, TST's (Time Slot "
           "Transitions) and TST-RAM's with RCR (RAM Collision Rate) factored in.  The two numbers in "
           "parentheses are the instruction-steps and the RAM's</p></small>\n\n";
    // Stays empty when no family has the configured id; the page then shows a pair of empty
    // quotes.
    const char* family = "";
    for (const Processor_Family& f : config->Families())
        if (f.id == config->family)
            family = f.family;
    // The rate is printed without scaling, so it must already be a percentage. Both numbers are
    // rounded to whole ones for display.
    out += Sprintf("\n<dl><dt>Configuration</dt><small><ul>\n\t<li>System clock frequency: %1.0f MHz</li>\n\t"
                   "<li>Ram Collision Rate (RCR): %1.0f%%</li>\n\t<li>Processor family: '%s'</li>\n</dl></ul>"
                   "</small>\n\n",
                   config->clockMhz, config->rate, family);
    return 0;
}

int32_t Optimizer::WriteSourceFileInfo(std::string& out) const {
    Stat_List list;
    for (const char* head : {"Opcodes", "Code Size (bytes)", "Start", "Stop"})
        AddValue(list, 11, nullptr, head);
    std::vector<Src_Info> files;
    // Points into the vector, which may move its elements when it grows. That is harmless because
    // each push_back below is followed at once by a new assignment.
    Src_Info* current = nullptr;
    int32_t total = 0, low = -1, high = -1;
    for (const Atom* a = m_first; a; a = a->next) {
        // Either tag switches the file that the following opcodes are counted for. A file can come
        // up several times in the list; the search by name then resumes its existing record, so
        // its opcodes are added up in one row.
        if (a->IsTagOf(AT_SOURCE_FILE_BREAK) ||
            (a->IsTagOf(AT_NEW_UNIT) && IsErrorHandlerLibrary(a->tagText.c_str()))) {
            current = nullptr;
            for (Src_Info& f : files)
                if (f.name == a->tagText)
                    current = &f;
            if (current == nullptr) {
                files.push_back({a->tagText});
                current = &files.back();
            }
            continue;
        }
        if (!a->IsOpcode() || !a->IsFullOpcode())
            continue;
        // Runs over all records, not just the current one: whichever still waits for a start takes
        // the address of this opcode.
        for (Src_Info& f : files)
            if (f.startPending) {
                f.start = a->codeAddr;
                f.startPending = false;
            }
        // Opcodes ahead of the first file tag could not be charged to any file, and the totals
        // would no longer match the rows.
        if (current == nullptr)
            Fatal("Missing a source code file break!");
        ++current->opcodes;
        current->stop = std::max(current->stop, a->codeAddr);
        ++total;
        // Here -1 means that no address is known yet. A plain minimum would stay at -1 for ever,
        // whereas the maximum needs no such care, as any real address is larger.
        low = low < 0 ? a->codeAddr : std::min(low, a->codeAddr);
        high = std::max(high, a->codeAddr);
    }
    // Largest file first. The stable sort keeps files with equal counts in the order in which they
    // were found, so the report does not change from run to run.
    std::stable_sort(files.begin(), files.end(),
                     [](const Src_Info& x, const Src_Info& y) { return x.opcodes > y.opcodes; });
    // The size is derived from the count at four bytes an opcode, so 100 opcodes show as 400
    // bytes. All four values share one key and so land in one row.
    auto row = [&](int32_t index, const std::string& key, int32_t count, int32_t start, int32_t stop) {
        AddValue(list, index, key.c_str(), Sprintf("%d", static_cast<int>(count)));
        AddValue(list, index, key.c_str(), Sprintf("%d", static_cast<int>(count * 4)));
        AddValue(list, index, key.c_str(), Sprintf("0x%X", static_cast<unsigned>(start)));
        AddValue(list, index, key.c_str(), Sprintf("0x%X", static_cast<unsigned>(stop)));
    };
    for (const Src_Info& f : files) {
        std::string key = f.name;
        // The directory is removed for display only; counting above went by the full name.
        if (IsErrorHandlerLibrary(f.name.c_str())) {
            File_Name name;
            name.set(f.name.c_str());
            name.strip_dir();
            key = name.path() ? name.path() : f.name;
        }
        row(12, key, f.opcodes, f.start, f.stop);
    }
    // Shares index 11, and so the styling, with the heading row. The explicit key is what keeps
    // the totals from being appended to the headings.
    row(11, "TOTAL", total, low, high);
    WriteStatTable(out, list, "Source Code File Information", false);
    out += "\n<small><p>Note:  The entry table is not included in the 'Code Size' column.</p></small>\n\n";
    return 0;
}

int32_t Optimizer::WriteCallTree(std::string& out, int32_t& maxStack) {
    // Raised as threads are processed, so after an early return it holds the maximum reached up to
    // then, while the output string is still untouched.
    maxStack = 0;
    Stat_List list;
    AddValue(list, 13, nullptr, "Stack for Locals and Calls");
    AddValue(list, 13, nullptr, "Max. Stack Depth");
    // A placeholder that no class is expected to match, so that the first thread opens a new
    // group.
    std::string previousClass = "$$$BadThreadName$$$";
    const Atom* unit = nullptr;
    for (const Atom* a = m_first; a; a = a->next) {
        if (a->IsTagOf(AT_NEW_UNIT))
            unit = a;
        if (!a->IsThreadStart())
            continue;
        // The unit tag seen last decides how the thread is treated. Threads of other producers get
        // a row with a stack of 0 and no callees.
        const bool cCode = unit != nullptr && unit->producerId == 1;
        const std::string& label = a->labelName;
        std::string cls, thread, key;
        const Atom* up = nullptr;
        const Atom* down = nullptr;
        const bool inFunction = FindNearestAtomOfTypes(a, AT_FUNCTION_START, AT_FUNCTION_END, up, down) == 0;
        bool insideCase = false;
        // Three sources for the group name, tried in order: the class part of a mangled label, the
        // enclosing function's tag, and a common group for the rest. In the second case the
        // function's own row serves as the group line, so no separate one is added below.
        if (MemberPart(label.c_str(), thread, &cls)) {
            key = "&nbsp;&nbsp;&nbsp;" +
                  Sprintf("%s <!-- %d -->", thread.c_str(), static_cast<int>(commentCounter++));
        } else if (inFunction) {
            cls = up->tagText;
            key = Sprintf("%s <!-- %d -->", up->tagText.c_str(), static_cast<int>(commentCounter++));
            insideCase = true;
        } else {
            cls = "(GlobalThreads)";
            key = "&nbsp;&nbsp;&nbsp;" +
                  Sprintf("%s <!-- %d -->", label.c_str(), static_cast<int>(commentCounter++));
        }
        if (cls == previousClass) {
            // Further thread starts in the same function add no row. The callee search covers the
            // function from its start tag to its end tag, so the first row already includes their
            // calls.
            if (insideCase)
                continue;
        } else {
            previousClass = cls;
            if (!insideCase) {
                const std::string classKey =
                    Sprintf("%s <!-- %d -->", cls.c_str(), static_cast<int>(commentCounter++));
                AddValue(list, 14, classKey.c_str(), "&nbsp;");
                AddValue(list, 14, classKey.c_str(), "&nbsp;");
            }
        }
        int32_t own = 0;
        // The label is looked up first and the group name only if that fails. When both fail the
        // whole tree is given up; the flag outlives this call, so repeated runs warn just once but
        // still return 1.
        if (cCode && GetFunctionStackUsage(m_linker, label.c_str(), own) != 0 &&
            GetFunctionStackUsage(m_linker, cls.c_str(), own) != 0) {
            if (!stackWarned)
                m_linker.ReportLinkMessage(54071, LINK_WARNING, LINK_POS_NONE,
                                           "Unable to calculate the stack usage");
            stackWarned = true;
            return 1;
        }
        Stat_Cell* threadRow = AddStat(list, 15, key.c_str());
        SetValue(threadRow, Sprintf("%d", static_cast<int>(own)));
        int32_t depth = own;
        if (cCode) {
            if (!inFunction)
                Fatal("Should be in an eTPU function or thread, but not???");
            // When FunctionStartsWithCode holds, the list stays empty and the thread's depth
            // equals its own usage.
            std::vector<const Atom*> callees;
            if (!FunctionStartsWithCode(a))
                callees = FindCallees(m_linker, up, down);
            // Each level's callees with their base; a callee already on the way down is not entered
            // again, so a cycle of calls cannot recurse for ever.
            std::vector<const Atom*> path;
            // The lambda receives itself as an argument because it cannot name itself while being
            // defined. The base is the stack in use before the call: with 16 bytes in the thread,
            // 24 in its callee and 8 one level further down, the rows show 24 and 40, then 8 and
            // 48, and the depth becomes 48.
            auto visit = [&](auto& self, const std::vector<const Atom*>& list_, int32_t level,
                             int32_t base) -> void {
                for (const Atom* callee : list_) {
                    // Functions in the dispatch table are left out along with everything they
                    // call, so they add nothing to the depth.
                    if (IsInDispatchTable(callee))
                        continue;
                    if (!callee->IsCFuncStart())
                        Fatal("First is a call, then not???");
                    if (std::find(path.begin(), path.end(), callee) != path.end())
                        continue;
                    int32_t s = 0;
                    if (GetFunctionStackUsage(m_linker, callee->labelName.c_str(), s) != 0)
                        s = kWctlNone;
                    std::string calleeKey;
                    FormatIndentedKey(calleeKey, level + 1, callee->labelName.c_str());
                    AddValue(list, 16, calleeKey.c_str(), Sprintf("%d", static_cast<int>(s)));
                    AddValue(list, 16, calleeKey.c_str(), Sprintf("%d", static_cast<int>(s + base)));
                    depth = std::max(depth, s + base);
                    const Atom* fUp = nullptr;
                    const Atom* fDown = nullptr;
                    if (FindNearestAtomOfTypes(callee, AT_FUNCTION_START, AT_FUNCTION_END, fUp, fDown) != 0)
                        Fatal("Should be in a C function, but not???");
                    // The callee is on the path only while its own calls are visited. A function
                    // reached by two separate routes is therefore listed under both, each time
                    // with the base of that route.
                    path.push_back(callee);
                    self(self, FindCallees(m_linker, fUp, fDown), level + 1, s + base);
                    path.pop_back();
                }
            };
            visit(visit, callees, 1, own);
        }
        // The thread's row is the one AddStat found or made; its second value is the depth.
        AddValue(list, 15, key.c_str(), Sprintf("%d", static_cast<int>(depth)));
        maxStack = std::max(maxStack, depth);
    }
    // Written last because the heading contains the maximum, which is known only once all threads
    // have been visited.
    WriteStatTable(out, list,
                   Sprintf("Call Tree (max stack is %d bytes)", static_cast<int>(maxStack)).c_str(), false);
    return 0;
}

int32_t Optimizer::GetStackSize(int32_t& size) {
    size = 0;
    // The tree is built in full just for its maximum and the text is thrown away. This also
    // advances the comment counter, so the numbers in a later report need not start at 0.
    if (m_linker.IsAnalysisRunning()) {
        std::string scratch;
        return WriteCallTree(scratch, size);
    }
    // Without analysis there is no call tree to measure. The size is then either the default of
    // 0x100 bytes, together with a warning, or 0; both count as success.
    if (CheckStackArea(m_linker, false)) {
        m_linker.ReportLinkMessage(
            22053, LINK_WARNING, LINK_POS_NONE,
            "The stack size cannot be calculated because both analyses and optimization "
            "are disabled. A (HUGE!) default stack (0x100 bytes) is being used.");
        size = 0x100;
    }
    return 0;
}

int32_t Optimizer::WriteAnalysesHtml(const char* path, const char* title, const SystemConfig* config) {
    if (IsOptLogOn())
        m_linker.Print("HTML:     Print Analyses\n");
    Html_Stream stream;
    stream.file = path ? std::fopen(path, "wb") : nullptr;
    if (stream.file == nullptr) {
        m_linker.ReportLinkMessage(59585, LINK_ERROR, LINK_POS_NONE,
                                   "Unable to open the Analyses File, \"%s\"", path ? path : "");
        return 1;
    }
    std::string head = HtmlPageHead(title);
    // The offset is the length of the page's opening text, 21 characters, which puts the prefix
    // directly before the caller's title.
    head.insert(std::strlen("<html>\n<head>\n<title>"), "Analyes File: ");
    stream.Write(head);
    // One buffer serves all sections and must be cleared after each write, since the builders
    // append to it; otherwise earlier tables would be written again.
    std::string section;
    WriteThreadLengthTable(section);
    stream.Write(section);
    section.clear();
    WriteWorstCaseLatencyTable(section, config);
    stream.Write(section);
    section.clear();
    WriteSourceFileInfo(section);
    stream.Write(section);
    section.clear();
    int32_t stack = 0;
    // The return value is not used: if the stack usage cannot be determined, the section stays
    // empty and the page is finished without the call tree.
    WriteCallTree(section, stack);
    stream.Write(section);
    stream.Write("</body>\n</html>\n");
    // Write errors from any section surface here, as the stream remembers them until it is closed.
    if (stream.Close() != 0) {
        m_linker.ReportLinkMessage(59585, LINK_ERROR, LINK_POS_NONE,
                                   "Unable to open the Analyses File, \"%s\"", path);
        return 1;
    }
    return 0;
}
