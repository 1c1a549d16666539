// Protection without an operating-system vault: AES-256-GCM with a random key kept in a
// file that only the user can read ($XDG_CONFIG_HOME/Vel/TimeTracker/protect.key, 0600, in
// a 0700 folder). A key file that is damaged or open to others is replaced, never used. A protected
// blob is: version byte, 12-byte nonce, ciphertext, 16-byte tag.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/descriptor_posix.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/protect.h"
#include "platform/random.h"
#include "platform/wipe.h"

namespace {

constexpr unsigned char kVersion = 1;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

Result<std::string> keyFolder() {
  if (auto config = getEnv("XDG_CONFIG_HOME"); config.has_value() && config->starts_with('/')) {
    return joinPath(*config, {"Vel", "TimeTracker"});
  }
  if (auto home = getEnv("HOME"); home.has_value() && !home->empty()) {
    return joinPath(*home, {".config", "Vel", "TimeTracker"});
  }
  return makeError("No folder for the protection key: neither XDG_CONFIG_HOME nor HOME is set.");
}

enum class KeyState { kMissing, kUnfit, kFit };

struct KeyFile {
  KeyState state = KeyState::kMissing;
  std::string key;  // only when kFit
};

// The key at `path`, when it is fit to use: a regular file of the current user that nobody
// else may read or change, of exactly kKeySize bytes. Anything else there is unfit.
KeyFile readKey(const std::string& path) {
  // No following of links, and no waiting on a pipe planted in its place.
  Descriptor file{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return {errno == ENOENT ? KeyState::kMissing : KeyState::kUnfit, {}};
  struct stat info {};
  if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 077) != 0 || info.st_size != static_cast<off_t>(kKeySize)) {
    return {KeyState::kUnfit, {}};
  }
  KeyFile found{KeyState::kFit, std::string(kKeySize, '\0')};
  std::size_t filled = 0;
  while (filled < kKeySize) {
    const ssize_t got = read(file.fd, found.key.data() + filled, kKeySize - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      wipe(found.key);
      return {KeyState::kUnfit, {}};
    }
    filled += static_cast<std::size_t>(got);
  }
  return found;
}

enum class KeyUse { kExistingOnly, kMakeWhenNeeded };

// The user's key. With kMakeWhenNeeded a missing key is made (once, atomically), and an
// unfit one replaced: a damaged key can't protect anything and one that others could read or
// swap protects nothing. What an old key protected can't be read any more, and its readers
// already handle that like any other unreadable data.
Result<std::string> loadKey(KeyUse use) {
  ASSIGN_OR_RETURN(const std::string folder, keyFolder());
  const std::string path = joinPath(folder, {"protect.key"});
  if (use == KeyUse::kMakeWhenNeeded) RETURN_IF_ERROR(createPrivateDirectories(folder));
  KeyFile found = readKey(path);
  if (found.state == KeyState::kFit) return std::move(found.key);
  if (use == KeyUse::kExistingOnly) {
    return makeError(found.state == KeyState::kMissing
                         ? "There is no protection key on this computer."
                         : "The protection key on this computer is damaged or open to others.");
  }
  if (found.state == KeyState::kUnfit) RETURN_IF_ERROR(removeFile(path));

  std::string fresh(kKeySize, '\0');
  fillRandom(fresh.data(), fresh.size());
  // Written under a unique name and linked into place, so two programs starting at once
  // can't both make a key: the loser reads the winner's.
  const std::string temp = path + "." + randomHex(8) + ".tmp";
  const auto written = writePrivateFile(temp, fresh);
  wipe(fresh);
  RETURN_IF_ERROR(written);
  const int linked = link(temp.c_str(), path.c_str());
  const int error = errno;
  unlink(temp.c_str());
  if (linked != 0 && error != EEXIST) return makeError(std::strerror(error), error);
  found = readKey(path);
  if (found.state != KeyState::kFit) {
    return makeError("The protection key on this computer could not be made.");
  }
  return std::move(found.key);
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() { return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}
unsigned char* bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

// Wipes a key when it goes out of scope, on every way out.
struct WipeOnExit {
  std::string& text;
  ~WipeOnExit() { wipe(text); }
};

}  // namespace

const char* const kProtectedFor = "your account on this computer";

const char* const kSignInProtectionFailed = "Your sign-in could not be protected on this computer.";

Result<std::string> protectBytes(std::string_view plain) {
  ASSIGN_OR_RETURN(std::string key, loadKey(KeyUse::kMakeWhenNeeded));
  const WipeOnExit keyWiped{key};
  if (plain.size() > INT32_MAX) return makeError("The data is too large to protect.");
  std::string out(1 + kNonceSize + plain.size() + kTagSize, '\0');
  out[0] = static_cast<char>(kVersion);
  fillRandom(out.data() + 1, kNonceSize);

  auto context = newContext();
  int length = 0;
  unsigned char* cipher = bytes(out) + 1 + kNonceSize;
  if (!context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(out) + 1) !=
          1 ||
      EVP_EncryptUpdate(context.get(), cipher, &length, bytes(plain),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), cipher + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + plain.size()) !=
          1) {
    return makeError("The data could not be encrypted.");
  }
  return out;
}

Result<std::string> unprotectBytes(std::string_view data) {
  if (data.size() < 1 + kNonceSize + kTagSize || static_cast<unsigned char>(data[0]) != kVersion) {
    return makeError("The data was not protected by this program.");
  }
  ASSIGN_OR_RETURN(std::string key, loadKey(KeyUse::kExistingOnly));
  const WipeOnExit keyWiped{key};
  const std::size_t cipherSize = data.size() - 1 - kNonceSize - kTagSize;
  const unsigned char* cipher = bytes(data) + 1 + kNonceSize;
  std::string tag(data.substr(data.size() - kTagSize));
  std::string plain(cipherSize, '\0');

  auto context = newContext();
  int length = 0;
  if (!context ||
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(data) + 1) !=
          1 ||
      EVP_DecryptUpdate(context.get(), bytes(plain), &length, cipher,
                        static_cast<int>(cipherSize)) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), bytes(plain) + length, &length) != 1) {
    wipe(plain);  // whatever was deciphered before the check failed
    return makeError("The data could not be unprotected for this user.");
  }
  return plain;
}
