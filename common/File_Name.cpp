/*
 * Takes a path apart into drive, folder, name and extension, changes some of them and joins them
 * again. The helpers at the top work on std::string copies. Most methods read path(), compute a
 * new string with the helpers and store it through assign(), so the source object may be the
 * target itself. The folder operations judge success by testing for the folder afterwards rather
 * than by the result of the system call. A wildcard search keeps its handle in the object from
 * find_first until find_next runs out, a new search starts or the object goes away.
 */
#include "common/File_Name.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Longest text that whole-path copies between objects and the folder operations take.
constexpr size_t COPY_LIMIT = 259;
// Longest input of the separator rewrites.
constexpr size_t REWRITE_LIMIT = 258;
// Longest name part that append_name builds, the longest file name the file systems allow.
constexpr size_t NAME_LIMIT = 255;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

int Lower(char c) {
    return std::tolower(static_cast<unsigned char>(c));
}

// The two separators match each other, so "C:/a" equals "c:\A".
bool EqualPathChar(char a, char b) {
    return (IsSeparator(a) && IsSeparator(b)) || Lower(a) == Lower(b);
}

// A null pointer reads as an empty text, so callers pass their arguments on without a test.
std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

// The four parts of a Windows path. Each part is sized to the path it came from.
struct Parts {
    std::string drive; // letter and colon
    std::string dir;   // with its leading and trailing separators
    std::string name;
    std::string ext; // with its dot
};

// "C:\dir\a.b.txt" gives "C:", "\dir\", "a.b" and ".txt". Joining the four parts gives the path
// back unchanged.
Parts Split(const std::string& path) {
    Parts parts;
    size_t start = 0;
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = path.substr(0, 2);
        start = 2;
    }
    size_t lastSeparator = path.find_last_of("\\/");
    size_t nameStart = start;
    if (lastSeparator != std::string::npos && lastSeparator >= start) {
        parts.dir = path.substr(start, lastSeparator + 1 - start);
        nameStart = lastSeparator + 1;
    }
    size_t dot = path.rfind('.');
    // A dot inside a folder name is no extension: "C:\a.b\c" has the name "c" and an empty
    // extension.
    if (dot != std::string::npos && dot >= nameStart) {
        parts.name = path.substr(nameStart, dot - nameStart);
        parts.ext = path.substr(dot);
    } else {
        parts.name = path.substr(nameStart);
    }
    return parts;
}

// Supplies a missing separator after the folder and a missing dot before the extension, so "txt"
// and ".txt" do the same. An empty folder gets no separator: "C:" with "a" stays "C:a", which is
// relative to the drive and must not turn into "C:\a".
std::string Build(const std::string& drive, const std::string& dir, const std::string& name,
                  const std::string& ext) {
    std::string path = drive;
    path += dir;
    if (!dir.empty() && !IsSeparator(dir.back()))
        path += '\\';
    path += name;
    if (!ext.empty() && ext[0] != '.')
        path += '.';
    path += ext;
    return path;
}

std::string Build(const Parts& parts) {
    return Build(parts.drive, parts.dir, parts.name, parts.ext);
}

bool HasDrive(const std::string& path) {
    return path.size() >= 2 && path[1] == ':';
}

bool IsAbsolute(const std::string& path) {
    if (HasDrive(path))
        return path.size() > 2 && IsSeparator(path[2]);
    return !path.empty() && IsSeparator(path[0]);
}

// A run of separators counts as one.
bool StartsSeparatorRun(const std::string& path, size_t i) {
    return IsSeparator(path[i]) && (i == 0 || !IsSeparator(path[i - 1]));
}

int32_t CountSeparators(const std::string& path) {
    int32_t count = 0;
    for (size_t i = 0; i < path.size(); ++i)
        if (StartsSeparatorRun(path, i))
            ++count;
    return count;
}

// Counts the separators in the common beginning of both paths. A name shared in part adds nothing:
// "C:\a\bc" and "C:\a\bd" have 2 in common.
int32_t CommonSeparators(const std::string& a, const std::string& b) {
    int32_t count = 0;
    for (size_t i = 0; i < a.size() && i < b.size() && EqualPathChar(a[i], b[i]); ++i)
        if (StartsSeparatorRun(a, i))
            ++count;
    return count;
}

