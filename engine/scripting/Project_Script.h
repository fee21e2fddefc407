#pragma once
// The project file: the whole working state of a session as a script of project commands, grouped in
// nested sections that their owners write and read back. The writer spells every command and
// enumeration name from the script tables; the reader parses the whole file first and then hands the
// commands out one at a time. The same object runs startup scripts, which a target carries out at
// once at reset.
//
// A project is written to a temporary file beside it and renamed over the old one only when Close
// finds every write succeeded, so a failed or abandoned save never leaves a half-written project.

#include "common/File_Name.h"
#include "common/Replaced_File.h"
#include "engine/scripting/Project_Section.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class ScriptHelperParser;
class Script_Command_Target;
class Script_Instruction;

class Project_Script : public Project_Section_Writer, public Project_Section_Reader {
public:
    // Escaped texts are cut to this many characters (the line buffer of 520 with its terminator).
    static constexpr size_t kMaxEscapedText = 518;

    Project_Script();
    // A project still open for writing is abandoned: the old file stays as it was.
    ~Project_Script() override;
    Project_Script(const Project_Script&) = delete;
    Project_Script& operator=(const Project_Script&) = delete;

    // Writer. 1 when the file cannot be opened; nothing is written then.
    int32_t OpenForWrite(const File_Name& path, bool writeVersion);
    void StartSection(int32_t kind, uint32_t n) override;
    void EndSection(int32_t kind, uint32_t n) override;
    void WriteString(int32_t settingId, int32_t n, const char* text) override;
    void WriteU32(int32_t settingId, int32_t n, uint32_t value) override;
    // The three words of a simulation time, most significant first.
    void WriteU96(int32_t settingId, int32_t n, uint32_t high, uint32_t middle, uint32_t low);
    // A text written as it stands, for records that lay out their own lines. 1 when nothing is open
    // or the write failed.
    int32_t WriteText(const char* text);
    void WriteSrcBkpnt(int32_t kind, const char* file, const char* text, int32_t a, int32_t b, int32_t c);
    // A null text is written empty; the target name is written as it stands.
    void WriteSrcBkpntB(int32_t kind, const char* targetName, const char* file, const char* text, int32_t a,
                        int32_t b, int32_t c) override;
    void WriteTimeDisplay(int32_t unit, int32_t a, int32_t b, int32_t c) override;
    void WriteBkpntConditional(int32_t condition, int32_t comparison, int32_t target, int32_t nthHit,
                               int32_t index, uint32_t channelMask, uint32_t address, int32_t value,
                               int32_t x, int32_t y, int32_t z) override;
    // 0 when the project was written whole and now replaces the old file (or nothing was open); 1 when
    // a write failed, and then the old file is left untouched.
    int32_t Close();
    bool IsOpenForWrite() const { return m_file.Stream() != nullptr; }

    // Reader. An unset report name becomes the project's with the extension "Report". The result is
    // the parse's (0 no error); a missing project gives 1 and nothing parsed. Commands parsed before
    // an error stay available.
    int32_t OpenForRead(const File_Name& projectFile, const File_Name& reportFile);
    int32_t NextCommand() override;
    int32_t GetCommandId() override;
    uint32_t GetUnsignedArg(int32_t n) override;
    int32_t GetIntArg(int32_t n) override;
    long double GetFloatArg(int32_t n);
    const char* GetStringArg(int32_t n) override;
    Script_Instruction* Backup();
    // 1 when no version line was read (any of the three below 1).
    int32_t GetFileVersion(int32_t& major, int32_t& minor, int32_t& build) const;

    // Names from the script tables; an unknown enumeration value is an internal error and "".
    const char* EnumText(uint32_t type, uint32_t value) const;
    static const char* CommandText(int32_t id);

    // Parses the startup script with the target's script kind and hands every command, in file order,
    // to the target; the commands that need simulated time or the driving program are skipped with a
    // warning. 0 when the parse succeeded, whatever the commands did.
    static int32_t RunStartupScript(Script_Command_Target& target, const char* targetName, int32_t scriptKind,
                                    const File_Name& scriptFile);

private:
    // Closes and removes the temporary file; the old project stays.
    void Abandon();
    // text escaped into buffer, cut before kMaxEscapedText is passed and never inside an escape.
    static void EscapeCut(const char* text, char* buffer);

    std::unique_ptr<ScriptHelperParser> m_parser;
    Replaced_File m_file; // the project being written
    int32_t m_major = 0;
    int32_t m_minor = 0;
    int32_t m_build = 0;
    // The parsed project has no version line: its first command is current but not yet handed out.
    uint8_t m_firstPending = 0;
};
