// abpm-eval: the day and night evaluation of an ambulatory blood-pressure series, as the
// examination record computes it, without a database.
//
//   abpm-eval [--day HH:MM] [--night HH:MM] [--limit NAME=VALUE]... [--hist] FILE|-
//
// One reading a line: date and time (ISO "2024-05-01 10:00[:ss]", "2024-05-01T10:00" or German
// "01.05.2024 10:00"), systolic, diastolic, heart rate, and optionally 1 for an excluded reading
// (0 or missing: valid); fields are separated by blanks, commas or semicolons; "#" starts a
// comment. An excluded reading is kept (it counts in nAnzahlRoh) and evaluated nowhere, so it may hold
// 0 for a value the recorder did not measure and a diastolic above its systolic, as the record keeps it.
// The limits are named after the record's members (nSysGwTag ... nPulsGwGesamt), take 0 to 300 and start
// at 0, as in a new record. Prints "key=value" lines named after the members; the night-to-day changes and
// the dipping values are "not defined" without day or night readings (or with a day mean of 0). Exit code 0
// with the evaluation printed, and for --help (-h) with the usage on standard output; 2 for a bad command
// line (also an unknown limit or one outside 0 to 300) and on bad input (an unreadable line, such as one
// holding a NUL byte, a reading outside 1 to 300 mmHg or /min or a diastolic above the systolic, an
// excluded one outside 0 to 300), no readings, only excluded readings, more than 350 readings, or input
// larger than any series, and when the results cannot be written (a full disk).
#include "exams/LBDMAuswertung.h"
#include "tools/common/ResultOutput.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <optional>

using orv::TDateTime;
using orv::TLBDMAuswertung;
using orv::TLBDMMesswert;

namespace {

const char* const kArten[] = {"Sys", "Dias", "Puls"};
const char* const kPhasen[] = {"Tag", "Nacht", "Gesamt"};

[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "abpm-eval: %s\n", qPrintable(message));
    std::exit(2);
}

std::optional<QTime> parseClock(const QString& text) {
    for (const char* f : {"HH:mm:ss.zzz", "HH:mm:ss", "HH:mm", "H:mm"}) {
        const QTime t = QTime::fromString(text, QLatin1String(f));
        if (t.isValid())
            return t;
    }
    return std::nullopt;
}

std::optional<QDate> parseDay(const QString& text) {
    for (const char* f : {"yyyy-MM-dd", "dd.MM.yyyy", "d.M.yyyy"}) {
        const QDate d = QDate::fromString(text, QLatin1String(f));
        if (d.isValid())
            return d;
    }
    return std::nullopt;
}

int parseInt(const QString& text, const QString& what, int line) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok)
        fail(QStringLiteral("line %1: %2 '%3' is not a whole number").arg(line).arg(what, text));
    return v;
}

// What a measurement gives: pressures and heart rate from 1 to 300 (mmHg, /min). A 0 is a failed
// measurement, not a value: taken into the means it would pull them down. A recorder marks such a reading
// as excluded and writes 0 for what it did not measure; an excluded reading is evaluated nowhere.
constexpr int kMinReading = 1;
constexpr int kMinExcludedReading = 0;
constexpr int kMaxReading = 300;
// Bounds of what is read: far beyond a series of 350 readings with comments, so that a device or a stream
// that never ends is refused instead of read for ever.
constexpr qint64 kMaxLineBytes = 4096;
constexpr qint64 kMaxInputBytes = 1024 * 1024;

int parseReading(const QString& text, const QString& what, int line, bool excluded) {
    const int v = parseInt(text, what, line);
    const int least = excluded ? kMinExcludedReading : kMinReading;
    if (v < least || v > kMaxReading)
        fail(QStringLiteral("line %1: %2 %3 is outside %4 to %5%6")
                 .arg(line)
                 .arg(what)
                 .arg(v)
                 .arg(least)
                 .arg(kMaxReading)
                 .arg(excluded ? QStringLiteral(" (an excluded reading)") : QString()));
    return v;
}

// A limit is a pressure or a heart rate as a reading gives it; 0, as in a new record, counts every reading
// above it.
constexpr int kMinLimit = 0;
constexpr int kMaxLimit = kMaxReading;

const char* const kLimitNames = "nSysGwTag, nSysGwNacht, nSysGwGesamt, nDiasGwTag, nDiasGwNacht, "
                                "nDiasGwGesamt, nPulsGwTag, nPulsGwNacht, nPulsGwGesamt";

