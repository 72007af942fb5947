#include "settings/Parameter.h"
#include "settings/SettingsPlace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <functional>
#include <iterator>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mirel {
namespace {

namespace fs = std::filesystem;
using TLines = std::vector<std::string>;

// "環境設定" in Shift-JIS: its bytes must pass through untouched.
const std::string SjisHeader = "Mirel.exe \x8A\xC2\x8B\xAB\x90\xDD\x92\xE8";

class TTempDir {
public:
    TTempDir() {
        std::string Pattern = (fs::temp_directory_path() / "mirel-settings-XXXXXX").string();
        if (!::mkdtemp(Pattern.data())) throw std::runtime_error("mkdtemp failed");
        FPath = Pattern;
    }
    ~TTempDir() {
        std::error_code Ignored;
        fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, Ignored);
        // Folders a test locked are opened again, so that what they hold can go.
        for (fs::recursive_directory_iterator It(FPath, Ignored), End; It != End;
             It.increment(Ignored))
            if (It->is_directory(Ignored))
                fs::permissions(It->path(), fs::perms::owner_all, fs::perm_options::add, Ignored);
        fs::remove_all(FPath, Ignored);
    }
    const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
};

void WriteBytes(const fs::path& Path, const std::string& Bytes) {
    std::ofstream(Path, std::ios::binary) << Bytes;
}

std::string ReadBytes(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), {}};
}

TLines FilesIn(const fs::path& Dir) {
    TLines Names;
    for (const auto& Entry : fs::directory_iterator(Dir))
        Names.push_back(Entry.path().filename());
    std::sort(Names.begin(), Names.end());
    return Names;
}

void Fill(TParameter& P, const TLines& Lines) {
    P.Clear();
    for (const std::string& Line : Lines)
        P.Add(Line);
}

TEST(ParameterFileName, DerivesFromExecutableUnlessSet) {
    struct TCase {
        const char* Dir;
        const char* FileName;
        const char* Exe;
        const char* WantDir;
        const char* WantFileName;
        const char* WantFullName;
    };
    const TCase Cases[] = {
        {"", "", "/opt/app/mirel", "/opt/app/", "mirel.ini", "/opt/app/mirel.ini"},
        {"", "", "/opt/app/mirel.bin", "/opt/app/", "mirel.ini", "/opt/app/mirel.ini"},
        {"", "", "/opt/app/my.tool.v2", "/opt/app/", "my.tool.ini", "/opt/app/my.tool.ini"},
        {"", "", "/opt/app.d/mirel", "/opt/app.d/", "mirel.ini", "/opt/app.d/mirel.ini"},
        {"", "", "/opt/app/.mirel", "/opt/app/", ".mirel.ini", "/opt/app/.mirel.ini"},
        {"", "", "/mirel", "/", "mirel.ini", "/mirel.ini"},
        {"", "", "mirel", "", "mirel.ini", ""},
        {"/etc/cfg", "", "/opt/app/mirel", "/etc/cfg", "mirel.ini", "/etc/cfg/mirel.ini"},
        {"/etc/cfg/", "", "/opt/app/mirel", "/etc/cfg/", "mirel.ini", "/etc/cfg/mirel.ini"},
        {"", "my.conf", "/opt/app/mirel", "/opt/app/", "my.conf", "/opt/app/my.conf"},
        {"/etc/cfg", "", "", "/etc/cfg", "", ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Dir) + " | " + Case.FileName + " | " + Case.Exe);
        TParameter P;
        P.SetDir(Case.Dir);
        P.SetFileName(Case.FileName);
        P.SetExeName(Case.Exe);
        EXPECT_EQ(P.ExeName(), Case.Exe);
        EXPECT_EQ(P.Dir(), Case.WantDir);
        EXPECT_EQ(P.FileName(), Case.WantFileName);
        EXPECT_EQ(P.FullName(), Case.WantFullName);
    }
}

