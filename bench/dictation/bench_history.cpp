// History load and insert-plus-save at growing sizes.
#include "Shared/AppPaths.h"
#include "TestPaths.h"
#include "Services/Dictation/HistoryStore.h"
#include "Support/StoredJson.h"
#include "BenchTools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace sorvane;
using namespace sorvane::testing;
using namespace sorvane::bench;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    useDataHome(home.path());
    (void)AppPaths::prepare();

    std::printf("history: median of 7 runs (aim: 10 000 records load < 100 ms, insert+save < 50 ms)\n");
    std::printf("%10s %12s %16s %22s %14s\n", "records", "load ms", "insert+save ms", "insert, background ms",
                "file MB");
    // Each size replaces the previous file at the same path.
    for (int count : {1000, 10000, 50000}) {
        writeHistory(AppPaths::history(), count);
        // Decimal megabytes: 2500000 bytes show as 2.5.
        const double megabytes = QFileInfo(AppPaths::history()).size() / 1e6;
        QList<double> loads;
        QList<double> saves;
        QList<double> backgroundInserts;
        for (int run = 0; run < 7; ++run) {
            QElapsedTimer clock;
            clock.start();
            // Loading happens in the constructor, so the clock brackets only its construction.
            HistoryStore store(HistoryStore::defaultOptions());
            loads.append(clock.nsecsElapsed() / 1e6);
            if (store.records().size() != count) {
                std::fprintf(stderr, "loaded %lld of %d records\n", static_cast<long long>(store.records().size()), count);
                return 1;
            }
            clock.restart();
            // No write mode is given, so this timing includes the save.
            store.insert(HistoryItem::make(QDateTime::currentDateTimeUtc(), QStringLiteral("new"), 3,
                                           QStringLiteral("pocket")));
            saves.append(clock.nsecsElapsed() / 1e6);
            // What the dictation flow waits for: the save itself runs on its own thread.
            clock.restart();
            store.insert(HistoryItem::make(QDateTime::currentDateTimeUtc(), QStringLiteral("newer"), 3,
                                           QStringLiteral("pocket")),
                         HistoryStore::Write::InBackground);
            // Only what stays on the calling thread is timed here.
            backgroundInserts.append(clock.nsecsElapsed() / 1e6);
            // Each run adds two records, so two deletions keep the file at the same size for every
            // run.
            store.deleteItem(store.records().first());
            store.deleteItem(store.records().first()); // back to `count` for the next run
        }
        std::printf("%10d %12.1f %16.1f %22.2f %14.1f\n", count, median(loads), median(saves),
                    median(backgroundInserts), megabytes);
        // Only the 10 000-record size feeds the summary table, against its 2 ms aim.
        if (count == 10000)
            printFigure("a dictation's history step, 10 k records (main thread)", backgroundInserts, "ms", "<= 2");
    }
    return 0;
}
