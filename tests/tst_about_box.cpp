/*
 * Checks the about box from outside, finding its controls by object name and comparing texts,
 * positions, window flags, link colours and clicks. Most tests build their own AboutBox; one opens
 * it through the main window's menu. The link's look is read back from the label's palette and
 * font after pointer moves. Mail links end up either in a test's own opener or in a recorder
 * registered for the mailto scheme, which is emptied before each test.
 */
#include "about_box.h"
#include "piano1.h"
#include "piano_window.h"
#include "profile_file.h"
#include "recording_port.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

#include <memory>

namespace {

// Makes the default label colour something other than black, so that the link's design look
// (default colour) and its normal look (black) can be told apart.
const QColor DefaultTextColour(0, 128, 0);
const QColor Black(0, 0, 0);
const QColor Blue(0, 0, 255);

// Design is the look before any move has reached the link or the background; Hover and Normal are
// the looks those moves set.
enum class Look { Design, Hover, Normal };

// The scheme and the address are joined as adjacent literals at compile time, so the expected text
// does not come from AboutBox::contactLink().
QString contactLinkText()
{
    return QStringLiteral("mailto:" ZOLVETRA_CONTACT_ADDRESS);
}

// The two properties that tell the looks apart: Hover differs from the others by its underline,
// Design from Normal by colour alone.
struct LinkState
{
    QColor colour;
    bool underlined;
};

// Label3 must exist in the box; the result of the search is not checked here.
LinkState linkState(const AboutBox &box)
{
    const auto *link = box.findChild<QLabel *>(QStringLiteral("Label3"));
    return {link->palette().color(QPalette::WindowText), link->font().underline()};
}

// Design leaves the switch by break, so the final return serves it and also gives the function a
// value after the switch.
LinkState expected(Look look)
{
    switch (look) {
    case Look::Hover:
        return {Blue, true};
    case Look::Normal:
        return {Black, false};
    case Look::Design:
        break;
    }
    return {DefaultTextColour, false};
}

// The pointer rests outside every window before a dialog appears, so that the first move of a
// case is always a real move.
void parkPointer()
{
    QCursor::setPos(QPoint(1, 1));
    // Delivers the move now, before the test shows its box.
    QCoreApplication::processEvents();
}

// A screen position for a named place on the box: a control's centre, a bare spot of the
// background, or a spot beside the box.
QPoint placeOnScreen(const AboutBox &box, const QString &place)
{
    // 20 pixels past the right edge, at half the box's height.
    if (place == QLatin1String("outside"))
        return box.mapToGlobal(QPoint(box.width() + 20, box.height() / 2));
    if (place == QLatin1String("background")) {
        // Level with the link and 12 pixels in from the right edge; in a box 423 wide that is x =
        // 411.
        const QPoint spot(box.width() - 12, box.findChild<QLabel *>(QStringLiteral("Label3"))->geometry().center().y());
        // A control covering the spot would take the move itself, so a null point is returned and
        // linkLook() fails with the name of the place.
        return box.childAt(spot) ? QPoint() : box.mapToGlobal(spot);
    }
    // Finds nothing for the scroll bar, whose place name is not an object name; the next step
    // looks it up through Text1.
    const QWidget *control = box.findChild<QWidget *>(place);
    if (place == QLatin1String("credits scroll bar"))
        control = box.findChild<QPlainTextEdit *>(QStringLiteral("Text1"))->verticalScrollBar();
    if (!control)
        return {};
    return control->mapToGlobal(control->rect().center());
}

// A QVERIFY that fails in here returns from this helper alone: the test is marked as failed, but
// its caller carries on.
void showAndWait(AboutBox &box)
{
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
}

} // namespace

// Needed for Look to be a test data column, and it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Look)

// Stands in for the system's mail program: records every mail link the system is asked to open.
class MailRecorder : public QObject
{
    Q_OBJECT
public:
    // Must be invokable, because QDesktopServices calls the handler by the name given in
    // initTestCase().
    Q_INVOKABLE void open(const QUrl &link) { opened.append(link); }
    QList<QUrl> opened;
};

// The recorder is shared by all tests of the run, so none may count on links left in it by an
// earlier one.
class Tst_about_box : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void texts_data();
    void texts();
    void geometry_data();
    void geometry();
    void window();
    void noIconEvenWhenTheApplicationHasOne();
    void credits();

    void linkLook_data();
    void linkLook();
    void everyShowingStartsInDesignLook();

    void click_data();
    void click();
    void defaultOpenerHandsTheLinkToTheSystem();

