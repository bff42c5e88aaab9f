// System services: starting programs and opening documents without a shell, the memory status,
// the running-job count, the file-dialog filter helpers, and the icon and cursor handles.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>

#include "platform/file_dialog.h"
#include "platform/resources.h"
#include "platform/system_services.h"

namespace {

// Programs are really started and memory figures really read here, while opening documents and
// loading icons go mainly through fakes. The calls that start or open something follow the Windows
// convention that a result above 32 means success and one up to 32 an error. The job count, the
// resource loader and the icon and cursor handles are shared by the whole process, so the tests
// that use them reset them first.
TEST(SystemServices, LauncherStartsProgramsAndRefusesMissingOnes)
{
    platform::IProcessLauncher& launcher = platform::ProcessLauncher();
    EXPECT_GT(launcher.Start("/bin/true", {}, platform::SW_SHOWNORMAL), 32);
    // A shell would split, end or expand these arguments; the start has to succeed with them all
    // the same.
    EXPECT_GT(launcher.Start("true", {"a b", ";", "$(x)"}, platform::SW_SHOWNORMAL), 32) << "found on the path";
    EXPECT_LE(launcher.Start("/no/such/program", {}, platform::SW_SHOWNORMAL), 32);
    EXPECT_LE(launcher.Start("", {}, platform::SW_SHOWNORMAL), 32);
}

TEST(SystemServices, AStartedProgramTellsHowItEnded)
{
    struct Case {
        const char* script;
        int status;
    };
    // In the third script $$ is the shell's own process id, so the shell is ended by a signal. It
    // then has no exit code, and the callback gets -1.
    for (const Case& c : {Case{"exit 0", 0}, Case{"exit 3", 3}, Case{"kill -TERM $$", -1}}) {
        std::promise<int> ended;
        ASSERT_GT(platform::SpawnProgram("/bin/sh", {"-c", c.script}, false,
                                         [&ended](int status) { ended.set_value(status); }),
                  32);
        std::future<int> status = ended.get_future();
        // The time limit turns a callback that never comes into a failure instead of a hang.
        ASSERT_EQ(status.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.script;
        EXPECT_EQ(status.get(), c.status) << c.script;
    }
    // A launcher without windows starts a watched program and never calls back.
    bool called = false;
    EXPECT_GT(platform::ProcessLauncher().StartWatched("/bin/true", {}, 0, [&](int) { called = true; }), 32);
    EXPECT_LE(platform::SpawnProgram("/no/such/program", {}, false, nullptr), 32);
    EXPECT_FALSE(called);
}

TEST(SystemServices, ShellOpenOfAMissingFileFailsWithoutAskingTheDesktop)
{
    EXPECT_EQ(platform::ShellOpen().Open("SmGuide.htm", "/no/such/folder", platform::SW_SHOWNORMAL),
              platform::kStartFileNotFound);
    // A slash is added only when the folder does not end in one, and an empty folder leaves the
    // path as it is.
    EXPECT_EQ(platform::ShellOpenPath("SmGuide.htm", "/opt/sm/"), "/opt/sm/SmGuide.htm");
    EXPECT_EQ(platform::ShellOpenPath("SmGuide.htm", "/opt/sm"), "/opt/sm/SmGuide.htm");
    EXPECT_EQ(platform::ShellOpenPath("/x/a.txt", ""), "/x/a.txt");

    platform::FakeShellOpen fake;
    const std::string dir = std::string(SMRA_TEST_TMPDIR) + "/shell";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/SmGuide.htm") << "guide";
    EXPECT_GT(fake.Open("SmGuide.htm", dir, 1), 32);
    EXPECT_EQ(fake.Open("SmMnl.htm", dir, 1), platform::kStartFileNotFound);
    // The fake records the request for the missing file too, so both calls count.
    EXPECT_EQ(fake.Opened().size(), 2u);
}

TEST(SystemServices, MemoryStatusCountsSwapIntoThePageFile)
{
    const platform::MemoryStatus m = platform::ReadSystemMemoryStatus();
    EXPECT_GT(m.totalPhysical, 0u);
    EXPECT_LE(m.availablePhysical, m.totalPhysical);
    // Without swap the two totals may be equal, so the comparison is not strict.
    EXPECT_GE(m.totalPageFile, m.totalPhysical);
    EXPECT_LE(m.availablePageFile, m.totalPageFile);
}

// Under a limit on the address space (ulimit -v) what is left of the limit is all that is
// available, however much the system holds.
TEST(SystemServices, MemoryStatusKeepsWithinTheAddressSpaceLimit)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The limit would bind the whole test program and could make later allocations fail, so it is
    // set in a child process. Checks made there would not reach the parent's results, so the child
    // sends its figures through a pipe.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%lld", &pages) != 1)
                pages = 0;
            std::fclose(f);
        }
        // The first field of statm is the program's size in pages, so the product is the address
        // space already in use: 50000 pages of 4096 bytes are 204800000 bytes.
        const uint64_t used = uint64_t(pages) * uint64_t(::sysconf(_SC_PAGESIZE));
        const uint64_t room = uint64_t(64) << 20;
        struct rlimit limit {};
        ::getrlimit(RLIMIT_AS, &limit);
        // Leaves 64 MiB above what is in use. Only the soft limit changes; the hard one stays as
        // getrlimit gave it.
        limit.rlim_cur = used + room;
        const platform::MemoryStatus m =
            ::setrlimit(RLIMIT_AS, &limit) == 0 ? platform::ReadSystemMemoryStatus() : platform::MemoryStatus{};
        // The parent reads these by position, so the order must match its checks below. The child
        // leaves through _exit, which skips the exit handlers and stream buffers inherited from
        // the parent.
        const uint64_t answer[] = {m.availablePageFile, m.availablePhysical, m.totalPageFile, used + room};
        ::_exit(::write(fds[1], answer, sizeof answer) == ssize_t(sizeof answer) ? 0 : 3);
    }
    ::close(fds[1]);
    uint64_t answer[4] = {};
    // The parent has closed its own write end, so if the child dies without writing, this returns
    // 0 instead of blocking for good.
    EXPECT_EQ(::read(fds[0], answer, sizeof answer), ssize_t(sizeof answer));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(answer[0], 0u);
    EXPECT_LE(answer[0], uint64_t(64) << 20) << "at most what is left of the limit";
    EXPECT_LE(answer[1], uint64_t(64) << 20);
    EXPECT_LE(answer[2], answer[3]) << "the limit is the total";
}

