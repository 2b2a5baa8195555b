#include "Lib/umyip.h"

QString InternetPageAddress = QStringLiteral("http://example.com/index.php");
QString InternetPageProxy;
QString InternetPageProxyPort = QStringLiteral("3128");
