#pragma once

#include "platform/core/call_gate.h"
#include "platform/os/file_picker.h"

#include <deque>
#include <vector>

namespace velmora {

// Test double: answers each pick with the next scripted answer (a file or a cancel);
// cancels when nothing is scripted. Operation for the gate: "pickOne".
class ScriptedFilePicker final : public FilePicker {
public:
    void chooseNext(PickedFile file) { answers_.emplace_back(std::move(file)); }
    void cancelNext() { answers_.emplace_back(std::nullopt); }
    const std::vector<FileFilter>& requests() const { return requests_; }
    CallGate& gate() { return gate_; }

    QCoro::Task<std::optional<PickedFile>> pickOne(FileFilter filter = {}) override
    {
        requests_.push_back(filter);
        co_await gate_.pass(QStringLiteral("pickOne"));
        if (answers_.empty())
            co_return std::nullopt;
        std::optional<PickedFile> answer = std::move(answers_.front());
        answers_.pop_front();
        co_return answer;
    }

private:
    std::deque<std::optional<PickedFile>> answers_;
    std::vector<FileFilter> requests_;
    CallGate gate_;
};

} // namespace velmora