TEST(SystemServices, JobScopesCountRunningJobs)
{
    platform::ResetRunningJobs();
    EXPECT_FALSE(platform::IsJobRunning());
    {
        platform::JobScope fit;
        {
            platform::JobScope render;
            EXPECT_EQ(platform::RunningJobs(), 2);
        }
        // Leaving the inner scope lowers the count from 2 to 1, so a job still counts as running
        // until the outer one ends.
        EXPECT_TRUE(platform::IsJobRunning());
    }
    EXPECT_FALSE(platform::IsJobRunning());
}

TEST(FileDialogFilter, PatternsPerFilterNameAndCaseBlindMatching)
{
    // Names and pattern lists alternate between the bars, and a double bar ends the text. Patterns
    // quoted in a name are not used, blanks around a pattern are dropped, and *.png and *.PNG both
    // stay.
    const auto patterns = platform::FilterPatterns(
        "Bitmap, JPEG(*.BMP, *.JPG) |*.BMP;*.jpg;*.jpeg|PNG ( *.PNG ) | *.png;*.PNG||");
    ASSERT_EQ(patterns.size(), 2u);
    EXPECT_EQ(patterns[0], (std::vector<std::string>{"*.BMP", "*.jpg", "*.jpeg"}));
    EXPECT_EQ(patterns[1], (std::vector<std::string>{"*.png", "*.PNG"}));

    // The pattern must cover the whole name, so a.jpg.txt fails *.jpg, and a question mark takes
    // one character, so ab.bmp fails ?.bmp.
    const struct {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {{"IMG_01.JPEG", "*.jpeg", true}, {"a.Jpg", "*.JPG", true}, {"a.jpg.txt", "*.jpg", false},
                 {"a.bmp", "?.bmp", true},         {"ab.bmp", "?.bmp", false}, {"x", "*", true},
                 {"photo.tif", "*.ti?", true},     {"", "*.jpg", false}};
    for (const auto& c : cases)
        EXPECT_EQ(platform::MatchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

} // namespace

namespace {

// Each handle shows which call made it: id 233 gives 1233 as an icon and would give 2233 as a
// cursor. Icon 257 returns 0, as for a missing resource.
class CountingLoader : public platform::IResourceLoader {
public:
    int LoadIcon(int id) override
    {
        ++loads;
        return id == 257 ? 0 : 1000 + id;
    }
    int LoadCursor(int id) override
    {
        ++loads;
        return 2000 + id;
    }
    int loads = 0;
};

TEST(CursorsAndIcons, LoadedOnceByIdAndMissingOnesStayNone)
{
    CountingLoader loader;
    platform::ResetCursorsAndIcons();
    platform::SetResourceLoader(&loader);
    LoadCursorsAndIcons();
    LoadCursorsAndIcons();
    // Two calls make 22 loads in all, so the second asks for nothing, not even for icon 257 again,
    // whose handle is still 0.
    EXPECT_EQ(loader.loads, 8 + 14);
    EXPECT_EQ(platform::IconHandle(233), 1233);
    EXPECT_EQ(platform::IconHandle(257), 0) << "the loader had none";
    EXPECT_EQ(platform::CursorHandle(332), 2332);
    EXPECT_EQ(platform::CursorHandle(233), 0) << "not a cursor id";
    // The loader is a local object, so it is taken out before it is destroyed; loading without one
    // leaves the handles at 0.
    platform::SetResourceLoader(nullptr);
    platform::ResetCursorsAndIcons();
    LoadCursorsAndIcons();
    EXPECT_EQ(platform::IconHandle(233), 0);
    platform::ResetCursorsAndIcons();
}

} // namespace