// The position just after the n-th separator (run); the end of the path when it has fewer.
size_t PositionAfterSeparator(const std::string& path, int32_t n) {
    int32_t count = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (!StartsSeparatorRun(path, i))
            continue;
        // Passes the whole run, so the result points at a name: "C:\a\\b" with n = 2 gives 6, the
        // position of "b".
        size_t end = i;
        while (end < path.size() && IsSeparator(path[end]))
            ++end;
        if (++count == n)
            return end;
    }
    return path.size();
}

// Counts the leading "..\" steps and sets skip to the characters they take: "..\..\x.c" gives 2
// steps and a skip of 6. A bare ".." at the end is no step, since more than two characters must
// remain.
int32_t CountParentSteps(const std::string& path, size_t& skip) {
    int32_t steps = 0;
    skip = 0;
    while (path.size() - skip > 2) {
        // The doubled backslash has to be tried first; the shorter test would match it too and
        // leave one backslash in front of the rest.
        if (path.compare(skip, 4, "..\\\\") == 0)
            skip += 4;
        else if (path.compare(skip, 3, "..\\") == 0 || path.compare(skip, 3, "../") == 0)
            skip += 3;
        else
            break;
        ++steps;
    }
    return steps;
}

std::string WithoutTrailingSeparator(std::string path) {
    if (!path.empty() && IsSeparator(path.back()))
        path.pop_back();
    return path;
}

// The folder named by text as make_dir and remove_dir take it; empty when there is none.
std::string NormalisedFolder(const char* text) {
    std::string folder = Text(text);
    if (folder.size() > COPY_LIMIT)
        return std::string();
    // Done before the test for ".\", so that "./out/log" loses its beginning as well and becomes
    // "out\log\".
    for (char& c : folder)
        if (c == '/')
            c = '\\';
    if (folder.compare(0, 2, ".\\") == 0)
        folder.erase(0, 2);
    if (folder.empty())
        return folder;
    if (folder.back() != '\\')
        folder += '\\';
    return folder;
}

// Creates the missing parents first, by recursion that ends at a folder that exists or at a path
// with no parent left. An empty path therefore gives 0.
int32_t MakeDirs(const std::string& path) {
    std::string folder = WithoutTrailingSeparator(path);
    if (win::DirectoryExists(folder.c_str()))
        return 0;
    Parts parts = Split(folder);
    std::string parent = WithoutTrailingSeparator(parts.drive + parts.dir);
    if (parent == folder)
        return 0;
    // The parent's result can be dropped: if it could not be made, make_dir on the folder below
    // finds no folder and returns 1.
    MakeDirs(parent);
    // make_dir overwrites the path of its object, so a local one is used and the caller's path
    // stays as it was.
    File_Name made;
    return made.make_dir(folder.c_str());
}

} // namespace

File_Name::File_Name()
    : m_path(std::make_unique<char[]>(BUFFER_SIZE)), m_text(std::make_unique<char[]>(BUFFER_SIZE)),
      m_errorText(std::make_unique<char[]>(BUFFER_SIZE)) {
    reset();
}

// Delegates first, because the assignment copies into buffers that must already be allocated.
File_Name::File_Name(const File_Name& other) : File_Name() {
    *this = other;
}

// All buffers have the same fixed size and are copied whole. The search handle is left out on
// purpose: two objects holding one handle would both close it.
File_Name& File_Name::operator=(const File_Name& other) {
    if (this != &other) {
        std::memcpy(m_path.get(), other.m_path.get(), BUFFER_SIZE);
        std::memcpy(m_text.get(), other.m_text.get(), BUFFER_SIZE);
        std::memcpy(m_errorText.get(), other.m_errorText.get(), BUFFER_SIZE);
    }
    return *this;
}

File_Name::~File_Name() {
    close_search();
}

// The length excludes the ending zero, which is added here; MAX_LENGTH plus one fits in
// BUFFER_SIZE. memmove allows text to lie inside m_path.
int32_t File_Name::assign(const char* text, size_t length) {
    if (length > static_cast<size_t>(MAX_LENGTH)) {
        m_path[0] = 0;
        return 1;
    }
    std::memmove(m_path.get(), text, length);
    m_path[length] = 0;
    return 0;
}

// Resetting the handle lets this be called again, as the destructor does after a finished search.
void File_Name::close_search() {
    if (m_search) {
        win::FindClose(m_search);
        m_search = nullptr;
    }
}

