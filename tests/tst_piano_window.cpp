#include <QtTest>

class Tst_piano_window : public QObject
{
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(Tst_piano_window)
#include "tst_piano_window.moc"
