#pragma once
// The settings file: an ordered in-memory INI file of our own. Keys keep file
// order; a value is the raw text after the first '='; ';' and '#' start a
// comment only at the start of a line. Every read and write is traced once
// the log is initialised.

#include <QString>
#include <QStringList>

// Sections and keys are found regardless of letter case; the first of equal
// names wins. Lines before the first section header hold no keys. A missing
// file is an empty one.
class TMemIni {
public:
    // Throws std::runtime_error with the message when the file exists but
    // cannot be read.
    explicit TMemIni(const QString &AFileName);
    ~TMemIni();
    TMemIni(const TMemIni &) = delete;
    TMemIni &operator=(const TMemIni &) = delete;

    [[nodiscard]] const QString &FileName() const { return FFileName; }
    bool NeedUpdate = false;

    [[nodiscard]] QString ReadString(const QString &Section, const QString &Ident, const QString &Default);
    // Typed reads go through ReadString. Integers: an optional sign and decimal
    // digits within the type's range, else Default. Booleans: an integer, 0
    // meaning false and any other true; else Default.
    [[nodiscard]] qint32 ReadInteger(const QString &Section, const QString &Ident, qint32 Default);
    [[nodiscard]] qint64 ReadInt64(const QString &Section, const QString &Ident, qint64 Default);
    [[nodiscard]] bool ReadBool(const QString &Section, const QString &Ident, bool Default);
    void WriteString(const QString &Section, const QString &Ident, const QString &Value);
    void WriteInteger(const QString &Section, const QString &Ident, qint32 Value);
    void WriteBool(const QString &Section, const QString &Ident, bool Value);

    // Writes the whole content back (temporary file + rename, under the file
    // lock). Throws std::runtime_error with the message when that fails.
    void UpdateFile();

    [[nodiscard]] QStringList ReadSections() const;                      // file order
    [[nodiscard]] QStringList ReadSection(const QString &Section) const; // keys, file order
    [[nodiscard]] bool SectionExists(const QString &Section) const;
    [[nodiscard]] bool ValueExists(const QString &Section, const QString &Ident) const;

private:
    struct Impl;
    Impl *D;
    QString FFileName;
};

extern TMemIni *IniFile; // open between OpenIniFile and CloseIniFile
extern QStringList OpenedIniFiles; // files a TMemIni refuses to load again; nothing adds to it

[[nodiscard]] QString AppFilePathWithoutExt();
[[nodiscard]] QString GetIniFilePath();
// Opens GetIniFilePath() as IniFile (it must exist) and loads the lock and
// logging settings.
[[nodiscard]] QString OpenIniFile();
// Writes IniFile back when a value was written, then releases it. A failed
// write-back returns its message and leaves IniFile open.
QString CloseIniFile();
qint32 OpenedIniNum(const QString &FileName);
