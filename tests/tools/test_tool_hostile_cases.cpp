// smra_fit and smra_render run as a careless user or an attacker would run them: photos deleted
// after the project was made, photo headers that claim impossible sizes, photos cut short or not
// pictures at all, '@' and control characters in photo names, files named like staged files,
// odd output targets (links, a pipe, a device, read-only and set-user-ID files, a missing
// folder) and a file-size limit. Each case either does what was asked or refuses with its reason, and then
// nothing is lost: no project or image is replaced by less, no staged file stays behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../imagefile/test_bmp_support.h"
#include "common/helpers.h"
#include "engine/render_band.h"
#include "imagefile/image_file.h"
#include "picset/kpic.h"
#include "picset/mccore.h"
#include "picset/mchost.h"
#include "picset/project_file.h"
#include "tests/support/run_program.h"

#if defined(SMRA_SMRA_FIT_PATH) && defined(SMRA_SMRA_RENDER_PATH)

namespace {

using namespace bmptest;
namespace fs = std::filesystem;

// Runs `program` with `args` (no shell between), its standard output and error collected; with
// a file-size limit (bytes) set in the child before the program starts.
testsupport::ProgramRun RunLimited(const std::string& program, const std::vector<std::string>& args, rlim_t fileSizeLimit)
{
    testsupport::ProgramRun run;
    int fds[2];
    // Without a pipe the exit code stays -1, which the test's checks count as a failure for each
    // kind of case.
    if (::pipe(fds) != 0)
        return run;
    const pid_t child = ::fork();
    // Both standard output and standard error go into the one pipe, so a text is found whichever
    // of them the program used.
    if (child == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        // Set between fork and exec, the limit holds for the program alone and not for the test
        // process. Zero means no limit. The soft and hard limits are equal, so a process without
        // privileges cannot raise it again.
        if (fileSizeLimit > 0) {
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The pointers refer to the strings of program and args, which stay alive until execv has
        // copied them.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null. It returns only on failure, and then
        // _exit ends the child with 127 without running the exit handlers and buffer flushes it
        // took over from the test process.
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent's own write end had to be closed first: while it is open, read would never report
    // the end of the output.
    char buffer[512];
    ssize_t n;
    // The pipe is emptied before waiting for the child. The other way round, a program that writes
    // more than the pipe holds would block, and both sides would wait for ever.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A death by signal is mapped above 127 as shells do it: SIGSEGV, number 11 on Linux, gives
    // 139. The test can then tell it from an ordinary exit code.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// A gentle slope in each colour. The far corner of a 120 x 90 photo, x 119 and y 89, gives red
// 218, green 208 and blue 37, so the values stay within 0 to 255 at the sizes used here.
COLORREF Smooth(int x, int y) { return RGB(40 + x * 3 / 2, 30 + y * 2, 200 - x - y / 2); }

// Saves a picture in strips: one begin, one put for each band, one end. Once the begin has worked,
// each way out calls SaveImageEnd, with -1 when a strip failed and 0 when all were taken.
bool WriteImage(const std::string& path, int w, int h)
{
    if (SaveImageBegin(path, w, h, 72, "", 10) != 1)
        return false;
    CPixelArray strip;
    // One buffer of full band height serves all bands. It is refilled whole each time, even for a
    // last band that reaches past the picture's height.
    strip.SetSize(static_cast<std::ptrdiff_t>(kRenderBandRows) * w);
    // The bands come in the order the saver wants, which need not be top to bottom, so a pixel's
    // row is worked out from the band number and not from how many strips have been written.
    for (int band : GetSaveStripOrder(path, h)) {
        for (int row = 0; row < kRenderBandRows; ++row)
            for (int x = 0; x < w; ++x)
                strip[row * w + x] = Smooth(x, band * kRenderBandRows + row);
        if (SaveImagePut(path, strip, band) < 0) {
            SaveImageEnd(path, -1);
            return false;
        }
    }
    return SaveImageEnd(path, 0) == 1;
}

// A header of a picture `w` x `h` pixels of the file's kind, followed by a few bytes of data: a
// small picture written and its size fields changed.
void WriteClaimedSize(const std::string& path, int w, int h)
{
    // Starting from a real file keeps the other header fields valid, so the size is what gets
    // refused. A failed ASSERT leaves only this function; the case that called it goes on.
    ASSERT_TRUE(WriteImage(path, 32, 32));
    std::vector<uint8_t> bytes = ReadAll(path);
    if (GetFileKind(path) == FILE_KIND_PNG) {
        // In a PNG the width is at bytes 16 to 19 and the height at 20 to 23, highest byte first,
        // so 65535 becomes 0, 0, 255, 255.
        bytes[16] = uint8_t(w >> 24), bytes[17] = uint8_t(w >> 16), bytes[18] = uint8_t(w >> 8), bytes[19] = uint8_t(w);
        bytes[20] = uint8_t(h >> 24), bytes[21] = uint8_t(h >> 16), bytes[22] = uint8_t(h >> 8), bytes[23] = uint8_t(h);
        // The header's check sum over its type and fields.
        uint32_t crc = 0xFFFFFFFFu;
        // Bytes 12 to 28 are the 4 of the chunk's type and the 13 of its fields. With the old sum
        // a reader could reject the file as damaged before it looks at the size.
        for (size_t i = 12; i < 29; ++i) {
            crc ^= bytes[i];
            // One step for each bit: the bracket with the minus is all ones when the lowest bit is
            // set and zero otherwise, so the constant is mixed in only for a set bit.
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        crc ^= 0xFFFFFFFFu;
        // The sum is stored right after the fields, at bytes 29 to 32, highest byte first like the
        // sizes.
        for (int k = 0; k < 4; ++k)
            bytes[29 + k] = uint8_t(crc >> (24 - 8 * k));
    } else {
        // The search for the JPEG frame header, the marker FF C0, starts after the two bytes that
        // open the file. The bound keeps the size bytes, up to sof + 8, inside the data.
        size_t sof = 2;
        while (sof + 9 < bytes.size() && !(bytes[sof] == 0xFF && bytes[sof + 1] == 0xC0))
            ++sof;
        // When the marker is not found the loop stops at the bound, and this check fails before a
        // byte is changed.
        ASSERT_LT(sof + 9, bytes.size());
        // Here the height comes before the width, unlike in a PNG. Each has two bytes, so 65535 is
        // the largest size that can be claimed.
        bytes[sof + 5] = uint8_t(h >> 8), bytes[sof + 6] = uint8_t(h);
        bytes[sof + 7] = uint8_t(w >> 8), bytes[sof + 8] = uint8_t(w);
    }
    WriteAll(path, bytes);
}

// One case's folder: three photos of 120 x 90 pixels in a row, the project "laid.fit" that
// lays them out unfitted and "fitted.fit" where they are fitted.
struct Scene {
    // Must be set before Make, as each path of the scene is built from it.
    std::string dir;
    // Filled by Make in row order, so photos[1] is the middle one. The paths stay as made even
    // after a case deletes or renames the file.
    std::vector<std::string> photos;

    std::string At(const std::string& name) const { return dir + "/" + name; }
    std::string Laid() const { return At("laid.fit"); }
    std::string Fitted() const { return At("fitted.fit"); }

    void Make()
    {
        SetEngineModeFlags();
        // Together with the heights further down, the fitted directions are (-0.5, 0), (0, 0.05)
        // and (0.5, 0.1).
        const double yaws[] = {-0.5, 0.0, 0.5};
        // Declared before the two sets, which keep a plain pointer to it, so it is destroyed after
        // them.
        CMcHost host;
        CMcCore laid, fitted;
        laid.m_Host = &host;
        fitted.m_Host = &host;
        fitted.m_Projection = 21;
        fitted.m_CommonFocal = 150.0;
        for (int i = 0; i < 3; ++i) {
            const std::string path = At("photo" + std::to_string(i) + ".bmp");
            ASSERT_TRUE(WriteImage(path, 120, 90));
            photos.push_back(path);
            CKpic* unfitted = laid.OpenPicture(path);
            ASSERT_TRUE(unfitted);
            // The cells are (-1, 0), (0, 0) and (1, 0), with the middle photo in the base cell.
            unfitted->m_LayoutCell = CPoint(i - 1, 0);
            CKpic* picture = fitted.OpenPicture(path);
            ASSERT_TRUE(picture);
            // The picture is marked as fitted by hand: no fit is run here, so the render cases do
            // not depend on how well one comes out.
            picture->m_Status = 3;
            picture->m_Focal = 150.0;
            picture->m_DefaultFocal = 150.0;
            picture->m_Direction = CDPoint(yaws[i], 0.05 * i);
        }
        fitted.SortPlacedFirst();
        // Both files are written while all the photos exist. What a case deletes afterwards is
        // therefore still named in the project, which is what makes it a missing photo.
        ASSERT_EQ(SaveProjectFile(laid, Laid()).code, 1);
        ASSERT_EQ(SaveProjectFile(fitted, Fitted()).code, 1);
    }

    // The pictures of a project file, by file name; empty when it cannot be opened.
    std::vector<std::string> PictureNames(const std::string& project) const
    {
        // Like in Make, the host has to outlive the set that points to it, so it is declared
        // first.
        CMcHost host;
        ProjectFileResult r;
        std::unique_ptr<CMcCore> core = OpenProjectFile(project, &host, &r);
        std::vector<std::string> names;
        // A project that was never written or is broken gives an empty list, which the cases
        // comparing names or counts then report.
        if (core)
            for (const auto& p : core->m_Pictures)
                names.push_back(fs::path(p->m_Path).filename().string());
        return names;
    }

    // Staged files left in the folder or below it.
    int Staged() const
    {
        // The search goes below the folder because an output link may lead into a subfolder, where
        // a staged file could be left beside the real target. Only the start of the name counts,
        // so a user's file with that prefix is counted as well.
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            n += e.path().filename().string().rfind(".smra-staged-", 0) == 0;
        return n;
    }
};

const std::string kFit = SMRA_SMRA_FIT_PATH;
const std::string kRender = SMRA_SMRA_RENDER_PATH;
// The area spans 400 across but the picture is asked for at 200, so a width of 200 in the result
// shows that a new image was written.
const std::vector<std::string> kArea = {"--area", "-200,-100,200,100", "--width", "200"};

// The first list is taken by value, so a case can pass its own arguments in braces and have the
// common ones put after them.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Sets a file's times `days` days back.
void Age(const std::string& path, int days)
{
    // Two days, the age used below, are 172800 seconds. Both the access and the modification time
    // are set, on the link itself if the path is one.
    const time_t then = ::time(nullptr) - days * 24 * 60 * 60;
    const timespec times[2] = {{then, 0}, {then, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The mask keeps the permissions along with the set-user-ID, set-group-ID and sticky bits and
// drops the file type. A path that cannot be read gives 0.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// One row of the table. The loop makes a fresh scene, calls setUp, runs the program, compares exit
// code and texts, and calls holds last on what is left in the folder.
struct Case {
    const char* what;
    // A reference, so it must name a string that outlives the table, as kFit and kRender do.
    const std::string& program;
    // Does the hostile deed in the scene and gives the program's arguments.
    std::function<std::vector<std::string>(Scene&)> setUp;
    int exitCode;                   // -1: any failure
    // Each text must occur somewhere in the output; their order does not matter.
    std::vector<std::string> says;  // texts the output holds
    std::function<void(Scene&)> holds;
    // In bytes, with 0 for none. It stands last so that a row can leave it out.
    rlim_t fileSizeLimit = 0;
};

TEST(ToolHostileCases, EachIsDoneOrRefusedWithItsReasonAndNothingIsLost)
{
    const Case cases[] = {
        // Deleted photos.
        {"fit, a photo deleted, written onto its input", kFit,
         [](Scene& s) {
             fs::remove(s.photos[1]);
             // The copy is what the project is compared with afterwards: input and output are the
             // same file, so a refused fit must leave it byte for byte as it was.
             WriteAll(s.At("keep.fit"), ReadAll(s.Laid()));
             return std::vector<std::string>{"fit", s.Laid(), s.Laid()};
         },
         1, {"missing photo: ", "photo1.bmp", "--skip-missing", "nothing was written"},
         [](Scene& s) { EXPECT_EQ(ReadAll(s.Laid()), ReadAll(s.At("keep.fit"))); }},
        {"fit, every photo deleted, told to go on", kFit,
         [](Scene& s) {
             for (const std::string& p : s.photos)
                 fs::remove(p);
             // With no photo left there is nothing to go on with, so even --skip-missing must end
             // in a refusal that keeps the project.
             WriteAll(s.At("keep.fit"), ReadAll(s.Laid()));
             return std::vector<std::string>{"fit", s.Laid(), s.Laid(), "--skip-missing"};
         },
         1, {"missing photo: ", "photo0.bmp", "photo2.bmp", "no photo of"},
         [](Scene& s) { EXPECT_EQ(ReadAll(s.Laid()), ReadAll(s.At("keep.fit"))); }},
        {"fit, a photo deleted, told to go on", kFit,
         [](Scene& s) {
             fs::remove(s.photos[1]);
             return std::vector<std::string>{"fit", s.Laid(), s.At("out.fit"), "--skip-missing"};
         },
         -1, {"missing photo: ", "photo1.bmp", "going on without"},
         [](Scene& s) {
             std::vector<std::string> names = s.PictureNames(s.At("out.fit"));
             // Sorted because the order of the pictures in the written file is not what is tested,
             // only that the two remaining photos are in it.
             std::sort(names.begin(), names.end());
             EXPECT_EQ(names, (std::vector<std::string>{"photo0.bmp", "photo2.bmp"}));
         }},
        {"render, a photo deleted", kRender,
         [](Scene& s) {
             fs::remove(s.photos[2]);
             return Join({s.Fitted(), s.At("pano.png")}, kArea);
         },
         1, {"missing photo: ", "photo2.bmp", "--skip-missing", "nothing was written"},
         [](Scene& s) { EXPECT_FALSE(fs::exists(s.At("pano.png"))); }},
        {"render, a photo deleted, told to go on", kRender,
         [](Scene& s) {
             fs::remove(s.photos[2]);
             return Join({s.Fitted(), s.At("pano.png"), "--skip-missing"}, kArea);
         },
         0, {"missing photo: ", "photo2.bmp", "wrote"},
         [](Scene& s) { EXPECT_EQ(GetImageFileRect(s.At("pano.png")).Width(), 200); }},

        // Photos the program's import refuses, and names with '@'.
        {"new, a PNG claiming 65535 x 65535 pixels", kFit,
         [](Scene& s) {
             WriteClaimedSize(s.At("huge.png"), 65535, 65535);
             // The sound photo comes first, so the case also shows that one refused photo stops
             // the whole project from being written.
             return std::vector<std::string>{"new", s.At("new.fit"), s.photos[0], s.At("huge.png")};
         },
         1, {"huge.png", "too large: 65535 x 65535 pixels"},
         [](Scene& s) { EXPECT_FALSE(fs::exists(s.At("new.fit"))); }},
        {"new, a JPEG claiming 65535 x 65535 pixels", kFit,
         [](Scene& s) {
             // 65535 x 65535 is 4294836225 pixels, about twice the limit the message names.
             WriteClaimedSize(s.At("huge.jpg"), 65535, 65535);
             return std::vector<std::string>{"new", s.At("new.fit"), s.At("huge.jpg")};
         },
         1, {"huge.jpg", "too large: 65535 x 65535 pixels, over the limit of 2147483647 pixels"},
         [](Scene& s) { EXPECT_FALSE(fs::exists(s.At("new.fit"))); }},
        {"new, a PNG too large to read as import reads it", kFit,
         [](Scene& s) {
             // 30000 x 30000 is 900 million pixels, below the 2147483647 named in the JPEG case,
             // so this refusal cannot come from that limit.
             WriteClaimedSize(s.At("wide.png"), 30000, 30000);
             return std::vector<std::string>{"new", s.At("new.fit"), s.At("wide.png")};
         },
         1, {"wide.png", "too large: 30000 x 30000 pixels"},
         [](Scene& s) { EXPECT_FALSE(fs::exists(s.At("new.fit"))); }},
        {"new, '@' in photo names", kFit,
         [](Scene& s) {
             // Three uses of '@': one with no cell after it, one that begins like the cell 1,2 but
             // goes on with a letter, and a real cell put after the third photo's path. Only the
             // last may be cut off.
             fs::rename(s.photos[0], s.At("me@home.bmp"));
             fs::rename(s.photos[1], s.At("shot@1,2x.bmp"));
             return std::vector<std::string>{"new", s.At("new.fit"), s.At("me@home.bmp"), s.At("shot@1,2x.bmp"),
                                             s.photos[2] + "@3,-1"};
         },
         0, {"3 pictures"},
         [](Scene& s) {
             CMcHost host;
             ProjectFileResult r;
             std::unique_ptr<CMcCore> core = OpenProjectFile(s.At("new.fit"), &host, &r);
             ASSERT_TRUE(core);
             ASSERT_NE(core->FindPictureByPath(s.At("me@home.bmp")), nullptr);
             ASSERT_NE(core->FindPictureByPath(s.At("shot@1,2x.bmp")), nullptr);
             ASSERT_NE(core->FindPictureByPath(s.photos[2]), nullptr);
             // The photo was found under its path without the ending, and the ending became its
             // cell.
             EXPECT_EQ(core->FindPictureByPath(s.photos[2])->m_LayoutCell, CPoint(3, -1));
         }},
        {"new, a file of no known format: its message names it", kFit,
         [](Scene& s) {
             // The name says BMP but the data lack its signature, so going by the extension would
             // not be enough.
             WriteAll(s.At("text.bmp"), {'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'});
             return std::vector<std::string>{"new", s.At("new.fit"), s.At("text.bmp")};
         },
         1, {"We don't support the file format of", "text.bmp"},
         [](Scene& s) { EXPECT_FALSE(fs::exists(s.At("new.fit"))); }},

        {"new, an empty photo: the last line says why", kFit,
         [](Scene& s) {
             WriteAll(s.At("empty.bmp"), {});
             return std::vector<std::string>{"new", s.At("new.fit"), s.photos[0], s.At("empty.bmp")};
         },
         1, {"cannot open the photo", "empty.bmp: empty file; nothing was written"},
         [](Scene& s) { EXPECT_FALSE(fs::exists(s.At("new.fit"))); }},
        {"new, a JPEG cut short", kFit,
         [](Scene& s) {
             // EXPECT is used in these functions because they return a value: a failing ASSERT
             // does a plain return, which does not compile here.
             EXPECT_TRUE(WriteImage(s.At("cut.jpg"), 120, 90));
             std::vector<uint8_t> bytes = ReadAll(s.At("cut.jpg"));
             // The half that is kept still opens with the JPEG signature, so the file must be
             // reported as damaged and not as something other than a picture.
             bytes.resize(bytes.size() / 2);
             WriteAll(s.At("cut.jpg"), bytes);
             return std::vector<std::string>{"new", s.At("new.fit"), s.At("cut.jpg")};
         },
         1, {"cut.jpg: the JPEG file is damaged or cut short", "nothing was written"},
         [](Scene& s) { EXPECT_FALSE(fs::exists(s.At("new.fit"))); }},
        {"new, a text file named as a JPEG", kFit,
         [](Scene& s) {
             WriteAll(s.At("notes.jpg"), {'d', 'e', 'a', 'r', ' ', 'd', 'i', 'a', 'r', 'y', '\n'});
             return std::vector<std::string>{"new", s.At("new.fit"), s.At("notes.jpg")};
         },
         1, {"notes.jpg: it is not a picture file (BMP, JPEG, TIFF or PNG)", "nothing was written"},
         [](Scene& s) { EXPECT_FALSE(fs::exists(s.At("new.fit"))); }},
        {"new, a BMP header claiming 65535 x 65535 pixels", kFit,
         [](Scene& s) {
             EXPECT_TRUE(WriteImage(s.At("huge.bmp"), 32, 32));
             std::vector<uint8_t> bytes = ReadAll(s.At("huge.bmp"));
             // A BMP keeps the width at byte 18 and the height at 22, lowest byte first, so both
             // become 255, 255, 0, 0. There is no check sum to renew.
             for (int k = 0; k < 4; ++k)
                 bytes[18 + k] = bytes[22 + k] = uint8_t(65535 >> (8 * k));
             WriteAll(s.At("huge.bmp"), bytes);
             return std::vector<std::string>{"new", s.At("new.fit"), s.At("huge.bmp")};
         },
         1, {"huge.bmp: too large: 65535 x 65535 pixels, over the limit of 268435456 pixels"},
         [](Scene& s) { EXPECT_FALSE(fs::exists(s.At("new.fit"))); }},
        {"fit, a newline and a tab in a photo's name: escaped in the table", kFit,
         [](Scene& s) {
             // The project is built anew around the renamed photo, since laid.fit still names
             // photo1.bmp and would only give a missing photo.
             const std::string odd = s.At("two\nlines\tand.bmp");
             fs::rename(s.photos[1], odd);
             CMcHost host;
             CMcCore core;
             core.m_Host = &host;
             for (int i = 0; i < 3; ++i) {
                 CKpic* picture = core.OpenPicture(i == 1 ? odd : s.photos[i]);
                 EXPECT_TRUE(picture);
                 if (picture)
                     picture->m_LayoutCell = CPoint(i - 1, 0);
             }
             EXPECT_EQ(SaveProjectFile(core, s.At("odd.fit")).code, 1);
             return std::vector<std::string>{"fit", s.At("odd.fit"), s.At("out.fit")};
         },
         -1, {"two\\nlines\\tand.bmp "},
         [](Scene& s) { EXPECT_EQ(s.PictureNames(s.At("out.fit")).size(), 3u); }},

        // Files named as staged files once were, and the input of the job.
        {"render, the project and a backup of the user named like old staged files", kRender,
         [](Scene& s) {
             // One file is the job's own input and the other unrelated to it. Both are aged two
             // days, so a clean-up that goes by age and a short prefix would take them for
             // leftovers. Neither name starts with what Staged counts.
             WriteAll(s.At(".smra-proj01"), ReadAll(s.Fitted()));
             WriteAll(s.At(".smra-backup"), {1, 2, 3});
             Age(s.At(".smra-proj01"), 2);
             Age(s.At(".smra-backup"), 2);
             return Join({s.At(".smra-proj01"), s.At("pano.png")}, kArea);
         },
         0, {"wrote"},
         [](Scene& s) {
             EXPECT_EQ(ReadAll(s.At(".smra-proj01")), ReadAll(s.Fitted()));
             EXPECT_EQ(ReadAll(s.At(".smra-backup")), (std::vector<uint8_t>{1, 2, 3}));
         }},
        {"render, the project named as a staged file of two days ago", kRender,
         [](Scene& s) {
             // This name has the very prefix of a staged file, and the file is old as well, yet it
             // is the input and must survive the run.
             WriteAll(s.At(".smra-staged-Proj01.part"), ReadAll(s.Fitted()));
             Age(s.At(".smra-staged-Proj01.part"), 2);
             return Join({s.At(".smra-staged-Proj01.part"), s.At("pano.png")}, kArea);
         },
         0, {"wrote"},
         [](Scene& s) {
             EXPECT_EQ(ReadAll(s.At(".smra-staged-Proj01.part")), ReadAll(s.Fitted()));
             // Removed only after it was compared, because the count of staged files that follows
             // would include it.
             fs::remove(s.At(".smra-staged-Proj01.part"));
         }},

        // Output targets.
        {"render, output a set-user-ID and set-group-ID file", kRender,
         [](Scene& s) {
             // The old picture is 10 pixels wide, so the width of 200 checked later can only come
             // from the new one. The mode is set after writing so that the save cannot change it.
             EXPECT_TRUE(WriteImage(s.At("pano.png"), 10, 10));
             ::chmod(s.At("pano.png").c_str(), 06755);
             return Join({s.Fitted(), s.At("pano.png")}, kArea);
         },
         0, {"wrote"},
         [](Scene& s) {
             // Of 06755 the permissions are carried over to the new file, while the set-user-ID
             // and set-group-ID bits are gone.
             EXPECT_EQ(ModeOf(s.At("pano.png")), 0755u);
             EXPECT_EQ(GetImageFileRect(s.At("pano.png")).Width(), 200);
         }},
        {"fit, output a link to a project in another folder", kFit,
         [](Scene& s) {
             fs::create_directories(s.At("keep"));
             WriteAll(s.At("keep/old.fit"), {1, 2, 3});
             // A relative target counts from the folder of the link, not from where the program
             // runs.
             fs::create_symlink("keep/old.fit", s.At("link.fit"));
             return std::vector<std::string>{"fit", s.Laid(), s.At("link.fit")};
         },
         -1, {},
         [](Scene& s) {
             // The link must still be one, with the new project in the file it leads to. Replacing
             // the link itself would leave the three old bytes in place.
             EXPECT_TRUE(fs::is_symlink(s.At("link.fit")));
             EXPECT_EQ(s.PictureNames(s.At("keep/old.fit")).size(), 3u);
         }},
        {"render, output a chain of links to an image", kRender,
         [](Scene& s) {
             fs::create_directories(s.At("keep"));
             WriteAll(s.At("keep/old.png"), {1, 2, 3});
             // The chain has a relative link inside the subfolder and a full path leading to it,
             // so each step must be followed from its own folder.
             fs::create_symlink("old.png", s.At("keep/second.png"));
             fs::create_symlink(s.At("keep/second.png"), s.At("pano.png"));
             return Join({s.Fitted(), s.At("pano.png")}, kArea);
         },
         0, {"wrote"},
         [](Scene& s) {
             EXPECT_TRUE(fs::is_symlink(s.At("pano.png")));
             EXPECT_TRUE(fs::is_symlink(s.At("keep/second.png")));
             EXPECT_EQ(GetImageFileRect(s.At("keep/old.png")).Width(), 200);
         }},
        {"fit, output a pipe", kFit,
         [](Scene& s) {
             ::mkfifo(s.At("pipe.fit").c_str(), 0644);
             // Nobody reads from this pipe, so a program that simply opened it for writing would
             // hang instead of refusing.
             return std::vector<std::string>{"fit", s.Laid(), s.At("pipe.fit")};
         },
         1, {"pipe.fit", "it is not a regular file"},
         [](Scene& s) { EXPECT_TRUE(fs::is_fifo(s.At("pipe.fit"))); }},
        {"fit, output a device node", kFit,
         [](Scene& s) {
             // The null device's numbers; where no device may be made, a link to it stands in.
             if (::mknod(s.At("dev.fit").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                 fs::create_symlink("/dev/null", s.At("dev.fit"));
             // The later check follows links, so it holds for the node and for the link that
             // stands in for it, and fails if a regular file was put in their place.
             return std::vector<std::string>{"fit", s.Laid(), s.At("dev.fit")};
         },
         1, {"dev.fit", "it is not a regular file"},
         [](Scene& s) { EXPECT_FALSE(fs::is_regular_file(s.At("dev.fit"))); }},
        {"fit, output a link to a device", kFit,
         [](Scene& s) {
             fs::create_symlink("/dev/null", s.At("null.fit"));
             return std::vector<std::string>{"fit", s.Laid(), s.At("null.fit")};
         },
         1, {"null.fit", "it is not a regular file"},
         [](Scene& s) { EXPECT_TRUE(fs::is_symlink(s.At("null.fit"))); }},
        {"render, output a read-only file", kRender,
         [](Scene& s) {
             // Any content will do, as the file only has to come back unchanged.
             WriteAll(s.At("pano.png"), {1, 2, 3});
             ::chmod(s.At("pano.png").c_str(), 0444);
             // Renaming a new file over an old one needs write permission on the folder only, so
             // the refusal has to come from looking at the file's own mode.
             return Join({s.Fitted(), s.At("pano.png")}, kArea);
         },
         1, {"pano.png", "the file is read-only"},
         [](Scene& s) { EXPECT_EQ(ReadAll(s.At("pano.png")), (std::vector<uint8_t>{1, 2, 3})); }},
        {"fit, output a read-only file", kFit,
         [](Scene& s) {
             WriteAll(s.At("old.fit"), {1, 2, 3});
             ::chmod(s.At("old.fit").c_str(), 0444);
             return std::vector<std::string>{"fit", s.Laid(), s.At("old.fit")};
         },
         1, {"old.fit", "the file is read-only"},
         [](Scene& s) { EXPECT_EQ(ReadAll(s.At("old.fit")), (std::vector<uint8_t>{1, 2, 3})); }},
        {"fit, output in a folder that does not exist", kFit,
         [](Scene& s) { return std::vector<std::string>{"fit", s.Laid(), s.At("nowhere/out.fit")}; },
         1, {"out.fit failed: No such file or directory", "nothing was written"},
         [](Scene& s) { EXPECT_FALSE(fs::exists(s.At("nowhere"))); }},
        {"fit, under a file-size limit", kFit,
         [](Scene& s) {
             // The three bytes must still be there after the write has failed at the limit of 100
             // bytes given at the end of this row. The messages go to a pipe, which that limit
             // does not touch.
             WriteAll(s.At("old.fit"), {1, 2, 3});
             return std::vector<std::string>{"fit", s.Laid(), s.At("old.fit")};
         },
         1, {"old.fit failed: the file would exceed the file-size limit", "nothing was written"},
         [](Scene& s) { EXPECT_EQ(ReadAll(s.At("old.fit")), (std::vector<uint8_t>{1, 2, 3})); },
         100},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        // The running number gives each case its own folder, tool_hostile_0 for the first, so
        // nothing one case damages reaches the next.
        scene.dir = ScratchDir("tool_hostile_" + std::to_string(index++));
        scene.Make();
        // The deed is done here, after the projects were saved and before the program starts.
        const std::vector<std::string> args = c.setUp(scene);
        const testsupport::ProgramRun run = RunLimited(c.program, args, c.fileSizeLimit);
        // For -1 the code is left open: 0 passes too, and only a run that could not be started or,
        // by the next check, one ended by a signal fails.
        if (c.exitCode >= 0)
            EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        else
            EXPECT_GE(run.exitCode, 0) << run.output;
        EXPECT_LT(run.exitCode, 128) << "ended by a signal\n" << run.output;
        for (const std::string& text : c.says)
            EXPECT_NE(run.output.find(text), std::string::npos) << "says \"" << text << "\"\n" << run.output;
        // A "%s" in the output would mean that a message was printed without its name or reason
        // filled in.
        EXPECT_EQ(run.output.find("%s"), std::string::npos) << run.output;
        c.holds(scene);
        // Counted after holds, which may first have to remove a file of the user that bears the
        // prefix.
        EXPECT_EQ(scene.Staged(), 0);
    }
}

} // namespace

#endif
