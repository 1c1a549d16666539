#include "server/page.h"

#include "page/assets.h"

std::string fillPlaceholders(
    std::string_view text,
    std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (std::size_t at = text.find("{{"); at != std::string_view::npos; at = text.find("{{", at)) {
    bool replaced = false;
    for (const auto& [placeholder, value] : values) {
      if (text.substr(at).starts_with(placeholder)) {
        out.append(text.substr(done, at - done));
        out.append(value);
        at += placeholder.size();
        done = at;
        replaced = true;
        break;
      }
    }
    if (!replaced) ++at;
  }
  out.append(text.substr(done));
  return out;
}

const std::string& pageTemplate() {
  static const std::string assembled = fillPlaceholders(
      page::kIndexHtml, {{"{{STYLE}}", page::kStyleCss}, {"{{SCRIPT}}", page::kAppJs}});
  return assembled;
}

std::string renderPage(std::string_view nonce) {
  return fillPlaceholders(pageTemplate(), {{"{{NONCE}}", nonce}});
}

std::string_view pageIcon() { return page::kVelkitPng; }
