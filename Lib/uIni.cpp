#include "Lib/uIni.h"
#include "Lib/uTypes.h"
// Placeholder: the foundation work replaces this file.
struct TMemIni::Impl {};
TMemIni *IniFile = nullptr;
QStringList OpenedIniFiles;
TMemIni::TMemIni(const QString &AFileName) : D(new Impl), FFileName(AFileName) {}
TMemIni::~TMemIni() { delete D; }
QString TMemIni::ReadString(const QString &, const QString &, const QString &Default) { return Default; }
qint32 TMemIni::ReadInteger(const QString &, const QString &, qint32 Default) { return Default; }
qint64 TMemIni::ReadInt64(const QString &, const QString &, qint64 Default) { return Default; }
bool TMemIni::ReadBool(const QString &, const QString &, bool Default) { return Default; }
void TMemIni::WriteString(const QString &, const QString &, const QString &) { NeedUpdate = true; }
void TMemIni::WriteInteger(const QString &, const QString &, qint32) { NeedUpdate = true; }
void TMemIni::WriteBool(const QString &, const QString &, bool) { NeedUpdate = true; }
void TMemIni::UpdateFile() {}
QStringList TMemIni::ReadSections() const { return {}; }
QStringList TMemIni::ReadSection(const QString &) const { return {}; }
bool TMemIni::SectionExists(const QString &) const { return false; }
bool TMemIni::ValueExists(const QString &, const QString &) const { return false; }
QString AppFilePathWithoutExt() { return QString(); }
QString GetIniFilePath() { return AppFilePathWithoutExt() + QStringLiteral(".ini"); }
QString OpenIniFile() { return Ok; }
QString CloseIniFile() { return Ok; }
qint32 OpenedIniNum(const QString &FileName) { return OpenedIniFiles.indexOf(FileName); }