// Reads the input line by line, the same way for a file, a pipe and a device. QFile::readLine is not used:
// on a stream that cannot seek it measures a line up to its first NUL byte, so a NUL ended the reading or
// cut the rest of its line off without a word.
class LineReader {
public:
    explicit LineReader(QFile& file) : file_(file) {}

    // The next line, without its line end; false at the end of the input. Refuses (exit 2) a line
    // longer than kMaxLineBytes, input longer than kMaxInputBytes and a line holding a NUL byte.
    bool next(QByteArray& line) {
        line.clear();
        char c = 0;
        bool any = false;
        bool nul = false;
        while (file_.getChar(&c)) {
            any = true;
            ++bytes_;
            if (c == '\n')
                break;
            nul = nul || c == '\0';
            if (line.size() == kMaxLineBytes)
                fail(QStringLiteral("line %1: longer than %2 bytes").arg(number_ + 1).arg(kMaxLineBytes));
            line += c;
        }
        if (!any)
            return false;
        ++number_;
        if (bytes_ > kMaxInputBytes)
            fail(
                QStringLiteral("line %1: the input is longer than %2 bytes, more than any series of readings")
                    .arg(number_)
                    .arg(kMaxInputBytes));
        if (nul)
            fail(QStringLiteral("line %1: holds a NUL byte, no text").arg(number_));
        return true;
    }

    int number() const { return number_; }

private:
    QFile& file_;
    int number_ = 0;
    qint64 bytes_ = 0;
};

