#pragma once

// The command line's export: a Qt application that needs no display, the
// export against the kept delivery standard, the exit status.

#include "export/export.h"

#include <QString>

namespace ormel {

int run_export(char* program, const QString& video, ExportFormat format, const QString& output);

} // namespace ormel
