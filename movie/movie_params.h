// The parameter file that Render and Save leaves for the movie program: one line without a line
// end, "BMP path,movie path,span in degrees".
#pragma once

#include <string>
#include <vector>

struct CMovieParams {
    std::string bmpPath;
    std::string moviePath;
    int span = 0; // the panorama's horizontal span in whole degrees, 1 to kMaxSpan
};

// The widest span the renderer reports (an area wider than a full turn repeats part of it).
constexpr int kMaxSpan = 450;

// Largest parameter file read: three paths' worth of text.
constexpr long kMaxParamFileBytes = 65536;

// Reads and checks the parameter file. False with a reason for the user when the file cannot be
// read, is not "BMP path,movie path,span", or names a movie that would replace the BMP or the
// parameter file itself (both are removed once the movie is made).
bool ReadMovieParams(const std::string& path, CMovieParams* params, std::string* error);

// The same from the file's text. Paths may hold commas: the BMP path is the text before a comma
// that follows ".bmp"; when several commas do, the one split whose BMP exists is taken. False
// when more than one of them names a file that exists (the line could be read either way), and
// when the movie and the BMP are one file.
bool ParseMovieParams(const std::string& text, CMovieParams* params, std::string* error);

// Whether the file name (without its folder) is of the form Render and Save gives the files it
// leaves for the movie program: "$tmp", six letters or digits, and the extension ("bmp", "txt").
bool IsTemporaryName(const std::string& fileName, const std::string& extension);

// The files of a run that are the program's to remove once the movie is made: only the
// temporaries Render and Save wrote for it, never a link. The BMP when it has the temporary form
// and lies in the movie's folder; the parameter file when it has the temporary form and lies
// either beside the movie with the BMP's name or in the system's temporary folder (where it goes
// when the movie's folder holds a blank).
std::vector<std::string> TemporariesToRemove(const CMovieParams& params, const std::string& paramPath);
