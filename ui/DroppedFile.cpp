#include "DroppedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

std::optional<std::string> DroppedFile(const QMimeData& data)
{
    const QList<QUrl> urls = data.urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return std::nullopt;
    const QString path = urls.first().toLocalFile();
    if (path.isEmpty() || QFileInfo(path).isDir())
        return std::nullopt;
    // Paths go to the reader in the file system's own encoding.
    return QFile::encodeName(path).toStdString();
}
