#include "about_box.h"

#include "about_layout.h"
#include "bgr_colour.h"
#include "number_text.h"
#include "program_font.h"

#include <QDesktopServices>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>

#include <cstdint>

namespace {

constexpr std::uint32_t LinkHoverColour = 0x00FF0000;
constexpr std::uint32_t LinkNormalColour = 0x00000000;
constexpr QSize PictureSize {147, 223};

QString numberText(int value)
{
    return QString::fromStdString(NumberText(value));
}

QString creditsText()
{
    return QStringLiteral(
               "%1 превращает экран в MIDI-клавиатуру из 65 клавиш.\n\n"
               "Нажмите клавишу мышью и ведите указатель по клавиатуре: прозвучит каждая "
               "клавиша, на которую он попадёт. Отпустите кнопку, и все сыгранные ноты смолкнут.\n\n"
               "Инструмент выбирается в списке под клавиатурой. Канал, громкость и октаву можно "
               "задать, нажав кнопку «Опции».\n\n"
               "Программа посылает сообщения MIDI синтезатору, подключённому к её порту MIDI "
               "(ALSA или JACK). Пока ни один синтезатор не подключён, играет встроенный "
               "синтезатор программы.\n\n"
               "Программа распространяется бесплатно. Спасибо всем, кто присылал замечания, "
               "пожелания и находил ошибки.")
        .arg(QStringLiteral(ZOLVETRA_TITLE));
}

// Without a mail program on the system Qt says so on stderr; the program stays silent instead,
// as it does about every failure of the system calls it makes.
void openQuietly(const QUrl &link)
{
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QDesktopServices::openUrl(link);
    qInstallMessageHandler(previous);
}

// A window without an icon of its own would show the application's; a blank one shows nothing.
QIcon blankIcon()
{
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

} // namespace

AboutBox::AboutBox(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
    , m_openLink(openQuietly)
{
    setObjectName(QStringLiteral("abBox"));
    setWindowTitle(QStringLiteral("О программе"));
    setWindowIcon(blankIcon());
    setWindowModality(Qt::ApplicationModal);
    setFont(programFont());
    // The background reports pointer moves without a button held, to put the link back to normal.
    setMouseTracking(true);
    setFixedSize(fromTwips(AboutLayout::ClientWidth), fromTwips(AboutLayout::ClientHeight));

    createPicture();
    createLabels();
    createCredits();

    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void AboutBox::setLinkOpener(LinkOpener opener)
{
    m_openLink = std::move(opener);
}

QUrl AboutBox::contactLink()
{
    QUrl link;
    link.setScheme(QStringLiteral("mailto"));
    link.setPath(QStringLiteral(ZOLVETRA_CONTACT_ADDRESS));
    return link;
}

void AboutBox::createPicture()
{
    auto *image1 = new QLabel(this);
    image1->setObjectName(QStringLiteral("Image1"));
    image1->setGeometry(AboutLayout::Image1.toPixels());
    image1->setPixmap(QIcon(QStringLiteral(":/assets/about-picture.svg"))
                          .pixmap(PictureSize, devicePixelRatioF()));
}

void AboutBox::createLabels()
{
    createLabel("Label1",
                QStringLiteral(ZOLVETRA_TITLE) + u' ' + numberText(ZOLVETRA_VERSION_MAJOR) + u'.'
                    + numberText(ZOLVETRA_VERSION_MINOR),
                AboutLayout::Label1Top);
    createLabel("Label2", QStringLiteral("Freeware"), AboutLayout::Label2Top);
    m_label3 = createLabel("Label3", QStringLiteral(ZOLVETRA_CONTACT_ADDRESS), AboutLayout::Label3Top);
    // Without tracking a label hears of the pointer only while a button is held.
    m_label3->setMouseTracking(true);
    m_label3->installEventFilter(this);
}

QLabel *AboutBox::createLabel(const char *name, const QString &text, int top)
{
    auto *label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->move(fromTwips(AboutLayout::LabelLeft), fromTwips(top));
    label->adjustSize();
    return label;
}

void AboutBox::createCredits()
{
    auto *text1 = new QPlainTextEdit(creditsText(), this);
    text1->setObjectName(QStringLiteral("Text1"));
    text1->setGeometry(AboutLayout::Text1.toPixels());
    text1->setReadOnly(true);
    text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

bool AboutBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_label3 && handleLinkEvent(event))
        return true;
    return QDialog::eventFilter(watched, event);
}

// The link's own events: they stop here, so that a move over the link never also reaches the
// background behind it.
bool AboutBox::handleLinkEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::MouseMove:
        setLinkLook(fromBgr(LinkHoverColour), true);
        return true;
    case QEvent::MouseButtonPress:
        return static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        if (m_label3->rect().contains(mouse->position().toPoint()))
            m_openLink(contactLink());
        return true;
    }
    default:
        return false;
    }
}

void AboutBox::mouseMoveEvent(QMouseEvent *event)
{
    // Moves ignored by a child that tracks the pointer arrive here too; only the bare background
    // counts, and a move that is not over the dialog at all is no move over its background.
    const QPoint at = event->position().toPoint();
    if (rect().contains(at) && !childAt(at))
        setLinkLook(fromBgr(LinkNormalColour), false);
    QDialog::mouseMoveEvent(event);
}

void AboutBox::setLinkLook(const QColor &colour, bool underlined)
{
    QPalette palette = m_label3->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_label3->setPalette(palette);
    QFont font = programFont();
    font.setUnderline(underlined);
    m_label3->setFont(font);
}
