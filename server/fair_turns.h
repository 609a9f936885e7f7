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
// of a client with one. Not locked: its pool's lock guards it.
class FairTurns {
public:
    // A call of `client` starts waiting.
    void join(const std::string& client)
    {
        if (waiting_[client]++ == 0)
            round_.push_back(client);
    }

    // Whether `client` is served next: the first client in the round that `mayTake`
    // allows one more.
    template <typename MayTake> bool isTurnOf(const std::string& client, MayTake mayTake) const
    {
        for (const std::string& waiting : round_)
            if (mayTake(waiting))
                return waiting == client;
        return false;
    }

    // A call of `client` stops waiting: served, when it waits on behind every other
    // client, or given up, when it keeps its place.
    void leave(const std::string& client, bool served)
    {
        const auto found = waiting_.find(client);
        if (found == waiting_.end())
            return;
        const bool waitsOn = --found->second > 0;
        if (!waitsOn)
            waiting_.erase(found);
        if (served || !waitsOn)
            round_.erase(std::find(round_.begin(), round_.end(), client));
        if (served && waitsOn)
            round_.push_back(client);
    }

private:
    std::map<std::string, int> waiting_;
    std::deque<std::string> round_;
};

} // namespace velmora::server
