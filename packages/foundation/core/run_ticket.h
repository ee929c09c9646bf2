#pragma once

#include <cstdint>
#include <memory>

namespace foundation {

class RunTicket;

namespace detail {
struct TicketCount {
    std::uint64_t number = 0;
    std::shared_ptr<const RunTicket> within;
};
}  // namespace detail

// Says whether the run it was handed out for is still the current one. Work that waits keeps a
// ticket and asks it after every wait instead of comparing counters and checking that its owner
// still lives: once the owner (the issuer) is gone, no ticket of it is current any more.
class RunTicket {
public:
    // A ticket of no run: never current.
    RunTicket() = default;

    // No newer run was started and the owner still lives.
    bool current() const;
    // The owner still lives, whether or not this run is still current: what was made for a
    // replaced run may then still be cleaned up with the owner's tools.
    bool ownerAlive() const;

private:
    friend class RunTickets;
    RunTicket(std::weak_ptr<const detail::TicketCount> count, std::uint64_t number)
        : count_(std::move(count)), number_(number) {}

    std::weak_ptr<const detail::TicketCount> count_;
    std::uint64_t number_ = 0;
};

// Hands out the tickets of one owner's runs, each new one making every earlier one stale. An
// issuer made `within` a ticket hands out tickets that are current only while that one is too.
class RunTickets {
public:
    RunTickets() : count_(std::make_shared<detail::TicketCount>()) {}
    explicit RunTickets(RunTicket within) : RunTickets() {
        count_->within = std::make_shared<const RunTicket>(std::move(within));
    }
    RunTickets(const RunTickets&) = delete;
    RunTickets& operator=(const RunTickets&) = delete;

    // Starts a new run.
    RunTicket next() {
        ++count_->number;
        return current();
    }
    // The ticket of the run now current.
    RunTicket current() const { return RunTicket(count_, count_->number); }
    // How many runs were started.
    std::uint64_t started() const { return count_->number; }

private:
    std::shared_ptr<detail::TicketCount> count_;
};

inline bool RunTicket::current() const {
    const auto count = count_.lock();
    return count && count->number == number_ && (!count->within || count->within->current());
}

inline bool RunTicket::ownerAlive() const { return !count_.expired(); }

}  // namespace foundation
