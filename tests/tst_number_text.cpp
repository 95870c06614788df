#include <QtTest>

class Tst_number_text : public QObject
{
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(Tst_number_text)
#include "tst_number_text.moc"
