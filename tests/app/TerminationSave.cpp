// A program the termination test asks to end while it saves a 24-hour Holter. It takes the request the
// way the program does (the same signals, bounds and end path) and prints a line at each step:
//
//   termination_save <database> <user> <password> <recorder file>
//     writes a synthetic 24-hour recording (three channels, 2 bytes, 200 Hz) into the recorder file,
//     imports it for PAT1 and prints "saving" right before the save, "key <key>" (or "key -") when the
//     save has returned, with " requested" when the end had been asked for by then, and "ended" when the
//     event loop has ended.
#include "app/TerminationSignals.h"
#include "db/DatabaseLogin.h"
#include "db/eddmPatient.h"
#include "holter/edcLZEKG.h"
#include "platform/DateTime.h"
#include "platform/MessageService.h"
#include "records/edcPatient.h"
#include "storage/extdbKomplett.h"

#include <QApplication>
#include <QFile>
#include <QtEndian>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <memory>

using namespace orv;

namespace {

constexpr int kRate = 200;
constexpr qint64 kFrames = qint64(24) * 3600 * kRate;

void line(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Beats at 75 a minute over a slow baseline wander with a few digits of noise: about as compressible as a
// real recording, so the save packs what it packs in practice.
bool writeRecording(const QString& path) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    quint32 seed = 1;
    QByteArray block;
    block.reserve(6 * kRate * 60);
    for (qint64 i = 0; i < kFrames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = int((seed >> 24) & 7) - 4;
        const int phase = int(i % 160);
        const int beat = phase < 6 ? 300 * (phase < 3 ? phase : 6 - phase) : 0;
        const int wander = int(40.0 * std::sin(double(i) / (kRate * 4.0)));
        const qint16 x = qint16(beat + wander + noise);
        const qint16 y = qint16(beat / 2 - wander + noise);
        char frame[6];
        qToLittleEndian<qint16>(x, frame);
        qToLittleEndian<qint16>(y, frame + 2);
        qToLittleEndian<qint16>(qint16(x - y), frame + 4);
        block.append(frame, 6);
        if (block.size() >= 6 * kRate * 60) {
            if (out.write(block) != block.size())
                return false;
            block.clear();
        }
    }
    return out.write(block) == block.size();
}

} // namespace

int main(int argc, char** argv) {
    TerminationSignals::blockInThisThread();
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 4) {
        std::fputs("usage: termination_save <database> <user> <password> <recorder file>\n", stderr);
        return 2;
    }
    TerminationSignals terminationSignals;
    terminationSignals.endAtLatestAfter(TerminationSignals::kProgramEndBoundMs,
                                        TerminationSignals::kWriteEndBoundMs);
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &app,
                     [] { endProgram(nullptr); });

    TExtDBKomplett ext;
    ext.SetibpProtocol(Local);
    ext.SetasDBFile(args.at(0));
    ext.asUserName = args.at(1);
    ext.asPassWord = args.at(2);
    applyLogin(ext.GetdmPat()->ibdbZelkova, {args.at(1), args.at(2), QString()});
    ext.awTyp = awEKG;
    ext.asSoftwareName = QStringLiteral("Zelkova Ende");
    ext.SetbAktiv(true);
    if (!ext.bAktiv) {
        std::fputs("no connection\n", stderr);
        return 3;
    }
    std::unique_ptr<TPatient> pat(ext.LadePatient(QStringLiteral("PAT1")));
    if (!pat) {
        std::fputs("no patient PAT1\n", stderr);
        return 4;
    }
    const QString recorder = args.at(3);
    if (!writeRecording(recorder)) {
        std::fputs("cannot write the recording\n", stderr);
        return 5;
    }
    TLangzeitEKG u(QStringLiteral("PAT1"), ext.GetdmPat(), pat.get(), false);
    u.SetzeHeaderSonderDatenAufnPar(QStringLiteral("Rekorder"), 0, kFrames * 6,
                                    toTDateTime(QDate(2024, 3, 4), QTime(8, 0)), 0, 3, 2, kRate, 0.005,
                                    nullptr, 0, nullptr, 0, false, 0, 0);
    u.SetzeAuswerteParameter(1, 2, 0);
    const int nBytes = u.LoadFromFile(recorder, 0, false);
    if (nBytes < 0) {
        std::fputs("import failed\n", stderr);
        return 6;
    }
    u.SetzeAnalyseParameter(nBytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 3, 1, 2, 0, 0, {}, 0, 0, 0, 0, 0, 0, 2,
                            0, nBytes / 6 - 1);

    QTimer::singleShot(0, &app, [&] {
        line(QStringLiteral("saving"));
        const QString key = ext.SpeichereLangzeitEKG(&u, pat.get());
        line(QStringLiteral("key ") + (key.isEmpty() ? QStringLiteral("-") : key) +
             (programEndRequested() ? QStringLiteral(" requested") : QString()));
        QCoreApplication::quit();
    });
    const int rc = QApplication::exec();
    line(QStringLiteral("ended"));
    return rc;
}
