/*
 * Checks Registry_Access against a registry store kept as files in the folder that
 * VREX_REGISTRY_DIR names. The fixture points that variable at a new temporary folder before each
 * test and puts it back afterwards, so a test starts with an empty registry and must itself create
 * what it reads. Values are mostly written through Registry_Access and then read twice: through
 * its getters, and past them with the win registry calls, which show the exact key path and stored
 * bytes. Where a test needs a state the setters do not produce, it writes with the win calls or
 * edits the store file.
 */
#include "common/Registry_Access.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/File_Name.h"
#include "platform/win/Registry.h"

namespace {

// Becomes a key name below SOFTWARE\Orvanta, so the expected paths in the tests spell it out again
// and must change with it.
constexpr const char* kProduct = "Vrex";

class RegistryAccessTest : public ::testing::Test {
protected:
    // Runs before each test. The environment must point at the new folder before the first
    // registry call, or the test would work on whatever store the caller's environment names.
    void SetUp() override {
        // mkdtemp overwrites the six X in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vrex_regaccess_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        const char* old = std::getenv("VREX_REGISTRY_DIR");
        // Kept apart from the text because a variable set to an empty string and one not set at
        // all must be restored differently.
        m_hadOld = old != nullptr;
        // Copied at once: the pointer from getenv may no longer be valid after the setenv below.
        m_old = old ? old : "";
        ::setenv("VREX_REGISTRY_DIR", m_dir.c_str(), 1);
    }
    // Restores the environment first, also for tests that moved the variable themselves; m_dir
    // still names the folder made in SetUp, so the removal finds it.
    void TearDown() override {
        if (m_hadOld)
            ::setenv("VREX_REGISTRY_DIR", m_old.c_str(), 1);
        else
            ::unsetenv("VREX_REGISTRY_DIR");
        std::filesystem::remove_all(m_dir);
    }

    // The raw bytes of a value, read past Registry_Access; "<none>" when it cannot be read.
    static std::string Raw(win::HKEY root, const char* key, const char* name) {
        win::HKEY k = nullptr;
        if (win::RegOpenKeyEx(root, key, win::KEY_READ, &k) != win::ERROR_SUCCESS)
            return "<none>";
        char buffer[2048];
        // Goes in as the room in the buffer and comes back as the number of bytes stored, which is
        // the length used for the result.
        uint32_t size = sizeof buffer;
        int32_t r = win::RegQueryValueEx(k, name, nullptr, buffer, &size);
        win::RegCloseKey(k);
        // Built with an explicit length so that a stored terminator stays part of the string:
        // "user" written by a setter comes back as five bytes, not four.
        return r == win::ERROR_SUCCESS ? std::string(buffer, size) : "<none>";
    }
    // Opens for reading and never creates, so asking does not change the store; the handle is
    // closed again so that it cannot disturb a later delete.
    static bool KeyExists(win::HKEY root, const char* key) {
        win::HKEY k = nullptr;
        if (win::RegOpenKeyEx(root, key, win::KEY_READ, &k) != win::ERROR_SUCCESS)
            return false;
        win::RegCloseKey(k);
        return true;
    }
    // The bytes a setter stores for a text, terminator included: Z("user") is five bytes long.
    // Compare Raw with this, not with the bare literal.
    static std::string Z(const char* text) { return std::string(text) + '\0'; }

    // Collects the recent list as a caller would, newest first. The position starts at -1 and each
    // NextRecentProject moves it on by one, so the first call reads LastProject0; the first
    // non-zero result ends the list.
    static std::vector<std::string> Recent() {
        std::vector<std::string> list;
        int32_t position = 0;
        Registry_Access::FirstRecentProject(position);
        EXPECT_EQ(position, -1);
        File_Name path;
        while (Registry_Access::NextRecentProject(position, kProduct, path) == 0)
            list.emplace_back(path.path());
        return list;
    }
    // An ASSERT in a helper leaves only the helper, so after a failed push the calling test is
    // marked failed but still runs on.
    static void Push(const std::string& text) {
        File_Name path;
        ASSERT_EQ(path.set(text.c_str()), 0);
        ASSERT_EQ(Registry_Access::PushRecentProject(kProduct, path), 0);
    }

