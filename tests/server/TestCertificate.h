// A self-signed certificate for 127.0.0.1 and localhost made with OpenSSL for the TLS tests:
// an EC P-256 key and a certificate valid for a day, both written as PEM files.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace bh::test {

// Gives the TLS tests a throwaway identity: the function below builds a key and a certificate in
// memory, signs the certificate with that same key and writes both files, whose paths this struct
// returns. On failure it returns nullopt and sets the error text.
struct TestCertificate {
    std::filesystem::path certFile;
    std::filesystem::path keyFile;
};

inline std::optional<TestCertificate> MakeSelfSignedCertificate(const std::filesystem::path& dir, std::string& error) {
    std::filesystem::create_directories(dir);
    // The deleters free the key and certificate on every early return.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) {
        error = "OpenSSL could not make a key or certificate";
        return std::nullopt;
    }
    // The field counts from zero, so 2 means X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starting a minute in the past tolerates a small clock difference.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer and subject are the same name, as a self-signed certificate needs.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const char* ext : {"subjectAltName", "basicConstraints"}) {
        const char* value = std::string_view(ext) == "subjectAltName" ? "IP:127.0.0.1,IP:::1,DNS:localhost" : "critical,CA:TRUE";
        X509_EXTENSION* e = X509V3_EXT_conf(nullptr, &ctx, ext, value);
        if (!e) {
            error = std::string("OpenSSL refused the extension ") + ext;
            return std::nullopt;
        }
        X509_add_ext(cert.get(), e, -1);
        // X509_add_ext stores a copy, so this one is still ours to free.
        X509_EXTENSION_free(e);
    }
    // Signing comes last because the signature covers every field set above.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        error = "OpenSSL could not sign the certificate";
        return std::nullopt;
    }
    TestCertificate out{dir / "cert.pem", dir / "key.pem"};
    FILE* c = std::fopen(out.certFile.c_str(), "wb");
    FILE* k = std::fopen(out.keyFile.c_str(), "wb");
    // The key is written unencrypted, since no cipher or passphrase is given.
    const bool written = c && k && PEM_write_X509(c, cert.get()) == 1 &&
                         PEM_write_PrivateKey(k, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // Either file may have failed to open, so each handle is checked before closing.
    if (c) std::fclose(c);
    if (k) std::fclose(k);
    if (!written) {
        error = "cannot write the certificate files in " + dir.string();
        return std::nullopt;
    }
    return out;
}

}  // namespace bh::test
