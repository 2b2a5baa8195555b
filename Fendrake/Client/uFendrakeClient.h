#pragma once
// The client of the classroom server, the program on the teacher's computer
// that owns the classroom printer. The emulator asks it for its printer's
// page size and sends it picture files to print.
//
// Every operation opens its own TCP connection, exchanges a few blocks and
// closes the connection again on every path. A block is a 32-bit signed
// little-endian length followed by that many payload bytes; every command
// starts with the protocol version and this platform's path delimiter
// ("1.0;/;" on Linux). Every wait lasts at most FendrakeTCPTimeout, and an
// exchange lasts at most twice that in all, whatever the server does: the
// page-size query from the connect to its reply, the file command with its
// reply, and the final reply after a file's contents. The contents
// themselves are sent for as long as each wait sees bytes leave.
//
// Everything runs on the user-interface thread; the operations are not
// re-entrant. Results are "Ok" or the message to show.

#include <QDeadlineTimer>
#include <QString>

#include <functional>

class QIODevice;
class QTcpSocket;

extern QString FendrakeServerAddress; // empty: no server configured
extern QString FendrakePort;          // "32010"
extern qint32 FendrakeTCPTimeout;     // connect and receive time-out, ms
// Root of the pupils' files on this computer, ending with a delimiter: the
// folder "Ученик" in the user's home folder. The print folder and every path
// sent to the server are relative to it.
extern QString PupilsDir;

enum TNetworkPrinterFormat : qint32 {
    tBMP = 0,
    tPNG = 1,
};
extern TNetworkPrinterFormat NetworkPrinterFormat; // tPNG

inline const QString FendrakeProtocolVersion = QStringLiteral("1.0");
// The print folder, relative to PupilsDir.
extern const QString PrintingFileDirInPupilsDir;

// A reply block longer than this is refused instead of being allocated.
inline constexpr qint32 MaxFendrakeBlockSize = 1024 * 1024;
// So is a page size with a side longer than this, or with more pixels than
// this (A4 at 1200 dots per inch, 9921 x 14031, still fits).
inline constexpr qint32 MaxFendrakePageSide = 100000;
inline constexpr qint64 MaxFendrakePagePixels = 150000000;

// The one open connection to the server, or nullptr between operations.
extern QTcpSocket *TCPClient;

// The command prefix: version, delimiter, each followed by a semicolon.
[[nodiscard]] QString FendrakeCommandPrefix();

[[nodiscard]] QString ConnectToFendrake();
[[nodiscard]] QString DisconnectFromFendrake();
[[nodiscard]] QString SendCommandToFendrake(const QString &Cmd);
[[nodiscard]] QString GetDataFromFendrake(QString &Data);

// Reads one block from Device (the connection, or any device holding a
// server's reply bytes): "Ok" with its payload in Payload, or why not (the
// reason alone, without the receive text). A negative length, a length over
// MaxFendrakeBlockSize, a device that ends or fails, a wait longer than
// FendrakeTCPTimeout and Deadline passing all fail. GetDataFromFendrake
// builds on it; it needs no connection.
[[nodiscard]] QString ReceiveFendrakeBlock(QIODevice &Device, const QDeadlineTimer &Deadline, QByteArray &Payload);

// The whole file transfer of PupilsDir joined with FilePath (a path
// relative to PupilsDir) on a connection of its own.
[[nodiscard]] QString _SendFileToFendrake(const QString &FilePath);
// The same for an absolute path, which must lie in a pupil's personal
// folder inside a class folder of PupilsDir.
[[nodiscard]] QString SendFileToFendrake(const QString &FilePath);
// The server printer's page size in pixels; Width and Height are only
// meaningful when the result is "Ok".
[[nodiscard]] QString GetPrinterPaperSizeFromFendrake(qint32 &Width, qint32 &Height);
// The page size in a reply to the page-size command ("4961;7016"): "Ok" or
// what is wrong with it, the checks of FendrakePageSizeAllowed included.
[[nodiscard]] QString PrinterPaperSizeFromReply(const QString &Reply, qint32 &Width, qint32 &Height);
// "Ok" when a page of Width x Height pixels may be drawn, otherwise why not
// (a side over MaxFendrakePageSide, more than MaxFendrakePagePixels).
[[nodiscard]] QString FendrakePageSizeAllowed(qint32 Width, qint32 Height);
// The first name "Printing" + N + Ext that no file of the print folder has.
[[nodiscard]] QString CreatePrintingFileName(const QString &Ext);

// Writes a picture into a new print file (named by CreatePrintingFileName
// with Ext, created exclusively under the file lock), sends it to the
// server's printer and deletes it. Write puts the picture's bytes into the
// open file and returns false when it cannot. LogText is the trace line.
// The picture senders of the print dialog build on it.
[[nodiscard]] QString SendPictureToFendrakePrinter(const QString &Ext, const QString &LogText,
                                                   const std::function<bool(QIODevice &File)> &Write);
