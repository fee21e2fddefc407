#pragma once
// A tool's options as one table: each row names the option, how it takes its argument, the variable
// the search fills and the lines the usage text shows for it. The rows stand in the order of the
// usage text; each also carries its rank in the order of searching, which decides which row takes
// an argument that several option texts match. The search only finds and records: checking the
// values, and every message about them, stays with the tool, in the tool's own order.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

class OrvCmdLine;

enum class Tc_Arg : int32_t {
    NONE,  // a flag: found or not
    VALUE, // the text after the option, from its first matching argument
    EACH,  // the texts after the option, from every matching argument in order
    SHOWN, // shown in the usage text only; the tool finds it another way (help, manual, file names)
};

// What a search sets. A flag sets a bool; a value sets its text and its found flag; EACH appends.
struct Tc_Value {
    bool found = false;
    std::string text;
};
using Tc_Target = std::variant<std::monostate, bool*, Tc_Value*, std::vector<std::string>*>;

struct Tc_Option {
    const char* name;     // the option text searched for, "=" included; shown as it is
    const char* argument; // shown behind the name ("<N>"); "" for none
    Tc_Arg kind;
    Tc_Target target;
    // The usage lines, '\n' between them, each beneath the one before at the text column; null for an
    // option the usage text does not list.
    const char* usage;
    // The rank in the order of searching; rows of equal rank keep their order.
    int32_t rank = 0;
    // Searched only when the row searched just before it found nothing (two spellings of which only
    // the first that matches is taken).
    bool unlessPrevious = false;
    // A blank line before this row in the usage text: the start of a group.
    bool groupStart = false;
};

struct Tc_Usage_Layout {
    const char* head; // everything before the first option line
    const char* tail; // everything after the last
    int32_t indent;   // blanks before the option name
    int32_t width;    // the name column: names are padded to it, a longer one takes one blank
};

class Tc_Option_Table {
public:
    Tc_Option_Table(Tc_Usage_Layout layout, std::vector<Tc_Option> rows);

    std::string Usage() const;
    // Searches every row in its rank order, marking what it finds used; the number of arguments found.
    int32_t Search(OrvCmdLine& line) const;
    const std::vector<Tc_Option>& Rows() const { return m_rows; }

private:
    Tc_Usage_Layout m_layout;
    std::vector<Tc_Option> m_rows;
};
