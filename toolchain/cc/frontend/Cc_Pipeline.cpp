/*
 * Takes one source file through the compiler: the preprocessor runs as a child process into an
 * intermediate file, the front end parses that file, file-scope symbols are placed, code is
 * generated, and the object is kept or discarded. CompileFile drives the sequence and shares its
 * state through ParseHelper, whose messages decide whether the run failed. The object's header is
 * written before parsing, and symbols are placed before code generation. Temporary files are
 * registered for removal on interrupt and deleted on the way out.
 */
#include "toolchain/cc/frontend/Cc_Pipeline.h"

#include <cctype>
#include <cstring>
#include <random>
#include <sstream>

#include "common/File_Name.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "toolchain/asm/eao/Eao_Writer.h"
#include "toolchain/cc/frontend/Cc_Front_End.h"
#include "toolchain/cc/frontend/CodeGenerator.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/IntermediateNodePrintAction.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/common/Tc_Cpp_Child.h"
#include "toolchain/common/Tc_Paths.h"

namespace {

const char* Plural(uint32_t n) {
    return n == 1 ? "" : "s";
}

// A preprocessed file of our own: a fresh name, created exclusively, so that two builds of one
// source, or a user's file, are never overwritten.
bool CreateUniqueFile(const std::string& dir, const std::string& base, const std::string& objectPath,
                      std::string& path) {
    // A full-period generator: the multiplier leaves 1 modulo 4 and the increment is odd, so the
    // hundred attempts never try the same tag twice.
    std::random_device device;
    uint32_t counter = device() | 1u;
    const std::string objectFull = tc::FullPath(objectPath);
    for (int32_t attempt = 0; attempt < 100; ++attempt) {
        counter = counter * 1664525u + 1013904223u;
        char tag[16];
        std::snprintf(tag, sizeof tag, ".%08X", static_cast<unsigned>(counter));
        path = dir + base + tag + ".CPPoutput";
        // With -out the object's name is the user's choice and could match a generated one, so
        // such a name is skipped.
        if (tc::FullPath(path) == objectFull)
            continue;
        // Listed for removal at once: an interrupt between the two would leave the file behind.
        const win::Interrupts_Held held;
        // The x in the mode makes fopen fail when the file already exists, which leaves the
        // existing file untouched and moves on to the next tag. The empty file reserves the name
        // until the preprocessor writes to it.
        if (FILE* f = std::fopen(win::HostPath(path.c_str()).c_str(), "wbx")) {
            std::fclose(f);
            win::AddInterruptFile(path.c_str());
            return true;
        }
        // Another tag cannot help when the folder itself is missing. The caller still finds the
        // last name tried in path and uses it in its message.
        if (!win::DirectoryExists(dir.c_str()))
            break;
    }
    return false;
}

// Typedefs are looked through, here and in IsFunction, so a symbol declared by a typedef name is
// judged by the underlying type. A symbol without a type is neither label nor function.
bool IsLabel(const Symbol* s) {
    const SymbolType* t = SymbolType::SkipTypedefs(s->m_type);
    return t && t->m_kind == KIND_LABEL;
}

bool IsFunction(const Symbol* s) {
    const SymbolType* t = SymbolType::SkipTypedefs(s->m_type);
    return t && t->m_kind == KIND_FUNCTION;
}

bool IsExtern(const Symbol* s) {
    return s->m_storageClass == 5;
}

// Gives every open array level of a defined array one element, then sizes the open levels from
// their elements until nothing changes.
void CloseOpenArray(ParseHelper& helper, Cc_Front_End& frontEnd, Symbol* s) {
    SymbolType* top = SymbolType::SkipTypedefs(s->m_type);
    // A negative size means not yet sized. An extern array is left open, since its definition
    // elsewhere settles the length.
    if (!top || top->m_kind != KIND_ARRAY || top->m_size >= 0 || IsExtern(s))
        return;
    for (SymbolType* level = top; level && level->m_kind == KIND_ARRAY;
         level = SymbolType::SkipTypedefs(level->m_baseType)) {
        // Each open level gets its own warning, at the line of the symbol's declaration.
        if (level->m_length < 0) {
            level->m_length = 1;
            helper.ReportMessage(300, nullptr, CC_SEV_WARNING, s->m_declarationLine,
                                 "array '%s' assumed to have one element", s->m_name ? s->m_name : "");
        }
    }
    // The walk goes from the outermost level inwards, but a level can be sized only once its
    // element is. For two open levels over a 4-byte element, the first pass sizes the inner level
    // at 4 * 1 = 4 and the second pass the outer one at 4. The pass that changes nothing ends the
    // loop.
    for (bool changed = true; changed;) {
        changed = false;
        for (SymbolType* level = top; level && level->m_kind == KIND_ARRAY;
             level = SymbolType::SkipTypedefs(level->m_baseType)) {
            if (level->m_size >= 0)
                continue;
            const int32_t stride = frontEnd.ElementStride(helper, level->m_baseType);
            // A negative stride means the element has no size yet; a later pass may find it sized.
            if (stride < 0)
                continue;
            level->m_size = stride * (level->m_length > 0 ? level->m_length : 1);
            changed = true;
        }
    }
}

// Selects the symbols of the first pass in PlaceFileScopeSymbols. The name is tested before
// IsTrashName reads it, and engine-relative symbols are left for the second pass.
bool Handled(const Symbol* s) {
    return s->m_name && !IsTrashName(s->m_name) && !IsLabel(s) && !s->m_isEngineRelative;
}

void WriteLine(FILE* object, const Symbol* s) {
    std::fprintf(object, ".line %d;\n", static_cast<int>(s->m_declarationLine));
}

void PlaceFileScopeSymbols(ParseHelper& helper, Cc_Front_End& frontEnd) {
    FILE* object = helper.ObjectFile();
    auto& written = helper.DirectivesWritten();
    SymbolTableManager& symbols = helper.Symbols();
    int32_t index = 0;
    SymbolTable* table = nullptr;
    symbols.InitTableIndex(index);
    while (symbols.NextTableByIndex(index, table) == 0) {
        // A table with nothing to place gets no .file directive.
        bool any = false;
        for (Symbol* s = table->m_globals; s && !any; s = s->m_next)
            any = Handled(s);
        if (!any)
            continue;
        Cc_Pipeline::WriteFileDirective(helper, object, table->GetFileName());
        for (Symbol* s = table->m_globals; s; s = s->m_next) {
            if (!Handled(s))
                continue;
            // Open arrays are closed first, so that the placement and the directives below see a
            // sized type.
            CloseOpenArray(helper, frontEnd, s);
            if (frontEnd.IsConstantTableArraySymbol(s)) {
                WriteLine(object, s);
                // Symbols whose directives went out earlier, during the parse, are not described
                // twice. The table's contents are still generated below.
                if (!written.count(s))
                    frontEnd.WriteSymbolDirectives(helper, s);
                // An extern constant table is only described; its entries belong to the file that
                // defines it.
                if (!IsExtern(s))
                    helper.GenerateConstantTable(s);
                continue;
            }
            const bool function = IsFunction(s);
            // A class member without room in its channel frame stays there, unplaced (w45enum).
            if (!function && !IsExtern(s) && !s->m_isChannelRelative && s->m_location < 0)
                frontEnd.AllocateGlobalVariable(helper, s);
            // A function defined in this source gets no directives here; one that is only declared
            // does. Variables get theirs in either case.
            if (!written.count(s) && (!function || s->m_declarationOnly)) {
                WriteLine(object, s);
                frontEnd.WriteSymbolDirectives(helper, s);
            }
        }
    }
    // The index has to be reset, because the first walk left it past the last table.
    symbols.InitTableIndex(index);
    while (symbols.NextTableByIndex(index, table) == 0) {
        bool any = false;
        for (Symbol* s = table->m_globals; s && !any; s = s->m_next)
            any = s->m_isEngineRelative && !IsTrashName(s->m_name);
        if (!any)
            continue;
        Cc_Pipeline::WriteFileDirective(helper, object, table->GetFileName());
        for (Symbol* s = table->m_globals; s; s = s->m_next) {
            if (!s->m_isEngineRelative || IsTrashName(s->m_name))
                continue;
            CloseOpenArray(helper, frontEnd, s);
            // A location of 0 or above means the variable is already placed and must not be
            // allocated again.
            if (!IsExtern(s) && s->m_location < 0)
                frontEnd.AllocateEngineVariable(helper, s);
            if (!written.count(s)) {
                WriteLine(object, s);
                frontEnd.WriteSymbolDirectives(helper, s);
            }
        }
    }
}

// The dump file, or standard output when it cannot be opened.
FILE* OpenDump(const std::string& objectPath, const char* suffix) {
    const std::string name = Cc_Pipeline::DumpName(objectPath, suffix);
    FILE* f = win::OpenFile(name.c_str(), "w");
    return f ? f : stdout;
}

// Standard output may be standing in for the file. It has to stay open for later messages, so it
// is only flushed.
void CloseDump(FILE* f) {
    if (f != stdout)
        std::fclose(f);
    else
        std::fflush(stdout);
}

// Writes three dumps beside the object: the syntax tree, the intermediate tree and the symbol
// table. Each is opened on its own, so one that falls back to standard output does not affect the
// others.
void WriteDumps(ParseHelper& helper, Cc_Front_End& frontEnd, BaseNode* syntaxRoot, IntermediateNode* itree,
                const std::string& objectPath) {
    FILE* syntax = OpenDump(objectPath, "_SyntaxTree");
    frontEnd.PrintSyntaxTree(syntaxRoot, syntax);
    CloseDump(syntax);

    FILE* tree = OpenDump(objectPath, "_ITree");
    {
        // The inner block ends the print action's life before the flush below.
        IntermediateNodePrintAction print;
        if (tree != stdout)
            print.SetFile(tree);
        itree->Accept(print);
    }
    if (tree == stdout)
        std::fflush(stdout);

    FILE* table = OpenDump(objectPath, "_SymTab");
    std::ostringstream text;
    helper.Symbols().Dump(text, 3);
    const std::string dump = text.str();
    std::fwrite(dump.data(), 1, dump.size(), table);
    CloseDump(table);
}

// The object under its name. An object that cannot be finished (a write, the flush or the rename
// failed) is no object: the run fails with the message of an object that cannot be had.
void CloseObject(ParseHelper& helper, Tc_Object_Sink& object) {
    if (!object.Close())
        helper.ReportMessage(110, nullptr, CC_SEV_ERROR, 1, "Unable to open object file '%s'",
                             object.Path().c_str());
}

// The file is deleted before it leaves the interrupt list, so an interrupt between the two steps
// still finds it listed. An empty path means there is nothing to remove.
void DeleteIfTemporary(const ParseHelper& helper, const std::string& path, bool keep) {
    if (!keep && !path.empty()) {
        win::DeleteFile(path.c_str());
        win::DropInterruptFile(path.c_str());
    }
    (void)helper;
}

} // namespace

