// The user's bounds on a link: size pragmas of assembled sources, the system-configuration file read
// through the built preprocessor (messages at the file and line they point at, nothing left behind),
// the worst-case latency of configured channels as rows, and the linker run as a process on them.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "toolchain/link/Link_Sys_Config.h"
#include "toolchain/link/Linker_Main.h"
#include "toolchain/link/tests/Link_Process_Test.h"

namespace sys_config_test {

// "[id] text" of every numbered error, in order.
std::vector<std::string> Errors(const std::string& console) {
    // The marker is 11 characters long, so substr(at + 11) starts right at the bracketed id, and
    // whatever stands before the marker on the line is dropped. A line without the marker is left
    // out, so an empty result means no numbered error, not an empty console.
    std::vector<std::string> errors;
    for (const std::string& line : link_test::Lines(console)) {
        const size_t at = line.find("LINK ERROR ");
        if (at != std::string::npos)
            errors.push_back(line.substr(at + 11));
    }
    return errors;
}

// Names are relative to dir and reach into subfolders; the folders themselves are listed too.
// Being a set, two snapshots compare equal whatever order the file system lists them in. Contents
// are not compared, so an overwritten file goes unnoticed here.
std::set<std::string> FolderFiles(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        names.insert(e.path().lexically_relative(dir).string());
    return names;
}

// Shared ground for all the tests here: it makes object files from inline source, spells the
// position prefix of a message, and answers thread lookups from a table that the test fills, so
// that latencies can be checked without a linked program.
class Sys_Config_Test : public link_test::Link_Process_Test {
protected:
    void AssembleOrv(const std::string& name, const std::string& source) {
        Write(name + ".sta", source);
        const link_test::Run_Result r = RunProgram(
            VREX_BIN_DIR "/ZELT_asm", {name + ".sta", "-syntax=orv", "-verb=0", "-out=" + name + ".eao"});
        ASSERT_EQ(r.code, 0) << r.console;
    }
    // Where a message about line n of the test's file name points.
    std::string At(const std::string& file, int32_t line) const {
        // The full path is used, and two blanks follow the colon, because the expected messages
        // are compared whole. Messages that name a file as it was typed on the command line cannot
        // use this helper and are spelled out in the tests.
        return "file \"" + Path(file) + "\" line " + std::to_string(line) + ":  ";
    }
    // The lookup reads this map when it is called, not when it is installed, so a test may fill or
    // replace it before or after KnowThreads. An entry of {} is a known thread with zero figures,
    // which is enough where only the name matters.
    std::map<std::string, Thread_Wctl> threads;
    // A nonzero return means the name is unknown, and the figures are then left untouched. The
    // lambda holds this, so the configuration must not be used after the fixture is gone.
    // Assigning a new SystemConfig drops the lookup, and it has to be installed again.
    void KnowThreads(SystemConfig& config) {
        config.findThreadWctl = [this](const std::string& name, Thread_Wctl& figures) {
            auto it = threads.find(name);
            if (it == threads.end())
                return 1;
            figures = it->second;
            return 0;
        };
    }
};

// Sizes of memory sections from an assembled source; the scratchpad sizes are what placement left.
TEST_F(Sys_Config_Test, EveryMemorySectionAndItsMessagesAtThePragmasLine) {
    AssembleOrv("m", "_eTPU_class Pwm\n"                                       // 1
                     "{\n"                                                     // 2
                     "    int32 period;\n"                                     // 3
                     "    int24 width;\n"                                      // 4
                     "};\n"                                                    // 5
                     "int32 g0, g1, g2, g3, g4, g5, g6, g7, g8, g9;\n"         // 6
                     "engine int32 e0;\n"                                      // 7
                     "engine int24 e1;\n"                                      // 8
                     "#pragma verify_memory_size GLOBAL_VAR 9 words\n"         // 9
                     "#pragma verify_memory_size GLOBAL_SCRATCHPAD 15 bytes\n" // 10
                     "#pragma verify_memory_size GLOBAL_ALL 55 bytes\n"        // 11
                     "#pragma verify_memory_size ENGINE_VAR 7 bytes\n"         // 12
                     "#pragma verify_memory_size ENGINE_SCRATCHPAD 3 bytes\n"  // 13
                     "#pragma verify_memory_size ENGINE_ALL 11 bytes\n"        // 14
                     "#pragma verify_memory_size Pwm 1 words\n"                // 15
                     "#pragma verify_memory_size Nothing 1 words\n"            // 16
                     "#pragma verify_memory_size STACK 1 words\n"              // 17
                     "#pragma verify_memory_size GLOBAL_ALL 56 bytes\n"        // 18
                     "#pragma verify_memory_size Pwm 2 words\n");              // 19
    ASSERT_EQ(LoadFile(Path("m.eao")), 0) << console;
    // These sizes are set by hand because no placement runs in this test, and they must be in
    // place before VerifyPragmas. They also enter the totals: 40 + 16 = 56 bytes for GLOBAL_ALL
    // and 8 + 4 = 12 for ENGINE_ALL.
    process->globals.globalScratchpadSize = 16;
    process->globals.engineScratchpadSize = 4;
    // A C thread whose stack usage no symbol records: the call tree, and so the stack size, fails.
    process->optimizer.AddTagAtomLinkTime("c.eao", AT_NEW_UNIT);
    process->optimizer.SetUnitProducerId(1);
    process->optimizer.AddLabelAtomLinkTime(0, "Lost", "c.c", 1);
    Atom::SetToThreadStart(process->optimizer.Last());
    // Anything printed while loading is dropped, so the comparison below sees only what
    // VerifyPragmas writes.
    console.clear();
    EXPECT_EQ(VerifyPragmas(*process), 1);
    const std::string f = "verify_memory_size pragma failed; ";
    auto over = [&](int32_t line, const char* name, int32_t size, int32_t max) {
        return "[63475] " + At("m.sta", line) + f + "the memory section '" + name + "' size is " +
               std::to_string(size) + " bytes, greater than the expected maximum of " + std::to_string(max);
    };
    // Newest first; each limit one below the size, and the limits at the size pass.
    EXPECT_EQ(Errors(console),
              (std::vector<std::string>{
                  "[63475] " + At("m.sta", 17) + f + "the STACK size could not be calculated",
                  "[63475] " + At("m.sta", 16) + f +
                      "the specified class/function name 'Nothing' could not be found",
                  over(15, "Pwm", 8, 4),
                  over(14, "ENGINE_ALL", 12, 11),
                  over(13, "ENGINE_SCRATCHPAD", 4, 3),
                  over(12, "ENGINE_VAR", 8, 7),
                  over(11, "GLOBAL_ALL", 56, 55),
                  over(10, "GLOBAL_SCRATCHPAD", 16, 15),
                  over(9, "GLOBAL_VAR", 40, 36),
              }))
        << console;
}

// Code sizes need a located chain: the linker runs as a process.
TEST_F(Sys_Config_Test, CodeSizesOfFunctionsInALinkedProgram) {
    // Each instruction is 4 bytes. Init has two, so 8 bytes meets its limit and 1 word, 4 bytes,
    // does not. Run has three, so 3 words, 12 bytes, passes and 11 bytes fails by one. Idle is
    // never defined, which gives the message for a missing function instead of one about size.
    AssembleOrv("p", "_eTPU_class Pwm\n"                            // 1
                     "{\n"                                          // 2
                     "    MemberFunction Init, Run;\n"              // 3
                     "};\n"                                         // 4
                     "using Pwm\n"                                  // 5
                     "{\n"                                          // 6
                     "#pragma mimic_c_func_start\n"                 // 7
                     "Init:\n"                                      // 8
                     "    nop;;\n"                                  // 9
                     "    seq end;;\n"                              // 10
                     "#pragma mimic_c_func_end\n"                   // 11
                     "#pragma mimic_c_func_start\n"                 // 12
                     "Run:\n"                                       // 13
                     "    nop;;\n"                                  // 14
                     "    nop;;\n"                                  // 15
                     "    seq end;;\n"                              // 16
                     "#pragma mimic_c_func_end\n"                   // 17
                     "#pragma verify_code_size Pwm::Run 3 words\n"  // 18
                     "#pragma verify_code_size Pwm::Run 11 bytes\n" // 19
                     "#pragma verify_code_size Pwm::Init 8 bytes\n" // 20
                     "#pragma verify_code_size Pwm::Init 1 words\n" // 21
                     "#pragma verify_code_size Pwm::Idle 1 words\n" // 22
                     "#pragma disable_optimization 3\n"             // nothing calls them
                     "}\n");
    const link_test::Run_Result r = Link({"p.eao", "-out=p"});
    EXPECT_EQ(r.code, 1);
    const std::string f = "verify_code_size pragma failed; ";
    EXPECT_EQ(Errors(r.console),
              (std::vector<std::string>{
                  "[21614] " + At("p.sta", 22) + f + "could not find function with name '_Pwm_OV613E_Idle_'",
                  "[29479] " + At("p.sta", 21) + f +
                      "function '_Pwm_OV613E_Init_' has size 8 bytes, greater than expected 4",
                  "[29479] " + At("p.sta", 19) + f +
                      "function '_Pwm_OV613E_Run_' has size 12 bytes, greater than expected 11",
              }))
        << r.console;
    // The size check fails the link before an output file remains, so a build cannot pick up a
    // program that breaks its limits.
    EXPECT_FALSE(Exists("p.elf"));
}

TEST_F(Sys_Config_Test, TheFamilyTableAndItsClocksPerStep) {
    SystemConfig config;
    // Family -1, the state before any family is chosen, still gives 2.0 clocks, so a caller gets a
    // usable figure without checking first. Only family 0 differs, with 4.0.
    const std::pair<int32_t, double> rows[] = {{0, 4.0}, {1, 2.0}, {2, 2.0}, {3, 2.0}, {-1, 2.0}};
    for (const auto& [family, clocks] : rows) {
        config.family = family;
        EXPECT_EQ(GetFamilyClocksPerStep(config), clocks) << family;
    }
    // The family numbers jump from 0 to 2, so the second entry does not carry the number of its
    // position in the table.
    static constexpr Processor_Family broken[] = {{0, "Coldfire", "mcf", 4.0}, {2, "X", "x", 1.0}};
    // The constructor ends the process, so it runs in the child process of a death test. Such a
    // test matches its pattern against standard error only; dup2 therefore points standard output
    // there first, or a message written to standard output would not be seen.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            SystemConfig{broken};
        },
        testing::ExitedWithCode(1), "Processor Family table bad entry");
}

