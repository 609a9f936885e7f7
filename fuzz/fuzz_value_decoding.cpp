// Feeds arbitrary bytes to the stored-document decoder. Bytes that are not a stored
// document must end in a "data-loss" ServiceError; bytes that decode must re-encode to
// a form that decodes again to the same encoding. Anything else escaping, or a crash,
// is a finding.
#include "platform/core/service_error.h"
#include "platform/database/value_encoding.h"

#include <cstddef>
#include <cstdint>

using velmora::ServiceError;
using velmora::ValueMap;
namespace documents = velmora::documents;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ValueMap decoded;
    try {
        decoded = documents::decodeDocument(reinterpret_cast<const char*>(data), qsizetype(size));
    } catch (const ServiceError& error) {
        if (error.code() != QStringLiteral("data-loss"))
            __builtin_trap();
        return 0;
    }
    // Encoded once, the form is canonical (shortest varints), so a second round must
    // give the same bytes. Value equality is not used: a NaN is unequal to itself.
    const QByteArray once = documents::encodeDocument(decoded);
    const QByteArray twice = documents::encodeDocument(documents::decodeDocument(once.constData(), once.size()));
    if (once != twice)
        __builtin_trap();
    return 0;
}