// The object a.eao with the suffix _ITree gives a_ITree.txt.
std::string Cc_Pipeline::DumpName(const std::string& objectPath, const char* suffix) {
    return tc::WithoutExtension(objectPath) + suffix + ".txt";
}

// Returns the .file line for a source path. With path option 1 the path is written as given,
// together with line number 1. Otherwise the form depends on the output folder: an absolute folder
// gives the full path, no folder or an already absolute source leaves the path alone, and a
// relative folder gives a path relative to it.
std::string Cc_Pipeline::FileDirective(const ParseHelper& helper, const char* pathText) {
    const Cc_Settings& s = helper.settings;
    const std::string path = pathText ? pathText : "";
    std::string line;
    Eao_Writer writer(line);
    if (s.pathOption == 1) {
        if (writer.Write(EAO_FILE_LINE, {Eao_Value(path, EAO_STRING), Eao_Value(1)}) != 0)
            line = ".file \"" + path + "\", 1;";
        return line + "\n";
    }
    const std::string& out = s.outputDirectory;
    std::string shown;
    // The output folder is tested first, so with an absolute folder even an absolute source path
    // passes through FullPath.
    if (tc::HasDrive(out) || (!out.empty() && out[0] == '/')) {
        shown = tc::FullPath(path);
    } else if (out.empty() || tc::HasDrive(path) || (!path.empty() && path[0] == '/')) {
        shown = path;
    } else {
        // For output folder obj and source src/a.c, the result leads up out of obj and down into
        // src. Both sides are made full first, so that they share the current directory as their
        // origin.
        File_Name base;
        File_Name target;
        File_Name relative;
        const std::string outFull = tc::FullPath(out);
        const std::string pathFull = tc::FullPath(path);
        // The made-up name x.eao gives the base a file part; no such file is opened. If any of the
        // three calls fails, the full path is used.
        if (base.set((tc::WithTrailingSeparator(outFull) + "x.eao").c_str()) == 0 &&
            target.set(pathFull.c_str()) == 0 && relative.make_relative(base, target) == 0)
            shown = relative.path();
        else
            shown = pathFull;
    }
    // A path the reader could not give back (a double quote in a file name) is written as it stands.
    if (writer.Write(EAO_FILE, {Eao_Value(shown, EAO_STRING)}) != 0)
        line = ".file \"" + shown + "\";";
    return line + "\n";
}

