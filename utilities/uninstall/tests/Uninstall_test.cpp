// The uninstaller as its installer runs it: the built program on a registry store, a stand-in of the
// Windows folders and installed trees made in a temporary folder, standard input closed. The shipped
// table names one product only, so most runs use the probe, the same program on a table that also
// names versioned, unversioned, short-named, engine-library and tool-chain products.

#include "common/Registry_Access.h"
#include "platform/win/Registry.h"
#include "platform/win/Spawn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Ends a run that hangs, for example on a key press, after 120 seconds. timeout then exits with
// 124, which no test here expects.
constexpr const char* kGuard = "timeout 120 ";
constexpr const char* kHitAnyKey = "Hit any key to continue ...\n";
// Printed after a fatal error, while kHitAnyKey closes a complete run. Looking for one or the
// other tells how far the program got.
constexpr const char* kFatalKey = "Hit any key, program will terminate ... ";
constexpr const char* kExe1 = Registry_Access::kExecutablePath;
constexpr const char* kExe2 = Registry_Access::kSecondExecutablePath;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Binary mode keeps the "\r\n" pairs that the expected messages contain. A file that cannot be
// opened gives an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Opening the key is the test, so a successful open must be paired with a close.
bool KeyExists(win::HKEY root, const std::string& key) {
    win::HKEY k = nullptr;
    if (win::RegOpenKeyEx(root, key.c_str(), win::KEY_READ, &k) != win::ERROR_SUCCESS)
        return false;
    win::RegCloseKey(k);
    return true;
}

bool ValueExists(const char* product, const char* subkey, const char* name) {
    char buffer[2048];
    return Registry_Access::GetMachineValue(product, subkey, name, buffer, sizeof buffer) == 0;
}

// Does not follow a symbolic link, so a link whose target is gone still counts as existing. The
// tests use it to prove that something was removed, and plain fs::exists where a target must still
// be reachable.
bool Exists(const fs::path& path) {
    return fs::exists(fs::symlink_status(path));
}

struct Run_Result {
    // Outside the range of process exit codes, so a result that was never filled in cannot pass
    // for a real one.
    int32_t exitCode = -1000;
    std::string out;
    std::string err;
};

