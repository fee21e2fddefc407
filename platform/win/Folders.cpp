/*
 * Decides which host paths may be removed, deletes whole trees without leaving them through a
 * link, and maps drive-rooted Windows paths into one host folder. RemoveTree turns its argument
 * into one canonical path and uses that same text for the protection check and for the removal.
 * The guarded places are worked out again on each check from the environment, the user database
 * and RegistryFolder, so nothing is cached between calls. Deletion works through open folder
 * descriptors, and success is judged by whether the target still exists.
 */
#include "platform/win/Folders.h"

#include "platform/win/Files.h"
#include "platform/win/Registry.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Stops at one character, so the root stays "/" and does not become an empty path.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    if (struct passwd* pw = ::getpwuid(::getuid()))
        return pw->pw_dir ? pw->pw_dir : "";
    return std::string();
}

std::string RealPath(const std::string& host) {
    char buffer[PATH_MAX];
    if (host.empty() || !::realpath(host.c_str(), buffer))
        return std::string();
    return buffer;
}

// The absolute form in which the path is checked and removed: "." and ".." resolved in the text, the
// folder above the last component with its links followed. Empty when the path is not absolute.
std::string Canonical(const std::string& host) {
    if (host.empty() || host[0] != '/')
        return std::string();
    std::string full = WithoutTrailingSlash(GetFullPathName(host.c_str()));
    if (full == "/")
        return full;
    size_t slash = full.rfind('/');
    std::string parent = slash == 0 ? "/" : full.substr(0, slash);
    // Only the parent is resolved: with /tmp/link leading to /data, "/tmp/link/x" becomes
    // "/data/x", while x itself may be a link and stays one. A parent that cannot be resolved
    // leaves the text form.
    std::string real = RealPath(parent);
    if (real.empty())
        return full;
    // A parent of "/" is reduced to nothing, or "/a" would come out as "//a".
    return (real == "/" ? std::string() : real) + full.substr(slash);
}

// A guarded place as it really is; its text form when it does not exist.
std::string CanonicalGuard(const std::string& host) {
    if (host.empty() || host[0] != '/')
        return std::string();
    // Unlike Canonical this follows the last component too, so a guard that is itself a link is
    // compared by the place it leads to.
    std::string real = RealPath(host);
    return real.empty() ? WithoutTrailingSlash(GetFullPathName(host.c_str())) : real;
}

// Matches whole components: "/a/b" holds "/a/b" and "/a/b/c" but not "/a/bc". The root needs its
// own case because it already ends in the separator the last test looks for.
bool Holds(const std::string& outer, const std::string& inner) {
    if (outer == "/")
        return true;
    return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                              inner[outer.size()] == '/');
}

bool IsProtectedCanonical(const std::string& path) {
    // Canonical gives an empty string for a relative path, which is refused here.
    if (path.empty() || path == "/")
        return true;
    const std::string store = CanonicalGuard(RegistryFolder());
    // Tested both ways: neither a folder above the store nor anything inside it may go.
    if (!store.empty() && (Holds(path, store) || Holds(store, path)))
        return true;
    for (const std::string& guard : {CanonicalGuard(HomeFolder()), CanonicalGuard(StandInFolder())})
        if (!guard.empty() && Holds(path, guard))
            return true;
    return false;
}

// Uses lstat, so a link whose target is missing still counts as present.
bool Gone(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) != 0;
}

// Empties the open folder; entries that resist stay, and the folder's own removal then fails.
void RemoveContents(int folder) {
    // closedir closes the descriptor it was given, so the listing gets a duplicate and the
    // caller's folder stays open for the calls below.
    int listing = ::dup(folder);
    if (listing < 0)
        return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    // The names are gathered before anything is deleted, so removals cannot disturb the reading,
    // and the listing is closed before the recursion opens subfolders.
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            ::unlinkat(folder, name.c_str(), 0);
            continue;
        }
        // O_NOFOLLOW makes the open fail if the entry has become a link since fstatat looked at
        // it.
        int sub = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        RemoveContents(sub);
        ::close(sub);
        ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }
}

} // namespace

std::string StandInFolder() {
    const char* dir = std::getenv("VREX_WINDOWS_DIR");
    if (dir && *dir)
        return WithoutTrailingSlash(dir);
    // The slash must go first: "/x/reg/" has to give "/x/reg-windows", not a folder inside the
    // store.
    std::string registry = WithoutTrailingSlash(RegistryFolder());
    if (registry.empty() || registry == "/")
        return std::string();
    return registry + "-windows";
}

std::string StandInPath(const char* windowsPath) {
    // The tests run left to right and stop at the terminator, so "", "C" and "C:" are turned down
    // without reading past their end.
    if (!windowsPath || !std::isalpha(static_cast<unsigned char>(windowsPath[0])) || windowsPath[1] != ':' ||
        !IsSeparator(windowsPath[2]))
        return std::string();
    std::string folder = StandInFolder();
    if (folder.empty())
        return folder;
    std::string path = folder;
    const char* part = windowsPath + 2;
    while (*part) {
        while (IsSeparator(*part))
            ++part;
        const char* end = part;
        while (*end && !IsSeparator(*end))
            ++end;
        std::string name(part, end);
        if (name == "." || name == "..")
            return std::string();
        if (!name.empty())
            path += "/" + name;
        part = end;
    }
    return path;
}

std::string GetSystemDirectory() {
    return StandInPath("C:\\WINDOWS\\system32");
}

bool IsProtectedFolder(const char* path) {
    return IsProtectedCanonical(Canonical(HostPath(path)));
}

bool RemoveTree(const char* path) {
    const std::string target = Canonical(HostPath(path));
    // A target that does not exist also gives false.
    if (IsProtectedCanonical(target) || Gone(target))
        return false;
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        ::unlink(target.c_str());
        return Gone(target);
    }
    int folder = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    RemoveContents(folder);
    ::close(folder);
    ::rmdir(target.c_str());
    // The results of the single removals are not collected; an entry that stayed makes rmdir fail,
    // and that shows here.
    return Gone(target);
}

} // namespace win
