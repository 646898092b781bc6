#pragma once

#include "rawsocket.h"
#include "serverprocess.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A keep-alive connection to a test server that posts one operation at a time.
class ServerClient
{
public:
    struct Reply
    {
        int status = 0; // 0: no answer
        nlohmann::json body;
        std::string text;
    };

    explicit ServerClient(const ServerProcess& server, std::string user = "dbuser",
                          std::string password = "quellbox")
        : m_client(std::make_unique<httplib::Client>(server.host().toStdString(), server.port())),
          m_user(std::move(user)), m_password(std::move(password))
    {
        m_client->set_tcp_nodelay(true);
        m_client->set_keep_alive(true);
        m_client->set_read_timeout(60, 0);
        if (!m_user.empty())
            m_client->set_basic_auth(m_user, m_password);
    }

    Reply post(const std::string& operation, const std::string& body,
               const std::string& tenant = std::string())
    {
        const std::string path =
            (tenant.empty() ? std::string() : "/" + tenant) + "/dizuzaveriz/remotedb/" + operation;
        Reply reply;
        const auto result = m_client->Post(path, body, "application/json");
        if (!result)
            return reply;
        reply.status = result->status;
        reply.text = result->body;
        reply.body = nlohmann::json::parse(result->body, nullptr, false);
        return reply;
    }

    Reply post(const std::string& operation, const nlohmann::json& body,
               const std::string& tenant = std::string())
    {
        return post(operation, body.dump(), tenant);
    }

    Reply query(const std::string& sql, const nlohmann::json& params = nlohmann::json::object(),
                const std::string& tenant = std::string())
    {
        return post("query", nlohmann::json{{"sql", sql}, {"params", params}}, tenant);
    }

    httplib::Client& raw() { return *m_client; }

private:
    std::unique_ptr<httplib::Client> m_client;
    std::string m_user;
    std::string m_password;
};

// One ledger row as the client's object manager saves it.
inline nlohmann::json movementInsert(const std::string& article, const std::string& shelf,
                                     double quantity, const std::string& number = std::string())
{
    return {{"table", "ArtikelRegalplatzBewegungen"},
            {"values",
             {{"DatumUhrzeit", "2026-12-14T09:51:02.000"},
              {"Artikelnummer", article},
              {"Lager", "Hauptlager"},
              {"Regalplatz", shelf},
              {"Nummerkomplett", number},
              {"Benutzer", "MM"},
              {"Eingang", quantity >= 0 ? 1 : 2},
              {"Menge", quantity}}}};
}

// Books the removal of the whole stock `stock` of `article` on Hauptlager/`shelf`, with the
// server's stock check asked for exactly that much: 200 shows that the check read that stock
// (less, or an empty stock table, gives 409).
inline ServerClient::Reply removeWholeStock(ServerClient& client, const std::string& article,
                                            const std::string& shelf, double stock)
{
    return client.post("save", nlohmann::json{{"inserts", {movementInsert(article, shelf, -stock)}},
                                              {"requires",
                                               {{{"Artikelnummer", article},
                                                 {"Lager", "Hauptlager"},
                                                 {"Regalplatz", shelf},
                                                 {"Menge", stock}}}}});
}

// A save the server answered: its ID and the article it was for.
struct AnsweredSave
{
    int64_t id;
    std::string article;
};

// `clients` clients at once, client t on servers[t % servers.size()], each saving `count`
// movements of its own articles ("<prefix><t>-<i>") one request at a time until done or its
// server stops answering. `whileRunning` runs meanwhile. Every answered save, per client.
inline std::vector<std::vector<AnsweredSave>>
runSaveLoad(const std::vector<const ServerProcess*>& servers, int clients, int count,
            const std::string& prefix, std::atomic<int>* answered,
            const std::function<void()>& whileRunning = {})
{
    std::vector<std::vector<AnsweredSave>> results(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&, t] {
            ServerClient client(*servers[static_cast<size_t>(t) % servers.size()]);
            auto& result = results[static_cast<size_t>(t)];
            for (int i = 0; i < count; ++i) {
                const std::string article = prefix + std::to_string(t) + "-" + std::to_string(i);
                const auto reply = client.post(
                    "save",
                    nlohmann::json{{"inserts", {movementInsert(article, "R01", 1 + i % 7)}}});
                if (reply.status != 200)
                    break;
                result.push_back({reply.body["ids"][0].get<int64_t>(), article});
                answered->fetch_add(1);
            }
        });
    }
    if (whileRunning)
        whileRunning();
    for (auto& thread : threads)
        thread.join();
    return results;
}

