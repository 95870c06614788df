#include "platform_messages.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

struct HeldMessage
{
    QtMsgType type;
    QByteArray category;
    QString text;
};

QtMessageHandler nextHandler = nullptr;
std::mutex heldLock;
bool starting = false;
std::vector<HeldMessage> held;

bool isRuntimeDirWarning(QtMsgType type, const QString &text)
{
    return type == QtWarningMsg && text.startsWith(QLatin1String("QStandardPaths: "))
        && (text.contains(QLatin1String("XDG_RUNTIME_DIR"))
            || text.contains(QLatin1String("runtime director")));
}

bool isPlatformCategory(const char *category)
{
    return category && QByteArray(category).startsWith("qt.qpa.");
}

void forward(QtMsgType type, const char *category, const QString &text)
{
    const QByteArray cat = category ? QByteArray(category) : QByteArray("default");
    const QMessageLogContext context(nullptr, 0, nullptr, cat.constData());
    if (nextHandler)
        nextHandler(type, context, text);
}

QByteArray displayVariable(const char *name)
{
    const char *value = std::getenv(name);
    if (!value || !*value)
        return QByteArray(name) + " is not set";
    return QByteArray(name) + "=\"" + value + '"';
}

// The variables that name the displays the platform plugins that spoke up tried to reach.
QList<QByteArray> triedDisplayVariables()
{
    QList<QByteArray> names;
    for (const HeldMessage &message : held) {
        if (message.category.startsWith("qt.qpa.xcb") && !names.contains("DISPLAY"))
            names << "DISPLAY";
        if (message.category.startsWith("qt.qpa.wayland") && !names.contains("WAYLAND_DISPLAY"))
            names << "WAYLAND_DISPLAY";
    }
    return names;
}

QByteArray triedDisplays(const QList<QByteArray> &names)
{
    QList<QByteArray> parts;
    for (const QByteArray &name : names)
        parts << displayVariable(name.constData());
    return parts.join(", ");
}

[[noreturn]] void endWithoutDisplay(const QList<QByteArray> &variables)
{
    const QByteArray line = QByteArray(ZOLVETRA_TITLE) + ": no display could be opened ("
        + triedDisplays(variables) + ")\n";
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
    // No note can have sounded: the window was never made. The system port may be opening on
    // its thread; its server drops the client of a process that has gone. Qt, half made, must
    // not be torn down.
    std::_Exit(1);
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (isRuntimeDirWarning(type, text))
        return;
    std::unique_lock lock(heldLock);
    if (starting && type == QtFatalMsg) {
        // The platform could not start. When a display plugin said why, that is the one line
        // the user needs; anything else (a plugin missing from the installation) Qt reports.
        const QList<QByteArray> variables = triedDisplayVariables();
        if (!variables.isEmpty())
            endWithoutDisplay(variables);
        std::vector<HeldMessage> said;
        said.swap(held);
        starting = false;
        lock.unlock();
        for (const HeldMessage &message : said)
            forward(message.type, message.category.constData(), message.text);
        if (nextHandler)
            nextHandler(type, context, text);
        return;
    }
    if (starting && isPlatformCategory(context.category)) {
        held.push_back({type, QByteArray(context.category), text});
        return;
    }
    lock.unlock();
    if (nextHandler)
        nextHandler(type, context, text);
}

} // namespace

void PlatformMessages::install()
{
    {
        const std::lock_guard lock(heldLock);
        starting = true;
    }
    nextHandler = qInstallMessageHandler(&handle);
}

void PlatformMessages::platformReady()
{
    std::vector<HeldMessage> said;
    {
        const std::lock_guard lock(heldLock);
        starting = false;
        said.swap(held);
    }
    for (const HeldMessage &message : said)
        forward(message.type, message.category.constData(), message.text);
}
