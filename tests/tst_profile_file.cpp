/*
 * Exercises ProfileFile in two ways: rows of text go straight to its static lookUp, and the other
 * tests put something at a path and ask readString for an entry. What they create goes into one
 * temporary directory shared by all tests, so names are kept apart or numbered. The FIFO tests run
 * lookups on another thread and wait with a limit, so that a blocked open fails the test instead
 * of hanging it. They free and join that thread before they assert on the outcome, since a failed
 * assertion returns at once.
 */
#include "profile_file.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <fstream>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The patch profile is optional and may hold anything; a lookup either finds the entry or gives
// the default, and never reads more than a bounded prefix of the file.
class TstProfileFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before the path is handed back. Binary mode keeps carriage returns and zero bytes as
    // given.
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
        // One key has a leading blank and the other none, and one line ends in a carriage return
        // that must not show up in the value.
        const QByteArray gm = "[General MIDI]\n 5=Chorus Piano\n40=Violin\r\n";
        QTest::newRow("key with its leading blank") << gm << QByteArray(" 5") << QByteArray("Chorus Piano");
        QTest::newRow("file key without the blank") << gm << QByteArray(" 40") << QByteArray("Violin");
        QTest::newRow("missing key") << gm << QByteArray(" 7") << QByteArray();
        QTest::newRow("wrong section")
            << QByteArray("[Drums]\n 5=Snare\n") << QByteArray(" 5") << QByteArray();
        // The first section holds the same key, so a lookup that ignored sections would give No.
        // The second header matches although its case differs from the name asked for.
        QTest::newRow("later section of the same name")
            << QByteArray("[Other]\n 5=No\n[general midi]\n 5=Yes\n") << QByteArray(" 5") << QByteArray("Yes");
        QTest::newRow("section ends at the next header")
            << QByteArray("[General MIDI]\n[Other]\n 5=No\n") << QByteArray(" 5") << QByteArray();
        // Blanks outside the quotes go, and so do the quotes; the blank on each side of the word
        // stays, so 8 characters come back.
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
        // With an empty default, a missing entry and an empty value look the same here.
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
            // 37 is odd, so the products modulo 256 run through all 256 byte values before they
            // repeat; index 7, for example, gives 259 and so the byte 3. Zero bytes and line ends
            // are therefore among them.
            for (std::size_t i = 0; i < binary.size(); ++i)
                binary[i] = static_cast<char>(i * 37);
            path = write("binary.ini", binary);
        }
        // The header takes 15 bytes with its newline and the blanks alone fill the limit, so the
        // entry's line starts at offset ReadLimit + 16.
        if (kind == 3)
            path = write("huge.ini", "[General MIDI]\n" + std::string(ProfileFile::ReadLimit, ' ') + "\n 5=Late\n");
        if (kind == 4) {
            path = write("locked.ini", "[General MIDI]\n 5=Locked\n");
            std::filesystem::permissions(path, std::filesystem::perms::none);
            // Root can open a file without any permission bits and would find the entry, so the
            // row is skipped when a plain open succeeds.
            if (std::ifstream(path).good())
                QSKIP("running with rights that read any file");
        }
        QCOMPARE(ProfileFile(path).readString("General MIDI", " 5", "fallback"), std::string("fallback"));
    }

    // Something other than a regular file where the profile should be (put there at any time,
    // even between two lookups) counts as no file, and the lookup never waits on it: a FIFO's
    // plain open would block until a writer came. A regular file reached by a link still counts.
    void onlyRegularFilesAreRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("a FIFO nobody writes") << QStringLiteral("fifo") << QByteArray("fallback");
        QTest::newRow("a FIFO a writer holds open, entry written")
            << QStringLiteral("fifo with writer") << QByteArray("fallback");
        QTest::newRow("a link to a FIFO") << QStringLiteral("link to fifo") << QByteArray("fallback");
        QTest::newRow("a character device") << QStringLiteral("device") << QByteArray("fallback");
        QTest::newRow("a link to a regular file") << QStringLiteral("link to file") << QByteArray("Violin");
    }
    void onlyRegularFilesAreRead()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, expected);
        const std::string entry = "[General MIDI]\n 5=Violin\n";
        // mkfifo and create_symlink both fail on a name that exists, so each row takes a new
        // number. Only the FIFO kinds create this name; a link's name is built from it.
        const std::filesystem::path fifo = m_dir.filePath(QStringLiteral("fifo-") + QString::number(m_fifos++)).toStdString();
        std::filesystem::path path = fifo;
        int writer = -1;
        if (kind.contains(QLatin1String("fifo"))) {
            QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
            if (kind == QLatin1String("fifo with writer")) {
                // Read and write at once, so this end opens without waiting for a reader.
                writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                QVERIFY(writer >= 0);
                // The bytes stay in the pipe while this end is open, so a lookup that read the
                // FIFO would give Violin and fail the row.
                QCOMPARE(::write(writer, entry.data(), entry.size()), ssize_t(entry.size()));
            }
        }
        if (kind == QLatin1String("device"))
            path = "/dev/zero";
        if (kind.startsWith(QLatin1String("link to"))) {
            path = fifo;
            path += "-link";
            const std::filesystem::path target = kind == QLatin1String("link to fifo")
                ? fifo : write("linked.ini", entry);
            std::filesystem::create_symlink(target, path);
        }

        // The async policy forces a thread of its own; a deferred task would not start by itself,
        // and wait_for would never report it ready.
        auto lookup = std::async(std::launch::async, [path] {
            return ProfileFile(path).readString("General MIDI", " 5", "fallback");
        });
        // Only a wait: a lookup that blocks is set free below, so that the test can fail.
        const bool answered = lookup.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!answered) {
            // Opening for reading and writing gives a blocked open the writer it waits for.
            const int unblock = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            lookup.wait();
            ::close(unblock);
        }
        if (writer >= 0)
            ::close(writer);
        QVERIFY2(answered, "the lookup waited on the file");
        QCOMPARE(QByteArray::fromStdString(lookup.get()), expected);
    }

    // The file swapped for a FIFO and back, again and again, while lookups run (each patch
    // change makes one): no lookup may catch the FIFO between a check and its open and wait
    // there, and each finds the entry or gives the default.
    void fileSwappedForAFifoWhileRead()
    {
        const std::string entry = "[General MIDI]\n 5=Violin\n";
        const std::filesystem::path path = m_dir.filePath(QStringLiteral("PATCH.INI")).toStdString();
        const std::filesystem::path regular = write("regular.ini", entry);
        const std::filesystem::path fifo = m_dir.filePath(QStringLiteral("swap.fifo")).toStdString();
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);

        std::atomic<bool> stop {false};
        auto swapper = std::async(std::launch::async, [&] {
            // Each round puts the FIFO in place and takes it away, then does the same with the
            // regular file, so a lookup may also meet no file between two renames. The flag is
            // tested only between rounds, when both are back under their own names.
            while (!stop.load()) {
                ::rename(fifo.c_str(), path.c_str());
                ::rename(path.c_str(), fifo.c_str());
                ::rename(regular.c_str(), path.c_str());
                ::rename(path.c_str(), regular.c_str());
            }
        });
        constexpr int Lookups = 20000;
        auto lookups = std::async(std::launch::async, [&] {
            int found = 0;
            for (int i = 0; i < Lookups; ++i) {
                const std::string name = ProfileFile(path).readString("General MIDI", " 5", "fallback");
                if (name != "Violin" && name != "fallback")
                    return -1;
                found += name == "Violin";
            }
            return found;
        });
        // Only a wait: a lookup stuck on the FIFO is set free below, so that the test can fail.
        const bool answered = lookups.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        // The swapper must be told to stop before anything can return from the test, as its
        // future's destructor waits for the loop to end.
        stop.store(true);
        swapper.wait();
        if (!answered) {
            // The swapper has finished its round by now, so the FIFO should be under its own name;
            // path is tried as well, and a name that is not there gives -1 and is passed over.
            for (const auto &name : {fifo, path}) {
                const int unblock = ::open(name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                if (unblock >= 0)
                    ::close(unblock);
            }
            lookups.wait();
        }
        QVERIFY2(answered, "a lookup waited on the FIFO");
        const int found = lookups.get();
        QVERIFY2(found >= 0, "a lookup gave something other than the entry or the default");
        // How many lookups meet the regular file depends on timing, so the number is reported and
        // not asserted.
        qInfo("%d of %d lookups found the file in place", found, Lookups);
    }

private:
    int m_fifos = 0;
};

QTEST_GUILESS_MAIN(TstProfileFile)
#include "tst_profile_file.moc"
