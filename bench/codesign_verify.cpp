// Verifying a large bundle against hashing the same files with `openssl dgst -sha256`.
// Goal: strict verification takes at most 1.3 times as long as the plain hashing.
// Prints one figure a line; each timing is the best of three runs with the files cached.
#include "tests/support/signingfixtures.h"
#include "tools/signing/bundlesignature.h"
#include "tools/signing/trustsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {
constexpr int fileCount = 2000;
// Spread evenly, each file holds 524288000 / 2000 = 262144 bytes.
constexpr qint64 totalBytes = 500LL * 1024 * 1024;

// Runs `work` three times and returns the fastest wall time in seconds, or -1 at the first run
// that returns false.
double bestOfThree(const std::function<bool()> &work)
{
    // Any real timing is below this start value, so the first run always sets `best`.
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (!work())
            return -1;
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    SigningFixtures fixtures(folder.path());
    if (!fixtures.isValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(fixtures.error()));
        return 1;
    }

    // 2,000 files of one size in 20 folders, each with its own bytes.
    const QString bundle = folder.filePath(QStringLiteral("Corvane Vestra.app"));
    QByteArray block(int(totalBytes / fileCount), Qt::Uninitialized);
    QRandomGenerator random(7);
    // A fixed seed writes the same bytes on every run of the benchmark; the count is in 32-bit
    // words, 262144 / 4 = 65536.
    random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
    QStringList files;
    for (int i = 0; i < fileCount; ++i) {
        // i % 20 puts the files in set0 to set19, 100 files each.
        const QString dir = bundle + QStringLiteral("/Contents/Resources/set%1").arg(i % 20);
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/sample%1.bin").arg(i);
        QFile file(path);
        // The first two bytes take i's low 16 bits, so no two files share contents; i = 1999 gives
        // 0xCF then 0x07.
        block[0] = char(i);
        block[1] = char(i >> 8);
        if (!file.open(QIODevice::WriteOnly) || file.write(block) != block.size())
            return 1;
        files.append(path);
    }
    // Signing is timed once, outside bestOfThree, and only reported.
    QElapsedTimer signing;
    signing.start();
    if (!fixtures.signBundle(bundle, QStringLiteral("com.corvane.vestra"), fixtures.application())) {
        std::fprintf(stderr, "%s\n", qPrintable(fixtures.error()));
        return 1;
    }
    const double signSeconds = signing.nsecsElapsed() / 1e9;
    const TrustSettings trust = TrustSettings::load(fixtures.trustFile()).value();

    const double verify = bestOfThree([&] {
        return bool(BundleSignature::verify(bundle, trust, {.strict = true, .deep = true}));
    });
    // The same deep strict check through the command-line tool; its time includes starting the
    // process each run.
    const double codesign = bestOfThree([&] {
        return ProgramRun::run(SigningFixtures::program(QStringLiteral("corvane-codesign")),
                               {QStringLiteral("--trust"), fixtures.trustFile(), QStringLiteral("--verify"), QStringLiteral("--deep"),
                                QStringLiteral("--strict"), bundle})
                   .exitCode
            == 0;
    });
    // One openssl process hashes exactly the files written above, which gives the plain hashing
    // time the ratios are measured against.
    const double openssl = bestOfThree([&] {
        return ProgramRun::run(QStringLiteral("/usr/bin/openssl"), QStringList{QStringLiteral("dgst"), QStringLiteral("-sha256")} + files)
                   .exitCode
            == 0;
    });

    std::printf("bundle: %d files, %lld MiB\n", fileCount, totalBytes >> 20);
    std::printf("sign (corvane-sign, one run): %.3f s\n", signSeconds);
    std::printf("verify --deep --strict, in process: %.3f s\n", verify);
    std::printf("verify --deep --strict, corvane-codesign: %.3f s\n", codesign);
    std::printf("openssl dgst -sha256 over the same files: %.3f s\n", openssl);
    // The 1.30 goal is printed, not enforced: the program returns 0 whatever the ratios.
    std::printf("ratio in process / openssl: %.2f (goal <= 1.30)\n", verify / openssl);
    std::printf("ratio corvane-codesign / openssl: %.2f (goal <= 1.30)\n", codesign / openssl);
    return 0;
}
