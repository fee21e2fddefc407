#include "toolchain/link/Link_Sys_Config.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/Text.h"
#include "platform/win/Files.h"
#include "toolchain/common/Tc_Cpp_Child.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Link_Process.h"
#include "toolchain/link/Symbol_Queries.h"
#include "toolchain/link/optimiser/Atom.h"

namespace {

// Counted in characters without the terminating null; a line of exactly this length still passes.
constexpr size_t kMaxCommandLine = 4095;
// In microseconds, as the latencies are, so that rounding in the sums does not count as an
// overrun.
constexpr double kLatencyTolerance = 0.00001;
// The scheduler's time slots, repeated.
constexpr int32_t kSlots[] = {SYS_PRIORITY_HIGH, SYS_PRIORITY_MIDDLE, SYS_PRIORITY_HIGH, SYS_PRIORITY_LOW,
                              SYS_PRIORITY_HIGH, SYS_PRIORITY_MIDDLE, SYS_PRIORITY_HIGH};
// Of the seven slots high has four, middle two and low one. Slot 6 wraps to slot 0, so two high
// slots follow each other there.
constexpr int32_t kSlotCount = static_cast<int32_t>(std::size(kSlots));

// Spelled out because isspace is undefined for a negative char other than EOF, which a non-ASCII
// byte can be.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The conversions of the channel-line scan formats, over a line of any length, each with its width.
class Line_Scan {
public:
    // Keeps only a view, so the line must outlive the scan. A failed conversion may already have
    // skipped blanks; a second attempt at the same line needs a new scan.
    explicit Line_Scan(std::string_view line) : m_text(line) {}

    void SkipBlanks() {
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos]))
            ++m_pos;
    }
    // " , "
    bool Comma() {
        SkipBlanks();
        if (m_pos >= m_text.size() || m_text[m_pos] != ',')
            return false;
        ++m_pos;
        SkipBlanks();
        return true;
    }
    // "%N[^, \t\n]"
    bool Field(size_t width, std::string& out) {
        // Leading blanks are not skipped, so the caller does that first. A field longer than the
        // width is cut there and the rest stays in the line, which makes a following Comma fail.
        // strchr also finds its own terminator, so a null character ends a field too.
        const size_t start = m_pos;
        while (m_pos < m_text.size() && m_pos - start < width && !std::strchr(", \t\n", m_text[m_pos]))
            ++m_pos;
        out.assign(m_text.substr(start, m_pos - start));
        return m_pos > start;
    }
    // "%Ns"
    bool Word(size_t width, std::string& out) {
        SkipBlanks();
        const size_t start = m_pos;
        while (m_pos < m_text.size() && m_pos - start < width && !IsBlank(m_text[m_pos]))
            ++m_pos;
        out.assign(m_text.substr(start, m_pos - start));
        return m_pos > start;
    }
    // "%i": decimal, "0x" hexadecimal or a leading 0 octal; held to the range of an int.
    bool Integer(int32_t& out) {
        SkipBlanks();
        // strtoll needs a terminated string and a view has none, hence the copy.
        const std::string rest(m_text.substr(m_pos, 64));
        char* end = nullptr;
        // Base 0 picks the notation: "31", "0x1F" and "037" all give 31. Past the range of long
        // long strtoll returns the nearest end, which the clamp below then brings to INT_MAX or
        // INT_MIN.
        const long long value = std::strtoll(rest.c_str(), &end, 0);
        if (end == rest.c_str())
            return false;
        m_pos += static_cast<size_t>(end - rest.c_str());
        out = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int32_t>(value);
        return true;
    }
    // "%lf"
    bool Number(double& out) {
        SkipBlanks();
        const std::string rest(m_text.substr(m_pos, 512));
        char* end = nullptr;
        // The result is written even when nothing converts, and is then 0.0, so a caller with a
        // default of its own must set it again.
        out = std::strtod(rest.c_str(), &end);
        if (end == rest.c_str())
            return false;
        m_pos += static_cast<size_t>(end - rest.c_str());
        return true;
    }
    bool AtEnd() {
        SkipBlanks();
        return m_pos >= m_text.size();
    }

private:
    std::string_view m_text;
    // Never passes the end of m_text, which keeps the substr calls from throwing.
    size_t m_pos = 0;
};

