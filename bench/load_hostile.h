#pragma once

// The load generator's hostile lane: beside the desktops, one signed-out client and
// one student send each hostile shape of the fairness table in turn, over and over,
// from an address of their own, to the first server.

#include "platform/core/settings.h"

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace velmora::load {

inline constexpr const char* kHostileStudent = "hostile-student@load.example.org";

class HostileLane {
public:
    // Stores the posts the shapes read and makes the database refuse the hostile
    // student's push deliveries, then starts sending.
    HostileLane(const BackendServerSettings& server, const QString& conninfo, const char* password, int shapeSeconds);
    ~HostileLane();
    HostileLane(const HostileLane&) = delete;
    HostileLane& operator=(const HostileLane&) = delete;

    // Stops after the round under way and prints what each shape's rounds met.
    void stopAndReport();

    // The index of the shape being sent among the hostile shapes; -1 before the first.
    const std::atomic<int>& shape() const { return shape_; }

private:
    std::atomic<bool> stop_ { false };
    std::atomic<int> shape_ { -1 };
    std::thread thread_;
    QString conninfo_;
};

} // namespace velmora::load
