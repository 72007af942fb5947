// The one reader and writer of whole files: links, permissions, failures, kills and files
// that are not regular files.
#include "platform/base/SafeFile.h"
#include "platform/base/Exceptions.h"
#include "platform/base/FileIO.h"
#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace mirel {
namespace {

namespace fs = std::filesystem;
using TTemporary = TAtomicFileWriter::TTemporary;

class SafeFile : public ::testing::TestWithParam<TTemporary> {
protected:
    void SetUp() override {
        std::string Template = (fs::temp_directory_path() / "mirel-safefile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(Template.data()), nullptr);
        FDir = Template;
    }
    void TearDown() override { fs::remove_all(FDir); }

    std::string Path(const std::string& Name) const { return (FDir / Name).string(); }

    void Save(const std::string& Name, const std::string& Bytes) const {
        TAtomicFileWriter Writer(Name, GetParam());
        Writer.Write(Bytes);
        Writer.Commit();
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> List;
        for (const auto& Entry : fs::directory_iterator(FDir))
            List.push_back(Entry.path().filename().string());
        std::sort(List.begin(), List.end());
        return List;
    }

    fs::path FDir;
};

std::string Text(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

unsigned ModeOf(const std::string& Path) {
    struct stat Info {};
    EXPECT_EQ(::stat(Path.c_str(), &Info), 0);
    return Info.st_mode & 07777;
}

// A new file gets what the umask allows; a replaced one keeps its permissions; a link is
// followed and stays, and a dangling one gets its target created.
TEST_P(SafeFile, KeepsPermissionsAndFollowsLinks) {
    const mode_t OldMask = ::umask(027);
    Save(Path("a.bin"), "one");
    ::umask(OldMask);
    EXPECT_EQ(ModeOf(Path("a.bin")), 0640u);
    ::chmod(Path("a.bin").c_str(), 0604);
    Save(Path("a.bin"), "two");
    EXPECT_EQ(Text(Path("a.bin")), "two");
    EXPECT_EQ(ModeOf(Path("a.bin")), 0604u);

    fs::create_directory(FDir / "sub");
    fs::create_symlink("../a.bin", FDir / "sub" / "link");
    fs::create_symlink("sub/link", FDir / "chain");
    Save(Path("chain"), "three");
    EXPECT_TRUE(fs::is_symlink(FDir / "chain"));
    EXPECT_TRUE(fs::is_symlink(FDir / "sub" / "link"));
    EXPECT_EQ(Text(Path("a.bin")), "three");
    EXPECT_EQ(ModeOf(Path("a.bin")), 0604u);

    fs::create_symlink("new.bin", FDir / "dangling");
    Save(Path("dangling"), "four");
    EXPECT_TRUE(fs::is_symlink(FDir / "dangling"));
    EXPECT_EQ(Text(Path("new.bin")), "four");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.bin", "chain", "dangling", "new.bin", "sub"}));
}

// Every failure names the file and the reason, leaves the old file as it was and leaves
// nothing behind. The file-size limit stands in for a full disk (it stops root too).
TEST_P(SafeFile, FailuresLeaveTheOldFileAndNoLitter) {
    Save(Path("keep.bin"), "old");
    auto ExpectFailure = [&](const std::string& Name, const std::string& Reason, auto Write) {
        SCOPED_TRACE(Name + ": " + Reason);
        try {
            Write();
            ADD_FAILURE() << "no error";
        } catch (const EFCreateError& E) {
            EXPECT_NE(E.Message().find("\"" + Name + "\""), std::string::npos) << E.Message();
            EXPECT_NE(E.Message().find(Reason), std::string::npos) << E.Message();
        }
    };

    {
        test::TFileSizeLimit Limit(4096);
        ExpectFailure(Path("keep.bin"), "File too large",
                      [&] { Save(Path("keep.bin"), std::string(3 << 20, 'x')); });
    }

    fs::create_directory(FDir / "folder");
    ExpectFailure(Path("folder"), "not a regular file", [&] { Save(Path("folder"), "x"); });
    ExpectFailure(Path("none/x.bin"), "No such file", [&] { Save(Path("none/x.bin"), "x"); });
    // A writer given up before its commit writes nothing.
    {
        TAtomicFileWriter Abandoned(Path("keep.bin"), GetParam());
        Abandoned.Write(std::string_view("new"));
    }
    EXPECT_EQ(Text(Path("keep.bin")), "old");
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "keep.bin"}));
}

