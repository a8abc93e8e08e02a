/*
 * Wraps an ICU character break iterator over UTF-8 text that is read in place through a UText, so
 * boundaries near either end are found without splitting the whole text. When any setup step
 * fails, the iterator is dropped. Every query then answers as if the text were one character, with
 * boundaries only at 0 and at the end.
 */
#include "Text/CharacterBreaks.h"

namespace tandrel {

CharacterBreaks::CharacterBreaks(std::string_view text) : size_(text.size()) {
    UErrorCode status = U_ZERO_ERROR;
    iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    text_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_SUCCESS(status) && iterator_) iterator_->setText(text_, status);
    // status carries a failure from each step above, so this one check covers creating the
    // iterator, opening the text and attaching it.
    if (U_FAILURE(status)) iterator_.reset();
}

CharacterBreaks::~CharacterBreaks() {
    if (text_) utext_close(text_);
}

std::size_t CharacterBreaks::endOfFirst() {
    if (!iterator_) return size_;
    iterator_->first();
    // After first(), next() is the end of the first character. An empty text gives DONE, which
    // here means 0.
    int32_t next = iterator_->next();
    return next == icu::BreakIterator::DONE ? size_ : static_cast<std::size_t>(next);
}

std::size_t CharacterBreaks::startOfLast() {
    if (!iterator_) return 0;
    iterator_->last();
    int32_t previous = iterator_->previous();
    return previous == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(previous);
}

std::size_t CharacterBreaks::preceding(std::size_t offset) {
    if (!iterator_ || offset == 0) return 0;
    int32_t boundary = iterator_->preceding(static_cast<int32_t>(offset));
    return boundary == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(boundary);
}

std::size_t CharacterBreaks::following(std::size_t offset) {
    if (!iterator_ || offset >= size_) return size_;
    int32_t boundary = iterator_->following(static_cast<int32_t>(offset));
    return boundary == icu::BreakIterator::DONE ? size_ : static_cast<std::size_t>(boundary);
}

bool CharacterBreaks::isBoundary(std::size_t offset) {
    if (offset == 0 || offset == size_) return true;
    return iterator_ && iterator_->isBoundary(static_cast<int32_t>(offset));
}

}  // namespace tandrel
