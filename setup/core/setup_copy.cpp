// The file copy engine: free space, folders, the [CopyFile] list with its flags, the overwrite
// question, the retry dialog, the undo logs and the placing of the uninstaller. Files are copied
// to stage files beside their targets and renamed in after the copy pass, so an installation
// that stops (or a version-up whose copy fails) leaves the earlier files as they were. Only files
// the logs of this or the earlier installation record are ever replaced.
#include "setup/core/setup.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <algorithm>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace setup {

namespace fs = std::filesystem;

// One entry of the [CopyFile] list while the pass runs. The struct is copied into a list once its
// entry has been handled or put off, so that the overwrite question can come back to it after the
// other entries.
struct CSetup::CopyItem {
    std::string key;
    std::string name; // after the flags
    std::string source;
    std::string target;
    // Set by the entry's leading characters: "!" is noLog, "&" skipNewer, "|" updateOnly, "?"
    // overwrite and "*" quiet.
    bool noLog = false, skipNewer = false, updateOnly = false, overwrite = false, quiet = false;
    int state = 0; // 0 done or skipped, 1 waits for the overwrite question, 2 failed
};

namespace {

std::string ErrorText(int err) { return std::strerror(err); }

// Besides being shown, this text is what copyNow compares an error with to tell a refusal from a
// failed copy, so StageCopy must hand it on unchanged.
std::string NotOursText()
{
    return Tx("The file exists and was not installed by this program; it was left as it is.",
              "このファイルはインストールしたものではないため、そのままにしました．");
}

// A folder's marks: its device and inode, and its birth time ("b<seconds>.<nanoseconds>") where
// the file system keeps one, else its change time when it was made ("c..."). A folder that was
// there before, or one of the same name made after ours was removed, differs in them. "" for
// anything but a folder (a link included).
std::string FolderMarks(const std::string& path)
{
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_CTIME | STATX_BTIME, &sx) != 0 ||
        !S_ISDIR(sx.stx_mode))
        return std::string();
    // The kernel reports in stx_mask which fields it filled in; a file system without birth times
    // leaves that bit clear, and the change time stands in for it.
    const bool born = (sx.stx_mask & STATX_BTIME) != 0;
    const struct statx_timestamp& t = born ? sx.stx_btime : sx.stx_ctime;
    return std::to_string(makedev(sx.stx_dev_major, sx.stx_dev_minor)) + "\t" + std::to_string(sx.stx_ino) + "\t" +
           (born ? "b" : "c") + std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
}

// Whether a folder is still the one the marks were taken of. A change time only grows: without
// a birth time the folder must be the same inode and changed no earlier than it was made.
bool MarksMatch(const std::string& path, const std::string& marks)
{
    const std::string now = FolderMarks(path);
    if (now.empty() || marks.empty())
        return false;
    // A birth time stays the same for the life of a folder, so the whole text must be equal.
    if (marks[marks.find_last_of('\t') + 1] == 'b')
        return now == marks;
    // Up to and including the last tab stand device and inode, which must agree exactly. The time
    // behind it may differ, as each entry added to or removed from the folder moves its change
    // time.
    const std::size_t cut = marks.find_last_of('\t') + 1;
    if (now.compare(0, cut, marks, 0, cut) != 0)
        return false;
    // Skips the tab and the letter, then reads two whole numbers. The nanoseconds are written
    // without leading zeros, so "c100.5" is 100 seconds and 5 nanoseconds, not half a second;
    // comparing the texts or reading a decimal fraction would give the wrong order.
    auto time = [](const std::string& m) {
        const std::size_t at = m.find_last_of('\t') + 2;
        const std::size_t dot = m.find('.', at);
        return std::make_pair(std::strtoll(m.c_str() + at, nullptr, 10),
                              dot == std::string::npos ? 0LL : std::strtoll(m.c_str() + dot + 1, nullptr, 10));
    };
    // The change time is asked for afresh instead of being taken from the current marks, because
    // those hold a birth time when the file system reports one now.
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_CTIME, &sx) != 0)
        return false;
    return std::make_pair(static_cast<long long>(sx.stx_ctime.tv_sec), static_cast<long long>(sx.stx_ctime.tv_nsec)) >=
           time(marks);
}

// Whether a path is a folder or lies inside one, compared by real folders (the last component
// itself is never followed).
bool WithinFolder(const std::string& path, const std::string& folder, bool orSame)
{
    if (folder.empty())
        return false;
    std::error_code ec;
    // Only the parent is resolved and the name is put back on, so a link is judged by where it
    // stands and not by what it points to.
    const std::string real = AppendPath(fs::weakly_canonical(FolderOf(path), ec).string(), NameOf(path));
    if (ec)
        return false;
    const std::string f = fs::weakly_canonical(folder, ec).string();
    if (ec)
        return false;
    // The character after the prefix must be a slash; otherwise "/opt/application" would count as
    // lying inside "/opt/app".
    return (orSame && real == f) || (real.size() > f.size() && real.compare(0, f.size(), f) == 0 && real[f.size()] == '/');
}

} // namespace

// Free space for a path that may not exist yet: it climbs to the nearest existing ancestor and
// asks about that one's file system. nullopt means that nothing could be found out, which
// CheckFreeSpace treats as enough room.
std::optional<FreeSpace> CSetup::SpaceOf(const std::string& path)
{
    if (freeSpaceHook)
        return freeSpaceHook(path);
    std::string p = path;
    std::error_code ec;
    while (!p.empty() && !fs::exists(p, ec))
        p = FolderOf(p);
    if (p.empty())
        return std::nullopt;
    struct statvfs sv {};
    struct stat st {};
    if (::statvfs(p.c_str(), &sv) != 0 || ::stat(p.c_str(), &st) != 0)
        return std::nullopt;
    FreeSpace f;
    f.device = st.st_dev;
    // f_bavail counts the blocks open to ordinary users, without those the file system reserves
    // for root.
    f.freeBytes = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
    // The lower bound keeps the cluster size from being zero, as CheckFreeSpace divides by it.
    f.cluster = static_cast<uint32_t>(std::clamp<unsigned long>(sv.f_frsize, 512, 327680));
    f.root = p;
    return f;
}

