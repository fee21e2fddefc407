/*
 * Offers Windows-style file calls over POSIX. HostPath first turns a path with backslashes or a
 * drive letter into a host path. Opening for reading, FileExists, DirectoryExists, IsSameFile and
 * the folder of a search then go through ResolveCase, which finds names ignoring case; calls that
 * create, replace or delete take the name as given. A search is a snapshot: FindFirstFile fills
 * it, FindNextFile walks it and FindClose frees it. CreateTempBeside, FlushFileBuffers and
 * ReplaceFile, called in that order with the stream closed before the last, swap in new contents
 * in one step.
 */
#include "platform/win/Files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

namespace win {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool HasDriveLetter(const char* path) {
    return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// Where one name is the start of the other, the shorter comes first. The casts matter because
// tolower is undefined for negative char values.
int CompareNoCase(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return 0;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return CompareNoCase(a, b) == 0;
}

// Name order ignoring case, ties broken by bytes, so that every run sees the same order.
bool NameLess(const std::string& a, const std::string& b) {
    int c = CompareNoCase(a, b);
    return c != 0 ? c < 0 : a < b;
}

// Uses lstat, so a link counts as existing even when its target is gone.
bool Exists(const std::string& host) {
    struct stat st;
    return ::lstat(host.c_str(), &st) == 0;
}

// An empty folder means the current one. The list includes "." and "..", and a folder that cannot
// be read gives an empty list, just as a failed search would.
std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return names;
    while (struct dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end(), NameLess);
    return names;
}

std::string JoinHost(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// The host path that names an existing entry, found ignoring case where the exact name is missing.
// Empty when no such entry can be found.
std::string ResolveCase(const std::string& host) {
    if (host.empty())
        return host;
    if (Exists(host))
        return host;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < host.size()) {
        size_t end = host.find('/', start);
        if (end == std::string::npos)
            end = host.size();
        if (end > start)
            parts.push_back(host.substr(start, end - start));
        start = end + 1;
    }
    std::string resolved = host[0] == '/' ? "/" : "";
    // Walks down one part at a time, listing a folder only where the exact name is missing: with
    // /data/maps on disk, "/data/Maps" keeps "/data" and then finds "maps".
    for (const std::string& part : parts) {
        std::string exact = JoinHost(resolved, part);
        if (part == "." || part == ".." || Exists(exact)) {
            resolved = exact;
            continue;
        }
        std::string match;
        // The list is sorted, so when several names differ only in case the same one wins in each
        // run: README before readme.
        for (const std::string& name : ListFolder(resolved))
            if (EqualNoCase(name, part)) {
                match = name;
                break;
            }
        if (match.empty())
            return std::string();
        resolved = JoinHost(resolved, match);
    }
    if (host.back() == '/' && resolved.back() != '/')
        resolved += '/';
    return resolved;
}

bool IsDirectory(const std::string& host) {
    struct stat st;
    return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Anything but plain reading changes the file, so it takes the exact name.
bool IsReadOnlyMode(const char* mode) {
    // So "rb" is read-only, while "r+b" is not.
    return mode[0] == 'r' && !std::strchr(mode, '+');
}

FILE* OpenHost(const std::string& host, const char* mode) {
    // A file read as input is a regular file: a FIFO would block the open for ever and a device such
    // as /dev/zero never ends. Checked before the open, which is what would block.
    struct stat named;
    // Folders pass this test so that the check after the open can report them as EISDIR.
    if (IsReadOnlyMode(mode) && ::stat(host.c_str(), &named) == 0 && !S_ISREG(named.st_mode) &&
        !S_ISDIR(named.st_mode)) {
        errno = EINVAL;
        return nullptr;
    }
    // "e": close-on-exec, so that no child process inherits the file.
    std::string withCloseOnExec(mode);
    if (withCloseOnExec.find('e') == std::string::npos)
        withCloseOnExec += 'e';
    FILE* file = std::fopen(host.c_str(), withCloseOnExec.c_str());
    if (!file)
        return nullptr;
    struct stat st;
    // Opening a folder for reading can succeed and fail only at the first read, so it is caught
    // here.
    if (::fstat(::fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(file);
        // Set after fclose, which may change errno itself.
        errno = EISDIR;
        return nullptr;
    }
    // The name may have come to mean another file since the stat above, so the opened file itself
    // is checked again.
    if (IsReadOnlyMode(mode) && (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode))) {
        std::fclose(file);
        errno = EINVAL;
        return nullptr;
    }
    return file;
}

// Pattern and name must run out together. A star tries each possible rest of the name, the empty
// one included: for "a*.txt" and "a1.b.txt" it fails on "1.b.txt", ".b.txt" and "b.txt", then
// succeeds on ".txt".
bool MatchFrom(const char* p, const char* n) {
    for (; *p; ++p, ++n) {
        if (*p == '*') {
            // A run of stars means the same as one; collapsing it avoids needless nested searches.
            while (p[1] == '*')
                ++p;
            for (const char* rest = n;; ++rest) {
                if (MatchFrom(p + 1, rest))
                    return true;
                if (!*rest)
                    return false;
            }
        }
        if (!*n)
            return false;
        if (*p != '?' &&
            std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*n)))
            return false;
    }
    return *n == 0;
}

} // namespace

