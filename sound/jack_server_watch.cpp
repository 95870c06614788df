/*
 * A client held until destruction turns the server's end into a flag that is never lowered again.
 */
#include "jack_server_watch.h"

#include <jack/jack.h>

JackServerWatch::JackServerWatch(const std::string &clientName)
{
    m_client = jack_client_open(clientName.c_str(), JackNoStartServer, nullptr);
    if (!m_client) {
        m_serverGone.store(true);
        return;
    }
    m_server = {jack_get_sample_rate(m_client), jack_get_buffer_size(m_client)};
    // libjack keeps this pointer, so the object must stay at its address.
    jack_on_shutdown(m_client, &JackServerWatch::onShutdown, this);
}

JackServerWatch::~JackServerWatch()
{
    if (m_client)
        jack_client_close(m_client);
}

void JackServerWatch::onShutdown(void *self)
{
    static_cast<JackServerWatch *>(self)->m_serverGone.store(true);
}
