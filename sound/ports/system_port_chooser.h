#pragma once

#include "system_port.h"

#include <functional>
#include <memory>
#include <vector>

// The system's MIDI output: the first of the servers that opens, in the order given (the ALSA
// sequencer before JACK, since a desktop with both runs JACK programs beside its sequencer).
// When none opens, the last one that offers to wait for its server is kept, so that the program
// joins that server when it starts later. Everything else is passed on to the port chosen.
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
    void flushFromSignalHandler() noexcept override;

    int eventDescriptor() const override;
    void handleEvents() override;
    bool wantsRetry() const override;
    bool hasConnection() const override;

    // The port chosen at open; null before, and when no server could be had or waited for.
    SystemPort *chosen() const { return m_chosen.get(); }

private:
    void choose(std::unique_ptr<SystemPort> port);

    std::vector<Backend> m_backends;
    std::unique_ptr<SystemPort> m_chosen;
    bool m_opened = false;
};