// Does nothing without an object stream.
void Cc_Pipeline::WriteFileDirective(ParseHelper& helper, FILE* object, const char* path) {
    if (!object)
        return;
    const std::string line = FileDirective(helper, path);
    std::fwrite(line.data(), 1, line.size(), object);
}

// Composes the whole header in memory and writes it in one piece: the comment naming the source,
// its .file directive, then producer, version, target and compilation folder.
void Cc_Pipeline::WriteHeader(ParseHelper& helper, FILE* object, const char* sourcePath) {
    std::string text;
    Eao_Writer writer(text);
    writer.Raw("// assembly code generated from source file ");
    writer.Raw(sourcePath);
    writer.Raw("\n\n");
    writer.Raw(FileDirective(helper, sourcePath));
    writer.Write(EAO_PRODUCER, {Eao_Value("ZELT_cc")});
    writer.Raw("\n");
    writer.Write(EAO_VERSION, {Eao_Value(ParseHelper::VERSION_MAJOR), Eao_Value(ParseHelper::VERSION_MINOR),
                               Eao_Value(std::string(1, ParseHelper::VERSION_BUILD))});
    writer.Raw("\n");
    // Target code 4 selects ETPU2 and any other code ETPU1. BuildCommandLine makes the same choice
    // for the target macro, and the two must stay in step.
    writer.Write(EAO_TARGET, {Eao_Value(helper.settings.targetCode == 4 ? "ETPU2" : "ETPU1")});
    writer.Raw("\n");
    const std::string compdir = tc::WithTrailingSeparator(win::GetCurrentDirectory());
    if (writer.Write(EAO_COMPDIR, {Eao_Value(compdir, EAO_STRING)}) != 0)
        writer.Raw(".compdir \"" + compdir + "\";");
    // The folder ends in a separator: nothing may follow it on its line.
    writer.Raw("\n\n");
    std::fwrite(text.data(), 1, text.size(), object);
}

