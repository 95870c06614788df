#pragma once

#include "midi_port.h"

#include <array>
#include <atomic>
#include <cstddef>

// A fixed-size queue of packed short messages between exactly one writing thread and exactly one
// reading thread, for handing messages to a server's real-time thread: push and pop neither lock,
// allocate nor call the system, so both are also safe in a signal handler and in a JACK process
// callback. A full ring refuses the message instead of waiting. The two indices only grow; each
// is written by one side alone, and the slot is filled before the writer publishes it.
template<std::size_t Capacity>
class MessageRing
{
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "a power of two");
    static_assert(std::atomic<std::size_t>::is_always_lock_free);

public:
    // Writer's side.
    bool push(MidiShortMessage message) noexcept
    {
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        if (head - m_tail.load(std::memory_order_acquire) == Capacity)
            return false;
        m_slots[head & (Capacity - 1)] = message;
        m_head.store(head + 1, std::memory_order_release);
        return true;
    }

    // Reader's side: the oldest message without taking it, or false when there is none.
    bool peek(MidiShortMessage &message) const noexcept
    {
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail == m_head.load(std::memory_order_acquire))
            return false;
        message = m_slots[tail & (Capacity - 1)];
        return true;
    }

    // Reader's side: takes the message peek() returned.
    void drop() noexcept { m_tail.store(m_tail.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    // Either side: whether the reader has taken everything written so far.
    bool empty() const noexcept
    {
        return m_tail.load(std::memory_order_acquire) == m_head.load(std::memory_order_acquire);
    }

    // Any thread: how many messages have been written, and how many taken, since the ring was
    // made; a message's position is the count written before it. A reader that has seen a count
    // written has seen those messages and everything their writer did before writing them.
    std::size_t written() const noexcept { return m_head.load(std::memory_order_acquire); }
    std::size_t taken() const noexcept { return m_tail.load(std::memory_order_acquire); }

    // Only while no reader runs: forgets what was written and not read.
    void clear() noexcept { m_tail.store(m_head.load(std::memory_order_acquire), std::memory_order_release); }

private:
    std::array<MidiShortMessage, Capacity> m_slots {};
    std::atomic<std::size_t> m_head {0};
    std::atomic<std::size_t> m_tail {0};
};
