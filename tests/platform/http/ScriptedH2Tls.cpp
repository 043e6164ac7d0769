/*
 * Builds the scripted server's TLS identity once per process: a P-256 key and a self-signed
 * certificate for serverName, valid from an hour before creation to a day after, and marked as a
 * CA. serverContext wraps that identity in a server SSL_CTX that agrees on HTTP/2 by ALPN.
 * certificatePath writes the same certificate to a PEM file in the temporary directory for the
 * client to load. Both go through identity(), so the file and the handshake show one certificate.
 */
#include "http/ScriptedH2Tls.h"

#include "http/ScriptedH2Server.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace h2script {

namespace {

struct Identity {
    X509* certificate;
    EVP_PKEY* key;
};

// Kept for the process's life.
const Identity& identity() {
    // Made on the first call only; the static keeps the key and certificate for the process's
    // life, and they are never freed.
    static const Identity made = [] {
        Identity identity{X509_new(), EVP_EC_gen("P-256")};
        X509* certificate = identity.certificate;
        // The version field counts from zero, so 2 means X.509 v3, which the extensions added
        // below require.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
        X509_set_pubkey(certificate, identity.key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(serverName), -1,
                                   -1, 0);
        X509_set_issuer_name(certificate, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        // This certificate is both subject and issuer, so it signs itself; no configuration
        // database is used for the extensions.
        X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
        const std::string alternative = std::string("DNS:") + serverName;
        // subjectAltName carries the DNS name the client checks, and CA:TRUE lets the certificate
        // file itself be given to the client as what it trusts.
        for (auto [nid, value] : {std::pair{NID_subject_alt_name, alternative.c_str()},
                                  std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            X509_add_ext(certificate, extension, -1);
            X509_EXTENSION_free(extension);
        }
        X509_sign(certificate, identity.key, EVP_sha256());
        return identity;
    }();
    return made;
}

// nghttp2_select_next_protocol returns 1 only when the client's ALPN list offers h2, and then
// points chosen into that list; otherwise the handshake goes on with no protocol agreed.
int selectHttp2(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
                unsigned int inLength, void*) {
    unsigned char* chosen = nullptr;
    if (nghttp2_select_next_protocol(&chosen, outLength, in, inLength) != 1) return SSL_TLSEXT_ERR_NOACK;
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

}  // namespace

SSL_CTX* serverContext() {
    static SSL_CTX* context = [] {
        SSL_CTX* made = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(made, identity().certificate);
        SSL_CTX_use_PrivateKey(made, identity().key);
        SSL_CTX_set_alpn_select_cb(made, selectHttp2, nullptr);
        return made;
    }();
    return context;
}

const std::string& certificatePath() {
    // Never destroyed: the file is removed at exit, after the static objects are gone.
    static const std::string* path = [] {
        // The process id in the name keeps test processes running side by side from writing to one
        // file.
        const auto file = std::filesystem::temp_directory_path() / ("scripted-h2-" + std::to_string(::getpid()) + ".pem");
        std::FILE* out = std::fopen(file.c_str(), "w");
        PEM_write_X509(out, identity().certificate);
        std::fclose(out);
        // The exit handler calls certificatePath again, which returns the path already made rather
        // than writing a new file.
        std::atexit([] { std::filesystem::remove(certificatePath()); });
        return new std::string(file.string());
    }();
    return *path;
}

}  // namespace h2script
