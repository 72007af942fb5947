#include "settings/Parameter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>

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

} // namespace
} // namespace mirel
