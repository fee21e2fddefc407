/*
 * Keeps trees of keys and values in one text file per root. Reads go through Load, which has Parse
 * build a fresh Node tree; changes go through Modify, which takes the lock, loads the tree, runs a
 * lambda on it and calls Save if the lambda set changed. A handle holds no tree data, only a root
 * index, a path of names and the rights asked for, so the value calls find their key again each
 * time and may learn that it is gone. The Node maps are keyed by folded names, so lookups have to
 * go through Fold.
 */
#include "platform/win/Registry.h"

#include "platform/win/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

// What an HKEY points to: a place in a tree, not a live node. The path runs from the root, so a
// handle stays usable after the handle it was opened from is closed.
struct RegKey {
    int32_t root;
    std::vector<std::string> path;
    // The rights asked for when the handle was made; the value calls test them before they touch
    // the store.
    uint32_t access;
    // Marks the static roots, which RegCloseKey must not delete.
    bool predefined;
};

namespace {

// The first field is also the index into kRootFiles, so both arrays and the HKEY constants below
// must keep the same order. An empty path stands for the root node itself.
RegKey g_roots[3] = {
    {0, {}, KEY_ALL_ACCESS, true},
    {1, {}, KEY_ALL_ACCESS, true},
    {2, {}, KEY_ALL_ACCESS, true},
};

constexpr const char* kRootFiles[3] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
constexpr const char* kHeader = "VREX REGISTRY 1";
constexpr const char* kEnd = "END";
// Asking for either right makes an open check StoreWritable. KEY_WRITE (0x20006) holds both bits,
// KEY_READ (0x20019) neither.
constexpr uint32_t kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// Works on bytes and ignores the locale, so every process derives the same map key and bytes above
// 0x7F pass unchanged. "Software" and "SOFTWARE" both become "software".
std::string Fold(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// The data holds the raw bytes as given, including a string's terminator if the caller passed one.
struct Value {
    std::string name;
    uint32_t type = REG_NONE;
    std::string data;
};

// Both maps use the folded name as key while the name field keeps the spelling. A node owns its
// subtree, so erasing a slot frees everything below it. The root's own name stays empty.
struct Node {
    std::string name;
    std::map<std::string, std::unique_ptr<Node>> keys;
    std::map<std::string, Value> values;
};

Node* FindChild(Node& node, const std::string& name) {
    auto it = node.keys.find(Fold(name));
    return it == node.keys.end() ? nullptr : it->second.get();
}

// An empty path yields the root itself; the first missing name ends the walk with null.
Node* FindNode(Node& root, const std::vector<std::string>& path) {
    Node* node = &root;
    for (const std::string& name : path) {
        node = FindChild(*node, name);
        if (!node)
            return nullptr;
    }
    return node;
}

// Splits a key path; false for an empty name other than a trailing one or a control character.
bool SplitPath(const char* text, std::vector<std::string>& out) {
    // No text adds no names and succeeds, so opening with a null or empty subkey gives the
    // parent's own key.
    if (!text || !*text)
        return true;
    // Starting with one empty name means back() is valid from the first character on.
    std::vector<std::string> names(1);
    for (const char* c = text; *c; ++c) {
        unsigned char u = static_cast<unsigned char>(*c);
        if (*c == '\\')
            names.emplace_back();
        else if (u < 0x20 || u == 0x7F)
            return false;
        else
            names.back() += *c;
    }
    // "A\B\" splits into "A", "B" and "", and the last is dropped. A lone "\" gives two empty
    // names; one is dropped and the other is refused below.
    if (names.size() > 1 && names.back().empty())
        names.pop_back();
    // Names are appended to whatever out already holds. After a failure out may be partly
    // extended, so callers must discard it.
    for (std::string& name : names) {
        if (name.empty())
            return false;
        out.push_back(std::move(name));
    }
    return true;
}

// ---- the store's folder and files

std::string StoreFolder() {
    // The environment is read on every call. A variable that is set but empty counts as unset, and
    // the password database is asked only when HOME gives nothing.
    const char* dir = std::getenv("VREX_REGISTRY_DIR");
    if (dir && *dir)
        return dir;
    const char* home = std::getenv("HOME");
    std::string base;
    if (home && *home) {
        base = home;
    } else if (struct passwd* pw = ::getpwuid(::getuid())) {
        base = pw->pw_dir ? pw->pw_dir : "";
    }
    if (base.empty())
        return std::string();
    return base + "/.config/vrex";
}

// The suffix selects the store file, the lock file or the pattern for temporary files. An empty
// folder is passed on as an empty name; otherwise the result would be a path directly under "/".
std::string StoreFile(int32_t root, const char* suffix) {
    std::string folder = StoreFolder();
    if (folder.empty())
        return folder;
    return folder + "/" + kRootFiles[root] + suffix;
}

// Works upwards until it meets an existing folder, then creates downwards: with only /home/u
// present, /home/u/.config is made before /home/u/.config/vrex.
bool MakeFolders(const std::string& folder) {
    if (folder.empty())
        return false;
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    size_t slash = folder.find_last_of('/');
    // The slash > 0 test ends the recursion at the file system's root, where the parent would be
    // an empty string.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash)))
        return false;
    // Another process may create the folder between the stat and the mkdir, so EEXIST is a
    // success.
    return ::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

// Creates the folder as a side effect. A missing file passes, since a writable folder is enough to
// create it. The file's own mode is tested too because a rename over it needs write access to the
// folder only.
bool StoreWritable(int32_t root) {
    std::string folder = StoreFolder();
    if (!MakeFolders(folder) || ::access(folder.c_str(), W_OK) != 0)
        return false;
    std::string file = StoreFile(root, ".reg");
    return ::access(file.c_str(), F_OK) != 0 || ::access(file.c_str(), W_OK) == 0;
}

// ---- text form

void Escape(const std::string& text, std::string& out) {
    // Control characters turn into \xHH, so a line feed inside a name or text becomes \x0A and
    // cannot split the line that Parse will read.
    static constexpr char hex[] = "0123456789ABCDEF";
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u > 0x7E) {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a quoted text at line[pos] (the opening quote) and leaves pos after the closing quote.
bool Unquote(const std::string& line, size_t& pos, std::string& out) {
    // Decoded characters are appended to out, which may be partly filled when this fails.
    if (pos >= line.size() || line[pos] != '"')
        return false;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++pos >= line.size())
            return false;
        c = line[pos];
        if (c == '\\' || c == '"') {
            // The bound on pos + 2 keeps both hex digits inside the line, so a cut-off "\x4" is
            // refused.
            out += c;
        } else if (c == 'x' && pos + 2 < line.size() && HexValue(line[pos + 1]) >= 0 &&
                   HexValue(line[pos + 2]) >= 0) {
            // For \x41 this is 4 * 16 + 1 = 65, the letter A. The two digits are skipped here and
            // the loop's own step moves past them.
            out += static_cast<char>(HexValue(line[pos + 1]) * 16 + HexValue(line[pos + 2]));
            pos += 2;
        } else {
            return false;
        }
    }
    // The line ended before a closing quote was found.
    return false;
}

// True only if the single zero byte is the last one, because the quoted form drops the terminator
// and ParseValue adds it back. "ab" without a terminator, or "a", zero, "b", zero, must go out as
// hex to keep their exact bytes.
bool IsPlainString(const Value& value) {
    if (value.type != REG_SZ || value.data.empty() || value.data.back() != 0)
        return false;
    return value.data.find('\0') == value.data.size() - 1;
}

void WriteValues(const Node& node, std::string& out) {
    static constexpr char hex[] = "0123456789abcdef";
    for (const auto& [folded, value] : node.values) {
        if (value.name.empty()) {
            out += '@';
        } else {
            out += '"';
            Escape(value.name, out);
            out += '"';
        }
        out += '=';
        if (IsPlainString(value)) {
            out += '"';
            Escape(value.data.substr(0, value.data.size() - 1), out);
            out += '"';
        } else {
            // The type is written in decimal: type 3 with the bytes 0x41 0x42 gives hex(3):41,42.
            // Empty data leaves nothing after the colon, which ParseValue accepts.
            out += "hex(" + std::to_string(value.type) + "):";
            for (size_t i = 0; i < value.data.size(); ++i) {
                unsigned char u = static_cast<unsigned char>(value.data[i]);
                if (i)
                    out += ',';
                out += hex[u >> 4];
                out += hex[u & 15];
            }
        }
        out += '\n';
    }
}

// Every key gets its own line even if it holds nothing; otherwise an empty key would vanish at the
// next load. Each line carries the full path, so the values below it need no other context.
void WriteKeys(const Node& node, const std::string& path, std::string& out) {
    for (const auto& [folded, child] : node.keys) {
        std::string childPath = path.empty() ? child->name : path + "\\" + child->name;
        // Key names need no escaping: SplitPath has refused control characters and used up the
        // backslashes, so a name cannot break the line or the path.
        out += "[" + childPath + "]\n";
        WriteValues(*child, out);
        WriteKeys(*child, childPath, out);
    }
}

// The root's values must come before the first key line, because Parse assigns values to the root
// until it meets one.
std::string Serialise(const Node& root) {
    std::string out = std::string(kHeader) + "\n";
    WriteValues(root, out);
    WriteKeys(root, "", out);
    out += std::string(kEnd) + "\n";
    return out;
}

// The line must not be empty, which Parse ensures by skipping blank lines.
bool ParseValue(const std::string& line, Node& node) {
    Value value;
    size_t pos = 0;
    if (line[0] == '@') {
        // A quoted empty name is refused, so the default value has one spelling only, the @ sign.
        pos = 1;
    } else if (!Unquote(line, pos, value.name) || value.name.empty()) {
        return false;
    }
    if (pos >= line.size() || line[pos] != '=')
        return false;
    ++pos;
    if (pos < line.size() && line[pos] == '"') {
        // The closing quote must be the last character; anything after it makes the file corrupt.
        if (!Unquote(line, pos, value.data) || pos != line.size())
            return false;
        value.type = REG_SZ;
        // Puts back the terminator that WriteValues left out.
        value.data += '\0';
    } else {
        if (line.compare(pos, 4, "hex(") != 0)
            return false;
        pos += 4;
        size_t close = line.find("):", pos);
        // Ten digits are enough for 4294967295, the largest type, and few enough that the 64-bit
        // sum cannot overflow. Larger ten-digit numbers are refused after the loop.
        if (close == std::string::npos || close == pos || close - pos > 10)
            return false;
        uint64_t type = 0;
        for (size_t i = pos; i < close; ++i) {
            if (line[i] < '0' || line[i] > '9')
                return false;
            type = type * 10 + static_cast<uint64_t>(line[i] - '0');
        }
        if (type > 0xFFFFFFFFu)
            return false;
        value.type = static_cast<uint32_t>(type);
        pos = close + 2;
        // Each pass takes one two-digit byte and the comma after it. "41,42" takes two passes;
        // "41," is refused because a comma must be followed by another byte.
        while (pos < line.size()) {
            if (pos + 2 > line.size() || HexValue(line[pos]) < 0 || HexValue(line[pos + 1]) < 0)
                return false;
            value.data += static_cast<char>(HexValue(line[pos]) * 16 + HexValue(line[pos + 1]));
            pos += 2;
            if (pos < line.size()) {
                if (line[pos] != ',' || pos + 1 == line.size())
                    return false;
                ++pos;
            }
        }
    }
    // The folded name has to be made before the value, and its name with it, is moved away.
    std::string folded = Fold(value.name);
    node.values[folded] = std::move(value);
    return true;
}

bool Parse(const std::string& text, Node& root) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            return false; // the last line always ends with a line feed
        std::string line = text.substr(start, end - start);
        // Accepts files whose lines end in a carriage return and line feed.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    if (lines.empty() || lines.front() != kHeader)
        return false;
    Node* current = &root;
    bool ended = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty())
            continue;
        // Only blank lines may follow the end line.
        if (ended)
            return false;
        if (line == kEnd) {
            ended = true;
        } else if (line.front() == '[') {
            if (line.size() < 3 || line.back() != ']')
                return false;
            std::vector<std::string> path;
            std::string inner = line.substr(1, line.size() - 2);
            // SplitPath would accept a trailing backslash, but in the file it counts as damage, so
            // it is tested separately.
            if (inner.back() == '\\' || !SplitPath(inner.c_str(), path) || path.empty())
                return false;
            current = &root;
            for (const std::string& name : path) {
                // Missing keys along the path are created, so "[A\B]" works without an earlier
                // "[A]", and a repeated line returns to the node already there.
                auto& slot = current->keys[Fold(name)];
                if (!slot) {
                    slot = std::make_unique<Node>();
                    slot->name = name;
                }
                current = slot.get();
            }
        } else if (!ParseValue(line, *current)) {
            return false;
        }
    }
    // Without the end line the file was cut short and is refused, even if every line in it was
    // valid.
    return ended;
}

