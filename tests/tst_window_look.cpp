// What the window looks like on a real X server, read back pixel by pixel from screenshots. Run
// once per scale factor (QT_SCALE_FACTOR), since lines one pixel thick are the first thing to go
// at fractional ones. The screenshots are kept in $ZOLVETRA_SHOTS when it is set.

#include "key_layout.h"
#include "piano1.h"
#include "piano_window.h"
#include "recording_port.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

#include <cmath>
#include <optional>

namespace {

constexpr int SettleMilliseconds = 10000;
constexpr int ColourTolerance = 8;
// Share of an edge's length that must be one colour for it to count as a line.
constexpr double LineShare = 0.9;
// The ends of an edge are left out: corners belong to two edges and may be shaded either way.
constexpr int EdgeEndsLeftOut = 3;
constexpr int ListRows = 16;
constexpr int MinimumFocusPixels = 16;
// The keyboard panel's bevel is drawn in fixed colours rather than palette roles.
constexpr int White = -1;
constexpr int BevelGrey = -2;

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= ColourTolerance && std::abs(qGreen(a) - qGreen(b)) <= ColourTolerance
        && std::abs(qBlue(a) - qBlue(b)) <= ColourTolerance;
}

QImage grabScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// A screenshot taken once the screen has stopped changing, so that every paint has reached it.
QImage settledShot()
{
    QImage previous;
    QDeadlineTimer deadline(SettleMilliseconds);
    while (true) {
        QCoreApplication::processEvents();
        QImage shot = grabScreen();
        if (shot == previous || deadline.hasExpired())
            return shot;
        previous = std::move(shot);
        QTest::qWait(20);
    }
}

// A screenshot that differs from an earlier one, or the last one taken when it never does.
QImage shotDifferentFrom(const QImage &before)
{
    QDeadlineTimer deadline(SettleMilliseconds);
    QImage shot;
    do {
        QTest::qWait(20);
        shot = settledShot();
    } while (shot == before && !deadline.hasExpired());
    return shot;
}

void keep(const QImage &shot, const QString &what)
{
    const QString dir = qEnvironmentVariable("ZOLVETRA_SHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    shot.save(QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(what, qEnvironmentVariable("QT_SCALE_FACTOR", "1"))));
}

// A widget's rectangle on the screen, in device pixels: what its edges cover, rounded outwards.
QRect deviceRect(const QWidget *widget, qreal scale)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    const QRectF logical(origin, widget->size());
    return QRect(QPoint(int(std::floor(logical.left() * scale)), int(std::floor(logical.top() * scale))),
                 QPoint(int(std::ceil(logical.right() * scale)) - 1, int(std::ceil(logical.bottom() * scale)) - 1));
}

// A widget's rectangle on the screen, in logical pixels.
QRectF globalRect(const QWidget *widget, const QRect &inside)
{
    return QRectF(widget->mapToGlobal(inside.topLeft()), inside.size());
}

// Looks for a line of device pixels of the given colour along one edge of a rectangle given in
// logical pixels of the screen: among the
// rows (or columns) that the edge's outermost logical pixel covers, and one more on each side,
// one must hold that colour along nearly all of the edge. Returns a description when none does.
std::optional<QString> missingEdge(const QImage &shot, const QRectF &r, Qt::Edge edge, QRgb colour,
                                   qreal scale)
{
    const bool horizontal = edge == Qt::TopEdge || edge == Qt::BottomEdge;
    const qreal at = edge == Qt::TopEdge ? r.top() : edge == Qt::BottomEdge ? r.bottom() - 1
                   : edge == Qt::LeftEdge ? r.left() : r.right() - 1;
    const int firstLine = int(std::floor(at * scale)) - 1;
    const int lastLine = int(std::ceil((at + 1) * scale));
    const qreal from = (horizontal ? r.left() : r.top()) + EdgeEndsLeftOut;
    const qreal to = (horizontal ? r.right() : r.bottom()) - EdgeEndsLeftOut;
    const int first = int(std::ceil(from * scale));
    const int last = int(std::floor(to * scale)) - 1;
    double best = 0;
    for (int line = firstLine; line <= lastLine; ++line) {
        int matching = 0;
        for (int along = first; along <= last; ++along) {
            const QPoint p = horizontal ? QPoint(along, line) : QPoint(line, along);
            if (shot.valid(p) && near(shot.pixel(p), colour))
                ++matching;
        }
        const double share = double(matching) / std::max(1, last - first + 1);
        if (share >= LineShare)
            return std::nullopt;
        best = std::max(best, share);
    }
    return QStringLiteral("no line of #%1 in device lines %2..%3 (best %4 %)")
        .arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0'))
        .arg(firstLine).arg(lastLine).arg(int(best * 100));
}

