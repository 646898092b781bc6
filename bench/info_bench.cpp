// The information view's reports against brelolager-server on loopback, for generated
// ledgers: for each report the time from the click until the grid shows its rows, split
// into heading refresh, server round trip, transfer and decoding, and filling the grid;
// beside the engine's own time for the same statements (SQLite C API on the file, or libpq on
// PostgreSQL, every value read); the client's memory; scrolling, sorting and filtering the grid.
// Usage: brelo-info-bench [--server PATH] [--report NAME]... [--ledgers DIR] [--realistic]
// [--postgres] [ROWS...] (default 10000 1000000); prints a Markdown report. --server runs another
// build of the server (a before and after on the same machine); --report measures only the
// reports named; --ledgers keeps the generated ledgers in DIR and starts from a copy of them in
// later runs; --realistic generates ledgers as a site books; --postgres serves a copy of each
// ledger from PostgreSQL (a private cluster of the run's own).

#include "benchsupport.h"
#include "info/reports.h"
#include "ledgergenerator.h"
#include "passwordhash.h"
#include "remote/tdm2.h"
#include "sqldialect.h"
#include "sqlservertext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace {

// Reads nanoseconds because elapsed() gives whole milliseconds, too coarse for the scrolling
// steps.
double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// kB of the resident memory of this process or of `pid`, now ("VmRSS") or at its peak ("VmHWM").
long memoryKb(const char* field, qint64 pid = 0)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid)
                     : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Callers pass the name with its colon. In "VmRSS:", a tab and "  123456 kB", the name and the
    // tab are skipped, the padding trimmed, and the text up to the next space gives 123456.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Starts a new peak ("VmHWM") at the memory in use now.
void resetPeak()
{
    // Writing 5 here makes Linux set the peak back to the current resident size. If the file
    // cannot be opened, the old peak simply stays.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// CPU time of this thread, ms: beside the wall time, what a shared machine does not blur.
double threadCpuMs()
{
    // Counts the calling thread only, which suits engineMs: SQLite runs the statement on the
    // thread that steps it.
    rusage used{};
    getrusage(RUSAGE_THREAD, &used);
    const auto ms = [](const timeval& t) {
        // Seconds and microseconds to milliseconds: 1 s and 250000 µs give 1250.
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(used.ru_utime) + ms(used.ru_stime);
}

// CPU time the process `pid` has used so far (all its threads), ms.
double processCpuMs(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    // The command name may itself contain spaces or parentheses, so the split starts after the
    // last ')' and the space behind it. The process must still be running, or there is no text to
    // split.
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // The first eleven fields are read only to get past them; user and system time are then added
    // up.
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i >= 12)
            ticks += std::stod(field);
    }
    // The kernel counts in clock ticks. At 100 ticks a second one tick is 10 ms, so the CPU time
    // of a short request shows up only in steps of that size.
    return ticks * 1e3 / double(sysconf(_SC_CLK_TCK));
}

// The engine's own time: the translated statement on the file, every value read. `cpuMs` gets
// its CPU time.
double engineMs(sqlite3* db, const QString& sql, bool writes, double* cpuMs = nullptr)
{
    // Taken before the translation, while the wall clock starts after it: the CPU figure includes
    // translating the statement, the returned time does not.
    const double cpuStart = threadCpuMs();
    const auto translated = brelo::server::translateSqlServer(sql.toStdString());
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt* prepared = nullptr;
    // On a statement SQLite rejects, the result is -1 and `cpuMs` keeps the value the caller gave
    // it.
    if (sqlite3_prepare_v2(db, translated.text.c_str(), -1, &prepared, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "engine: %s\n", sqlite3_errmsg(db));
        return -1;
    }
    size_t bytes = 0;
    // Asking for the byte length makes SQLite produce each value, numbers as text included, so
    // rows are not merely counted. A writing statement without result rows does all its work in
    // the first step and never enters the loop.
    while (sqlite3_step(prepared) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(prepared); ++i)
            bytes += size_t(sqlite3_column_bytes(prepared, i));
    }
    sqlite3_finalize(prepared);
    if (writes && bytes == 1)
        std::puts("");
    if (cpuMs)
        *cpuMs = threadCpuMs() - cpuStart;
    return msSince(timer);
}

