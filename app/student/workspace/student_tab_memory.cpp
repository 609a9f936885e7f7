/*
 * Keeps one StudentTabMemory per scope, as a direct child of the scope found by its type, and maps
 * each student address to a tab index; remembering an address again overwrites its index.
 */
#include "app/student/workspace/student_tab_memory.h"

#include "app/shell/machinery/velmora_scope.h"

namespace velmora {

StudentTabMemory::StudentTabMemory(QObject* scope)
    : QObject(scope)
{
    setObjectName(QStringLiteral("studentTabMemory"));
}

StudentTabMemory* StudentTabMemory::of(const QWidget* caller)
{
    VelmoraScope* scope = VelmoraScope::find(caller);
    if (!scope)
        return nullptr;
    // Only direct children are searched, so the first call creates the memory and every later call
    // under the same scope finds that same object.
    if (auto* memory = scope->findChild<StudentTabMemory*>(QString(), Qt::FindDirectChildrenOnly))
        return memory;
    return new StudentTabMemory(scope);
}

std::optional<int> StudentTabMemory::recall(const QString& email) const
{
    const auto found = indexByEmail_.find(email);
    // An address never remembered gives no index, and the caller picks its own default.
    if (found == indexByEmail_.end())
        return std::nullopt;
    return found->second;
}

void StudentTabMemory::remember(const QString& email, int index)
{
    indexByEmail_[email] = index;
}

} // namespace velmora
