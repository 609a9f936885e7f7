#pragma once

#include "platform/core/call_gate.h"
#include "platform/os/clipboard.h"

namespace velmora {

// Test double: a clipboard in memory. Operations for the gate: "setText", "text".
class MemoryClipboard final : public Clipboard {
public:
    // What the clipboard holds, read without waiting (for assertions).
    const QString& current() const { return text_; }
    // Another application replacing the clipboard's text.
    void replaceFromOutside(QString text) { text_ = std::move(text); }
    CallGate& gate() { return gate_; }

    QCoro::Task<> setText(QString text) override
    {
        co_await gate_.pass(QStringLiteral("setText"));
        text_ = std::move(text);
    }

    QCoro::Task<QString> text() override
    {
        co_await gate_.pass(QStringLiteral("text"));
        co_return QString(text_); // a copy: returning the member itself would move it out
    }

private:
    QString text_;
    CallGate gate_;
};

} // namespace velmora
