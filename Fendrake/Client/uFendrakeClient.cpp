#include "Fendrake/Client/uFendrakeClient.h"

QString FendrakeServerAddress;
QString FendrakePort = QStringLiteral("32010");
qint32 FendrakeTCPTimeout = 10000;
