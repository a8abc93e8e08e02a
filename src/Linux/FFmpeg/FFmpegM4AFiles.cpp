/*
 * Records 16-bit PCM as AAC in a fragmented M4A through FFmpeg, and creates each file in the first
 * folder that accepts it. The constructor sets up the encoder and muxer and writes the header.
 * write() turns samples into floats and encodes them one full encoder frame at a time. finish()
 * encodes the rest, flushes the encoder, writes the trailer and closes the file. The muxer writes
 * through FFmpegWritableOutput, and that output's kept file error is rethrown ahead of FFmpeg's
 * own status. After finish(), write() throws and finish() returns at once.
 */
#include "Linux/FFmpeg/FFmpegM4AFiles.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "Linux/FFmpeg/FFmpegInput.h"
#include "Linux/FFmpeg/FFmpegResources.h"
#include "Linux/FFmpeg/FFmpegWritableOutput.h"
#include "Runtime/Error.h"

namespace tandrel::platform {

namespace {

constexpr const char* muxerName = "ipod";  // M4A

class FFmpegM4AFile final : public EncodedAudioFile {
public:
    FFmpegM4AFile(std::unique_ptr<WritableFile> file, const EncodedAudioSettings& settings)
        : file_(std::move(file)), output_(*file_) {
        open(settings);
    }

    void write(std::span<const std::int16_t> samples) override {
        if (finished_) throw Error("the recording is already complete");
        // Dividing by 32768 maps the 16-bit range into [-1, 1), which is the range FLTP expects:
        // -32768 becomes -1.0 and 16384 becomes 0.5.
        for (auto sample : samples) pending_.push_back(static_cast<float>(sample) / 32768.0f);
        // With a frame size of 1024 and 2500 pending samples, the loop encodes two frames and
        // keeps 452 samples for the next call or for finish().
        std::size_t frameSize = this->frameSize();
        while (pending_.size() >= frameSize) {
            // Taken out before encoding, so a failure cannot leave them to be sent again.
            frameSamples_.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(frameSize));
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(frameSize));
            encode(frameSamples_);
        }
    }

    void finish() override {
        if (finished_) return;
        // This is set before any encoding, so if anything further down throws, a later call still
        // returns early and the flush does not run a second time.
        finished_ = true;
        // The leftover samples are fewer than one frame and go out as a final short frame. The
        // swap and clear leave pending_ empty.
        frameSamples_.swap(pending_);
        pending_.clear();
        if (!frameSamples_.empty()) encode(frameSamples_);
        // A null frame switches the encoder to draining, and drainPackets then collects what it
        // still holds until AVERROR_EOF.
        check(avcodec_send_frame(encoder_.get(), nullptr));
        drainPackets();
        check(av_write_trailer(muxer_.get()));
        // A file error the output kept is rethrown even when the trailer's status was not
        // negative, so close() runs only after every write succeeded.
        output_.rethrowIfFailed();
        file_->close();
    }

    const std::filesystem::path& path() const override { return file_->path(); }

private:
    // The output's kept error is preferred because FFmpeg itself only sees AVERROR(EIO) from a
    // failed file write.
    void check(int status) {
        if (status >= 0) return;
        output_.rethrowIfFailed();  // the file's own error says more (e.g. the disk is full)
        throw Error(ffmpegErrorText(status));
    }

    std::size_t frameSize() const {
        // When the encoder reports no fixed frame size, the samples are sent in chunks of 1024.
        return encoder_->frame_size > 0 ? static_cast<std::size_t>(encoder_->frame_size) : 1024;
    }

