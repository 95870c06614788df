#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>

class QColor;
class QLabel;
class QPoint;

// The modal about box: a picture, the title with the version, the "Freeware" notice, the contact
// address as a mail link that lights up under the pointer, and the credits. It is made anew for
// every showing, so each showing starts with the link in its plain look.
class AboutBox : public QDialog
{
    Q_OBJECT

public:
    // Hands a mail link to whatever opens mail on this system; what it does is never looked at.
    using LinkOpener = std::function<void(const QUrl &)>;

    explicit AboutBox(QWidget *parent = nullptr);

    // The system's handler by default; tests put a recorder here so that nothing is launched.
    void setLinkOpener(LinkOpener opener);

    // "mailto:" followed by the contact address.
    static QUrl contactLink();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void createPicture();
    void createLabels();
    void createCredits();
    QLabel *createLabel(const char *name, const QString &text, int top);
    bool handleLinkEvent(QEvent *event);
    void setLinkLook(const QColor &colour, bool underlined);

    LinkOpener m_openLink;
    QLabel *m_label3 = nullptr;
};
