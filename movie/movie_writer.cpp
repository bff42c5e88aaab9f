// The H.264 QuickTime writer on ffmpeg's libraries, writing through a staged output file.
#include "movie/movie_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cerrno>
#include <thread>

namespace movie {

namespace {

// Encodes painted frames as H.264 and stores them in a QuickTime file through two I/O callbacks on
// the staged output file. Open builds the encoder, the muxer and two frames, then creates the file
// and writes the header. Each picture then goes through PrepareFrame, the caller's painting and
// EncodeFrame, and Finish flushes, writes the trailer and commits. m_headerWritten tells these
// calls whether a movie is open. Library failures end in Fail, which releases all but the frames
// and discards the file.
constexpr int kIoBufferBytes = 1 << 16;
constexpr unsigned kMaxEncoderThreads = 8;

std::string AvText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

#if LIBAVFORMAT_VERSION_MAJOR < 61
using WriteBuffer = uint8_t*;
#else
using WriteBuffer = const uint8_t*;
#endif

} // namespace

void QuietLibraryLogs() { av_log_set_level(AV_LOG_ERROR); }

CMovieWriter::~CMovieWriter() { Close(); }

// Can be called in any state, as each pointer is tested before it is freed. An output file that is
// still open is discarded, so a movie appears under its name only through Finish.
void CMovieWriter::Close(bool keepFrames)
{
    if (m_codec)
        avcodec_free_context(&m_codec);
    if (m_format) {
        avformat_free_context(m_format);
        m_format = nullptr;
    }
    if (m_io) {
        // The format context does not free I/O that the caller supplied. The buffer is taken from
        // m_io because libavformat may have replaced the one allocated in Open.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    for (AVFrame*& frame : m_frames)
        if (frame && !keepFrames)
            av_frame_free(&frame);
    if (m_packet)
        av_packet_free(&m_packet);
    m_stream = nullptr;
    m_headerWritten = false;
    if (m_file.IsOpen())
        m_file.Discard();
}

// Composes the message before Close, which discards the file whose failure it may describe. A code
// of 0 means there is no library error to quote. The result is false so that callers can return it
// directly.
bool CMovieWriter::Fail(const std::string& what, int code, std::string* error)
{
    // A failed write of the file says why in the system's words; the libraries' code says less.
    const int fileError = m_file.IsOpen() || m_file.Failed() ? LastStagedOutputError() : 0;
    if (fileError != 0)
        *error = what + ": " + StagedOutputErrorText(fileError);
    else
        *error = code == 0 ? what : what + " (" + AvText(code) + ")";
    // The frames stay until the writer goes: the caller's painters may still be filling the
    // other one while this one failed to encode.
    Close(true);
    return false;
}

int CMovieWriter::WritePacket(void* opaque, const uint8_t* data, int size)
{
    auto* self = static_cast<CMovieWriter*>(opaque);
    // The muxer mostly writes on where it stopped; it goes back only to fill in sizes.
    const bool ok = self->m_position == self->m_filePosition
                        ? self->m_file.Write(data, size_t(size))
                        : self->m_file.WriteAt(uint64_t(self->m_position), data, size_t(size));
    if (!ok)
        return AVERROR(EIO);
    self->m_position += size;
    self->m_filePosition = self->m_position;
    // Filling in an earlier size does not move the end: 8 bytes rewritten at 40 in a file of 5000
    // leave m_position at 48 and m_end at 5000.
    self->m_end = std::max(self->m_end, self->m_position);
    return size;
}

// Only moves m_position, without touching the file; WritePacket notices the difference from
// m_filePosition at the next write. A size query returns the furthest position written and moves
// nothing.
int64_t CMovieWriter::Seek(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<CMovieWriter*>(opaque);
    if (whence & AVSEEK_SIZE)
        return self->m_end;
    int64_t to = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = self->m_position + offset; break;
    case SEEK_END: to = self->m_end + offset; break;
    default: return AVERROR(EINVAL);
    }
    if (to < 0)
        return AVERROR(EINVAL);
    self->m_position = to;
    return to;
}

bool CMovieWriter::Open(const std::string& path, int width, int height, int fps, std::string* error)
{
    Close();
    m_position = m_filePosition = m_end = 0;
    m_nextPts = 0;

    // The encoder first: without one, nothing is created.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        return Fail("ffmpeg's libavcodec has no H.264 encoder (libx264)", 0, error);
    m_encoderName = codec->name;
    m_codec = avcodec_alloc_context3(codec);
    m_frames[0] = av_frame_alloc();
    m_frames[1] = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_codec || !m_frames[0] || !m_frames[1] || !m_packet)
        return Fail("there is not enough memory for the movie's encoder", AVERROR(ENOMEM), error);
    m_codec->width = width;
    m_codec->height = height;
    m_codec->pix_fmt = AV_PIX_FMT_YUV420P;
    m_codec->time_base = AVRational{1, fps};
    m_codec->framerate = AVRational{fps, 1};
    // Each encoder thread works on a frame of its own: a few of them keep the memory to a few
    // frames and still keep the processors busy.
    m_codec->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxEncoderThreads));
    m_codec->gop_size = 3 * fps; // a key frame every 3 s, so that players can seek
    // These four only label the picture for players and convert nothing, so the painted planes
    // must already hold limited-range BT.709 values.
    m_codec->color_primaries = AVCOL_PRI_BT709;
    m_codec->color_trc = AVCOL_TRC_BT709;
    m_codec->colorspace = AVCOL_SPC_BT709;
    m_codec->color_range = AVCOL_RANGE_MPEG;
    if (m_encoderName == "libx264") {
        av_opt_set(m_codec->priv_data, "preset", "superfast", 0);
        av_opt_set(m_codec->priv_data, "crf", "20", 0);
        // A steady pan has no cuts and an even pace: a fixed frame pattern without look-ahead
        // loses nothing there, and the look-ahead thread would hold up the encoder's others.
        av_opt_set(m_codec->priv_data, "x264-params", "rc-lookahead=0:b-adapt=0:scenecut=0", 0);
    } else {
        // An eighth of a bit per pixel: 1920 x 1080 at 25 frames a second gives 6,480,000 bits a
        // second. The cast comes first so that the product is formed in 64 bits.
        m_codec->bit_rate = int64_t(width) * height * fps / 8;
    }

    const AVOutputFormat* format = av_guess_format("mov", nullptr, nullptr);
    if (!format)
        return Fail("ffmpeg's libavformat cannot write QuickTime movies", 0, error);
    int rc = avformat_alloc_output_context2(&m_format, format, nullptr, nullptr);
    if (rc < 0 || !m_format)
        return Fail("the movie file cannot be set up", rc, error);
    // Has to be set before avcodec_open2: the encoder then puts its parameter sets into the
    // extradata, which avcodec_parameters_from_context copies to the stream for the file's header.
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(m_codec, codec, nullptr);
    if (rc < 0)
        return Fail("the H.264 encoder " + m_encoderName + " cannot be opened", rc, error);

    m_stream = avformat_new_stream(m_format, nullptr);
    if (!m_stream)
        return Fail("the movie file cannot be set up", AVERROR(ENOMEM), error);
    m_stream->time_base = m_codec->time_base;
    m_stream->avg_frame_rate = m_codec->framerate;
    rc = avcodec_parameters_from_context(m_stream->codecpar, m_codec);
    if (rc < 0)
        return Fail("the movie file cannot be set up", rc, error);

    for (AVFrame* frame : m_frames) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        rc = av_frame_get_buffer(frame, 0);
        if (rc < 0)
            return Fail("there is not enough memory for the movie's frames", rc, error);
    }

    // The file is created after the encoder, the muxer and the frames, so a failure in those
    // leaves nothing on disk.
    if (!m_file.Open(path))
        return Fail("the movie " + path + " cannot be created", 0, error);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (!buffer)
        return Fail("there is not enough memory for the movie file", AVERROR(ENOMEM), error);
    m_io = avio_alloc_context(
        buffer, kIoBufferBytes, 1, this, nullptr,
        [](void* opaque, WriteBuffer data, int size) { return WritePacket(opaque, data, size); }, &CMovieWriter::Seek);
    if (!m_io) {
        // No I/O context owns the buffer yet, so Close could not free it.
        av_free(buffer);
        return Fail("there is not enough memory for the movie file", AVERROR(ENOMEM), error);
    }
    m_format->pb = m_io;
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // May replace the stream's time base with one of the muxer's choosing, which is why Drain
    // converts the timestamps.
    rc = avformat_write_header(m_format, nullptr);
    if (rc < 0)
        return Fail("the movie " + path + " cannot be written", rc, error);
    m_headerWritten = true;
    return true;
}

