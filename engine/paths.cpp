#include "engine/paths.h"

#include <QDir>

namespace ormel {

std::filesystem::path to_path(const QString& text) {
#ifdef _WIN32
    return std::filesystem::path(text.toStdWString());
#else
    return std::filesystem::path(text.toStdString());
#endif
}

QString from_path(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QString::fromStdString(path.string());
#endif
}

QString absolute_path(const QString& file) {
    QString path = file;
    bool home = path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/"));
#ifdef _WIN32
    home = home || path.startsWith(QStringLiteral("~\\"));
#endif
    if (home) {
        path = QDir::homePath() + path.mid(1);
    }
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
}

} // namespace ormel
