/*
 * Checks a registry kept in text files, one for each root key, through the Windows style calls
 * that create, open, query, set and delete. The fixture points VREX_REGISTRY_DIR at a store inside
 * a fresh temporary folder, and SetText and GetText open and close a handle for each value they
 * write or read. Some tests go around the calls and read or write the store file directly, to fix
 * its format and to show that a damaged one is refused. Others make a write fail or stop halfway
 * and then look at what the store still holds.
 */
#include "platform/win/Registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace win;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    // The store subfolder is not created here, so the first write of a test has to make it.
    void SetUp() override {
        char pattern[] = "/tmp/vrex_registry_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        if (const char* old = std::getenv("VREX_REGISTRY_DIR"))
            m_old = old, m_hadOld = true;
        ::setenv("VREX_REGISTRY_DIR", (m_dir + "/store").c_str(), 1);
    }
    void TearDown() override {
        if (m_hadOld)
            ::setenv("VREX_REGISTRY_DIR", m_old.c_str(), 1);
        else
            ::unsetenv("VREX_REGISTRY_DIR");
        std::filesystem::remove_all(m_dir);
    }

    // Each root has a file of its own: HKEY_CURRENT_USER gives store/HKEY_CURRENT_USER.reg under
    // the temporary folder.
    std::string StorePath(const char* root) const { return m_dir + "/store/" + root + ".reg"; }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void WriteFile(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // Creates the key if needed and stores the text with its null, so "b" takes two bytes. A null
    // name means the default value. The result is the first error, or ERROR_SUCCESS.
    static int32_t SetText(HKEY root, const char* key, const char* name, const char* text) {
        HKEY k = nullptr;
        int32_t r = RegCreateKeyEx(root, key, KEY_ALL_ACCESS, &k);
        if (r != ERROR_SUCCESS)
            return r;
        r = RegSetValueEx(k, name, REG_SZ, text, static_cast<uint32_t>(std::strlen(text) + 1));
        RegCloseKey(k);
        return r;
    }
    // Opens without creating, so a missing key and a missing value both come back as
    // ERROR_FILE_NOT_FOUND. The out string gets every stored byte, with the final null if there is
    // one, and stays as it was on failure. Values above 256 bytes do not fit the buffer.
    static int32_t GetText(HKEY root, const char* key, const char* name, std::string& out) {
        HKEY k = nullptr;
        int32_t r = RegOpenKeyEx(root, key, KEY_READ, &k);
        if (r != ERROR_SUCCESS)
            return r;
        char buffer[256] = {};
        uint32_t size = sizeof buffer;
        uint32_t type = 0;
        r = RegQueryValueEx(k, name, &type, buffer, &size);
        RegCloseKey(k);
        if (r == ERROR_SUCCESS)
            out.assign(buffer, size);
        return r;
    }

    std::string m_dir;
    std::string m_old;
    bool m_hadOld = false;
};

TEST_F(RegistryTest, ValuesRoundTripIgnoringCaseAndRootsAreSeparate) {
    ASSERT_EQ(SetText(HKEY_CURRENT_USER, "SOFTWARE\\Orvanta\\Vrex\\Settings", "LastProject0", "C:\\p\\a.prj"),
              ERROR_SUCCESS);
    // The backslash at the end still names the same key, and the null name written here is read
    // back below as an empty name.
    ASSERT_EQ(SetText(HKEY_CURRENT_USER, "SOFTWARE\\Orvanta\\Vrex\\Settings\\", nullptr, "default"),
              ERROR_SUCCESS);

    std::string value;
    ASSERT_EQ(GetText(HKEY_CURRENT_USER, "software\\ORVANTA\\vrex\\settings", "lastproject0", value),
              ERROR_SUCCESS);
    EXPECT_EQ(value, std::string("C:\\p\\a.prj") + '\0');
    ASSERT_EQ(GetText(HKEY_CURRENT_USER, "SOFTWARE\\Orvanta\\Vrex\\Settings", "", value), ERROR_SUCCESS);
    EXPECT_EQ(value, std::string("default") + '\0');

    EXPECT_EQ(GetText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvanta\\Vrex\\Settings", "LastProject0", value),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetText(HKEY_CURRENT_USER, "SOFTWARE\\Orvanta\\Vrex\\Settings", "LastProject1", value),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetText(HKEY_CURRENT_USER, "SOFTWARE\\Orvanta\\Other", "LastProject0", value),
              ERROR_FILE_NOT_FOUND);

    // A second write replaces the value and keeps the case it was first created with.
    ASSERT_EQ(SetText(HKEY_CURRENT_USER, "SOFTWARE\\Orvanta\\Vrex\\Settings", "LASTPROJECT0", "b"),
              ERROR_SUCCESS);
    ASSERT_EQ(GetText(HKEY_CURRENT_USER, "SOFTWARE\\Orvanta\\Vrex\\Settings", "LastProject0", value),
              ERROR_SUCCESS);
    EXPECT_EQ(value, std::string("b") + '\0');
}

