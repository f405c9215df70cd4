/*
 * Reads a small top-level JSON object from a file within size and nesting limits, and refuses one
 * that names a chosen key twice. It also writes text files, flushed and synced to disk.
 * replaceFileText writes a temporary file and renames it over the target. Every write failure
 * surfaces as UserError.
 */
#include "src/common/config_file.h"

#include "client/common/json_input.h"
#include "client/common/user_error.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace vestrel::host {

std::optional<nlohmann::json> readConfigObject(const QString &path, const std::string &uniqueKey)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Reading one byte past the limit tells an oversized file from one exactly at it: 65537 bytes
    // read means too large.
    const QByteArray bytes = file.read(kMaxConfigFileBytes + 1);
    if (bytes.size() > kMaxConfigFileBytes) {
        return std::nullopt;
    }
    // Nesting is checked on the raw bytes, so the parser never recurses through a too-deep input.
    if (!jsonDepthWithin(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())))) {
        return std::nullopt;
    }
    int seen = 0;
    // Duplicated keys would otherwise silently keep the last value.
    auto countKey = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json &parsed) {
        // Depth 1 is the top-level object; the same name inside a nested object is not counted.
        if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed == uniqueKey) {
            ++seen;
        }
        return true;
    };
    nlohmann::json value =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), countKey, false);
    if (value.is_discarded() || !value.is_object() || seen > 1) {
        return std::nullopt;
    }
    return value;
}

void ensureFolder(const QString &folder)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), error);
    if (error) {
        throw UserError(error.message());
    }
}

namespace {

void writeAll(QFile &file, const std::string &text)
{
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.flush()) {
        throw UserError(file.errorString().toStdString());
    }
    // fsync makes the bytes durable before replaceFileText renames the file into place.
    if (::fsync(file.handle()) != 0) {
        throw UserError(std::strerror(errno));
    }
}

} // namespace

void writeFileText(const QString &path, const std::string &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw UserError(file.errorString().toStdString());
    }
    writeAll(file, text);
}

void replaceFileText(const QString &path, const QString &tmpPath, const std::string &text)
{
    {
        QFile file(tmpPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            throw UserError(file.errorString().toStdString());
        }
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        writeAll(file, text);
    }
    if (std::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(path).constData()) != 0) {
        // errno is saved first because QFile::remove can change it.
        const int error = errno;
        QFile::remove(tmpPath);
        throw UserError(std::strerror(error));
    }
}

} // namespace vestrel::host