// Saves held by a group leave their targets as they were until the group's commit, which puts
// each in place and reports each file's failure on its own; a group given up leaves nothing.
TEST_P(SafeFile, AGroupPutsItsFilesInPlaceTogether) {
    Save(Path("a.bin"), "old a");
    ::chmod(Path("a.bin").c_str(), 0604);
    fs::create_directory(FDir / "sub");
    {
        TCommitGroup Group;
        Save(Path("a.bin"), "new a");
        Save(Path("sub/b.bin"), "new b");
        Save(Path("c.bin"), "new c");
        EXPECT_EQ(Group.Size(), 3u);
        EXPECT_EQ(Group.Bytes(), 15u);
        EXPECT_EQ(Text(Path("a.bin")), "old a");
        EXPECT_FALSE(fs::exists(FDir / "sub" / "b.bin"));
        EXPECT_FALSE(fs::exists(FDir / "c.bin"));
        // c.bin cannot be renamed over once a folder stands in its place.
        fs::create_directory(FDir / "c.bin");
        const std::vector<std::string> Results = Group.Commit();
        ASSERT_EQ(Results.size(), 3u);
        EXPECT_EQ(Results[0], "");
        EXPECT_EQ(Results[1], "");
        EXPECT_NE(Results[2].find("\"" + Path("c.bin") + "\""), std::string::npos) << Results[2];
        EXPECT_NE(Results[2].find("Cannot put the new file in place"), std::string::npos);
        EXPECT_EQ(Group.Size(), 0u);
    }
    EXPECT_EQ(Text(Path("a.bin")), "new a");
    EXPECT_EQ(ModeOf(Path("a.bin")), 0604u);
    EXPECT_EQ(Text(Path("sub/b.bin")), "new b");
    EXPECT_TRUE(fs::is_directory(FDir / "c.bin"));

    // Given up before its commit: every target as it was, no temporary left.
    {
        TCommitGroup Group;
        Save(Path("a.bin"), "lost a");
        Save(Path("d.bin"), "lost d");
        {
            // An inner group holds what is saved while it is open, and only that.
            TCommitGroup Inner;
            Save(Path("e.bin"), "e");
            EXPECT_EQ(Inner.Commit(), std::vector<std::string>{""});
        }
        EXPECT_EQ(Group.Size(), 2u);
    }
    EXPECT_EQ(Text(Path("a.bin")), "new a");
    EXPECT_EQ(Text(Path("e.bin")), "e");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.bin", "c.bin", "e.bin", "sub"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(FDir / "sub"), fs::directory_iterator()), 1);
    // Without a group, saves are in place at once again.
    Save(Path("a.bin"), "last");
    EXPECT_EQ(Text(Path("a.bin")), "last");
}

INSTANTIATE_TEST_SUITE_P(Temporaries, SafeFile,
                         ::testing::Values(TTemporary::Unnamed, TTemporary::Named),
                         [](const auto& Info) {
                             return Info.param == TTemporary::Unnamed ? "Unnamed" : "Named";
                         });

// A save killed at any moment before its rename leaves the old file and no temporary file.
TEST(SafeFileKill, AKilledSaveLeavesNothingBehind) {
    std::string Template = (fs::temp_directory_path() / "mirel-safefile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(Template.data()), nullptr);
    const fs::path Dir = Template;
    const std::string Target = (Dir / "picture.bmp").string();
    WriteFileAtomically(Target, std::vector<std::uint8_t>(10, 1));
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        TAtomicFileWriter Writer(Target);
        Writer.Write(std::string(8 << 20, 'x'));
        ::raise(SIGKILL);
    }
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    EXPECT_TRUE(WIFSIGNALED(Status));
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
    EXPECT_EQ(fs::file_size(Target), 10u);
    fs::remove_all(Dir);
}

// A process killed while its group holds saves leaves the old files and no temporary file.
TEST(SafeFileKill, AKilledGroupLeavesNothingBehind) {
    std::string Template = (fs::temp_directory_path() / "mirel-safefile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(Template.data()), nullptr);
    const fs::path Dir = Template;
    const std::string Target = (Dir / "picture.bmp").string();
    WriteFileAtomically(Target, std::vector<std::uint8_t>(10, 1));
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        TCommitGroup Group;
        WriteFileAtomically(Target, std::vector<std::uint8_t>(8 << 20, 2));
        WriteFileAtomically((Dir / "new.bmp").string(), std::vector<std::uint8_t>(8 << 20, 3));
        ::raise(SIGKILL);
    }
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    EXPECT_TRUE(WIFSIGNALED(Status));
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
    EXPECT_EQ(fs::file_size(Target), 10u);
    fs::remove_all(Dir);
}

// Anything but a regular file is refused at once: a FIFO without a writer would block a
// reader forever, a device may never end.
TEST(SafeFileRead, NonRegularFilesAreRefusedAtOnce) {
    std::string Template = (fs::temp_directory_path() / "mirel-safefile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(Template.data()), nullptr);
    const fs::path Dir = Template;
    const std::string Fifo = (Dir / "pipe.bmp").string();
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    for (const std::string& Name : {Fifo, std::string("/dev/zero"), Dir.string()}) {
        SCOPED_TRACE(Name);
        try {
            ReadFileBuffer(Name);
            ADD_FAILURE() << "read";
        } catch (const EFOpenError& E) {
            EXPECT_NE(E.Message().find("\"" + Name + "\""), std::string::npos) << E.Message();
            EXPECT_NE(E.Message().find("not"), std::string::npos) << E.Message();
        }
    }
    fs::remove_all(Dir);
}

} // namespace
} // namespace mirel