// A maximum of -1.0 means that the line gave none.
struct Channel_Line {
    std::string engine, name, priority, rest;
    int32_t channel = 0;
    double maximum = -1.0;
};

// The five-field form first, then the four-field form; false when the line is neither.
bool ScanChannelLine(std::string_view line, Channel_Line& c) {
    auto common = [&](Line_Scan& s) {
        s.SkipBlanks();
        return s.Field(1023, c.engine) && s.Comma() && s.Integer(c.channel) && s.Comma() &&
               s.Field(1023, c.name) && s.Comma() && s.Field(99, c.priority);
    };
    {
        Line_Scan s(line);
        // A word after the number rules this form out.
        if (common(s) && s.Comma() && s.Number(c.maximum) && !s.Word(99, c.rest))
            return true;
    }
    Line_Scan s(line);
    // The failed first attempt may have left 0.0 or a number here, which would pass for a maximum
    // the line never gave.
    c.maximum = -1.0;
    // A comma after the priority promises a fifth field, so "A, 1, Foo, high, x" is neither form:
    // x is no number, and the comma is one too many for four fields.
    return common(s) && !s.Comma();
}

bool Is(const std::string& word, const char* keyword) {
    return Text::CompareNoCase(word.c_str(), keyword) == 0;
}

// A number and one word after it, and nothing else.
bool NumberAndWord(std::string_view line, double& value, std::string& word) {
    Line_Scan s(line);
    return s.Number(value) && s.Word(99, word) && s.AtEnd();
}

// A line marker "# 12 "name" 2": the number of the next line and its file.
bool LineMarker(std::string_view line, int32_t& number, std::string& file) {
    size_t i = 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (i == 1 || i >= line.size() || line[i] < '0' || line[i] > '9')
        return false;
    int64_t n = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        // Held to INT_MAX at each digit, so the next multiplication by ten stays far inside 64
        // bits however many digits follow.
        n = std::min<int64_t>(n * 10 + (line[i] - '0'), INT_MAX);
        ++i;
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (i >= line.size() || line[i] != '"')
        return false;
    std::string name;
    for (++i; i < line.size() && line[i] != '"'; ++i) {
        // A backslash makes the next character literal: "C:\\a" in the marker gives C:\a, and an
        // escaped quote does not end the name.
        if (line[i] == '\\' && i + 1 < line.size())
            ++i;
        name.push_back(line[i]);
    }
    if (i >= line.size())
        return false;
    number = static_cast<int32_t>(n);
    file = std::move(name);
    return true;
}

// The state of one reading. An error is reported and remembered in failed, but the reading goes
// on, so one run shows the problems of the whole file.
struct Reader {
    ETpuLinker& linker;
    SystemConfig& config;
    File_Name file;
    int32_t line = 0;
    bool failed = false;
    // Each of the three is accepted once. A second clock line, for example, matches no other form
    // and ends as unknown text.
    bool familySet = false, rateSet = false, clockSet = false;

    // The format is argument 3 in the attribute because the implicit this counts as the first.
    void Error(int32_t id, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        va_list arguments;
        va_start(arguments, format);
        const std::string text = LinkVFormat(format, arguments);
        va_end(arguments);
        // The finished text goes through "%s", so a percent sign taken from the configuration is
        // not read as a conversion.
        linker.ReportLinkMessageAtFile(id, LINK_ERROR, file, line, "%s", text.c_str());
        failed = true;
    }

    // Tries the forms in turn: a lone family keyword, a number with its unit, then a channel line.
    // What fits none of them is an error.
    void Line(std::string_view text) {
        std::string word;
        {
            Line_Scan s(text);
            if (!familySet && s.Word(99, word) && s.AtEnd()) {
                for (const Processor_Family& f : config.Families())
                    if (Is(word, f.keyword)) {
                        config.family = f.id;
                        familySet = true;
                        return;
                    }
            }
        }
        double value = 0.0;
        if (NumberAndWord(text, value, word)) {
            if (!rateSet && Is(word, "RCR")) {
                config.rate = value;
                // Marked as set before the range check, so a bad rate gives one message and not a
                // second one at the end that it is missing.
                rateSet = true;
                if (value < 0.0 || value > 100.0001)
                    Error(68363, "Out of Range RAM Collisions Rate (RCR) percent, must be between 0 and 100");
                return;
            }
            if (!clockSet && Is(word, "MHz")) {
                config.clockMhz = value;
                clockSet = true;
                // The limits lie slightly outside 1 and 9999 so that rounding cannot reject the
                // end values. They also keep zero out of the later division by the clock.
                if (value < 0.999999 || value > 9999.001)
                    Error(28007, "System Clock Frequency Out of Range, must be between 1 and 9999");
                return;
            }
        }
        Channel_Line c;
        if (ScanChannelLine(text, c)) {
            Channel(c);
            return;
        }
        Error(55609, "Unknown text encountered");
    }

