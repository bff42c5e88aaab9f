// Plain implementations of the system services: posix_spawn for starting programs, xdg-open for
// opening documents, sysinfo for the memory status, a pump that does nothing, and the count of
// running long jobs.
#include "platform/system_services.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

// Reaches each service through a global pointer that starts at a plain object and goes back to it
// when the setter gets nullptr, so the accessors can dereference it unchecked. Program starts and
// document opens both check their target first and end in SpawnProgram, which hands the child our
// environment and leaves a detached thread to collect it. Memory figures are read afresh on each
// query. Wait cursors and long jobs are counted by scope objects, whose constructors and
// destructors must pair up for the counts to return to zero.
extern char** environ;

namespace platform {
namespace {

// True only for a regular file: a folder or an empty path gives false, while a symbolic link
// counts as what it points to, because stat follows links.
bool FileExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int SpawnDetached(const std::string& program, const std::vector<std::string>& arguments, bool searchPath)
{
    return SpawnProgram(program, arguments, searchPath, nullptr);
}

} // namespace

// Starts the program without waiting for it; a detached thread reaps it when it ends.
int SpawnProgram(const std::string& program, const std::vector<std::string>& arguments, bool searchPath,
                 std::function<void(int status)> onEndFromReaper)
{
    // The strings are copied because argv needs writable char pointers. All of them must be in
    // place before the loop takes their addresses, since a later push_back could move them. By
    // convention the program itself is argument 0.
    std::vector<std::string> args;
    args.push_back(program);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The program gets a session of its own, so that closing us does not close it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // The spawn calls return the error number instead of setting errno, so rc is what gets tested
    // below.
    const int rc = searchPath ? posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ)
                              : posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return rc == ENOENT ? kStartFileNotFound : kStartFailed;
    // Reap the child when it ends, without waiting for it here.
    std::thread([pid, onEnd = std::move(onEndFromReaper)] {
        int status = 0;
        pid_t r;
        // A signal can interrupt the wait before the child has ended; giving up then would leave a
        // zombie and report a wrong status.
        do
            r = ::waitpid(pid, &status, 0);
        while (r < 0 && errno == EINTR);
        // A child that calls exit(3) reports 3; one killed by a signal, or a failed wait, reports
        // -1.
        if (onEnd)
            onEnd(r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }).detach();
    return kStartOk;
}

namespace {

class PlainLauncher : public IProcessLauncher {
public:
    int Start(const std::string& program, const std::vector<std::string>& arguments, int) override
    {
        if (program.empty())
            return kStartFileNotFound;
        // A name with a slash is taken as a path and must exist; a bare name such as "xdg-open" is
        // looked up in PATH by the spawn call instead.
        const bool hasFolder = program.find('/') != std::string::npos;
        if (hasFolder && !FileExists(program))
            return kStartFileNotFound;
        return SpawnDetached(program, arguments, !hasFolder);
    }
};

class PlainShellOpen : public IShellOpen {
public:
    // Success means that xdg-open was started, not that the document was shown. A missing xdg-open
    // gives kStartFileNotFound as well.
    int Open(const std::string& name, const std::string& directory, int) override
    {
        const std::string path = ShellOpenPath(name, directory);
        if (!FileExists(path))
            return kStartFileNotFound;
        return SpawnDetached("xdg-open", {path}, true);
    }
};

class PlainMemory : public IMemoryStatus {
public:
    MemoryStatus Query() override { return ReadSystemMemoryStatus(); }
};

class PlainPump : public IEventPump {
public:
    void Pump() override {}
};

PlainLauncher g_plainLauncher;
IProcessLauncher* g_launcher = &g_plainLauncher;
PlainShellOpen g_plainShell;
IShellOpen* g_shell = &g_plainShell;
PlainMemory g_plainMemory;
IMemoryStatus* g_memory = &g_plainMemory;
PlainPump g_plainPump;
IEventPump* g_pump = &g_plainPump;
int g_runningJobs = 0;
int g_jobNumber = 0;

} // namespace

IProcessLauncher& ProcessLauncher() { return *g_launcher; }
void SetProcessLauncher(IProcessLauncher* launcher) { g_launcher = launcher ? launcher : &g_plainLauncher; }

// "a.png" in "/tmp" gives "/tmp/a.png", while "/x/a.png" ignores the folder. A folder already
// ending in either kind of slash gets no second one.
std::string ShellOpenPath(const std::string& name, const std::string& directory)
{
    if (directory.empty() || (!name.empty() && name[0] == '/'))
        return name;
    if (directory.back() == '/' || directory.back() == '\\')
        return directory + name;
    return directory + "/" + name;
}

IShellOpen& ShellOpen() { return *g_shell; }
void SetShellOpen(IShellOpen* shell) { g_shell = shell ? shell : &g_plainShell; }

int FakeShellOpen::Open(const std::string& name, const std::string& directory, int)
{
    const std::string path = ShellOpenPath(name, directory);
    m_opened.push_back(path);
    // An empty handler is added for each open, watched or not, so that an index means the same
    // open in m_opened and m_ends; OpenWatched then fills the last one.
    m_ends.emplace_back();
    // Queued results are used up first, in order, and skip the file check.
    if (!m_results.empty()) {
        const int r = m_results.front();
        m_results.pop_front();
        return r;
    }
    return FileExists(path) ? kStartOk : kStartFileNotFound;
}

// All figures stay zero when sysinfo fails.
MemoryStatus ReadSystemMemoryStatus()
{
    MemoryStatus m;
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        return m;
    // sysinfo counts in blocks of mem_unit bytes; a unit of 0 is read as single bytes.
    const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    m.totalPhysical = uint64_t(info.totalram) * unit;
    m.availablePhysical = (uint64_t(info.freeram) + uint64_t(info.bufferram)) * unit;
    m.totalPageFile = m.totalPhysical + uint64_t(info.totalswap) * unit;
    m.availablePageFile = m.availablePhysical + uint64_t(info.freeswap) * unit;
    // A limit on the process's address space is all the memory the program can have, however
    // much the system holds: the total is the limit, and what is left of it is available.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const uint64_t cap = limit.rlim_cur;
        // The first number in statm is the process's whole virtual size in pages, the same
        // quantity RLIMIT_AS bounds. If it can't be read, used stays 0 and the full limit counts
        // as left.
        uint64_t used = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            unsigned long long pages = 0;
            if (std::fscanf(statm, "%llu", &pages) == 1)
                used = uint64_t(pages) * uint64_t(::sysconf(_SC_PAGESIZE));
            std::fclose(statm);
        }
        // With a 2 GiB limit and 0.5 GiB in use, 1.5 GiB is left. The test keeps the unsigned
        // subtraction from wrapping when use exceeds the limit.
        const uint64_t left = cap > used ? cap - used : 0;
        m.totalPhysical = std::min(m.totalPhysical, cap);
        m.availablePhysical = std::min(m.availablePhysical, left);
        m.totalPageFile = std::min(m.totalPageFile, cap);
        m.availablePageFile = std::min(m.availablePageFile, left);
    }
    return m;
}

