#include "postgresdatabase.h"

#include "asciitext.h"
#include "postgresconnection.h"
#include "requesterror.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace brelo::server {

using namespace pgdb;

std::vector<int64_t> PostgresDatabase::save(const std::vector<EntityInsert>& inserts,
                                            const std::vector<StockRequirement>& requirements)
{
    std::vector<SaveStatement> statements;
    // The stock checks first, in one order on every server, so two saves never wait for each
    // other crosswise.
    std::vector<StockRequirement> ordered = requirements;
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        return std::tie(a.artikelnummer, a.lager, a.regalplatz) <
               std::tie(b.artikelnummer, b.lager, b.regalplatz);
    });
    for (const StockRequirement& requirement : ordered) {
        char quantity[40];
        std::snprintf(quantity, sizeof quantity, "%.17g", requirement.quantity);
        statements.push_back({"SELECT brelo.require_stock($1, $2, $3, $4)",
                              {requirement.artikelnummer, requirement.lager, requirement.regalplatz,
                               std::string(quantity)}});
    }
    for (const CheckedInsert& insert : checkInserts(inserts, m_tables)) {
        SaveStatement statement;
        std::string columns;
        std::string placeholders;
        for (size_t k = 0; k < insert.columns.size(); ++k) {
            columns += (columns.empty() ? "" : ", ") + asciiLower(insert.columns[k]->name);
            statement.values.push_back(parameterText(insert.values[k]));
            placeholders +=
                (placeholders.empty() ? "$" : ", $") + std::to_string(statement.values.size());
        }
        // A movement saved without its article's heading gets it from Artikel at once.
        if (insert.ledger && !insert.headingGiven && insert.articleColumn) {
            columns += ", artikelueberschrift";
            placeholders += ", (SELECT artikelueberschrift FROM public.artikel WHERE "
                            "brelo.textkey(artikelnummer) = brelo.textkey($" +
                            std::to_string(*insert.articleColumn + 1) + "::text) LIMIT 1)";
        }
        statement.sql = "INSERT INTO public." + asciiLower(insert.table->name) +
                        (columns.empty() ? " DEFAULT VALUES"
                                         : " (" + columns + ") VALUES (" + placeholders + ")");
        if (insert.ledger)
            statement.sql += " RETURNING id";
        else
            statement.sql += " RETURNING 0";
        statements.push_back(std::move(statement));
    }

    SaveJob job;
    job.statements = std::move(statements);
    job.checks = ordered.size();
    return m_saves.submit(job);
}

// The saves that queued meanwhile go to PostgreSQL together: one pipeline, one implicit
// transaction, one commit (and one flush of the WAL) for all of them. A save that fails is
// answered its error and the others go again without it; a deadlock with another server's
// saves sends the whole batch again.
void PostgresDatabase::saveLoop()
{
    constexpr size_t kMaxBatch = 256;
    std::vector<SaveJob*> batch;
    int attempt = 0;
    for (;;) {
        if (batch.empty()) {
            attempt = 0;
            batch = m_saves.take(kMaxBatch);
            if (batch.empty())
                return;
        }
        ++attempt;
        try {
            Lease connection(*this, *m_writers, false);
            PGconn* conn = connection->conn;
            // The statements are prepared once per connection: parsing and planning the same
            // INSERT for every save would cost more than the insert. One that cannot be
            // prepared fails its save only.
            std::vector<std::vector<std::string>> names(batch.size());
            for (size_t j = 0; j < batch.size();) {
                try {
                    for (const SaveStatement& statement : batch[j]->statements)
                        names[j].push_back(preparedStatement(*connection, statement.sql, m_limits));
                    ++j;
                } catch (const RequestError& error) {
                    if (connection->broken)
                        throw;
                    batch[j]->done.set_exception(std::make_exception_ptr(error));
                    batch.erase(batch.begin() + static_cast<long>(j));
                    names.erase(names.begin() + static_cast<long>(j));
                }
            }
            if (batch.empty())
                continue;
            if (!PQenterPipelineMode(conn)) {
                connection->broken = true;
                throw RequestError::ofDatabase(503, "the database cannot be reached");
            }
            bool sent = true;
            for (size_t j = 0; j < batch.size(); ++j) {
                for (size_t i = 0; i < batch[j]->statements.size(); ++i) {
                    const std::vector<const char*> pointers =
                        parameterTexts(batch[j]->statements[i].values);
                    sent = sent && PQsendQueryPrepared(conn, names[j][i].c_str(),
                                                       static_cast<int>(pointers.size()),
                                                       pointers.data(), nullptr, nullptr, 0);
                }
            }
            sent = sent && PQpipelineSync(conn);
            if (!sent) {
                connection->broken = true;
                throw RequestError::ofDatabase(503, "the database cannot be reached: " +
                                                        trimmed(PQerrorMessage(conn)));
            }
            std::vector<std::vector<int64_t>> ids(batch.size());
            std::optional<RequestError> failure;
            std::optional<size_t> failedJob;
            std::string failedState;
            for (size_t j = 0; j < batch.size(); ++j) {
                const SaveJob& job = *batch[j];
                for (size_t i = 0; i < job.statements.size(); ++i) {
                    for (;;) {
                        Result result(PQgetResult(conn));
                        if (!result)
                            break;
                        const ExecStatusType status = PQresultStatus(result.get());
                        // libpq may keep the single-row mode of the connection's last query
                        // for the first statement here: its row then comes alone.
                        if (status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE) {
                            if (i >= job.checks && PQntuples(result.get()) == 1)
                                ids[j].push_back(
                                    std::strtoll(PQgetvalue(result.get(), 0, 0), nullptr, 10));
                        } else if (status == PGRES_FATAL_ERROR && !failure) {
                            failedState = state(result.get());
                            failedJob = j;
                            try {
                                throwStatementError(result.get(), *connection, m_limits);
                            } catch (const RequestError& error) {
                                const bool insert = i >= job.checks && error.status() == 422;
                                failure = RequestError(
                                    error.status(),
                                    insert ? "insert " + std::to_string(i - job.checks + 1) + ": " +
                                                 error.what()
                                           : error.what(),
                                    error.code());
                            }
                        } else if (status != PGRES_PIPELINE_ABORTED &&
                                   status != PGRES_FATAL_ERROR && status != PGRES_COMMAND_OK) {
                            connection->broken = true;
                        }
                    }
                }
            }
            // The sync, then out of the pipeline.
            Result sync(PQgetResult(conn));
            if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC)
                connection->broken = true;
            if (!PQexitPipelineMode(conn))
                connection->broken = true;
            if (failure) {
                if ((failedState == "40P01" || failedState == "40001") && attempt < 5)
                    continue; // the whole batch again
                if (connection->broken) {
                    failJobs(batch, *failure);
                    continue;
                }
                // That save gets its error; the others were undone with it and go again.
                batch[*failedJob]->done.set_exception(std::make_exception_ptr(*failure));
                batch.erase(batch.begin() + static_cast<long>(*failedJob));
                attempt = 0;
                continue;
            }
            if (connection->broken)
                throw RequestError::ofDatabase(
                    503, "the database connection broke during the save; it may "
                         "or may not have been written");
            for (size_t j = 0; j < batch.size(); ++j)
                batch[j]->done.set_value(std::move(ids[j]));
            batch.clear();
        } catch (const RequestError& error) {
            failJobs(batch, error);
        } catch (const std::exception& error) {
            failJobs(batch, RequestError::ofDatabase(500, error.what()));
        }
    }
}

} // namespace brelo::server
