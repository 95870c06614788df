#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The program's pictures as the window shows them at start-up: PNGs rendered from the SVGs in
// assets/ at build time, at 1x and 2x, compiled in under :/pictures/. Each is read as a PNG by
// name: left to guess, Qt would load every image-format plugin it has (Qt SVG, GIF, ICO, JPEG
// with libjpeg) to probe the file first, the largest single cost of showing the window.
class Pictures
{
public:
    // The picture "name" (picture1, drag-icon, ...) for a screen of the given pixel ratio: the
    // 1x rendering at 1, the 2x one above, scaled where the ratio is neither.
    static QPixmap pixmap(const QString &name, qreal devicePixelRatio);
    // The window's icon: the 16-pixel drawing and the 32-pixel one at 1x and 2x.
    static QIcon windowIcon();
    // A PNG file read as a PNG, with no probing; null when it cannot be read.
    static QPixmap readPng(const QString &path);
};
