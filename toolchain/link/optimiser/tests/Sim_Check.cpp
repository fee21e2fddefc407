/*
 * Runs one small program in the simulator as several link variants and holds what happens there
 * against what the linker computed. Check makes a temporary folder and passes the variants to
 * RunVariant, which compiles or assembles, links twice, writes a script, runs it and reads back
 * the log, the trace and the memory dump; Compare then sets a variant beside the reference. The
 * unoptimised variant has to run first, because it records the pin changes that the others must
 * reproduce. A failed check is not thrown but appended as text to one shared fault list.
 */
#include "toolchain/link/optimiser/tests/Sim_Check.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <utility>

#include "common/ChildProcess.h"
#include "toolchain/link/optimiser/tests/Html_Readback.h"

namespace sim_check {

namespace fs = std::filesystem;

namespace {

// A run that hangs fails the check instead of holding up the suite.
constexpr int64_t kRunSeconds = 300;
// Faults of one kind reported per run; the rest would only repeat them.
constexpr int32_t kFaultsOfAKind = 4;

// A file that cannot be opened gives an empty string and no error, which is why callers test the
// source and the RAM dump for being empty. Binary mode keeps the bytes as they are, so executables
// can be compared through it.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a program is started that reads it.
    std::ofstream(path, std::ios::binary) << text;
}

struct Process_Run {
    // The value stays when the program could not be started or was stopped at the time limit, so a
    // caller that tests for 0 sees a failure in both cases.
    int32_t code = -1000;
    std::string console;
};

Process_Run RunProcess(const std::string& program, const std::vector<std::string>& args,
                       const fs::path& folder) {
    // The program's own name is the first argument, as argv[0] expects.
    std::vector<std::string> arguments = {program};
    arguments.insert(arguments.end(), args.begin(), args.end());
    ChildProcess child;
    child.setArguments(arguments);
    child.setWorkingDirectory(folder.c_str());
    Process_Run run;
    if (child.runPiped(false) != 0) {
        run.console = "cannot start " + program;
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunSeconds);
    char buffer[4096];
    for (;;) {
        // The state is asked for before the pipe is drained. The other way round, text written
        // between the last read and the end of the process would be lost, because the loop leaves
        // as soon as ended is set.
        const int32_t ended = child.checkProcess(10);
        size_t n;
        while ((n = child.getOutput(buffer, sizeof buffer)) > 0)
            run.console.append(buffer, n);
        if (ended)
            break;
        // On a timeout the output so far is kept with a note behind it, and code keeps its
        // starting value.
        if (std::chrono::steady_clock::now() > deadline) {
            child.terminateProcess();
            run.console += "\n(stopped after " + std::to_string(kRunSeconds) + " s)";
            return run;
        }
    }
    child.getExitCode(run.code);
    return run;
}

// The variable's value for the time of the check.
class Scoped_Variable {
public:
    // The old value is copied before setenv, which may invalidate the pointer getenv gave. m_had
    // tells a variable that was set but empty from one that was not set, so the destructor can
    // restore either state.
    Scoped_Variable(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~Scoped_Variable() {
        if (m_had)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    // A copy would restore the variable a second time, possibly after somebody else had set it.
    Scoped_Variable(const Scoped_Variable&) = delete;
    Scoped_Variable& operator=(const Scoped_Variable&) = delete;

private:
    // Kept as a pointer, so the name must outlive the object; a string literal does.
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// What the dumping linker printed: the thread list and the steps of the placed paths.
struct Link_Dump {
    // One thread or C function of the dump. steps and rams are the computed worst case that the
    // run is measured against, and a status other than 0 means that there are no usable figures.
    struct Figure {
        int32_t kind = 0, status = 0, steps = 0, rams = 0;
        bool cFunction = false; // a C function's own figures are no activation the simulator can measure
        std::string name;
    };
    std::vector<Figure> figures;
    Placed_Steps steps;
    // Number of "DUMP NIL" lines, taken by RunVariant as the number of opcodes the dumping linker
    // changed.
    int32_t nils = 0;
    std::map<int32_t, int32_t> eliminated;
};

// Reads the dump line by line and passes over whatever has none of the four known forms, so the
// linker's other output does no harm.
Link_Dump ParseDump(const std::string& console) {
    Link_Dump dump;
    static const std::regex wctl(
        R"(^DUMP WCTL kind=(\d+) status=(-?\d+) end=(-?\d+),(-?\d+) return=(-?\d+),(-?\d+) cfunc=(\d) name=(.*)$)");
    static const std::regex step(R"(^DUMP STEP 0x([0-9A-F]+) 0x([0-9A-F]+)$)");
    static const std::regex elim(R"(^DUMP ELIM id=(\d+) count=(\d+) )");
    std::istringstream in(console);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, wctl)) {
            // Threads and C functions; classes and entry tables are no activation.
            if (std::stoi(m[1]) != 3)
                continue;
            Link_Dump::Figure f;
            f.kind = std::stoi(m[1]);
            f.status = std::stoi(m[2]);
            // The figures come from the end= pair; the return= pair is matched but not used. A
            // line with end=12,4 gives 12 steps and 4 RAM accesses.
            f.steps = std::stoi(m[3]);
            f.rams = std::stoi(m[4]);
            f.cFunction = m[7] == "1";
            f.name = m[8];
            dump.figures.push_back(f);
        } else if (std::regex_match(line, m, step)) {
            dump.steps.insert({static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)),
                               static_cast<uint32_t>(std::stoul(m[2], nullptr, 16))});
        } else if (line.rfind("DUMP NIL ", 0) == 0) {
            ++dump.nils;
        } else if (std::regex_search(line, m, elim)) {
            // The pattern is anchored at the front and open at the back, so text may follow the
            // count. An id that occurs again keeps its last count.
            dump.eliminated[std::stoi(m[1])] = std::stoi(m[2]);
        }
    }
    return dump;
}