private:
    MailRecorder m_mail;
};

// The palette is set before the first box is built, so that labels without a colour of their own
// take it over. The mailto handler keeps a real mail program from being started by a click.
void Tst_about_box::initTestCase()
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::WindowText, DefaultTextColour);
    QApplication::setPalette(palette);
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &m_mail, "open");
}

// Ends the registration while m_mail still exists.
void Tst_about_box::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
}

// Runs before each data row as well as each test, so every row starts with no recorded link and
// the pointer parked.
void Tst_about_box::init()
{
    m_mail.opened.clear();
    parkPointer();
}

void Tst_about_box::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // Each number brings its own leading blank: two blanks before the 0, one after the point.
    QTest::newRow("title and version") << "Label1" << QStringLiteral(ZOLVETRA_TITLE "  0. 9");
    QTest::newRow("notice") << "Label2" << "Freeware";
    QTest::newRow("contact address") << "Label3" << ZOLVETRA_CONTACT_ADDRESS;
}

void Tst_about_box::texts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    AboutBox box;
    const auto *label = box.findChild<QLabel *>(name);
    // A renamed or missing label fails here instead of being dereferenced below.
    QVERIFY(label);
    QCOMPARE(label->text(), text);
}

void Tst_about_box::geometry_data()
{
    // Twips of the client area; a size of 0 x 0 stands for a label sized to its text.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::newRow("Image1") << "Image1" << QRect(120, 360, 2205, 3345);
    QTest::newRow("Label1") << "Label1" << QRect(2520, 480, 0, 0);
    QTest::newRow("Label2") << "Label2" << QRect(2520, 840, 0, 0);
    QTest::newRow("Label3") << "Label3" << QRect(2520, 1200, 0, 0);
    QTest::newRow("Text1") << "Text1" << QRect(120, 3840, 6135, 1815);
}

void Tst_about_box::geometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    AboutBox box;
    const auto *control = box.findChild<QWidget *>(name);
    QVERIFY(control);
    // Positions are relative to the parent, so the comparison below holds only for direct children
    // of the box.
    QCOMPARE(control->parentWidget(), &box);
    // 15 twips make a pixel: Label1 at (2520, 480) belongs at (168, 32).
    QCOMPARE(control->pos(), QPoint(twips.left() / 15, twips.top() / 15));
    // An empty size picks the rows for labels that fit their text; the other rows give an exact
    // size.
    if (twips.size().isEmpty()) {
        const auto *label = qobject_cast<const QLabel *>(control);
        QVERIFY(label);
        QCOMPARE(label->size(), label->sizeHint());
        // Guards against a label that cuts its text off, which the comparison with the size hint
        // alone might not show.
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
        QVERIFY(!label->autoFillBackground());
    } else {
        // Text1 is 6135 by 1815 twips, which gives 409 by 121 pixels.
        QCOMPARE(control->size(), QSize(twips.width() / 15, twips.height() / 15));
    }
    // With Text1 at (8, 256), its right and bottom ends are 417 and 377, inside the 423 by 384
    // box.
    QVERIFY(QRect(QPoint(), box.size()).contains(control->geometry()));
    QVERIFY(control->font().bold());
    QCOMPARE(control->font().pointSizeF(), 8.25);
}

void Tst_about_box::window()
{
    AboutBox box;
    QCOMPARE(box.objectName(), QStringLiteral("abBox"));
    QCOMPARE(box.windowTitle(), QStringLiteral("О программе"));
    QCOMPARE(box.size(), QSize(423, 384));
    // Equal limits are what stop the user from resizing the box.
    QCOMPARE(box.minimumSize(), box.maximumSize());
    const Qt::WindowFlags flags = box.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
    QCOMPARE(box.windowModality(), Qt::ApplicationModal);
    // QRect::center() rounds to whole pixels, so a centred box may be off by one, which the check
    // below allows.
    const QPoint offCentre = box.geometry().center() - box.screen()->availableGeometry().center();
    QVERIFY2(offCentre.manhattanLength() <= 1, qPrintable(QStringLiteral("off by %1, %2")
                                                              .arg(offCentre.x()).arg(offCentre.y())));
    const auto *image = box.findChild<QLabel *>(QStringLiteral("Image1"));
    QVERIFY(!image->pixmap().isNull());
}