// Null gives an empty path and a result of 0. Separators stay as they were written.
int32_t File_Name::set(const char* text) {
    Parts parts = Split(Text(text));
    // Drops one leading ".\", so ".\a\b.c" becomes "a\b.c". A folder beginning with "..\" does not
    // match and is kept.
    if (parts.dir.compare(0, 2, ".\\") == 0 || parts.dir.compare(0, 2, "./") == 0)
        parts.dir.erase(0, 2);
    std::string path = Build(parts);
    return assign(path.c_str(), path.size());
}

// The free text and the error text stay; reset() renews those too.
void File_Name::clear() {
    m_path[0] = 0;
}

void File_Name::reset() {
    m_path[0] = 0;
    m_text[0] = 0;
    std::strcpy(m_errorText.get(), "Unknown File_Name Error");
}

// Stricter than assignment: a path or text of 260 characters or more is left empty without any
// report, and the error text is not copied.
void File_Name::copy(const File_Name& other) {
    if (this == &other) {
        // Copying to itself applies the same limits in place, since the clearing further down
        // would empty the source before it is read.
        if (std::strlen(m_path.get()) >= static_cast<size_t>(MAX_PATH_LENGTH))
            m_path[0] = 0;
        if (std::strlen(m_text.get()) > COPY_LIMIT)
            m_text[0] = 0;
        return;
    }
    m_path[0] = 0;
    m_text[0] = 0;
    size_t pathLength = std::strlen(other.path());
    if (pathLength < static_cast<size_t>(MAX_PATH_LENGTH))
        std::memcpy(m_path.get(), other.path(), pathLength + 1);
    size_t textLength = std::strlen(other.text());
    if (textLength <= COPY_LIMIT)
        std::memcpy(m_text.get(), other.text(), textLength + 1);
}

int32_t File_Name::set_text(const char* text) {
    // The value is copied out first, so text may point into m_text.
    std::string value = Text(text);
    int32_t result = 0;
    if (value.size() > static_cast<size_t>(MAX_LENGTH)) {
        value.resize(MAX_LENGTH);
        result = 1;
    }
    std::memcpy(m_text.get(), value.c_str(), value.size() + 1);
    return result;
}

bool File_Name::has_text() const {
    return m_text[0] != 0;
}

int32_t File_Name::text_line(char* buffer, size_t size) const {
    if (!buffer)
        return 1;
    size_t pathLength = std::strlen(path());
    size_t textLength = std::strlen(text());
    // Asks for two bytes more than the line and its zero need: path "a.c" with text "hi" makes 9
    // characters and wants a buffer of 12.
    if (size < textLength + 4 + pathLength + 3) {
        if (size > 0)
            buffer[0] = 0;
        return 1;
    }
    std::string line = std::string(path()) + " :: " + text();
    std::memcpy(buffer, line.c_str(), line.size() + 1);
    return 0;
}

bool File_Name::is_set() const {
    return m_path[0] != 0;
}

bool File_Name::is_empty() const {
    return m_path[0] == 0;
}

int32_t File_Name::set_module_path() {
    std::string module = win::GetModuleFileName();
    // The path keeps its old value when the system gives no name.
    if (module.empty())
        return 1;
    return assign(module.c_str(), module.size());
}

FILE* File_Name::open(const char* mode) const {
    if (is_empty())
        return nullptr;
    return win::OpenFile(path(), mode);
}

// The drive goes along with the folder: "C:\a\b.c" becomes "b.c".
int32_t File_Name::strip_dir() {
    Parts parts = Split(path());
    std::string result = parts.name + parts.ext;
    return assign(result.c_str(), result.size());
}

// Keeps the trailing separator: "C:\a\b.c" becomes "C:\a\".
int32_t File_Name::strip_name() {
    Parts parts = Split(path());
    std::string result = Build(parts.drive, parts.dir, "", "");
    return assign(result.c_str(), result.size());
}

// Drive and folder come from base, name and extension from text, whose own folder is ignored. The
// searches use it to turn a bare found name into a path: "C:\a\*.c" with "x.c" gives "C:\a\x.c".
int32_t File_Name::combine(const File_Name& base, const char* text) {
    Parts from = Split(base.path());
    Parts named = Split(Text(text));
    std::string result = Build(from.drive, from.dir, named.name, named.ext);
    return assign(result.c_str(), result.size());
}

// A null or empty ext removes the extension; its dot may be given or left out.
int32_t File_Name::replace_ext(const File_Name& other, const char* ext) {
    Parts parts = Split(other.path());
    parts.ext = Text(ext);
    std::string result = Build(parts);
    return assign(result.c_str(), result.size());
}

