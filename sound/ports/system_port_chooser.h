#pragma once

#include "system_port.h"

#include <functional>
#include <memory>
#include <vector>

// The system's MIDI output: the first of the servers that opens, in the order given (the ALSA
// sequencer before JACK, since a desktop with both runs JACK programs beside its sequencer).
// Everything else is passed on to the port chosen.
//
// When none opens, every port that offers to wait for its server is kept waiting, and the first
// whose server appears is joined (it tells a change with rejoined set); the others are closed
// then. The program has one client on one server: moving it to a second server that appears
// later would drop the connections made to it on the first. Ports are asked in the order given,
// so when two servers appear between two looks, the usual order decides.
class SystemPortChooser : public SystemPort
{
public:
    using Backend = std::function<std::unique_ptr<SystemPort>()>;

    explicit SystemPortChooser(std::vector<Backend> backends);
    ~SystemPortChooser() override;

    SystemPortChooser(const SystemPortChooser &) = delete;
    SystemPortChooser &operator=(const SystemPortChooser &) = delete;

    std::uint32_t open() override;
    void send(MidiShortMessage message) override;
    void close() override;
    bool sendFromSignalHandler(MidiShortMessage message) noexcept override;

    int eventDescriptor() const override;
    void handleEvents() override;
    bool wantsRetry() const override;
    bool hasConnection() const override;

    // The port chosen at open, or the one that joined its server later; null before, and while
    // none has.
    SystemPort *chosen() const { return m_chosen.get(); }

private:
    void choose(std::unique_ptr<SystemPort> port);

    // The ports waiting for their servers, while none is chosen.
    void lookForWaitingServers();
    void closeWaiting();

    std::vector<Backend> m_backends;
    std::unique_ptr<SystemPort> m_chosen;
    std::vector<std::unique_ptr<SystemPort>> m_waiting;
    bool m_opened = false;
};