TEST(ParameterFileName, EmptyValueFallsBackToExecutable) {
    TParameter P;
    P.SetDir("");
    P.SetFileName("");
    EXPECT_EQ(P.FullName(), "");

    P.SetExeName("/opt/app/mirel.bin");
    P.SetDir("/etc/cfg");
    P.SetFileName("other.ini");
    EXPECT_EQ(P.FullName(), "/etc/cfg/other.ini");
    P.SetDir("");
    P.SetFileName("");
    EXPECT_EQ(P.FullName(), "/opt/app/mirel.ini");
}

TEST(ParameterOpen, BindsToRunningProgramKeepingPresetDir) {
    const fs::path Exe = fs::read_symlink("/proc/self/exe");
    const std::string IniName = Exe.filename().string() + ".ini"; // the test binary has no dot
    TTempDir Temp;
    WriteBytes(Temp.Path() / IniName, "Left=3\r\n");
    TParameter P;
    P.SetDir(Temp.Path().string());
    P.Open();
    EXPECT_EQ(P.ExeName(), Exe.string());
    EXPECT_EQ(P.Dir(), Temp.Path().string());
    EXPECT_EQ(P.FileName(), IniName);
    EXPECT_EQ(P.ReadInteger("Left"), 3);
}

TEST(ParameterLoad, SplitsLinesAndKeepsBytes) {
    struct TCase {
        std::string Bytes;
        TLines Want;
    };
    const TCase Cases[] = {
        {"", {}},
        {"\r\n", {""}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\nc\r\n", {"a", "b", "c"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\r\n", {"a", ""}},
        {"a\r\n\r\n\r\nb", {"a", "", "", "b"}},
        {std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
        {std::string("\0a", 2), {}},
        {SjisHeader + "\r\nLeft=1\r\n", {SjisHeader, "Left=1"}},
        {"\xEF\xBB\xBFx=\t1 \r\n", {"\xEF\xBB\xBFx=\t1 "}},
    };
    TTempDir Temp;
    TParameter P;
    P.SetDir(Temp.Path().string());
    P.SetFileName("mirel.ini");
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::PrintToString(Case.Bytes));
        Fill(P, {"stale"});
        WriteBytes(P.FullName(), Case.Bytes);
        P.Load();
        EXPECT_EQ(P.Lines(), Case.Want);
        EXPECT_EQ(P.Count(), static_cast<int>(Case.Want.size()));
    }
}

TEST(ParameterLoad, WithoutFileKeepsLines) {
    TTempDir Temp;
    fs::create_directory(Temp.Path() / "folder.ini");
    const std::pair<std::string, std::string> Cases[] = {
        {Temp.Path().string(), "missing.ini"}, // no such file
        {Temp.Path().string(), "folder.ini"},  // a folder where the file would be
        {"", "mirel.ini"},                     // not bound to a folder
    };
    for (const auto& [Dir, FileName] : Cases) {
        SCOPED_TRACE(FileName);
        TParameter P;
        P.SetDir(Dir);
        P.SetFileName(FileName);
        P.Add("Left=1");
        P.Load();
        EXPECT_EQ(P.Lines(), TLines{"Left=1"});
    }
}

TEST(ParameterSave, WritesCrLfAfterEveryLineAndReadsBack) {
    TTempDir Temp;
    TParameter Unbound;
    Unbound.Add("x=1");
    EXPECT_NO_THROW(Unbound.Save());

    const std::pair<TLines, std::string> Cases[] = {
        {{}, ""},
        {{""}, "\r\n"},
        {{SjisHeader, "Left=5", "", "OpenDir=\x1A"},
         SjisHeader + "\r\nLeft=5\r\n\r\nOpenDir=\x1A\r\n"},
    };
    for (const auto& [Lines, Bytes] : Cases) {
        SCOPED_TRACE(testing::PrintToString(Bytes));
        TParameter P;
        P.SetDir(Temp.Path().string());
        P.SetFileName("mirel.ini");
        Fill(P, Lines);
        P.Save();
        EXPECT_EQ(ReadBytes(P.FullName()), Bytes);
        TParameter Back;
        Back.SetDir(P.Dir());
        Back.SetFileName(P.FileName());
        Back.Load();
        EXPECT_EQ(Back.Lines(), Lines);
    }
    EXPECT_EQ(FilesIn(Temp.Path()), TLines{"mirel.ini"});
}

