#pragma once

#include "app/records/record_reading.h"

#include <QString>

#include <string>

namespace velmora {

// A student's stored document the reading rules refuse, as the person at the desktop is
// told of it: still a read error for the code that tells read errors apart, but in words
// that say whose record it is and whom to ask, never a database's.
class UnreadableStudentError : public records::RecordReadError {
public:
    UnreadableStudentError(const records::RecordReadError& cause, const QString& sentence)
        : records::RecordReadError(cause)
        , sentence_(sentence.toStdString())
    {
    }
    const char* what() const noexcept override { return sentence_.c_str(); }

private:
    std::string sentence_;
};

} // namespace velmora