// The two cells of each thread or function row of the analyses file's thread-length table, by name in
// table order, as xmllint reads them back; false when the page holds no such table.
using Analysed_Threads = std::map<std::string, std::deque<std::pair<std::string, std::string>>>;

// Finds the table by its header row, compared cell for cell, and reads the first one that matches.
// The result is true even when that table has no usable row, so an empty map and a page without
// the table are different outcomes.
bool ReadAnalysedThreads(const fs::path& path, Analysed_Threads& out) {
    // A thread's key: twelve no-break spaces, a blank, the name, then the excluded mark and a comment.
    std::string indent;
    for (int32_t i = 0; i < 12; ++i)
        indent += "&nbsp;";
    indent += ' ';
    const std::vector<std::string> head = {"Thead/Function", "Steps", "Ram Accesses"};
    for (const html_test::Table& table : html_test::ReadTables(path.string())) {
        if (table.empty() || table[0] != head)
            continue;
        for (size_t r = 1; r < table.size(); ++r) {
            const std::vector<std::string>& row = table[r];
            // Rows of another shape, or without the indent that marks a thread's key, are passed
            // over.
            if (row.size() != 3 || row[0].rfind(indent, 0) != 0)
                continue;
            std::string name = row[0].substr(indent.size());
            name.erase(std::min(name.find(" <!--"), name.find("&nbsp;&nbsp;&nbsp;<b>[excluded]</b>")));
            // Two rows may carry the same name, so the cells are queued in table order and
            // RunVariant takes them from the front.
            out[name].emplace_back(row[1], row[2]);
        }
        return true;
    }
    return false;
}

// A cell that is a whole decimal number.
bool Number(const std::string& text, int32_t& value) {
    // from_chars takes no leading blank or plus sign and reports overflow as an error. The test
    // against end rejects trailing text: "12" is accepted, while "12 x" returns false although
    // value has been set to 12.
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc{} && at == end;
}