// Builds the call in two forms side by side: line, with quotes and blanks, for display and for the
// length limit, and arguments, unquoted, for the child process. On failure it returns false with
// errorText pointing to a static text, so the caller need not copy it; line and arguments are then
// incomplete and must not be used.
bool Cc_Pipeline::BuildCommandLine(ParseHelper& helper, const std::string& program,
                                   const char* preprocessedPath, const char* sourcePath, std::string& line,
                                   std::vector<std::string>& arguments, const char*& errorText) {
    static constexpr const char* kUnableToRun = "unable to run C preprocessor (factory error)";
    static constexpr const char* kOverflow = "overflow of C preprocessor command buffer (factory error)";
    const Cc_Settings& s = helper.settings;
    line.clear();
    arguments.clear();
    // A line of exactly COMMAND_LIMIT characters still fits.
    auto fits = [&](const std::string& item) { return line.size() + item.size() <= COMMAND_LIMIT; };
    // shown is the argument as the command line shows it, with its blank.
    auto add = [&](const std::string& shown, std::string argument, const char* failure) {
        if (!fits(shown)) {
            errorText = failure;
            return false;
        }
        line += shown;
        arguments.push_back(std::move(argument));
        return true;
    };
    if (program.size() + 14 > COMMAND_LIMIT) {
        errorText = kUnableToRun;
        return false;
    }
    if (!add("\"" + program + "\" ", program, kUnableToRun) ||
        !add("-mode=ETPUC ", "-mode=ETPUC", kUnableToRun))
        return false;
    char version[32];
    // The minor number is padded to two digits: major 2, minor 5 and build C would read 2.05C.
    std::snprintf(version, sizeof version, "%d.%02d%c", ParseHelper::VERSION_MAJOR,
                  ParseHelper::VERSION_MINOR, ParseHelper::VERSION_BUILD);
    const std::string versionMacro = std::string("-D=__ZELT_VERSION__=") + version;
    if (!add("-D=__ZELT__ ", "-D=__ZELT__", kOverflow) ||
        !add("\"" + versionMacro + "\" ", versionMacro, kOverflow))
        return false;
    // Works on a copy, so the two predefined macros added below do not end up in the settings.
    std::vector<std::string> macros = s.macros;
    const char* target = s.targetCode == 4 ? "__TARGET_ETPU2__" : "__TARGET_ETPU1__";
    // Either scratchpad setting selects the scratchpad model; the stack model applies only when
    // both are off.
    const char* model = (s.globalScratchpad || s.engineScratchpad) ? "__ZELT_EABI_SCRATCHPAD_V1_0__"
                                                                   : "__ZELT_EABI_STACK_V1_0__";
    for (const char* m : {target, model})
        if (macros.size() < Cc_Settings::MAX_LIST)
            macros.emplace_back(m);
    for (const std::string& m : macros)
        if (!add("\"-D=" + m + "\" ", "-D=" + m, kOverflow))
            return false;
    // The blank stands in front here, whereas the macros carry theirs behind. Only the displayed
    // line is affected, not the arguments.
    for (const std::string& dir : s.includeDirs)
        if (!add(" \"-I=" + dir + "\"", "-I=" + dir, kOverflow))
            return false;
    // Unlike add, this skips an argument that does not fit and carries on, so a long command line
    // loses options for messages before the run is refused.
    auto optional = [&](const std::string& argument) {
        if (fits(" " + argument)) {
            line += " " + argument;
            arguments.push_back(argument);
        }
    };
    optional("-verb=" + std::to_string(helper.messages.verbosity));
    static constexpr struct {
        uint32_t bit;
        const char* item;
    } kSuppress[] = {{CC_SUPPRESS_BANNER, "-verbsuppress=banner"},
                     {CC_SUPPRESS_SUMMARY, "-verbsuppress=summary"},
                     {CC_SUPPRESS_WARNING, "-verbsuppress=warning"},
                     {CC_SUPPRESS_ERROR, "-verbsuppress=error"}};
    // The message settings of this run are passed on, so that the preprocessor suppresses the same
    // kinds of message.
    for (const auto& row : kSuppress)
        if (helper.messages.suppress & row.bit)
            optional(row.item);
    if (s.cppOptionGiven)
        optional(s.cppOption);
    const std::string output = std::string("-out=") + preprocessedPath;
    // Source and output are checked together, so neither is added without the other.
    if (!fits(std::string(" \"") + sourcePath + "\" \"" + output + "\"")) {
        errorText = kOverflow;
        return false;
    }
    line += std::string(" \"") + sourcePath + "\" \"" + output + "\"";
    arguments.emplace_back(sourcePath);
    arguments.push_back(output);
    return true;
}

