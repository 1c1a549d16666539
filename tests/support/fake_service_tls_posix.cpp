/*
 * Gives the fake service TLS. On construction the transport makes a key and a self-signed
 * certificate, loads both into its server context and writes the certificate alone to a temporary
 * file for clients to trust. Each accepted socket is then wrapped in a TLS stream on that context,
 * whose handshake has to succeed before requests are read. The file is removed with the transport.
 */
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "fake_service_transport.h"
#include "platform/random.h"

namespace {

namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

struct Credentials {
  std::string certificatePem;
  std::string keyPem;
};

// Lets an OpenSSL PEM writer fill a memory BIO. The BIO owns the bytes, so they are copied into
// the string before it is freed.
std::string toPem(int (*write)(BIO*, void*), void* object) {
  BIO* bio = BIO_new(BIO_s_mem());
  write(bio, object);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

void addExtension(X509* certificate, int id, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate stands as both issuer and subject, since it signs itself.
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value);
  // -1 appends the extension. The certificate keeps a copy, so this one is freed here.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A self-signed certificate authority that is also the certificate of 127.0.0.1 (and of
// service.test, the name tests use to reach the service through a proxy).
Credentials makeCredentials() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  // Valid from an hour ago until a day from now, which leaves room for a clock that runs a little
  // behind.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
  X509_set_pubkey(certificate, key);
  // This points into the certificate, so the entry added below changes the certificate itself and
  // the name must not be freed separately.
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("fake service"), -1, -1, 0);
  X509_set_issuer_name(certificate, name);
  addExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(certificate, NID_key_usage, "critical,digitalSignature,keyCertSign");
  addExtension(certificate, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost,DNS:service.test");
  // Comes last because the signature covers everything set above; a later change would make it
  // invalid.
  X509_sign(certificate, key, EVP_sha256());

  Credentials credentials{
      toPem([](BIO* bio, void* x) { return PEM_write_bio_X509(bio, static_cast<X509*>(x)); },
            certificate),
      toPem(
          [](BIO* bio, void* k) {
            return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(k), nullptr, nullptr, 0,
                                            nullptr, nullptr);
          },
          key)};
  X509_free(certificate);
  EVP_PKEY_free(key);
  return credentials;
}

class TlsConnection final : public StreamConnection<ssl::stream<tcp::socket>> {
 public:
  using StreamConnection::StreamConnection;
  bool handshake() override {
    boost::system::error_code ec;
    // Blocks until the client has done its part; a client that breaks off, for instance because it
    // does not trust the certificate, gives false.
    m_stream.handshake(ssl::stream_base::server, ec);
    return !ec;
  }
};

class TlsTransport final : public FakeTransport {
 public:
  TlsTransport() : m_context(ssl::context::tls_server) {
    const Credentials credentials = makeCredentials();
    m_context.use_certificate_chain(boost::asio::buffer(credentials.certificatePem));
    m_context.use_private_key(boost::asio::buffer(credentials.keyPem), ssl::context::pem);
    // The random part keeps test processes running side by side from overwriting each other's
    // file.
    m_caFile =
        std::filesystem::temp_directory_path() / ("velkora-fake-ca-" + randomHex(8) + ".pem");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anyone can ask for its path.
    std::ofstream(m_caFile) << credentials.certificatePem;
  }
  ~TlsTransport() override {
    std::error_code ignored;
    std::filesystem::remove(m_caFile, ignored);
  }
  bool tls() const override { return true; }
  std::string caFile() const override { return m_caFile.string(); }
  std::shared_ptr<FakeConnection> wrap(tcp::socket socket) override {
    return std::make_shared<TlsConnection>(std::move(socket), m_context);
  }

 private:
  ssl::context m_context;
  std::filesystem::path m_caFile;
};

}  // namespace

std::unique_ptr<FakeTransport> newFakeTransport() { return std::make_unique<TlsTransport>(); }
