#include "Linux/PocketSphinx/FliteLetterToSound.h"

#include <cctype>
#include <mutex>

// flite's headers declare C functions without saying so.
extern "C" {
#include <flite/cst_lexicon.h>
#include <flite/cst_val.h>
cst_lexicon* cmu_lex_init(void);
}

namespace tandrel::platform {

namespace {

// flite's phones with stress digits dropped and its reduced vowel folded into the
// model's; pauses carry no sound.
std::string modelPhone(std::string phone) {
    while (!phone.empty() && std::isdigit(static_cast<unsigned char>(phone.back()))) phone.pop_back();
    if (phone == "pau") return {};
    if (phone == "ax") phone = "ah";
    for (auto& c : phone) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return phone;
}

}  // namespace

std::string FliteLetterToSound::pronunciation(std::string_view word) {
    if (word.empty()) return {};
    // flite keeps global lexicon state; one lookup at a time.
    static std::mutex lock;
    std::lock_guard guard(lock);
    static cst_lexicon* lexicon = cmu_lex_init();
    std::string text(word);
    cst_val* phones = lex_lookup(lexicon, text.c_str(), nullptr, nullptr);
    std::string result;
    for (const cst_val* item = phones; item != nullptr; item = val_cdr(item)) {
        auto phone = modelPhone(val_string(val_car(item)));
        if (phone.empty()) continue;
        if (!result.empty()) result += ' ';
        result += phone;
    }
    if (phones != nullptr) delete_val(phones);
    return result;
}

}  // namespace tandrel::platform
