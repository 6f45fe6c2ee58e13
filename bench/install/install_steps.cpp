// Installs a signed application disk image (or installer package) of two sizes through the hub's real install road
// (local account server, test elevation, stand-in tools), alternating the sizes, and prints for
// each step of the road its time and the bytes it read and wrote: the hub's own figures from
// /proc/self/io between the road's activity entries, each tool's from a meter that stands in
// its place and reads its /proc/self/io once the tool (with whatever it ran) has been reaped.
// Goals: the larger install takes at most 1.1 times as long per byte as the smaller one (3.3x
// for 3 GiB against 1 GiB), and an install writes at most three times the release's size.
// Beside each install, in turn, it times the machine's floor for the same bytes: plain copies of
// the release, as many as the road writes, the last one synced. How that floor grows from the
// smaller size to the larger shows what the page cache and the disk alone make of the sizes.
// Usage: bench_install_steps [dmg|pkg, default dmg] [smaller MiB, default 1024] [larger MiB, default 3072] [runs each, default 3]
#include "bench/support/noisefile.h"
#include "bench/support/spread.h"
#include "hub/model/hubmodel.h"
#include "platform/linux/linuxworkspace.h"
#include "tests/hub/install/installfixture.h"
#include "tests/hub/model/hubfixture.h"
#include "tests/support/testaccountserver.h"
#include "tools/signing/filetree.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The figures of /proc/<pid>/io this benchmark reports.
struct Io {
    double rchar = 0, wchar = 0, readBytes = 0, writeBytes = 0, cancelled = 0;

    static Io ofSelf()
    {
        QFile file(QStringLiteral("/proc/self/io"));
        Io io;
        if (!file.open(QIODevice::ReadOnly))
            return io;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(':');
            if (parts.size() != 2)
                continue;
            const double value = parts[1].trimmed().toDouble();
            if (parts[0] == "rchar")
                io.rchar = value;
            else if (parts[0] == "wchar")
                io.wchar = value;
            else if (parts[0] == "read_bytes")
                io.readBytes = value;
            else if (parts[0] == "write_bytes")
                io.writeBytes = value;
            else if (parts[0] == "cancelled_write_bytes")
                io.cancelled = value;
        }
        return io;
    }
    Io operator-(const Io &o) const
    {
        return {rchar - o.rchar, wchar - o.wchar, readBytes - o.readBytes, writeBytes - o.writeBytes, cancelled - o.cancelled};
    }
    Io &operator+=(const Io &o)
    {
        rchar += o.rchar, wchar += o.wchar, readBytes += o.readBytes, writeBytes += o.writeBytes, cancelled += o.cancelled;
        return *this;
    }
};

double monotonicSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// One step's cost in one run.
struct Cost {
    double seconds = 0;
    Io io;
};

// The steps in the road's order; a step that did not run in a run costs nothing there.
const QStringList stepOrder{
    QStringLiteral("download (hub)"),
    QStringLiteral("sha256 of the download (hub)"),
    QStringLiteral("codesign: the image"),
    QStringLiteral("spctl: the image"),
    QStringLiteral("hdiutil attach: verify and extract"),
    QStringLiteral("spctl: the mounted app"),
    QStringLiteral("ditto: mounted app into the stage (root)"),
    QStringLiteral("codesign: the stage copy (root)"),
    QStringLiteral("spctl: the stage copy (root)"),
    QStringLiteral("codesign: the installed copy (root)"),
    QStringLiteral("exchange (root)"),
    QStringLiteral("hdiutil detach"),
    QStringLiteral("pkgutil: the package"),
    QStringLiteral("spctl: the package"),
    QStringLiteral("installer (root)"),
    QStringLiteral("rest: the hub's own checks, the shell"),
};