void print(const QString& key, double v) {
    std::printf("%s=%.10g\n", qPrintable(key), v);
}
void print(const QString& key, int v) {
    std::printf("%s=%d\n", qPrintable(key), v);
}
void printNotDefined(const QString& key) {
    std::printf("%s=not defined\n", qPrintable(key));
}
void printTime(const QString& key, TDateTime t) {
    std::printf("%s=%s\n", qPrintable(key),
                qPrintable(orv::fromTDateTime(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
}

QString dipClass(double dip) {
    if (dip < 0)
        return QStringLiteral("inverted");
    if (dip < 10)
        return QStringLiteral("non-dipper");
    if (dip < 20)
        return QStringLiteral("dipper");
    return QStringLiteral("extreme");
}

} // namespace

int main(int argc, char** argv) {
    orv::tools::takeClosedPipeAsWriteFailure();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        std::printf(
            "usage: abpm-eval [--day HH:MM] [--night HH:MM] [--limit NAME=VALUE]... [--hist] FILE|-\n");
        return orv::tools::resultsWritten("abpm-eval") ? 0 : 2;
    }
    QTime day(6, 0);
    QTime night(22, 0);
    bool hist = false;
    int limits[3][3] = {};
    QString input;
    const QRegularExpression limitName(QStringLiteral("^n(Sys|Dias|Puls)Gw(Tag|Nacht|Gesamt)$"));
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                fail(QStringLiteral("%1 needs a value").arg(a));
            return args[++i];
        };
        if (a == QLatin1String("--day") || a == QLatin1String("--night")) {
            const QString v = value();
            const auto t = parseClock(v);
            if (!t)
                fail(QStringLiteral("%1: '%2' is no time of day (HH:MM)").arg(a, v));
            (a == QLatin1String("--day") ? day : night) = *t;
        } else if (a == QLatin1String("--limit")) {
            const QString v = value();
            const QString name = v.section(QLatin1Char('='), 0, 0);
            if (!v.contains(QLatin1Char('=')))
                fail(QStringLiteral("--limit: '%1' is not NAME=VALUE; NAME is one of %2")
                         .arg(v, QLatin1String(kLimitNames)));
            const auto m = limitName.match(name);
            if (!m.hasMatch())
                fail(QStringLiteral("--limit: unknown limit '%1'; the limits are %2")
                         .arg(name, QLatin1String(kLimitNames)));
            const int k = QStringList{"Sys", "Dias", "Puls"}.indexOf(m.captured(1));
            const int p = QStringList{"Tag", "Nacht", "Gesamt"}.indexOf(m.captured(2));
            bool ok = false;
            const int limit = v.section(QLatin1Char('='), 1).toInt(&ok);
            if (!ok)
                fail(QStringLiteral("--limit: the value of '%1' is not a whole number").arg(v));
            if (limit < kMinLimit || limit > kMaxLimit)
                fail(QStringLiteral("--limit: %1 %2 is outside %3 to %4")
                         .arg(name)
                         .arg(limit)
                         .arg(kMinLimit)
                         .arg(kMaxLimit));
            limits[k][p] = limit;
        } else if (a == QLatin1String("--hist")) {
            hist = true;
        } else if (a.startsWith(QLatin1String("--")) || !input.isEmpty()) {
            fail(QStringLiteral("unexpected argument '%1'").arg(a));
        } else {
            input = a;
        }
    }
    if (input.isEmpty())
        fail(QStringLiteral("no input file (use - for standard input)"));

    QFile file;
    if (input == QLatin1String("-")) {
        if (!file.open(stdin, QIODevice::ReadOnly))
            fail(QStringLiteral("standard input cannot be read"));
    } else {
        file.setFileName(input);
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("%1: %2").arg(input, file.errorString()));
    }

    // A series has readings that are not excluded (otherwise it is refused below), so its start and end
    // never fall back to "now" or to an excluded reading's time.
    TLBDMAuswertung e;
    const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    LineReader reader(file);
    QByteArray raw;
    int n = 0;
    int valid = 0;
    while (reader.next(raw)) {
        const int lineNo = reader.number();
        QString line = QString::fromUtf8(raw);
        line = line.section(QLatin1Char('#'), 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        QStringList f = line.split(separators, Qt::SkipEmptyParts);
        QString dayText = f.value(0);
        QString timeText;
        if (dayText.contains(QLatin1Char('T'))) {
            timeText = dayText.section(QLatin1Char('T'), 1);
            dayText = dayText.section(QLatin1Char('T'), 0, 0);
            f.removeFirst();
        } else {
            timeText = f.value(1);
            f = f.mid(2);
        }
        const auto d = parseDay(dayText);
        const auto t = parseClock(timeText);
        if (!d || !t)
            fail(QStringLiteral("line %1: '%2' has no date and time at its start").arg(lineNo).arg(line));
        if (f.size() < 3 || f.size() > 4)
            fail(QStringLiteral(
                     "line %1: expected systolic, diastolic, heart rate and an optional exclusion mark")
                     .arg(lineNo));
        if (n >= TLBDMAuswertung::kMaxMesswerte)
            fail(QStringLiteral("line %1: more than %2 readings")
                     .arg(lineNo)
                     .arg(TLBDMAuswertung::kMaxMesswerte));
        bool excluded = false;
        if (f.size() == 4) {
            const int x = parseInt(f[3], QStringLiteral("exclusion mark"), lineNo);
            if (x != 0 && x != 1)
                fail(QStringLiteral("line %1: the exclusion mark is 0 or 1, not %2").arg(lineNo).arg(x));
            excluded = x == 1;
        }
        const int sys = parseReading(f[0], QStringLiteral("systolic"), lineNo, excluded);
        const int dias = parseReading(f[1], QStringLiteral("diastolic"), lineNo, excluded);
        const int puls = parseReading(f[2], QStringLiteral("heart rate"), lineNo, excluded);
        if (dias > sys && !excluded)
            fail(QStringLiteral("line %1: a diastolic of %2 above the systolic of %3 is no reading")
                     .arg(lineNo)
                     .arg(dias)
                     .arg(sys));
        TLBDMMesswert& m = e.Messwerte[static_cast<size_t>(n++)];
        m.SetdtMesszeit(orv::toTDateTime(*d, *t));
        m.SetnSys(sys);
        m.SetnDias(dias);
        m.SetnPuls(puls);
        m.SetbAusgeschlossen(excluded);
        valid += excluded ? 0 : 1;
    }
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("%1: %2").arg(input, file.errorString()));
    if (n == 0)
        fail(QStringLiteral("%1: no readings").arg(input));
    if (valid == 0)
        fail(QStringLiteral("%1: all readings are excluded (%2); there is no reading to evaluate")
                 .arg(input)
                 .arg(n));
    e.nAnzahlRoh = n;

    // As a new record: readings and phase starts set, the limits through their setters.
    e.SetdtEdTagPhaseStart(day.msecsSinceStartOfDay() / 86400000.0);
    e.SetdtEdNachtPhaseStart(night.msecsSinceStartOfDay() / 86400000.0);
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 3; ++p)
            e.SetGw(static_cast<TLBDMAuswertung::Art>(k), static_cast<TLBDMAuswertung::Phase>(p),
                    limits[k][p]);
    e.MessdatenInTagNachtSplitten();
    e.StatistikErzeugen();
    e.HistogrammErzeugen();
    e.AnfangUndEndeBestimmen();

    auto key = [](const char* a, const char* b = "", const char* c = "", const char* d = "") {
        return QLatin1String(a) + QLatin1String(b) + QLatin1String(c) + QLatin1String(d);
    };
    print(QStringLiteral("nAnzahlRoh"), e.nAnzahlRoh);
    print(QStringLiteral("nAnzahlTag"), e.nAnzahlTag);
    print(QStringLiteral("nAnzahlNacht"), e.nAnzahlNacht);
    print(QStringLiteral("nAnzahlGesamt"), e.nAnzahlGesamt);
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 3; ++p) {
            const TLBDMAuswertung::Werte& w = e.werte[k][p];
            print(key("n", kArten[k], "Min", kPhasen[p]), w.nMin);
            print(key("n", kArten[k], "Max", kPhasen[p]), w.nMax);
            print(key("d", kArten[k], "Mw", kPhasen[p]), w.dMw);
            print(key("d", kArten[k], "StdAbw", kPhasen[p]), w.dStdAbw);
            print(key("n", kArten[k], "Gw", kPhasen[p]), limits[k][p]);
            print(key("nAnz", kArten[k], "GrGw", kPhasen[p]), w.nAnzGrGw);
            print(key("dProz", kArten[k], "GrGw", kPhasen[p]), w.dProzGrGw);
        }
    // The record keeps its change (0 without a day mean, -100 without night readings); compared with no
    // day or no night it means nothing.
    const auto defined = [&e](int k) {
        return e.nAnzahlTag > 0 && e.nAnzahlNacht > 0 && e.werte[k][TLBDMAuswertung::Tag].dMw != 0;
    };
    for (int k = 0; k < 3; ++k) {
        if (defined(k))
            print(key("d", kArten[k], "NachtZuTag"), e.dNachtZuTag[k]);
        else
            printNotDefined(key("d", kArten[k], "NachtZuTag"));
    }
    const char* paare[] = {"SysDias", "SysPuls"};
    for (int q = 0; q < 2; ++q)
        for (int p = 0; p < 3; ++p) {
            print(key("d", paare[q], "KorM", kPhasen[p]), e.kor[q][p].dKorM);
            print(key("d", paare[q], "KorB", kPhasen[p]), e.kor[q][p].dKorB);
            print(key("d", paare[q], "KorR", kPhasen[p]), e.kor[q][p].dKorR);
            print(key("d", paare[q], "Kov", kPhasen[p]), e.kor[q][p].dKov);
        }
    // The dipping percentage and class of the R package bp: minus the night-to-day change.
    for (int k = 0; k < 2; ++k) {
        if (!defined(k)) {
            printNotDefined(key("dip", kArten[k]));
            printNotDefined(key("dipClass", kArten[k]));
            continue;
        }
        const double dip = -e.dNachtZuTag[k];
        print(key("dip", kArten[k]), dip);
        std::printf("dipClass%s=%s\n", kArten[k], qPrintable(dipClass(dip)));
    }
    printTime(QStringLiteral("dtAnfangsZeitpunkt"), e.dtAnfangsZeitpunkt);
    printTime(QStringLiteral("dtEndeZeitpunkt"), e.dtEndeZeitpunkt);
    print(QStringLiteral("bHistSysUeberHalb"), e.bHistSysUeberHalb ? 1 : 0);
    print(QStringLiteral("bHistDiasUeberHalb"), e.bHistDiasUeberHalb ? 1 : 0);
    print(QStringLiteral("bHistPulsUeberHalb"), e.bHistPulsUeberHalb ? 1 : 0);
    if (hist) {
        for (int k = 0; k < 3; ++k)
            for (int p = 0; p < 3; ++p)
                for (int b = 0; b < TLBDMAuswertung::kHistBins[k]; ++b) {
                    const int c = k == 0 ? e.nHistSys[p][b] : k == 1 ? e.nHistDias[p][b] : e.nHistPuls[p][b];
                    const double s = k == 0   ? e.dHistSys[p][b]
                                     : k == 1 ? e.dHistDias[p][b]
                                              : e.dHistPuls[p][b];
                    print(key("nHist", kArten[k], kPhasen[p]) + QStringLiteral("[%1]").arg(b), c);
                    print(key("dHist", kArten[k], kPhasen[p]) + QStringLiteral("[%1]").arg(b), s);
                }
    }
    return orv::tools::resultsWritten("abpm-eval") ? 0 : 2;
}
