/*
 * Renders numbered SVG resources into square pixmaps, the number forming the resource path.
 */
#include "ui/resources.h"

#include <QPainter>
#include <QString>
#include <QSvgRenderer>

namespace pelorix::ui {

namespace {
QPixmap render(int id, int size) {
    QSvgRenderer svg(QStringLiteral(":/pelorix/%1.svg").arg(id));
    QPixmap pm(size, size);
    // A new QPixmap has undefined content, so it is cleared before the drawing is painted over it.
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    svg.render(&painter);
    return pm;
}
}  // namespace

QPixmap resourceBitmap(int id) { return render(id, id == kBinoculars ? 24 : 32); }

QIcon appIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(render(kAppIcon, size));
    return icon;
}

}  // namespace pelorix::ui