std::string Hex(uint32_t value) {
    // Capital digits without padding, so 256 gives 0x100. The longest result, 0x and eight digits
    // with the final zero, takes 11 of the 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string FolderName(size_t index, const std::string& name) {
    // The index keeps folders apart even when two names become the same after the replacement.
    // Index 0 with "-opt-" gives "0__opt_". The cast is needed because isalnum is undefined for
    // negative char values.
    std::string out = std::to_string(index) + "_";
    for (char c : name)
        out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

// The first line where the two texts differ, as "line N: a | b".
std::string FirstDifference(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string p, q;
    for (int32_t line = 1;; ++line) {
        const bool more = static_cast<bool>(std::getline(x, p));
        const bool other = static_cast<bool>(std::getline(y, q));
        if (!more && !other)
            return "";
        if (!more)
            p = "(end)";
        if (!other)
            q = "(end)";
        if (p != q)
            return "line " + std::to_string(line) + ": " + p + " | " + q;
    }
}

// The failures of the run's log: verify_wctl's by script line, each other one as a fault.
void ReadLog(const std::string& log, const std::map<int32_t, size_t>& verifyLines, const std::string& who,
             Variant_Run& run, std::vector<std::string>& faults) {
    static const std::string head = "The following user-defined verification test has failed:";
    static const std::regex lineNumber(R"(LINE:\s+(\d+))");
    static const std::regex found(R"(Found Steps:\s+(-?\d+)[\s\S]*Found RAM's:\s+(-?\d+))");
    std::vector<std::string> blocks;
    // The log is cut at the failure headings: a block runs from behind one heading to the next one
    // or to the end of the log. The closing summary is then cut off, since it would otherwise
    // count as part of the last failure.
    for (size_t at = log.find(head); at != std::string::npos;) {
        const size_t next = log.find(head, at + head.size());
        std::string block = log.substr(at + head.size(), next == std::string::npos ? std::string::npos
                                                                                   : next - at - head.size());
        const size_t summary = block.find(">>>>>>>>>>");
        if (summary != std::string::npos)
            block.erase(summary);
        blocks.push_back(block);
        at = next;
    }
    int32_t others = 0;
    for (const std::string& block : blocks) {
        std::smatch m;
        // SIZE_MAX means that the block belongs to no thread: it is not a verify_wctl failure, or
        // its line number is not one that RunVariant noted.
        size_t thread = SIZE_MAX;
        if (block.find("SCRIPT: verify_wctl") != std::string::npos &&
            std::regex_search(block, m, lineNumber)) {
            const auto it = verifyLines.find(std::stoi(m[1]));
            if (it != verifyLines.end())
                thread = it->second;
        }
        if (thread == SIZE_MAX) {
            // One line, blanks collapsed; the same failure again says nothing new.
            std::string text;
            for (char ch : block.substr(0, 400))
                if (!std::isspace(static_cast<unsigned char>(ch)))
                    text += ch;
                else if (!text.empty() && text.back() != ' ')
                    text += ' ';
            const std::string fault = who + ": the run failed: " + text;
            // The search for a duplicate comes first, so a repeated failure does not use up the
            // limit; others counts just the distinct ones.
            if (std::find(faults.begin(), faults.end(), fault) == faults.end() && others++ < kFaultsOfAKind)
                faults.push_back(fault);
            continue;
        }
        Thread_Length& t = run.threads[thread];
        // A thread that did run has failed because the measured figures were not the computed
        // ones. The measured ones replace the starting values here, and RunVariant decides whether
        // the difference is a fault.
        if (block.find("No matching thread has been executed") != std::string::npos) {
            t.ran = false;
        } else if (std::regex_search(block, m, found)) {
            t.foundSteps = std::stoi(m[1]);
            t.foundRams = std::stoi(m[2]);
        }
    }
}

struct Work {
    fs::path folder;
    std::string stem;
};

// Assembles, links twice and runs one variant; the reference records the pins that the others play.
Variant_Run RunVariant(const Sim_Case& c, const Variant& v, size_t index, const fs::path& root,
                       const fs::path& master, std::vector<std::string>& faults) {
    // The steps depend on one another, so a tool that fails ends the variant early with one fault.
    // run is still returned with what was filled in up to then, and Compare copes with the empty
    // parts.
    Variant_Run run;
    run.variant = v.name;
    const std::string who = c.name + " " + v.name;
    const fs::path folder = root / FolderName(index, v.name);
    fs::create_directories(folder / "dump");
    const std::string stem = fs::path(c.source).stem().string();
    std::string source = ReadFile(fs::path(VREX_SIMCHECK_DIR) / c.source);
    if (source.empty()) {
        faults.push_back(who + ": no source " + c.source);
        return run;
    }
    // An edit that leaves the source as it was is a fault, because the variant would then test
    // nothing new; the run goes on all the same.
    if (v.edit) {
        const std::string edited = v.edit(source);
        if (edited == source)
            faults.push_back(who + ": the variant's edit changed nothing");
        source = edited;
    }
    // The extension picks the tool: .c goes to the compiler with the case's options, anything else
    // to the assembler under the name .sta.
    const bool isC = fs::path(c.source).extension() == ".c";
    const std::string file = stem + (isC ? ".c" : ".sta");
    WriteFile(folder / file, source);
    std::vector<std::string> toolArgs = {file};
    if (isC)
        toolArgs.insert(toolArgs.end(), c.compileOptions.begin(), c.compileOptions.end());
    else
        toolArgs.push_back("-syntax=orv");
    toolArgs.push_back("-verb=0");
    toolArgs.push_back("-out=" + stem + ".eao");
    Process_Run p = RunProcess(isC ? VREX_BIN_DIR "/ZELT_cc" : VREX_BIN_DIR "/ZELT_asm", toolArgs, folder);
    if (p.code != 0) {
        faults.push_back(who + (isC ? ": ZELT_cc failed: " : ": ZELT_asm failed: ") + p.console);
        return run;
    }
    std::vector<std::string> linkArgs = {stem + ".eao"};
    linkArgs.insert(linkArgs.end(), v.linkOptions.begin(), v.linkOptions.end());
    linkArgs.push_back("-out=" + stem);
    p = RunProcess(VREX_BIN_DIR "/ZELT_link", linkArgs, folder);
    run.linkConsole = p.console;
    if (p.code != 0) {
        faults.push_back(who + ": ZELT_link failed: " + p.console);
        return run;
    }
    // Both links take the same object under the same relative name but in separate folders, so
    // their outputs share a name without overwriting each other and can be compared.
    fs::copy_file(folder / (stem + ".eao"), folder / "dump" / (stem + ".eao"));
    std::vector<std::string> dumpArgs = linkArgs;
    dumpArgs.insert(dumpArgs.end(), v.dumpOptions.begin(), v.dumpOptions.end());
    p = RunProcess(VREX_LINK_DRIVER_PROGRAM, dumpArgs, folder / "dump");
    if (p.code != 0) {
        faults.push_back(who + ": the dumping linker failed: " + p.console);
        return run;
    }
    const Link_Dump dump = ParseDump(p.console);
    // The thread lengths the check holds the run to are ZELT_link's analyses file's.
    const fs::path analyses = folder / (stem + "_ana.html");
    // The page is changed on disk before it is read back, so the edited figures are the ones the
    // run is held to.
    if (v.editAnalyses && fs::exists(analyses))
        WriteFile(analyses, v.editAnalyses(ReadFile(analyses)));
    Analysed_Threads analysed;
    if (!ReadAnalysedThreads(analyses, analysed))
        faults.push_back(who + ": the analyses file " + analyses.filename().string() +
                         " holds no thread lengths");
    run.nilDestinations = dump.nils;
    run.eliminated = dump.eliminated;
    // Compared byte for byte. The dump describes the dumping linker's own link, so its addresses
    // and steps apply to ZELT_link's executable only if the two are equal.
    const bool sameExecutable =
        ReadFile(folder / (stem + ".elf")) == ReadFile(folder / "dump" / (stem + ".elf"));
    if (v.dumpOptions.empty()) {
        if (!sameExecutable)
            faults.push_back(who + ": the dumping linker's executable differs from ZELT_link's");
    } else {
        // With dump options the executables are meant to differ: equal files despite changed
        // opcodes would mean that the change did not reach the output.
        if (sameExecutable && dump.nils > 0)
            faults.push_back(who + ": the dumping linker's executable is ZELT_link's, though it changed " +
                             std::to_string(dump.nils) + " opcodes");
        // The changed executable takes the place of ZELT_link's, so it is the one the simulator
        // loads.
        fs::copy_file(folder / "dump" / (stem + ".elf"), folder / (stem + ".elf"),
                      fs::copy_options::overwrite_existing);
    }
    // C functions are not verified below, so a dump with nothing else in it would let the run pass
    // without one length being measured.
    if (std::none_of(dump.figures.begin(), dump.figures.end(),
                     [](const Link_Dump::Figure& f) { return !f.cFunction; }))
        faults.push_back(who + ": the link lists no thread lengths");

    // The vectors name the recorded pins.
    std::string vec;
    for (int32_t ch : c.pins)
        vec += "node P" + std::to_string(ch) + " ch" + std::to_string(ch) + ".out\n";
    WriteFile(folder / "check.vec", vec);

    const bool reference = index == 0;
    // An entry must be exactly one line of the script, because the number of entries is used below
    // as a line number. That is why the setup file is added line by line.
    std::vector<std::string> lines = {"load_executable(\"" + stem + ".elf\");"};
    {
        std::istringstream setup(ReadFile(fs::path(VREX_SIMCHECK_DIR) / c.setup));
        for (std::string line; std::getline(setup, line);)
            lines.push_back(line);
    }
    lines.push_back(
        "start_trace_stream(\"trace.txt\", STEP + TPU_TIME_SLOT + TPU_STATE_END, PARSEABLE, US, 3, 0);");
    // The reference records the pins. The others play that recording back with a tolerance of 0,
    // so a pin that changes at another time fails the run.
    if (reference) {
        lines.push_back("create_ebehavior_file(\"pins.ebv\");");
        for (int32_t ch : c.pins)
            lines.push_back("add_ebehavior_pin(\"P" + std::to_string(ch) + "\");");
    } else {
        fs::copy_file(master, folder / "master.ebv");
        lines.push_back("set_ebehavior_global_tolerance(EBV_ABSOLUTE, 0, 0);");
        lines.push_back("run_ebehavior_file(\"master.ebv\");");
    }
    char at[64];
    std::snprintf(at, sizeof at, "at_time(%.3f);", c.runUs);
    // What comes before this line is set up ahead of the run; the recording, the trace and the RAM
    // dump are closed or written once runUs has passed.
    lines.push_back(at);
    if (reference)
        lines.push_back("close_ebehavior_file();");
    lines.push_back("end_trace_stream();");
    lines.push_back("dump_file(" + Hex(c.ramFirst) + ", " + Hex(c.ramLast) +
                    ", ETPU_DATA_SPACE, \"ram.txt\", IMAGE, DUMP_FILE_DEFAULT);");
    // verify_wctl names a thread by its function and its code label, which the executable gives as
    // class::label.
    std::map<int32_t, size_t> verifyLines;
    for (const Link_Dump::Figure& f : dump.figures) {
        // The same name twice pairs the rows in their order, which is the dump's.
        std::deque<std::pair<std::string, std::string>>& rows = analysed[f.name];
        if (rows.empty()) {
            faults.push_back(who + ": thread " + f.name + " is not in the analyses file");
            continue;
        }
        // The pair is copied, so the cells stay usable after pop_front. The row is taken before C
        // functions are skipped; left in the queue, it would be reported as a thread the dump does
        // not have.
        const auto [stepsCell, ramsCell] = rows.front();
        rows.pop_front();
        if (f.cFunction)
            continue;
        const size_t scope = f.name.find("::");
        if (f.status != 0 || scope == std::string::npos) {
            faults.push_back(who + ": no figures for thread " + f.name + " (status " +
                             std::to_string(f.status) + ")");
            continue;
        }
        Thread_Length t;
        t.name = f.name;
        const bool numbers = Number(stepsCell, t.steps) && Number(ramsCell, t.rams);
        // Figures that differ are a fault, but the thread is still verified with the numbers of
        // the analyses file. It is dropped when a cell is no number, since there is then nothing
        // to verify.
        if (!numbers || t.steps != f.steps || t.rams != f.rams) {
            faults.push_back(who + ": thread " + f.name + ": the analyses file gives " + stepsCell +
                             " steps " + ramsCell + " RAM accesses, the dumping linker " +
                             std::to_string(f.steps) + " steps " + std::to_string(f.rams));
            if (!numbers)
                continue;
        }
        // The log tells of failures alone, so a thread starts out as having run at exactly the
        // computed length and ReadLog changes it if the log says otherwise.
        t.foundSteps = t.steps;
        t.foundRams = t.rams;
        t.ran = true;
        run.threads.push_back(t);
        // For a thread A::B the script names A::A::B, the part before the first "::" being put in
        // front of the whole name.
        lines.push_back("verify_wctl(\"" + f.name.substr(0, scope) + "::" + f.name + "\", " +
                        std::to_string(t.steps) + ", " + std::to_string(t.rams) + ");");
        // The size after the push is the 1-based number of the line just added, the form in which
        // the log names it.
        verifyLines[static_cast<int32_t>(lines.size())] = run.threads.size() - 1;
    }
    // What is left over are rows that no figure of the dump has claimed.
    for (const auto& [name, rows] : analysed)
        if (!rows.empty())
            faults.push_back(who + ": the analyses file lists thread " + name + ", which the dump does not");
    lines.push_back("exit();");
    std::string script;
    for (const std::string& l : lines)
        script += l + "\n";
    WriteFile(folder / "check.cmd", script);
    WriteFile(folder / "check.TelvoProject", ReadFile(fs::path(VREX_SIMCHECK_DIR) / "check.TelvoProject"));

    p = RunProcess(VREX_CL_PROGRAM,
                   {"-AutoRun", "-p" + (folder / "check.TelvoProject").string(),
                    "-lf5" + (folder / "run.log").string(), "-lfmTestSuite", "-tn" + c.name},
                   folder);
    const std::string log = ReadFile(folder / "run.log");
    // An exit code of 255 is let through and the log is left to tell what went wrong. A log
    // without the summary mark is a fault whatever the code, since the run did not get to its end.
    if ((p.code != 0 && p.code != 255) || log.find(">>>>>>>>>>") == std::string::npos) {
        faults.push_back(who + ": Vrex_CL ended with " + std::to_string(p.code) + ": " + p.console);
        return run;
    }
    ReadLog(log, verifyLines, who, run, faults);
    // A warning of the simulator (an executable it cannot load, a fault of the program) fails the check.
    {
        int32_t warnings = 0;
        // The 8 is the length of "Warning:". The message may start on a later line than the word,
        // so blanks and newlines are skipped before the text is cut at the next line end.
        for (size_t at = log.find("Warning:"); at != std::string::npos; at = log.find("Warning:", at + 8)) {
            const size_t text = log.find_first_not_of(" \t\n", at + 8);
            const size_t end = text == std::string::npos ? text : log.find('\n', text);
            const std::string fault =
                who + ": the run warned: " + (text == std::string::npos ? "" : log.substr(text, end - text));
            if (std::find(faults.begin(), faults.end(), fault) == faults.end() && warnings++ < kFaultsOfAKind)
                faults.push_back(fault);
        }
    }
    for (const Thread_Length& t : run.threads) {
        if (!t.ran)
            faults.push_back(who + ": thread " + t.name + " never ran");
        else if (t.foundSteps > t.steps || t.foundRams > t.rams)
            faults.push_back(who + ": thread " + t.name + " measured " + std::to_string(t.foundSteps) +
                             " steps " + std::to_string(t.foundRams) + " RAM accesses, computed " +
                             std::to_string(t.steps) + " steps " + std::to_string(t.rams));
    }
    const Trace_Check traced = CheckTrace(ReadFile(folder / "trace.txt"), dump.steps, who);
    run.tracedSteps = traced.steps;
    run.checkedPairs = traced.pairs;
    faults.insert(faults.end(), traced.faults.begin(), traced.faults.end());
    run.ram = ReadFile(folder / "ram.txt");
    if (run.ram.empty())
        faults.push_back(who + ": no parameter RAM dumped");
    if (reference) {
        // A recording without a single change would let any pin pass.
        const std::string ebv = ReadFile(folder / "pins.ebv");
        if (std::count(ebv.begin(), ebv.end(), '\n') < 3)
            faults.push_back(who + ": the pins recorded no change: " + ebv);
        else
            fs::copy_file(folder / "pins.ebv", master);
    }
    return run;
}

// The variant against the reference: parameter RAM and every thread's computed length.
void Compare(const Variant_Run& ref, const Variant_Run& run, const std::string& who,
             std::vector<std::string>& faults) {
    // An empty dump has already been reported by RunVariant, so it is not compared again.
    if (!ref.ram.empty() && !run.ram.empty() && run.ram != ref.ram)
        faults.push_back(who + ": parameter RAM differs from " + ref.variant + "'s at " +
                         FirstDifference(ref.ram, run.ram));
    for (const Thread_Length& r : ref.threads) {
        const Thread_Length* t = run.Find(r.name);
        if (!t) {
            faults.push_back(who + ": thread " + r.name + " has no figures");
            continue;
        }
        // Pairs compare by steps first and by RAM accesses just for equal steps: 10 steps with 5
        // accesses is not longer than 12 with 3, but 12 with 4 is. Threads that the reference does
        // not have are not looked at.
        if (std::make_pair(t->steps, t->rams) > std::make_pair(r.steps, r.rams))
            faults.push_back(who + ": thread " + r.name + " computes " + std::to_string(t->steps) +
                             " steps " + std::to_string(t->rams) + " RAM accesses, longer than " +
                             std::to_string(r.steps) + " steps " + std::to_string(r.rams) + " under " +
                             ref.variant);
    }
}

} // namespace

