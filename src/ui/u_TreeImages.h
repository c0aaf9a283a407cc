// The pictures of the catalogue window's image list (TTreeImage numbers): taken from the
// desktop's icon theme where it has a fitting one, else drawn here, so that the window looks
// whole on a bare X server too. File icons come from the MIME database by name only.
#pragma once

#include <QIcon>
#include <QString>

namespace varnolis::ui {

// The picture of image-list entry `index` (16 by 16).
QIcon TreeImage(int index);
// The icon of a file by its name (no access to the file), cached per extension.
QIcon FileIconByName(const QString& name);
// The program's own icon (window, tray, splash).
QIcon ProgramIcon();

}  // namespace varnolis::ui