// The tree must be empty on entry, since Parse adds to what is there, and must be discarded after
// a failure. Readers call this without the lock: Save replaces the file by renaming, so an open
// descriptor keeps reading one complete version.
int32_t Load(int32_t root, Node& tree) {
    std::string file = StoreFile(root, ".reg");
    if (file.empty())
        return ERROR_REGISTRY_IO_FAILED;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return ERROR_REGISTRY_IO_FAILED;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return Parse(text, tree) ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

// A write may take only part of the text, so done marks where the next one continues. A result of
// 0 counts as failure; otherwise the loop might never end.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Temporary files left by writers that died mid-write; only called under the store's lock, when no
// writer of this root is running.
void RemoveStaleTemps(int32_t root) {
    // The pattern starts with the root's file name, so temporary files of the other roots, which
    // have their own locks, are left alone.
    const std::string pattern = StoreFile(root, ".reg.*.tmp");
    std::vector<std::string> names;
    std::string name;
    if (FindHandle find = FindFirstFile(pattern.c_str(), name)) {
        do
            names.push_back(name);
        while (FindNextFile(find, name));
        FindClose(find);
    }
    // Deleting waits until the search is closed, so the folder does not change while it is being
    // listed.
    for (const std::string& stale : names)
        ::unlink((StoreFolder() + "/" + stale).c_str());
}

// Must run under the lock that Modify holds.
int32_t Save(int32_t root, const Node& tree) {
    std::string file = StoreFile(root, ".reg");
    RemoveStaleTemps(root);
    std::string temp;
    FILE* stream = CreateTempBeside(file.c_str(), temp);
    if (!stream)
        return ERROR_REGISTRY_IO_FAILED;
    const std::string text = Serialise(tree);
    // The data has to reach the disk before the rename; otherwise a power failure could leave the
    // store's name on an incomplete file.
    bool ok = WriteAll(::fileno(stream), text) && ::fsync(::fileno(stream)) == 0;
    // The fclose stands first so that the stream is closed even when the write has failed; its own
    // failure counts too.
    ok = std::fclose(stream) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return ERROR_REGISTRY_IO_FAILED;
    }
    // Syncing the folder makes the rename itself durable. A failure here is ignored because the
    // new file is already in place.
    int dir = ::open(StoreFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return ERROR_SUCCESS;
}

// Runs change on the root's tree under the store's lock; change returns a result and sets
// changed when the tree must be written back.
template <typename Change> int32_t Modify(int32_t root, Change change) {
    if (!MakeFolders(StoreFolder()))
        return ERROR_ACCESS_DENIED;
    // The lock needs a file of its own: Save replaces the store file, and a lock on the old one
    // would not hold back a process that opens the new one.
    std::string lockName = StoreFile(root, ".lock");
    int lock = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock < 0)
        return ERROR_ACCESS_DENIED;
    while (::flock(lock, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(lock);
            return ERROR_REGISTRY_IO_FAILED;
        }
    }
    Node tree;
    // Loading happens inside the lock; with an earlier copy, two writers could each save a tree
    // lacking the other's change.
    int32_t result = Load(root, tree);
    if (result == ERROR_SUCCESS) {
        bool changed = false;
        result = change(tree, changed);
        if (result == ERROR_SUCCESS && changed)
            result = Save(root, tree);
    }
    ::close(lock); // releases the lock
    return result;
}

