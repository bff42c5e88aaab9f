// Reading the movie program's parameter file.
#include "movie/movie_params.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/helpers.h"

namespace {

// Turns one line of text into two paths and a span, and after the run picks which input files may
// be deleted. ReadMovieParams loads the text within a size limit and passes it to
// ParseMovieParams, which looks at the disk when commas make the line ambiguous.
// TemporariesToRemove later works from the same parameters and path, and takes a file only when
// its name, kind and folder all fit. Nothing is kept between calls; a failed read gives false and
// a sentence in `error`.
bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Why a path cannot be read as a file: "does not exist", "is not a regular file", or empty.
std::string NotAFileReason(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? "does not exist" : "cannot be read";
    return S_ISREG(st.st_mode) ? std::string() : "is not a regular file";
}

// The folder a path lies in (its own folder when it names no folder).
std::string FolderOf(const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

// Compares device and inode, so two spellings of one folder, or a link to it, match. Testing only
// `a` for being a folder is enough, since equal numbers mean the same object. A path that cannot
// be examined matches nothing.
bool SameFolder(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && S_ISDIR(sa.st_mode) &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A regular file itself, not a link to one.
bool IsPlainFile(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code ec;
    // The movie may not exist yet: weakly_canonical resolves the part of a path that exists and
    // tidies the rest. On an error the two paths are compared as written.
    const std::filesystem::path ca = std::filesystem::weakly_canonical(a, ec);
    if (ec)
        return a == b;
    const std::filesystem::path cb = std::filesystem::weakly_canonical(b, ec);
    return ec ? a == b : ca == cb;
}

bool EndsWithBmp(const std::string& s)
{
    return s.size() > 4 && EqualsNoCase(s.substr(s.size() - 4), ".bmp");
}

} // namespace

// The fields are filled before the last check, so `params` may be used only when the result is
// true.
bool ParseMovieParams(const std::string& text, CMovieParams* params, std::string* error)
{
    std::string line = text;
    // The document writes no line end; one added by hand is forgiven.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.empty()) {
        *error = "the parameter file is empty";
        return false;
    }
    if (line.find('\0') != std::string::npos || line.find('\n') != std::string::npos) {
        *error = "the parameter file is not one line of text";
        return false;
    }
    // The span holds no comma but the paths may, so the line is cut from the right:
    // "a,b.bmp,m.mov,90" gives "90" and "a,b.bmp,m.mov".
    const size_t lastComma = line.rfind(',');
    if (lastComma == std::string::npos) {
        *error = "the parameter file does not read \"picture,movie,degrees\"";
        return false;
    }
    const std::string digits = line.substr(lastComma + 1);
    long span = 0;
    bool number = !digits.empty() && digits.size() <= 3;
    for (char c : digits) {
        // One character outside 0 to 9 spoils the number for good: "-90" and " 90" are refused,
        // while "090" reads as 90.
        number = number && c >= '0' && c <= '9';
        span = span * 10 + (c - '0');
    }
    if (!number || span < 1 || span > kMaxSpan) {
        *error = "the panorama's span \"" + digits + "\" is not a number of degrees from 1 to " + std::to_string(kMaxSpan);
        return false;
    }
    const std::string paths = line.substr(0, lastComma);
    std::vector<size_t> splits;
    // In "a.bmp,b.bmp,m.mov" the commas at 5 and 11 both qualify: picture "a.bmp" with movie
    // "b.bmp,m.mov", or picture "a.bmp,b.bmp" with movie "m.mov". A comma with nothing after it is
    // passed over, as the movie would have no name.
    for (size_t at = paths.find(','); at != std::string::npos; at = paths.find(',', at + 1))
        if (EndsWithBmp(paths.substr(0, at)) && at + 1 < paths.size())
            splits.push_back(at);
    if (splits.empty()) {
        *error = "the parameter file names no \".bmp\" picture followed by a movie";
        return false;
    }
    // Where several splits are possible, the BMP must tell which: a line that names two
    // existing files could mean either, and the BMP is removed once the movie is made.
    size_t chosen = splits.front();
    std::vector<size_t> existing;
    for (size_t at : splits)
        if (IsRegularFile(paths.substr(0, at)))
            existing.push_back(at);
    if (existing.size() > 1) {
        *error = "the parameter file can be read in more than one way: both " + paths.substr(0, existing[0]) +
                 " and " + paths.substr(0, existing[1]) + " exist";
        return false;
    }
    // With no existing candidate the first split stands, which is the shortest picture path.
    if (!existing.empty())
        chosen = existing.front();
    params->bmpPath = paths.substr(0, chosen);
    params->moviePath = paths.substr(chosen + 1);
    params->span = static_cast<int>(span);
    // The rendered panorama is removed once the movie is made: the movie must be another file.
    if (SameFile(params->bmpPath, params->moviePath)) {
        *error = "the movie would be written over the rendered panorama";
        return false;
    }
    return true;
}

bool ReadMovieParams(const std::string& path, CMovieParams* params, std::string* error)
{
    const std::string reason = NotAFileReason(path);
    if (!reason.empty()) {
        *error = "the parameter file " + path + " " + reason;
        return false;
    }
    // Opened without waiting, and checked again once open: a pipe put in its place meanwhile is
    // refused, not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    std::FILE* f = nullptr;
    // Until fdopen succeeds the descriptor has to be closed here; afterwards it belongs to `f`,
    // and fclose closes both.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(f = ::fdopen(fd, "rb"))))
        ::close(fd);
    if (!f) {
        *error = "the parameter file " + path + (fd >= 0 && !S_ISREG(st.st_mode) ? " is not a regular file" : " cannot be read");
        return false;
    }
    std::string text;
    char buffer[4096];
    size_t n = 0;
    // The size is tested before each append, so the text passes the limit by at most one buffer:
    // enough to detect a file that is too long without loading it whole.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= size_t(kMaxParamFileBytes))
        text.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        *error = "the parameter file " + path + " cannot be read";
        return false;
    }
    if (text.size() > size_t(kMaxParamFileBytes)) {
        *error = "the parameter file " + path + " is too long to be one";
        return false;
    }
    if (!ParseMovieParams(text, params, error))
        return false;
    if (SameFile(params->moviePath, path)) {
        *error = "the movie would be written over its parameter file";
        return false;
    }
    return true;
}

