/*
 * Turns a picture the user chose into a small data URL for a profile. `readPictureSource` accepts
 * either an inline base64 image data URL or the path of a file that `PickedFiles` remembered
 * earlier, and `encodeProfilePicture` decodes those bytes, crops and scales them, then re-encodes
 * them. A path must be remembered before it can be read. `encodeProfilePictureAsync` does the same
 * encoding on a worker thread so the caller can await it.
 */
#include "client/social/profile_picture.h"

#include "client/common/worker_pool.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace vestrel::social {

void PickedFiles::remember(const QString &path)
{
    // Keys are absolute paths, so a relative and an absolute spelling of one file match.
    m_paths.insert(QFileInfo(path).absoluteFilePath());
}

bool PickedFiles::wasPicked(const QString &path) const
{
    // An empty path is never reported as picked, even if an empty path was remembered.
    return !path.isEmpty() && m_paths.count(QFileInfo(path).absoluteFilePath()) > 0;
}

std::optional<QByteArray> readPictureSource(const std::string &source, const PickedFiles &picked)
{
    if (source.rfind("data:", 0) == 0) {
        const size_t comma = source.find(',');
        // Base64 grows data by 4/3, so 15 MiB of image gives 20971520 characters; the 64 extra
        // leave room for the header.
        if (comma == std::string::npos || source.size() > size_t(kMaxPictureFileBytes) * 4 / 3 + 64)
            return std::nullopt;
        const std::string head = source.substr(5, comma - 5);
        // The header between "data:" and the comma must look like "image/png;base64": it must
        // start with "image/" and end with ";base64".
        if (head.rfind("image/", 0) != 0 || head.size() < 7 || head.substr(head.size() - 7) != ";base64")
            return std::nullopt;
        const auto decoded = QByteArray::fromBase64Encoding(
            QByteArray::fromStdString(source.substr(comma + 1)), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return *decoded;
    }
    const QString path = QString::fromStdString(source);
    if (!picked.wasPicked(path))
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxPictureFileBytes)
        return std::nullopt;
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte more than the limit is read, so a file that grew after the size check is still
    // refused.
    QByteArray bytes = file.read(kMaxPictureFileBytes + 1);
    if (bytes.size() > kMaxPictureFileBytes)
        return std::nullopt;
    return bytes;
}

namespace {

std::string dataUrl(const QImage &image, const char *format, const char *mime, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return std::string("data:") + mime + ";base64," + bytes.toBase64().toStdString();
}

} // namespace

std::string encodeProfilePicture(const QByteArray &imageBytes)
{
    QBuffer input;
    input.setData(imageBytes);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    reader.setAutoTransform(true);
    // The size comes from the image header, so a huge image is refused before it is decoded; when
    // the size is unknown, the image is decoded anyway.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide))
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Example: for a 400×300 image, side is 300 and the crop starts at x 50, y 0. The square is
    // then scaled to 160×160.
    const int side = std::min(image.width(), image.height());
    const QImage square =
        image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side)
            .scaled(kProfilePictureSize, kProfilePictureSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    // WebP is tried first; if it fails or exceeds the limit, JPEG at a lower quality is used. An
    // empty result from both means failure.
    std::string webp = dataUrl(square, "webp", "image/webp", 72);
    if (!webp.empty() && webp.size() <= kPictureDataUrlLimit)
        return webp;
    return dataUrl(square, "jpeg", "image/jpeg", 62);
}

QFuture<std::string> encodeProfilePictureAsync(QByteArray imageBytes)
{
    return runOnWorker([bytes = std::move(imageBytes)] { return encodeProfilePicture(bytes); });
}

} // namespace vestrel::social
