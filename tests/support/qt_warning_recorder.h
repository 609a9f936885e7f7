#pragma once

// Records every Qt warning, critical and fatal message while it lives, so that a test
// can fail on them; debug and info messages pass through untouched, and so do the
// offscreen platform's notes on window features it does not have.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace velmora::test {

class QtWarningRecorder {
public:
    QtWarningRecorder()
    {
        current() = this;
        previous_ = qInstallMessageHandler(&QtWarningRecorder::handle);
    }
    ~QtWarningRecorder()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    QtWarningRecorder(const QtWarningRecorder&) = delete;
    QtWarningRecorder& operator=(const QtWarningRecorder&) = delete;

    const QStringList& messages() const { return messages_; }

private:
    static QtWarningRecorder*& current()
    {
        static QtWarningRecorder* recorder = nullptr;
        return recorder;
    }

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        QtWarningRecorder* recorder = current();
        const bool platformNote = message.startsWith(QLatin1String("This plugin does not support"));
        if (recorder && type != QtDebugMsg && type != QtInfoMsg && !platformNote)
            recorder->messages_.append(message);
        if (recorder && recorder->previous_)
            recorder->previous_(type, context, message);
    }

    QtMessageHandler previous_ = nullptr;
    QStringList messages_;
};

} // namespace velmora::test
