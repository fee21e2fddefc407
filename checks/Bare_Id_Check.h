// Finds the numbered id spaces of the system (setting ids, script command ids, sub-operation ids, ...)
// used as bare numbers: a `case` label, or an `==`/`!=` operand, on an expression that holds an id of
// a space, outside the files that define the space's names. The spaces come from a rules file:
//
//   space <name>          starts a space
//   subject <pattern>     an expression that holds an id of the space: it matches an operand or a
//                         switch's expression whose trailing components ('.', '->' and '::' alike)
//                         match the pattern, so "id" matches "request.id" and "r->id"
//   values <min> <max>    the numbers that are ids of the space (default: any)
//   files <pattern>       the paths the space is checked in (default: all)
//   allow <pattern>       the paths where bare numbers stay (the tables that name them)
//
// Patterns are whole-text matches in which '*' stands for any run of characters. Paths are relative
// to the repository root, with '/'. Lines starting with '#' are comments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace checks {

struct Id_Space {
    std::string name;
    std::vector<std::string> subjects;
    std::vector<std::string> files;
    std::vector<std::string> allowed;
    int64_t low = INT64_MIN;
    int64_t high = INT64_MAX;
};

struct Bare_Id {
    std::string path;
    int32_t line = 0;
    std::string space;
    std::string text; // the operand and the number, as written without spaces
};

// Reads the rules; on a malformed line returns false with the reason in `error`.
bool ReadRules(const std::string& text, std::vector<Id_Space>& spaces, std::string& error);

// The bare ids of one source text. `path` decides which spaces apply.
std::vector<Bare_Id> FindBareIds(const std::string& path, const std::string& source,
                                 const std::vector<Id_Space>& spaces);

// Whether `text` matches `pattern` whole, '*' matching any run of characters.
bool Matches(const std::string& pattern, const std::string& text);

// Every C and C++ source under `root` that git would see (build trees and test data are skipped).
std::vector<Bare_Id> ScanTree(const std::string& root, const std::vector<Id_Space>& spaces);

} // namespace checks