// The same on PostgreSQL, on a connection set up as the server's: the translated statement run
// by libpq, every value read. `cpuMs` gets the CPU time of the database's process for it.
double engineMs(const bench::PgConnection& pg, const QString& sql, double* cpuMs = nullptr)
{
    const double cpuStart = processCpuMs(PQbackendPID(pg.conn));
    const auto translated =
        brelo::server::translateSqlServer(sql.toStdString(), brelo::server::SqlTarget::PostgreSql);
    QElapsedTimer timer;
    timer.start();
    pg.receiveAll(translated.text, {}, "the engine's run");
    if (cpuMs)
        *cpuMs = processCpuMs(PQbackendPID(pg.conn)) - cpuStart;
    return msSince(timer);
}

// The server's round trip alone: the answer received, not decoded.
// In the JSON form, or in the columns form with `columns`.
double roundTripMs(httplib::Client& http, const QString& sql, std::string* answer,
                   bool columns = false)
{
    // Body and headers are built before the timer starts, so the time covers only the request and
    // the receipt of the answer.
    const std::string body = nlohmann::json{{"sql", sql.toStdString()}}.dump();
    httplib::Headers headers;
    if (columns)
        headers.emplace("Accept", "application/x-brelo-columns");
    QElapsedTimer timer;
    timer.start();
    auto result = http.Post("/dizuzaveriz/remotedb/query", headers, body, "application/json");
    const double ms = msSince(timer);
    // Without a response `answer` keeps its old content, though the elapsed time is still
    // returned. The body is moved, not copied, after the clock has been read.
    if (result)
        *answer = std::move(result->body);
    return ms;
}

// Works on a copy, so the caller's samples keep their order; at least one is needed. With 3
// samples it takes index 1; with 200 it takes index 100, the upper of the two middle values.
double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Ties together the printed name, which --report must match exactly, the object name of the button
// in InfoView, and the name TDM2::dataset() looks up.
struct Report
{
    const char* name;
    const char* button;
    const char* dataset;
};