// Turns a script name into a path below the source folder, one component at a time, or gives ""
// when the name cannot be mapped or climbs with "..". Callers must test for "". Empty parts and
// "." drop out, so "/docs//./a.txt" is looked up as docs, then a.txt.
std::string CSetup::SourcePath(const std::string& name)
{
    const auto mapped = MapScriptPath(name, m_folders);
    if (!mapped)
        return std::string();
    // A source stays inside the distribution: no absolute names, no "..".
    std::string rel = *mapped;
    while (!rel.empty() && rel[0] == '/')
        rel.erase(0, 1);
    std::string path = m_sourceFolder;
    std::size_t pos = 0;
    while (pos <= rel.size()) {
        std::size_t e = rel.find('/', pos);
        if (e == std::string::npos)
            e = rel.size();
        const std::string part = rel.substr(pos, e - pos);
        pos = e + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return std::string();
        // Each part is looked up in the path found so far, so a spelling settled for a folder
        // carries over to everything below it.
        path = ExistingCase(AppendPath(path, part));
    }
    return path;
}

// Gives -1 when the target is newer, 0 for equal dates, 1 when the source is newer, and 2 when
// either file cannot be examined. Callers treat -1 and 0 as "the target is up to date"; 2
// therefore leads to a copy, which is what a target that does not exist yet needs.
int CSetup::CompareFileTimes(const std::string& target, const std::string& source)
{
    struct stat t {}, s {};
    if (::stat(target.c_str(), &t) != 0 || ::stat(source.c_str(), &s) != 0)
        return 2;
    const auto tt = std::make_pair(t.st_mtim.tv_sec, t.st_mtim.tv_nsec);
    const auto ss = std::make_pair(s.st_mtim.tv_sec, s.st_mtim.tv_nsec);
    if (ss < tt)
        return -1;
    return ss == tt ? 0 : 1;
}

// The comparison is by exact text, so a target must be spelled as it was logged to count as owned.
bool CSetup::Owned(const std::string& target)
{
    for (const std::string& o : m_owned)
        if (o == target)
            return true;
    return false;
}

// Fills the set that Owned asks. It has to run before the first StageCopy of a pass, since that
// refuses every existing target outside this set.
void CSetup::LoadOwned()
{
    m_owned.clear();
    // The logs name the files an earlier installation may replace; only those its record shows
    // unchanged since it placed them are replaced (an edited log names nobody else's file).
    std::error_code ec;
    const std::string real = fs::weakly_canonical(Destination(), ec).string();
    // The record must be loaded before the logs are read, because Recorded looks into it. When the
    // destination cannot be resolved, the empty root clears the record and no logged file is
    // accepted.
    LoadRecordOf(ec ? std::string() : real);
    auto addFrom = [&](const std::string& script) {
        const int n = m_ini.ReadIniCount("CopiedFile", "Count", script);
        for (int i = 0; i < n; ++i) {
            const std::string f = m_ini.ReadIniString("CopiedFile", std::to_string(i), "", script);
            if (!f.empty() && Recorded(f, true))
                m_owned.insert(f);
        }
    };
    addFrom(m_script);
    // A count of zero means the earlier script holds no log of copied files. CopyFilesPass writes
    // at least 1, so an installation that copied nothing is still recognised here.
    if (!m_earlierScript.empty() && m_ini.ReadIniInt("CopiedFile", "Count", 0, m_earlierScript) != 0) {
        addFrom(m_earlierScript);
        // The earlier installation's uninstaller and script are its own.
        const std::string dest = FolderOf(m_earlierScript);
        // The copy pass stages the uninstaller without entering it under CopiedFile, so it has to
        // be added by hand; without this a version-up would be refused at its own uninstaller.
        m_owned.insert(AppendPath(dest, "setup"));
        m_owned.insert(m_earlierScript);
    }
}

