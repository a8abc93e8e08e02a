#pragma once

namespace tandrel {

// Who reports a status: dictation and live transcription run side by side (a live
// run may still be finishing while a dictation records, and the other way round).
enum class StatusSource { dictation, live };

}  // namespace tandrel
