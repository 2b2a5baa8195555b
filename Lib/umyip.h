#pragma once
// Settings of the lookup of this computer's network address. They are read
// from [Network] at start-up; the lookup itself uses them.

#include <QString>

extern QString InternetPageAddress;   // the page whose connection gives the address
extern QString InternetPageProxy;     // empty: a direct connection
extern QString InternetPageProxyPort; // "3128"
