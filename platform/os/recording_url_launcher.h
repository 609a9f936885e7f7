#pragma once

#include "platform/core/call_gate.h"
#include "platform/os/url_launcher.h"

#include <vector>

namespace velmora {

// Test double: decides like the real launcher, records every call and opens nothing.
// setSystemFails(true) makes allowed addresses report "not opened" too, as when no
// application takes them. Operation for the gate: "launch".
class RecordingUrlLauncher final : public UrlLauncher {
public:
    struct Call {
        QUrl url;
        LaunchPurpose purpose;
        bool opened;
    };

    explicit RecordingUrlLauncher(LaunchPolicy policy = {})
        : policy_(std::move(policy))
    {
    }

    void setSystemFails(bool fails) { systemFails_ = fails; }
    const std::vector<Call>& calls() const { return calls_; }
    // The addresses that were opened, in order.
    std::vector<QUrl> opened() const
    {
        std::vector<QUrl> urls;
        for (const Call& call : calls_)
            if (call.opened)
                urls.push_back(call.url);
        return urls;
    }
    CallGate& gate() { return gate_; }

    QCoro::Task<bool> launch(QUrl url, LaunchPurpose purpose = LaunchPurpose::Link) override
    {
        co_await gate_.pass(QStringLiteral("launch"));
        const bool opened = !systemFails_ && mayLaunch(url, purpose, policy_);
        calls_.push_back({ url, purpose, opened });
        co_return opened;
    }

private:
    LaunchPolicy policy_;
    bool systemFails_ = false;
    std::vector<Call> calls_;
    CallGate gate_;
};

} // namespace velmora
