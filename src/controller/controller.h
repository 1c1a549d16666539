#pragma once

#include <mutex>
#include <string>

// The one object behind every action of the page and the tray. Its operations each take
// `mu` for their whole run, service requests included.
class Controller {
 public:
  // `storePath` is the full path of connection.dat; `origin` the service's HTTPS origin.
  Controller(std::string storePath, std::string origin)
      : m_storePath(std::move(storePath)), m_origin(std::move(origin)) {}

  const std::string& storePath() const { return m_storePath; }
  const std::string& origin() const { return m_origin; }

 private:
  std::mutex m_mu;
  const std::string m_storePath;
  const std::string m_origin;
};