    // Stores one channel line. A bad engine, channel number or duplicate leaves the records
    // untouched; an unknown name or priority is reported after the record has been taken.
    void Channel(const Channel_Line& c) {
        const int32_t engine = Is(c.engine, "A") ? 0 : Is(c.engine, "B") ? 1 : -1;
        if (engine < 0) {
            Error(20010, "Invalid engine, '%s' use 'A' or 'B'", c.engine.c_str());
            return;
        }
        if (c.channel < 0 || c.channel >= SystemConfig::kChannels) {
            Error(67767, "Invalid Channel Number (%d)", static_cast<int>(c.channel));
            return;
        }
        // Engine A's channels come first and engine B's follow, so channel 3 of B is at kChannels
        // + 3.
        const int32_t index = engine * SystemConfig::kChannels + c.channel;
        Sys_Channel& r = config.channels[static_cast<size_t>(index)];
        if (r.used) {
            Error(17349, "Duplicate Channel Number, channel %d has already been specified",
                  static_cast<int>(c.channel));
            return;
        }
        // Taken before the name and priority are checked, so a later line for the same channel is
        // a duplicate even when this one has errors.
        config.used.push_back(index);
        r.used = true;
        r.file = file.path() ? file.path() : "";
        r.line = line;
        // Only whether the lookup succeeds, with 0, matters here; the figures are dropped and
        // asked for again by CheckWorstCaseLatency.
        Thread_Wctl figures;
        if (config.findThreadWctl && config.findThreadWctl(c.name, figures) == 0)
            r.name = c.name;
        else
            Error(20550, "Cannot find eTPU Function/Class '%s'", c.name.c_str());
        if (Is(c.priority, "high"))
            r.priority = SYS_PRIORITY_HIGH;
        else if (Is(c.priority, "middle"))
            r.priority = SYS_PRIORITY_MIDDLE;
        else if (Is(c.priority, "low"))
            r.priority = SYS_PRIORITY_LOW;
        else if (Is(c.priority, "off"))
            r.priority = SYS_PRIORITY_OFF;
        else
            Error(22082, "Invalid priority, '%s' use 'high', 'middle', 'low', or 'off'", c.priority.c_str());
        r.maxLatency = c.maximum;
    }
};

// Removes the preprocessor's output however the reading ends.
struct Temp_File {
    // Empty while there is no file to delete.
    std::string path;
    ~Temp_File() {
        if (!path.empty())
            win::DeleteFile(path.c_str());
    }
};

} // namespace

// A family's id must equal its position in the table. The channel records get their engine and
// number here, once, because reading a configuration fills in only the rest.
SystemConfig::SystemConfig(std::span<const Processor_Family> families) : m_families(families) {
    for (size_t i = 0; i < families.size(); ++i)
        if (families[i].id != static_cast<int32_t>(i))
            LinkFatalEnd(LINK_FATAL_INTERNAL, "Processor Family table bad entry");
    for (int32_t i = 0; i < 2 * kChannels; ++i) {
        channels[static_cast<size_t>(i)].engine = i / kChannels;
        channels[static_cast<size_t>(i)].channel = i % kChannels;
    }
}

double GetFamilyClocksPerStep(const SystemConfig& config) {
    for (const Processor_Family& f : config.Families())
        if (f.id == config.family)
            return f.clocksPerStep;
    // A family that is not in the table counts as two clocks a step.
    return 2.0;
}

// Returns null when the line fits, otherwise the message to report, with line built only as far as
// the part that made it too long.
const char* BuildCppCommandLine(const std::string& program, const std::string& config,
                                const std::string& output, std::string& line) {
    line = "\"" + program + "\" ";
    if (line.size() > kMaxCommandLine)
        return "Worst Case Latency, bad command line argument";
    line += " -verb=0";
    if (line.size() > kMaxCommandLine)
        return "Worst Case Latency, command line argument too long";
    line += " \"" + config + "\" -out=\"" + output + "\"";
    if (line.size() > kMaxCommandLine)
        return "Worst Case Latency, bad command line argument";
    return nullptr;
}

