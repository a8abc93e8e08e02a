/*
 * Keeps at most one idle decoder and, apart from it, the normalisation the last stream of a live
 * source left, both guarded by mutex_. take() matches the kept decoder to the glossary terms, or
 * builds a new one, and sets its normalisation from what is carried for the source. put() replaces
 * the kept decoder and pushes back its due time. A jthread waits on changed_ until a due time
 * passes with nothing changed, then frees the kept decoder. Decoders that are dropped, replaced or
 * expired are destroyed only after the lock is released.
 */
#include "Linux/PocketSphinx/PocketSphinxDecoderShelf.h"

#include "Logging/Logger.h"

namespace tandrel::platform {

// freer_ is the last member, so the thread starts only once mutex_, changed_, kept_ and dueAt_
// exist.
PocketSphinxDecoderShelf::PocketSphinxDecoderShelf(std::chrono::steady_clock::duration keptFor)
    : keptFor_(keptFor), freer_([this](std::stop_token stop) { freeWhenDue(stop); }) {}

PocketSphinxDecoderShelf::~PocketSphinxDecoderShelf() {
    // The stop request wakes the freer from its stop-token-aware waits on changed_; joining ends
    // it before any member it reads is destroyed.
    freer_.request_stop();
    freer_.join();
}

namespace {

// A file always starts afresh; each live kind (microphone, system audio, both) carries its
// normalisation on to its next stream.
bool carriesOn(const SpeechAudioSource& source) { return source.kind != SpeechAudioSource::Kind::file; }

// Used only in the log line of take().
std::string describe(const SpeechAudioSource& source) {
    switch (source.kind) {
        case SpeechAudioSource::Kind::file: return "a file";
        case SpeechAudioSource::Kind::microphone: return "the microphone " + source.microphoneDevice;
        case SpeechAudioSource::Kind::systemAudio: return "system audio";
        case SpeechAudioSource::Kind::microphoneAndSystemAudio:
            return "system audio and the microphone " + source.microphoneDevice;
    }
    return {};
}

}  // namespace

// The glossary match is vector equality, so the same terms in another order build a new decoder.
std::unique_ptr<PocketSphinxDecoder> PocketSphinxDecoderShelf::take(const PocketSphinxModel& model,
                                                                    const std::vector<std::string>& glossaryTerms,
                                                                    const SpeechAudioSource& source) {
    std::unique_ptr<PocketSphinxDecoder> decoder, stale;
    std::optional<PocketSphinxDecoder::CepstralMean> normalisation;
    bool heardThisSourceLast = false;
    {
        std::lock_guard lock(mutex_);
        if (carriesOn(source) && carried_) {
            if (carried_->source == source) {
                normalisation = carried_->normalisation;
            } else {
                carried_.reset();  // another source now: what the last one left no longer applies
            }
        }
        if (kept_ && kept_->glossaryTerms() == glossaryTerms) {
            decoder = std::move(kept_);
            heardThisSourceLast = keptLastHeard_ == source;
        } else {
            stale = std::move(kept_);  // another glossary: freed before a new one is built
        }
    }
    // Destroyed off the lock, so other threads never wait on the model's memory being freed.
    stale.reset();
    bool reused = decoder != nullptr;
    if (!decoder) {
        // If building throws, nothing is counted, and a kept decoder with another glossary is
        // already gone.
        decoder = std::make_unique<PocketSphinxDecoder>(model, glossaryTerms);
        std::lock_guard lock(mutex_);
        ++decodersBuilt_;
    }
    // A kept decoder's voice detection knows the noise of what it heard last: it goes on
    // only into more of the same source, and starts afresh after a file or another source.
    if (reused && !(normalisation && heardThisSourceLast)) decoder->resetNormalisation();
    if (normalisation) decoder->startFrom(*normalisation);
    // Only live sources are logged; files are always heard afresh.
    if (carriesOn(source)) {
        Logger(LogCategory::transcription)
            .info("Speech from " + describe(source) +
                  (normalisation ? ": goes on with the normalisation its last stream left" : ": heard afresh"));
    }
    return decoder;
}

void PocketSphinxDecoderShelf::put(std::unique_ptr<PocketSphinxDecoder> decoder,
                                   const std::optional<SpeechAudioSource>& heard) {
    // A null decoder, or one still inside an utterance, is not kept; the decoder is destroyed when
    // this returns.
    if (!decoder || decoder->inUtterance()) return;
    std::unique_ptr<PocketSphinxDecoder> replaced;
    {
        std::lock_guard lock(mutex_);
        // A file or a mix of sources (heard empty) leaves carried_ as it was.
        if (heard && carriesOn(*heard)) carried_ = Carried{.source = *heard, .normalisation = decoder->normalisation()};
        replaced = std::move(kept_);
        kept_ = std::move(decoder);
        keptLastHeard_ = heard;
        dueAt_ = std::chrono::steady_clock::now() + keptFor_;
    }
    // Wakes the freer so it waits again for the new due time.
    changed_.notify_all();
}

std::uint64_t PocketSphinxDecoderShelf::decodersBuilt() const {
    std::lock_guard lock(mutex_);
    return decodersBuilt_;
}

bool PocketSphinxDecoderShelf::holdsDecoder() const {
    std::lock_guard lock(mutex_);
    return kept_ != nullptr;
}

void PocketSphinxDecoderShelf::freeWhenDue(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (!kept_) {
            // With nothing kept, it sleeps until put() keeps a decoder or a stop is requested.
            changed_.wait(lock, stop, [this] { return kept_ != nullptr; });
            continue;
        }
        auto due = dueAt_;
        // The wait returns true when the decoder was taken or put back with a new due time, and
        // the loop then waits again. Example: put at t is due at t+120 s; another put at t+60 s
        // makes it due at t+180 s.
        if (changed_.wait_until(lock, stop, due, [this, due] { return !kept_ || dueAt_ != due; })) continue;
        if (stop.stop_requested()) break;
        auto expired = std::move(kept_);
        lock.unlock();
        expired.reset();  // frees the model's memory, off the lock
        // Locked again before the loop reads the state.
        lock.lock();
    }
}

}  // namespace tandrel::platform
