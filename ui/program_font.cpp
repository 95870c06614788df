/*
 * Builds the font from an ordered family list, which Qt tries in turn until one matches.
 */
#include "program_font.h"

#include <QStringList>

QFont programFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Sans Serif")});
    font.setPointSizeF(8.25);
    font.setBold(true);
    return font;
}