// Reads preprocessed text, in which markers tell where the following lines came from. Returns 1
// when anything was reported, otherwise 0.
int32_t ReadSystemConfigText(ETpuLinker& linker, SystemConfig& config, std::string_view text,
                             const std::string& defaultFile) {
    Reader reader{linker, config, {}, 0};
    reader.file.set(defaultFile.c_str());
    std::string mainName;
    bool first = true;
    int32_t next = 1;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Without a final newline this lands one past the end, which also stops the loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        reader.line = next;
        // A marker may name any line number; the count stops at the largest.
        if (next < INT_MAX)
            ++next;
        // Other lines that begin with '#' are passed over without a message, but still count as
        // lines.
        if (!line.empty() && line[0] == '#') {
            int32_t number = 0;
            std::string name;
            if (LineMarker(line, number, name)) {
                // The first marker names the configuration file itself, which its messages call by the
                // name the link was given.
                if (first)
                    mainName = name;
                first = false;
                // Coming back from an included file, the marker names the main file again, and
                // messages return to the name the link was given.
                reader.file.set(name == mainName ? defaultFile.c_str() : name.c_str());
                next = number;
            }
            continue;
        }
        bool blank = true;
        for (char c : line)
            blank = blank && IsBlank(c);
        if (!blank)
            reader.Line(line);
    }
    // What is missing is missing from the configuration file, at its end.
    reader.file.set(defaultFile.c_str());
    // next is already one past the last line read.
    reader.line = next - 1;
    if (!reader.clockSet)
        reader.Error(52660, "Missing System Clock Frquency, e.g. '100 mhz'");
    if (!reader.familySet)
        reader.Error(18603, "processor family not set, e.g. 'MPC', 'MCF', or 'SPC'");
    if (!reader.rateSet)
        reader.Error(12081, "Ram Collision Rate not set, e.g. '0 RCR'");
    return reader.failed ? 1 : 0;
}

