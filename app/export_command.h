#pragma once

// The command line's export: a Qt application that needs no display, the
// export against the kept destination, the exit status.

#include "delivery/destinations.h"
#include "export/export.h"

#include <QString>

namespace ormel {

// The export against the destination of `destination_key`, or the kept one
// when it is empty.
int run_export(char* program, const QString& video, ExportFormat format, const QString& output,
               const QString& destination_key);

} // namespace ormel
