#pragma once

// A libpq connection for the benchmarks that send the server's statements straight to
// PostgreSQL, to set beside the same work done through a server: the baseline a careful
// libpq program gives, every statement prepared once per connection.

#include <QByteArray>
#include <QString>

#include <libpq-fe.h>

#include <map>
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
    // and returns its rows, in binary form. Each statement text is prepared on its first
    // run and executed as prepared after that, as a careful libpq program does, so the
    // server parses and plans it once per connection.
    PGresult* run(const char* sql, const std::vector<QByteArray>& params = {}, std::vector<int> binary = {})
    {
        std::vector<const char*> values;
        std::vector<int> lengths;
        binary.resize(params.size(), 0);
        for (const QByteArray& p : params) {
            values.push_back(p.constData());
            lengths.push_back(int(p.size()));
        }
        const std::string& name = prepared(sql, int(params.size()));
        return checked(PQexecPrepared(
            connection_, name.c_str(), int(params.size()), values.data(), lengths.data(), binary.data(), 1));
    }
    void exec(const char* sql, const std::vector<QByteArray>& params = {}, std::vector<int> binary = {})
    {
        PQclear(run(sql, params, std::move(binary)));
    }

private:
    const std::string& prepared(const char* sql, int paramCount)
    {
        const auto found = statements_.find(sql);
        if (found != statements_.end())
            return found->second;
        std::string name = "s" + std::to_string(statements_.size());
        PQclear(checked(PQprepare(connection_, name.c_str(), sql, paramCount, nullptr)));
        return statements_.emplace(sql, std::move(name)).first->second;
    }

    PGresult* checked(PGresult* result)
    {
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            DirectSqlError error(state ? state : "", PQerrorMessage(connection_));
            PQclear(result);
            throw error;
        }
        return result;
    }

    PGconn* connection_;
    std::map<std::string, std::string> statements_;
};

} // namespace velmora::bench