// The line grows in three stages, and the error tells which stage overflowed. A program of 4092
// characters makes 4095 with its quotes and blank, which fits, but " -verb=0" then takes it to
// 4103. One of 4084 survives both, 4084 + 3 + 8 = 4095, and fails when the file names are added.
TEST_F(Sys_Config_Test, TheCommandLineIsHeldTo4095Characters) {
    const char* bad = "Worst Case Latency, bad command line argument";
    const char* tooLong = "Worst Case Latency, command line argument too long";
    struct Row {
        size_t program, config;
        const char* error; // null: fits
    };
    // The program in quotes and a blank take 3 more, " -verb=0" 8, and the configuration and the output
    // ("o.tmp") in quotes with "-out=" 16 more.
    const Row rows[] = {
        {4093, 0, bad}, {4092, 0, tooLong},  {4085, 0, tooLong},
        {4084, 0, bad}, {10, 4058, nullptr}, {10, 4059, bad},
    };
    // Program and configuration are plain runs of one letter, because only their lengths matter
    // here. EXPECT_STREQ also accepts null against null, so the row that fits needs no branch of
    // its own.
    for (const Row& row : rows) {
        std::string line;
        EXPECT_STREQ(
            BuildCppCommandLine(std::string(row.program, 'p'), std::string(row.config, 'c'), "o.tmp", line),
            row.error)
            << row.program << " " << row.config;
    }
    std::string line;
    ASSERT_EQ(BuildCppCommandLine(std::string(10, 'p'), std::string(4058, 'c'), "o.tmp", line), nullptr);
    // The sum for the longest line that fits is 10 + 3 + 8 + 4058 + 16 = 4095. With a terminating
    // zero that fills a buffer of 4096.
    EXPECT_EQ(line.size(), 4095u);
    // The two blanks after the program are both meant: one ends the quoted program, the other
    // begins " -verb=0".
    EXPECT_EQ(line, "\"pppppppppp\"  -verb=0 \"" + std::string(4058, 'c') + "\" -out=\"o.tmp\"");
}

