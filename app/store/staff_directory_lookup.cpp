#include "app/store/velmora_store.h"

namespace velmora {

QString VelmoraStore::visibleStaffName(const QString& email, const QString& fallback) const
{
    Q_UNUSED(email);
    return fallback;
}

} // namespace velmora