// What is wrong with the IDs a load's clients were answered, or nothing: a client with other than
// `each` saves, or IDs not rising within a client. `ids` gets them all.
inline std::string answeredIdsWrong(const std::vector<std::vector<AnsweredSave>>& results, int each,
                                    std::set<int64_t>* ids)
{
    for (size_t t = 0; t < results.size(); ++t) {
        const auto& perThread = results[t];
        if (int(perThread.size()) != each)
            return "client " + std::to_string(t) + " has " + std::to_string(perThread.size()) +
                   " saves";
        for (size_t i = 1; i < perThread.size(); ++i) {
            if (perThread[i - 1].id >= perThread[i].id)
                return "client " + std::to_string(t) + ": ID " + std::to_string(perThread[i].id) +
                       " after " + std::to_string(perThread[i - 1].id);
        }
        for (const auto& save : perThread)
            ids->insert(save.id);
    }
    return std::string();
}

// What is wrong with the answered saves against the ledger read afterwards (ID to article), or
// nothing: an answered ID missing or holding another article, or fewer or more saves in
// `results` than `answered` counted.
inline std::string answeredSavesMissing(const std::vector<std::vector<AnsweredSave>>& results,
                                        const std::map<int64_t, std::string>& ledger, int answered)
{
    int checked = 0;
    for (const auto& perThread : results) {
        for (const AnsweredSave& save : perThread) {
            const auto row = ledger.find(save.id);
            if (row == ledger.end())
                return "answered ID " + std::to_string(save.id) + " lost";
            if (row->second != save.article)
                return "ID " + std::to_string(save.id) + " holds " + row->second + ", not " +
                       save.article;
            ++checked;
        }
    }
    if (checked != answered)
        return std::to_string(checked) + " saves listed, " + std::to_string(answered) + " answered";
    return std::string();
}

// Gives the statements of a server not started yet ten minutes: the slow statements of a test
// must not run into the time limit on a loaded machine or in the sanitizer build.
inline bool allowSlowStatements(const ServerProcess& server)
{
    std::ifstream in(server.configPath().toStdString());
    nlohmann::json config = nlohmann::json::parse(in, nullptr, false);
    in.close();
    if (!config.is_object())
        return false;
    config["limits"]["statementTimeoutMs"] = 600000;
    std::ofstream out(server.configPath().toStdString(), std::ios::trunc);
    out << config.dump(2);
    return bool(out);
}

