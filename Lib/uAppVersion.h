#pragma once
// The program's own version block: four version numbers, flags and a file
// date in a fixed part, plus string tables and translations, in the binary
// layout of a Windows version resource (VS_VERSIONINFO).
//
// Linux executables have no resource section: the build places the block in
// the ELF section "tarnivo_version" of each executable
// (cmake/TarnivoVersionBlock.cmake) and TVersionInfo::Load reads it from
// there. A missing or damaged block raises EVersionResourceError, which
// passes to the caller.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

#include <array>
#include <memory>
#include <stdexcept>

class EVersionResourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TVersionFixedInfo {
    std::array<quint16, 4> FileVersion{};    // major, minor, revision, build
    std::array<quint16, 4> ProductVersion{}; // the same order
    quint32 FileFlagsMask = 0;
    quint32 FileFlags = 0;
    quint32 FileOS = 0;
    quint32 FileType = 0;
    quint32 FileSubType = 0;
    quint64 FileDate = 0;
};

// One string table: its language and code page key ("041904E3") and its
// name/value pairs in block order.
struct TVersionStringTable {
    QString Name;
    QList<QPair<QString, QString>> Values;
    // The value of Key, or the empty text.
    [[nodiscard]] QString Value(const QString &Key) const;
};

struct TVersionStringFileInfo {
    QList<TVersionStringTable> Tables;
};

struct TVersionTranslation {
    quint16 Language = 0;
    quint16 CodePage = 0;
};

struct TVersionVarFileInfo {
    QList<TVersionTranslation> Translations;
};

// The parsed block.
struct TVersionResource {
    TVersionFixedInfo FixedInfo;
    TVersionStringFileInfo StringFileInfo;
    TVersionVarFileInfo VarFileInfo;
};

// Parses a version block; every length and offset is checked against the
// data. Throws EVersionResourceError for damaged data.
[[nodiscard]] TVersionResource ParseVersionResource(QByteArrayView Data);

// The bytes of the running executable's own version block section (empty
// when the executable carries none).
[[nodiscard]] QByteArrayView OwnVersionBlock();

class TVersionInfo {
public:
    TVersionInfo();
    ~TVersionInfo();
    TVersionInfo(const TVersionInfo &) = delete;
    TVersionInfo &operator=(const TVersionInfo &) = delete;

    // Reads and parses the running executable's version block. Instance is
    // the module handle of other platforms; Linux has only the running
    // executable's own block, which is always read. Throws
    // EVersionResourceError for a missing or damaged block.
    void Load(qint32 Instance = 0);

    // The parsed parts; valid while this object lives (copy what you need).
    [[nodiscard]] const TVersionFixedInfo &GetFixedInfo() const;
    [[nodiscard]] const TVersionStringFileInfo &GetStringFileInfo() const;
    [[nodiscard]] const TVersionVarFileInfo &GetVarFileInfo() const;

private:
    std::unique_ptr<TVersionResource> FVersResource;
};