// The parent's names come first: a handle on A with the subkey "B\C" gives A, B, C.
bool Combine(HKEY parent, const char* subKey, std::vector<std::string>& path) {
    path = parent->path;
    return SplitPath(subKey, path);
}

// The caller owns the handle and frees it with RegCloseKey.
HKEY NewHandle(int32_t root, std::vector<std::string> path, uint32_t access) {
    return new RegKey{root, std::move(path), access, false};
}

} // namespace

std::string RegistryFolder() {
    return StoreFolder();
}

const HKEY HKEY_CLASSES_ROOT = &g_roots[0];
const HKEY HKEY_CURRENT_USER = &g_roots[1];
const HKEY HKEY_LOCAL_MACHINE = &g_roots[2];

int32_t RegOpenKeyEx(HKEY parent, const char* subKey, uint32_t access, HKEY* result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (!parent)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> path;
    if (!Combine(parent, subKey, path))
        return ERROR_INVALID_PARAMETER;
    Node tree;
    int32_t status = Load(parent->root, tree);
    if (status != ERROR_SUCCESS)
        return status;
    // Existence is tested before write access, so a missing key is reported as not found even in a
    // read-only store.
    if (!FindNode(tree, path))
        return ERROR_FILE_NOT_FOUND;
    if ((access & kWriteRights) && !StoreWritable(parent->root))
        return ERROR_ACCESS_DENIED;
    *result = NewHandle(parent->root, std::move(path), access);
    return ERROR_SUCCESS;
}