TEST(ParameterSave, FailureRaisesAndKeepsOldFile) {
    struct TCase {
        const char* What;
        std::function<void(const fs::path&)> Prepare;
        bool FullDisk;
    };
    const TCase Cases[] = {
        {"folder is a plain file", [](const fs::path& Dir) { WriteBytes(Dir / "cfg", "old"); },
         false},
        {"a folder takes the file's name",
         [](const fs::path& Dir) { fs::create_directories(Dir / "cfg" / "mirel.ini"); }, false},
        {"disk fills while writing",
         [](const fs::path& Dir) {
             fs::create_directory(Dir / "cfg");
             WriteBytes(Dir / "cfg" / "mirel.ini", "Left=1\r\n");
         },
         true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        TTempDir Temp;
        Case.Prepare(Temp.Path());
        const fs::path Cfg = Temp.Path() / "cfg";
        const std::string OldBytes =
            fs::is_regular_file(Cfg / "mirel.ini") ? ReadBytes(Cfg / "mirel.ini") : std::string();
        TParameter P;
        P.SetDir(Cfg.string());
        P.SetFileName("mirel.ini");
        P.Add("OpenDir=" + std::string(64 * 1024, 'x'));

        // A file-size limit makes write() fail part-way even for root, like a full disk.
        rlimit Saved{};
        ::getrlimit(RLIMIT_FSIZE, &Saved);
        if (Case.FullDisk) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit Small = Saved;
            Small.rlim_cur = 4096;
            ::setrlimit(RLIMIT_FSIZE, &Small);
        }
        try {
            P.Save();
            ADD_FAILURE() << "Save succeeded";
        } catch (const EFCreateError& Error) {
            EXPECT_NE(Error.Message().find("\"" + P.FullName() + "\""), std::string::npos)
                << Error.Message();
        }
        ::setrlimit(RLIMIT_FSIZE, &Saved);

        if (fs::is_directory(Cfg)) {
            if (!OldBytes.empty()) {
                EXPECT_EQ(ReadBytes(Cfg / "mirel.ini"), OldBytes);
            }
            EXPECT_EQ(FilesIn(Cfg), TLines{"mirel.ini"}); // no temporary file left behind
        } else {
            EXPECT_EQ(ReadBytes(Cfg), "old");
        }
    }
}