// Walks the same lists as CopyFilesPass without writing any files but the script's settings, and
// keeps a running balance for each file system. Gives 6 (IDYES) when everything fits, else the
// button pressed in the no-space box. The rules for skipping an entry must stay in step with the
// copy pass, or the sum no longer fits what is copied.
int CSetup::CheckFreeSpace()
{
    // The boxes are stored first because the check for the program's own copy further down reads
    // Check/Copy back from the script.
    Write("Check", "Copy", m_dlg.Checked(kBoxCopy) ? "2" : "0");
    Write("Check", "Del", m_dlg.Checked(kBoxDelete) ? "2" : "0");
    struct Drive { FreeSpace space; };
    std::vector<FreeSpace> table;
    const std::string dest = Destination();
    std::string failRoot;

    // Books one file or folder against its file system and tells whether it fitted. Space taken by
    // earlier entries has already been subtracted, so many small files can fail together where
    // each alone would fit.
    auto account = [&](const std::string& target, uint64_t size, bool isFolder) -> bool {
        const auto sp = SpaceOf(target);
        if (!sp)
            return true;
        FreeSpace* d = nullptr;
        // Targets are grouped by device number, since different folders may share one file system
        // and must draw on the same balance.
        for (FreeSpace& f : table)
            if (f.device == sp->device)
                d = &f;
        if (d == nullptr) {
            // The table stops at 64 file systems; a target on a further one passes without being
            // counted.
            if (table.size() >= 64)
                return true;
            table.push_back(*sp);
            d = &table.back();
        }
        const uint64_t c = d->cluster;
        uint64_t need = 0;
        std::error_code ec;
        if (isFolder) {
            need = fs::exists(target, ec) ? 0 : c;
        } else {
            // Sizes are rounded up to whole clusters: with 4096-byte clusters a file of 10000
            // bytes takes 3 of them, 12288 bytes. If it replaces one of 5000 bytes, which takes
            // 8192, the difference of 4096 is booked.
            const uint64_t rounded = (size + c - 1) / c * c;
            uint64_t old = 0;
            if (fs::is_regular_file(target, ec))
                old = (fs::file_size(target, ec) + c - 1) / c * c;
            need = rounded > old ? rounded - old : old - rounded;
        }
        // Two clusters are held back as a margin. A need of 4096 with 4096-byte clusters thus asks
        // for 12288 free bytes.
        if (d->freeBytes < need + 2 * c) {
            failRoot = d->root;
            return false;
        }
        d->freeBytes -= need;
        return true;
    };
    auto fileSize = [](const std::string& p) -> uint64_t {
        std::error_code ec;
        const auto s = fs::file_size(p, ec);
        return ec ? 0 : s;
    };
    bool fits = true;
    if (ReadInt("Setup", "NoUninstall") == 0) {
        fits = fits && account(AppendPath(dest, "setup"), fileSize(m_selfPath), false);
        fits = fits && account(AppendPath(dest, "Setup.ini"), fileSize(m_script), false);
        fits = fits && account(AppendPath(dest, "Setup.ini"), fileSize(m_script), false);
    }
    // These entries are numbered from 1 and the [CopyFile] ones from 0; both lists end at the
    // first empty entry, so a gap in the numbering cuts off the rest.
    for (int i = 1; fits; ++i) {
        std::string v = Read("MakeDirectory", std::to_string(i));
        if (v.empty())
            break;
        if (v[0] == '!')
            v.erase(0, 1);
        const std::string p = v[0] == '%' ? MapScriptPath(ResolveFolderWord(v), m_folders).value_or("")
                                          : AppendPath(dest, MapScriptPath(v, m_folders).value_or(""));
        account(p, 0, true); // a folder that does not fit does not stop the check
    }
    for (int i = 0; fits; ++i) {
        std::string v = Read("CopyFile", std::to_string(i));
        if (v.empty())
            break;
        bool skipNewer = false, updateOnly = false;
        std::size_t k = 0;
        for (const char flag : {'!', '&', '|', '?', '*'}) {
            if (k < v.size() && v[k] == flag) {
                if (flag == '&')
                    skipNewer = true;
                if (flag == '|')
                    updateOnly = true;
                ++k;
            }
        }
        const std::string name = v.substr(k);
        // Entries with this prefix are not copied, here or in the copy pass, so they need no room.
        if (name.size() >= 5 && EqualNoCase(name.substr(0, 5), "%del%"))
            continue;
        const std::string target = ExpandPathMacros(name, dest, false).value_or("");
        const std::string source = SourcePath(name);
        // An entry without a valid source or target is passed over here; the copy pass is where it
        // gets reported as an error.
        if (target.empty() || source.empty())
            continue;
        std::error_code ec;
        const bool exists = fs::exists(target, ec);
        if (updateOnly && !exists)
            continue;
        // A file that would lead to the overwrite question is counted as if the answer were yes,
        // as only the "&" flag rules the copy out beforehand.
        if (exists && skipNewer && CompareFileTimes(target, source) <= 0)
            continue;
        fits = account(target, fileSize(source), false);
    }
    const std::string self = Read("CopyFile", "Self");
    if (fits && ReadInt("Check", "Copy") == 2 && !self.empty())
        fits = account(AppendPath(dest, self), fileSize(SourcePath(self)), false);
    if (fits)
        return 6;
    // When the destination is fixed, advice to choose another disk would be useless, so the second
    // sentence depends on that.
    const std::string text = Tx("No free space.", "ディスクの容量が不足しています．") +
                             (m_dlg.destinationReadOnly
                                  ? Tx("\r\n\r\nKeep space and retry.", "\r\n\r\n領域を確保してから再実行してください．")
                                  : Tx("\r\n\r\nSelect another disk.", "\r\n\r\n別の領域を指定してください．"));
    return m_ui.MessageBox(text, failRoot, Buttons::AbortRetryIgnore, Icon::Stop);
}

// Creates a folder and, by calling itself, the missing parents first, so the log lists parents
// before children. "next" is the next free number under MakedDirectory and moves on with each
// logged folder; the caller must store it as Count afterwards, even on failure, because parents
// may have been made by then.
bool CSetup::MakeDirectoryLogged(const std::string& path, bool logged, int& next)
{
    if (!PathAllowed(path, m_folders))
        return false;
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return true; // a folder that was there is not the installation's
    const std::string parent = FolderOf(path);
    if (!parent.empty() && !fs::is_directory(parent, ec) && !MakeDirectoryLogged(parent, logged, next))
        return false;
    if (::mkdir(path.c_str(), 0755) != 0) {
        // Another process may have created the folder between the test and this call. That is
        // success too, but the folder is not logged, since this run did not make it.
        if (fs::is_directory(path, ec))
            return true;
        if (errno == EEXIST)
            errno = ENOTDIR; // a file stands where the folder should be
        return false;
    }
    // Folders that are not to be logged are listed here as well, so that RollBack can remove them.
    m_createdThisRun.push_back(path);
    if (logged) {
        m_newDirs.push_back(path);
        // The marks are taken right after the folder is made; WriteRecord compares them later and
        // leaves out a folder that has been replaced in the meantime.
        m_newDirMarks[path] = FolderMarks(path);
        Write("MakedDirectory", std::to_string(next), path);
        ++next;
    }
    return true;
}

// Copies into a file that must not exist yet, and removes it again if any step fails, so the
// caller finds either a whole copy or none. "shownAs" gives the progress display the real target's
// name in place of the stage name.
bool CSetup::CopyOneFile(const std::string& source, const std::string& target, std::string& error,
                         const std::string& shownAs)
{
    const auto started = std::chrono::steady_clock::now();
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = ErrorText(errno);
        return false;
    }
    struct stat st {};
    ::fstat(in, &st);
    // O_EXCL makes the open fail if something already has this name, a link included, instead of
    // writing through it. The mode keeps the source's permission bits but no set-user-ID or
    // similar bits, and adds read and write for the owner.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (st.st_mode & 0777) | 0600);
    if (out < 0) {
        error = ErrorText(errno);
        ::close(in);
        return false;
    }
    constexpr std::size_t kChunk = 256 * 1024;
    const std::unique_ptr<char[]> buf(new char[kChunk]);
    bool ok = true;
    const uint64_t total = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    // A large file has at least one byte, as the comparison is strict; the "total - 1" in the loop
    // below relies on that.
    const bool large = total > largeFileThreshold;
    const std::string name = NameOf(shownAs.empty() ? target : shownAs);
    uint64_t done = 0;
    if (large)
        m_ui.CopyProgress(name, 0, total);
    for (;;) {
        const ssize_t n = ::read(in, buf.get(), kChunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        ssize_t off = 0;
        // A write may take fewer bytes than offered, so the rest is offered again until the chunk
        // is out.
        while (off < n) {
            const ssize_t w = ::write(out, buf.get() + off, static_cast<std::size_t>(n - off));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok)
            break;
        done += static_cast<uint64_t>(n);
        // Held one byte short of the total, so that done equals total just once, in the closing
        // call, even if the source grows while it is read.
        if (large)
            m_ui.CopyProgress(name, std::min(done, total - 1), total);
    }
    // Sent after a failed copy as well, so a progress display is told of the end in either case.
    if (large)
        m_ui.CopyProgress(name, total, total);
    if (!ok)
        error = ErrorText(errno);
    // The data must be on the disk before the stage is renamed over its target; otherwise a power
    // cut could leave the new name with incomplete contents. Late write errors also surface here,
    // while the copy can still be dropped.
    if (ok && ::fsync(out) != 0) {
        ok = false;
        error = ErrorText(errno);
    }
    // The copy keeps the source's date, as the newer-file rules compare dates.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    ::close(in);
    // Some file systems report a write error only on closing. The close stands first in the
    // condition so that it happens on failure too, and an error noted earlier is kept.
    if (::close(out) != 0 && ok) {
        ok = false;
        error = ErrorText(errno);
    }
    if (!ok)
        ::unlink(target.c_str());
    // A slow copy of a smaller file: later files from half its size on show their progress.
    if (ok && !large && std::chrono::steady_clock::now() - started >= std::chrono::seconds(6))
        largeFileThreshold = total / 2;
    return ok;
}