// The first five fields are what a configuration line would set, the rest is what the check must
// compute. A max of -1 stands for a line without a maximum.
struct Latency_Channel {
    int32_t engine, channel;
    const char* name;
    int32_t priority;
    double max;
    // What the check gives it.
    double latency;
    // These are sums over every thread counted into the latency, not the figures of the channel's
    // own thread: two high threads of 47 steps and a middle one of 97 give 191.
    int32_t steps, ram;
};
// One configuration with its expected outcome. The thread table belongs to the row, so the same
// name may have different lengths in different rows. In a thread's figures the first number is
// steps and the second RAM accesses; a nonzero third marks a thread that could not be analysed.
struct Latency_Row {
    const char* what;
    int32_t family;
    double clock, rate;
    bool exact;
    std::map<std::string, Thread_Wctl> threads;
    std::vector<Latency_Channel> channels;
    int32_t result;
    std::vector<std::string> errors;
};

constexpr int32_t H = SYS_PRIORITY_HIGH, M = SYS_PRIORITY_MIDDLE, L = SYS_PRIORITY_LOW,
                  OFF = SYS_PRIORITY_OFF;

// A thread costs clocks per step / MHz x ((steps + 3) + (RAM + 2) x rate / 100). At 100 MHz with 2
// clocks and no collisions, 47 steps cost 0.02 x 50 = 1.0 us and 97 steps 2.0 us. A channel's
// latency is its own thread plus one thread for each slot that passes before its turn.
TEST_F(Sys_Config_Test, WorstCaseLatencyRows) {
    // At 100 MHz on MPC without collisions a thread of s steps takes (s + 3) / 50 us.
    const std::string exceeded = "Maximum allowed latency exceeded, ";
    // In the first row a high channel waits for itself, the other high one and one middle slot:
    // 1.0 + 1.0 + 2.0 = 4.0 us. The middle channel takes 2.0, two high slots at 1.0 and a low slot
    // filled by a high thread at 1.0, making 5.0. A channel that is off gets latency 0 and so
    // passes even a maximum of 0.1.
    const Latency_Row rows[] = {
        {"two high channels of 1.0 us and a middle one of 2.0 us",
         1,
         100,
         0,
         false,
         {{"H", {47, 0, 0}}, {"M", {97, 0, 0}}, {"X", {7, 0, 0}}},
         {{0, 0, "H", H, -1, 4.0, 47 * 2 + 97, 0},
          {0, 3, "H", H, 4.0, 4.0, 47 * 2 + 97, 0},
          {0, 5, "M", M, -1, 5.0, 97 + 2 * 47 + 47, 0},
          {0, 7, "X", OFF, 0.1, 0.0, 0, 0}},
         0,
         {}},
        {"each priority's formula, low counting the longer of middle and high",
         1,
         100,
         0,
         false,
         {{"H", {47, 0, 0}}, {"M", {97, 0, 0}}, {"L", {22, 0, 0}}},
         // High from slot 0 passes one middle slot; middle from slot 1 two high and the low slot, which
         // costs the longer high; low passes four high and two middle slots.
         {{0, 1, "H", H, -1, 3.0, 47 + 97, 0},
          {0, 2, "M", M, -1, 5.0, 97 + 2 * 47 + 47, 0},
          {0, 4, "L", L, -1, 8.5, 22 + 4 * 47 + 2 * 97, 0}},
         0,
         {}},
        {"ties: middle takes the low thread, low the middle thread, a priority its first channel",
         // 2 / 20 MHz = 0.1 us a step; at 50 % both (7 steps, 0 RAM) and (5 steps, 4 RAM) take 1.1 us.
         1,
         20,
         50,
         false,
         {{"H7", {7, 0, 0}}, {"H5", {5, 4, 0}}, {"M5", {5, 4, 0}}, {"M17", {17, 0, 0}}, {"L5", {5, 4, 0}}},
         {{1, 0, "H7", H, -1, 0, 0, 0}, {1, 1, "M17", M, -1, 0, 0, 0}, {1, 2, "L5", L, -1, 0, 0, 0}},
         0,
         {}},
        {"the thread time with the rate and the family",
         // 4 / 50 MHz = 0.08 us a step: 0.08 * ((10 + 3) + (3 + 2) * 10 / 100) = 1.08 us.
         0,
         50,
         10,
         false,
         {{"T", {10, 3, 0}}},
         {{0, 9, "T", H, -1, 1.08, 10, 3}},
         0,
         {}},
        // A lone high channel's latency is its own thread time.
        {"3.5 us against 4.00 us, and within the tolerance, on either engine",
         1,
         100,
         0,
         false,
         {{"S", {172, 0, 0}}},
         {{0, 0, "S", H, 4.0, 3.5, 172, 0}, {1, 0, "S", H, 3.499995, 3.5, 172, 0}},
         0,
         {}},
        {"past the tolerance; a maximum of 0 or none checks nothing",
         1,
         100,
         0,
         false,
         {{"S", {172, 0, 0}}},
         {{0, 0, "S", H, -1, 3.5, 172, 0},
          {1, 0, "S", H, 3.49998, 3.5, 172, 0},
          {1, 1, "S", OFF, 0, 0, 0, 0}},
         1,
         {"[48362] " + At("sys.cfg", 20) + exceeded + "max=3.50 us, actual=3.50 us"}},
        {"exact latency: 4.00 fails, within the tolerance either way passes",
         1,
         100,
         0,
         true,
         {{"S", {172, 0, 0}}},
         {{0, 0, "S", H, 4.0, 3.5, 172, 0},
          {1, 0, "S", H, 3.500005, 3.5, 172, 0},
          {1, 5, "S", OFF, -1, 0, 0, 0}},
         1,
         {"[48362] " + At("sys.cfg", 10) + exceeded + "max=4.00 us, actual=3.50 us"}},
        {"exact latency past the tolerance below, and a maximum of 0",
         1,
         100,
         0,
         true,
         {{"S", {172, 0, 0}}},
         {{0, 0, "S", H, 3.49998, 3.5, 172, 0}, {1, 0, "S", H, 0, 3.5, 172, 0}, {1, 1, "S", OFF, 0, 0, 0, 0}},
         1,
         {"[48362] " + At("sys.cfg", 10) + exceeded + "max=3.50 us, actual=3.50 us"}},
        {"a thread not analysed: reported once, its engine left unchecked",
         1,
         100,
         0,
         false,
         {{"Bad", {10, 0, 2}}, {"S", {172, 0, 0}}},
         {{0, 0, "S", H, 1.0, 0, 0, 0},
          {0, 2, "Bad", H, -1, 0, 0, 0},
          {0, 4, "Bad", M, -1, 0, 0, 0},
          {1, 0, "Bad", M, -1, 0, 0, 0},
          {1, 1, "S", H, 1.0, 0, 0, 0}},
         1,
         {"[31214] " + At("sys.cfg", 12) + "Could Not Analyze one or more threads in 'Bad'"}},
    };
    // The tolerance lies between the values the rows use: 3.499995 against 3.5 passes and 3.49998
    // fails. The messages round to two places, so a failure just past it reads max=3.50,
    // actual=3.50. With exact latency a maximum that is too large fails as well, under the same
    // "exceeded" text.
    for (const Latency_Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new configuration for each row keeps channels and computed latencies of the row before
        // from leaking in.
        SystemConfig config;
        threads = row.threads;
        KnowThreads(config);
        // No file is read here, so the flag is set by hand. Without it CheckAllLatencies returns 0
        // without checking anything and the rows expecting errors would fail.
        config.valid = true;
        config.family = row.family;
        config.clockMhz = row.clock;
        config.rate = row.rate;
        config.exactLatency = row.exact;
        for (const Latency_Channel& c : row.channels) {
            // The 32 channels of engine 0 come first, then those of engine 1, so channel 3 of
            // engine 1 is entry 35. Everything that indexes the array directly depends on this
            // layout.
            Sys_Channel& r = config.channels[static_cast<size_t>(c.engine * 32 + c.channel)];
            r.used = true;
            r.name = c.name;
            r.priority = c.priority;
            r.maxLatency = c.max;
            r.file = Path("sys.cfg");
            r.line = 10 * (c.engine + 1) + c.channel;
            // A channel has to be entered in this list as well as flagged as used; the reader
            // keeps both, so the test does too.
            config.used.push_back(c.engine * 32 + c.channel);
        }
        console.clear();
        EXPECT_EQ(CheckAllLatencies(process->linker, config), row.result);
        EXPECT_EQ(Errors(console), row.errors) << console;
        for (const Latency_Channel& c : row.channels) {
            const Sys_Channel& r = config.channels[static_cast<size_t>(c.engine * 32 + c.channel)];
            // The ties row carries zeros as expected values because its figures are worked out
            // step by step below. Comparing them here would fail.
            if (std::string(row.what).rfind("ties", 0) == 0)
                continue;
            EXPECT_NEAR(r.latency, c.latency, 1e-9) << c.engine << "/" << c.channel;
            EXPECT_EQ(r.latencySteps, c.steps) << c.engine << "/" << c.channel;
            EXPECT_EQ(r.latencyRam, c.ram) << c.engine << "/" << c.channel;
        }
        if (std::string(row.what).rfind("ties", 0) == 0) {
            // This points into the configuration's own array, so b[1] is channels[33], and after
            // each new check it shows the recomputed values without being fetched again.
            const Sys_Channel* b = config.Engine(1);
            // Middle from slot 1: 2.1 + 2 * 1.1 + 1 * 1.1 (the low thread's figures on the tie).
            EXPECT_NEAR(b[1].latency, 5.4, 1e-9);
            // The middle thread gives 17 steps, two high slots 7 each and the low slot 5, together
            // 36. The high thread is as long as the low one, so only the step and RAM figures
            // reveal which was taken: with the high thread it would be 38 steps.
            EXPECT_EQ(b[1].latencySteps, 17 + 2 * 7 + 5);
            EXPECT_EQ(b[1].latencyRam, 0 + 2 * 0 + 4);
            // Low: 1.1 + 4 * 1.1 (high) + 2 * 2.1 (middle, the longer) ...
            EXPECT_NEAR(b[2].latency, 1.1 + 4 * 1.1 + 2 * 2.1, 1e-9);
            // This is 5 + 28 + 34 = 67 steps. The middle slots count the middle thread because its
            // 2.1 us beats the high thread's 1.1.
            EXPECT_EQ(b[2].latencySteps, 5 + 4 * 7 + 2 * 17);
            // ... and with the middle thread as long as the high one, the middle thread's figures.
            config.channels[33].name = "M5";
            config.channels[34].latency = 0;
            // The engine is checked directly here, without going through CheckAllLatencies, so
            // that a changed channel can be evaluated again on the same configuration.
            EXPECT_EQ(CheckWorstCaseLatency(process->linker, config.Engine(1), config), 0);
            EXPECT_NEAR(b[2].latency, 1.1 + 4 * 1.1 + 2 * 1.1, 1e-9);
            // This is 5 + 28 + 10 = 43 steps. Had the tie gone to the high thread, the middle
            // slots would add 14 and the sum would be 47, though the time of 7.7 us would be the
            // same.
            EXPECT_EQ(b[2].latencySteps, 5 + 4 * 7 + 2 * 5);
            EXPECT_EQ(b[2].latencyRam, 4 + 0 + 2 * 4);
            // Two high threads of one length: the first channel's figures stand for the priority.
            config.channels[32].name = "H5";
            // The copy brings the used flag, engine, priority and file along; only name and
            // channel number need changing. Channel 32 must be renamed before the copy order
            // matters: H5 has to stand in the lower channel for the test to show that the first
            // one counts.
            config.channels[35] = config.channels[32];
            config.channels[35].name = "H7";
            config.channels[35].channel = 3;
            EXPECT_EQ(CheckWorstCaseLatency(process->linker, config.Engine(1), config), 0);
            // Middle from slot 1 walks to slot 5: two high slots, one low, each costing 1.1.
            EXPECT_EQ(b[1].latencySteps, 5 + 2 * 5 + 5);
            EXPECT_EQ(b[1].latencyRam, 4 + 2 * 4 + 4);
        }
    }
    // Nothing is checked while the configuration is not valid.
    SystemConfig invalid;
    invalid.channels[0].used = true;
    invalid.channels[0].maxLatency = 0.001;
    EXPECT_EQ(CheckAllLatencies(process->linker, invalid), 0);
}

