#pragma once
// Update archives for the tests, written with libzip.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <zip.h>

namespace {

struct TZipEntry {
    TZipEntry(const QString &TheName, const QByteArray &TheData, std::optional<mode_t> TheMode = std::nullopt)
        : Name(TheName), Data(TheData), Mode(TheMode)
    {
    }
    // A symbolic link to Target.
    static TZipEntry SymLink(const QString &Name, const QByteArray &Target)
    {
        TZipEntry Entry(Name, Target);
        Entry.IsSymLink = true;
        return Entry;
    }
    static TZipEntry Folder(const QString &Name)
    {
        TZipEntry Entry(Name, {});
        Entry.IsFolder = true;
        return Entry;
    }
    // A file stored as an entry of another system, without Unix rights
    // (libzip stores 0666 otherwise).
    static TZipEntry Foreign(const QString &Name, const QByteArray &Data)
    {
        TZipEntry Entry(Name, Data);
        Entry.NoUnixRights = true;
        return Entry;
    }

    QString Name;
    QByteArray Data;              // a symbolic link's target for IsSymLink
    std::optional<mode_t> Mode;   // permission bits stored as a Unix entry
    bool IsSymLink = false;
    bool IsFolder = false;
    bool NoUnixRights = false;
};

// Writes the archive Path with Entries, in order; files are stored
// uncompressed, so their bytes can be found in the archive. True on success.
inline bool WriteZip(const QString &Path, const QList<TZipEntry> &Entries)
{
    int Error = 0;
    zip_t *Archive = zip_open(QFile::encodeName(Path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &Error);
    if (Archive == nullptr)
        return false;
    bool Good = true;
    for (const TZipEntry &Entry : Entries) {
        const QByteArray Name = Entry.Name.toUtf8();
        zip_int64_t Index = -1;
        if (Entry.IsFolder) {
            Index = zip_dir_add(Archive, Name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip reads the data when the archive is closed: give it a copy it frees.
            void *Copy = ::malloc(size_t(std::max<qsizetype>(Entry.Data.size(), 1)));
            ::memcpy(Copy, Entry.Data.constData(), size_t(Entry.Data.size()));
            zip_source_t *Source = zip_source_buffer(Archive, Copy, zip_uint64_t(Entry.Data.size()), 1);
            Index = Source ? zip_file_add(Archive, Name.constData(), Source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
            if (Index < 0 && Source)
                zip_source_free(Source);
            if (Index >= 0)
                Good = Good && zip_set_file_compression(Archive, zip_uint64_t(Index), ZIP_CM_STORE, 0) == 0;
        }
        if (Index < 0) {
            Good = false;
            continue;
        }
        std::optional<mode_t> Attributes;
        if (Entry.IsSymLink)
            Attributes = S_IFLNK | 0777;
        else if (Entry.Mode)
            Attributes = (Entry.IsFolder ? S_IFDIR : S_IFREG) | *Entry.Mode;
        if (Entry.NoUnixRights)
            Good = Good && zip_file_set_external_attributes(Archive, zip_uint64_t(Index), 0, ZIP_OPSYS_DOS, 0) == 0;
        else if (Attributes)
            Good = Good && zip_file_set_external_attributes(Archive, zip_uint64_t(Index), 0, ZIP_OPSYS_UNIX,
                                                            zip_uint32_t(*Attributes) << 16) == 0;
    }
    if (zip_close(Archive) != 0) {
        zip_discard(Archive);
        return false;
    }
    return Good;
}

// Rewrites every occurrence of the stored name From in the archive Path as
// To (of the same length), in the local headers and the central directory
// alike: gives archives that libzip would not write, such as one holding a
// name twice. True when the name was found.
inline bool RenameStoredEntries(const QString &Path, const QByteArray &From, const QByteArray &To)
{
    QFile File(Path);
    if (From.size() != To.size() || !File.open(QIODevice::ReadWrite))
        return false;
    QByteArray Bytes = File.readAll();
    if (!Bytes.contains(From))
        return false;
    Bytes.replace(From, To);
    return File.seek(0) && File.write(Bytes) == Bytes.size();
}

// Changes one byte in the middle of the stored (uncompressed) Data of an
// entry of the archive Path, so that its check sum fails only once most of
// it has been read. True when Data was found.
inline bool DamageStoredData(const QString &Path, const QByteArray &Data)
{
    QFile File(Path);
    if (Data.size() < 2000 || !File.open(QIODevice::ReadWrite))
        return false;
    QByteArray Bytes = File.readAll();
    const qsizetype Start = Bytes.indexOf(Data.left(1000));
    if (Start < 0)
        return false;
    const qsizetype At = Start + Data.size() * 5 / 6;
    Bytes[At] = char(Bytes[At] ^ 0x55);
    return File.seek(0) && File.write(Bytes) == Bytes.size();
}

} // namespace

namespace {

// Sets a 16-bit field of the headers of entry Name in the archive Path (at
// CentralOffset in its central directory record and LocalOffset in its
// local header): gives entries libzip would not write, such as one marked
// encrypted or compressed by a method nobody reads. True when both were found.
inline bool SetEntryField(const QString &Path, const QByteArray &Name, int CentralOffset, int LocalOffset, quint16 Value)
{
    QFile File(Path);
    if (!File.open(QIODevice::ReadWrite))
        return false;
    QByteArray Bytes = File.readAll();
    const auto Read16 = [&](qsizetype At) { return quint16(quint8(Bytes[At]) | quint8(Bytes[At + 1]) << 8); };
    const auto Set = [&](const QByteArray &Signature, int NameLengthAt, int NameAt, int FieldAt) {
        for (qsizetype At = Bytes.indexOf(Signature); At >= 0; At = Bytes.indexOf(Signature, At + 1)) {
            if (At + NameAt + Name.size() > Bytes.size() || Read16(At + NameLengthAt) != Name.size() ||
                Bytes.mid(At + NameAt, Name.size()) != Name)
                continue;
            Bytes[At + FieldAt] = char(Value & 0xff);
            Bytes[At + FieldAt + 1] = char(Value >> 8);
            return true;
        }
        return false;
    };
    const bool Central = Set(QByteArray("PK\x01\x02", 4), 28, 46, CentralOffset);
    const bool Local = Set(QByteArray("PK\x03\x04", 4), 26, 30, LocalOffset);
    return Central && Local && File.seek(0) && File.write(Bytes) == Bytes.size();
}
// The general purpose flags (bit 0: encrypted) and the compression method.
inline bool MarkEncrypted(const QString &Path, const QByteArray &Name) { return SetEntryField(Path, Name, 8, 6, 1); }
inline bool SetCompressionMethod(const QString &Path, const QByteArray &Name, quint16 Method)
{
    return SetEntryField(Path, Name, 10, 8, Method);
}

} // namespace
