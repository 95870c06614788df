/*
 * Carries out the patchbay calls that both kinds of service share, and chooses which kind a test
 * gets. Each call opens a client, asks one thing and closes the client again, so nothing is kept
 * between calls, and the server reached is the one the process environment selects at that moment.
 * A server that can't be reached reads the same as a refused connection or an empty list.
 */
#include "jack_service.h"

#include "jack_server.h"
#include "pipewire_session.h"

#include <jack/jack.h>

#include <functional>

namespace {

constexpr const char *ServiceVariable = "ZOLVETRA_JACK_SERVICE";

// Runs ask with a short-lived client of its own on the server, as a patchbay would.
template<typename Result>
Result withClient(Result failed, const std::function<Result(jack_client_t *)> &ask)
{
    const QByteArray name = JackServer::uniqueClientName(QStringLiteral("patchbay")).toUtf8();
    // JackNoStartServer keeps libjack from launching a server when none runs, so a call made after
    // killWith fails instead of bringing one up.
    jack_client_t *client = jack_client_open(name.constData(), JackNoStartServer, nullptr);
    if (!client)
        return failed;
    Result result = ask(client);
    jack_client_close(client);
    return result;
}

// Takes over the array: the strings are copied before it is freed. JACK answers null when nothing
// matches, which gives an empty list.
QStringList takeNames(const char **names)
{
    QStringList list;
    for (const char **each = names; each && *each; ++each)
        list << QString::fromUtf8(*each);
    jack_free(names);
    return list;
}

} // namespace

bool JackService::connectPorts(const QString &source, const QString &destination) const
{
    return withClient<bool>(false, [&](jack_client_t *client) {
        return jack_connect(client, source.toUtf8().constData(), destination.toUtf8().constData()) == 0;
    });
}

bool JackService::disconnectPorts(const QString &source, const QString &destination) const
{
    return withClient<bool>(false, [&](jack_client_t *client) {
        return jack_disconnect(client, source.toUtf8().constData(), destination.toUtf8().constData()) == 0;
    });
}

QStringList JackService::portNames(const QString &pattern, const char *type) const
{
    return withClient<QStringList>({}, [&](jack_client_t *client) {
        return takeNames(jack_get_ports(client, pattern.toUtf8().constData(), type, 0));
    });
}

QStringList JackService::connectionsOf(const QString &port) const
{
    return withClient<QStringList>({}, [&](jack_client_t *client) {
        const jack_port_t *found = jack_port_by_name(client, port.toUtf8().constData());
        // This call also works for ports of other clients, as here, where the asking client owns
        // none.
        return found ? takeNames(jack_port_get_all_connections(client, found)) : QStringList();
    });
}

bool JackService::pipeWireWanted()
{
    return qEnvironmentVariable(ServiceVariable) == QLatin1String("pipewire");
}

std::unique_ptr<JackService> JackService::fromEnvironment()
{
    return fromEnvironment(JackServer::DefaultFramesPerCycle);
}

std::unique_ptr<JackService> JackService::fromEnvironment(int jackdFramesPerCycle)
{
    if (pipeWireWanted())
        return std::make_unique<PipeWireSession>();
    return std::make_unique<JackServer>(jackdFramesPerCycle);
}