Variant Unoptimised() {
    return {"-opt-", {"-opt-"}, {}};
}
Variant Optimised() {
    return {"default", {}, {}};
}
Variant OnlyPass(int32_t code, const std::string& name) {
    char option[32];
    // The code is written in hexadecimal, so 26 gives "-OptEn=1A".
    std::snprintf(option, sizeof option, "-OptEn=%X", static_cast<unsigned>(code));
    return {name, {option}, {}};
}
// of is a copy, so the caller's variant stays as it was. A dump option also makes RunVariant
// simulate the dumping linker's executable instead of ZELT_link's.
Variant NilAluDestinations(Variant of, bool used) {
    of.name += used ? " nil used" : " nil unused";
    of.dumpOptions.push_back(used ? "-nilUsedAluDst" : "-nilUnusedAluDst");
    return of;
}

// Checks that two steps in a row within a thread are a pair of the placed chain. The addresses 10,
// 14, 20 after one start give 3 steps and the pairs 10 to 14 and 14 to 20.
Trace_Check CheckTrace(const std::string& trace, const Placed_Steps& steps, const std::string& who) {
    static const std::regex record(
        R"(^\{(tst|step|end),TiuS\(([0-9.]+)\),cks\(0x[0-9A-F]+\),addr\(0x([0-9A-F]+)\),(?:chan\(0x([0-9A-F]+)\))?)");
    Trace_Check out;
    std::istringstream in(trace);
    bool inThread = false, havePrevious = false;
    uint32_t previous = 0, channel = 0;
    int32_t reported = 0;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, record))
            continue;
        const std::string kind = m[1];
        const uint32_t address = static_cast<uint32_t>(std::stoul(m[3], nullptr, 16));
        if (kind == "tst") {
            // A new thread forgets the last address, so the end of one thread and the start of the
            // next do not make a pair.
            inThread = true;
            havePrevious = false;
            channel = m[4].matched ? static_cast<uint32_t>(std::stoul(m[4], nullptr, 16)) : 0;
        } else if (kind == "end") {
            inThread = false;
        } else {
            ++out.steps;
            if (inThread && havePrevious) {
                ++out.pairs;
                // The limit cuts the reports and not the counting, so pairs still covers the whole
                // trace.
                if (!steps.count({previous, address}) && reported++ < kFaultsOfAKind)
                    out.faults.push_back(who + ": at " + std::string(m[2]) + " us a thread of channel " +
                                         std::to_string(channel) + " stepped from " + Hex(previous) + " to " +
                                         Hex(address) + ", no path of the placed chain");
            }
            previous = address;
            havePrevious = true;
        }
    }
    // With no pair at all nothing was checked, and the trace would pass for that reason alone.
    if (out.pairs == 0)
        out.faults.push_back(who + ": the trace stream holds no two steps of a thread");
    return out;
}