// The configuration read through the built preprocessor: defines, includes and comments, every form
// of line, each message at the file and line it names, and no output file left on any path.
class Sys_Config_Read : public Sys_Config_Test {
protected:
    // Each call is wrapped in two folder snapshots, so every test that reads a file, including
    // those that fail, also proves that the temporary output is gone. The name hides the Read of a
    // base fixture, which has to be called with its class name.
    int32_t Read(const std::string& name, const std::string& outputBase = "out/p") {
        File_Name path, base;
        path.set(Path(name).c_str());
        base.set(Path(outputBase).c_str());
        // The folder has to exist before the first snapshot, or it would itself count as a file
        // left behind.
        std::filesystem::create_directories(Path("out"));
        // Installed on every call because tests replace config with a new one between reads, and
        // that loses the lookup.
        KnowThreads(config);
        console.clear();
        const std::set<std::string> before = FolderFiles(m_dir);
        const int32_t result = ReadSystemConfig(process->linker, config, path, base);
        EXPECT_EQ(FolderFiles(m_dir), before) << "a file was left behind or removed";
        return result;
    }
    // Read does not reset this. A test that reads a second complete file must assign a new
    // SystemConfig first, since a family, clock or rate that is already set is reported as unknown
    // text when it comes again.
    SystemConfig config;
};

