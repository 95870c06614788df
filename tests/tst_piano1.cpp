#include <QtTest>

class Tst_piano1 : public QObject
{
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(Tst_piano1)
#include "tst_piano1.moc"