int32_t RegCreateKeyEx(HKEY parent, const char* subKey, uint32_t access, HKEY* result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (!parent)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> path;
    if (!Combine(parent, subKey, path))
        return ERROR_INVALID_PARAMETER;
    Node tree;
    int32_t status = Load(parent->root, tree);
    if (status != ERROR_SUCCESS)
        return status;
    // This first look takes no lock, so opening a key that already exists writes nothing.
    if (!FindNode(tree, path)) {
        // Modify loads the tree again, and another process may have added some of these keys
        // meanwhile. Each slot is therefore tested again, and changed is set only if one was
        // really missing.
        status = Modify(parent->root, [&](Node& root, bool& changed) {
            Node* node = &root;
            for (const std::string& name : path) {
                auto& slot = node->keys[Fold(name)];
                if (!slot) {
                    slot = std::make_unique<Node>();
                    slot->name = name;
                    changed = true;
                }
                node = slot.get();
            }
            return ERROR_SUCCESS;
        });
        if (status != ERROR_SUCCESS)
            return status;
    } else if ((access & kWriteRights) && !StoreWritable(parent->root)) {
        return ERROR_ACCESS_DENIED;
    }
    *result = NewHandle(parent->root, std::move(path), access);
    return ERROR_SUCCESS;
}