Sim_Case ChannelProgram(const std::string& name, const std::string& source, int32_t channels) {
    Sim_Case c;
    c.name = name;
    c.source = source;
    // The setup script is named after the case and not after the source. The pins are channels 0
    // to channels - 1, and the RAM range has 0x40 bytes for each: 2 channels give 0x100 to 0x17F.
    c.setup = name + ".cmd";
    for (int32_t ch = 0; ch < channels; ++ch)
        c.pins.push_back(ch);
    c.runUs = 32;
    c.ramFirst = 0x100;
    c.ramLast = static_cast<uint32_t>(0x100 + 0x40 * channels - 1);
    return c;
}

std::vector<Sim_Case> Programs() {
    std::vector<Sim_Case> all = {
        ChannelProgram("straight", "straight.sta", 1), ChannelProgram("loops", "loops.sta", 3),
        ChannelProgram("calls", "calls.c", 1),         ChannelProgram("mdu", "mdu.sta", 9),
        ChannelProgram("flow", "flow.sta", 2),
    };
    // The stack model would need the host to set a stack base up.
    all[2].compileOptions = {"-globalscratchpad"};
    return all;
}

// Gives the first thread of that name, or null. The pointer goes into threads and is good until
// that vector changes.
const Thread_Length* Variant_Run::Find(const std::string& name) const {
    for (const Thread_Length& t : threads)
        if (t.name == name)
            return &t;
    return nullptr;
}