// The length is tested first, which keeps the later positions inside the name: "$tmpAb12x9.bmp"
// has 4 + 6 + 1 + 3 = 14 characters, with the dot at position 10. Letter case counts in the
// extension.
bool IsTemporaryName(const std::string& fileName, const std::string& extension)
{
    const std::string prefix = "$tmp";
    if (fileName.size() != prefix.size() + 6 + 1 + extension.size() || fileName.compare(0, prefix.size(), prefix) != 0 ||
        fileName.compare(prefix.size() + 6, std::string::npos, "." + extension) != 0)
        return false;
    for (size_t i = prefix.size(); i < prefix.size() + 6; ++i) {
        const char c = fileName[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// To be called once the movie is in place, since its folder must exist for the comparisons. The
// BMP and the parameter file are judged separately, so either may be returned without the other.
std::vector<std::string> TemporariesToRemove(const CMovieParams& params, const std::string& paramPath)
{
    namespace fs = std::filesystem;
    std::vector<std::string> remove;
    const std::string movieFolder = FolderOf(params.moviePath);
    const std::string bmpName = fs::path(params.bmpPath).filename().string();
    if (IsTemporaryName(bmpName, "bmp") && IsPlainFile(params.bmpPath) && SameFolder(FolderOf(params.bmpPath), movieFolder))
        remove.push_back(params.bmpPath);

    const std::string paramName = fs::path(paramPath).filename().string();
    if (!IsTemporaryName(paramName, "txt") || !IsPlainFile(paramPath))
        return remove;
    const std::string paramFolder = FolderOf(paramPath);
    // Beside the movie, it is the BMP's partner: the same name but for the extension.
    const size_t stem = paramName.size() - 4;
    // Both names have the checked form here, so the first 10 characters are the whole stem:
    // "$tmpAb12x9.txt" goes with "$tmpAb12x9.bmp" but not with "$tmpAb12x8.bmp".
    const bool besideMovie = SameFolder(paramFolder, movieFolder) && IsTemporaryName(bmpName, "bmp") &&
                             paramName.compare(0, stem, bmpName, 0, stem) == 0;
    std::error_code ec;
    const std::string systemTemp = fs::temp_directory_path(ec).string();
    // The environment can point the temporary folder elsewhere, so /tmp is accepted as well.
    const bool inSystemTemp = (!ec && SameFolder(paramFolder, systemTemp)) || SameFolder(paramFolder, "/tmp");
    if (besideMovie || inSystemTemp)
        remove.push_back(paramPath);
    return remove;
}
