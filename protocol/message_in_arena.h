#pragma once

#include <google/protobuf/arena.h>

#include <memory>

namespace velmora {

// A message and the arena it is made in: an answer part's thousands of results are made
// and freed with a few large blocks rather than one by one.
template <typename Message> struct MessageInArena {
    static MessageInArena make()
    {
        google::protobuf::ArenaOptions options;
        options.start_block_size = 16 * 1024;
        options.max_block_size = 64 * 1024;
        auto arena = std::make_unique<google::protobuf::Arena>(options);
        Message* message = google::protobuf::Arena::CreateMessage<Message>(arena.get());
        return { std::move(arena), message };
    }

    std::unique_ptr<google::protobuf::Arena> arena;
    Message* message = nullptr;
};

} // namespace velmora