TEST_F(RegistryTest, QueryReportsSizeAndRefusesSmallBuffer) {
    ASSERT_EQ(SetText(HKEY_LOCAL_MACHINE, "K", "v", "12345"), ERROR_SUCCESS);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "K", KEY_READ, &k), ERROR_SUCCESS);
    uint32_t size = 0;
    // Without a buffer the call succeeds and gives only the size.
    EXPECT_EQ(RegQueryValueEx(k, "v", nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    size = 5;
    // One byte too few: the call stores the needed size but leaves the buffer alone, as the x
    // still in it shows.
    EXPECT_EQ(RegQueryValueEx(k, "v", nullptr, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(buffer[0], 'x');
    size = 6;
    uint32_t type = 0;
    EXPECT_EQ(RegQueryValueEx(k, "v", &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(buffer, "12345");
    // A handle opened for reading cannot write.
    EXPECT_EQ(RegSetValueEx(k, "v", REG_SZ, "a", 2), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(k, "v"), ERROR_ACCESS_DENIED);
    RegCloseKey(k);
}

TEST_F(RegistryTest, DeletingValuesAndKeys) {
    ASSERT_EQ(SetText(HKEY_CLASSES_ROOT, "x_auto_file\\shell\\open\\command", nullptr, "cmd"), ERROR_SUCCESS);
    ASSERT_EQ(SetText(HKEY_CLASSES_ROOT, "x_auto_file", "keep", "1"), ERROR_SUCCESS);

    HKEY k = nullptr;
    // This handle stays open through the deletions, so the last write through it can meet a
    // deleted key.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "x_auto_file", KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(k, "keep"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(k, "keep"), ERROR_FILE_NOT_FOUND);
    // A key with subkeys stays, as on Windows; its subkeys go first.
    EXPECT_EQ(RegDeleteKey(k, "shell"), ERROR_ACCESS_DENIED);
    // From the deepest key upwards, each key has lost its subkeys by the time it is deleted.
    EXPECT_EQ(RegDeleteKey(k, "shell\\open\\command"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(k, "shell\\open\\command"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(k, "SHELL\\open"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(k, "shell"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "x_auto_file"), ERROR_SUCCESS);
    // The open handle now names a deleted key.
    EXPECT_EQ(RegSetValueEx(k, "v", REG_SZ, "a", 2), ERROR_KEY_DELETED);
    RegCloseKey(k);

    std::string value;
    EXPECT_EQ(GetText(HKEY_CLASSES_ROOT, "x_auto_file", nullptr, value), ERROR_FILE_NOT_FOUND);
    // An empty path would name the root itself, which cannot be deleted.
    EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, ""), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, KeyPathsAreChecked) {
    HKEY k = nullptr;
    for (const char* bad : {"a\\\\b", "\\a", "\\", "a\nb", "a\\\\"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, bad, KEY_ALL_ACCESS, &k), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(k, nullptr);
    }
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "a\\b\\", KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "A\\B", KEY_READ, &k), ERROR_SUCCESS);
    // A subkey opened below a non-root handle.
    HKEY below = nullptr;
    EXPECT_EQ(RegCreateKeyEx(k, "c", KEY_ALL_ACCESS, &below), ERROR_SUCCESS);
    RegCloseKey(below);
    RegCloseKey(k);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "a\\b\\c", KEY_READ, &k), ERROR_SUCCESS);
    RegCloseKey(k);
}

TEST_F(RegistryTest, StoreFileFormat) {
    // The text holds a backslash, quotes and a byte above ASCII, the three kinds of character that
    // appear escaped in the file below.
    ASSERT_EQ(SetText(HKEY_CURRENT_USER, "Soft\\Orv", "Path", "C:\\a \"b\"\xE9"), ERROR_SUCCESS);
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Soft\\Empty", KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(k, nullptr, REG_SZ, "ab", 2), ERROR_SUCCESS); // no terminator
    ASSERT_EQ(RegSetValueEx(k, "none", REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    RegCloseKey(k);
    // Keys come out sorted, not in the order of creation, and Soft gets a line though nothing set
    // a value in it. Text that ends in a null is written in quotes without it; ab has no null, so
    // it goes out as hex with its type number, 1, which keeps the two forms apart. The default
    // value is written as @.
    EXPECT_EQ(ReadFile(StorePath("HKEY_CURRENT_USER")), "VREX REGISTRY 1\n"
                                                        "[Soft]\n"
                                                        "[Soft\\Empty]\n"
                                                        "@=hex(1):61,62\n"
                                                        "\"none\"=hex(3):\n"
                                                        "[Soft\\Orv]\n"
                                                        "\"Path\"=\"C:\\\\a \\\"b\\\"\\xE9\"\n"
                                                        "END\n");
    // The same bytes come back from the file.
    std::string value;
    ASSERT_EQ(GetText(HKEY_CURRENT_USER, "Soft\\Orv", "Path", value), ERROR_SUCCESS);
    EXPECT_EQ(value, std::string("C:\\a \"b\"\xE9") + '\0');
    ASSERT_EQ(GetText(HKEY_CURRENT_USER, "Soft\\Empty", nullptr, value), ERROR_SUCCESS);
    EXPECT_EQ(value, "ab");
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/store/HKEY_LOCAL_MACHINE.reg"));
}

TEST_F(RegistryTest, CorruptStoreFailsAndIsNeverReplaced) {
    const std::string good = "VREX REGISTRY 1\n[A]\n\"v\"=\"x\"\nEND\n";
    // The cases without a note are a hex byte with one digit, a comma with no byte after it, an
    // empty component in a key, a name without quotes and text after the closing quote.
    const char* cases[] = {
        "",                                           // empty file
        "VREX REGISTRY 2\n[A]\nEND\n",                // unknown header
        "VREX REGISTRY 1\n[A]\n\"v\"=\"x\"\n",        // cut before the end line
        "VREX REGISTRY 1\n[A]\n\"v\"=\"x\"\nEND",     // last line without its line feed
        "VREX REGISTRY 1\n[A]\n\"v\"=\"\\q\"\nEND\n", // unknown escape
        "VREX REGISTRY 1\n[A]\n\"v\"=hex(1):6\nEND\n",
        "VREX REGISTRY 1\n[A]\n\"v\"=hex(1):61,\nEND\n",
        "VREX REGISTRY 1\n[A\\\\B]\nEND\n",
        "VREX REGISTRY 1\n[A]\nv=\"x\"\nEND\n",
        "VREX REGISTRY 1\nEND\n[A]\n", // data after the end line
        "VREX REGISTRY 1\n[A]\n\"v\"=\"x\"y\nEND\n",
    };
    // The good form loads, so each case below fails for its own fault.
    WriteFile(StorePath("HKEY_CURRENT_USER"), good);
    std::string value;
    ASSERT_EQ(GetText(HKEY_CURRENT_USER, "A", "v", value), ERROR_SUCCESS);

    for (const char* text : cases) {
        SCOPED_TRACE(text);
        WriteFile(StorePath("HKEY_CURRENT_USER"), text);
        HKEY k = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "A", KEY_READ, &k), ERROR_REGISTRY_CORRUPT);
        // Creating must fail too: treating the damaged file as empty would write a new store over
        // it.
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "B", KEY_ALL_ACCESS, &k), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "A"), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, "w", REG_SZ, "1", 2), ERROR_REGISTRY_CORRUPT);
        // No failed call may have rewritten the file, since that would turn damage into loss of
        // everything it held.
        EXPECT_EQ(ReadFile(StorePath("HKEY_CURRENT_USER")), text);
        // The other roots are unaffected.
        EXPECT_EQ(SetText(HKEY_LOCAL_MACHINE, "A", "v", "1"), ERROR_SUCCESS);
    }
}