IMemoryStatus& Memory() { return *g_memory; }
void SetMemory(IMemoryStatus* memory) { g_memory = memory ? memory : &g_plainMemory; }

IEventPump& EventPump() { return *g_pump; }
void SetEventPump(IEventPump* pump) { g_pump = pump ? pump : &g_plainPump; }

namespace {
class PlainWaitCursor : public IWaitCursor {
public:
    void Show() override {}
    void Restore() override {}
};
PlainWaitCursor g_plainWaitCursor;
IWaitCursor* g_waitCursor = &g_plainWaitCursor;
int g_waitDepth = 0;
} // namespace

void SetWaitCursor(IWaitCursor* cursor) { g_waitCursor = cursor ? cursor : &g_plainWaitCursor; }
int WaitCursorDepth() { return g_waitDepth; }
// Nested scopes each call Show, so an installed cursor has to cope with repeated calls. The depth
// is raised first and lowered only after Restore, so both calls see a depth that includes their
// own scope.
WaitCursor::WaitCursor()
{
    ++g_waitDepth;
    g_waitCursor->Show();
}
WaitCursor::~WaitCursor()
{
    g_waitCursor->Restore();
    if (g_waitDepth > 0)
        --g_waitDepth;
}

int RunningJobs() { return g_runningJobs; }
bool IsJobRunning() { return g_runningJobs > 0; }
int CurrentJobNumber() { return g_runningJobs > 0 ? g_jobNumber : 0; }
// Only the step from 0 to 1 takes a new number: a job nested in job 1 stays in job 1, and the next
// outermost job becomes 2.
JobScope::JobScope()
{
    if (g_runningJobs++ == 0)
        ++g_jobNumber;
}
JobScope::~JobScope()
{
    // After ResetRunningJobs a scope may still be alive; the test keeps its end from taking the
    // count below zero.
    if (g_runningJobs > 0)
        --g_runningJobs;
}
// The job number is kept, so jobs started after a reset still get fresh numbers.
void ResetRunningJobs() { g_runningJobs = 0; }

} // namespace platform