TEST(ParameterSave, KeepsPermissionsAndLinks) {
    TTempDir Temp;
    TParameter P;
    P.SetDir(Temp.Path().string());
    P.SetFileName("mirel.ini");
    P.Add("Left=1");

    const mode_t OldMask = ::umask(022);
    P.Save();
    ::umask(OldMask);
    EXPECT_EQ(fs::status(P.FullName()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);

    fs::permissions(P.FullName(), fs::perms::owner_read | fs::perms::owner_write);
    P.Save();
    EXPECT_EQ(fs::status(P.FullName()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);

    fs::create_directory(Temp.Path() / "link");
    fs::create_symlink(P.FullName(), Temp.Path() / "link" / "mirel.ini");
    TParameter ViaLink;
    ViaLink.SetDir((Temp.Path() / "link").string());
    ViaLink.SetFileName("mirel.ini");
    ViaLink.Add("Left=2");
    ViaLink.Save();
    EXPECT_TRUE(fs::is_symlink(ViaLink.FullName()));
    EXPECT_EQ(ReadBytes(P.FullName()), "Left=2\r\n");
    EXPECT_EQ(FilesIn(Temp.Path()), (TLines{"link", "mirel.ini"}));

    // A link whose target does not exist yet gets the target made, and stays a link.
    fs::remove(P.FullName());
    ViaLink.Save();
    EXPECT_TRUE(fs::is_symlink(ViaLink.FullName()));
    EXPECT_EQ(ReadBytes(P.FullName()), "Left=2\r\n");
}

TEST(ParameterRead, ValueByName) {
    const TLines Lines = {
        SjisHeader,     "left=5",   "Left=7", "OpenDir=/a=b/", "Empty=",
        "SaveDir=\x1A", "NoEquals", " Top=1", "\x83\x41=kana", "Width=\x1A\x1A",
    };
    struct TCase {
        const char* Name;
        const char* Want; // nullptr: EValueName
    };
    const TCase Cases[] = {
        {"Left", "5"},         // case-insensitive, and the first of two lines wins
        {"LEFT", "5"},         //
        {"OpenDir", "/a=b/"},  // everything after the first "="
        {"SaveDir", ""},       // the placeholder
        {"Width", "\x1A\x1A"}, // only the lone 0x1A is the placeholder
        {"\x83\x41", "kana"},  //
        {"Empty", nullptr},    // nothing after "="
        {"Missing", nullptr},  //
        {"NoEquals", nullptr}, // a line without "=" belongs to no name
        {"Lef", nullptr},      // a prefix is not the name
        {"Top", nullptr},      // blanks are part of the name
        {"\x83\x61", nullptr}, // a Shift-JIS second byte is not a letter to fold
    };
    TParameter P;
    Fill(P, Lines);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        if (Case.Want) {
            EXPECT_EQ(P.ReadValue(Case.Name), Case.Want);
            continue;
        }
        try {
            P.ReadValue(Case.Name);
            ADD_FAILURE() << "no exception";
        } catch (const EValueName& Error) {
            EXPECT_EQ(Error.Message(),
                      "Name '" + std::string(Case.Name) + "' is not found in parameters.");
        }
        EXPECT_THROW(P.ReadInteger(Case.Name), EValueName);
    }
}

TEST(ParameterRead, IntegerIsStrictDecimal) {
    const std::pair<const char*, int> Good[] = {
        {"0", 0},
        {"5", 5},
        {"-12", -12},
        {"+7", 7},
        {"007", 7},
        {"-0", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
    };
    const char* Bad[] = {"",    " 5",         "5 ",          "5x",   "-",
                         "+",   "+-5",        "--5",         "0x10", "$10",
                         "1e3", "2147483648", "-2147483649", "1.0",  "99999999999999999999"};
    TParameter P;
    for (const auto& [Text, Want] : Good) {
        SCOPED_TRACE(Text);
        P.WriteValue("N", Text);
        EXPECT_EQ(P.ReadInteger("N"), Want);
    }
    for (const char* Text : Bad) {
        SCOPED_TRACE(Text);
        P.WriteValue("N", Text); // "" becomes the placeholder, which reads back as ""
        try {
            P.ReadInteger("N");
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& Error) {
            EXPECT_EQ(Error.Message(), "'" + std::string(Text) + "' is not a valid integer value");
        }
    }
}

TEST(ParameterWrite, RewritesFirstLineOfNameOrAppends) {
    struct TCase {
        TLines Before;
        const char* Name;
        const char* Value;
        TLines After;
    };
    const TCase Cases[] = {
        {{"left=5", "Left=7"}, "Left", "9", {"Left=9", "Left=7"}},
        {{"Top=1"}, "Width", "3", {"Top=1", "Width=3"}},
        {{"A=1"}, "A", "", {"A=\x1A"}},
        {{"Head", "OpenDir=", "Tail"}, "OpenDir", "/a=b/", {"Head", "OpenDir=/a=b/", "Tail"}},
        {{"NoEquals"}, "NoEquals", "1", {"NoEquals", "NoEquals=1"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TParameter P;
        Fill(P, Case.Before);
        P.WriteValue(Case.Name, Case.Value);
        EXPECT_EQ(P.Lines(), Case.After);
    }

    const std::pair<int, const char*> Integers[] = {
        {0, "N=0"}, {-5, "N=-5"}, {INT_MAX, "N=2147483647"}, {INT_MIN, "N=-2147483648"}};
    for (const auto& [Value, Line] : Integers) {
        TParameter P;
        P.WriteInteger("N", Value);
        EXPECT_EQ(P.Lines(), TLines{Line});
        EXPECT_EQ(P.ReadInteger("N"), Value);
    }
}

TEST(ParameterLines, AddInsertDeleteWithinBounds) {
    TParameter P;
    EXPECT_EQ(P.Add("b"), 0);
    EXPECT_EQ(P.Add("d"), 1);
    P.Insert(0, "a");
    P.Insert(2, "c");
    P.Insert(4, "e");
    EXPECT_EQ(P.Lines(), (TLines{"a", "b", "c", "d", "e"}));
    P.Delete(4);
    P.Delete(0);
    EXPECT_EQ(P.Lines(), (TLines{"b", "c", "d"}));
    EXPECT_THROW(P.Insert(-1, "x"), ERangeError);
    EXPECT_THROW(P.Insert(4, "x"), ERangeError);
    EXPECT_THROW(P.Delete(3), ERangeError);
    EXPECT_THROW(P.Delete(-1), ERangeError);
    EXPECT_EQ(P.Count(), 3);
    P.Clear();
    EXPECT_EQ(P.Count(), 0);
}

// A later run of the program: values are rewritten in place, the header, blank lines and
// hand-added lines stay where they are, and missing keys are appended.
TEST(ParameterSettingsFile, LaterRunRewritesInPlace) {
    TTempDir Temp;
    const std::string Before = SjisHeader + "\r\nleft=10\r\n\r\n# mine\r\nOpenDir=\x1A\r\n";
    TParameter P;
    P.SetExeName((Temp.Path() / "mirel").string());
    WriteBytes(P.FullName(), Before);
    P.Load();
    P.WriteInteger("Left", -20);
    P.WriteValue("OpenDir", "/home/u/a=b");
    P.WriteInteger("HTop", 3);
    EXPECT_EQ(ReadBytes(P.FullName()), Before); // nothing reaches the disk until Save
    P.Save();
    EXPECT_EQ(ReadBytes(P.FullName()),
              SjisHeader + "\r\nLeft=-20\r\n\r\n# mine\r\nOpenDir=/home/u/a=b\r\nHTop=3\r\n");
}

// Where the settings go: beside the program when its folder holds the file or can really be
// written, else in the user's configuration folder.
TEST(SettingsPlace, BesideTheProgramUnlessItsFolderCannotTakeTheFile) {
    TTempDir Temp;
    const std::string Config = (Temp.Path() / "config").string();
    const fs::path Open = Temp.Path() / "open", Locked = Temp.Path() / "locked",
                   Holding = Temp.Path() / "holding";
    for (const fs::path& Folder : {Open, Locked, Holding})
        fs::create_directory(Folder);
    WriteBytes(Holding / "mirel.ini", "Left=1\r\n");
    for (const fs::path& Folder : {Locked, Holding})
        fs::permissions(Folder, fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec);
    // Root writes into a folder whatever its permission bits say; others do not.
    const bool Root = ::geteuid() == 0;
    struct TCase {
        const char* What;
        std::string Folder;
        bool Writable;
        bool Beside;
        std::string ConfigFolder;
    };
    const TCase Cases[] = {
        {"writable folder", Open.string() + "/", true, true, Config},
        {"read-only folder", Locked.string() + "/", Root, Root, Config},
        // Another user's file there is read, but the settings go to the user's own folder.
        {"read-only folder holding the file", Holding.string() + "/", Root, Root, Config},
        {"no configuration folder to go to", Locked.string() + "/", Root, true, ""},
        // Its permission bits let root pass, yet no file can be made there.
        {"/proc", "/proc/", false, false, Config},
        {"missing folder", (Temp.Path() / "missing").string() + "/", false, false, Config},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        EXPECT_EQ(FolderWritable(Case.Folder), Case.Writable);
        EXPECT_EQ(SettingsFolder(Case.Folder, "mirel.ini", "mirel", Case.ConfigFolder),
                  Case.Beside ? Case.Folder : Config + "/mirel/");
    }
    // Asking leaves nothing behind.
    EXPECT_TRUE(FilesIn(Open).empty());
    EXPECT_EQ(FilesIn(Holding), TLines{"mirel.ini"});
}

// The choice itself, with the answer to "can this folder be written" given, so that it does
// not depend on who runs the test: a program folder the user cannot write sends the settings
// to the user's folder, reading the file beside the program until the user has their own.
TEST(SettingsPlace, AFileBesideALockedProgramStandsInUntilTheUserHasTheirOwn) {
    TTempDir Temp;
    const std::string Holding = (Temp.Path() / "holding").string() + "/",
                      Bare = (Temp.Path() / "bare").string() + "/",
                      Fresh = (Temp.Path() / "fresh").string(),
                      Settled = (Temp.Path() / "settled").string();
    for (const std::string& Folder : {Holding, Bare, Fresh, Settled + "/mirel"})
        fs::create_directories(Folder);
    WriteBytes(Holding + "mirel.ini", "Left=1\r\n");
    WriteBytes(Settled + "/mirel/mirel.ini", "Left=2\r\n");
    struct TCase {
        const char* What;
        std::string ExeFolder;
        bool Writable;
        std::string ConfigFolder;
        std::string Folder;
        std::string ReadFrom;
    };
    const TCase Cases[] = {
        {"writable, holding the file", Holding, true, Fresh, Holding, ""},
        {"writable, no file", Bare, true, Fresh, Bare, ""},
        {"locked, holding the file, user has none", Holding, false, Fresh, Fresh + "/mirel/",
         Holding + "mirel.ini"},
        {"locked, holding the file, user has their own", Holding, false, Settled,
         Settled + "/mirel/", ""},
        {"locked, no file", Bare, false, Fresh, Fresh + "/mirel/", ""},
        // Nowhere else to go: the file stays where it is, and saving it reports the folder.
        {"locked, no configuration folder", Holding, false, "", Holding, ""},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        std::vector<std::string> Asked;
        const TSettingsPlace Place =
            ChooseSettingsPlace(Case.ExeFolder, "mirel.ini", "mirel", Case.ConfigFolder,
                                [&](const std::string& Folder) {
                                    Asked.push_back(Folder);
                                    return Case.Writable;
                                });
        EXPECT_EQ(Place.Folder, Case.Folder);
        EXPECT_EQ(Place.ReadFrom, Case.ReadFrom);
        if (!Case.ConfigFolder.empty()) {
            EXPECT_EQ(Asked, TLines{Case.ExeFolder});
        }
    }
    // Choosing makes no folder and touches no file.
    EXPECT_TRUE(FilesIn(Fresh).empty());
    EXPECT_EQ(FilesIn(Holding), TLines{"mirel.ini"});
}

TEST(SettingsPlace, UserConfigurationFolder) {
    const char* SavedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* SavedHome = std::getenv("HOME");
    const std::string OldConfig = SavedConfig ? SavedConfig : "",
                      OldHome = SavedHome ? SavedHome : "";
    struct TCase {
        const char* Config; // nullptr: unset
        const char* Home;
        const char* Expected;
    };
    const TCase Cases[] = {
        {"/x/cfg", "/home/u", "/x/cfg"},
        {nullptr, "/home/u", "/home/u/.config"},
        {"", "/home/u/", "/home/u/.config"},
        // A relative path is no configuration folder, by the XDG rules.
        {"cfg", "/home/u", "/home/u/.config"},
        {nullptr, "/", "/.config"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Expected);
        if (Case.Config)
            ::setenv("XDG_CONFIG_HOME", Case.Config, 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        ::setenv("HOME", Case.Home, 1);
        EXPECT_EQ(UserConfigFolder(), Case.Expected);
    }
    if (SavedConfig)
        ::setenv("XDG_CONFIG_HOME", OldConfig.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    if (SavedHome)
        ::setenv("HOME", OldHome.c_str(), 1);
    else
        ::unsetenv("HOME");
}

// An installed program run by root from a read-only mount: access() and the permission bits
// say root may write, the mount says no. The settings then live in the user's configuration
// folder, which the first save creates. The program's folder is made read-only by a bind
// mount in a mount namespace of a child process, so nothing outside the child sees it.
TEST(SettingsPlace, RootOnAReadOnlyMountSavesUnderTheConfigurationFolder) {
    TTempDir Temp;
    const fs::path Exe = fs::read_symlink("/proc/self/exe");
    const std::string ExeFolder = Exe.parent_path().string();
    const fs::path Config = Temp.Path() / "config";
    const fs::path Expected = Config / Exe.filename() / (Exe.filename().string() + ".ini");
    ASSERT_FALSE(fs::exists(ExeFolder + "/" + Expected.filename().string()));
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        ::close(Pipe[0]);
        auto Report = [&](const std::string& Message, int Status) {
            if (::write(Pipe[1], Message.data(), Message.size()) < 0) Status = 2;
            ::_exit(Status);
        };
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(ExeFolder.c_str(), ExeFolder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, ExeFolder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                    nullptr) != 0)
            Report("no mount namespace", 77);
        ::setenv("XDG_CONFIG_HOME", Config.c_str(), 1);
        if (FolderWritable(ExeFolder)) Report("the read-only folder counts as writable", 1);
        try {
            TParameter P;
            P.Open();
            if (P.FullName() != Expected.string()) Report("settings at " + P.FullName(), 1);
            P.Add("Left=1");
            P.Save();
        } catch (const std::exception& Error) {
            Report(Error.what(), 1);
        }
        Report("", 0);
    }
    ::close(Pipe[1]);
    std::string Message;
    char Buffer[256];
    for (ssize_t Got; (Got = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;)
        Message.append(Buffer, size_t(Got));
    ::close(Pipe[0]);
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFEXITED(Status));
    if (WEXITSTATUS(Status) == 77) GTEST_SKIP() << "mounts need root: " << Message;
    ASSERT_EQ(WEXITSTATUS(Status), 0) << Message;
    EXPECT_EQ(ReadBytes(Expected), "Left=1\r\n");
    EXPECT_EQ(fs::status(Expected.parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
}

// How a run in a child process as another user ended: Skip when the test cannot be made here.
struct TOtherUserRun {
    enum { Done, Failed, Skip } Outcome;
    std::string Message;
};

// Runs Body in a child process as a user who cannot write Locked: run as root, the child
// becomes "nobody" (permission bits do not stop root); run as anyone else, the locked folder
// stops them as it is. Body's answer, or the message of what it threw, comes back.
TOtherUserRun RunAsAnotherUser(const fs::path& Locked, const std::function<std::string()>& Body) {
    int Pipe[2];
    if (::pipe(Pipe) != 0) return {TOtherUserRun::Failed, "no pipe"};
    const pid_t Child = ::fork();
    if (Child < 0) return {TOtherUserRun::Failed, "no fork"};
    if (Child == 0) {
        ::close(Pipe[0]);
        auto Report = [&](const std::string& Message, int Status) {
            if (::write(Pipe[1], Message.data(), Message.size()) < 0) Status = 2;
            ::_exit(Status);
        };
        const gid_t Nobody = 65534;
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 ||
                                 ::setuid(Nobody) != 0))
            Report("cannot become nobody", 77);
        if (FolderWritable(Locked.string())) Report("the locked folder is writable", 77);
        try {
            Report(Body(), 0);
        } catch (const std::exception& Error) {
            Report(Error.what(), 1);
        }
    }
    ::close(Pipe[1]);
    std::string Message;
    char Buffer[512];
    for (ssize_t Got; (Got = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;)
        Message.append(Buffer, size_t(Got));
    ::close(Pipe[0]);
    int Status = 0;
    if (::waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status))
        return {TOtherUserRun::Failed, "the child did not exit"};
    if (WEXITSTATUS(Status) == 77) return {TOtherUserRun::Skip, Message};
    return {WEXITSTATUS(Status) == 0 ? TOtherUserRun::Done : TOtherUserRun::Failed, Message};
}

// An installed program: its folder "bin" locked, holding the file root's first run left
// there, read by all. Config, the user's configuration folder, is the other user's to write
// unless Writable is false. Returns the folder that holds them.
fs::path InstalledProgram(const TTempDir& Temp, const std::string& Beside, bool Writable) {
    const fs::path Bin = Temp.Path() / "bin", Config = Temp.Path() / "config";
    fs::create_directories(Bin);
    fs::create_directories(Config);
    WriteBytes(Bin / "mirel.ini", Beside);
    const fs::perms ReadAndEnter = fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec;
    // "nobody" must reach the folders below the temporary one.
    fs::permissions(Temp.Path(), ReadAndEnter | fs::perms::owner_write);
    fs::permissions(Bin, ReadAndEnter);
    fs::permissions(Bin / "mirel.ini",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (::geteuid() == 0 && Writable && ::chown(Config.c_str(), 65534, 65534) != 0)
        throw std::runtime_error("chown failed");
    if (!Writable) fs::permissions(Config, ReadAndEnter);
    return Temp.Path();
}

// The other user's run: open, show what was read, change Left, close.
std::string OpenChangeAndClose(const fs::path& Root, int Left) {
    ::setenv("XDG_CONFIG_HOME", (Root / "config").c_str(), 1);
    TParameter P;
    P.OpenFor((Root / "bin" / "mirel").string());
    const std::string Seen = P.LoadedName() + "|" + P.ReadValue("Left") + "|" +
                             P.ReadValue("OpenDir") + "|" + P.FullName();
    P.WriteInteger("Left", Left);
    P.Save();
    return Seen;
}

// Another user of an installed program whose folder holds root's settings file: the values
// are read from it, the close writes the user's own file without an error, the next start
// reads that one, and the file beside the program is never touched.
TEST(SettingsPlace, AnotherUsersFileBesideTheProgramIsReadAndTheUsersOwnIsWritten) {
    TTempDir Temp;
    const std::string Beside = SjisHeader + "\r\nLeft=10\r\nOpenDir=/pictures\r\n";
    const fs::path Root = InstalledProgram(Temp, Beside, true);
    const fs::path Bin = Root / "bin", Config = Root / "config";
    const fs::path Own = Config / "mirel" / "mirel.ini";
    TOtherUserRun First = RunAsAnotherUser(Bin, [&] { return OpenChangeAndClose(Root, 20); });
    if (First.Outcome == TOtherUserRun::Skip) GTEST_SKIP() << First.Message;
    ASSERT_EQ(First.Outcome, TOtherUserRun::Done) << First.Message;
    EXPECT_EQ(First.Message, (Bin / "mirel.ini").string() + "|10|/pictures|" + Own.string());
    EXPECT_EQ(ReadBytes(Own), SjisHeader + "\r\nLeft=20\r\nOpenDir=/pictures\r\n");
    TOtherUserRun Second = RunAsAnotherUser(Bin, [&] { return OpenChangeAndClose(Root, 30); });
    ASSERT_EQ(Second.Outcome, TOtherUserRun::Done) << Second.Message;
    EXPECT_EQ(Second.Message, Own.string() + "|20|/pictures|" + Own.string());
    EXPECT_EQ(ReadBytes(Own), SjisHeader + "\r\nLeft=30\r\nOpenDir=/pictures\r\n");
    EXPECT_EQ(ReadBytes(Bin / "mirel.ini"), Beside);
    EXPECT_EQ(FilesIn(Bin), TLines{"mirel.ini"});
    EXPECT_EQ(FilesIn(Config), TLines{"mirel"});
    EXPECT_EQ(FilesIn(Config / "mirel"), TLines{"mirel.ini"});
}

// When the user's folder cannot be written either, the close reports the file it could not
// create, after the values were read from the file beside the program, which stays as it was.
TEST(SettingsPlace, AnUnwritableUserFolderIsReportedAtClose) {
    TTempDir Temp;
    const std::string Beside = "Left=10\r\nOpenDir=/pictures\r\n";
    const fs::path Root = InstalledProgram(Temp, Beside, false);
    TOtherUserRun Run = RunAsAnotherUser(Root / "config", [&] {
        try {
            OpenChangeAndClose(Root, 20);
        } catch (const EFCreateError& Error) {
            return "EFCreateError: " + std::string(Error.Message());
        }
        return std::string("saved");
    });
    if (Run.Outcome == TOtherUserRun::Skip) GTEST_SKIP() << Run.Message;
    ASSERT_EQ(Run.Outcome, TOtherUserRun::Done) << Run.Message;
    EXPECT_TRUE(Run.Message.starts_with("EFCreateError: ")) << Run.Message;
    EXPECT_NE(Run.Message.find((Root / "config/mirel/mirel.ini").string()), std::string::npos)
        << Run.Message;
    EXPECT_EQ(ReadBytes(Root / "bin" / "mirel.ini"), Beside);
    EXPECT_TRUE(FilesIn(Root / "config").empty());
}

} // namespace
} // namespace mirel