QString stepOfTool(const QString &name, const QStringList &arguments)
{
    if (name == QLatin1String("corvane-codesign")) {
        if (arguments.contains(QLatin1String("--deep")))
            return stepOrder[7];
        return arguments.constLast().endsWith(QLatin1String(".dmg")) ? stepOrder[2] : stepOrder[9];
    }
    if (name == QLatin1String("corvane-spctl")) {
        if (arguments.contains(QLatin1String("open")))
            return stepOrder[3];
        if (arguments.contains(QLatin1String("install")))
            return stepOrder[13];
        return arguments.constLast().contains(QLatin1String("/.corvane-install.")) ? stepOrder[8] : stepOrder[5];
    }
    if (name == QLatin1String("corvane-hdiutil"))
        return arguments.contains(QLatin1String("attach")) ? stepOrder[4] : stepOrder[11];
    if (name == QLatin1String("corvane-ditto"))
        return stepOrder[6];
    if (name == QLatin1String("corvane-exchange"))
        return stepOrder[10];
    if (name == QLatin1String("corvane-pkgutil"))
        return stepOrder[12];
    if (name == QLatin1String("corvane-installer"))
        return stepOrder[14];
    return name;
}

// A signed image (or package) `releases`/`file` holding the product's application with `size`
// bytes of content.
bool makeRelease(InstallFixture &fixture, const CorvaneProduct &product, const QString &releases, const QString &file, qint64 size,
                 bool package)
{
    SigningFixtures &signing = fixture.signing();
    const QString content = fixture.uniqueFolder(QStringLiteral("content"));
    const QString release = releases + QLatin1Char('/') + file;
    // A package's payload is relative to the system root; an image holds the bundle itself.
    const QString folder = package ? content + QStringLiteral("/Applications") : content;
    const QString bundle = fixture.makeApp(folder, product, QStringLiteral("4.0"), QStringLiteral("40"));
    bool made = !bundle.isEmpty() && QDir().mkpath(bundle + QStringLiteral("/Contents/Resources"))
        && writeNoise(bundle + QStringLiteral("/Contents/Resources/content.bin"), size)
        && signing.signBundle(bundle, product.bundleIdentifier(), signing.application());
    if (made && package)
        made = signing.makePackage(content, release, signing.installer());
    else if (made)
        // Stored as it is: compressing noise gains nothing and would only slow the set-up.
        made = signing.makeRawImage(content, release, {QStringLiteral("-noI"), QStringLiteral("-noD"), QStringLiteral("-noF"), QStringLiteral("-noX")})
            && signing.seal(release, signing.application());
    QDir(content).removeRecursively();
    return made;
}

// The tools folder of the install road, with every tool behind the meter.
class MeteredTools
{
public:
    explicit MeteredTools(const QString &folder) : m_folder(folder), m_log(folder + QStringLiteral("/tools.log"))
    {
        const QString meter = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_toolmeter");
        QDir().mkpath(folder);
        m_valid = QFileInfo(meter).isExecutable();
        for (const QFileInfo &tool : QDir(InstallFixture::toolsFolder()).entryInfoList({QStringLiteral("corvane-*")}, QDir::Files))
            m_valid = m_valid && QFile::link(meter, folder + QLatin1Char('/') + tool.fileName());
        QFile conf(folder + QStringLiteral("/meter.conf"));
        m_valid = m_valid && conf.open(QIODevice::WriteOnly)
            && conf.write(QFile::encodeName(InstallFixture::toolsFolder() + QLatin1Char('\n') + m_log + QLatin1Char('\n'))) > 0;
    }

    [[nodiscard]] bool isValid() const { return m_valid; }
    [[nodiscard]] InstallTools tools(InstallFixture &fixture, const QString &systemRoot) const
    {
        return InstallTools(ToolTable(m_folder, fixture.signing().trustFile(), systemRoot), InstallFixture::testElevation(), false);
    }
    void clear() const { QFile::remove(m_log); }

    // Each tool run since `clear`: its step and its cost.
    [[nodiscard]] QList<std::pair<QString, Cost>> runs() const
    {
        QList<std::pair<QString, Cost>> runs;
        QFile log(m_log);
        if (!log.open(QIODevice::ReadOnly))
            return runs;
        for (const QByteArray &line : log.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() < 8)
                continue;
            QStringList arguments;
            for (qsizetype i = 8; i < fields.size(); ++i)
                arguments << QFile::decodeName(fields[i]);
            const Io io{fields[3].toDouble(), fields[4].toDouble(), fields[5].toDouble(), fields[6].toDouble(), fields[7].toDouble()};
            runs.append({stepOfTool(QString::fromUtf8(fields[0]), arguments), Cost{(fields[2].toDouble() - fields[1].toDouble()) / 1e9, io}});
        }
        return runs;
    }