bool CMovieWriter::Drain(bool flush, std::string* error)
{
    for (;;) {
        // EAGAIN means the encoder wants another frame, the normal end while frames are being fed.
        // AVERROR_EOF comes once a flush has delivered the last packet, so it counts as success
        // only when `flush` is set.
        int rc = avcodec_receive_packet(m_codec, m_packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return rc == AVERROR(EAGAIN) || flush;
        if (rc < 0)
            return Fail("the H.264 encoder failed", rc, error);
        av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        rc = av_interleaved_write_frame(m_format, m_packet);
        if (rc < 0)
            return Fail("the movie could not be written", rc, error);
    }
}

bool CMovieWriter::PrepareFrame(int slot, uint8_t* planes[3], int strides[3], std::string* error)
{
    if (!m_headerWritten || slot < 0 || slot > 1) {
        *error = "the movie is not open";
        return false;
    }
    AVFrame* frame = m_frames[slot];
    // The encoder may still hold this slot's earlier picture. The frame then gets a new buffer, so
    // the plane pointers can change and have to be fetched anew before each painting.
    const int rc = av_frame_make_writable(frame);
    if (rc < 0)
        return Fail("there is not enough memory for the movie's frames", rc, error);
    for (int i = 0; i < 3; ++i) {
        planes[i] = frame->data[i];
        strides[i] = frame->linesize[i];
    }
    return true;
}

bool CMovieWriter::EncodeFrame(int slot, std::string* error)
{
    if (!m_headerWritten || slot < 0 || slot > 1) {
        *error = "the movie is not open";
        return false;
    }
    AVFrame* frame = m_frames[slot];
    // The order of the calls sets the time, not the slot: a timestamp is the frame's number in
    // units of 1/fps. The painting of this slot must be finished by now.
    frame->pts = m_nextPts++;
    const int rc = avcodec_send_frame(m_codec, frame);
    if (rc < 0)
        return Fail("the H.264 encoder failed", rc, error);
    return Drain(false, error);
}

bool CMovieWriter::Finish(std::string* error)
{
    if (!m_headerWritten) {
        *error = "the movie is not open";
        return false;
    }
    // A null frame starts the flush: pictures the encoder was still holding come out in Drain, and
    // it takes no further frames.
    int rc = avcodec_send_frame(m_codec, nullptr);
    if (rc < 0)
        return Fail("the H.264 encoder failed", rc, error);
    if (!Drain(true, error))
        return false;
    rc = av_write_trailer(m_format);
    m_headerWritten = false;
    if (rc < 0)
        return Fail("the movie's index could not be written", rc, error);
    // Up to 64 KiB may still wait in the I/O buffer, so a failed write may show in m_io->error
    // only after this flush.
    avio_flush(m_io);
    if (m_io->error < 0)
        return Fail("the movie could not be written", m_io->error, error);
    if (!m_file.Commit()) {
        // Read before Close, whose clean-up could change the last error.
        const int fileError = LastStagedOutputError();
        Close();
        *error = "the movie could not be moved into place" +
                 (fileError != 0 ? ": " + StagedOutputErrorText(fileError) : std::string());
        return false;
    }
    Close();
    return true;
}

} // namespace movie
