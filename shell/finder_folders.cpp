// Folder listing and the content test of the image finder.
#include "shell/finder_folders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "common/helpers.h"
#include "imagefile/image_file.h"

namespace finder {

namespace {

// Supplies the image finder with its drives, folder contents and thumbnail icons. ListFolder reads
// a folder through ReadFolder, which sorts with the comparison here, then sorts files by kind and
// asks FolderHoldsContent whether a subfolder is worth showing. That search calls itself and
// shares one ContentBudget by reference, so the deadline and folder count cover the whole listing,
// not a single subfolder. Drives and icons are worked out separately.
bool LessByName(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // tolower is undefined for negative values, which a plain char above 127 can be; hence the
        // unsigned char.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    // One name is the start of the other here, and the shorter goes first: "img" before "img1".
    if (a.size() != b.size())
        return a.size() < b.size();
    // Names that differ in case alone fall back to byte order, so "A.jpg" and "a.jpg" keep a fixed
    // order.
    return a < b;
}

// File systems that hold no user files and that a walk must never enter.
bool IsPseudoFileSystem(const std::string& folder)
{
    struct statfs fs {};
    // A folder that cannot be queried is treated like a pseudo file system and not entered.
    if (statfs(folder.c_str(), &fs) != 0)
        return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x1cd1:      // devpts
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0x6165676c:  // pstore
    case 0xcafe4a11:  // bpf
    case 0x62656570:  // configfs
    case 0x65735543:  // fusectl
    case 0x19800202:  // mqueue
    case 0x42494e4d:  // binfmt_misc
    case 0x0187:      // autofs (a walk would mount every share)
    case 0xde5e81e4:  // efivarfs
    case 0x6e736673:  // nsfs
        return true;
    default: break;
    }
    // The device tree is a tmpfs by its type; it is known by its path.
    return folder == "/dev" || folder.rfind("/dev/", 0) == 0;
}

// For a link, folder describes the target, and link records that it was reached through one.
struct Entry {
    std::string name;
    bool folder = false;
    bool link = false;
};

// The visible entries of a folder in name order (at most kMaxEntries read).
std::vector<Entry> ReadFolder(const std::string& folder)
{
    std::vector<Entry> out;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return out;
    int read = 0;
    while (dirent* d = readdir(dir)) {
        // Hidden entries, "." and ".." count towards the limit too. Beyond it, the entries kept
        // depend on the order readdir delivers, as sorting comes afterwards.
        if (++read > kMaxEntries)
            break;
        const std::string name = d->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        Entry e;
        e.name = name;
        unsigned char type = d->d_type;
        // The type from readdir saves a stat per entry, but some file systems report it as
        // unknown, and for a link the target's type is needed.
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat st {};
            const std::string path = JoinPath(folder, name);
            if (lstat(path.c_str(), &st) != 0)
                continue;
            e.link = S_ISLNK(st.st_mode);
            // The stat overwrites st with the target's data, so the type below is the target's. A
            // link whose target is missing is skipped.
            if (e.link && stat(path.c_str(), &st) != 0)
                continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR)
            e.folder = true;
        else if (type != DT_REG)
            continue;
        out.push_back(std::move(e));
    }
    closedir(dir);
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return LessByName(a.name, b.name); });
    return out;
}

} // namespace

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // Avoids a doubled slash: "/" and "a" give "/a".
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool IsUsableImage(const std::string& path)
{
    const int kind = GetFileKind(path);
    // Relies on the picture kinds lying in one run from BMP to PNG. Just BMP files are opened; the
    // others pass by their kind, which keeps listing quick.
    if (kind < FILE_KIND_BMP || kind > FILE_KIND_PNG)
        return false;
    if (kind != FILE_KIND_BMP)
        return true;
    return GetImageFileRect(path).Width() >= 2;
}

std::vector<Drive> ListDrives(const std::string& home, const std::string& mounts)
{
    std::vector<Drive> out;
    // Home comes first, unless it is the root, which is added next and would appear twice.
    if (!home.empty() && home != "/")
        out.push_back({home, ICON_DRIVE});
    out.push_back({"/", ICON_DRIVE});
    std::string table = mounts;
    // A table passed in replaces the system's own; an empty one means reading the live mounts.
    if (table.empty()) {
        std::ifstream in("/proc/self/mounts");
        std::stringstream ss;
        ss << in.rdbuf();
        table = ss.str();
    }
    std::istringstream lines(table);
    std::string line;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, point, type;
        // A line needs three fields: "/dev/sdb1 /media/u/MY\040CARD vfat" gives the point
        // "/media/u/MY CARD" once decoded. Decoding has to follow the split, or the blank would
        // cut the path in two.
        if (!(fields >> device >> point >> type))
            continue;
        // The mount table writes blanks in paths as \040.
        for (size_t at; (at = point.find("\\040")) != std::string::npos;)
            point.replace(at, 4, " ");
        const bool optical = type == "iso9660" || type == "udf";
        // A medium is a device (a card, a stick, a disc, an image file through a loop device)
        // or a network share; a memory or pseudo file system mounted there holds no photos.
        const bool medium = device.rfind("/dev/", 0) == 0 || device.find(':') != std::string::npos ||
                            device.rfind("//", 0) == 0;
        // Discs are accepted wherever they are mounted, other media just below these folders:
        // "host:/pics" on /mnt/pics counts, a tmpfs there does not.
        const bool removable = medium && (point.rfind("/media/", 0) == 0 || point.rfind("/run/media/", 0) == 0 ||
                                          point.rfind("/mnt/", 0) == 0);
        // The insert runs last, so a line that does not qualify leaves its point unmarked; a
        // second qualifying mount on the same point is dropped.
        if ((!optical && !removable) || !seen.insert(point).second)
            continue;
        out.push_back({point, optical ? ICON_OPTICAL : ICON_REMOVABLE});
    }
    return out;
}