// The names are fixed when the search starts, so files created or deleted during the walk do not
// disturb it. next is the index of the name to hand out next.
struct FindData {
    std::vector<std::string> names;
    size_t next = 0;
};

// Drops the drive letter and turns backslashes around: "C:\Data\a.txt" becomes "/Data/a.txt",
// "C:a.txt" becomes the relative "a.txt", and "C:" alone becomes ".". Null gives an empty path.
std::string HostPath(const char* path) {
    if (!path)
        return std::string();
    std::string host;
    const char* rest = path;
    if (HasDriveLetter(path)) {
        rest = path + 2;
        if (!*rest)
            return ".";
    }
    host.reserve(std::strlen(rest));
    for (const char* c = rest; *c; ++c)
        host += IsSeparator(*c) ? '/' : *c;
    return host;
}

FILE* OpenFile(const char* path, const char* mode) {
    if (!path || !mode || !*path)
        return nullptr;
    std::string host = HostPath(path);
    if (FILE* file = OpenHost(host, mode))
        return file;
    // A file to be written keeps its exact name; otherwise writing "a.txt" could overwrite an
    // existing "A.TXT".
    if (!IsReadOnlyMode(mode))
        return nullptr;
    std::string resolved = ResolveCase(host);
    // An unchanged name means that the entry exists and the open failed for another reason, so a
    // second try is pointless.
    if (resolved.empty() || resolved == host)
        return nullptr;
    return OpenHost(resolved, mode);
}

// The stream reads the caller's buffer in place, so data must outlive it. Mode "rb" never writes,
// which is what makes the const_cast permissible.
FILE* OpenMemoryStream(const char* data, size_t size) {
    if (size == 0) {
        // fmemopen refuses a zero size: one byte, read past at once.
        static char empty[1] = {0};
        FILE* stream = ::fmemopen(empty, 1, "rb");
        if (stream)
            std::fgetc(stream);
        return stream;
    }
    return ::fmemopen(const_cast<char*>(data), size, "rb");
}