// Returns 0 only when the file was read without an error. The channel records are not cleared
// here, so a config takes one reading; a second would find the first one's channels as duplicates.
int32_t ReadSystemConfig(ETpuLinker& linker, SystemConfig& config, const File_Name& path,
                         const File_Name& outputBase) {
    // Cleared first, so that every early return below leaves the latency check switched off.
    config.valid = false;
    config.rate = 0.0;
    config.family = 1;
    config.path.copy(path);
    const std::string configPath = path.path() ? path.path() : "";

    const std::string program = Tc_Cpp_Child::Find("ZELT_cpp.exe");
    // Opened only to learn whether it is there, which gives a missing preprocessor a message of
    // its own.
    FILE* probe = program.empty() ? nullptr : win::OpenFile(program.c_str(), "rb");
    if (probe == nullptr) {
        linker.ReportLinkMessage(40128, LINK_ERROR, LINK_POS_NONE, "%s",
                                 "Worst Case Latency, Cannot find CPP.exe preprocessor");
        return 1;
    }
    std::fclose(probe);
    FILE* in = configPath.empty() ? nullptr : win::OpenFile(configPath.c_str(), "rb");
    if (in == nullptr) {
        linker.ReportLinkMessage(51945, LINK_ERROR, LINK_POS_NONE, "%s",
                                 "Worst Case Latency file does not exist!");
        return 1;
    }
    std::fclose(in);

    // A file of its own, so that no file of the user's is written over, and none is left behind.
    Temp_File output;
    FILE* made =
        win::CreateTempBeside(outputBase.path() ? outputBase.path() : configPath.c_str(), output.path);
    if (made == nullptr) {
        // With no file made, the destructor must have nothing to delete.
        output.path.clear();
        linker.ReportLinkMessage(
            52195, LINK_ERROR, LINK_POS_NONE,
            "Worst Case Latency, cannot create the preprocessor's output file beside \"%s\"",
            outputBase.path() ? outputBase.path() : "");
        return 1;
    }
    // Closed again because the preprocessor writes to this file by its name.
    std::fclose(made);

    std::string commandLine;
    // The built line serves only to enforce the length limit; the child gets its arguments
    // separately below.
    if (const char* tooLong = BuildCppCommandLine(program, configPath, output.path, commandLine)) {
        linker.ReportLinkMessage(73586, LINK_ERROR, LINK_POS_NONE, "%s", tooLong);
        return 1;
    }
    Tc_Cpp_Child child;
    // What the child prints is discarded by the empty callback; the outcome alone decides.
    const int32_t outcome =
        child.Run({program, "-verb=0", configPath, "-out=" + output.path}, [](std::string_view) {});
    if (outcome == Tc_Cpp_Child::NOT_STARTED) {
        linker.ReportLinkMessage(52195, LINK_ERROR, LINK_POS_NONE, "%s",
                                 "Worst Case Latency, preprocessing failure, bad exit code");
        return 1;
    }
    if (!child.Succeeded(outcome)) {
        linker.ReportLinkMessage(52195, LINK_ERROR, LINK_POS_NONE, "%s",
                                 "Worst Case Latency, unable to run preprocessor");
        return 1;
    }

    std::string text;
    // If the output cannot be opened the text stays empty, and the reading then reports clock,
    // family and rate as missing.
    if (FILE* f = win::OpenFile(output.path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    const int32_t result = ReadSystemConfigText(linker, config, text, configPath);
    config.valid = result == 0;
    return result;
}

// Works on the kChannels records of one engine: first the time of each channel's thread, then
// totals for each priority, then the worst wait over the slot table, and last the comparison with
// the maxima. Returns 1 when a check fails.
int32_t CheckWorstCaseLatency(ETpuLinker& linker, Sys_Channel* records, SystemConfig& config) {
    if (!config.valid)
        return 0;
    int32_t result = 0;
    bool unanalysed = false;
    const double clocksPerStep = GetFamilyClocksPerStep(config);
    for (int32_t i = 0; i < SystemConfig::kChannels; ++i) {
        Sys_Channel& r = records[i];
        if (!r.used)
            continue;
        Thread_Wctl figures;
        if (!config.findThreadWctl || config.findThreadWctl(r.name, figures) != 0) {
            result = 1;
            continue;
        }
        if (figures.status != 0) {
            // The names already reported are kept in the config, so a function used on several
            // channels, or on both engines, is reported once.
            bool reported = false;
            for (const std::string& name : config.unanalysedNames)
                reported = reported || name == r.name;
            if (!reported) {
                config.unanalysedNames.push_back(r.name);
                File_Name file;
                file.set(r.file.c_str());
                linker.ReportLinkMessageAtFile(31214, LINK_ERROR, file, r.line,
                                               "Could Not Analyze one or more threads in '%s'",
                                               r.name.c_str());
            }
            unanalysed = true;
            result = 1;
            continue;
        }
        r.threadSteps = figures.steps;
        r.threadRam = figures.ram;
        // Clocks per step over MHz gives microseconds per step, and the rate is a percentage. With
        // 2 clocks, 100 MHz, 17 steps, 8 RAM accesses and a rate of 50, this is 0.02 * (20 + 10 *
        // 0.5) = 0.5 us.
        r.threadTime =
            clocksPerStep / config.clockMhz * ((figures.steps + 3) + (figures.ram + 2) * config.rate / 100.0);
    }
    // The totals below would lack the time of such a thread, so no latency is worked out for this
    // engine.
    if (unanalysed)
        return 1;

    // The totals of one priority and its longest thread. The largest steps and RAM are those of
    // the thread with the longest time, not maxima of their own; an empty group gives zeros.
    struct Group {
        int32_t count = 0;
        double time = 0.0;
        int32_t steps = 0, ram = 0;
        const Sys_Channel* largest = nullptr;
        double largestTime() const { return largest ? largest->threadTime : 0.0; }
        int32_t largestSteps() const { return largest ? largest->threadSteps : 0; }
        int32_t largestRam() const { return largest ? largest->threadRam : 0; }
    };
    Group groups[SYS_PRIORITY_HIGH + 1];
    for (int32_t i = 0; i < SystemConfig::kChannels; ++i) {
        const Sys_Channel& r = records[i];
        // A priority below low takes no slot and adds nothing to the others' wait. The check also
        // keeps the index within groups.
        if (!r.used || r.priority < SYS_PRIORITY_LOW)
            continue;
        Group& g = groups[r.priority];
        ++g.count;
        g.time += r.threadTime;
        g.steps += r.threadSteps;
        g.ram += r.threadRam;
        // On equal times the earlier channel stays.
        if (g.largest == nullptr || r.threadTime > g.largest->threadTime)
            g.largest = &r;
    }
    const Group& high = groups[SYS_PRIORITY_HIGH];
    const Group& middle = groups[SYS_PRIORITY_MIDDLE];
    const Group& low = groups[SYS_PRIORITY_LOW];
    struct Latency {
        double time = 0.0;
        int32_t steps = 0, ram = 0;
    } latencies[SYS_PRIORITY_HIGH + 1];
    // Each slot of the priority is tried as the one just missed, because the wait depends on where
    // in the table it begins.
    for (int32_t p = SYS_PRIORITY_LOW; p <= SYS_PRIORITY_HIGH; ++p) {
        const Group& own = groups[p];
        for (int32_t s = 0; s < kSlotCount; ++s) {
            if (kSlots[s] != p)
                continue;
            int32_t met[SYS_PRIORITY_HIGH + 1] = {};
            int32_t slot = s;
            // Walks on until each channel of this priority has had a slot. For two high channels
            // starting at slot 0 it passes middle, high, low, high. With 10 us for both high
            // threads, 3 for the longest middle and 2 for the longest low, the latency is 10 + 3 +
            // 2 = 15 us. Starting at slot 6 it meets no low slot and gives 13.
            do {
                slot = (slot + 1) % kSlotCount;
                ++met[kSlots[slot]];
            } while (met[p] < own.count);
            const int32_t cH = met[SYS_PRIORITY_HIGH], cM = met[SYS_PRIORITY_MIDDLE],
                          cL = met[SYS_PRIORITY_LOW];
            // Another priority's slot costs its longest thread; where two could run there, the longer.
            const Group* second = nullptr;
            const Group* third = nullptr;
            int32_t secondCount = 0, thirdCount = 0;
            if (p == SYS_PRIORITY_HIGH) {
                second = &middle, secondCount = cM;
                third = &low, thirdCount = cL;
            } else if (p == SYS_PRIORITY_MIDDLE) {
                second = &high, secondCount = cH;
                third = low.largestTime() >= high.largestTime() ? &low : &high, thirdCount = cL;
            } else {
                second = &high, secondCount = cH;
                third = middle.largestTime() >= high.largestTime() ? &middle : &high, thirdCount = cM;
            }
            Latency l;
            // The priority's own threads count once each, by their sum; only the slots of others
            // are multiplied.
            l.time = own.time + secondCount * second->largestTime() + thirdCount * third->largestTime();
            l.steps = own.steps + secondCount * second->largestSteps() + thirdCount * third->largestSteps();
            l.ram = own.ram + secondCount * second->largestRam() + thirdCount * third->largestRam();
            // Steps and RAM are taken along with the worst time, so the three figures describe the
            // same starting slot.
            if (l.time > latencies[p].time)
                latencies[p] = l;
        }
    }
    for (int32_t i = 0; i < SystemConfig::kChannels; ++i) {
        Sys_Channel& r = records[i];
        if (!r.used || r.priority < SYS_PRIORITY_LOW)
            continue;
        // Channels of one priority share one latency, since each may be the last of its group to
        // be served.
        r.latency = latencies[r.priority].time;
        r.latencySteps = latencies[r.priority].steps;
        r.latencyRam = latencies[r.priority].ram;
    }
    for (int32_t i = 0; i < SystemConfig::kChannels; ++i) {
        const Sys_Channel& r = records[i];
        // Skips the -1.0 of a line without a maximum, and also a maximum written as 0.
        if (!r.used || !(r.maxLatency > 0.0))
            continue;
        const double over = r.latency - r.maxLatency;
        // With a maximum of 5.00 and an actual 4.80, over is -0.20: that passes normally, but
        // fails when exactLatency asks for a match in both directions.
        if (over > kLatencyTolerance || (config.exactLatency && std::fabs(over) > kLatencyTolerance)) {
            File_Name file;
            file.set(r.file.c_str());
            linker.ReportLinkMessageAtFile(48362, LINK_ERROR, file, r.line,
                                           "Maximum allowed latency exceeded, max=%3.2f us, actual=%3.2f us",
                                           r.maxLatency, r.latency);
            result = 1;
        }
    }
    return result;
}

// Both results are worked out before they are combined, so a failure on the first engine does not
// hide the messages of the second.
int32_t CheckAllLatencies(ETpuLinker& linker, SystemConfig& config) {
    const int32_t a = CheckWorstCaseLatency(linker, config.Engine(0), config);
    const int32_t b = CheckWorstCaseLatency(linker, config.Engine(1), config);
    return a | b;
}

namespace {

// Returns the first tag in chain order whose type and text both match, with letter case
// significant, or null.
const Atom* FindTag(const Optimizer& chain, int32_t type, const std::string& text) {
    for (const Atom* a = chain.First(); a; a = a->next)
        if (a->IsTagOf(type) && a->tagText == text)
            return a;
    return nullptr;
}

// The size of a memory section, -1 when the name is no class, -2 when the stack's is not known.
int32_t SectionSize(Link_Process& p, const std::string& name) {
    const Global_Data_Context& g = p.globals;
    if (name == "GLOBAL_VAR")
        return GetGlobalDataSize(p.linker);
    if (name == "GLOBAL_SCRATCHPAD")
        return g.globalScratchpadSize;
    if (name == "GLOBAL_ALL")
        return g.globalScratchpadSize + GetGlobalDataSize(p.linker);
    if (name == "ENGINE_VAR")
        return GetEngineDataSize(p.linker);
    if (name == "ENGINE_SCRATCHPAD")
        return g.engineScratchpadSize;
    if (name == "ENGINE_ALL")
        return g.engineScratchpadSize + GetEngineDataSize(p.linker);
    if (name == "STACK") {
        int32_t size = 0;
        return p.optimizer.GetStackSize(size) == 0 ? size : -2;
    }
    return GetChanFrameSize(p.linker, name.c_str());
}

} // namespace

// Checks every request even after a failure, and returns 1 if one of them failed. A size equal to
// the limit passes.
int32_t VerifyPragmas(Link_Process& p) {
    ETpuLinker& linker = p.linker;
    int32_t result = 0;
    for (const Link_Size_Request& r : linker.sizeRequests) {
        File_Name file;
        file.set(r.file.c_str());
        const char* name = r.name.c_str();
        if (r.code) {
            const Atom* start = FindTag(p.optimizer, AT_FUNCTION_START, r.name);
            const Atom* end = FindTag(p.optimizer, AT_FUNCTION_END, r.name);
            if (start == nullptr || end == nullptr) {
                linker.ReportLinkMessageAtFile(
                    21614, LINK_ERROR, file, r.line,
                    "verify_code_size pragma failed; could not find function with name '%s'", name);
                result = 1;
                continue;
            }
            // The end tag's address lies 4 bytes past the start of the last instruction counted.
            // From 0x100 to 0x120 this gives 0x11C - 0x100 + 4 = 32 bytes.
            const int32_t size = (end->codeAddr - 4) - start->codeAddr + 4;
            if (size > r.first) {
                linker.ReportLinkMessageAtFile(29479, LINK_ERROR, file, r.line,
                                               "verify_code_size pragma failed; function '%s' has size %d "
                                               "bytes, greater than expected %d",
                                               name, static_cast<int>(size), static_cast<int>(r.first));
                result = 1;
            }
            continue;
        }
        const int32_t size = SectionSize(p, r.name);
        // Tested before the general negative case, which would otherwise report the stack as an
        // unknown name.
        if (size == -2) {
            linker.ReportLinkMessageAtFile(63475, LINK_ERROR, file, r.line, "%s",
                                           "verify_memory_size pragma failed; the STACK size could not be "
                                           "calculated");
            result = 1;
        } else if (size < 0) {
            linker.ReportLinkMessageAtFile(
                63475, LINK_ERROR, file, r.line,
                "verify_memory_size pragma failed; the specified class/function name '%s' could not be found",
                name);
            result = 1;
        } else if (size > r.first) {
            linker.ReportLinkMessageAtFile(
                63475, LINK_ERROR, file, r.line,
                "verify_memory_size pragma failed; the memory section '%s' size is "
                "%d bytes, greater than the expected maximum of %d",
                name, static_cast<int>(size), static_cast<int>(r.first));
            result = 1;
        }
    }
    return result;
}
