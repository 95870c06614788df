/*
 * Checks that NumberText turns a signed 64-bit number into plain decimal digits, with a blank
 * where a negative number has its minus sign.
 */
#include "number_text.h"

#include <QtTest>

#include <climits>

class TstNumberText : public QObject
{
    Q_OBJECT

private slots:
    void text_data()
    {
        QTest::addColumn<qlonglong>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero has a leading blank") << 0LL << " 0";
        QTest::newRow("channel label") << 14LL << " 14";
        QTest::newRow("volume") << 100LL << " 100";
        QTest::newRow("negative") << -5LL << "-5";
        QTest::newRow("no digit grouping") << 1234567LL << " 1234567";
        // This value has no positive counterpart in a qlonglong, so negating it before taking the
        // digits would overflow.
        QTest::newRow("most negative") << static_cast<qlonglong>(LLONG_MIN) << "-9223372036854775808";
    }
    void text()
    {
        QFETCH(qlonglong, value);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(NumberText(value)), expected);
    }
};

QTEST_GUILESS_MAIN(TstNumberText)
#include "tst_number_text.moc"
