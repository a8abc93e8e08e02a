#include "Linux/PocketSphinx/PocketSphinxDecoderShelf.h"

namespace tandrel::platform {

PocketSphinxDecoderShelf::PocketSphinxDecoderShelf(std::chrono::steady_clock::duration keptFor)
    : keptFor_(keptFor), freer_([this](std::stop_token stop) { freeWhenDue(stop); }) {}

PocketSphinxDecoderShelf::~PocketSphinxDecoderShelf() {
    freer_.request_stop();
    freer_.join();
}

std::unique_ptr<PocketSphinxDecoder> PocketSphinxDecoderShelf::take(const PocketSphinxModel& model,
                                                                    const std::vector<std::string>& glossaryTerms,
                                                                    Stream stream) {
    std::unique_ptr<PocketSphinxDecoder> decoder, stale;
    std::optional<PocketSphinxDecoder::CepstralMean> normalisation;
    {
        std::lock_guard lock(mutex_);
        if (stream == Stream::live) normalisation = liveNormalisation_;
        if (kept_ && kept_->glossaryTerms() == glossaryTerms) {
            decoder = std::move(kept_);
        } else {
            stale = std::move(kept_);  // another glossary: freed before a new one is built
        }
    }
    stale.reset();
    bool reused = decoder != nullptr;
    if (!decoder) decoder = std::make_unique<PocketSphinxDecoder>(model, glossaryTerms);
    if (normalisation) {
        decoder->startFrom(*normalisation);
    } else if (reused) {
        decoder->resetNormalisation();
    }
    return decoder;
}

void PocketSphinxDecoderShelf::put(std::unique_ptr<PocketSphinxDecoder> decoder, Stream stream) {
    if (!decoder || decoder->inUtterance()) return;
    std::unique_ptr<PocketSphinxDecoder> replaced;
    {
        std::lock_guard lock(mutex_);
        if (stream == Stream::live) liveNormalisation_ = decoder->normalisation();
        replaced = std::move(kept_);
        kept_ = std::move(decoder);
        dueAt_ = std::chrono::steady_clock::now() + keptFor_;
    }
    changed_.notify_all();
}

bool PocketSphinxDecoderShelf::holdsDecoder() const {
    std::lock_guard lock(mutex_);
    return kept_ != nullptr;
}

void PocketSphinxDecoderShelf::freeWhenDue(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (!kept_) {
            changed_.wait(lock, stop, [this] { return kept_ != nullptr; });
            continue;
        }
        auto due = dueAt_;
        if (changed_.wait_until(lock, stop, due, [this, due] { return !kept_ || dueAt_ != due; })) continue;
        if (stop.stop_requested()) break;
        auto expired = std::move(kept_);
        lock.unlock();
        expired.reset();  // frees the model's memory, off the lock
        lock.lock();
    }
}

}  // namespace tandrel::platform
