// The movie program's run.
#include "movie/movie_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <new>
#include <vector>

#include "imagefile/staged_output_file.h"
#include "movie/movie_params.h"
#include "movie/movie_writer.h"
#include "movie/pan_plan.h"
#include "movie/panorama_strip.h"
#include "movie/row_workers.h"

namespace movie {

namespace {

// Threads that share the painting of a frame.
constexpr int kPaintThreads = 4;

// Writes the log as every output is written: staged beside it and moved into place when
// complete. It replaces only a log that is a regular file: a link, a folder, a device or a pipe
// at its name is left alone and no log is written.
void WriteLog(const std::string& logPath, const std::string& text)
{
    struct stat st {};
    if (::lstat(logPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "Vellumark: no log was written: %s is %s.\n", logPath.c_str(),
                     S_ISLNK(st.st_mode) ? "a link" : "not a regular file");
        return;
    }
    CStagedOutputFile log;
    if (!log.Open(logPath) || !log.Write(text.data(), text.size()) || !log.Commit()) {
        const std::string why = StagedOutputErrorText(LastStagedOutputError());
        std::fprintf(stderr, "Vellumark: no log was written to %s%s.\n", logPath.c_str(),
                     why.empty() ? "" : (": " + why).c_str());
        if (log.IsOpen())
            log.Discard();
    }
}

// Says why on standard error, and leaves it in the log file too (beside the movie, or beside
// the parameter file when that cannot be read; none for a parameter path that is not a file).
void Report(const std::string& logPath, const std::string& what, const std::string& reason,
            const std::vector<std::string>& kept)
{
    std::string text = "Vellumark: " + what + " was not made: " + reason + ".\n";
    std::error_code ec;
    for (const std::string& k : kept)
        if (std::filesystem::exists(k, ec))
            text += "Left in place: " + k + "\n";
    std::fputs(text.c_str(), stderr);
    if (logPath.empty())
        return;
    const std::time_t now = std::time(nullptr);
    char when[64] = {};
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    WriteLog(logPath, std::string(when) + "\n" + text);
}

bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool MakeMovieUnguarded(const std::string& bmpPath, const std::string& moviePath, int span, std::string* error)
{
    int width = 0, height = 0;
    if (!CPanoramaStrip::PanoramaSize(bmpPath, &width, &height, error))
        return false;
    CPanPlan plan;
    if (!PlanPan(width, height, span, &plan)) {
        *error = "the rendered panorama is too small for a movie";
        return false;
    }
    if (!CPanoramaStrip::CheckPlan(plan, error))
        return false;
    // The encoder is checked before the panorama is read: without it there is nothing to do.
    CMovieWriter writer;
    if (!writer.Open(moviePath, plan.frameWidth, plan.frameHeight, kFramesPerSecond, error))
        return false;
    CPanoramaStrip strip;
    if (!strip.Load(bmpPath, plan, error))
        return false;
    // A few threads paint each frame, one frame ahead: while the encoder takes frame f, they
    // paint frame f + 1 into the other of the writer's two frames.
    uint8_t* planes[2][3] = {};
    int strides[2][3] = {};
    // Declared after what its jobs use: on an early return it waits for them before those go.
    CRowWorkers painters(std::clamp(plan.frameHeight / 64, 1, kPaintThreads));
    auto paint = [&](int f) {
        const int slot = f & 1;
        const double left = plan.FrameLeft(f);
        const int parts = painters.Parts();
        painters.Start([&strip, &planes, &strides, slot, left, parts](int part) {
            strip.FillFrame(left, planes[slot], strides[slot], part, parts);
        });
    };
    if (!writer.PrepareFrame(0, planes[0], strides[0], error))
        return false;
    paint(0);
    for (int f = 0; f < plan.frameCount; ++f) {
        painters.Wait();
        if (f + 1 < plan.frameCount) {
            if (!writer.PrepareFrame((f + 1) & 1, planes[(f + 1) & 1], strides[(f + 1) & 1], error))
                return false;
            paint(f + 1);
        }
        if (!writer.EncodeFrame(f & 1, error))
            return false;
    }
    painters.Wait();
    return writer.Finish(error);
}

} // namespace

bool MakeMovie(const std::string& bmpPath, const std::string& moviePath, int span, std::string* error)
{
    // The sizes are checked before anything is allocated; memory that runs short all the same
    // ends the run as any other failure, the staged movie removed as the writer goes.
    try {
        return MakeMovieUnguarded(bmpPath, moviePath, span, error);
    } catch (const std::bad_alloc&) {
        *error = "there is not enough memory to make the movie";
    } catch (const std::exception& e) {
        *error = std::string("the movie could not be made (") + e.what() + ")";
    }
    return false;
}

int RunMovieProgram(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 1 || arguments[0].empty()) {
        std::fputs("usage: Vellumark PARAMETER-FILE\n"
                   "Makes the panorama movie that Render and Save asks for: the parameter file reads\n"
                   "\"picture.bmp,movie.mov,degrees\".\n",
                   stderr);
        return 2;
    }
    const std::string& paramPath = arguments[0];
    if (paramPath == kProbeArgument)
        return 0;
    CMovieParams params;
    std::string error;
    if (!ReadMovieParams(paramPath, &params, &error)) {
        Report(IsRegularFile(paramPath) ? paramPath + ".log" : std::string(), "the movie", error, {paramPath});
        return 1;
    }
    if (!MakeMovie(params.bmpPath, params.moviePath, params.span, &error)) {
        Report(params.moviePath + ".log", "the movie " + params.moviePath, error, {params.bmpPath, paramPath});
        return 1;
    }
    // The rendered panorama and the parameter file were left for this program alone, when they
    // are the temporaries Render and Save writes for it; any other file it was given stays.
    for (const std::string& temporary : TemporariesToRemove(params, paramPath))
        ::unlink(temporary.c_str());
    return 0;
}

} // namespace movie
