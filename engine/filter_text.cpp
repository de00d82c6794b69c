#include "engine/filter_text.h"

#include <QDir>

namespace ormel {

namespace {

QString escaped(const QString& text, const QString& specials) {
    QString out;
    for (const QChar c : text) {
        if (specials.contains(c)) {
            out += QLatin1Char('\\');
        }
        out += c;
    }
    return out;
}

} // namespace

QString graph_path(const QString& path) {
    const QString value = escaped(QDir::fromNativeSeparators(path), QStringLiteral("\\':"));
    return escaped(value, QStringLiteral("\\'[],;:="));
}

QString labelled_graph(const QString& label, const QString& graph) {
    return QStringLiteral("@") + label + QStringLiteral(":lavfi=graph=%") +
           QString::number(graph.toUtf8().size()) + QStringLiteral("%") + graph;
}

} // namespace ormel
