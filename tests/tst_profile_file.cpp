#include <QtTest>

class Tst_profile_file : public QObject
{
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(Tst_profile_file)
#include "tst_profile_file.moc"