// Finds the preprocessor, builds its command line and waits for its outcome. Returns 0 on success
// and 1 on failure; a child that ran but failed gets no message here, because CompileFile reports
// every failure of this step with message 121.
int32_t Cc_Pipeline::RunPreprocessor(ParseHelper& helper, const char* preprocessedPath,
                                     const char* sourcePath) {
    const std::string program = Tc_Cpp_Child::Find("ZELT_cpp");
    // Opening the program for reading tells a missing program apart from one that cannot be
    // started, which has its own text below.
    FILE* probe = program.empty() ? nullptr : win::OpenFile(program.c_str(), "rb");
    if (!probe) {
        helper.ReportMessage(122, nullptr, CC_SEV_ERROR, 1, "unable to find C preprocessor (factory error)");
        return 1;
    }
    std::fclose(probe);
    std::string line;
    std::vector<std::string> arguments;
    const char* errorText = nullptr;
    if (!BuildCommandLine(helper, program, preprocessedPath, sourcePath, line, arguments, errorText)) {
        helper.ReportMessage(120, nullptr, CC_SEV_ERROR, 1, "%s", errorText);
        return 1;
    }
    if (helper.messages.verbosity >= 9)
        helper.Printf("\tStart preprocessor process : %s\n", line.c_str());
    Tc_Cpp_Child child;
    // The child's output goes to the helper's own output piece by piece, so it appears in order
    // with the compiler's messages.
    const int32_t outcome =
        child.Run(std::move(arguments), [&helper](std::string_view piece) { helper.Print(piece); });
    // An outcome of a child that never started says nothing about the source, so it is handled
    // before Succeeded is asked.
    if (outcome == Tc_Cpp_Child::NOT_STARTED) {
        helper.ReportMessage(122, nullptr, CC_SEV_ERROR, 1, "unable to run C preprocessor (factory error)");
        return 1;
    }
    return child.Succeeded(outcome) ? 0 : 1;
}