const Report kReports[] = {
    {"Bestand nach Artikel", "btnBestandNachArtikel", "xdsBestand"},
    {"Bestand nach Regalplatz", "Button3", "xdsBestandNachRegal"},
    {"Bewegungen (Letzte 100)", "Button1", "XDSLetzteBewegungen"},
    {"Bewegungen (Alle)", "Button4", "XDSAlleBewegungen"},
};

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> sizes;
    QString serverPath = QStringLiteral(BRELOLAGER_SERVER_PATH);
    QStringList onlyReports;
    QString ledgers;
    bool realistic = false;
    bool postgres = false;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--server") && i + 1 < argc)
            serverPath = QString::fromLocal8Bit(argv[++i]);
        else if (argument == QLatin1String("--report") && i + 1 < argc)
            onlyReports << QString::fromLocal8Bit(argv[++i]);
        else if (argument == QLatin1String("--ledgers") && i + 1 < argc)
            ledgers = QString::fromLocal8Bit(argv[++i]);
        else if (argument == QLatin1String("--realistic"))
            realistic = true;
        else if (argument == QLatin1String("--postgres"))
            postgres = true;
        else
            sizes.push_back(argument.toInt());
    }
    if (sizes.empty())
        sizes = {10000, 1000000};

    bench::startRun("brelo-info-bench");
    const std::string cluster = postgres ? bench::startCluster() : std::string();
    const LedgerShape shape = realistic ? LedgerShape::Realistic : LedgerShape::Uniform;
    const long baseKb = memoryKb("VmRSS:");
    for (const int rows : sizes) {
        QTemporaryDir folder;
        const QString database = folder.filePath(QStringLiteral("warehouse.db"));
        QElapsedTimer clock;
        clock.start();
        const QString kept = ledgers.isEmpty() ? QString()
                                               : QStringLiteral("%1/ledger-%2%3.db")
                                                     .arg(ledgers)
                                                     .arg(rows)
                                                     .arg(realistic ? "-site" : "");
        if (kept.isEmpty() || !QFile::copy(kept, database)) {
            generateLedger(database.toStdString(), rows, shape);
            if (!kept.isEmpty())
                QFile::copy(database, kept);
        }
        const double generated = clock.elapsed() / 1000.0;
        std::string url;
        std::unique_ptr<bench::PgConnection> pg;
        if (postgres) {
            url = bench::loadIntoPostgres(database.toStdString(), cluster,
                                          "info" + std::to_string(rows));
            pg = std::make_unique<bench::PgConnection>(url);
            pg->setUpAsServer();
        }

        const nlohmann::json config = {
            {"listen", "127.0.0.1:0"},
            {"database", postgres ? url : std::string("warehouse.db")},
            {"users",
             {{{"name", "dbuser"}, {"password", brelo::server::hashPassword("quellbox", 1000)}}}},
            {"limits", {{"maxResultBytes", 1024LL * 1024 * 1024}, {"statementTimeoutMs", 600000}}}};
        const QString configPath = folder.filePath(QStringLiteral("server.json"));
        std::ofstream(configPath.toStdString()) << config.dump(2);
        QProcess server;
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start(serverPath, {QStringLiteral("--config"), configPath});
        if (!server.waitForReadyRead(30000)) {
            std::fprintf(stderr, "brelolager-server did not start\n");
            return 1;
        }
        const QString address = QString::fromUtf8(server.readLine()).trimmed();

        TDM2 dm;
        RemoteConnection& remote = dm.RemoteDBDatabase1;
        remote.setServerAddress(QStringLiteral("http://%1/dizuzaveriz/remotedb").arg(address));
        remote.setUserName(QStringLiteral("dbuser"));
        remote.setPassword(QStringLiteral("quellbox"));
        remote.setTimeoutMs(600000);
        remote.setConnected(true);

        httplib::Client http("http://" + address.toStdString());
        http.set_basic_auth("dbuser", "quellbox");
        http.set_tcp_nodelay(true);
        http.set_keep_alive(true);
        http.set_read_timeout(600, 0);

        sqlite3* db = nullptr;
        sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // The server's collation and functions, which the translated statements name.
        brelo::server::registerSqlServerText(db);

        InfoView view;
        view.setDataModule(&dm);
        view.resize(1200, 800);
        view.show();
        QApplication::processEvents();

        std::printf("### %d movements%s on %s (ledger generated or copied in %.1f s)\n\n", rows,
                    realistic ? " as a site books" : "", postgres ? "PostgreSQL" : "SQLite",
                    generated);

        // The heading refresh: the first run copies every heading, later runs find nothing.
        RemoteDataset& refresh = dm.xdsUpdateArtikelueberschrift;
        QElapsedTimer timer;
        timer.start();
        refresh.execute();
        const double firstRefresh = msSince(timer);
        std::vector<double> refreshes;
        for (int i = 0; i < 3; ++i) {
            timer.restart();
            refresh.execute();
            refreshes.push_back(msSince(timer));
        }
        const double refreshEngine =
            pg ? engineMs(*pg, refresh.sql()) : engineMs(db, refresh.sql(), true);
        std::printf("Heading refresh: first run (every movement written) %.0f ms; with nothing "
                    "to change %.1f ms through the server, %.1f ms in the engine.\n\n",
                    firstRefresh, median(refreshes), refreshEngine);

        std::printf(
            "| report | rows | click → rows shown | heading refresh | server round "
            "trip JSON / columns | transfer + decoding (decoding alone) | filling the grid | "
            "engine (query) | CPU: server JSON / columns, engine | shown / engine | answer "
            "JSON / columns | client memory before → peak |\n"
            "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        for (const Report& report : kReports) {
            if (!onlyReports.isEmpty() && !onlyReports.contains(QString::fromUtf8(report.name)))
                continue;
            RemoteDataset* dataset = dm.dataset(QString::fromLatin1(report.dataset));
            auto* button = view.findChild<QPushButton*>(QString::fromLatin1(report.button));
            // A warm-up run, then the measured one; the client's peak memory is taken over it.
            button->click();
            const long beforeKb = memoryKb("VmRSS:");
            resetPeak();
            timer.restart();
            button->click();
            view.GRID1->viewport()->repaint();
            const double shownMs = msSince(timer);
            const long peakKb = memoryKb("VmHWM:");

            // The same steps one by one.
            timer.restart();
            refresh.execute();
            const double refreshMs = msSince(timer);
            std::string answer;
            double serverCpu = processCpuMs(server.processId());
            const double roundTrip = roundTripMs(http, dataset->sql(), &answer);
            const double jsonCpu = processCpuMs(server.processId()) - serverCpu;
            const size_t bytes = answer.size();
            answer = std::string();
            serverCpu = processCpuMs(server.processId());
            const double columnsTrip = roundTripMs(http, dataset->sql(), &answer, true);
            const double columnsCpu = processCpuMs(server.processId()) - serverCpu;
            const size_t columnsBytes = answer.size();
            timer.restart();
            ColumnarResult::fromColumns(answer);
            const double decodeMs = msSince(timer);
            answer = std::string();
            dataset->close();
            timer.restart();
            dataset->openColumns();
            const double openMs = msSince(timer);
            const auto data = dataset->columns();
            dataset->close();
            timer.restart();
            view.GRID1->clearCells(view.GRID1->columnCount());
            view.GRID1->setReport(
                [&] {
                    QList<ReportColumn> columns;
                    for (int col = 0; col < data->columnCount(); ++col) {
                        ReportColumn column;
                        column.heading = data->column(col).info.name;
                        column.field = col;
                        columns << column;
                    }
                    return columns;
                }(),
                data);
            view.GRID1->sizegrid();
            view.GRID1->viewport()->repaint();
            const double fillMs = msSince(timer);
            double engineCpu = 0;
            const double engine = pg ? engineMs(*pg, dataset->sql(), &engineCpu)
                                     : engineMs(db, dataset->sql(), false, &engineCpu);
            std::printf("| %s | %lld | %.1f ms | %.1f ms | %.1f / %.1f ms | %.1f ms (%.1f ms) | "
                        "%.1f ms | %.1f ms | %.0f / %.0f, %.0f ms | %.2f× | %.1f / %.1f MB | "
                        "%.0f → %.0f MB |\n",
                        report.name, qint64(data->rowCount()), shownMs, refreshMs, roundTrip,
                        columnsTrip, openMs - columnsTrip, decodeMs, fillMs, engine, jsonCpu,
                        columnsCpu, engineCpu, shownMs / engine, double(bytes) / 1e6,
                        double(columnsBytes) / 1e6, beforeKb / 1024.0, peakKb / 1024.0);
            std::fflush(stdout);
        }

        // "Bewegungen (Alle)" shown: what the grid holds, and working in it.
        view.Button4->click();
        QApplication::processEvents();
        const long shownKb = memoryKb("VmRSS:");
        ReportGrid* grid = view.GRID1;
        QScrollBar* bar = grid->verticalScrollBar();
        std::mt19937 random(7);
        std::vector<double> jumps;
        for (int i = 0; i < 200; ++i) {
            timer.restart();
            bar->setValue(int(random() % unsigned(std::max(1, bar->maximum()))));
            grid->viewport()->repaint();
            jumps.push_back(msSince(timer));
        }
        std::vector<double> steps;
        bar->setValue(bar->maximum() / 2);
        for (int i = 0; i < 200; ++i) {
            timer.restart();
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            grid->viewport()->repaint();
            steps.push_back(msSince(timer));
        }
        timer.restart();
        grid->reportModel()->sortRows(3, Qt::AscendingOrder);
        const double sortText = msSince(timer);
        timer.restart();
        grid->reportModel()->sortRows(1, Qt::DescendingOrder);
        const double sortDate = msSince(timer);
        timer.restart();
        FilterPopup* popup = grid->openFilter(9);
        QApplication::processEvents();
        const double openFilter = msSince(timer);
        popup->close();
        timer.restart();
        const auto values = grid->reportModel()->distinctValues(2);
        grid->reportModel()->setFilter(2, values.at(values.size() / 2));
        grid->viewport()->repaint();
        const double filter = msSince(timer);
        const int filtered = grid->rowCount() - 2;
        grid->reportModel()->setFilter(2, std::nullopt);

        std::printf("\n\"Bewegungen (Alle)\" in the grid: resident memory %.0f MB (%.0f MB above "
                    "the empty program); scrolling: a jump to a random place %.2f ms, one row "
                    "%.2f ms (median, repaint included); sorting by Artikelueberschrift %.0f ms, "
                    "by DatumUhrzeit %.0f ms; the filter list of \"Art\" %.0f ms; filtering by "
                    "one article (%d rows) %.0f ms.\n\n",
                    shownKb / 1024.0, (shownKb - baseKb) / 1024.0, median(jumps), median(steps),
                    sortText, sortDate, openFilter, filtered, filter);
        std::printf("Peak resident memory so far: the client %.0f MB, the server %.0f MB.\n\n",
                    memoryKb("VmHWM:") / 1024.0, memoryKb("VmHWM:", server.processId()) / 1024.0);
        std::fflush(stdout);

        sqlite3_close(db);
        remote.setConnected(false);
        server.terminate();
        if (!server.waitForFinished(60000))
            server.kill();
        server.waitForFinished(10000);
    }
    return 0;
}