// Puts a copy of the source beside the target and notes the pair in m_stages; the target itself
// stays untouched until CopyFilesPass renames the stage. On false, "error" holds the text for the
// log or the retry dialog.
bool CSetup::StageCopy(const std::string& source, const std::string& target, std::string& stage, std::string& error)
{
    // Paths listed by the test hook fail as a running program would, before anything is created.
    if (inUse.count(target) != 0) {
        error = ErrorText(ETXTBSY);
        return false;
    }
    std::error_code ec;
    if (fs::exists(target, ec) && !Owned(target)) {
        error = NotOursText();
        return false;
    }
    if (!PathAllowed(target, m_folders)) {
        error = ErrorText(EACCES);
        return false;
    }
    // A name with folders gets them made (and logged, so uninstall takes them back).
    if (!fs::is_directory(FolderOf(target), ec)) {
        // Numbering goes on from the stored Count, so Count has to be up to date before a file
        // entry is staged.
        int next = ReadInt("MakedDirectory", "Count");
        const bool made = MakeDirectoryLogged(FolderOf(target), true, next);
        // Stored before the result is looked at, as some parents may have been made and logged
        // before the failing folder.
        Write("MakedDirectory", "Count", std::to_string(next));
        if (!made) {
            error = ErrorText(ENOENT);
            return false;
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The stage lies in the target's own folder so that the later rename stays within one file
        // system and swaps the file in one step. With process 4711 and three stages waiting,
        // "a.txt" gets ".a.txt.stu4711-3-0". Should all 100 names be taken, the last one is tried
        // and the exclusive open reports the error.
        stage = AppendPath(FolderOf(target), "." + NameOf(target) + ".stu" + std::to_string(::getpid()) + "-" +
                                                  std::to_string(m_stages.size()) + "-" + std::to_string(attempt));
        if (!fs::exists(stage, ec))
            break;
    }
    if (!CopyOneFile(source, stage, error, target))
        return false;
    // Noted only when the copy is complete, since a failed one has removed itself. If a script
    // lists a target twice, both stages are kept and the later one, renamed last, stays.
    m_stages.emplace_back(stage, target);
    return true;
}

// Takes back what this run has made so far: first the stages, as a folder holding one could not be
// removed, then the folders in reverse order, so that children go before parents.
void CSetup::RollBack()
{
    for (const auto& st : m_stages)
        ::unlink(st.first.c_str());
    m_stages.clear();
    for (auto it = m_createdThisRun.rbegin(); it != m_createdThisRun.rend(); ++it) {
        // rmdir removes empty folders only. One that has gained other contents stays, and remains
        // in m_newDirs for the record.
        if (::rmdir(it->c_str()) == 0)
            m_newDirs.erase(std::remove(m_newDirs.begin(), m_newDirs.end(), *it), m_newDirs.end());
    }
    m_createdThisRun.clear();
}

// Adds one block to this run's error list. If the log cannot be opened the entry is dropped
// silently; the steps that show the list have a substitute text for a log they cannot read.
void CSetup::AppendErrorLog(const std::string& source, const std::string& target, const std::string& error)
{
    FILE* f = std::fopen(m_errorLog.c_str(), "ab");
    if (f == nullptr)
        return;
    const std::string text = source + "\r\n-->" + target + "\r\n\r\n" + error + "\r\n----------------\r\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

void CSetup::ReplaceAtReboot(const std::string& source, const std::string& target)
{
    // The target is in use: a copy waits beside it and replaces it at the next start.
    std::string stage;
    std::string error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        stage = AppendPath(FolderOf(target), "RBT" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp");
        std::error_code ec;
        if (!fs::exists(stage, ec))
            break;
    }
    if (CopyOneFile(source, stage, error, target)) {
        // The waiting copy's stamp is filed under the target's name. PendingStepConfirmed looks it
        // up that way before renaming, and since a rename changes neither size nor date, the stamp
        // also fits the target afterwards.
        if (const auto st = StampOf(stage))
            m_newFiles.emplace_back(target, *st);
        ScheduleRenameAtReboot(stage, target);
        m_rebootCopy = true;
    }
}

int CSetup::CopyFiles()
{
    try {
        return CopyFilesPass();
    } catch (const std::bad_alloc&) {
        // Out of memory half-way: the staged copies and the folders made so far go again, so the
        // earlier installation (if any) stays whole, and the installation stops rather than
        // carrying on as if every file had been copied.
        RollBack();
        Box(Tx("Could not keep memory.", "メモリを確保できませんでした"), Buttons::Ok, Icon::Stop,
            Tx("Copy files", "ファイルコピー"));
        // The same value as a stop by the user, so the caller does not go on to the later steps.
        return 0;
    }
}

// Runs in phases: load what may be replaced, make the destination, stage the uninstaller, make the
// listed folders, stage the files, ask once about newer ones, then rename all stages into place.
// Until that last phase each way out goes through RollBack and leaves the earlier files unchanged.
int CSetup::CopyFilesPass()
{
    Write("Check", "Copy", m_dlg.Checked(kBoxCopy) ? "2" : "0");
    Write("Check", "Del", m_dlg.Checked(kBoxDelete) ? "2" : "0");
    const std::string dest = Destination();
    Write("Root", "Named", dest);
    LoadOwned();
    const bool versionUp = !m_earlierScript.empty();
    std::error_code ec;
    ::unlink(m_errorLog.c_str());
    m_failed = 0;

    // The error list, then everything this pass made goes again: nothing is installed.
    auto fail = [&]() {
        std::string log;
        if (!ReadFileText(m_errorLog, log))
            log = Tx("Coudn't read error log file.\r\nNo disk space maybe.\r\n",
                     "エラーログを読み出せません\r\n容量不足の可能性があります．\r\n");
        m_ui.ShowErrorList(log);
        RollBack();
        return kCopyFailed;
    };
    int nextDir = 0;
    // A folder refused by the path check need not set errno; clearing it first lets the code below
    // tell that case and report "permission denied" instead of a stale error.
    errno = 0;
    if (!MakeDirectoryLogged(dest, true, nextDir)) {
        const int err = errno != 0 ? errno : EACCES;
        AppendErrorLog(m_sourceFolder, dest, ErrorText(err));
        ++m_failed;
        return fail();
    }
    if (ReadInt("Setup", "NoUninstall") == 0) {
        std::string stage, error;
        const std::string target = AppendPath(dest, "setup");
        // A program running from the destination would be copying itself onto itself.
        if (target == m_selfPath) {
            // already in place: the installed copy re-applies its settings
        } else if (!StageCopy(m_selfPath, target, stage, error)) {
            // Without its uninstaller an installation could never be taken back.
            AppendErrorLog(m_selfPath, target, error);
            ++m_failed;
            return fail();
        }
    }
    for (int i = 1;; ++i) {
        std::string v = Read("MakeDirectory", std::to_string(i));
        if (v.empty())
            break;
        const bool logged = v[0] != '!';
        if (!logged)
            v.erase(0, 1);
        // A name starting with "%" gives its own base folder and is used as it comes out; any
        // other is taken relative to the destination.
        std::optional<std::string> p = !v.empty() && v[0] == '%' ? MapScriptPath(ResolveFolderWord(v), m_folders)
                                                                 : MapScriptPath(v, m_folders);
        if (p && !(v[0] == '%'))
            p = AppendPath(dest, *p);
        // A failure is not reported at this point. If a file needs the folder, StageCopy tries
        // again and the error is logged with that file.
        if (p)
            MakeDirectoryLogged(*p, logged, nextDir);
    }
    // Must come before the file entries: StageCopy reads this Count to number the folders it
    // makes, and with an old value it would overwrite entries just written.
    Write("MakedDirectory", "Count", std::to_string(nextDir));

    std::vector<CopyItem> items;
    int nextFile = 0;
    bool rebootAll = ReadInt("CopyFile", "Reboot") != 0;
    const bool question = ReadInt("CopyFile", "Question") != 0;
    bool afterAll = false;

    // Copies one entry now; false when the installation is to stop.
    int placed = 0;
    // Stages one entry, repeating as long as the person chooses retry. A file that is given up
    // still returns true, so the remaining entries are tried; false comes only from the answer
    // "stop".
    auto copyNow = [&](CopyItem& it) -> bool {
        std::string stage, error;
        for (;;) {
            if (StageCopy(it.source, it.target, stage, error)) {
                ++placed;
                Status(UseJapanese() ? "\"" + NameOf(it.target) + "\"をコピーしました" : "Copied \"" + NameOf(it.target) + "\"");
                // The entry is written at once, but the matching Count follows at the end of the
                // pass, when the final number is known.
                if (!it.noLog)
                    Write("CopiedFile", std::to_string(nextFile++), it.target);
                it.state = 0;
                return true;
            }
            const bool notOurs = error == NotOursText();
            // Without a dialog the file is given up (3), unless the script's Reboot setting asks
            // for replacement at the next start (1). A file that is not the installation's is
            // given up without asking, as neither a retry nor a later replacement may touch it.
            int choice = 3;
            if (notOurs)
                choice = 3;
            else if (question && !afterAll)
                choice = m_ui.AskRetry(it.target, error);
            else if (afterAll || rebootAll)
                choice = 1;
            if (choice == 0)
                continue;
            if (choice == 4)
                return false;
            // Answer 2 is answer 1 plus a note for the rest of the pass: later failures go
            // straight to the next start without a dialog.
            if (choice == 2) {
                afterAll = true;
                choice = 1;
            }
            if (choice == 1) {
                ReplaceAtReboot(it.source, it.target);
                ++placed;
                if (!it.noLog)
                    Write("CopiedFile", std::to_string(nextFile++), it.target);
                it.state = 0;
                return true;
            }
            // The "*" flag hides ordinary copy errors, but a refusal to replace somebody else's
            // file is still counted and listed.
            if (it.quiet && !notOurs) {
                it.state = 0;
                return true;
            }
            ++m_failed;
            it.state = 2;
            AppendErrorLog(it.source, it.target, error);
            return true;
        }
    };

    for (int i = 0;; ++i) {
        const std::string v = Read("CopyFile", std::to_string(i));
        if (v.empty())
            break;
        CopyItem it;
        it.key = std::to_string(i);
        std::size_t k = 0;
        // The flags are recognised in this order only. "!&a.txt" sets both and leaves "a.txt";
        // with "&!a.txt" the test for "!" is already past when "&" is taken, so the name becomes
        // "!a.txt".
        for (const char flag : {'!', '&', '|', '?', '*'}) {
            if (k < v.size() && v[k] == flag) {
                (flag == '!' ? it.noLog : flag == '&' ? it.skipNewer : flag == '|' ? it.updateOnly
                                                       : flag == '?' ? it.overwrite : it.quiet) = true;
                ++k;
            }
        }
        it.name = v.substr(k);
        if (it.name.size() >= 5 && EqualNoCase(it.name.substr(0, 5), "%del%"))
            continue;
        it.target = ExpandPathMacros(it.name, dest, false).value_or("");
        it.source = SourcePath(it.name);
        if (it.target.empty() || it.source.empty() || !PathAllowed(it.target, m_folders)) {
            ++m_failed;
            AppendErrorLog(it.source.empty() ? it.name : it.source, it.target.empty() ? it.name : it.target,
                           ErrorText(EACCES));
            continue;
        }
        if (fs::exists(it.target, ec) && fs::equivalent(it.target, it.source, ec))
            continue; // copied onto itself: nothing to do
        // symlink_status looks at the link itself, so a link that leads nowhere also counts as
        // something standing there.
        if (fs::exists(fs::symlink_status(it.target, ec)) && !Owned(it.target)) {
            if (it.updateOnly)
                continue;
            ++m_failed;
            AppendErrorLog(it.source, it.target, NotOursText());
            continue;
        }
        const int cmp = CompareFileTimes(it.target, it.source);
        if (it.updateOnly && cmp == 2 && !fs::exists(it.target, ec))
            continue;
        // The target is as new as the source or newer: "&" skips it, "?" copies it anyway, and
        // otherwise it is put aside for one common question after the loop.
        if (cmp == -1 || cmp == 0) {
            if (it.skipNewer)
                continue;
            if (!it.overwrite) {
                it.state = 1;
                items.push_back(it);
                continue;
            }
        }
        if (!copyNow(it)) {
            RollBack();
            return 0;
        }
        items.push_back(it);
    }
    std::string waiting;
    for (const CopyItem& it : items)
        if (it.state == 1)
            waiting += it.target + "\r\n";
    if (!waiting.empty()) {
        const int a = Box(Tx("New file exist...\r\n\r\n", "以下のファイルは新しいものが存在します．\r\n\r\n") + waiting +
                              Tx("\r\nOverwrite?", "\r\n上書きしますか？"),
                          Buttons::YesNo, Icon::Question, std::string(), ReadInt("CopyFile", "DefaultNo") != 0);
        // After a "no" the waiting files stay as they are and are not entered in this run's log.
        if (a == IDYES) {
            for (CopyItem& it : items) {
                if (it.state != 1)
                    continue;
                if (!copyNow(it)) {
                    RollBack();
                    return 0;
                }
            }
        }
    }
    if (m_failed > 0) {
        // A version-up that could not copy everything keeps the earlier installation whole, and
        // an installation of which no file could be placed is no installation.
        if (versionUp || placed == 0)
            return fail();
        std::string log;
        if (!ReadFileText(m_errorLog, log))
            log = Tx("Coudn't read error log file.\r\nNo disk space maybe.\r\n",
                     "エラーログを読み出せません\r\n容量不足の可能性があります．\r\n");
        m_ui.ShowErrorList(log);
    }
    // The copy pass is over: the staged files take their places.
    for (const auto& st : m_stages) {
        if (std::rename(st.first.c_str(), st.second.c_str()) != 0) {
            ::unlink(st.first.c_str());
        } else {
            // From here on the file counts as the installation's own, so a later step of the same
            // run, such as the program's own copy below, may replace it.
            m_owned.insert(st.second);
            // The stamp is taken from the file in its final place; later runs compare it to see
            // whether the file was changed since.
            if (const auto stamp = StampOf(st.second))
                m_newFiles.emplace_back(st.second, *stamp);
        }
    }
    m_stages.clear();
    const std::string self = Read("CopyFile", "Self");
    // The program's own copy goes through a staging round of its own after the main one, under its
    // bare file name in the destination. It comes before Count is written because it takes the
    // next number in the log.
    if (ReadInt("Check", "Copy") == 2 && !self.empty()) {
        CopyItem it;
        it.source = SourcePath(self);
        it.target = AppendPath(dest, MapScriptPath(NameOf(self), m_folders).value_or(self));
        if (!it.source.empty() && !(fs::exists(it.target, ec) && fs::equivalent(it.source, it.target, ec))) {
            copyNow(it);
            for (const auto& st : m_stages) {
                if (std::rename(st.first.c_str(), st.second.c_str()) != 0)
                    ::unlink(st.first.c_str());
                else if (const auto stamp = StampOf(st.second))
                    m_newFiles.emplace_back(st.second, *stamp);
            }
            m_stages.clear();
        }
    }
    // At least 1 even when nothing was copied, since LoadOwned takes a zero for "no earlier log".
    // Readers skip the empty entry this can leave.
    Write("CopiedFile", "Count", std::to_string(std::max(nextFile, 1)));
    // The folders now belong to the installation; a later RollBack must not try to remove them.
    m_createdThisRun.clear();
    return 1;
}

// Adds to one script's log the entries of another that it lacks, ignoring case. If "from" lists a
// and b and "into" lists A and c, only b is added, as number 2, and Count becomes 3.
void CSetup::MergeUndoLogs(const std::string& from, const std::string& into, const std::string& section)
{
    const int n = m_ini.ReadIniCount(section, "Count", from);
    std::vector<std::string> entries;
    for (int i = 0; i < n; ++i) {
        const std::string v = m_ini.ReadIniString(section, std::to_string(i), "", from);
        if (!v.empty())
            entries.push_back(v);
    }
    for (const std::string& v : entries) {
        // Count is read again for each entry, so that one added a moment ago is seen and a
        // repeated entry goes in just once.
        int count = m_ini.ReadIniCount(section, "Count", into);
        bool found = false;
        for (int i = 0; i < count && !found; ++i)
            found = EqualNoCase(m_ini.ReadIniString(section, std::to_string(i), "", into), v);
        if (found)
            continue;
        m_ini.WriteIniString(section, std::to_string(count), v, into);
        m_ini.WriteIniString(section, "Count", std::to_string(count + 1), into);
    }
}

// Puts the script with its undo logs into the destination, after merging the logs of an earlier
// installation there. Pending replacements are started first, because they need the record and not
// the script.
void CSetup::InstallUninstaller()
{
    const std::string dest = Destination();
    if (m_rebootCopy) {
        // The child does the pending replacements at once, and only those the record confirms.
        WriteRecord();
        if (m_ui.StartProgram({AppendPath(dest, "setup"), "reboot"}, m_folders.home))
            m_rebootChild = true;
        // Set whether or not the child could be started.
        m_restartAsked = true;
    }
    const std::string destScript = AppendPath(dest, "Setup.ini");
    std::error_code ec;
    if (!m_earlierScript.empty() && fs::is_regular_file(m_earlierScript, ec)) {
        if (ReadInt("Setup", "NoUninstall") != 0) {
            // No new script is put in place in this case, so the earlier one stays the installed
            // one and has to take over this run's log entries.
            for (const char* s : {"MakedDirectory", "CopiedFile", "MadeKey"})
                MergeUndoLogs(m_script, m_earlierScript, s);
            return;
        }
        // The other direction: the working script is about to replace the earlier one, and entries
        // found only there would be lost without the merge.
        for (const char* s : {"MakedDirectory", "CopiedFile", "MadeKey"})
            MergeUndoLogs(m_earlierScript, m_script, s);
    } else if (ReadInt("Setup", "NoUninstall") != 0) {
        return;
    } else if (fs::exists(destScript, ec) && !Owned(destScript)) {
        return; // not ours to replace
    }
    // The script is read straight from the disk next, past the cache, so the cache is let go
    // first.
    m_ini.FreeIniCache();
    std::string text;
    if (ReadFileText(m_script, text) && PathAllowed(destScript, m_folders)) {
        const std::string target = m_earlierScript.empty() ? destScript : m_earlierScript;
        WriteFileAtomic(target, text);
    }
}

// The pending list: one line per step, "R\tfrom\tto" (rename over) or "D\tpath" (delete).
std::string CSetup::PendingFile() const { return AppendPath(m_folders.state, "pending"); }

// Adds one step to the end of the list, so steps are carried out in the order they were scheduled.
// An empty "to" means that "from" is to be deleted.
void CSetup::ScheduleRenameAtReboot(const std::string& from, const std::string& to)
{
    // The folder is logged when made, so that it goes with the installation.
    int next = ReadInt("MakedDirectory", "Count");
    MakeDirectoryLogged(m_folders.state, true, next);
    Write("MakedDirectory", "Count", std::to_string(next));
    std::string text;
    ReadFileText(PendingFile(), text);
    text += to.empty() ? "D\t" + from + "\n" : "R\t" + from + "\t" + to + "\n";
    WriteFileAtomic(PendingFile(), text);
}

// Goes through the list once. A step that is malformed, refused, without its file or not confirmed
// is dropped; one that was attempted and failed is kept for the next start.
void CSetup::ApplyPending()
{
    std::string text;
    if (!ReadFileText(PendingFile(), text))
        return;
    // Every step is checked against the records as they are before any step is done (the last
    // steps of an uninstall remove the record itself).
    const std::vector<Record> records = OtherRecords(std::string());
    std::string keep;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t e = text.find('\n', pos);
        if (e == std::string::npos)
            e = text.size();
        const std::string line = text.substr(pos, e - pos);
        pos = e + 1;
        if (line.size() < 3)
            continue;
        const std::size_t t1 = line.find('\t');
        const std::size_t t2 = line.find('\t', t1 + 1);
        std::error_code ec;
        // The first tab at position 1 makes sure of a one-letter kind, so both paths can be cut at
        // fixed places: "from" starts at 2 and ends before the second tab.
        if (line[0] == 'R' && t1 == 1 && t2 != std::string::npos) {
            const std::string from = line.substr(2, t2 - 2), to = line.substr(t2 + 1);
            if (!PathAllowed(from, m_folders) || !PathAllowed(to, m_folders) || !fs::exists(from, ec) ||
                !PendingStepConfirmed(records, 'R', from, to))
                continue;
            if (inUse.count(to) != 0 || std::rename(from.c_str(), to.c_str()) != 0)
                keep += line + "\n";
        } else if (line[0] == 'D' && t1 == 1) {
            const std::string p = line.substr(2);
            if (!PathAllowed(p, m_folders) || !fs::exists(fs::symlink_status(p, ec)) ||
                !PendingStepConfirmed(records, 'D', p, std::string()))
                continue;
            // A link to a folder is unlinked as a link and not followed. A real folder goes only
            // when empty, so steps for its contents must stand before its own.
            const bool ok = fs::is_directory(fs::symlink_status(p, ec)) ? ::rmdir(p.c_str()) == 0 : ::unlink(p.c_str()) == 0;
            if (!ok)
                keep += line + "\n";
        }
    }
    if (keep.empty())
        ::unlink(PendingFile().c_str());
    else
        WriteFileAtomic(PendingFile(), keep);
}

// A replacement waits beside its target as a copy that an installation recorded for that target
// (this run's, or a record's, with the copy's size and date). A removal names what an uninstall
// may remove: something inside an installation's folder or inside a folder it made (or that
// folder), the installation's folder itself (removed only when empty), or its record.
bool CSetup::PendingStepConfirmed(const std::vector<Record>& records, char kind, const std::string& from,
                                  const std::string& to)
{
    if (kind == 'R') {
        const auto now = StampOf(from);
        // Replacements are staged beside their targets; a pair in different folders cannot have
        // come from ReplaceAtReboot.
        if (!now || FolderOf(from) != FolderOf(to))
            return false;
        for (const auto& [path, st] : m_newFiles)
            if (path == to && st == *now)
                return true;
        for (const Record& r : records) {
            // A target may have several stamps, one for each time it was placed, and a match with
            // any of them is enough.
            const auto range = r.files.equal_range(to);
            for (auto it = range.first; it != range.second; ++it)
                if (it->second == *now)
                    return true;
        }
        return false;
    }
    std::error_code ec;
    // Whether the installation's folder itself may be named depends on this: it is accepted as a
    // real folder, but not when a link or file stands in its place.
    const bool folder = fs::is_directory(fs::symlink_status(from, ec));
    for (const Record& r : records) {
        if (from == r.file || WithinFolder(from, r.root, folder))
            return true;
        for (const std::string& d : r.dirs)
            if (WithinFolder(from, d, true))
                return true;
    }
    return false;
}

// Uses lstat and accepts regular files only, so a link put in place of an installed file has no
// stamp and cannot pass for it.
std::optional<CSetup::Stamp> CSetup::StampOf(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return Stamp{static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// One record per installation folder (by its real path), in the installer's state folder.
std::string CSetup::RecordFile(const std::string& root) const
{
    std::error_code ec;
    const std::string real = fs::weakly_canonical(root, ec).string();
    uint64_t h = 1469598103934665603ull;
    // The bytes are taken as unsigned, so names outside ASCII give the same hash whether or not
    // plain char is signed.
    for (const unsigned char c : real)
        h = (h ^ c) * 1099511628211ull;
    char name[40];
    std::snprintf(name, sizeof name, "install-%016llx.log", static_cast<unsigned long long>(h));
    return AppendPath(m_folders.state, name);
}

// Lines: "Root\t<folder>", "D\t<device>\t<inode>\t<b|c><seconds>.<nanoseconds>\t<folder>",
// "F\t<size>\t<seconds>\t<nanoseconds>\t<file>", "I\t<desktop entry, file kind or key>". The
// earlier form of a folder line, "D\t<folder>", carries no marks: such a folder is not counted
// as the installation's.
void CSetup::WriteRecord()
{
    const std::string root = Destination();
    const std::string file = RecordFile(root);
    if (!PathAllowed(file, m_folders))
        return;
    std::string text;
    std::string old;
    if (ReadFileText(file, old) && old.rfind("Root\t" + root + "\n", 0) == 0)
        text = old;
    else
        text = "Root\t" + root + "\n";
    for (const std::string& d : m_newDirs) {
        const auto it = m_newDirMarks.find(d);
        // A folder removed or replaced since it was made is left out, so uninstall will not take
        // it for the installation's.
        if (it != m_newDirMarks.end() && MarksMatch(d, it->second))
            text += "D\t" + it->second + "\t" + d + "\n";
    }
    for (const auto& [path, st] : m_newFiles)
        text += "F\t" + std::to_string(st.size) + "\t" + std::to_string(st.sec) + "\t" + std::to_string(st.nsec) + "\t" +
                path + "\n";
    for (const std::string& item : m_newItems)
        if (text.find("\nI\t" + item + "\n") == std::string::npos)
            text += "I\t" + item + "\n";
    WriteFileAtomic(file, text);
    m_newDirs.clear();
    m_newDirMarks.clear();
    m_newFiles.clear();
    m_newItems.clear();
}

// The record of the installation the running uninstaller belongs to: the one whose folder is the
// program's own folder. Without one nothing outside that folder counts as the installation's.
void CSetup::LoadRecord()
{
    // Loads at most once; a record already loaded by LoadOwned for the destination stays in use.
    if (m_recordLoaded)
        return;
    std::error_code ec;
    const std::string self = fs::weakly_canonical(m_selfPath, ec).string();
    LoadRecordOf(ec ? std::string() : FolderOf(self));
}

// Replaces the loaded record with the one for a resolved folder path. Everything is cleared first,
// so after a failure the sets are empty and nothing is confirmed as the installation's.
void CSetup::LoadRecordOf(const std::string& rootReal)
{
    m_recordLoaded = true;
    m_recordDirs.clear();
    m_recordFiles.clear();
    m_recordItems.clear();
    m_recordMarks.clear();
    m_installRoot.clear();
    Record r;
    if (rootReal.empty() || !ReadRecord(RecordFile(rootReal), r))
        return;
    std::error_code ec;
    // Two folders could in principle share a hash and thus a file name, so the folder named inside
    // is compared as well.
    if (fs::weakly_canonical(r.root, ec).string() != rootReal)
        return;
    m_installRoot = r.root;
    m_recordDirs = std::move(r.dirs);
    m_recordMarks = std::move(r.marks);
    m_recordFiles = std::move(r.files);
    m_recordItems = std::move(r.items);
}

bool CSetup::ReadRecord(const std::string& file, Record& record) const
{
    std::string text;
    if (!ReadFileText(file, text))
        return false;
    record = Record();
    record.file = file;
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        std::size_t e = text.find('\n', pos);
        if (e == std::string::npos)
            e = text.size();
        const std::string line = text.substr(pos, e - pos);
        pos = e + 1;
        std::vector<std::string> f;
        // Splits at the first four tabs at most; the fifth field takes the rest of the line, so a
        // file name that contains a tab stays whole.
        for (std::size_t p = 0;;) {
            const std::size_t t = line.find('\t', p);
            if (f.size() == 4 || t == std::string::npos) {
                f.push_back(line.substr(p));
                break;
            }
            f.push_back(line.substr(p, t - p));
            p = t + 1;
        }
        if (first) {
            // The record must be the one of the folder it names.
            if (f.size() != 2 || f[0] != "Root" || RecordFile(f[1]) != file)
                return false;
            record.root = f[1];
            first = false;
        } else if (f.size() == 5 && f[0] == "D") {
            // Only a folder that is still the one the installation made.
            if (PathAllowed(f[4], m_folders) && MarksMatch(f[4], f[1] + "\t" + f[2] + "\t" + f[3])) {
                record.dirs.insert(f[4]);
                record.marks[f[4]] = f[1] + "\t" + f[2] + "\t" + f[3];
            }
        } else if (f.size() == 5 && f[0] == "F") {
            Stamp st;
            st.size = std::strtoull(f[1].c_str(), nullptr, 10);
            st.sec = std::strtoll(f[2].c_str(), nullptr, 10);
            st.nsec = std::strtoll(f[3].c_str(), nullptr, 10);
            record.files.emplace(f[4], st);
        } else if (line.compare(0, 2, "I\t") == 0) {
            record.items.insert(line.substr(2));
        }
    }
    // False for an empty file, which has no folder line.
    return !first;
}

// Reads each record in the state folder except one; an empty "except" excludes none. The name is
// compared as text, so pass it as RecordFile gives it. If the folder cannot be opened the result
// is empty.
std::vector<CSetup::Record> CSetup::OtherRecords(const std::string& except) const
{
    std::vector<Record> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(m_folders.state, ec)) {
        const std::string name = e.path().filename().string();
        const std::string file = e.path().string();
        // is_regular_file follows links, so links need the separate test to be passed over.
        if (name.rfind("install-", 0) != 0 || file == except || !e.is_regular_file(ec) || e.is_symlink(ec))
            continue;
        Record r;
        if (ReadRecord(file, r))
            out.push_back(std::move(r));
    }
    return out;
}

// Two conditions must hold: the path lies inside the installation's folders, and the record lists
// it. With "unchanged" the file must also still have a recorded size and date.
bool CSetup::PlacedByUs(const std::string& path, bool unchanged)
{
    LoadRecord();
    if (!InsideCreatedFolder(path))
        return false;
    return Recorded(path, unchanged);
}

// Works on the record loaded last, so LoadRecord or LoadRecordOf must have run. Without
// "unchanged" the name alone decides, even if the file is gone by now.
bool CSetup::Recorded(const std::string& path, bool unchanged)
{
    const auto range = m_recordFiles.equal_range(path);
    if (range.first == range.second)
        return false;
    if (!unchanged)
        return true;
    const auto now = StampOf(path);
    if (!now)
        return false;
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == *now)
            return true;
    return false;
}

bool CSetup::CreatedByUs(const std::string& folder)
{
    LoadRecord();
    // The set holds only folders whose marks still fitted when the record was read, so a later
    // folder of the same name is not taken for the installation's.
    return PathAllowed(folder, m_folders) && m_recordDirs.count(folder) != 0;
}

} // namespace setup