// Four statements of about a second each on a quiet machine (counting to `count`, texts the
// server has not seen yet) sent whole at once, each over a fresh connection, and while they are
// at work a small query over each of eight further fresh connections, one after the other: the
// server hands out its connections to its event loops in turn, so these reach every loop, also
// those of the slow ones.
// What went wrong, or nothing: a slow statement answered before the last small query ended (then
// the small ones did not all run beside it) or not answered whole, or a small query that took a
// quarter of the shortest slow one or longer (one held up behind a slow one waits for the rest of
// it). The bound is relative, so a loaded machine slows both sides alike.
inline std::string slowStatementsHoldUpSmallQueries(const ServerProcess& server, int count)
{
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    // Small queries first, as on a working server: the quick path has what it needs (on
    // PostgreSQL a connection of its own, opened after the first of them).
    for (int i = 0; i < 3; ++i)
        ServerClient(server).query("SELECT Lager FROM Lager");
    constexpr int kSlow = 4;
    struct Slow
    {
        RawSocket socket;
        Clock::time_point sent;
        Clock::time_point answeredAt;
        std::atomic<bool> answered = false;
        int status = 0;
        std::string body;
    };
    std::vector<Slow> slow(kSlow);
    for (int k = 1; k <= kSlow; ++k) {
        const std::string sql =
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
            std::to_string(count) + ") SELECT COUNT(*) + " + std::to_string(k) + " FROM c";
        const std::string body = nlohmann::json{{"sql", sql}}.dump();
        Slow& statement = slow[size_t(k - 1)];
        // dbuser:quellbox
        if (!statement.socket.connectTo(server.port()) ||
            !statement.socket.send("POST /dizuzaveriz/remotedb/query HTTP/1.1\r\nHost: x\r\n"
                                   "Authorization: Basic ZGJ1c2VyOnF1ZWxsYm94\r\n"
                                   "Content-Type: application/json\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body))
            return "slow statement " + std::to_string(k) + " not sent";
        statement.sent = Clock::now();
    }
    std::vector<std::thread> threads;
    for (Slow& statement : slow) {
        threads.emplace_back([&statement] {
            statement.status = statement.socket.readAnswer(600000, &statement.body);
            statement.answeredAt = Clock::now();
            statement.answered = true;
        });
    }
    std::string problem;
    std::vector<Clock::duration> small;
    for (int i = 0; i < 8; ++i) {
        const auto start = Clock::now();
        ServerClient client(server, "leser", "nurlesen");
        const int status = client.query("SELECT Lager FROM Lager").status;
        small.push_back(Clock::now() - start);
        if (status != 200)
            problem += "small query " + std::to_string(i) + ": " + std::to_string(status) + "; ";
    }
    // Whatever has come back by now, or is waiting to be read, was answered too early.
    for (int k = 1; k <= kSlow; ++k) {
        Slow& statement = slow[size_t(k - 1)];
        pollfd entry{statement.socket.fd(), POLLIN, 0};
        if (statement.answered || ::poll(&entry, 1, 0) > 0)
            problem += "slow statement " + std::to_string(k) + " answered too early; ";
    }
    for (auto& thread : threads)
        thread.join();
    // Each slow one left its connection's event loop and was answered whole.
    Clock::duration shortest = Clock::duration::max();
    for (int k = 1; k <= kSlow; ++k) {
        const Slow& statement = slow[size_t(k - 1)];
        const auto reply = nlohmann::json::parse(statement.body, nullptr, false);
        const std::string rows = reply.is_object() && reply.contains("rows")
                                     ? reply["rows"].dump()
                                     : statement.body.substr(0, 200);
        if (statement.status != 200 || rows != "[[" + std::to_string(count + k) + "]]")
            problem += "slow statement " + std::to_string(k) + ": " +
                       std::to_string(statement.status) + " " + rows + "; ";
        shortest = std::min(shortest, statement.answeredAt - statement.sent);
    }
    for (size_t i = 0; i < small.size(); ++i) {
        if (small[i] * 4 >= shortest)
            problem += "small query " + std::to_string(i) + " took " + ms(small[i]) +
                       " ms, the shortest slow statement " + ms(shortest) + " ms; ";
    }
    return problem;
}

// A ledger with a fraction for a database to be brought up to date: A-100 holds 10 on R01 and
// 0.1 + 0.2 on R03 (for execute).
inline const char* const kLedgerWithFractions =
    "INSERT INTO ArtikelRegalplatzBewegungen (DatumUhrzeit, Artikelnummer, Lager, Regalplatz, "
    "Eingang, Menge) VALUES ('2026-12-14 09:00:01', 'A-100', 'Hauptlager', 'R01', 1, 10),"
    "('2026-12-14 09:00:02', 'A-100', 'Hauptlager', 'R03', 1, 0.1),"
    "('2026-12-14 09:00:03', 'A-100', 'Hauptlager', 'R03', 1, 0.2)";

// What is wrong with the stock of kLedgerWithFractions once its database was brought up to date,
// or nothing: its exact sums (0.3 on R03), and that its triggers keep them (a removal of 0.3
// empties R03).
inline std::string upgradedFractionsWrong(ServerClient& client)
{
    const std::string stock = "Select Artikelnummer, Lager, Regalplatz, SUM(Menge) AS Bestand FROM "
                              "ArtikelRegalplatzBewegungen WHERE Artikelnummer=:PArtikelnummer "
                              "GROUP BY Artikelnummer, Lager, Regalplatz HAVING SUM(Menge)<>0";
    std::string rows = client.query(stock, {{"PArtikelnummer", "A-100"}}).body["rows"].dump();
    if (rows != R"([["A-100","Hauptlager","R01",10.0],["A-100","Hauptlager","R03",0.3]])")
        return "after the upgrade: " + rows;
    const auto removal =
        client.post("save", nlohmann::json{{"inserts", {movementInsert("A-100", "R03", -0.3)}}});
    if (removal.status != 200)
        return "the removal: " + removal.text;
    rows = client.query(stock, {{"PArtikelnummer", "A-100"}}).body["rows"].dump();
    if (rows != R"([["A-100","Hauptlager","R01",10.0]])")
        return "after the removal: " + rows;
    return std::string();
}

// A put-away of 1 of `article` onto R01 with the booking key `key`.
inline ServerClient::Reply keyedPutAway(ServerClient& client, const std::string& key,
                                        const std::string& article)
{
    return client.post(
        "save", nlohmann::json{{"key", key}, {"inserts", {movementInsert(article, "R01", 1)}}});
}

// What is wrong with the keys of a database brought up to date from one that kept no digests, or
// nothing: `oldKey`, answered `oldIds` before for a put-away of A-1, is answered so for B-2 too;
// a key stored now is bound to its rows.
inline std::string upgradedKeysWrong(ServerClient& client, const std::string& oldKey,
                                     const nlohmann::json& oldIds)
{
    const auto repeat = keyedPutAway(client, oldKey, "B-2");
    if (repeat.status != 200 || !repeat.body.value("repeated", false) ||
        repeat.body["ids"] != oldIds)
        return "the old key: " + repeat.text;
    const std::string key = oldKey + "-new";
    if (keyedPutAway(client, key, "A-1").status != 200)
        return "a new key was not stored";
    const auto other = keyedPutAway(client, key, "B-2");
    if (other.status != 409)
        return "the new key with other rows: " + other.text;
    return std::string();
}
