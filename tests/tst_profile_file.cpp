#include "profile_file.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

// The patch profile is optional and may hold anything; a lookup either finds the entry or gives
// the default, and never reads more than a bounded prefix of the file.
class TstProfileFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    std::filesystem::path write(const char *name, const std::string &content)
    {
        const std::filesystem::path path = m_dir.filePath(QString::fromLatin1(name)).toStdString();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

private slots:
    void lookUp_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray gm = "[General MIDI]\n 5=Chorus Piano\n40=Violin\r\n";
        QTest::newRow("key with its leading blank") << gm << QByteArray(" 5") << QByteArray("Chorus Piano");
        QTest::newRow("file key without the blank") << gm << QByteArray(" 40") << QByteArray("Violin");
        QTest::newRow("missing key") << gm << QByteArray(" 7") << QByteArray();
        QTest::newRow("wrong section")
            << QByteArray("[Drums]\n 5=Snare\n") << QByteArray(" 5") << QByteArray();
        QTest::newRow("later section of the same name")
            << QByteArray("[Other]\n 5=No\n[general midi]\n 5=Yes\n") << QByteArray(" 5") << QByteArray("Yes");
        QTest::newRow("section ends at the next header")
            << QByteArray("[General MIDI]\n[Other]\n 5=No\n") << QByteArray(" 5") << QByteArray();
        QTest::newRow("quoted value, blanks kept inside")
            << QByteArray("[General MIDI]\n 5 = \" Chorus \" \n") << QByteArray(" 5") << QByteArray(" Chorus ");
        QTest::newRow("comment line") << QByteArray("[General MIDI]\n; 5=No\n") << QByteArray(" 5") << QByteArray();
        QTest::newRow("no newline at the end") << QByteArray("[General MIDI]\n 5=Last") << QByteArray(" 5") << QByteArray("Last");
        QTest::newRow("unclosed header") << QByteArray("[General MIDI\n 5=No\n") << QByteArray(" 5") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray(" 5") << QByteArray();
        QTest::newRow("long value cut to the buffer")
            << QByteArray("[General MIDI]\n 5=" + QByteArray(1000, 'x') + "\n") << QByteArray(" 5")
            << QByteArray(254, 'x');
    }
    void lookUp()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, expected);
        const std::string found = ProfileFile::lookUp(std::string_view(text.constData(), text.size()),
                                                      "General MIDI", key.toStdString(), "");
        QCOMPARE(QByteArray::fromStdString(found), expected);
    }

    void readsFromTheFile()
    {
        const ProfileFile file(write("PATCH.INI", "[General MIDI]\n 40=Violin\n"));
        QCOMPARE(file.readString("General MIDI", " 40", ""), std::string("Violin"));
        QCOMPARE(file.readString("General MIDI", " 41", "none"), std::string("none"));
    }

    void badFilesGiveTheDefault_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("missing") << 0;
        QTest::newRow("a directory") << 1;
        QTest::newRow("binary") << 2;
        QTest::newRow("entry beyond the read limit") << 3;
        QTest::newRow("unreadable") << 4;
    }
    void badFilesGiveTheDefault()
    {
        QFETCH(int, kind);
        std::filesystem::path path = m_dir.filePath(QStringLiteral("none.ini")).toStdString();
        if (kind == 1)
            path = m_dir.path().toStdString();
        if (kind == 2) {
            std::string binary(4096, '\0');
            for (std::size_t i = 0; i < binary.size(); ++i)
                binary[i] = static_cast<char>(i * 37);
            path = write("binary.ini", binary);
        }
        if (kind == 3)
            path = write("huge.ini", "[General MIDI]\n" + std::string(ProfileFile::ReadLimit, ' ') + "\n 5=Late\n");
        if (kind == 4) {
            path = write("locked.ini", "[General MIDI]\n 5=Locked\n");
            std::filesystem::permissions(path, std::filesystem::perms::none);
            if (std::ifstream(path).good())
                QSKIP("running with rights that read any file");
        }
        QCOMPARE(ProfileFile(path).readString("General MIDI", " 5", "fallback"), std::string("fallback"));
    }
};

QTEST_GUILESS_MAIN(TstProfileFile)
#include "tst_profile_file.moc"
