#include "Linux/Qt/QtMediaTypeDetection.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <system_error>

namespace tandrel::platform {

namespace {

std::optional<MediaType> describe(const QMimeType& type) {
    if (!type.isValid() || type.isDefault() || type.name() == QLatin1String("application/x-zerosize")) {
        return std::nullopt;
    }
    MediaType result;
    result.name = type.name().toStdString();
    for (const auto& ancestor : type.allAncestors()) result.ancestors.push_back(ancestor.toStdString());
    return result;
}

QString qtPath(const std::filesystem::path& path) { return QFile::decodeName(QByteArray(path.c_str())); }

// What the shared MIME database calls a path that is there but is no regular file,
// whatever its name: a folder or a pipe named "talk.wav" is no audio. Learnt from the
// file's status alone, so a pipe is never opened (opening one waits for a writer).
std::optional<MediaType> typeOfNonRegularFile(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    switch (fs::status(path, error).type()) {
        case fs::file_type::directory: return MediaType{.name = "inode/directory", .ancestors = {}};
        case fs::file_type::fifo: return MediaType{.name = "inode/fifo", .ancestors = {}};
        case fs::file_type::socket: return MediaType{.name = "inode/socket", .ancestors = {}};
        case fs::file_type::character: return MediaType{.name = "inode/chardevice", .ancestors = {}};
        case fs::file_type::block: return MediaType{.name = "inode/blockdevice", .ancestors = {}};
        default: return std::nullopt;  // a regular file, or none there (its reader says so)
    }
}

}  // namespace

std::optional<MediaType> QtMediaTypeDetection::typeOf(const std::filesystem::path& path) {
    if (auto special = typeOfNonRegularFile(path)) return special;
    QMimeDatabase database;
    return describe(database.mimeTypeForFile(qtPath(path), QMimeDatabase::MatchDefault));
}

std::optional<MediaType> QtMediaTypeDetection::typeFromName(const std::filesystem::path& path) {
    if (auto special = typeOfNonRegularFile(path)) return special;
    QMimeDatabase database;
    // The rule of the default match: one type for the name decides without the content.
    auto candidates = database.mimeTypesForFileName(qtPath(path.filename()));
    if (candidates.size() != 1) return std::nullopt;
    return describe(candidates.front());
}

}  // namespace tandrel::platform
