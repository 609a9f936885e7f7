// The requests a student sends staff (applications, accommodation) whose records are
// not all written yet.

#include "app/store/velmora_store.h"

namespace velmora {

const QString VelmoraStore::kApplicationRequest = QStringLiteral("application");
const QString VelmoraStore::kAccommodationRequest = QStringLiteral("accommodation");

// The key is the kind, a newline, then the trimmed, lowercased address. A trailing space or
// capital letter in the address therefore maps to the same request.
QString VelmoraStore::requestKey(const QString& kind, const QString& email)
{
    return kind + QStringLiteral("\n") + email.trimmed().toLower();
}

std::shared_ptr<VelmoraStore::UnfinishedRequest> VelmoraStore::unfinishedRequest(
    const QString& kind, const QString& email) const
{
    const auto found = unfinishedRequests_.find(requestKey(kind, email));
    // Returns nullptr when there is no unfinished request of that kind for the address.
    return found == unfinishedRequests_.end() ? nullptr : found->second;
}

void VelmoraStore::finishRequest(
    const QString& kind, const QString& email, const std::shared_ptr<UnfinishedRequest>& request)
{
    const auto found = unfinishedRequests_.find(requestKey(kind, email));
    // The entry is erased only if it is still this very request. An older request finishing late
    // leaves a newer one under the same key in place.
    if (found != unfinishedRequests_.end() && found->second == request)
        unfinishedRequests_.erase(found);
}

} // namespace velmora