int32_t File_Name::remove_ext(const File_Name& other) {
    return replace_ext(other, nullptr);
}

// The text goes before the extension: "a.txt" with "_1" gives "a_1.txt". Past NAME_LIMIT the name
// is cut, and the extension is not counted in that limit.
int32_t File_Name::append_name(const File_Name& other, const char* text) {
    Parts parts = Split(other.path());
    parts.name += Text(text);
    if (parts.name.size() > NAME_LIMIT)
        parts.name.resize(NAME_LIMIT);
    std::string result = Build(parts);
    return assign(result.c_str(), result.size());
}

int32_t File_Name::in_cwd(const File_Name& source, const char* ext) {
    std::string folder = win::GetCurrentDirectory();
    if (folder.empty())
        return 1;
    // Added here because Build would put a backslash after a host folder that lacks its separator.
    if (!IsSeparator(folder.back()))
        folder += '/';
    Parts parts = Split(source.path());
    std::string result = Build("", folder, parts.name, Text(ext));
    return assign(result.c_str(), result.size());
}

// Gives the extension without its dot. One that does not fit is cut to size - 1 characters, still
// with a result of 0.
int32_t File_Name::get_ext(char* buffer, size_t size) const {
    if (!buffer || size == 0)
        return 1;
    std::string ext = Split(path()).ext;
    if (!ext.empty())
        ext.erase(0, 1);
    size_t length = ext.size() < size - 1 ? ext.size() : size - 1;
    std::memcpy(buffer, ext.c_str(), length);
    buffer[length] = 0;
    return 0;
}

int32_t File_Name::get_name_ext(char* buffer, size_t size) const {
    if (!buffer || size == 0)
        return 1;
    Parts parts = Split(path());
    std::string nameExt = parts.name + parts.ext;
    // A name that does not fit is refused rather than cut. One byte beyond the ending zero must
    // remain, so "a.txt" needs a size of 7.
    if (nameExt.size() >= size - 1) {
        buffer[0] = 0;
        return 1;
    }
    std::memcpy(buffer, nameExt.c_str(), nameExt.size() + 1);
    return 0;
}

int32_t File_Name::add_lnk() {
    std::string result = std::string(path()) + ".lnk";
    // Tested ahead of assign(), which would empty the path; here the path survives the failure.
    if (result.size() > static_cast<size_t>(MAX_LENGTH))
        return 1;
    return assign(result.c_str(), result.size());
}

int32_t File_Name::add_trailing_slash() {
    size_t length = std::strlen(path());
    // An empty path is refused, because a lone separator would name the root.
    if (length == 0 || length >= static_cast<size_t>(MAX_LENGTH))
        return 1;
    if (!IsSeparator(m_path[length - 1])) {
        m_path[length] = '\\';
        m_path[length + 1] = 0;
    }
    return 0;
}

// Takes off one separator, not a run; a path of a single separator ends up empty.
int32_t File_Name::strip_trailing_slash() {
    size_t length = std::strlen(path());
    if (length == 0)
        return 1;
    if (IsSeparator(m_path[length - 1]))
        m_path[length - 1] = 0;
    return 0;
}

int32_t File_Name::collapse_slashes(const File_Name& other) {
    std::string source = other.path();
    if (source.size() > REWRITE_LIMIT) {
        clear();
        return 1;
    }
    std::string result;
    // Compares with the source, not with the result, so a run of any length leaves its first
    // backslash. Runs of '/' are not touched.
    for (size_t i = 0; i < source.size(); ++i)
        if (source[i] != '\\' || i == 0 || source[i - 1] != '\\')
            result += source[i];
    return assign(result.c_str(), result.size());
}

int32_t File_Name::double_backslashes(const File_Name& other) {
    std::string source = other.path();
    if (source.size() > REWRITE_LIMIT) {
        clear();
        return 1;
    }
    std::string result;
    for (size_t i = 0; i < source.size(); ++i) {
        // A pair that is already doubled is copied as it is, so running this on its own result
        // changes nothing. Single separators of both kinds become a pair: "a\b/c" gives "a\\b\\c".
        if (source[i] == '\\' && i + 1 < source.size() && source[i + 1] == '\\') {
            result += "\\\\";
            ++i;
        } else if (IsSeparator(source[i])) {
            result += "\\\\";
        } else {
            result += source[i];
        }
    }
    return assign(result.c_str(), result.size());
}

