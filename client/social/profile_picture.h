#pragma once
#include <QByteArray>
#include <QString>

#include <QFuture>

#include <optional>
#include <set>
#include <string>

namespace vestrel::social {

inline constexpr int kProfilePictureSize = 160;
// A WebP data URL longer than this is replaced by a JPEG one.
inline constexpr size_t kPictureDataUrlLimit = 12000;
// What is read of a chosen picture, as a file or as a data URL.
inline constexpr qint64 kMaxPictureFileBytes = 15 * 1024 * 1024;
inline constexpr int kMaxPictureSide = 12000;

// Files the user chose through the program's own file dialog: only those may be read as a
// picture, so that a page cannot make the core read any file it names.
class PickedFiles {
public:
    void remember(const QString &path);
    bool wasPicked(const QString &path) const;

private:
    std::set<QString> m_paths;
};

// The bytes of a picture given as a data URL ("data:image/…;base64,…") or as the path of a file
// the user picked (a regular file, read-only, at most kMaxPictureFileBytes). Nothing otherwise.
std::optional<QByteArray> readPictureSource(const std::string &source, const PickedFiles &picked);

// The centred square of the image scaled to 160×160, as a WebP data URL at quality 0.72, or a
// JPEG one at quality 0.62 when the WebP one exceeds 12 000 characters. Empty when the bytes
// are not an image that can be read. Blocking: run it off the event loop.
std::string encodeProfilePicture(const QByteArray &imageBytes);
// The same on a worker thread.
QFuture<std::string> encodeProfilePictureAsync(QByteArray imageBytes);

} // namespace vestrel::social