bool FolderHoldsContent(const std::string& folder, ContentBudget& budget, int depth)
{
    // Tested before the budget, so that running out of time does not make /proc look like content.
    if (IsPseudoFileSystem(folder))
        return false;
    // Out of depth or time the answer is unknown and given as true: the folder is shown rather
    // than hidden. ListFolder starts at depth 1, so a maxDepth of 3 reads two levels and assumes
    // content at the third.
    if (depth >= budget.maxDepth || std::chrono::steady_clock::now() >= budget.deadline)
        return true;
    ++budget.folders;
    const std::vector<Entry> entries = ReadFolder(folder);
    std::vector<const Entry*> folders;
    for (const Entry& e : entries) {
        if (e.folder) {
            // Links are left out of the descent; following them could go round in circles.
            if (!e.link)
                folders.push_back(&e);
            continue;
        }
        const std::string path = JoinPath(folder, e.name);
        const int kind = GetFileKind(path);
        if (kind == FILE_KIND_PROJECT || (kind >= FILE_KIND_BMP && kind <= FILE_KIND_PNG && IsUsableImage(path)))
            return true;
    }
    // Descends after this folder's own files are checked, so a direct hit costs no further reads.
    // The pointers stay valid because entries is not changed.
    for (const Entry* e : folders)
        if (FolderHoldsContent(JoinPath(folder, e->name), budget, depth + 1))
            return true;
    return false;
}

std::vector<Listed> ListFolder(const std::string& folder, ContentBudget& budget)
{
    std::vector<Listed> images, projects, folders;
    const std::vector<Entry> entries = ReadFolder(folder);
    for (const Entry& e : entries) {
        if (e.folder)
            continue;
        const std::string path = JoinPath(folder, e.name);
        const int kind = GetFileKind(path);
        if (kind >= FILE_KIND_BMP && kind <= FILE_KIND_PNG) {
            // A BMP that fails the test is still listed, with its own icon, though
            // FolderHoldsContent does not count it as content.
            if (kind == FILE_KIND_BMP && !IsUsableImage(path))
                images.push_back({e.name, ICON_UNUSABLE, false});
            else
                images.push_back({e.name, ICON_IMAGE, true});
        } else if (kind == FILE_KIND_PROJECT) {
            projects.push_back({e.name, ICON_PROJECT, false});
        }
    }
    // A link to a folder is listed when its target holds content; the test below it follows
    // no further link, so a loop of links ends at once.
    for (const Entry& e : entries)
        if (e.folder && FolderHoldsContent(JoinPath(folder, e.name), budget, 1))
            folders.push_back({e.name, ICON_FOLDER, false});
    // Pictures, then projects, then folders; each group keeps the name order of ReadFolder.
    std::vector<Listed> out = std::move(images);
    out.insert(out.end(), projects.begin(), projects.end());
    out.insert(out.end(), folders.begin(), folders.end());
    return out;
}

CSize FitThumbnail(CSize p)
{
    if (p.cx <= 160 && p.cy <= 120)
        return p;
    // Reached when one side is over the limit and the other is not positive, as in 0 by 500; the
    // full frame avoids dividing by zero below.
    if (p.cy <= 0 || p.cx <= 0)
        return {160, 120};
    // Compares the aspect ratio with 160:120 by cross multiplication, in 64 bits. For 3000 by
    // 4000, 360000 < 640000, so the height limits and the result is 90 by 120; 4000 by 3000 gives
    // 160 by 120.
    if (int64_t(p.cx) * 120 < int64_t(p.cy) * 160)
        return {static_cast<int>(int64_t(120) * p.cx / p.cy), 120};
    return {160, static_cast<int>(int64_t(160) * p.cy / p.cx)};
}

std::vector<COLORREF> DrawThumbIcon(const COLORREF* thumb, CSize picture, int s)
{
    std::vector<COLORREF> icon(static_cast<size_t>(s) * static_cast<size_t>(s), kIconBackground);
    const CSize fitted = FitThumbnail(picture);
    // The icon shows a square of side f from the middle of the 160 by 120 thumbnail, f being the
    // longer fitted side, so a portrait picture loses the empty margins at its sides.
    const int f = std::max(1, std::max(fitted.cx, fitted.cy));
    for (int i = 0; i < s; ++i) {
        // For a 160 by 120 fit and s = 80, y is 2i - 20: rows 0 to 9 and 70 to 79 fall outside the
        // thumbnail and keep the background.
        const int y = i * f / s - (f - 120) / 2;
        for (int j = 0; j < s; ++j) {
            const int x = j * f / s - (f - 160) / 2;
            if (thumb && x >= 0 && x < 160 && y >= 0 && y < 120)
                icon[static_cast<size_t>(i) * s + j] = thumb[y * 160 + x];
        }
    }
    return icon;
}

} // namespace finder