// Counts from 0 for 'a' in either case, so "C:\x" gives 2. A colon after something other than a
// letter gives -1.
int32_t File_Name::drive_index() const {
    if (!has_drive() || !std::isalpha(static_cast<unsigned char>(m_path[0])))
        return -1;
    return Lower(m_path[0]) - 'a';
}

// Tested by opening for reading, so a file that cannot be opened counts as missing.
bool File_Name::exists() const {
    FILE* file = open("r");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

// A folder exists when a search for "*" inside it finds an entry.
bool File_Name::exists_dir() const {
    if (is_empty())
        return false;
    std::string pattern = path();
    pattern += pattern.back() == '\\' ? "*" : "\\*";
    std::string found;
    win::FindHandle search = win::FindFirstFile(pattern.c_str(), found);
    if (!search)
        return false;
    win::FindClose(search);
    return true;
}

bool File_Name::is_absolute() const {
    return IsAbsolute(path());
}

bool File_Name::has_drive() const {
    return HasDrive(path());
}

bool File_Name::has_dir() const {
    Parts parts = Split(path());
    std::string nameExt = parts.name + parts.ext;
    const char* whole = path();
    // Name and extension are the tail of the path, so a longer path has a drive or folder in
    // front. "C:a.txt" therefore counts as having one.
    if (std::strlen(whole) != nameExt.size())
        return true;
    for (size_t i = 0; i < nameExt.size(); ++i)
        if (Lower(whole[i]) != Lower(nameExt[i]))
            return true;
    return false;
}

bool File_Name::has_ext() const {
    return !Split(path()).ext.empty();
}

// Looks for '*' in the name and extension; the folder is not examined.
bool File_Name::has_wildcard() const {
    Parts parts = Split(path());
    return parts.name.find('*') != std::string::npos || parts.ext.find('*') != std::string::npos;
}

bool File_Name::starts_with_slash() const {
    return m_path[0] == '/';
}

bool File_Name::is_plain() const {
    return std::strchr(path(), ' ') == nullptr && std::strlen(path()) < static_cast<size_t>(MAX_PATH_LENGTH);
}

// Compares character by character without resolving anything: "a\\b" and "a\b" differ in length
// and so are not the same. Null equals an empty text.
bool File_Name::same_path(const char* a, const char* b) {
    std::string left = Text(a);
    std::string right = Text(b);
    if (left.size() != right.size())
        return false;
    for (size_t i = 0; i < left.size(); ++i)
        if (!EqualPathChar(left[i], right[i]))
            return false;
    return true;
}

int32_t File_Name::delete_file() {
    return is_set() && win::DeleteFile(path()) ? 0 : 1;
}

// The object takes over the folder as its own path, with backslashes and a trailing one. Unusable
// text empties the path.
int32_t File_Name::make_dir(const char* text) {
    std::string folder = NormalisedFolder(text);
    if (folder.empty()) {
        clear();
        return 1;
    }
    assign(folder.c_str(), folder.size());
    win::CreateDirectory(path());
    // The folder's presence decides, so one that existed before also gives 0.
    return win::DirectoryExists(path()) ? 0 : 1;
}

int32_t File_Name::make_dirs() {
    return MakeDirs(path());
}

int32_t File_Name::remove_dir() {
    std::string folder = NormalisedFolder(path());
    if (folder.empty() || !win::DirectoryExists(folder.c_str()))
        return 1;
    win::RemoveDirectory(folder.c_str());
    // Success means that the folder is gone, whatever the call itself returned.
    return win::DirectoryExists(folder.c_str()) ? 1 : 0;
}

// This object's path is the pattern. Only its drive and folder are used for the results, so result
// may be this same object.
int32_t File_Name::find_first(File_Name& result) {
    // Releases the handle of an unfinished search before it is overwritten.
    close_search();
    std::string found;
    m_search = win::FindFirstFile(path(), found);
    if (!m_search)
        return 1;
    result.combine(*this, found.c_str());
    return 0;
}

int32_t File_Name::find_next(File_Name& result) {
    std::string found;
    // The end of the search closes it, and further calls return 1 until find_first starts another.
    if (!m_search || !win::FindNextFile(m_search, found)) {
        close_search();
        return 1;
    }
    result.combine(*this, found.c_str());
    return 0;
}

// Base names a file, or a folder with a trailing separator; what follows its last separator has no
// influence. From "C:\p\q\r.prj" to "C:\p\s\t.c", base has 3 separators and 2 are common, which
// makes one "..\" and the result "..\s\t.c". If either path is relative, the result is 1 and this
// path stays unchanged.
int32_t File_Name::make_relative(const File_Name& base, const File_Name& other) {
    std::string from = base.path();
    std::string to = other.path();
    if (!IsAbsolute(from) || !IsAbsolute(to))
        return 1;
    int32_t separators = CountSeparators(from);
    int32_t common = CommonSeparators(from, to);
    std::string result;
    // With nothing in common, as on two different drives, no relative form exists and the full
    // path is kept.
    if (common == 0) {
        result = to;
    } else {
        for (int32_t i = common; i < separators; ++i)
            result += "..\\";
        result += to.substr(PositionAfterSeparator(to, common));
    }
    return assign(result.c_str(), result.size());
}

// The reverse of make_relative: base "C:\p\q\r.prj" and "..\s\t.c" have 3 separators and 1 step
// up, so base is kept through its second separator, giving "C:\p\s\t.c".
int32_t File_Name::make_absolute(const File_Name& base, const File_Name& other) {
    std::string from = base.path();
    std::string to = other.path();
    int32_t separators = CountSeparators(from);
    size_t skip = 0;
    int32_t up = CountParentSteps(to, skip);
    // At least the root separator of base must remain after the steps up. Otherwise other is
    // stored as it came and the result is 1.
    if (IsAbsolute(from) && up < separators) {
        std::string result =
            IsAbsolute(to) ? to
                           : from.substr(0, PositionAfterSeparator(from, separators - up)) + to.substr(skip);
        return assign(result.c_str(), result.size());
    }
    assign(to.c_str(), to.size());
    return 1;
}

int32_t File_Name::resolve_from_cwd(File_Name& other) {
    std::string folder = win::GetCurrentDirectory();
    if (folder.empty())
        return 1;
    if (!IsSeparator(folder.back()))
        folder += '/';
    // A placeholder name, since make_absolute expects a file as base and drops what follows the
    // last separator. In "/w/x", "..\a.c" resolves to "/w/a.c".
    folder += "cwd.dat";
    File_Name base;
    if (base.assign(folder.c_str(), folder.size()) != 0)
        return 1;
    // The steps below run on failure as well, when this object holds other unresolved.
    int32_t result = make_absolute(base, other);
    for (char* c = m_path.get(); *c; ++c)
        if (*c == '\\')
            *c = '/';
    if (&other != this)
        other.assign(path(), std::strlen(path()));
    return result;
}

int32_t File_Name::full_path(const File_Name& source) {
    if (is_empty())
        return 1;
    std::string full = win::GetFullPathName(source.path());
    // A failed or too long expansion leaves the path as it was.
    if (full.empty() || full.size() >= static_cast<size_t>(MAX_PATH_LENGTH))
        return 1;
    return assign(full.c_str(), full.size());
}

int32_t File_Name::to_unix_drive(const File_Name& other) {
    std::string source = other.path();
    if (HasDrive(source)) {
        // The separator after the colon is passed over, since one is added anyway: "C:\a\b" and
        // "C:a\b" both give "//C/a/b" in the end.
        size_t rest = source.size() > 2 && IsSeparator(source[2]) ? 3 : 2;
        std::string result = std::string("//") + source[0] + "/" + source.substr(rest);
        if (result.size() > COPY_LIMIT) {
            clear();
            return 1;
        }
        assign(result.c_str(), result.size());
    }
    for (char* c = m_path.get(); *c; ++c)
        if (*c == '\\')
            *c = '/';
    return 0;
}

int32_t File_Name::from_unix_drive(const File_Name& other) {
    std::string source = other.path();
    if (m_path[0] != '/' || source.size() < 4 || source[0] != '/' || source[1] != '/' || source[3] != '/')
        return 1;
    // The letter stands at index 2 and the rest begins at index 4: "//C/a/b" gives "C:\a\b" after
    // the loop below.
    std::string result = std::string(1, source[2]) + ":\\" + source.substr(4);
    if (result.size() > COPY_LIMIT) {
        clear();
        return 1;
    }
    for (char& c : result)
        if (c == '/')
            c = '\\';
    return assign(result.c_str(), result.size());
}