// Returns 0 on success and 1 on failure. ppOnlyExit stays NO_EXIT unless a preprocess-only run got
// past the preprocessor, so the caller can tell that case from a full compilation.
int32_t Cc_Pipeline::CompileFile(ParseHelper& helper, const char* sourcePath, const char* programPath,
                                 const char* objectPath, int32_t& ppOnlyExit) {
    (void)programPath; // ZELT_cpp is found beside the running program, then on PATH
    ppOnlyExit = NO_EXIT;
    const Cc_Settings& s = helper.settings;
    Cc_Message_State& m = helper.messages;
    const std::string source = sourcePath;
    const std::string object = objectPath;

    // The preprocessed file goes to the given output folder, or else beside the source. A relative
    // folder is put under the current directory, and the plain dot forms become that directory
    // itself instead of being appended to it.
    std::string dir = s.outputGiven ? s.outputDirectory : tc::FolderOf(source);
    if (!tc::IsAbsolute(dir)) {
        const std::string cwd = tc::WithTrailingSeparator(win::GetCurrentDirectory());
        dir = (dir == "." || dir == ".\\" || dir == "./") ? cwd : cwd + dir;
    }
    dir = tc::WithTrailingSeparator(dir);

    std::string pre;
    bool keepPre = s.retainCpp;
    // Three cases decide the name. A preprocess-only run with -out writes straight to the
    // requested name; a retained file has a fixed name without a tag, so the next run replaces it;
    // otherwise a unique temporary file is created.
    if (s.ppOnly && s.outputGiven) {
        pre = object;
        keepPre = true;
    } else if (s.retainCpp) {
        pre = dir + tc::BaseName(source) + ".CPPoutput";
    } else if (!CreateUniqueFile(dir, tc::BaseName(source), object, pre)) {
        helper.ReportMessage(110, nullptr, CC_SEV_ERROR, 1, "Unable to open pre-processed file '%s'",
                             pre.c_str());
        return 1;
    }
    // The cleanup on failure looks at retainCpp and not at keepPre, because keepPre is also set
    // for the output of a preprocess-only run, which must not survive half written.
    if (RunPreprocessor(helper, pre.c_str(), sourcePath) != 0) {
        helper.ReportMessage(121, nullptr, CC_SEV_ERROR, 1, "C preprocessing of file '%s' failed",
                             sourcePath);
        // Neither a half-written -ppOnly output nor a temporary file stays behind.
        DeleteIfTemporary(helper, pre, s.retainCpp);
        return 1;
    }

    if (s.ppOnly) {
        // Without -out the preprocessed text is printed and its file removed. The length is passed
        // with each piece, so the buffer needs no terminator.
        if (!s.outputGiven) {
            if (FILE* f = win::OpenFile(pre.c_str(), "rb")) {
                char piece[1023];
                size_t n;
                while ((n = std::fread(piece, 1, sizeof piece, f)) > 0)
                    helper.Print(std::string_view(piece, n));
                std::fclose(f);
            }
            win::DeleteFile(pre.c_str());
        } else if (m.verbosity >= 1) {
            helper.Print("CC preprocessing complete; stopping compilation\n");
        }
        // The exit code reflects the messages so far, even though the preprocessor itself
        // succeeded.
        ppOnlyExit = helper.Failed() ? 1 : 0;
        return ppOnlyExit;
    }

    // The object is written beside its name and takes the name only when the run keeps it.
    Tc_Object_Sink& file = helper.Object();
    if (!file.Open(object)) {
        helper.ReportMessage(110, nullptr, CC_SEV_ERROR, 1, "Unable to open object file '%s'", objectPath);
        DeleteIfTemporary(helper, pre, keepPre);
        return 1;
    }
    // The header comes first in the object, before parsing can add anything to it.
    WriteHeader(helper, file.Stream(), sourcePath);
    helper.FindOrAddTable(sourcePath);

    Cc_Front_End& frontEnd = helper.FrontEnd();
    // Built-in symbols are entered before the input is opened, so the source can refer to them
    // from its first token.
    frontEnd.EnterBuiltInSymbols(helper);
    if (frontEnd.OpenInput(helper, pre.c_str(), sourcePath) != 0) {
        helper.ReportMessage(110, nullptr, CC_SEV_ERROR, 1, "Unable to open pre-processed file '%s'",
                             pre.c_str());
        // Discards the object being written and also deletes one left under the final name by an
        // earlier run, so that an old object cannot pass for the result of this one.
        file.Discard();
        win::DeleteFile(objectPath);
        DeleteIfTemporary(helper, pre, keepPre);
        return 1;
    }
    frontEnd.Parse(helper);
    frontEnd.CloseInput(helper);

    BaseNode* syntaxRoot = frontEnd.SyntaxRoot(helper);
    bool closed = false;
    // No tree and no tokens means the preprocessed source was empty, which is a warning and not an
    // error. The flag keeps the common end below from closing the object a second time.
    if (!syntaxRoot && frontEnd.TokensReturned() == 0) {
        // The object keeps only its header.
        closed = true;
        CloseObject(helper, file);
        helper.ReportMessage(100, nullptr, CC_SEV_WARNING, 0, "Empty file encountered");
    } else if (!syntaxRoot) {
        // A parse abandoned at the end of its input: the error that ended it is the report.
        if (m.errors == 0)
            helper.ReportMessage(2, nullptr, CC_SEV_ERROR, 0,
                                 "An unknown error has occurred; please contact the factory for support");
    } else {
        // Placement runs even when the parse reported errors, and it can report some itself. The
        // error count is therefore read after it.
        PlaceFileScopeSymbols(helper, frontEnd);
        IntermediateNode* root = helper.Nodes().New<IntermediateNode>(IN_ROOT);
        // From the back, each to the front: appending would walk the growing list every time.
        const auto& queue = helper.FileScopeQueue();
        for (auto it = queue.rbegin(); it != queue.rend(); ++it)
            root->AddChildFront(*it);
        // The nodes now hang under the root, so the queue must not offer them again.
        helper.FileScopeQueue().clear();
        // The dumps come before code generation and outside the error check, so a source with
        // errors still gets them.
        if (helper.DumpsTrees())
            WriteDumps(helper, frontEnd, syntaxRoot, root, object);
        if (m.errors == 0) {
            helper.GenerateFileScope(root);
            // A missing code generator is an error only when the source asked for code; one with
            // nothing but declarations compiles without it.
            if (helper.Generator().Missing() && helper.CodeRequests() > 0)
                helper.ReportMessage(1, nullptr, CC_SEV_ERROR, 0, "%s", cc_text::NO_CODE_GENERATOR);
        }
    }
    if (!closed) {
        if (m.verbosity >= 6)
            helper.Printf("\tGlobal memory allocation = %d bytes\n",
                          static_cast<int>(frontEnd.GlobalMemoryHighWater(helper)));
        // A failed run keeps its object only at verbosity 9.
        if (helper.Failed() && m.verbosity != 9)
            file.Discard();
        else
            CloseObject(helper, file);
    }

    DeleteIfTemporary(helper, pre, keepPre);

    // Read only now, because closing the object above may have turned a good run into a failed
    // one.
    const bool failed = helper.Failed();
    // Suppressing the summary hides the line but leaves the return value alone. From verbosity 5
    // the line is indented under the more detailed output.
    if (!(m.suppress & CC_SUPPRESS_SUMMARY)) {
        if (m.verbosity >= 5)
            helper.Print("   ");
        if (m.verbosity >= 1) {
            if (failed)
                helper.Printf("CC   FAILURE ( %u Error%s, %u Warning%s ) : '%s' did not compile\n", m.errors,
                              Plural(m.errors), m.warnings, Plural(m.warnings), sourcePath);
            else if (m.warnings > 0)
                helper.Printf("CC   Success ( %u Warning%s ) : %s --> %s\n", m.warnings, Plural(m.warnings),
                              sourcePath, objectPath);
            else
                helper.Printf("CC   Success : %s -> %s\n", sourcePath, objectPath);
        }
    }
    if (failed) {
        // Discarding drops the object being written, while this removes whatever stands under the
        // final name, such as the object of an earlier run. At verbosity 9 the file stays for
        // inspection, but the result is still 1.
        if (m.verbosity != 9)
            win::DeleteFile(objectPath);
        return 1;
    }
    return 0;
}
