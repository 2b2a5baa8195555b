/*
 * Builds certificates with OpenSSL for each test authority: a P-256 authority that signs itself,
 * and a server certificate it signs. Both certificates and the server key are turned into PEM and
 * then into Qt types. Each public function builds its authority only on its first call and keeps
 * it in a function-local static. A failed OpenSSL step throws std::runtime_error through Check.
 * Keys and certificates are held by unique_ptr with OpenSSL's free functions, so they are released
 * when MakeAuthority returns, also when it throws.
 */
#include "tests/peers/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QByteArray>

#include <memory>
#include <stdexcept>

namespace {

using TKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using TCert = std::unique_ptr<X509, decltype(&X509_free)>;

void Check(bool Condition, const char *What)
{
    if (!Condition)
        throw std::runtime_error(std::string("test certificate: ") + What);
}

TKey NewKey()
{
    // P-256 keys; MakeAuthority later reads the server key back as QSsl::Ec.
    TKey Key(EVP_EC_gen("prime256v1"), &EVP_PKEY_free);
    Check(Key != nullptr, "key generation");
    return Key;
}

void AddExtension(X509 *Cert, X509 *Issuer, int Nid, const char *Value)
{
    X509V3_CTX Ctx;
    X509V3_set_ctx_nodb(&Ctx);
    // The issuer and the subject are set in the context, so that extensions which refer to them
    // can be resolved.
    X509V3_set_ctx(&Ctx, Issuer, Cert, nullptr, nullptr, 0);
    X509_EXTENSION *Ext = X509V3_EXT_conf_nid(nullptr, &Ctx, Nid, Value);
    // When it fails, the extension's own text names the error.
    Check(Ext != nullptr, Value);
    X509_add_ext(Cert, Ext, -1);
    X509_EXTENSION_free(Ext);
}

// A certificate for Key named CommonName, signed by Issuer (itself when null).
TCert NewCertificate(EVP_PKEY *Key, const char *CommonName, X509 *Issuer, EVP_PKEY *IssuerKey, long Serial)
{
    TCert Cert(X509_new(), &X509_free);
    Check(Cert != nullptr, "X509_new");
    // Version 2 is X.509 v3, the first version that carries extensions.
    X509_set_version(Cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(Cert.get()), Serial);
    // The certificate became valid one hour ago and stays valid for seven days.
    X509_gmtime_adj(X509_getm_notBefore(Cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(Cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(Cert.get(), Key);
    X509_NAME *Name = X509_get_subject_name(Cert.get());
    X509_NAME_add_entry_by_txt(Name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(CommonName), -1,
                               -1, 0);
    // A null Issuer makes a self-signed authority; the certificate is then its own signer.
    const bool IsAuthority = Issuer == nullptr;
    X509 *Signer = IsAuthority ? Cert.get() : Issuer;
    X509_set_issuer_name(Cert.get(), X509_get_subject_name(Signer));
    if (IsAuthority) {
        // CA:TRUE and keyCertSign allow this certificate to sign the server certificate.
        AddExtension(Cert.get(), Signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(Cert.get(), Signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(Cert.get(), Signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(Cert.get(), Signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        AddExtension(Cert.get(), Signer, NID_ext_key_usage, "serverAuth");
        AddExtension(Cert.get(), Signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    // The authority signs with its own key, the server certificate with its issuer's key.
    Check(X509_sign(Cert.get(), IsAuthority ? Key : IssuerKey, EVP_sha256()) > 0, "X509_sign");
    return Cert;
}

QByteArray Pem(X509 *Cert)
{
    BIO *Bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(Bio, Cert);
    char *Data = nullptr;
    const long Size = BIO_get_mem_data(Bio, &Data);
    // The data is copied before BIO_free releases the memory buffer.
    QByteArray Result(Data, Size);
    BIO_free(Bio);
    return Result;
}

QByteArray Pem(EVP_PKEY *Key)
{
    BIO *Bio = BIO_new(BIO_s_mem());
    // Written unencrypted: no cipher and no passphrase.
    PEM_write_bio_PrivateKey(Bio, Key, nullptr, nullptr, 0, nullptr, nullptr);
    char *Data = nullptr;
    const long Size = BIO_get_mem_data(Bio, &Data);
    QByteArray Result(Data, Size);
    BIO_free(Bio);
    return Result;
}

TTestAuthority MakeAuthority(const char *Name)
{
    const TKey AuthorityKey = NewKey();
    const TCert Authority = NewCertificate(AuthorityKey.get(), Name, nullptr, nullptr, 1);
    const TKey ServerKey = NewKey();
    const TCert Server = NewCertificate(ServerKey.get(), "127.0.0.1", Authority.get(), AuthorityKey.get(), 2);
    TTestAuthority Result;
    Result.Authority = QSslCertificate(Pem(Authority.get()), QSsl::Pem);
    Result.ServerCertificate = QSslCertificate(Pem(Server.get()), QSsl::Pem);
    Result.ServerKey = QSslKey(Pem(ServerKey.get()), QSsl::Ec, QSsl::Pem);
    // A null Qt object means the PEM text did not parse.
    Check(!Result.Authority.isNull() && !Result.ServerCertificate.isNull() && !Result.ServerKey.isNull(),
          "conversion to Qt");
    return Result;
}

} // namespace

const TTestAuthority &TrustedTestAuthority()
{
    // Initialized once, on the first call; every later call returns the same object.
    static const TTestAuthority Authority = MakeAuthority("Tarnivo Test Authority");
    return Authority;
}

const TTestAuthority &UntrustedTestAuthority()
{
    // It has its own key, so a client that trusts only the other authority rejects this server
    // certificate.
    static const TTestAuthority Authority = MakeAuthority("Unknown Test Authority");
    return Authority;
}
