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
#include <sys/wait.h>
#include <unistd.h>

using namespace win;

namespace {

class RegistryTest : public ::testing::Test {
protected:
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

    static int32_t SetText(HKEY root, const char* key, const char* name, const char* text) {
        HKEY k = nullptr;
        int32_t r = RegCreateKeyEx(root, key, KEY_ALL_ACCESS, &k);
        if (r != ERROR_SUCCESS)
            return r;
        r = RegSetValueEx(k, name, REG_SZ, text, static_cast<uint32_t>(std::strlen(text) + 1));
        RegCloseKey(k);
        return r;
    }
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
    EXPECT_EQ(RegQueryValueEx(k, "v", nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    size = 5;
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
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "x_auto_file", KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(k, "keep"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(k, "keep"), ERROR_FILE_NOT_FOUND);
    // A key with subkeys stays, as on Windows; its subkeys go first.
    EXPECT_EQ(RegDeleteKey(k, "shell"), ERROR_ACCESS_DENIED);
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
    ASSERT_EQ(SetText(HKEY_CURRENT_USER, "Soft\\Orv", "Path", "C:\\a \"b\"\xE9"), ERROR_SUCCESS);
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Soft\\Empty", KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(k, nullptr, REG_SZ, "ab", 2), ERROR_SUCCESS); // no terminator
    ASSERT_EQ(RegSetValueEx(k, "none", REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    RegCloseKey(k);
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
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "B", KEY_ALL_ACCESS, &k), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "A"), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, "w", REG_SZ, "1", 2), ERROR_REGISTRY_CORRUPT);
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
    EXPECT_NE(RegCreateKeyEx(HKEY_CLASSES_ROOT, ".thisIsATest", KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    EXPECT_EQ(k, nullptr);
    EXPECT_NE(RegSetValueEx(HKEY_CLASSES_ROOT, "v", REG_SZ, "1", 2), ERROR_SUCCESS);
}

// A writer killed at any moment leaves a store that loads, holding the last value it wrote whole.
TEST_F(RegistryTest, StoreSurvivesWriterKilledMidWrite) {
    constexpr size_t kValueSize = 1 << 21;
    std::mt19937 random(12345);
    int killedMidWrite = 0;
    int rounds = 0;
    const std::string temp = m_dir + "/store/HKEY_CURRENT_USER.tmp";
    for (; rounds < 60 && (killedMidWrite < 3 || rounds < 10); ++rounds) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string big(kValueSize, 'a');
            HKEY k = nullptr;
            if (RegCreateKeyEx(HKEY_CURRENT_USER, "Big", KEY_ALL_ACCESS, &k) != ERROR_SUCCESS)
                ::_exit(2);
            for (int i = 0;; ++i) {
                std::fill(big.begin(), big.end(), static_cast<char>('a' + i % 26));
                RegSetValueEx(k, "big", REG_SZ, big.c_str(), static_cast<uint32_t>(big.size() + 1));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 80));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
        if (std::filesystem::exists(temp))
            ++killedMidWrite;

        HKEY k = nullptr;
        int32_t r = RegOpenKeyEx(HKEY_CURRENT_USER, "Big", KEY_READ, &k);
        if (r == ERROR_FILE_NOT_FOUND)
            continue; // killed before the key was made
        ASSERT_EQ(r, ERROR_SUCCESS);
        std::string data(kValueSize + 1, '\0');
        uint32_t size = static_cast<uint32_t>(data.size());
        r = RegQueryValueEx(k, "big", nullptr, data.data(), &size);
        RegCloseKey(k);
        if (r == ERROR_FILE_NOT_FOUND)
            continue; // killed before the first value was written
        ASSERT_EQ(r, ERROR_SUCCESS);
        ASSERT_EQ(size, kValueSize + 1);
        ASSERT_EQ(data.back(), '\0');
        ASSERT_EQ(data.find_first_not_of(data[0]), kValueSize) << "a mixture of two writes";
    }
    EXPECT_GT(killedMidWrite, 0) << "no kill landed inside a write in " << rounds << " rounds";
    // The lock died with the writer, and the leftover temporary file is no obstacle.
    EXPECT_EQ(SetText(HKEY_CURRENT_USER, "Big", "small", "done"), ERROR_SUCCESS);
    std::string value;
    EXPECT_EQ(GetText(HKEY_CURRENT_USER, "Big", "small", value), ERROR_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(temp));
}

} // namespace
