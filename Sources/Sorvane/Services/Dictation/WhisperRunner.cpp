/*
 * Runs an external speech engine program on a recorded WAV file and returns the text it prints.
 * transcribe() skips recordings that hold only a header, finds the engine through the locator, and
 * derives a time limit and an output limit from the clip's length. It then starts the engine in
 * its own process group and collects standard output as the transcript and standard error as a
 * bounded tail, which it also reads for whisper's progress. On timeout or on too much output it
 * kills the group, maps the end to a result or an error, and finally rewrites vocabulary terms in
 * the user's spelling. The static helpers hold no state and are also called on their own.
 */
#include "Services/Dictation/WhisperRunner.h"

#include "Platform/ChildProcess.h"
#include "Support/ProcessEnd.h"
#include "Platform/ResourceLocator.h"

#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <coroutine>
#include <memory>
#include <csignal>
#include <sys/types.h>

namespace sorvane {

Q_LOGGING_CATEGORY(lcSpeech, "sorvane.speech")

namespace {

// A WAV file's header, as the recorder writes it; the samples follow.
constexpr qsizetype wavHeaderBytes = 44;

// Bytes that are not valid UTF-8 count as no text at all.
std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    // Stateless: a sequence cut off at the end is an error too, not pending input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    // LF, VT, FF, CR, NEL and the Unicode line and paragraph separators.
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// Lines split at every kind of line break (a CR LF pair counts once), empty ones dropped.
QStringList nonEmptyLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    // The loop runs to text.size() so that a last line without a break is kept. For "a\r\nb", the
    // CR ends "a", the LF sees an empty span that is dropped, and the end gives "b".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i)))
            continue;
        if (i > start)
            lines.append(text.mid(start, i - start));
        start = i + 1;
    }
    return lines;
}

