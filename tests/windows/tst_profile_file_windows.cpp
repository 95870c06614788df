/*
 * Writes small PATCH.INI files into temporary folders and reads them back through
 * ProfileFile::readString(), comparing the value found, or the fallback where nothing can be read.
 * The cases cover folder names in several scripts, a file another handle holds open, paths that
 * are no regular file, and text beyond the read limit.
 */
#include "profile_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

#include <windows.h>

// The profile file beside the program wherever the program is installed: folder names in any
// script, read through the wide path, and the file kinds that count as missing.
class TstProfileFileWindows : public QObject
{
    Q_OBJECT

private:
    // Goes through UTF-16, so no character is lost to the system's code page on the way.
    static std::filesystem::path nativePath(const QString &path)
    {
        return std::filesystem::path(QDir::toNativeSeparators(path).toStdU16String());
    }

    // The checks in here return from this helper alone: after a failure the test is marked failed,
    // but the caller still runs on.
    static void write(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), text.size());
    }

private slots:
    void wideFolderNames_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("Cyrillic") << QStringLiteral("Программы/Zolvetra");
        QTest::newRow("Greek and blanks") << QStringLiteral("Πρόγραμμα αρχεία/Zolvetra");
        QTest::newRow("CJK") << QStringLiteral("程序/Zolvetra");
        QTest::newRow("plain") << QStringLiteral("Programs/Zolvetra");
    }
    void wideFolderNames()
    {
        QFETCH(QString, folder);
        QTemporaryDir base;
        QVERIFY(base.isValid());
        QVERIFY(QDir(base.path()).mkpath(folder));
        const QString path = base.filePath(folder + QStringLiteral("/PATCH.INI"));
        // The blank before 40 belongs to the key asked for below, and the CRLF ending must not
        // show up in the value.
        write(path, "[General MIDI]\r\n 40=Violin\r\n");
        const ProfileFile file(nativePath(path));
        QCOMPARE(file.readString("General MIDI", " 40", ""), std::string("Violin"));
        QCOMPARE(file.readString("General MIDI", " 41", "none"), std::string("none"));
    }

    void fileHeldOpenForWriting()
    {
        // An editor that keeps the file open must not hide it.
        QTemporaryDir base;
        const QString path = base.filePath(QStringLiteral("PATCH.INI"));
        write(path, "[General MIDI]\n 5=Harpsichord\n");
        // As this handle has write access, a reader can open the file only if its own share mode
        // allows writing; otherwise it gets a sharing violation.
        const HANDLE writer = CreateFileW(nativePath(path).c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(writer != INVALID_HANDLE_VALUE);
        const std::string name = ProfileFile(nativePath(path)).readString("General MIDI", " 5", "fallback");
        // Closed before the comparison, because a failing QCOMPARE returns at once and would leave
        // the handle open.
        CloseHandle(writer);
        QCOMPARE(name, std::string("Harpsichord"));
    }

    void notAFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << QStringLiteral("PATCH.INI");
        QTest::newRow("a folder") << QStringLiteral("folder");
        QTest::newRow("a device") << QStringLiteral("NUL");
    }
    void notAFile()
    {
        QFETCH(QString, name);
        QTemporaryDir base;
        QVERIFY(QDir(base.path()).mkdir(QStringLiteral("folder")));
        // The device is passed as a bare name, not as a path inside the temporary folder. For the
        // "missing" row nothing creates PATCH.INI.
        const std::filesystem::path path = name == QLatin1String("NUL")
            ? std::filesystem::path(L"NUL")
            : nativePath(base.filePath(name));
        QCOMPARE(ProfileFile(path).readString("General MIDI", " 5", "fallback"), std::string("fallback"));
    }

    void onlyTheFirstBytesAreRead()
    {
        QTemporaryDir base;
        const QString path = base.filePath(QStringLiteral("PATCH.INI"));
        QByteArray text("[General MIDI]\n");
        // The filler alone is ReadLimit bytes long, so with the 15 bytes of the section line
        // before it the entry starts past the limit. The entry stands on a line of its own after
        // the semicolons, so a reader without the limit would find it and return "Too far".
        text.append(QByteArray(int(ProfileFile::ReadLimit), ';'));
        text.append("\n 5=Too far\n");
        write(path, text);
        QCOMPARE(ProfileFile(nativePath(path)).readString("General MIDI", " 5", "fallback"),
                 std::string("fallback"));
    }
};

QTEST_GUILESS_MAIN(TstProfileFileWindows)
#include "tst_profile_file_windows.moc"