private:
    QString m_folder;
    QString m_log;
    bool m_valid = false;
};

struct Run {
    std::map<QString, Cost> steps;
    Cost total;
};

// Whatever the last run left to write goes to disk now, not during the next one.
void syncFileSystemOf(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// One install of `product`'s release through the road; none when it failed.
std::optional<Run> installOnce(InstallFixture &fixture, const MeteredTools &metered, TestAccountServer &server,
                               const CorvaneProduct &product)
{
    HubFixture sandbox;
    syncFileSystemOf(sandbox.root());
    HubEnvironment environment = sandbox.environment(server.baseUrl(), server.trust());
    environment.workspace = std::make_shared<LinuxWorkspace>(LinuxWorkspace::applicationFolders(sandbox.paths(), sandbox.home()));
    HubModel hub(environment);
    hub.setInstallTools(metered.tools(fixture, sandbox.root()));
    QCoro::waitFor(hub.checkForUpdates());
    if (hub.states().value(product) != InstallState::notInstalled()) {
        std::fprintf(stderr, "the catalogue offers no release: %s\n", qPrintable(hub.manifestErrorText()));
        return std::nullopt;
    }
    metered.clear();

    // The road's own entries mark its steps: downloading, verifying, installing, installed.
    QList<std::pair<double, Io>> marks;
    QObject::connect(&hub, &HubModel::activityAppended, &hub, [&] {
        const QString message = hub.activity().constLast().message;
        for (const char *start : {"Downloading ", "Verifying ", "Installing ", "Installed "})
            if (message.startsWith(QLatin1String(start)))
                marks.append({monotonicSeconds(), Io::ofSelf()});
    });
    QCoro::waitFor(hub.install(product));
    if (hub.states().value(product) != InstallState::installed(QStringLiteral("4.0")) || marks.size() != 4) {
        std::fprintf(stderr, "the install failed: %s\n", qPrintable(hub.activity().constLast().message));
        return std::nullopt;
    }

    Run run;
    run.steps[stepOrder[0]] = {marks[1].first - marks[0].first, marks[1].second - marks[0].second};
    run.steps[stepOrder[1]] = {marks[2].first - marks[1].first, marks[2].second - marks[1].second};
    Cost tools;
    for (const auto &[step, cost] : metered.runs()) {
        Cost &sum = run.steps[step];
        sum.seconds += cost.seconds;
        sum.io += cost.io;
        tools.seconds += cost.seconds;
        tools.io += cost.io;
    }
    const Cost installing{marks[3].first - marks[2].first, marks[3].second - marks[2].second};
    run.steps[stepOrder.constLast()] = {installing.seconds - tools.seconds, installing.io - tools.io};
    run.total = {marks[3].first - marks[0].first, marks[3].second - marks[0].second};
    return run;
}

// Writes `from` to a new file `to` as the road's copies are made; syncs it when `durable`.
bool copyFile(const QString &from, const QString &to, bool durable)
{
    const UniqueFd in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
    const UniqueFd out(::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    return in.isValid() && out.isValid() && !FileTree::copyContents(in.get(), out.get()) && (!durable || ::fsync(out.get()) == 0);
}

// The floor for one install: `copies` plain copies of `release` in a fresh sandbox, each made
// from the one before, the last synced and the others removed, as the road leaves them.
std::optional<double> floorOnce(const QString &release, int copies)
{
    HubFixture sandbox;
    syncFileSystemOf(sandbox.root());
    const double start = monotonicSeconds();
    QString from = release;
    QStringList made;
    for (int copy = 1; copy <= copies; ++copy) {
        const QString to = sandbox.root() + QStringLiteral("/copy%1").arg(copy);
        if (!copyFile(from, to, copy == copies))
            return std::nullopt;
        made << to;
        from = to;
    }
    for (qsizetype i = 0; i + 1 < made.size(); ++i)
        QFile::remove(made[i]);
    return monotonicSeconds() - start;
}

constexpr double mebibyte = 1024.0 * 1024.0;

void printSteps(const QString &title, const QList<Run> &runs, double releaseBytes)
{
    std::printf("\n%s (release %.0f MiB), median of %lld runs [min]:\n", qPrintable(title), releaseBytes / mebibyte, (long long)runs.size());
    std::printf("  %-42s %16s %10s %10s %12s %10s\n", "step", "time s", "read MiB", "from disk", "written MiB", "x release");
    const auto line = [&](const QString &name, const std::function<Cost(const Run &)> &of) {
        QList<double> seconds, read, fromDisk, written;
        for (const Run &run : runs) {
            const Cost cost = of(run);
            seconds << cost.seconds;
            read << cost.io.rchar / mebibyte;
            fromDisk << cost.io.readBytes / mebibyte;
            written << cost.io.writeBytes / mebibyte;
        }
        const Spread time = Spread::of(seconds), w = Spread::of(written);
        std::printf("  %-42s %7.2f [%6.2f] %10.0f %10.0f %12.0f %9.2fx\n", qPrintable(name), time.median, time.min, Spread::of(read).median,
                    Spread::of(fromDisk).median, w.median, w.median * mebibyte / releaseBytes);
    };
    for (const QString &step : stepOrder) {
        if (std::none_of(runs.cbegin(), runs.cend(), [&](const Run &run) { return run.steps.count(step); }))
            continue;
        line(step, [&](const Run &run) { return run.steps.count(step) ? run.steps.at(step) : Cost{}; });
    }
    line(QStringLiteral("whole install"), [](const Run &run) { return run.total; });
    QList<double> cancelled;
    for (const Run &run : runs)
        cancelled << run.total.io.cancelled / mebibyte;
    std::printf("  of the bytes written, removed again before they reached the disk: median %.0f MiB\n", Spread::of(cancelled).median);
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool package = !arguments.isEmpty() && arguments.constFirst() == QLatin1String("pkg");
    if (!arguments.isEmpty() && (package || arguments.constFirst() == QLatin1String("dmg")))
        arguments.removeFirst();
    const qint64 smallMiB = arguments.size() > 0 ? arguments[0].toLongLong() : 1024;
    const qint64 largeMiB = arguments.size() > 1 ? arguments[1].toLongLong() : 3072;
    const int runs = arguments.size() > 2 ? arguments[2].toInt() : 3;
    if (smallMiB <= 0 || largeMiB <= smallMiB || runs <= 0) {
        std::fprintf(stderr, "usage: %s [dmg|pkg] [smaller MiB] [larger MiB] [runs each]\n", argv[0]);
        return 2;
    }
    const QString suffix = package ? QStringLiteral(".pkg") : QStringLiteral(".dmg");

    InstallFixture fixture;
    if (!fixture.isValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(fixture.error()));
        return 1;
    }
    const MeteredTools metered(fixture.path(QStringLiteral("metered")));
    if (!metered.isValid()) {
        std::fprintf(stderr, "the metered tools cannot be set up (is bench_toolmeter built?)\n");
        return 1;
    }
    TestAccountServer server;
    const QString releases = server.workDir() + QStringLiteral("/releases");
    const CorvaneProduct smallProduct = CorvaneProduct::Dalmir, largeProduct = CorvaneProduct::Vestra;
    const QString smallFile = QStringLiteral("Small") + suffix, largeFile = QStringLiteral("Large") + suffix;
    if (!QDir().mkpath(releases) || !makeRelease(fixture, smallProduct, releases, smallFile, smallMiB * 1024 * 1024, package)
        || !makeRelease(fixture, largeProduct, releases, largeFile, largeMiB * 1024 * 1024, package)) {
        std::fprintf(stderr, "cannot make the releases: %s\n", qPrintable(fixture.error() + fixture.signing().error()));
        return 1;
    }
    const auto release = [package](const QString &file) {
        return QJsonObject{{QStringLiteral("version"), QStringLiteral("4.0")}, {QStringLiteral("build"), 40},
                           {QStringLiteral("file"), file}, {QStringLiteral("format"), package ? QStringLiteral("pkg") : QStringLiteral("app-dmg")}};
    };
    if (!InstallFixture::writeReleases(releases, release(smallFile),
                                       {{smallProduct.rawValue(), release(smallFile)}, {largeProduct.rawValue(), release(largeFile)}})
        || !server.start({releases, {}})) {
        std::fprintf(stderr, "cannot start the server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    {
        // The server hashes the releases at the first catalogue request, which may outlast the
        // hub's request timeout on a busy machine; later requests are answered from its cache.
        HubFixture sandbox;
        HubModel hub(sandbox.environment(server.baseUrl(), server.trust()));
        for (int attempt = 0; attempt < 5 && !hub.manifest(); ++attempt)
            QCoro::waitFor(hub.checkForUpdates());
    }
    const double smallBytes = double(QFileInfo(releases + QLatin1Char('/') + smallFile).size());
    const double largeBytes = double(QFileInfo(releases + QLatin1Char('/') + largeFile).size());

    // The copies the road writes: the download, for an image its extraction, the installed copy.
    const int copies = package ? 2 : 3;
    QList<Run> smallRuns, largeRuns;
    QList<double> smallFloor, largeFloor;
    for (int run = 0; run < runs; ++run) {
        for (const bool large : {false, true}) {
            const std::optional<Run> done = installOnce(fixture, metered, server, large ? largeProduct : smallProduct);
            if (!done)
                return 1;
            (large ? largeRuns : smallRuns).append(*done);
            const std::optional<double> floor = floorOnce(releases + QLatin1Char('/') + (large ? largeFile : smallFile), copies);
            if (!floor) {
                std::fprintf(stderr, "the plain copies failed\n");
                return 1;
            }
            (large ? largeFloor : smallFloor).append(*floor);
            std::fprintf(stderr, "run %d, %s: %.1f s (plain copies %.1f s)\n", run + 1, large ? "larger" : "smaller", done->total.seconds, *floor);
        }
    }

    std::printf("install of a signed application %s through the install road (local server, test elevation),"
                " %d runs of each size, alternating\n",
                package ? "installer package" : "disk image", runs);
    printSteps(QStringLiteral("smaller"), smallRuns, smallBytes);
    printSteps(QStringLiteral("larger"), largeRuns, largeBytes);

    QList<double> smallTimes, largeTimes, smallWritten, largeWritten;
    for (const Run &run : smallRuns)
        smallTimes << run.total.seconds, smallWritten << run.total.io.writeBytes / smallBytes;
    for (const Run &run : largeRuns)
        largeTimes << run.total.seconds, largeWritten << run.total.io.writeBytes / largeBytes;
    const Spread smallTime = Spread::of(smallTimes), largeTime = Spread::of(largeTimes);
    const double sizeRatio = largeBytes / smallBytes, timeGoal = 1.1 * sizeRatio;
    const double timeRatio = largeTime.median / smallTime.median;
    std::printf("\ninstall time: larger median %.1f s (min %.1f) | smaller median %.1f s (min %.1f) | ratio %.2fx for %.2fx the size"
                " (min %.2fx; goal <= %.2fx): %s\n",
                largeTime.median, largeTime.min, smallTime.median, smallTime.min, timeRatio, sizeRatio, largeTime.min / smallTime.min,
                timeGoal, timeRatio <= timeGoal ? "met" : "NOT MET");
    const Spread smallCopies = Spread::of(smallFloor), largeCopies = Spread::of(largeFloor);
    const double floorRatio = largeCopies.median / smallCopies.median;
    std::printf("the machine's floor, %d plain copies of the release, the last synced: larger median %.1f s (min %.1f) | smaller median"
                " %.1f s (min %.1f) | ratio %.2fx; the install's ratio is %.2fx the floor's\n",
                copies, largeCopies.median, largeCopies.min, smallCopies.median, smallCopies.min, floorRatio, timeRatio / floorRatio);
    // Judged as printed: the bundle's few small files and the image's tables come on top of its content.
    const double written = std::round(std::max(Spread::of(smallWritten).median, Spread::of(largeWritten).median) * 100) / 100;
    std::printf("bytes written per install: smaller %.2fx, larger %.2fx the release (goal <= 3x): %s\n", Spread::of(smallWritten).median,
                Spread::of(largeWritten).median, written <= 3.0 ? "met" : "NOT MET");
    return 0;
}
