// Loads, saves and filters a station list of 50,000 stations in 500 folders and prints, as its
// last lines: load_ms=, save_ms=, refilter_ms= (the slowest single refilter through the filter
// proxy, one keystroke's worth, over a few patterns), walk_ms= (the slowest read of every row the
// filter left, as an expanded view does afterwards), peak_rss_mb= and rss_mb= (at the end).
// Load and save are the best of 3 runs (--short: 1). Exits 1, with no figures, when the list did
// not load whole or a filter shows the wrong rows.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>

#include "shellconfig.h"
#include "treemodel.h"
#include "treesortfilterproxymodel.h"

namespace {
const int folders = 500;
const int stationsPerFolder = 100;
const char* const genres[] = {"Jazz", "Rock", "Classical", "News", "Ambient", "Pop", "Metal", "Talk"};

QByteArray generateList()
{
    QByteArray out;
    for (int f = 0; f < folders; ++f) {
        out += QByteArray(genres[f % 8]) + " " + QByteArray::number(f) + "\n";
        for (int s = 0; s < stationsPerFolder; ++s) {
            const QByteArray n = QByteArray::number(f * stationsPerFolder + s);
            out += " " + QByteArray(genres[(f + s) % 8]) + " Station " + n +
                   "\thttp://radio" + n + ".example.net/listen.pls" +
                   "\thttp://stream1.example.net:8000/radio" + n +
                   "\thttp://stream2.example.net:8000/radio" + n + "\thttp://stream3.example.net/" + n +
                   ".mp3\n";
        }
    }
    return out;
}

// Touches every row the proxy shows, as an expanded view would.
int walk(const QAbstractItemModel* model, const QModelIndex& parent = QModelIndex())
{
    int rows = model->rowCount(parent);
    int total = rows;
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        index.data();
        total += walk(model, index);
    }
    return total;
}

// A figure of /proc/self/status in MiB: "VmRSS:" now, "VmHWM:" the peak.
double statusMegabytes(const QByteArray& key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool shortMode = app.arguments().contains("--short");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QTemporaryDir dir;
    const QString listPath = dir.path() + "/radiolist.txt";
    {
        QFile list(listPath);
        list.open(QIODevice::WriteOnly);
        list.write(generateList());
    }
    const qint64 bytes = QFile(listPath).size();

    QElapsedTimer clock;
    qint64 loadMs = 0;
    qint64 saveMs = 0;
    const int runs = shortMode ? 1 : 3;
    TreeModel* model = nullptr;
    for (int run = 0; run < runs; ++run) {
        delete model;
        clock.start();
        model = new TreeModel(listPath);
        const qint64 ms = clock.elapsed();
        loadMs = run == 0 ? ms : qMin(loadMs, ms);
    }
    for (int run = 0; run < runs; ++run) {
        clock.start();
        model->saveToDisk();
        const qint64 ms = clock.elapsed();
        saveMs = run == 0 ? ms : qMin(saveMs, ms);
    }

    TreeSortFilterProxyModel proxy;
    proxy.setSourceModel(model);
    proxy.sort(0, Qt::AscendingOrder);
    const int allRows = folders * (stationsPerFolder + 1);
    if (walk(&proxy) != allRows) {
        std::fprintf(stderr, "error: the list did not load whole (%d rows, not %d)\n", walk(&proxy), allRows);
        return 1;
    }

    // Each step is one keystroke in the filter field, from the previous pattern to the next.
    const QStringList patterns = {"j", "ja", "jazz", "^s", "station 4999", "xyz", "", "a"};
    qint64 refilterMax = 0;
    qint64 walkMax = 0;
    for (const QString& pattern : patterns) {
        clock.start();
        proxy.setFilterRegularExpression(
            QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
        const qint64 refilterMs = clock.elapsed();
        clock.start();
        const int visible = walk(&proxy);
        const qint64 walkMs = clock.elapsed();
        std::printf("pattern \"%s\": %d rows shown, refilter %lld ms, every row read %lld ms\n",
                    qPrintable(pattern), visible, static_cast<long long>(refilterMs),
                    static_cast<long long>(walkMs));
        // "xyz" matches nothing; the empty pattern shows everything again.
        if ((pattern == "xyz" && visible != 0) || (pattern.isEmpty() && visible != allRows)) {
            std::fprintf(stderr, "error: the filter \"%s\" shows %d rows\n", qPrintable(pattern), visible);
            return 1;
        }
        refilterMax = qMax(refilterMax, refilterMs);
        walkMax = qMax(walkMax, walkMs);
    }

    std::printf("stations=%d folders=%d file_bytes=%lld\n", folders * stationsPerFolder, folders,
                static_cast<long long>(bytes));
    std::printf("load_ms=%lld\n", static_cast<long long>(loadMs));
    std::printf("save_ms=%lld\n", static_cast<long long>(saveMs));
    std::printf("refilter_ms=%lld\n", static_cast<long long>(refilterMax));
    std::printf("walk_ms=%lld\n", static_cast<long long>(walkMax));
    std::printf("peak_rss_mb=%.1f\n", statusMegabytes("VmHWM:"));
    std::printf("rss_mb=%.1f\n", statusMegabytes("VmRSS:"));
    delete model;
    return 0;
}
