#pragma once

#include <QProxyStyle>

// The application's style, unchanged but for one icon. Every QMenuBar asks its style for the
// icon of its overflow button, hidden unless the menus do not fit; the style's own answer adds
// PNG files by name with QIcon::addFile, which makes Qt load every image-format plugin to probe
// their format. Here the same files are read as PNGs straight away.
class ProgramStyle : public QProxyStyle
{
public:
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

private:
    // Read on first use; the application owns the style, so these go before its pixmap support.
    mutable QIcon m_extension;
    mutable QIcon m_extensionRightToLeft;
};
