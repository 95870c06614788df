/*
 * Loads the compiled-in PNGs and fits them to the screen's pixel ratio. Both public lookups build
 * a resource path with picturePath and decode it through readPng, so a failed read reaches them as
 * a null pixmap.
 */
#include "pictures.h"

#include <QImageReader>

namespace {

QString picturePath(const QString &name, bool doubleSize)
{
    return QStringLiteral(":/pictures/%1%2.png").arg(name, doubleSize ? QStringLiteral("@2x") : QString());
}

} // namespace

QPixmap Pictures::readPng(const QString &path)
{
    QImageReader reader(path, "png");
    // Without this the reader would still examine the content instead of relying on the format
    // named above.
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

QPixmap Pictures::pixmap(const QString &name, qreal devicePixelRatio)
{
    const QPixmap single = readPng(picturePath(name, false));
    if (devicePixelRatio <= 1.0)
        return single;
    QPixmap larger = readPng(picturePath(name, true));
    // With no 2x rendering the 1x one is returned, keeping its ratio of 1.
    if (larger.isNull())
        return single;
    // A 32-pixel picture at ratio 1.5 is scaled from 64 pixels to 48.
    if (devicePixelRatio != 2.0)
        larger = larger.scaled(single.size() * devicePixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Keeps the size in the layout unchanged: 48 pixels at 1.5 still occupy 32.
    larger.setDevicePixelRatio(devicePixelRatio);
    return larger;
}

QIcon Pictures::windowIcon()
{
    QIcon icon;
    for (const QString &path : {picturePath(QStringLiteral("icon-16"), false),
                                picturePath(QStringLiteral("icon"), false),
                                picturePath(QStringLiteral("icon"), true)})
        icon.addPixmap(readPng(path));
    return icon;
}
