#include <QtTest>

class Tst_key_layout : public QObject
{
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(Tst_key_layout)
#include "tst_key_layout.moc"
