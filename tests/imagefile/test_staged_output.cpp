// Staged image outputs: a replaced file keeps its permissions (set-user-ID and set-group-ID
// dropped), a name as long as a file name may be is written, links are written through and
// anything but a writable regular file is refused, an interrupted or terminated program leaves
// no staged file behind, the staged file is locked while written, and staged files a killed
// program left are removed a day later, never a file of the user or a locked one.
#include "imagefile/staged_output_file.h"

#include "imagefile/image_file.h"
#include "test_bmp_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace bmptest;
namespace fs = std::filesystem;

// Writes a small picture through the dispatch; the end's result.
int WritePicture(const std::string& path)
{
    // Eighteen rows make one full strip and one with just two rows.
    const int w = 20, h = 18;
    const CPixelArray img = PatternPixels(w, h);
    if (SaveImageBegin(path, w, h, 72, "", 10) != 1)
        return -1;
    // The format decides the order of the strips, but strip n holds rows 16 * n onwards in either
    // order.
    for (const int n : GetSaveStripOrder(path, h)) {
        CPixelArray strip;
        // Each strip has room for 16 rows, the last one too. For strip 1 the loop copies rows 16
        // and 17 and stops at the picture's height.
        strip.SetSize(16 * w);
        for (int r = 0; r < 16 && 16 * n + r < h; ++r)
            std::copy(img.GetData() + (16 * n + r) * w, img.GetData() + (16 * n + r + 1) * w, strip.GetData() + r * w);
        if (SaveImagePut(path, strip, n) != 1) {
            // A save that has begun must be ended even after a failure; the negative status
            // discards it.
            SaveImageEnd(path, -1);
            return -1;
        }
    }
    // Status 0 keeps the file as 1 does: callers expect the result 1 from it.
    return SaveImageEnd(path, 0);
}

std::vector<std::string> Entries(const std::string& dir)
{
    // The listing includes names that start with a dot, so staged files show up. It is sorted
    // because directory order is not fixed.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(StagedOutput, AReplacedFileKeepsItsPermissions)
{
    const std::string dir = ScratchDir("staged_mode");
    // Set-user-ID and set-group-ID go: an output is never a program to run as its owner.
    const struct {
        const char* name;
        mode_t before, after;
    } cases[] = {
        {"a.bmp", 0600, 0600}, {"a.jpg", 0600, 0600}, {"a.tif", 0600, 0600}, {"a.png", 0600, 0600},
        {"b.png", 0640, 0640}, {"suid.jpg", 04755, 0755}, {"sgid.png", 02770, 0770}, {"both.bmp", 06711, 0711},
        {"sticky.tif", 01644, 01644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        WriteAll(path, {1, 2, 3});
        // chmod sets the exact mode whatever the umask is, including the special bits.
        ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        ASSERT_EQ(WritePicture(path), 1);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask takes off the file type bits and keeps the permissions with the three special
        // bits. So 06711 has to come back as 0711, while the sticky 01644 stays.
        EXPECT_EQ(st.st_mode & 07777, c.after);
        EXPECT_EQ(GetImageFileRect(path), CRect(0, 0, 20, 18));
    }
    // A new file gets the permissions of a new document.
    const mode_t mask = ::umask(022);
    const std::string fresh = dir + "/new.png";
    ASSERT_EQ(WritePicture(fresh), 1);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // A new file asks for 0666, and the umask of 022 set above takes away the write bits of group
    // and others.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(StagedOutput, NamesAsLongAsAFileNameMayBeAreWritten)
{
    const std::string dir = ScratchDir("staged_long");
    // 255 bytes is the usual limit for one name. These names work if the staged file's name is not
    // built by adding to the target's; its own form is just 24 characters long.
    for (const size_t length : {249u, 255u}) {
        for (const char* ext : {".bmp", ".png"}) {
            const std::string name = std::string(length - 4, 'n') + ext;
            SCOPED_TRACE(name.size());
            ASSERT_EQ(WritePicture(dir + "/" + name), 1);
            EXPECT_EQ(GetImageFileRect(dir + "/" + name), CRect(0, 0, 20, 18));
        }
    }
    // Two lengths times two extensions, with no staged file left beside them.
    EXPECT_EQ(Entries(dir).size(), 4u);
}

TEST(StagedOutput, SignalsRemoveTheStagedFile)
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const std::string dir = ScratchDir("staged_signal");
        const std::string path = dir + "/out.bmp";
        WriteAll(path, {7, 7});
        // The pipe tells the parent when the staged file exists; without it the signal could
        // arrive before there is anything to remove.
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            // Installed after the fork, so the handlers belong to the child and the test process
            // keeps its own.
            InstallStagedOutputSignalCleanup();
            CStagedOutputFile file;
            const char byte = file.Open(path) && file.Write("partial", 7) ? 'y' : 'n';
            // _exit leaves at once, so the child does not run the test framework's own exit work a
            // second time.
            if (::write(pipeFds[1], &byte, 1) != 1)
                ::_exit(3);
            // The child stays in this scope until it is killed, so file's destructor does not run
            // and the signal cleanup has to do the removing.
            for (;;)
                ::pause();
        }
        ::close(pipeFds[1]);
        char byte = 0;
        // The parent's own write end is closed by now, so a child that died early gives end of
        // file here instead of a test that hangs.
        ASSERT_EQ(::read(pipeFds[0], &byte, 1), 1);
        ::close(pipeFds[0]);
        EXPECT_EQ(byte, 'y');
        EXPECT_EQ(Entries(dir).size(), 2u); // the staged file exists while the child writes
        ASSERT_EQ(::kill(child, sig), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The cleanup must still let the signal end the process, so that whoever waits for it sees
        // the real cause instead of a normal exit.
        EXPECT_TRUE(WIFSIGNALED(status));
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), sig);
        }
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.bmp"});
        EXPECT_EQ(ReadAll(path), (std::vector<uint8_t>{7, 7}));
    }
}

