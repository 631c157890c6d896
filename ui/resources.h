// The program's pictures: the application icon 1004 and the bitmaps 1002
// (binoculars, 24 x 24), 1005 (door with an arrow, 32 x 32) and 1006 (green
// check mark, 32 x 32), drawn as SVG and rendered at those sizes.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace pelorix::ui {

inline constexpr int kAppIcon = 1004;
inline constexpr int kBinoculars = 1002;
inline constexpr int kExitDoor = 1005;
inline constexpr int kCheckMark = 1006;

// The bitmap of a resource number at its stated size (transparent background).
QPixmap resourceBitmap(int id);
// The application icon, rendered at the usual icon sizes.
QIcon appIcon();

}  // namespace pelorix::ui
