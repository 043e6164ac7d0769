#pragma once
// The scripted server's TLS: a self-signed certificate for its name, made once per
// process, offered with HTTP/2 chosen by ALPN.

#include <openssl/ssl.h>

namespace h2script {

SSL_CTX* serverContext();

}  // namespace h2script
