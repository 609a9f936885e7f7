#pragma once

#include <QObject>
#include <QString>

#include <map>
#include <optional>

class QWidget;

namespace velmora {

// The student shell's last selected tab per student address, for the whole run. It
// belongs to the scope, which lives as long as the program, so it survives sign-out and
// a new sign-in; nothing ever clears it.
class StudentTabMemory : public QObject {
    Q_OBJECT

public:
    // The memory of the scope above `caller`, made on first use; null outside a scope.
    static StudentTabMemory* of(const QWidget* caller);

    std::optional<int> recall(const QString& email) const;
    void remember(const QString& email, int index);

private:
    explicit StudentTabMemory(QObject* scope);

    std::map<QString, int> indexByEmail_;
};

} // namespace velmora