// The temporary file lies in the target's folder, so that a later rename stays within one file
// system. On success the caller owns both the stream and the file named in tempPath; on failure
// tempPath is empty.
FILE* CreateTempBeside(const char* path, std::string& tempPath) {
    tempPath.clear();
    if (!path || !*path)
        return nullptr;
    const std::string host = HostPath(path);
    if (host.back() == '/')
        return nullptr;
    std::random_device device;
    std::mt19937 random(device() ^ static_cast<uint32_t>(::getpid()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%08X.tmp", static_cast<unsigned>(random()));
        const std::string candidate = host + suffix;
        // O_EXCL also refuses a link of that name, so nothing is ever written through one.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Only a name already taken is worth another try; other errors, such as a missing
            // folder, would just repeat.
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        FILE* file = ::fdopen(fd, "wb");
        if (!file) {
            ::close(fd);
            ::unlink(candidate.c_str());
            return nullptr;
        }
        tempPath = candidate;
        return file;
    }
    return nullptr;
}

// Renaming onto a link replaces the link, not its target, so a caller that wants to keep the link
// needs the target's path. A path that is no link, or a link whose target is gone, comes back as
// it was.
std::string FollowLinks(const char* path) {
    std::string host = HostPath(path ? path : "");
    struct stat st;
    if (host.empty() || ::lstat(host.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return host;
    char* resolved = ::realpath(host.c_str(), nullptr);
    if (!resolved)
        return host;
    std::string target(resolved);
    std::free(resolved);
    return target;
}

bool ReplaceFile(const char* from, const char* to) {
    if (!from || !to || !*from || !*to)
        return false;
    // Rename puts the new file over an existing one in a single step, but fails across file
    // systems.
    return ::rename(HostPath(from).c_str(), HostPath(to).c_str()) == 0;
}

// Follows links, so a link with no target is Missing. Unlike FileExists, it needs the exact case.
PathKind GetPathKind(const char* path) {
    struct stat st;
    if (!path || !*path || ::stat(HostPath(path).c_str(), &st) != 0)
        return PathKind::Missing;
    if (S_ISREG(st.st_mode))
        return PathKind::File;
    return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::Other;
}

bool FileExists(const char* path) {
    std::string resolved = ResolveCase(HostPath(path));
    struct stat st;
    return !resolved.empty() && ::stat(resolved.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Compares device and inode, so hard links, links and differently written paths to one file count
// as the same. If either is missing the answer is false, even for two equal paths.
bool IsSameFile(const char* a, const char* b) {
    struct stat first;
    struct stat second;
    std::string left = ResolveCase(HostPath(a));
    std::string right = ResolveCase(HostPath(b));
    return !left.empty() && !right.empty() && ::stat(left.c_str(), &first) == 0 &&
           ::stat(right.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool DirectoryExists(const char* path) {
    return IsDirectory(ResolveCase(HostPath(path)));
}

bool FlushFileBuffers(FILE* stream) {
    // fflush must come first, as fsync sees only what has left the stream's buffer. ferror catches
    // an earlier failed write that this flush would not report.
    if (!stream || std::fflush(stream) != 0 || std::ferror(stream)) {
        return false;
    }
    return ::fsync(::fileno(stream)) == 0;
}

bool DeleteFile(const char* path) {
    const std::string host = HostPath(path);
    // IsDirectory follows links, so a link to a folder is refused too.
    if (host.empty() || IsDirectory(host))
        return false;
    return ::unlink(host.c_str()) == 0;
}

bool CreateDirectory(const char* path) {
    const std::string host = HostPath(path);
    return !host.empty() && ::mkdir(host.c_str(), 0777) == 0;
}

bool RemoveDirectory(const char* path) {
    const std::string host = HostPath(path);
    return !host.empty() && ::rmdir(host.c_str()) == 0;
}

std::string GetCurrentDirectory() {
    std::vector<char> buffer(PATH_MAX);
    // ERANGE means the buffer is too small, so it is doubled and tried again; any other error
    // gives an empty string.
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::string GetModuleFileName() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return std::string();
        // readlink cuts a long path without an error, so only a result shorter than the buffer is
        // known to be whole.
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

// Works on the text alone, so the path need not exist and links are not followed: "/a/b/../c"
// becomes "/a/c". A ".." at the root is dropped, and a trailing slash is kept.
std::string GetFullPathName(const char* path) {
    std::string host = HostPath(path);
    if (host.empty())
        return host;
    if (host[0] != '/') {
        std::string cwd = GetCurrentDirectory();
        if (cwd.empty())
            return cwd;
        host = JoinHost(cwd, host);
    }
    bool trailing = host.back() == '/';
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < host.size()) {
        size_t end = host.find('/', start);
        if (end == std::string::npos)
            end = host.size();
        std::string part = host.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string full;
    for (const std::string& part : parts)
        full += "/" + part;
    if (full.empty() || trailing)
        full += '/';
    return full;
}

bool WildcardMatch(const char* pattern, const char* name) {
    if (!pattern || !name)
        return false;
    // This pattern takes in every name, even one without a dot, which MatchFrom would refuse.
    if (std::strcmp(pattern, "*.*") == 0)
        return true;
    if (MatchFrom(pattern, name))
        return true;
    // A trailing ".*" also matches a name without an extension.
    size_t length = std::strlen(pattern);
    if (length >= 2 && pattern[length - 2] == '.' && pattern[length - 1] == '*' && !std::strchr(name, '.')) {
        // Drops the ".*" and matches what is left, so "report.*" finds "report".
        std::string stem(pattern, length - 2);
        return MatchFrom(stem.c_str(), name);
    }
    return false;
}

FindHandle FindFirstFile(const char* pattern, std::string& foundName) {
    foundName.clear();
    std::string host = HostPath(pattern);
    if (host.empty())
        return nullptr;
    // Only the last part may hold wildcards: "C:\maps\*.txt" gives folder "/maps/" and wildcard
    // "*.txt".
    size_t slash = host.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : host.substr(0, slash + 1);
    std::string wildcard = slash == std::string::npos ? host : host.substr(slash + 1);
    if (wildcard.empty())
        return nullptr;
    std::string resolvedFolder = folder.empty() ? std::string() : ResolveCase(folder);
    if (!folder.empty() && resolvedFolder.empty())
        return nullptr;
    auto data = new FindData;
    for (const std::string& name : ListFolder(resolvedFolder))
        if (WildcardMatch(wildcard.c_str(), name.c_str()))
            data->names.push_back(name);
    // No match returns null, so the caller has a handle to close only when a name was found.
    if (data->names.empty()) {
        delete data;
        return nullptr;
    }
    foundName = data->names[0];
    data->next = 1;
    return data;
}

// At the end, or for a null handle, foundName is left as it was.
bool FindNextFile(FindHandle handle, std::string& foundName) {
    if (!handle || handle->next >= handle->names.size())
        return false;
    foundName = handle->names[handle->next++];
    return true;
}

void FindClose(FindHandle handle) {
    delete handle;
}

} // namespace win