QString trimmedBlanksAndTabs(QString text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only spaces and tabs are removed, unlike QString::trimmed, which strips every kind of
    // whitespace.
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// A decimal number such as "40", "-3", "12.5" or "1e2"; never "inf" or "nan".
std::optional<double> parseDecimal(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

qsizetype graphemeCount(const QString &text)
{
    // Counts boundaries after the start, so "ab" gives 2, an empty string gives 0, and a letter
    // with a combining accent counts once.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

WhisperRunner::WhisperRunner() : m_locator(&WhisperRunner::locateEngine) {}

WhisperRunner::WhisperRunner(EngineLocator locator) : m_locator(std::move(locator)) {}

WhisperRunner::WhisperRunner(EngineLocator locator, Limits limits)
    : m_locator(std::move(locator)), m_limits(limits)
{
}

std::chrono::milliseconds WhisperRunner::Limits::timeLimit(double clipSeconds) const
{
    // NaN and infinities become 0 and lengths are capped at one day. A 10-second clip gives 10 ×
    // timePerClipSecond seconds, never less than timeFloor.
    const double seconds = std::isfinite(clipSeconds) ? std::clamp(clipSeconds, 0.0, 86400.0) : 0.0;
    const auto scaled = std::chrono::milliseconds(qint64(seconds * timePerClipSecond * 1000));
    return std::max(timeFloor, scaled);
}

qsizetype WhisperRunner::Limits::transcriptLimit(double clipSeconds) const
{
    const double seconds = std::isfinite(clipSeconds) ? std::clamp(clipSeconds, 0.0, 86400.0) : 0.0;
    // Grows linearly from transcriptFloorBytes by transcriptBytesPerClipSecond for each second of
    // the clip.
    return transcriptFloorBytes + qsizetype(seconds * double(transcriptBytesPerClipSecond));
}

double WhisperRunner::clipSeconds(const QString &audioPath)
{
    QFile file(audioPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The byte rate sits at offset 28 of the header. For a 16 kHz mono 16-bit file of 320044
    // bytes, it gives (320044 − 44) / 32000 = 10 seconds.
    const QByteArray header = file.read(wavHeaderBytes);
    const auto little32 = [&header](int at) {
        // Reads the bytes at at+3 down to at, so the last byte in the file becomes the highest.
        quint32 value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(header.at(at + i));
        return value;
    };
    // A file that is not a full WAV header, or one whose byte rate is 0, falls through to the
    // fixed 32000 bytes a second. An unopenable file gives 0, so the limits fall to their floors.
    if (header.size() == wavHeaderBytes && header.startsWith("RIFF") && header.mid(8, 4) == "WAVE") {
        const quint32 byteRate = little32(28);
        if (byteRate > 0)
            return double(std::max<qint64>(file.size() - wavHeaderBytes, 0)) / byteRate;
    }
    // The recorder's own format: 16 kHz, mono, 16-bit.
    return double(file.size()) / 32000.0;
}

bool WhisperRunner::holdsNoSamples(const QString &audioPath)
{
    // A WAV file that is its header alone: the recorder wrote it, the microphone nothing.
    QFile file(audioPath);
    // Only a file of at most 44 bytes that begins as RIFF/WAVE counts. An unopenable file returns
    // false, so the engine still runs and reports the problem.
    if (!file.open(QIODevice::ReadOnly) || file.size() > wavHeaderBytes)
        return false;
    const QByteArray head = file.read(12);
    return head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE";
}

QString WhisperRunner::programName(SpeechEngine engine)
{
    return engine == SpeechEngine::Parakeet ? QStringLiteral("parakeet-cli") : QStringLiteral("whisper-cli");
}

std::optional<QString> WhisperRunner::locateEngine(SpeechEngine engine)
{
    // The engines are not part of Sorvane and not packaged, so one the user installed on PATH counts too.
    return ResourceLocator::executable(programName(engine), ResourceLocator::Search::BundleThenPath);
}

int WhisperRunner::threadCount(int processors)
{
    // Leaves two processors free, with at least 2 threads and at most 8. For example, 4 processors
    // give 2, 12 give 8 (from 10), and 1 gives 2.
    return std::min(std::max(processors - 2, 2), 8);
}

QStringList WhisperRunner::arguments(const SpeechModel &model, const QString &modelPath, const QString &audioPath,
                                     const QStringList &vocabulary, int threads)
{
    const QString threadText = QString::number(threads);
    // Parakeet gets no language, prompt, timestamp or progress options.
    if (model.engine == SpeechEngine::Parakeet) {
        return {QStringLiteral("--model"), modelPath, QStringLiteral("--file"), audioPath,
                QStringLiteral("--threads"), threadText, QStringLiteral("--no-prints")};
    }
    QStringList arguments{QStringLiteral("--model"), modelPath,
                          QStringLiteral("--file"), audioPath,
                          QStringLiteral("--no-timestamps"), QStringLiteral("--no-prints"),
                          QStringLiteral("--print-progress"),
                          QStringLiteral("--language"), model.isEnglishOnly ? QStringLiteral("en") : QStringLiteral("auto"),
                          QStringLiteral("--threads"), threadText,
                          QStringLiteral("--suppress-nst")};
    // The terms go to whisper as one prompt, for example "Sorvane, Qt".
    if (!vocabulary.isEmpty())
        arguments << QStringLiteral("--prompt") << vocabulary.join(QStringLiteral(", "));
    return arguments;
}

QProcessEnvironment WhisperRunner::engineEnvironment(QProcessEnvironment environment)
{
    environment = childEnvironment(std::move(environment));
    // OpenMP's worker threads spin while they wait by default, which on a desktop
    // where other programs want the processors slows a run down many times over.
    if (!environment.contains(QStringLiteral("OMP_WAIT_POLICY")))
        environment.insert(QStringLiteral("OMP_WAIT_POLICY"), QStringLiteral("passive"));
    return environment;
}

std::optional<double> WhisperRunner::latestWhisperProgress(const QByteArray &standardError)
{
    const auto text = decodeUtf8(standardError);
    if (!text)
        return std::nullopt;
    const QStringList lines = nonEmptyLines(*text);
    // Lines are scanned from the last one back, so the newest report wins. A line such as
    // "progress = 40%" gives 40, and lines without "progress", or whose last "%" comes before its
    // last "=", are skipped.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!line->contains(QLatin1String("progress")))
            continue;
        const qsizetype equals = line->lastIndexOf(QLatin1Char('='));
        const qsizetype percent = line->lastIndexOf(QLatin1Char('%'));
        if (equals < 0 || percent < 0 || percent < equals)
            continue;
        if (auto value = parseDecimal(trimmedBlanksAndTabs(line->mid(equals + 1, percent - equals - 1))))
            return value;
    }
    return std::nullopt;
}

double WhisperRunner::progressFraction(double percent)
{
    // 40 gives 0.4, while 0 gives 0.02 (the value reported before launch) and 100 gives 0.97. The
    // bar therefore never drops below its start or reaches full from the engine's report alone.
    return std::min(std::max(percent / 100.0, 0.02), 0.97);
}

QString WhisperRunner::failureDetail(const QByteArray &standardError)
{
    // Output that is not valid UTF-8 gives an empty detail.
    const QString text = decodeUtf8(standardError).value_or(QString());
    // Splits only at LF, unlike nonEmptyLines, and keeps the last two lines joined by a space.
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > 2)
        lines = lines.mid(lines.size() - 2);
    return lines.join(QLatin1Char(' '));
}

std::optional<QString> WhisperRunner::reportedError(const QByteArray &standardError)
{
    const QString text = decodeUtf8(standardError).value_or(QString());
    const QStringList lines = nonEmptyLines(text);
    // The last line starting with "error:" after trimming wins. It is returned trimmed.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString trimmed = line->trimmed();
        if (trimmed.startsWith(QLatin1String("error:")))
            return trimmed;
    }
    return std::nullopt;
}

QString WhisperRunner::normalizeVocabulary(const QString &text, const QStringList &vocabulary)
{
    QStringList terms = vocabulary;
    // Terms are ordered by user-perceived length, longest first. The sort is stable, so terms of
    // equal length keep their given order.
    std::stable_sort(terms.begin(), terms.end(), [](const QString &a, const QString &b) {
        return graphemeCount(a) > graphemeCount(b);
    });

    QString result = text;
    for (const QString &term : std::as_const(terms)) {
        if (term.isEmpty())
            continue; // would match between every two non-letters and change nothing
        // The lookarounds forbid a letter or digit on either side, so "cat" does not match inside
        // "concatenate". The case-insensitive match lets "SORVANE" become the term as typed.
        const QRegularExpression expression(
            QStringLiteral("(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(term)
                + QStringLiteral("(?![\\p{L}\\p{N}])"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        if (!expression.isValid())
            continue;
        // Built by hand so the term is inserted literally ("\1" or "$" stay as typed).
        QString replaced;
        qsizetype copiedUpTo = 0;
        auto matches = expression.globalMatch(result);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            // Copies the text between matches unchanged, then the term in its own spelling.
            replaced += QStringView(result).mid(copiedUpTo, match.capturedStart() - copiedUpTo);
            replaced += term;
            copiedUpTo = match.capturedEnd();
        }
        replaced += QStringView(result).mid(copiedUpTo);
        // Each term works on the text the previous terms produced.
        result = replaced;
    }
    return result;
}

QCoro::Task<Result<QString, SorvaneError>> WhisperRunner::transcribe(QString audioPath, SpeechModel model,
                                                                     QString modelPath, QStringList vocabulary,
                                                                     ProgressCallback progress) const
{
    // Checked before locating the engine, so an empty recording is reported as empty even when no
    // engine is installed.
    if (holdsNoSamples(audioPath)) {
        qCInfo(lcSpeech) << "The recording holds no sound: the microphone delivered no samples, so the speech engine is"
                            " not run.";
        co_return SorvaneError::emptyTranscript();
    }
    // A locator that is not set counts as no engine found.
    const std::optional<QString> program = m_locator ? m_locator(model.engine) : std::nullopt;
    if (!program)
        co_return SorvaneError::missingEngine();

    // Only whisper is given --print-progress, so only its standard error is searched for progress.
    const bool reportsProgress = model.engine == SpeechEngine::Whisper;
    auto report = [&progress](double fraction) {
        if (progress)
            progress(fraction);
    };

    const double clip = clipSeconds(audioPath);
    const auto timeLimit = m_limits.timeLimit(clip);
    const qsizetype transcriptLimit = m_limits.transcriptLimit(clip);
    const qsizetype standardErrorLimit = m_limits.standardErrorBytes;

    QProcess process;
    process.setProgram(*program);
    // QThread::idealThreadCount gives the number of processors to threadCount.
    process.setArguments(arguments(model, modelPath, audioPath, vocabulary, threadCount(QThread::idealThreadCount())));
    // The engine gets this program's standard input and working directory.
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.setProcessEnvironment(engineEnvironment(QProcessEnvironment::systemEnvironment()));
    // Its own process group, so that ending a run ends whatever the engine started too.
    endWithThisProgram(process, SIGKILL, [] { ::setpgid(0, 0); });

    enum class Stopped { No, TimeLimit, Flood };
    Stopped stopped = Stopped::No;
    // Only the first reason is kept, so a timeout after a flood still reports the flood. The
    // negative pid kills the whole process group the engine leads.
    auto stop = [&process, &stopped](Stopped reason) {
        if (stopped != Stopped::No)
            return;
        stopped = reason;
        if (const qint64 pid = process.processId(); pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
    };

    QByteArray standardOutput;
    QByteArray standardError;
    auto readStandardOutput = [&] {
        const QByteArray chunk = process.readAllStandardOutput();
        // After a stop, output is still drained so the pipe does not fill, but it is dropped.
        if (stopped != Stopped::No)
            return;
        standardOutput += chunk;
        // Past the limit, the collected text is cleared and the run is stopped as a flood.
        if (standardOutput.size() > transcriptLimit) {
            standardOutput.clear();
            stop(Stopped::Flood);
        }
    };
    auto readStandardError = [&] {
        const QByteArray chunk = process.readAllStandardError();
        if (chunk.isEmpty())
            return;
        standardError += chunk;
        // Keeps only the last standardErrorLimit bytes, which is where progress and error lines
        // are looked for.
        if (standardError.size() > standardErrorLimit)
            standardError = standardError.right(standardErrorLimit);
        // Progress is not reported once a run has been stopped.
        if (reportsProgress && stopped == Stopped::No) {
            if (auto percent = latestWhisperProgress(standardError))
                report(progressFraction(*percent));
        }
    };
    // With the process as context object, these connections end when it does.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, readStandardOutput);
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, readStandardError);

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &process, [&stop] { stop(Stopped::TimeLimit); });

    // Reported before launch, so the bar moves even for an engine that reports no progress.
    report(0.02);
    process.start(QIODevice::ReadOnly);
    // A process that failed to start is NotRunning, and no deadline is armed for it.
    if (process.state() != QProcess::NotRunning)
        deadline.start(timeLimit);
    co_await ProcessEnd(process);
    deadline.stop();
    // A program that could not be started reports the process's own reason.
    if (process.error() == QProcess::FailedToStart)
        co_return SorvaneError::transcriptionFailed(process.errorString());

    // A last drain of anything still buffered. The disconnect then keeps the reading lambdas,
    // which refer to local variables, from being called again.
    readStandardOutput();
    readStandardError();
    process.disconnect();
    // A limit of 90000 ms gives "90 seconds", exactly 1 second gives the singular, and anything
    // under a second gives the text without a number.
    if (stopped == Stopped::TimeLimit) {
        const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(timeLimit).count();
        if (seconds <= 0)
            co_return SorvaneError::transcriptionFailed(QStringLiteral("The speech engine did not finish in time and was stopped."));
        co_return SorvaneError::transcriptionFailed(
            (seconds == 1 ? QStringLiteral("The speech engine did not finish within %1 second and was stopped.")
                          : QStringLiteral("The speech engine did not finish within %1 seconds and was stopped."))
                .arg(seconds));
    }
    if (stopped == Stopped::Flood)
        co_return SorvaneError::transcriptionFailed(
            QStringLiteral("The speech engine gave far more text than the recording can hold and was stopped."));

    // Killed by a signal is a failure, whatever exit code the process object shows.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        co_return SorvaneError::transcriptionFailed(failureDetail(standardError));

    // Standard output that is not valid UTF-8 is treated as no transcript.
    const QString transcript = decodeUtf8(standardOutput).value_or(QString()).trimmed();
    if (transcript.isEmpty()) {
        // Some engine versions refuse an option or an unreadable file with an "error:"
        // line and status 0: that is a failure, not silence.
        if (auto error = reportedError(standardError))
            co_return SorvaneError::transcriptionFailed(*error);
        co_return SorvaneError::emptyTranscript();
    }
    // Recognised words are given the spelling from the user's vocabulary.
    co_return normalizeVocabulary(transcript, vocabulary);
}

} // namespace sorvane
