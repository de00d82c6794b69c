#pragma once

// The texts of FFmpeg filter graphs handed to libmpv.

#include <QString>

namespace ormel {

// A file path as the value of a filter's option inside a graph: two levels of
// FFmpeg's escaping (the option's value, then the graph), so that any path
// passes.
QString graph_path(const QString& path);

// libmpv's text for a labelled lavfi filter running `graph`, with libmpv's
// length prefix around the graph so that no character of it needs quoting.
QString labelled_graph(const QString& label, const QString& graph);

} // namespace ormel
