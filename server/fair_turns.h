#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <string>

namespace velmora::server {

// The clients waiting for one pooled resource (the database connections, or those a
// read in parts may hold), served in turn: whenever one is free, the first client in
// the round that may take one more gets it, and goes to the back of the round if it
// still waits, so a client with a hundred waiting calls is served once for each turn
// of a client with one. Within a client the callers behind it (the sessions of one
// address not yet looked up) take turns the same way. Not locked: its pool's lock
// guards it.
class FairTurns {
public:
    // A call of `caller`, counted against `client`, starts waiting.
    void join(const std::string& client, const std::string& caller)
    {
        Client& waiting = clients_[client];
        if (waiting.round.empty())
            round_.push_back(client);
        if (waiting.calls[caller]++ == 0)
            waiting.round.push_back(caller);
    }
    void join(const std::string& client) { join(client, client); }

    // Whether `caller` of `client` is served next: the first client in the round that
    // `mayTake` allows one more, and the first of its callers.
    template <typename MayTake>
    bool isTurnOf(const std::string& client, const std::string& caller, MayTake mayTake) const
    {
        for (const std::string& waiting : round_)
            if (mayTake(waiting))
                return waiting == client && clients_.at(client).round.front() == caller;
        return false;
    }
    template <typename MayTake> bool isTurnOf(const std::string& client, MayTake mayTake) const
    {
        return isTurnOf(client, client, mayTake);
    }

    // A call of `caller` stops waiting: served, when its client and it wait on behind
    // every other, or given up, when they keep their places.
    void leave(const std::string& client, const std::string& caller, bool served)
    {
        const auto found = clients_.find(client);
        if (found == clients_.end())
            return;
        Client& waiting = found->second;
        leaveRound(waiting.calls, waiting.round, caller, served);
        if (waiting.round.empty()) {
            clients_.erase(found);
            round_.erase(std::find(round_.begin(), round_.end(), client));
        } else if (served) {
            round_.erase(std::find(round_.begin(), round_.end(), client));
            round_.push_back(client);
        }
    }
    void leave(const std::string& client, bool served) { leave(client, client, served); }

private:
    struct Client {
        std::map<std::string, int> calls;
        std::deque<std::string> round;
    };

    // One call of `who` stops waiting in `round`: served, `who` goes behind the others
    // if it still waits; given up, it keeps its place while it does.
    static void leaveRound(
        std::map<std::string, int>& calls, std::deque<std::string>& round, const std::string& who, bool served)
    {
        const auto found = calls.find(who);
        if (found == calls.end())
            return;
        const bool waitsOn = --found->second > 0;
        if (!waitsOn)
            calls.erase(found);
        if (served || !waitsOn)
            round.erase(std::find(round.begin(), round.end(), who));
        if (served && waitsOn)
            round.push_back(who);
    }

    std::map<std::string, Client> clients_;
    std::deque<std::string> round_;
};

} // namespace velmora::server