// The smallest rectangle holding every pixel that differs between two shots, outside `ignored`.
QRect changedArea(const QImage &before, const QImage &after, const QRect &ignored)
{
    QRect area;
    for (int y = 0; y < after.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(before.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(after.constScanLine(y));
        for (int x = 0; x < after.width(); ++x)
            if (a[x] != b[x] && !ignored.contains(x, y))
                area |= QRect(x, y, 1, 1);
    }
    return area;
}

int differingPixels(const QImage &a, const QImage &b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

struct Fixture
{
    Fixture()
        : sound(port, ProfileFile({}))
        , window(sound)
    {
        window.startUp();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window was never shown");
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            qFatal("the window never became active");
    }

    template<typename T>
    T *child(const QString &name) const
    {
        T *found = window.findChild<T *>(name);
        if (!found)
            qFatal("no child %s", qPrintable(name));
        return found;
    }
    void showOptions(bool shown) { child<QPushButton>(QStringLiteral("Command1"))->setChecked(shown); }
    qreal scale() const { return window.devicePixelRatioF(); }

    RecordingPort port;
    Piano1 sound;
    PianoWindow window;
};

QRgb paletteColour(const QWidget *widget, QPalette::ColorRole role)
{
    return widget->palette().color(role).rgb();
}

} // namespace

class TstWindowLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
                 "these tests read pixels back from a real X server");
    }

    // Each edge with the colour it is drawn in: the keyboard panel's raised bevel, the
    // separator, and the sunken frames of the cover picture and of the value labels (which only
    // show with the options uncovered).
    void linesAndBorders_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("options");
        QTest::addColumn<int>("edge");
        QTest::addColumn<int>("role"); // a palette role, or one of the bevel's two colours
        const auto edges = {std::pair {Qt::TopEdge, "top"}, std::pair {Qt::LeftEdge, "left"},
                            std::pair {Qt::BottomEdge, "bottom"}, std::pair {Qt::RightEdge, "right"}};
        for (auto [edge, tag] : edges) {
            const bool lit = edge == Qt::TopEdge || edge == Qt::LeftEdge;
            QTest::addRow("keyboard panel %s", tag) << "Panel3D3" << false << int(edge) << (lit ? White : BevelGrey);
            QTest::addRow("picture %s", tag) << "Picture1" << false << int(edge)
                                             << int(lit ? QPalette::Dark : QPalette::Light);
            for (const char *label : {"MidiChannelOutLabel", "VolumeLabel", "LabelOctave"})
                QTest::addRow("%s %s", label, tag) << label << true << int(edge)
                                                   << int(lit ? QPalette::Dark : QPalette::Light);
        }
        QTest::newRow("separator, options covered") << "Line1" << false << int(Qt::TopEdge) << int(QPalette::WindowText);
        QTest::newRow("separator, options shown") << "Line1" << true << int(Qt::TopEdge) << int(QPalette::WindowText);
    }
    void linesAndBorders()
    {
        QFETCH(QString, name);
        QFETCH(bool, options);
        QFETCH(int, edge);
        QFETCH(int, role);
        Fixture f;
        f.showOptions(options);
        const QImage shot = settledShot();
        keep(shot, options ? QStringLiteral("window-options") : QStringLiteral("window"));
        const QWidget *widget = f.child<QWidget>(name);
        const QRgb colour = role == White ? qRgb(255, 255, 255)
                          : role == BevelGrey ? qRgb(128, 128, 128)
                                              : paletteColour(widget, QPalette::ColorRole(role));
        const std::optional<QString> missing =
            missingEdge(shot, globalRect(widget, widget->rect()), Qt::Edge(edge), colour, f.scale());
        QVERIFY2(!missing, qPrintable(missing.value_or(QString())));
    }

    // Every white key's black border, on both sides, below the black keys.
    void keyBorders()
    {
        Fixture f;
        const QImage shot = settledShot();
        const QWidget *panel = f.child<QWidget>(QStringLiteral("Panel3D3"));
        const int blackBottom = KeyLayout::pixels(1).top + KeyLayout::pixels(1).height;
        for (int key = 0; key < KeyLayout::KeyCount; ++key) {
            if (KeyLayout::isBlack(key))
                continue;
            const KeyRect k = KeyLayout::pixels(key);
            const QRect below(k.left, blackBottom, k.width, k.top + k.height - blackBottom);
            for (Qt::Edge edge : {Qt::LeftEdge, Qt::RightEdge, Qt::BottomEdge}) {
                const std::optional<QString> missing =
                    missingEdge(shot, globalRect(panel, below), edge, qRgb(0, 0, 0), f.scale());
                QVERIFY2(!missing, qPrintable(QStringLiteral("key %1, edge %2: %3").arg(key).arg(int(edge)).arg(*missing)));
            }
        }
    }

    // The list opens below its field as sixteen rows with a scroll bar, not as a menu over it.
    void instrumentListDropsDown()
    {
        Fixture f;
        auto *combo = f.child<QComboBox>(QStringLiteral("Combo1"));
        // As a click on the list gives it the focus, which then leaves the keyboard's frame
        // alone when the list opens.
        combo->setFocus(Qt::MouseFocusReason);
        const QImage closed = settledShot();
        combo->showPopup();
        QWidget *popup = combo->view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        const QImage open = shotDifferentFrom(closed);
        keep(open, QStringLiteral("instrument-list"));

        const qreal scale = f.scale();
        const QRect field = deviceRect(combo, scale);
        const QRect list = changedArea(closed, open, field);
        QVERIFY2(!list.isEmpty(), "nothing new on the screen with the list open");
        const QString where = QStringLiteral("list at %1,%2 %3x%4, field at %5,%6 %7x%8")
                                  .arg(list.x()).arg(list.y()).arg(list.width()).arg(list.height())
                                  .arg(field.x()).arg(field.y()).arg(field.width()).arg(field.height());
        QVERIFY2(list.top() >= field.bottom(), qPrintable(where));
        QVERIFY2(std::abs(list.left() - field.left()) <= 2 * scale, qPrintable(where));
        const int rowHeight = combo->view()->sizeHintForRow(0);
        const int frame = popup->height() - combo->view()->viewport()->height();
        QVERIFY2(list.height() <= std::ceil((ListRows * rowHeight + frame) * scale) + 1, qPrintable(where));
        QVERIFY2(list.height() >= (ListRows - 1) * rowHeight * scale, qPrintable(where));
        QVERIFY(combo->view()->verticalScrollBar()->isVisible());
        combo->hidePopup();
    }

    // A scroll bar with the keyboard focus looks different from the same bar without it.
    void focusedScrollBarShows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("channel") << "HScrollMIDIChannel";
        QTest::newRow("volume") << "HScrollVolume";
        QTest::newRow("octave") << "HScrollOctave";
    }
    void focusedScrollBarShows()
    {
        QFETCH(QString, name);
        Fixture f;
        f.showOptions(true);
        f.child<QPushButton>(QStringLiteral("Command1"))->setFocus(Qt::TabFocusReason);
        auto *bar = f.child<QScrollBar>(name);
        const QRect place = deviceRect(bar, f.scale());
        const QImage before = settledShot();
        bar->setFocus(Qt::TabFocusReason);
        QVERIFY(bar->hasFocus());
        const QImage after = shotDifferentFrom(before);
        keep(after, QStringLiteral("focus-%1").arg(name));
        // At least a few dots' worth on the thumb.
        const int changed = differingPixels(before.copy(place), after.copy(place));
        QVERIFY2(changed >= MinimumFocusPixels, qPrintable(QStringLiteral("%1 pixels of the bar changed").arg(changed)));
    }
};

QTEST_MAIN(TstWindowLook)
#include "tst_window_look.moc"