TEST(StagedOutput, LinksAreWrittenThroughAndOnlyWritableFilesReplaced)
{
    const std::string dir = ScratchDir("staged_targets");
    fs::create_directories(dir + "/sub");
    fs::create_directories(dir + "/folder.png");
    WriteAll(dir + "/sub/real.png", {1});
    WriteAll(dir + "/locked.png", {2});
    ::chmod((dir + "/locked.png").c_str(), 0444);
    ::mkfifo((dir + "/pipe.png").c_str(), 0644);
    // A relative link is resolved from the folder that holds it, not from the current directory of
    // the process.
    fs::create_symlink("sub/real.png", dir + "/relative.png");
    // An absolute link to a relative one: both steps must be followed to reach sub/real.png.
    fs::create_symlink(dir + "/relative.png", dir + "/chain.png");
    // The target does not exist yet, so writing through the link has to create it in sub.
    fs::create_symlink("sub/new.png", dir + "/dangling.png");
    fs::create_symlink("loop2.png", dir + "/loop1.png");
    fs::create_symlink("loop1.png", dir + "/loop2.png");
    fs::create_symlink("locked.png", dir + "/to_locked.png");
    const struct {
        const char* name;
        // Zero means that the target is accepted. Otherwise the check before a save and the error
        // kept after it must give this same code.
        int refusal;
        const char* written; // the file that receives the picture
    } cases[] = {
        {"relative.png", 0, "sub/real.png"},
        {"chain.png", 0, "sub/real.png"},
        {"dangling.png", 0, "sub/new.png"},
        {"fresh.png", 0, "fresh.png"},
        {"folder.png", kStagedTargetNotAFile, nullptr},
        {"pipe.png", kStagedTargetNotAFile, nullptr},
        {"locked.png", kStagedTargetReadOnly, nullptr},
        {"to_locked.png", kStagedTargetReadOnly, nullptr},
        {"loop1.png", ELOOP, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        EXPECT_EQ(CheckStagedOutputTarget(path), c.refusal);
        const int written = WritePicture(path);
        if (c.written) {
            EXPECT_EQ(written, 1);
            EXPECT_EQ(GetImageFileRect(dir + "/" + c.written), CRect(0, 0, 20, 18));
        } else {
            EXPECT_EQ(written, -1);
            EXPECT_EQ(LastStagedOutputError(), c.refusal);
            EXPECT_FALSE(StagedOutputErrorText(c.refusal).empty());
        }
    }
    // Renaming a staged file over the link itself would have turned it into a regular file and
    // left its target unchanged.
    for (const char* link : {"relative.png", "chain.png", "dangling.png", "to_locked.png"})
        EXPECT_TRUE(fs::is_symlink(dir + "/" + link)) << link;
    EXPECT_EQ(ReadAll(dir + "/locked.png"), std::vector<uint8_t>{2});
    EXPECT_TRUE(fs::is_fifo(dir + "/pipe.png"));
    // The staged files for linked targets are gone from the target's folder as well.
    EXPECT_EQ(Entries(dir + "/sub"), (std::vector<std::string>{"new.png", "real.png"}));
}

TEST(StagedOutput, TheStagedFileHasItsOwnFormAndIsLockedWhileItIsWritten)
{
    const std::string dir = ScratchDir("staged_lock");
    const std::string out = dir + "/out.png";
    // Beginning a save already creates the staged file, while out.png does not appear yet; the
    // folder therefore holds exactly one entry.
    ASSERT_EQ(SaveImageBegin(out, 20, 18, 72, "", 10), 1);
    const std::vector<std::string> names = Entries(dir);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(IsStagedOutputName(names[0])) << names[0];
    EXPECT_EQ(names[0].rfind(".smra-staged-", 0), 0u) << names[0];
    // A flock lock belongs to one opening of a file. Opening the file again makes this descriptor
    // a rival of the writer's, even within the same process.
    const int fd = ::open((dir + "/" + names[0]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), -1) << "the writer holds the lock";
    EXPECT_EQ(errno, EWOULDBLOCK);
    ::close(fd);
    SaveImageEnd(out, -1);
    EXPECT_TRUE(Entries(dir).empty());

    // The full form is the prefix .smra-staged-, six letters or digits, and .part at the end.
    for (const char* name : {".smra-staged-Ab3xY9.part", ".smra-staged-000000.part"})
        EXPECT_TRUE(IsStagedOutputName(name)) << name;
    // Each name breaks the form in some way: another prefix, no .part, four characters instead of
    // six, a tail after .part, a hyphen among the six, or text in front.
    for (const char* name : {".smra-Ab3xY9", ".smra-backup", ".smra-staged-Ab3xY9", ".smra-staged-Ab3x.part",
                             ".smra-staged-Ab3xY9.part~", ".smra-staged-Ab-xY9.part", "x.smra-staged-Ab3xY9.part"})
        EXPECT_FALSE(IsStagedOutputName(name)) << name;
}

TEST(StagedOutput, StagedFilesADayOldAreRemovedByTheNextWriteThere)
{
    const std::string dir = ScratchDir("staged_stale");
    const time_t now = ::time(nullptr);
    auto age = [&](const std::string& name, time_t seconds) {
        // Sets both access and modification time. Links are not followed, so the age goes to the
        // link itself and not to target.txt.
        const timespec times[2] = {{now - seconds, 0}, {now - seconds, 0}};
        ::utimensat(AT_FDCWD, (dir + "/" + name).c_str(), times, AT_SYMLINK_NOFOLLOW);
    };
    auto make = [&](const std::string& name, time_t seconds) {
        // Writing renews the modification time, so the file is aged afterwards.
        WriteAll(dir + "/" + name, {5});
        age(name, seconds);
    };
    const time_t day = kStaleStagedFileSeconds;
    make(".smra-staged-Ab3xY9.part", day + 60);  // left by a killed program: removed
    // Ten minutes short of the limit, so it has to stay.
    make(".smra-staged-fresh1.part", day - 600); // perhaps still being written
    // Files of the user, however old and whatever they look like.
    make(".smra-backup", day * 3);
    make(".smra-proj01", day * 3);
    make(".smra-Ab3xY9", day * 3);
    make(".smra-staged-abc.part", day * 3);
    make(".smra-staged-abcdefg.part", day * 3);
    make(".smra-staged-ab-def.part", day * 3);
    make(".smra-staged-abcdef", day * 3);
    make(".smra-staged-abcdef.part.png", day * 3);
    make("x.smra-staged-abcdef.part", day * 3);
    make("target.txt", day * 3);
    // The name has the right form and the right age, but this is a link; the directory below is
    // the same case. Both must stay, so a matching name is not enough.
    fs::create_symlink("target.txt", dir + "/.smra-staged-link01.part");
    age(".smra-staged-link01.part", 3 * day);
    fs::create_directories(dir + "/.smra-staged-fold01.part");
    age(".smra-staged-fold01.part", 3 * day);
    // A writer stopped for days still holds its lock.
    make(".smra-staged-Stop01.part", day * 3);
    // This open descriptor plays the stopped writer: the lock lasts until it is closed, and the
    // cleanup has to find the file locked.
    const int held = ::open((dir + "/.smra-staged-Stop01.part").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // An input of this job, named as a staged file is.
    make(".smra-staged-input1.part", day * 3);
    // Must come before the write below, since that write is what cleans the folder.
    KeepFromStagedCleanup(dir + "/.smra-staged-input1.part");

    ASSERT_EQ(WritePicture(dir + "/out.png"), 1);
    ::close(held);
    // Of the sixteen entries made above, just .smra-staged-Ab3xY9.part is gone, and out.png has
    // been added. Capitals sort before small letters, which puts Stop01 ahead of ab-def.
    EXPECT_EQ(Entries(dir),
              (std::vector<std::string>{".smra-Ab3xY9", ".smra-backup", ".smra-proj01", ".smra-staged-Stop01.part",
                                        ".smra-staged-ab-def.part", ".smra-staged-abc.part", ".smra-staged-abcdef",
                                        ".smra-staged-abcdef.part.png", ".smra-staged-abcdefg.part",
                                        ".smra-staged-fold01.part", ".smra-staged-fresh1.part",
                                        ".smra-staged-input1.part", ".smra-staged-link01.part", "out.png", "target.txt",
                                        "x.smra-staged-abcdef.part"}));

    // Unlocked now, the stopped writer's file goes with the next write.
    ASSERT_EQ(WritePicture(dir + "/out.png"), 1);
    EXPECT_FALSE(fs::exists(dir + "/.smra-staged-Stop01.part"));
    // The protection is not used up by one write; it still holds for the second.
    EXPECT_TRUE(fs::exists(dir + "/.smra-staged-input1.part"));
}

} // namespace
