// The three bookings and the search while typing, driven through the booking views as the
// window drives them (key events into the fields, the button's click), against
// brelolager-server on loopback with a generated ledger: the requests each one sends and the
// time from the last Return (or the click) until the result line reads
// "erfolgreich gespeichert", beside a bare HTTP echo round trip.
// Usage: brelo-booking-bench [MOVEMENTS [ARTICLES]] (default 1000000 100000). With
// BRELO_BENCH_DATABASE the ledger is made in that file, or taken from it when it exists. The
// Windows build (under Wine) starts no server: it books on the one BRELO_BENCH_ADDRESS names
// (host:port, user dbuser / quellbox), which bench/wine-booking.sh starts on the host.

#ifndef BRELO_BENCH_EXTERNAL_SERVER
#include "ledgergenerator.h"
#include "passwordhash.h"
#endif

#include "booking/bookings.h"
#include "booking/bookingviews.h"
#include "booking/recentmovements.h"
#include "booking/richtextlist.h"
#include "common/dialogs.h"
#include "remote/artikelregalplatzbewegungen.h"
#include "remote/movementmanager.h"
#include "remote/tdm2.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <httplib.h>
#include <nlohmann/json.hpp>
#ifndef BRELO_BENCH_EXTERNAL_SERVER
#include <sqlite3.h>
#endif

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Odd, so the median is a true middle value: index 51 / 2 = 25 of the 51 sorted samples. measure
// runs once more than this, as its first run only warms up.
constexpr int kRepeats = 51;

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Gives the floor that printRow divides by: the median over one client's kept-alive connection,
// with the first 200 of 2200 trips left out as warm-up, so 2000 count.
double echoRoundTripMs()
{
    httplib::Server echo;
    echo.set_tcp_nodelay(true);
    echo.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.body, "application/json");
    });
    const int port = echo.bind_to_any_port("127.0.0.1");
    // The port is bound before, so the client already knows where to go. The thread uses echo by
    // reference, so stop and join have to come before the function returns.
    std::thread serving([&] { echo.listen_after_bind(); });
    httplib::Client client("127.0.0.1", port);
    client.set_tcp_nodelay(true);
    client.set_keep_alive(true);
    const std::string body = R"({"sql":"select * from Lager","params":{}})";
    std::vector<double> samples;
    for (int i = 0; i < 2200; ++i) {
        QElapsedTimer timer;
        timer.start();
        client.Post("/echo", body, "application/json");
        if (i >= 200)
            samples.push_back(timer.nsecsElapsed() / 1e6);
    }
    echo.stop();
    serving.join();
    return median(samples);
}

