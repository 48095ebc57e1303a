/*
 * Records PCM samples into a WAV file. open() creates the file and writes a header whose sizes are
 * zero, write() appends sample bytes and counts them, and finish() writes the header again at
 * offset 0 with the counted size before closing. The calls go in that order, and discard() removes
 * the file instead of keeping it. repairHeader() works on a closed file and sets its sizes from
 * the file's length.
 */
#include "Services/Dictation/WavFileWriter.h"

#include "Support/StoredFile.h"

#include <QtEndian>
#include <algorithm>

namespace sorvane {

namespace {

// The RIFF size field holds 36 + data bytes and must fit in 32 bits, so data may reach 0xFFFFFFFF
// − 36 = 4294967259 bytes, about 37 hours at 32000 bytes a second.
constexpr qint64 largestData = 0xFFFFFFFFLL - (WavFileWriter::headerSize - 8);

// qToLittleEndian gives the same byte order on any host, as the WAV header requires.
void appendLittleEndian32(QByteArray &bytes, quint32 value)
{
    char buffer[4];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, 4);
}

void appendLittleEndian16(QByteArray &bytes, quint16 value)
{
    char buffer[2];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, 2);
}

} // namespace

WavFileWriter::WavFileWriter() : m_format(Format{}) {}
WavFileWriter::WavFileWriter(Format format) : m_format(format) {}

WavFileWriter::~WavFileWriter()
{
    if (m_file.isOpen())
        m_file.close();
}

QByteArray WavFileWriter::header(const Format &format, quint32 dataSize)
{
    // The bytes of one frame: mono 16-bit gives 1 × 16 / 8 = 2, and stereo 24-bit gives 6.
    const quint16 blockAlign = static_cast<quint16>(format.channelCount * format.bitsPerSample / 8);
    QByteArray bytes;
    bytes.reserve(headerSize);
    bytes.append("RIFF", 4);
    // The count leaves out the 8 bytes of "RIFF" and of this field itself, so 32000 data bytes
    // give 36 + 32000 = 32036.
    appendLittleEndian32(bytes, static_cast<quint32>(headerSize - 8 + dataSize));
    bytes.append("WAVE", 4);
    bytes.append("fmt ", 4);
    appendLittleEndian32(bytes, 16);
    appendLittleEndian16(bytes, 1); // integer PCM
    appendLittleEndian16(bytes, static_cast<quint16>(format.channelCount));
    appendLittleEndian32(bytes, static_cast<quint32>(format.sampleRate));
    // The byte rate is sampleRate × blockAlign, 16000 × 2 = 32000 for the default format, the
    // number WhisperRunner::clipSeconds divides by.
    appendLittleEndian32(bytes, static_cast<quint32>(format.sampleRate) * blockAlign);
    appendLittleEndian16(bytes, blockAlign);
    appendLittleEndian16(bytes, static_cast<quint16>(format.bitsPerSample));
    bytes.append("data", 4);
    appendLittleEndian32(bytes, dataSize);
    return bytes;
}

namespace {

// What the user reads: what failed and the system's reason.
QString failure(const QFile &file)
{
    return StoredFile::writeFailureMessage(QStringLiteral("recording"), file.errorString());
}

} // namespace

bool WavFileWriter::open(const QString &path, QString *error)
{
    m_path = path;
    // Reset so that a writer opened again counts its samples from zero.
    m_dataSize = 0;
    m_file.setFileName(path);
    // Unbuffered: a full disk fails the write that meets it, with the system's reason.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        if (error)
            *error = failure(m_file);
        return false;
    }
    // A zero-size header comes first so that the samples start at byte 44, and a file cut off
    // before finish() still has a header that repairHeader can overwrite.
    const QByteArray bytes = header(m_format, 0);
    if (m_file.write(bytes) != bytes.size()) {
        if (error)
            *error = failure(m_file);
        // Removes the file this call has just created.
        discard();
        return false;
    }
    return true;
}

bool WavFileWriter::write(const char *data, qint64 size, QString *error)
{
    if (!m_file.isOpen()) {
        if (error)
            *error = QStringLiteral("The recording file is not open.");
        return false;
    }
    // Checked before writing, so data that is refused puts no bytes on disk.
    if (m_dataSize + size > largestData) {
        if (error)
            *error = QStringLiteral("The recording is too long for a WAV file.");
        return false;
    }
    if (m_file.write(data, size) != size) {
        if (error)
            *error = failure(m_file);
        return false;
    }
    m_dataSize += size;
    return true;
}

bool WavFileWriter::finish(QString *error)
{
    if (!m_file.isOpen()) {
        if (error)
            *error = QStringLiteral("The recording file is not open.");
        return false;
    }
    // This fits in 32 bits because write() never lets m_dataSize pass largestData.
    const QByteArray bytes = header(m_format, static_cast<quint32>(m_dataSize));
    // Seeking to 0 overwrites the zero sizes that open() wrote.
    const bool written = m_file.seek(0) && m_file.write(bytes) == bytes.size() && m_file.flush();
    if (!written && error)
        *error = failure(m_file);
    // The file is closed whether or not the header was written.
    m_file.close();
    // Checked after closing, so an error reported during the close also counts as a failure.
    if (written && m_file.error() != QFileDevice::NoError) {
        if (error)
            *error = failure(m_file);
        return false;
    }
    return written;
}

bool WavFileWriter::repairHeader(const QString &path) { return repairHeader(path, Format{}); }

bool WavFileWriter::repairHeader(const QString &path, const Format &format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // A file shorter than 44 bytes gives a negative count and is refused.
    const qint64 data = file.size() - headerSize;
    if (data < 0 || data > largestData)
        return false;
    // Whole samples only.
    const qint64 whole = data - data % std::max(1, format.channelCount * format.bitsPerSample / 8);
    // Odd trailing bytes fall outside the declared size. For example, 32001 data bytes in mono
    // 16-bit give 32000. std::max(1, …) keeps the modulo defined when a frame is smaller than one
    // byte.
    const QByteArray bytes = header(format, static_cast<quint32>(whole));
    // The file has just been opened, so this reads from byte 0. A header that already matches
    // means nothing is written, and a mismatch makes the code seek back before writing.
    if (file.read(headerSize) == bytes)
        return true;
    return file.seek(0) && file.write(bytes) == bytes.size() && file.flush();
}

void WavFileWriter::discard()
{
    if (m_file.isOpen())
        m_file.close();
    // m_path is empty when open() was never called, so nothing is removed.
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

} // namespace sorvane
