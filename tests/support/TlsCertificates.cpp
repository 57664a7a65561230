/*
 * Builds throwaway P-256 keys and X.509 certificates with OpenSSL for TLS tests. One authority
 * certificate signs the server certificates. It is made lazily on first use through a
 * function-local static. Its PEM goes into a fresh temporary folder, and SSL_CERT_FILE is set to
 * that file. Each MakeTlsServerContext call makes a new key and a certificate whose kind picks the
 * names, the validity window or the signer, then loads both into a server SSL_CTX. OpenSSL objects
 * are held by unique_ptr with free functors. The authority's objects live until program exit, when
 * its folder is removed.
 */
#include "TlsCertificates.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <cstring>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace {

// Validity offsets are given in days and multiplied by this before X509_gmtime_adj, so -1 day
// becomes -86400 seconds from now.
constexpr long DAY_SECONDS = 24 * 60 * 60;

// These deleters let unique_ptr free OpenSSL objects on every path, including the throws in the
// helpers below.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// Throws instead of returning null, so a caller never holds an empty Key.
Key NewKey() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) throw std::runtime_error("EVP_EC_gen");
  return key;
}

// Builds one v3 extension from its configuration text and appends it at the end. Without a config
// database the value must be complete in itself. The context carries issuer and subject so that
// values such as "hash" can be worked out from the certificate's public key.
void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &context, nid, value);
  if (!extension || X509_add_ext(certificate, extension, -1) != 1) throw std::runtime_error("X509_add_ext");
  // The certificate keeps its own copy, so the local extension is freed here.
  X509_EXTENSION_free(extension);
}

struct CertificateSpec {
  const char* commonName;
  const char* altNames;  // null for the authority
  // For example, {-1, 30} runs from a day ago to thirty days ahead, while {-30, -1} ended
  // yesterday.
  long fromDays;         // validity, in days from now
  long toDays;
};

// Signed by issuer with issuerKey, or by its own key when issuer is null.
Certificate MakeCertificate(const CertificateSpec& spec, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey) {
  // Shared by every certificate of the run, so no two made by one process share a serial.
  static std::atomic<long> s_serial{1};
  Certificate certificate(X509_new());
  X509* c = certificate.get();
  // Version 2 is the zero-based code for X.509 v3, which the extensions below require.
  if (!c || X509_set_version(c, 2) != 1 || ASN1_INTEGER_set(X509_get_serialNumber(c), s_serial++) != 1 ||
      !X509_gmtime_adj(X509_getm_notBefore(c), spec.fromDays * DAY_SECONDS) ||
      !X509_gmtime_adj(X509_getm_notAfter(c), spec.toDays * DAY_SECONDS) || X509_set_pubkey(c, key) != 1)
    throw std::runtime_error("X509 fields");
  X509_NAME* subject = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Corvidane tests"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(spec.commonName),
                             -1, -1, 0);
  // Without an issuer the certificate names itself, which together with signing by its own key
  // makes it self-signed.
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : subject);
  X509* signer = issuer ? issuer : c;
  AddExtension(c, signer, NID_subject_key_identifier, "hash");
  if (spec.altNames) {
    AddExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(c, signer, NID_key_usage, "critical,digitalSignature");
    AddExtension(c, signer, NID_ext_key_usage, "serverAuth");
    AddExtension(c, signer, NID_subject_alt_name, spec.altNames);
  } else {
    AddExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  // Signs with SHA-256 using the issuer's key, or the certificate's own key when issuerKey is
  // null.
  if (X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256()) <= 0) throw std::runtime_error("X509_sign");
  return certificate;
}

// The authority lives as long as the test program; its certificate file goes with it.
class TestAuthority {
 public:
  // The authority's validity runs from a day ago to thirty days ahead, so it covers every server
  // certificate made from it.
  TestAuthority() : m_key(NewKey()) {
    m_certificate = MakeCertificate({"Corvidane test authority", nullptr, -1, 30}, m_key.get(), nullptr, nullptr);
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
    // literal.
    char folder[] = "/tmp/corvidane-tls-XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("mkdtemp");
    m_folder = folder;
    m_file = m_folder + "/authority.pem";
    FILE* out = std::fopen(m_file.c_str(), "w");
    // The file is closed before the result is checked, so a failed write leaves no open handle
    // behind.
    const bool written = out && PEM_write_X509(out, m_certificate.get()) == 1;
    if (out) std::fclose(out);
    if (!written) throw std::runtime_error("authority file");
    // Overwrites any SSL_CERT_FILE already set, so only the test authority is trusted by contexts
    // made later.
    setenv("SSL_CERT_FILE", m_file.c_str(), 1);
  }
  ~TestAuthority() {
    // Removal errors are dropped so the destructor never throws at exit.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  X509* certificate() const { return m_certificate.get(); }
  EVP_PKEY* key() const { return m_key.get(); }
  const std::string& file() const { return m_file; }

 private:
  Key m_key;
  // Starts null and is filled in the constructor body, because signing needs m_key, which is
  // declared and built first.
  Certificate m_certificate{nullptr};
  std::string m_folder;
  std::string m_file;
};

// Built on the first call and destroyed at program exit; C++ makes that first construction happen
// once even across threads.
TestAuthority& Authority() {
  static TestAuthority s_authority;
  return s_authority;
}

}  // namespace

const std::string& TrustTestAuthority() { return Authority().file(); }

SSL_CTX* MakeTlsServerContext(TlsCertificateKind kind) {
  static constexpr const char* LOOPBACK_NAMES = "DNS:localhost,IP:127.0.0.1";
  TestAuthority& authority = Authority();
  Key key = NewKey();
  Certificate certificate{nullptr};
  switch (kind) {
    case TlsCertificateKind::Good:
      certificate = MakeCertificate({"localhost", LOOPBACK_NAMES, -1, 30}, key.get(), authority.certificate(),
                                    authority.key());
      break;
    case TlsCertificateKind::WrongHost:
      certificate = MakeCertificate({"elsewhere.invalid", "DNS:elsewhere.invalid", -1, 30}, key.get(),
                                    authority.certificate(), authority.key());
      break;
    case TlsCertificateKind::Expired:
      certificate = MakeCertificate({"localhost", LOOPBACK_NAMES, -30, -1}, key.get(), authority.certificate(),
                                    authority.key());
      break;
    case TlsCertificateKind::SelfSigned:
      certificate = MakeCertificate({"localhost", LOOPBACK_NAMES, -1, 30}, key.get(), nullptr, nullptr);
      break;
  }
  // The context takes its own references to the certificate and key, so the locals freed on return
  // do not leave it dangling.
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context && SSL_CTX_use_certificate(context, certificate.get()) == 1 &&
      SSL_CTX_use_PrivateKey(context, key.get()) == 1 && SSL_CTX_check_private_key(context) == 1)
    return context;
  // Also reached when SSL_CTX_new failed; SSL_CTX_free accepts null.
  SSL_CTX_free(context);
  return nullptr;
}