    std::string m_dir;
    // Has a meaning only while m_hadOld is true.
    std::string m_old;
    bool m_hadOld = false;
};

// Writes one value by each of the four setters, then deletes from the leaves upward. "Path" exists
// under both roots with different texts, so a setter or getter that used the wrong root would be
// noticed.
TEST_F(RegistryAccessTest, ProductValuesWrittenReadAndDeleted) {
    ASSERT_EQ(Registry_Access::SetMachineValue(kProduct, "Version 3.40", "InstallationDirectory", "C:\\Vrex"),
              0);
    ASSERT_EQ(Registry_Access::SetUserValue(kProduct, "Version 3.40", "LastOpenProject", "C:\\p\\a.prj"), 0);
    ASSERT_EQ(Registry_Access::SetMachineSetting(kProduct, "Path", "machine"), 0);
    ASSERT_EQ(Registry_Access::SetUserSetting(kProduct, "Path", "user"), 0);

    EXPECT_EQ(Raw(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvanta\\Vrex\\Version 3.40", "InstallationDirectory"),
              Z("C:\\Vrex"));
    EXPECT_EQ(Raw(win::HKEY_CURRENT_USER, "SOFTWARE\\Orvanta\\Vrex\\Version 3.40", "LastOpenProject"),
              Z("C:\\p\\a.prj"));
    EXPECT_EQ(Raw(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvanta\\Vrex\\Settings", "Path"), Z("machine"));
    EXPECT_EQ(Raw(win::HKEY_CURRENT_USER, "SOFTWARE\\Orvanta\\Vrex\\Settings", "Path"), Z("user"));

    // Shared by the reads that follow, so each one has to replace the text of the one before.
    char buffer[100];
    ASSERT_EQ(
        Registry_Access::GetMachineValue(kProduct, "Version 3.40", "InstallationDirectory", buffer, 100), 0);
    EXPECT_STREQ(buffer, "C:\\Vrex");
    ASSERT_EQ(Registry_Access::GetUserValue(kProduct, "Version 3.40", "LastOpenProject", buffer, 100), 0);
    EXPECT_STREQ(buffer, "C:\\p\\a.prj");
    ASSERT_EQ(Registry_Access::GetMachineSetting(kProduct, "Path", buffer, 100), 0);
    EXPECT_STREQ(buffer, "machine");
    ASSERT_EQ(Registry_Access::GetUserSetting(kProduct, "Path", buffer, 100), 0);
    EXPECT_STREQ(buffer, "user");
    // Too small a buffer, a missing value, a missing key.
    EXPECT_NE(Registry_Access::GetUserSetting(kProduct, "Path", buffer, 4), 0);
    // The five bytes of "user" do not fit in four. The buffer still held "user" from the read
    // before, so the empty text shows that a failed read clears it.
    EXPECT_STREQ(buffer, "");
    EXPECT_NE(Registry_Access::GetUserSetting(kProduct, "Other", buffer, 100), 0);
    EXPECT_NE(Registry_Access::GetUserSetting("ZELT Linker", "Path", buffer, 100), 0);

    // A product key with subkeys stays until they are gone.
    EXPECT_NE(Registry_Access::DeleteProductKey(kProduct), 0);
    // Children go first: with "Version 3.40" and "Settings" both deleted, the product key has no
    // subkeys and its own delete succeeds.
    EXPECT_EQ(Registry_Access::DeleteMachineKey(kProduct, "Version 3.40"), 0);
    // Deleting what is already gone is reported as a failure, so callers cannot treat a repeated
    // delete as success.
    EXPECT_NE(Registry_Access::DeleteMachineKey(kProduct, "Version 3.40"), 0);
    EXPECT_EQ(Registry_Access::DeleteMachineKey(kProduct, "Settings"), 0);
    EXPECT_EQ(Registry_Access::DeleteProductKey(kProduct), 0);
    EXPECT_FALSE(KeyExists(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvanta\\Vrex"));

    EXPECT_EQ(Registry_Access::DeleteUserSettings(kProduct), 0);
    EXPECT_EQ(Raw(win::HKEY_CURRENT_USER, "SOFTWARE\\Orvanta\\Vrex\\Settings", "Path"), "<none>");
    // Takes the product key along with the version key, but stops below SOFTWARE\Orvanta, which
    // other products could share.
    EXPECT_EQ(Registry_Access::DeleteUserProductKeys(kProduct, "Version 3.40"), 0);
    EXPECT_FALSE(KeyExists(win::HKEY_CURRENT_USER, "SOFTWARE\\Orvanta\\Vrex"));
    EXPECT_TRUE(KeyExists(win::HKEY_CURRENT_USER, "SOFTWARE\\Orvanta"));
    EXPECT_NE(Registry_Access::DeleteUserProductKeys(kProduct, "Version 3.40"), 0);
}

// Writes with one spelling of the key and reads with the other, so both must end at the same place
// in the store.
TEST_F(RegistryAccessTest, DoubledTrailingBackslashIsReducedToOne) {
    // "SOFTWARE\Orvanta\Vrex\" + "" and "SOFTWARE\Orvanta\" + "Vrex\" + "\" name the same key.
    ASSERT_EQ(Registry_Access::SetMachineValue(kProduct, "", "v", "1"), 0);
    char buffer[8];
    // The product name brings its own backslash and a separator follows it, which gives the
    // doubled ending.
    ASSERT_EQ(Registry_Access::GetMachineValue("Vrex\\", "", "v", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "1");
    EXPECT_EQ(Raw(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvanta\\Vrex", "v"), Z("1"));
}

// Values that lack their terminator are terminated within the buffer.
TEST_F(RegistryAccessTest, GettersAlwaysTerminate) {
    // Goes past Registry_Access because its setters store the terminator, and this test needs a
    // value without one.
    win::HKEY k = nullptr;
    ASSERT_EQ(win::RegCreateKeyEx(win::HKEY_CURRENT_USER, "SOFTWARE\\Orvanta\\Vrex\\Settings",
                                  win::KEY_ALL_ACCESS, &k),
              win::ERROR_SUCCESS);
    // Length 4 covers just the letters; 5 would have stored the terminator too.
    ASSERT_EQ(win::RegSetValueEx(k, "raw", win::REG_SZ, "abcd", 4), win::ERROR_SUCCESS);
    win::RegCloseKey(k);

    struct Case {
        // The size told to the getter, not the size of the real buffer, which is larger.
        size_t size;
        int32_t result;
        const char* text;
    };
    // The stored value is four bytes. Sizes 10 and 5 hold it and a terminator. Size 4 holds the
    // bytes but no terminator, so the last letter gives way: "abc" and a failure. Size 3 cannot
    // take the value, which leaves an empty text and a failure.
    for (const Case& c : {Case{10, 0, "abcd"}, Case{5, 0, "abcd"}, Case{4, 1, "abc"}, Case{3, 1, ""}}) {
        SCOPED_TRACE(c.size);
        char buffer[12];
        // Marks every byte, so the one just behind the announced size shows whether it was
        // touched. Twelve bytes keep that index inside the array even for size 10.
        std::memset(buffer, 'x', sizeof buffer);
        // Compares only zero with non-zero; the 1 in the table stands for any failure code.
        EXPECT_EQ(Registry_Access::GetUserSetting(kProduct, "raw", buffer, c.size) != 0, c.result != 0);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(buffer[c.size], 'x') << "wrote past the buffer";
    }
}

// The entry's key name and its DisplayName are both the vendor name, a blank and the product, so
// the delete finds the key again from the product alone.
TEST_F(RegistryAccessTest, UninstallEntry) {
    ASSERT_EQ(Registry_Access::SetUninstallEntry(kProduct, "C:\\Vrex\\Uninstall.exe"), 0);
    const char* key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvanta Vrex";
    EXPECT_EQ(Raw(win::HKEY_LOCAL_MACHINE, key, "DisplayName"), Z("Orvanta Vrex"));
    EXPECT_EQ(Raw(win::HKEY_LOCAL_MACHINE, key, "UninstallString"), Z("C:\\Vrex\\Uninstall.exe"));
    EXPECT_EQ(Registry_Access::DeleteUninstallEntry(kProduct), 0);
    EXPECT_FALSE(KeyExists(win::HKEY_LOCAL_MACHINE, key));
    EXPECT_NE(Registry_Access::DeleteUninstallEntry(kProduct), 0);
}

// An association is spread over two keys: the extension names a class key, and the class key holds
// the description, the icon and the open command.
TEST_F(RegistryAccessTest, FileAssociations) {
    ASSERT_EQ(Registry_Access::SetFileAssociation("C:\\Program Files\\Vrex\\Vrex.exe", "prj", "Vrex project",
                                                  "C:\\Vrex\\icons.dll", 3),
              0);
    // A null value name reads the key's unnamed default value, which is where Windows looks for
    // all four of these texts.
    EXPECT_EQ(Raw(win::HKEY_CLASSES_ROOT, ".prj", nullptr), Z("prj_auto_file"));
    EXPECT_EQ(Raw(win::HKEY_CLASSES_ROOT, "prj_auto_file", nullptr), Z("Vrex project"));
    // The icon number 3 is stored as -3; in Windows' icon notation a negative number is a resource
    // id and a positive one an index.
    EXPECT_EQ(Raw(win::HKEY_CLASSES_ROOT, "prj_auto_file\\DefaultIcon", nullptr),
              Z("\"C:\\Vrex\\icons.dll\",-3"));
    // The program path contains a blank, so it needs the quotes; "%1" is quoted too, because the
    // shell puts the opened file's path there.
    EXPECT_EQ(Raw(win::HKEY_CLASSES_ROOT, "prj_auto_file\\shell\\open\\command", nullptr),
              Z("\"C:\\Program Files\\Vrex\\Vrex.exe\" \"%1\""));

    File_Name program;
    // Reads the open command back and gives only the program: the quotes and the "%1" argument are
    // gone from the result.
    ASSERT_EQ(Registry_Access::GetFileAssociation("prj", program), 0);
    EXPECT_STREQ(program.path(), "C:\\Program Files\\Vrex\\Vrex.exe");
    EXPECT_EQ(Registry_Access::GetFileAssociation("none", program), 1);

    // Removes the extension key and the whole class tree below prj_auto_file, not just the link
    // between them.
    EXPECT_EQ(Registry_Access::DeleteFileAssociation("prj"), 0);
    for (const char* key : {".prj", "prj_auto_file", "prj_auto_file\\shell"})
        EXPECT_FALSE(KeyExists(win::HKEY_CLASSES_ROOT, key)) << key;
    // With nothing registered, both the delete and the lookup answer exactly 1.
    EXPECT_EQ(Registry_Access::DeleteFileAssociation("prj"), 1);
    EXPECT_EQ(Registry_Access::GetFileAssociation("prj", program), 1);

    // Creates both levels of the path in one call. The check below spells the key in lower case,
    // because key names are matched without regard to case.
    ASSERT_EQ(Registry_Access::SetClassesRootDefault("Some.Key\\Below", "text"), 0);
    EXPECT_EQ(Raw(win::HKEY_CLASSES_ROOT, "some.key\\below", nullptr), Z("text"));
}

// The calls build on each other: each step starts from the icon text the previous one left, so
// their order matters.
TEST_F(RegistryAccessTest, UpdateFileIcon) {
    const std::string icon = m_dir + "/present.ico";
    // The unnamed stream is closed at the end of this statement, so the file is on disk before the
    // first check for it.
    std::ofstream(icon) << "icon";
    const char* key = "sim_auto_file\\DefaultIcon";

    // No icon yet: written, but the failed read makes the result non-zero.
    EXPECT_NE(Registry_Access::UpdateFileIcon("sim", "C:\\new.ico", 2), 0);
    EXPECT_EQ(Raw(win::HKEY_CLASSES_ROOT, key, nullptr), Z("\"C:\\new.ico\",-2"));
    // An icon whose file (quotes and all) does not exist is replaced.
    EXPECT_EQ(Registry_Access::UpdateFileIcon("sim", "C:\\newer.ico", 4), 0);
    EXPECT_EQ(Raw(win::HKEY_CLASSES_ROOT, key, nullptr), Z("\"C:\\newer.ico\",-4"));
    // An icon that names an existing file is kept.
    ASSERT_EQ(Registry_Access::SetClassesRootDefault(key, (icon + ",-1").c_str()), 0);
    // The text before the comma names present.ico, which exists, so the new icon is not written;
    // the result is still 0.
    EXPECT_EQ(Registry_Access::UpdateFileIcon("sim", "C:\\newest.ico", 5), 0);
    EXPECT_EQ(Raw(win::HKEY_CLASSES_ROOT, key, nullptr), Z((icon + ",-1").c_str()));
    // Without a comma the value is replaced even when it names a file.
    ASSERT_EQ(Registry_Access::SetClassesRootDefault(key, icon.c_str()), 0);
    EXPECT_EQ(Registry_Access::UpdateFileIcon("sim", "C:\\newest.ico", 5), 0);
    EXPECT_EQ(Raw(win::HKEY_CLASSES_ROOT, key, nullptr), Z("\"C:\\newest.ico\",-5"));
}

// The probe works by really creating a key, and that key stays in the store afterwards.
TEST_F(RegistryAccessTest, WritingTheClassesRoot) {
    EXPECT_TRUE(Registry_Access::CanWriteClassesRoot());
    EXPECT_TRUE(KeyExists(win::HKEY_CLASSES_ROOT, ".thisIsATest"));
    // A regular file where the store's path needs a folder: nothing can be created below it, so
    // every write to the store must fail. This holds even for a user whom permissions would not
    // stop.
    std::ofstream(m_dir + "/plain") << "x";
    ::setenv("VREX_REGISTRY_DIR", (m_dir + "/plain/store").c_str(), 1);
    EXPECT_FALSE(Registry_Access::CanWriteClassesRoot());
    // The failure has to reach the caller of a whole association as well, not just the caller of
    // the probe.
    EXPECT_NE(Registry_Access::SetFileAssociation("p", "prj", "d", "i", 0), 0);
}

// Each push goes to the front, so the list reads in the reverse order of the pushes.
TEST_F(RegistryAccessTest, RecentProjects) {
    EXPECT_TRUE(Recent().empty());
    Push("C:\\p\\a.prj");
    Push("C:\\p\\b.prj");
    Push("C:\\p\\c.prj");
    EXPECT_EQ(Recent(), (std::vector<std::string>{"C:\\p\\c.prj", "C:\\p\\b.prj", "C:\\p\\a.prj"}));

    // The third moves to the front, the others keep their order; case does not matter.
    Push("c:\\P\\A.prj");
    // The entry takes over the spelling of the latest push: "C:\p\a.prj" is now listed as
    // "c:\P\A.prj", without a second entry for the same file.
    EXPECT_EQ(Recent(), (std::vector<std::string>{"c:\\P\\A.prj", "C:\\p\\c.prj", "C:\\p\\b.prj"}));
    // Pushing the entry that is already in front must not add it again.
    Push("c:\\P\\A.prj");
    EXPECT_EQ(Recent().size(), 3u);

    File_Name empty;
    // An empty name is refused with 1 before the list is touched; an empty first entry would
    // otherwise end the list.
    EXPECT_EQ(Registry_Access::PushRecentProject(kProduct, empty), 1);
    EXPECT_EQ(Recent().size(), 3u);
}

TEST_F(RegistryAccessTest, RecentProjectsKeepTen) {
    // Eleven pushes, 0 to 10, into ten places: the oldest, 0.prj, falls off the end.
    for (int i = 0; i < 11; ++i)
        Push("C:\\p\\" + std::to_string(i) + ".prj");
    std::vector<std::string> list = Recent();
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front(), "C:\\p\\10.prj");
    EXPECT_EQ(list.back(), "C:\\p\\1.prj");
    // The places are LastProject0 to LastProject9, so the value pushed out must not be parked
    // under the next number.
    EXPECT_EQ(Raw(win::HKEY_CURRENT_USER, "SOFTWARE\\Orvanta\\Vrex\\Settings", "LastProject10"), "<none>");
}

// Entries behind a gap are dropped for good: none comes back once the gap is filled.
TEST_F(RegistryAccessTest, RecentProjectsGapDropsTheRest) {
    // Pushed from 5 down to 0, so that LastProject0 holds 0.prj, LastProject3 holds 3.prj and so
    // on.
    for (int i = 5; i >= 0; --i)
        Push("C:\\p\\" + std::to_string(i) + ".prj");
    ASSERT_EQ(Recent().size(), 6u);
    win::HKEY k = nullptr;
    ASSERT_EQ(win::RegOpenKeyEx(win::HKEY_CURRENT_USER, "SOFTWARE\\Orvanta\\Vrex\\Settings",
                                win::KEY_ALL_ACCESS, &k),
              win::ERROR_SUCCESS);
    // Makes the gap by hand. 4.prj and 5.prj are still stored behind it, but reading stops at the
    // missing number.
    ASSERT_EQ(win::RegDeleteValue(k, "LastProject3"), win::ERROR_SUCCESS);
    win::RegCloseKey(k);
    EXPECT_EQ(Recent(), (std::vector<std::string>{"C:\\p\\0.prj", "C:\\p\\1.prj", "C:\\p\\2.prj"}));

    // The three readable entries move up to numbers 1 to 3 and fill the gap. Had LastProject4 been
    // left in place, 4.prj would follow them again.
    Push("C:\\p\\new.prj");
    EXPECT_EQ(Recent(),
              (std::vector<std::string>{"C:\\p\\new.prj", "C:\\p\\0.prj", "C:\\p\\1.prj", "C:\\p\\2.prj"}));
    Push("C:\\p\\newer.prj");
    EXPECT_EQ(Recent().size(), 5u);
    // The list now uses numbers 0 to 4; the old fifth entry would be the next one read if it were
    // still stored.
    EXPECT_EQ(Raw(win::HKEY_CURRENT_USER, "SOFTWARE\\Orvanta\\Vrex\\Settings", "LastProject5"), "<none>");
}

// A one-character entry counts as the end of the list, even though a full path is still stored
// behind it in LastProject1.
TEST_F(RegistryAccessTest, RecentProjectEndsAtShortEntry) {
    Push("C:\\p\\a.prj");
    Push("C:\\p\\b.prj");
    ASSERT_EQ(Registry_Access::SetUserSetting(kProduct, "LastProject0", "x"), 0);
    EXPECT_TRUE(Recent().empty());
    // 9 is the last place, so the next step leaves the list: the position moves to 10 and the call
    // reports the end.
    int32_t position = 9;
    File_Name path;
    EXPECT_EQ(Registry_Access::NextRecentProject(position, kProduct, path), 1);
    EXPECT_EQ(position, 10);
}

// Each root has its own file in the store folder. This one is cut off in the middle of a value
// name.
TEST_F(RegistryAccessTest, CorruptStoreIsLeftAlone) {
    Push("C:\\p\\a.prj");
    const std::string file = m_dir + "/HKEY_CURRENT_USER.reg";
    std::ofstream(file, std::ios::trunc) << "VREX REGISTRY 1\n[SOFTWARE\\Orvanta\\Vrex\\Settings]\n\"LastPro";
    File_Name path;
    ASSERT_EQ(path.set("C:\\p\\b.prj"), 0);
    // A write has to read the store first. If it went on after a failed read, it would save only
    // what it had understood and lose the rest, so it must fail instead.
    EXPECT_NE(Registry_Access::PushRecentProject(kProduct, path), 0);
    EXPECT_NE(Registry_Access::SetUserSetting(kProduct, "x", "y"), 0);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compares every byte: the damaged file must not even be tidied up.
    EXPECT_EQ(text, "VREX REGISTRY 1\n[SOFTWARE\\Orvanta\\Vrex\\Settings]\n\"LastPro");
}

TEST_F(RegistryAccessTest, EnvironmentValues) {
    const char* key = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment\\";
    // The environment key is opened, never created.
    EXPECT_NE(Registry_Access::SetEnvironmentValue("VREX_HOME", "C:\\Vrex"), 0);
    win::HKEY k = nullptr;
    // Creates the key that a real Windows always has; only then can the setter open it.
    ASSERT_EQ(win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, key, win::KEY_ALL_ACCESS, &k), win::ERROR_SUCCESS);
    win::RegCloseKey(k);
    ASSERT_EQ(Registry_Access::SetEnvironmentValue("VREX_HOME", "C:\\Vrex"), 0);

    char buffer[16];
    ASSERT_EQ(Registry_Access::GetEnvironmentValue("VREX_HOME", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "C:\\Vrex");
    EXPECT_NE(Registry_Access::GetEnvironmentValue("VREX_HOME", buffer, 8), 0); // 8 bytes, room for 7
    // Nine is the smallest size that works for "C:\Vrex": seven letters and the stored terminator
    // make eight bytes, and the getter keeps one more byte back.
    ASSERT_EQ(Registry_Access::GetEnvironmentValue("VREX_HOME", buffer, 9), 0);
    EXPECT_STREQ(buffer, "C:\\Vrex");
    EXPECT_NE(Registry_Access::GetEnvironmentValue("OTHER", buffer, sizeof buffer), 0);

    // The delete takes a subkey of that name, not the value.
    ASSERT_EQ(
        win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE,
                            "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment\\VREX_HOME",
                            win::KEY_ALL_ACCESS, &k),
        win::ERROR_SUCCESS);
    win::RegCloseKey(k);
    EXPECT_EQ(Registry_Access::DeleteEnvironmentKey("VREX_HOME"), 0);
    // Fails although a value called VREX_HOME is still there, which shows that only subkeys are
    // looked for.
    EXPECT_NE(Registry_Access::DeleteEnvironmentKey("VREX_HOME"), 0);
    ASSERT_EQ(Registry_Access::GetEnvironmentValue("VREX_HOME", buffer, sizeof buffer), 0);
}

} // namespace

namespace {

// Adds nothing to the fixture; it gives the rule its own suite name and the same fresh store.
class SettingsValueRule : public RegistryAccessTest {};

// Deleting one of the two executable-path values takes the whole Settings key unless both were
// present; with neither present nothing changes and the result is 1.
TEST_F(SettingsValueRule, OneValueLeftTakesTheWholeKeyTwoTakeOnlyTheNamedOne) {
    // Which executable-path values exist before, which is named, and what is left after.
    struct Case {
        bool first;
        bool second;
        const char* named;
        // Whether the whole Settings key is still there, with whatever else it holds.
        bool keyLeft;
        bool firstLeft;
        bool secondLeft;
        int32_t result;
    };
    const char* first = Registry_Access::kExecutablePath;
    const char* second = Registry_Access::kSecondExecutablePath;
    // In the fourth row only the second value exists and the first is named: at most one was left,
    // so the key goes. In the last row there is none, so the key stays.
    const Case cases[] = {
        {true, true, first, true, false, true, 0},
        {true, true, second, true, true, false, 0},
        {true, false, first, false, false, false, 0},
        // Naming the missing one still takes the key with the other.
        {false, true, first, false, false, false, 0},
        {false, false, first, true, false, false, 1},
    };
    const char* key = "SOFTWARE\\Orvanta\\Vrex\\Settings";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first ? "first " : "") + (c.second ? "second " : "") + "named " + c.named);
        // The unnamed default value makes sure the key exists in every row. It does not count as
        // an executable path: in the rows with one path it is deleted along with the key.
        ASSERT_EQ(Registry_Access::SetMachineSetting(kProduct, nullptr, "C:\\Vrex"), 0);
        if (c.first) {
            ASSERT_EQ(Registry_Access::SetMachineSetting(kProduct, first, "C:\\Vrex\\Vrex.exe"), 0);
        }
        if (c.second) {
            ASSERT_EQ(Registry_Access::SetMachineSetting(kProduct, second, "C:\\Vrex\\Vrex_CL.exe"), 0);
        }
        EXPECT_EQ(Registry_Access::DeleteSettingsValue(kProduct, c.named), c.result);
        EXPECT_EQ(KeyExists(win::HKEY_LOCAL_MACHINE, key), c.keyLeft);
        EXPECT_EQ(Raw(win::HKEY_LOCAL_MACHINE, key, first) != "<none>", c.firstLeft);
        EXPECT_EQ(Raw(win::HKEY_LOCAL_MACHINE, key, second) != "<none>", c.secondLeft);
        if (c.keyLeft) {
            // Where the key survives, the delete must not have touched the values beside the two
            // paths.
            EXPECT_EQ(Raw(win::HKEY_LOCAL_MACHINE, key, nullptr), Z("C:\\Vrex"));
        }
        // Clears the key for the next row. The result is ignored because in some rows the key is
        // already gone.
        Registry_Access::DeleteMachineKey(kProduct, "Settings");
    }
}

} // namespace