// The numbers sit at the accepted edges: 0.999999 MHz just under the stated 1 and a rate of
// 100.0001 just over 100. The channel lines mix cases, blanks, hexadecimal, octal and a carriage
// return: FAST is 0x1f, channel 31, and 010 is octal, channel 8, which on engine B is entry 40.
TEST_F(Sys_Config_Read, AConfigurationThatHolds) {
    threads = {{"Fn", {}}, {"Cls::Table", {}}, {"Other", {}}};
    Write("cfg/sys.cfg", "// A configuration of ours\n"    // 1
                         "#define CLOCK 0.999999\n"        // 2
                         "#define FAST 0x1f\n"             // 3
                         "\n"                              // 4
                         "/* the family\n"                 // 5
                         "   comes first */\n"             // 6
                         "mpc\n"                           // 7
                         "CLOCK MHz\n"                     // 8
                         "100.0001 rcr\n"                  // 9
                         "#include \"inc.h\"\n"            // 10
                         "A, FAST, Fn, high, 4.5\n"        // 11
                         "b , 010 , Cls::Table , Middle\n" // 12
                         "A,0,Other,off,0\r\n");           // 13
    Write("cfg/inc.h", "// channels of the other engine\n"
                       "B, 1, Fn, low, 12\n");
    // The preprocessor's own output name is never touched.
    Write("cfg/sys.CPPoutput", "mine");
    ASSERT_EQ(Read("cfg/sys.cfg"), 0) << console;
    EXPECT_EQ(Errors(console), std::vector<std::string>{}) << console;
    EXPECT_TRUE(config.valid);
    EXPECT_EQ(config.family, 1);
    EXPECT_DOUBLE_EQ(config.clockMhz, 0.999999);
    EXPECT_DOUBLE_EQ(config.rate, 100.0001);
    // Entries come in the order the lines are read. The include stands before the other channel
    // lines, so its channel 33 is first, and the others follow as 31, 40 and 0.
    EXPECT_EQ(config.used, (std::vector<int32_t>{32 + 1, 31, 32 + 8, 0}));
    struct Expected {
        int32_t index;
        const char* name;
        int32_t priority;
        double max;
        int32_t line;
    };
    const Expected expected[] = {
        {33, "Fn", SYS_PRIORITY_LOW, 12, 2},
        {31, "Fn", SYS_PRIORITY_HIGH, 4.5, 11},
        {40, "Cls::Table", SYS_PRIORITY_MIDDLE, -1, 12},
        {0, "Other", SYS_PRIORITY_OFF, 0, 13},
    };
    for (const Expected& e : expected) {
        const Sys_Channel& r = config.channels[static_cast<size_t>(e.index)];
        EXPECT_TRUE(r.used) << e.index;
        EXPECT_EQ(r.engine, e.index / 32);
        EXPECT_EQ(r.channel, e.index % 32);
        EXPECT_EQ(r.name, e.name);
        EXPECT_EQ(r.priority, e.priority);
        EXPECT_DOUBLE_EQ(r.maxLatency, e.max);
        EXPECT_EQ(r.line, e.line) << e.index;
    }
    EXPECT_EQ(config.channels[31].file, Path("cfg/sys.cfg"));
    // Only the end of the name is checked, because the preprocessor decides how it spells the path
    // of an included file.
    EXPECT_NE(config.channels[33].file.find("inc.h"), std::string::npos) << config.channels[33].file;
    // Read compares file names only, so an overwrite of this file would escape its snapshots; the
    // content has to be checked here. The qualification reaches the base fixture's Read, which
    // returns a file's text.
    EXPECT_EQ(link_test::Link_Folder_Test::Read("cfg/sys.CPPoutput"), "mine");

    // The other ends of the ranges.
    config = SystemConfig();
    Write("edge.cfg", "MCF\n0 RCR\n9999.001 mhz\n");
    EXPECT_EQ(Read("edge.cfg"), 0) << console;
    EXPECT_EQ(config.family, 0);
    EXPECT_DOUBLE_EQ(config.clockMhz, 9999.001);
}

