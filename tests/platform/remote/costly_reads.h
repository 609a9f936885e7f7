#pragma once

// The reads that cost a server the most: a limited query of large public posts, as a
// signed-out desktop sends it, and a student's call naming the whole catalogue again
// and again, and reads in parts their caller never takes; with the documents they read.

#include "platform/core/value.h"
#include "protocol/velmora_backend.grpc.pb.h"
#include "protocol/wire_values.h"
#include "server/caller.h"
#include "tests/platform/remote/backend_rows.h"
#include "tests/platform/remote/raw_stub.h"

#include <QDateTime>

#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// `size` letters of a fixed pseudo-random sequence, which PostgreSQL cannot compress.
inline QString noise(qsizetype size, quint32 seed)
{
    QString out;
    out.reserve(size);
    quint32 state = seed * 2654435761u + 1;
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        out.append(QChar(u'a' + (state >> 16) % 26));
    }
    return out;
}

inline backend::v1::QueryRequest collectionQuery(const char* collection)
{
    backend::v1::QueryRequest out;
    out.add_collection(collection);
    return out;
}

// The catalogue as a signed-out desktop reads it: the published universities.
inline backend::v1::QueryRequest publishedCatalogue()
{
    backend::v1::QueryRequest out = collectionQuery("universities");
    backend::v1::Filter* published = out.add_filters();
    published->set_field("isPublished");
    wire::encodeValue(Value(true), *published->mutable_equals());
    return out;
}

// The community query a signed-out desktop sends: the posts moderation has not hidden,
// newest first.
inline backend::v1::QueryRequest visiblePosts(int limit)
{
    backend::v1::QueryRequest out = collectionQuery("communityPosts");
    backend::v1::Filter* filter = out.add_filters();
    filter->set_field("isHidden");
    wire::encodeValue(Value(false), *filter->mutable_equals());
    out.add_orders()->set_field("createdAt");
    out.mutable_orders(0)->set_descending(true);
    out.set_has_limit(true);
    out.set_limit(limit);
    return out;
}

// `count` visible posts of about 900 KiB each ("communityPosts/p000" on), one a
// minute, the last the newest.
inline DocumentRows largePosts(int count)
{
    DocumentRows posts;
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(count) * 60000;
    for (int i = 0; i < count; ++i)
        posts.push_back({ QStringLiteral("communityPosts/p%1").arg(i, 3, 10, QChar(u'0')),
            { { "authorEmail", "ann@example.com" }, { "text", noise(900 * 1024, quint32(i)) }, { "isHidden", false },
                { "createdAt", Timestamp::fromMillis(start + i * 60000) } } });
    return posts;
}

// A catalogue of `count` published universities of about `bytes` each, which anyone
// may read.
inline DocumentRows largeCatalogue(int count, qsizetype bytes)
{
    DocumentRows universities;
    for (int i = 0; i < count; ++i)
        universities.push_back({ QStringLiteral("universities/u%1").arg(i, 3, 10, QChar(u'0')),
            { { "name", QStringLiteral("University %1").arg(i) }, { "isPublished", true },
                { "description", noise(bytes, quint32(1000 + i)) } } });
    return universities;
}

// One call naming the whole catalogue `times` times.
inline backend::v1::ReadManyRequest catalogueNamed(int times)
{
    backend::v1::ReadManyRequest request;
    for (int i = 0; i < times; ++i)
        *request.add_reads()->mutable_query() = collectionQuery("universities");
    return request;
}

// A raw client that takes answers of any size, as a modified desktop could.
inline std::unique_ptr<backend::v1::Documents::Stub> rawDocumentsStub(const BackendServerSettings& settings)
{
    grpc::ChannelArguments arguments;
    arguments.SetMaxReceiveMessageSize(-1);
    return backend::v1::Documents::NewStub(rawChannel(settings, arguments));
}

// A read in parts of the whole catalogue in the session of `token`, opened and not yet
// read.
struct UnreadCatalogue {
    UnreadCatalogue(backend::v1::Documents::Stub& stub, const std::string& token)
        : reader(stub.RunQueryInParts(&signedIn(context, token), collectionQuery("universities")))
    {
    }

    static grpc::ClientContext& signedIn(grpc::ClientContext& context, const std::string& token)
    {
        context.AddMetadata(std::string(server::kSessionTokenKey), token);
        return context;
    }

    grpc::ClientContext context;
    std::unique_ptr<grpc::ClientReader<backend::v1::QueryResponse>> reader;
};

} // namespace velmora::test