// Gives each test its own temporary folder with a registry store, a home, a tree standing in for
// the Windows folders and an install tree. The test process and the programs it starts use the
// same store, so a test can write values with Registry_Access, run the uninstaller, and then read
// back what is left.
class UninstallTest : public testing::Test {
protected:
    void SetUp() override {
        // Has to be a writable array, because mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/vrex_uninstall_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        registry = folder / "registry";
        windows = folder / "windows";
        home = folder / "home";
        install = folder / "install";
        for (const fs::path& p : {registry, windows, home, install})
            fs::create_directories(p);
        ::setenv("VREX_REGISTRY_DIR", registry.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VREX_REGISTRY_DIR");
        // The overload with an error code does not throw, so a failed cleanup does not turn into a
        // test failure.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Runs a program through the shell and collects its exit code and both output streams. The
    // environment text is pasted in unquoted, so a caller has to quote values that contain special
    // characters. Variables not named here, USERNAME among them, are inherited from the test
    // process.
    Run_Result Run(const char* program, const std::vector<std::string>& arguments,
                   const std::string& environment = "") {
        std::string command = kGuard;
        // The caller's assignments come after these. env lets the later one win, which is how a
        // test can replace VREX_REGISTRY_DIR for a single run.
        command += "env HOME=" + win::ShellQuote(home.c_str()) +
                   " VREX_WINDOWS_DIR=" + win::ShellQuote(windows.c_str()) +
                   " VREX_REGISTRY_DIR=" + win::ShellQuote(registry.c_str()) + " " + environment + " ";
        command += win::ShellQuote(program);
        for (const std::string& a : arguments)
            command += " " + win::ShellQuote(a.c_str());
        const fs::path out = folder / "stdout.txt";
        const fs::path err = folder / "stderr.txt";
        // Standard input is closed with <&-, so WaitForKey finds no terminal and returns at once.
        // Each run overwrites the two output files of the one before.
        command += " <&- >" + win::ShellQuote(out.c_str()) + " 2>" + win::ShellQuote(err.c_str());
        Run_Result run;
        // The working directory is the temporary folder, so a relative path in a registry value
        // would resolve inside it.
        run.exitCode = win::RunCommandShell(command.c_str(), folder.c_str());
        run.out = ReadFile(out);
        run.err = ReadFile(err);
        return run;
    }
    Run_Result Probe(const std::vector<std::string>& arguments, const std::string& environment = "") {
        return Run(VREX_UNINSTALL_PROBE, arguments, environment);
    }

    // A file under the installed tree, and the folder it is in.
    fs::path Installed(const std::string& relative) {
        // Returns the path of the file, not of the folder. Tests call parent_path, once or twice,
        // to get the folder that a registry value should name.
        const fs::path path = install / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path;
    }
    fs::path StandIn(const std::string& relative) { return windows / relative; }
    fs::path MenuFolder(const std::string& menuEntry) {
        return StandIn("Documents and Settings/All Users/Start Menu/Programs/" + menuEntry);
    }
    fs::path Shortcut(const std::string& name) {
        return StandIn("Documents and Settings/All Users/Desktop/" + name);
    }
    void Touch(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    // The folder text must end in the separator that the program prints: a backslash when
    // RemoveInstalledFolder added it, or the one already in the stored value.
    static std::string Deleted(const std::string& folderText) {
        return "Deleting " + folderText + " ...\n.. Success\n";
    }

    fs::path folder;
    fs::path registry;
    fs::path windows;
    fs::path home;
    fs::path install;
};

TEST_F(UninstallTest, FatalCommandLinesStopBeforeAnythingIsRemoved) {
    // This folder and its key are what "-pVrex -v3.40a" would remove, so their survival shows that
    // a bad command line stopped the run early.
    const fs::path kept = Installed("vrex/Version/readme.txt");
    ASSERT_EQ(Registry_Access::SetMachineValue("Vrex", "Version 3.40", "InstallationDirectory",
                                               kept.parent_path().c_str()),
              0);
    // An option that is missing and one that is empty fail differently. A bare "-p" is found with
    // an empty tag, which matches no product, so the message reads "command line, ,". The version
    // cases fail on a missing letter, a missing point and a missing major number.
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{},
         "Unable to perform the un-installation\nbecause the product tag was not passed on the command "
         "line\n"},
        {{"-v3.40a"},
         "Unable to perform the un-installation\nbecause the product tag was not passed on the command "
         "line\n"},
        {{"-pNoSuchProduct", "-v3.40a"},
         "Unable to perform the un-installation\nbecause the product tag passed on the command line, "
         "NoSuchProduct,\nis not valid\n"},
        {{"-p", "-v3.40a"},
         "Unable to perform the un-installation\nbecause the product tag passed on the command line, ,\nis "
         "not "
         "valid\n"},
        {{"-pVrex", "-v3.40"}, "Unable to parse the version information"},
        {{"-pVrex", "-v3"}, "Unable to parse the version information"},
        {{"-pVrex", "-vx.40a"}, "Unable to parse the version information"},
    };
    for (const auto& c : cases) {
        const Run_Result run = Run(VREX_UNINSTALL_PROGRAM, c.arguments);
        SCOPED_TRACE(run.out);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(
            Has(run.out, "Fatal Error:\r\n   Unrecoverable Error:\n\t" + c.message + " \n\r\n" + kFatalKey));
        // The closing prompt of a complete run must not appear, as Unrecoverable ends the process
        // before that point.
        EXPECT_FALSE(Has(run.out, kHitAnyKey));
        EXPECT_FALSE(Has(run.out, "Deleting"));
        EXPECT_TRUE(fs::exists(kept));
        EXPECT_TRUE(ValueExists("Vrex", "Version 3.40", "InstallationDirectory"));
    }
    // The privilege probe ran first and stays.
    EXPECT_TRUE(KeyExists(win::HKEY_CLASSES_ROOT, ".thisIsATest"));
}

TEST_F(UninstallTest, TheShippedProductByAnyCaseOfItsTags) {
    // Row 0 is versioned; its name is too short for a shortcut or menu folders.
    const fs::path installed = Installed("Vrex 3.40/bin/Vrex.exe").parent_path().parent_path();
    // These carry the names that the run builds for this version, so they stay only because the
    // steps are skipped, not because the names differ.
    Touch(Shortcut("Vrex V3.40.lnk"));
    Touch(MenuFolder("Vrex V3_40a") / "Vrex.lnk");
    // The option letter and the tag are both matched without regard to case, and the third entry
    // is a second tag for the same product. The extra argument "ignored" shows that text which is
    // no option is passed over.
    for (const char* tag : {"-pVrex", "-PVREX", "-pvrexetpu"}) {
        ASSERT_EQ(Registry_Access::SetMachineValue("Vrex", "Version 3.40", "InstallationDirectory",
                                                   installed.c_str()),
                  0);
        const Run_Result run = Run(VREX_UNINSTALL_PROGRAM, {"ignored", tag, "-V3.40a"});
        SCOPED_TRACE(run.out);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(Has(run.out, Deleted(installed.string() + "\\")));
        EXPECT_TRUE(Has(run.out, kHitAnyKey));
        EXPECT_FALSE(Exists(installed));
        EXPECT_FALSE(KeyExists(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvanta\\Vrex\\Version 3.40"));
        // The run has deleted both the folder and the key. The folder is made again here and the
        // key at the top of the loop, so each tag starts from an installed product.
        fs::create_directories(installed);
    }
    EXPECT_TRUE(fs::exists(Shortcut("Vrex V3.40.lnk")));
    EXPECT_TRUE(fs::exists(MenuFolder("Vrex V3_40a") / "Vrex.lnk"));
}

TEST_F(UninstallTest, RemovalTableTakesEachFolderAndNeverADirectorysParent) {
    const char* product = "Alpha Tools";
    const fs::path exe1 = Installed("alpha/bin/Alpha.exe");
    const fs::path exe2 = Installed("alpha/bin2/Tool.exe");
    const fs::path settingsFolder = Installed("alpha/shared/s.dat").parent_path();
    const fs::path inst = Installed("alpha/inst/sub/x.dat").parent_path().parent_path();
    const fs::path demos = Installed("alpha/demos/d.dat").parent_path();
    const fs::path lettered = Installed("alpha/lettered/l.dat").parent_path();
    // Lies in the parent of all the listed folders. It would vanish if a directory value without a
    // final separator were taken as a file name and reduced to its parent.
    const fs::path sibling = Installed("alpha/keep.txt");
    ASSERT_EQ(Registry_Access::SetMachineSetting(product, kExe1, exe1.c_str()), 0);
    ASSERT_EQ(Registry_Access::SetMachineSetting(product, kExe2, exe2.c_str()), 0);
    ASSERT_EQ(Registry_Access::SetMachineSetting(product, nullptr, settingsFolder.c_str()), 0);
    // Directory values with and without a final separator.
    ASSERT_EQ(
        Registry_Access::SetMachineValue(product, "Version 3.40", "InstallationDirectory", inst.c_str()), 0);
    ASSERT_EQ(Registry_Access::SetMachineValue(product, "Version 3.40", "DemosDirectory",
                                               (demos.string() + "/").c_str()),
              0);
    ASSERT_EQ(
        Registry_Access::SetMachineValue(product, "Version 3.40a", "InstallationDirectory", lettered.c_str()),
        0);

    const Run_Result run = Probe({"-pAlpha", "-v3.40a"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // The folder in the unnamed Settings value comes between the two executables because the first
    // row already reads it. The second row prints nothing more for it, as the folder is gone by
    // then. Values ending in a file name or "/" print "/", the others get a backslash.
    const std::string expected = Deleted(exe1.parent_path().string() + "/") +
                                 Deleted(settingsFolder.string() + "\\") +
                                 Deleted(exe2.parent_path().string() + "/") + Deleted(inst.string() + "\\") +
                                 Deleted(demos.string() + "/") + Deleted(lettered.string() + "\\");
    EXPECT_TRUE(Has(run.out, expected)) << run.out;
    for (const fs::path& gone :
         {exe1.parent_path(), exe2.parent_path(), settingsFolder, inst, demos, lettered})
        EXPECT_FALSE(Exists(gone)) << gone;
    EXPECT_TRUE(fs::exists(sibling));
    for (const char* key : {"Settings", "Version 3.40", "Version 3.40a"})
        EXPECT_FALSE(
            KeyExists(win::HKEY_LOCAL_MACHINE, std::string("SOFTWARE\\Orvanta\\Alpha Tools\\") + key))
            << key;
    // Nothing is left below the product's key once its three subkeys are gone, and the key itself
    // is expected to go too.
    EXPECT_FALSE(KeyExists(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvanta\\Alpha Tools"));
}

// Only one of the two paths is stored in each case. The key is expected to go in both, but the
// program folder goes only when the path is the one read by the first row.
TEST_F(UninstallTest, OneExecutablePathTakesTheWholeSettingsKey) {
    const char* product = "Alpha Tools";
    const fs::path exe = Installed("alpha/bin/Alpha.exe");
    const struct {
        const char* valueName;
        bool folderRemoved;
    } cases[] = {
        {kExe1, true},
        // Row 1's removal takes the key with the second value before row 2 reads it.
        {kExe2, false},
    };
    for (const auto& c : cases) {
        // The first case deletes this folder, so it is made again for the second.
        fs::create_directories(exe.parent_path());
        Touch(exe);
        ASSERT_EQ(Registry_Access::SetMachineSetting(product, c.valueName, exe.c_str()), 0);
        const Run_Result run = Probe({"-pALPHA", "-v3.40a"});
        SCOPED_TRACE(run.out);
        EXPECT_EQ(run.exitCode, 0);
        // The flag says removed while Exists says present, hence the negation.
        EXPECT_EQ(Exists(exe.parent_path()), !c.folderRemoved);
        EXPECT_EQ(Has(run.out, "Deleting"), c.folderRemoved);
        EXPECT_FALSE(KeyExists(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvanta\\Alpha Tools\\Settings"));
    }
}

TEST_F(UninstallTest, VersionedAndToolChainProductsKeepTheirProgramFolders) {
    // Tag, display name, menu entry, and whether the executable folders go.
    const struct {
        const char* tag;
        const char* product;
        const char* menuEntry;
        bool programFoldersRemoved;
    } cases[] = {
        {"-pAlphaTools", "Alpha Tools", "Alpha Tools", true},
        {"-pBETA", "Beta Studio", "Beta Studio V3_40a", false},
        {"-pcc", "Compiler Kit", "Compiler Kit V3_40a", false},
    };
    // The display name, the menu entry and the tag differ for a reason: the shortcut and machine
    // keys use the display name, while the menu folders, uninstall entry and user key use the menu
    // entry. Only the entries of the last two products carry the version, written "V3_40a".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        const std::string name = c.product;
        const fs::path exe1 = Installed(name + "/bin/a.exe");
        const fs::path exe2 = Installed(name + "/tools/b.exe");
        const fs::path inst = Installed(name + "/inst/i.dat").parent_path();
        ASSERT_EQ(Registry_Access::SetMachineSetting(c.product, kExe1, exe1.c_str()), 0);
        ASSERT_EQ(Registry_Access::SetMachineSetting(c.product, kExe2, exe2.c_str()), 0);
        ASSERT_EQ(Registry_Access::SetMachineValue(c.product, "Version 3.40", "InstallationDirectory",
                                                   inst.c_str()),
                  0);
        ASSERT_EQ(Registry_Access::SetUninstallEntry(c.menuEntry, "Uninstall.exe"), 0);
        ASSERT_EQ(Registry_Access::SetUserValue(c.menuEntry, "Version 3.40", "LastOpenProject", "p"), 0);
        Touch(Shortcut(name + " V3.40.lnk"));
        Touch(MenuFolder(c.menuEntry) / "Start.lnk");
        Touch(MenuFolder(c.menuEntry) / "Help.lnk");
        // The menu of one user, which is reached only because the run below passes USERNAME=bob.
        Touch(StandIn("Documents and Settings/bob/Start Menu/Programs") / c.menuEntry / "Mine.lnk");

        const Run_Result run = Probe({c.tag, "-v3.40a"}, "USERNAME=bob");
        SCOPED_TRACE(run.out);
        EXPECT_EQ(run.exitCode, 0);
        // For the last two products the executable paths are deleted from the registry before the
        // removal table is read, so the folders are never looked at.
        EXPECT_EQ(!Exists(exe1.parent_path()), c.programFoldersRemoved);
        EXPECT_EQ(!Exists(exe2.parent_path()), c.programFoldersRemoved);
        // The version key is still processed for all three, so the installation directory goes
        // even where the program folders stay.
        EXPECT_FALSE(Exists(inst));
        EXPECT_FALSE(KeyExists(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvanta\\" + name + "\\Settings"));
        EXPECT_FALSE(Exists(Shortcut(name + " V3.40.lnk")));
        EXPECT_FALSE(Exists(MenuFolder(c.menuEntry)));
        EXPECT_FALSE(Exists(StandIn("Documents and Settings/bob/Start Menu/Programs") / c.menuEntry));
        EXPECT_FALSE(KeyExists(
            win::HKEY_LOCAL_MACHINE,
            std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvanta ") + c.menuEntry));
        EXPECT_FALSE(Has(run.out, "Unable to remove the un-install string"));
        EXPECT_FALSE(KeyExists(win::HKEY_CURRENT_USER, std::string("SOFTWARE\\Orvanta\\") + c.menuEntry));
    }
}

TEST_F(UninstallTest, WithoutAVersionBothNumbersAreMinusOne) {
    // Spells the menu entry for a run without -v: both numbers are -1 and the letter is the byte
    // 0xFF that RunUninstall starts with.
    const std::string menuEntry = std::string("Beta Studio V-1_-1") + '\xFF';
    const fs::path inst = Installed("beta/inst/i.dat").parent_path();
    // "%02d" pads to two characters, and "-1" already has two, so the key is "Version -1.-1".
    ASSERT_EQ(Registry_Access::SetMachineValue("Beta Studio", "Version -1.-1", "InstallationDirectory",
                                               inst.c_str()),
              0);
    ASSERT_EQ(Registry_Access::SetUserValue(menuEntry.c_str(), "Version -1.-1", "LastOpenProject", "p"), 0);
    ASSERT_EQ(Registry_Access::SetUninstallEntry(menuEntry.c_str(), "Uninstall.exe"), 0);
    // The shortcut name has a point between the numbers and no letter, unlike the menu entry
    // above.
    Touch(Shortcut("Beta Studio V-1.-1.lnk"));
    Touch(MenuFolder(menuEntry) / "Start.lnk");

    const Run_Result run = Probe({"-pbeta"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_FALSE(Exists(inst));
    EXPECT_FALSE(Exists(Shortcut("Beta Studio V-1.-1.lnk")));
    EXPECT_FALSE(Exists(MenuFolder(menuEntry)));
    EXPECT_FALSE(KeyExists(win::HKEY_CURRENT_USER, "SOFTWARE\\Orvanta\\" + menuEntry));
    EXPECT_FALSE(Has(run.out, "Unable to remove the un-install string")) << run.out;
}

TEST_F(UninstallTest, ShortNamesKeepShortcutAndMenusAndAMissingEntryWarns) {
    Touch(Shortcut("Tiny V3.40.lnk"));
    Touch(MenuFolder("Tiny") / "Start.lnk");
    // Only a path is formed here and nothing is created, so the registry value names a folder that
    // does not exist.
    const fs::path gone = install / "tiny/never/installed";
    ASSERT_EQ(Registry_Access::SetMachineValue("Tiny", "Version 3.40", "InstallationDirectory", gone.c_str()),
              0);
    const Run_Result run = Probe({"-ptiny", "-v3.40a"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(fs::exists(Shortcut("Tiny V3.40.lnk")));
    EXPECT_TRUE(fs::exists(MenuFolder("Tiny") / "Start.lnk"));
    // A folder that is not there prints no line; the missing uninstall entry is one warning.
    EXPECT_FALSE(Has(run.out, "Deleting")) << run.out;
    // No uninstall entry was stored for this product, so deleting it fails. The exit code is still
    // 0, as the failure is only a warning.
    EXPECT_TRUE(Has(run.out, "Warning:\n\tUnable to remove the un-install string \n\r\n")) << run.out;
    EXPECT_TRUE(Has(run.out, kHitAnyKey));
}

TEST_F(UninstallTest, MenuFoldersLoseTheirFilesAndGoOnlyWhenEmpty) {
    Touch(MenuFolder("Alpha Tools") / "Start.lnk");
    // A file in a subfolder keeps the menu folder alive: the search deletes only entries that are
    // not directories, and the final removal needs an empty folder.
    Touch(MenuFolder("Alpha Tools") / "Sub" / "Other.lnk");
    const fs::path target = install / "linked/kept.txt";
    Touch(target);
    // The link itself should be deleted like any other file, without touching what it points to.
    fs::create_symlink(target, MenuFolder("Alpha Tools") / "Link.lnk");
    const Run_Result run = Probe({"-pAlpha", "-v3.40a"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_FALSE(Exists(MenuFolder("Alpha Tools") / "Start.lnk"));
    EXPECT_FALSE(Exists(MenuFolder("Alpha Tools") / "Link.lnk"));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::exists(MenuFolder("Alpha Tools") / "Sub" / "Other.lnk"));
}

TEST_F(UninstallTest, UserNamesThatLeadElsewhereSkipTheUserMenu) {
    const std::string entry = "Alpha Tools";
    // Each menu path is where the files would be if the name were used unchecked. "../../victim"
    // starts in "Documents and Settings" below the windows folder, climbs two levels to the
    // temporary folder and enters "victim" there. The empty name would give a doubled separator,
    // which is the same as leaving the level out.
    const struct {
        std::string userName;
        fs::path menu;
        bool removed;
    } cases[] = {
        {"bob", StandIn("Documents and Settings/bob/Start Menu/Programs") / entry, true},
        {"../../victim", windows.parent_path() / "victim/Start Menu/Programs" / entry, false},
        {"..\\..\\victim", windows.parent_path() / "victim/Start Menu/Programs" / entry, false},
        {"..", StandIn("Start Menu/Programs") / entry, false},
        {"bob/x", StandIn("Documents and Settings/bob/x/Start Menu/Programs") / entry, false},
        {"", StandIn("Documents and Settings/Start Menu/Programs") / entry, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.userName);
        Touch(c.menu / "Mine.lnk");
        // The quoting keeps backslashes and the empty name intact on their way through the shell.
        const Run_Result run =
            Probe({"-pAlpha", "-v3.40a"}, "USERNAME=" + win::ShellQuote(c.userName.c_str()));
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(!Exists(c.menu / "Mine.lnk"), c.removed);
    }
}

TEST_F(UninstallTest, EngineLibraryPresentMissingAndSurviving) {
    const fs::path system = StandIn("WINDOWS/system32");
    const fs::path library = system / "OrvantaETpu.dll";
    // The program adds a backslash to the system folder before the file name, so the expected text
    // mixes both kinds of separator.
    const std::string missingText =
        "Unable to un-install\n\n   " + system.string() + "\\OrvantaETpu.dll\n\nbecause it does not exist\n";

    Touch(library);
    // A file marked read-only has to be deleted as well.
    fs::permissions(library, fs::perms::owner_read, fs::perm_options::replace);
    Run_Result run = Probe({"-pEngine", "-v3.40a"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_FALSE(Exists(library));
    EXPECT_FALSE(Has(run.out, "Unable to un-install")) << run.out;
    EXPECT_TRUE(Has(run.out, kHitAnyKey));

    // The first run took the file, so this one finds none. That is reported but is no error: the
    // run goes on to the prompt and exits with 0.
    run = Probe({"-pEngine", "-v3.40a"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(Has(run.out, missingText)) << run.out;
    EXPECT_TRUE(Has(run.out, kHitAnyKey));

    // Found by a case-blind open, but a deletion takes the exact name only: the file survives.
    const fs::path other = system / "orvantaetpu.DLL";
    Touch(other);
    const fs::path inst = Installed("engine/inst/i.dat").parent_path();
    // Would be removed by the registry pass, which comes after the library step, so it shows
    // whether the run stopped there.
    ASSERT_EQ(Registry_Access::SetMachineValue("Engine Pack", "Version 3.40", "InstallationDirectory",
                                               inst.c_str()),
              0);
    run = Probe({"-pEngine", "-v3.40a"});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_TRUE(
        Has(run.out, "Unable to un-install the following file:\n\n   " + system.string() +
                         "\\OrvantaETpu.dll\n\nfor unknown reasons.\n\nPlease close all programs, reboot "
                         "your computer,\nand re-run this un-install program.\n"))
        << run.out;
    // The process ends inside RemoveEngineLibrary, so neither of the two prompts is printed.
    EXPECT_FALSE(Has(run.out, "Hit any key")) << run.out;
    EXPECT_TRUE(fs::exists(other));
    // None of the later steps ran.
    EXPECT_TRUE(fs::exists(inst));
}

TEST_F(UninstallTest, SweepRemovesStaleEntriesOfEveryProductAndKeepsLiveOnes) {
    // The run at the end uninstalls another product, for which nothing is set up here. What
    // changes in the keys of these three products is therefore the work of
    // RemoveStaleRegistrations.
    const fs::path liveExe = Installed("gamma/bin/g.exe");
    const fs::path liveVersion = Installed("gamma/v320/x.dat").parent_path();
    const fs::path alphaProgram = Installed("alpha/bin/Alpha.exe");
    // Gamma: one stale and one live program, one stale and one live version, a stale association.
    ASSERT_EQ(Registry_Access::SetMachineSetting("Gamma Bench", kExe1, (install / "gamma/gone.exe").c_str()),
              0);
    ASSERT_EQ(Registry_Access::SetMachineSetting("Gamma Bench", kExe2, liveExe.c_str()), 0);
    ASSERT_EQ(Registry_Access::SetMachineValue("Gamma Bench", "Version 3.30", "InstallationDirectory",
                                               (install / "gamma/v330").c_str()),
              0);
    ASSERT_EQ(Registry_Access::SetMachineValue("Gamma Bench", "Version 3.20", "InstallationDirectory",
                                               liveVersion.c_str()),
              0);
    // No file is created at this path, which is what makes the association stale.
    const std::string staleProgram = (install / "gamma/Gamma.exe").string();
    ASSERT_EQ(Registry_Access::SetFileAssociation(staleProgram.c_str(), "GammaProject", "Gamma", "i.ico", 0),
              0);
    // Beta: nothing of it left, so its key goes.
    ASSERT_EQ(Registry_Access::SetMachineSetting("Beta Studio", kExe1, (install / "beta/gone.exe").c_str()),
              0);
    // An empty installation directory counts as stale too, so both entries of this product go and
    // its key with them.
    ASSERT_EQ(Registry_Access::SetMachineValue("Beta Studio", "Version 2.10", "InstallationDirectory", ""),
              0);
    // Alpha: its program and association are live.
    ASSERT_EQ(Registry_Access::SetMachineSetting("Alpha Tools", kExe1, alphaProgram.c_str()), 0);
    ASSERT_EQ(Registry_Access::SetFileAssociation(alphaProgram.c_str(), "AlphaProject", "Alpha", "i.ico", 0),
              0);

    const Run_Result run = Probe({"-pTiny", "-v3.40a"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(
        Has(run.out, "Please Note:\n\tDeleting the following file association ...\n   .GammaProject   --> " +
                         staleProgram + "\n \n\r\n"))
        << run.out;
    EXPECT_FALSE(Has(run.out, ".AlphaProject")) << run.out;

    // The two values lie in the same Settings key, so the stale one must go without taking the key
    // and the live one along.
    EXPECT_FALSE(ValueExists("Gamma Bench", "Settings", kExe1));
    EXPECT_TRUE(ValueExists("Gamma Bench", "Settings", kExe2));
    EXPECT_FALSE(KeyExists(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvanta\\Gamma Bench\\Version 3.30"));
    EXPECT_TRUE(ValueExists("Gamma Bench", "Version 3.20", "InstallationDirectory"));
    // An association consists of an extension key and a second key with the suffix "_auto_file";
    // both must go.
    for (const char* key : {".GammaProject", "GammaProject_auto_file"})
        EXPECT_FALSE(KeyExists(win::HKEY_CLASSES_ROOT, key)) << key;
    EXPECT_FALSE(KeyExists(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvanta\\Beta Studio"));
    EXPECT_TRUE(ValueExists("Alpha Tools", "Settings", kExe1));
    EXPECT_TRUE(KeyExists(win::HKEY_CLASSES_ROOT, "AlphaProject_auto_file\\shell\\open\\command"));
    // What the sweep judged live is still there.
    EXPECT_TRUE(fs::exists(liveExe));
    EXPECT_TRUE(fs::exists(liveVersion));
    EXPECT_TRUE(fs::exists(alphaProgram));
}

TEST_F(UninstallTest, ValuesNamingProtectedPlacesLeaveThemUntouched) {
    Touch(home / "mine.txt");
    Touch(windows / "WINDOWS/system32/other.dll");
    // The program runs with the temporary folder as its working directory, so the value "relative"
    // would reach exactly this folder if it were accepted.
    Touch(folder / "relative/r.txt");
    const fs::path target = Installed("linked/kept.txt");
    fs::create_symlink(target.parent_path(), install / "link");
    // printsDeleting tells where a value is stopped. RemoveInstalledFolder drops empty and
    // relative values before it prints. The absolute paths get as far as RemoveTree, which refuses
    // the protected ones after the line is out.
    const struct {
        std::string value;
        fs::path kept;
        bool printsDeleting;
    } cases[] = {
        {home.string(), home / "mine.txt", true},
        {home.string() + "/", home / "mine.txt", true},
        {folder.string(), home / "mine.txt", true},
        {registry.string(), registry, true},
        {windows.string(), windows / "WINDOWS/system32/other.dll", true},
        {"relative", folder / "relative/r.txt", false},
        {".\\relative", folder / "relative/r.txt", false},
        {"", folder / "relative/r.txt", false},
        {(install / "link").string(), target, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Each run deletes the version key, so the value is written anew for every case.
        ASSERT_EQ(Registry_Access::SetMachineValue("Alpha Tools", "Version 3.40", "InstallationDirectory",
                                                   c.value.c_str()),
                  0);
        const Run_Result run = Probe({"-pAlpha", "-v3.40a"});
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_TRUE(fs::exists(c.kept)) << run.out;
        EXPECT_EQ(Has(run.out, "Deleting"), c.printsDeleting) << run.out;
    }
    // The link went, its target stayed.
    EXPECT_FALSE(Exists(install / "link"));
    EXPECT_TRUE(fs::exists(target));
}

TEST_F(UninstallTest, AFailedPrivilegeProbeWarnsAndTheRunGoesOn) {
    // A store whose folder cannot be made: every registry call fails.
    std::ofstream(folder / "file") << "x";
    // Deleting the shortcut needs only the display name and the version, so it must work even when
    // the registry cannot be used.
    Touch(Shortcut("Alpha Tools V3.40.lnk"));
    // Replaces the store for the child program only; the test process keeps the one from SetUp.
    const Run_Result run = Probe({"-pAlpha", "-v3.40a"},
                                 "VREX_REGISTRY_DIR=" + win::ShellQuote((folder / "file/registry").c_str()));
    // With no registry values to read, the run still passes through all its steps and ends
    // normally at the prompt.
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(Has(run.out,
                    "Warning:\n\tYou may not have the required privileges to properly un-install this "
                    "software. \n\r\n"))
        << run.out;
    EXPECT_FALSE(Exists(Shortcut("Alpha Tools V3.40.lnk")));
    EXPECT_TRUE(Has(run.out, kHitAnyKey));
}

} // namespace