Sim_Result Check(const Sim_Case& c, const std::vector<Variant>& variants) {
    Sim_Result result;
    // mkdtemp writes the folder's real name over the six X, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/vrex_sim_check_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        result.faults.push_back(c.name + ": no temporary folder");
        return result;
    }
    const fs::path root = pattern;
    fs::create_directories(root / "registry");
    {
        // The tools started below inherit the variable, so they use a registry folder of this
        // check alone. The old value returns at the end of the block, before the folder is
        // removed.
        const Scoped_Variable registry("VREX_REGISTRY_DIR", (root / "registry").string());
        // Index 0 is the reference for RunVariant and for the comparison below, so nothing may be
        // put in front of it.
        std::vector<Variant> all = {Unoptimised()};
        all.insert(all.end(), variants.begin(), variants.end());
        const fs::path master = root / "master.ebv";
        for (size_t i = 0; i < all.size(); ++i) {
            if (i > 0 && !fs::exists(master))
                break; // the reference's faults say why
            result.runs.push_back(RunVariant(c, all[i], i, root, master, result.faults));
            if (i > 0)
                Compare(result.runs.front(), result.runs.back(), c.name + " " + all[i].name, result.faults);
        }
    }
    // Kept on request, to look into a failing check.
    if (std::getenv("VREX_SIM_CHECK_KEEP")) {
        // The place is told through the fault list, so a check whose runs are kept does not come
        // back without faults.
        result.faults.push_back(c.name + ": the runs are in " + root.string());
    } else {
        // The overload with an error code does not throw, so a folder that cannot be removed
        // leaves the result as it is.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    return result;
}

} // namespace sim_check