    void open(const EncodedAudioSettings& settings) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (codec == nullptr) throw Error("no AAC encoder is available");
        if (output_.context() == nullptr) throw Error("out of memory");
        // fill() takes over whatever context the call left, also on failure, so nothing leaks when
        // check throws.
        check(avformat_alloc_output_context2(ffmpeg::fill(muxer_), nullptr, muxerName, file_->path().c_str()));
        AVStream* stream = avformat_new_stream(muxer_.get(), nullptr);
        encoder_.reset(avcodec_alloc_context3(codec));
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!stream || !encoder_ || !frame_ || !packet_) throw Error("out of memory");

        encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder_->sample_rate = settings.sampleRate;
        // The encoder gets the default layout for the channel count. encode() fills every
        // channel's plane with the same samples.
        av_channel_layout_default(&encoder_->ch_layout, settings.channelCount);
        encoder_->bit_rate = settings.bitRate;
        // With one tick per sample, pts counts samples: after three frames of 1024 the next pts is
        // 3072.
        encoder_->time_base = AVRational{1, settings.sampleRate};
        if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(encoder_.get(), codec, nullptr));
        // This runs after avcodec_open2 so the stream parameters include the extradata that the
        // global-header flag makes the encoder fill.
        check(avcodec_parameters_from_context(stream->codecpar, encoder_.get()));
        stream->time_base = encoder_->time_base;

        muxer_->pb = output_.context();
        // CUSTOM_IO marks pb as not the muxer's to close. FLUSH_PACKETS flushes the I/O buffer
        // after each packet, so written data reaches the file without waiting for the 64 KiB
        // buffer.
        muxer_->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;
        // Fragmented: a moov up front, then a fragment about every second, each
        // flushed to the file when done.
        ffmpeg::Options options;
        options.set("movflags", "+empty_moov+default_base_moof");
        // The value is in microseconds, so 1000000 means about one fragment per second.
        options.set("frag_duration", "1000000");
        check(avformat_write_header(muxer_.get(), options.get()));
    }

    void encode(std::span<const float> samples) {
        // The frame is unreferenced first, so av_frame_get_buffer allocates fresh planes sized for
        // this chunk's sample count.
        av_frame_unref(frame_.get());
        frame_->nb_samples = static_cast<int>(samples.size());
        frame_->format = AV_SAMPLE_FMT_FLTP;
        frame_->sample_rate = encoder_->sample_rate;
        check(av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout));
        check(av_frame_get_buffer(frame_.get(), 0));
        for (int channel = 0; channel < encoder_->ch_layout.nb_channels; ++channel) {
            // The incoming samples are a single channel, copied unchanged into each plane.
            std::copy(samples.begin(), samples.end(), reinterpret_cast<float*>(frame_->extended_data[channel]));
        }
        frame_->pts = samplesEncoded_;
        samplesEncoded_ += static_cast<std::int64_t>(samples.size());
        check(avcodec_send_frame(encoder_.get(), frame_.get()));
        drainPackets();
    }

    void drainPackets() {
        for (;;) {
            int status = avcodec_receive_packet(encoder_.get(), packet_.get());
            // EAGAIN means the encoder needs more input. EOF comes only after the null flush frame
            // in finish().
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            check(status);
            packet_->stream_index = 0;
            // Packets carry pts in 1/sampleRate and are rescaled to the stream's time base, which
            // avformat_write_header may have changed.
            av_packet_rescale_ts(packet_.get(), encoder_->time_base, muxer_->streams[0]->time_base);
            check(av_interleaved_write_frame(muxer_.get(), packet_.get()));
        }
    }

    // The order of these members matters. file_ comes first because output_ is built from *file_
    // in the initializer list. Destruction runs in reverse, so the encoder and muxer are freed
    // before the output, and the output before the file.
    std::unique_ptr<WritableFile> file_;
    FFmpegWritableOutput output_;  // outlives the muxer
    ffmpeg::OutputFormatContext muxer_;
    ffmpeg::CodecContext encoder_;
    ffmpeg::Frame frame_;
    ffmpeg::Packet packet_;
    // pending_ holds samples that do not yet fill a frame. frameSamples_ is a reused buffer for
    // the frame being encoded.
    std::vector<float> pending_;
    std::vector<float> frameSamples_;
    std::int64_t samplesEncoded_ = 0;
    bool finished_ = false;
};

}  // namespace

// Each folder is tried in order, and the first file set up without error is returned. With no
// folders the loop is skipped and the final throw runs.
std::unique_ptr<EncodedAudioFile> FFmpegM4AFiles::create(std::string_view fileName,
                                                         const EncodedAudioSettings& settings) {
    std::exception_ptr firstFailure;
    for (auto* folder : folders_) {
        std::optional<std::filesystem::path> path;
        try {
            auto file = folder->create(fileName);
            path = file->path();
            return std::make_unique<FFmpegM4AFile>(std::move(file), settings);
        } catch (...) {
            // path is set only after folder->create succeeded, so a failure in encoder or header
            // setup removes the partial file. A failure in create itself removes nothing.
            if (path) folder->remove(*path);
            // Only the first failure is kept, so the error thrown at the end names the first
            // folder's reason.
            if (!firstFailure) firstFailure = std::current_exception();
        }
    }
    if (firstFailure) std::rethrow_exception(firstFailure);
    throw Error("No folder to write the recording to.");
}

void FFmpegM4AFiles::remove(const std::filesystem::path& path) {
    // Removal always goes through the first folder, whichever folder created the file. With no
    // folders nothing happens.
    if (!folders_.empty()) folders_.front()->remove(path);
}

}  // namespace tandrel::platform
