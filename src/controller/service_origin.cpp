/*
 * Hands out the service settings fixed at build time, each built once on first use, so the
 * returned references stay valid between calls.
 */
#include "controller/service_origin.h"

#include "build_config.h"
#include "common/url.h"

const std::string& serviceOrigin() {
  static const std::string origin = kServiceOrigin;
  return origin;
}

const std::string& serviceHost() {
  // Stays empty when the origin does not parse.
  static const std::string host = [] {
    auto url = parseUrl(serviceOrigin());
    return url.has_value() ? url->hostPort() : std::string();
  }();
  return host;
}

const std::string& serviceCaFile() {
  static const std::string file = kServiceCaFile;
  return file;
}
