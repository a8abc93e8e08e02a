#pragma once

#include <sys/types.h>
#include <filesystem>
#include <mutex>

#include "Linux/Xdg/IniFormat.h"
#include "Platform/UserDefaults.h"

namespace tandrel::platform {

// User defaults in $XDG_CONFIG_HOME/Tandrel/Tandrel.conf. Every read sees the file as
// it is now (reloaded when it changed on disk, also by another process); every write
// is a locked read-modify-write replaced atomically.
class IniUserDefaults final : public UserDefaults {
public:
    IniUserDefaults();
    explicit IniUserDefaults(std::filesystem::path file);

    static std::filesystem::path defaultLocation();

    std::optional<std::string> string(std::string_view key) const override;
    std::optional<long long> integer(std::string_view key) const override;
    std::optional<double> real(std::string_view key) const override;
    std::optional<bool> boolean(std::string_view key) const override;

    void setString(std::string_view key, std::string_view value) override;
    void setInteger(std::string_view key, long long value) override;
    void setReal(std::string_view key, double value) override;
    void setBoolean(std::string_view key, bool value) override;
    void remove(std::string_view key) override;

    const std::filesystem::path& file() const { return file_; }

private:
    struct Stamp {
        bool exists = false;
        ino_t inode = 0;
        off_t size = 0;
        long long modified = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

    Stamp currentStamp() const;
    void reloadIfChanged() const;  // with mutex_ held
    void update(std::string_view key, const std::optional<std::string>& value);

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    mutable IniValues values_;
    mutable Stamp stamp_;
    mutable bool loaded_ = false;
};

}  // namespace tandrel::platform
