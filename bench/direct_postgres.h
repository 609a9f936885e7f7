#pragma once

// A libpq connection for the benchmarks that send the server's statements straight to
// PostgreSQL, to set beside the same work done through a server.

#include <QByteArray>
#include <QString>

#include <libpq-fe.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::bench {

// A statement that failed, with the SQLSTATE PostgreSQL gave (none when libpq failed
// on its own).
class DirectSqlError : public std::runtime_error {
public:
    DirectSqlError(std::string sqlState, const std::string& message)
        : std::runtime_error(message)
        , state(std::move(sqlState))
    {
    }

    std::string state;
};

class DirectConnection {
public:
    explicit DirectConnection(const QString& conninfo)
        : connection_(PQconnectdb(conninfo.toUtf8().constData()))
    {
        if (PQstatus(connection_) != CONNECTION_OK) {
            const std::string message = PQerrorMessage(connection_);
            PQfinish(connection_);
            throw std::runtime_error(message);
        }
    }
    ~DirectConnection() { PQfinish(connection_); }
    DirectConnection(const DirectConnection&) = delete;
    DirectConnection& operator=(const DirectConnection&) = delete;

    // Runs a statement with text parameters (bytes as binary where `binary` says so)
    // and returns its rows, in binary form.
    PGresult* run(const char* sql, const std::vector<QByteArray>& params = {}, std::vector<int> binary = {})
    {
        std::vector<const char*> values;
        std::vector<int> lengths;
        binary.resize(params.size(), 0);
        for (const QByteArray& p : params) {
            values.push_back(p.constData());
            lengths.push_back(int(p.size()));
        }
        PGresult* result = PQexecParams(
            connection_, sql, int(params.size()), nullptr, values.data(), lengths.data(), binary.data(), 1);
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            DirectSqlError error(state ? state : "", PQerrorMessage(connection_));
            PQclear(result);
            throw error;
        }
        return result;
    }
    void exec(const char* sql, const std::vector<QByteArray>& params = {}, std::vector<int> binary = {})
    {
        PQclear(run(sql, params, std::move(binary)));
    }

private:
    PGconn* connection_;
};

} // namespace velmora::bench
