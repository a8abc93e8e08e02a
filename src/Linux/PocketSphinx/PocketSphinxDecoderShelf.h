#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Linux/PocketSphinx/PocketSphinxDecoder.h"
#include "Linux/PocketSphinx/PocketSphinxModel.h"
#include "Platform/SpeechRecognition.h"

namespace tandrel::platform {

// Keeps the decoder of the analysis that ended last for the next one: loading the model
// costs more CPU than recognising a short dictation. One decoder at most is kept, for
// `keptFor` after it was put back; then its thread frees it, so an idle program does
// not hold the model's ~100 MiB. Any thread may take and put.
//
// Streams from one source (the same microphone, system audio, the mix) go on with the
// normalisation the last of them left, as one long stream would, instead of hearing
// their first words through a new decoder's. Another source sounds different: a stream
// from it, and every file, starts as on a new decoder, and a change of source drops
// what the previous one left.
class PocketSphinxDecoderShelf {
public:
    static constexpr std::chrono::seconds defaultKeptFor{120};

    explicit PocketSphinxDecoderShelf(std::chrono::steady_clock::duration keptFor = defaultKeptFor);
    ~PocketSphinxDecoderShelf();
    PocketSphinxDecoderShelf(const PocketSphinxDecoderShelf&) = delete;
    PocketSphinxDecoderShelf& operator=(const PocketSphinxDecoderShelf&) = delete;

    // The kept decoder when it was built for these glossary terms, else a new one, set
    // to hear a stream from `source` from its start. Throws what building a decoder throws.
    std::unique_ptr<PocketSphinxDecoder> take(const PocketSphinxModel& model,
                                              const std::vector<std::string>& glossaryTerms,
                                              const SpeechAudioSource& source);
    // A decoder between utterances, after a stream from `heard` (none: from more than one
    // source, which leaves nothing to carry), kept in place of any kept before.
    void put(std::unique_ptr<PocketSphinxDecoder> decoder, const std::optional<SpeechAudioSource>& heard);
    bool holdsDecoder() const;
    // How many decoders take() has built: one taken from the shelf is not counted.
    std::uint64_t decodersBuilt() const;

private:
    struct Carried {
        SpeechAudioSource source;
        PocketSphinxDecoder::CepstralMean normalisation;
    };

    void freeWhenDue(std::stop_token stop);

    const std::chrono::steady_clock::duration keptFor_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::unique_ptr<PocketSphinxDecoder> kept_;
    std::optional<SpeechAudioSource> keptLastHeard_;  // the source of the stream the kept decoder heard last
    std::chrono::steady_clock::time_point dueAt_;
    // Outlives the decoders, so a decoder built after the kept one was freed goes on too.
    std::optional<Carried> carried_;
    std::uint64_t decodersBuilt_ = 0;
    std::jthread freer_;  // last: it uses everything above
};

}  // namespace tandrel::platform