#ifndef BRELO_BENCH_EXTERNAL_SERVER
// Articles beyond the generator's 10,000, numbered from A-100000 on.
void addArticles(const QString& database, int total)
{
    sqlite3* db = nullptr;
    sqlite3_open(database.toUtf8().constData(), &db);
    // One transaction for all rows; committing each insert by itself would mean a write to disk
    // every time.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Artikel VALUES (?, ?, ?)", -1, &insert, nullptr);
    // The first number made is A-110000 (100000 + 10000) and, for a total of 100000, the last is
    // A-199999, 90000 rows in all. A total of 10000 or less adds nothing.
    for (int i = 10000; i < total; ++i) {
        const QByteArray number = QByteArray("A-") + QByteArray::number(100000 + i);
        const QByteArray heading = QByteArray("Artikel ") + QByteArray::number(i);
        sqlite3_reset(insert);
        // SQLITE_TRANSIENT makes SQLite copy the text, as number and heading end with each turn;
        // the literal bound below lives on and needs no copy.
        sqlite3_bind_text(insert, 1, number.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, heading.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, "Beschreibung", -1, SQLITE_STATIC);
        sqlite3_step(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// A server on a generated ledger of `rows` movements and `articles` articles; its address.
QString startServer(QProcess& server, QTemporaryDir& folder, int rows, int articles)
{
    // A database named by the variable stays after the run and is used as it stands when the file
    // exists; rows and articles then have no effect. Without the variable the ledger lives in
    // folder and goes with it.
    QString database = qEnvironmentVariable("BRELO_BENCH_DATABASE");
    if (database.isEmpty())
        database = folder.filePath(QStringLiteral("warehouse.db"));
    if (!QFileInfo::exists(database)) {
        QElapsedTimer clock;
        clock.start();
        generateLedger(database.toStdString(), rows);
        addArticles(database, articles);
        std::printf("%d movements, %d articles (generated in %.1f s)\n\n", rows, articles,
                    clock.elapsed() / 1000.0);
    }

    const nlohmann::json config = {
        {"listen", "127.0.0.1:0"},
        {"database", database.toStdString()},
        {"users",
         {{{"name", "dbuser"}, {"password", brelo::server::hashPassword("quellbox", 1000)}}}}};
    const QString configPath = folder.filePath(QStringLiteral("server.json"));
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the server is started.
    std::ofstream(configPath.toStdString()) << config.dump(2);
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(QStringLiteral(BRELOLAGER_SERVER_PATH), {QStringLiteral("--config"), configPath});
    // The server's first output is taken as its address. None within 30 seconds, or an early end,
    // gives an empty string, which main treats as a failure.
    if (!server.waitForReadyRead(30000))
        return QString();
    return QString::fromUtf8(server.readLine()).trimmed();
}
#endif

void sendKey(QWidget* target, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    // sendEvent calls the widget's handler directly and returns when it has finished, so the
    // handler's work falls within the time that measure takes.
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

void pressReturn(QWidget* target)
{
    sendKey(target, Qt::Key_Return, QStringLiteral("\r"));
}

// Messages are counted, never shown: the benchmark runs unattended.
class CountingDialogs : public DialogService
{
public:
    int messages = 0;
    void message(const QString&) override { ++messages; }
    void refusal(const QString&) override { ++messages; }
    void error(const QString& text) override
    {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
    // The answers are those of a user who declines: no here, a cancelled input below. They come
    // back at once, so no dialog can hold up a run.
    bool askYesNo(const QString&) override { return false; }
    std::optional<QString> inputQuery(const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
    void openWithShell(const QString&) override {}
};

struct Figures
{
    double requests = 0;
    double medianMs = 0;
    int failures = 0;
};

// Runs `prepare` (not timed), then `act` timed, kRepeats times after one warm-up; a run counts
// as failed when the result line does not read "erfolgreich gespeichert" afterwards.
Figures measure(const std::function<int()>& requestCount, QLabel* result,
                const std::function<void()>& prepare, const std::function<void()>& act)
{
    Figures figures;
    std::vector<double> samples;
    int requests = 0;
    // Runs 52 times for 51 samples; run 0 is left out of the times and requests, but a failure in
    // it counts.
    for (int i = 0; i <= kRepeats; ++i) {
        prepare();
        // An old success text would hide a failure, so the line is emptied before act.
        // Measurements without a result line pass null and are not checked.
        if (result)
            result->clear();
        // Read after prepare, so the requests made there are not counted.
        const int before = requestCount();
        QElapsedTimer timer;
        timer.start();
        act();
        // Taken before the label is read, so that only act is timed.
        const double ms = timer.nsecsElapsed() / 1e6;
        if (result && result->text() != QLatin1String("erfolgreich gespeichert"))
            ++figures.failures;
        if (i == 0)
            continue;
        samples.push_back(ms);
        requests += requestCount() - before;
    }
    figures.requests = double(requests) / kRepeats;
    figures.medianMs = median(samples);
    return figures;
}

void printRow(const char* what, const Figures& figures, double echo)
{
    // One row of a Markdown table: 5 requests and 1.2 ms beside an echo of 0.04 ms print as 5,
    // 1.200 ms and 30.0×. Failures are added behind the last column, and only when there are some.
    std::printf("| %s | %.0f | %.3f ms | %.1f× |%s\n", what, figures.requests, figures.medianMs,
                figures.medianMs / echo,
                figures.failures ? qPrintable(QStringLiteral(" %1 failed").arg(figures.failures))
                                 : "");
    // Shows each row at once, even when the output goes to a pipe or a file.
    std::fflush(stdout);
}

// Clicks the stock row with the most stock, as the user picks one to take from.
template <typename View> void clickFullestRow(StockGrid* grid, View& view)
{
    // Of equal rows the first wins, as only a larger bestand replaces it: 3, 8, 8 picks row 1.
    int best = 0;
    for (int row = 1; row < grid->rowCount(); ++row) {
        if (grid->rowAt(row).bestand > grid->rowAt(best).bestand)
            best = row;
    }
    grid->selectRow(best);
    emit grid->cellClicked();
    Q_UNUSED(view);
}

} // namespace

int main(int argc, char* argv[])
{
    // QApplication picks its platform when it is constructed, so this comes before it. A platform
    // the user has set stays.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int articles = argc > 2 ? std::atoi(argv[2]) : 100000;

    const double echo = echoRoundTripMs();
    std::printf("HTTP echo round trip (cpp-httplib, loopback, keep-alive): median %.3f ms\n\n",
                echo);

    // Declared before server and so destroyed after it: the folder stays until the process that
    // uses its files has gone.
    QTemporaryDir folder;
    QProcess server;
#ifdef BRELO_BENCH_EXTERNAL_SERVER
    Q_UNUSED(rows);
    Q_UNUSED(articles);
    const QString hostAndPort = qEnvironmentVariable("BRELO_BENCH_ADDRESS");
#else
    const QString hostAndPort = startServer(server, folder, rows, articles);
#endif
    if (hostAndPort.isEmpty()) {
        std::fprintf(stderr, "no brelolager-server\n");
        return 1;
    }
    const QString address = QStringLiteral("http://%1/dizuzaveriz/remotedb").arg(hostAndPort);

    TDM2 dm;
    dm.RemoteDBDatabase1.setServerAddress(address);
    dm.RemoteDBDatabase1.setUserName(QStringLiteral("dbuser"));
    dm.RemoteDBDatabase1.setPassword(QStringLiteral("quellbox"));
    dm.RemoteDBDatabase1.setConnected(true);
    // The manager saves through this second connection while the queries use the one in dm, so
    // requestCount below adds up both.
    auto saving =
        makeSavingConnection(address, QStringLiteral("dbuser"), QStringLiteral("quellbox"));
    saving->setConnected(true);
    MovementManager manager(saving);

    CountingDialogs dialogs;
    setDialogService(&dialogs);
    // The list of the view now in use. The lambdas below read panel and scanMode when they run, so
    // assigning to these variables is enough to switch them.
    RichTextList* panel = nullptr;
    bool scanMode = true;
    BookingContext context;
    context.dataModule = [&] { return &dm; };
    context.manager = [&] { return &manager; };
    context.schreibzeichen = [] { return QStringLiteral("MM"); };
    context.scanMode = [&] { return scanMode; };
    context.skipWarehouseInScanMode = [] { return true; };
    context.holeletztebewegungen = [&](const QString&) {
        dm.XDSLetzteBewegungen.close();
        dm.XDSLetzteBewegungen.open();
        if (panel)
            fillRecentMovementsPanel(*panel, dm.XDSLetzteBewegungen);
    };
    auto requestCount = [&] {
        return dm.RemoteDBDatabase1.requestCount() + saving->requestCount();
    };

    std::printf("| operation | requests | median time | time / echo |\n|---|---:|---:|---:|\n");

    PutAwayView putAway;
    putAway.setContext(context);
    panel = putAway.BewList1;
    putAway.resize(823, 600);
    putAway.show();
    // Keyboard focus needs an active window; without one focusWidget, to which scan sends its
    // keys, could be null.
    QApplication::setActiveWindow(&putAway);
    putAway.enterView(QStringLiteral("Hauptlager"));
    // Counts on through all the bookings, so that the next one takes another article: 0 gives
    // A-10000, 9999 gives A-19999, and then it starts again. The two put-away measurements use 52
    // numbers each, so the removals begin at A-10104.
    int next = 0;
    const Figures putAwayFigures = measure(
        requestCount, putAway.labelgespeichert1,
        [&] {
            putAway.edtSucheArtikel1->setText(QStringLiteral("A-%1").arg(10000 + next++ % 10000));
            putAway.edtSucheRegalplatz1->setText(QStringLiteral("R01-01"));
            putAway.edtMenge1->setText(QStringLiteral("5"));
            putAway.edtWareneingang1->setText(QStringLiteral("WE-026001"));
            putAway.edtWareneingang1->setFocus();
        },
        [&] { pressReturn(putAway.edtWareneingang1); });
    printRow("put-away (Return in the goods receipt field)", putAwayFigures, echo);
    // The same scanned field by field: Return in the article field checks the article as its
    // scan ends, and the booking checks it again.
    const auto scan = [](const QString& code) {
        // Asks for the focus anew with each key. The next scan reaches its field only if the
        // Return before it has moved the focus there.
        for (QChar c : code)
            sendKey(QApplication::focusWidget(), Qt::Key_unknown, QString(c));
        pressReturn(QApplication::focusWidget());
    };
    const Figures scannedFigures = measure(
        requestCount, putAway.labelgespeichert1, [&] { putAway.edtSucheArtikel1->setFocus(); },
        [&] {
            // All four scans are timed here, not just the last Return as in the measurement above.
            scan(QStringLiteral("A-%1").arg(10000 + next++ % 10000));
            scan(QStringLiteral("R01-01"));
            scan(QStringLiteral("5"));
            scan(QStringLiteral("WE-026001"));
        });
    printRow("put-away scanned field by field (Return in each)", scannedFigures, echo);

    // Where a put-away's time goes: its parts one by one.
    const Figures checkFigures = measure(
        requestCount, nullptr, [] {},
        [&] {
            dm.xdsCheckArtikelnummer.close();
            dm.xdsCheckArtikelnummer.setParam(QStringLiteral("PArtikelnummer"),
                                              QStringLiteral("A-10005"));
            dm.xdsCheckArtikelnummer.open();
        });
    printRow("&nbsp;&nbsp;part: one existence check", checkFigures, echo);
    const Figures saveFigures = measure(
        requestCount, nullptr, [] {},
        [&] {
            PutAwayInput input{QStringLiteral("A-10005"), QStringLiteral("Hauptlager"),
                               QStringLiteral("R01-01"), QStringLiteral("1"), QString()};
            // The inner lambda is called on the spot and gives a list of one movement, so building
            // it is part of the measured time. The view and its checks are not involved.
            saveMovements(&manager, {[&] {
                auto* movement = new TArtikelRegalplatzBewegungen;
                movement->setDatumUhrzeit(QDateTime::currentDateTime());
                movement->setArtikelnummer(input.artikel);
                movement->setLager(input.lager);
                movement->setRegalplatz(input.regalplatz);
                movement->setNummerkomplett(QString());
                movement->setBenutzer(QStringLiteral("MM"));
                movement->setEingang(1);
                movement->setMenge(1);
                return movement;
            }()});
        });
    printRow("&nbsp;&nbsp;part: the save of one movement", saveFigures, echo);
    const Figures panelFigures = measure(
        requestCount, nullptr, [] {},
        [&] { context.holeletztebewegungen(QStringLiteral("BewList1")); });
    printRow("&nbsp;&nbsp;part: the panel's query and refill (50 items)", panelFigures, echo);

    // Searches while typing, outside scan mode: one keystroke in the article field.
    scanMode = false;
    // typed is put in beforehand and key is the one stroke that is timed: A-12 and 3 make A-123.
    for (const auto& [typed, key, label] :
         {std::tuple{"A-12", "3", "search while typing, many matches (\"A-123\")"},
          std::tuple{"Z-9", "9", "search while typing, no match: whole table (\"Z-99\")"}}) {
        const Figures search = measure(
            requestCount, nullptr,
            [&] {
                putAway.edtSucheArtikel1->setFocus();
                putAway.edtSucheArtikel1->setText(QString::fromLatin1(typed));
                // Puts the cursor behind the text without selecting it, so that the key is added
                // and does not replace anything.
                putAway.edtSucheArtikel1->end(false);
            },
            [&] {
                // For digits Qt's key code equals the character code: "3" is 51, which is
                // Qt::Key_3.
                sendKey(putAway.edtSucheArtikel1, QChar::fromLatin1(key[0]).unicode(),
                        QString::fromLatin1(key));
            });
        printRow(label, search, echo);
    }
    scanMode = true;
    putAway.hide();

    RemovalView removal;
    removal.setContext(context);
    panel = removal.BewList2;
    removal.resize(823, 600);
    removal.show();
    QApplication::setActiveWindow(&removal);
    removal.enterView();
    const Figures removalFigures = measure(
        requestCount, removal.labelgespeichert2,
        [&] {
            // Tries article after article, untimed, until the view shows Layout10. isVisible is
            // true only while the window is shown too, hence the show above, and the ledger must
            // hold at least one article that gets this far.
            do {
                removal.edtSucheArtikel2->setFocus();
                removal.edtSucheArtikel2->setText(
                    QStringLiteral("A-%1").arg(10000 + next++ % 10000));
                pressReturn(removal.edtSucheArtikel2);
            } while (!removal.Layout10->isVisible());
            clickFullestRow(removal.GRID3, removal);
            removal.edtMenge2->setText(QStringLiteral("1"));
            removal.edtAuftrag2->setText(QStringLiteral("AU-026001"));
            removal.edtAuftrag2->setFocus();
        },
        [&] { pressReturn(removal.edtAuftrag2); });
    printRow("removal (Return in the order field)", removalFigures, echo);
    removal.hide();

    RelocationView relocation;
    relocation.setContext(context);
    panel = relocation.BewList3;
    relocation.resize(823, 600);
    relocation.show();
    QApplication::setActiveWindow(&relocation);
    relocation.enterView();
    // click() runs the directly connected slots before it returns, so the time covers them. On a
    // disabled button it does nothing; the result line then stays empty and the run counts as
    // failed.
    const Figures relocationFigures = measure(
        requestCount, relocation.Labelgespeichert3,
        [&] {
            do {
                relocation.edtSucheArtikel3->setFocus();
                relocation.edtSucheArtikel3->setText(
                    QStringLiteral("A-%1").arg(10000 + next++ % 10000));
                pressReturn(relocation.edtSucheArtikel3);
            } while (!relocation.Layout8->isVisible());
            clickFullestRow(relocation.GRID2, relocation);
            relocation.edtSucheRegalplatz3->setText(QStringLiteral("R20-10"));
            relocation.edtMenge3->setText(QStringLiteral("1"));
        },
        [&] { relocation.btnUmlagerungSpeichern->click(); });
    printRow("relocation (click on \"speichern\")", relocationFigures, echo);

    // dialogs is a local of main, so the service has to let go of it before main returns.
    setDialogService(nullptr);
    dm.RemoteDBDatabase1.setConnected(false);
    saving->setConnected(false);
    // Nothing to stop: the build with an outside server starts none, and a server of its own may
    // have ended already.
    if (server.state() == QProcess::NotRunning)
        return 0;
    // Asks first and kills after 10 seconds; the last wait keeps server from being destroyed while
    // its process still runs.
    server.terminate();
    if (!server.waitForFinished(10000))
        server.kill();
    server.waitForFinished();
    return 0;
}