TEST_F(RegistryTest, UnwritableStoreRefusesWriteAccess) {
    ASSERT_EQ(SetText(HKEY_CLASSES_ROOT, ".prj", nullptr, "prj_auto_file"), ERROR_SUCCESS);
    // A folder that cannot be made: its parent is a plain file.
    WriteFile(m_dir + "/plain", "x");
    ::setenv("VREX_REGISTRY_DIR", (m_dir + "/plain/store").c_str(), 1);
    HKEY k = nullptr;
    // The variable is read again after earlier calls, so the new folder takes effect at once; the
    // exact error code is left open.
    EXPECT_NE(RegCreateKeyEx(HKEY_CLASSES_ROOT, ".thisIsATest", KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    EXPECT_EQ(k, nullptr);
    EXPECT_NE(RegSetValueEx(HKEY_CLASSES_ROOT, "v", REG_SZ, "1", 2), ERROR_SUCCESS);
}

// A writer killed at any moment leaves a store that loads, holding the last value it wrote whole.
// A writer stopped at a known byte of its write: the file-size limit makes the kernel end the child
// with SIGXFSZ once the temporary file reaches it, with no timing involved. Below the store's size
// the old contents must load; at the full size the new ones.
TEST_F(RegistryTest, StoreSurvivesWriterKilledMidWrite) {
    constexpr size_t kValueSize = 1 << 16;
    const std::string folder = m_dir + "/store";
    auto temps = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".tmp")
                found.push_back(entry.path());
        return found;
    };
    // True only if the value is whole: 65536 equal letters and then the null, 65537 bytes in all.
    // The first other character must therefore be found at index 65536, and a value pieced
    // together from two writes fails this.
    auto stored = [&](char& letter) {
        HKEY k = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, "Big", KEY_READ, &k) != ERROR_SUCCESS)
            return false;
        std::string data(kValueSize + 1, '\0');
        uint32_t size = static_cast<uint32_t>(data.size());
        const int32_t r = RegQueryValueEx(k, "big", nullptr, data.data(), &size);
        RegCloseKey(k);
        letter = data[0];
        return r == ERROR_SUCCESS && size == kValueSize + 1 && data.back() == '\0' &&
               data.find_first_not_of(data[0]) == kValueSize;
    };
    ASSERT_EQ(SetText(HKEY_CURRENT_USER, "Big", "big", std::string(kValueSize, 'a').c_str()), ERROR_SUCCESS);
    // The values written below are as long as this one, so a finished store has this size again
    // and the limits can be measured against it.
    const uintmax_t storeSize = std::filesystem::file_size(StorePath("HKEY_CURRENT_USER"));

    struct Case {
        uintmax_t limit;
        bool completes;
        char expected;
    };
    // The order matters, since each case starts from what the one before left. The first four stop
    // before the whole file is out and keep a; the fifth just fits and stores b; the last is
    // stopped again and must keep b.
    const Case cases[] = {
        {0, false, 'a'},
        {1, false, 'a'},
        {storeSize / 2, false, 'a'},
        {storeSize - 1, false, 'a'},
        {storeSize, true, 'b'},
        {storeSize / 3, false, 'b'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A stopped writer's letter must never be seen.
            const std::string value(kValueSize, c.completes ? c.expected : 'z');
            // SIGXFSZ dumps core by default, and a limit of zero prevents that file.
            struct rlimit noCore = {0, 0};
            struct rlimit size = {static_cast<rlim_t>(c.limit), static_cast<rlim_t>(c.limit)};
            ::signal(SIGXFSZ, SIG_DFL);
            // Exit codes 3 and 2 tell a failed setup from a failed write; _exit skips the exit
            // handlers and buffers copied from the test process.
            if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::setrlimit(RLIMIT_FSIZE, &size) != 0)
                ::_exit(3);
            const bool ok = SetText(HKEY_CURRENT_USER, "Big", "big", value.c_str()) == ERROR_SUCCESS;
            ::_exit(ok ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const std::vector<std::filesystem::path> left = temps();
        if (c.completes) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_TRUE(left.empty());
        } else {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "not stopped inside the write";
            // A stopped writer cannot clean up, yet the next one leaves no second file, so the
            // leftover is reused or replaced.
            ASSERT_EQ(left.size(), 1u) << "the stale temporary file of the last writer only";
            EXPECT_EQ(std::filesystem::file_size(left[0]), c.limit);
        }
        char letter = 0;
        ASSERT_TRUE(stored(letter)) << "a mixture of two writes";
        EXPECT_EQ(letter, c.expected);
    }
    // The lock died with the writer, and the leftover temporary file is no obstacle.
    EXPECT_EQ(SetText(HKEY_CURRENT_USER, "Big", "small", "done"), ERROR_SUCCESS);
    std::string value;
    EXPECT_EQ(GetText(HKEY_CURRENT_USER, "Big", "small", value), ERROR_SUCCESS);
    EXPECT_TRUE(temps().empty());
}

// A user's file or link where the store writes its temporary file is never written through.
TEST_F(RegistryTest, TemporaryFileNeverWritesThroughALink) {
    ASSERT_EQ(SetText(HKEY_CURRENT_USER, "K", "v", "one"), ERROR_SUCCESS);
    const std::string victim = m_dir + "/victim.txt";
    WriteFile(victim, "mine");
    std::filesystem::create_symlink(victim, m_dir + "/store/HKEY_CURRENT_USER.tmp");
    // The write must succeed and not just spare the link's target: the link in the way may not
    // block the store.
    ASSERT_EQ(SetText(HKEY_CURRENT_USER, "K", "v", "two"), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(victim), "mine");
    std::string value;
    EXPECT_EQ(GetText(HKEY_CURRENT_USER, "K", "v", value), ERROR_SUCCESS);
    EXPECT_STREQ(value.c_str(), "two");
}

} // namespace
