#pragma once
// The #pragma write files: each text a source handed to the link is expanded, its host-interface
// macros (words that begin with "::ETPU") replaced by what only the link knows, and written as one line
// of the host-side file its letter names.

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Symbol;
class SymbolType;
struct Link_Process;

// The output table of the 26 letters. A name, once set, stays; letters that name the same file share
// one open file, and naming the file a letter already has open keeps it open.
class Pragma_Write_Files {
public:
    Pragma_Write_Files(Link_Process& process) : m_process(process) {}
    ~Pragma_Write_Files() { CloseAll(); }
    Pragma_Write_Files(const Pragma_Write_Files&) = delete;
    Pragma_Write_Files& operator=(const Pragma_Write_Files&) = delete;

    bool Named(int32_t letter) const { return m_rows[static_cast<size_t>(letter)].named; }
    // Sets the name and opens the file ("wt"); warning 95351 when it cannot be opened.
    void Open(int32_t letter, const std::string& name);
    // The open file of the letter, or none.
    FILE* File(int32_t letter) const { return m_rows[static_cast<size_t>(letter)].file; }
    void CloseAll();

private:
    struct Row {
        bool named = false;
        std::string name;
        FILE* file = nullptr;
    };
    void Release(int32_t letter);

    Link_Process& m_process;
    std::array<Row, 26> m_rows{};
};

// Expands texts against one link. What the link knows is gathered on first use and kept.
class Host_Macro_Expander {
public:
    Host_Macro_Expander(Link_Process& process, Pragma_Write_Files* files);
    ~Host_Macro_Expander();

    // Appends the expansion of the text to out; every problem becomes an "[ERROR: ...]" text.
    void Expand(int32_t letter, std::string_view text, std::string& out);

private:
    struct State;
    std::unique_ptr<State> m;
};

// The name under which the defines header writes the symbol's address; 0, or 1 when it has none.
int32_t GetVariableAutoDefineName(Link_Process& process, const Symbol* symbol, bool global, bool engine,
                                  bool channel, const char* className, std::string& out);
// The name of a member's byte-offset define; containing is the type as it was reached (a typedef
// names an untagged structure). Returns 0.
int32_t GetMemberAutoDefineName(Link_Process& process, const char* className, std::string& out,
                                const SymbolType* containing, const SymbolType* member, bool global,
                                bool channel);

// Expands every record of the link into its letter's file. Problems are warnings; always 0.
int32_t WritePragmaWriteFiles(Link_Process& process);