void Tst_about_box::noIconEvenWhenTheApplicationHasOne()
{
    QPixmap red(16, 16);
    red.fill(Qt::red);
    QApplication::setWindowIcon(QIcon(red));
    // Undoes the change on every way out, including an early return from a failed comparison; the
    // icon belongs to the application and would reach later tests.
    const auto restore = qScopeGuard([] { QApplication::setWindowIcon(QIcon()); });
    AboutBox box;
    // windowIcon() falls back to the application's icon when a widget has none, so a box that
    // merely set nothing would show red here.
    const QImage shown = box.windowIcon().pixmap(16, 16).toImage();
    // One pixel that is not fully transparent is enough to fail.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            QCOMPARE(qAlpha(shown.pixel(x, y)), 0);
}

void Tst_about_box::credits()
{
    AboutBox box;
    const auto *text = box.findChild<QPlainTextEdit *>(QStringLiteral("Text1"));
    QVERIFY(text);
    QVERIFY(text->isReadOnly());
    QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Looks for part of a Russian word, so a text read in the wrong encoding fails as well as an
    // empty one.
    QVERIFY(text->toPlainText().contains(QStringLiteral("программ")));
}

// The rows follow one rule: a move over the link gives Hover, a move over the bare background
// gives Normal, and a move anywhere else leaves the look as it was. So going from the link
// straight to the picture or out of the box keeps the link lit, and touching the picture alone
// keeps Design.
void Tst_about_box::linkLook_data()
{
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<Look>("look");
    QTest::newRow("no move yet") << QStringList{} << Look::Design;
    QTest::newRow("onto the link") << QStringList{"Label3"} << Look::Hover;
    QTest::newRow("link, then background") << QStringList{"Label3", "background"} << Look::Normal;
    QTest::newRow("background only") << QStringList{"background"} << Look::Normal;
    QTest::newRow("background, then link") << QStringList{"background", "Label3"} << Look::Hover;
    QTest::newRow("link, then straight out") << QStringList{"Label3", "outside"} << Look::Hover;
    QTest::newRow("link, out, back over background")
        << QStringList{"Label3", "outside", "background"} << Look::Normal;
    QTest::newRow("link, then picture") << QStringList{"Label3", "Image1"} << Look::Hover;
    QTest::newRow("link, then title") << QStringList{"Label3", "Label1"} << Look::Hover;
    QTest::newRow("link, then notice") << QStringList{"Label3", "Label2"} << Look::Hover;
    QTest::newRow("link, then credits") << QStringList{"Label3", "Text1"} << Look::Hover;
    QTest::newRow("link, then credits scroll bar") << QStringList{"Label3", "credits scroll bar"} << Look::Hover;
    QTest::newRow("background, then picture") << QStringList{"background", "Image1"} << Look::Normal;
    QTest::newRow("background, then credits") << QStringList{"background", "Text1"} << Look::Normal;
    QTest::newRow("picture only") << QStringList{"Image1"} << Look::Design;
    QTest::newRow("credits only") << QStringList{"Text1"} << Look::Design;
    QTest::newRow("notice only") << QStringList{"Label2"} << Look::Design;
}

void Tst_about_box::linkLook()
{
    QFETCH(QStringList, moves);
    QFETCH(Look, look);
    AboutBox box;
    showAndWait(box);
    for (const QString &place : moves) {
        const QPoint at = placeOnScreen(box, place);
        // A null point means the place was not found or is covered; moving there would test
        // something else.
        QVERIFY2(!at.isNull(), qPrintable(place));
        QCursor::setPos(at);
        // Delivers this move before the next one, so that the box sees the places in the row's
        // order.
        QCoreApplication::processEvents();
    }
    const LinkState state = linkState(box);
    QCOMPARE(state.colour, expected(look).colour);
    QCOMPARE(state.underlined, expected(look).underlined);
}

