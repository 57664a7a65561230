#pragma once
// Certificates made while the tests run, never kept in the tree: a private
// test authority, which the test program trusts through SSL_CERT_FILE, and
// server certificates for 127.0.0.1 and localhost, good and bad.
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

enum class TlsCertificateKind {
  Good,        // signed by the test authority for localhost and 127.0.0.1
  WrongHost,   // signed by the test authority for another host only
  Expired,     // as Good, but its time ended yesterday
  SelfSigned,  // names localhost and 127.0.0.1, signed by its own key
};

// Makes the test authority on the first call, writes its certificate to a
// temporary file that lives as long as the program and points SSL_CERT_FILE
// at it. Call before anything reads the trust store (OpenSSL contexts read it
// once, when they are made). Returns the file's path.
const std::string& TrustTestAuthority();

// A server context with a new certificate of that kind and its key. The
// caller frees it (SSL_CTX_free). Null when OpenSSL fails.
SSL_CTX* MakeTlsServerContext(TlsCertificateKind kind);

