// "Export index" of the catalogue window: the package of a disk, or of every disk of a
// category, written by the core's ExportDiskIndexes on a worker thread while a busy window
// shows, so that the interface stays live.
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

#include "packages/u_IndexPackage.h"
#include "storage/u_IndexInfo.h"

namespace varnolis::ui {

// Writes the package of `disks` in `size` to `target` (replacing a file there) and returns
// when it is written; the interface thread runs its event loop meanwhile. Returns the error
// for a person, empty when the package was written.
QString ExportIndexPackage(QWidget* parent, const std::vector<TIndexInfo>& disks, TPackageSize size,
                           const QString& target);

// The package file for a name chosen in the save dialog: ".zip" appended when it has no
// extension.
QString PackageFileName(const QString& chosen);

}  // namespace varnolis::ui
