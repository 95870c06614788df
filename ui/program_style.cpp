/*
 * Answers requests for the menu overflow icon from two cached icons, one per layout direction, and
 * passes every other icon to the base style.
 */
#include "program_style.h"

#include "pictures.h"

#include <QGuiApplication>
#include <QWidget>

namespace {

// Qt's own pictures of the overflow arrow, the ones its common style uses.
QIcon extensionIcon(bool rightToLeft)
{
    QIcon icon;
    for (const int size : {8, 16, 32}) {
        // The direction part comes before the size, as in toolbar-ext-h-rtl-16.png.
        icon.addPixmap(Pictures::readPng(
            QStringLiteral(":/qt-project.org/styles/commonstyle/images/toolbar-ext-h-%1%2.png")
                .arg(rightToLeft ? QStringLiteral("rtl-") : QString())
                .arg(size)));
    }
    return icon;
}

} // namespace

QIcon ProgramStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                                 const QWidget *widget) const
{
    if (standardIcon != SP_ToolBarHorizontalExtensionButton)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    // Callers may pass no widget; the application's direction then decides.
    const bool rightToLeft = widget ? widget->isRightToLeft()
                                    : QGuiApplication::layoutDirection() == Qt::RightToLeft;
    QIcon &icon = rightToLeft ? m_extensionRightToLeft : m_extension;
    // Filled on first use for each direction; if no file could be read the icon stays null and the
    // next call tries again.
    if (icon.isNull())
        icon = extensionIcon(rightToLeft);
    return icon;
}