// Reading goes on after every error. Octal 040 and hexadecimal 0x20 are both 32, one past the last
// channel. The second clock, family and rate match no form any more because each is already set,
// so they count as unknown text, although each would be valid alone.
TEST_F(Sys_Config_Read, EveryErrorAtItsFileAndLineAndTheLinesAfterItStillRead) {
    threads = {{"Fn", {}}};
    Write("sys.cfg", "MPC\n"                 // 1
                     "100 mhz\n"             // 2
                     "0 RCR\n"               // 3
                     "#include \"bad.h\"\n"  // 4
                     "100 mhz\n"             // 5
                     "A, 32, Fn, high\n"     // 6
                     "C, 1, Fn, high\n"      // 7
                     "A, 3, Fn, high\n"      // 8
                     "A, 3, Fn, low\n"       // 9
                     "A, 4, Nobody, low\n"   // 10
                     "A, 5, Fn, urgent, 3\n" // 11
                     "B, -1, Fn, high\n"     // 12
                     "A, 0x20, Fn, high\n"   // 13
                     "MCF\n"                 // 14
                     "250 RCR\n");           // 15
    Write("bad.h", "// included\n"
                   "B, 040, Fn, high\n"
                   "B, 2, Fn, high, 1 us\n");
    EXPECT_EQ(Read("sys.cfg"), 1);
    EXPECT_FALSE(config.valid);
    const std::vector<std::string> errors = Errors(console);
    // This is an ASSERT because the lines below index the vector and step two entries into it;
    // with fewer errors they would run past its end.
    ASSERT_EQ(errors.size(), 12u) << console;
    // The included file's lines carry its own name, as the preprocessor gives it.
    EXPECT_NE(errors[0].find("bad.h\" line 2:  Invalid Channel Number (32)"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[0].substr(0, 7), "[67767]");
    EXPECT_NE(errors[1].find("bad.h\" line 3:  Unknown text encountered"), std::string::npos) << errors[1];
    EXPECT_EQ(errors[1].substr(0, 7), "[55609]");
    EXPECT_EQ(
        std::vector<std::string>(errors.begin() + 2, errors.end()),
        (std::vector<std::string>{
            "[55609] " + At("sys.cfg", 5) + "Unknown text encountered",
            "[67767] " + At("sys.cfg", 6) + "Invalid Channel Number (32)",
            "[20010] " + At("sys.cfg", 7) + "Invalid engine, 'C' use 'A' or 'B'",
            "[17349] " + At("sys.cfg", 9) + "Duplicate Channel Number, channel 3 has already been specified",
            "[20550] " + At("sys.cfg", 10) + "Cannot find eTPU Function/Class 'Nobody'",
            "[22082] " + At("sys.cfg", 11) +
                "Invalid priority, 'urgent' use 'high', 'middle', 'low', or 'off'",
            "[67767] " + At("sys.cfg", 12) + "Invalid Channel Number (-1)",
            "[67767] " + At("sys.cfg", 13) + "Invalid Channel Number (32)",
            "[55609] " + At("sys.cfg", 14) + "Unknown text encountered",
            "[55609] " + At("sys.cfg", 15) + "Unknown text encountered",
        }));
    // A record is kept from the line that named it, its unknown name and priority left out.
    EXPECT_EQ(config.used, (std::vector<int32_t>{3, 4, 5}));
    EXPECT_EQ(config.channels[3].priority, SYS_PRIORITY_HIGH);
    EXPECT_EQ(config.channels[4].name, "");
    EXPECT_EQ(config.channels[4].priority, SYS_PRIORITY_LOW);
    EXPECT_EQ(config.channels[5].name, "Fn");
    EXPECT_DOUBLE_EQ(config.channels[5].maxLatency, 3.0);
}

// Missing items are reported at the last line read, in the order clock, family, rate. A value out
// of range is reported at its own line and not a second time as missing. The accepted margin is
// narrow: 9999.001 MHz passes in the test above and 9999.002 fails here.
TEST_F(Sys_Config_Read, MissingItemsAndValuesOutOfRange) {
    struct Row {
        const char* text;
        std::vector<std::string> errors;
    };
    const std::string range = "Out of Range RAM Collisions Rate (RCR) percent, must be between 0 and 100";
    const std::string clock = "System Clock Frequency Out of Range, must be between 1 and 9999";
    const Row rows[] = {
        {"// only a comment\n#define X 1\n\n",
         {"[52660] " + At("c.cfg", 3) + "Missing System Clock Frquency, e.g. '100 mhz'",
          "[18603] " + At("c.cfg", 3) + "processor family not set, e.g. 'MPC', 'MCF', or 'SPC'",
          "[12081] " + At("c.cfg", 3) + "Ram Collision Rate not set, e.g. '0 RCR'"}},
        {"MPC\n100.0002 RCR\n0.99999 MHz\n",
         {"[68363] " + At("c.cfg", 2) + range, "[28007] " + At("c.cfg", 3) + clock}},
        {"SPC\n-1 RCR\n9999.002 mhz\n",
         {"[68363] " + At("c.cfg", 2) + range, "[28007] " + At("c.cfg", 3) + clock}},
        {"SPC\n0 RCR\n", {"[52660] " + At("c.cfg", 2) + "Missing System Clock Frquency, e.g. '100 mhz'"}},
    };
    for (const Row& row : rows) {
        // Without this a clock or family accepted in one row would hide a missing one in the next.
        config = SystemConfig();
        Write("c.cfg", row.text);
        EXPECT_EQ(Read("c.cfg"), 1) << row.text;
        EXPECT_EQ(Errors(console), row.errors) << row.text;
    }
}

// These failures happen before any line is read, so their messages carry no file and line. A file
// that is missing, one the preprocessor rejects and an output that cannot be created each have
// their own text.
TEST_F(Sys_Config_Read, NoFileAndAFailingPreprocessor) {
    EXPECT_EQ(Read("absent.cfg"), 1);
    EXPECT_EQ(Errors(console), std::vector<std::string>{"[51945] Worst Case Latency file does not exist!"});
    Write("sys.cfg", "MPC\n#include \"absent.h\"\n");
    EXPECT_EQ(Read("sys.cfg"), 1);
    EXPECT_EQ(Errors(console),
              std::vector<std::string>{"[52195] Worst Case Latency, unable to run preprocessor"});
    EXPECT_FALSE(config.valid);
    // No folder for the output: nothing is run.
    Write("sys.cfg", "MPC\n100 mhz\n0 RCR\n");
    EXPECT_EQ(Read("sys.cfg", "missing/p"), 1);
    EXPECT_EQ(Errors(console), std::vector<std::string>{
                                   "[52195] Worst Case Latency, cannot create the preprocessor's output file "
                                   "beside \"" +
                                   Path("missing/p") + "\""});
    // The same configuration object is used again without a reset. That works only because none of
    // the failed attempts got as far as setting a family, clock or rate.
    EXPECT_EQ(Read("sys.cfg"), 0) << console;
    EXPECT_TRUE(config.valid);
}

// The preprocessed text as the reader takes it, with lines no preprocessor would write: the widths of
// the scan formats, markers of every shape, very long lines.
TEST_F(Sys_Config_Test, UnusualLinesAndMarkers) {
    // Only this one name is known, so rows with the name x would fail the lookup. Where such a row
    // expects no message about the name, the line was turned down before the lookup was made.
    threads = {{std::string(1023, 'n'), {}}};
    struct Row {
        std::string text; // after a complete head
        std::vector<std::string> errors;
    };
    const std::string head = "MPC\n100 mhz\n0 RCR\n"; // lines 1 to 3 of "c.cfg"
    const std::string unknown = "Unknown text encountered";
    const Row rows[] = {
        // A name of 1023 characters is read whole; one more and the line fits no form.
        {"A, 1, " + std::string(1023, 'n') + ", high\n", {}},
        {"A, 1, " + std::string(1024, 'n') + ", high\n", {"[55609] file \"c.cfg\" line 4:  " + unknown}},
        // The priority's width is 99.
        {"A, 1, " + std::string(1023, 'n') + ", " + std::string(99, 'p') + "\n",
         {"[22082] file \"c.cfg\" line 4:  Invalid priority, '" + std::string(99, 'p') +
          "' use 'high', 'middle', 'low', or 'off'"}},
        // The hundredth letter is where the four-field form stops, as the format's width gives it.
        {"A, 1, x, " + std::string(100, 'p') + "\n",
         {"[20550] file \"c.cfg\" line 4:  Cannot find eTPU Function/Class 'x'",
          "[22082] file \"c.cfg\" line 4:  Invalid priority, '" + std::string(99, 'p') +
              "' use 'high', 'middle', 'low', or 'off'"}},
        {std::string(10000, 'z') + "\n", {"[55609] file \"c.cfg\" line 4:  " + unknown}},
        // A quote and a backslash escaped in a marker's name.
        {"# 7 \"a\\\"b\\\\c.h\" 1\nbad\n", {"[55609] file \"a\"b\\c.h\" line 7:  " + unknown}},
        // Not markers: skipped, but counted.
        {"# 12\n#pragma x\n#\nbad\n", {"[55609] file \"c.cfg\" line 7:  " + unknown}},
        // A marker past the largest line number holds the count there.
        {"# 99999999999 \"c.cfg\"\nbad\nbad\n",
         {"[55609] file \"c.cfg\" line 2147483647:  " + unknown,
          "[55609] file \"c.cfg\" line 2147483647:  " + unknown}},
        // Channel numbers past the range of an int.
        {"A, 99999999999, x, high\nB, -0x80000001, x, high\n",
         {"[67767] file \"c.cfg\" line 4:  Invalid Channel Number (2147483647)",
          "[67767] file \"c.cfg\" line 5:  Invalid Channel Number (-2147483648)"}},
        // Octal stops at its first digit past 7.
        {"A, 08, x, high\n", {"[55609] file \"c.cfg\" line 4:  " + unknown}},
    };
    for (const Row& row : rows) {
        SystemConfig config;
        KnowThreads(config);
        console.clear();
        // The marker in front gives the file name and sets the next line to 1, as a preprocessor's
        // output would. The text goes straight to the reader, so messages show the name as the
        // marker has it and no path is added.
        EXPECT_EQ(ReadSystemConfigText(process->linker, config, "# 1 \"c.cfg\"\n" + head + row.text, "c.cfg"),
                  row.errors.empty() ? 0 : 1);
        // The row's text is cut to 60 characters for the failure message, since some rows are
        // thousands of characters long.
        EXPECT_EQ(Errors(console), row.errors) << row.text.substr(0, 60);
    }
}

// The linker as a process: a configuration that holds, one that fails (which also skips the size
// pragmas), and a linker with no preprocessor beside it or on PATH.
TEST_F(Sys_Config_Test, TheLinkerRunWithASystemConfiguration) {
    // Pwm measures 8 bytes, so the limit of 1 byte fails, while the 2 words set later match
    // exactly and let the same configuration link.
    AssembleOrv("p", "_eTPU_class Pwm\n{\n    int32 period;\n};\n"
                     "#pragma verify_memory_size Pwm 1 bytes\n");
    // The macro MHZ becomes 40 while the unit mhz stays, since macro names are case sensitive. The
    // number therefore only exists after preprocessing, which proves that the linker read the
    // preprocessed text.
    Write("good.cfg", "// clock and family\nMPC\n#define MHZ 40\nMHZ mhz\n0 RCR\n");
    // No thread Fn exists in the program, and "ten mhz" is not a number. The second fault gives
    // two messages: the line is unknown text, and the clock is then missing at the end of the
    // file.
    Write("bad.cfg", "MPC\nA, 1, Fn, high\n0 RCR\nten mhz\n");
    // Taken after the inputs are written and before the first link, so what is added later comes
    // from the link runs.
    const std::set<std::string> before = FolderFiles(m_dir);
    link_test::Run_Result r = Link({"p.eao", "-out=p", "-sysConfig=good.cfg"});
    EXPECT_EQ(r.code, 1) << r.console;
    EXPECT_NE(r.console.find("Reading System Config file:  \"good.cfg\""), std::string::npos) << r.console;
    // The configuration holds; the pragma after it still fails the link.
    EXPECT_EQ(Errors(r.console),
              std::vector<std::string>{
                  "[63475] " + At("p.sta", 5) +
                  "verify_memory_size pragma failed; the memory section 'Pwm' size is 8 bytes, "
                  "greater than the expected maximum of 1"});
    AssembleOrv("p", "_eTPU_class Pwm\n{\n    int32 period;\n};\n"
                     "#pragma verify_memory_size Pwm 2 words\n");
    r = Link({"p.eao", "-out=p", "-sysConfig=good.cfg"});
    EXPECT_EQ(r.code, 0) << r.console;
    EXPECT_NE(r.console.find("Link Success"), std::string::npos) << r.console;
    EXPECT_TRUE(Exists("p.elf"));

    // A different output name is used so that files of this failed link can be told from those of
    // the good one.
    r = Link({"p.eao", "-out=q", "-sysConfig=bad.cfg"});
    EXPECT_EQ(r.code, 1) << r.console;
    EXPECT_EQ(Errors(r.console),
              (std::vector<std::string>{
                  "[20550] file \"bad.cfg\" line 2:  Cannot find eTPU Function/Class 'Fn'",
                  "[55609] file \"bad.cfg\" line 4:  Unknown text encountered",
                  "[52660] file \"bad.cfg\" line 4:  Missing System Clock Frquency, e.g. '100 mhz'"}));
    EXPECT_FALSE(Exists("q.elf"));

    // Only the outputs of the good link stay.
    std::set<std::string> after = FolderFiles(m_dir);
    for (const std::string& name : before)
        after.erase(name);
    // rfind with position 0 tests only the start of the name. A leftover of the failed link, named
    // q, or a temporary file with another first letter would be caught.
    for (const std::string& name : after)
        EXPECT_EQ(name.rfind("p", 0), 0u) << name;

    // The preprocessor beside the linker, else on PATH.
    std::filesystem::create_directories(Path("alone"));
    // The linker looks for the preprocessor beside itself first, so it must run from a folder that
    // has none; in its usual place the other cases could not occur.
    std::filesystem::copy_file(VREX_BIN_DIR "/ZELT_link", Path("alone/ZELT_link"));
    auto alone = [&](const std::string& path) {
        Scoped_Env env("PATH", path);
        return RunProgram(Path("alone/ZELT_link"), {"p.eao", "-out=n", "-ErrorLib-", "-sysConfig=good.cfg"});
    };
    // PATH names the linker's own folder, which holds no preprocessor, so both places are searched
    // without success.
    r = alone(Path("alone"));
    EXPECT_EQ(r.code, 1) << r.console;
    EXPECT_EQ(Errors(r.console),
              std::vector<std::string>{"[40128] Worst Case Latency, Cannot find CPP.exe preprocessor"});
    // A program of that name that cannot be started.
    Write("alone/ZELT_cpp", "not a program");
    // With the execute permission the text file counts as a program that was found. The expected
    // message is therefore about the failed run and no longer about a missing preprocessor.
    std::filesystem::permissions(Path("alone/ZELT_cpp"), std::filesystem::perms::owner_all);
    r = alone(Path("alone"));
    EXPECT_EQ(r.code, 1) << r.console;
    EXPECT_EQ(Errors(r.console),
              std::vector<std::string>{"[52195] Worst Case Latency, preprocessing failure, bad exit code"});
    // The false preprocessor has to go first, because one beside the linker is taken before PATH
    // is searched.
    std::filesystem::remove(Path("alone/ZELT_cpp"));
    r = alone(VREX_BIN_DIR);
    EXPECT_EQ(r.code, 0) << r.console;
    EXPECT_EQ(Errors(r.console), std::vector<std::string>{});
}

// A thread-length pragma held against the length the link computed for Go (nop, end: 2 steps), and
// the options that leave nothing to hold it against.
TEST_F(Sys_Config_Test, AVerifyWctlPragmaMeetsTheLinkedThreadLength) {
    std::ifstream in(VREX_TEST_DATA_DIR "/entry_class.sta", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    struct Case {
        int32_t steps; // allowed
        std::vector<std::string> options;
        std::vector<int32_t> ids;
    };
    const Case cases[] = {
        {2, {}, {}},
        {2, {"-opt-"}, {}},
        {1, {}, {82542}},
        {1, {"-opt-"}, {82542}},
        {2, {"-opt-", "-ana-"}, {50671}},
        {2, {"-wctl-"}, {63956}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.steps) + " steps " + (c.options.empty() ? "" : c.options.back()));
        AssembleOrv("v", text.str() + "#pragma verify_wctl Tiny::Go " + std::to_string(c.steps) +
                             " steps 0 rams\n");
        std::vector<std::string> args = {"v.eao", "-out=v"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const link_test::Run_Result r = Link(args);
        EXPECT_EQ(r.code, c.ids.empty() ? 0 : 1) << r.console;
        // The ids are compared as a whole list, so an additional message fails the case even when
        // the exit code is right.
        EXPECT_EQ(link_test::MessageIds(r.console), c.ids) << r.console;
    }
}

// The latency of a configured channel from the thread lengths that the link itself computed: at 40 MHz
// and 2 clocks per step a thread of n steps costs 0.05 us x (n + 3), and two high channels wait for each
// other.
TEST_F(Sys_Config_Test, AChannelsLatencyComesFromTheLinkedThreadLengths) {
    std::ifstream in(VREX_TEST_DATA_DIR "/entry_class.sta", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string original = text.str();
    const std::string goHead = "Go:\n    nop;;\n";
    // The replacement in each case needs this text. If it were not there, find would give npos and
    // replace would throw, so the test stops here with a clear failure.
    ASSERT_NE(original.find(goHead), std::string::npos);
    struct Case {
        int32_t nops;         // in Go, the longer thread of the class, before its end
        std::string channels; // the configuration's channel lines
        std::vector<std::string> options;
        std::vector<std::string> errors;
    };
    const std::string exceeded = "[48362] file \"t.cfg\" line 3:  Maximum allowed latency exceeded, max=";
    // With the end, n nops make n + 1 steps: one nop costs 0.05 x (2 + 3) = 0.25 us, five cost
    // 0.05 x (6 + 3) = 0.45. A second high channel adds its own 0.45, giving 0.90. A maximum of
    // 0.45 equals the latency and passes.
    const Case cases[] = {
        {1, "A, 1, Tiny, high, 0.01\n", {}, {exceeded + "0.01 us, actual=0.25 us"}},
        {5, "A, 1, Tiny, high, 0.01\n", {}, {exceeded + "0.01 us, actual=0.45 us"}},
        {5, "A, 1, Tiny, high, 0.01\n", {"-opt-"}, {exceeded + "0.01 us, actual=0.45 us"}},
        {5, "A, 1, Tiny, high, 0.01\nA, 2, Tiny, high\n", {}, {exceeded + "0.01 us, actual=0.90 us"}},
        {5, "A, 1, Tiny, high, 0.45\n", {}, {}},
        // Without the analysis there is no length to take.
        {5,
         "A, 1, Tiny, high, 0.45\n",
         {"-wctl-"},
         {"[31214] file \"t.cfg\" line 3:  Could Not Analyze one or more threads in 'Tiny'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nops) + " nops, " + c.channels);
        std::string source = original;
        // The nop already in Go is removed first, so that the case's count is the whole number of
        // nops and not one too few.
        source.replace(source.find(goHead), goHead.size(), "Go:\n");
        std::string body;
        for (int32_t i = 0; i < c.nops; ++i)
            body += "    nop;;\n";
        // The 4 is the length of "Go:" with its line end, which puts the nops directly after the
        // label.
        source.insert(source.find("Go:\n") + 4, body);
        AssembleOrv("t", source);
        Write("t.cfg", "MPC\n40 mhz\n" + c.channels + "0 RCR\n");
        std::vector<std::string> args = {"t.eao", "-out=t", "-sysConfig=t.cfg"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const link_test::Run_Result r = Link(args);
        EXPECT_EQ(r.code, c.errors.empty() ? 0 : 1) << r.console;
        EXPECT_EQ(Errors(r.console), c.errors) << r.console;
    }
}

} // namespace sys_config_test
