#pragma once
// Settings of the classroom-server client, read from [Network] at start-up.

#include <QString>

extern QString FendrakeServerAddress; // empty: no server configured
extern QString FendrakePort;          // "32010"
extern qint32 FendrakeTCPTimeout;     // receive time-out, ms
