#include "program_font.h"

#include <QFontDatabase>
#include <QString>
#include <QStringList>

namespace {

// Added to the application's fonts once, on the first call, from the resources.
QString bundledFamily()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/DejaVuSans-Bold.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("DejaVu Sans") : families.first();
    }();
    return family;
}

} // namespace

QFont programFont()
{
    QFont font;
    font.setFamilies({bundledFamily()});
    font.setPointSizeF(8.25);
    font.setBold(true);
    return font;
}