int32_t RegCloseKey(HKEY key) {
    if (!key)
        return ERROR_INVALID_HANDLE;
    if (!key->predefined)
        delete key;
    return ERROR_SUCCESS;
}

int32_t RegSetValueEx(HKEY key, const char* valueName, uint32_t type, const void* data, uint32_t size) {
    if (!key)
        return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    // Null data with size 0 is allowed and stores an empty value.
    if (!data && size != 0)
        return ERROR_INVALID_PARAMETER;
    Value value;
    value.name = valueName ? valueName : "";
    value.type = type;
    if (size)
        value.data.assign(static_cast<const char*>(data), size);
    return Modify(key->root, [&](Node& root, bool& changed) {
        Node* node = FindNode(root, key->path);
        // The key may have been deleted since the handle was opened; setting a value does not
        // bring it back.
        if (!node)
            return ERROR_KEY_DELETED;
        std::string folded = Fold(value.name);
        node->values[folded] = value;
        changed = true;
        return ERROR_SUCCESS;
    });
}

int32_t RegQueryValueEx(HKEY key, const char* valueName, uint32_t* type, void* data, uint32_t* size) {
    if (!key)
        return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    // The buffer's size is read from *size below, so a buffer without it is refused.
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    Node tree;
    int32_t status = Load(key->root, tree);
    if (status != ERROR_SUCCESS)
        return status;
    Node* node = FindNode(tree, key->path);
    if (!node)
        return ERROR_KEY_DELETED;
    auto it = node->values.find(Fold(valueName ? valueName : ""));
    if (it == node->values.end())
        return ERROR_FILE_NOT_FOUND;
    const Value& value = it->second;
    // The type is stored before the size check, so the caller gets it with ERROR_MORE_DATA too.
    if (type)
        *type = value.type;
    uint32_t length = static_cast<uint32_t>(value.data.size());
    if (data) {
        // For "ab" with its terminator the length is 3: a 2-byte buffer gets ERROR_MORE_DATA and
        // *size = 3, so the caller can try again with enough room.
        if (*size < length) {
            *size = length;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, value.data.data(), length);
    }
    if (size)
        *size = length;
    return ERROR_SUCCESS;
}

int32_t RegDeleteValue(HKEY key, const char* valueName) {
    if (!key)
        return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    std::string folded = Fold(valueName ? valueName : "");
    return Modify(key->root, [&](Node& root, bool& changed) {
        Node* node = FindNode(root, key->path);
        if (!node)
            return ERROR_KEY_DELETED;
        // When nothing was erased, changed stays false and the file is not rewritten.
        if (node->values.erase(folded) == 0)
            return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

int32_t RegDeleteKey(HKEY parent, const char* subKey) {
    if (!parent)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> path;
    // At least one name below the parent is required. This keeps the roots from being deleted and
    // makes path.back() and path.end() - 1 valid below.
    if (!subKey || !*subKey || !Combine(parent, subKey, path) || path.size() == parent->path.size())
        return ERROR_INVALID_PARAMETER;
    return Modify(parent->root, [&](Node& root, bool& changed) {
        // The owner is looked up separately because the node has to be erased from its owner's
        // map, which also frees the node's values.
        std::vector<std::string> above(path.begin(), path.end() - 1);
        Node* owner = FindNode(root, above);
        Node* node = owner ? FindChild(*owner, path.back()) : nullptr;
        if (!node)
            return ERROR_FILE_NOT_FOUND;
        if (!node->keys.empty())
            return ERROR_ACCESS_DENIED;
        owner->keys.erase(Fold(path.back()));
        changed = true;
        return ERROR_SUCCESS;
    });
}

} // namespace win