// Through the menu, as the user opens it: each showing is a new box, so a link left lit up by one
// showing is plain again at the next.
void Tst_about_box::everyShowingStartsInDesignLook()
{
    RecordingPort port;
    // The path is meant not to exist, so that no patch file on the machine plays a part.
    Piano1 sound(port, ProfileFile("/nonexistent/PATCH.INI"));
    PianoWindow window(sound);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *about = window.findChild<QAction *>(QStringLiteral("About"));
    QVERIFY(about);

    // The first round leaves the link lit when its box closes; the second shows that nothing of it
    // remains.
    for (int showing = 1; showing <= 2; ++showing) {
        parkPointer();
        // Both stay null unless the timer's code got as far as reading the link, which is checked
        // after the box has closed.
        std::unique_ptr<LinkState> atShow, afterHover;
        bool ownedByNoWindow = false;
        bool applicationModal = false;
        // trigger() does not return while the modal box is open, so the inspection is queued first
        // and runs inside the box's own event loop.
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<AboutBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Closes the box on each later return too; otherwise trigger() would go on waiting.
            const auto closeBox = qScopeGuard([box] { box->close(); });
            if (!QTest::qWaitForWindowExposed(box))
                return;
            ownedByNoWindow = box->parentWidget() == nullptr;
            applicationModal = box->isModal() && box->windowModality() == Qt::ApplicationModal;
            atShow = std::make_unique<LinkState>(linkState(*box));
            // The offscreen cursor hands its moves to the first window under it, which here is
            // the main window behind the box; so this move goes straight to the link.
            QWidget *link = box->findChild<QLabel *>(QStringLiteral("Label3"));
            const QPoint centre = link->rect().center();
            QMouseEvent move(QEvent::MouseMove, centre, link->mapToGlobal(centre), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            // sendEvent() runs the handlers before it returns, so the look can be read at once.
            QApplication::sendEvent(link, &move);
            afterHover = std::make_unique<LinkState>(linkState(*box));
        });
        about->trigger();

        // The checks stand here and not in the lambda, where a failed QVERIFY would leave only the
        // lambda.
        QVERIFY2(atShow, "no about box was shown");
        QVERIFY(ownedByNoWindow);
        QVERIFY(applicationModal);
        QCOMPARE(atShow->colour, DefaultTextColour);
        QVERIFY(!atShow->underlined);
        QCOMPARE(afterHover->colour, Blue);
        QVERIFY(afterHover->underlined);
        QVERIFY(!QApplication::activeModalWidget());
    }
}

// A left click on the link is the one row that opens anything; the others vary the button or the
// target.
void Tst_about_box::click_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("opens");
    QTest::newRow("left click on the link") << "Label3" << Qt::LeftButton << true;
    QTest::newRow("right click on the link") << "Label3" << Qt::RightButton << false;
    QTest::newRow("click on the notice") << "Label2" << Qt::LeftButton << false;
    QTest::newRow("click on the picture") << "Image1" << Qt::LeftButton << false;
    QTest::newRow("click on the background") << "abBox" << Qt::LeftButton << false;
}

void Tst_about_box::click()
{
    QFETCH(QString, target);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, opens);
    AboutBox box;
    QList<QUrl> asked;
    // Takes the place of the default opener, so the request can be counted without going through
    // QDesktopServices.
    box.setLinkOpener([&asked](const QUrl &link) { asked.append(link); });
    showAndWait(box);
    // findChild() searches below the box and cannot return the box itself.
    QWidget *widget = target == box.objectName() ? &box : box.findChild<QWidget *>(target);
    QVERIFY(widget);
    // The background needs a spot clear of controls, here x = 411 and y = 100; for the other
    // targets a null point makes QTest click the centre.
    const QPoint at = widget == &box ? QPoint(box.width() - 12, 100) : QPoint();
    QTest::mouseClick(widget, button, {}, at);

    QCOMPARE(asked.size(), opens ? 1 : 0);
    if (opens)
        QCOMPARE(asked.first().toString(), contactLinkText());
    // With an opener set, the link must not reach the system as well.
    QVERIFY(m_mail.opened.isEmpty());
}

// No opener is set here, so the click travels the default way through QDesktopServices to m_mail.
void Tst_about_box::defaultOpenerHandsTheLinkToTheSystem()
{
    AboutBox box;
    showAndWait(box);
    auto *link = box.findChild<QLabel *>(QStringLiteral("Label3"));
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(m_mail.opened.size(), 1);
    QCOMPARE(m_mail.opened.first().toString(), contactLinkText());
    QCOMPARE(m_mail.opened.first(), AboutBox::contactLink());

    // A press on the link that is let go beside it is no click.
    QTest::mousePress(link, Qt::LeftButton);
    // Let go 30 pixels past the label's right edge; the count stays at the 1 from the click above.
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(link->width() + 30, link->height() / 2));
    QCOMPARE(m_mail.opened.size(), 1);
}


// Creates the QApplication that the widgets need, then runs the tests.
QTEST_MAIN(Tst_about_box)
#include "tst_about_box.moc"
