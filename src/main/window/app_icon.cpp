/*
 * Paints the icon in code as a rounded coloured square with a bold white V, at 32, 128 and 256
 * pixels, so Qt can choose the closest size wherever it is shown.
 */
#include "src/main/window/app_icon.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace vestrel::host {

namespace {

QPixmap drawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x7c, 0x6c, 0xff));
    // The corner radius is 22% of the side, for example 56.32 px at 256.
    painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
    QFont font;
    font.setBold(true);
    font.setPixelSize(int(size * 0.68));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("V"));
    return pixmap;
}

} // namespace

QIcon appIcon()
{
    QIcon icon;
    for (int size : {32, 128, 256}) {
        icon.addPixmap(drawIcon(size));
    }
    return icon;
}

} // namespace vestrel::host
