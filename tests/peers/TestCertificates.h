#pragma once
// Certificates for the loopback HTTPS peers, made with OpenSSL when a test
// first asks: a certificate authority and a server certificate it signed for
// 127.0.0.1 and localhost. Two independent authorities exist, so that a test
// can trust one and meet a server of the other.

#include <QSslCertificate>
#include <QSslKey>

struct TTestAuthority {
    QSslCertificate Authority;         // the self-signed authority
    QSslCertificate ServerCertificate; // signed by Authority, for 127.0.0.1 and localhost
    QSslKey ServerKey;
};

// The authority that tests trust, and another one they do not.
[[nodiscard]] const TTestAuthority &TrustedTestAuthority();
[[nodiscard]] const TTestAuthority &UntrustedTestAuthority();
