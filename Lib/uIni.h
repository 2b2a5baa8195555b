#pragma once
// The settings file: an ordered in-memory INI file of our own. Keys keep file
// order; a value is the raw text after the first '='; ';' and '#' start a
// comment only at the start of a line. Every read and write is traced once
// the log is initialised.

#include <QString>
#include <QStringList>

class TMemIni {
public:
    explicit TMemIni(const QString &AFileName);
    ~TMemIni();
    TMemIni(const TMemIni &) = delete;
    TMemIni &operator=(const TMemIni &) = delete;

    [[nodiscard]] const QString &FileName() const { return FFileName; }
    bool NeedUpdate = false;

    [[nodiscard]] QString ReadString(const QString &Section, const QString &Ident, const QString &Default);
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
extern QStringList OpenedIniFiles;

[[nodiscard]] QString AppFilePathWithoutExt();
[[nodiscard]] QString GetIniFilePath();
[[nodiscard]] QString OpenIniFile();
QString CloseIniFile();
qint32 OpenedIniNum(const QString &FileName);
