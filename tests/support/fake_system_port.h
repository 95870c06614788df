#pragma once

#include "system_port.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A system port whose server the test plays: it decides what open() finds, raises connection
// changes as the server's events would, and keeps every message sent, in order.
class FakeSystemPort : public SystemPort
{
public:
    std::uint32_t open() override
    {
        ++opens;
        return openHandle;
    }
    void send(MidiShortMessage message) override { sent.push_back(message); }
    void close() override { ++closes; }

    int eventDescriptor() const override { return descriptor; }
    void handleEvents() override
    {
        ++handled;
        if (onHandleEvents)
            onHandleEvents();
    }
    bool wantsRetry() const override { return retry; }
    bool hasConnection() const override { return connected; }
    std::vector<std::string> connectionNames() const override { return names; }

    // What the server tells: the port's connections changed.
    void change(bool nowConnected, bool newDestination = false, bool rejoined = false,
                bool serverGone = false)
    {
        connected = nowConnected;
        notifyConnectionChange({nowConnected, newDestination, rejoined, serverGone});
    }

    std::uint32_t openHandle = 1;
    bool connected = false;
    std::vector<std::string> names;
    bool retry = false;
    int descriptor = -1;
    int opens = 0;
    int closes = 0;
    int handled = 0;
    std::function<void()> onHandleEvents;
    std::vector<MidiShortMessage> sent;
};
