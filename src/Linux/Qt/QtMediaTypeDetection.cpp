#include "Linux/Qt/QtMediaTypeDetection.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>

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

}  // namespace

std::optional<MediaType> QtMediaTypeDetection::typeOf(const std::filesystem::path& path) {
    QMimeDatabase database;
    return describe(database.mimeTypeForFile(qtPath(path), QMimeDatabase::MatchDefault));
}

std::optional<MediaType> QtMediaTypeDetection::typeFromName(const std::filesystem::path& path) {
    QMimeDatabase database;
    // The rule of the default match: one type for the name decides without the content.
    auto candidates = database.mimeTypesForFileName(qtPath(path.filename()));
    if (candidates.size() != 1) return std::nullopt;
    return describe(candidates.front());
}

}  // namespace tandrel::platform
