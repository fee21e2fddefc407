#include "platform/win/Folders.h"

#include "platform/win/Console.h"
#include "platform/win/Files.h"
#include "platform/win/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Saves an environment variable and puts it back.
class Saved_Env {
public:
    explicit Saved_Env(const char* name) : m_name(name) {
        // The text is copied because a later setenv may invalidate the pointer that getenv
        // returned.
        const char* value = std::getenv(name);
        m_had = value != nullptr;
        m_value = value ? value : "";
    }
    ~Saved_Env() {
        if (m_had)
            ::setenv(m_name, m_value.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Kept as a pointer, not a copy, so the name must outlive this object; the fixture passes
    // literals.
    const char* m_name;
    std::string m_value;
    bool m_had = false;
};

class FoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vrex_folders_XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer that ends in a
        // null byte.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        m_root = fs::path(name.data());
        fs::create_directories(m_root / "home");
        fs::create_directories(m_root / "registry");
        fs::create_directories(m_root / "windows");
        ::setenv("HOME", (m_root / "home").c_str(), 1);
        ::setenv("VREX_REGISTRY_DIR", (m_root / "registry").c_str(), 1);
        ::setenv("VREX_WINDOWS_DIR", (m_root / "windows").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    void Write(const fs::path& path) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }

    // These are built before SetUp changes the variables and destroyed after TearDown, so they
    // hold the values from before the test.
    Saved_Env m_home{"HOME"};
    Saved_Env m_registry{"VREX_REGISTRY_DIR"};
    Saved_Env m_windows{"VREX_WINDOWS_DIR"};
    fs::path m_root;
};

TEST_F(FoldersTest, StandInPathsStayUnderTheStandInFolder) {
    const std::string standIn = (m_root / "windows").string();
    EXPECT_EQ(win::StandInFolder(), standIn);
    EXPECT_EQ(win::GetSystemDirectory(), standIn + "/WINDOWS/system32");
    const struct {
        const char* windows;
        std::string host;
    } cases[] = {
        {"C:\\Documents and Settings\\All Users\\Desktop",
         standIn + "/Documents and Settings/All Users/Desktop"},
        {"c:/Documents and Settings//bob\\", standIn + "/Documents and Settings/bob"},
        {"C:\\", standIn},
        {"C:\\Documents and Settings\\..\\..\\etc", ""},
        {"C:\\a\\.\\b", ""},
        {"C:relative", ""},
        {"\\no\\drive", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win::StandInPath(c.windows), c.host) << c.windows;
}

TEST_F(FoldersTest, StandInDefaultsToBesideTheRegistryStore) {
    ::unsetenv("VREX_WINDOWS_DIR");
    // The store folder's own name gets the suffix: registry becomes registry-windows, a sibling.
    // The slash at the end in the second case must go first, or the result would be
    // registry/-windows inside the store.
    EXPECT_EQ(win::StandInFolder(), (m_root / "registry").string() + "-windows");
    ::setenv("VREX_REGISTRY_DIR", (m_root / "registry/").c_str(), 1);
    EXPECT_EQ(win::StandInFolder(), (m_root / "registry").string() + "-windows");
}

TEST_F(FoldersTest, ProtectedPlacesAndWhatHoldsThem) {
    Write(m_root / "install/app/bin/a.exe");
    fs::create_symlink(m_root / "home", m_root / "install/home_link");
    fs::create_symlink(m_root / "install", m_root / "install_link");
    const std::string root = m_root.string();
    const struct {
        std::string path;
        bool isProtected;
    } cases[] = {
        {"/", true},
        {"C:\\", true},
        {"/.", true},
        {root + "/..", true},
        {"", true},
        {"relative/folder", true},
        {"C:relative", true},
        {root, true}, // holds the home, the store and the stand-in
        {root + "/home", true},
        {root + "/home/", true},
        {root + "/install/../home", true},
        {root + "/install_link/../home", true},
        {root + "/registry", true},
        {root + "/registry/HKEY_LOCAL_MACHINE", true},
        {root + "/windows", true},
        // Inside the stand-in lie the folders that the uninstaller removes.
        {root + "/windows/Documents and Settings", false},
        {root + "/install", false},
        {root + "/install/app/bin/", false},
        {root + "\\install\\app", false},
        // The link itself would go, not the home it points to.
        {root + "/install/home_link", false},
        {root + "/install_link/app", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win::IsProtectedFolder(c.path.c_str()), c.isProtected) << c.path;
}

TEST_F(FoldersTest, RemoveTreeTakesLinksNotTheirTargets) {
    Write(m_root / "install/app/bin/a.exe");
    Write(m_root / "install/app/data/deep/b.dat");
    Write(m_root / "outside/kept.txt");
    Write(m_root / "install/sibling.txt");
    fs::create_symlink(m_root / "outside", m_root / "install/app/link_to_dir");
    fs::create_symlink(m_root / "outside/kept.txt", m_root / "install/app/link_to_file");
    fs::create_symlink(m_root / "outside", m_root / "install/top_link");

    EXPECT_TRUE(win::RemoveTree((m_root.string() + "\\install\\app\\").c_str()));
    // symlink_status looks at the entry itself, so a leftover link would be seen even with its
    // target gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_root / "install/app")));
    EXPECT_TRUE(fs::exists(m_root / "install/sibling.txt"));
    EXPECT_TRUE(fs::exists(m_root / "outside/kept.txt"));

    EXPECT_TRUE(win::RemoveTree((m_root / "install/top_link").c_str()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_root / "install/top_link")));
    EXPECT_TRUE(fs::exists(m_root / "outside/kept.txt"));

    EXPECT_FALSE(win::RemoveTree((m_root / "install/missing").c_str()));
    EXPECT_FALSE(win::RemoveTree((m_root / "home").c_str()));
    EXPECT_FALSE(win::RemoveTree("relative"));
    EXPECT_TRUE(fs::exists(m_root / "home"));
}

TEST_F(FoldersTest, SameFileThroughLinksAndSpellings) {
    Write(m_root / "a/Script.Cmd");
    fs::create_symlink(m_root / "a/Script.Cmd", m_root / "a/link.cmd");
    const std::string a = (m_root / "a").string();
    EXPECT_TRUE(win::IsSameFile((a + "/Script.Cmd").c_str(), (a + "\\Script.Cmd").c_str()));
    EXPECT_TRUE(win::IsSameFile((a + "/Script.Cmd").c_str(), (a + "/../a/script.cmd").c_str()));
    EXPECT_TRUE(win::IsSameFile((a + "/link.cmd").c_str(), (a + "/Script.Cmd").c_str()));
    EXPECT_FALSE(win::IsSameFile((a + "/Script.Cmd").c_str(), (a + "/out.c").c_str()));
    // Two equal spellings are not enough: the file must exist.
    EXPECT_FALSE(win::IsSameFile((a + "/none").c_str(), (a + "/none").c_str()));
}

TEST(ConsoleTest, KeyReadEndsAtTheEndOfInput) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // Standard input is swapped for a pipe, and this copy is what brings it back for later tests.
    const int savedInput = ::dup(0);
    ASSERT_GE(savedInput, 0);
    ASSERT_EQ(::dup2(pipeEnds[0], 0), 0);
    ASSERT_EQ(::write(pipeEnds[1], "xy", 2), 2);
    ::close(pipeEnds[1]);
    EXPECT_FALSE(win::IsStdInTerminal());
    EXPECT_EQ(win::ReadKeyNoEcho(), 'x');
    EXPECT_EQ(win::ReadKeyNoEcho(), 'y');
    // With the write end closed, the read after x and y meets the end of input and gives -1
    // instead of waiting.
    EXPECT_EQ(win::ReadKeyNoEcho(), -1);
    ::dup2(savedInput, 0);
    ::close(savedInput);
    ::close(pipeEnds[0]);
}

} // namespace
